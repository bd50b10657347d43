#include "extractor/pin_type_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sorted_names(const std::vector<std::string>& added) {
  PinTypeSet set;
  for (const std::string& name : added) set.add(name);
  std::vector<std::string_view> views = set.sorted();
  return std::vector<std::string>(views.begin(), views.end());
}

TEST(PinTypeSet, SortsBytewiseWithShortNamesFirst) {
  // Right-justified names sort by length first, then by bytes.
  EXPECT_EQ(sorted_names({"A10", "100", " 1A", " 10", "  A", "  9", "  1"}),
            (std::vector<std::string>{"  1", "  9", "  A", " 10", " 1A", "100", "A10"}));
  EXPECT_EQ(sorted_names({"abc", "ABC", "aBc", "123"}),
            (std::vector<std::string>{"123", "ABC", "aBc", "abc"}));
  EXPECT_EQ(sorted_names({"ABCD", "ABC", "AB\x7f", "AB\x80", "AB\xff", std::string("AB\0", 3)}),
            (std::vector<std::string>{std::string("AB\0", 3), "ABC", "ABCD", "AB\x7f", "AB\x80",
                                      "AB\xff"}));
}

TEST(PinTypeSet, KeepsEachNameOnce) {
  std::vector<std::string> hundred(100, "RND60");
  hundred.push_back("  1");
  EXPECT_EQ(sorted_names(hundred), (std::vector<std::string>{"  1", "RND60"}));
  // Leading spaces make another name.
  EXPECT_EQ(sorted_names({"123", " 123", "123"}), (std::vector<std::string>{" 123", "123"}));
  EXPECT_TRUE(sorted_names({}).empty());
}

TEST(PinTypeSet, ManyNamesShortAndLongAreEachKeptOnce) {
  // Names of one to nine bytes, some ending in zero bytes, each added twice: more short
  // names than are told by their word alone, so that they go on in the table.
  std::vector<std::string> added;
  for (int i = 0; i < 30000; ++i) {
    std::string name = std::to_string(i * 7919 % 100000);
    name.resize(1 + i % 9, i % 4 == 0 ? '\0' : 'x');
    added.push_back(name);
  }
  for (int i = 0; i < 30000; i += 3) added.push_back(added[static_cast<std::size_t>(i)]);
  const std::set<std::string> expected(added.begin(), added.end());
  EXPECT_EQ(sorted_names(added), std::vector<std::string>(expected.begin(), expected.end()));
  // Names that differ only in zero bytes at their end.
  EXPECT_EQ(sorted_names({std::string("A\0", 2), "A", std::string("A\0\0", 3), "A"}),
            (std::vector<std::string>{"A", std::string("A\0", 2), std::string("A\0\0", 3)}));
}

}  // namespace
