/*
 * Checks the text form both ways: the in-place decoding and the encoding on plain strings, then
 * the buffered reader and writer over sources and sinks in memory. The sources limit how many
 * bytes a read returns, so that line ends and long lines fall across reads at many places. Failing
 * streams show that an error is reported by its number and not taken for an end or a success.
 */
#include "common/text_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/crew.h"
#include "common/string_streams.h"

namespace {

// Refuses each write with the error number it was given, as a full disk would.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(int error) : error_(error) {}
  bool write(const char*, std::size_t, int& error) override {
    error = error_;
    return false;
  }

 private:
  int error_;
};

// Takes its own copy, since decode_text works in place. The flag is cleared first because
// decode_text only ever sets it.
std::string decoded(std::string raw, bool& ended) {
  ended = false;
  raw.resize(decode_text(raw.data(), raw.size(), ended));
  return raw;
}

TEST(DecodeText, DropsCarriageReturnsAndStopsAtCtrlZ) {
  // Literals are split after \x1a where a letter such as "c" follows, which would otherwise be
  // read as one more hex digit. The strings holding a zero byte are given their length, or they
  // would end at it.
  struct {
    std::string raw, text;
    bool ended;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n", false},
      {"a\rb\r\r\n\r", "ab\n", false},
      {"\r\r\r", "", false},
      {"no breaks", "no breaks", false},
      {"a\nb\x1a"
       "c\n",
       "a\nb", true},
      {"\x1a"
       "abc",
       "", true},
      {"a\r\x1a\r", "a", true},
      {std::string("n\0l\xff\r\n", 6), std::string("n\0l\xff\n", 5), false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    bool ended = false;
    EXPECT_EQ(decoded(c.raw, ended), c.text) << c.raw;
    EXPECT_EQ(ended, c.ended) << c.raw;
  }
}

// Carriage returns anywhere in runs longer than one 32-byte step: every one is dropped,
// and every other byte kept in its order.
TEST(DecodeText, DropsCarriageReturnsWhereverTheyStand) {
  for (std::size_t size : {31, 32, 33, 64, 65, 100}) {
    for (std::size_t gap : {1, 2, 5, 31, 32, 33, 200}) {
      std::string raw, text;
      for (std::size_t i = 0; i < size; ++i) {
        // A gap of 5 puts carriage returns at 2, 7, 12 and so on. A gap of 1 makes every byte one,
        // leaving no text, and a gap of 200 places none, as its first would stand at 100, past the
        // longest input.
        const bool cr = i % gap == gap / 2;
        raw.push_back(cr ? '\r' : static_cast<char>('a' + i % 26));
        if (!cr) text.push_back(raw.back());
      }
      bool ended = false;
      EXPECT_EQ(decoded(raw, ended), text) << size << " " << gap;
      EXPECT_FALSE(ended);
    }
  }
}

TEST(DecodeText, DropsEveryCarriageReturnHoweverDense) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::uint32_t seed = 11;
  for (int round = 0; round < 2000; ++round) {
    const std::size_t size = round % 200;
    const std::uint32_t density = 1 + round % 9;  // a carriage return in `density` bytes
    std::string raw;
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245 + 12345;
      // The upper bits are used because the low bits of such a generator repeat after a short
      // period. Density 1 turns every byte into a carriage return.
      raw.push_back((seed >> 16) % density == 0 ? '\r' : static_cast<char>('a' + i % 26));
    }
    std::string expected = raw;
    expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
    std::string text = raw;
    text.resize(drop_carriage_returns(text.data(), text.size()));
    EXPECT_EQ(text, expected) << testing::PrintToString(raw);
  }
}

TEST(EncodeText, WritesEveryLineFeedAsCrLf) {
  struct {
    std::string_view text, raw;
  } cases[] = {{"a\nb\n", "a\r\nb\r\n"},
               {"\n\n", "\r\n\r\n"},
               {"no break", "no break"},
               {"", ""},
               {"\a\n", "\a\r\n"}};
  for (const auto& c : cases) {
    std::string out;
    encode_text(c.text, out);
    EXPECT_EQ(out, c.raw) << c.text;
  }
}

/// The lines of `raw` as the reader hands them out, `step` bytes a read.
std::vector<std::string> lines_of(const std::string& raw, std::size_t step, std::size_t chunk,
                                  std::size_t line_start = 0) {
  SteppedSource source(raw, step);
  TextReader reader(source, TextReader::kWholeLines, chunk, TextReader::kDecoded, line_start);
  std::vector<std::string> lines;
  std::string_view block;
  // Each line is copied into a string before the next call, because the block points into the
  // reader's buffer, which a refill may move or overwrite.
  while (reader.next_block(block))
    while (!block.empty()) lines.emplace_back(take_line(block));
  int error = 0;
  EXPECT_TRUE(reader.reached_end(error));
  return lines;
}

TEST(TextReader, LinesOfAnyLengthWhateverTheReadSizes) {
  using Lines = std::vector<std::string>;
  // Longer than the three smaller chunks, so with those the line is gathered over many reads. With
  // no room held for a line's start the buffer must grow; with 4096 bytes held it already fits.
  const std::string long_line(1000, 'x');
  struct {
    std::string raw;
    Lines lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one\n", "two\n"}},
      {"last line without break", {"last line without break"}},
      {"a\n\nb", {"a\n", "\n", "b"}},
      {"\r\n\r\n", {"\n", "\n"}},
      {"\r\r\r", {}},
      {"", {}},
      {"a\nb\x1a"
       "c\nd\n",
       {"a\n", "b"}},
      {"\x1a"
       "a\n",
       {}},
      {long_line + "\r\n" + long_line, {long_line + "\n", long_line}},
  };
  // The buffer grows as a long line needs, with room held for a line's start or not.
  for (std::size_t step : {1, 2, 3, 7, 4096}) {
    for (std::size_t chunk : {1, 5, 64, 1 << 16}) {
      for (std::size_t line_start : {0, 3, 4096}) {
        for (const auto& c : cases)
          EXPECT_EQ(lines_of(c.raw, step, chunk, line_start), c.lines)
              << c.raw << " step " << step << ", chunk " << chunk << ", room " << line_start;
      }
    }
  }
}

TEST(TextReader, BlocksHoldWholeLines) {
  // Reads bring "ab\nc", "d\nef" and "\ngh", so the blocks are "ab\n", "cd\n", "ef\n" and, at the
  // end, "gh".
  SteppedSource source("ab\ncd\nef\ngh", 4);
  TextReader reader(source, TextReader::kWholeLines, 4);
  std::string_view block;
  std::string joined;
  while (reader.next_block(block)) {
    EXPECT_FALSE(block.empty());
    // The text has 11 bytes, so a block that ends short of that is not the last and must end in a
    // line feed.
    if (joined.size() + block.size() < 11) {
      EXPECT_EQ(block.back(), '\n') << block;
    }
    joined.append(block);
  }
  EXPECT_EQ(joined, "ab\ncd\nef\ngh");
}

TEST(TextReader, ReportsAReadErrorInsteadOfAnEnd) {
  // The read fails once the data has run out. The "b" already held is then not handed out, as it
  // may be only part of a line.
  SteppedSource source("a\nb", 1, EIO);
  TextReader reader(source);
  std::string_view block;
  EXPECT_TRUE(reader.next_block(block));
  EXPECT_EQ(block, "a\n");
  EXPECT_FALSE(reader.next_block(block));
  int error = 0;
  EXPECT_FALSE(reader.reached_end(error));
  EXPECT_EQ(error, EIO);
}

TEST(TextWriter, WritesCrLfAndReportsTheFirstError) {
  StringSink sink;
  TextWriter writer(sink);
  writer.write("% header\n");
  // Longer than the writer's 65536-byte buffer, so it is encoded in two slices and the first flush
  // happens inside this call.
  writer.write(std::string(100000, 'x') + "\n");
  writer.write("entry\n");
  writer.write("last entry\n");
  int error = 0;
  EXPECT_TRUE(writer.flush(error));
  EXPECT_EQ(sink.bytes, "% header\r\n" + std::string(100000, 'x') + "\r\nentry\r\nlast entry\r\n");

  FailingSink full(ENOSPC);
  TextWriter failing(full);
  // This short line only reaches the buffer, so the sink's error first shows at the flush.
  failing.write("line\n");
  EXPECT_FALSE(failing.flush(error));
  EXPECT_EQ(error, ENOSPC);
}

TEST(TextWriter, LargeEncodedRunsKeepTheirPlace) {
  const std::string large(200000, 'y');
  StringSink sink;
  TextWriter writer(sink);
  writer.write("before\n");
  // A run this large bypasses the buffer, so the held "before" line must be written out ahead of
  // it. The same goes for "small" before the second run.
  writer.write_encoded(large);
  writer.write_encoded("small\r\n");
  writer.write_encoded(large);
  writer.write("after\n");
  int error = 0;
  EXPECT_TRUE(writer.flush(error));
  EXPECT_EQ(sink.bytes, "before\r\n" + large + "small\r\n" + large + "after\r\n");

  FailingSink full(ENOSPC);
  TextWriter failing(full);
  failing.write_encoded(large);
  // The large run has already failed, so this line is dropped, and flush still reports the first
  // error.
  failing.write("line\n");
  EXPECT_FALSE(failing.flush(error));
  EXPECT_EQ(error, ENOSPC);
}

TEST(TextReader, TellsAnEndAtCtrlZFromTheEndOfTheFile) {
  for (auto [text, marked] : {std::pair{"a\nb\x1a\nc", true}, {"a\nb\n", false}}) {
    StringSource source(text);
    TextReader reader(source);
    std::string_view block;
    // The mark is noticed only when the bytes holding it are read, so the reader is run to its end
    // before it is asked.
    while (reader.next_block(block)) {
    }
    EXPECT_EQ(reader.ended_at_mark(), marked) << text;
  }
}

TEST(TakeLine, SplitsOffOneLine) {
  std::string_view text = "a\nbc\nd";
  EXPECT_EQ(take_line(text), "a\n");
  EXPECT_EQ(take_line(text), "bc\n");
  // A last line without a feed comes back whole and leaves the view empty, which is what ends the
  // inner loop of lines_of.
  EXPECT_EQ(take_line(text), "d");
  EXPECT_TRUE(text.empty());
}

}  // namespace
