#include "extractor/design_scan.h"

#include <optional>

#include "common/parts.h"
#include "common/sizes.h"
#include "extractor/scanner.h"

namespace {

/// The lines of a part as they are scanned. Until the two ways of reading its first lines
/// agree, as lines of their own and as going on an "{IPT " record, each line is read both
/// ways; then once. A line too long to be held is scanned as it comes.
class PartLines {
 public:
  PartLines(bool first, PartScan& part, NameSink& rest)
      : part_(part), rest_(rest), agreed_(first) {}

  /// Scans `block`, whole lines.
  void scan(std::string_view block) {
    while (!agreed_ && !block.empty()) {
      const std::string_view line = take_line(block);
      for (int way = 0; way < 2; ++way) {
        in_record_[way] = in_record_[way]
                              ? DesignScanner::scan_continuation(line, part_.first_lines[way])
                              : DesignScanner::scan_line(line, part_.first_lines[way]);
      }
      agree();
    }
    if (agreed_ && !block.empty()) scanner_.scan(block, rest_);
  }

  bool in_long_line() const { return long_line_[0].has_value(); }
  /// Begins a long line, or goes on with it, with `bytes`.
  void add_to_long_line(std::string_view bytes) {
    for (int way = 0; way < ways(); ++way) {
      if (!long_line_[way]) long_line_[way].emplace(in_record(way));
      long_line_[way]->add(bytes, sink(way));
    }
  }
  void end_long_line() {
    for (int way = 0; way < ways(); ++way) {
      const bool goes_on = long_line_[way]->end(sink(way));
      long_line_[way].reset();
      if (agreed_)
        scanner_ = DesignScanner(goes_on);
      else
        in_record_[way] = goes_on;
    }
    agree();
  }

  /// Notes the state that the part leaves.
  void finish() {
    if (in_long_line()) end_long_line();
    for (int way = 0; way < 2; ++way) part_.leaves_record[way] = in_record(way);
  }

 private:
  int ways() const { return agreed_ ? 1 : 2; }
  bool in_record(int way) const { return agreed_ ? scanner_.in_record() : in_record_[way]; }
  NameSink& sink(int way) { return agreed_ ? rest_ : part_.first_lines[way]; }
  void agree() {
    if (agreed_ || in_record_[0] != in_record_[1]) return;
    agreed_ = true;
    scanner_ = DesignScanner(in_record_[0]);
  }

  PartScan& part_;
  NameSink& rest_;
  bool agreed_;
  bool in_record_[2] = {false, true};
  DesignScanner scanner_;
  std::optional<LongLine> long_line_[2];
};

}  // namespace

void scan_part(TextReader& reader, bool first, PartScan& part, NameSink& rest) {
  PartLines lines(first, part, rest);
  std::string_view block;
  while (reader.next_block(block)) {
    if (lines.in_long_line()) {
      // The long line up to its line feed; a block that goes on holds none, and is not
      // searched for one again.
      const std::size_t feed = reader.line_goes_on() ? std::string_view::npos : block.find('\n');
      const std::size_t size = feed == std::string_view::npos ? block.size() : feed + 1;
      lines.add_to_long_line(block.substr(0, size));
      block.remove_prefix(size);
      if (feed == std::string_view::npos) continue;
      lines.end_long_line();
    }
    std::string_view long_line;
    if (reader.line_goes_on()) {
      // A block that goes on is the start of a long line, whole.
      long_line = block;
      block = {};
    }
    if (!block.empty()) lines.scan(block);
    if (!long_line.empty()) lines.add_to_long_line(long_line);
  }
  lines.finish();
  part.ended_at_mark = reader.ended_at_mark();
  int error = 0;
  if (!reader.reached_end(error)) part.fail(error);
}

bool join_parts(std::vector<PartScan>& parts, PinTypeSet& names, int& error) {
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

namespace {

/// Scans the whole file on this thread, to its end or its first Ctrl-Z.
bool scan_whole(ByteSource& file, PinTypeSet& names, int& error) {
  std::vector<PartScan> whole(1);
  TextReader in(file, kLongestHeldLine);
  scan_part(in, true, whole[0], names);
  return join_parts(whole, names, error);
}

}  // namespace

bool scan_parts(const PlacedSource& file, std::uint64_t size, Crew& crew, std::size_t parts,
                PinTypeSet& names, int& error, std::size_t chunk_size) {
  std::vector<PartScan> scans(parts);
  std::vector<PinTypeSet> found(crew.size());         // by thread
  std::vector<std::vector<char>> rooms(crew.size());  // by thread, for its readers
  // Each thread sorts its names once it has no part left, giving back their table's slots,
  // while the others still scan.
  for_each_part(
      crew, parts,
      [&](std::size_t k, std::size_t thread) {
        LineRange range = LineRange::part(file, size, parts, k);
        TextReader in(range, rooms[thread], kLongestHeldLine, chunk_size);
        scan_part(in, k == 0, scans[k], found[thread]);
      },
      [&](std::size_t thread) {
        found[thread].sort();
        std::vector<char>().swap(rooms[thread]);
      });
  for (const PartScan& scan : scans) {
    if (!scan.ended_at_mark) continue;
    LineRange whole(file, 0, LineRange::kToTheEnd);
    names = PinTypeSet();
    return scan_whole(whole, names, error);
  }
  if (!join_parts(scans, names, error)) return false;
  for (PinTypeSet& thread_names : found) names.absorb(std::move(thread_names));
  return true;
}

bool scan_design(platform::File& design_file, PinTypeSet& names, int& error) {
  const std::uint64_t size = design_file.size_hint();
  Crew crew(threads_for(size, kDesignBytesPerThread) - 1);
  if (crew.size() == 1) return scan_whole(design_file, names, error);
  return scan_parts(design_file, size, crew, crew.size() * kDesignPartsPerThread, names, error);
}
