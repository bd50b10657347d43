/*
 * Checks that the parts a LineRange cuts from a text are whole lines and join up to that text
 * again, whatever the cuts and the read size. Texts in memory stand in for files, and most checks
 * drain a range through one helper and compare the string it gives. The expected parts come from
 * joining neighbours, from a table worked by hand, or from the cut that lines_start() makes in
 * memory. Two small sources of bytes replace the plain one where a check needs a failing read or a
 * record of how far reading went.
 */
#include "extractor/line_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/parts.h"
#include "common/string_streams.h"

namespace {

/// All that `range` gives, read `step` bytes at most a time.
std::string read_range(LineRange range, std::size_t step) {
  // The buffer holds just `step` bytes, so a small step makes lines and line feeds fall across
  // reads.
  std::string bytes, buffer(step, '\0');
  int error = 0;
  // No bytes with a true return means the end, so read() may not return an empty piece midway. A
  // failed read also ends the loop, and its error is dropped here.
  for (std::size_t got = 0; range.read(buffer.data(), step, got, error) && got > 0;)
    bytes.append(buffer, 0, got);
  return bytes;
}

TEST(LineRange, PartsOfWholeLinesWithNoGapAndNoOverlap) {
  // Every way of cutting each text at two places, read in steps of every size that
  // matters: the three parts are whole lines, and together the text.
  for (std::string_view text : {"", "a", "\n", "\n\n\n", "ab\ncd\n", "ab\ncd", "a\n\nbc\r\nd\x1a\n",
                                "long line without a break", "x\nyy\nzzz\n\n"}) {
    const PlacedString file(text);
    // The cuts run past the end of the text, and `b` starts at `a`, so empty ranges and ranges
    // beyond the last byte are covered too.
    for (std::size_t a = 0; a <= text.size() + 1; ++a) {
      for (std::size_t b = a; b <= text.size() + 2; ++b) {
        // With a step of 1, the line feed that ends the passing over is the whole read: nothing of
        // it is left to give, and read() has to go on to the next bytes.
        for (std::size_t step : {1, 2, 3, 100}) {
          const std::string parts[] = {read_range(LineRange(file, 0, a), step),
                                       read_range(LineRange(file, a, b), step),
                                       read_range(LineRange(file, b, LineRange::kToTheEnd), step)};
          const std::string where = testing::PrintToString(text) + " cut at " + std::to_string(a) +
                                    ", " + std::to_string(b) + " step " + std::to_string(step);
          EXPECT_EQ(parts[0] + parts[1] + parts[2], text) << where;
          std::size_t start = 0;
          for (const std::string& part : parts) {
            // A part starts where a line starts, and ends with its last line's break
            // unless the text ends there.
            EXPECT_TRUE(start == 0 || start == text.size() || text[start - 1] == '\n') << where;
            start += part.size();
            if (!part.empty() && start < text.size()) {
              EXPECT_EQ(part.back(), '\n') << where;
            }
          }
        }
      }
    }
  }
}

TEST(LineRange, EachLineGoesToThePartItStartsIn) {
  // A line belongs to the range its first byte is in. "cd" starts at 3, so [1, 3) gets nothing
  // while [3, 4) gets "cd\n" whole, past its own end; reading from byte 2 shows the line feed that
  // makes 3 a start.
  struct {
    std::string_view text;
    std::uint64_t from, to;
    std::string_view part;
  } cases[] = {
      {"ab\ncd\nef\n", 0, 1, "ab\n"},     {"ab\ncd\nef\n", 1, 3, ""},
      {"ab\ncd\nef\n", 1, 4, "cd\n"},     {"ab\ncd\nef\n", 3, 4, "cd\n"},
      {"ab\ncd\nef\n", 3, 7, "cd\nef\n"}, {"ab\ncd\nef\n", 4, 6, ""},
      {"ab\ncd\nef", 6, 100, "ef"},       {"ab\ncd\nef\n", 9, LineRange::kToTheEnd, ""},
  };
  for (const auto& c : cases) {
    const PlacedString file(c.text);
    EXPECT_EQ(read_range(LineRange(file, c.from, c.to), 2), c.part)
        << testing::PrintToString(c.text) << " [" << c.from << ", " << c.to << ")";
  }
}

TEST(LineRange, ReportsAReadError) {
  class Failing : public PlacedSource {
   public:
    bool read_at(std::uint64_t, char*, std::size_t, std::size_t&, int& error) const override {
      error = EIO;
      return false;
    }
  } file;
  // Starting at 5 rather than 0 makes the read fail while the line before is still being passed
  // over. read() is called directly because read_range() would hide the error.
  LineRange range(file, 5, 10);
  char buffer[8];
  int error = 0;
  std::size_t got = 0;
  EXPECT_FALSE(range.read(buffer, sizeof buffer, got, error));
  EXPECT_EQ(error, EIO);
}

TEST(LineRange, APartInsideALongLineReadsNoFurtherThanItsEnd) {
  // The rest of the line belongs to the part it starts in, which reads it.
  class Watched : public PlacedString {
   public:
    using PlacedString::PlacedString;
    bool read_at(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got,
                 int& error) const override {
      // Counts the bytes asked for, not those received; `furthest` is mutable because read_at() is
      // const.
      furthest = std::max<std::uint64_t>(furthest, offset + size);
      return PlacedString::read_at(offset, buffer, size, got, error);
    }
    mutable std::uint64_t furthest = 0;
  };
  const std::string text = std::string(1000, 'x') + "\nb\n";
  const Watched file(text);
  EXPECT_EQ(read_range(LineRange(file, 100, 200), 10), "");
  // Reads go from byte 99 in tens. After the one ending at 199, a line feed could only start a
  // line at 200 or later, so reading stops; the bound leaves room for one more read.
  EXPECT_LE(file.furthest, 200u + 10u);
}

TEST(LineRange, HoldsTheLinesThatTheCutOfATextInMemoryHolds) {
  // A file read in parts and a text in memory are cut into the same parts.
  for (std::string_view text : {"", "a", "a\nb\nc\n", "aaaaaaaa\nb\nc\n", "\n\n\n\n\n", "ab\ncd",
                                "x\nyy\nzzz\n\nw\nvvvvvvvv\nu"}) {
    const PlacedString file(text);
    // Twelve parts are more than the shorter texts have bytes, so some parts come out empty.
    for (std::size_t parts = 1; parts <= 12; ++parts) {
      for (std::size_t k = 0; k < parts; ++k) {
        const auto start = [&](std::size_t part) {
          return part >= parts
                     ? text.size()
                     : lines_start(text,
                                   static_cast<std::size_t>(part_start(text.size(), parts, part)),
                                   text.size());
        };
        // The max keeps `to - from` from wrapping around, as both are unsigned.
        const std::size_t from = start(k), to = std::max(from, start(k + 1));
        EXPECT_EQ(text.substr(from, to - from),
                  read_range(LineRange::part(file, text.size(), parts, k), 3))
            << testing::PrintToString(text) << ", part " << k << " of " << parts;
      }
    }
  }
}

}  // namespace
