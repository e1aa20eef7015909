/*
 * Turns number text into Russian words: cardinals, ordinals, years, digit strings, decimals and
 * fractions. Cardinals and ordinals first look for a case ending written after a hyphen, and
 * otherwise split the text into sign, integer and fraction. Two readers walk the integer in groups
 * of three digits: one gives the masculine nominative from the member tables that setup() fills,
 * the other takes case and gender and reads the constant tables here directly. Ordinals are built
 * in the masculine nominative, and other forms come from swapping the ending of the last word.
 * Integers beyond fifteen digits are read digit by digit.
 */
#include "num2words/converter_ru_ru.h"

#include <iterator>
#include <optional>

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

// Indexed by the value itself. The table runs to 19 because the teens are single words, so tens
// and units are combined only from 20 up.
constexpr std::string_view kRussianUnits[] = {
    "ноль",       "один",        "два",        "три",          "четыре",
    "пять",       "шесть",       "семь",       "восемь",       "девять",
    "десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
    "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать",
};
// Indexed by the tens digit; 0 and 1 are blank because anything below 20 is taken from the units
// table.
constexpr std::string_view kRussianTens[] = {
    "",          "",           "двадцать",  "тридцать",    "сорок",
    "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто",
};
constexpr std::string_view kRussianHundreds[] = {
    "",        "сто",      "двести",  "триста",    "четыреста",
    "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот",
};

// Here, in the ordinal tens and hundreds and in kOrdinalScales, each word ends in "ый" or "ой",
// apart from "третий". The code that changes case or gender finds the ending by exactly these, so
// a word with another ending would pass through unchanged.
constexpr std::string_view kRussianOrdinalUnits[] = {
    "нулевой",     "первый",       "второй",      "третий",        "четвёртый",
    "пятый",       "шестой",       "седьмой",     "восьмой",       "девятый",
    "десятый",     "одиннадцатый", "двенадцатый", "тринадцатый",   "четырнадцатый",
    "пятнадцатый", "шестнадцатый", "семнадцатый", "восемнадцатый", "девятнадцатый",
};
constexpr std::string_view kRussianOrdinalTens[] = {
    "",
    "",
    "двадцатый",
    "тридцатый",
    "сороковой",
    "пятидесятый",
    "шестидесятый",
    "семидесятый",
    "восьмидесятый",
    "девяностый",
};
constexpr std::string_view kRussianOrdinalHundreds[] = {
    "",          "сотый",      "двухсотый", "трёхсотый",   "четырёхсотый",
    "пятисотый", "шестисотый", "семисотый", "восьмисотый", "девятисотый",
};

// The genitive stems that join a count to "тысячный", "миллионный" and the like.
constexpr std::string_view kCombiningUnits[] = {
    "",           "одно",        "двух",       "трёх",         "четырёх",
    "пяти",       "шести",       "семи",       "восьми",       "девяти",
    "десяти",     "одиннадцати", "двенадцати", "тринадцати",   "четырнадцати",
    "пятнадцати", "шестнадцати", "семнадцати", "восемнадцати", "девятнадцати",
};
// Not the same as the genitive row of kTensByCase: inside a compound 90 stays "девяносто", not
// "девяноста", just as 100 stays "сто" in the hundreds below.
constexpr std::string_view kCombiningTens[] = {
    "",
    "",
    "двадцати",
    "тридцати",
    "сорока",
    "пятидесяти",
    "шестидесяти",
    "семидесяти",
    "восьмидесяти",
    "девяносто",
};
constexpr std::string_view kCombiningHundreds[] = {
    "",        "сто",      "двухсот", "трёхсот",   "четырёхсот",
    "пятисот", "шестисот", "семисот", "восьмисот", "девятисот",
};

// The forms of a noun after a count ending in 1, in 2 to 4, and in anything else, as in
// "одна тысяча", "две тысячи", "пять тысяч"; 11 to 14 take the last.
struct NounForms {
    // Nominative singular in the tables of this struct, for 1, 21, 101 and the like.
    std::string_view one;
    // Genitive singular, for 2 to 4, 22 to 24 and so on.
    std::string_view few;
    // Genitive plural, also the form for zero and for round tens.
    std::string_view many;
};

constexpr NounForms kThousand = {"тысяча", "тысячи", "тысяч"};
// Indexed by the number of groups of three digits that follow.
constexpr NounForms kRussianScales[] = {
    {},
    kThousand,
    {"миллион", "миллиона", "миллионов"},
    {"миллиард", "миллиарда", "миллиардов"},
    {"триллион", "триллиона", "триллионов"},
};
// Indexed by how many groups of three zeros end the number: 2000 has one and takes "тысячный".
constexpr std::string_view kOrdinalScales[] = {
    "", "тысячный", "миллионный", "миллиардный", "триллионный",
};

// Chooses by the last two digits: 21 gives `one`, 22 gives `few`, 25 gives `many`, and 111 gives
// `many` because its last two digits are 11.
std::string_view noun_form(int count, const NounForms& forms) {
    const int last_two = count % 100;
    // Must come before the tests of the last digit, or 11 would count as ending in 1 and 12 to 14
    // as ending in 2 to 4.
    if (last_two >= 11 && last_two <= 14) return forms.many;
    if (count % 10 == 1) return forms.one;
    if (count % 10 >= 2 && count % 10 <= 4) return forms.few;
    return forms.many;
}

// "один" and "два" that end the words become feminine.
void make_feminine(std::string& words) {
    // Touches the last word only: "двадцать один" becomes "двадцать одна", while "одиннадцать" or
    // "одна тысяча" ends in neither word and stays as it is.
    if (!replace_ending(words, "два", "две")) replace_ending(words, "один", "одна");
}

// An adjective ending ("ый", "ой", and "третий") in another case or gender.
std::string rewrite_ordinal_ending(std::string words, std::string_view ending,
                                   std::string_view third) {
    // The first ending that matches is swapped and ends the search: with "ая", "второй" becomes
    // "вторая". "третий" ends in "ий", so it falls through to the whole-word replacement below.
    for (const std::string_view adjective : {"ый", "ой"}) {
        if (replace_ending(words, adjective, ending)) return words;
    }
    replace_ending(words, "третий", third);
    return words;
}

// The cases and genders of the forms, as the tables below index them.
enum Case { kNominative, kGenitive, kDative, kAccusative, kInstrumental, kPrepositional };
// The values are row numbers in kHardEndings and kThirdForms, as the values of Case are column
// numbers, so the order of the names must match the order of the tables.
enum Gender { kMasculine, kFeminine, kNeuter, kPlural };
constexpr int kCaseCount = 6;

struct FormTag {
    std::string_view tag;
    // Tells whether `value` is a Case or a Gender, and so which field of Form it fills.
    bool is_case;
    int value;
};
constexpr FormTag kFormTags[] = {
    {"nom", true, kNominative}, {"gen", true, kGenitive},     {"dat", true, kDative},
    {"acc", true, kAccusative}, {"ins", true, kInstrumental}, {"prep", true, kPrepositional},
    {"m", false, kMasculine},   {"f", false, kFeminine},      {"n", false, kNeuter},
    {"pl", false, kPlural},
};

// The defaults stand for whatever a form leaves out: "f" alone is the feminine nominative, "gen"
// alone the masculine genitive.
struct Form {
    int grammatical_case = kNominative;
    int gender = kMasculine;
};

// A form's tags, joined by dots; a tag that is none of kFormTags, or a second case or gender,
// makes no form.
Form parse_form(std::string_view text) {
    Form form;
    bool has_case = false;
    bool has_gender = false;
    while (true) {
        // Takes one tag per turn, in either order, so "f.acc" and "acc.f" give the same form.
        // Without a dot, substr takes all that is left. An empty text or a trailing dot leaves an
        // empty tag, which matches nothing and is refused.
        const std::size_t dot = text.find('.');
        const std::string_view tag = text.substr(0, dot);
        const FormTag* found = nullptr;
        for (const FormTag& known : kFormTags) {
            if (known.tag == tag) found = &known;
        }
        if (found == nullptr) throw NotANumber();
        // A reference to the flag of the tag's own kind, so the test and the assignment below
        // serve both kinds; "f.m" is refused at its second tag.
        bool& seen = found->is_case ? has_case : has_gender;
        if (seen) throw NotANumber();
        seen = true;
        (found->is_case ? form.grammatical_case : form.gender) = found->value;
        if (dot == std::string_view::npos) return form;
        text.remove_prefix(dot + 1);
    }
}

// The cardinal words by case (nominative, genitive, dative, accusative of things, instrumental,
// prepositional). One and two, which also show the gender, have tables of their own.
constexpr std::string_view kUnitsByCase[kCaseCount][20] = {
    {"ноль",       "один",        "два",        "три",          "четыре",
     "пять",       "шесть",       "семь",       "восемь",       "девять",
     "десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
     "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"},
    {"нуля",       "одного",      "двух",       "трёх",         "четырёх",
     "пяти",       "шести",       "семи",       "восьми",       "девяти",
     "десяти",     "одиннадцати", "двенадцати", "тринадцати",   "четырнадцати",
     "пятнадцати", "шестнадцати", "семнадцати", "восемнадцати", "девятнадцати"},
    {"нулю",       "одному",      "двум",       "трём",         "четырём",
     "пяти",       "шести",       "семи",       "восьми",       "девяти",
     "десяти",     "одиннадцати", "двенадцати", "тринадцати",   "четырнадцати",
     "пятнадцати", "шестнадцати", "семнадцати", "восемнадцати", "девятнадцати"},
    {"ноль",       "один",        "два",        "три",          "четыре",
     "пять",       "шесть",       "семь",       "восемь",       "девять",
     "десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
     "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"},
    {"нулём",       "одним",        "двумя",       "тремя",         "четырьмя",
     "пятью",       "шестью",       "семью",       "восемью",       "девятью",
     "десятью",     "одиннадцатью", "двенадцатью", "тринадцатью",   "четырнадцатью",
     "пятнадцатью", "шестнадцатью", "семнадцатью", "восемнадцатью", "девятнадцатью"},
    {"нуле",       "одном",       "двух",       "трёх",         "четырёх",
     "пяти",       "шести",       "семи",       "восьми",       "девяти",
     "десяти",     "одиннадцати", "двенадцати", "тринадцати",   "четырнадцати",
     "пятнадцати", "шестнадцати", "семнадцати", "восемнадцати", "девятнадцати"},
};
// One by case, in the feminine and the neuter (the masculine is in kUnitsByCase); two in the
// feminine, whose other cases are those of the masculine.
constexpr std::string_view kOneFeminine[kCaseCount] = {"одна", "одной", "одной",
                                                       "одну", "одной", "одной"};
constexpr std::string_view kOneNeuter[kCaseCount] = {"одно", "одного", "одному",
                                                     "одно", "одним",  "одном"};
// In the oblique cases 40 and 90 have one form each, "сорока" and "девяноста", while 50 to 80
// change both halves in the instrumental: "пятьюдесятью".
constexpr std::string_view kTensByCase[kCaseCount][10] = {
    {"", "", "двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят",
     "девяносто"},
    {"", "", "двадцати", "тридцати", "сорока", "пятидесяти", "шестидесяти", "семидесяти",
     "восьмидесяти", "девяноста"},
    {"", "", "двадцати", "тридцати", "сорока", "пятидесяти", "шестидесяти", "семидесяти",
     "восьмидесяти", "девяноста"},
    {"", "", "двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят",
     "девяносто"},
    {"", "", "двадцатью", "тридцатью", "сорока", "пятьюдесятью", "шестьюдесятью", "семьюдесятью",
     "восемьюдесятью", "девяноста"},
    {"", "", "двадцати", "тридцати", "сорока", "пятидесяти", "шестидесяти", "семидесяти",
     "восьмидесяти", "девяноста"},
};
// The column is the hundreds digit; column 0 is blank, since a value below 100 adds no hundreds
// word.
constexpr std::string_view kHundredsByCase[kCaseCount][10] = {
    {"", "сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот", "семьсот", "восемьсот",
     "девятьсот"},
    {"", "ста", "двухсот", "трёхсот", "четырёхсот", "пятисот", "шестисот", "семисот", "восьмисот",
     "девятисот"},
    {"", "ста", "двумстам", "трёмстам", "четырёмстам", "пятистам", "шестистам", "семистам",
     "восьмистам", "девятистам"},
    {"", "сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот", "семьсот", "восемьсот",
     "девятьсот"},
    {"", "ста", "двумястами", "тремястами", "четырьмястами", "пятьюстами", "шестьюстами",
     "семьюстами", "восемьюстами", "девятьюстами"},
    {"", "ста", "двухстах", "трёхстах", "четырёхстах", "пятистах", "шестистах", "семистах",
     "восьмистах", "девятистах"},
};

// A scale noun by case, in the singular and the plural.
struct ScaleNoun {
    std::string_view singular[kCaseCount];
    std::string_view plural[kCaseCount];
};
// Indexed by the number of groups that follow, as kRussianScales is. Entry 0 is blank because up
// to three digits need no scale noun; entry 4 is enough for fifteen digits.
constexpr ScaleNoun kScaleNouns[] = {
    {},
    {{"тысяча", "тысячи", "тысяче", "тысячу", "тысячей", "тысяче"},
     {"тысячи", "тысяч", "тысячам", "тысячи", "тысячами", "тысячах"}},
    {{"миллион", "миллиона", "миллиону", "миллион", "миллионом", "миллионе"},
     {"миллионы", "миллионов", "миллионам", "миллионы", "миллионами", "миллионах"}},
    {{"миллиард", "миллиарда", "миллиарду", "миллиард", "миллиардом", "миллиарде"},
     {"миллиарды", "миллиардов", "миллиардам", "миллиарды", "миллиардами", "миллиардах"}},
    {{"триллион", "триллиона", "триллиону", "триллион", "триллионом", "триллионе"},
     {"триллионы", "триллионов", "триллионам", "триллионы", "триллионами", "триллионах"}},
};

// The endings of an ordinal by gender and case: of those ending in "ый" or "ой" (an empty entry
// keeps the masculine nominative's own), and the forms of "третий".
constexpr std::string_view kHardEndings[4][kCaseCount] = {
    {"", "ого", "ому", "", "ым", "ом"},
    {"ая", "ой", "ой", "ую", "ой", "ой"},
    {"ое", "ого", "ому", "ое", "ым", "ом"},
    {"ые", "ых", "ым", "ые", "ыми", "ых"},
};
constexpr std::string_view kThirdForms[4][kCaseCount] = {
    {"третий", "третьего", "третьему", "третий", "третьим", "третьем"},
    {"третья", "третьей", "третьей", "третью", "третьей", "третьей"},
    {"третье", "третьего", "третьему", "третье", "третьим", "третьем"},
    {"третьи", "третьих", "третьим", "третьи", "третьими", "третьих"},
};

// The adjectives of a decimal fraction ("целая", "десятая", ...) after a count of one in a case,
// and after any other count.
constexpr std::string_view kFractionSingular[kCaseCount] = {"ая", "ой", "ой", "ую", "ой", "ой"};
// The nominative and accusative columns hold the genitive plural ending, since a count in those
// cases governs it: "две целых", "пять десятых".
constexpr std::string_view kFractionPlural[kCaseCount] = {"ых", "ых", "ым", "ых", "ыми", "ых"};

// A number written with a hyphen and its case ending (2-я, 3-го, 90-х, 5-ти): the digits, and the
// reading the ending asks for. An ending that is no case ending of a number gives nothing.
struct WrittenEnding {
    // The text before the hyphen, digits only, with any leading zeros kept.
    std::string digits;
    // Chooses the reader: to_ordinal_form when true, to_cardinal_form when false.
    bool ordinal = true;
    // Tags for parse_form. The view refers to string literals, so it stays valid after the parsed
    // text is gone.
    std::string_view form;
};

// Checks the UTF-8 bytes in pairs: a lead byte of 0xD0 or 0xD1, then a continuation byte from 0x80
// to 0xBF. Empty text is no word, so "5-" has no ending.
bool ends_cyrillic_word(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The cast matters where char is signed: a byte such as 0xD0 would be negative and match
        // none of the bounds.
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead != 0xD0 && lead != 0xD1) || next < 0x80 || next > 0xBF) return false;
    }
    return true;
}

// Splits "90-х" into "90" and the form "pl.gen". Nothing is returned when the text does not have
// this shape, and the callers then read it as an ordinary number.
std::optional<WrittenEnding> written_ending(std::string_view text) {
    const std::size_t hyphen = text.rfind('-');
    // The hyphen needs a digit right before it, so the minus sign of "-5" is not taken for the
    // start of an ending.
    if (hyphen == std::string_view::npos || hyphen == 0 || !is_ascii_digit(text[hyphen - 1])) {
        return std::nullopt;
    }
    const std::string_view ending = text.substr(hyphen + 1);
    if (!ends_cyrillic_word(ending)) return std::nullopt;
    WrittenEnding written;
    written.digits = std::string(text.substr(0, hyphen));
    // A sign, a separator or an earlier hyphen among the digits rules the reading out: "1-2-й" is
    // not a written ending.
    for (const char c : written.digits) {
        if (!is_ascii_digit(c)) return std::nullopt;
    }
    const std::string integer = remove_leading_zeros(written.digits);
    // Only the last two digits decide the agreement, so a number of any length can be judged
    // without parsing it whole.
    const long long last_two =
        integer.size() > 2 ? parse_int(integer.substr(integer.size() - 2)) : parse_int(integer);
    const bool counts_two_to_four =
        last_two % 10 >= 2 && last_two % 10 <= 4 && (last_two < 12 || last_two > 14);
    // A round count of tens, a decade of years too, in -е is plural: 90-е, 1990-е.
    const bool decade =
        integer.size() <= 4 && last_two % 10 == 0 &&
        (integer.size() == 4 ? integer[0] == '1' || integer[0] == '2' : last_two >= 20);
    struct Ending {
        std::string_view written;
        bool ordinal;
        std::string_view form;
    };
    // Matched whole, not as suffixes, so "й" and "ый" need separate entries. The flag tells
    // ordinal endings from cardinal ones: "го" makes 3 "третьего", "ти" makes 5 "пяти".
    static constexpr Ending kEndings[] = {
        {"я", true, "f"},        {"ая", true, "f"},      {"ья", true, "f"},
        {"й", true, "m"},        {"ый", true, "m"},      {"ой", true, "m"},
        {"ий", true, "m"},       {"го", true, "gen"},    {"ого", true, "gen"},
        {"его", true, "gen"},    {"му", true, "dat"},    {"ому", true, "dat"},
        {"ему", true, "dat"},    {"м", true, "prep"},    {"ом", true, "prep"},
        {"ем", true, "prep"},    {"ым", true, "ins"},    {"им", true, "ins"},
        {"е", true, "n"},        {"ое", true, "n"},      {"ее", true, "n"},
        {"ье", true, "n"},       {"ю", true, "f.acc"},   {"ую", true, "f.acc"},
        {"ью", true, "f.acc"},   {"ые", true, "pl"},     {"х", true, "pl.gen"},
        {"ых", true, "pl.gen"},  {"их", true, "pl.gen"}, {"ыми", true, "pl.ins"},
        {"ими", true, "pl.ins"}, {"ух", false, "gen"},   {"ех", false, "gen"},
        {"ёх", false, "gen"},    {"ти", false, "gen"},   {"и", false, "gen"},
        {"ми", false, "ins"},    {"мя", false, "ins"},
    };
    for (const Ending& known : kEndings) {
        if (known.written != ending) continue;
        written.ordinal = known.ordinal;
        written.form = known.form;
        // The same letter ends "двух" and "девяностых", so the number decides: 2-х and 22-х are
        // cardinals, while 12-х and 90-х keep the ordinal plural genitive of the table.
        if (ending == "х" && counts_two_to_four) {
            written.ordinal = false;  // 2-х: двух
            written.form = "gen";
        } else if (written.form == "n" && decade) {
            // 90-е becomes "девяностые" and 2000-е "двухтысячные", while 5-е, 10-е and 100-е stay
            // neuter: their last two digits are 5, 10 and 0, none of them a round count from 20
            // up.
            written.form = "pl";
        }
        return written;
    }
    return std::nullopt;
}

// `written.digits` holds no hyphen, so when the form methods call back to to_cardinal or
// to_ordinal, written_ending finds nothing and the calls do not go round in a circle.
std::string read_written(Num2WordsConverterRuRU& converter, const WrittenEnding& written) {
    return written.ordinal ? converter.to_ordinal_form(written.digits, written.form)
                           : converter.to_cardinal_form(written.digits, written.form);
}

}  // namespace

// Fills the tables that to_digits, russian_number, russian_ordinal and their helpers index, so it
// has to run before those. The case readers nnn_in and russian_number_in do not depend on it.
void Num2WordsConverterRuRU::setup() {
    units_ = kRussianUnits;
    tens_ = kRussianTens;
    hundreds_ = kRussianHundreds;
    ordinal_units_ = kRussianOrdinalUnits;
    ordinal_tens_ = kRussianOrdinalTens;
    ordinal_hundreds_ = kRussianOrdinalHundreds;
    combining_units_ = kCombiningUnits;
    combining_tens_ = kCombiningTens;
    combining_hundreds_ = kCombiningHundreds;
}

// A written ending decides the reading before anything else: "5-ти" gives "пяти". Otherwise the
// sign is said first, then the integer, then any fraction.
std::string Num2WordsConverterRuRU::to_cardinal(std::string number) {
    if (const auto written = written_ending(number)) return read_written(*this, *written);
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = parts.negative ? "минус " : "";
    // Fifteen digits are five groups, the most the scale tables can name. Longer integers are read
    // as single digits, and their fraction is too, after "целых".
    if (parts.integer.size() <= 15) {
        std::string integer_words = russian_number(parts.integer);
        words += parts.fraction.empty() ? integer_words
                                        : as_decimals(std::move(integer_words), parts.fraction);
    } else {
        words += to_digits(parts.integer);
        if (!parts.fraction.empty()) {
            words += " целых ";
            words += to_digits(parts.fraction);
        }
    }
    trim_string(words);
    return words;
}

// Changes the last word only: 22 gives "двадцать две", while 2000 ends in its scale noun and 2,5
// in "десятых", so both stay as they are.
std::string Num2WordsConverterRuRU::to_cardinal_local(std::string number) {
    std::string words = to_cardinal(std::move(number));
    make_feminine(words);
    return words;
}

std::string Num2WordsConverterRuRU::to_ordinal(std::string number) {
    if (const auto written = written_ending(number)) return read_written(*this, *written);
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = parts.negative ? "минус " : "";
    words += russian_ordinal(parts.integer);
    trim_string(words);
    return words;
}

std::string Num2WordsConverterRuRU::to_ordinal_local(std::string number) {
    return rewrite_ordinal_ending(to_ordinal(std::move(number)), "ая", "третья");
}

// The genitive of the ordinal, as in a date: 1941 gives "тысяча девятьсот сорок первого".
std::string Num2WordsConverterRuRU::to_year(std::string number) {
    return rewrite_ordinal_ending(to_ordinal(std::move(number)), "ого", "третьего");
}

// Does not read single digits: it gives the genitive plural of the ordinal, as for a decade, so
// 1990 becomes "тысяча девятьсот девяностых".
std::string Num2WordsConverterRuRU::to_digits_local(std::string number) {
    return rewrite_ordinal_ending(to_ordinal(std::move(number)), "ых", "третьих");
}

// Reads one group, 0 to 999, with every word put into the case. Gender shows only in a final one
// or two: 21 in the feminine accusative is "двадцать одну".
std::string Num2WordsConverterRuRU::nnn_in(int value, int grammatical_case, int gender) const {
    std::string words;
    const auto add = [&words](std::string_view word) {
        if (!words.empty()) words += ' ';
        words += word;
    };
    if (value >= 100) add(kHundredsByCase[grammatical_case][value / 100]);
    const int rest = value % 100;
    if (rest >= 20) add(kTensByCase[grammatical_case][rest / 10]);
    // Below 20 the whole remainder is the index, so 212 gives "двести двенадцать" and not a ten
    // followed by a two.
    const int unit = rest >= 20 ? rest % 10 : rest;
    // Stops after a round ten or hundred, which would otherwise gain a "ноль". Zero itself goes
    // on, because "ноль" is then its only word.
    if (unit == 0 && value != 0) return words;
    if (unit == 1 && gender == kFeminine) {
        add(kOneFeminine[grammatical_case]);
    } else if (unit == 1 && gender == kNeuter) {
        add(kOneNeuter[grammatical_case]);
    } else if (unit == 2 && gender == kFeminine &&
               (grammatical_case == kNominative || grammatical_case == kAccusative)) {
        add("две");
    } else {
        add(kUnitsByCase[grammatical_case][unit]);
    }
    return words;
}

// Reads the leading group with its scale noun, then calls itself for the rest. Expects digits
// without leading zeros. The gender asked for reaches only the last group, as the scale nouns set
// their own.
std::string Num2WordsConverterRuRU::russian_number_in(std::string_view digits, int grammatical_case,
                                                      int gender) const {
    const std::size_t n = digits.size();
    if (n <= 3) return nnn_in(group_value(digits), grammatical_case, gender);
    // Seven digits give scale 2, so six digits follow and the leading group has one; the leading
    // group always has one to three digits.
    const std::size_t scale = (n - 1) / 3;
    if (scale >= std::size(kScaleNouns)) throw NumberOutOfRange("stoi");
    const std::size_t rest_size = 3 * scale;
    const int high = group_value(digits.substr(0, n - rest_size));
    const std::string_view rest = digits.substr(n - rest_size);
    std::string words;
    if (high > 0) {
        const ScaleNoun& noun = kScaleNouns[scale];
        // Thousands are feminine: "одна тысяча", "двух тысяч".
        words = nnn_in(high, grammatical_case, scale == 1 ? kFeminine : kMasculine);
        words += ' ';
        const bool direct = grammatical_case == kNominative || grammatical_case == kAccusative;
        // 21 and 101 count as one, 11 and 111 do not: the genitive of 21000 is "двадцати одной
        // тысячи", that of 11000 "одиннадцати тысяч".
        const bool one = high % 10 == 1 && high % 100 != 11;
        // In the oblique cases the noun agrees with its count instead of being governed by it:
        // "двум тысячам" in the dative, against "две тысячи" in the nominative.
        if (!direct) {
            words += one ? noun.singular[grammatical_case] : noun.plural[grammatical_case];
        } else if (one) {
            words += noun.singular[grammatical_case];
        } else {
            // After a count in the nominative the noun is in the genitive: "две тысячи", "пять
            // тысяч".
            words += noun_form(high, {"", noun.singular[kGenitive], noun.plural[kGenitive]});
        }
    }
    // Zero groups are left unsaid. Dropping the leading zeros also skips empty groups in the
    // middle: in 1000005 the rest "000005" becomes "5", with no thousands named.
    if (!all_zeros(rest)) {
        if (!words.empty()) words += ' ';
        words +=
            russian_number_in(remove_leading_zeros(std::string(rest)), grammatical_case, gender);
    }
    return words;
}

// The form is parsed first, so a bad one is refused whatever the number is. An integer is read in
// the case and gender asked for; with a fraction both counts are feminine and only the case is
// used.
std::string Num2WordsConverterRuRU::to_cardinal_form(std::string number, std::string_view form) {
    const Form parsed = parse_form(form);
    const NumberParts parts = prepare_number(number, '.', ',');
    if (parts.integer.empty()) throw NotANumber();
    // Beyond the scale words, and with a fraction read digit by digit, the number stays in the
    // nominative.
    if (parts.integer.size() > 15 || parts.fraction.size() > 3) return to_cardinal(number);
    for (const char c : parts.fraction) {
        if (!is_ascii_digit(c)) throw NotANumber();
    }
    const int grammatical_case = parsed.grammatical_case;
    std::string words = parts.negative ? "минус " : "";
    if (parts.fraction.empty()) {
        words += russian_number_in(parts.integer, grammatical_case, parsed.gender);
        return words;
    }
    // The whole and the parts are feminine adjectives counted by their numbers: "двух целых пяти
    // десятых", "одной целой одной десятой".
    constexpr std::string_view kPartStems[] = {"десят", "сот", "тысячн"};
    // Joins the words of a count to a feminine adjective that agrees with it. `digits` must be the
    // same count as `count_words`, since the ending is chosen from its digits and not from the
    // words.
    const auto counted = [grammatical_case](std::string_view count_words, std::string_view digits,
                                            std::string_view stem) {
        // 21 takes the singular and 11 the plural, and the last two digits suffice to tell them
        // apart.
        const int last_two = group_value(digits.substr(digits.size() > 2 ? digits.size() - 2 : 0));
        const bool one = last_two % 10 == 1 && last_two != 11;
        // Zero is a noun, which takes the genitive plural in every case: "нулём целых".
        const int noun_case = all_zeros(digits) ? kGenitive : grammatical_case;
        std::string out(count_words);
        out += ' ';
        out += stem;
        out += one ? kFractionSingular[noun_case] : kFractionPlural[noun_case];
        return out;
    };
    words += counted(russian_number_in(parts.integer, grammatical_case, kFeminine), parts.integer,
                     "цел");
    words += ' ';
    // The value drops its leading zeros, but the stem below is chosen by the full length: the
    // fraction "05" is a count of five with the stem "сот", so "пять сотых".
    const std::string numerator = remove_leading_zeros(parts.fraction);
    words += counted(russian_number_in(numerator, grammatical_case, kFeminine), numerator,
                     kPartStems[parts.fraction.size() - 1]);
    return words;
}

// Builds the masculine nominative and swaps its ending, which leaves the earlier words alone: 21
// with "f.acc" gives "двадцать первую".
std::string Num2WordsConverterRuRU::to_ordinal_form(std::string number, std::string_view form) {
    const Form parsed = parse_form(form);
    std::string words = to_ordinal(std::move(number));
    const std::string_view ending = kHardEndings[parsed.gender][parsed.grammatical_case];
    for (const std::string_view adjective : {"ый", "ой"}) {
        if (!ends_with(words, adjective)) continue;
        // An empty ending keeps the word as built, so the masculine nominative stays "первый" or
        // "второй", each with its own ending.
        if (!ending.empty()) replace_ending(words, adjective, ending);
        return words;
    }
    replace_ending(words, "третий", kThirdForms[parsed.gender][parsed.grammatical_case]);
    return words;
}

namespace {

// The nouns of a half, a third and a quarter by case, singular and plural; the nominative and
// accusative after two to four take the genitive singular, and after five and more the genitive
// plural, as every counted noun does.
struct FractionNoun {
    std::string_view singular[kCaseCount];
    std::string_view plural[kCaseCount];
};
constexpr FractionNoun kHalf = {
    {"половина", "половины", "половине", "половину", "половиной", "половине"},
    {"половины", "половин", "половинам", "половины", "половинами", "половинах"}};
constexpr FractionNoun kThird = {{"треть", "трети", "трети", "треть", "третью", "трети"},
                                 {"трети", "третей", "третям", "трети", "третями", "третях"}};
constexpr FractionNoun kQuarter = {
    {"четверть", "четверти", "четверти", "четверть", "четвертью", "четверти"},
    {"четверти", "четвертей", "четвертям", "четверти", "четвертями", "четвертях"}};

}  // namespace

// Says the numerator as a feminine count, then the denominator as a noun for thirds, quarters and
// a single half, or else as an ordinal: "две трети", "три десятых". A zero denominator, an empty
// text, a non-digit or more than fifteen digits is refused.
std::string Num2WordsConverterRuRU::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    // An empty form means the nominative here, while parse_form itself would refuse it.
    const Form parsed = form.empty() ? Form{} : parse_form(form);
    const int grammatical_case = parsed.grammatical_case;
    std::string sign;
    // The sign comes off before the digit check, which would reject it, and is put back in front
    // of the words: -1/2 gives "минус половина".
    if (!numerator.empty() && numerator[0] == '-') {
        sign = "минус ";
        numerator.erase(0, 1);
    }
    for (const std::string* digits : {&numerator, &denominator}) {
        if (digits->empty() || digits->size() > 15) throw NotANumber();
        for (const char c : *digits) {
            if (!is_ascii_digit(c)) throw NotANumber();
        }
    }
    const std::string count = remove_leading_zeros(numerator);
    const std::string parts = remove_leading_zeros(denominator);
    // Tested after the leading zeros are gone, so that a denominator written with several zeros is
    // caught as well.
    if (parts == "0") throw NotANumber();
    const int last_two = group_value(count.substr(count.size() > 2 ? count.size() - 2 : 0));
    const bool one = last_two % 10 == 1 && last_two != 11;
    const bool few = last_two % 10 >= 2 && last_two % 10 <= 4 && (last_two < 12 || last_two > 14);
    const bool direct = grammatical_case == kNominative || grammatical_case == kAccusative;
    std::string words = sign + russian_number_in(count, grammatical_case, kFeminine);
    words += ' ';
    // Halves have a noun only for a count of one; 3/2 goes on to the ordinal and reads "три
    // вторых".
    const FractionNoun* noun = parts == "2"   ? (count == "1" ? &kHalf : nullptr)
                               : parts == "3" ? &kThird
                               : parts == "4" ? &kQuarter
                                              : nullptr;
    if (noun != nullptr) {
        // One half is "половина" alone.
        if (count == "1" && parts == "2")
            return sign + std::string(noun->singular[grammatical_case]);
        // 1/3 gives "одна треть" and 21/4 "двадцать одна четверть". In the nominative, 3/4 takes
        // the genitive singular "четверти" and 5/4 the genitive plural "четвертей"; in other cases
        // the noun takes the count's own case, as in "двумя третями".
        if (one) {
            words += noun->singular[grammatical_case];
        } else if (direct) {
            words += few ? noun->singular[kGenitive] : noun->plural[kGenitive];
        } else {
            words += noun->plural[grammatical_case];
        }
        return words;
    }
    static constexpr std::string_view kCaseTags[kCaseCount] = {"nom", "gen", "dat",
                                                               "acc", "ins", "prep"};
    // Builds a tag pair for to_ordinal_form: 1/5 in the accusative asks for "f.acc" and gives
    // "одну пятую", while 3/5 asks for "pl.gen" and gives "три пятых".
    std::string ordinal_form = one ? "f." : "pl.";
    // After a count in the nominative or accusative the parts are in the genitive plural.
    ordinal_form += one || !direct ? kCaseTags[grammatical_case] : kCaseTags[kGenitive];
    words += to_ordinal_form(parts, ordinal_form);
    return words;
}

// Names each ASCII digit, zeros included, and skips every other byte, so separators leave no
// trace: "1 05" gives "один ноль пять".
std::string Num2WordsConverterRuRU::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units_[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

// Adds the fraction to the words of the integer, which must be masculine as russian_number gives
// them, because the agreement is read off a final "один". 1,5 becomes "одна целая пять десятых".
std::string Num2WordsConverterRuRU::as_decimals(std::string integer_words,
                                                std::string_view fraction) {
    // There are names for tenths, hundredths and thousandths only; a longer fraction is read digit
    // by digit after "и", and the integer keeps its masculine form.
    if (fraction.size() > 3) return integer_words + " и " + to_digits(std::string(fraction));
    // The fraction's length names the parts; a byte that is no digit would name them wrongly.
    for (const char c : fraction) {
        if (!is_ascii_digit(c)) throw NotANumber();
    }
    constexpr NounForms kParts[] = {
        {"десятая", "десятых", "десятых"},
        {"сотая", "сотых", "сотых"},
        {"тысячная", "тысячных", "тысячных"},
    };
    // Both counts are feminine, of "целая" and of the parts; a count ending in one takes the
    // singular, any other the genitive plural.
    const bool one_whole = ends_with(integer_words, "один");
    // Has to follow the test above: once "один" has become "одна", the test for a count of one
    // would fail and the singular "целая" would be lost. The numerator below keeps the same order.
    make_feminine(integer_words);
    std::string numerator = russian_number(remove_leading_zeros(std::string(fraction)));
    const bool one_part = ends_with(numerator, "один");
    make_feminine(numerator);
    std::string words = std::move(integer_words);
    words += one_whole ? " целая " : " целых ";
    words += numerator;
    words += ' ';
    // The length of the fraction as written picks the parts, so 05 is counted in hundredths
    // although its numerator is just "пять".
    words += one_part ? kParts[fraction.size() - 1].one : kParts[fraction.size() - 1].many;
    return words;
}

// Reads the leading group with its scale noun, then calls itself for what follows: 1234567 is
// "один миллион", then 234 with "тысячи", then 567. Expects digits without leading zeros.
std::string Num2WordsConverterRuRU::russian_number(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n <= 3) return convert_nnn(group_value(digits));
    const std::size_t scale = (n - 1) / 3;
    if (scale >= std::size(kRussianScales))
        throw NumberOutOfRange("stoi");  // callers pass 15 at most
    const std::size_t rest_size = 3 * scale;
    const int high = group_value(digits.substr(0, n - rest_size));
    const std::string_view rest = digits.substr(n - rest_size);
    std::string words;
    // With leading zeros removed this group is above zero; the test keeps a stray zero group from
    // being read as "ноль" with a scale noun.
    if (high > 0) {
        words = convert_nnn(high);
        // Thousands are feminine: "одна тысяча", "две тысячи".
        if (scale == 1) make_feminine(words);
        words += ' ';
        words += noun_form(high, kRussianScales[scale]);
    }
    // A rest of zeros adds nothing, so 2000 ends at "две тысячи" without a "ноль".
    if (!all_zeros(rest)) {
        if (!words.empty()) words += ' ';
        words += russian_number(remove_leading_zeros(std::string(rest)));
    }
    return words;
}

// Gives the masculine nominative, with only the last spoken part as an ordinal: 1941 is "тысяча
// девятьсот сорок первый", 2000 "двухтысячный", 1002000 "один миллион двухтысячный".
std::string Num2WordsConverterRuRU::russian_ordinal(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n > 15) {
        // Read digit by digit; the last digit becomes its ordinal.
        const std::size_t last = digits.find_last_of("0123456789");
        if (last == std::string_view::npos) throw NumberOutOfRange("stoi");
        std::string words;
        for (std::size_t i = 0; i < last; ++i) {
            if (!is_ascii_digit(digits[i])) continue;
            words += units_[digits[i] - '0'];
            words += ' ';
        }
        words += ordinal_units_[digits[last] - '0'];
        return words;
    }
    if (n <= 3) return ordinal_nnn(group_value(digits));
    // The last group of three that is not zero takes the ordinal; those before it stay cardinal.
    std::size_t end = n;
    std::size_t scale = 0;
    // Steps back over groups of zeros and counts them. It stops at the leading group without
    // testing it, so `end` stays above zero: 2000 ends with `end` 1 and `scale` 1.
    while (end > 3 && group_value(digits.substr(end - 3, 3)) == 0) {
        end -= 3;
        ++scale;
    }
    // The chosen group has three digits, or fewer when it leads the number: 21005 gives a start of
    // 2 and the value 5.
    const std::size_t start = end > 3 ? end - 3 : 0;
    const int value = group_value(digits.substr(start, end - start));
    std::string words;
    if (start > 0) {
        // The digits before the group are padded with zeros to keep their place value: for 1941 it
        // reads "1000", where "1" alone would give "один" and lose the thousand.
        words = russian_number(std::string(digits.substr(0, start)) + std::string(n - start, '0'));
        // An ordinal, a year above all, opens with "тысяча", not "одна тысяча": "тысяча
        // девятьсот сорок первый".
        if (words == "одна тысяча") words = "тысяча";
        words += ' ';
    }
    if (scale == 0) {
        words += ordinal_nnn(value);
    } else {
        // A round count of a scale word is one compound word; a count of one is not said.
        if (value > 1) words += combining_nnn(value);
        // With a value of one nothing stands before the scale, so 1000 is "тысячный"; 21000 is
        // "двадцатиоднотысячный", written as one word.
        words += kOrdinalScales[scale];
    }
    return words;
}

// Expects 0 to 999. Only the last word is an ordinal: 342 gives "триста сорок второй".
std::string Num2WordsConverterRuRU::ordinal_nnn(int value) const {
    std::string words;
    if (value >= 100) {
        // A round hundred has an ordinal of its own and must return here; going on with a
        // remainder of zero would add "нулевой". Further down, zero can therefore only be the
        // number 0 itself.
        if (value % 100 == 0) return std::string(ordinal_hundreds_[value / 100]);
        words = hundreds_[value / 100];
        words += ' ';
        value %= 100;
    }
    if (value < 20) return words + std::string(ordinal_units_[value]);
    if (value % 10 == 0) return words + std::string(ordinal_tens_[value / 10]);
    words += tens_[value / 10];
    words += ' ';
    words += ordinal_units_[value % 10];
    return words;
}

// Runs the parts together without blanks, as the compound is one word: 250 gives
// "двухсотпятидесяти". The blank entries at index 0 let a missing hundred or unit add nothing.
std::string Num2WordsConverterRuRU::combining_nnn(int value) const {
    std::string words(combining_hundreds_[value / 100]);
    const int rest = value % 100;
    if (rest < 20) {
        words += combining_units_[rest];
    } else {
        words += combining_tens_[rest / 10];
        words += combining_units_[rest % 10];
    }
    return words;
}

// Expects 0 to 999. Zero goes straight to convert_nn and gives "ноль"; the zero remainder of a
// round hundred is held back by the test below, so 300 is just "триста".
std::string Num2WordsConverterRuRU::convert_nnn(int value) const {
    if (value <= 99) return convert_nn(value);
    std::string words(hundreds_[value / 100]);
    if (value % 100 != 0) {
        words += ' ';
        words += convert_nn(value % 100);
    }
    return words;
}

// Expects 0 to 99. Up to 19 a single word answers; above that a zero unit is left out, so 40 is
// "сорок" and 42 "сорок два".
std::string Num2WordsConverterRuRU::convert_nn(int value) const {
    if (value <= 19) return std::string(units_[value]);
    std::string words(tens_[value / 10]);
    if (value % 10 != 0) {
        words += ' ';
        words += units_[value % 10];
    }
    return words;
}

}  // namespace num2words
