#include "tokenizer/tiktoken.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/saved_text.h"

namespace {

using zq::tokenizer::Error;
using zq::tokenizer::Ranks;
using zq::tokenizer::Tiktoken;

template <class Run>
std::string ErrorOf(Run run) {
    try {
        run();
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

using tokenizer_test::Case;

TEST(Base64, DecodesStrictlyWithPaddingOnlyAtTheEnd) {
    const std::vector<Case> cases = {
        {"QQ==", "hex:41"},
        {"QUI=", "hex:4142"},
        {"QUJD", "hex:414243"},
        {"QUJDRA==", "hex:41424344"},
        {"/+8=", "hex:ffef"},
        {"QR==", "hex:41"},  // the bits that padding drops are not checked
        {"=", "hex:"},
        {"", "error: empty input"},
        {"Q", "error: input length must be multiple of 4"},
        {"QQ", "error: input length must be multiple of 4"},
        {"QQ=", "error: input length must be multiple of 4"},
        {"==", "error: input length must be multiple of 4"},
        {"QQ==QUJD", "error: invalid char"},
        {"Q===", "error: invalid char"},
        {"====", "error: invalid char"},
        {"QU=D", "error: invalid char"},
        {"QU!D", "error: invalid char"},
        {"QUJ-", "error: invalid char"},
        {"QUJ\r", "error: invalid char"},
        {"QUJD\xff\x41\x41\x41", "error: invalid char"},
    };
    for (const Case& c : cases) {
        std::string outcome;
        const std::string error =
            ErrorOf([&] { outcome = "hex:" + Hex(zq::tokenizer::base64_decode(c.input)); });
        EXPECT_EQ(error.empty() ? outcome : "error: " + error, c.expected) << c.input;
    }
}

TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 random(7);
    for (size_t length = 1; length < 40; ++length) {
        std::string bytes(length, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        EXPECT_EQ(zq::tokenizer::base64_decode(tokenizer_test::Base64(bytes)), bytes);
    }
}

// The encoder of a rank-file text in line order, or "error: ", the line and the message ("file"
// for a fault of the whole file).
std::string LoadOutcome(const std::string& text) {
    std::istringstream in(text);
    Ranks ranks;
    try {
        ranks = zq::tokenizer::load_ranks(in);
    } catch (const Error& error) {
        if (error.of_file()) return std::string("error: file ") + error.what();
        return "error: line " + std::to_string(error.line()) + ": " + error.what();
    }
    std::map<std::string, uint64_t> sorted(ranks.begin(), ranks.end());
    std::string dump;
    for (const auto& [bytes, rank] : sorted) dump += Hex(bytes) + "=" + std::to_string(rank) + ";";
    return dump;
}

TEST(RankFile, ReadsLinesOrNamesTheFirstBadOne) {
    const std::vector<Case> cases = {
        {"QQ== 5", "41=5;"},
        {"QQ== 5\n", "41=5;"},
        {"QQ== 5\r\n", "41=5;"},
        {"QQ== 5\r\nQUI= 6\r\n", "41=5;4142=6;"},
        {"QQ==  5", "41=5;"},
        {"QQ== +5", "41=5;"},
        {"QQ== 5 6", "41=5;"},
        {"QQ== 5x", "41=5;"},
        {"QQ== -1", "41=18446744073709551615;"},
        {"QQ== 18446744073709551615", "41=18446744073709551615;"},
        {"= 7", "=7;"},
        {"QQ== 0\nQg== 1\nQUI= 2", "41=0;4142=2;42=1;"},
        // Lines as editors save them: a byte-order mark first, CR, LF and CRLF in any mix.
        {"\xEF\xBB\xBFQQ== 5\nQg== 6\n", "41=5;42=6;"},
        {"QQ== 5\rQg== 6\r", "41=5;42=6;"},
        {"QQ== 5\r\nQg== 6\rQUI= 7\r\n", "41=5;4142=7;42=6;"},
        {"\xEF\xBB\xBFQQ== 5\rQg== 6\nQUI= 7\r\n", "41=5;4142=7;42=6;"},
        // Marks at the start of later lines, as joined files leave them, are no part of a line.
        {"QQ== 5\n\xEF\xBB\xBFQg== 6", "41=5;42=6;"},
        {"QQ== 5\r\n\xEF\xBB\xBF\xEF\xBB\xBFQg== 6\r\n", "41=5;42=6;"},
        {"QQ== 5\n\xEF\xBB\xBF\nQg== 6\n\xEF\xBB\xBF \t\n\xEF\xBB\xBF", "41=5;42=6;"},
        // Blank lines anywhere, as editors add them, are no lines; they still count.
        {"QQ== 1\r\r\n", "41=1;"},
        {"QQ== 1\n\nQg== 2", "41=1;42=2;"},
        {"QQ== 1\n\n", "41=1;"},
        {"\n\nQQ== 1\n \nQg== 2\n\t\n", "41=1;42=2;"},
        {"\xEF\xBB\xBF\r\nQQ== 1\r\n \t \r\nQg== 2\r\n\r\n", "41=1;42=2;"},
        {"\rQQ== 1\r\rQg== 2\r \r", "41=1;42=2;"},
        {"QQ== 1\n\n \nQg==", "error: line 4: invalid encoder line: Qg=="},
        // A file without a line, as an interrupted copy leaves it, would give every piece id 0.
        {"", "error: file is empty"},
        {"\n\n\n", "error: file holds nothing but blank lines"},
        {"\r\n", "error: file holds nothing but blank lines"},
        {"\xEF\xBB\xBF", "error: file holds nothing but blank lines"},
        {"\xEF\xBB\xBF\r\n\xEF\xBB\xBF\xEF\xBB\xBF \r\n", "error: file holds nothing but blank lines"},
        // Bytes that are no text.
        {std::string("QQ== 1\nQg== 2") + '\0' + "\n",
         "error: line 2: a NUL byte, which no text holds"},
        {"QQ== 5\xEF\xBB\xBFQg== 6\n",
         "error: line 1: a byte-order mark inside the line, after its first 6 bytes"},
        {"QQ== 1\r\nQg==\xEF\xBB\xBF 2\r\n",
         "error: line 2: a byte-order mark inside the line, after its first 4 bytes"},
        {"QQ== 1\nQg== 2\xEF\xBB\xBF\n",
         "error: line 2: a byte-order mark inside the line, after its first 6 bytes"},
        {"QQ==", "error: line 1: invalid encoder line: QQ=="},
        {"QQ==\t5", "error: line 1: invalid encoder line: QQ==\t5"},
        {" 5", "error: line 1: empty input"},
        {"QQ 5", "error: line 1: input length must be multiple of 4"},
        {"QQ==\r 5", "error: line 1: invalid encoder line: QQ=="},
        {"Q!== 5", "error: line 1: invalid char"},
        {"QQ== ", "error: line 1: invalid encoder rank: QQ== "},
        {"QQ== x", "error: line 1: invalid encoder rank: QQ== x"},
        {"QQ== -", "error: line 1: invalid encoder rank: QQ== -"},
        {"QQ== \r", "error: line 1: invalid encoder rank: QQ== "},
        {"QQ== 18446744073709551616",
         "error: line 1: invalid encoder rank: QQ== 18446744073709551616"},
        {"QQ== 1\nQQ== 2", "error: line 2: duplicate item: QQ== 2"},
        {"QQ== 1\nQR== 2", "error: line 2: duplicate item: QR== 2"},
        // a rank given twice would make decoding ambiguous
        {"QQ== 1\nQg== 1", "error: line 2: duplicate rank: Qg== 1"},
        {"QQ== 1\r\nQg== 2\rQUI= 18446744073709551615\n\xEF\xBB\xBFQw== -1",
         "error: line 4: duplicate rank: Qw== -1"},
        {"\xEF\xBB\xBFQQ== 1\r\nQg== 2\rQUI= 18446744073709551615\nQw== -1",
         "error: line 4: duplicate rank: Qw== -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadOutcome(c.input), c.expected) << c.input;
    for (const saved_text::Utf16Form& form : saved_text::kUtf16Forms) {
        EXPECT_EQ(LoadOutcome(
                      saved_text::Utf16("QQ== 1\nQg== 2\n", form.big_endian, form.byte_order_mark)),
                  "error: line 1: " + saved_text::Utf16Reason(form))
            << form.name;
    }
}

TEST(Core, RefusesWhatItCannotUse) {
    const Ranks ranks = {{"a", 0}, {"b", 1}};
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"duplicate items in encoder",
         [] {
             Tiktoken({{"a", 0}, {"b", 0}}, {}, ".");
         }},
        {"duplicate items in encoder",
         [&] {
             Tiktoken(ranks, {{"<a>", 5}, {"<b>", 5}}, ".");
         }},
        {"no pattern is specified", [&] { Tiktoken(ranks, {}, ""); }},
        {"invalid pattern: missing ): ((a)", [&] { Tiktoken(ranks, {}, "(a"); }},
        {"invalid pattern: invalid UTF-8", [&] { Tiktoken(ranks, {}, "a\xff"); }},
        {"invalid special tokens: invalid UTF-8",
         [&] {
             Tiktoken(ranks, {{"<\xff>", 5}}, ".");
         }},
        {"",
         [&] {
             Tiktoken(ranks, {{"", 5}, {"[(|*", 6}}, ".");
         }},
    };
    for (const auto& [expected, build] : cases) EXPECT_EQ(ErrorOf(build), expected);
}

// A core with the single bytes a to d and some merges. "bc" outranks "ab", so the lowest rank
// wins over the leftmost pair.
class CoreEncoding : public testing::Test {
  protected:
    static Ranks Vocabulary() {
        return {{"a", 0},  {"b", 1},   {"c", 2},    {"d", 3},         {" ", 4},  {"ab", 10},
                {"bc", 9}, {"cd", 11}, {"bcd", 12}, {"\xe4\xb8", 19}, {"中", 20}};
    }
    static Ranks Specials() {
        return {{"<|zh|>", 100}, {"<|en|>", 101}, {"<|zh|>+", 102}, {"<x>", 10}, {"", 103}};
    }

    std::vector<uint64_t> Encode(const Tiktoken& core, const std::string& text) {
        std::vector<uint64_t> ids;
        core.encode(text, ids, scratch_);
        return ids;
    }

    zq::tokenizer::BytePairScratch scratch_;
};

TEST_F(CoreEncoding, HandCheckedTexts) {
    const Tiktoken core(Vocabulary(), Specials(), "[a-z]+|\\s+|\\p{Han}+");
    const std::vector<std::pair<std::string, std::vector<uint64_t>>> cases = {
        {"", {}},
        {"a", {0}},
        {"ab", {10}},
        {"abab", {10, 10}},  // equal ranks merge left to right
        {"aba", {10, 0}},
        {"abc", {0, 9}},         // "bc" (9) before "ab" (10)
        {"abcd", {0, 12}},       // then "bc" + "d" is "bcd"
        {"ab cd", {10, 4, 11}},  // the space is a piece of its own
        {"ab  cd", {10, 4, 4, 11}},
        {"e", {}},       // a single byte without a rank gives nothing
        {"ee", {0, 0}},  // inside a longer piece it gives 0
        {"aeb", {0, 0, 1}},
        {"AB", {}},  // no piece covers upper case
        {"ab,cd", {10, 11}},
        {"中中", {20, 20}},
        {"中文", {20, 0, 0, 0}},  // no rank for any part of the second character
    };
    for (const auto& [text, ids] : cases) EXPECT_EQ(Encode(core, text), ids) << text;
}

TEST_F(CoreEncoding, SpecialTokensAreCutOutFirstWherever) {
    const Tiktoken core(Vocabulary(), Specials(), "[a-z]+|\\s+");
    const std::vector<std::pair<std::string, std::vector<uint64_t>>> cases = {
        {"<|zh|>", {100}},
        {"<|zh|>ab", {100, 10}},
        {"ab<|en|>", {10, 101}},
        {"ab<|zh|>ab", {10, 100, 10}},
        {"a<|zh|>b", {0, 100, 1}},  // pieces never span a special token
        {"<|zh|><|en|><|zh|>", {100, 101, 100}},
        {"<|zh|>+ab", {102, 10}},  // the longer token wins where both begin
        {"<|zh|>-ab", {100, 10}},
        {"<|zh", {0, 0}},  // an unfinished special token is ordinary text
        {"<x>", {10}},     // a special id may equal a rank
        {"ab<x>", {10, 10}},
    };
    for (const auto& [text, ids] : cases) EXPECT_EQ(Encode(core, text), ids) << text;
}

TEST_F(CoreEncoding, DecodePrefersRanksAndNamesUnknownIds) {
    const Tiktoken core(Vocabulary(), Specials(), "[a-z]+");
    EXPECT_EQ(core.decode({}), "");
    EXPECT_EQ(core.decode({10, 100, 2, 101}), "ab<|zh|>c<|en|>");
    EXPECT_EQ(core.decode({10}), "ab");  // also the id of "<x>"
    EXPECT_EQ(core.decode({103}), "");   // the empty special token is kept in the tables
    EXPECT_EQ(ErrorOf([&] { core.decode({0, 999}); }), "unknown token: 999");
    EXPECT_EQ(ErrorOf([&] { core.decode({18446744073709551615u}); }),
              "unknown token: 18446744073709551615");
}

TEST_F(CoreEncoding, RoundTripsThroughDecode) {
    const Tiktoken core(Vocabulary(), Specials(), "[a-d]+|\\s+|\\p{Han}+");
    for (const std::string text : {"abcd dcba", "a<|zh|>bb <|en|>", "中 中中 cab"}) {
        EXPECT_EQ(core.decode(Encode(core, text)), text);
    }
}

// Patterns that can match the empty text, and the empty special token, must still finish: an
// empty match gives no id and the search steps over one character.
TEST_F(CoreEncoding, EmptyMatchesMoveOn) {
    const std::vector<std::tuple<std::string, std::string, std::vector<uint64_t>>> cases = {
        {"a*", "bab", {0}},
        {"a*", "", {}},
        {"a*", "中a文", {0}},
        {"\\b", "ab cd", {}},
        {"(?:)", "abc", {}},
        {"a*|b", "b", {}},  // at each position the empty alternative comes first
        {"b|a*", "bab", {1, 0, 1}},
        {"[a-d]*", "ab<|zh|>cd", {10, 100, 11}},
        {"a*",
         "\xff\x80\x80\x80\x80"
         "a\xe4",
         {0}},  // stray bytes are stepped over too
    };
    for (const auto& [pattern, text, ids] : cases) {
        const Tiktoken core(Vocabulary(), Specials(), pattern);
        EXPECT_EQ(Encode(core, text), ids) << pattern << " on " << text;
    }
    const Tiktoken only_empty_special(Vocabulary(), {{"", 7}}, "[a-d]+");
    EXPECT_EQ(Encode(only_empty_special, "ab"), std::vector<uint64_t>({10}));
}

// Without an anchored match at the current position the search goes on to the leftmost one; text
// that no match covers gives nothing.
TEST_F(CoreEncoding, UncoveredTextIsSkipped) {
    const Tiktoken core(Vocabulary(), Specials(), "ab|c");
    EXPECT_EQ(Encode(core, "xxabyyczzab"), std::vector<uint64_t>({10, 2, 10}));
    EXPECT_EQ(Encode(core, "xyz"), std::vector<uint64_t>());
}

}  // namespace
