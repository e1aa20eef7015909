/*
 * Checks the readers of stored strings, integers and string lists by putting known bytes in a
 * file, reading them back and comparing the status, the result and often the position left behind.
 * Stored encodes well-formed input and Int32 the list counts, while Bytes spells out malformed
 * input byte by byte. Status 0 means success, 16 bad or short data, and 1 a null file. Outputs
 * start from a value the check does not expect, or one it expects to survive a failed read, so an
 * output wrongly left alone or overwritten shows.
 */
#include "common/stored_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/byte_string.h"
#include "tests/support/temp_file.h"

namespace {

// The stored form, written independently of the reader: LEB128 count of 2 x units, then LE units.
std::string Stored(const std::u16string& units) {
    std::string out;
    uint64_t count = 2 * uint64_t{units.size()};
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 64 units
    // give a count of 128, written as 0x80 0x01. The test stands at the end so that an empty
    // string still writes its single zero byte.
    do {
        unsigned char b = count & 0x7F;
        count >>= 7;
        if (count != 0) b |= 0x80;
        out += static_cast<char>(b);
    } while (count != 0);
    for (char16_t u : units) {
        // Units are written unchecked, so unpaired surrogates can be stored too, which the failure
        // cases rely on.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// A null result and an empty string both leave text empty; null tells them apart.
struct Read {
    int32_t status;
    std::string text;
    bool null;
};

Read ReadOne(std::FILE* file) {
    int32_t status = -1;
    // The result is released with free, not delete. The call is a statement of its own so that
    // status is filled in before the return copies it.
    std::unique_ptr<char, decltype(&std::free)> text(ReadVarString(file, &status), &std::free);
    return {status, text ? std::string(text.get()) : std::string(), text == nullptr};
}

TEST(ReadVarStringTest, DecodesUnitsToUtf8) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"abc", "abc"},
        {"bmp", u"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"two-byte form", u"\u00e9", "\xC3\xA9"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"two-byte count", std::u16string(64, u'a'), std::string(64, 'a')},
        {"several chunks", std::u16string(10000, u'\u00e9'),
         [] {
             // 10000 units make nine full chunks of 1024 and a last one of 784.
             std::string s;
             for (int i = 0; i < 10000; ++i) s += "\xC3\xA9";
             return s;
         }()},
        {"zero unit ends the text", std::u16string(u"ab\0cd", 5), "ab"},
        // ASCII is copied unit by unit: a unit with an ASCII low byte is not ASCII.
        {"ascii and a later letter", u"ab\u00e9c", "ab\xC3\xA9" "c"},
        {"low byte ascii, high byte set", u"\u0141\u0241", "\xC5\x81\xC9\x81"},
        {"delete", u"a\u007f", "a\x7F"},
        {"ascii chunk after a converted one", std::u16string(1024, u'\u00e9') + u"xyz",
         [] {
             std::string s;
             for (int i = 0; i < 1024; ++i) s += "\xC3\xA9";
             return s + "xyz";
         }()},
        {"converted chunk after an ascii one", std::u16string(1024, u'x') + u"\u00e9",
         std::string(1024, 'x') + "\xC3\xA9"},
        // Units are converted 1024 at a time: a pair across the boundary stays one character.
        {"pair across a chunk boundary", std::u16string(1023, u'a') + u"\U0001F600",
         std::string(1023, 'a') + "\xF0\x9F\x98\x80"},
        {"zero unit in a later chunk",
         std::u16string(1500, u'b') + std::u16string(1, u'\0') + std::u16string(1000, u'\xD800'),
         std::string(1500, 'b')},
    };
    for (const auto& c : cases) {
        // A second string behind the first shows that the whole stored form was consumed.
        FilePtr file = FileWith(Stored(c.units) + Stored(u"next"));
        const Read first = ReadOne(file.get());
        EXPECT_EQ(first.status, 0) << c.name;
        EXPECT_EQ(first.text, c.utf8) << c.name;
        // Units behind a zero unit must be consumed as well, or this read would start among them.
        // The last case also shows that they are not validated: its lone surrogates after the zero
        // still give status 0.
        const Read second = ReadOne(file.get());
        EXPECT_EQ(second.status, 0) << c.name;
        EXPECT_EQ(second.text, "next") << c.name;
    }
}

TEST(ReadVarStringTest, BadOrShortDataIsStatus16) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A count is in bytes: 0x06 promises three units where only three bytes follow. FE FF FF 07
    // decodes to 16777214, and FE FF FF FF 7F to 2^35 - 2, more than 32 bits hold.
    const Case cases[] = {
        {"empty file", ""},
        {"odd count", Bytes({0x03, 'a', 0})},
        {"count cut short", Bytes({0x80})},
        {"units cut short", Bytes({0x06, 'a', 0, 'b'})},
        {"six count bytes", Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {"lone high surrogate", Bytes({0x02, 0x3D, 0xD8})},
        {"lone low surrogate", Bytes({0x02, 0x00, 0xDE})},
        {"reversed pair", Bytes({0x04, 0x00, 0xDE, 0x3D, 0xD8})},
        {"count far beyond the data", Bytes({0xFE, 0xFF, 0xFF, 0x07, 'a', 0})},
        {"count beyond any text", Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"high surrogate ending the text after a chunk",
         Stored(std::u16string(1024, u'a') + u"\xD83D")},
        {"high surrogate ending a chunk, no pair after it",
         Stored(std::u16string(1023, u'a') + u"\xD83Dz")},
    };
    for (const auto& c : cases) {
        FilePtr file = FileWith(c.bytes);
        const Read got = ReadOne(file.get());
        EXPECT_EQ(got.status, 16) << c.name;
        // No partial text comes back, even where a whole chunk was good before the fault.
        EXPECT_TRUE(got.null) << c.name;
    }
}

TEST(ReadVarStringTest, RedundantCountBytesAreAccepted) {
    // The five count bytes decode to 2, hence one unit. Padding with zero groups is accepted up to
    // this length; the six-byte count above is refused.
    FilePtr file = FileWith(Bytes({0x82, 0x80, 0x80, 0x80, 0x00, 'a', 0}));
    const Read got = ReadOne(file.get());
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.text, "a");
}

TEST(ReadVarStringTest, NoFileIsStatus1) {
    int32_t status = -1;
    EXPECT_EQ(ReadVarString(nullptr, &status), nullptr);
    EXPECT_EQ(status, 1);
    // The status pointer may be null.
    EXPECT_EQ(ReadVarString(nullptr, nullptr), nullptr);
}

TEST(ReadInt32LETest, ReadsLittleEndianAndReportsShortData) {
    // Two whole values and two bytes over, so the third read comes up short.
    FilePtr file = FileWith(Bytes({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00}));
    int32_t value = 0;
    EXPECT_EQ(ReadInt32LE(file.get(), &value), 0);
    EXPECT_EQ(value, 0x04030201);
    EXPECT_EQ(ReadInt32LE(file.get(), &value), 0);
    EXPECT_EQ(value, -1);
    // A failed read must leave the caller's value as it was.
    value = 5;
    EXPECT_EQ(ReadInt32LE(file.get(), &value), 16);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(ReadInt32LE(nullptr, &value), 1);
}

std::string Int32(int32_t value) {
    // Shifting the unsigned form gives the two's complement bytes: -3 becomes FD FF FF FF.
    const uint32_t bits = static_cast<uint32_t>(value);
    return Bytes(
        {int(bits & 0xFF), int(bits >> 8 & 0xFF), int(bits >> 16 & 0xFF), int(bits >> 24)});
}

TEST(ReadStringListTest, AppendsTheListedStrings) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t status;
        std::vector<std::string> list;  // after "old"
    };
    // A stored string takes at least one byte, so a count above the bytes left fails before
    // anything is appended: 3 against the two bytes of two empty strings leaves just "old". When
    // the count is plausible and a later string fails, the strings read before it stay in the
    // list.
    const Case cases[] = {
        {"two strings", Int32(2) + Stored(u"a") + Stored(u"bc"), 0, {"old", "a", "bc"}},
        {"zero count", Int32(0) + Stored(u"a"), 0, {"old"}},
        {"negative count", Int32(-3), 0, {"old"}},
        {"count cut short", Bytes({1, 0}), 16, {"old"}},
        {"failing second string", Int32(2) + Stored(u"a") + Bytes({0x03}), 16, {"old", "a"}},
        {"count beyond the bytes left", Int32(3) + Stored(u"") + Stored(u""), 16, {"old"}},
        {"huge count", Int32(0x7FFFFFFF) + Stored(u"a"), 16, {"old"}},
    };
    for (const auto& c : cases) {
        FilePtr file = FileWith(c.bytes);
        std::vector<std::string> list = {"old"};
        int32_t status = -1;
        EXPECT_EQ(ReadStringList(list, file.get(), &status), c.status) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(list, c.list) << c.name;
    }
    std::vector<std::string> list;
    EXPECT_EQ(ReadStringList(list, nullptr), 1);
}

TEST(StoredBytesLeftTest, CountsFromThePositionToTheEnd) {
    // The memory stream below reads this buffer in place, so the string must outlive it; declared
    // first, it is destroyed last.
    std::string bytes = "0123456789";
    FilePtr file = FileWith(bytes);
    EXPECT_EQ(StoredBytesLeft(file.get()), 10);
    std::fseek(file.get(), 4, SEEK_SET);
    EXPECT_EQ(StoredBytesLeft(file.get()), 6);
    EXPECT_EQ(std::fgetc(file.get()), '4');  // the position is untouched

    // A stream without a descriptor measures itself by seeking.
    FilePtr memory(fmemopen(bytes.data(), bytes.size(), "rb"));
    std::fseek(memory.get(), 3, SEEK_SET);
    EXPECT_EQ(StoredBytesLeft(memory.get()), 7);
    // Measuring by seeking has to return to where the stream stood.
    EXPECT_EQ(std::fgetc(memory.get()), '3');
    // A null stream gives -1, distinct from the 0 of a stream at its end.
    EXPECT_EQ(StoredBytesLeft(nullptr), -1);
}

}  // namespace
