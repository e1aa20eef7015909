/*
 * Exercises the text normalisation actions by name through Function::call, on TN objects built
 * from a few configuration lines. Tables of argument and expected reading pin down single cases,
 * while long runs of numbers are read out and parsed back by separate Chinese and English parsers.
 * The later tests compare the num2words actions with direct calls to the converters, try
 * grammatical forms after a dot, and run some of them inside compiled rules. The last one passes
 * throwing actions to Function::run to settle which exceptions return the argument and which
 * escape.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "num2words/dispatch.h"
#include "num2words/refusal.h"
#include "tn/tn_actions.h"
#include "tn_util.h"

namespace {

// The punctuation list: a word for each printable ASCII character, "<HH>" (its code) unless named.
std::string PunctuationText() {
    // The list holds 94 words joined by bars, in code order, so a word's place is the character's
    // code less 0x21. The placeholders make a lookup of the wrong character visible: x has code
    // 0x78 and reads <78>, as the case of Num2Parts with 1.x expects.
    std::string text;
    for (int c = 0x21; c <= 0x7E; ++c) {
        // The bar goes before each word but the first, so the list has no empty entry at either
        // end.
        if (c > 0x21) text += '|';
        switch (c) {
            case '.':
                text += "点";
                break;
            case '!':
                text += "叹号";
                break;
            case 'A':
                text += "诶";
                break;
            case 'b':
                text += "必";
                break;
            default: {
                char code[8];
                std::snprintf(code, sizeof(code), "<%02X>", c);
                text += code;
            }
        }
    }
    return text;
}

// The digit list goes past nine with 十, 幺 and 两, which the readings need for ten, for the one in
// 幺幺零 and for the two in 两千. The first line of units serves inside a group of four digits, the
// second between groups. The separate table gives the words for the signs that Str2Exp replaces.
std::unique_ptr<TN> ChineseTn() {
    return LoadTn(
        {"[zhnum]", "digital = 零|一|二|三|四|五|六|七|八|九|十|幺|两", "blowK = 十|百|千",
         "overK = 万|亿|万亿|亿亿", "punc = " + PunctuationText(), "[map]", "expressionmap ="},
        {{"+|||加", "-|||减", "×|||乘", "÷|||除以", "=|||等于", "%|||百分之"}}, "Chinese");
}

// The language goes to LoadTn unchanged, so this helper also serves the Spanish, Russian and
// Chinese objects below. Those keep the English digit words, and there is no table of signs.
std::unique_ptr<TN> EnglishTn(const std::string& language) {
    return LoadTn({"[zhnum]", "digital = zero|one|two|three|four|five|six|seven|eight|nine",
                   "punc = " + PunctuationText()},
                  {}, language);
}

struct ActionCase {
    const char* action;
    std::string argument;
    std::string result;
};

// Uses EXPECT and names the action and argument on failure, so one wrong reading does not hide the
// rest of the table.
void ExpectActions(const TN& tn, const std::vector<ActionCase>& cases) {
    for (const ActionCase& c : cases) {
        EXPECT_EQ(Function::call(tn, c.action, c.argument), c.result)
            << c.action << "(" << c.argument << ")";
    }
}

TEST(ChineseActionsTest, Readings) {
    const auto tn = ChineseTn();
    // The reading expected of a 21-digit number, digit by digit with a space after each and one
    // more at the end. Num2Int is given it with three leading zeros, which are dropped first.
    const std::string spaced21 = "一 二 三 四 五 六 七 八 九 零 一 二 三 四 五 六 七 八 九 零 一  ";
    // Neighbouring cases differ on purpose. 20000 is 二万 but 20001 is 两万零一; a lone 2 is 二 for
    // Num2Int and 两 for Num2Int2. Leading zeros vanish in Num2Int but are spoken by Num2IntStr,
    // where 010 is 零一零. Num2Dec drops the second point of 1.2.3, while Num2Parts says every point.
    // The last case ends in the first byte of an unfinished UTF-8 character, which must come
    // through unchanged.
    ExpectActions(*tn, {
                           {"Num2Int", "0", "零"},
                           {"Num2Int", "10", "十"},
                           {"Num2Int", "15", "十五"},
                           {"Num2Int", "115", "一百一十五"},
                           {"Num2Int", "2000", "两千"},
                           {"Num2Int", "1001", "一千零一"},
                           {"Num2Int", "10001", "一万零一"},
                           {"Num2Int", "10100", "一万零一百"},
                           {"Num2Int", "10010", "一万零一十"},
                           {"Num2Int", "20001", "两万零一"},
                           {"Num2Int", "20000", "二万"},
                           {"Num2Int", "100000001", "一亿零一"},
                           {"Num2Int", "1000000000000", "一万亿"},
                           {"Num2Int", "007", "七"},
                           {"Num2Int", "000", "零"},
                           {"Num2Int", "2", "二"},
                           {"Num2Int", "-5", "-五"},
                           {"Num2Int", "", ""},
                           {"Num2Int", "000123456789012345678901", spaced21},
                           {"Num2Int2", "2", "两"},
                           {"Num2Int2", "02", "两"},
                           {"Num2Int2", "1,200", "一千二百"},
                           {"Num2Int2", "22", "二十二"},
                           {"Num2IntStr", "010", "零一零"},
                           {"Num2IntStr", "0", "零"},
                           {"Num2IntStr", "12", "十二"},
                           {"Num2Int2Str", "2", "两"},
                           {"Num2Int2Str", "02", "零二"},
                           {"Num2Int2Str", "12", "十二"},
                           {"Num2Dec", "3.14", "三点一四"},
                           {"Num2Dec", "0.5", "零点五"},
                           {"Num2Dec", "12", "十二"},
                           {"Num2Dec", "1.2.3", "一点二三"},
                           {"Num2Parts", "1.2.3.4.5", "一点二点三点四点五"},
                           {"Num2Parts", "10.0.19041.1", "十点零点一万九千零四十一点一"},
                           {"Num2Parts", "2.05.1", "二点零五点一"},
                           {"Num2Parts", "7", "七"},
                           {"Num2Parts", "1.x", "一点<78>"},
                           {"Num2Parts", "", ""},
                           {"Num2Dec2", "2", "两"},
                           {"Num2Dec2", "2.5", "二点五"},
                           {"Num2Str", "2024", "二零二四"},
                           {"Num2Str", "1a-2", "一二"},
                           {"Num2Str", "123456789012345678901", spaced21},
                           {"Num2Str1", "110", "幺幺零"},
                           {"NumNick", "110", "一一零"},
                           {"Str2Str", "A b", "诶 必"},
                           {"Str2Str", "b.!\t年", "必点叹号"},
                           {"Str2Exp", "3+4×5", "三加四乘五"},
                           {"Str2Exp", "1 + 2 = 3", "一加二等于三"},
                           {"Str2Exp", "2.5÷0.5", "二点五除以零点五"},
                           {"Str2Exp", "12%", "十二百分之"},
                           {"Str2Exp", "x-1", "x减一"},
                           {"Str2Exp", "3\xC3", "三\xC3"},
                       });
}

TEST(ChineseActionsTest, DigitGroups) {
    const auto tn = ChineseTn();
    // A group is read without its unit word. A run of zeros before a digit is said once, as in
    // 0001, trailing zeros are silent, and 0000 gives nothing, though Num2Int reads 0 as 零. 12
    // keeps its 一 before 十, which Num2Int leaves out at the start of 15.
    const std::pair<const char*, const char*> cases[] = {
        {"0000", ""},     {"0001", "零一"},   {"0101", "零一百零一"}, {"1000", "一千"},
        {"2000", "两千"}, {"0200", "零二百"}, {"1010", "一千零一十"}, {"9", "九"},
        {"12", "一十二"}, {"-3", "-三"},
    };
    for (const auto& [group, reading] : cases)
        EXPECT_EQ(tn->ReadDigitGroup(group), reading) << group;
}

// An independent reader of Chinese numerals: each unit multiplies everything of lower magnitude
// that precedes it, back to the last unit of higher magnitude.
__int128 ParseChinese(const std::string& text) {
    // Either a digit, with its value, or a unit, marked by digit -1 and scaled by its power of
    // ten.
    struct Token {
        const char* text;
        int digit;      // -1 for a unit
        int magnitude;  // power of ten of a unit
    };
    // The first match wins, so 亿亿 and 万亿 must stand before 亿 and 万; otherwise a compound unit
    // would be split into two.
    const Token tokens[] = {
        {"亿亿", -1, 16}, {"万亿", -1, 12}, {"亿", -1, 8}, {"万", -1, 4}, {"千", -1, 3},
        {"百", -1, 2},    {"十", -1, 1},    {"零", 0, 0},  {"一", 1, 0},  {"二", 2, 0},
        {"两", 2, 0},     {"三", 3, 0},     {"四", 4, 0},  {"五", 5, 0},  {"六", 6, 0},
        {"七", 7, 0},     {"八", 8, 0},     {"九", 9, 0},
    };
    // Works as a stack whose magnitudes do not increase towards the top. 128 bits are needed
    // because twenty-digit numbers can exceed 64.
    std::vector<std::pair<__int128, int>> parts;  // value and magnitude
    // A digit waits here for the unit after it, and -1 means none is waiting. 零 stores a 0 that
    // the next digit replaces, so it has no effect on the value.
    int pending = -1;
    for (std::size_t i = 0; i < text.size();) {
        const Token* found = nullptr;
        for (const Token& token : tokens) {
            if (text.compare(i, std::string(token.text).size(), token.text) == 0) {
                found = &token;
                break;
            }
        }
        if (found == nullptr) throw std::invalid_argument("not a numeral: " + text);
        i += std::string(found->text).size();
        if (found->digit >= 0) {
            pending = found->digit;
            continue;
        }
        // A unit with no digit before it counts as one at the very start, as in 十五. Later it adds
        // nothing of its own, because it only scales what came before, as 万 does in 一百万.
        __int128 value = pending >= 0 ? pending : (parts.empty() ? 1 : 0);
        // Lower parts on the stack belong to this unit. In 一百二十万 the stack holds 100 and 20, 万
        // takes both, and 120 * 10000 = 1200000 goes back as one part.
        while (!parts.empty() && parts.back().second < found->magnitude) {
            value += parts.back().first;
            parts.pop_back();
        }
        __int128 scale = 1;
        for (int m = 0; m < found->magnitude; ++m) scale *= 10;
        parts.emplace_back(value * scale, found->magnitude);
        pending = -1;
    }
    // A digit still waiting at the end has no unit and is the ones place.
    __int128 total = pending >= 0 ? pending : 0;
    for (const auto& part : parts) total += part.first;
    return total;
}

// std::to_string has no overload for __int128. The value must not be negative; the loop body runs
// at least once, so 0 gives one digit and not an empty string.
std::string Decimal(__int128 value) {
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return out;
}

// How many times a native says 零 in `number`: once for each run of empty places between two
// digits that are read, except where the run is only the ends of a group of four (10001000
// 一千万一千), while a whole empty group is said (100000001000 一千亿零一千).
std::size_t ZerosSaid(const std::string& number) {
    // Zero alone has no digit other than 0, so the loop below would count nothing, yet it is read
    // as 零.
    if (number == "0") return 1;
    std::size_t said = 0;
    std::size_t last = std::string::npos;  // place of the last digit read, counted from the right
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (number[i] == '0') continue;
        const std::size_t place = number.size() - 1 - i;
        // A difference above one means at least one empty place in between. Zeros after the last
        // nonzero digit are never reached by this test, so they count as silent.
        if (last != std::string::npos && last - place > 1) {
            // True when the gap runs from the next higher group to the thousands place of this
            // one. In 10001000 the places are 7 and 3: 7 / 4 = 3 / 4 + 1, so nothing is said. In
            // 100000001000 they are 11 and 3, a whole group lies between, and one 零 is counted. In
            // 10100 the lower place is 2, so 零 is said.
            const bool ends_of_a_group = last / 4 == place / 4 + 1 && place % 4 == 3;
            said += ends_of_a_group ? 0 : 1;
        }
        last = place;
    }
    return said;
}

std::size_t Occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    // Advancing by one byte is enough: in UTF-8 a continuation byte cannot start a character, so a
    // match cannot begin in the middle of one.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ChineseActionsTest, IntegersReadBackToThemselves) {
    const auto tn = ChineseTn();
    // Two checks are needed because the parser gives 零 no value: a reading with a missing or
    // doubled 零 would still parse to the right number, and the count catches it. The number is
    // compared as text, so callers must pass it without leading zeros.
    auto check = [&](const std::string& number) {
        const std::string reading = Function::call(*tn, "Num2Int", number);
        EXPECT_EQ(Decimal(ParseChinese(reading)), number) << reading;
        EXPECT_EQ(Occurrences(reading, "零"), ZerosSaid(number)) << number << " " << reading;
    };
    check("100000001000");
    check("10001000");
    // Every number up to 30000 covers the step from one group to two, including 二万 and 两万.
    for (int n = 0; n <= 30000; ++n) check(std::to_string(n));
    // A fixed seed makes a failing number come up again on the next run.
    std::mt19937_64 random(20240501);
    for (int i = 0; i < 20000; ++i) {
        // Sparse digits as well as dense ones, up to twenty digits.
        const int length = 1 + static_cast<int>(random() % 20);
        // The first digit is 1 to 9, since a leading zero could not survive the comparison with
        // the parsed value.
        std::string number(1, static_cast<char>('1' + random() % 9));
        for (int d = 1; d < length; ++d) {
            number += random() % 3 == 0 ? static_cast<char>('0' + random() % 10) : '0';
        }
        check(number);
    }
}

TEST(EnglishActionsTest, Readings) {
    const auto tn = EnglishTn("English");
    // Twelve digits are still read as a cardinal; the argument with thirteen after its zeros is
    // spelled digit by digit, leading zeros included. Arguments that are not numbers, such as 12a
    // or a lone minus, come back unchanged. EnNum2Str puts a blank for the hyphen, so 1-2 has two
    // spaces. EnLetterByLetter writes A as Ey and a as ey, while other letters keep their own
    // form.
    ExpectActions(
        *tn,
        {
            {"EnNum2Int", "1,234", "one thousand two hundred thirty four"},
            {"EnNum2Int", "-5", "minus five"},
            {"EnNum2Int", "007", "seven"},
            {"EnNum2Int", "0", "zero"},
            {"EnNum2Int", "000", "zero"},
            {"EnNum2Int", "10", "ten"},
            {"EnNum2Int", "10000000", "ten million"},
            {"EnNum2Int", "100200300", "one hundred million two hundred thousand three hundred"},
            {"EnNum2Int", "999999999999",
             "nine hundred ninety nine billion nine hundred ninety nine million nine hundred "
             "ninety nine thousand nine hundred ninety nine"},
            {"EnNum2Int", "0001234567890123",
             "zero zero zero one two three four five six seven eight nine zero one two three"},
            {"EnNum2Int", "12a", "12a"},
            {"EnNum2Int", "-", "-"},
            {"EnNum2Int", "", ""},
            {"EnNum2Ord", "21", "twenty first"},
            {"EnNum2Ord", "40", "fortieth"},
            {"EnNum2Ord", "4", "fourth"},
            {"EnNum2Ord", "100", "one hundredth"},
            {"EnNum2Ord", "12", "twelfth"},
            {"EnNum2Ord", "0", "zeroth"},
            {"EnNum2Ord", "1,000,003", "one million third"},
            {"EnNum2Ord", "x", "x"},
            {"EnNum2Dec", "3.14", "three point one four"},
            {"EnNum2Dec", "-2.5", "minus two point five"},
            {"EnNum2Dec", "7", "seven"},
            {"EnNum2Dec", ".5", ".5"},
            {"EnNum2Str", "1-2", "one  two"},
            {"EnNum2Str", "-12", " one two"},
            {"EnNum2StrOh", "2005", "two oh oh five"},
            {"EnCapitalizeNum2Str", "12", "One two"},
            {"EnCapitalizeNum2Ord", "3", "Third"},
            {"EnCapitalizeNum2Dec", "1.5", "One point five"},
            {"LetterByLetter", "Hi!", "H I 叹号"},
            {"LetterByLetter", "a b.", "A  B 点"},
            {"LetterByLetter", "é", ""},
            {"EnLetterByLetter", "ABa", "Ey-B-ey"},
            {"EnLetterByLetter", "x-1y", "x-y"},
            {"EnLetterByLetter", "12", "12"},
            {"EnLetterSpaceLetter", "ab1c", "A B C"},
            {"EnLetterSpaceLetter", "42", "42"},
            {"EnSentenceFirstWord", "hELLO", "Hello"},
            {"EnSentenceFirstWord", "", ""},
            {"EnSentenceNonFirstWord", "HeLLo Wörld", "hello wörld"},
            {"AppendSpace", "a", "a "},
            {"AppendFull", "a", "a. "},
        });
}

TEST(EnglishActionsTest, BritishJoinsHundredsWithAnd) {
    const auto tn = EnglishTn("British");
    // The word and follows a hundred with a remainder, and also joins a last group below one
    // hundred: 1012 is one thousand and twelve. An exact 100 has nothing to join.
    ExpectActions(*tn, {
                           {"EnNum2Int", "1,234", "one thousand two hundred and thirty four"},
                           {"EnNum2Int", "1012", "one thousand and twelve"},
                           {"EnNum2Int", "1000001", "one million and one"},
                           {"EnNum2Int", "100", "one hundred"},
                           {"EnNum2Int", "012345", "twelve thousand three hundred and forty five"},
                           {"EnNum2Ord", "101", "one hundred and first"},
                       });
    // The same number in three languages shows that the language name decides: EngbCnMix joins
    // with and, English does not.
    EXPECT_EQ(Function::call(*EnglishTn("EngbCnMix"), "EnNum2Int", "101"), "one hundred and one");
    EXPECT_EQ(Function::call(*EnglishTn("English"), "EnNum2Int", "101"), "one hundred one");
}

// An independent reader of English cardinals.
long long ParseEnglish(const std::string& text) {
    const std::vector<std::string> ones = {"zero", "one", "two",   "three", "four",
                                           "five", "six", "seven", "eight", "nine"};
    const std::vector<std::string> teens = {"ten",      "eleven",  "twelve",  "thirteen",
                                            "fourteen", "fifteen", "sixteen", "seventeen",
                                            "eighteen", "nineteen"};
    // The two empty entries let the index equal the tens digit, so twenty is at 2. An empty word,
    // as between two spaces, finds index 0, fails the test for 2 or more below and ends in the
    // exception.
    const std::vector<std::string> tens = {"",      "",      "twenty",  "thirty", "forty",
                                           "fifty", "sixty", "seventy", "eighty", "ninety"};
    long long total = 0;
    // Holds the value below the next scale word. For one thousand two hundred thirty four,
    // thousand moves 1000 into total and clears it; then 2 becomes 200, 230 and 234, and the sum
    // is 1234.
    long long group = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // Skips the space; after the last word this lands beyond the end and stops the loop.
        start = end + 1;
        auto index = [&](const std::vector<std::string>& list) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i] == word) return static_cast<int>(i);
            }
            return -1;
        };
        // Carries no value, so the same parser reads both the English and the British form.
        if (word == "and") continue;
        if (index(ones) >= 0) {
            group += index(ones);
        } else if (index(teens) >= 0) {
            group += 10 + index(teens);
        } else if (index(tens) >= 2) {
            group += 10 * index(tens);
        } else if (word == "hundred") {
            // Multiplies the digit already in the group, so hundred has to come after its digit
            // and before any tens.
            group *= 100;
        } else if (word == "thousand" || word == "million" || word == "billion") {
            total += group * (word == "thousand" ? 1000 : word == "million" ? 1000000 : 1000000000);
            group = 0;
        } else {
            throw std::invalid_argument("not a cardinal: " + text);
        }
    }
    return total + group;
}

TEST(EnglishActionsTest, CardinalsReadBackToThemselves) {
    // Created outside the language loop, so the second language continues the sequence and meets
    // different random numbers.
    std::mt19937_64 random(7);
    for (const char* language : {"English", "British"}) {
        const auto tn = EnglishTn(language);
        auto check = [&](const std::string& number) {
            const std::string reading = Function::call(*tn, "EnNum2Int", number);
            EXPECT_EQ(ParseEnglish(reading), std::stoll(number)) << reading;
            EXPECT_EQ(reading.find("  "), std::string::npos) << reading;
        };
        for (int n = 0; n <= 20000; ++n) check(std::to_string(n));
        for (int i = 0; i < 20000; ++i) {
            // Sparse digits as well as dense ones, up to twelve digits.
            const int length = 1 + static_cast<int>(random() % 12);
            std::string number(1, static_cast<char>('1' + random() % 9));
            for (int d = 1; d < length; ++d) {
                number += random() % 3 == 0 ? static_cast<char>('0' + random() % 10) : '0';
            }
            check(number);
        }
    }
}

TEST(PunctuationActionsTest, MarksByKind) {
    const auto tn = EnglishTn("English");
    // For marks at the end, a repeated one is kept once: full stop, exclamation, full stop gives
    // .! and the rest keep their order. Marks at the start come out with the quote before the
    // bracket, and two kinds of bracket merge into one. ClearupEnPunct also sets spaces: a comma
    // moves before a full stop with a space after, and an opening bracket gets its space in front.
    // A dash gives nothing at the end but a comma and a space here.
    ExpectActions(
        *tn, {
                 {"ClearupEndEnPunct", "\u3002\uFF01\u3002", ".!"},
                 {"ClearupEndEnPunct", "abc", ""},
                 {"ClearupEndEnPunct", "\u201D\u300B\uFF0C\uFF1B\uFF1A\u2026\uFF1F", "\"),;:.?"},
                 {"ClearupEndEnPunct", "\u2014", ""},
                 {"ClearupStartEnPunct", "\u300A\u201C", "\"("},
                 {"ClearupStartEnPunct", "abc", ""},
                 {"ClearupStartEnPunct", "{\uFF3B", "("},
                 {"ClearupEnPunct", " ", " "},
                 {"ClearupEnPunct", "\" \"", "\" \""},
                 {"ClearupEnPunct", "\u3002\u3001", ",. "},
                 {"ClearupEnPunct", "\u2014", ", "},
                 {"ClearupEnPunct", "\uFF08", " ("},
                 {"ClearupEnPunct", "\"", "\" "},
                 {"ClearupEnPunct", "\u201D\" \u201C", "\" \""},
                 {"ClearupEnPunct", "!?.", "!?. "},
                 {"ClearupEnPunct", "\t", " "},
                 {"ClearupEnPunct", ".\n(", ". ("},
             });
}

TEST(NumberActionsTest, EachActionAsksItsOwnReading) {
    const auto tn = EnglishTn("Spanish");
    using Reading = std::string (*)(std::string, std::string);
    // Each action is paired with the one converter it should call, so an action wired to a
    // neighbouring reading differs for at least those numbers where the two readings differ.
    const std::pair<const char*, Reading> actions[] = {
        {"Num2Cardinal", num2words::number2Cardinal},
        {"Num2Ordinal", num2words::number2Ordinal},
        {"Num2Digits", num2words::number2Digits},
        {"LocalNum2Cardinal", num2words::number2Cardinal_local},
        {"LocalNum2Ordinal", num2words::number2Ordinal_local},
        {"LocalNum2Digits", num2words::number2Digits_local},
        {"Num2CardinalQuantity", num2words::number2CardinalQuantity},
        {"Num2Year", num2words::number2Year},
    };
    // A literal answer anchors the loop below, which compares the actions with the converters and
    // would not notice if both were wrong in the same way.
    EXPECT_EQ(Function::call(*tn, "Num2Cardinal", "21"), "veintiuno");
    for (const auto& [name, reading] : actions) {
        for (const char* number : {"1", "21", "1999"}) {
            EXPECT_EQ(Function::call(*tn, name, number), reading(number, "Spanish"))
                << name << " " << number;
        }
    }

    // A language without a converter gets every argument back.
    const auto chinese = EnglishTn("Chinese");
    for (const auto& [name, reading] : actions) {
        EXPECT_EQ(Function::call(*chinese, name, "21"), "21") << name;
        EXPECT_EQ(Function::call(*chinese, name, ""), "") << name;
    }
}

// A cardinal or an ordinal named with a form after a dot is read in that form; of the other
// actions only the readings of fractions and Roman numerals take one, and a term naming another
// with a form is a literal, as any name that is no action is.
TEST(NumberActionsTest, CardinalAndOrdinalTakeAGrammaticalFormAfterADot) {
    // Forms follow the action name and can be chained, as in .f.gen for a feminine genitive.
    const auto tn = EnglishTn("Russian");
    EXPECT_EQ(Function::call(*tn, "Num2Cardinal.gen", "18"), "восемнадцати");
    EXPECT_EQ(Function::call(*tn, "Num2Ordinal.f.gen", "2"), "второй");
    EXPECT_EQ(Function::call(*tn, "Num2Ordinal.prep", "1941"), "тысяча девятьсот сорок первом");
    // A form the language does not know is refused as an unreadable number is.
    EXPECT_EQ(Function::call(*tn, "Num2Cardinal.genitive", "18"), "18");
    // A language without forms refuses every form; one without a converter keeps the argument.
    EXPECT_EQ(Function::call(*EnglishTn("Spanish"), "Num2Cardinal.gen", "18"), "18");
    EXPECT_EQ(Function::call(*EnglishTn("Chinese"), "Num2Ordinal.gen", "18"), "18");

    // In each rule the pattern stands before the bars and the replacement after, with plus signs
    // joining its terms. Rules 2 and 3 name a form that is not accepted, one on an action that
    // takes none and one with nothing after the dot.
    const std::vector<TnRule> rules = CompileRules(
        *tn, {{1, "с ([0-9]+) до ([0-9]+)|||с +Num2Cardinal.gen($1)+ до +Num2Cardinal.gen($2)"},
              {2, "#([0-9]+)|||Num2Digits.gen($1)"},
              {3, "@([0-9]+)|||Num2Cardinal.($1)"},
              {4, "%([0-9]+)|||Num2Cardinal($1)"}});
    // The literal terms replace the match with the bare name, so #5 loses its number, while the
    // valid terms around them are still read.
    EXPECT_EQ(Apply(*tn, rules, "с 9 до 18, #5, @5, %5").text,
              "с девяти до восемнадцати, Num2Digits.gen, Num2Cardinal., пять");
    // Calling an unknown name directly, unlike naming it in a rule, returns an error text and
    // prints a message. The output is captured so that the message can be checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Function::call(*tn, "Num2Digits.gen", "5"), "Error::Function");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Function::call\tcan't find the function Num2Digits.gen\n");
}

TEST(NumberActionsTest, ArgumentTheConverterRejectsStaysAsItWas) {
    const auto tn = EnglishTn("Spanish");
    // Confirms first that the converter really refuses this input with this exception; otherwise
    // the next check could pass for another reason.
    ASSERT_THROW(num2words::number2Cardinal("12abc", "Spanish"), num2words::NotANumber);
    EXPECT_EQ(Function::call(*tn, "Num2Cardinal", "12abc"), "12abc");
    // No digit to read one by one.
    ASSERT_THROW(num2words::number2Digits("abc", "Spanish"), num2words::NumberOutOfRange);
    EXPECT_EQ(Function::call(*tn, "Num2Digits", "abc"), "abc");

    // In a rule, the capture stays and the rest of the text is normalised.
    const std::vector<TnRule> rules = CompileRules(*tn, {{1, "<([^>]*)>|||Num2Cardinal($1)"}});
    // The pattern captures what is inside the angle brackets, so a refused number loses its
    // brackets but keeps its text, and the second match is still converted.
    EXPECT_EQ(Apply(*tn, rules, "<12abc> <21>").text, "12abc veintiuno");
}

TEST(NumberActionsTest, OnlyTheConvertersRefusalsKeepTheArgument) {
    const auto tn = EnglishTn("Spanish");
    // Handwritten actions go straight to Function::run, so each exception can be raised without
    // finding an input that causes it.
    const TnAction bad_number = [](const TN&, std::string_view) -> std::string {
        throw num2words::NotANumber();
    };
    const TnAction no_digits = [](const TN&, std::string_view) -> std::string {
        // The message matches that of the standard exception thrown by bad_substring below, so the
        // different outcomes must come from the exception's type.
        throw num2words::NumberOutOfRange("basic_string::substr");
    };
    // The same standard types from anywhere else are faults, not refusals.
    const TnAction bad_conversion = [](const TN&, std::string_view) -> std::string {
        throw std::invalid_argument("stoi");
    };
    const TnAction bad_substring = [](const TN&, std::string_view) -> std::string {
        throw std::out_of_range("basic_string::substr");
    };
    const TnAction no_memory = [](const TN&, std::string_view) -> std::string {
        throw std::bad_alloc();
    };
    const TnAction other_fault = [](const TN&, std::string_view) -> std::string {
        throw std::runtime_error("fault");
    };
    EXPECT_EQ(Function::run(bad_number, *tn, "12abc"), "12abc");
    EXPECT_EQ(Function::run(no_digits, *tn, "12abc"), "12abc");
    // These four must leave run with their type intact: swallowing one would pass the unread
    // argument off as a normal result.
    EXPECT_THROW(Function::run(bad_conversion, *tn, "12abc"), std::invalid_argument);
    EXPECT_THROW(Function::run(bad_substring, *tn, "12abc"), std::out_of_range);
    EXPECT_THROW(Function::run(no_memory, *tn, "12abc"), std::bad_alloc);
    EXPECT_THROW(Function::run(other_fault, *tn, "12abc"), std::runtime_error);
}

}  // namespace
