// The classes of Unicode characters that the text passes tell apart by general category: letters,
// numbers and combining marks (what a word is made of), invisible format characters, and the
// rest. The table behind them is generated at build time from Python's unicodedata
// (tools/gen_char_classes.py), so it follows the Unicode version of the build's Python 3.10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class CharClass : uint8_t {
    kOther = 0,   // punctuation, symbols, separators, controls, surrogates, private use, unassigned
    kWord = 1,    // general categories L*, N* and M*
    kFormat = 2,  // general category Cf: joiners, the soft hyphen, direction marks, tags
};

// The class of `code_point`; kOther beyond U+10FFFF.
CharClass ClassOfCharacter(char32_t code_point);

// Bit s of word w: the stretch of 16 code points of the Basic Multilingual Plane from
// (64 * w + s) * 16 holds a decimal digit (generated with the table).
extern const std::uint64_t kDecimalDigitStretches[64];

// The value of a decimal digit found in the table (DecimalDigitValue's search).
int DecimalDigitValueOfTable(char32_t code_point);

// The value of a decimal digit of any script (0 to 9: "7", "٧", "๗", "７"), or -1 for a code
// point that is none. Most characters of a text lie in a stretch without digits, told by one bit
// here, without a call or a search.
inline int DecimalDigitValue(char32_t code_point) {
    if (code_point < 0x10000 &&
        ((kDecimalDigitStretches[code_point >> 10] >> ((code_point >> 4) & 63)) & 1) == 0) {
        return -1;
    }
    return DecimalDigitValueOfTable(code_point);
}

// Whether `text` holds a letter, number or combining mark (kWord): something to read. Bytes that
// are not UTF-8 are none.
bool HasWordCharacter(std::string_view text);

// The Unicode version the table was generated from ("13.0.0").
const char* CharClassUnicodeVersion();

// Whether `code_point` is a lower-case letter (general category Ll, by utf8proc): a word that
// begins so goes on the sentence before it, in any script that has cases.
bool IsLowercaseLetter(char32_t code_point);

// Whether `code_point` is a capital letter (general category Lu or Lt, by utf8proc): the letter of
// an initial, the first of a name.
bool IsUppercaseLetter(char32_t code_point);

// Whether `code_point` is a letter of a word (general category L*, by utf8proc), but none of the
// marks written against a number: the ordinal indicators ª and º, and modifier letters (Lm: the
// raised letters of 2ᵉ and 1ʳᵉ).
bool IsWordLetter(char32_t code_point);

// Whether `code_point` is a sign that stands for words beside a number: a currency sign (general
// category Sc: $ £ ¥ €), a percent or per-mille sign, a degree sign or the numero sign.
bool IsNumberSign(char32_t code_point);

// Collects, for a character filter, the runs of letters, numbers and combining marks it removes,
// each appended to `out` as ` "<run>"` (the form of the "no reading for ..." lines), as the
// characters stood; with `NameSigns::kYes`, each number sign it removes too (IsNumberSign), as a
// run of its own, for a filter that comes after the rules that read them. A removed format
// character (Cf) or variation selector between two of them stays in the run; any other removed
// character, and every kept one, ends it. Punctuation, other symbols and emoji are never named:
// nor are the variation selectors and the keycap mark U+20E3 on their own, nor a letter drawn as
// an emoji (followed by U+FE0F).
class LeftOutRuns {
  public:
    enum class NameSigns : bool { kNo = false, kYes = true };

    // `out` may be null when the filter names nothing; Remove and End then only step.
    explicit LeftOutRuns(std::string* out, NameSigns name_signs = NameSigns::kNo)
        : out_(out), name_signs_(name_signs == NameSigns::kYes) {}

    // The filter removes the character at `i` of `text` (a surrogate pair is one character, a
    // lone surrogate stands for itself): returns its length in units. `written`, when not 0, is
    // the character the text wrote where a character map made it the one at `i`: it is named in
    // the run, while the one at `i` decides whether it is named.
    std::size_t Remove(std::u16string_view text, std::size_t i, char32_t written = 0);
    // The filter keeps a character, or the text ends: the run so far is complete.
    void End() {
        if (!run_.empty()) Flush();
    }

  private:
    void Flush();

    std::string* out_;
    bool name_signs_;
    std::string run_;
    std::string joiners_;  // after the run, held until a named character follows
    // The stretch of the class table that the last character looked up lies in.
    char32_t stretch_first_ = 1;
    char32_t stretch_end_ = 0;
    CharClass stretch_class_ = CharClass::kOther;
};

// Whether the unit at `at` of `text` is a full stop inside a number, a version, a web address or
// an e-mail address ("0.5", "2.4.1", "www.example.org", "x@y.cn"): a "." between two ASCII
// letters or digits, so with no blank after it. Such a dot ends no sentence and is no full stop
// to write in another form.
constexpr bool IsInnerDot(std::u16string_view text, std::size_t at) {
    auto letter_or_digit = [](char16_t unit) {
        return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'a' && unit <= u'z');
    };
    return at < text.size() && text[at] == u'.' && at > 0 && at + 1 < text.size() &&
           letter_or_digit(text[at - 1]) && letter_or_digit(text[at + 1]);
}
