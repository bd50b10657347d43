#include "common/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NameTable, FindsEachNameAddedAndNoOther) {
  // Names of every length around the eight bytes that a slot holds, many alike in their
  // first eight and differing further on, in a table grown as they come and in one made
  // large first: each found by the number it was added with, none of the others found.
  std::vector<std::string> added, others;
  for (int i = 0; i < 3000; ++i) {
    const std::string digits = std::to_string(i);
    const std::string name = std::string(static_cast<std::size_t>(i % 13), 'P') + digits;
    (i % 3 == 0 ? others : added).push_back(name);
  }
  others.push_back("");
  for (std::size_t reserved : {std::size_t{0}, std::size_t{100000}}) {
    NameTable table;
    table.reserve(reserved);
    for (std::size_t i = 0; i < added.size(); ++i) {
      ASSERT_EQ(table.insert(added[i]), i);
      ASSERT_EQ(table.insert(added[i]), i) << "added again";
    }
    for (std::size_t i = 0; i < added.size(); ++i)
      EXPECT_EQ(table.find(added[i], NameTable::key_of(added[i])), i) << added[i];
    for (const std::string& name : others)
      EXPECT_EQ(table.find(name, NameTable::key_of(name)), NameTable::kNone) << name;
  }
}

}  // namespace
