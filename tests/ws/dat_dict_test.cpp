// The dictionary file: the tool's output mapped and looked up, rewritten byte for byte, laid out
// by hand once, and the loader's and writer's codes.
#include "externals/vived_eviv/src/dat_dict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/new_word_type.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

using ws_test::kDicts;
using ws_test::U16;
using ws_test::Units;

// Copies the bytes out instead of casting a pointer, because fields of the file need not be
// aligned: the float at offset 57, for example. Nothing checks the range, so offset plus the size
// of T must lie within bytes.
template <typename T>
T At(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Serializes a word record without pairs: 10 header bytes followed by the text, so "n;zhong1"
// gives 18 bytes. The text length is stored in 16 bits, which limits what a caller may pass.
std::string WordRecord(const std::string& text, uint32_t typeBits = 0, float freq = 1.0f) {
    CoreDictWord word;
    word.freq = freq;
    word.typeBits = typeBits;
    word.text = text.data();
    word.textLength = uint16_t(text.size());
    std::string record(10 + text.size(), '\0');
    uint32_t size = 0;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
    // function that returns a string.
    EXPECT_EQ(ValueParser().serialize(word, record.data(), uint32_t(record.size()), &size), 0);
    record.resize(size);
    return record;
}

TEST(DatDictTest, ToolMadeDictionaryMapsAndAnswers) {
    DATDict dict;
    ASSERT_EQ(dict.loadDict((kDicts / "core.dict").c_str()), 0);
    EXPECT_TRUE(dict.loaded());
    EXPECT_STREQ(dict.version(), "lorvane ws_dict 1.0");
    EXPECT_EQ(dict.getTotalWordCount(), 13);
    // Counted in bytes of UTF-16, not in units or UTF-8 bytes: the three units of 中国人 make 6.
    EXPECT_EQ(dict.getMaxKeyLen(), 6u);

    const int china = dict.getWordId("中国", 6);
    EXPECT_GE(china, 1);
    // The char overload takes UTF-8 and a byte count, this one UTF-16 and a unit count. Both must
    // reach the same key, so they give the same id.
    EXPECT_EQ(dict.getWordId(Units(U16("中国")), 2), china);
    EXPECT_EQ(dict.getWordId("中国人民", 12), -100);  // only a prefix is stored
    EXPECT_EQ(dict.getWordId("民", 3), -100);
    EXPECT_EQ(dict.getWordId("\x80", 1), -100);  // converts to unit 0
    // An empty key has its own code, apart from the -100 of a key that isn't stored.
    EXPECT_EQ(dict.getWordId("", 0), -10);

    CoreDictWord word;
    ValueParser parser;
    ASSERT_EQ(parser.parse(china, dict.wordRecord(china), &word), 0);
    EXPECT_EQ(word.wordId, china);
    EXPECT_FLOAT_EQ(word.freq, 100);
    // The text is taken with its length, as the record's size and not a terminating NUL marks its
    // end.
    EXPECT_EQ(std::string(word.text, word.textLength), "n;zhong1 guo2::ns=1");
    const int li = dict.getWordId("李", 3);
    ASSERT_EQ(parser.parse(li, dict.wordRecord(li), &word), 0);
    EXPECT_EQ(word.typeBits, kNewWordNr | kNewWordNrChn);
    float freq = 0;
    uint32_t typeBits = 0;
    parser.getFreqProp(dict.wordRecord(li), &freq, &typeBits);
    EXPECT_EQ(typeBits, kNewWordNr);  // the origin bits are not part of it
    EXPECT_FLOAT_EQ(freq, 7);

    // The longest stored word that starts the text, in units.
    int matched = -1;
    const std::u16string text = U16("中国人民");
    EXPECT_EQ(dict.matchLongest(Units(text), 4, &matched), dict.getWordId("中国人", 9));
    EXPECT_EQ(matched, 3);
    // No match is 0 here, not the -100 of getWordId, and the matched length is set to 0 as well.
    EXPECT_EQ(dict.matchLongest(Units(U16("民")), 1, &matched), 0);
    EXPECT_EQ(matched, 0);
    TrieBase::MatchInfo out[4];
    // This length is in bytes: 8 for four units. The three matches are the stored prefixes of one,
    // two and three units, shortest first. lastByte is the index of a match's final byte, so 中国
    // ends at 3 and (3 + 1) / 2 gives 2 units.
    ASSERT_EQ(dict.matchAll(reinterpret_cast<const char*>(text.data()), 8, out, 4), 3);
    EXPECT_EQ((out[1].lastByte + 1) / 2, 2);
    EXPECT_EQ(out[1].value, china);
    EXPECT_EQ(dict.match(reinterpret_cast<const char*>(text.data()), 4), dict.wordRecord(china));
    // An id is an offset into the data area, and valid ones run from 1 to dataLen - 1. Both ends
    // outside that range must give null.
    EXPECT_EQ(dict[0u], nullptr);
    EXPECT_EQ(dict[uint32_t(dict.getDataLen())], nullptr);

    // Mapped dictionaries take no words.
    const std::string record = WordRecord("NULL");
    EXPECT_EQ(dict.add(Units(U16("新")), 1, record.data(), uint32_t(record.size())), 0);
    EXPECT_EQ(dict.getWordId("新", 3), -100);
}

TEST(DatDictTest, TheSameTableGivesTheSameBytesAndARewriteKeepsThem) {
    const std::string original = ws_test::ReadFile(kDicts / "core.dict");
    // Without this check two empty files would pass as equal.
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(ws_test::ReadFile(kDicts / "core.again.dict"), original);

    DATDict dict;
    ASSERT_EQ(dict.loadDict((kDicts / "core.dict").c_str()), 0);
    ws_test::TempDir temp;
    const std::string path = (temp.path() / "rewritten.dict").string();
    ASSERT_EQ(dict.writeDict(path.c_str()), 0);
    EXPECT_EQ(ws_test::ReadFile(path), original);

    DATDict again;
    ASSERT_EQ(again.loadDict(path.c_str()), 0);
    EXPECT_EQ(again.getWordId("人民", 6), dict.getWordId("人民", 6));
    EXPECT_EQ(again.getTotalFreq(), dict.getTotalFreq());
}

TEST(DatDictTest, OneWordFileIsLaidOutAsDocumented) {
    DATDict dict;
    // The size follows from the layout checked below: 4 bytes of freq, 2 of length, 1 of type and
    // 3 zero bytes, then the 8 of the text.
    const std::string record = WordRecord("n;zhong1", kNewWordLet, 2.5f);
    ASSERT_EQ(record.size(), 18u);
    // The first record gets id 1, because ids are offsets and byte 0 of the data is reserved.
    EXPECT_EQ(dict.add(Units(U16("中")), 1, record.data(), uint32_t(record.size())), 1);
    dict.setVersion("v1");
    dict.setTotalWordCount(1);
    dict.setTotalFreq(2.5);
    ws_test::TempDir temp;
    const std::string path = (temp.path() / "one.dict").string();
    ASSERT_EQ(dict.writeDict(path.c_str()), 0);
    const std::string bytes = ws_test::ReadFile(path);

    // The header takes 56 bytes: a NUL-padded version of 32, four 4-byte fields at 32 to 44 and a
    // double at 48. The data area starts right after it, so a record's place in the file is 56
    // plus its id.
    EXPECT_EQ(bytes.substr(0, 32), std::string("v1") + std::string(30, '\0'));
    EXPECT_EQ(At<uint32_t>(bytes, 32), 1024u);  // dataMax: one growth step
    EXPECT_EQ(At<int32_t>(bytes, 36), 19);      // dataLen: 1 + the record
    EXPECT_EQ(At<uint32_t>(bytes, 40), 2u);     // maxKeyLen: one UTF-16 unit
    EXPECT_EQ(At<int32_t>(bytes, 44), 1);
    EXPECT_EQ(At<double>(bytes, 48), 2.5);
    EXPECT_EQ(bytes[56], '\0');              // offset 0 is never a record
    EXPECT_EQ(At<float>(bytes, 57), 2.5f);   // freq
    EXPECT_EQ(At<uint16_t>(bytes, 61), 18);  // recordLength
    EXPECT_EQ(bytes[63], 1);                 // typeByte: LET
    EXPECT_EQ(bytes.substr(64, 3), std::string(3, '\0'));
    EXPECT_EQ(bytes.substr(67, 8), "n;zhong1");
    // The whole capacity is written, not just the part in use: 56 + 19 = 75 is the first unused
    // byte, and 1024 - 19 = 1005 zeros follow.
    EXPECT_EQ(bytes.substr(75, 1024 - 19), std::string(1024 - 19, '\0'));  // zero-filled
    // The trie starts after dataMax bytes, not after dataLen, here at 1080. The length 18 includes
    // the NUL that ends the magic.
    EXPECT_EQ(bytes.substr(56 + 1024, 18), std::string("DoubleTrie V1.0.0", 18));
}

TEST(DatDictTest, LoaderAndWriterCodes) {
    const std::string good = ws_test::ReadFile(kDicts / "core.dict");
    const uint32_t dataMax = At<uint32_t>(good, 32);
    struct Case {
        const char* name;
        std::string image;
        int code;
    };
    // Returns a copy of the good image with one 4-byte header field replaced, so a case fails for
    // that field alone.
    auto with = [&good](size_t offset, int32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    std::string badMagic = good;
    badMagic[56 + dataMax] = 'X';
    // Faults in the header or the data sizes give -1, faults in the trie -4. A dataMax equal to
    // the image size can't fit behind the 56 header bytes, and -1 reads as the largest unsigned
    // value. A dataLen of 0 is refused because the reserved first byte counts as used.
    const Case cases[] = {
        {"23 bytes", good.substr(0, 23), -1},
        {"55 bytes", good.substr(0, 55), -1},
        {"header only", good.substr(0, 56), -1},
        {"dataMax past the image", with(32, int32_t(good.size())), -1},
        {"negative dataMax", with(32, -1), -1},
        {"dataLen past dataMax", with(36, int32_t(dataMax) + 1), -1},
        {"dataLen 0", with(36, 0), -1},
        {"wrong trie magic", badMagic, -4},
        {"cut trie", good.substr(0, good.size() - 1), -4},
        {"whole", good, 0},
    };
    for (const Case& c : cases) {
        // The image is declared before the dictionary and so outlives it, which matters if the
        // dictionary keeps pointing into the buffer.
        std::vector<char> image(c.image.begin(), c.image.end());
        DATDict dict;
        EXPECT_EQ(dict.loadDict(image.data(), uint32_t(image.size())), c.code) << c.name;
        // A refused header must not leave its dataMax behind in the object.
        if (c.code == -1 && image.size() >= 56) {
            EXPECT_EQ(dict.getDataMax(), 0u) << c.name;
        }
        // After a failed load a lookup must still answer "not found" instead of following a
        // half-loaded trie.
        if (c.code != 0) {
            EXPECT_EQ(dict.getWordId("中国", 6), -100) << c.name;
        }
    }
    DATDict magic;
    EXPECT_EQ(magic.loadDict(badMagic.data(), uint32_t(badMagic.size())), -4);
    EXPECT_STREQ(magic.getTrieErr(), "Magic check failed");

    DATDict missing;
    EXPECT_EQ(missing.loadDict("/nonexistent/lorvane.dict"), -1);

    // Writing: no version, a present key, a version too long, an unwritable place.
    DATDict dict;
    const std::string record = WordRecord("x");
    const std::u16string key = U16("词");
    const int id = dict.add(Units(key), 1, record.data(), uint32_t(record.size()));
    EXPECT_EQ(id, 1);
    const int32_t dataLen = dict.getDataLen();
    // A refused duplicate must not append its record either, hence the unchanged dataLen on the
    // next line.
    EXPECT_EQ(dict.add(Units(key), 1, record.data(), uint32_t(record.size())), -11);
    EXPECT_EQ(dict.getDataLen(), dataLen);
    // A null record gives 0 even though this key is present, so that answer takes precedence over
    // -11.
    EXPECT_EQ(dict.add(Units(key), 1, nullptr, 3), 0);
    EXPECT_EQ(dict.add(std::string(65, 'a').c_str(), 65, nullptr, nullptr, 0), -9);
    EXPECT_EQ(dict.add("", 0, nullptr, nullptr, 0), -10);
    FILE* sink = std::tmpfile();
    // This must run before setVersion below: -3 is the code for a dictionary that has no version
    // yet.
    EXPECT_EQ(dict.writeDict(sink), -3);
    std::fclose(sink);
    dict.setVersion("v1");
    // The version field is 32 bytes, so 32 characters would leave no room for a terminating NUL.
    dict.setVersion(std::string(32, 'x').c_str());  // too long: kept as it was
    EXPECT_STREQ(dict.version(), "v1");
    EXPECT_EQ(dict.writeDict("/nonexistent/out.dict"), -1);
    // /dev/full takes the buffered header and records, then refuses the trie.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // The header and data area, 56 + 1024 = 1080 bytes, fit in this buffer, so the device's
    // refusal shows only when the buffer is emptied. setvbuf has to come before any other
    // operation on the stream.
    std::setvbuf(full, nullptr, _IOFBF, 8192);
    EXPECT_EQ(dict.writeDict(full), -7);
    std::fclose(full);
}

// A dictionary without words (an empty user word list) writes a file that loads and finds
// nothing.
TEST(DatDictTest, ADictionaryWithoutWordsWritesAnImageThatLoads) {
    DATDict empty;
    // Needed even without words, as writing without a version fails with -3.
    empty.setVersion("v1");
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(empty.writeDict(sink), 0);
    // writeDict leaves the stream open and positioned at the end, so ftell gives the size of the
    // image. The rewind is also what allows a switch from writing to reading on the same stream.
    std::vector<char> image(static_cast<size_t>(std::ftell(sink)));
    std::rewind(sink);
    ASSERT_EQ(std::fread(image.data(), 1, image.size(), sink), image.size());
    std::fclose(sink);
    DATDict reloaded;
    ASSERT_EQ(reloaded.loadDict(image.data(), uint32_t(image.size())), 0);
    EXPECT_EQ(reloaded.getWordId("中国", 6), -100);
    EXPECT_EQ(reloaded.getTotalWordCount(), 0);
}

TEST(DatDictTest, WeightedRecordsAndTheirValues) {
    DATDict dict;
    const float weight = 0.25f;
    const int id = dict.add("ab", 2, &weight, "xyz", 3);
    ASSERT_GE(id, 1);
    const int unweighted = dict.add("cd", 2, nullptr, nullptr, 0);
    // Records are appended, so a later one has a higher offset and id.
    ASSERT_GT(unweighted, id);
    const char* value = nullptr;
    float read = 0;
    EXPECT_EQ(dict.getValue(id, &value, &read), 3);
    EXPECT_EQ(std::string(value, 3), "xyz");
    EXPECT_FLOAT_EQ(read, 0.25f);
    // A null weight reads back as 1, and an empty value sets the pointer to null while still
    // filling in the weight.
    EXPECT_EQ(dict.getValue(unweighted, &value, &read), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_FLOAT_EQ(read, 1.0f);
    // Ids outside 1 to dataLen - 1 also return 0 but leave the outputs alone; this marker tells
    // them from a valid empty value.
    value = "untouched";
    EXPECT_EQ(dict.getValue(0, &value, &read), 0);
    EXPECT_EQ(dict.getValue(-5, &value, &read), 0);
    EXPECT_EQ(dict.getValue(dict.getDataLen(), &value, &read), 0);
    EXPECT_STREQ(value, "untouched");
}

// A record that ends on the last byte in use (dataLen - 1) is read; with dataLen one smaller the
// same record reaches a byte past the data and is refused.
TEST(DatDictTest, ARecordEndingOnTheLastByteInUseIsReadAndOnePastIsRefused) {
    struct Case {
        const char* name;
        bool weighted;  // a weighted value (getValue), else a word record (wordRecord)
        std::string value;
    };
    const Case cases[] = {
        {"word record with its text", false, WordRecord("n;zhong1")},
        {"word record of its header alone", false, WordRecord("")},
        {"weighted value", true, "xyz"},
        {"weighted record without a value", true, ""},
    };
    for (const Case& c : cases) {
        DATDict made;
        const float weight = 0.5f;
        const int id =
            c.weighted ? made.add("ab", 2, &weight, c.value.data(), uint32_t(c.value.size()))
                       : made.add(Units(U16("中")), 1, c.value.data(), uint32_t(c.value.size()));
        ASSERT_EQ(id, 1) << c.name;
        made.setVersion("v1");
        FILE* sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        ASSERT_EQ(made.writeDict(sink), 0);
        std::vector<char> image(static_cast<size_t>(std::ftell(sink)));
        std::rewind(sink);
        ASSERT_EQ(std::fread(image.data(), 1, image.size(), sink), image.size());
        std::fclose(sink);
        int32_t dataLen;
        std::memcpy(&dataLen, image.data() + 36, 4);
        // One reserved byte, 8 bytes ahead of a weighted value, then the value: "xyz" gives 1 + 8
        // + 3 = 12 and fills bytes 1 to 11.
        ASSERT_EQ(dataLen, int32_t(1 + (c.weighted ? 8 : 0) + c.value.size())) << c.name;

        for (const int32_t shorter : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (shorter ? ", one byte past" : ", at the end"));
            const int32_t length = dataLen - shorter;
            // Only dataLen changes, so the image still loads and the refusal has to come from
            // reading the record. With "xyz" and a length of 11, byte 11 is no longer in use. The
            // length is derived from the saved dataLen, so the changes don't add up.
            std::memcpy(image.data() + 36, &length, 4);
            DATDict dict;
            ASSERT_EQ(dict.loadDict(image.data(), uint32_t(image.size())), 0);
            if (c.weighted) {
                const char* value = "untouched";
                float read = -1.0f;
                const int size = dict.getValue(id, &value, &read);
                if (shorter == 0) {
                    EXPECT_EQ(size, int(c.value.size()));
                    // For the empty value the size is 0 in both rounds; only the weight, 0.5
                    // against the untouched -1, shows that the record was read.
                    EXPECT_EQ(read, 0.5f);
                    if (size > 0) {
                        EXPECT_EQ(std::string(value, size_t(size)), c.value);
                    }
                } else {
                    EXPECT_EQ(size, 0);
                    EXPECT_EQ(read, -1.0f);
                    EXPECT_STREQ(value, "untouched");
                }
            } else if (shorter == 0) {
                const char* record = dict.wordRecord(id);
                ASSERT_NE(record, nullptr);
                EXPECT_EQ(std::string(record, c.value.size()), c.value);
            } else {
                EXPECT_EQ(dict.wordRecord(id), nullptr);
            }
        }
    }
}

TEST(ValueParserTest, PinyinTextSplitsAtEveryColon) {
    ValueParser parser;
    struct Case {
        std::string text;
        bool found;
        std::string pinyin;
        std::string pos;
    } cases[] = {
        {"n;a::n=1", true, "n;a", "n=1"},
        {"NULL", true, "NULL", ""},
        {"n;a", true, "n;a", ""},
        {"a:b:c", false, "", ""},
        {"", false, "", ""},
        {std::string("n;a\0::n=1", 9), true, "n;a", ""},  // readers stop at a NUL
    };
    // Starting from "stale" shows that a text that is refused, such as "a:b:c", still clears both
    // outputs. A null record, checked after the loop, leaves the pinyin as it was.
    for (const Case& c : cases) {
        const std::string record = WordRecord(c.text);
        std::string pinyin = "stale";
        std::string pos = "stale";
        EXPECT_EQ(parser.getAllpinyin(1, record.data(), pinyin, pos), c.found) << c.text;
        EXPECT_EQ(pinyin, c.pinyin) << c.text;
        EXPECT_EQ(pos, c.pos) << c.text;
    }
    std::string pinyin = "kept";
    std::string pos;
    EXPECT_FALSE(parser.getAllpinyin(1, nullptr, pinyin, pos));
    EXPECT_EQ(pinyin, "kept");
}

TEST(ValueParserTest, TypeBitsRoundTripThroughTheTypeByte) {
    ValueParser parser;
    const uint32_t cases[] = {0,
                              kNewWordLet,
                              kNewWordNum,
                              kNewWordLetNum,
                              kNewWordNr | kNewWordNrChn,
                              kNewWordNrEng,
                              kNewWordNrJpn | kNewWordLet};
    for (uint32_t bits : cases) {
        CoreDictWord word;
        word.typeBits = bits;
        word.extraBits = 2;
        const SemanticTag tags[] = {{7, 0.5f}, {-3, 2.0f}};
        word.pairCount2 = 2;
        word.pairs2 = tags;
        char buffer[64];
        uint32_t size = 0;
        ASSERT_EQ(parser.serialize(word, buffer, sizeof buffer, &size), 0);
        // 10 header bytes and two pairs of 6 bytes each, with no text.
        EXPECT_EQ(size, 22u);
        CoreDictWord back;
        ASSERT_EQ(parser.parse(9, buffer, &back), 0);
        EXPECT_EQ(back.typeBits, bits);
        EXPECT_EQ(back.extraBits, 2);
        ASSERT_EQ(back.pairCount2, 2);
        const SemanticTag tag = back.pairs2[1];  // a copy: the record's fields are unaligned
        EXPECT_EQ(tag.id, -3);
        EXPECT_FLOAT_EQ(tag.weight, 2.0f);
        // Absent parts come back as null, not as pointers to where they would have been.
        EXPECT_EQ(back.pairs1, nullptr);
        EXPECT_EQ(back.text, nullptr);
        // One byte less than the record needs must be refused.
        EXPECT_EQ(parser.serialize(word, buffer, 21, &size), -1);
    }
    EXPECT_EQ(parser.parse(1, nullptr, nullptr), -1);
}

}  // namespace
}  // namespace ws
