#include "num2words/converter_tl_ph.h"

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kTagalogUnits[] = {
    "sero",      "isa",         "dalawa",      "tatlo",      "apat",
    "lima",      "anim",        "pito",        "walo",       "siyam",
    "sampu",     "labing-isa",  "labindalawa", "labintatlo", "labing-apat",
    "labinlima", "labing-anim", "labimpito",   "labingwalo", "labinsiyam",
};
constexpr std::string_view kLinkedUnits[] = {
    "sero",        "isang",          "dalawang",      "tatlong",      "apat na",
    "limang",      "anim na",        "pitong",        "walong",       "siyam na",
    "sampung",     "labing-isang",   "labindalawang", "labintatlong", "labing-apat na",
    "labinlimang", "labing-anim na", "labimpitong",   "labingwalong", "labinsiyam na",
};
constexpr std::string_view kTagalogTens[] = {
    "",        "",         "dalawampu", "tatlumpu", "apatnapu",
    "limampu", "animnapu", "pitumpu",   "walumpu",  "siyamnapu",
};
constexpr std::string_view kTagalogHundreds[] = {
    "",
    "isang daan",
    "dalawang daan",
    "tatlong daan",
    "apat na raan",
    "limang daan",
    "anim na raan",
    "pitong daan",
    "walong daan",
    "siyam na raan",
};

// The scale words of the groups of three digits, indexed by the number of groups that follow:
// said last, said last in the linked form, and joined to a rest that is not zero.
struct Scale {
    std::string_view alone;
    std::string_view alone_linked;
    std::string_view joined;
};
constexpr Scale kTagalogScales[] = {
    {},
    {" libo", " libong", " libo't "},
    {" milyon", " milyong", " milyo't "},
    {" bilyon", " bilyong", " bilyo't "},
    {" trilyon", " trilyong", " trilyo't "},
};

// Every ASCII digit of `text` as its word, one blank between words; other bytes are skipped.
std::string tagalog_digit_by_digit(std::string_view text) {
    std::string words;
    for (const char c : text) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += kTagalogUnits[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

}  // namespace

std::string Num2WordsConverterTlPH::to_cardinal(std::string number) {
    return cardinal(number, Form::kPlain);
}

std::string Num2WordsConverterTlPH::to_cardinal_quantity(std::string number) {
    return cardinal(number, Form::kLinked);
}

namespace {

// A word ending in a vowel takes "ng", one ending in "n" takes "g", any other " na".
std::string linked(std::string words) {
    switch (words.back()) {
        case 'a':
        case 'e':
        case 'i':
        case 'o':
        case 'u':
            return words + "ng";
        case 'n':
            return words + "g";
        default:
            return words + " na";
    }
}

}  // namespace

std::string Num2WordsConverterTlPH::to_cardinal_form(std::string number, std::string_view form) {
    if (form != "linked") throw NotANumber();
    return linked(cardinal(number, Form::kPlain));
}

std::string Num2WordsConverterTlPH::to_ordinal_form(std::string number, std::string_view form) {
    if (form != "linked") throw NotANumber();
    return linked(to_ordinal(std::move(number)));
}

namespace {

// The word of a part: one third, one fourth ... one tenth.
constexpr std::string_view kPartWords[] = {
    "", "", "kalahati", "katlo", "kapat", "kalima", "kanim", "kapito", "kawalo", "kasiyam", "kasampu",
};

bool digit_run(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

}  // namespace

std::string Num2WordsConverterTlPH::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    if (!form.empty() && form != "linked") throw NotANumber();
    const bool negative = !numerator.empty() && numerator[0] == '-';
    if (negative) numerator.erase(0, 1);
    if (!digit_run(numerator) || !digit_run(denominator) || all_zeros(denominator)) {
        throw NotANumber();
    }
    std::string words = negative ? "minus " : "";
    const std::size_t first = denominator.find_first_not_of('0');
    const std::string_view digits = std::string_view(denominator).substr(first);
    const int under = digits.size() <= 2 ? group_value(digits) : 0;
    if (under < 2 || under > 10) {
        words += to_cardinal(numerator) + " sa " + to_cardinal(denominator);
    } else if (under == 2 && all_zeros(numerator.substr(0, numerator.size() - 1)) &&
               numerator.back() == '1') {
        words += kPartWords[2];
    } else {
        const std::string count = cardinal(numerator, Form::kLinked);
        // "dalawang-katlo", but "apat na kalima": the hyphen only joins a linker "ng".
        words += count + (ends_with(count, "ng") ? "-" : " ") + std::string(kPartWords[under]);
    }
    return form.empty() ? words : linked(words);
}

std::string Num2WordsConverterTlPH::to_ordinal(std::string number) {
    const NumberParts parts = prepare_number(number, ',', '.');
    const std::string words = to_cardinal(parts.integer);
    if (words == "isa") return "una";
    if (words == "dalawa") return "ikalawa";
    if (words == "tatlo") return "ikatlo";
    if (parts.integer.size() > 15) return words;
    return "ika" + words;
}

std::string Num2WordsConverterTlPH::to_digits(std::string number) {
    return tagalog_digit_by_digit(number);
}

std::string Num2WordsConverterTlPH::cardinal(std::string_view number, Form form) {
    const NumberParts parts = prepare_number(ascii_digits(number), ',', '.');
    std::string words = parts.negative ? "minus " : "";
    const std::size_t n = parts.integer.size();
    if (n <= 3) {
        words += below_libo(group_value(parts.integer), form);
    } else if (n <= 15) {
        words += above_libo(parts.integer, form);
    } else {
        // Digit by digit, in the plain form whatever the reading.
        for (std::size_t i = 0; i < n; ++i) {
            if (!is_ascii_digit(parts.integer[i])) throw NotANumber();
            if (i > 0) words += ' ';
            words += kTagalogUnits[parts.integer[i] - '0'];
        }
    }
    // The quantity reading leaves the fraction out.
    if (form == Form::kPlain && !parts.fraction.empty()) {
        words += " punto ";
        words += tagalog_digit_by_digit(parts.fraction);
    }
    return words;
}

std::string Num2WordsConverterTlPH::below_libo(int value, Form form) {
    const bool linked = form == Form::kLinked;
    if (value < 20) return std::string(linked ? kLinkedUnits[value] : kTagalogUnits[value]);
    if (value < 100) {
        std::string words(kTagalogTens[value / 10]);
        if (value % 10 == 0) return linked ? words + "ng" : words;
        return words + "'t " + below_libo(value % 10, form);
    }
    std::string words(kTagalogHundreds[value / 100]);
    // "daan" and "raan" end in "n", which the linker follows as "g": "limang daang libo".
    if (value % 100 == 0) return linked ? words + "g" : words;
    // "daan" and "raan" lose their last letter to the linker: "isang daa't isa".
    words.pop_back();
    return words + "'t " + below_libo(value % 100, form);
}

std::string Num2WordsConverterTlPH::above_libo(std::string_view digits, Form form) {
    const std::size_t n = digits.size();
    const std::size_t scale = (n - 1) / 3;
    const std::size_t rest_size = 3 * scale;
    const int count = group_value(digits.substr(0, n - rest_size));
    const std::string_view rest = digits.substr(n - rest_size);
    std::string rest_words;
    if (scale == 1) {
        const int low = group_value(rest);
        if (low > 0 || count == 0) rest_words = below_libo(low, form);
    } else if (!all_zeros(rest) || count == 0) {
        rest_words = above_libo(rest, form);
    }
    // A group of zeros says nothing, not even its scale word.
    if (count == 0) return rest_words;
    // The count before a scale word always takes the linked form.
    std::string words = below_libo(count, Form::kLinked);
    if (rest_words.empty()) {
        words += form == Form::kLinked ? kTagalogScales[scale].alone_linked
                                       : kTagalogScales[scale].alone;
    } else {
        words += kTagalogScales[scale].joined;
        words += rest_words;
    }
    return words;
}

}  // namespace num2words
