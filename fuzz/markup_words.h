// The property that the mark-up targets check: a word between tags is never lost without a line
// that says why, and no reference is left out without one. The words of a request are the runs of
// ASCII letters of the text it holds outside mark-up, found here with a reading of its own rather
// than the reader's, and they must come out whole and in order.
//
// What the rules let go, all of it, stated here once:
// - mark-up is no word: tags with their names and attribute values, comments, processing
//   instructions and declarations (CDATA's content is text);
// - a document that is read (no refusal on standard error) leaves out the content of desc,
//   lexicon, meta and metadata (information about the document), of sub (its alias is read
//   instead) and of an audio element with a "text" attribute (read instead);
// - a document that is refused ("SSML document refused: " on standard error) is read as its text
//   without tags, and the refusal excuses what that reading removes as mark-up: mark-up closed
//   where it should be, and of mark-up that is not (never closed, or closed only after other
//   mark-up) what reaches up to its first '>' when no '<' comes before it, else its opening (a
//   tag's or processing instruction's name and the attributes written in full, a comment's "<!--",
//   a declaration up to the next '<'; a declaration's subset reaches to its first ']'); never the
//   words after;
// - a reference that names no character, and a legacy name of HTML's without its ';' ("&amp
//   Johnson"), are left out with a line naming them (checked), as is one that XML does not allow
//   (its document is refused);
// - the passes may cut a long word: a long run of one letter into threes (by a comma read as a
//   blank), a long sentence inside a word (a line break and a full stop). A word may therefore
//   come out as consecutive words that together spell it (SpelledInOrder);
// - the normaliser writes out digits and symbols in words of its own, with no blank: "R&D" reads
//   "RyD", "x0A" "xceroA". A word that touches such a character (one that is neither a letter nor
//   a blank, in the same piece of text) may come out joined, on that side, to the letters made of
//   it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "markup/html_entity_table.h"

namespace kelpie_fuzz {

namespace markup_words {

constexpr std::size_t npos = std::string_view::npos;

inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool StartsName(char c) {
    return IsLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x7F;
}

inline bool InName(char c) {
    return StartsName(c) || IsDigit(c) || c == '-' || c == '.' || c == ':';
}

// The runs of ASCII letters of a text, in order.
inline std::vector<std::string> LetterRuns(std::string_view text) {
    std::vector<std::string> runs;
    for (std::size_t i = 0; i < text.size();) {
        if (!IsLetter(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && IsLetter(text[i])) ++i;
        runs.emplace_back(text.substr(start, i - start));
    }
    return runs;
}

// A word of a request, and whether a character that is neither a letter nor a blank touches it
// on either side, which the normaliser may write out in letters joined to it.
struct Word {
    std::string letters;
    bool joined_before = false;
    bool joined_after = false;
};

// What the words of a request are and which references must be named.
struct Expectation {
    std::vector<Word> words;
    std::vector<std::string> named;  // references left out, as written
};

// Collects words from the pieces of text of a request.
class WordCollector {
  public:
    explicit WordCollector(Expectation& expectation) : expectation_(expectation) {}

    // Adds the text `text`, its references read when `references`; its words count only when
    // `kept`. Mark-up before and after parts words.
    void Text(std::string_view text, bool references, bool kept) {
        kept_ = kept;
        touching_ = false;
        for (std::size_t i = 0; i < text.size();) {
            if (references && text[i] == '&') {
                i = Reference(text, i);
            } else {
                Character(static_cast<unsigned char>(text[i]));
                ++i;
            }
        }
        End(false);
    }

  private:
    // Ends the word being collected; `touched` when a character that is neither a letter nor a
    // blank ends it.
    void End(bool touched) {
        if (kept_ && !word_.letters.empty()) {
            word_.joined_after = touched;
            expectation_.words.push_back(word_);
        }
        word_ = Word();
        touching_ = touched;
    }

    void Character(char32_t c) {
        if (c < 0x80 && IsLetter(static_cast<char>(c))) {
            if (word_.letters.empty()) word_.joined_before = touching_;
            word_.letters += static_cast<char>(c);
        } else {
            End(!(c < 0x80 && IsBlank(static_cast<char>(c))));
        }
    }

    // By a hash of its own rather than the reader's ordered search, made once.
    static const HtmlEntity* Find(std::string_view name) {
        static const auto* const by_name = [] {
            auto* map = new std::unordered_map<std::string_view, const HtmlEntity*>();
            for (const HtmlEntity& entity : kHtmlEntities) map->emplace(entity.name, &entity);
            return map;
        }();
        const auto found = by_name->find(name);
        return found == by_name->end() ? nullptr : found->second;
    }

    // A reference left out leaves a blank where it parts two words.
    void LeftOut(std::string_view written) {
        End(false);
        // Names the reader quotes as they are (printable ASCII, not cut short).
        const bool plain =
            written.size() <= 40 && std::all_of(written.begin(), written.end(),
                                                [](char c) { return c > 0x20 && c < 0x7F; });
        if (plain) expectation_.named.emplace_back(written);
    }

    // Reads the reference at `text[at]` ('&'): what XML and HTML define; returns where it ends.
    std::size_t Reference(std::string_view text, std::size_t at) {
        if (at + 1 < text.size() && text[at + 1] == '#') {
            std::size_t i = at + 2;
            const bool hex = i < text.size() && text[i] == 'x';
            if (hex) ++i;
            const std::size_t digits = i;
            unsigned long long value = 0;
            while (i < text.size() &&
                   (IsDigit(text[i]) || (hex && ((text[i] >= 'a' && text[i] <= 'f') ||
                                                 (text[i] >= 'A' && text[i] <= 'F'))))) {
                const int digit = IsDigit(text[i]) ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10;
                value = std::min<unsigned long long>(value * (hex ? 16 : 10) + digit, 0x110000);
                ++i;
            }
            if (i == text.size() || text[i] != ';') {
                // Digits without ';': the document is refused and the reference read as written.
                for (std::size_t k = at; k < i; ++k) Character(static_cast<unsigned char>(text[k]));
                return i;
            }
            const bool allowed = i > digits && (value == 0x9 || value == 0xA || value == 0xD ||
                                                (value >= 0x20 && value <= 0xD7FF) ||
                                                (value >= 0xE000 && value <= 0xFFFD) ||
                                                (value >= 0x10000 && value <= 0x10FFFF));
            if (allowed) {
                Character(static_cast<char32_t>(value));
            } else {
                End(false);  // the document is refused; a blank stands for the reference
            }
            return i + 1;
        }
        // A name as XML writes one: a letter, '_', ':' or a byte from 0x80 up, then those, digits,
        // '-' and '.'.
        const auto starts = [](char c) {
            return IsLetter(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
        };
        std::size_t end = at + 1;
        if (end < text.size() && starts(text[end])) {
            while (end < text.size() && (starts(text[end]) || IsDigit(text[end]) ||
                                         text[end] == '-' || text[end] == '.')) {
                ++end;
            }
        }
        if (end > at + 1 && end < text.size() && text[end] == ';') {
            const HtmlEntity* entity = Find(text.substr(at + 1, end - at - 1));
            if (entity == nullptr) {
                LeftOut(text.substr(at, end + 1 - at));
            } else {
                Character(entity->first);
                if (entity->second != 0) Character(entity->second);
            }
            return end + 1;
        }
        std::size_t run = at + 1;
        while (run < text.size() && (IsLetter(text[run]) || IsDigit(text[run]))) ++run;
        const HtmlEntity* legacy = Find(text.substr(at + 1, run - at - 1));
        if (legacy != nullptr && legacy->legacy) {
            LeftOut(text.substr(at, run - at));
            return run;
        }
        Character('&');  // an '&' that stands for itself
        return at + 1;
    }

    Expectation& expectation_;
    Word word_;
    bool kept_ = true;
    bool touching_ = false;  // the last character was neither a letter nor a blank
};

// The offset after the blanks that may stand between an attribute's '=' and its quote.
inline std::size_t SkipValueBlanks(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (IsBlank(c) || c == '\v' || c == '\f') {
            ++at;
        } else if (text.substr(at, 3) == "\xEF\xBB\xBF" || text.substr(at, 3) == "\xEF\xBF\xBE" ||
                   text.substr(at, 3) == "\xEF\xBF\xBF") {
            at += 3;
        } else {
            break;
        }
    }
    return at;
}

// What a scan of the tag or declaration whose '<' is at `at` finds: quoted values open after an
// '=' only; a declaration's square brackets enclose its subset, nested as the parser reads them
// or, with `first_bracket` as the text-only reading does, up to the first ']'.
struct TagEnds {
    std::size_t close = npos;       // the '>' that closes it
    std::size_t stray = npos;       // a '<' outside quoted values (and a subset) before `close`
    std::size_t open_quote = npos;  // a quote that nothing closes
};

inline TagEnds ScanTagEnds(std::string_view text, std::size_t at, bool declaration,
                           bool first_bracket) {
    TagEnds ends;
    int brackets = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (declaration && first_bracket && c == '[') {
            i = text.find(']', i + 1);
            if (i == npos) return ends;
            continue;
        }
        if (c == '=') {
            const std::size_t value = SkipValueBlanks(text, i + 1);
            if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t end = text.find(text[value], value + 1);
                if (end == npos) {
                    ends.open_quote = value;
                    return ends;
                }
                i = end;
            }
        } else if (declaration && c == '[') {
            ++brackets;
        } else if (declaration && c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            ends.close = i;
            return ends;
        } else if (c == '<' && brackets == 0 && ends.stray == npos) {
            ends.stray = i;
        }
    }
    return ends;
}

// Where the opening of mark-up that is not closed ends: after its name (from `from`) and the
// attributes written in full after it.
inline std::size_t OpeningEnd(std::string_view text, std::size_t from) {
    const auto name_byte = [](char c) {
        return !IsBlank(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '?' &&
               c != '"' && c != '\'';
    };
    const auto skip_blanks = [&](std::size_t i) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        return i;
    };
    std::size_t end = from;
    while (end < text.size() && name_byte(text[end])) ++end;
    for (;;) {
        std::size_t i = skip_blanks(end);
        const std::size_t name = i;
        while (i < text.size() && name_byte(text[i])) ++i;
        if (i == name) return end;
        i = skip_blanks(i);
        if (i == text.size() || text[i] != '=') return end;
        i = SkipValueBlanks(text, i + 1);
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const std::size_t quote = text.find(text[i], i + 1);
            if (quote == npos) return std::min(text.find('<', i + 1), text.size());
            end = quote + 1;
            continue;
        }
        const std::size_t value = i;
        while (i < text.size() && !IsBlank(text[i]) && text[i] != '<' && text[i] != '>') ++i;
        if (i == value) return end;
        end = i;
    }
}

// Whether a start tag gives an attribute "text" (audio's spoken replacement of its content).
inline bool GivesTextAttribute(std::string_view tag) {
    for (std::size_t at = tag.find("text"); at != npos; at = tag.find("text", at + 1)) {
        if (at == 0 || InName(tag[at - 1])) continue;
        std::size_t after = at + 4;
        while (after < tag.size() && IsBlank(tag[after])) ++after;
        if (after < tag.size() && tag[after] == '=') return true;
    }
    return false;
}

// Elements whose content the reader leaves out when it reads the document.
inline bool LeavesContentOut(std::string_view name, std::string_view tag) {
    return name == "desc" || name == "lexicon" || name == "meta" || name == "metadata" ||
           name == "sub" || (name == "audio" && GivesTextAttribute(tag));
}

inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] | 0x20) : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// Whether the request is a document: after any run of blanks (space, tab, CR, LF) and
// byte-order marks it opens with '<' and an ASCII letter, '_', '/', '!' or '?', and that mark-up
// is closed somewhere after ("-->", "]]>", "?>" or '>'), or it opens with "<speak" or "<?xml".
inline bool IsDocument(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        if (IsBlank(text[start])) {
            ++start;
        } else if (text.substr(start, 3) == "\xEF\xBB\xBF") {
            start += 3;
        } else {
            break;
        }
    }
    if (start + 1 >= text.size() || text[start] != '<') return false;
    const char next = text[start + 1];
    if (!IsLetter(next) && next != '_' && next != '/' && next != '!' && next != '?') return false;
    const std::string_view rest = text.substr(start);
    if (StartsWithIgnoringCase(rest, "<speak") || StartsWithIgnoringCase(rest, "<?xml")) {
        return true;
    }
    if (rest.substr(0, 4) == "<!--") return text.find("-->", start + 4) != npos;
    if (rest.substr(0, 9) == "<![CDATA[") return text.find("]]>", start + 9) != npos;
    if (next == '?') return text.find("?>", start + 2) != npos;
    return text.find('>', start + 1) != npos;
}

}  // namespace markup_words

// The engine's first step on a request: each "<vhml" up to the next '>' is removed, a blank left
// where it parted two characters that are neither blanks nor mark-up.
inline std::string WithoutVhmlStartTags(std::string_view text) {
    using markup_words::IsBlank;
    std::string out;
    std::size_t offset = 0;
    for (std::size_t tag = text.find("<vhml"); tag != std::string_view::npos;
         tag = text.find("<vhml", offset)) {
        const std::size_t close = text.find('>', tag);
        if (close == std::string_view::npos) break;
        out.append(text.substr(offset, tag - offset));
        offset = close + 1;
        if (!out.empty() && offset < text.size() && !IsBlank(out.back()) && out.back() != '>' &&
            !IsBlank(text[offset]) && text[offset] != '<') {
            out += ' ';
        }
    }
    out.append(text.substr(offset));
    return out;
}

// The words that reading `request` (as the mark-up stage gets it) must keep, in order, and the
// references it must name. A plain text keeps all its words as written. A document keeps the
// words of its text (its references read) and CDATA; the one read as the parser reads it, leaving
// out the content of LeavesContentOut's elements, the one `refused` as its text-only reading
// removes mark-up (see the top of this file).
inline markup_words::Expectation WordsToKeep(std::string_view request, bool refused) {
    using namespace markup_words;
    Expectation expectation;
    WordCollector words(expectation);
    if (!IsDocument(request)) {
        words.Text(request, /*references=*/false, /*kept=*/true);
        return expectation;
    }
    const std::string_view text = request;
    struct Open {
        std::string name;
        bool leaves_out;
    };
    std::vector<Open> open;
    int left_out = 0;  // open elements whose content is left out
    const auto past = [&](std::size_t found, std::size_t length) {
        return found == npos ? text.size() : found + length;
    };
    // Mark-up not closed where it should be, in a refused document.
    const auto unclosed = [&](std::size_t at, std::size_t opening_end) {
        const std::size_t gt = text.find('>', at + 1);
        const std::size_t lt = text.find('<', at + 1);
        return gt != npos && (lt == npos || gt < lt) ? gt + 1 : opening_end;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        const bool kept = refused || left_out == 0;
        if (rest[0] != '<' || rest.size() < 2 ||
            !(StartsName(rest[1]) || rest[1] == '/' || rest[1] == '!' || rest[1] == '?')) {
            // Text up to the next '<' (a '<' that opens no mark-up is text).
            const std::size_t end = std::min(text.find('<', i + 1), text.size());
            words.Text(text.substr(i, end - i), /*references=*/true, kept);
            i = end;
        } else if (rest.substr(0, 4) == "<!--") {
            const std::size_t close = text.find("-->", i + 4);
            if (!refused) {
                i = past(close, 3);
            } else {
                const std::size_t inner = text.find("<!--", i + 4);
                i = close != npos && (inner == npos || inner > close) ? close + 3
                                                                      : unclosed(i, i + 4);
            }
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            const std::size_t close = text.find("]]>", i + 9);
            const std::size_t end = close == npos ? text.size() : close;
            words.Text(text.substr(i + 9, end - i - 9), /*references=*/false, kept);
            i = past(close, 3);
        } else if (rest[1] == '?') {
            const std::size_t close = text.find("?>", i + 2);
            if (!refused) {
                i = past(close, 2);
            } else {
                const std::size_t lt = text.find('<', i + 1);
                i = close != npos && (lt == npos || lt > close)
                        ? close + 2
                        : unclosed(i, OpeningEnd(text, i + 2));
            }
        } else {
            const bool declaration = rest[1] == '!';
            const bool end_tag = rest[1] == '/';
            const TagEnds ends = ScanTagEnds(text, i, declaration, /*first_bracket=*/refused);
            const std::size_t name_start = i + (end_tag ? 2 : 1);
            std::size_t name_end = name_start;
            while (name_end < text.size() && InName(text[name_end])) ++name_end;
            const std::string name(text.substr(name_start, name_end - name_start));
            if (!refused) {
                // Read: the document parsed, so its tags close where the parser closes them.
                std::size_t close = ends.close;
                if (close == npos && ends.open_quote != npos) close = text.find('>', i);
                if (close == npos) break;  // the rest is inside the tag
                const std::string_view tag = text.substr(i, close + 1 - i);
                if (!declaration && end_tag) {
                    if (!open.empty() && open.back().name == name) {
                        left_out -= open.back().leaves_out ? 1 : 0;
                        open.pop_back();
                    }
                } else if (!declaration && text[close - 1] != '/') {
                    const bool leaves_out = LeavesContentOut(name, tag);
                    open.push_back({name, leaves_out});
                    left_out += leaves_out ? 1 : 0;
                }
                i = close + 1;
            } else if (ends.close != npos && ends.stray == npos) {
                i = ends.close + 1;
            } else if (ends.stray != npos) {
                i = declaration ? ends.stray : OpeningEnd(text, name_start);
            } else if (declaration) {
                i = unclosed(i, std::min(text.find('<', i + 1), text.size()));
            } else if (ends.open_quote != npos) {
                const std::size_t gt = text.find('>', ends.open_quote);
                const std::size_t lt = text.find('<', ends.open_quote);
                i = gt != npos && (lt == npos || gt < lt) ? gt + 1 : OpeningEnd(text, name_start);
            } else {
                i = OpeningEnd(text, name_start);
            }
        }
    }
    return expectation;
}

// Whether `words` come out in `output` in order, each as a word of it or as consecutive words that
// together spell it (the passes may cut a long word), and on a side where it is joined to a
// character that the normaliser writes out, possibly joined to more letters there; the first that
// does not, in `missing`.
inline bool SpelledInOrder(const std::vector<markup_words::Word>& words, std::string_view output,
                           std::string* missing) {
    // The output's letters, and where its words start and end.
    std::string letters;
    std::vector<bool> starts, ends;
    for (const std::string& run : markup_words::LetterRuns(output)) {
        for (std::size_t k = 0; k < run.size(); ++k) {
            letters += run[k];
            starts.push_back(k == 0);
            ends.push_back(k + 1 == run.size());
        }
    }
    std::size_t next = 0;
    for (const markup_words::Word& word : words) {
        const std::string& w = word.letters;
        bool found = false;
        for (std::size_t at = letters.find(w, next); at != std::string::npos;
             at = letters.find(w, at + 1)) {
            if ((word.joined_before || starts[at]) &&
                (word.joined_after || ends[at + w.size() - 1])) {
                next = at + w.size();
                found = true;
                break;
            }
        }
        if (!found) {
            *missing = w;
            return false;
        }
    }
    return true;
}

// Aborts, naming the word or reference, when a word that reading `request` must keep is missing
// from `output` or out of its order there, or a reference left out is not named. `errors` is what
// the reading wrote on standard error: a refused document says so there and is then read as its
// text without tags.
inline void CheckWordsKept(std::string_view request, std::string_view output,
                           std::string_view errors) {
    const bool refused = errors.find("SSML document refused: ") != std::string_view::npos;
    const markup_words::Expectation expected = WordsToKeep(request, refused);
    std::string missing;
    if (!SpelledInOrder(expected.words, output, &missing)) {
        Report("word \"" + missing +
               "\" lost or out of its order without a line on standard error");
        std::abort();
    }
    for (const std::string& reference : expected.named) {
        if (errors.find("SSML reference \"" + reference + "\"") == std::string_view::npos) {
            Report("reference \"" + reference + "\" left out without a line on standard error");
            std::abort();
        }
    }
}

}  // namespace kelpie_fuzz
