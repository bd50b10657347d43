// A design file scanned in parts side by side, with the names found as one scan of the
// whole file finds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/crew.h"
#include "common/platform_files.h"
#include "common/text_io.h"
#include "extractor/pin_type_set.h"

/// Adds the pin types that `design_file` uses to `names`. A large file is scanned in
/// parts side by side on several threads; a file whose size is not known (a pipe) is read
/// as it comes.
/// False on a read error, with its number in `error`.
bool scan_design(platform::File& design_file, PinTypeSet& names, int& error);

// The steps of scan_design(), for files in parts cut anywhere.

/// Names kept in the order found, as they are: the few of a part's first lines.
struct NameList : NameSink {
  void add(std::string_view name) override { names.emplace_back(name); }
  std::vector<std::string> names;
};

/// What the scan of one part of a design file found. Whether the part's first line goes
/// on an "{IPT " record of the part before is not known until that part is scanned, so
/// the first lines are scanned both ways until the two agree on the state of the lines
/// after them; that is mostly after the first line.
struct PartScan {
  /// The names of the first lines, scanned as lines of their own ([0]) and as going on
  /// a record ([1]). Those of the lines after them go where scan_part() is told.
  NameList first_lines[2];
  /// Whether the line after the part goes on a record, for each way.
  bool leaves_record[2] = {false, false};
  /// The text ended at a Ctrl-Z in this part: the parts after it are not part of it.
  bool ended_at_mark = false;

  /// Keeps the read error that stopped the part's scan, which runs on a thread of its own:
  /// as a reader does, the part tells it at the end.
  void fail(int error) {
    failed_ = true;
    error_ = error;
  }
  /// True when the part was read to its end; false when a read error stopped it, with its
  /// number in `error`.
  bool reached_end(int& error) const {
    error = error_;
    return !failed_;
  }

 private:
  bool failed_ = false;
  int error_ = 0;
};

/// Scans the part of a design file that `reader` reads, whole lines: the names of its first
/// lines go to `part`, those of the lines after them to `rest`. The first part of the file
/// (`first`) starts with a line of its own.
void scan_part(TextReader& reader, bool first, PartScan& part, NameSink& rest);

/// Scans `file`, of about `size` bytes, in `parts` parts of whole lines on the threads of
/// `crew`, each thread taking the next part not yet taken; the parts are read `chunk_size`
/// bytes at a time. Adds the names, as one scan of the whole file finds them, to `names`.
/// False on the read error that one scan would have met first, with its number in `error`.
/// Each thread keeps the names of all the parts it scans in one set, which the set of the
/// whole takes in: a name is merged once a thread, not once a part. A file whose text a
/// Ctrl-Z ends, whose parts after it must count for nothing, is scanned again to it.
bool scan_parts(const PlacedSource& file, std::uint64_t size, Crew& crew, std::size_t parts,
                PinTypeSet& names, int& error, std::size_t chunk_size = TextReader::kChunkSize);

/// Adds the names of the first lines of `parts`, the parts of a design file in order, to
/// `names`, which is not yet sorted, as one scan of the whole file would have found them.
/// False on the read error that one scan would have met first, with its number in `error`.
bool join_parts(std::vector<PartScan>& parts, PinTypeSet& names, int& error);
