// The feature dictionary: numbering, growth, and the walk order that saved models follow.
#include "postagger/str_dic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks how StrDic hashes and numbers keys, grows, and walks its entries. Insert returns the
// previous entry count for a new key, the stored number for a present one and -1 for a refused
// one, while Lookup returns the stored number or -1. Walk order follows from Hash, the bucket
// count and insertion order together, so changing the hash or the growth rule would also change
// the order that saved models follow.
TEST(StrDic, NumbersNewKeysInInsertionOrderAndKeepsPresentOnes) {
    StrDic dic;
    EXPECT_EQ(dic.Insert("a", 0), 0);
    EXPECT_EQ(dic.Insert("b", 1), 1);
    EXPECT_EQ(dic.Insert("a", 7), 0);  // present: its number, nothing stored
    EXPECT_EQ(dic.entry_count, 2u);
    EXPECT_EQ(dic.Lookup("a"), 0);
    EXPECT_EQ(dic.Lookup("b"), 1);
    EXPECT_EQ(dic.Lookup("c"), -1);
    // The number given is stored; insertion returns the count before it.
    EXPECT_EQ(dic.Insert("c", 40), 2);
    EXPECT_EQ(dic.Lookup("c"), 40);
    // Negative numbers are stored as given. A stored -1 could not be told from a missing key.
    EXPECT_EQ(dic.Insert("d", -5), 3);
    EXPECT_EQ(dic.Lookup("d"), -5);
}

TEST(StrDic, StartsWithOneBucketAndDoublesWhenEntriesExceedTwiceTheBuckets) {
    StrDic dic;
    EXPECT_EQ(dic.BucketCount(), 1u);
    // A lowest bucket above the highest one marks an empty range.
    EXPECT_EQ(dic.low_bucket, 1u);
    EXPECT_EQ(dic.high_bucket, 0u);
    // Pairs of entry count and expected buckets. Two entries fit in one bucket and the third
    // exceeds 2 x 1, giving 2 buckets; the fifth exceeds 2 x 2, giving 4. Counts must ascend,
    // since the loop only inserts.
    const std::vector<std::pair<int, size_t>> growth = {
        {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {8, 4}, {9, 8}, {16, 8}, {17, 16}, {33, 32}};
    int inserted = 0;
    for (const auto& [count, buckets] : growth) {
        while (inserted < count) {
            const std::string key = "k" + std::to_string(inserted);
            ASSERT_EQ(dic.Insert(key, inserted), inserted);
            ++inserted;
        }
        EXPECT_EQ(dic.BucketCount(), buckets) << count << " entries";
    }
    // Keys inserted before a doubling must still be found after their buckets were reassigned.
    for (int i = 0; i < inserted; ++i) EXPECT_EQ(dic.Lookup("k" + std::to_string(i)), i);
}

// Read as unsigned, the byte 0xff would add 255 and give 5 ^ 416 = 421 instead of 165.
TEST(StrDic, HashTakesBytesAsSignedChars) {
    // h = 5; c = -1 (0xFFFFFFFF): h ^= (5 >> 2) + (5 << 5) + c = 1 + 160 - 1, so 5 ^ 160.
    EXPECT_EQ(StrDic::Hash("\xff"), 165u);
    // 'a' = 97: 5 ^ (1 + 160 + 97).
    EXPECT_EQ(StrDic::Hash("a"), 5u ^ 258u);
    EXPECT_EQ(StrDic::Hash(""), 5u);
}

TEST(StrDic, FindsKeysWithHighBytesAndRefusesKeysThatDoNotFitTheirLengthByte) {
    StrDic dic;
    // The last key has 255 bytes, the largest length one byte can hold.
    const std::vector<std::string> keys = {"W0_中文", "\x80\xff", "ü", std::string(255, 'x')};
    for (size_t i = 0; i < keys.size(); ++i) dic.Insert(keys[i], static_cast<int32_t>(i));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(dic.Lookup(keys[i]), i) << i;
    EXPECT_EQ(dic.Insert("", 9), -1);
    EXPECT_EQ(dic.Insert(std::string(256, 'x'), 9), -1);
    EXPECT_EQ(dic.Lookup(std::string(256, 'x')), -1);
    EXPECT_EQ(dic.entry_count, keys.size());
}

TEST(StrDic, WalksBucketsUpwardAndEachBucketInInsertionOrder) {
    StrDic dic;
    std::vector<std::string> keys;
    // Forty entries lead to 32 buckets, the last doubling coming at the 33rd, so some buckets must
    // hold several keys.
    for (int i = 0; i < 40; ++i) keys.push_back("feature" + std::to_string(i * 7));
    for (size_t i = 0; i < keys.size(); ++i) dic.Insert(keys[i], static_cast<int32_t>(i));
    // The order the hash rule gives: by bucket (hash modulo the bucket count), then by insertion.
    std::vector<std::pair<uint64_t, int32_t>> expected;
    for (size_t i = 0; i < keys.size(); ++i) {
        expected.emplace_back(StrDic::Hash(keys[i]) % dic.BucketCount(), static_cast<int32_t>(i));
    }
    // Numbers were given in insertion order, so sorting the pairs orders equal buckets by
    // insertion.
    std::sort(expected.begin(), expected.end());
    std::vector<std::pair<uint64_t, int32_t>> walked;
    dic.Walk([&](std::string_view key, int32_t number) {
        EXPECT_EQ(key, keys[number]);
        walked.emplace_back(StrDic::Hash(key) % dic.BucketCount(), number);
    });
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(dic.low_bucket, expected.front().first);
    EXPECT_EQ(dic.high_bucket, expected.back().first);
}

TEST(StrDic, ClearLeavesTheGivenBucketsEmpty) {
    StrDic dic;
    for (int i = 0; i < 10; ++i) dic.Insert(std::to_string(i), i);
    dic.Clear(1);
    EXPECT_EQ(dic.entry_count, 0u);
    EXPECT_EQ(dic.BucketCount(), 1u);
    EXPECT_EQ(dic.Lookup("3"), -1);
    int visited = 0;
    dic.Walk([&](std::string_view, int32_t) { ++visited; });
    EXPECT_EQ(visited, 0);
    // Numbering starts again at 0, because the entry count was reset too.
    EXPECT_EQ(dic.Insert("3", 0), 0);
}

}  // namespace
