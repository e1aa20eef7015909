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
const char* const kWords[] = {"中", "中国", "中国人", "人民", "abc", "李", "行", "x1", "不在"};

// Every lookup that hands out a record, over the words of the fixtures.
void Probe(const DATDict& dict) {
    const ValueParser parser;
    for (const char* word : kWords) {
        const int id = dict.getWordId(word, uint32_t(std::strlen(word)));
        const std::u16string units = EncodeConverter::utf8ToUtf16(word);
        int matched = 0;
        dict.matchLongest(reinterpret_cast<const uint16_t*>(units.data()), uint32_t(units.size()),
                          &matched);
        TrieBase::MatchInfo out[8];
        dict.matchAll(reinterpret_cast<const char*>(units.data()), uint32_t(units.size() * 2), out,
                      8);
        const char* record = dict.wordRecord(id);
        CoreDictWord decoded;
        if (parser.parse(id, record, &decoded) == 0) {
            // Touch every byte the decoded word points at.
            volatile char sink = 0;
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
            volatile char sink = value[length - 1];
            (void)sink;
        }
    }
}

int LoadCut(char* buffer, size_t size, size_t length, bool probe) {
    ws_test::PoisonedTail poisoned(buffer, length, size);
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
        EXPECT_EQ(LoadCut(buffer.data(), buffer.size(), buffer.size(), true), 0);
        for (size_t length = 0; length < bytes.size(); ++length) {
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
        for (size_t at : {32, 36, 40, 44, 48, 52}) {
            for (int32_t value : values) {
                std::vector<char> buffer(bytes.begin(), bytes.end());
                std::memcpy(buffer.data() + at, &value, 4);
                const int code = LoadCut(buffer.data(), buffer.size(), buffer.size(), true);
                EXPECT_TRUE(code == 0 || code == -1 || code == -4) << at << " " << value;
            }
        }
        // The version: without a NUL in its field the version stays as it was.
        std::vector<char> buffer(bytes.begin(), bytes.end());
        std::memset(buffer.data(), 'v', 32);
        DATDict dict;
        dict.setVersion("kept");
        EXPECT_EQ(dict.loadDict(buffer.data(), uint32_t(buffer.size())), 0);
        EXPECT_STREQ(dict.version(), "kept");
    }
}

TEST(DictCorruptionTest, RandomByteFlipsStayInside) {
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
                buffer[random() % std::min(span, buffer.size())] = char(random());
            }
            const int code = LoadCut(buffer.data(), buffer.size(), buffer.size(), true);
            ASSERT_TRUE(code == 0 || code == -1 || code == -4) << code;
        }
    }
}

}  // namespace
}  // namespace ws
