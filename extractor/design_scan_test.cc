#include "extractor/design_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/parts.h"
#include "common/string_streams.h"
#include "extractor/line_range.h"

namespace {

/// The names one scan of the whole of `stored` finds, in order.
std::vector<std::string_view> scan_whole(std::string_view stored, PinTypeSet& names) {
  StringSource source(stored);
  int error = 0;
  EXPECT_TRUE(scan_stream(source, names, error));
  return names.sorted();
}

/// The names found when `stored` is read in the parts that start at `cuts`, `piece` bytes
/// a read.
std::vector<std::string_view> scan_in_parts(std::string_view stored,
                                            const std::vector<std::uint64_t>& cuts,
                                            std::size_t piece, PinTypeSet& names) {
  const PlacedString file(stored);
  std::vector<PartScan> parts(cuts.size() + 1);
  std::vector<PinTypeSet> rests(parts.size());
  std::vector<char> room;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    LineRange range(file, k == 0 ? 0 : cuts[k - 1],
                    k < cuts.size() ? cuts[k] : LineRange::kToTheEnd);
    int error = 0;
    EXPECT_TRUE(scan_part(range, k == 0, parts[k], rests[k], room, error, piece));
  }
  // The lines after those that begin each part count up to the part that a Ctrl-Z ends.
  std::size_t counted = 0;
  while (counted < parts.size() && !parts[counted++].ended_at_mark) {
  }
  int error = 0;
  EXPECT_TRUE(join_parts(parts, names, error));
  for (std::size_t k = 0; k < counted; ++k) names.absorb(std::move(rests[k]));
  return names.sorted();
}

// Each design, cut into three parts at every two places, gives the names one scan gives:
// records that go on over part boundaries, Ctrl-Z and carriage returns anywhere, read in
// pieces of any size and held in memory whole.
TEST(DesignParts, NamesAsOneScanFindsThem) {
  const std::string_view designs[] = {
      "{Pt RND60}\n{V 1}\n{IPT 7 C12 SQ40}\n{IPT A B \n   C D}\n{Pt A}{V B}\n",
      "{IPT A \n B \n  C \nD}\n{V 4}\n{IPT E \n{Pt F}\n{Pt G}\n",
      "{IPT A \n\n{Pt Z}\n{IPT  \nX}\n{IPT \nY}\n",
      "{IPT A \n{IPT B \n{IPT C \n{Pt D}\n{Pt E}\n",
      "{Pt A}\r\n{IPT B \r\n C}\r\n{Pt D}\x1a\n{Pt E}\n{IPT F}\n",
      "{Pt A}\n{IPT B \n\x1a C}\n{Pt D}\n",
      "{Pt A}\n{IPT B \n C \r\n}\n{Pt D}",
      "x\n\n\n{IPT A \n",
      "{IPT A \n B C D E F}{Pt G}\n{V H I J}\n{Pt K\n",
      "}}}}}}{Pt LONGER}}}\n{IPT   \n{IPT \n  \n",
  };
  for (std::string_view design : designs) {
    PinTypeSet whole_names;
    const std::vector<std::string_view> whole = scan_whole(design, whole_names);
    for (std::uint64_t a = 0; a <= design.size(); ++a) {
      for (std::uint64_t b = a; b <= design.size(); ++b) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{6}, kDesignPiece}) {
          PinTypeSet names;
          EXPECT_EQ(scan_in_parts(design, {a, b}, piece, names), whole)
              << testing::PrintToString(design) << " cut at " << a << ", " << b << ", read "
              << piece << " bytes at a time";
        }
        Crew none(0);
        PinTypeSet in_memory;
        scan_cuts(design, {a, b}, none, in_memory);
        EXPECT_EQ(in_memory.sorted(), whole)
            << testing::PrintToString(design) << " in memory, cut at " << a << ", " << b;
      }
    }
  }
}

// Parts handed out to four threads as they are free, from one to many, read a few bytes at
// a time: however the file is cut, the names are those one scan finds, the text after a
// Ctrl-Z left out.
TEST(DesignParts, PartsFindTheNamesOneScanFinds) {
  std::string design;  // records of each kind, lists that go on, lines long and short
  for (int i = 0; i < 200; ++i) {
    design += "{Pt P" + std::to_string(i % 97) + "}\n";
    design += "{IPT L" + std::to_string(i) + " \n M" + std::to_string(i % 13) + " \n}\n";
    design += "  {Via {V " + std::to_string(i % 7) + "}} " + std::string(i % 50, 'x') + "\r\n";
  }
  const std::string marked = design.substr(0, design.size() / 2) + "\x1a" + design;
  Crew crew(3);
  for (const std::string& stored : {design + "{Pt LAST}", marked}) {
    PinTypeSet whole_names;
    const std::vector<std::string_view> whole = scan_whole(stored, whole_names);
    const PlacedString file(stored);
    for (std::size_t parts : {1, 2, 4, 7, 100, 3000}) {
      PinTypeSet names, in_memory;
      int error = 0;
      ASSERT_TRUE(scan_parts(file, stored.size(), crew, parts, names, error, 8));
      EXPECT_EQ(names.sorted(), whole) << parts << " parts";
      scan_bytes(stored, crew, parts, in_memory);
      EXPECT_EQ(in_memory.sorted(), whole) << parts << " parts in memory";
    }
  }
}

TEST(DesignParts, SlicesFindTheNamesOneScanFindsAndPassOnlyWhatIsScanned) {
  // A mapped file scanned a slice at a time, its pages given back behind the scan: each
  // slice's end told once the names before it are found, in order, the last the end.
  std::string design;
  for (int i = 0; i < 300; ++i)
    design += "{IPT L" + std::to_string(i) + " \n M" + std::to_string(i % 13) + "}\n  {Pad {Pt P" +
              std::to_string(i % 97) + "}} " + std::string(i % 70, ' ') + "\r\n";
  for (const std::string& stored : {design, design.substr(0, 999) + "\x1a" + design}) {
    PinTypeSet whole_names;
    const std::vector<std::string_view> whole = scan_whole(stored, whole_names);
    for (std::size_t slice : {1, 7, 64, 1000, 1 << 20}) {
      PinTypeSet names;
      std::vector<std::size_t> passed;
      scan_slices(
          stored, names, [&](std::size_t up_to) { passed.push_back(up_to); }, slice);
      EXPECT_EQ(names.sorted(), whole) << "slices of " << slice;
      ASSERT_FALSE(passed.empty());
      EXPECT_TRUE(std::is_sorted(passed.begin(), passed.end())) << "slices of " << slice;
      EXPECT_EQ(passed.back(), stored.size()) << "slices of " << slice;
    }
  }
}

TEST(DesignParts, TheFirstReadErrorInTheFileBeforeAnyCtrlZ) {
  struct {
    std::vector<int> errors;  // of each part; 0 for none
    int ended_at_mark;        // the part ended by a Ctrl-Z, or -1
    bool ok;
    int error;
  } cases[] = {
      {{0, 0, 0}, -1, true, 0},
      {{0, EIO, EACCES}, -1, false, EIO},
      {{0, 0, EACCES}, -1, false, EACCES},
      {{0, 0, EIO}, 1, true, 0},
      {{EIO, 0, 0}, 0, false, EIO},
  };
  for (const auto& c : cases) {
    std::vector<PartScan> parts(c.errors.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (c.errors[k] != 0) parts[k].fail(c.errors[k]);
      parts[k].ended_at_mark = static_cast<int>(k) == c.ended_at_mark;
    }
    PinTypeSet names;
    int error = 0;
    EXPECT_EQ(join_parts(parts, names, error), c.ok);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
