#include "builder/global_index.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "common/byte_search.h"
#include "common/platform.h"
#include "common/text_io.h"

namespace {

/// `line` as an entry, as entry_of() reads it; `readable` bytes from its start may be read.
/// Where 32 of them may and hold the first space after the pin type, a mask of their
/// spaces tells where the pin type starts and ends, with no loop over its bytes. On one
/// processor that saves 2 to 5% of Vetrik's time with 2,000 pin types on libraries of
/// 16-, 50- and 150-byte lines, and about 1% with 20,000.
inline std::optional<Entry> entry_at(std::string_view line, std::size_t readable) {
  const std::size_t size = line.size();
  if (size == 0 || line[0] == '%') return std::nullopt;
  if (readable >= 32) {
    const std::uint32_t spaces = Window32(line.data()).where(' ');
    const auto from = static_cast<std::size_t>(std::countr_one(spaces));
    const std::uint32_t after = from < 32 ? spaces >> from : 0;
    if (after != 0) {
      const std::size_t space = from + static_cast<std::size_t>(std::countr_zero(after));
      if (space >= size) return std::nullopt;  // no space after the pin type on the line
      return Entry{line.substr(from, space - from), line.substr(from)};
    }
  }
  return entry_of(line);
}

/// Runs task(i) for each of `parts` parts, at most one to each thread of `crew`, at the
/// same time.
template <class Task>
void for_each_part(Crew& crew, std::size_t parts, const Task& task) {
  crew.run([&](std::size_t i) {
    if (i < parts) task(i);
  });
}

/// Runs task(from, to) for ranges that together make [0, count), one to each thread of
/// `crew`, at the same time.
template <class Task>
void for_each_range(Crew& crew, std::size_t count, const Task& task) {
  const std::size_t ranges = crew.size();
  crew.run(
      [&](std::size_t i) { task(part_start(count, ranges, i), part_start(count, ranges, i + 1)); });
}

}  // namespace

void GlobalIndex::want(std::string_view name) { asked_.push_back(wanted_.insert(name)); }

void GlobalIndex::index(std::string_view file, Crew& crew) {
  std::vector<Part> parts = collect_parts(without_byte_order_mark(file), crew);
  const std::vector<std::size_t> run_size = size_runs(parts, crew);
  lay_out(run_size);
  place(parts, crew);
  for_each_part(crew, parts.size(), [&](std::size_t i) { scatter(parts[i]); });
  fill_other_runs(run_size, crew);
}

std::vector<GlobalIndex::Part> GlobalIndex::collect_parts(std::string_view text, Crew& crew) const {
  const std::vector<std::string_view> texts = split_lines(text, crew.size());
  std::vector<Part> parts(texts.size());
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
    if (parts[i].ended_at_mark) {
      parts.resize(i + 1);  // the text ends at the mark
      break;
    }
  }
  return parts;
}

void GlobalIndex::collect(Part& part) const {
  part.bytes.assign(wanted_.size(), 0);  // in the room made for it: nothing is allocated
  // The pin types are looked up a batch at a time: the table slots of a whole batch are
  // fetched at once, so that the waits for them overlap. On one processor Vetrik takes 5
  // to 8% less time so with 2,000 pin types and 10 to 15% with 20,000, on libraries of
  // 16-, 50- and 150-byte lines.
  constexpr std::size_t kBatch = 32;
  Pending pending[kBatch];
  std::size_t held = 0;
  for_each_text_line(part.text, part.decoded, part.ended_at_mark,
                     [&](std::string_view line, std::size_t readable) {
                       const std::optional<Entry> entry = entry_at(line, readable);
                       if (!entry) return;
                       pending[held] = Pending{*entry, NameTable::key_of(entry->pin_type)};
                       wanted_.prefetch(pending[held].key);
                       ++held;
                       if (held < kBatch) return;
                       resolve(pending, held, part);
                       held = 0;
                     });
  resolve(pending, held, part);
}

void GlobalIndex::resolve(const Pending* pending, std::size_t count, Part& part) const {
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = pending[i].entry;
    const std::uint32_t id = wanted_.find(entry.pin_type, pending[i].key);
    if (id == kNone) continue;
    part.bytes[id] += encoded_line_size(entry.text);
    part.kept.push_back(Kept{entry.text.data(), entry.text.size(), id});
  }
}

std::vector<std::size_t> GlobalIndex::size_runs(const std::vector<Part>& parts, Crew& crew) {
  // The parts' tallies are summed a range of pin types to a thread.
  const std::size_t count = wanted_.size();
  found_.assign(count, 0);
  std::vector<std::size_t> run_size(count, 0);
  for_each_range(crew, count, [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id) {
      for (const Part& part : parts) run_size[id] += part.bytes[id];
      found_[id] = run_size[id] != 0;
    }
  });
  for (std::uint32_t id = 0; id < count; ++id) {
    if (found_[id]) continue;
    run_size[id] =
        encoded_size(kMissingBefore) + encoded_size(wanted_.name(id)) + encoded_size(kMissingAfter);
  }
  return run_size;
}

void GlobalIndex::lay_out(const std::vector<std::size_t>& run_size) {
  starts_.assign(asked_.size() + 1, 0);
  for (std::size_t i = 0; i < asked_.size(); ++i) starts_[i + 1] = starts_[i] + run_size[asked_[i]];
  first_asked_.assign(wanted_.size(), kNone);
  for (std::size_t i = asked_.size(); i-- > 0;)
    first_asked_[asked_[i]] = static_cast<std::uint32_t>(i);
  local_ = std::make_unique_for_overwrite<char[]>(starts_.back());
  platform::prefer_large_pages(local_.get(), starts_.back());
}

void GlobalIndex::place(std::vector<Part>& parts, Crew& crew) const {
  for_each_range(crew, wanted_.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id) {
      std::size_t at = starts_[first_asked_[id]];
      for (Part& part : parts) {
        part.next[id] = at;
        at += part.bytes[id];
      }
    }
  });
}

void GlobalIndex::scatter(Part& part) const {
  // Entries are read in order and written each to its place, which is faster than the
  // other way round: a processor waits for what it reads, not for what it writes.
  char* const local = local_.get();
  std::size_t* const next = part.next.get();
  for (const Kept& entry : part.kept) {
    const std::string_view text(entry.text, entry.size);
    encode_line_at(text, local + next[entry.id]);
    next[entry.id] += encoded_line_size(text);
  }
}

void GlobalIndex::fill_other_runs(const std::vector<std::size_t>& run_size, Crew& crew) {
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
