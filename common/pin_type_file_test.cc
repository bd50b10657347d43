/*
 * Holds the header and lines to exact bytes, a name's own spaces included.
 */
#include "common/pin_type_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PinTypeFile, LineFormat) {
  EXPECT_EQ(kPinTypeHeader, "%  PIN TYPE  \n");
  EXPECT_EQ(pin_type_line("  7"), "    7 \n");
  EXPECT_EQ(pin_type_line("SQ40"), "  SQ40 \n");
}

}  // namespace
