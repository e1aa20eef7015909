#include "markup/compact_trie.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "trie_util.h"

namespace {

struct ImageCase {
    const char* image;
    const char* keys;
    int width;
    bool wide;
};

class TrieImageTest : public testing::TestWithParam<ImageCase> {};

TEST_P(TrieImageTest, FindsEveryKeyWithItsValueAndNothingElse) {
    const ImageCase& c = GetParam();
    const CompactTrie trie = LoadTrie(TrieImage(c.image));
    EXPECT_EQ(trie.UnitWidth(), c.width);
    EXPECT_EQ(trie.WideCells(), c.wide);

    const auto keys = TrieKeys(c.keys);
    std::set<std::vector<uint32_t>> present;
    for (const auto& [key, value] : keys) {
        int32_t status = -1;
        EXPECT_EQ(FindUnits(trie, KeyUnits(key, c.width), &status), value) << key;
        EXPECT_EQ(status, 0);
        present.insert(KeyUnits(key, c.width));
    }
    // Every proper prefix and one-unit extension of a key that is no key itself is absent.
    for (const auto& [key, value] : keys) {
        std::vector<uint32_t> units = KeyUnits(key, c.width);
        std::vector<std::vector<uint32_t>> probes;
        for (std::size_t n = 0; n < units.size(); ++n) {
            probes.emplace_back(units.begin(), units.begin() + n);
        }
        for (uint32_t extra : {uint32_t{'q'}, uint32_t{0}, uint32_t{0xFF}}) {
            probes.push_back(units);
            probes.back().push_back(extra);
        }
        for (const auto& probe : probes) {
            if (present.count(probe)) continue;
            int32_t status = -1;
            EXPECT_EQ(FindUnits(trie, probe, &status), -1) << key << " probe of " << probe.size();
            EXPECT_EQ(status, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, TrieImageTest,
                         testing::Values(ImageCase{"words_utf8", "words.keys", 1, true},
                                         ImageCase{"words_utf8_narrow", "words.keys", 1, false},
                                         ImageCase{"words_utf16", "words.keys", 2, true},
                                         ImageCase{"words_utf16_narrow", "words.keys", 2, false},
                                         ImageCase{"words_utf32", "words.keys", 4, false},
                                         ImageCase{"comma_utf16", "comma.keys", 2, false},
                                         ImageCase{"comma_utf8", "comma.keys", 1, true},
                                         ImageCase{"comma_utf32", "comma.keys", 4, true},
                                         ImageCase{"small_wide", "small.keys", 1, true},
                                         ImageCase{"small_narrow", "small.keys", 1, false}),
                         [](const auto& info) { return std::string(info.param.image); });

TEST(CompactTrieTest, NarrowAndWideCellsReadAlike) {
    const CompactTrie wide = LoadTrie(TrieImage("words_utf16"));
    const CompactTrie narrow = LoadTrie(TrieImage("words_utf16_narrow"));
    ASSERT_EQ(wide.CellCount(), narrow.CellCount());
    EXPECT_EQ(wide.BaseIndex(), narrow.BaseIndex());
    for (int32_t i = 0; i < wide.CellCount(); ++i) {
        ASSERT_EQ(wide.Cells()[i].Base, narrow.Cells()[i].Base) << i;
        ASSERT_EQ(wide.Cells()[i].Check, narrow.Cells()[i].Check) << i;
    }
}

TEST(CompactTrieTest, ReadsFromTheCurrentPositionAndStopsAtTheBlockEnd) {
    const std::string image = TrieImage("small_wide");
    FilePtr file = FileWith("prefix" + image + "after");
    std::fseek(file.get(), 6, SEEK_SET);
    CompactTrie trie;
    int32_t status = -1;
    EXPECT_EQ(trie.Read(file.get(), &status), 0);
    EXPECT_EQ(status, 0);
    char rest[6] = {};
    EXPECT_EQ(std::fread(rest, 1, 5, file.get()), 5u);
    EXPECT_STREQ(rest, "after");
}

TEST(CompactTrieTest, HandMadeBlocksFollowTheCellModel) {
    int32_t status = -1;
    // The empty key ends at the root when the root's cell holds a negative base.
    const CompactTrie root_key = LoadTrie(TrieBlock(true, 1, 0, {{0, 0}, {~41, 0}}));
    EXPECT_EQ(root_key.Find("", 0, &status), 41);
    EXPECT_EQ(status, 0);
    const CompactTrie no_root_key = LoadTrie(TrieBlock(true, 1, 0, {{0, 0}, {5, 0}}));
    EXPECT_EQ(no_root_key.Find("", 0, &status), -1);

    // A narrow field FF FF FF is -1, so the empty key's value is 0; 7F FF FF stays positive.
    const CompactTrie narrow = LoadTrie(TrieBlock(false, 1, 0, {{0, 0}, {-1, 0}, {0x7FFFFF, 1}}));
    EXPECT_EQ(narrow.Cells()[1].Base, -1);
    EXPECT_EQ(narrow.Cells()[2].Base, 0x7FFFFF);
    EXPECT_EQ(narrow.Find("", 0, &status), 0);
    const CompactTrie negative = LoadTrie(TrieBlock(false, 1, 0, {{0, 0}, {-0x800000, 0}}));
    EXPECT_EQ(negative.Cells()[1].Base, -0x800000);

    // An empty trie is valid and holds nothing.
    const CompactTrie empty = LoadTrie(TrieBlock(true, 2, 0, {}));
    EXPECT_EQ(empty.CellCount(), 0);
    EXPECT_EQ(empty.Find(u"a", 1, &status), -1);
    EXPECT_EQ(status, 0);

    // A null key is refused.
    EXPECT_EQ(root_key.Find(nullptr, 0, &status), -1);
    EXPECT_EQ(status, 1);
}

TEST(CompactTrieTest, StatesOutsideTheCellsAreAbsent) {
    int32_t status = -1;
    // 'a' (0x61) from the root leads to position 0x63, whose base points far past the cells.
    std::vector<CompactTrie::Cell> cells(0x64);
    cells[0x63] = {0x7FFFFFF0, 1};
    const CompactTrie far = LoadTrie(TrieBlock(true, 1, 0, cells));
    EXPECT_EQ(far.Find("a", 1, &status), -1);
    EXPECT_EQ(far.Find("ab", 2, &status), -1);
    // A base index above the root: the root's transitions below it are refused, and an end
    // state at or below the base index is absent.
    const CompactTrie above = LoadTrie(TrieBlock(true, 1, 0x70, cells));
    EXPECT_EQ(above.Find("a", 1, &status), -1);
    // 'a' leads to state 0x62, the base index itself, whose cell holds a negative base.
    const CompactTrie base_index_end = LoadTrie(TrieBlock(true, 1, 0x62, {{-7, 0}, {0x62, 1}}));
    EXPECT_EQ(base_index_end.Find("a", 1, &status), -1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(base_index_end.ValueAt(0x62), 6);
    // Negative units of width 4 wrap and find nothing.
    const CompactTrie wide_units = LoadTrie(TrieBlock(true, 4, 0, {{0, 0}, {~3, 1}}));
    const int32_t minus_one = -1;
    EXPECT_EQ(wide_units.Find(&minus_one, 1, &status), -1);
}

TEST(CompactTrieTest, NullFileIsStatusOne) {
    CompactTrie trie;
    int32_t status = -1;
    EXPECT_EQ(trie.Read(nullptr, &status), 1);
    EXPECT_EQ(status, 1);
}

// Every truncation of a good image fails with 16 and leaves no cells.
TEST(CompactTrieTest, RefusesEveryTruncation) {
    for (const char* name : {"small_wide", "small_narrow"}) {
        const std::string image = TrieImage(name);
        ASSERT_GT(image.size(), 13u);
        for (std::size_t length = 0; length < image.size(); ++length) {
            CompactTrie trie = LoadTrie(image);  // a trie that held cells before
            int32_t status = -1;
            EXPECT_EQ(trie.Read(FileWith(image.substr(0, length)).get(), &status), 16)
                << name << " cut at " << length;
            EXPECT_EQ(status, 16);
            EXPECT_EQ(trie.CellCount(), 0);
        }
    }
}

TEST(CompactTrieTest, RefusesBadHeaderFields) {
    const std::string image = TrieImage("small_narrow");
    const int32_t count = LoadTrie(image).CellCount();
    const auto with_field = [&](std::size_t offset, int32_t value) {
        std::string corrupt = image;
        corrupt.replace(offset, 4, Int32Bytes(value));
        return corrupt;
    };
    struct Case {
        const char* label;
        std::string block;
    };
    const Case cases[] = {
        {"width 0", with_field(1, 0)},
        {"width 3", with_field(1, 3)},
        {"width 8", with_field(1, 8)},
        {"width -1", with_field(1, -1)},
        {"one cell too many", with_field(9, count + 1)},
        {"largest count", with_field(9, INT32_MAX)},
        {"negative count", with_field(9, -1)},
        {"lowest count", with_field(9, INT32_MIN)},
        // Narrow cells read as wide ones need a third more bytes than there are.
        {"narrow read as wide", std::string(1, '\x01') + image.substr(1)},
    };
    for (const Case& c : cases) {
        CompactTrie trie;
        int32_t status = -1;
        EXPECT_EQ(trie.Read(FileWith(c.block).get(), &status), 16) << c.label;
        EXPECT_EQ(trie.CellCount(), 0) << c.label;
    }
}

// The cell model walked directly over a trie's cells, as the reference for damaged tries: the
// value of `units`, or -1 when a step leaves the cells or finds another check. `read` collects the
// index of every cell the walk looks at.
int32_t WalkCells(const CompactTrie& trie, const std::vector<uint32_t>& units,
                  std::set<int64_t>* read) {
    const std::vector<CompactTrie::Cell>& cells = trie.Cells();
    const int64_t base_index = trie.BaseIndex();
    const auto cell_at = [&](uint32_t position) -> const CompactTrie::Cell* {
        const int64_t index = int64_t{position} - base_index;
        if (index < 0 || index >= static_cast<int64_t>(cells.size())) return nullptr;
        read->insert(index);
        return &cells[index];
    };
    uint32_t state = CompactTrie::kRootState;
    for (const uint32_t unit : units) {
        const uint32_t position = state + unit + 1;
        const CompactTrie::Cell* cell = cell_at(position);
        if (cell == nullptr || static_cast<uint32_t>(cell->Check) != state) return -1;
        state = static_cast<uint32_t>(cell->Base);
    }
    if (int64_t{state} <= base_index) return -1;  // the base index's own cell ends no key
    const CompactTrie::Cell* end = cell_at(state);
    return end != nullptr && end->Base < 0 ? ~end->Base : -1;
}

// Whatever the cells hold, a lookup gives what the cell model gives: the key's own value while
// its walk reads only undamaged cells, otherwise the value of wherever the damaged cells lead,
// or absent.
TEST(CompactTrieTest, CorruptCellsGiveWhatTheCellModelGives) {
    const std::string image = TrieImage("words_utf8");
    const CompactTrie intact = LoadTrie(image);
    const auto keys = TrieKeys("words.keys");
    std::mt19937 random(20240611);
    int kept = 0;
    int changed = 0;
    for (int round = 0; round < 300; ++round) {
        std::string corrupt = image;
        for (int k = 0; k < 40; ++k) {
            std::uniform_int_distribution<std::size_t> offset(13, corrupt.size() - 1);
            corrupt[offset(random)] = static_cast<char>(random() & 0xFF);
        }
        const CompactTrie trie = LoadTrie(corrupt);
        ASSERT_EQ(trie.CellCount(), intact.CellCount());
        for (const auto& [key, value] : keys) {
            const std::vector<uint32_t> units = KeyUnits(key, 1);
            std::set<int64_t> intact_cells;
            ASSERT_EQ(WalkCells(intact, units, &intact_cells), value) << key;
            bool damaged = false;
            for (const int64_t i : intact_cells) {
                const CompactTrie::Cell& a = intact.Cells()[i];
                const CompactTrie::Cell& b = trie.Cells()[i];
                damaged = damaged || a.Base != b.Base || a.Check != b.Check;
            }
            std::set<int64_t> corrupt_cells;
            const int32_t expected = damaged ? WalkCells(trie, units, &corrupt_cells) : value;
            int32_t status = -1;
            EXPECT_EQ(FindUnits(trie, units, &status), expected) << key << " round " << round;
            EXPECT_EQ(status, 0);
            ++(damaged ? changed : kept);
        }
    }
    // Both kinds of key occur, so both expectations were put to the test.
    EXPECT_GT(kept, 0);
    EXPECT_GT(changed, 0);
}

}  // namespace
