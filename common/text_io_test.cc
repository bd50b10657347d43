/*
 * Holds the text form's decoding, encoding and cutting into parts against expected results, some
 * written out and some computed by a plainer route, such as erasing byte by byte. Sources that
 * give a few bytes a read and sinks that refuse each write take the place of files, so that read
 * sizes, chunk limits and errors fall where a test wants them. The tests of parts read or walk
 * each part, join what the parts gave in file order and compare the whole with the text. Where
 * cuts move, the parts take turns on one thread, so a run repeats exactly.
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

/// Hands out a string at most `step` bytes a read, then fails with `error` if it is set.
class SteppedSource : public ByteSource {
 public:
  // With `error` left at 0 the data ends as a file does: by a read that succeeds and gives no
  // bytes.
  SteppedSource(std::string data, std::size_t step, int error = 0)
      : data_(std::move(data)), step_(step), error_(error) {}
  bool read(char* buffer, std::size_t size, std::size_t& got, int& error) override {
    got = std::min({size, step_, data_.size() - at_});
    // The error comes only when there is nothing left to give, so a reader gets all the data first
    // and must then tell the failure from an end.
    if (got == 0 && error_ != 0) {
      error = error_;
      return false;
    }
    data_.copy(buffer, got, at_);
    at_ += got;
    return true;
  }

 private:
  std::string data_;
  std::size_t step_;
  int error_;
  std::size_t at_ = 0;
};

// Refuses each write with the same error number and takes none of the bytes, so that a writer's
// error handling can be tried without a full disk.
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

// Takes its own copy of the bytes, since decode_text() works in place, and cuts that copy to the
// returned size: what lies behind it is left over from the raw bytes. `ended` is cleared first, so
// that a mark met in an earlier call does not show.
std::string decoded(std::string raw, bool& ended) {
  ended = false;
  raw.resize(decode_text(raw.data(), raw.size(), ended));
  return raw;
}

TEST(DecodeText, DropsCarriageReturnsAndStopsAtCtrlZ) {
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
    // A carriage return stands at gap / 2 and then every `gap` bytes: with a gap of 5 at 2, 7, 12
    // and so on. A gap of 1 makes the whole run carriage returns, with nothing left of it; a gap
    // of 200 would put the first at 100, past the longest run, so that nothing is dropped.
    for (std::size_t gap : {1, 2, 5, 31, 32, 33, 200}) {
      std::string raw, text;
      for (std::size_t i = 0; i < size; ++i) {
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

TEST(TextLines, WalksTheLinesThatDecodingFinds) {
  // Bytes of every kind the text form treats apart, at every place around the walk's
  // 32-byte windows and 64-byte blocks, blocks taken and windows between them; each walk
  // is held against the lines of the decoded text.
  constexpr std::string_view kBytes = "ab \r\n\x1a";
  // A fixed seed gives the same texts in each run, so a failure comes back as it was; the failing
  // text is printed with its control characters escaped.
  std::uint32_t seed = 7;
  for (int round = 0; round < 6000; ++round) {
    std::string stored;
    // Sizes go round from 0 to 259 and each comes up at least 23 times: long enough for four
    // 64-byte blocks, and ending at every place in a window.
    const std::size_t size = round % 260;
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245 + 12345;
      // The middle bits are taken, as the low bits of such a generator repeat after a few steps.
      const std::uint32_t pick = (seed >> 16) % 64;
      // Mostly letters, so that lines run past a window; the others now and then.
      stored.push_back(pick < 40 ? 'a' : pick < 52 ? kBytes[pick % 4] : kBytes[pick % 6]);
    }
    std::string text = stored;
    bool text_ended = false;
    text.resize(decode_text(text.data(), text.size(), text_ended));
    std::vector<std::string> expected;
    // What the walk should find: the decoded text split at its line feeds. A text that ends with a
    // line feed has no empty line after it, and a text decoded to nothing has no lines.
    for (std::string_view rest = text; !rest.empty();) {
      std::string_view line = take_line(rest);
      if (line.ends_with('\n')) line.remove_suffix(1);
      expected.emplace_back(line);
    }
    DecodedLines decoded;
    bool ended = false;
    std::vector<std::string> walked;
    // The walk copies the callable and gives a copy back, which is not needed here: the lambda
    // holds `walked` by reference, so each copy adds to the same vector.
    for_each_text_line(stored, decoded, ended, [&](std::string_view line, std::size_t readable) {
      // A reader that looks at several bytes at once relies on `readable` covering at least the
      // line itself, for decoded lines as well as stored ones.
      EXPECT_GE(readable, line.size());
      walked.emplace_back(line);
    });
    EXPECT_EQ(walked, expected) << testing::PrintToString(stored);
    EXPECT_EQ(ended, text_ended) << testing::PrintToString(stored);
  }
}

TEST(DecodeText, DropsEveryCarriageReturnHoweverDense) {
  std::uint32_t seed = 11;
  for (int round = 0; round < 2000; ++round) {
    const std::size_t size = round % 200;
    // Sizes repeat after 200 rounds and densities after 9, so the first 1800 rounds pair each size
    // with each density. A density of 1 makes every byte a carriage return.
    const std::uint32_t density = 1 + round % 9;  // a carriage return in `density` bytes
    std::string raw;
    for (std::size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245 + 12345;
      raw.push_back((seed >> 16) % density == 0 ? '\r' : static_cast<char>('a' + i % 26));
    }
    std::string expected = raw;
    // The standard library's byte-by-byte removal gives the expected text, independent of the code
    // under test.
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
    // A new string for each case, because encode_text() appends to what is there.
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
  // Each block is split up and its lines copied before the next one is asked for, since a block is
  // only a view and the reader goes on to use its buffer again.
  while (reader.next_block(block))
    while (!block.empty()) lines.emplace_back(take_line(block));
  int error = 0;
  // next_block() returns false on a read error too; without this check a failed read would pass
  // for a short file.
  EXPECT_TRUE(reader.reached_end(error));
  return lines;
}

TEST(TextReader, LinesOfAnyLengthWhateverTheReadSizes) {
  using Lines = std::vector<std::string>;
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
    // The source gives at most `step` bytes and the reader asks for at most `chunk`, so the
    // smaller of the two decides where a read ends. With either at 1, a CR LF pair is split
    // between two reads; with a chunk of 1, a line of 1000 bytes has to make the buffer grow many
    // times over.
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
  SteppedSource source("ab\ncd\nef\ngh", 4);
  // Chunks of 4 bytes do not match lines of 3: the first read brings "ab", its line feed and the
  // "c" of the next line, which has to wait for a later block.
  TextReader reader(source, TextReader::kWholeLines, 4);
  std::string_view block;
  std::string joined;
  while (reader.next_block(block)) {
    EXPECT_FALSE(block.empty());
    // The text has 11 bytes, so a smaller sum means that more is to come, and the block must end
    // with a line feed. Only the last block may end with the bare "gh".
    if (joined.size() + block.size() < 11) {
      EXPECT_EQ(block.back(), '\n') << block;
    }
    joined.append(block);
  }
  EXPECT_EQ(joined, "ab\ncd\nef\ngh");
}

TEST(TextReader, ReportsAReadErrorInsteadOfAnEnd) {
  // One byte a read, then the error: "b" has been read by then, but its line has not ended.
  SteppedSource source("a\nb", 1, EIO);
  TextReader reader(source);
  std::string_view block;
  EXPECT_TRUE(reader.next_block(block));
  EXPECT_EQ(block, "a\n");
  // The "b" held is not handed out as a last line, since the error leaves open how its line would
  // go on.
  EXPECT_FALSE(reader.next_block(block));
  int error = 0;
  EXPECT_FALSE(reader.reached_end(error));
  EXPECT_EQ(error, EIO);
}

TEST(TextWriter, WritesCrLfAndReportsTheFirstError) {
  StringSink sink;
  TextWriter writer(sink);
  writer.write("% header\n");
  // One line far longer than the others, so that the order of the output is checked around a large
  // write as well as small ones.
  writer.write(std::string(100000, 'x') + "\n");
  writer.write("entry\n");
  writer.write("last entry\n");
  int error = 0;
  EXPECT_TRUE(writer.flush(error));
  EXPECT_EQ(sink.bytes, "% header\r\n" + std::string(100000, 'x') + "\r\nentry\r\nlast entry\r\n");

  FailingSink full(ENOSPC);
  TextWriter failing(full);
  // write() returns nothing, so the sink's refusal can only be seen at flush().
  failing.write("line\n");
  EXPECT_FALSE(failing.flush(error));
  EXPECT_EQ(error, ENOSPC);
}

TEST(TextWriter, LargeEncodedRunsKeepTheirPlace) {
  const std::string large(200000, 'y');
  StringSink sink;
  TextWriter writer(sink);
  // This short text may still be held when the large run comes; it has to reach the sink before
  // it, or the two would change places.
  writer.write("before\n");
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
  // A write after the failed one: flush() still has to report the first error.
  failing.write("line\n");
  EXPECT_FALSE(failing.flush(error));
  EXPECT_EQ(error, ENOSPC);
}

TEST(ReadWhole, AllTheBytesAsTheyAre) {
  // Holds a CR LF, a Ctrl-Z near the start and a carriage return at the very end: decoding would
  // change or cut each of them, a read of the bytes as they are must not.
  const std::string bytes = "a\r\nb\x1a" + std::string(300000, 'z') + "\r";
  // A step of 1 gets a text of three bytes, as the long one would take over 300,000 reads; the
  // largest step gives as much as is asked for.
  for (std::size_t step : {1, 7, 65536, 1000000}) {
    SteppedSource source(step == 1 ? "a\r\x1a" : bytes, step);
    WholeBytes got;
    int error = 0;
    EXPECT_TRUE(got.read(source, error));
    EXPECT_EQ(got.view(), step == 1 ? "a\r\x1a" : bytes) << step;
  }
  // Two reads succeed, with "ab" and "c", before the error: bytes already read do not make the
  // whole a success.
  SteppedSource failing("abc", 2, EIO);
  WholeBytes got;
  int error = 0;
  EXPECT_FALSE(got.read(failing, error));
  EXPECT_EQ(error, EIO);
}

/// All that `range` gives, read `step` bytes at most a time.
std::string read_range(LineRange range, std::size_t step) {
  std::string bytes, buffer(step, '\0');
  int error = 0;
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
    // The cuts go past the end of the text as well, where the parts behind them must come out
    // empty; `b` starts at `a`, so that an empty middle range is tried too.
    for (std::size_t a = 0; a <= text.size() + 1; ++a) {
      for (std::size_t b = a; b <= text.size() + 2; ++b) {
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
            // `start` is now where this part's bytes end in the text and the next part's begin,
            // which holds for empty parts also.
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
  // In "ab\ncd\nef\n" lines start at 0, 3 and 6. The range [1, 3) holds none of these and is
  // empty, though bytes of the first line lie in it; [1, 4) holds 3 and gives all of "cd\n", past
  // its own end.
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
  // The range starts at 5, inside the file, so the failure comes while the line on which it falls
  // is still to be passed over; it must be reported from there too.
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
      // Counts the bytes asked for, not those that came, so a request past the end of the file
      // shows as well.
      furthest = std::max<std::uint64_t>(furthest, offset + size);
      return PlacedString::read_at(offset, buffer, size, got, error);
    }
    mutable std::uint64_t furthest = 0;
  };
  const std::string text = std::string(1000, 'x') + "\nb\n";
  const Watched file(text);
  // The only line that touches [100, 200) starts at 0, so the part is empty, although finding the
  // end of that line would take reads up to 1000.
  EXPECT_EQ(read_range(LineRange(file, 100, 200), 10), "");
  // One read of 10 bytes may go over the end of the part, no more.
  EXPECT_LE(file.furthest, 200u + 10u);
}

TEST(MovingCuts, CutsTheLaterHalfOfWhatIsLeftOfThePartWithTheMostLeft) {
  // Each to() below tells how far a part's reader has got, and what is left is counted from there.
  // The last part's end is open, but for a cut it counts as the file's size, 100.
  MovingCuts cuts(100, 2, 10);  // [0, 50) and [50, the end)
  EXPECT_EQ(cuts.to(0, 20), 50u);
  EXPECT_EQ(cuts.to(1, 60), LineRange::kToTheEnd);
  ASSERT_EQ(cuts.cut_off(), 2u);  // 30 left of the first, 40 of the last: cut past its 60
  EXPECT_EQ(cuts.from(2), 80u);
  EXPECT_EQ(cuts.to(1, 60), 80u);
  // Asking for bytes before 0 claims nothing of the part, which still counts as unread from its
  // start at 80.
  EXPECT_EQ(cuts.to(2, 0), LineRange::kToTheEnd);
  ASSERT_EQ(cuts.cut_off(), 3u);  // now the first, cut past its 20
  EXPECT_EQ(cuts.from(3), 35u);
  EXPECT_EQ(cuts.to(0, 20), 35u);
  EXPECT_EQ(cuts.to(3, 0), 50u);
  // Numbers follow the order of cutting, not the places in the file: part 3 starts at 35, before
  // part 1 at 50.
  EXPECT_EQ(cuts.in_order(), (std::vector<std::size_t>{0, 3, 1, 2}));
  // Read on, no part has 20 left: none is cut again.
  cuts.to(1, 65);
  cuts.to(2, 85);
  // Each of the four parts now has 15 bytes left: 20 to 35, 35 to 50, 65 to 80 and 85 to 100. A
  // cut needs twice the least size, 20.
  EXPECT_EQ(cuts.cut_off(), MovingCuts::kNone);
}

TEST(MovingCuts, PartsCutWhileTheyAreReadAreWholeLinesWithNoGapAndNoOverlap) {
  // Parts read a step at a time in turn, one cut off the part with the most left every
  // few steps, until no part has two bytes left: in file order the parts are the text.
  for (std::string_view text : {"", "a", "\n\n\n", "ab\ncd\n", "ab\ncd", "a\n\nbc\r\nd\x1a\n",
                                "long line without a break", "x\nyy\nzzz\n\n\nw"}) {
    const PlacedString file(text);
    for (std::size_t parts : {1, 2, 3}) {
      for (std::size_t step : {1, 2, 5}) {
        for (std::size_t every : {1, 2, 3, 7}) {
          // With a least size of 1, a part can be cut as long as two bytes of it are left, so cuts
          // fall inside lines and next to line feeds.
          MovingCuts cuts(text.size(), parts, 1);
          std::vector<std::unique_ptr<LineRange>> ranges;
          std::vector<std::string> read(parts);
          for (std::size_t k = 0; k < parts; ++k)
            ranges.push_back(std::make_unique<LineRange>(file, cuts, k));
          std::string buffer(step, '\0');
          int error = 0;
          // `reading` counts the parts that gave bytes in this round and the part newly cut off;
          // the loop ends after a round with neither.
          for (std::size_t steps = 1, reading = parts; reading > 0; ++steps) {
            reading = 0;
            for (std::size_t k = 0; k < ranges.size(); ++k) {
              if (!ranges[k]) continue;
              std::size_t got = 0;
              ASSERT_TRUE(ranges[k]->read(buffer.data(), step, got, error));
              read[k].append(buffer, 0, got);
              if (got == 0) ranges[k].reset();
              reading += got != 0;
            }
            if (steps % every != 0) continue;
            const std::size_t cut = cuts.cut_off();
            if (cut == MovingCuts::kNone) continue;
            // The new part's number has to be the next index, since `ranges` and `read` are
            // indexed by part number.
            ASSERT_EQ(cut, ranges.size());
            ranges.push_back(std::make_unique<LineRange>(file, cuts, cut));
            read.emplace_back();
            // Keeps the loop going for the new part even if all the others ended in this round.
            ++reading;
          }
          const std::string where = testing::PrintToString(text) + " in " + std::to_string(parts) +
                                    ", step " + std::to_string(step) + ", a cut every " +
                                    std::to_string(every);
          std::string whole;
          for (std::size_t k : cuts.in_order()) {
            // A part starts where a line starts.
            EXPECT_TRUE(read[k].empty() || whole.empty() || whole.back() == '\n') << where;
            whole += read[k];
          }
          EXPECT_EQ(whole, text) << where;
        }
      }
    }
  }
}

TEST(TextReader, TellsAnEndAtCtrlZFromTheEndOfTheFile) {
  for (auto [text, marked] : {std::pair{"a\nb\x1a\nc", true}, {"a\nb\n", false}}) {
    StringSource source(text);
    TextReader reader(source);
    std::string_view block;
    // The mark is found only as the text is read, so the reader is run to its end before it is
    // asked.
    while (reader.next_block(block)) {
    }
    EXPECT_EQ(reader.ended_at_mark(), marked) << text;
  }
}

TEST(TakeLine, SplitsOffOneLine) {
  std::string_view text = "a\nbc\nd";
  EXPECT_EQ(take_line(text), "a\n");
  EXPECT_EQ(take_line(text), "bc\n");
  EXPECT_EQ(take_line(text), "d");
  EXPECT_TRUE(text.empty());
}

/// The pieces of part `part` of `cuts` over `text`, `size` bytes asked for at a time.
std::vector<std::string> pieces_of(std::string_view text, MovingCuts& cuts, std::size_t part,
                                   std::size_t size) {
  PartPieces pieces(text, cuts, part);
  std::vector<std::string> got;
  std::string_view piece;
  while (pieces.next(size, piece)) got.emplace_back(piece);
  return got;
}

TEST(PartPieces, APieceEndsWithTheLineOnWhichItsLastByteFalls) {
  struct {
    std::string_view text;
    std::size_t size;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", 4, {}},
      {"ab\ncd\nef\n", 1, {"ab\ncd\nef\n"}},  // each line's end 2 bytes on
      {"ab\ncd\nef\n", 2, {"ab\n", "cd\n", "ef\n"}},
      {"ab\ncd\nef\n", 3, {"ab\n", "cd\n", "ef\n"}},
      {"ab\ncd\nef\n", 4, {"ab\ncd\n", "ef\n"}},
      {"ab\ncd\nef", 7, {"ab\ncd\nef"}},
      {"ab\ncd\nef", 100, {"ab\ncd\nef"}},
      {"\n\n\n", 2, {"\n\n", "\n"}},
      // A line longer than twice the size: all that is left, searched through once.
      {"abcdefghij\nk\n", 2, {"abcdefghij\nk\n"}},
      {"a\nbcdefghij\nk\n", 2, {"a\n", "bcdefghij\nk\n"}},
      {"abcd\nefgh\n", 3, {"abcd\n", "efgh\n"}},
  };
  for (const auto& c : cases) {
    // A single part that is not cut, so `size` alone decides the pieces. With "ab\ncd\nef\n" and
    // 4, the fourth byte is "c", whose line ends two bytes on: the piece is "ab\ncd\n". In
    // "a\nbcdefghij\nk\n" with 2, the second piece's second byte is "c" and no line feed follows
    // within two bytes, so all the rest comes at once.
    MovingCuts cuts(c.text.size(), 1, 1);
    EXPECT_EQ(pieces_of(c.text, cuts, 0, c.size), c.pieces)
        << testing::PrintToString(c.text) << ", " << c.size << " at a time";
  }
}

// The parts of a text in memory and those of a file cut at the same places hold the same
// lines.
TEST(PartPieces, PartsHoldTheLinesThatLineRangesHold) {
  for (std::string_view text : {"a", "a\nb\nc\n", "aaaaaaaa\nb\nc\n", "\n\n\n\n\n", "ab\ncd",
                                "x\nyy\nzzz\n\nw\nvvvvvvvv\nu"}) {
    const PlacedString file(text);
    // Up to six parts, more than some of the texts have bytes or lines, so that some parts are
    // empty, as where a part lies wholly inside "aaaaaaaa".
    for (std::size_t parts = 1; parts <= 6; ++parts) {
      for (std::size_t size : {1, 2, 100}) {
        MovingCuts cuts(text.size(), parts, 1);
        for (std::size_t k = 0; k < parts; ++k) {
          // The last part is open at its end, as it is in `cuts`; the others end where the next
          // one starts.
          const std::uint64_t to =
              k + 1 == parts ? LineRange::kToTheEnd : part_start(text.size(), parts, k + 1);
          std::string walked;
          for (const std::string& piece : pieces_of(text, cuts, k, size)) walked += piece;
          EXPECT_EQ(walked, read_range(LineRange(file, part_start(text.size(), parts, k), to), 3))
              << testing::PrintToString(text) << ", part " << k << " of " << parts << ", " << size
              << " at a time";
        }
      }
    }
  }
}

TEST(PartPieces, PartsCutWhileTheyAreWalkedAreWholeLinesWithNoGapAndNoOverlap) {
  // Parts walked a piece at a time in turn, one cut off the part with the most left every
  // few pieces: in the text's order the parts are the text, and each piece is whole lines.
  for (std::string_view text :
       {"", "a", "\n\n\n", "ab\ncd\n", "ab\ncd", "a\n\nbc\r\nd\x1a\n", "long line without a break",
        "x\nyy\nzzz\n\n\nw", "a\nbb\nccc\ndddd\neeeee\nffffff\nggggggg\nhhhhhhhh\n"}) {
    for (std::size_t parts : {1, 2, 3}) {
      for (std::size_t size : {1, 2, 5}) {
        for (std::size_t every : {1, 2, 3}) {
          MovingCuts cuts(text.size(), parts, 1);
          std::vector<std::unique_ptr<PartPieces>> walkers;
          std::vector<std::string> walked(parts);
          for (std::size_t k = 0; k < parts; ++k)
            walkers.push_back(std::make_unique<PartPieces>(text, cuts, k));
          const std::string where = testing::PrintToString(text) + " in " + std::to_string(parts) +
                                    ", " + std::to_string(size) + " at a time, a cut every " +
                                    std::to_string(every);
          for (std::size_t steps = 1, walking = parts; walking > 0; ++steps) {
            walking = 0;
            for (std::size_t k = 0; k < walkers.size(); ++k) {
              std::string_view piece;
              // A part cut off inside a line may hold no line start at all; its first next() then
              // returns false and it is dropped at once.
              if (!walkers[k] || !walkers[k]->next(size, piece)) {
                walkers[k].reset();
                continue;
              }
              // The second test compares places, not contents: a piece is a view into `text`
              // itself, and only one that reaches the text's end may lack a line feed.
              EXPECT_TRUE(piece.ends_with('\n') || piece.end() == text.end()) << where;
              walked[k] += piece;
              ++walking;
            }
            if (steps % every != 0) continue;
            const std::size_t cut = cuts.cut_off();
            if (cut == MovingCuts::kNone) continue;
            ASSERT_EQ(cut, walkers.size());
            walkers.push_back(std::make_unique<PartPieces>(text, cuts, cut));
            walked.emplace_back();
            ++walking;
          }
          std::string whole;
          // Joined in file order, as a part cut off later can lie before one with a smaller
          // number.
          for (std::size_t k : cuts.in_order()) whole += walked[k];
          EXPECT_EQ(whole, text) << where;
        }
      }
    }
  }
}

TEST(PartPieces, AStoppedPartHandsOutNoMoreAndIsNotCut) {
  const std::string text = "aaaa\nbbbb\ncccc\ndddd\neeee\nffff\ngggg\nhhhh\n";  // 40 bytes
  MovingCuts cuts(text.size(), 2, 1, 3);  // [0, 20) and [20, the end), at most one cut
  PartPieces first(text, cuts, 0);
  std::string_view piece;
  ASSERT_TRUE(first.next(5, piece));
  EXPECT_EQ(piece, "aaaa\n");
  first.stop();
  EXPECT_FALSE(first.next(5, piece));
  // The part with the most left is the first, but it stopped: the last is cut.
  ASSERT_EQ(cuts.cut_off(), 2u);
  // The part [20, 40) has not been read from, so half of its 20 bytes go to the new part, which
  // starts at 30.
  EXPECT_EQ(cuts.from(2), 30u);
  // Ten bytes are still left in each of the last two parts, far more than the least size asks for:
  // only the limit of three parts stops the cut.
  EXPECT_EQ(cuts.cut_off(), MovingCuts::kNone);  // three parts, the most
  // Walked only after the cuts are made: asking for 100 bytes first would have claimed the whole
  // part, leaving nothing to cut off.
  EXPECT_EQ(pieces_of(text, cuts, 1, 100), std::vector<std::string>{"eeee\nffff\n"});
  EXPECT_EQ(pieces_of(text, cuts, 2, 100), std::vector<std::string>{"gggg\nhhhh\n"});
}

}  // namespace
