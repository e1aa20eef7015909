// The bodies of the named actions, one file per kind; kTnActions gives them their names. Each
// takes the text of one capture group and returns its replacement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tn/tn.h"

namespace tn_actions {

// Readings by the number converter of the TN's language; other languages get the text back.
std::string Num2Cardinal(const TN& tn, std::string_view argument);
std::string Num2Ordinal(const TN& tn, std::string_view argument);
std::string Num2Digits(const TN& tn, std::string_view argument);
std::string LocalNum2Cardinal(const TN& tn, std::string_view argument);
std::string LocalNum2Ordinal(const TN& tn, std::string_view argument);
std::string LocalNum2Digits(const TN& tn, std::string_view argument);
std::string Num2CardinalQuantity(const TN& tn, std::string_view argument);
std::string Num2Year(const TN& tn, std::string_view argument);
// The cardinal and the ordinal in a grammatical form of the TN's language.
std::string Num2CardinalForm(const TN& tn, std::string_view argument, std::string_view form);
std::string Num2OrdinalForm(const TN& tn, std::string_view argument, std::string_view form);
// A fraction ("2/3", "2⁄3", "⅔") read by the converter; a Roman numeral read as its number.
std::string Num2Fraction(const TN& tn, std::string_view argument);
std::string Num2FractionForm(const TN& tn, std::string_view argument, std::string_view form);
std::string Roman2Cardinal(const TN& tn, std::string_view argument);
std::string Roman2CardinalForm(const TN& tn, std::string_view argument, std::string_view form);
std::string Roman2Ordinal(const TN& tn, std::string_view argument);
std::string Roman2OrdinalForm(const TN& tn, std::string_view argument, std::string_view form);

// English punctuation for a run of marks: each kind at most once, in a fixed order.
std::string ClearupEnPunct(const TN& tn, std::string_view argument);
std::string ClearupStartEnPunct(const TN& tn, std::string_view argument);
std::string ClearupEndEnPunct(const TN& tn, std::string_view argument);

// English readings of numbers and letters, and case and spacing of words.
std::string EnNum2Int(const TN& tn, std::string_view argument);
std::string EnNum2Ord(const TN& tn, std::string_view argument);
std::string EnNum2Dec(const TN& tn, std::string_view argument);
std::string EnNum2Str(const TN& tn, std::string_view argument);
std::string EnNum2StrOh(const TN& tn, std::string_view argument);
std::string EnCapitalizeNum2Str(const TN& tn, std::string_view argument);
std::string EnCapitalizeNum2Ord(const TN& tn, std::string_view argument);
std::string EnCapitalizeNum2Dec(const TN& tn, std::string_view argument);
std::string LetterByLetter(const TN& tn, std::string_view argument);
std::string EnLetterByLetter(const TN& tn, std::string_view argument);
std::string EnLetterSpaceLetter(const TN& tn, std::string_view argument);
std::string EnSentenceFirstWord(const TN& tn, std::string_view argument);
std::string EnSentenceNonFirstWord(const TN& tn, std::string_view argument);
std::string AppendSpace(const TN& tn, std::string_view argument);
std::string AppendFull(const TN& tn, std::string_view argument);

// Chinese readings of numbers, digit strings, symbols and expressions.
std::string Num2Str(const TN& tn, std::string_view argument);
std::string Num2Str1(const TN& tn, std::string_view argument);
std::string NumNick(const TN& tn, std::string_view argument);
std::string Num2Int(const TN& tn, std::string_view argument);
std::string Num2Int2(const TN& tn, std::string_view argument);
std::string Num2IntStr(const TN& tn, std::string_view argument);
std::string Num2Int2Str(const TN& tn, std::string_view argument);
std::string Num2Dec(const TN& tn, std::string_view argument);
std::string Num2Dec2(const TN& tn, std::string_view argument);
std::string Num2Parts(const TN& tn, std::string_view argument);
std::string Str2Str(const TN& tn, std::string_view argument);
std::string Str2Exp(const TN& tn, std::string_view argument);

// The text with its first byte upper-cased (ASCII letters only).
std::string CapitalizeFirst(std::string text);

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Entry `i` of a word list; language data whose list is too short gives `fallback`.
inline std::string_view ListEntry(const std::vector<std::string>& list, std::size_t i,
                                  std::string_view fallback) {
    return i < list.size() ? std::string_view(list[i]) : fallback;
}

// A printable ASCII character (U+0020 to U+007E) as a text of its own.
inline std::string_view AsciiText(char c) {
    constexpr std::string_view kPrintable =
        " !\"#$%&'()*+,-./"
        "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    return kPrintable.substr(static_cast<unsigned char>(c) - 0x20, 1);
}

// The word of a decimal digit from the digit list; the digit itself when the list lacks it.
inline std::string_view DigitWord(const TnNumberWords& words, char digit) {
    return ListEntry(words.digits, digit - '0', AsciiText(digit));
}

// The word of a printable ASCII character (U+0021 to U+007E) from the punctuation list; the
// character itself when the list lacks it.
inline std::string_view PunctuationWord(const TnNumberWords& words, char c) {
    return ListEntry(words.punctuation, static_cast<unsigned char>(c) - 0x20, AsciiText(c));
}

inline bool IsPrintableMark(char c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace tn_actions
