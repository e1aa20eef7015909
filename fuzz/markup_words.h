// The property that the mark-up targets check: a word of a request is never lost without a line
// that says why, and no reference is left out without one. The words of a request are the runs of
// ASCII letters of the text it holds outside mark-up, and they must come out whole and in order.
// What that text is comes from the definitions, read here with a small reader of this file's own:
//
// - A request is a document when, after its prolog (blanks, byte-order marks and the other
//   invisible format characters (Unicode's default-ignorable code points, by utf8proc's data),
//   comments "<!--" to "-->", processing instructions "<?" to "?>" and declarations "<!" to
//   '>'), it opens with
//   "<?xml" or "<speak" and a blank, '>' or '/', case ignored; or when an item of its prolog is
//   left open (never closed, or holding what the parser would end it at first: a '>' before its
//   end, a '<' outside a subset, a subset or a quoted value not closed by its first '>') and SSML
//   opens anywhere after it. Any other request is plain text, and all its words are read as
//   written, but for the formatting tags of subtitles, which are mark-up that changes nothing
//   ("wo<b>r</b>d" holds the word "word"): "<" or "</", then i, b, u, font in any case or c, v,
//   lang, ruby, rt in small letters; for all but font, classes of a dot and bytes other than
//   blanks, dots, '<', '>' and line ends; then, in a start tag of v, lang or font after a blank,
//   the rest of the line before a '>' and no '<', else blanks and '>'. A start tag whose name has
//   a capital is one only when the request holds an end tag of the name, in any case
//   ("<Ctrl>+<B>" holds the word "B"). A time tag is one too: '<', two digits or more, then one or
//   two of ':' and two digits, '.', three digits and '>' ("<01:02.500>"). SubRip's
//   override blocks are such tags too: "{\" and the rest of the line up to the first '}'.
// - A document that is read (no refusal on standard error) holds the words of its text and CDATA,
//   its references read as HTML reads them, except in elements whose content is read otherwise or
//   never: desc, lexicon, meta and metadata (information about the document), sub (its alias is
//   read instead), audio with a "text" attribute (read instead) and a say-as of a class that
//   spells its text (characters, id, punctuation: each letter read by its name). The tags of the
//   fourteen elements that give their content a reading or a mark (audio, soundEvent, break, p,
//   s, w, phoneme, sub, say-as, vhml, voice, prosody, emotion, fp) part its texts; comments,
//   processing instructions, the tags of any other element and a say-as of a class that has no
//   reading (one not among the nineteen classes) change nothing: the texts on either side are one
//   text ("one<!-- -->two" holds the word "onetwo").
// - A document that is refused ("SSML document refused: " on standard error) is read as its text
//   without tags: the words outside mark-up, its references read as HTML reads them. Mark-up that
//   is closed (a comment by its "-->" before another "<!--"; a processing instruction by its "?>"
//   before any '<'; a tag or declaration by its '>' outside quoted values, which close before any
//   '<', and a declaration's subset "[" to "]", before any other '<') may take its words; mark-up
//   that is not may take what reaches to its first '>' when no '<' comes before it, and its
//   opening: "<!--", a name and the attributes written in full after it (the last perhaps a quoted
//   value left open, up to a blank), a declaration up to the next '<' (with its '[' when the
//   subset is never closed). The content of desc, lexicon, meta and metadata after a closed start
//   tag may go, up to the first end tag of its name; and what mark-up inside all that may take.
//   Never the words after.
// - A reference is read as HTML reads one in text (fuzz/html_references.h). A reference "&name;"
//   of an XML name that HTML reads nothing of is left out with a line that names it (checked), a
//   blank in its place.
// - Each piece of text (between two pieces of mark-up), once its references are read, is read as
//   the front end reads every text: without the bytes that are not UTF-8 (strict, as utf8proc
//   reads it), in its reading form (ReadingForm of common/reading_form.h, whose own property the
//   reading_form target checks): a joiner between two letters joins their words, a mark after a
//   letter changes its word. The mark-up is read as written.
// - The passes may cut a word longer than a sentence may be (a line break and a full stop; a run of
//   one letter stays whole, as the letters_read target checks). A word may therefore come out as
//   consecutive words that together spell it (SpelledInOrder).
// - The normaliser writes out digits and symbols in words of its own, with no blank: "R&D" reads
//   "RyD", "x0A" "xceroA". A word that touches such a character (one that is neither an ASCII
//   letter nor a blank, in the same piece of text) may come out joined, on that side, to the
//   letters made of it. It may read a word as the word it stands for, spelled otherwise: a unit
//   after a number, a Roman numeral after "siglo", and an abbreviation, a letter or a title of up
//   to four letters, a capital and small letters, before its dot (Sra., Dott., Hr.).
#pragma once

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/reading_form.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/html_references.h"

namespace kelpie_fuzz {

namespace markup_words {

constexpr std::size_t npos = std::string_view::npos;

inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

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

// A word of a request, whether a character that is neither a letter nor a blank touches it on
// either side, which the normaliser may write out in letters joined to it, and whether the
// normaliser may read it as the word it stands for (a unit, a letter of an abbreviation, a Roman
// numeral), which may come out spelled otherwise.
struct Word {
    std::string letters;
    bool joined_before = false;
    bool joined_after = false;
    bool may_be_read = false;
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

    // Adds `text`, its references read when `references`, as the front end reads it (see the top
    // of this file); its words count only when `kept`. Mark-up before and after parts words.
    void Text(std::string_view text, bool references, bool kept) {
        read_.clear();
        Add(text, references);
        EndText(kept);
    }

    // Adds `text` to the text being read, its references read when `references`: texts added
    // one after another are one text, as mark-up that changes nothing leaves them.
    void Add(std::string_view text, bool references) {
        for (std::size_t i = 0; i < text.size();) {
            if (references && text[i] == '&') {
                i = Reference(text, i);
            } else {
                read_ += text[i++];
            }
        }
    }

    // Reads the text added since the last text ended, as the front end reads it; its words count
    // only when `kept`.
    void EndText(bool kept) {
        kept_ = kept;
        touching_ = false;
        between_.clear();
        previous_.clear();
        for (const char c : ReadingForm(WithoutBytesThatAreNotUtf8(read_))) {
            Byte(static_cast<unsigned char>(c));
        }
        End(false);
        read_.clear();
    }

  private:
    // Ends the word being collected at the byte `c` (0 at the end of a piece); `touched` when
    // that is neither a letter nor a blank.
    void End(bool touched, char32_t c = 0) {
        if (!word_.letters.empty()) {
            // A letter before a dot, or a title of up to four letters (Sra., Dott., Hr.), may be
            // an abbreviation read as the word it stands for.
            const std::string& w = word_.letters;
            const bool letter_abbreviated =
                c == '.' &&
                (w.size() == 1 ||
                 (w.size() <= 4 && w[0] >= 'A' && w[0] <= 'Z' &&
                  w.substr(1).find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos));
            const bool numeral = previous_ == "siglo" || previous_ == "siglos";
            if (letter_abbreviated ||
                (numeral && word_.letters.find_first_not_of("IVX") == std::string::npos)) {
                word_.may_be_read = true;
            }
            if (kept_) {
                word_.joined_after = touched;
                expectation_.words.push_back(word_);
            }
            previous_ = word_.letters;
            previous_unit_ = word_.may_be_read;
            between_.clear();
        }
        word_ = Word();
        touching_ = touched;
        // What stands between two words, as read.
        if (c != 0) between_ += static_cast<char>(c);
        if (between_.size() > 8) between_.erase(0, between_.size() - 8);
    }

    // One byte of the text as read.
    void Byte(char32_t c) {
        if (c < 0x80 && IsLetter(static_cast<char>(c))) {
            if (word_.letters.empty()) {
                word_.joined_before = touching_;
                word_.may_be_read = FollowsNumber();
            }
            word_.letters += static_cast<char>(c);
            if (word_.letters.size() > 3) word_.may_be_read = false;  // no unit
        } else {
            End(!(c < 0x80 && IsBlank(static_cast<char>(c))), c);
        }
    }

    // Whether the word that starts here follows a number as a unit does: after a digit, a digit
    // and one blank, or a degree sign, or after a '/' that follows a unit. A unit has at most
    // three letters.
    bool FollowsNumber() const {
        if (between_ == "/" && previous_unit_) return true;
        std::string_view tail(between_);
        const auto drop = [&tail](std::string_view end) {
            if (tail.size() >= end.size() && tail.substr(tail.size() - end.size()) == end) {
                tail.remove_suffix(end.size());
            }
        };
        drop("\xC2\xB0");  // the degree sign
        for (const std::string_view blank : {" ", "\xC2\xA0", "\xE2\x80\x89", "\xE2\x80\xAF"}) {
            if (tail.size() >= blank.size() && tail.substr(tail.size() - blank.size()) == blank) {
                tail.remove_suffix(blank.size());
                break;
            }
        }
        return !tail.empty() && IsDigit(tail.back());
    }

    // The text without the bytes that begin no strict UTF-8 sequence (utf8proc's reading).
    static std::string WithoutBytesThatAreNotUtf8(const std::string& text) {
        std::string kept;
        const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
        for (std::size_t at = 0; at < text.size();) {
            utf8proc_int32_t cp = 0;
            const utf8proc_ssize_t length =
                utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
            if (length <= 0) {
                ++at;
                continue;
            }
            kept.append(text, at, static_cast<std::size_t>(length));
            at += static_cast<std::size_t>(length);
        }
        return kept;
    }

    // Appends the UTF-8 form of a character read from a reference.
    void Character(char32_t c) {
        utf8proc_uint8_t bytes[4];
        const utf8proc_ssize_t length =
            utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
        read_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }

    // Reads the reference whose '&' is at `at` (fuzz/html_references.h); returns where it ends.
    std::size_t Reference(std::string_view text, std::size_t at) {
        const HtmlReading reading = ReadHtmlReference(text, at, /*in_value=*/false);
        switch (reading.kind) {
            case HtmlReading::Kind::kCharacters:
                for (const char32_t c : reading.characters) Character(c);
                break;
            case HtmlReading::Kind::kUndefined:
                LeftOut(text.substr(at, reading.end - at));
                break;
            case HtmlReading::Kind::kNone:
                Character('&');  // an '&' that stands for itself
                break;
        }
        return reading.end;
    }

    // A reference left out leaves a blank where it parts two words.
    void LeftOut(std::string_view written) {
        read_ += ' ';
        // Names the reader quotes as they are (printable ASCII, not cut short).
        const bool plain =
            written.size() <= 40 && std::all_of(written.begin(), written.end(),
                                                [](char c) { return c > 0x20 && c < 0x7F; });
        if (plain) expectation_.named.emplace_back(written);
    }

    Expectation& expectation_;
    std::string read_;  // the text being added, its references read
    Word word_;
    bool kept_ = true;
    bool touching_ = false;  // the last character was neither a letter nor a blank
    std::string between_;    // the last bytes since the last word
    std::string previous_;   // the last word
    bool previous_unit_ = false;
};

// What a '<' opens, by the character after it.
enum class Opens { kNothing, kComment, kCData, kInstruction, kDeclaration, kEndTag, kStartTag };

inline Opens WhatOpens(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '<') return Opens::kNothing;
    const std::string_view rest = text.substr(at);
    if (rest.substr(0, 4) == "<!--") return Opens::kComment;
    if (rest.substr(0, 9) == "<![CDATA[") return Opens::kCData;
    const char next = rest[1];
    if (next == '?') return Opens::kInstruction;
    if (next == '!') return Opens::kDeclaration;
    if (next == '/') return Opens::kEndTag;
    // An element's name starts with a letter, '_' or any byte from 0x7F up, as the parser reads.
    if (IsLetter(next) || next == '_' || static_cast<unsigned char>(next) >= 0x7F) {
        return Opens::kStartTag;
    }
    return Opens::kNothing;
}

// The blanks the parser passes over between an attribute's '=' and its value.
inline std::size_t PastValueBlanks(std::string_view text, std::size_t i) {
    for (;;) {
        if (i < text.size() && (IsBlank(text[i]) || text[i] == '\v' || text[i] == '\f')) {
            ++i;
        } else if (text.substr(i, 3) == "\xEF\xBB\xBF" || text.substr(i, 3) == "\xEF\xBF\xBE" ||
                   text.substr(i, 3) == "\xEF\xBF\xBF") {
            i += 3;
        } else {
            return i;
        }
    }
}

// The first `c` at or after `from`, or the text's size.
inline std::size_t FirstOf(std::string_view text, char c, std::size_t from) {
    return std::min(text.find(c, from), text.size());
}

inline bool StartsSsml(std::string_view text, std::size_t at) {
    const auto lower_is = [&](std::string_view word) {
        if (text.size() - at < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            const char c = text[at + k];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != word[k]) return false;
        }
        return true;
    };
    if (lower_is("<?xml")) return true;
    if (!lower_is("<speak") || at + 6 >= text.size()) return false;
    const char after = text[at + 6];
    return IsBlank(after) || after == '>' || after == '/';
}

inline bool SsmlOpensAfter(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('<', from); at != npos; at = text.find('<', at + 1)) {
        if (StartsSsml(text, at)) return true;
    }
    return false;
}

// Whether the declaration "<!" at `at` is closed by its first '>' as the parser ends it: nothing
// before that '>' that XML would not close there (a '<' outside its subset, a subset or a quoted
// value still open).
inline bool DeclarationClosedByFirstGreater(std::string_view text, std::size_t at) {
    const std::size_t gt = text.find('>', at);
    if (gt == npos) return false;
    int brackets = 0;
    for (std::size_t i = at + 2; i < gt; ++i) {
        const char c = text[i];
        if (c == '<' && brackets == 0) return false;
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
        if (c == '=') {
            const std::size_t value = PastValueBlanks(text, i + 1);
            if (value < gt && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t close = text.find(text[value], value + 1);
                if (close == npos || close > gt) return false;
                i = close;
            }
        }
    }
    return brackets == 0;
}

// Whether `request` is a document (see the top of this file).
inline bool IsDocument(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        while (at < text.size()) {
            utf8proc_int32_t cp = 0;
            const utf8proc_ssize_t length =
                IsHigh(text[at])
                    ? utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + at,
                                       static_cast<utf8proc_ssize_t>(text.size() - at), &cp)
                    : 0;
            if (IsBlank(text[at])) {
                ++at;
            } else if (length > 0 && utf8proc_get_property(cp)->ignorable) {
                at += static_cast<std::size_t>(length);
            } else {
                break;
            }
        }
        if (StartsSsml(text, at)) return true;
        std::size_t end = npos;  // just past the item, when it is closed
        switch (WhatOpens(text, at)) {
            case Opens::kComment: {
                const std::size_t close = text.find("-->", at + 4);
                if (close != npos) end = close + 3;
                break;
            }
            case Opens::kInstruction: {
                const std::size_t close = text.find("?>", at + 2);
                if (close != npos && text.find('>', at) == close + 1) end = close + 2;
                break;
            }
            case Opens::kDeclaration:
                if (DeclarationClosedByFirstGreater(text, at)) end = text.find('>', at) + 1;
                break;
            default:
                return false;
        }
        if (end == npos) return SsmlOpensAfter(text, at + 1);
        at = end;
    }
}

// The name of an element after "<" or "</" at `from`.
inline std::string_view ElementName(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '/' && text[end] != '>' &&
           text[end] != '<' && text[end] != '=') {
        ++end;
    }
    return text.substr(from, end - from);
}

inline bool HoldsInformationOnly(std::string_view name) {
    return name == "desc" || name == "lexicon" || name == "meta" || name == "metadata";
}

// The start or end tag at `at` of a document that the parser read: where it ends (just past its
// '>', or npos when the text ends inside it), whether it closes itself ("/>"), whether it gives
// an attribute "text", and the value of its "interpret-as" as written. Quoted values open after
// '=' and hold anything but their quote.
struct ParsedTag {
    std::size_t end = npos;
    bool empty = false;
    bool gives_text = false;
    std::string_view interpret_as;
};

// The elements that give their content a reading of its own, or a mark: they part the text
// before them, in them and after them. Any other element (emphasis, lang, mark, a vendor's),
// a comment and a processing instruction change nothing: the texts around them are one.
inline bool IsKnownElement(std::string_view name) {
    for (const std::string_view known :
         {"audio", "soundEvent", "break", "p", "s", "w", "phoneme", "sub", "say-as", "vhml",
          "voice", "prosody", "emotion", "fp"}) {
        if (name == known) return true;
    }
    return false;
}

// The say-as classes that have a reading; a say-as of any other class (spell-out, CARDINAL) is
// read as an element of no known kind is.
inline bool IsSayAsClass(std::string_view value) {
    for (const std::string_view known :
         {"address", "name", "nick", "cardinal", "digits", "telephone", "date", "time", "ordinal",
          "characters", "id", "currency", "measure", "duration", "score", "email", "url",
          "fraction", "punctuation"}) {
        if (value == known) return true;
    }
    return false;
}

// An attribute's value as its element reads it: references read as HTML reads them in a value
// (one that names nothing as a blank), without the spaces around it.
inline std::string AttributeText(std::string_view written) {
    std::string value;
    for (std::size_t i = 0; i < written.size();) {
        if (written[i] != '&') {
            value += written[i++];
            continue;
        }
        const HtmlReading reading = ReadHtmlReference(written, i, /*in_value=*/true);
        if (reading.kind == HtmlReading::Kind::kCharacters) {
            for (const char32_t c : reading.characters) {
                utf8proc_uint8_t bytes[4];
                const utf8proc_ssize_t length =
                    utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
                value.append(reinterpret_cast<const char*>(bytes),
                             static_cast<std::size_t>(length));
            }
        } else {
            value += reading.kind == HtmlReading::Kind::kUndefined ? ' ' : '&';
        }
        i = reading.end;
    }
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return value.substr(first, value.find_last_not_of(' ') + 1 - first);
}

inline ParsedTag ReadParsedTag(std::string_view text, std::size_t at) {
    ParsedTag tag;
    std::size_t i = at + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '>') {
            tag.end = i + 1;
            tag.empty = text[i - 1] == '/';
            return tag;
        }
        if (c == '=') {
            // The attribute's name: the letters before the '=' and the blanks before it.
            std::size_t name_end = i;
            while (name_end > at && IsBlank(text[name_end - 1])) --name_end;
            std::size_t name_start = name_end;
            while (name_start > at && !IsBlank(text[name_start - 1])) --name_start;
            const std::string_view name = text.substr(name_start, name_end - name_start);
            if (name == "text") tag.gives_text = true;
            const std::size_t value = PastValueBlanks(text, i + 1);
            if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t close = text.find(text[value], value + 1);
                if (close == npos) return tag;
                if (name == "interpret-as") {
                    tag.interpret_as = text.substr(value + 1, close - value - 1);
                }
                i = close + 1;
                continue;
            }
        }
        ++i;
    }
    return tag;
}

// The words of a document that the parser read. Texts parted only by mark-up that changes nothing
// (comments, processing instructions, elements of no known kind, a say-as of no class) are one
// text; the content of an element that is read otherwise or never has no words.
inline void ReadDocumentWords(std::string_view text, WordCollector& words) {
    struct Open {
        std::string_view name;
        bool unspoken;
        bool parts;
    };
    std::vector<Open> open;
    int unspoken = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Opens opens = WhatOpens(text, i);
        switch (opens) {
            case Opens::kNothing: {
                const std::size_t end = FirstOf(text, '<', i + 1);
                if (unspoken == 0) words.Add(text.substr(i, end - i), /*references=*/true);
                i = end;
                break;
            }
            case Opens::kComment: {
                const std::size_t close = text.find("-->", i + 4);
                i = close == npos ? text.size() : close + 3;
                break;
            }
            case Opens::kCData: {
                const std::size_t close = std::min(text.find("]]>", i + 9), text.size());
                if (unspoken == 0) words.Add(text.substr(i + 9, close - i - 9), false);
                i = std::min(close + 3, text.size());
                break;
            }
            case Opens::kInstruction:
            case Opens::kDeclaration:
                // The parser ends both at their first '>' (a document is refused otherwise).
                i = FirstOf(text, '>', i) + 1;
                break;
            case Opens::kEndTag:
            case Opens::kStartTag: {
                const ParsedTag tag = ReadParsedTag(text, i);
                if (tag.end == npos) {
                    words.EndText(unspoken == 0);
                    return;  // the rest is inside the tag
                }
                if (opens == Opens::kEndTag) {
                    const std::string_view name = ElementName(text, i + 2);
                    if (!open.empty() && open.back().name == name) {
                        if (open.back().parts) words.EndText(unspoken == 0);
                        unspoken -= open.back().unspoken ? 1 : 0;
                        open.pop_back();
                    }
                } else {
                    // The parser passes over byte-order marks before the name.
                    std::size_t name_start = i + 1;
                    while (text.substr(name_start, 3) == "\xEF\xBB\xBF" ||
                           text.substr(name_start, 3) == "\xEF\xBF\xBE" ||
                           text.substr(name_start, 3) == "\xEF\xBF\xBF") {
                        name_start += 3;
                    }
                    const std::string_view name = ElementName(text, name_start);
                    const bool parts =
                        IsKnownElement(name) &&
                        (name != "say-as" || IsSayAsClass(AttributeText(tag.interpret_as)));
                    if (parts) words.EndText(unspoken == 0);
                    if (!tag.empty) {
                        const std::string spelt =
                            name == "say-as" ? AttributeText(tag.interpret_as) : std::string();
                        const bool leaves_out = HoldsInformationOnly(name) || name == "sub" ||
                                                (name == "audio" && tag.gives_text) ||
                                                spelt == "characters" || spelt == "id" ||
                                                spelt == "punctuation";
                        open.push_back({name, leaves_out, parts});
                        unspoken += leaves_out ? 1 : 0;
                    }
                }
                i = tag.end;
                break;
            }
        }
    }
    words.EndText(unspoken == 0);
}

// How far a refused document's text reading may remove the mark-up whose '<' is at `at` (see the
// top of this file): the farthest of the readings that apply.
class RefusedMarkup {
  public:
    RefusedMarkup(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    // Just past what may go.
    std::size_t Reach(Opens opens) const {
        std::size_t reach = at_ + 1;
        const std::size_t gt = text_.find('>', at_ + 1);
        if (gt != npos && gt < FirstOf(text_, '<', at_ + 1)) reach = gt + 1;
        std::size_t end = npos;
        switch (opens) {
            case Opens::kComment: {
                const std::size_t close = text_.find("-->", at_ + 4);
                if (close != npos && close < std::min(text_.find("<!--", at_ + 4), text_.size())) {
                    end = close + 3;
                }
                reach = std::max(reach, at_ + 4);
                break;
            }
            case Opens::kInstruction: {
                const std::size_t close = text_.find("?>", at_ + 2);
                if (close != npos && close < FirstOf(text_, '<', at_ + 1)) end = close + 2;
                reach = std::max(reach, Opening(at_ + 2));
                break;
            }
            case Opens::kDeclaration:
                end = TagClose(/*declaration=*/true);
                reach = std::max(reach, DeclarationOpening());
                break;
            case Opens::kEndTag:
            case Opens::kStartTag:
                end = TagClose(/*declaration=*/false);
                reach = std::max(reach, Opening(at_ + (opens == Opens::kEndTag ? 2 : 1)));
                break;
            default:
                break;
        }
        if (end != npos) reach = std::max(reach, end);
        return std::min(reach, text_.size());
    }

  private:
    // The closing quote of the value whose quote is at `quote`, when it comes before any '<'.
    std::size_t ValueClose(std::size_t quote) const {
        const std::size_t close = text_.find(text_[quote], quote + 1);
        return close != npos && close < FirstOf(text_, '<', quote + 1) ? close : npos;
    }

    // Just past the '>' that closes a tag or declaration where it should be, or npos.
    std::size_t TagClose(bool declaration) const {
        for (std::size_t i = at_ + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '>') return i + 1;
            if (c == '<') return npos;
            if (c == '=') {
                const std::size_t value = PastValueBlanks(text_, i + 1);
                if (value < text_.size() && (text_[value] == '"' || text_[value] == '\'')) {
                    const std::size_t close = ValueClose(value);
                    if (close == npos) return npos;
                    i = close;
                }
            } else if (declaration && c == '[') {
                i = text_.find(']', i + 1);
                if (i == npos) return npos;
            }
        }
        return npos;
    }

    // A value without quotes, or one whose quote is left open, ends at a blank, '<' or '>'.
    std::size_t BareValueEnd(std::size_t i) const {
        while (i < text_.size() && !IsBlank(text_[i]) && text_[i] != '<' && text_[i] != '>') ++i;
        return i;
    }

    // The opening of mark-up whose name starts at `from`: the name and the attributes written in
    // full after it (a name, '=', a value), the last perhaps one left open.
    std::size_t Opening(std::size_t from) const {
        const auto name_end = [&](std::size_t i) {
            while (i < text_.size() && !IsBlank(text_[i]) && text_[i] != '<' && text_[i] != '>' &&
                   text_[i] != '/' && text_[i] != '=' && text_[i] != '?' && text_[i] != '"' &&
                   text_[i] != '\'') {
                ++i;
            }
            return i;
        };
        const auto past_blanks = [&](std::size_t i) {
            while (i < text_.size() && IsBlank(text_[i])) ++i;
            return i;
        };
        std::size_t end = name_end(from);
        for (;;) {
            const std::size_t name = past_blanks(end);
            std::size_t i = name_end(name);
            if (i == name) return end;
            i = past_blanks(i);
            if (i >= text_.size() || text_[i] != '=') return end;
            i = PastValueBlanks(text_, i + 1);
            if (i < text_.size() && (text_[i] == '"' || text_[i] == '\'')) {
                const std::size_t close = ValueClose(i);
                if (close == npos) return BareValueEnd(i + 1);
                end = close + 1;
            } else {
                const std::size_t value_end = BareValueEnd(i);
                if (value_end == i) return end;
                end = value_end;
            }
        }
    }

    // A declaration's opening: up to the first '<' after it, unless the declaration opens a
    // subset that no ']' closes, or a value left open, before a '<' outside its subsets: then with
    // that '[' or value.
    std::size_t DeclarationOpening() const {
        const std::size_t lt = FirstOf(text_, '<', at_ + 1);
        for (std::size_t i = at_ + 2; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '<' || c == '>') break;
            if (c == '[') {
                const std::size_t close = text_.find(']', i + 1);
                if (close == npos) return i + 1;
                i = close;
            } else if (c == '=') {
                const std::size_t value = PastValueBlanks(text_, i + 1);
                if (value < text_.size() && (text_[value] == '"' || text_[value] == '\'')) {
                    const std::size_t close = ValueClose(value);
                    if (close == npos) return BareValueEnd(value + 1);
                    i = close;
                }
            }
        }
        return lt;
    }

    std::string_view text_;
    std::size_t at_;
};

// Just past what the text reading of a refused document may take of the mark-up at `at`
// (RefusedMarkup) and, after a start tag of information about the document, of its content, up
// to the first end tag of its name.
inline std::size_t RefusedReach(std::string_view text, std::size_t at, Opens opens) {
    std::size_t reach = RefusedMarkup(text, at).Reach(opens);
    const std::string_view name = ElementName(text, at + 1);
    if (opens != Opens::kStartTag || text[reach - 1] != '>' || text[reach - 2] == '/' ||
        !HoldsInformationOnly(name)) {
        return reach;
    }
    // Its end tag: no character of an XML name (a letter, digit, '-', '.', '_', ':' or one beyond
    // ASCII) continues the name.
    const auto name_goes_on = [](char c) {
        return IsLetter(c) || IsDigit(c) || IsHigh(c) || c == '-' || c == '.' || c == '_' ||
               c == ':';
    };
    const std::string end_tag = "</" + std::string(name);
    for (std::size_t found = text.find(end_tag, reach); found != npos;
         found = text.find(end_tag, found + 1)) {
        const std::size_t after = found + end_tag.size();
        if (after == text.size() || !name_goes_on(text[after])) return found;
    }
    return reach;
}

// The words of a document that was refused and read as its text.
inline void RefusedDocumentWords(std::string_view text, WordCollector& words) {
    for (std::size_t i = 0; i < text.size();) {
        const Opens opens = WhatOpens(text, i);
        if (opens == Opens::kNothing) {
            const std::size_t end = FirstOf(text, '<', i + 1);
            words.Text(text.substr(i, end - i), /*references=*/true, /*kept=*/true);
            i = end;
            continue;
        }
        if (opens == Opens::kCData) {
            const std::size_t close = std::min(text.find("]]>", i + 9), text.size());
            words.Text(text.substr(i + 9, close - i - 9), /*references=*/false, /*kept=*/true);
            i = std::min(close + 3, text.size());
            continue;
        }
        const std::size_t at = i;
        i = RefusedReach(text, at, opens);
        // What it may take holds mark-up (a comment or subset may), which the reading may take
        // as mark-up of its own, reaching farther, or CDATA, which it may read as written: that
        // may go too.
        for (std::size_t inner = text.find('<', at + 1); inner < i;
             inner = text.find('<', inner + 1)) {
            const Opens inner_opens = WhatOpens(text, inner);
            if (inner_opens == Opens::kCData) {
                i = std::max(i, std::min(text.find("]]>", inner + 9), text.size() - 3) + 3);
            } else if (inner_opens != Opens::kNothing) {
                i = std::max(i, RefusedReach(text, inner, inner_opens));
            }
        }
    }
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

// The length of the subtitle formatting tag at `at` of plain text (see the top of this file), or 0.
inline std::size_t SubtitleTagLength(std::string_view text, std::size_t at) {
    using markup_words::IsLetter;
    if (text.substr(at, 2) == "{\\") {
        const std::size_t close = text.find_first_of("}\r\n", at + 2);
        return close != std::string_view::npos && text[close] == '}' ? close + 1 - at : 0;
    }
    if (text.substr(at, 1) != "<") return 0;
    const auto digits_at = [text](std::size_t from) {
        std::size_t k = from;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
        return k - from;
    };
    if (const std::size_t first = digits_at(at + 1); first > 0) {
        // <first:mm[:ss].ttt>
        if (first < 2) return 0;
        std::size_t i = at + 1 + first;
        int colons = 0;
        while (colons < 2 && text.substr(i, 1) == ":" && digits_at(i + 1) == 2) {
            i += 3;
            ++colons;
        }
        if (colons == 0 || text.substr(i, 1) != "." || digits_at(i + 1) != 3) return 0;
        i += 4;
        return text.substr(i, 1) == ">" ? i + 1 - at : 0;
    }
    std::size_t i = at + 1;
    const bool closing = text.substr(i, 1) == "/";
    i += closing ? 1 : 0;
    std::string name, written;
    for (; i < text.size() && IsLetter(text[i]); ++i) {
        written += text[i];
        name += static_cast<char>(text[i] | 0x20);
    }
    static constexpr std::string_view kNames[] = {"i", "b", "u", "c", "v", "font", "lang",
                                                  "ruby", "rt"};
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return 0;
    if (written != name) {
        if (name != "i" && name != "b" && name != "u" && name != "font") return 0;
        // A capital: the request must close the name somewhere.
        bool closed = false;
        for (std::size_t end = text.find("</"); !closed && end != std::string_view::npos;
             end = text.find("</", end + 2)) {
            std::size_t k = end + 2;
            std::string other;
            for (; k < text.size() && IsLetter(text[k]); ++k)
                other += static_cast<char>(text[k] | 0x20);
            closed = other == name;
        }
        if (!closing && !closed) return 0;
    }
    const auto ends_class = [](char c) {
        return c == ' ' || c == '\t' || c == '.' || c == '<' || c == '>' || c == '\n' || c == '\r';
    };
    while (name != "font" && text.substr(i, 1) == ".") {
        const std::size_t from = ++i;
        while (i < text.size() && !ends_class(text[i])) ++i;
        if (i == from) return 0;
    }
    if (!closing && (name == "v" || name == "lang" || name == "font") && i < text.size() &&
        (text[i] == ' ' || text[i] == '\t')) {
        const std::size_t close = text.find_first_of("<>\r\n", i);
        return close != std::string_view::npos && text[close] == '>' ? close + 1 - at : 0;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i, 1) == ">" ? i + 1 - at : 0;
}

// The words that reading `request` (as the mark-up stage gets it) must keep, in order, and the
// references it must name (see the top of this file); `refused` when the reading said that it
// refused the document.
inline markup_words::Expectation WordsToKeep(std::string_view request, bool refused) {
    using namespace markup_words;
    Expectation expectation;
    WordCollector words(expectation);
    if (!IsDocument(request)) {
        // The pieces between subtitle tags are one text.
        std::size_t piece = 0;
        for (std::size_t at = 0; at < request.size(); ++at) {
            if (const std::size_t tag = SubtitleTagLength(request, at)) {
                words.Add(request.substr(piece, at - piece), /*references=*/false);
                piece = at + tag;
                at = piece - 1;
            }
        }
        words.Add(request.substr(piece), /*references=*/false);
        words.EndText(/*kept=*/true);
    } else if (refused) {
        RefusedDocumentWords(request, words);
    } else {
        ReadDocumentWords(request, words);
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
        // A word the normaliser may read as the word it stands for need not be there.
        if (word.may_be_read) continue;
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
