// The unit tests run with the instruction set that PINFLOW_SIMD names, as the tools do, so
// that each set can run the whole suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/simd.h"

namespace {

class SimdEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(choose_simd(std::getenv("PINFLOW_SIMD"), reason)) << reason;
  }
};

const testing::Environment* const kSimd = testing::AddGlobalTestEnvironment(new SimdEnvironment);

}  // namespace
