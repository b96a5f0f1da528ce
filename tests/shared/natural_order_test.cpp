/*
 * Checks the order in which names are sorted for people: digit runs by value, letters without
 * regard to case, and a fixed order for near-equal names.
 */
#include "shared/natural_order.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(NaturalOrder, NumbersByValueAndCaseIgnored) {
  std::vector<std::string> names{"file10", "b.md", "File2", "a.md", "10.txt", "9.txt", "file1"};
  naturalSort(names);
  // 9 precedes 10 although '9' is the greater character, and File2 falls between file1 and file10.
  EXPECT_EQ(names, (std::vector<std::string>{"9.txt", "10.txt", "a.md", "b.md", "file1", "File2",
                                              "file10"}));
}

TEST(NaturalOrder, OrderIsTotalForNamesThatCollateEqual) {
  EXPECT_NE(naturalCompare("Readme", "README"), 0);
  // Swapping the arguments must flip the sign, otherwise a sort could give inconsistent results.
  EXPECT_EQ(naturalCompare("Readme", "README"), -naturalCompare("README", "Readme"));
  EXPECT_EQ(naturalCompare("same", "same"), 0);
  // Bytes that are not UTF-8 still order deterministically.
  EXPECT_NE(naturalCompare("a\xff", "a\xfe"), 0);
}

}  // namespace
}  // namespace quorvane
