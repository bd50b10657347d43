#include "builder/padstack.h"

#include <bit>
#include <cstring>

#include "common/byte_search.h"
#include "common/platform.h"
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
  // Room for lines of 32 bytes and more, each of which gains a CR.
  text_.reserve(size + size / 32 + 2);
  platform::prefer_large_pages(text_.data(), text_.capacity());
  ends_.reserve(size / 32);
  pin_types_.reserve(size / 32);
}

void GlobalIndex::keep(std::uint32_t id, std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  // Every entry ends with a line break, the file's last line too.
  text_.append(text);
  text_.append("\r\n", 2);
  ends_.push_back(text_.size());
  pin_types_.push_back(id);
}

void GlobalIndex::add(std::string_view lines) {
  // Most lines are short: the line breaks are found 32 bytes at a time, not a call per line.
  const char* const end = lines.data() + lines.size();
  const char* line = lines.data();
  auto take = [this](std::string_view text) {
    if (std::optional<Entry> entry = entry_of(text)) {
      const std::uint32_t id = wanted_.find(entry->pin_type);
      if (id != NameTable::kNone) keep(id, entry->text);
    }
  };
  for (const char* step = line; end - step >= 32; step += 32) {
    for (std::uint32_t breaks = Window32(step).where('\n'); breaks != 0; breaks &= breaks - 1) {
      const char* next = step + std::countr_zero(breaks) + 1;
      take(std::string_view(line, static_cast<std::size_t>(next - line)));
      line = next;
    }
  }
  for (std::string_view rest(line, static_cast<std::size_t>(end - line)); !rest.empty();)
    take(take_line(rest));
}

void GlobalIndex::finish() {
  // Each pin type's entries in one run, in the order the pin types were asked for: the
  // order in which the local file takes them. Within a run, the order of the global file.
  // The entries are read in order and written each to its place, which is faster than
  // the other way round: a processor waits for what it reads, not for what it writes.
  group_starts_.assign(wanted_.size() + 1, 0);
  std::size_t start = 0;
  for (std::size_t k = 0; k < ends_.size(); ++k) {
    group_starts_[pin_types_[k] + 1] += ends_[k] - start;
    start = ends_[k];
  }
  for (std::size_t i = 1; i < group_starts_.size(); ++i) group_starts_[i] += group_starts_[i - 1];
  std::vector<std::size_t> next(group_starts_.begin(), group_starts_.end() - 1);
  grouped_ = std::make_unique_for_overwrite<char[]>(text_.size());
  platform::prefer_large_pages(grouped_.get(), text_.size());
  start = 0;
  for (std::size_t k = 0; k < ends_.size(); ++k) {
    std::memcpy(grouped_.get() + next[pin_types_[k]], text_.data() + start, ends_[k] - start);
    next[pin_types_[k]] += ends_[k] - start;
    start = ends_[k];
  }
  std::string().swap(text_);
  std::vector<std::size_t>().swap(ends_);
  std::vector<std::uint32_t>().swap(pin_types_);
}

std::string_view GlobalIndex::group(std::string_view name) const {
  const std::uint32_t id = wanted_.find(name);
  if (id == NameTable::kNone) return {};
  return std::string_view(grouped_.get() + group_starts_[id],
                          group_starts_[id + 1] - group_starts_[id]);
}

std::vector<std::string> GlobalIndex::entries(std::string_view name) const {
  std::vector<std::string> found;
  for (std::string_view lines = group(name); !lines.empty();) {
    std::string_view line = take_line(lines);
    line.remove_suffix(2);  // the CR LF, given back as a line feed
    found.emplace_back(line).push_back('\n');
  }
  return found;
}

bool GlobalIndex::write_entries(std::string_view name, TextWriter& out) const {
  std::string_view lines = group(name);
  out.write_encoded(lines);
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
