#include "builder/lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/byte_masks.h"
#include "common/parts.h"

namespace {

/// Walks `stored` and holds the walk against the lines of the decoded text, and the bytes
/// it says may be read against where each line lies.
void expect_the_lines_of_decoding(const std::string& stored) {
  std::string text = stored;
  bool text_ended = false;
  text.resize(decode_text(text.data(), text.size(), text_ended));
  std::vector<std::string> expected;
  for (std::string_view rest = text; !rest.empty();) {
    std::string_view line = take_line(rest);
    if (line.ends_with('\n')) line.remove_suffix(1);
    expected.emplace_back(line);
  }
  DecodedLines decoded;
  bool ended = false;
  std::vector<std::string> walked;
  const char* const stored_end = stored.data() + stored.size();
  for_each_text_line(stored, decoded, ended, [&](std::string_view line, std::size_t readable) {
    // A line of the stored bytes may be read on to their end; a decoded one, to its own.
    EXPECT_TRUE(line.data() + readable == stored_end || readable == line.size())
        << testing::PrintToString(line);
    walked.emplace_back(line);
  });
  EXPECT_EQ(walked, expected) << testing::PrintToString(stored);
  EXPECT_EQ(ended, text_ended) << testing::PrintToString(stored);
}

TEST(TextLines, WalksTheLinesThatDecodingFinds) {
  // Bytes of every kind the text form treats apart, at every place around the runs of 64
  // and the chunks whose masks the walk takes.
  constexpr std::string_view kBytes = "ab \r\n\x1a";
  std::uint32_t seed = 7;
  for (int round = 0; round < 6000; ++round) {
    std::string stored;
    // Now and then longer than the chunks the walk takes its masks of.
    const std::size_t size = round % 260 + (round % 300 == 0 ? 40000 : 0);
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245 + 12345;
      const std::uint32_t pick = (seed >> 16) % 64;
      // Mostly letters, so that lines run past a window; the others now and then.
      stored.push_back(pick < 40 ? 'a' : pick < 52 ? kBytes[pick % 4] : kBytes[pick % 6]);
    }
    expect_the_lines_of_decoding(stored);
  }
}

TEST(TextLines, ALineGoesOnIntoAChunkWithNoCarriageReturn) {
  // Lines of line feeds alone up to a chunk's end, and the line that goes on into the next
  // chunk ending there in a carriage return, two, another byte, or a Ctrl-Z; the next
  // chunk starting with its line feed, more of it, or its own returns.
  std::string lines;
  while (lines.size() < kChunkBytes - 80) lines += "   P00001  1  P00001_0.sym  entry\n";
  for (const std::string tail : {"\r", "a\r", "\r\r", "a", "\x1a"}) {
    for (const std::string next : {"\nB 1 b.sym\n", "b\nB 1\n", "\r\nB\n",
                                   "\n\x1a"
                                   "B\n",
                                   "\n"}) {
      std::string stored = lines + std::string(kChunkBytes - lines.size() - tail.size(), 'x');
      expect_the_lines_of_decoding(stored + tail + next);
    }
  }
}

TEST(TextLines, LinesOfLineFeedsAloneGoOnIntoOtherLineEnds) {
  // Lines of line feeds alone, walked as their bytes are read, then at every place of the
  // runs of 64 around a few hundred bytes in, a carriage return before a line feed, one
  // alone, two, or a Ctrl-Z; and the lines after them.
  std::string lines;
  while (lines.size() < 600) lines += "P0001 1\n";
  for (std::size_t at = 120; at < 330; ++at)
    for (const std::string other : {"\r\n", "\r", "\r\r", "\x1a", "a\r"})
      expect_the_lines_of_decoding(lines.substr(0, at) + other + lines.substr(at));
}

TEST(CopyBytes, CopiesExactlyTheBytesOfEverySize) {
  for (std::size_t size = 0; size <= 200; ++size) {
    auto from = std::make_unique<char[]>(size + 1);  // exactly the bytes, for the sanitizers
    for (std::size_t i = 0; i < size; ++i) from[i] = static_cast<char>('a' + i % 26);
    std::string to(size + 64, '.');
    copy_bytes(from.get(), size, to.data() + 32);
    EXPECT_EQ(to.substr(0, 32), std::string(32, '.')) << size;
    EXPECT_EQ(to.substr(32, size), std::string(from.get(), size)) << size;
    EXPECT_EQ(to.substr(32 + size), std::string(32, '.')) << size;
  }
}

TEST(LinesOfPart, EachLineInThePartItStartsInWithNoGapAndNoOverlap) {
  for (std::string_view text : {"", "a", "a\nb\nc\n", "aaaaaaaa\nb\nc\n", "\n\n\n\n\n", "ab\ncd",
                                "x\nyy\nzzz\n\nw\nvvvvvvvv\nu"}) {
    for (std::size_t parts = 1; parts <= 12; ++parts) {
      std::string joined;
      for (std::size_t k = 0; k < parts; ++k) {
        const std::string_view lines = lines_of_part(text, parts, k);
        // Its first line starts in its cut, or it holds none.
        const auto from = static_cast<std::size_t>(lines.data() - text.data());
        if (!lines.empty()) {
          EXPECT_TRUE(from == 0 || text[from - 1] == '\n') << testing::PrintToString(text);
          EXPECT_GE(from, part_start(text.size(), parts, k)) << k << " of " << parts;
          EXPECT_LT(from, part_start(text.size(), parts, k + 1)) << k << " of " << parts;
        }
        joined += lines;
      }
      EXPECT_EQ(joined, text) << parts << " parts";
    }
  }
}

}  // namespace
