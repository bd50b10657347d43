#include "builder/local_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "builder/pin_types.h"
#include "builder/plain_lookup.h"
#include "common/string_streams.h"
#include "common/text_io.h"

namespace {

/// Crews of none to three helpers: each lookup is tried with each, so that the texts are
/// read in one to four parts.
const std::vector<Crew*>& crews() {
  static Crew none(0), one(1), two(2), three(3);
  static const std::vector<Crew*> all{&none, &one, &two, &three};
  return all;
}

std::string parts_of(const Crew* crew) { return " in " + std::to_string(crew->size()) + " parts"; }

/// What `local_file` holds after its header, as it writes it.
std::string local_of(const LocalFile& local_file) {
  StringSink local;
  TextWriter out(local);
  local_file.write(out);
  int error = 0;
  EXPECT_TRUE(out.flush(error));
  return local.bytes;
}

/// Asks `local_file` for the pin types of the pin-type file `pin_types`, as Vetrik reads them.
void ask_for(LocalFile& local_file, const std::string& pin_types) {
  StringSource source(pin_types);
  int error = 0;
  ASSERT_TRUE(read_pin_types(
      source, [&](std::string_view name) { local_file.want(name); }, error));
}

/// The pin types `local_file` has no entry for, in the order asked.
std::vector<std::string_view> missing_of(const LocalFile& local_file) {
  std::vector<std::string_view> missing;
  local_file.for_each_missing([&](std::string_view name) { missing.push_back(name); });
  return missing;
}

/// The local file's text for `runs`, the entries of each pin type asked for in turn, each
/// with its line feed, or the name of a pin type without entry.
std::string local_text(const std::vector<std::vector<std::string>>& runs) {
  std::string text;
  for (const auto& run : runs)
    for (const std::string& line : run) text += line;
  std::string encoded;
  encode_text(text, encoded);
  return encoded;
}

TEST(LocalFile, KeepsTheFileOrderAcrossParts) {
  // Entries of A and B in turn, some longer than others, and comment lines: A's entries
  // fall into every part.
  std::string global;
  std::vector<std::string> a_entries, b_entries;
  for (int i = 0; i < 300; ++i) {
    const std::string a = "A " + std::to_string(i) + std::string(i % 7, 'a') + " a.sym\n";
    const std::string b = "B " + std::to_string(i) + " b.sym\n";
    global += a + (i % 5 == 0 ? "% comment\n\n" : "") + b;
    a_entries.push_back(a);
    if (i % 3 == 0) b_entries.push_back(b);
    if (i % 3 != 0) global.insert(global.size() - b.size(), "%");
  }
  for (Crew* crew : crews()) {
    LocalFile local_file;
    local_file.want("B");
    local_file.want("A");
    local_file.want("C");
    local_file.collect(global, *crew);
    EXPECT_EQ(local_of(local_file), local_text({b_entries, a_entries, {missing_comment("C")}}))
        << parts_of(crew);
    EXPECT_EQ(missing_of(local_file), std::vector<std::string_view>{"C"}) << parts_of(crew);
  }
}

TEST(LocalFile, KeepsEveryEntryOfTheWantedPinTypesInFileOrder) {
  const std::string global =
      "% global special symbol file\n"
      "\n"
      "A1 1 a1.sym first\n"
      "A10 1 a10.sym\n"
      "   A1 2 a1b.sym second\n"
      "B 1 b.sym\n"
      "A1\t3 a1t.sym\n"
      "A1\n"
      "% A1 4 commented.sym\n"
      "A1 5 a1c.sym third";
  using Entries = std::vector<std::string>;
  for (Crew* crew : crews()) {
    LocalFile local_file;
    for (const char* name : {"A1", "A10", "A", "a1", "%", "A1"}) local_file.want(name);
    local_file.collect(global, *crew);
    const Entries a1{"A1 1 a1.sym first\n", "A1 2 a1b.sym second\n", "A1 5 a1c.sym third\n"};
    // B was not asked for.
    EXPECT_EQ(local_of(local_file), local_text({a1,
                                                {"A10 1 a10.sym\n"},
                                                {missing_comment("A")},
                                                {missing_comment("a1")},
                                                {missing_comment("%")},
                                                a1}))
        << parts_of(crew);
  }
}

// Entries much longer than the others, and much longer than a part of the file.
TEST(LocalFile, CopiesLongEntriesWhole) {
  for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{3} << 20}) {
    const std::string a = "A " + std::string(size, 'a') + " a.sym\n";
    const std::string b = "B 2 " + std::string(size, 'b') + " long\n";
    for (Crew* crew : crews()) {
      LocalFile local_file;
      local_file.want("A");
      local_file.want("B");
      local_file.collect(
          "A 1 a.sym\n" + a + "B 2 b.sym\r\n" + b.substr(0, b.size() - 1) + "\r\n" + a, *crew);
      EXPECT_EQ(local_of(local_file), local_text({{"A 1 a.sym\n", a, a}, {"B 2 b.sym\n", b}}))
          << size << parts_of(crew);
    }
  }
}

TEST(LocalFile, AskedForAgainGetsItsEntriesAgain) {
  for (Crew* crew : crews()) {
    LocalFile local_file;
    local_file.want("A");
    local_file.want("B");
    local_file.want("A");
    local_file.collect("A 1 a.sym\nB 1 b.sym\nA 2 a2.sym\n", *crew);
    EXPECT_EQ(local_of(local_file), local_text({{"A 1 a.sym\n", "A 2 a2.sym\n"},
                                                {"B 1 b.sym\n"},
                                                {"A 1 a.sym\n", "A 2 a2.sym\n"}}))
        << parts_of(crew);
  }
}

// A local file of several megabytes, with runs asked for again and pin types without
// entry all through it: laid out whole, and as runs, which share the large pages of the
// local file among the threads.
TEST(LocalFile, LaysOutRepeatsAndMissingLinesWholeOrAsRuns) {
  std::string global;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> asked;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "P" + std::to_string(i);
    const std::string entry = name + " 1 " + std::string(400 + i % 300, 'e') + " p.sym\n";
    if (i % 10 != 3) global += entry;
    for (int times = 0; times < 1 + i % 3; ++times) {
      asked.push_back(name);
      runs.push_back({i % 10 != 3 ? entry : missing_comment(name)});
    }
  }
  const std::string expected = local_text(runs);
  for (std::size_t largest_whole : {kLargestWholeLocalFile, std::size_t{0}}) {
    for (Crew* crew : crews()) {
      LocalFile local_file;
      for (const std::string& name : asked) local_file.want(name);
      local_file.collect(global, *crew, largest_whole);
      EXPECT_EQ(local_of(local_file), expected)
          << (largest_whole == 0 ? "as runs" : "whole") << parts_of(crew);
    }
  }
}

// The global file as stored, read as the text layer reads it: carriage returns dropped
// wherever they stand, the text ended by the first Ctrl-Z. Each file is tried with lines
// before it, so that every byte falls once in the 32-byte steps and once in the last bytes.
TEST(LocalFile, ReadsTheStoredFileAsText) {
  struct {
    std::string_view stored;
    std::vector<std::string> a_entries;
  } cases[] = {
      {"A 1 a.sym\r\nA 2 b.sym\r\n", {"A 1 a.sym\n", "A 2 b.sym\n"}},
      {"A 1 a.sym\r\nA 2 b.sym\r", {"A 1 a.sym\n", "A 2 b.sym\n"}},
      {"A 1 a.sym\r\r\n", {"A 1 a.sym\n"}},
      {"A 1\ra.sym\n", {"A 1a.sym\n"}},
      {"A\r 1 a.sym\n", {"A 1 a.sym\n"}},
      {"\rA 1 a.sym\n", {"A 1 a.sym\n"}},
      {"\r\n\r\n%\r\nA 1 a.sym\r\n", {"A 1 a.sym\n"}},
      {"\r%A 1 a.sym\n", {}},
      {"A 1 a.sym\nA 2 b.sym\x1a\nA 3 c.sym\n", {"A 1 a.sym\n", "A 2 b.sym\n"}},
      {"A 1 a.sym\r\x1a\nA 3 c.sym\n", {"A 1 a.sym\n"}},
      {"A 1 a.sym\n\x1a\rA 3 c.sym\n", {"A 1 a.sym\n"}},
      {"\x1a"
       "A 1 a.sym\n",
       {}},
      {"A 1 a.sym\x1a\x1a", {"A 1 a.sym\n"}},
      // A Ctrl-Z in one part, a carriage return inside a line in a later one.
      {"A 1 a.sym\n\x1a\nA 2 b.sym\nA 3 c.sym\nA\r 4 d.sym\n", {"A 1 a.sym\n"}},
      {"A 1 a.sym\nA\r 2 b.sym\nA 3 c.sym\nA 4 d.sym\n\x1a\nA 5 e.sym\n",
       {"A 1 a.sym\n", "A 2 b.sym\n", "A 3 c.sym\n", "A 4 d.sym\n"}},
  };
  for (const auto& c : cases) {
    for (std::size_t before : {0, 1, 20, 31, 32, 33, 63, 64, 65, 100}) {
      std::string padding;
      while (padding.size() < before)
        padding += std::string(std::min<std::size_t>(before - padding.size(), 9) - 1, 'x') + "\n";
      padding.resize(before);
      if (!padding.empty()) padding.back() = '\n';
      const std::string stored = padding + std::string(c.stored);
      for (Crew* crew : crews()) {
        LocalFile local_file;
        local_file.want("A");
        local_file.collect(stored, *crew);
        EXPECT_EQ(local_of(local_file),
                  local_text({c.a_entries.empty() ? std::vector<std::string>{missing_comment("A")}
                                                  : c.a_entries}))
            << testing::PrintToString(stored) << parts_of(crew);
      }
    }
  }
}

TEST(LocalFile, AStreamedFileGivesWhatTheWholeFileGives) {
  // Read a few bytes or a megabyte at a time, as from a pipe: lines as stored, lines longer
  // than a piece (entries kept or not, comments, leading spaces, pin types as long), the
  // text ended by a Ctrl-Z, a byte-order mark, a last line without its line feed.
  const std::string huge(3 << 20, 'h');
  const std::string spaces(3 << 20, ' ');
  const std::string libraries[] = {
      "A 1 a.sym\r\nB 1 b.sym\r\n\r\n% c\r\n   A 2 a2.sym\r\nA\r 3 a3.sym\nC 1 c.sym",
      "\xEF\xBB\xBF"
      "A 1 a.sym\nA 2 a2.sym\x1a\nA 3 c.sym\n",
      // Carriage returns in the mark: the stored bytes are no mark, and its bytes stay.
      "\xEF\r\xBB\xBF"
      "A 1 a.sym\nA 2 a2.sym\n",
      "\r\xEF\xBB\xBF"
      "A 1 a.sym\n",
      "\xEF\xBB\r\xBF"
      "\xEF\xBB\xBF"
      "A 1 a.sym\n",
      "A 1 a.sym\nA " + huge + " a.sym\nB " + huge + "\n%" + huge + "\nA 3 a3.sym\n",
      spaces + "A 1 " + huge + "\n" + spaces + "\nB\n" + huge + " x\nA 2 a2.sym",
      "A " + huge,
      huge + "B 1 b.sym\n" + huge + " 1 long.sym\nA 1 a.sym\n",
      "A\r\n" + huge + "\r\nA 1 a.sym\r\n",
  };
  const std::vector<std::string> asked{"A", "B", "D", "A", huge};
  for (const std::string& library : libraries) {
    LocalFile whole;
    for (const std::string& name : asked) whole.want(name);
    Crew none(0);
    whole.collect(library, none);
    const std::string expected = local_of(whole);
    for (std::size_t most : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{7}}) {
      if (most < 4096 && library.size() > 100000) continue;  // a byte at a time is slow
      LocalFile streamed;
      for (const std::string& name : asked) streamed.want(name);
      StringSource pipe(library, most);
      int error = 0;
      ASSERT_TRUE(streamed.collect_stream(pipe, error));
      EXPECT_EQ(local_of(streamed), expected)
          << testing::PrintToString(library.substr(0, 40)) << " of " << library.size() << " bytes, "
          << most << " a read";
      EXPECT_EQ(missing_of(streamed), missing_of(whole));
    }
  }
}

TEST(LocalFile, TheLocalFileHasTheEntriesOrTheMissingCommentInTheOrderAskedFor) {
  struct {
    std::vector<std::string> names;
    std::string_view local;
    std::vector<std::string_view> missing;
  } cases[] = {
      {{"A", "B", "C"},
       "A 1 a.sym\nA 2 a2.sym\nB 1 b.sym\n% missing padstack for pintype C  \n",
       {"C"}},
      {{"C", "B", "A", "B"},
       "% missing padstack for pintype C  \nB 1 b.sym\nA 1 a.sym\nA 2 a2.sym\nB 1 b.sym\n",
       {"C"}},
      {{"A", "C", "D", "B", "E"},
       "A 1 a.sym\nA 2 a2.sym\n% missing padstack for pintype C  \n"
       "% missing padstack for pintype D  \nB 1 b.sym\n% missing padstack for pintype E  \n",
       {"C", "D", "E"}},
      {{"B", "B", "A", "A"},
       "B 1 b.sym\nB 1 b.sym\nA 1 a.sym\nA 2 a2.sym\nA 1 a.sym\nA 2 a2.sym\n",
       {}},
      {{"C", "A", "C", "A", "C"},
       "% missing padstack for pintype C  \nA 1 a.sym\nA 2 a2.sym\n"
       "% missing padstack for pintype C  \nA 1 a.sym\nA 2 a2.sym\n"
       "% missing padstack for pintype C  \n",
       {"C", "C", "C"}},
      {{}, "", {}},
  };
  for (const auto& c : cases) {
    for (Crew* crew : crews()) {
      LocalFile local_file;
      for (const std::string& name : c.names) local_file.want(name);
      local_file.collect("A 1 a.sym\n  A 2 a2.sym\nB 1 b.sym", *crew);
      std::string expected;
      encode_text(c.local, expected);
      EXPECT_EQ(local_of(local_file), expected) << c.local << parts_of(crew);
      EXPECT_EQ(missing_of(local_file), c.missing) << c.local << parts_of(crew);
    }
  }
}

TEST(LocalFile, ManyPinTypesOrFewTheLocalFileIsThePlainLookups) {
  // Few pin types asked for or many, the local file laid out whole or as runs, in one part
  // or several: each way it is what the plain lookup writes.
  std::string global;
  for (int i = 0; i < 400; ++i)
    global += (i % 5 == 0 ? "  N" : "N") + std::to_string(i * 7 % 120) + " " + std::to_string(i) +
              " n.sym\n";
  for (int count : {3, 50, 2000}) {
    std::string pin_types = "%  PIN TYPE  \n";
    for (int i = 0; i < count; ++i) pin_types += "  N" + std::to_string(i * 13 % count) + " \n";
    pin_types += "  N1 \n  N0 \n";  // asked for again
    const plain_lookup::Lookup plain = plain_lookup::lookup(pin_types, global);
    std::string expected;
    encode_text(plain.local, expected);
    for (Crew* crew : crews()) {
      for (std::size_t largest_whole : {kLargestWholeLocalFile, std::size_t{0}}) {
        LocalFile local_file;
        ask_for(local_file, pin_types);
        local_file.collect(global, *crew, largest_whole);
        const std::string how = std::to_string(count) + " pin types" + parts_of(crew) +
                                (largest_whole == 0 ? ", as runs" : ", whole");
        EXPECT_EQ(local_of(local_file), expected) << how;
        const std::vector<std::string_view> missing = missing_of(local_file);
        EXPECT_EQ(std::vector<std::string>(missing.begin(), missing.end()), plain.missing) << how;
      }
    }
  }
}

TEST(LocalFile, LongNamesAmongShortOnesKeepTheOrderAsked) {
  // Names of a few bytes and of hundreds, some asked for again: the local file is in the
  // order asked, a name asked again numbered as before.
  auto name = [](int i) {
    return (i % 3 == 0 ? std::string(300 + i, 'L') : std::string("S")) + std::to_string(i % 11);
  };
  std::string global, pin_types = "%  PIN TYPE  \n";
  for (int i = 0; i < 40; ++i) global += name(i * 5 % 33) + " " + std::to_string(i) + " e.sym\n";
  for (int i = 0; i < 30; ++i) pin_types += "  " + name(i * 7 % 29) + " \n";
  std::string expected;
  encode_text(plain_lookup::lookup(pin_types, global).local, expected);
  for (Crew* crew : crews()) {
    LocalFile local_file;
    ask_for(local_file, pin_types);
    local_file.collect(global, *crew);
    EXPECT_EQ(local_of(local_file), expected) << parts_of(crew);
  }
}

TEST(NameFilter, LetsThroughEveryNameOfTheSetAndTurnsAwayMostOthers) {
  NameFilter unbuilt;
  EXPECT_TRUE(unbuilt.may_hold("ANY"));

  NameTable names;
  std::vector<std::string> set;
  for (int i = 0; i < 1000; ++i) set.push_back("P" + std::to_string(i * 7));
  // Names of up to eight bytes and longer, names that differ only in their length or
  // past their eighth byte, and the empty name.
  for (std::string name :
       {"", "A", "AB", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOQ"})
    set.push_back(name);
  for (const std::string& name : set) names.insert(name);
  NameFilter filter;
  filter.build(names);
  EXPECT_TRUE(filter.turns_away());
  for (const std::string& name : set) EXPECT_TRUE(filter.may_hold(name)) << name;
  int through = 0;
  for (int i = 0; i < 10000; ++i) through += filter.may_hold("Q" + std::to_string(i)) ? 1 : 0;
  // About one in sixteen is expected; one in seven under the least even of 20,000 keys,
  // the key being the run's own.
  EXPECT_LT(through, 2000);

  // A set too large for the filter's bits gets none: every name may be in it.
  NameTable many;
  for (int i = 0; i < 200000; ++i) many.insert("N" + std::to_string(i));
  NameFilter none;
  none.build(many);
  EXPECT_FALSE(none.turns_away());
  EXPECT_TRUE(none.may_hold("Q1"));
}

TEST(LocalFile, WithTheFilterOrWithoutTheLocalFileIsTheSame) {
  // A library long enough that each part's first lines, the trial, are followed by more: a
  // few pin types asked for walk the rest with the filter, many without it.
  std::string global;
  for (int i = 0; global.size() < (std::size_t{3} << 20); ++i)
    global += (i % 9 == 0 ? " N" : "N") + std::to_string(i * 7919 % 5000) +
              (i % 13 == 0 ? "\r" : "") + " " + std::to_string(i) + " n.sym\n";
  for (int count : {20, 4900}) {
    std::string pin_types = "%  PIN TYPE  \n";
    for (int i = 0; i < count; ++i) pin_types += "  N" + std::to_string(i * 37 % 5003) + " \n";
    std::string expected;
    if (count == 20) encode_text(plain_lookup::lookup(pin_types, global).local, expected);
    for (Crew* crew : crews()) {
      LocalFile local_file;
      ask_for(local_file, pin_types);
      local_file.collect(global, *crew);
      const std::string local = local_of(local_file);
      if (expected.empty()) expected = local;  // each number of parts gives the same
      EXPECT_EQ(local, expected) << count << " pin types" << parts_of(crew);
    }
  }
}

}  // namespace
