#include "analyzer/latin_text_prep.h"

#include <algorithm>
#include <optional>

#include "common/char_classes.h"
#include "common/latin_letters.h"
#include "common/messages.h"
#include "common/string_helpers.h"
#include "common/utf8_codec.h"

namespace {

constexpr int32_t kBadText = 16;

// Whether `cp` parts words as a blank does: Unicode's space separators (general category Zs),
// the line and paragraph separators and the C1 controls. Festival parts tokens at ASCII blanks
// only, so any other would glue two words into one token, which it spells letter by letter.
bool IsWordParting(char32_t cp) {
    return (cp >= 0x80 && cp <= 0xA0) || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The dashes that part words as a pause (the em dash and its kin, and the bullets of a list):
// Festival reads "--" as one, and a hyphen between words as none.
bool IsPausingDash(char32_t cp) {
    switch (cp) {
        case 0x2014:  // em dash
        case 0x2015:  // horizontal bar
        case 0x2E3A:  // two-em dash
        case 0x2E3B:  // three-em dash
        case 0xFE31:  // vertical em dash
        case 0xFE58:  // small em dash
            return true;
        default:
            return false;
    }
}

bool IsBullet(char32_t cp) { return cp == 0x2022 || cp == 0x2023 || cp == 0x2043 || cp == 0x25E6; }

// What a code point of two or more bytes folds to, or nullopt to keep it; the dashes, the
// ellipsis and the Latin letters depend on their neighbours and are folded by the caller.
std::optional<std::string_view> FoldedForm(char32_t cp, char* ascii) {
    if (IsWordParting(cp)) return " ";
    switch (cp) {
        case 0x00AD:  // the soft hyphen: an invisible place to break a word, which it joins
            return "";
        case 0x2018:  // the single quotation marks, low and reversed ones too
        case 0x2019:
        case 0x201A:
        case 0x201B:
        case 0x2039:
        case 0x203A:
            return "'";
        case 0x00AB:  // guillemets and the double quotation marks
        case 0x00BB:
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x201F:
            return "\"";
        case 0x2010:  // hyphen, non-breaking hyphen, figure dash, en dash, small hyphen-minus,
        case 0x2011:  // vertical en dash: a hyphen, which joins a range (1990-2000) or two words
        case 0x2012:  // and parts words with blanks around it as a pause
        case 0x2013:
        case 0xFE32:
        case 0xFE63:
            return "-";
        case 0x2027:
            return "\xC2\xB7";
        case 0x3001:
            return ",";
        case 0x3002:
            return ".";
        default:
            break;
    }
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
        *ascii = static_cast<char>(cp - 0xFF01 + 0x21);
        return std::string_view(ascii, 1);
    }
    return std::nullopt;
}

// The code point of the strict UTF-8 sequence of `length` bytes at `bytes`.
char32_t DecodeUtf8(const unsigned char* bytes, std::size_t length) {
    char32_t cp = bytes[0] & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (bytes[k] & 0x3F);
    return cp;
}

bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }
bool IsLetterByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the character at `at` of `text` is a letter, number or mark: a word goes on there.
bool WordGoesOn(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    const char c = text[at];
    if (static_cast<unsigned char>(c) < 0x80) return IsLetterByte(c) || IsDigitByte(c);
    const std::size_t length = Utf8CharacterLength(text, at);
    if (length == 1) return false;
    return ClassOfCharacter(DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + at,
                                       length)) == CharClass::kWord;
}

// Bytes of the character that `lead` begins, by the lead byte alone.
std::size_t CharacterLength(unsigned char lead) {
    if (lead >= 252) return 6;
    if (lead >= 248) return 5;
    if (lead >= 240) return 4;
    if (lead >= 224) return 3;
    if (lead >= 192) return 2;
    return 1;
}

// The code point of the two bytes at `bytes` when they are one strict UTF-8 character, else 0.
char32_t TwoByteCharacter(const unsigned char* bytes) {
    if (bytes[0] < 0xC2 || bytes[0] > 0xDF || (bytes[1] & 0xC0) != 0x80) return 0;
    return DecodeUtf8(bytes, 2);
}

// Whether the English reading leaves out the character of `length` bytes at `bytes`, so that
// Festival never sees it: a wide character, and a sign of numbers that Festival's token rules have
// no word for (the cent, currency and yen signs and the degree; the pound sign is read, "£5" as
// "five pounds"), which would otherwise go silently or spoil its number ("20°C" read digit by
// digit).
bool LeftOutOfEnglish(const unsigned char* bytes, std::size_t length) {
    if (length > 2) return true;
    if (length < 2) return false;
    const char32_t cp = TwoByteCharacter(bytes);
    return cp != 0 && cp != U'\u00A3' && IsNumberSign(cp);
}

bool LeftOutOfLatinText(const unsigned char*, std::size_t length) { return length > 2; }

// KeepNarrowCharacters with the characters that `left_out_here` says go.
std::string KeepCharacters(std::string_view text, int32_t* status, std::string* left_out,
                           bool (*left_out_here)(const unsigned char*, std::size_t)) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t run_start = std::string_view::npos;  // of the run of characters being left out
    const auto end_run = [&](std::size_t at) {
        if (run_start == std::string_view::npos) return;
        if (left_out != nullptr) {
            const std::string_view run = text.substr(run_start, at - run_start);
            // A run may hold bytes that are not UTF-8; the line carries none.
            *left_out += " \"" + (IsStrictUtf8(run) ? std::string(run) : EscapedBytes(run)) + '"';
        }
        run_start = std::string_view::npos;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::min(CharacterLength(bytes[i]), text.size() - i);
        if (!left_out_here(bytes + i, length)) {
            if (run_start != std::string_view::npos) kept += ' ';
            end_run(i);
            kept.append(text.substr(i, length));
        } else if (run_start == std::string_view::npos) {
            run_start = i;
        }
        i += length;
    }
    end_run(text.size());
    if (!IsStrictUtf8(kept)) {
        if (status != nullptr) *status = kBadText;
        return {};
    }
    if (status != nullptr) *status = 0;
    return kept;
}

}  // namespace

std::string FoldWidePunctuation(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // What the last character written was: the marks after a Latin letter go with it, and a run
    // of dashes is one pause.
    enum class Last { kOther, kLatinLetter, kDash } last = Last::kOther;
    for (std::size_t i = 0; i < text.size();) {
        if (bytes[i] < 0x80) {
            // ASCII is copied as it stands, a run at a time.
            std::size_t end = i + 1;
            while (end < text.size() && bytes[end] < 0x80) ++end;
            out.append(text, i, end - i);
            last = IsLetterByte(text[end - 1]) ? Last::kLatinLetter : Last::kOther;
            i = end;
            continue;
        }
        // Only whole, strict UTF-8 sequences fold; every other byte is kept as it is.
        const std::size_t length = Utf8CharacterLength(text, i);
        if (length == 1) {
            out += text[i];
            last = Last::kOther;
            ++i;
            continue;
        }
        const char32_t cp = DecodeUtf8(bytes + i, length);
        const std::size_t next = i + length;
        i = next;
        if (last == Last::kLatinLetter && IsCombiningMark(cp)) continue;
        if (const std::string_view base = LatinLetterBase(cp); !base.empty()) {
            out += base;
            last = Last::kLatinLetter;
            continue;
        }
        if (IsPausingDash(cp) || IsBullet(cp)) {
            // A dash between two digits is a range, read as a hyphen is (1990-2000).
            if (!IsBullet(cp) && !out.empty() && IsDigitByte(out.back()) && next < text.size() &&
                IsDigitByte(text[next])) {
                out += '-';
                last = Last::kOther;
            } else if (last != Last::kDash) {
                out += "--";
                last = Last::kDash;
            }
            continue;
        }
        if (cp == 0x2026) {
            // Festival reads an ellipsis glued to the word after it as "dot dot dot".
            out += WordGoesOn(text, next) ? "... " : "...";
            last = Last::kOther;
            continue;
        }
        char ascii = 0;
        const std::optional<std::string_view> folded = FoldedForm(cp, &ascii);
        out += folded ? *folded : text.substr(next - length, length);
        last = Last::kOther;
    }
    return out;
}

std::string KeepNarrowCharacters(std::string_view text, int32_t* status, std::string* left_out) {
    return KeepCharacters(text, status, left_out, LeftOutOfLatinText);
}

std::string KeepNarrowCharactersNamingTheRest(std::string_view text, int32_t* status) {
    int32_t kept_status = 0;
    std::string kept = KeepCharacters(text, &kept_status, nullptr, LeftOutOfEnglish);
    if (status != nullptr) *status = kept_status;
    if (kept_status != 0) {
        // The whole piece goes, not only its wide characters.
        PrintErrLine("no reading for \"" + EscapedBytes(text) +
                     "\": it is not UTF-8; left out of the sentence");
        return kept;
    }
    // What the English reading leaves out: the wide characters and the signs it has no word for,
    // which never reach it, and the letters, digits and marks of two bytes, which reach Festival
    // but which its token rules read as nothing (Greek and Cyrillic: "λόγος" is read as nothing,
    // and a word with "ж" is spelt without it).
    std::string left_out;
    std::size_t run_start = std::string_view::npos;
    const auto end_run = [&](std::size_t at) {
        if (run_start == std::string_view::npos) return;
        const std::string_view run = text.substr(run_start, at - run_start);
        // A run may hold bytes that are not UTF-8; the line carries none.
        left_out += " \"" + (IsStrictUtf8(run) ? std::string(run) : EscapedBytes(run)) + '"';
        run_start = std::string_view::npos;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::min(CharacterLength(bytes[i]), text.size() - i);
        const bool unread =
            LeftOutOfEnglish(bytes + i, length) ||
            (length == 2 && ClassOfCharacter(char32_t{bytes[i] & 0x1Fu} << 6 |
                                             (bytes[i + 1] & 0x3Fu)) == CharClass::kWord);
        if (!unread) {
            end_run(i);
        } else if (run_start == std::string_view::npos) {
            run_start = i;
        }
        i += length;
    }
    end_run(text.size());
    if (!left_out.empty()) PrintErrLine("no reading for" + left_out + ": left out of the sentence");
    return kept;
}
