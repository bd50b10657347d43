#include "builder/padstack.h"

#include "common/text_io.h"

const std::string_view kLocalHeader =
    "% Local special symbol file\n"
    "% pin   \n"
    "% type  connect  filename       remarks          \n"
    "%------------------------------------------------\n";

bool is_pin_type_header(std::string_view line) { return line.starts_with("%  PIN TYPE "); }

std::string_view pin_type_name(std::string_view line) {
  std::size_t from = line.find_first_not_of(' ');
  if (from == std::string_view::npos) return {};
  std::size_t end = line.find_first_of(" \n", from);
  return line.substr(from, end == std::string_view::npos ? end : end - from);
}

std::string lookup_key(std::string_view name) {
  std::string key(name);
  key.push_back(' ');
  return key;
}

std::optional<Entry> entry_of(std::string_view line) {
  if (line.empty() || line[0] == '\n' || line[0] == '%') return std::nullopt;
  std::size_t from = line.find_first_not_of(' ');
  if (from == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(from);
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return Entry{text.substr(0, space), text};
}

std::string missing_comment(std::string_view name) {
  return "% missing padstack for pintype " + lookup_key(name) + " \n";
}

std::string missing_warning(std::string_view name) {
  return "\n missing padstack for pintype " + lookup_key(name) + " ! \n\a";
}

void GlobalIndex::want(std::string_view name) {
  bool added = false;
  wanted_.insert(name, added);
}

void GlobalIndex::reserve(std::size_t size) {
  text_.reserve(size + 1);
  kept_.reserve(size / 32);
}

void GlobalIndex::add(std::string_view lines) {
  while (!lines.empty()) {
    std::optional<Entry> entry = entry_of(take_line(lines));
    if (!entry) continue;
    const std::uint32_t id = wanted_.find(entry->pin_type);
    if (id == NameTable::kNone) continue;
    kept_.push_back(Kept{id, text_.size(), entry->text.size()});
    text_.append(entry->text);
    // An entry always ends with a line break, the file's last line too.
    if (!entry->text.ends_with('\n')) {
      text_.push_back('\n');
      ++kept_.back().size;
    }
  }
}

void GlobalIndex::finish() {
  // Each pin type's entries in one run, in the order the pin types were asked for: the
  // order in which the local file takes them. Within a run, the order of the global file.
  group_starts_.assign(wanted_.size() + 1, 0);
  for (const Kept& k : kept_) group_starts_[k.pin_type + 1] += k.size;
  for (std::size_t i = 1; i < group_starts_.size(); ++i) group_starts_[i] += group_starts_[i - 1];
  std::vector<std::size_t> next(group_starts_.begin(), group_starts_.end() - 1);
  grouped_.resize(text_.size());
  for (const Kept& k : kept_) {
    text_.copy(grouped_.data() + next[k.pin_type], k.size, k.offset);
    next[k.pin_type] += k.size;
  }
  std::string().swap(text_);
  std::vector<Kept>().swap(kept_);
}

std::string_view GlobalIndex::group(std::string_view name) const {
  const std::uint32_t id = wanted_.find(name);
  if (id == NameTable::kNone) return {};
  return std::string_view(grouped_).substr(group_starts_[id],
                                           group_starts_[id + 1] - group_starts_[id]);
}

std::vector<std::string_view> GlobalIndex::entries(std::string_view name) const {
  std::vector<std::string_view> found;
  for (std::string_view lines = group(name); !lines.empty();) found.push_back(take_line(lines));
  return found;
}

bool GlobalIndex::write_entries(std::string_view name, TextWriter& out) const {
  std::string_view lines = group(name);
  out.write(lines);
  return !lines.empty();
}

bool read_pin_types(TextReader& reader, std::vector<std::string>& names) {
  std::string_view line;
  bool header_seen = false;
  while (reader.next_line(line)) {
    if (!header_seen) {
      header_seen = is_pin_type_header(line);
      continue;
    }
    std::string_view name = pin_type_name(line);
    if (!name.empty()) names.emplace_back(name);
  }
  return !reader.failed();
}

bool write_padstacks(std::string_view name, const GlobalIndex& index, TextWriter& local) {
  if (index.write_entries(name, local)) return true;
  local.write(missing_comment(name));
  return false;
}
