#include "extractor/design_scan.h"

#include <cstring>

#include "common/byte_masks.h"
#include "common/parts.h"
#include "common/sizes.h"
#include "extractor/line_range.h"

namespace {

/// Scans what `source` gives with `scanner`, `piece` bytes at a time into `room`, the
/// line a read ends in held back to go on with the next.
bool scan_pieces(ByteSource& source, PartScanner& scanner, std::vector<char>& room,
                 std::size_t piece, int& error) {
  // The line held back is put in front so that the bytes are read to a 64-byte boundary:
  // the system copies into such a place several times faster.
  constexpr std::size_t kAlignment = 64;
  std::size_t front = 0, held = 0;  // the line held back: room[front, front + held)
  for (bool last = false; !last && !scanner.ended();) {
    if (room.size() < held + kAlignment + piece) room.resize(held + kAlignment + piece);
    const auto base = reinterpret_cast<std::uintptr_t>(room.data());
    const std::size_t to = (kAlignment - (base + held) % kAlignment) % kAlignment;
    if (to != front) std::memmove(room.data() + to, room.data() + front, held);
    front = to;
    std::size_t got = 0;
    if (!source.read(room.data() + front + held, piece, got, error)) return false;
    last = got == 0;
    const char* const begin = room.data() + front;
    const char* const end = begin + held + got;
    const char* const stopped = scanner.scan(begin, end, end, last);
    front = static_cast<std::size_t>(stopped - room.data());
    held = static_cast<std::size_t>(end - stopped);
  }
  scanner.finish();
  return true;
}

/// True when a Ctrl-Z ended the text in one of `scans`: the lines after it, which the
/// threads' sets hold, must count for nothing, and the file is scanned again on one.
bool marked(const std::vector<PartScan>& scans) {
  for (const PartScan& scan : scans)
    if (scan.ended_at_mark) return true;
  return false;
}

/// Joins the first lines of `scans` and the names of each thread's set into `names`.
bool join_scans(std::vector<PartScan>& scans, std::vector<PinTypeSet>& found, PinTypeSet& names,
                int& error) {
  if (!join_parts(scans, names, error)) return false;
  for (PinTypeSet& thread_names : found) names.absorb(std::move(thread_names));
  return true;
}

}  // namespace

bool scan_part(ByteSource& source, bool first, PartScan& part, NameSink& rest,
               std::vector<char>& room, int& error, std::size_t piece) {
  PartScanner scanner(first, part, rest, chosen_classify());
  return scan_pieces(source, scanner, room, piece, error);
}

void scan_slices(std::string_view bytes, PinTypeSet& names,
                 const std::function<void(std::size_t)>& passed, std::size_t slice) {
  std::vector<PartScan> scans(1);
  std::vector<PinTypeSet> found(1);
  PartScanner scanner(true, scans[0], found[0], chosen_classify());
  // Each call scans the lines that start in its slice and reads on to their ends; the
  // names of the bytes before where it stops have all gone to the set.
  const char* const data = bytes.data();
  const char* const end = data + bytes.size();
  for (const char* at = data; at < end && !scanner.ended();) {
    at = scanner.scan(at, end - at > static_cast<std::ptrdiff_t>(slice) ? at + slice : end, end,
                      true);
    passed(static_cast<std::size_t>(at - data));
  }
  scanner.finish();
  found[0].sort();
  int ignored = 0;  // bytes in memory meet no read error
  join_scans(scans, found, names, ignored);
}

void scan_bytes(std::string_view bytes, Crew& crew, std::size_t parts, PinTypeSet& names) {
  std::vector<std::uint64_t> cuts;
  for (std::size_t k = 1; k < parts; ++k) cuts.push_back(part_start(bytes.size(), parts, k));
  scan_cuts(bytes, cuts, crew, names);
}

void scan_cuts(std::string_view bytes, const std::vector<std::uint64_t>& cuts, Crew& crew,
               PinTypeSet& names) {
  const std::size_t parts = cuts.size() + 1;
  std::vector<PartScan> scans(parts);
  std::vector<PinTypeSet> found(crew.size());  // by thread
  const Classify classify = chosen_classify();
  const char* const data = bytes.data();
  const std::uint64_t size = bytes.size();
  // Part k holds the lines that start in its cut of the bytes; the last of them is read on
  // past it as far as its records go.
  for_each_part(
      crew, parts,
      [&](std::size_t k, std::size_t thread) {
        const auto cut = static_cast<std::size_t>(k == 0 ? 0 : cuts[k - 1]);
        const auto next = static_cast<std::size_t>(k + 1 == parts ? size : cuts[k]);
        const std::size_t begin = lines_start(bytes, cut, next);
        if (cut != 0 && begin >= next) return;  // no line starts here
        PartScanner scanner(begin == 0, scans[k], found[thread], classify);
        scanner.scan(data + begin, data + next, data + size, true);
        scanner.finish();
      },
      [&](std::size_t thread) { found[thread].sort(); });
  if (marked(scans) && parts > 1) {
    Crew none(0);
    names = PinTypeSet();
    return scan_bytes(bytes, none, 1, names);
  }
  int ignored = 0;  // bytes in memory meet no read error
  join_scans(scans, found, names, ignored);
}

bool scan_parts(const PlacedSource& file, std::uint64_t size, Crew& crew, std::size_t parts,
                PinTypeSet& names, int& error, std::size_t piece) {
  std::vector<PartScan> scans(parts);
  std::vector<PinTypeSet> found(crew.size());         // by thread
  std::vector<std::vector<char>> rooms(crew.size());  // by thread, for its pieces
  for_each_part(
      crew, parts,
      [&](std::size_t k, std::size_t thread) {
        LineRange range = LineRange::part(file, size, parts, k);
        int part_error = 0;
        if (!scan_part(range, k == 0, scans[k], found[thread], rooms[thread], part_error, piece))
          scans[k].fail(part_error);
      },
      [&](std::size_t thread) {
        found[thread].sort();
        std::vector<char>().swap(rooms[thread]);
      });
  if (marked(scans) && parts > 1) {
    LineRange whole(file, 0, LineRange::kToTheEnd);
    names = PinTypeSet();
    return scan_stream(whole, names, error, piece);
  }
  return join_scans(scans, found, names, error);
}

bool scan_stream(ByteSource& source, NameSink& names, int& error, std::size_t piece) {
  std::vector<PartScan> whole(1);
  std::vector<char> room;
  if (!scan_part(source, true, whole[0], names, room, error, piece)) return false;
  return join_parts(whole, names, error);
}

bool join_parts(std::vector<PartScan>& parts, NameSink& names, int& error) {
  bool in_record = false;  // the file starts with a line of its own
  for (PartScan& part : parts) {
    if (!part.reached_end(error)) return false;
    const int way = in_record ? 1 : 0;
    for (const std::string& name : part.first_lines[way].names) names.add(name);
    in_record = part.leaves_record[way];
    const bool ended = part.ended_at_mark;
    part = PartScan{};  // its names are held once, not twice
    if (ended) break;
  }
  return true;
}

bool scan_design(platform::File& design_file, PinTypeSet& names, int& error) {
  const std::uint64_t size = design_file.size_hint();
  Crew crew(threads_for(size, kDesignBytesPerThread) - 1);
  const std::size_t parts = crew.size() == 1 ? 1 : crew.size() * kDesignPartsPerThread;
  // Read where it lies, mapped, by one thread: several threads faulting in the pages of one
  // mapping wait on one another, where each reading its part into a buffer of its own does
  // not.
  platform::MappedBytes mapped;
  if (crew.size() == 1 && platform::map_whole(design_file, mapped)) {
    // The pages scanned are given back as the scan goes: the run's memory is its names'.
    scan_slices(std::string_view(mapped.data(), mapped.size()), names,
                [&mapped](std::size_t up_to) { mapped.pass_over(up_to); });
    return true;
  }
  if (size == 0) return scan_stream(design_file, names, error);  // a pipe
  return scan_parts(design_file, size, crew, parts, names, error);
}
