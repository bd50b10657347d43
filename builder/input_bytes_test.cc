/*
 * Checks that read_whole() keeps every byte, carriage returns and Ctrl-Z included, whatever the
 * step, and reports a read error's number.
 */
#include "builder/input_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/string_streams.h"

namespace {

TEST(InputBytes, ReadWholeHoldsAllTheBytesAsTheyAre) {
  const std::string bytes = "a\r\nb\x1a" + std::string(300000, 'z') + "\r";
  for (std::size_t step : {1, 7, 65536, 1000000}) {
    // At step 1 the long text could take some 300,000 reads, so three bytes serve.
    SteppedSource source(step == 1 ? "a\r\x1a" : bytes, step);
    InputBytes got;
    int error = 0;
    EXPECT_TRUE(got.read_whole(source, error));
    EXPECT_EQ(got.view(), step == 1 ? "a\r\x1a" : bytes) << step;
  }
  SteppedSource failing("abc", 2, EIO);
  InputBytes got;
  int error = 0;
  EXPECT_FALSE(got.read_whole(failing, error));
  EXPECT_EQ(error, EIO);
}

}  // namespace
