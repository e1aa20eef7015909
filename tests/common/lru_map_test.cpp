#include "common/lru_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Which of the one-letter keys in `all` the map holds.
std::string Keys(LruMap<int>& map, const std::string& all) {
    std::string out;
    for (const char key : all) {
        if (map.Contains(std::string(1, key))) out += key;
    }
    return out;
}

TEST(LruMap, DropsTheLeastRecentlyUsedByCountAndByCost) {
    LruMap<int> map(3, 10);
    map.Insert("a", 1, 2);
    map.Insert("b", 2, 2);
    map.Insert("c", 3, 2);
    ASSERT_NE(map.Find("a"), nullptr);  // a is now the most recent
    EXPECT_EQ(*map.Find("a"), 1);
    map.Insert("d", 4, 2);  // the fourth entry: b, the least recent, goes
    EXPECT_EQ(Keys(map, "abcd"), "acd");
    EXPECT_EQ(map.cost(), 6u);
    map.Insert("e", 5, 8);  // room for a cost of 8: c, then a, go
    EXPECT_EQ(Keys(map, "abcde"), "de");
    EXPECT_EQ(map.cost(), 10u);
    // A key kept already keeps its value; a cost over the total is never kept.
    map.Insert("e", 6, 1);
    EXPECT_EQ(*map.Find("e"), 5);
    map.Insert("f", 7, 11);
    EXPECT_FALSE(map.Contains("f"));
    EXPECT_EQ(map.size(), 2u);
    map.Clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.cost(), 0u);
    EXPECT_EQ(map.Find("e"), nullptr);
    map.Insert("g", 8, 10);
    EXPECT_EQ(map.cost(), 10u);
}

TEST(LruMap, ACapacityOfNothingKeepsNothing) {
    LruMap<int> map(0);
    map.Insert("a", 1);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.Find("a"), nullptr);
}

}  // namespace
