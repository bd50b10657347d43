#include "builder/padstack.h"

#include <algorithm>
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
  // A byte at a time: the names are short.
  std::size_t from = 0;
  while (from < line.size() && line[from] == ' ') ++from;
  std::size_t end = from;
  while (end < line.size() && line[end] != ' ' && line[end] != '\n') ++end;
  return line.substr(from, end - from);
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

std::uint32_t GlobalIndex::want(std::string_view name) {
  bool added = false;
  const std::uint32_t id = wanted_.insert(name, added);
  asked_.push_back(id);
  return id;
}

void GlobalIndex::resolve(const Pending* pending, std::size_t count, Part& part) const {
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = pending[i].entry;
    const std::uint32_t id = wanted_.find(entry.pin_type, pending[i].key);
    if (id == NameTable::kNone) continue;
    part.place[id] += entry.text.size() + 2;
    std::string_view text = entry.text;
    while (text.size() > longest_piece_) {
      part.kept.push_back(Kept{text.data(), longest_piece_ | kMorePieces, id});
      text.remove_prefix(longest_piece_);
    }
    part.kept.push_back(Kept{text.data(), static_cast<std::uint32_t>(text.size()), id});
  }
}

void GlobalIndex::collect(Part& part) const {
  part.place.assign(wanted_.size(), 0);  // in the room made for it: nothing is allocated
  const char* line = part.text.data();
  const char* end = line + part.text.size();
  // The pin types are looked up a batch at a time: the table slots of a whole batch are
  // fetched at once, so that the waits for them overlap.
  constexpr std::size_t kBatch = 32;
  Pending pending[kBatch];
  std::size_t held = 0;
  // The line from `line` to `to`, its line feed or the end of the text; a carriage return
  // just before that is dropped as the text layer drops it.
  auto take = [&](const char* to) {
    std::string_view text(line, static_cast<std::size_t>(to - line));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (std::optional<Entry> entry = entry_of(text)) {
      pending[held] = Pending{*entry, NameTable::key_of(entry->pin_type)};
      wanted_.prefetch(pending[held].key);
      if (++held == kBatch) {
        resolve(pending, held, part);
        held = 0;
      }
    }
  };
  // Most lines are short: the line feeds are found 32 bytes at a time, not a call per
  // line, and so are the bytes that make the text differ from the file's bytes.
  const char* step = line;
  for (; end - step > 32; step += 32) {
    const Window32 window(step);
    if (window.where(kEndOfFileMark) != 0) break;  // the last line, byte by byte below
    std::uint32_t breaks = window.where('\n');
    const std::uint32_t before_break =
        (breaks >> 1) | (static_cast<std::uint32_t>(step[32] == '\n') << 31);
    if ((window.where('\r') & ~before_break) != 0) {
      part.ended = Ended::kToBeDecoded;
      return;
    }
    for (; breaks != 0; breaks &= breaks - 1) {
      const char* at = step + std::countr_zero(breaks);
      take(at);
      line = at + 1;
    }
  }
  if (const void* mark = std::memchr(step, kEndOfFileMark, static_cast<std::size_t>(end - step))) {
    end = static_cast<const char*>(mark);
    part.ended = Ended::kAtEndOfFileMark;
  }
  for (const char* at = step; at < end; ++at) {
    if (*at == '\r' && at + 1 != end && at[1] != '\n') {
      part.ended = Ended::kToBeDecoded;
      return;
    }
    if (*at == '\n') {
      take(at);
      line = at + 1;
    }
  }
  if (line != end) take(end);
  resolve(pending, held, part);
}

/// Runs task(i) for each part i, at the same time on the threads of `crew` where there is one.
template <class Task>
static void for_each_part(Crew* crew, std::size_t parts, const Task& task) {
  if (crew == nullptr) {
    for (std::size_t i = 0; i < parts; ++i) task(i);
    return;
  }
  crew->run([&](std::size_t i) {
    if (i < parts) task(i);
  });
}

bool GlobalIndex::collect_parts(std::string_view text, Crew* crew, std::vector<Part>& parts) const {
  const std::vector<std::string_view> texts = split_lines(text, crew ? crew->size() : 1);
  parts.assign(texts.size(), Part{});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Part& part = parts[i];
    part.text = texts[i];
    // The parts' memory is all taken here: a thread that allocates gets memory of its own
    // from the allocator, at a cost that counts in a run of milliseconds. Room is made for
    // lines of 24 bytes and more: room not used costs nothing on a system that gives
    // memory out as it is touched, and a part's thread touches its own.
    part.kept.reserve(part.text.size() / 24);
    platform::prefer_large_pages(part.kept.data(), part.kept.capacity() * sizeof(Kept));
    part.place.reserve(wanted_.size());
  }
  for_each_part(crew, parts.size(), [&](std::size_t i) { collect(parts[i]); });
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].ended == Ended::kToBeDecoded) return false;
    if (parts[i].ended == Ended::kAtEndOfFileMark) {
      parts.resize(i + 1);  // the text ends at the mark
      break;
    }
  }
  return true;
}

void GlobalIndex::scatter(Part& part) const {
  // Where the part's first entry of each pin type goes: in its run, in the run's first place.
  for (std::uint32_t id = 0; id < part.place.size(); ++id)
    part.place[id] += starts_[first_asked_[id]];
  char* const local = local_.get();
  for (const Kept& entry : part.kept) {
    const std::size_t size = entry.size & ~kMorePieces;
    const bool whole = (entry.size & kMorePieces) == 0;
    const std::size_t at = part.place[entry.id];
    auto copy_to = [&](char* to) {
      std::memcpy(to, entry.text, size);
      if (whole) {
        to[size] = '\r';
        to[size + 1] = '\n';
      }
    };
    copy_to(local + at);
    if (second_asked_[entry.id] != kNone) {
      const std::size_t in_run = at - starts_[first_asked_[entry.id]];
      for (std::uint32_t asked = second_asked_[entry.id]; asked != kNone;
           asked = asked_again_[asked])
        copy_to(local + starts_[asked] + in_run);
    }
    part.place[entry.id] = at + size + (whole ? 2 : 0);
  }
}

/// Runs task(from, to) for ranges that together make [0, count), at the same time on the
/// threads of `crew` where there is one.
template <class Task>
static void for_each_range(Crew* crew, std::size_t count, const Task& task) {
  if (crew == nullptr) {
    task(std::size_t{0}, count);
    return;
  }
  const std::size_t ranges = crew->size();
  crew->run([&](std::size_t i) {
    task(count / ranges * i, i + 1 == ranges ? count : count / ranges * (i + 1));
  });
}

void GlobalIndex::index(std::string_view file, Crew* crew) {
  file = without_byte_order_mark(file);
  std::vector<Part> parts;
  std::string decoded;
  if (!collect_parts(file, crew, parts)) {
    // A carriage return inside a line: the whole file is decoded as text first, which
    // leaves none.
    decoded.assign(file);
    bool ended = false;
    decoded.resize(decode_text(decoded.data(), decoded.size(), ended));
    collect_parts(decoded, crew, parts);
  }

  // The size of each pin type's run in the local file: its entries in the order of the
  // global file, part after part, or the missing comment line. The parts' tallies are
  // summed a range of pin types to a thread.
  const std::size_t count = wanted_.size();
  found_.assign(count, 0);
  std::vector<std::size_t> run_size(count, 0);
  for_each_range(crew, count, [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id) {
      std::size_t at = 0;
      for (Part& part : parts) {
        const std::size_t size = part.place[id];
        part.place[id] = at;
        at += size;
      }
      found_[id] = at != 0;
      run_size[id] = at;
    }
  });
  std::string comments;                        // the missing comment lines
  std::vector<std::size_t> comment_at(count);  // where pin type i's is in comments
  for (std::uint32_t id = 0; id < count; ++id) {
    if (found_[id]) continue;
    comment_at[id] = comments.size();
    encode_text(missing_comment(wanted_.name(id)), comments);
    run_size[id] = comments.size() - comment_at[id];
  }
  // The runs in the order asked for, a pin type asked for again once more each time.
  first_asked_.assign(count, kNone);
  second_asked_.assign(count, kNone);
  asked_again_.assign(asked_.size(), kNone);
  std::vector<std::uint32_t> last_asked(count, kNone);
  starts_.assign(asked_.size() + 1, 0);
  for (std::uint32_t i = 0; i < asked_.size(); ++i) {
    const std::uint32_t id = asked_[i];
    starts_[i + 1] = starts_[i] + run_size[id];
    if (last_asked[id] == kNone) {
      first_asked_[id] = i;
    } else {
      if (second_asked_[id] == kNone) second_asked_[id] = i;
      asked_again_[last_asked[id]] = i;
    }
    last_asked[id] = i;
  }
  local_ = std::make_unique_for_overwrite<char[]>(starts_.back());
  platform::prefer_large_pages(local_.get(), starts_.back());
  // The entries are read in order and written each to its places, which is faster than
  // the other way round: a processor waits for what it reads, not for what it writes.
  for_each_part(crew, parts.size(), [&](std::size_t i) { scatter(parts[i]); });
  for (std::uint32_t i = 0; i < asked_.size(); ++i) {
    const std::uint32_t id = asked_[i];
    if (!found_[id]) comments.copy(local_.get() + starts_[i], run_size[id], comment_at[id]);
  }
}

std::vector<std::size_t> GlobalIndex::missing() const {
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < asked_.size(); ++i)
    if (!found_[asked_[i]]) places.push_back(i);
  return places;
}

std::vector<std::string> GlobalIndex::entries(std::string_view name) const {
  std::vector<std::string> found;
  const std::uint32_t id = wanted_.find(name);
  if (id == NameTable::kNone || !found_[id]) return found;
  const std::uint32_t asked = first_asked_[id];
  std::string_view lines(local_.get() + starts_[asked], starts_[asked + 1] - starts_[asked]);
  while (!lines.empty()) {
    std::string_view line = take_line(lines);
    line.remove_suffix(2);  // the CR LF, given back as a line feed
    found.emplace_back(line).push_back('\n');
  }
  return found;
}

std::vector<std::string_view> split_lines(std::string_view text, std::size_t parts) {
  std::vector<std::string_view> split;
  std::size_t from = 0;
  for (std::size_t i = 1; i < parts && from < text.size(); ++i) {
    // The line feed that ends the line on which the i-th part of the bytes would end.
    const std::size_t cut = std::max(from + 1, text.size() / parts * i);
    const std::size_t feed = text.find('\n', cut - 1);
    if (feed == std::string_view::npos || feed + 1 == text.size()) break;
    split.push_back(text.substr(from, feed + 1 - from));
    from = feed + 1;
  }
  if (from < text.size() || split.empty()) split.push_back(text.substr(from));
  return split;
}
