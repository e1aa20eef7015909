#include "analyzer/latin_text_prep.h"

#include <algorithm>
#include <optional>

#include "common/char_classes.h"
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

// What a code point of two or three bytes folds to, or nullopt to keep it.
std::optional<std::string_view> FoldedForm(char32_t cp, char* ascii) {
    if (IsWordParting(cp)) return " ";
    switch (cp) {
        case 0x00AD:  // the soft hyphen: an invisible place to break a word, which it joins
            return "";
        case 0x2018:
        case 0x2019:
            return "'";
        case 0x201C:
        case 0x201D:
            return "\"";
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

// Bytes of the character that `lead` begins, by the lead byte alone.
std::size_t CharacterLength(unsigned char lead) {
    if (lead >= 252) return 6;
    if (lead >= 248) return 5;
    if (lead >= 240) return 4;
    if (lead >= 224) return 3;
    if (lead >= 192) return 2;
    return 1;
}

}  // namespace

std::string FoldWidePunctuation(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        // Only whole two- and three-byte sequences fold; every other byte is kept as it is.
        std::size_t length = 0;
        char32_t cp = 0;
        if ((bytes[i] & 0xE0) == 0xC0 && text.size() - i >= 2 && IsUtf8Continuation(bytes[i + 1])) {
            length = 2;
            cp = (bytes[i] & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
        } else if ((bytes[i] & 0xF0) == 0xE0 && text.size() - i >= 3 &&
                   IsUtf8Continuation(bytes[i + 1]) && IsUtf8Continuation(bytes[i + 2])) {
            length = 3;
            cp = (bytes[i] & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
        }
        char ascii = 0;
        const std::optional<std::string_view> folded =
            length == 0 ? std::nullopt : FoldedForm(cp, &ascii);
        if (length == 0) length = 1;
        out += folded ? *folded : text.substr(i, length);
        i += length;
    }
    return out;
}

std::string KeepNarrowCharacters(std::string_view text, int32_t* status, std::string* left_out) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t run_start = std::string_view::npos;  // of the run of wide characters being left out
    const auto end_run = [&](std::size_t at) {
        if (run_start == std::string_view::npos) return;
        if (left_out != nullptr) {
            const std::string_view run = text.substr(run_start, at - run_start);
            // A run may hold bytes that are not UTF-8; the line carries none.
            *left_out += " \"" + (IsStrictUtf8(run) ? std::string(run) : EscapedBytes(run)) + '"';
        }
        run_start = std::string_view::npos;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length =
            std::min(CharacterLength(static_cast<unsigned char>(text[i])), text.size() - i);
        if (length <= 2) {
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

std::string KeepNarrowCharactersNamingTheRest(std::string_view text, int32_t* status) {
    int32_t kept_status = 0;
    std::string kept = KeepNarrowCharacters(text, &kept_status);
    if (status != nullptr) *status = kept_status;
    if (kept_status != 0) {
        // The whole piece goes, not only its wide characters.
        PrintErrLine("no reading for \"" + EscapedBytes(text) +
                     "\": it is not UTF-8; left out of the sentence");
        return kept;
    }
    // What the English reading leaves out: the wide characters, which never reach it, and the
    // letters, digits and marks of two bytes, which reach Festival but which its token rules read
    // as nothing ("café" is read "caf").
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
            length > 2 ||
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
