/*
 * Pins the Japanese kana readings of a number converter, and the inputs it must refuse, as tables
 * of text and expected outcome. Most rows go through a shared table helper and name the kind of
 * reading, the input and either the expected words or the expected error. One table of plain
 * cardinals skips the helper and calls the converter directly. The tests share no state, so they
 * can run in any order and new rows can go in anywhere.
 */
#include "num2words/converter_ja_jp.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterJaJP;

// Digits are split in fours from the right, each group is read below ten thousand, and its scale
// word follows. For "12345678" that gives 1234 with まん, then 5678. A group of zeros is skipped
// with its scale word, so "100000010" goes from おく straight to じゅう.
TEST(JapaneseConverterTest, ReadsCardinalsInGroupsOfFourDigits) {
    // Zero has two words: ゼロ when the whole number is zero, れい before a point or among single
    // digits, as in "0.5". Ten, hundred and thousand drop a leading one, but まん and おく keep it
    // (せん, yet いちまん). Only the first point is spoken: "1.2.3" reads its later digits in one run,
    // and "1." loses its point. Sixteen digits is the longest number still read in groups.
    ExpectReadings<Num2WordsConverterJaJP>({
        {kCardinal, "0", "ゼロ"},
        {kCardinal, "000", "ゼロ"},
        {kCardinal, "-0", "マイナスゼロ"},
        {kCardinal, "0.5", "れいてんご"},
        {kCardinal, "0.0", "れいてんれい"},
        {kCardinal, "1.", "いち"},
        {kCardinal, "5", "ご"},
        {kCardinal, "10", "じゅう"},
        {kCardinal, "11", "じゅういち"},
        {kCardinal, "20", "にじゅう"},
        {kCardinal, "99", "きゅうじゅうきゅう"},
        {kCardinal, "100", "ひゃく"},
        {kCardinal, "101", "ひゃくいち"},
        {kCardinal, "300", "さんびゃく"},
        {kCardinal, "600", "ろっぴゃく"},
        {kCardinal, "800", "はっぴゃく"},
        {kCardinal, "999", "きゅうひゃくきゅうじゅうきゅう"},
        {kCardinal, "1000", "せん"},
        {kCardinal, "1001", "せんいち"},
        {kCardinal, "3000", "さんぜん"},
        {kCardinal, "8000", "はっせん"},
        {kCardinal, "10000", "いちまん"},
        {kCardinal, "12345", "いちまんにせんさんびゃくよんじゅうご"},
        {kCardinal, "12345678", "せんにひゃくさんじゅうよんまんごせんろっぴゃくななじゅうはち"},
        {kCardinal, "1,234", "せんにひゃくさんじゅうよん"},
        {kCardinal, "100000000", "いちおく"},
        {kCardinal, "100010000", "いちおくいちまん"},
        {kCardinal, "100000010", "いちおくじゅう"},
        {kCardinal, "1000000000000", "いっちょう"},
        {kCardinal, "1000000000001", "いっちょういち"},
        {kCardinal, "2000000000000", "にちょう"},
        {kCardinal, "18000000000000", "じゅうはっちょう"},
        {kCardinal, "9999999999999999",
         "きゅうせんきゅうひゃくきゅうじゅうきゅうちょう"
         "きゅうせんきゅうひゃくきゅうじゅうきゅうおく"
         "きゅうせんきゅうひゃくきゅうじゅうきゅうまん"
         "きゅうせんきゅうひゃくきゅうじゅうきゅう"},
        // Seventeen digits and more are read digit by digit.
        {kCardinal, "12345678901234567",
         "いちにさんよんごろくななはちきゅうれいいちにさんよんごろくなな"},
        {kCardinal, "-12345678901234567.5",
         "マイナスいちにさんよんごろくななはちきゅうれいいちにさんよんごろくななてんご"},
        {kCardinal, "-5", "マイナスご"},
        // "," only groups digits, wherever it stands.
        {kCardinal, ",5", "ご"},
        {kCardinal, "-1.5", "マイナスいちてんご"},
        {kCardinal, "3.14", "さんてんいちよん"},
        {kCardinal, "1.2.3", "いちてんにさん"},
        {kCardinal, "12a4", "じゅうに"},
        {kCardinal, "007", "なな"},
    });
}

// An ordinal is the cardinal with ばんめ after it, so sound changes such as ろっぴゃく carry over and zero
// stays ゼロ.
TEST(JapaneseConverterTest, OrdinalsDigitsAndForwardedReadings) {
    // Digit reading skips whatever is not an ASCII digit, so it gives empty text where a cardinal
    // would fail: "" is fine here but an error for kCardinal. Quantity, local and year readings of
    // 2024 are the plain cardinal, while the verbatim reading returns its input unchanged.
    ExpectReadings<Num2WordsConverterJaJP>({
        {kOrdinal, "3", "さんばんめ"},
        {kOrdinal, "0", "ゼロばんめ"},
        {kOrdinal, "600", "ろっぴゃくばんめ"},
        {kOrdinalLocal, "1", "いちばんめ"},
        {kDigits, "090", "れいきゅうれい"},
        {kDigits, "1-2", "いちに"},
        {kDigits, "", ""},
        {kDigits, "１２", ""},  // full-width digits are not ASCII digits
        {kDigitsLocal, "2024", "にれいによん"},
        {kCardinalQuantity, "2024", "にせんにじゅうよん"},
        {kCardinalLocal, "2024", "にせんにじゅうよん"},
        {kCardinalQuantityLocal, "2024", "にせんにじゅうよん"},
        {kYear, "2024", "にせんにじゅうよん"},
        {kVerbatim, "2024", "2024"},
    });
}

// Standard readings as numeral tables for learners list them, with the sound changes of
// 300, 600, 800, 3000, 8000 and of one, eight and ten before "ちょう".
TEST(JapaneseConverterTest, AgreesWithPublishedNumeralTables) {
    // The sound changes depend on both digit and unit, so the unchanged neighbours matter as much
    // as the changed rows: 6 shifts before ひゃく but not before せん or ちょう, and 8 shifts before ひゃく,
    // せん and ちょう but not before まん. Before ちょう only the end of the group counts: 10 gives じゅっちょう,
    // 100 stays ひゃくちょう.
    const std::pair<const char*, const char*> table[] = {
        {"1", "いち"},
        {"2", "に"},
        {"3", "さん"},
        {"4", "よん"},
        {"5", "ご"},
        {"6", "ろく"},
        {"7", "なな"},
        {"8", "はち"},
        {"9", "きゅう"},
        {"10", "じゅう"},
        {"14", "じゅうよん"},
        {"17", "じゅうなな"},
        {"19", "じゅうきゅう"},
        {"30", "さんじゅう"},
        {"40", "よんじゅう"},
        {"60", "ろくじゅう"},
        {"70", "ななじゅう"},
        {"80", "はちじゅう"},
        {"90", "きゅうじゅう"},
        {"200", "にひゃく"},
        {"300", "さんびゃく"},
        {"400", "よんひゃく"},
        {"500", "ごひゃく"},
        {"600", "ろっぴゃく"},
        {"700", "ななひゃく"},
        {"800", "はっぴゃく"},
        {"900", "きゅうひゃく"},
        {"2000", "にせん"},
        {"3000", "さんぜん"},
        {"4000", "よんせん"},
        {"5000", "ごせん"},
        {"6000", "ろくせん"},
        {"7000", "ななせん"},
        {"8000", "はっせん"},
        {"9000", "きゅうせん"},
        {"365", "さんびゃくろくじゅうご"},
        {"1999", "せんきゅうひゃくきゅうじゅうきゅう"},
        {"3333", "さんぜんさんびゃくさんじゅうさん"},
        {"6600", "ろくせんろっぴゃく"},
        {"8888", "はっせんはっぴゃくはちじゅうはち"},
        {"30000", "さんまん"},
        {"80000", "はちまん"},
        {"100000", "じゅうまん"},
        {"1000000", "ひゃくまん"},
        {"10000000", "せんまん"},
        {"300000000", "さんおく"},
        {"1000000000", "じゅうおく"},
        {"10000000000", "ひゃくおく"},
        {"100000000000", "せんおく"},
        {"1000000000000", "いっちょう"},
        {"6000000000000", "ろくちょう"},
        {"8000000000000", "はっちょう"},
        {"10000000000000", "じゅっちょう"},
        {"100000000000000", "ひゃくちょう"},
        {"1000000000000000", "せんちょう"},
    };
    // Every row is a cardinal, so the table needs no column for the kind of reading.
    for (const auto& [number, reading] : table) {
        // A new converter per row keeps one reading from influencing the next. EXPECT_EQ does not
        // stop the loop, and the streamed number tells which row failed.
        EXPECT_EQ(Num2WordsConverterJaJP().to_cardinal(number), reading) << number;
    }
}

// These inputs must end in an error and not in partial words. A cardinal needs a digit before the
// point, so ".5" fails although "0.5" reads.
TEST(JapaneseConverterTest, UnreadableTextsRaiseTheConversionError) {
    // A letter after the digits does not settle the outcome by itself: "12a4" reads as twelve in
    // the first test, while "10000000a" is refused here. Ordinal and year rows show that the error
    // also comes through the readings built on the cardinal.
    ExpectFailures<Num2WordsConverterJaJP>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ".5", Error::kInvalidArgument},
        {kCardinal, "-.5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "a1", Error::kInvalidArgument},
        {kCardinal, "10000000a", Error::kInvalidArgument},
        // A second sign would make a group negative: no readable number.
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "0-5", Error::kInvalidArgument},
        {kCardinal, "1-0000001", Error::kInvalidArgument},
        {kOrdinal, "", Error::kInvalidArgument},
        {kYear, "abc", Error::kInvalidArgument},
    });
}

}  // namespace
