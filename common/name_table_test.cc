#include "common/name_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(NameTable, FindsEachNameAddedAndNoOther) {
  // Names of every length around the eight bytes that a slot holds, many alike in their
  // first eight and differing further on, in a table grown as they come (past its sparse
  // fill) and in one made large first: each found by the number it was added with, none of
  // the others found.
  std::vector<std::string> added, others;
  for (int i = 0; i < 12000; ++i) {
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
      EXPECT_EQ(table.find(added[i], table.key_of(added[i])), i) << added[i];
    for (const std::string& name : others)
      EXPECT_EQ(table.find(name, table.key_of(name)), NameTable::kNone) << name;
  }
}

TEST(NameTable, TellsNamesApartThatDifferOnlyInTrailingZeroBytes) {
  // "A", "A\0", "A\0\0", ...: their first eight bytes read as the same word, so only the
  // length tells them apart. Each is looked up with its own key; one not added, also with
  // the key of each other, as a hash that chanced to be the same would have it.
  std::vector<std::string> names;
  for (std::size_t zeros = 0; zeros < 10; ++zeros) names.push_back("A" + std::string(zeros, '\0'));
  NameTable table;
  for (std::size_t i = 0; i < names.size(); i += 2) table.insert(names[i]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint32_t expected =
        i % 2 == 0 ? static_cast<std::uint32_t>(i / 2) : NameTable::kNone;
    EXPECT_EQ(table.find(names[i], table.key_of(names[i])), expected) << i << " zeros";
    for (const std::string& other : names) {
      if (expected != NameTable::kNone) continue;
      EXPECT_EQ(table.find(names[i], table.key_of(other)), NameTable::kNone)
          << i << " zeros, with the key of " << other.size() - 1;
    }
  }
}

TEST(NameTable, KeepsItsNamesByNumberOnceItsLookupsEnd) {
  // The slots go, the names stay: a pin type's number still gives its name.
  NameTable table;
  std::vector<std::string> added;
  for (int i = 0; i < 5000; ++i) added.push_back("PAD" + std::to_string(i * 7919));
  for (const std::string& name : added) table.insert(name);
  table.end_lookups();
  ASSERT_EQ(table.size(), added.size());
  for (std::uint32_t id = 0; id < added.size(); ++id) EXPECT_EQ(table.name(id), added[id]);
}

TEST(FoldedProduct, InHalvesAsInOneWideProduct) {
  const std::uint64_t words[] = {0,
                                 1,
                                 0xffffffffu,
                                 0x100000000ULL,
                                 0xffffffffffffffffULL,
                                 0x9e3779b97f4a7c15ULL,
                                 0x8000000000000001ULL,
                                 0x123456789abcdef0ULL};
  for (std::uint64_t a : words)
    for (std::uint64_t b : words)
      EXPECT_EQ(name_table_detail::folded_product_in_halves(a, b),
                name_table_detail::folded_product(a, b))
          << a << " * " << b;
  // Known values: 2^64 - 1 squared is 2^128 - 2^65 + 1, its halves 2^64 - 2 and 1.
  EXPECT_EQ(name_table_detail::folded_product(~std::uint64_t{0}, ~std::uint64_t{0}),
            (~std::uint64_t{0} - 1) ^ 1);
}

}  // namespace
