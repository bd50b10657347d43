#include "common/byte_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The searches go sixteen, thirty-two or sixty-four bytes a step: every length and every
// place of what is sought, near the ends of a step too, must give what a plain loop gives.

std::size_t plain_either(const std::string& s, char a, char b) {
  std::size_t i = s.find_first_of(std::string{a, b});
  return i == std::string::npos ? s.size() : i;
}

TEST(FindEither, FirstOfTwoBytesAtEveryPlace) {
  for (std::size_t size = 0; size < 150; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      std::string s(size, 'x');
      if (at < size) s[at] = (at % 2) ? '\r' : '\x1a';
      if (at + 3 < size) s[at + 3] = '\r';
      const char* found = find_either(s.data(), s.data() + s.size(), '\r', '\x1a');
      std::size_t got = found ? static_cast<std::size_t>(found - s.data()) : s.size();
      ASSERT_EQ(got, plain_either(s, '\r', '\x1a')) << "size " << size << " at " << at;
    }
  }
}

/// Which of `marks` hold a mark, in `count` words: bit w % 64 of word w / 64 for mark w.
std::vector<std::uint64_t> words_with_marks(const std::vector<std::uint64_t>& marks,
                                            std::size_t count) {
  std::vector<std::uint64_t> words(count);
  for (std::size_t w = 0; w < marks.size(); ++w)
    if (marks[w] != 0) words[w / 64] |= std::uint64_t{1} << (w % 64);
  return words;
}

TEST(TripleSearch, MarksEveryPatternAtEveryPlace) {
  // The second set cannot be told apart by the low bits of its second bytes ("P" and "@"),
  // which takes the search another way.
  const char pattern_sets[][3][4] = {{"{Pt", "{V ", "{IP"}, {"{Pt", "{@x", "{V "}};
  // Near misses: a brace with other followers, and bytes that share their low four bits
  // with "P", "V", "I", "t" or " ", with and without the top bit.
  const std::string fill = "{P{V{I{@{\xd0t{\x10t{\x16 {\xd6 {Y{pt{P\xf4{V\xa0{I\xd0";
  for (const auto& patterns : pattern_sets) {
    const TripleSearch search(patterns[0], patterns[1], patterns[2]);
    for (std::size_t size = 0; size < 200; ++size) {
      for (std::size_t at = 0; at <= size; at += 1 + at / 16) {
        for (const char* pattern : patterns) {
          std::string s;
          while (s.size() < size) s += fill;
          // The pattern at `at`, and again 64 and 65 places on, where the marks of one
          // word end and the next begin.
          for (std::size_t place : {at, at + 64, at + 65})
            s.replace(std::min(place, s.size()), 3, pattern);
          s.resize(size);
          std::vector<std::uint64_t> expected(size / 64 + 1);
          for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
            for (const char* p : patterns)
              if (s.compare(i, 3, p) == 0) expected[i / 64] |= std::uint64_t{1} << (i % 64);
          }
          std::vector<std::uint64_t> marks(size / 64 + 1, ~std::uint64_t{0});
          std::vector<std::uint64_t> words(size / 4096 + 1, ~std::uint64_t{0});
          search.mark(s.data(), s.size(), marks.data(), words.data());
          if (size % 64 == 0) marks.back() = 0;  // a word that holds no place is not written
          ASSERT_EQ(marks, expected) << "size " << size << " at " << at << " " << pattern;
          if (size % 4096 == 0) words.back() = 0;
          ASSERT_EQ(words, words_with_marks(expected, words.size()))
              << "size " << size << " at " << at;
        }
      }
    }
  }
}

TEST(TripleSearch, MarksWhichWordsHoldAMarkAcrossManyWords) {
  // Texts of several groups of 64 words, a pattern at the edges of words and of groups.
  const TripleSearch search("{Pt", "{V ", "{IP");
  for (std::size_t size : {4095, 4096, 4097, 3 * 4096 + 100}) {
    for (std::size_t place : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{4093},
                              std::size_t{4096}, std::size_t{4160}, std::size_t{8191}, size - 3}) {
      if (place + 3 > size) continue;
      std::string s(size, 'x');
      s.replace(place, 3, "{V ");
      s.replace(size / 2, 3, "{IP");
      std::vector<std::uint64_t> marks(size / 64 + 1, ~std::uint64_t{0});
      std::vector<std::uint64_t> words(size / 4096 + 1, ~std::uint64_t{0});
      search.mark(s.data(), s.size(), marks.data(), words.data());
      if (size % 64 == 0) marks.back() = 0;
      if (size % 4096 == 0) words.back() = 0;
      std::vector<std::uint64_t> expected(size / 64 + 1);
      for (std::size_t at : {place, size / 2}) expected[at / 64] |= std::uint64_t{1} << (at % 64);
      ASSERT_EQ(marks, expected) << "size " << size << " at " << place;
      ASSERT_EQ(words, words_with_marks(expected, words.size()))
          << "size " << size << " at " << place;
    }
  }
}

TEST(FindLast, LastByteAtEveryPlace) {
  for (std::size_t size = 0; size < 200; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      std::string s(size, 'x');
      if (at < size) s[at] = '\n';
      if (at >= 5) s[at - 5] = '\n';
      const char* found = find_last(s.data(), s.data() + s.size(), '\n');
      std::size_t i = s.rfind('\n');
      ASSERT_EQ(found ? static_cast<std::size_t>(found - s.data()) : std::string::npos, i)
          << "size " << size << " at " << at;
    }
  }
}

TEST(BitsBelow, EveryPlace) {
  for (std::size_t n = 0; n <= 70; ++n) {
    for (std::size_t i = 0; i < 64; ++i)
      EXPECT_EQ((bits_below(n) >> i & 1) != 0, i < n) << n << " " << i;
  }
}

TEST(Window32, EveryByteOfThirtyTwo) {
  // Each byte value at each place, the others all different from it.
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    std::string s(32, static_cast<char>(value ^ 0x55));
    for (std::size_t i = 0; i < 32; i += 1 + i % 3) s[i] = c;
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < 32; ++i)
      if (s[i] == c) expected |= std::uint32_t{1} << i;
    ASSERT_EQ(Window32(s.data()).where(c), expected) << value;
  }
}

TEST(CopyBytes, EverySizeCopiesItsBytesAndTouchesNoOther) {
  // The source has exactly its size of room, so that a read past either end is an error
  // under the address sanitizer; the bytes around the destination must stay as they were.
  for (std::size_t size = 0; size <= 200; ++size) {
    const std::unique_ptr<char[]> from(new char[size == 0 ? 1 : size]);
    for (std::size_t i = 0; i < size; ++i) from[i] = static_cast<char>('a' + i % 26);
    std::string to(size + 64, '#');
    copy_bytes(from.get(), size, to.data() + 32);
    EXPECT_EQ(to.substr(0, 32), std::string(32, '#')) << size;
    EXPECT_EQ(to.substr(32, size), std::string(from.get(), size)) << size;
    EXPECT_EQ(to.substr(32 + size), std::string(32, '#')) << size;
  }
}

}  // namespace
