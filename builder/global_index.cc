#include "builder/global_index.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "common/byte_search.h"
#include "common/platform.h"
#include "common/text_io.h"

namespace {

/// The line of `size` bytes at `line` as an entry, as entry_of() reads it. Where the 32
/// bytes from `line` on lie before `limit` and hold the first space after the pin type, a
/// mask of their spaces tells where the pin type starts and ends, with no loop over its
/// bytes. On one processor the walk over the benchmark's global file takes 10 to 25% less
/// time so; that is about 2% of Vetrik's whole run with 2,000 pin types.
inline std::optional<Entry> entry_at(const char* line, std::size_t size, const char* limit) {
  if (size == 0 || line[0] == '%') return std::nullopt;
  if (limit - line >= 32) {
    const std::uint32_t spaces = Window32(line).where(' ');
    const auto from = static_cast<std::size_t>(std::countr_one(spaces));
    const std::uint32_t after = from < 32 ? spaces >> from : 0;
    if (after != 0) {
      const std::size_t space = from + static_cast<std::size_t>(std::countr_zero(after));
      if (space >= size) return std::nullopt;  // no space after the pin type on the line
      return Entry{std::string_view(line + from, space - from),
                   std::string_view(line + from, size - from)};
    }
  }
  return entry_of(std::string_view(line, size));
}

}  // namespace

void GlobalIndex::want(std::string_view name) { asked_.push_back(wanted_.insert(name)); }

void GlobalIndex::resolve(const Pending* pending, std::size_t count, Part& part) const {
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = pending[i].entry;
    const std::uint32_t id = wanted_.find(entry.pin_type, pending[i].key);
    if (id == kNone) continue;
    part.bytes[id] += entry.text.size() + 2;  // with its CR LF
    part.kept.push_back(Kept{entry.text.data(), entry.text.size(), id});
  }
}

void GlobalIndex::collect(Part& part) const {
  part.bytes.assign(wanted_.size(), 0);  // in the room made for it: nothing is allocated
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
    std::size_t size = static_cast<std::size_t>(to - line);
    if (size != 0 && line[size - 1] == '\r') --size;
    if (std::optional<Entry> entry = entry_at(line, size, end)) {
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

/// Runs task(i) for each of `parts` parts, at most one to each thread of `crew`, at the
/// same time.
template <class Task>
static void for_each_part(Crew& crew, std::size_t parts, const Task& task) {
  crew.run([&](std::size_t i) {
    if (i < parts) task(i);
  });
}

/// Runs task(from, to) for ranges that together make [0, count), one to each thread of
/// `crew`, at the same time.
template <class Task>
static void for_each_range(Crew& crew, std::size_t count, const Task& task) {
  const std::size_t ranges = crew.size();
  crew.run(
      [&](std::size_t i) { task(part_start(count, ranges, i), part_start(count, ranges, i + 1)); });
}

bool GlobalIndex::collect_parts(std::string_view text, Crew& crew, std::vector<Part>& parts) const {
  const std::vector<std::string_view> texts = split_lines(text, crew.size());
  parts.clear();
  parts.resize(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Part& part = parts[i];
    part.text = texts[i];
    // The parts' memory is all taken here: a thread that allocates gets memory of its own
    // from the allocator, at a cost that counts in a run of milliseconds. Room is made for
    // lines of 24 bytes and more: room not used costs nothing on a system that gives
    // memory out as it is touched, and a part's thread touches its own.
    part.kept.reserve(part.text.size() / 24);
    platform::prefer_large_pages(part.kept.data(), part.kept.capacity() * sizeof(Kept));
    part.bytes.reserve(wanted_.size());
    part.next = std::make_unique_for_overwrite<std::size_t[]>(wanted_.size());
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

std::vector<std::size_t> GlobalIndex::run_starts(const std::vector<std::size_t>& run_size) const {
  std::vector<std::size_t> starts(asked_.size() + 1, 0);
  for (std::size_t i = 0; i < asked_.size(); ++i) starts[i + 1] = starts[i] + run_size[asked_[i]];
  return starts;
}

void GlobalIndex::scatter(Part& part) const {
  char* const local = local_.get();
  std::size_t* const next = part.next.get();
  for (const Kept& entry : part.kept) {
    char* const to = local + next[entry.id];
    std::memcpy(to, entry.text, entry.size);
    to[entry.size] = '\r';
    to[entry.size + 1] = '\n';
    next[entry.id] += entry.size + 2;
  }
}

void GlobalIndex::index(std::string_view file, Crew& crew) {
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

  // Each pin type's run in the local file: its entries in the order of the global file,
  // part after part, or the missing comment line. The parts' tallies are summed a range of
  // pin types to a thread.
  const std::size_t count = wanted_.size();
  found_.assign(count, 0);
  std::vector<std::size_t> run_size(count, 0);
  for_each_range(crew, count, [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id) {
      for (const Part& part : parts) run_size[id] += part.bytes[id];
      found_[id] = run_size[id] != 0;
    }
  });
  // The missing comment lines are written straight to their runs, in the file's form.
  for (std::uint32_t id = 0; id < count; ++id) {
    if (found_[id]) continue;
    run_size[id] =
        encoded_size(kMissingBefore) + encoded_size(wanted_.name(id)) + encoded_size(kMissingAfter);
  }
  starts_ = run_starts(run_size);
  first_asked_.assign(count, kNone);
  for (std::size_t i = asked_.size(); i-- > 0;)
    first_asked_[asked_[i]] = static_cast<std::uint32_t>(i);

  // The entries are copied to the first run of their pin type, part by part in the file's
  // order; then each run asked for again is copied from the first. Entries are read in
  // order and written each to its place, which is faster than the other way round: a
  // processor waits for what it reads, not for what it writes.
  local_ = std::make_unique_for_overwrite<char[]>(starts_.back());
  platform::prefer_large_pages(local_.get(), starts_.back());
  for_each_range(crew, count, [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id) {
      std::size_t at = starts_[first_asked_[id]];
      for (Part& part : parts) {
        part.next[id] = at;
        at += part.bytes[id];
      }
    }
  });
  for_each_part(crew, parts.size(), [&](std::size_t i) { scatter(parts[i]); });
  for_each_range(crew, asked_.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const std::uint32_t id = asked_[i];
      char* const run = local_.get() + starts_[i];
      if (!found_[id])
        encode_text_at(kMissingAfter,
                       encode_text_at(wanted_.name(id), encode_text_at(kMissingBefore, run)));
      else if (first_asked_[id] != i)
        std::memcpy(run, local_.get() + starts_[first_asked_[id]], run_size[id]);
    }
  });
}

std::vector<std::string_view> GlobalIndex::missing() const {
  std::vector<std::string_view> names;
  for (std::uint32_t id : asked_)
    if (!found_[id]) names.push_back(wanted_.name(id));
  return names;
}
