// Character references ("&eacute;", "&#233;", "&amp;"): the one reading of what an '&' stands for
// in the text of a document and in its quoted attribute values, as HTML reads them. The parse
// (through ResolveReferences) and the text-only reading of a refused document (MarkupTextOnly) both
// read them here, so that a reference reads the same whether or not its document is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

enum class ReferenceKind {
    kCharacters,  // a reference HTML reads: `code_points` (none for a control or noncharacter,
                  // which HTML leaves out)
    kUndefined,   // "&name;" of a name nobody defines, not even in part ("&co;"): left out, with
                  // a line
    kNone,        // an '&' that begins none ("R&D", "Tom & Jerry", "&mdash " without its ';',
                  // "&#" without digits): it stands for itself
};

struct Reference {
    ReferenceKind kind;
    std::size_t end;          // just past the reference; past the '&' alone for kNone
    char32_t code_points[2];  // kCharacters: none, one or two
    int count;                // how many of `code_points` it stands for
    bool read_by_parser;      // written as the parser reads it alike: "&#N;" or "&#xH;" of a
                              // character that HTML reads as itself, or one of XML's five names
                              // with its ';' ("&lt;")
};

// Reads the reference whose '&' is at `text[at]`, within `text`, as HTML reads one in text:
// - "&#" and decimal digits, or "&#x" or "&#X" and hexadecimal ones, then ';' or not: the
//   character of that number, except that zero, a surrogate and a number beyond U+10FFFF stand for
//   U+FFFD, 0x80 to 0x9F for the characters of Windows-1252 at those bytes ("&#146;" is U+2019),
//   and the other controls but tab, LF, FF and CR, and the noncharacters, for nothing;
// - '&' and the longest name of HTML's list that the text spells after it: a name with its ';', or
//   a legacy one without it ("&amp Johnson", "&copy2024", "&notit;" reads "¬it;"). Names match
//   case and all;
// - "&name;" of an XML name (an ASCII letter, '_', ':' or a byte from 0x80 up, then those, digits,
//   '-' and '.') of which HTML's list spells no part: kUndefined.
// In an attribute value (`in_value`), as in HTML, a name matched without its ';' before an '=' or
// an ASCII letter or digit is no reference: a link's "?a=1&copy=2" keeps its "&copy", and
// "&copyx;" stays as written.
Reference ReadReference(std::string_view text, std::size_t at, bool in_value = false);

// Appends the UTF-8 form of the characters a kCharacters reference stands for.
void AppendReferenced(const Reference& reference, std::string& out);

// The references left out of one reading, each named once, in the order first met.
class LeftOutReferences {
  public:
    // Notes a reference, as written, that was left out (kUndefined).
    void Add(std::string_view written);
    // One line for each, for standard error: `SSML reference "&co;" names no character: left out
    // of the text`.
    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> lines_;
};

// Whether a reference left out of text between `before` and `after` leaves a blank in its place:
// so that the words on both sides stay apart, unless a blank or the edge of the text already
// parts them. `before` and `after` are 0 at an edge.
bool LeftOutReferenceLeavesBlank(char before, char after);

// A reference as a line quotes it: at most a few dozen bytes of it, then "...".
std::string QuotedReference(std::string_view written);

// A document as the parser is to read it: in its text and quoted attribute values (as the parser
// finds them), each reference that the parser would read otherwise than ReadReference is written
// in a form it reads alike: a reference to characters as numeric references of them ("&eacute;"
// as "&#233;", "&#146" as "&#8217;", "&#7;" as nothing), one left out as a blank or nothing
// (LeftOutReferenceLeavesBlank), noted in LeftOut(), and an '&' that begins none as "&amp;" (the
// parser would drop it). References that the parser reads alike (read_by_parser) stay as written.
// Outside the root element, where the parser reads only blanks, an invisible format character
// (IgnorableLength: a joiner, a bidi mark, ...) is given to it as a space, as it passes over a
// byte-order mark. Rows never change, since no reference holds a line end.
class ResolvedDocument {
  public:
    // Reads the references of `document`, which must outlive the result.
    explicit ResolvedDocument(std::string_view document);

    // The document to parse: `document` itself when nothing was rewritten.
    std::string_view Text() const { return rewrites_.empty() ? document_ : text_; }
    const LeftOutReferences& LeftOut() const { return left_out_; }

    // The place in the document as written of the place at `row`, `column` of Text(), both as
    // the parser counts them: rows from 1, a new one after LF, CR or CR LF; columns from 1, a tab
    // going on to the next column of 4k + 1, U+FEFF, U+FFFE and U+FFFF taking none and any other
    // character one.
    std::pair<int, int> OriginalPlace(int row, int column) const;

  private:
    struct Rewrite {
        std::size_t at;           // in the document as written
        std::size_t length;       // there
        std::size_t text_at;      // in Text()
        std::size_t text_length;  // there
    };
    // The references of the text or value from `from` to `to`; outside the root element
    // (`top_level`), its format characters too.
    void ResolveText(std::size_t from, std::size_t to, bool in_value, bool top_level);
    void Replace(std::size_t at, std::size_t length, std::string_view by);

    std::string_view document_;
    std::string text_;
    std::size_t copied_ = 0;  // how much of the document text_ holds
    std::vector<Rewrite> rewrites_;
    LeftOutReferences left_out_;
};
