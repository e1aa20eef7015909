/*
 * Checks the functions that pick a converter by language name. One table maps each Op to its
 * function, and another says, for each language, whether a slot has a reading of its own, borrows
 * that of another slot or returns the text unchanged. The tests compare borrowed slots with their
 * source, pin sample words for the others, and cover unknown names, refusals and repeated calls.
 * The last two rebuild digit readings from single cardinals and feed random texts to every
 * language and slot.
 */
#include "num2words/dispatch.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "num2words/refusal.h"
#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using Dispatch = std::string (*)(std::string, std::string);

// Indexed by Op, so the entries must stand in the order of that enum; a swapped pair would test
// the wrong function under the right name. If kOpCount grew without a new entry here, the last
// pointer would be null and the loops over all slots would call it.
const Dispatch kDispatch[kOpCount] = {
    num2words::number2Cardinal,
    num2words::number2CardinalQuantity,
    num2words::number2Ordinal,
    num2words::number2Cardinal_local,
    num2words::number2CardinalQuantity_local,
    num2words::number2Ordinal_local,
    num2words::number2Digits,
    num2words::number2Digits_local,
    num2words::number2Year,
    num2words::number2Verbatim,
};

// The words, or the kind of refusal, that one dispatched reading gives; any other exception is a
// fault and fails the test that meets it.
std::string Outcome(Op op, const std::string& number, const std::string& language) {
    try {
        return kDispatch[op](number, language);
    } catch (const num2words::NotANumber&) {
        // Refusals become marker texts so that two slots can be compared as plain strings: they
        // match only if both give the same words or both refuse in the same way.
        return "<invalid_argument>";
    } catch (const num2words::NumberOutOfRange&) {
        return "<out_of_range>";
    }
}

// What each slot does: a reading of its own, the reading of another slot, or the text itself.
constexpr int kOwn = -1;
// Both markers are negative, so they cannot be mistaken for a slot index, which starts at 0.
constexpr int kInput = -2;

// The position in slots is the reading asked for, the value is where its answer comes from. In the
// Vietnamese row, position 4 holds kCardinalLocal: the local quantity must equal the local
// cardinal. A row with too few values still compiles and is filled with zeros, which mean slot 0
// and not kOwn.
struct LanguageSlots {
    const char* language;
    int slots[kOpCount];  // in the order of Op
};

// Cardinal, ordinal and digits are kOwn in every row. A source may itself be borrowed, as in
// Indonesian, where the local quantity points to the quantity and that to the cardinal. Arabic
// alone reads its verbatim slot, as digits, instead of returning the text.
const LanguageSlots kSlots[] = {
    // columns: cardinal, quantity, ordinal, cardinal_local, quantity_local, ordinal_local,
    //          digits, digits_local, year, verbatim
    {"Indonesian",
     {kOwn, kCardinal, kOwn, kOwn, kCardinalQuantity, kOwn, kOwn, kDigits, kCardinal, kInput}},
    {"Spanish", {kOwn, kOwn, kOwn, kOwn, kCardinalLocal, kOwn, kOwn, kDigits, kCardinal, kInput}},
    {"Italian",
     {kOwn, kCardinal, kOwn, kCardinal, kCardinal, kOwn, kOwn, kDigits, kCardinal, kInput}},
    {"French", {kOwn, kOwn, kOwn, kOwn, kCardinal, kOrdinal, kOwn, kDigits, kCardinal, kInput}},
    {"German",
     {kOwn, kCardinal, kOwn, kCardinal, kCardinal, kOrdinal, kOwn, kDigits, kOwn, kInput}},
    {"Arabic", {kOwn, kCardinal, kOwn, kOwn, kCardinalLocal, kOwn, kOwn, kOwn, kCardinal, kDigits}},
    {"Malay",
     {kOwn, kCardinal, kOwn, kCardinal, kCardinalQuantity, kOrdinal, kOwn, kDigits, kCardinal,
      kInput}},
    {"Filipino",
     {kOwn, kOwn, kOwn, kCardinal, kCardinalQuantity, kOrdinal, kOwn, kDigits, kCardinal, kInput}},
    {"Vietnamese",
     {kOwn, kCardinal, kOwn, kOwn, kCardinalLocal, kOwn, kOwn, kDigits, kCardinal, kInput}},
    {"Thai", {kOwn, kCardinal, kOwn, kOwn, kCardinalLocal, kOwn, kOwn, kOwn, kCardinal, kInput}},
    {"Korean", {kOwn, kOwn, kOwn, kOwn, kCardinalLocal, kOrdinal, kOwn, kOwn, kCardinal, kInput}},
    {"Russian", {kOwn, kCardinal, kOwn, kOwn, kCardinal, kOwn, kOwn, kOwn, kOwn, kInput}},
    {"Japanese",
     {kOwn, kCardinal, kOwn, kCardinal, kCardinalLocal, kOrdinal, kOwn, kDigits, kCardinal,
      kInput}},
    {"Portuguese",
     {kOwn, kCardinal, kOwn, kOwn, kCardinalLocal, kOwn, kOwn, kDigits, kCardinal, kInput}},
};

// "1.234" and "2,5" can tell plain from local notation, the two single digits come from other
// scripts, and the last three are texts that some readings refuse, so forwarded errors are
// compared too.
const char* const kSampleNumbers[] = {"0",     "1", "21", "1000", "-3",  "2,5", "3.5",
                                      "1.234", "٣", "๓",  "",     "abc", "--5"};

TEST(DispatchTest, EverySlotForwardsAsItsLanguageDefines) {
    for (const LanguageSlots& language : kSlots) {
        for (int op = 0; op < kOpCount; ++op) {
            const int slot = language.slots[op];
            // An own reading has no other slot to be compared with; sample words for such slots
            // are pinned in the next test.
            if (slot == kOwn) continue;
            for (const std::string number : kSampleNumbers) {
                const std::string expected =
                    slot == kInput ? number
                                   : Outcome(static_cast<Op>(slot), number, language.language);
                EXPECT_EQ(Outcome(static_cast<Op>(op), number, language.language), expected)
                    << language.language << " " << OpName(static_cast<Op>(op)) << "(\"" << number
                    << "\")";
            }
        }
    }
}

TEST(DispatchTest, OwnReadingsAreTheConvertersWords) {
    struct Case {
        Op op;
        const char* language;
        const char* number;
        const char* words;
    };
    // A slot's name does not always tell what it says: the local ordinal is feminine in Spanish
    // ("primera") but plural in Italian ("primi"), and the local digits of Russian give an ordinal
    // form ("третьих").
    const Case cases[] = {
        {kCardinal, "Indonesian", "21", "dua puluh satu"},
        {kCardinalLocal, "Indonesian", "1.000", "seribu"},
        {kOrdinalLocal, "Indonesian", "2", "kedua"},
        {kCardinalQuantity, "Spanish", "21", "veintiún"},
        {kOrdinalLocal, "Spanish", "1", "primera"},
        {kOrdinal, "Italian", "23", "ventitreesimo"},
        {kOrdinalLocal, "Italian", "1", "primi"},
        {kCardinalLocal, "French", "0612", "zéro six douze"},
        {kCardinalQuantity, "French", "80", "quatre-vingts"},
        {kDigits, "German", "42", "vier zwei"},
        {kYear, "German", "1984", "neunzehnhundertvierundachtzig"},
        {kCardinalLocal, "Arabic", "3", "ثلاث"},
        {kDigitsLocal, "Arabic", "3", "ثلاث"},
        {kVerbatim, "Arabic", "12", "واحد اثنان"},
        {kCardinal, "Malay", "8", "lapan"},
        {kCardinalQuantity, "Filipino", "2", "dalawang"},
        {kOrdinal, "Filipino", "1", "una"},
        {kCardinalLocal, "Vietnamese", "1.000", "một nghìn"},
        {kOrdinalLocal, "Vietnamese", "4", "thứ tư"},
        {kCardinalLocal, "Thai", "๒๑", "ยี่สิบเอ็ด"},
        {kDigitsLocal, "Thai", "๑๒", "หนึ่ง สอง"},
        {kCardinalQuantity, "Korean", "2", "두"},
        {kCardinalLocal, "Korean", "2", "둘"},
        {kDigitsLocal, "Korean", "010", "공일공"},
        {kCardinalLocal, "Russian", "2", "две"},
        {kOrdinalLocal, "Russian", "3", "третья"},
        {kDigitsLocal, "Russian", "3", "третьих"},
        {kYear, "Russian", "2000", "двухтысячного"},
        {kOrdinal, "Japanese", "3", "さんばんめ"},
        {kOrdinalLocal, "Portuguese", "1", "primeira"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kDispatch[c.op](c.number, c.language), c.words)
            << c.language << " " << OpName(c.op) << "(\"" << c.number << "\")";
    }
}

// Names must match exactly, in case and without blanks around them. For any other name even an
// unreadable text such as "abc" comes back unchanged, with no refusal.
TEST(DispatchTest, NamesWithoutAConverterGiveTheNumberBack) {
    std::vector<std::string> names;
    for (const char* name : {"", "arabic", "Arabic ", " Arabic", "ARABIC", "German\n", "English",
                             "Deutsch", "japanese", "Thai ", "Tagalog", "Portugese", "Russia"}) {
        names.push_back(name);
    }
    // The length of 7 keeps the NUL after the six letters. Built from the bare literal, the string
    // would end before it and be the known name "German".
    names.push_back(std::string("German\0", 7));
    for (const std::string& name : names) {
        for (int op = 0; op < kOpCount; ++op) {
            for (const std::string number : {"12", "", "abc", "-"}) {
                EXPECT_EQ(kDispatch[op](number, name), number)
                    << "\"" << name << "\" " << OpName(static_cast<Op>(op));
            }
        }
    }
}

TEST(DispatchTest, ConverterErrorsReachTheCaller) {
    EXPECT_THROW(num2words::number2Cardinal("", "German"), num2words::NotANumber);
    EXPECT_THROW(num2words::number2Ordinal("-", "Spanish"), num2words::NotANumber);
    EXPECT_THROW(num2words::number2Digits("abc", "Italian"), num2words::NumberOutOfRange);
    // Arabic verbatim reads digits, so an empty text is refused here, where the other languages
    // hand it back.
    EXPECT_THROW(num2words::number2Verbatim("", "Arabic"), num2words::NumberOutOfRange);
    EXPECT_THROW(num2words::number2Cardinal("", "Japanese"), num2words::NotANumber);
    EXPECT_THROW(num2words::number2Digits("", "Thai"), num2words::NumberOutOfRange);
    // The local digits of Korean refuse the hyphen that its plain digit reading skips.
    EXPECT_THROW(num2words::number2Digits_local("1-2", "Korean"), num2words::NotANumber);
    // A caller that catches the standard types still catches the refusals.
    EXPECT_THROW(num2words::number2Cardinal("", "German"), std::invalid_argument);
    // EXPECT_THROW also accepts derived types, so this check and the one above hold as long as the
    // refusals derive from the standard exceptions.
    EXPECT_THROW(num2words::number2Digits("", "Thai"), std::out_of_range);
    // Nothing of a failed call is seen by the next one.
    EXPECT_EQ(num2words::number2Cardinal("21", "German"), "einundzwanzig");
}

TEST(DispatchTest, RepeatedCallsGiveTheSameWords) {
    for (const char* language :
         {"Indonesian", "Malay", "Filipino", "Vietnamese", "Thai", "Korean", "Russian", "Spanish",
          "Italian", "French", "German", "Japanese", "Arabic", "Portuguese"}) {
        const std::string first = num2words::number2Cardinal("1234567", language);
        EXPECT_EQ(num2words::number2Cardinal("1234567", language), first) << language;
        // An unknown name would return the number twice and pass the check above; this one proves
        // that a converter answered.
        EXPECT_NE(first, "1234567") << language;
    }
}

// The digit-by-digit readings say each digit as its one-digit cardinal. Japanese is left out:
// zero alone is "ゼロ", a zero digit "れい".
TEST(DispatchTest, DigitReadingsJoinTheCardinalsOfSingleDigits) {
    struct Pair {
        Op digits;
        Op cardinal;
    };
    struct Language {
        const char* name;
        const char* separator;
        std::vector<Pair> pairs;
    };
    // Korean joins its digits without a blank. Arabic has a second pair because its local digits
    // follow the local cardinal.
    const Language languages[] = {
        {"Indonesian", " ", {{kDigits, kCardinal}}},
        {"Malay", " ", {{kDigits, kCardinal}}},
        {"Filipino", " ", {{kDigits, kCardinal}}},
        {"Vietnamese", " ", {{kDigits, kCardinal}}},
        {"Thai", " ", {{kDigits, kCardinal}}},
        {"Korean", "", {{kDigits, kCardinal}}},
        {"Russian", " ", {{kDigits, kCardinal}}},
        {"Spanish", " ", {{kDigits, kCardinal}}},
        {"Italian", " ", {{kDigits, kCardinal}}},
        {"French", " ", {{kDigits, kCardinal}}},
        {"German", " ", {{kDigits, kCardinal}}},
        {"Arabic", " ", {{kDigits, kCardinal}, {kDigitsLocal, kCardinalLocal}}},
        {"Portuguese", " ", {{kDigits, kCardinal}}},
    };
    // Holds each of the ten digits once, among signs, brackets, a blank and a point that the
    // reading must skip. Vietnamese, for example, has to begin "chín không hai một".
    const std::string number = "+90 (2)1-345.678";
    for (const auto& [language, separator, pairs] : languages) {
        for (const Pair& pair : pairs) {
            std::string expected;
            for (const char c : number) {
                if (c < '0' || c > '9') continue;
                if (!expected.empty()) expected += separator;
                expected += kDispatch[pair.cardinal](std::string(1, c), language);
            }
            EXPECT_EQ(kDispatch[pair.digits](number, language), expected) << language;
        }
    }
}

// Texts made of the pieces that number texts are built from, in any order: every reading of
// every language gives words or a refusal, never another failure (not even a standard
// conversion or indexing error that is no refusal).
TEST(DispatchTest, EveryTextGivesWordsOrAConversionError) {
    // The two single bytes are incomplete UTF-8 on their own, so texts may break off inside a
    // character; the run of six zeros builds very long numbers.
    const char* const pieces[] = {"0", "1", "2",  "5", "9", "00", "000000", "-",    "+",    ",",
                                  ".", " ", "\t", "a", "٣", "๑",  "๐",      "\xE0", "\xB9", "１"};
    const char* const languages[] = {"Indonesian", "Malay",    "Filipino", "Vietnamese", "Thai",
                                     "Korean",     "Russian",  "Spanish",  "Italian",    "French",
                                     "German",     "Japanese", "Arabic",   "Portuguese"};
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 24);
    // Both bounds of the distribution are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    for (int round = 0; round < 400; ++round) {
        std::string number;
        for (int n = length(random); n > 0; --n) number += pieces[piece(random)];
        for (const char* language : languages) {
            for (int op = 0; op < kOpCount; ++op) {
                try {
                    // The words are dropped, since only the way the call ends matters here.
                    kDispatch[op](number, language);
                } catch (const num2words::NotANumber& e) {
                    // The refusals must stay ahead of the std::exception handler, which would
                    // otherwise catch them first and report them as failures.
                    EXPECT_STREQ(e.what(), "stoi") << language << " " << number;
                } catch (const num2words::NumberOutOfRange&) {
                } catch (const std::exception& e) {
                    ADD_FAILURE() << language << " " << OpName(static_cast<Op>(op)) << "(\""
                                  << number << "\") threw " << e.what();
                }
            }
        }
    }
}

}  // namespace
