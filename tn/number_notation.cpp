#include "tn/number_notation.h"

#include <array>

namespace tn_notation {
namespace {

// The Roman numeral characters by code point from U+2160: capitals, then small letters.
constexpr std::array<std::string_view, 16> kRomanCharacters = {
    "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "L", "C", "D", "M"};

// The ASCII spelling of `text` in capitals, or false when it holds anything but Roman letters.
// Small ASCII letters are taken only when every letter is small.
bool SpellInCapitals(std::string_view text, std::string* spelled) {
    bool small = false, capital = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            const char c = static_cast<char>(byte);
            const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            if (std::string_view("IVXLCDM").find(upper) == std::string_view::npos) return false;
            (upper == c ? capital : small) = true;
            spelled->push_back(upper);
            ++i;
            continue;
        }
        // U+2160..U+217F are E2 85 A0..E2 85 BF.
        if (i + 3 > text.size() || byte != 0xE2 || static_cast<unsigned char>(text[i + 1]) != 0x85)
            return false;
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last < 0xA0 || last > 0xBF) return false;
        spelled->append(kRomanCharacters[(last - 0xA0) % 16]);
        i += 3;
    }
    return !(small && capital);
}

// The value of a numeral in its standard form: thousands, hundreds, tens and ones, each written
// with its own three letters as 1 to 9 are written with I, V and X.
int StandardValue(std::string_view s) {
    constexpr std::array<std::string_view, 10> kDigits = {"",  "I",  "II",  "III",  "IV",
                                                          "V", "VI", "VII", "VIII", "IX"};
    constexpr std::array<std::string_view, 4> kLetters = {"IVX", "XLC", "CDM", "M??"};
    int value = 0;
    std::size_t at = 0;
    for (int place = 3; place >= 0; --place) {
        const std::string_view letters = kLetters[place];
        // The longest spelling of a digit that stands here.
        int best = 0;
        std::size_t best_length = 0;
        for (int digit = 1; digit <= 9; ++digit) {
            if (place == 3 && digit > 3) break;
            std::string spelled;
            for (char c : kDigits[digit]) {
                spelled.push_back(c == 'I' ? letters[0] : c == 'V' ? letters[1] : letters[2]);
            }
            if (spelled.size() > best_length && s.substr(at, spelled.size()) == spelled) {
                best = digit;
                best_length = spelled.size();
            }
        }
        value = value * 10 + best;
        at += best_length;
    }
    return at == s.size() ? value : 0;
}

struct Vulgar {
    std::string_view character;
    const char* numerator;
    const char* denominator;
};

// The vulgar fraction characters of Latin-1 and of Number Forms.
constexpr Vulgar kVulgarFractions[] = {
    {"\u00BC", "1", "4"}, {"\u00BD", "1", "2"},  {"\u00BE", "3", "4"}, {"\u2150", "1", "7"},
    {"\u2151", "1", "9"}, {"\u2152", "1", "10"}, {"\u2153", "1", "3"}, {"\u2154", "2", "3"},
    {"\u2155", "1", "5"}, {"\u2156", "2", "5"},  {"\u2157", "3", "5"}, {"\u2158", "4", "5"},
    {"\u2159", "1", "6"}, {"\u215A", "5", "6"},  {"\u215B", "1", "8"}, {"\u215C", "3", "8"},
    {"\u215D", "5", "8"}, {"\u215E", "7", "8"},  {"\u2189", "0", "3"},
};

std::size_t DigitRun(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end - at;
}

}  // namespace

int RomanValue(std::string_view text) {
    std::string spelled;
    if (text.empty() || !SpellInCapitals(text, &spelled)) return 0;
    return StandardValue(spelled);
}

bool ParseFraction(std::string_view text, std::string* numerator, std::string* denominator) {
    for (const Vulgar& vulgar : kVulgarFractions) {
        if (text == vulgar.character) {
            *numerator = vulgar.numerator;
            *denominator = vulgar.denominator;
            return true;
        }
    }
    std::string sign;
    if (text.substr(0, 1) == "-") {
        sign = "-";
        text.remove_prefix(1);
    } else if (text.substr(0, 3) == "\u2212") {
        sign = "-";
        text.remove_prefix(3);
    }
    const std::size_t top = DigitRun(text, 0);
    if (top == 0) return false;
    std::size_t slash = 0;
    if (text.substr(top, 1) == "/") {
        slash = 1;
    } else if (text.substr(top, 3) == "\u2044") {
        slash = 3;
    } else {
        return false;
    }
    std::size_t at = top + slash;
    const std::size_t bottom = DigitRun(text, at);
    if (bottom == 0) return false;
    std::string d(text.substr(at, bottom));
    at += bottom;
    // A denominator of thousands may be grouped by one mark, points, commas or blanks alike, each
    // group of three digits (1/100.000, 1/100,000, 1/100 000): the digits are the denominator.
    if (bottom <= 3) {
        for (const std::string_view mark : {".", ",", " ", "\u00A0", "\u2009", "\u202F"}) {
            if (text.substr(at, mark.size()) != mark) continue;
            while (text.substr(at, mark.size()) == mark &&
                   DigitRun(text, at + mark.size()) == 3) {
                d += text.substr(at + mark.size(), 3);
                at += mark.size() + 3;
            }
            break;
        }
    }
    if (at != text.size()) return false;
    if (d.find_first_not_of('0') == std::string::npos) return false;
    *numerator = sign + std::string(text.substr(0, top));
    *denominator = std::move(d);
    return true;
}

}  // namespace tn_notation
