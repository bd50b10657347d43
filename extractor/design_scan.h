// A design file scanned in parts side by side, with the names found as one scan of the
// whole file finds them: mapped, where the system can map it, or read a piece at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/byte_stream.h"
#include "common/crew.h"
#include "common/platform_files.h"
#include "extractor/fast_scan.h"
#include "extractor/pin_type_set.h"

/// The bytes read at a time where a design file is not mapped: small enough that a
/// thread's piece, its masks and its name set stay in its processor's own cache while
/// every processor reads (a larger piece is slower there and beside busy programs).
inline constexpr std::size_t kDesignPiece = std::size_t{128} << 10;
/// The bytes of a mapped design file scanned before their pages are given back.
inline constexpr std::size_t kDesignSlice = std::size_t{8} << 20;

/// Adds the pin types that `design_file` uses to `names`. A large file is scanned in
/// parts side by side on several threads; a file whose size is not known (a pipe) is read
/// as it comes. False on a read error, with its number in `error`.
bool scan_design(platform::File& design_file, PinTypeSet& names, int& error);

// The steps of scan_design(), for the tests, for any cut of a file into parts.

/// Scans `bytes`, the whole of a design file as stored, in `parts` parts of whole lines on
/// the threads of `crew`, each thread taking the next part not yet taken, into `names`.
void scan_bytes(std::string_view bytes, Crew& crew, std::size_t parts, PinTypeSet& names);
/// Scans `bytes`, the whole of a design file as stored, on this thread, `slice` bytes at a
/// time, into `names`; after each slice, passed(up_to) is told that no byte before `up_to`
/// is read again.
void scan_slices(std::string_view bytes, PinTypeSet& names,
                 const std::function<void(std::size_t)>& passed, std::size_t slice = kDesignSlice);
/// As scan_bytes(), the parts cut at `cuts`, in ascending order: part k holds the lines
/// that start from cut k - 1 (the start, for the first) to cut k (the end, for the last).
void scan_cuts(std::string_view bytes, const std::vector<std::uint64_t>& cuts, Crew& crew,
               PinTypeSet& names);

/// Scans one part of a design file, the lines that `source` gives, `piece` bytes at a time
/// into `room`: its first lines' names to `part`, the others' to `rest`; `first` where its
/// first line is the file's. False on a read error, with its number in `error`.
bool scan_part(ByteSource& source, bool first, PartScan& part, NameSink& rest,
               std::vector<char>& room, int& error, std::size_t piece = kDesignPiece);

/// As scan_bytes(), the parts of `file`, of about `size` bytes, read `piece` bytes at a
/// time. False on the read error that one scan would have met first, with its number.
bool scan_parts(const PlacedSource& file, std::uint64_t size, Crew& crew, std::size_t parts,
                PinTypeSet& names, int& error, std::size_t piece = kDesignPiece);

/// Scans what `source` gives, `piece` bytes at a time, on this thread.
bool scan_stream(ByteSource& source, NameSink& names, int& error, std::size_t piece = kDesignPiece);

/// Adds the names of the first lines of `parts`, the parts of a design file in order, to
/// `names`, as one scan of the whole file would have found them. False on the read error
/// that one scan would have met first, with its number in `error`.
bool join_parts(std::vector<PartScan>& parts, NameSink& names, int& error);
