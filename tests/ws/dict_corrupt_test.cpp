// Every dictionary the tool makes, cut at every length, with each header field corrupted and with
// seeded random byte flips: each load gives its code, and no lookup reads outside the file (run
// under the sanitizers).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

using ws_test::kDicts;
// Probe runs each word through every lookup, so hits and misses both get exercised; the strings
// are UTF-8, which getWordId takes as they are.
const char* const kWords[] = {"中", "中国", "中国人", "人民", "abc", "李", "行", "x1", "不在"};

// Every lookup that hands out a record, over the words of the fixtures.
void Probe(const DATDict& dict) {
    // Nothing here is asserted, because the results depend on the damage; a read outside the file
    // has to show up as a sanitizer report.
    const ValueParser parser;
    for (const char* word : kWords) {
        // The id goes on unchecked to wordRecord, parse, getAllpinyin and getValue, so the id of a
        // miss exercises them too.
        const int id = dict.getWordId(word, uint32_t(std::strlen(word)));
        const std::u16string units = EncodeConverter::utf8ToUtf16(word);
        int matched = 0;
        // matchLongest counts in 16-bit units while matchAll below counts in bytes: "中国" is 2
        // units here and 4 bytes there.
        dict.matchLongest(reinterpret_cast<const uint16_t*>(units.data()), uint32_t(units.size()),
                          &matched);
        TrieBase::MatchInfo out[8];
        dict.matchAll(reinterpret_cast<const char*>(units.data()), uint32_t(units.size() * 2), out,
                      8);
        const char* record = dict.wordRecord(id);
        CoreDictWord decoded;
        // Only a result of 0 means decoded was filled in, so its pointers and counts must not be
        // used otherwise.
        if (parser.parse(id, record, &decoded) == 0) {
            // Touch every byte the decoded word points at.
            volatile char sink = 0;
            // The volatile sink keeps the compiler from dropping reads whose values are never
            // used.
            for (int i = 0; i < decoded.textLength; ++i) sink = sink + decoded.text[i];
            for (int i = 0; i < decoded.pairCount2; ++i) sink = sink + char(decoded.pairs2[i].id);
        }
        std::string pinyin;
        std::string pos;
        parser.getAllpinyin(id, record, pinyin, pos);
        const char* value = nullptr;
        float weight = 0;
        const int length = dict.getValue(id, &value, &weight);
        if (length > 0) {
            // Reading the last byte is enough to catch a value that runs past the end of the
            // buffer; the length check above keeps the index from going negative.
            volatile char sink = value[length - 1];
            (void)sink;
        }
    }
}

// Loads the first length bytes of a buffer that really holds size bytes and returns the load code.
// With probe set, the lookups run whatever that code is, so a dictionary that refused its data is
// queried as well.
int LoadCut(char* buffer, size_t size, size_t length, bool probe) {
    ws_test::PoisonedTail poisoned(buffer, length, size);
    // Declared after poisoned, so the dictionary is destroyed first and its destructor still runs
    // with the tail guarded.
    DATDict dict;
    const int code = dict.loadDict(buffer, uint32_t(length));
    if (probe) Probe(dict);
    return code;
}

const char* const kFiles[] = {"core.dict", "user.dict"};

TEST(DictCorruptionTest, EveryCutIsRefused) {
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::string bytes = ws_test::ReadFile(kDicts / name);
        std::vector<char> buffer(bytes.begin(), bytes.end());
        // The uncut file must load first; otherwise the refusals below would prove nothing about
        // the cuts.
        EXPECT_EQ(LoadCut(buffer.data(), buffer.size(), buffer.size(), true), 0);
        for (size_t length = 0; length < bytes.size(); ++length) {
            // Every length is loaded, but only multiples of 4099 are probed, starting with 0, 4099
            // and 8198, which limits the cost of the lookups.
            const int code = LoadCut(buffer.data(), buffer.size(), length, length % 4099 == 0);
            ASSERT_TRUE(code == -1 || code == -4) << length << " " << code;
        }
    }
}

TEST(DictCorruptionTest, CorruptedHeaderFieldsGiveTheirCodes) {
    const int32_t values[] = {INT_MIN, -1, 0, 1, 2, 1023, 1024, 1025, 70000, INT_MAX};
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::string bytes = ws_test::ReadFile(kDicts / name);
        // These are the six 32-bit fields between the 32-byte version and the end of the 56-byte
        // header. Each case starts from a fresh copy, so only one field is wrong at a time.
        for (size_t at : {32, 36, 40, 44, 48, 52}) {
            for (int32_t value : values) {
                std::vector<char> buffer(bytes.begin(), bytes.end());
                std::memcpy(buffer.data() + at, &value, 4);
                const int code = LoadCut(buffer.data(), buffer.size(), buffer.size(), true);
                // A code of 0 is allowed, since a value can equal the one already stored or do no
                // harm.
                EXPECT_TRUE(code == 0 || code == -1 || code == -4) << at << " " << value;
            }
        }
        // The version: without a NUL in its field the version stays as it was.
        std::vector<char> buffer(bytes.begin(), bytes.end());
        std::memset(buffer.data(), 'v', 32);
        DATDict dict;
        // Set before the load, so that a version overwritten by the unterminated field would be
        // noticed.
        dict.setVersion("kept");
        EXPECT_EQ(dict.loadDict(buffer.data(), uint32_t(buffer.size())), 0);
        EXPECT_STREQ(dict.version(), "kept");
    }
}

// Named damage to each part of a dictionary file, loaded from its path: the line names the file,
// the byte where the refused part begins and what is wrong there.
TEST(DictCorruptionTest, RefusalsNameTheByteAndWhatIsWrong) {
    const std::string bytes = ws_test::ReadFile(kDicts / "core.dict");
    const auto word = [&bytes](size_t at) {
        int32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    const auto with = [&bytes](size_t at, int32_t value) {
        std::string damaged = bytes;
        std::memcpy(damaged.data() + at, &value, 4);
        return damaged;
    };
    const auto flipped = [&bytes](size_t at) {
        std::string damaged = bytes;
        // Flipping one bit always changes the byte, for example "D" (0x44) to "d" (0x64), which is
        // enough to break a magic text.
        damaged[at] ^= 0x20;
        return damaged;
    };
    // The layout: header, value area, then the double trie's header and tail, the left trie and
    // the right trie, each a header and its cells.
    const size_t size = bytes.size();
    const int32_t area = word(32);
    // Each offset builds on the one before: 56 header bytes plus the value area, then 36 plus 8
    // per tail entry, then 40 plus 8 per left cell.
    const size_t trie = 56 + size_t(area);
    const size_t left = trie + 36 + 8 * size_t(word(trie + 32));
    const size_t right = left + 40 + 8 * size_t(word(left + 4));
    const int32_t rightCells = word(right + 4);
    // If the computed layout did not end exactly at the end of the file, every offset used below
    // would be wrong.
    ASSERT_EQ(right + 40 + 8 * size_t(rightCells), size);
    const auto at = [](size_t byte, const std::string& what) {
        return "at byte " + std::to_string(byte) + ": " + what;
    };
    // The count of 1 << 28 cells needs 2147483648 bytes, one more than a 32-bit int can hold, so
    // the message also checks that the size does not overflow.
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {bytes.substr(0, 30), at(0, "the header needs 56 bytes, 30 remain")},
        {with(32, 1 << 30),
         at(32, "the value area of 1073741824 bytes does not fit in the file of " +
                    std::to_string(size) + " bytes")},
        {with(36, 0),
         at(36, "the value area has 0 bytes in use, not 1 to " + std::to_string(area))},
        {flipped(trie), at(trie, "the double trie lacks its magic text \"DoubleTrie V1.0.0\"")},
        {with(trie + 32, -1), at(trie, "the double trie has a tail count of -1")},
        {flipped(left + 8), at(left, "the left trie lacks its magic text \"DADLTrie V1.0.0\"")},
        {with(left + 4, 1 << 28),
         at(left, "the left trie's 268435456 cells need 2147483648 bytes, " +
                      std::to_string(size - left - 40) + " remain")},
        {bytes.substr(0, right + 20),
         at(right, "the right trie's header needs 40 bytes, 20 remain")},
        {bytes.substr(0, size - 8),
         at(right, "the right trie's " + std::to_string(rightCells) + " cells need " +
                       std::to_string(8 * rightCells) + " bytes, " +
                       std::to_string(8 * rightCells - 8) + " remain")},
    };
    ws_test::TempDir temp;
    for (const auto& [damaged, why] : cases) {
        const std::string path = temp.Write("damaged.dict", damaged);
        DATDict dict;
        testing::internal::CaptureStderr();
        EXPECT_NE(dict.loadDict(path.c_str()), 0) << why;
        // The whole captured output is compared, so any extra line fails too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file " + path + " has bad content " + why + "\n");
    }
}

TEST(DictCorruptionTest, RandomByteFlipsStayInside) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(20);
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::string bytes = ws_test::ReadFile(kDicts / name);
        int32_t dataMax;
        std::memcpy(&dataMax, bytes.data() + 32, 4);
        for (int round = 0; round < 1500; ++round) {
            std::vector<char> buffer(bytes.begin(), bytes.end());
            for (int flips = 1 + random() % 3; flips > 0; --flips) {
                // Most flips land in the header, the records and the start of the trie.
                const size_t span = round % 3 == 0 ? buffer.size() : size_t(56 + dataMax + 200);
                // The span can exceed a small file, hence the minimum. A new byte may equal the
                // old one, so a round can leave the file intact and load with 0.
                buffer[random() % std::min(span, buffer.size())] = char(random());
            }
            const int code = LoadCut(buffer.data(), buffer.size(), buffer.size(), true);
            ASSERT_TRUE(code == 0 || code == -1 || code == -4) << code;
        }
    }
}

}  // namespace
}  // namespace ws
