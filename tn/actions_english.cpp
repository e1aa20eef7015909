// English readings: cardinals and ordinals from fixed word tables, digit strings with the digit
// words of the language data, letters spelled out, and the case and spacing of words.
#include <algorithm>
#include <optional>

#include "tn/action_bodies.h"

namespace tn_actions {
namespace {

// Indexed by digit value. The word tables hold views of string literals, which last for the whole
// program, so the vectors of views built from them never dangle.
constexpr std::string_view kOnes[] = {"zero", "one", "two",   "three", "four",
                                      "five", "six", "seven", "eight", "nine"};
// Indexed by the ones digit of a number from 10 to 19: 13 takes entry 3, "thirteen".
constexpr std::string_view kTeens[] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                       "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Entry 0 only keeps the index equal to the tens digit, as a zero in the tens place is handled
// before the lookup. Entry 1 serves exactly 10.
constexpr std::string_view kTens[] = {"zero",  "ten",   "twenty",  "thirty", "forty",
                                      "fifty", "sixty", "seventy", "eighty", "ninety"};

// Scales by the number of digits below them.
struct Scale {
    std::size_t digits_below;
    std::string_view word;
};
// Largest first, because the reader stops at the first scale with fewer digits below it than the
// number has. 1234567 has 7 digits, so it skips "billion" and splits at "million" into 1 and
// 234567.
constexpr Scale kScales[] = {{9, "billion"}, {6, "million"}, {3, "thousand"}};

struct OrdinalWord {
    std::string_view cardinal;
    std::string_view ordinal;
};
// Every other last word takes "th".
constexpr OrdinalWord kOrdinals[] = {
    {"one", "first"},          {"two", "second"},       {"three", "third"},
    {"five", "fifth"},         {"eight", "eighth"},     {"nine", "ninth"},
    {"twelve", "twelfth"},     {"twenty", "twentieth"}, {"thirty", "thirtieth"},
    {"forty", "fortieth"},     {"fifty", "fiftieth"},   {"sixty", "sixtieth"},
    {"seventy", "seventieth"}, {"eighty", "eightieth"}, {"ninety", "ninetieth"},
};

// Three digits in front of the nine below "billion": the largest number read in words is
// 999999999999.
constexpr std::size_t kMaxCardinalDigits = 12;

// The result indexes the word tables unchecked, so the character must already be known to be a
// digit.
int Digit(char c) { return c - '0'; }

// The words of a digit string of at most 12 digits, leading zeros allowed.
void AppendCardinalWords(std::string_view s, bool british, std::vector<std::string_view>& words) {
    const std::size_t n = s.size();
    if (n == 0 || n > kMaxCardinalDigits) return;
    // Only a string of one digit can give "zero". Longer strings of zeros add no words, which
    // keeps 1000 from ending in a zero word.
    if (n == 1) {
        words.push_back(kOnes[Digit(s[0])]);
        return;
    }
    if (n == 2) {
        const int tens = Digit(s[0]);
        const int ones = Digit(s[1]);
        if (tens == 0) {
            if (ones != 0) words.push_back(kOnes[ones]);
        } else if (ones == 0) {
            words.push_back(kTens[tens]);
        } else if (tens == 1) {
            words.push_back(kTeens[ones]);
        } else {
            words.push_back(kTens[tens]);
            words.push_back(kOnes[ones]);
        }
        return;
    }
    if (n == 3) {
        if (s[0] != '0') {
            words.push_back(kOnes[Digit(s[0])]);
            words.push_back("hundred");
        }
        // An index rather than an iterator, since the recursive call may grow the vector and move
        // its storage.
        const std::size_t before_rest = words.size();
        AppendCardinalWords(s.substr(1), british, words);
        // "and" is added only when the last two digits gave words: 105 becomes "one hundred and
        // five", 100 stays "one hundred". It also comes without a hundreds digit, so 1005 becomes
        // "one thousand and five".
        if (british && words.size() > before_rest) {
            words.insert(words.begin() + before_rest, "and");
        }
        return;
    }
    for (const Scale& scale : kScales) {
        if (n <= scale.digits_below) continue;
        // One to three digits, because the scales are three digits apart and the length is at most
        // 12. The rest after them keeps its leading zeros and has exactly 9, 6 or 3 digits.
        const std::size_t high_digits = n - scale.digits_below;
        // A full high group with a leading zero is read from its last two digits, so that no
        // "and" comes in front of them.
        const std::string_view high =
            high_digits == 3 && s[0] == '0' ? s.substr(1, 2) : s.substr(0, high_digits);
        const std::size_t before_high = words.size();
        AppendCardinalWords(high, british, words);
        // A high group of zeros adds no words and so must not leave its scale behind: in 1000005
        // the thousands group is 000, and "thousand" is left out.
        if (words.size() > before_high) words.push_back(scale.word);
        AppendCardinalWords(s.substr(high_digits), british, words);
        return;
    }
}

std::string Join(const std::vector<std::string_view>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out;
}

// A number made ready for reading: its sign word, its digits without separators and leading
// zeros, and the digits as written (with their leading zeros).
struct EnglishNumber {
    std::string sign;
    std::string digits;
    std::string as_written;
};

// Empty when the argument is no number: it must be ASCII digits with optional "," separators
// and one leading "-".
std::optional<EnglishNumber> PrepareNumber(std::string_view argument) {
    EnglishNumber number;
    for (char c : argument) {
        if (c != ',') number.digits += c;
    }
    // Commas are already gone here, so "-1,200" gives the sign "minus " and the digits "1200". The
    // sign word carries its own space and is put straight in front of the reading. A second "-"
    // fails the digit check below.
    if (!number.digits.empty() && number.digits[0] == '-') {
        number.sign = "minus ";
        number.digits.erase(0, 1);
    }
    if (number.digits.empty()) return std::nullopt;
    for (char c : number.digits) {
        if (!IsAsciiDigit(c)) return std::nullopt;
    }
    number.as_written = number.digits;
    // With zeros alone the search gives npos, the largest value, so the minimum below picks size -
    // 1 and one zero is left to be read.
    const std::size_t zeros = number.digits.find_first_not_of('0');
    number.digits.erase(0, std::min(zeros, number.digits.size() - 1));  // "000" keeps one
    return number;
}

std::string DigitByDigit(const TnNumberWords& words, std::string_view argument,
                         std::string_view zero) {
    std::string out;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        if (i > 0) out += ' ';
        if (IsAsciiDigit(c)) out += c == '0' ? zero : DigitWord(words, c);
    }
    return out;
}

// Returns a view of either the table or `scratch`, so `scratch` must outlive every use of the
// result. "four" is not in the table and becomes "fourth" in `scratch`.
std::string_view OrdinalOf(std::string_view word, std::string& scratch) {
    for (const OrdinalWord& entry : kOrdinals) {
        if (entry.cardinal == word) return entry.ordinal;
    }
    scratch = std::string(word) + "th";
    return scratch;
}

std::string CardinalReading(const TN& tn, std::string_view argument) {
    const std::optional<EnglishNumber> number = PrepareNumber(argument);
    if (!number) return std::string(argument);
    // Leading zeros don't count towards the limit: thirteen characters such as 0000000000005 are
    // still read as "five". Past the limit the digits are read one by one from the written form,
    // which keeps those zeros.
    if (number->digits.size() > kMaxCardinalDigits) {
        return number->sign + EnNum2Str(tn, number->as_written);
    }
    return number->sign + Join(tn.EnglishCardinalWords(number->digits));
}

std::string_view EnglishZeroWord(const TN& tn) { return DigitWord(tn.NumberWords(), '0'); }

// Plain range tests, independent of the locale, leave the bytes of multi-byte UTF-8 characters as
// they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string CapitalizeFirst(std::string text) {
    if (!text.empty()) text[0] = Upper(text[0]);
    return text;
}

std::string EnNum2Int(const TN& tn, std::string_view argument) {
    return CardinalReading(tn, argument);
}

std::string EnNum2Ord(const TN& tn, std::string_view argument) {
    const std::optional<EnglishNumber> number = PrepareNumber(argument);
    if (!number) return std::string(argument);
    if (number->digits.size() > kMaxCardinalDigits) {
        return number->sign + EnNum2Str(tn, number->as_written);
    }
    std::vector<std::string_view> words = tn.EnglishCardinalWords(number->digits);
    if (words.empty()) return std::string(argument);
    std::string scratch;
    // Only the last word changes: 21 goes from "twenty", "one" to "twenty first". `scratch` is
    // declared outside the call because the vector may now hold a view of it until the words are
    // joined.
    words.back() = OrdinalOf(words.back(), scratch);
    return number->sign + Join(words);
}

std::string EnNum2Dec(const TN& tn, std::string_view argument) {
    const std::size_t point = argument.find('.');
    if (point == std::string_view::npos) return CardinalReading(tn, argument);
    const std::string_view integer = argument.substr(0, point);
    // Checked first because CardinalReading hands back text that is no number, and " point " would
    // then be added to it. ".5" has an empty integer part and is returned unchanged, while "-0.5"
    // starts with "minus zero point".
    if (!PrepareNumber(integer)) return std::string(argument);
    return CardinalReading(tn, integer) + " point " + EnNum2Str(tn, argument.substr(point + 1));
}

std::string EnNum2Str(const TN& tn, std::string_view argument) {
    return DigitByDigit(tn.NumberWords(), argument, EnglishZeroWord(tn));
}

std::string EnNum2StrOh(const TN& tn, std::string_view argument) {
    return DigitByDigit(tn.NumberWords(), argument, "oh");
}

std::string EnCapitalizeNum2Str(const TN& tn, std::string_view argument) {
    return CapitalizeFirst(EnNum2Str(tn, argument));
}

std::string EnCapitalizeNum2Ord(const TN& tn, std::string_view argument) {
    return CapitalizeFirst(EnNum2Ord(tn, argument));
}

std::string EnCapitalizeNum2Dec(const TN& tn, std::string_view argument) {
    return CapitalizeFirst(EnNum2Dec(tn, argument));
}

std::string LetterByLetter(const TN& tn, std::string_view argument) {
    std::string out;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        if (IsAsciiLetter(c)) {
            out += Upper(c);
            if (i + 1 < argument.size()) out += ' ';
        } else if (c == ' ') {
            out += ' ';
        } else if (IsPrintableMark(c)) {
            out += PunctuationWord(tn.NumberWords(), c);
        }
    }
    return out;
}

// "A" is written "Ey" so that it is not read as the article; without any letter the argument
// stays as it is.
std::string EnLetterByLetter(const TN&, std::string_view argument) {
    std::string out;
    // Characters other than letters are dropped and the case is kept: "U.S.A" becomes "U-S-Ey".
    for (char c : argument) {
        if (!IsAsciiLetter(c)) continue;
        if (!out.empty()) out += '-';
        if (c == 'A') {
            out += "Ey";
        } else if (c == 'a') {
            out += "ey";
        } else {
            out += c;
        }
    }
    return out.empty() ? std::string(argument) : out;
}

std::string EnLetterSpaceLetter(const TN&, std::string_view argument) {
    std::string out;
    for (char c : argument) {
        if (!IsAsciiLetter(c)) continue;
        if (!out.empty()) out += ' ';
        out += Upper(c);
    }
    return out.empty() ? std::string(argument) : out;
}

std::string EnSentenceFirstWord(const TN& tn, std::string_view argument) {
    // Lower-casing must come first, or it would undo the capital: "hELLO" becomes "Hello".
    return CapitalizeFirst(EnSentenceNonFirstWord(tn, argument));
}

std::string EnSentenceNonFirstWord(const TN&, std::string_view argument) {
    std::string out(argument);
    for (char& c : out) c = Lower(c);
    return out;
}

std::string AppendSpace(const TN&, std::string_view argument) {
    return std::string(argument) + " ";
}

std::string AppendFull(const TN&, std::string_view argument) {
    return std::string(argument) + ". ";
}

}  // namespace tn_actions

// The result is empty for text with a character that is no digit, for an empty string and for more
// than 12 digits, so callers must check before using the last word. The views point to the fixed
// word tables, not to `digits`, and stay valid after the argument is gone.
std::vector<std::string_view> TN::EnglishCardinalWords(std::string_view digits) const {
    std::vector<std::string_view> words;
    for (char c : digits) {
        if (!tn_actions::IsAsciiDigit(c)) return words;
    }
    const bool british = language_name_ == "British" || language_name_ == "EngbCnMix";
    tn_actions::AppendCardinalWords(digits, british, words);
    return words;
}
