#include "common/platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

std::string temp_file(const std::string& name, const std::string& bytes) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

#ifndef _WIN32

TEST(MapWhole, GivesTheBytesOfARegularFile) {
  const std::string bytes = "A 1 a.sym\r\n" + std::string(10000, 'x') + "\x1a\n";
  platform::File file;
  int error = 0;
  ASSERT_TRUE(platform::open_input(temp_file("map_bytes", bytes), file, error));
  platform::MappedBytes mapped;
  ASSERT_TRUE(platform::map_whole(file, mapped, "report\n", 1));
  EXPECT_EQ(std::string(mapped.data(), mapped.size()), bytes);

  // One file at a time is mapped; the caller reads the others.
  platform::MappedBytes second;
  EXPECT_FALSE(platform::map_whole(file, second, "report\n", 1));
}

TEST(MapWhole, RefusesWhatCannotBeMapped) {
  platform::MappedBytes mapped;
  platform::File empty;
  int error = 0;
  ASSERT_TRUE(platform::open_input(temp_file("map_empty", ""), empty, error));
  EXPECT_FALSE(platform::map_whole(empty, mapped, "report\n", 1));
  platform::File device;
  ASSERT_TRUE(platform::open_input("/dev/zero", device, error));
  EXPECT_FALSE(platform::map_whole(device, mapped, "report\n", 1));
  platform::File closed;
  EXPECT_FALSE(platform::map_whole(closed, mapped, "report\n", 1));
  EXPECT_EQ(mapped.data(), nullptr);
}

// Another program cuts the file short while it is mapped: reading the lost bytes ends the
// run with the report given, as a read error does, and not with a crash.
TEST(MapWholeDeathTest, AFileCutShortEndsTheRunWithTheReport) {
  const std::string path = temp_file("map_cut", std::string(3 * 65536, 'x'));
  auto read_after_cut = [&path] {
    platform::File file;
    int error = 0;
    if (!platform::open_input(path, file, error)) return;
    platform::MappedBytes mapped;
    if (!platform::map_whole(file, mapped, "Can't read input file \n: Input/output error\n", 1))
      return;
    if (::truncate(path.c_str(), 0) != 0) return;
    volatile char last = mapped.data()[mapped.size() - 1];
    (void)last;
  };
  EXPECT_EXIT(read_after_cut(), testing::ExitedWithCode(1),
              "^Can't read input file \n: Input/output error\n$");
}

#endif

}  // namespace
