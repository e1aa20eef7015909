#include "markup/ssml_helpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(StoreAttributeTest, TrimsBlanksAndRefusesASecondAlias) {
    struct Case {
        std::string value, stored;
    };
    const Case cases[] = {
        {" 1.1 ", "1.1"}, {"a b", "a b"},     {"", ""},
        {"   ", ""},      {"\t1\t", "\t1\t"},  // only U+0020 is trimmed
        {"  x", "x"},     {"x  ", "x"},
    };
    for (const Case& c : cases) {
        std::string slot;
        StoreAttribute(slot, c.value);
        EXPECT_EQ(slot, c.stored) << "'" << c.value << "'";
    }

    std::string slot;
    StoreAttribute(slot, "  ");
    StoreAttribute(slot, "fast");  // an empty first value leaves room for an alias
    EXPECT_EQ(slot, "fast");
    try {
        StoreAttribute(slot, " slow ");
        FAIL() << "no throw";
    } catch (const MarkupError& error) {
        EXPECT_STREQ(error.what(), "Attribute Defined Twice:  slow ") << "the value, not the name";
    }
    EXPECT_EQ(slot, "fast");
}

// The scan of a tag opens a quoted value exactly where the parser does, which the checks before
// the parse rely on: one that the parser reads as a value and the scan does not could hide an
// end tag from the nesting count. Each case puts one character between '=' and a quote.
TEST(ScanTagTest, OpensAQuotedValueWhereTheParserDoes) {
    std::vector<std::string> betweens = {"",         "\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF",
                                         "\xC2\xA0", "\xE3\x80\x80", "\xEF\xBB"};
    for (int c = 1; c < 0x80; ++c) {
        if (c != '"' && c != '\'') betweens.emplace_back(1, static_cast<char>(c));
    }
    for (const std::string& between : betweens) {
        const std::string tag = "<speak a=" + between + "'>'>";
        TiXmlDocument document;
        document.Parse((tag + "x</speak>").c_str(), nullptr, TIXML_ENCODING_UTF8);
        const char* value = document.Error() ? nullptr : document.RootElement()->Attribute("a");
        const bool parser_opens = value != nullptr && std::string(value) == ">";
        const TagScan scan = ScanTag(tag, 1);
        const bool scan_opens = scan.close == tag.size() - 1;
        // After a second '=' the scan opens a value where the parser stops, which is harmless.
        if (between != "=") {
            EXPECT_EQ(scan_opens, parser_opens) << testing::PrintToString(between);
        }
        EXPECT_EQ(scan.equals, between == "=" ? 2u : 1u) << testing::PrintToString(between);
    }
}

// What a '<' opens and how far it reaches, one reading for the checks before the parse, the
// decision whether a text is a document and the text-only reading.
TEST(ScanMarkupTest, ClassifiesWhatALessThanSignOpensAndWhereItEnds) {
    using K = MarkupKind;
    struct Case {
        std::string text;
        K kind;
        std::size_t end;
        bool closed;
    };
    const Case cases[] = {
        {"<p>x", K::kStartTag, 3, true},
        {"<p a='>'>x", K::kStartTag, 9, true},
        {"<_a/>", K::kStartTag, 5, true},
        {"<\xE4\xB8\x89>x", K::kStartTag, 5, true},  // a name as the parser reads it
        {"<p a='>x", K::kStartTag, 7, true},         // a value never closed: the first '>'
        {"<p a", K::kStartTag, 4, false},
        {"</p>x", K::kEndTag, 4, true},
        {"</p", K::kEndTag, 3, false},
        {"<!-- a > -->x", K::kComment, 12, true},
        {"<!-- a >", K::kComment, 8, false},
        {"<![CDATA[a>]]>x", K::kCData, 14, true},
        {"<?pi a > b?>x", K::kProcessingInstruction, 12, true},
        {"<?xml version='1.0'?>x", K::kProcessingInstruction, 21, true},
        {"<?pi a >", K::kProcessingInstruction, 8, false},
        {"<!DOCTYPE s [<!ENTITY e 'v>'>]>x", K::kDeclaration, 31, true},
        {"<!DOCTYPE s>x", K::kDeclaration, 12, true},
        {"<!DOCTYPE [ >b", K::kDeclaration, 13, true},  // a subset never closed: the first '>'
        {"< b>", K::kNone, 1, true},
        {"<<b>", K::kNone, 1, true},
        {"<1b/>", K::kNone, 1, true},
        {"<-b c='1'>", K::kNone, 1, true},
        {"<", K::kNone, 1, true},
    };
    for (const Case& c : cases) {
        const MarkupSpan span = ScanMarkup(c.text, 0);
        EXPECT_EQ(static_cast<int>(span.kind), static_cast<int>(c.kind)) << c.text;
        EXPECT_EQ(static_cast<int>(ClassifyMarkup(c.text, 0)), static_cast<int>(c.kind)) << c.text;
        EXPECT_EQ(span.end, c.end) << c.text;
        EXPECT_EQ(span.closed, c.closed) << c.text;
    }
    // Only the '<' at the offset given is classified.
    EXPECT_EQ(ScanMarkup("ab<p>", 2).end, 5u);
    EXPECT_EQ(ScanMarkup("ab<p>", 0).kind, MarkupKind::kNone);
}

// How far the text-only reading removes mark-up: as the parser reads it when it is closed where
// it should be; otherwise up to its first '>' when no '<' comes before it, else its opening.
TEST(MarkupTextReachTest, RemovesMarkupButNeverTheWordsAfterIt) {
    struct Case {
        std::string text;
        std::size_t end;
    };
    const Case cases[] = {
        {"<p>x", 3},
        {"<p a='>'>x", 9},
        {"<p a='>x", 7},  // a value never closed: the first '>'
        {"<p a", 2},      // cut: the name; "a" is no attribute written in full
        {"<p a='1'", 8},
        {"</p>x", 4},
        {"<!-- a > -->x", 12},
        {"<!-- a >", 8},
        {"<![CDATA[a>]]>x", 14},
        {"<![CDATA[a", 10},
        {"<?pi a > b?>x", 12},
        {"<?pi a >", 8},
        {"<!DOCTYPE s [<!ENTITY e 'v>'>]>x", 31},
        {"<!DOCTYPE [ >b", 13},  // a subset never closed: the first '>'
        // Where the parser would read on past other mark-up, the reading stops.
        {"<p a='1' Hola</p>", 8},
        {"<p a='1' b=2 Hola c='3' d", 12},
        {"<p a='x Hola</p>", 7},  // a value left open, as a value without quotes
        {"<p a='x<b>' c>d", 7},   // a value holds no '<'
        {"</p Hola<s>", 3},
        {"<!-- a -> b</s>", 9},
        {"<!-- a -> b</s><!-- c -->", 9},
        {"<!-- a <b> c", 4},
        {"<!-- <b> -->c", 12},  // a comment may hold mark-up
        {"<?xml v='1'><s>a</s>", 12},
        {"<?xml v='1'><s>a</s><?p?>", 12},
        {"<?xml v='1' a <s>", 11},
        {"<!DOCTYPE s 'x' <s>a</s>", 16},
        {"<!DOCTYPE s [ <!ENTITY e 'f'> a <s>", 13},  // a subset never closed: its '['
        {"<!DOCTYPE s [ a b", 13},
        {"<!DOCTYPE s x='y z <s>", 16},               // a value left open
        {"<!DOCTYPE s [<!ENTITY e 'f'>] a <s>", 13},  // up to its first '<', in its subset
    };
    for (const Case& c : cases) {
        MarkupTextReach reach(c.text);
        EXPECT_EQ(reach.End(0, ClassifyMarkup(c.text, 0)), c.end) << c.text;
    }
}

// Whatever a line of the mark-up reader quotes, it stays one line of UTF-8.
TEST(MarkupLineTest, EscapesWhatWouldBreakALine) {
    struct Case {
        std::string line, written;
    };
    const Case cases[] = {
        {"plain, and é 中 😀", "plain, and é 中 😀"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("a\0b\x01\x1F\x7F", 6), "a\\x00b\\x01\\x1F\\x7F"},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         "a\\u0085b\\u2028c\\u2029d"},
        {"bad \xC3 \xFF \xE4\xB8", "bad \\xC3 \\xFF \\xE4\\xB8"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(MarkupLine(c.line), c.written) << c.written;
}

// A WAV header as a recorder writes it, followed by `data_bytes` sample bytes.
std::string MakeWav(int channels, uint32_t sample_rate, int bits, std::size_t data_bytes) {
    std::string wav;
    const auto put = [&wav](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const uint32_t block_align = channels * bits / 8;
    wav += "RIFF";
    put(static_cast<uint32_t>(36 + data_bytes), 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(sample_rate, 4);
    put(sample_rate * block_align, 4);
    put(block_align, 2);
    put(bits, 2);
    wav += "data";
    put(static_cast<uint32_t>(data_bytes), 4);
    for (std::size_t i = 0; i < data_bytes; ++i) wav += static_cast<char>(i * 37);
    return wav;
}

// Standard base64, written out here so the test does not rely on the decoder's own library.
std::string Base64(const std::string& bytes, bool pad = true) {
    static const char kSymbols[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v =
            (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int k = 3; k >= 0; --k) out += kSymbols[(v >> (6 * k)) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (rest == 2) v |= uint8_t(bytes[i + 1]) << 8;
        for (std::size_t k = 0; k <= rest; ++k) out += kSymbols[(v >> (6 * (3 - k))) & 0x3F];
        if (pad) out += std::string(3 - rest, '=');
    }
    return out;
}

TEST(CheckWavBase64Test, AcceptsOnlyMono16kHz16BitWithSamples) {
    struct Case {
        const char* label;
        std::string base64;
        bool accepted;
        int32_t data_size;
    };
    const std::string valid = Base64(MakeWav(1, 16000, 16, 2));
    std::string wrapped = valid;
    for (std::size_t at = 60; at > 0; at -= 20) wrapped.insert(at, "\r\n");
    const Case cases[] = {
        {"header and one sample byte", Base64(MakeWav(1, 16000, 16, 1)), true, 45},
        {"header and two bytes", valid, true, 46},
        {"many samples", Base64(MakeWav(1, 16000, 16, 3000)), true, 3044},
        {"header only", Base64(MakeWav(1, 16000, 16, 0)), false, 0},
        {"stereo", Base64(MakeWav(2, 16000, 16, 4)), false, 0},
        {"8 kHz", Base64(MakeWav(1, 8000, 16, 4)), false, 0},
        {"8-bit", Base64(MakeWav(1, 16000, 8, 4)), false, 0},
        {"without padding", Base64(MakeWav(1, 16000, 16, 2), false), true, 46},
        {"wrapped lines", wrapped, true, 46},
        {"empty", "", false, 0},
        {"not base64", "!!!!" + valid, false, 0},
        {"symbol after padding", valid + "QQ==", false, 0},
        {"three pads", valid + "=", false, 0},
        {"a lone symbol at the end", Base64(MakeWav(1, 16000, 16, 1)) + "Q", false, 0},
        {"url-safe alphabet", "-_" + valid.substr(2), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<WavInfo> info = CheckWavBase64(c.base64);
        ASSERT_EQ(info.has_value(), c.accepted);
        if (!info) continue;
        EXPECT_EQ(info->DataSize, c.data_size);
        EXPECT_EQ(info->SampleRate, 16000);
        EXPECT_EQ(info->SampleWidth, 16);
    }
}

TEST(CheckWavBase64Test, EveryRequiredHeaderByteIsChecked) {
    const std::string wav = MakeWav(1, 16000, 16, 8);
    // Bytes that must hold their value: the three tags, channels, sample rate, sample width.
    std::vector<bool> required(wav.size(), false);
    for (const auto& [first, last] :
         std::vector<std::pair<int, int>>{{0, 3}, {8, 14}, {22, 27}, {34, 35}}) {
        for (int i = first; i <= last; ++i) required[i] = true;
    }
    for (std::size_t i = 0; i < wav.size(); ++i) {
        std::string corrupted = wav;
        corrupted[i] = static_cast<char>(corrupted[i] ^ 0x40);
        EXPECT_EQ(CheckWavBase64(Base64(corrupted)).has_value(), !required[i]) << "byte " << i;
    }
}

TEST(CheckWavBase64Test, EveryTruncationIsRefusedOrReadInBounds) {
    const std::string base64 = Base64(MakeWav(1, 16000, 16, 1));
    for (std::size_t length = 0; length < base64.size(); ++length) {
        // 45 bytes need 60 symbols: anything shorter decodes to at most 44 bytes.
        EXPECT_FALSE(CheckWavBase64(base64.substr(0, length)).has_value()) << length;
    }
}

}  // namespace
