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

// ICU marks the joints of compound words with soft hyphens (U+00AD), which are invisible and
// never part of the words; this removal applies to every language.
void RemoveSoftHyphens(std::string& icu) { ReplaceAll(icu, "\xC2\xAD", ""); }

struct CrossCheck {
    const char* language;  // name for the dispatch
    const char* locale;    // ICU locale
    const char* rule_set;  // ICU rule set
    Reading reading;
    std::vector<int64_t> large_values;
    Normalise normalise;  // the allowed differences
};

std::vector<int64_t> Values(const CrossCheck& check) {
    std::vector<int64_t> values;
    for (int64_t v = 0; v <= 9999; ++v) values.push_back(v);
    values.insert(values.end(), check.large_values.begin(), check.large_values.end());
    return values;
}

void RunCrossCheck(const CrossCheck& check) {
    const IcuSpellout icu(check.locale);
    ASSERT_TRUE(icu.ok()) << check.locale;
    int mismatches = 0;
    for (const int64_t value : Values(check)) {
        std::string ours = check.reading(std::to_string(value), check.language);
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

// German: we write a number as one word in lower case ("zweimillionen"); ICU writes the scale
// nouns apart and capitalised ("zwei Millionen").
void GermanJoined(std::string& ours, std::string& icu) {
    ReplaceAll(icu, " ", "");
    for (char& c : icu) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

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

// Arabic, masculine: the word two is spelt with plain alef here and alef with hamza below in ICU
// ("اثنان", "إثنان"), both in use; we join the hundreds to their count ("ثلاثمائة"), ICU writes
// them apart ("ثلاثة مائة"); ICU's masculine rule set reads eleven with the feminine first word
// (إحدى عشر) where the masculine is أحد عشر; the duals stand in the nominative here
// ("ألفان", "مليونان", "بليونان"), in ICU in the oblique case or counted by two ("ألفي",
// "إثنان مليون"); the count from eleven on takes the accusative ending here ("ألفًا"), which
// ICU leaves unwritten; and the scale of ten to the nine is بليون here, مليار in ICU.
void ArabicCardinals(std::string& ours, std::string& icu) {
    ReplaceAll(ours, "إثن", "اثن");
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

void PrintTo(const CrossCheck& check, std::ostream* out) {
    *out << check.language << " " << check.rule_set;
}

class IcuCrossCheckTest : public ::testing::TestWithParam<CrossCheck> {};

TEST_P(IcuCrossCheckTest, AgreesWithIcuUpToTheListedDifferences) { RunCrossCheck(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Languages, IcuCrossCheckTest,
    ::testing::Values(CrossCheck{"German", "de", "%spellout-numbering", num2words::number2Cardinal,
                                 kLargeValues, GermanJoined},
                      CrossCheck{"German", "de", "%spellout-ordinal", num2words::number2Ordinal,
                                 kNoLargeValues, GermanJoined},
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
    [](const ::testing::TestParamInfo<CrossCheck>& info) {
        std::string name = std::string(info.param.language) + "_" + info.param.rule_set;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
