#include "extractor/design_parts.h"

#include "extractor/scanner.h"

void scan_part(TextReader& reader, bool first, PartScan& part) {
  // The two ways the first lines may be read, until they agree: as lines of their own,
  // and as going on an "{IPT " record.
  bool in_record[2] = {false, true};
  bool agreed = first;
  DesignScanner scanner;
  std::string_view block;
  while (reader.next_block(block)) {
    while (!agreed && !block.empty()) {
      const std::string_view line = take_line(block);
      for (int way = 0; way < 2; ++way) {
        in_record[way] = in_record[way]
                             ? DesignScanner::scan_continuation(line, part.first_lines[way])
                             : DesignScanner::scan_line(line, part.first_lines[way]);
      }
      if (in_record[0] == in_record[1]) {
        agreed = true;
        scanner = DesignScanner(in_record[0]);
      }
    }
    if (agreed && !block.empty()) scanner.scan(block, part.rest);
  }
  if (agreed) {
    part.leaves_record[0] = part.leaves_record[1] = scanner.in_record();
  } else {
    part.leaves_record[0] = in_record[0];
    part.leaves_record[1] = in_record[1];
  }
  part.ended_at_mark = reader.ended_at_mark();
  part.failed = reader.failed();
  part.error = reader.error();
}

bool join_parts(const std::vector<PartScan>& parts, PinTypeList& names, int& error) {
  bool in_record = false;  // the file starts with a line of its own
  for (const PartScan& part : parts) {
    if (part.failed) {
      error = part.error;
      return false;
    }
    const int way = in_record ? 1 : 0;
    names.add_all(part.first_lines[way]);
    names.add_all(part.rest);
    in_record = part.leaves_record[way];
    if (part.ended_at_mark) break;
  }
  return true;
}
