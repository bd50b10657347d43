#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/large_pages.h"
#include "common/platform_files.h"
#include "common/platform_internal.h"
#include "common/platform_memory.h"
#include "common/platform_output.h"
#include "common/platform_process.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string temp_file(const std::string& name, const std::string& bytes) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(TemporaryName, BesideTheTargetAndNamedAsNoFileOfTheFlow) {
  const std::string longest(255, 'n');
  const std::string accents = std::string(241, 'a') + "\xc3\xa9\xc3\xa9";  // 245 bytes
  struct {
    std::string target, name;
  } cases[] = {
      {"board.ssf", "board.ssf.0012abcd.tmp"},
      {"out/board.pty", "out/board.pty.0012abcd.tmp"},
      {"/abs/dir/x", "/abs/dir/x.0012abcd.tmp"},
      // A name of 255 bytes, the most a file system takes, is cut to leave room.
      {"d/" + longest, "d/" + longest.substr(0, 242) + ".0012abcd.tmp"},
      // Never inside a character.
      {accents, std::string(241, 'a') + ".0012abcd.tmp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::temporary_name(c.target, 0xfeed0012abcdULL), c.name) << c.target;
  EXPECT_NE(platform::random_word(), platform::random_word());
}

#ifndef _WIN32
TEST(LinkTarget, ARelativeTextIsTakenFromTheLinksDirectory) {
  struct {
    std::string link;
    std::string_view text, target;
  } cases[] = {
      {"board.ssf", "keep/board.ssf", "keep/board.ssf"},
      {"out/board.ssf", "../keep/b.ssf", "out/../keep/b.ssf"},
      {"out/board.ssf", "/abs/b.ssf", "/abs/b.ssf"},
      {"/x/y/z", "w", "/x/y/w"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::link_target(c.link, c.text), c.target) << c.link;
}

TEST(Output, ManyPiecesArriveAsTheirBytesJoined) {
  // More pieces than one call of the system takes, empty ones among them, and one larger
  // than the rest together; written aside, and in place over a file of two names.
  std::vector<std::string> texts;
  for (int i = 0; i < 2500; ++i) texts.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
  texts.push_back(std::string(3 << 20, 'x'));
  texts.push_back("end");
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string joined;
  for (const std::string& text : texts) joined += text;
  for (bool in_place : {false, true}) {
    const std::string path = temp_file(in_place ? "pieces_linked" : "pieces_new", "earlier");
    const std::string other = path + ".other";
    std::remove(other.c_str());
    if (in_place) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    }
    platform::Output out;
    int error = 0;
    platform::OutputRefusal refusal;
    ASSERT_TRUE(platform::open_output(path, {}, out, refusal));
    ASSERT_TRUE(out.write_pieces(pieces.data(), pieces.size(), error));
    ASSERT_TRUE(out.commit(error));
    EXPECT_EQ(file_bytes(path), joined) << (in_place ? "in place" : "aside");
  }
}

TEST(LargeArrays, EveryByteCanBeWrittenAndAFewMegabytesStartOnALargePage) {
  // Around the least size given large pages, and sizes that are not whole large pages.
  for (std::size_t size : {std::size_t{1}, std::size_t{(1 << 20) - 1}, std::size_t{1} << 20,
                           (std::size_t{2} << 20) + 1, std::size_t{5} << 20}) {
    SCOPED_TRACE(size);
    LargeBytes bytes(size);
    ASSERT_NE(bytes.data(), nullptr);
    std::fill(bytes.data(), bytes.data() + size, 'x');
    EXPECT_EQ(std::count(bytes.data(), bytes.data() + size, 'x'),
              static_cast<std::ptrdiff_t>(size));
#ifndef _WIN32
    if (size >= (1u << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % (2u << 20), 0u);
    }
#endif
  }
}

TEST(LargeArrays, AVectorKeepsItsElementsAsItGrowsPastALargePage) {
  LargeVector<std::uint64_t> numbers;
  for (std::uint64_t i = 0; i < 600000; ++i) numbers.push_back(i * 3);  // 4.8 MB
  bool kept = true;
  for (std::uint64_t i = 0; i < numbers.size(); ++i) kept = kept && numbers[i] == i * 3;
  EXPECT_TRUE(kept);
  LargeBytes moved = LargeBytes(3 << 20);
  moved.data()[(3 << 20) - 1] = 'z';
  LargeBytes taken = std::move(moved);
  EXPECT_EQ(taken.data()[(3 << 20) - 1], 'z');
  EXPECT_EQ(taken.size(), std::size_t{3} << 20);
}

TEST(LargeArrays, AZeroedArrayReadsAsZeroWhereverItLies) {
  // Ordinary memory below 1 MB, zeroed here; a fresh mapping from 1 MB on.
  for (std::size_t count :
       {std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{300000}}) {
    SCOPED_TRACE(count);
    using Array = LargeArray<std::array<std::uint64_t, 2>>;
    Array array(count, Array::kZeroed);
    ASSERT_EQ(array.size(), count);
    bool zero = true;
    for (std::size_t i = 0; i < count; ++i) zero = zero && array[i][0] == 0 && array[i][1] == 0;
    EXPECT_TRUE(zero);
    array[count - 1] = {7, 9};
    Array taken = std::move(array);
    EXPECT_EQ(taken[count - 1][1], 9u);
    EXPECT_EQ(array.size(), 0u);
  }
}

TEST(MapWhole, GivesTheBytesOfARegularFile) {
  const std::string bytes = "A 1 a.sym\r\n" + std::string(10000, 'x') + "\x1a\n";
  platform::File file;
  int error = 0;
  ASSERT_TRUE(platform::open_input(temp_file("map_bytes", bytes), file, error));
  platform::MappedBytes mapped;
  ASSERT_TRUE(platform::map_whole(file, mapped));
  EXPECT_EQ(std::string(mapped.data(), mapped.size()), bytes);

  // One file at a time is mapped; the caller reads the others.
  platform::MappedBytes second;
  EXPECT_FALSE(platform::map_whole(file, second));
}

TEST(MapWhole, RefusesWhatCannotBeMapped) {
  platform::MappedBytes mapped;
  platform::File empty;
  int error = 0;
  ASSERT_TRUE(platform::open_input(temp_file("map_empty", ""), empty, error));
  EXPECT_FALSE(platform::map_whole(empty, mapped));
  platform::File device;
  ASSERT_TRUE(platform::open_input("/dev/zero", device, error));
  EXPECT_FALSE(platform::map_whole(device, mapped));
  platform::File closed;
  EXPECT_FALSE(platform::map_whole(closed, mapped));
  EXPECT_EQ(mapped.data(), nullptr);
}

// Another program cuts the file short while it is mapped: reading the lost bytes ends the
// run with the report set, as a read error does, and not with a crash. The output begun is
// as it was: a new one leaves no file, and one written in place (a hard link) keeps its
// earlier bytes under both names.
TEST(MapWholeDeathTest, AFileCutShortEndsTheRunWithTheReport) {
  namespace fs = std::filesystem;
  // The file's pages mapped as they are touched, or all touched before it is cut.
  for (bool linked : {false, true}) {
    for (bool touched : {false, true}) {
      const std::string path = temp_file("map_cut", std::string(3 * 65536, 'x'));
      const fs::path out_dir = testing::TempDir() + "map_cut_output";
      fs::remove_all(out_dir);
      fs::create_directory(out_dir);
      const std::string output = (out_dir / "local.ssf").string();
      if (linked) {
        std::ofstream(output, std::ios::binary) << "earlier\r\n";
        fs::create_hard_link(output, out_dir / "other.ssf");
      }
      auto read_after_cut = [&path, &output, touched] {
        platform::File file;
        int error = 0;
        platform::OutputRefusal refusal;
        platform::Output out;
        if (!platform::open_output(output, {}, out, refusal)) return;
        if (!out.write("new\r\n", 5, error)) return;
        if (!platform::open_input(path, file, error)) return;
        platform::MappedBytes mapped;
        platform::set_lost_bytes_exit("Can't read input file \n: Input/output error\n", 1);
        if (!platform::map_whole(file, mapped)) return;
        unsigned sum = 0;
        for (std::size_t at = 0; touched && at < mapped.size(); at += 4096)
          sum += static_cast<unsigned char>(mapped.data()[at]);
        const volatile unsigned kept = sum;
        (void)kept;
        if (::truncate(path.c_str(), 0) != 0) return;
        volatile char last = mapped.data()[mapped.size() - 1];
        (void)last;
      };
      EXPECT_EXIT(read_after_cut(), testing::ExitedWithCode(1),
                  "^Can't read input file \n: Input/output error\n$")
          << (touched ? "touched before" : "mapped as touched");
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(out_dir))
        left.push_back(entry.path().filename().string() + "=" + file_bytes(entry.path().string()));
      std::sort(left.begin(), left.end());
      const std::vector<std::string> earlier = {"local.ssf=earlier\r\n", "other.ssf=earlier\r\n"};
      EXPECT_EQ(left, linked ? earlier : std::vector<std::string>{}) << (linked ? "linked" : "new");
    }
  }
}

#endif

}  // namespace
