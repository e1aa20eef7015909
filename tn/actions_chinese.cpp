// Chinese readings of numbers, digit strings, symbols and simple expressions. Every word comes
// from the language data: the digit, small-unit, large-unit and punctuation lists of the TN, and
// the map "map:expressionmap" for operator signs.
#include "tn/action_bodies.h"

namespace tn_actions {
namespace {

// Longer digit strings are read digit by digit.
constexpr std::size_t kMaxIntegerBytes = 20;
constexpr std::size_t kGroupDigits = 4;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view ZeroWord(const TnNumberWords& words) { return DigitWord(words, '0'); }

// The alternative words for one (as in telephone numbers) and for two (as a count).
std::string_view AlternativeOne(const TnNumberWords& words) {
    return ListEntry(words.digits, 11, DigitWord(words, '1'));
}
std::string_view AlternativeTwo(const TnNumberWords& words) {
    return ListEntry(words.digits, 12, DigitWord(words, '2'));
}

std::string_view SmallUnit(const TnNumberWords& words, std::size_t i) {
    return ListEntry(words.small_units, i, {});
}
std::string_view LargeUnit(const TnNumberWords& words, std::size_t k) {
    return ListEntry(words.large_units, k, {});
}

// The words of the digits of `argument`, other bytes dropped; the digit 1 read `one`.
std::string DigitWords(const TnNumberWords& words, std::string_view argument,
                       std::string_view one) {
    std::string out;
    for (char c : argument) {
        if (IsAsciiDigit(c)) out += c == '1' ? one : DigitWord(words, c);
    }
    return out;
}

// Leading "0" characters removed while more than one character remains.
std::string_view WithoutLeadingZeros(std::string_view number) {
    while (number.size() > 1 && number[0] == '0') number.remove_prefix(1);
    return number;
}

std::string WithoutCommas(std::string_view argument) {
    std::string out;
    for (char c : argument) {
        if (c != ',') out += c;
    }
    return out;
}

}  // namespace

std::string Num2Str(const TN& tn, std::string_view argument) {
    const TnNumberWords& words = tn.NumberWords();
    // Past 20 bytes the words are spaced, so that a long string is read as separate digits.
    const bool spaced = argument.size() > kMaxIntegerBytes;
    std::string out;
    for (char c : argument) {
        if (!IsAsciiDigit(c)) continue;
        out += DigitWord(words, c);
        if (spaced) out += ' ';
    }
    if (spaced) out += ' ';
    return out;
}

std::string Num2Str1(const TN& tn, std::string_view argument) {
    return DigitWords(tn.NumberWords(), argument, AlternativeOne(tn.NumberWords()));
}

std::string NumNick(const TN& tn, std::string_view argument) {
    return DigitWords(tn.NumberWords(), argument, DigitWord(tn.NumberWords(), '1'));
}

std::string Num2Int(const TN& tn, std::string_view argument) {
    return tn.ReadChineseInteger(WithoutLeadingZeros(argument));
}

std::string Num2Int2(const TN& tn, std::string_view argument) {
    const std::string number = WithoutCommas(argument);
    const std::string_view significant = WithoutLeadingZeros(number);
    if (significant == "2") return std::string(AlternativeTwo(tn.NumberWords()));
    return tn.ReadChineseInteger(significant);
}

std::string Num2IntStr(const TN& tn, std::string_view argument) {
    if (argument.size() > 1 && argument[0] == '0') return Num2Str(tn, argument);
    return tn.ReadChineseInteger(argument);
}

std::string Num2Int2Str(const TN& tn, std::string_view argument) {
    if (argument == "2") return std::string(AlternativeTwo(tn.NumberWords()));
    return Num2IntStr(tn, argument);
}

// Numbers joined by marks, as the parts of a version of any length: each run of digits read
// whole as Num2IntStr reads it, each mark between by its word; other bytes stay.
std::string Num2Parts(const TN& tn, std::string_view argument) {
    std::string out;
    for (std::size_t i = 0; i < argument.size();) {
        std::size_t end = i;
        while (end < argument.size() && IsAsciiDigit(argument[end])) ++end;
        if (end > i) {
            out += Num2IntStr(tn, argument.substr(i, end - i));
            i = end;
            continue;
        }
        const char c = argument[i++];
        if (IsPrintableMark(c)) {
            out += PunctuationWord(tn.NumberWords(), c);
        } else {
            out += c;
        }
    }
    return out;
}

std::string Num2Dec(const TN& tn, std::string_view argument) {
    const std::size_t point = argument.find('.');
    if (point == std::string_view::npos) return Num2Int(tn, argument);
    return Num2Int(tn, argument.substr(0, point)) +
           std::string(PunctuationWord(tn.NumberWords(), '.')) +
           Num2Str(tn, argument.substr(point + 1));
}

std::string Num2Dec2(const TN& tn, std::string_view argument) {
    if (argument.find('.') == std::string_view::npos) return Num2Int2(tn, argument);
    return Num2Dec(tn, argument);
}

std::string Str2Str(const TN& tn, std::string_view argument) {
    std::string out;
    for (char c : argument) {
        if (IsPrintableMark(c)) {
            out += PunctuationWord(tn.NumberWords(), c);
        } else if (c == ' ') {
            out += ' ';
        }
    }
    return out;
}

// Numbers are read as decimals, every other character through "map:expressionmap" (itself when
// the map lacks it); the multiplication and division signs are looked up as whole characters,
// other characters byte by byte. Spaces disappear.
std::string Str2Exp(const TN& tn, std::string_view argument) {
    std::string out;
    std::string number;
    auto flush_number = [&] {
        if (number.empty()) return;
        out += Num2Dec(tn, number);
        number.clear();
    };
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        if (IsAsciiDigit(c) || c == '.') {
            number += c;
            continue;
        }
        flush_number();
        std::size_t length = 1;
        if (c == '\xC3' && i + 1 < argument.size() &&
            (argument[i + 1] == '\x97' || argument[i + 1] == '\xB7')) {
            length = 2;  // U+00D7 or U+00F7
        }
        const std::string_view value =
            tn.LookupMap("map:expressionmap", argument.substr(i, length));
        if (value != " ") out += value;
        i += length - 1;
    }
    flush_number();
    return out;
}

}  // namespace tn_actions

std::string TN::ReadDigitGroup(std::string_view group) const {
    using namespace tn_actions;
    const TnNumberWords& words = number_words_;
    const std::string_view zero = ZeroWord(words);
    // Built from the right: the i-th digit from the right takes small unit i.
    std::string reading;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const char c = group[group.size() - 1 - i];
        if (c == '0') {
            if (!reading.empty() && !StartsWith(reading, zero)) reading.insert(0, zero);
        } else if (IsAsciiDigit(c)) {
            reading.insert(0, SmallUnit(words, i));
            reading.insert(0, c == '2' && i == 3 ? AlternativeTwo(words) : DigitWord(words, c));
        } else {
            reading.insert(0, 1, c);
        }
    }
    return reading;
}

std::string TN::ReadChineseInteger(std::string_view digits) const {
    using namespace tn_actions;
    if (digits.empty()) return {};
    if (digits.size() > kMaxIntegerBytes) return Num2Str(*this, digits);

    const TnNumberWords& words = number_words_;
    const std::string_view zero = ZeroWord(words);
    // Groups of four digits from the right, the k-th taking large unit k.
    std::string reading;
    std::size_t end = digits.size();
    for (std::size_t k = 0; end > 0; ++k) {
        const std::size_t begin = end > kGroupDigits ? end - kGroupDigits : 0;
        const std::string_view group = digits.substr(begin, end - begin);
        std::string group_reading;
        if (begin == 0 && group.size() == 1) {
            group_reading = IsAsciiDigit(group[0]) ? DigitWord(words, group[0]) : group;
        } else {
            group_reading = ReadDigitGroup(group);
        }

        if (group_reading == zero) {
            if (reading.empty()) {
                reading = group_reading;
            } else if (!StartsWith(reading, zero)) {
                reading.insert(0, zero);
            }
        } else if (group_reading.empty()) {
            // A group of four zeros between two read ones is an empty place: 一千亿零一千.
            if (!reading.empty() && !StartsWith(reading, zero) &&
                digits.substr(0, begin).find_first_not_of('0') != std::string_view::npos) {
                reading.insert(0, zero);
            }
        } else if (group_reading == DigitWord(words, '2') && !reading.empty()) {
            // A lone two in front of a large unit is the counting two.
            reading.insert(0, LargeUnit(words, k));
            reading.insert(0, AlternativeTwo(words));
        } else if (!group_reading.empty()) {
            reading.insert(0, LargeUnit(words, k));
            reading.insert(0, group_reading);
        }
        end = begin;
    }

    // Ten to nineteen are read without their leading one.
    const std::string_view one = DigitWord(words, '1');
    const std::string_view ten = SmallUnit(words, 1);
    if (StartsWith(reading, one) && StartsWith(std::string_view(reading).substr(one.size()), ten)) {
        reading.erase(0, one.size());
    }
    return reading;
}
