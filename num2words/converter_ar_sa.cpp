/*
 * Spells numbers, ordinals and fractions in Arabic words, choosing gender, case and construct
 * state from a dotted form tag. A number text first has its Arabic-Indic digits and separators
 * turned into ASCII, is split into sign, integer and fraction, and is then read by length: up to
 * twelve integer digits go through the group functions, longer ones digit by digit. Gender is
 * chosen while the words are built, whereas case and construct state are applied afterwards by
 * rewriting the finished words. The readings take their words through member tables that setup()
 * fills, so setup() has to run before the first reading.
 */
#include "num2words/converter_ar_sa.h"

#include <utility>

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

using Gender = Num2WordsConverterArSA::Gender;
using ScaleWords = Num2WordsConverterArSA::ScaleWords;

// Two and twelve are written with plain alef in every form ("اثنان", "اثنا عشر", "اثنتا عشرة").
constexpr std::string_view kMasculineUnits[] = {
    "صفر",  "واحد",   "اثنان", "ثلاثة", "أربعة",   "خمسة",     "ستة",
    "سبعة", "ثمانية", "تسعة",  "عشرة",  "أحد عشر", "اثنا عشر",
};
// The forms that go with a feminine noun: three to ten lack the ة that the masculine row carries,
// while one and two gain a feminine ending. Entry 10 also serves the masculine teens in
// convert_nn.
constexpr std::string_view kFeminineUnits[] = {
    "صفر", "واحدة", "اثنتان", "ثلاث", "أربع",      "خمس",        "ست",
    "سبع", "ثمان",  "تسع",    "عشر",  "إحدى عشرة", "اثنتا عشرة",
};
// Entries 0 and 1 are blank because convert_nn answers values below twenty before it gets to the
// tens.
constexpr std::string_view kArabicTens[] = {
    "", "", "عشرون", "ثلاثون", "أربعون", "خمسون", "ستون", "سبعون", "ثمانون", "تسعون",
};
constexpr std::string_view kArabicHundreds[] = {
    "",        "مائة",   "مائتان",  "ثلاثمائة", "أربعمائة",
    "خمسمائة", "ستمائة", "سبعمائة", "ثمانمائة", "تسعمائة",
};
// Indexed by value, 0 to 19, the teens written out whole; convert_ordinal_nn builds the ordinals
// from twenty up out of a unit and a ten.
constexpr std::string_view kMasculineOrdinals[] = {
    "صفر",        "الأول",      "الثاني",     "الثالث",     "الرابع",
    "الخامس",     "السادس",     "السابع",     "الثامن",     "التاسع",
    "العاشر",     "الحادي عشر", "الثاني عشر", "الثالث عشر", "الرابع عشر",
    "الخامس عشر", "السادس عشر", "السابع عشر", "الثامن عشر", "التاسع عشر",
};
constexpr std::string_view kArabicFeminineOrdinals[] = {
    "صفر",          "الأولى",       "الثانية",      "الثالثة",      "الرابعة",
    "الخامسة",      "السادسة",      "السابعة",      "الثامنة",      "التاسعة",
    "العاشرة",      "الحادية عشرة", "الثانية عشرة", "الثالثة عشرة", "الرابعة عشرة",
    "الخامسة عشرة", "السادسة عشرة", "السابعة عشرة", "الثامنة عشرة", "التاسعة عشرة",
};
constexpr std::string_view kArabicOrdinalTens[] = {
    "",        "",       "العشرون", "الثلاثون", "الأربعون",
    "الخمسون", "الستون", "السبعون", "الثمانون", "التسعون",
};

// " و": the conjunction, written straight onto the next word.
constexpr std::string_view kAnd = " و";

// The two joined forms serve counts ending in 01 and 02: 101000 reads مائة ألف وألف, where the
// hundred takes its own ألف and the remaining thousand follows as a word of its own.
constexpr ScaleWords kThousands = {"ألف", "ألفان", "ألف وألف", "ألف وألفان", "ألفًا", "ألف", "آلاف"};
constexpr ScaleWords kMillions = {"مليون",  "مليونان", "مليون ومليون", "مليون ومليونان",
                                  "مليونًا", "مليون",   "ملايين"};
constexpr ScaleWords kBillions = {"بليون",  "بليونان", "بليون وبليون", "بليون وبليونان",
                                  "بليونًا", "بليون",   "بلايين"};

// Arabic-Indic digits U+0660 to U+0669 are the two bytes D9 A0 to D9 A9; the Arabic decimal
// separator U+066B is D9 AB and the thousands separator U+066C D9 AC.
std::string convert_arabic_numerals_to_digits(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A D9 in the last place gets 0 as its next byte, so it falls through to the plain copy
        // and nothing is read past the end.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // In UTF-8 the byte D9 can only open a character, so a match cannot start in the middle of
        // another one. The extra step of i skips the second byte of the pair.
        if (lead == 0xD9 && next >= 0xA0 && next <= 0xA9) {
            out += static_cast<char>('0' + (next - 0xA0));
            ++i;
        } else if (lead == 0xD9 && (next == 0xAB || next == 0xAC)) {
            out += next == 0xAB ? '.' : ',';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The words whose oblique case (genitive and accusative) differs from the nominative: the duals
// and the tens, the ordinal tens too.
constexpr std::pair<std::string_view, std::string_view> kOblique[] = {
    {"اثنان", "اثنين"},       {"اثنتان", "اثنتين"},     {"اثنا", "اثني"},
    {"اثنتا", "اثنتي"},       {"عشرون", "عشرين"},       {"ثلاثون", "ثلاثين"},
    {"أربعون", "أربعين"},     {"خمسون", "خمسين"},       {"ستون", "ستين"},
    {"سبعون", "سبعين"},       {"ثمانون", "ثمانين"},     {"تسعون", "تسعين"},
    {"مائتان", "مائتين"},     {"ألفان", "ألفين"},       {"مليونان", "مليونين"},
    {"بليونان", "بليونين"},   {"العشرون", "العشرين"},   {"الثلاثون", "الثلاثين"},
    {"الأربعون", "الأربعين"}, {"الخمسون", "الخمسين"},   {"الستون", "الستين"},
    {"السبعون", "السبعين"},   {"الثمانون", "الثمانين"}, {"التسعون", "التسعين"},
};

// `words` in the oblique case, word by word; a word may bear the conjunction و in front.
std::string oblique(std::string_view words) {
    std::string out;
    out.reserve(words.size());
    std::size_t start = 0;
    // The last word sets start to one past the size, which ends the loop; an empty text makes one
    // pass with an empty word and gives an empty result.
    while (start <= words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        std::string_view word = words.substr(start, end - start);
        // The letter و takes two bytes, so a lone و is left as a word. A word that merely begins
        // with it, such as واحد, is split too, finds no match for its remainder and is put back
        // unchanged.
        const bool conjunction = word.size() > 2 && word.substr(0, 2) == "و";
        const std::string_view bare = conjunction ? word.substr(2) : word;
        if (!out.empty()) out += ' ';
        if (conjunction) out += "و";
        bool replaced = false;
        for (const auto& [nominative, oblique_form] : kOblique) {
            // Whole words are compared, so الحادي والعشرون changes its second word to والعشرين and
            // keeps the first.
            if (bare == nominative) {
                out += oblique_form;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += bare;
        start = end + 1;
    }
    return out;
}

// A form: its gender, the oblique case and the construct state, named by "f", "gen" and "cons"
// joined by dots ("f.gen.cons").
struct Form {
    Gender gender = Gender::kMasculine;
    bool oblique = false;
    bool construct = false;
};

// An empty text means masculine, nominative and not construct. Tags may come in any order and
// repeat without effect; an unknown tag or an empty piece, as in "f." or "gen..cons", refuses the
// number.
Form parse_form(std::string_view text) {
    Form form;
    if (text.empty()) return form;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view tag = text.substr(0, dot);
        if (tag == "f") {
            form.gender = Gender::kFeminine;
        } else if (tag == "gen") {
            form.oblique = true;
        } else if (tag == "cons") {
            form.construct = true;
        } else {
            throw NotANumber();
        }
        if (dot == std::string_view::npos) return form;
        text.remove_prefix(dot + 1);
    }
}

// A number ending in a dual (200, 2000, two millions) before the noun it counts drops the dual's
// nūn: مائتا ريال, ألفي دولار. One whose scale word counts eleven to ninety-nine of it drops that
// word's accusative ending: خمسة وستون ألف ريال, not ألفًا ريال.
void to_construct(std::string& words) {
    // Compares the end of the whole text, not a separate word, so a dual bearing the conjunction,
    // as in ومائتان, is found as well.
    const auto ends_with = [&words](std::string_view tail) {
        return words.size() >= tail.size() &&
               words.compare(words.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Both cases of each dual are listed because in_form changes the case before it calls this
    // function: 2000 in "gen.cons" goes from ألفان to ألفين and then to ألفي.
    for (const std::string_view dual :
         {"مائتان", "ألفان", "مليونان", "بليونان", "مائتين", "ألفين", "مليونين", "بليونين"}) {
        if (ends_with(dual)) {
            words.resize(words.size() - std::string_view("ن").size());
            return;
        }
    }
    for (const std::string_view scale : {"ألفًا", "مليونًا", "مليارًا", "بليونًا", "تريليونًا"}) {
        if (ends_with(scale)) {
            // Drops the tanwīn mark together with the alef after it, four bytes in all, so that
            // ألفًا becomes ألف.
            words.resize(words.size() - std::string_view("ًا").size());
            return;
        }
    }
}

// The case has to come before the construct state: once مائتان has lost its nūn it no longer
// matches an entry of kOblique, and the genitive would be lost.
std::string in_form(std::string words, const Form& form) {
    if (form.oblique) words = oblique(words);
    if (form.construct) to_construct(words);
    return words;
}

}  // namespace

std::string Num2WordsConverterArSA::to_cardinal_form(std::string number, std::string_view form) {
    const Form parsed = parse_form(form);
    return in_form(read_cardinal(number, parsed.gender), parsed);
}

std::string Num2WordsConverterArSA::to_ordinal_form(std::string number, std::string_view form) {
    const Form parsed = parse_form(form);
    return in_form(read_ordinal(number, parsed.gender), parsed);
}

namespace {

// The part of two to ten: alone, its dual and its plural.
struct FractionNoun {
    std::string_view one;
    std::string_view two;
    std::string_view plural;
};
// Ordered by denominator, from the half at index 0 to the tenth at index 8; to_fraction looks a
// noun up with d - 2.
constexpr FractionNoun kFractionNouns[] = {
    {"نصف", "نصفان", "أنصاف"}, {"ثلث", "ثلثان", "أثلاث"}, {"ربع", "ربعان", "أرباع"},
    {"خمس", "خمسان", "أخماس"}, {"سدس", "سدسان", "أسداس"}, {"سبع", "سبعان", "أسباع"},
    {"ثمن", "ثمنان", "أثمان"}, {"تسع", "تسعان", "أتساع"}, {"عشر", "عشران", "أعشار"},
};

}  // namespace

// Small fractions use the part nouns (3/4 is ثلاثة أرباع), the others are read as one number over
// another. The gender of the form has no effect here, since both numbers are read in the
// masculine.
std::string Num2WordsConverterArSA::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    const Form parsed = parse_form(form);
    std::string sign;
    if (!numerator.empty() && numerator[0] == '-') {
        sign = "ناقص ";
        numerator.erase(0, 1);
    }
    for (const std::string* digits : {&numerator, &denominator}) {
        // Twelve digits are the most arabic_number can group, and padding zeros count towards
        // them. A lone "-" leaves an empty numerator and is refused; so are Arabic-Indic digits,
        // which are not converted on this path.
        if (digits->empty() || digits->size() > 12) throw NotANumber();
        for (const char c : *digits) {
            if (!is_ascii_digit(c)) throw NotANumber();
        }
    }
    const std::string count = remove_leading_zeros(numerator);
    const std::string parts = remove_leading_zeros(denominator);
    if (parts == "0") throw NotANumber();
    // For three digits or more, 100 merely stands for "too large for the part nouns"; the words
    // themselves are built from the digit strings, not from n and d.
    const int n = count.size() <= 2 ? group_value(count) : 100;
    const int d = parts.size() <= 2 ? group_value(parts) : 100;
    std::string words;
    if (d >= 2 && d <= 10 && n >= 1 && n <= 10) {
        // The parts are masculine nouns: ثلاثة أرباع; the dual ends in its case.
        const FractionNoun& noun = kFractionNouns[d - 2];
        if (n == 1) {
            words = noun.one;
        } else if (n == 2) {
            words = noun.two;
            // The case is set while the ending ان is still there to be replaced: 2/3 goes from
            // ثلثان to ثلثين, and to ثلثي when the construct state is asked for too.
            if (parsed.oblique) replace_ending(words, "ان", "ين");
            // Before the noun it takes a part of, the dual drops its nūn: ثلثا الأعضاء.
            if (parsed.construct) words.resize(words.size() - std::string_view("ن").size());
        } else {
            words = arabic_number(count, Gender::kMasculine);
            words += ' ';
            words += noun.plural;
        }
    } else {
        words = in_form(arabic_number(count, Gender::kMasculine), parsed);
        words += " على ";
        // The denominator follows the preposition على and is therefore oblique whatever the form
        // says: 5/12 reads خمسة على اثني عشر.
        words += oblique(arabic_number(parts, Gender::kMasculine));
    }
    return sign + words;
}

// The members refer to the constant tables above, which last as long as the program, so there is
// nothing to release.
void Num2WordsConverterArSA::setup() {
    masculine_units_ = kMasculineUnits;
    feminine_units_ = kFeminineUnits;
    tens_ = kArabicTens;
    hundreds_ = kArabicHundreds;
    masculine_ordinals_ = kMasculineOrdinals;
    feminine_ordinals_ = kArabicFeminineOrdinals;
    ordinal_tens_ = kArabicOrdinalTens;
}

namespace {

// A comma that groups no thousands (3,75: one comma, no point, not three digits after it) is the
// decimal comma that many Arabic texts write.
std::string with_decimal_point(std::string text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos ||
        text.find('.') != std::string::npos) {
        return text;
    }
    const std::string_view after = std::string_view(text).substr(comma + 1);
    // Three digits after the comma are taken as a thousands group, so 3,750 stays as it is while
    // 3,75 becomes 3.75. A comma at the very end is left alone too.
    if (after.empty() || after.size() == 3) return text;
    for (const char c : after) {
        if (!is_ascii_digit(c)) return text;
    }
    text[comma] = '.';
    return text;
}

}  // namespace

// The digits are converted before the comma is judged, because with_decimal_point tests for ASCII
// digits and separators; in this order ٣,٧٥ is recognised as a decimal as well.
std::string Num2WordsConverterArSA::read_cardinal(std::string_view number, Gender gender) const {
    const NumberParts parts =
        prepare_number(with_decimal_point(convert_arabic_numerals_to_digits(number)), ',', '.');
    std::string words = parts.negative ? "ناقص " : "";
    if (parts.integer.size() > 12) {
        // Longer integers are read digit by digit, and so is their fraction.
        words += read_digits(parts.integer, gender);
        if (!parts.fraction.empty()) {
            words += " فاصلة ";
            words += read_digits(parts.fraction, gender);
        }
    } else {
        words += arabic_number(parts.integer, gender);
        if (!parts.fraction.empty()) {
            words += " فاصلة ";
            // Hundredths and thousandths are counted in the feminine; other fractions are read
            // digit by digit.
            const std::size_t size = parts.fraction.size();
            if (size == 2 || size == 3) {
                // The zeros in front are dropped because the closing words already give the place
                // value: 3.05 reads ثلاثة فاصلة خمس من المائة.
                words += arabic_number(remove_leading_zeros(parts.fraction), Gender::kFeminine);
                words += size == 2 ? " من المائة" : " من الألف";
            } else {
                // Reading each digit keeps the zeros that a counted reading would lose; 2.5 reads
                // اثنان فاصلة خمسة in the masculine.
                words += read_digits(parts.fraction, gender);
            }
        }
    }
    trim_string(words);
    return words;
}

std::string Num2WordsConverterArSA::read_ordinal(std::string_view number, Gender gender) const {
    const NumberParts parts = prepare_number(convert_arabic_numerals_to_digits(number), ',', '.');
    std::string words = parts.negative ? "ناقص " : "";
    // An integer beyond twelve digits gets no ordinal words and is read as its plain digits in the
    // same gender.
    words += parts.integer.size() <= 12 ? arabic_ordinal(parts.integer, gender)
                                        : read_digits(parts.integer, gender);
    trim_string(words);
    return words;
}

// Characters other than digits are passed over, so a text without digits gives an empty result.
// Each word is added with a blank before it, and the first blank is taken off at the end.
std::string Num2WordsConverterArSA::read_digits(std::string_view number, Gender gender) const {
    std::string words;
    for (const char c : convert_arabic_numerals_to_digits(number)) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units(gender)[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

// Expects one to twelve digits without padding, since the length alone picks the branch. The
// leading group goes to scale_group and the remainder is read after it: 1234567 is a million, then
// 234567, which splits again into 234 thousands and 567.
std::string Num2WordsConverterArSA::arabic_number(std::string_view digits, Gender gender) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_nn(group_value(digits), gender);
    if (n == 3) return convert_nnn(group_value(digits), gender);
    // The counts in front of a scale word are masculine; the gender reaches the rest.
    if (n <= 6) {
        std::string words = scale_group(group_value(digits.substr(0, n - 3)), kThousands);
        const int rest = group_value(digits.substr(n - 3));
        if (rest != 0) {
            words += kAnd;
            words += convert_nnn(rest, gender);
        }
        return words;
    }
    const bool millions = n <= 9;
    // With at most twelve digits, taking off six or nine leaves a leading group of one to three
    // digits, which is the range scale_group can word.
    const std::size_t rest_size = millions ? 6 : 9;
    std::string words =
        scale_group(group_value(digits.substr(0, n - rest_size)), millions ? kMillions : kBillions);
    const std::string_view rest = digits.substr(n - rest_size);
    if (!all_zeros(rest)) {
        words += kAnd;
        // Without the removal, the remainder 000005 of 1000005 would be six digits long and be
        // read as a count of zero thousands and five; stripped, it is simply خمسة.
        words += arabic_number(remove_leading_zeros(std::string(rest)), gender);
    }
    return words;
}

std::string Num2WordsConverterArSA::scale_group(int count, const ScaleWords& scale) const {
    // One and two of a scale have no number word in front: 1000 is ألف and 2000 is ألفان.
    if (count == 1) return std::string(scale.one);
    if (count == 2) return std::string(scale.two);
    const int last_two = count % 100;
    const int hundreds = count - last_two;
    // When the count ends in 01 or 02, just its hundreds are worded here, as the joined scale
    // words bring the rest: 102 thousands give مائة and then ألف وألفان.
    std::string words = convert_nnn(last_two <= 2 ? hundreds : count, Gender::kMasculine);
    // Two hundred standing straight before the scale noun is its construct form: مائتا ألف.
    replace_ending(words, "مائتان", "مائتا");
    words += ' ';
    // The last two digits decide the form of the scale noun: 5 gives خمسة آلاف, 15 gives خمسة عشر
    // ألفًا, 100 gives مائة ألف and 103 gives مائة وثلاثة آلاف.
    if (last_two == 1 || last_two == 2) {
        words += last_two == 1 ? scale.ends_in_01 : scale.ends_in_02;
    } else if (last_two >= 11) {
        words += scale.ends_in_11_99;
    } else {
        words += last_two == 0 ? scale.singular : scale.plural;
    }
    return words;
}

// Takes 0 to 999. The hundreds are the same in both genders, so the gender reaches the last two
// digits alone: 305 in the feminine is ثلاثمائة وخمس.
std::string Num2WordsConverterArSA::convert_nnn(int value, Gender gender) const {
    if (value < 100) return convert_nn(value, gender);
    std::string words(hundreds_[value / 100]);
    if (value % 100 != 0) {
        words += kAnd;
        words += convert_nn(value % 100, gender);
    }
    return words;
}

std::string Num2WordsConverterArSA::convert_nn(int value, Gender gender) const {
    if (value <= 12) return std::string(units(gender)[value]);
    if (value < 20) {
        // The unit takes the form's gender, the ten the other one: ثلاثة عشر, ثلاث عشرة.
        const bool masculine = gender == Gender::kMasculine;
        // The tables end at twelve, so 13 to 19 are put together from the unit and entry 10 of the
        // opposite table.
        std::string words(units(gender)[value % 10]);
        words += ' ';
        words += (masculine ? feminine_units_ : masculine_units_)[10];
        return words;
    }
    std::string words;
    // The unit is said before the ten, with the conjunction between them: 45 is خمسة وأربعون,
    // while 40 has no unit and starts with the ten.
    if (value % 10 != 0) {
        words = units(gender)[value % 10];
        words += kAnd;
    }
    words += tens_[value / 10];
    return words;
}

std::string Num2WordsConverterArSA::arabic_ordinal(std::string_view digits, Gender gender) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_ordinal_nn(group_value(digits), gender);
    if (n == 3) return convert_ordinal_nnn(group_value(digits), gender);
    if (n <= 6) {
        std::string words = convert_ordinal_nnn(group_value(digits.substr(0, n - 3)), gender);
        words += " والألف";
        const int rest = group_value(digits.substr(n - 3));
        if (rest != 0) {
            words += kAnd;
            words += convert_ordinal_nnn(rest, gender);
        }
        return words;
    }
    const bool millions = n <= 9;
    const std::size_t rest_size = millions ? 6 : 9;
    std::string words = convert_ordinal_nnn(group_value(digits.substr(0, n - rest_size)), gender);
    words += millions ? " والمليون" : " والبليون";
    const std::string_view rest = digits.substr(n - rest_size);
    if (!all_zeros(rest)) {
        words += kAnd;
        // As in arabic_number, the length picks the branch, so padding zeros have to go before the
        // recursive call.
        words += arabic_ordinal(remove_leading_zeros(std::string(rest)), gender);
    }
    return words;
}

std::string Num2WordsConverterArSA::convert_ordinal_nnn(int value, Gender gender) const {
    if (value < 100) return convert_ordinal_nn(value, gender);
    // The words in hundreds_ carry no article, unlike the ordinal tables, so it is put in front
    // here: 100 gives المائة.
    std::string words = "ال";
    words += hundreds_[value / 100];
    if (value % 100 != 0) {
        words += kAnd;
        words += convert_ordinal_nn(value % 100, gender);
    }
    return words;
}

std::string Num2WordsConverterArSA::convert_ordinal_nn(int value, Gender gender) const {
    if (value <= 19) return std::string(ordinals(gender)[value]);
    const int unit = value % 10;
    std::string words;
    // In a compound, "first" is الحادي and not the الأول of the table: 21 is الحادي والعشرون. The
    // literal already ends in the conjunction, so kAnd is added just for the other units, as in
    // 25, الخامس والعشرون.
    if (unit == 1) {
        words = gender == Gender::kMasculine ? "الحادي و" : "الحادية و";
    } else if (unit != 0) {
        words = ordinals(gender)[unit];
        words += kAnd;
    }
    words += ordinal_tens_[value / 10];
    return words;
}

}  // namespace num2words
