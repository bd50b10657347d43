#include "extractor/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_masks.h"
#include "common/simd.h"
#include "common/string_streams.h"
#include "extractor/design_scan.h"
#include "extractor/fast_scan.h"
#include "extractor/plain_scanner.h"

namespace {

struct Recorder : NameSink {
  std::vector<std::string> names;
  void add(std::string_view name) override { names.emplace_back(name); }
};

/// The instruction sets this processor runs, for a test to run each.
std::vector<Simd> simds() {
  std::vector<Simd> runs;
  for (Simd simd : built_simds())
    if (processor_has(simd)) runs.push_back(simd);
  return runs;
}

/// Names found in `text`, a whole file as stored, scanned as bytes in memory are, with the
/// kernel of `simd`.
std::vector<std::string> scan_whole(std::string_view text, Simd simd = chosen_simd()) {
  Recorder sink;
  PartScan part;
  PartScanner scanner(true, part, sink, kClassifiers[static_cast<int>(simd)]);
  scanner.scan(text.data(), text.data() + text.size(), text.data() + text.size(), true);
  scanner.finish();
  return sink.names;
}

/// Names found in `text` read `most` bytes at a time, as from a pipe, with the kernel of
/// `simd`.
std::vector<std::string> scan_read(std::string_view text, std::size_t most,
                                   Simd simd = chosen_simd()) {
  const Simd before = chosen_simd();
  std::string reason;
  EXPECT_TRUE(choose_simd(std::string(simd_name(simd)).c_str(), reason)) << reason;
  Recorder sink;
  StringSource source(text, most);
  int error = 0;
  EXPECT_TRUE(scan_stream(source, sink, error, most));
  choose_simd(std::string(simd_name(before)).c_str(), reason);
  return sink.names;
}

using Names = std::vector<std::string>;

/// `names` in ascending order: the names of one line may come in any order.
Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct ScanCase {
  const char* what;
  std::string text;
  Names names;
};

const ScanCase kScanCases[] = {
    // The worked example, line by line.
    {"pin record", "{Pt RND60}\n", {"RND60"}},
    {"via record", "{V 1}\n", {"  1"}},
    {"pin list", "{IPT 7 C12 SQ40}\n", {"  7", "C12", "SQ40"}},
    {"pin list going on in the next line", "{IPT A B \n   C D}\n", {"  A", "  B", "  C", "  D"}},
    {"only the first record of a line", "{Pt A}{V B}\n", {"  A"}},
    {"worked example as one file",
     "{Pt RND60}\n{V 1}\n{IPT 7 C12 SQ40}\n{IPT A B \n   C D}\n{Pt A}{V B}\n",
     {"RND60", "  1", "  7", "C12", "SQ40", "  A", "  B", "  C", "  D", "  A"}},
    // Tags in the middle of other text, repeats, and what is not a tag.
    {"tags inside other records", "{Pad {Pt X1} {Layer 3}}\n  {V V22}\n", {" X1", " V22"}},
    {"repeats are all kept", "{Pt A}\n{Pt A}\n{Pt A}\n", {"  A", "  A", "  A"}},
    {"tags match exactly", "{pt A}\n{Pt\tA}\n{PT A}\n{IPTX A}\n{Via 1}\n{V}\n", {}},
    {"no tags at all", "{Board x}\n\n{Net 1 2}\n", {}},
    {"first occurrence counts", "{Pt A {Pt B}\n", {"A {Pt B"}},
    // Names as cut from "{Pt " and "{V " records.
    {"pin name with inner spaces", "{Pt A B}\n", {"A B"}},
    {"pin name of three bytes", "{Pt 123}\n", {"123"}},
    {"via name keeps its space", "{V 123}\n", {" 123"}},
    {"via name of two digits", "{V 12}\n", {" 12"}},
    {"via takes the last word", "{V 10 20 PAD7}\n", {" PAD7"}},
    {"empty pin name", "{Pt }\n", {"   "}},
    {"one line, three tags", "{Pt P {V Q {IPT R S}\n", {"P {V Q {IPT R S", "  S", "  R", "  S"}},
    // The cut at the closing brace.
    {"leading braces are passed over", "}}{Pt A}\n", {"  A"}},
    {"one leading brace is passed over", "}a{Pt A}\n", {"  A"}},
    {"a record behind a brace after leading ones", "}}A}{Pt B}\n", {}},
    {"a record behind a brace after one byte", "a}{Pt A}\n", {}},
    {"braces alone", "}}}\n", {}},
    {"a record behind the first brace: pin", "{A}{Pt X}\n", {}},
    {"a record behind the first brace: via", "{A B}{V C}\n", {}},
    {"a record behind the first brace: list", "{A}{IPT X}\n", {}},
    {"a record behind a brace far back",
     "A}" + std::string(31, 'x') + "{Pt B}" + std::string(40, 'x') + "\n",
     {}},
    {"a record behind braces far back",
     "}}}A" + std::string(60, ' ') + "{V B}" + std::string(40, 'x') + "\n",
     {"  B"}},
    // Names never hold a line break.
    {"pin record without brace", "{Pt X\n", {"  X"}},
    {"via record without brace", "{V 9\n", {"  9"}},
    {"list record without brace or space", "{IPT A B\n", {"  A", "  B"}},
    {"pin record with a trailing space", "{Pt X \n", {" X "}},
    // "{IPT " lists.
    {"empty list", "{IPT }\n", {"   "}},
    {"list of spaces only", "{IPT   }\n", {"   "}},
    {"spaces after the tag stay in front", "{IPT  A B}\n", {"  A", "  B"}},
    {"runs of spaces separate", "{IPT A   B  }\n", {"  A", "  B"}},
    {"one space before the line break goes on", "{IPT \nX}\n", {"  X"}},
    {"two spaces before the line break end it", "{IPT  \nX}\n", {"   "}},
    {"empty continuation line", "{IPT A \n\n{Pt Z}\n", {"  A", "   ", "  Z"}},
    {"continuation line of spaces", "{IPT A \n    \n", {"  A", "   "}},
    {"continuation line of spaces and brace", "{IPT A \n   }\n", {"  A", "   "}},
    {"continuation line of a brace alone", "{IPT A \n}\n{Pt B}\n", {"  A", "   ", "  B"}},
    {"continuation cut at its first brace", "{IPT A \nB}{Pt C}\n", {"  A", "  B"}},
    {"continuation lines are not tested for tags", "{IPT A \n{Pt B}\n", {"  A", "{Pt", "  B"}},
    {"several continuation lines",
     "{IPT A \n B \n  C \nD}\n{V 4}\n",
     {"  A", "  B", "  C", "  D", "  4"}},
    {"file ends where a continuation is due", "{IPT A \n", {"  A"}},
    // The last line of the file, without its line break.
    {"last list cut at its brace", "{IPT A B}", {"  A", "  B"}},
    {"last pin record cut", "{Pt X}", {"  X"}},
    {"last list without brace", "{IPT A B", {"  A", "  B"}},
    {"last continuation line cut", "{IPT A \nB}", {"  A", "  B"}},
    // Tags in the last bytes of the file, fewer than a word of eight after their brace.
    {"last list tag whole", "{IPT A", {"  A"}},
    {"last list tag cut short", "x{IPT", {}},
    {"last list tag of another kind", "{IPTX}", {}},
    {"last pin tag cut short", "x{Pt", {}},
    {"last pin tag whole", "{Pt A", {"  A"}},
    {"last via record", "{V 9", {"  9"}},
    // Bytes are bytes.
    {"NUL and high bytes in names", std::string("{Pt A\0\xe9}\n", 9), {std::string("A\0\xe9", 3)}},
    {"what follows the brace is cut off", "{Pt A}\r\n", {"  A"}},
};

/// `stored` as a text file reads: cut at the first Ctrl-Z, every carriage return dropped.
std::string decoded(std::string_view stored) {
  std::string text(stored.substr(0, stored.find('\x1a')));
  std::erase(text, '\r');
  return text;
}

/// `text` with each line feed after `before`, as a file saved with other line ends holds it.
std::string with_line_ends(std::string_view text, std::string_view before) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += before;
    out += c;
  }
  return out;
}

TEST(DesignScanner, FindsTheNamesOfEachCase) {
  for (Simd simd : simds()) {
    for (const ScanCase& c : kScanCases) {
      const std::string what = std::string(c.what) + " with " + std::string(simd_name(simd));
      EXPECT_EQ(sorted(scan_whole(c.text, simd)), sorted(c.names)) << what;
      for (std::size_t most : {1, 7, 64})
        EXPECT_EQ(sorted(scan_read(c.text, most, simd)), sorted(c.names))
            << what << " in reads of " << most;
      // A carriage return before each line feed, or two, is part of the line end.
      for (std::string_view returns : {"\r", "\r\r"})
        EXPECT_EQ(sorted(scan_whole(with_line_ends(c.text, returns), simd)), sorted(c.names))
            << what << " with line ends of " << returns.size() << " returns";
    }
  }
}

TEST(DesignScanner, LongLinesAreScannedWhole) {
  // A tag far into a line, and lines longer than the 64 bytes whose marks are found at once.
  std::string filler(200, 'x');
  EXPECT_EQ(scan_whole(filler + "{Pt LONG}\n"), Names{"LONG"});
  EXPECT_EQ(scan_whole(std::string(124, ' ') + "{Pt AB}\n"), Names{" AB"});
  std::string names;
  Names expected;
  for (int i = 0; i < 100; ++i) {
    names += " N" + std::to_string(i);
    expected.push_back(i < 10 ? " N" + std::to_string(i) : "N" + std::to_string(i));
  }
  EXPECT_EQ(sorted(scan_whole("{IPT" + names + "}\n")), sorted(expected));
}

TEST(DesignScanner, LinesLongerThanAreHeldAreReadAsTheyCome) {
  // Lines of megabytes, longer than a reader holds, whose records end early, late or not
  // at all, read a piece at a time and whole: the names of the plain rules.
  const std::string filler(3 << 20, 'x'), spaces(3 << 20, ' ');
  const std::string texts[] = {
      "{Pt A}" + filler + "{Pt B}\n{Pt C}\n", filler + "{Pt D}\n{V 7}\n",
      "{IPT A" + spaces + "B \n C}\n{Pt E}",  "{V 1 " + filler + " 2}\n",
      "{IPT \n" + spaces + "\n{Pt F}\r\n",    "{Pt " + filler + "\r\n{Pt G}\n",
  };
  for (const std::string& text : texts) {
    const Names expected = sorted(plain_scanner::scan(decoded(text)));
    for (Simd simd : simds()) {
      EXPECT_EQ(sorted(scan_whole(text, simd)), expected) << text.substr(0, 12) << simd_name(simd);
      EXPECT_EQ(sorted(scan_read(text, 1 << 16, simd)), expected)
          << text.substr(0, 12) << simd_name(simd);
    }
  }
}

/// Numbers drawn from a seed, the same on every run: next(bound) is one below `bound`.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()(std::uint64_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_ % bound;
  }

 private:
  std::uint64_t state_;
};

/// Texts of many lines, made of pieces that matter to the rules, in the same order on
/// every run: short lines and lines of more than 64 bytes, tags near line starts and far
/// from them, braces on either side of a tag.
std::vector<std::string> mixed_texts() {
  const char* const pieces[] = {"{Pt ",      "{V ",      "{IPT ",   "{Pt", "{IP",    "{IPT",
                                "{P",        "{",        "}",       "}}",  " ",      "  ",
                                "\n",        "\n",       "A",       "B7",  "P00545", "{Pad U1.2 ",
                                "{At 1 2}}", "(filler)", "(filler)"};
  std::vector<std::string> texts;
  Draws next(0x2545f4914f6cdd1dULL);
  for (int t = 0; t < 3000; ++t) {
    std::string text;
    const std::uint64_t count = next(120);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t pick = next(std::size(pieces));
      // Runs of plain text of any length up to 70.
      text +=
          pick + 2 >= std::size(pieces) ? std::string(next(71), 'x') : std::string(pieces[pick]);
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(DesignScanner, FindsWhatThePlainRulesFind) {
  // Each text as it is, with CR LF or CR CR LF line ends, and with carriage returns and a
  // Ctrl-Z strewn in it: read whole and a few bytes at a time, with every kernel.
  Draws next(0x9e3779b97f4a7c15ULL);
  for (const std::string& text : mixed_texts()) {
    std::string strewn = text;
    for (std::uint64_t i = next(4); i > 0 && !strewn.empty(); --i)
      strewn.insert(next(strewn.size()), next(8) == 0 ? "\x1a" : "\r");
    for (const std::string& stored :
         {text, with_line_ends(text, "\r"), with_line_ends(text, "\r\r"), strewn}) {
      const Names expected = sorted(plain_scanner::scan(decoded(stored)));
      for (Simd simd : simds()) {
        ASSERT_EQ(sorted(scan_whole(stored, simd)), expected)
            << testing::PrintToString(stored) << simd_name(simd);
        ASSERT_EQ(sorted(scan_read(stored, 1 + next(100), simd)), expected)
            << testing::PrintToString(stored) << simd_name(simd);
      }
    }
  }
}

TEST(Classify, EveryKernelGivesTheMasksOfThePlainOne) {
  // Bytes of every kind the masks tell, at every place and in every count up to a chunk's
  // worth of runs, cut short anywhere: each kernel gives the plain one's masks, and lists
  // the places of its tag starts.
  const char kinds[] = {'\n', '\r', '}', ' ', '{', 'P', 't', 'V', 'I', 'T', '\x1a', 'x', '\0'};
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  auto next = [&state](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  // Each kernel keeps its masks from chunk to chunk, as a walk does; one chunk in three
  // holds no carriage return, and one in three none but before a line feed.
  auto plain = std::make_unique<ChunkMasks>();
  std::unique_ptr<ChunkMasks> kept[std::size(kClassifiers)];
  for (auto& masks : kept) masks = std::make_unique<ChunkMasks>();
  std::vector<std::uint32_t> listed(kChunkBytes + 1);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t size = round < 200 ? static_cast<std::size_t>(round) : next(kChunkBytes + 1);
    std::string bytes(size, 'x');
    for (char& c : bytes) c = kinds[next(std::size(kinds))];
    if (round % 3 == 0) std::replace(bytes.begin(), bytes.end(), '\r', 'x');
    for (std::size_t i = 0; round % 3 == 1 && i < size; ++i)
      if (bytes[i] == '\r' && (i + 1 == size || bytes[i + 1] != '\n')) bytes[i] = 'x';
    for (const TagStarts* tags : {&kTagStarts, static_cast<const TagStarts*>(nullptr)}) {
      const bool marked = kClassifiers[0](bytes.data(), size, tags, *plain);
      for (Simd simd : simds()) {
        ChunkMasks* const other = kept[static_cast<int>(simd)].get();
        other->tag_places = tags != nullptr ? listed.data() : nullptr;
        ASSERT_EQ(kClassifiers[static_cast<int>(simd)](bytes.data(), size, tags, *other), marked)
            << simd_name(simd);
        // Told whether any carriage return is among the bytes, and whether one is not
        // followed by a line feed among them.
        bool any = false, stray = false;
        for (std::size_t k = 0; k < ChunkMasks::kWords; ++k) {
          any |= plain->returns[k] != 0;
          stray |= (plain->returns[k] &
                    ~(plain->feeds[k] >> 1 | (k + 1 < ChunkMasks::kWords ? plain->feeds[k + 1] : 0)
                                                 << 63)) != 0;
        }
        ASSERT_EQ(other->any_returns, any) << simd_name(simd) << ", " << size << " bytes";
        ASSERT_EQ(other->stray_returns, stray) << simd_name(simd) << ", " << size << " bytes";
        // A walk of lines alone is told its line feeds and carriage returns only; the
        // returns' mask is made where one of them stands before no line feed.
        for (std::size_t kind = 0; kind < (tags == nullptr ? 2 : 5); ++kind)
          for (std::size_t k = 0; k < ChunkMasks::kWords && (kind != 1 || stray); ++k)
            ASSERT_EQ(other->words[kind][k + 1], plain->words[kind][k + 1])
                << simd_name(simd) << ", kind " << kind << ", run " << k << " of " << size
                << " bytes" << (tags == nullptr ? ", no tags" : "");
        if (tags == nullptr) continue;
        std::vector<std::uint32_t> places;
        for (std::uint32_t place = 0; place < ChunkMasks::kWords * 64; ++place)
          if ((plain->tag_starts[place / 64] >> (place % 64) & 1) != 0) places.push_back(place);
        ASSERT_EQ(
            std::vector<std::uint32_t>(
                listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(other->tag_count)),
            places)
            << simd_name(simd) << ", " << size << " bytes";
      }
    }
  }
}

/// The names of `line` and whether the next line goes on a record, by the plain rules (as
/// a line of its own, or going on a record) and as a long line in parts of `step` bytes.
struct LineScan {
  Names names;
  bool goes_on;
  bool operator==(const LineScan&) const = default;
};
LineScan scan_line_whole(std::string_view line, bool continuation) {
  Names names;
  const bool goes_on = continuation ? plain_scanner::scan_continuation(line, names)
                                    : plain_scanner::scan_line(line, names);
  return {sorted(names), goes_on};
}
LineScan scan_line_in_parts(std::string_view line, bool continuation, std::size_t step) {
  Recorder sink;
  LineRules rules(continuation);
  const bool feed = line.ends_with('\n');
  if (feed) line.remove_suffix(1);
  for (std::size_t at = 0; at < line.size(); at += step) rules.add(line.substr(at, step), sink);
  const bool goes_on = rules.end(feed, sink);
  std::sort(sink.names.begin(), sink.names.end());
  return {sink.names, goes_on};
}

TEST(LineRules, FindsWhatTheWholeLineFinds) {
  std::vector<std::string> texts = mixed_texts();
  for (const ScanCase& c : kScanCases) texts.push_back(c.text);
  for (const std::string& text : texts) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::string_view line =
          rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
      rest.remove_prefix(line.size());
      for (bool continuation : {false, true}) {
        const LineScan whole = scan_line_whole(line, continuation);
        for (std::size_t step : {1, 2, 5, 64, 1 << 20})
          ASSERT_EQ(scan_line_in_parts(line, continuation, step), whole)
              << testing::PrintToString(line) << (continuation ? " going on a record" : "")
              << " in parts of " << step;
      }
    }
  }
}

TEST(LineRules, ReadsLinesOfMegabytesInParts) {
  // Megabytes before a tag, after the records end, or inside a list: the names are those
  // of the whole line.
  const std::string filler(3 << 20, 'x');
  const std::string spaced = [] {
    std::string list;
    for (int i = 0; i < 200000; ++i) list += " A" + std::to_string(i % 7);
    return list;
  }();
  const struct {
    std::string line;
    Names names;
  } cases[] = {
      {filler + "{Pt C}\n", {"  C"}},
      {"{Pt A}" + filler + "{Pt B}\n", {"  A"}},
      {"{V 1 " + filler + " 2}\n", {"  2"}},
      {"{IPT" + spaced + " \n", {" A0", " A1", " A2", " A3", " A4", " A5", " A6"}},
      {std::string(1 << 20, '}') + "{V x}" + filler, {"  x"}},
  };
  for (const auto& c : cases) {
    LineScan scan = scan_line_in_parts(c.line, false, 1 << 17);
    std::sort(scan.names.begin(), scan.names.end());
    scan.names.erase(std::unique(scan.names.begin(), scan.names.end()), scan.names.end());
    EXPECT_EQ(scan.names, c.names) << c.line.substr(0, 40);
  }
}

TEST(LineRules, ManySpacesFindWhatTheWholeLineFinds) {
  // Lines of megabytes whose spaces end names, or follow one another, in each record: the
  // names are those of the plain rules, read in parts as a long line is.
  std::string words;
  for (int i = 0; i < 400000; ++i) words += "AB ";
  const std::string spaces(2 << 20, ' ');
  const std::string lines[] = {"{V " + words + "}\n",         "{V " + words + "CD}\n",
                               "{IPT A" + spaces + "B}\n",    "{IPT " + spaces + "\n",
                               "{Pt " + spaces + "P}\n",      "{IPT " + words + "\n",
                               spaces + "{V " + spaces + "x}"};
  for (const std::string& line : lines)
    for (bool continuation : {false, true})
      EXPECT_EQ(scan_line_in_parts(line, continuation, 1 << 17),
                scan_line_whole(line, continuation))
          << line.substr(0, 12) << "... of " << line.size() << " bytes"
          << (continuation ? " going on a record" : "");
}

TEST(RightJustify, PadsShortNamesToThree) {
  struct {
    std::string_view name, field;
  } cases[] = {{"", "   "},    {"7", "  7"},     {"12", " 12"},
               {"123", "123"}, {"1234", "1234"}, {" 1", "  1"}};
  for (const auto& c : cases) {
    char field[kNameWidth];
    EXPECT_EQ(right_justify(c.name, field), c.field) << c.name;
  }
}

}  // namespace
