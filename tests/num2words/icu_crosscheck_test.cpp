// Cross-check of the cardinals and ordinals against ICU's spellout rules, an independent rule
// set, over 0 to 9999 and a set of large values. ICU and these converters make some different
// choices where the languages accept more than one form; each difference we keep on purpose is
// listed below as one normalisation with its reason, and nothing else is normalised.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "num2words/dispatch.h"

namespace {

using Reading = std::string (*)(std::string, std::string);
using Normalise = std::function<void(std::string& ours, std::string& icu)>;

class IcuSpellout {
  public:
    explicit IcuSpellout(const char* locale) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT,
                                                               icu::Locale(locale), status);
        if (U_FAILURE(status)) format_.reset();
    }
    bool ok() const { return format_ != nullptr; }

    std::string Spell(int64_t value, const char* rule_set) const {
        icu::UnicodeString out;
        icu::FieldPosition position;
        UErrorCode status = U_ZERO_ERROR;
        format_->format(value, icu::UnicodeString::fromUTF8(rule_set), out, position, status);
        if (U_FAILURE(status)) return "<icu error>";
        std::string text;
        out.toUTF8String(text);
        return text;
    }

  private:
    std::unique_ptr<icu::RuleBasedNumberFormat> format_;
};

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

// Replaces `from` where it ends a word.
void ReplaceAtWordEnd(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;) {
        const std::size_t end = at + from.size();
        if (end == text.size() || text[end] == ' ') {
            text.replace(at, from.size(), to);
            at += to.size();
        } else {
            at = end;
        }
    }
}

// Replaces `from` where it begins a word.
void ReplaceAtWordStart(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;) {
        if (at == 0 || text[at - 1] == ' ') {
            text.replace(at, from.size(), to);
            at += to.size();
        } else {
            at += from.size();
        }
    }
}

// Takes "um" off where it counts one `word` alone: at the start or after another scale word,
// not inside a count such as "vinte e um".
void DropCountOfOne(std::string& text, std::string_view word) {
    const std::string one = "um " + std::string(word);
    for (std::size_t at = 0; (at = text.find(one, at)) != std::string::npos;) {
        const bool alone = at == 0 || (text[at - 1] == ' ' && (at < 2 || text[at - 2] != 'e'));
        if (alone) {
            text.erase(at, 3);
        } else {
            at += one.size();
        }
    }
}

std::string_view LastWord(std::string_view text) {
    const std::size_t blank = text.rfind(' ');
    return blank == std::string_view::npos ? text : text.substr(blank + 1);
}

// ICU marks the joints of compound words with soft hyphens (U+00AD), which are invisible and
// never part of the words; this removal applies to every language.
void RemoveSoftHyphens(std::string& icu) { ReplaceAll(icu, "\xC2\xAD", ""); }

struct ValueRange {
    int64_t first;
    int64_t last;
};

struct CrossCheck {
    const char* language;  // name for the dispatch
    const char* locale;    // ICU locale
    const char* rule_set;  // ICU rule set
    Reading reading;
    std::vector<int64_t> large_values;
    Normalise normalise;  // the allowed differences
    // Every value in this range is compared, then the large values.
    ValueRange small_values = {0, 9999};
    // The number text the reading is given; decimal ASCII digits when null.
    std::string (*write)(int64_t) = nullptr;
};

std::vector<int64_t> Values(const CrossCheck& check) {
    std::vector<int64_t> values;
    for (int64_t v = check.small_values.first; v <= check.small_values.last; ++v) {
        values.push_back(v);
    }
    values.insert(values.end(), check.large_values.begin(), check.large_values.end());
    return values;
}

void RunCrossCheck(const CrossCheck& check) {
    const IcuSpellout icu(check.locale);
    ASSERT_TRUE(icu.ok()) << check.locale;
    int mismatches = 0;
    for (const int64_t value : Values(check)) {
        const std::string number = check.write ? check.write(value) : std::to_string(value);
        std::string ours = check.reading(number, check.language);
        std::string theirs = icu.Spell(value, check.rule_set);
        RemoveSoftHyphens(theirs);
        if (check.normalise) check.normalise(ours, theirs);
        if (ours != theirs && ++mismatches <= 20) {
            ADD_FAILURE() << check.language << " " << check.rule_set << " " << value
                          << "\n  ours: " << ours << "\n  ICU:  " << theirs;
        }
    }
    EXPECT_EQ(mismatches, 0) << check.language << " " << check.rule_set;
}

// Values above 9999, read by the cardinals of every language.
const std::vector<int64_t> kLargeValues = {
    10000,      10001,      12345,       20000,        21000,        31000,
    80000,      99999,      100000,      101000,       200000,       201000,
    999999,     1000000,    1000001,     1001000,      2000000,      2500000,
    21000000,   100000000,  200000000,   101000000,    999999999,    1000000000,
    1001000000, 2000000000, 21000000000, 123456789012, 999999999999,
};

// Arabic says a count ending in 01 before a scale word as the hundreds and one more of the scale
// ("مائة ألف وألف"), where ICU counts "مائة وواحد ألف"; those values are left to the table tests.
std::vector<int64_t> ArabicLargeValues() {
    std::vector<int64_t> values;
    for (const int64_t v : kLargeValues) {
        if (v != 101000 && v != 201000 && v != 101000000) values.push_back(v);
    }
    return values;
}

// Ordinals are compared up to 9999 only: above that ICU's own ordinal rules go astray ("zwei
// Millionenste", "un millonésimo"), and the table tests hold the large ordinals.
const std::vector<int64_t> kNoLargeValues;

// Spanish ordinals. Both undécimo and decimoprimero (duodécimo, decimosegundo) are accepted and
// we use the first; the Academy's 800th is octingentésimo, which ICU shortens to octingésimo; and
// we join a cardinal multiplier to its step word ("dosmilésimo"), ICU writes it apart.
void SpanishOrdinals(std::string& ours, std::string& icu) {
    for (const char* end : {"o", "a"}) {
        ReplaceAll(icu, std::string("decimoprimer") + end, std::string("undécim") + end);
        ReplaceAll(icu, std::string("decimosegund") + end, std::string("duodécim") + end);
        ReplaceAll(icu, std::string("octingésim") + end, std::string("octingentésim") + end);
        ReplaceAll(icu, std::string(" milésim") + end, std::string("milésim") + end);
    }
}

// French: we join "cent" to the number after it with a hyphen ("cent-un"), ICU with a blank.
// ICU also drops the s of "cents" before the nouns "millions" and "milliards", which keep it.
void FrenchCardinals(std::string& ours, std::string& icu) {
    ReplaceAll(ours, "cent-", "cent ");
    ReplaceAll(ours, "cents milli", "cent milli");
}

// French ordinals: the hyphen after "cent" as above, and ICU writes "et" before a last "unième"
// or "onzième" after cent, mille and quatre-vingt ("mille-et-unième"), where we write it only as
// the cardinal has it (vingt-et-unième to soixante-et-onzième).
void FrenchOrdinals(std::string& ours, std::string& icu) {
    ReplaceAll(ours, "cent-", "cent ");
    const char* with_et[][2] = {
        {"cent-et-", "cent "},
        {"cent et-", "cent "},
        {"mille-et-", "mille "},
        {"quatre-vingt-et-", "quatre-vingt-"},
    };
    for (const auto& [icu_form, ours_form] : with_et) ReplaceAll(icu, icu_form, ours_form);
}

// Italian: we keep the vowel of "cento" before "otto" and "ottanta" ("centootto") and of "uno"
// after the tens before "mila" and the scale nouns ("ventunomila", "ventuno milioni"); ICU drops
// both, and both forms are in use. We also set a blank after "mila" when the thousands count has
// a part below one hundred ("duecentocinquantamila cinquecento"), ICU writes the number as one
// word. ICU leaves the accent off a final "tre" after "mille" and "mila" ("milletre"), which we
// write as in "ventitré" and "centotré".
void ItalianCardinals(std::string& ours, std::string& icu) {
    ReplaceAll(ours, "centoo", "cento");
    ReplaceAll(ours, "ntunomila", "ntunmila");
    ReplaceAll(ours, "ntuno mili", "ntun mili");
    ReplaceAll(ours, "mila ", "mila");
    ReplaceAtWordEnd(icu, "milletre", "milletré");
    ReplaceAtWordEnd(icu, "milatre", "milatré");
}

// Italian ordinals: ICU drops the vowel of "cento" before the endings of the 1st and the 8th
// ("centunesimo", "centottesimo"), we keep it, both in use; and the 110th and the like are
// "centodiecesimo" here, "centodecimo" in ICU, both in use.
void ItalianOrdinals(std::string& ours, std::string& icu) {
    ReplaceAtWordEnd(ours, "centounesimo", "centunesimo");
    ReplaceAtWordEnd(ours, "centoottesimo", "centottesimo");
    ReplaceAtWordEnd(ours, "diecesimo", "decimo");
}

// Indonesian: zero is "nol" here and "kosong" in ICU, both in use; a thousand after a larger
// group is "satu ribu" here and "seribu" in ICU, both in use.
void IndonesianCardinals(std::string& ours, std::string& icu) {
    if (icu == "kosong") icu = "nol";
    for (const std::string scale : {"juta", "miliar"}) {
        ReplaceAll(ours, scale + " satu ribu", scale + " seribu");
    }
}

// Indonesian ordinals: the first is "pertama" here, "kesatu" in ICU, and the zeroth "kenol" here,
// "kekosong" in ICU.
void IndonesianOrdinals(std::string& ours, std::string& icu) {
    if (icu == "kesatu") icu = "pertama";
    if (icu == "kekosong") icu = "kenol";
}

// Arabic, masculine: two and twelve are spelt with plain alef here and alef with hamza below in
// ICU ("اثنان", "إثنان"), both in use; we join the hundreds to their count ("ثلاثمائة"), ICU writes
// them apart ("ثلاثة مائة"); ICU's masculine rule set reads eleven with the feminine first word
// (إحدى عشر) where the masculine is أحد عشر; the duals stand in the nominative here
// ("ألفان", "مليونان", "بليونان"), in ICU in the oblique case or counted by two ("ألفي",
// "إثنان مليون"); the count from eleven on takes the accusative ending here ("ألفًا"), which
// ICU leaves unwritten; the scale of ten to the nine is بليون here, مليار in ICU; and two hundred
// straight before a scale noun takes its construct form here ("مائتا ألف"), as the grammar wants,
// where ICU keeps the nūn ("مائتان ألف").
void ArabicCardinals(std::string& ours, std::string& icu) {
    for (const char* scale : {"ألف", "مليون", "مليار"}) {
        ReplaceAll(icu, std::string("مائتان ") + scale, std::string("مائتا ") + scale);
    }
    ReplaceAll(icu, "إثن", "اثن");
    const char* hundreds[][2] = {
        {"ثلاثة مائة", "ثلاثمائة"}, {"أربعة مائة", "أربعمائة"}, {"خمسة مائة", "خمسمائة"},
        {"ستة مائة", "ستمائة"},     {"سبعة مائة", "سبعمائة"},   {"ثمانية مائة", "ثمانمائة"},
        {"تسعة مائة", "تسعمائة"},
    };
    for (const auto& [apart, joined] : hundreds) ReplaceAll(icu, apart, joined);
    ReplaceAll(icu, "إحدى عشر", "أحد عشر");
    ReplaceAll(icu, "ألفي", "ألفان");
    ReplaceAll(icu, "اثنان مليون", "مليونان");
    ReplaceAll(icu, "اثنان مليار", "ملياران");
    ReplaceAll(icu, "مليار", "بليون");
    for (const char* scale : {"ألف", "مليون", "بليون"}) {
        ReplaceAll(ours, std::string(scale) + "ًا", scale);
    }
}

// Korean: we write a number as one word, ICU sets a blank after each group of four digits and
// before "번째".
void KoreanJoined(std::string& ours, std::string& icu) { ReplaceAll(icu, " ", ""); }

// Korean native numerals: as above, and zero alone is 공 in our native reading (the zero of
// telephone numbers), 영 in ICU.
void KoreanNative(std::string& ours, std::string& icu) {
    KoreanJoined(ours, icu);
    if (ours == "공") ours = "영";
}

// Malay: one million is "satu juta" here and "sejuta" in ICU, and a thousand after a larger
// group "satu ribu" here and "seribu" in ICU; both in use.
void MalayOne(std::string& ours, std::string& icu) {
    ReplaceAll(icu, "sejuta", "satu juta");
    ReplaceAll(icu, " seribu", " satu ribu");
}

// Portuguese: ICU says "um mil milhões" where we say "mil milhões", and drops the "um" of "vinte
// e um mil milhões", a fault of its rules.
void PortugueseCardinals(std::string& ours, std::string& icu) {
    ReplaceAll(icu, " e mil milhões", " e um mil milhões");
    DropCountOfOne(icu, "mil milhões");
}

// Portuguese ordinals: 70th is "setuagésimo" here and "septuagésimo" in ICU, both in the
// dictionaries; a millionth of one is "milionésimo" here, "um milionésimo" in ICU; the
// milliardth is "bilionésimo" here, "mil milionésimo" in ICU. ICU also drops the "um" of a
// count ending in one before "milionésimo" ("vinte e milionésimo"), a fault of its rules.
void PortugueseOrdinals(std::string& ours, std::string& icu) {
    ReplaceAll(icu, " e milionésim", " e um milionésim");
    ReplaceAll(icu, " e mil milionésim", " e um mil milionésim");
    ReplaceAll(ours, "setuagésim", "septuagésim");
    for (const char* end : {"o", "a"}) {
        const std::string millionth = std::string("milionésim") + end;
        const std::string billionth = std::string("bilionésim") + end;
        DropCountOfOne(icu, "mil " + millionth);
        DropCountOfOne(icu, millionth);
        ReplaceAtWordStart(icu, "mil " + millionth, billionth);
        ReplaceAll(icu, " mil " + millionth, " " + billionth);
    }
}

// Portuguese feminine ordinals: as above, and the count of the thousands stays masculine here
// ("dois milésima"), ICU makes it feminine ("duas milésima").
void PortugueseFeminineOrdinals(std::string& ours, std::string& icu) {
    PortugueseOrdinals(ours, icu);
    ReplaceAtWordStart(icu, "duas milésima", "dois milésima");
}

// Russian ordinals: we write ё in "четвёртый", "трёхсотый", ICU writes е, as print commonly
// does. ICU has no ordinal of the round hundreds from 200 on, nor a feminine zero, and gives
// the cardinal ("двести", "ноль"); there we keep our word, and the table tests hold it.
void RussianOrdinals(std::string& ours, std::string& icu) {
    ReplaceAll(ours, "ё", "е");
    // An ordinal of 1001 to 1999, a year above all, opens with "тысяча" here, as it is said; ICU
    // counts "одна тысяча".
    if (icu.rfind("одна тысяча ", 0) == 0) icu.erase(0, std::string_view("одна ").size());
    const std::string_view last = LastWord(icu);
    for (const char* cardinal : {"ноль", "двести", "триста", "четыреста", "пятьсот", "шестьсот",
                                 "семьсот", "восемьсот", "девятьсот"}) {
        if (last == cardinal) icu = ours;
    }
}

// Thai: ICU separates the words with zero-width spaces (U+200B), which are not said.
void ThaiZeroWidthSpaces(std::string& ours, std::string& icu) {
    ReplaceAll(icu, "\xE2\x80\x8B", "");
}

// Vietnamese: a last group below ten after "nghìn" follows "lẻ" alone here ("một nghìn lẻ
// năm"), with the zero hundreds in ICU ("một nghìn không trăm lẻ năm"); a group after "triệu"
// or "tỷ" keeps its zero hundreds here and drops them in ICU; all are in use.
void VietnameseHundreds(std::string& ours, std::string& icu) {
    ReplaceAll(ours, "nghìn lẻ ", "nghìn không trăm lẻ ");
    for (const char* scale : {"triệu ", "tỷ "}) {
        ReplaceAll(ours, std::string(scale) + "không trăm lẻ ", scale);
        ReplaceAll(ours, std::string(scale) + "không trăm ", scale);
    }
}

// Vietnamese ordinals: as above; the second is "thứ hai" here, "thứ nhì" in ICU; and a last
// four is "tư" here after "mười" and "lẻ" too ("thứ mười tư"), "bốn" in ICU.
void VietnameseOrdinals(std::string& ours, std::string& icu) {
    VietnameseHundreds(ours, icu);
    if (icu == "thứ nhì") icu = "thứ hai";
    for (const char* before : {"mười ", "lẻ "}) {
        const std::string four = std::string(before) + "tư";
        if (ours.size() >= four.size() &&
            ours.compare(ours.size() - four.size(), four.size(), four) == 0)
            ours.replace(ours.size() - 3, 3, "bốn");
    }
}

// The number in Thai digits, U+0E50 to U+0E59.
std::string ThaiDigitsOfNumber(int64_t value) {
    std::string thai;
    for (const char c : std::to_string(value)) {
        thai += "\xE0\xB9";
        thai += static_cast<char>('\x90' + (c - '0'));
    }
    return thai;
}

std::vector<int64_t> With(std::vector<int64_t> values, std::initializer_list<int64_t> more) {
    values.insert(values.end(), more);
    return values;
}

// Portuguese counts thousands of millions in one number ("cento e vinte e três mil quatrocentos
// e cinquenta e seis milhões"), ICU names them apart ("cento e vinte e três mil milhões
// quatrocentos e cinquenta e seis milhões"); values with both are left to the table tests.
std::vector<int64_t> PortugueseLargeValues() {
    std::vector<int64_t> values;
    for (const int64_t v : kLargeValues) {
        if (v != 1001000000 && v != 123456789012 && v != 999999999999) values.push_back(v);
    }
    return With(values, {1000000000000, 1000000000001, 2000000000000, 21000000000000});
}

void PrintTo(const CrossCheck& check, std::ostream* out) {
    *out << check.language << " " << check.rule_set;
    if (check.write != nullptr) *out << " (local digits)";
}

class IcuCrossCheckTest : public ::testing::TestWithParam<CrossCheck> {};

std::string CheckName(const ::testing::TestParamInfo<CrossCheck>& info) {
    std::string name = std::string(info.param.language) + "_" + info.param.rule_set;
    if (info.param.write != nullptr) name += "_local_digits";
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

TEST_P(IcuCrossCheckTest, AgreesWithIcuUpToTheListedDifferences) { RunCrossCheck(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Languages, IcuCrossCheckTest,
    ::testing::Values(CrossCheck{"German", "de", "%spellout-numbering", num2words::number2Cardinal,
                                 kLargeValues, nullptr},
                      CrossCheck{"German", "de", "%spellout-ordinal", num2words::number2Ordinal,
                                 kNoLargeValues, nullptr},
                      // Years from 1100 to 1999 in hundreds, the others as the cardinal.
                      CrossCheck{"German", "de", "%spellout-numbering-year", num2words::number2Year,
                                 kNoLargeValues, nullptr},
                      CrossCheck{"Spanish", "es", "%spellout-numbering", num2words::number2Cardinal,
                                 kLargeValues, nullptr},
                      CrossCheck{"Spanish", "es", "%spellout-ordinal-masculine",
                                 num2words::number2Ordinal, kNoLargeValues, SpanishOrdinals},
                      CrossCheck{"Spanish", "es", "%spellout-ordinal-feminine",
                                 num2words::number2Ordinal_local, kNoLargeValues, SpanishOrdinals},
                      CrossCheck{"French", "fr", "%spellout-numbering", num2words::number2Cardinal,
                                 kLargeValues, FrenchCardinals},
                      CrossCheck{"French", "fr", "%spellout-ordinal-masculine",
                                 num2words::number2Ordinal, kNoLargeValues, FrenchOrdinals},
                      CrossCheck{"Italian", "it", "%spellout-numbering", num2words::number2Cardinal,
                                 kLargeValues, ItalianCardinals},
                      CrossCheck{"Italian", "it", "%spellout-ordinal-masculine",
                                 num2words::number2Ordinal, kNoLargeValues, ItalianOrdinals},
                      CrossCheck{"Indonesian", "id", "%spellout-numbering",
                                 num2words::number2Cardinal, kLargeValues, IndonesianCardinals},
                      CrossCheck{"Indonesian", "id", "%spellout-ordinal", num2words::number2Ordinal,
                                 kNoLargeValues, IndonesianOrdinals},
                      // ICU's feminine Arabic rules read the units masculine (ثلاثة for three), so
                      // only the masculine cardinal is compared; the table tests hold the rest.
                      CrossCheck{"Arabic", "ar", "%spellout-cardinal-masculine",
                                 num2words::number2Cardinal, ArabicLargeValues(), ArabicCardinals}),
    CheckName);

// Korean, Malay, Portuguese, Russian, Thai and Vietnamese; Japanese and Filipino, which ICU
// writes in another script or spelling, are held against published tables in their own tests.
INSTANTIATE_TEST_SUITE_P(
    LanguagesII, IcuCrossCheckTest,
    ::testing::Values(
        CrossCheck{"Korean", "ko", "%spellout-cardinal-sinokorean", num2words::number2Cardinal,
                   With(kLargeValues, {1000000000000, 1234567890123456}), KoreanJoined},
        CrossCheck{"Korean", "ko", "%spellout-cardinal-native", num2words::number2Cardinal_local,
                   kLargeValues, KoreanNative},
        // The counting forms and the ordinals are native up to 99 and Sino-Korean from 100 on;
        // ICU's Sino-Korean ordinals turn Sino-Korean at 50 already, its native ones stay native.
        CrossCheck{"Korean",
                   "ko",
                   "%spellout-cardinal-native-attributive",
                   num2words::number2CardinalQuantity,
                   kNoLargeValues,
                   KoreanNative,
                   {0, 99}},
        CrossCheck{"Korean",
                   "ko",
                   "%spellout-ordinal-native-count",
                   num2words::number2Ordinal,
                   kNoLargeValues,
                   KoreanJoined,
                   {0, 99}},
        CrossCheck{"Korean",
                   "ko",
                   "%spellout-ordinal-sinokorean-count",
                   num2words::number2Ordinal,
                   kLargeValues,
                   KoreanJoined,
                   {100, 9999}},
        CrossCheck{"Malay", "ms", "%spellout-cardinal", num2words::number2Cardinal,
                   With(kLargeValues, {1000000000000, 123456789012345}), MalayOne},
        CrossCheck{"Malay", "ms", "%spellout-ordinal", num2words::number2Ordinal, kLargeValues,
                   MalayOne},
        CrossCheck{"Portuguese", "pt_PT", "%spellout-numbering", num2words::number2Cardinal,
                   PortugueseLargeValues(), PortugueseCardinals},
        CrossCheck{"Portuguese", "pt_PT", "%spellout-ordinal-masculine", num2words::number2Ordinal,
                   kLargeValues, PortugueseOrdinals},
        CrossCheck{"Portuguese", "pt_PT", "%spellout-ordinal-feminine",
                   num2words::number2Ordinal_local, kNoLargeValues, PortugueseFeminineOrdinals},
        CrossCheck{"Russian", "ru", "%spellout-numbering", num2words::number2Cardinal,
                   With(kLargeValues, {1000000000000, 2000000000000, 999999999999999}), nullptr},
        CrossCheck{"Russian", "ru", "%spellout-cardinal-feminine", num2words::number2Cardinal_local,
                   kLargeValues, nullptr},
        // ICU's Russian ordinals stop at ten thousand or so; the table tests hold the larger ones.
        CrossCheck{"Russian", "ru", "%spellout-ordinal-masculine", num2words::number2Ordinal,
                   kNoLargeValues, RussianOrdinals},
        CrossCheck{"Russian", "ru", "%spellout-ordinal-feminine", num2words::number2Ordinal_local,
                   kNoLargeValues, RussianOrdinals},
        CrossCheck{"Russian", "ru", "%spellout-ordinal-masculine-genitive", num2words::number2Year,
                   kNoLargeValues, RussianOrdinals},
        CrossCheck{"Russian", "ru", "%spellout-ordinal-plural-genitive",
                   num2words::number2Digits_local, kNoLargeValues, RussianOrdinals},
        CrossCheck{"Thai", "th", "%spellout-numbering", num2words::number2Cardinal, kLargeValues,
                   ThaiZeroWidthSpaces},
        CrossCheck{"Thai", "th", "%spellout-ordinal", num2words::number2Ordinal, kLargeValues,
                   ThaiZeroWidthSpaces},
        // Numbers in Thai digits, read without a limit of length.
        CrossCheck{"Thai",
                   "th",
                   "%spellout-numbering",
                   num2words::number2Cardinal_local,
                   With(kLargeValues,
                        {1000000000000, 1000000000000000, 123456789012345678, 999999999999999999}),
                   ThaiZeroWidthSpaces,
                   {0, 9999},
                   ThaiDigitsOfNumber},
        CrossCheck{"Vietnamese", "vi", "%spellout-numbering", num2words::number2Cardinal,
                   With(kLargeValues, {1000000000000}), VietnameseHundreds},
        CrossCheck{"Vietnamese", "vi", "%spellout-ordinal", num2words::number2Ordinal, kLargeValues,
                   VietnameseOrdinals}),
    CheckName);

// Russian numbers in the cases and genders that the words around them ask for
// (to_cardinal_form, to_ordinal_form), against ICU's rule sets of each case: ICU's locative is
// the prepositional, its ablative the instrumental, its accusative that of things.
template <const char* Form>
std::string RussianCardinalIn(std::string number, std::string language) {
    return num2words::number2CardinalForm(std::move(number), std::move(language), Form);
}
template <const char* Form>
std::string RussianOrdinalIn(std::string number, std::string language) {
    return num2words::number2OrdinalForm(std::move(number), std::move(language), Form);
}

// The differences of the forms, each a slip of ICU's rules that no grammar has: besides "ё",
// ICU says zero "ноль" in the genitive and dative where we say "нуль" ("нуля", "нулю"; both
// are in use); its prepositional leaves the tens in the nominative ("в двадцать одном"), and
// its forms of "третий", "сороковой" and the "восьмидесят" stem are broken in some cases
// ("третьому", "о сороковой", "восемьдесятое").
void RussianForms(std::string& ours, std::string& icu) {
    ReplaceAll(ours, "ё", "е");
    ReplaceAtWordStart(icu, "ноля", "нуля");
    ReplaceAtWordStart(icu, "нолю", "нулю");
    ReplaceAll(icu, "третьому", "третьему");
    ReplaceAll(icu, "восемьдесято", "восьмидесято");
    ReplaceAll(icu, "восемьдесяты", "восьмидесяты");
    if (LastWord(icu) == "сороковой" && LastWord(ours).substr(0, 14) == "сороков") {
        icu = ours;
    }
}
void RussianPrepositional(std::string& ours, std::string& icu) {
    RussianForms(ours, icu);
    for (const char* tens : {"двадцать", "тридцать"}) {
        const std::string declined = std::string(tens).substr(0, std::string(tens).size() - 2) + "и";
        ReplaceAtWordEnd(icu, tens, declined);
    }
}

constexpr char kMGen[] = "gen", kMDat[] = "dat", kMAcc[] = "acc", kMIns[] = "ins",
               kMPrep[] = "prep", kFGen[] = "f.gen", kFDat[] = "f.dat", kFAcc[] = "f.acc",
               kFIns[] = "f.ins", kFPrep[] = "f.prep", kFNom[] = "f", kNNom[] = "n",
               kNGen[] = "n.gen", kNPrep[] = "n.prep", kPlNom[] = "pl", kPlGen[] = "pl.gen",
               kPlDat[] = "pl.dat", kPlIns[] = "pl.ins", kPlPrep[] = "pl.prep";

CrossCheck RussianCardinalCheck(const char* rule_set, Reading reading) {
    const bool prepositional = std::string_view(rule_set).find("locative") != std::string::npos;
    return CrossCheck{"Russian", "ru", rule_set, reading, kLargeValues,
                      prepositional ? RussianPrepositional : RussianForms};
}
CrossCheck RussianOrdinalCheck(const char* rule_set, Reading reading) {
    return CrossCheck{"Russian", "ru", rule_set, reading, kNoLargeValues,
                      [](std::string& ours, std::string& icu) {
                          RussianOrdinals(ours, icu);
                          RussianForms(ours, icu);
                      }};
}

INSTANTIATE_TEST_SUITE_P(
    RussianForms, IcuCrossCheckTest,
    ::testing::Values(
        RussianCardinalCheck("%spellout-cardinal-masculine-genitive", RussianCardinalIn<kMGen>),
        RussianCardinalCheck("%spellout-cardinal-masculine-dative", RussianCardinalIn<kMDat>),
        RussianCardinalCheck("%spellout-cardinal-masculine-accusative", RussianCardinalIn<kMAcc>),
        RussianCardinalCheck("%spellout-cardinal-masculine-ablative", RussianCardinalIn<kMIns>),
        RussianCardinalCheck("%spellout-cardinal-masculine-locative", RussianCardinalIn<kMPrep>),
        RussianCardinalCheck("%spellout-cardinal-feminine-genitive", RussianCardinalIn<kFGen>),
        RussianCardinalCheck("%spellout-cardinal-feminine-dative", RussianCardinalIn<kFDat>),
        RussianCardinalCheck("%spellout-cardinal-feminine-accusative", RussianCardinalIn<kFAcc>),
        RussianCardinalCheck("%spellout-cardinal-feminine-ablative", RussianCardinalIn<kFIns>),
        RussianCardinalCheck("%spellout-cardinal-feminine-locative", RussianCardinalIn<kFPrep>),
        RussianCardinalCheck("%spellout-cardinal-neuter", RussianCardinalIn<kNNom>),
        RussianCardinalCheck("%spellout-cardinal-neuter-genitive", RussianCardinalIn<kNGen>),
        RussianCardinalCheck("%spellout-cardinal-neuter-locative", RussianCardinalIn<kNPrep>),
        RussianOrdinalCheck("%spellout-ordinal-masculine-dative", RussianOrdinalIn<kMDat>),
        RussianOrdinalCheck("%spellout-ordinal-masculine-accusative", RussianOrdinalIn<kMAcc>),
        RussianOrdinalCheck("%spellout-ordinal-masculine-ablative", RussianOrdinalIn<kMIns>),
        RussianOrdinalCheck("%spellout-ordinal-masculine-locative", RussianOrdinalIn<kMPrep>),
        RussianOrdinalCheck("%spellout-ordinal-feminine", RussianOrdinalIn<kFNom>),
        RussianOrdinalCheck("%spellout-ordinal-feminine-genitive", RussianOrdinalIn<kFGen>),
        RussianOrdinalCheck("%spellout-ordinal-feminine-dative", RussianOrdinalIn<kFDat>),
        RussianOrdinalCheck("%spellout-ordinal-feminine-accusative", RussianOrdinalIn<kFAcc>),
        RussianOrdinalCheck("%spellout-ordinal-feminine-ablative", RussianOrdinalIn<kFIns>),
        RussianOrdinalCheck("%spellout-ordinal-feminine-locative", RussianOrdinalIn<kFPrep>),
        RussianOrdinalCheck("%spellout-ordinal-neuter", RussianOrdinalIn<kNNom>),
        RussianOrdinalCheck("%spellout-ordinal-neuter-genitive", RussianOrdinalIn<kNGen>),
        RussianOrdinalCheck("%spellout-ordinal-neuter-locative", RussianOrdinalIn<kNPrep>),
        RussianOrdinalCheck("%spellout-ordinal-plural", RussianOrdinalIn<kPlNom>),
        RussianOrdinalCheck("%spellout-ordinal-plural-genitive", RussianOrdinalIn<kPlGen>),
        RussianOrdinalCheck("%spellout-ordinal-plural-dative", RussianOrdinalIn<kPlDat>),
        RussianOrdinalCheck("%spellout-ordinal-plural-ablative", RussianOrdinalIn<kPlIns>),
        RussianOrdinalCheck("%spellout-ordinal-plural-locative", RussianOrdinalIn<kPlPrep>)),
    CheckName);

}  // namespace
