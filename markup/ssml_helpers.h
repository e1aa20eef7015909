// Helpers that the SSML reader, its element handlers and the text-only reading share: what a '<'
// opens and how far it reaches, taking attribute values and checking embedded WAV data.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A document that cannot be read as mark-up. The reader throws it with the message the caller
// reports ("Speak tag missing", "Invalid Xml", ...) and, where the message alone does not say
// it, the reason for the line on standard error. Refused or unparsed, a document is read as its
// text without tags (MarkupTextOnly): read whole it would be read out with its tag names and
// values.
class MarkupError : public std::runtime_error {
  public:
    explicit MarkupError(const std::string& message) : MarkupError(message, message) {}
    // `row` and `column` (from 1, as the parser counts them) say where the reason was found;
    // 0 when that is not known.
    MarkupError(const std::string& message, std::string reason, int row = 0, int column = 0)
        : std::runtime_error(message), reason_(std::move(reason)), row_(row), column_(column) {}

    // The reason, followed by " (row R, column C)" when its place is known.
    std::string reason() const;
    int row() const { return row_; }
    int column() const { return column_; }
    // Puts the place where the reason was found elsewhere (in the document as written, when the
    // parser read a rewritten one).
    void MoveTo(int row, int column) {
        row_ = row;
        column_ = column;
    }

  private:
    std::string reason_;
    int row_;
    int column_;
};

// A document that is not well-formed XML: "Invalid Xml", with the reason "not well-formed XML: "
// followed by `why`, found at `row` and `column` when they are not 0.
MarkupError NotWellFormedXml(std::string_view why, int row = 0, int column = 0);

// Whether `c`, after a '<', starts an element name as the parser decides: an ASCII letter, an
// underscore or any byte from 0x7F up.
bool StartsElementName(char c);

// The offset after the blanks that the parser skips between the parts of a tag, from `at`: those
// of the C locale's isspace, and the byte-order mark U+FEFF with the non-characters U+FFFE and
// U+FFFF.
std::size_t SkipParserBlanks(std::string_view text, std::size_t at);

// The offset just past the first `end` at or after `from`, or the text's size.
std::size_t PastOrEnd(std::string_view text, std::string_view end, std::size_t from);

// What a scan of one tag found.
struct TagScan {
    std::size_t close;   // the offset of the '>' that closes the tag, or npos when none does
    std::size_t equals;  // the '=' signs outside quoted values
    // The first '<' outside quoted values (and a subset) before `close`, or npos: where the tag
    // is not written as XML writes one.
    std::size_t less = std::string_view::npos;
};

// Scans the tag whose '<' is just before `from` up to its closing '>', passing over quoted
// attribute values. A quote opens a value only where the parser starts one: after an '=' and the
// blanks that the parser skips there. Anywhere else a quote is an ordinary character (which the
// parser refuses), so a stray one cannot hide the rest of the document. With `subset`, as in a
// declaration, a '>' inside square brackets does not close the tag. The scan stops at a value
// that no quote closes. `values`, when given, receives the offsets of the content of each quoted
// value (from after its opening quote to its closing one).
TagScan ScanTag(std::string_view text, std::size_t from, bool subset = false,
                std::vector<std::pair<std::size_t, std::size_t>>* values = nullptr);

// What a '<' opens: the one reading of mark-up that the checks before the parse, the decision
// whether a text is a document and the text-only reading share.
enum class MarkupKind {
    kNone,                   // nothing: the '<' is text
    kComment,                // "<!--" to "-->"
    kCData,                  // "<![CDATA[" to "]]>"; what it encloses is text
    kProcessingInstruction,  // "<?" to "?>", the XML declaration included
    kDeclaration,            // any other "<!", such as a document type declaration
    kEndTag,                 // "</"
    kStartTag,               // '<' and a character that starts an element name
};

// What ScanMarkup found.
struct MarkupSpan {
    MarkupKind kind;
    std::size_t end;     // just past its closing; the text's size when the text ends inside it
    bool closed;         // whether it ends before the text does
    std::size_t close;   // tags and declarations: the '>' that ScanTag found, or npos
    std::size_t equals;  // tags and declarations: the '=' signs outside quoted values
    std::size_t less = std::string_view::npos;  // tags and declarations: ScanTag's `less`
};

// What the '<' at `at` opens, by the characters after it: a comment, CDATA, a processing
// instruction or a declaration after "<!" or "<?", an end tag after "</", a start tag before a
// character that StartsElementName accepts, else nothing.
MarkupKind ClassifyMarkup(std::string_view text, std::size_t at);

// Classifies the '<' at `at` (ClassifyMarkup) and finds how far it reaches as the parser reads
// it: a comment, CDATA or processing instruction to the first "-->", "]]>" or "?>"; a tag or
// declaration to the '>' that ScanTag finds (a declaration with its bracketed subset), or, when a
// quoted value or subset is never closed, to its first '>'. Mark-up that the text ends inside
// reaches to the end. A '<' that opens nothing reaches just past itself.
MarkupSpan ScanMarkup(std::string_view text, std::size_t at);

// How far the text-only reading of a refused document removes the mark-up that a '<' opens, so
// that mark-up never takes the words after it. Mark-up is closed where it should be: a comment by
// the first "-->" when no "<!--" comes before it; a processing instruction by the first "?>" when
// no '<' comes before it; CDATA by the first "]]>" (its content is text; without one the rest is);
// a tag or declaration by its first '>' outside quoted values and, in a declaration, outside the
// subset from '[' to the first ']', when no '<' outside those comes before it. A quoted value is
// one as XML writes it, closed before any '<' (a quote opens one as ScanTag opens them). Mark-up
// not closed so (never closed, or closed only after other mark-up) ends at its first '>' when no
// '<' comes before that '>'; otherwise where its opening ends: "<!--"; a tag's or processing
// instruction's name and the attributes written in full after it (a name, '=', and a quoted value
// or one without quotes, which ends at a blank, '<' or '>'), the last of them perhaps one whose
// quote no quote closes, which is left open and ends as a value without quotes does; a declaration
// up to the next '<', or with its '[' when its subset is never closed, or with a value left open.
// What follows is read as text and mark-up again.
//
// One object reads one text from its start to its end, remembering how far it has searched, so
// that the whole reading costs time in proportion to the text however its mark-up is broken.
class MarkupTextReach {
  public:
    explicit MarkupTextReach(std::string_view text) : text_(text) {}

    // Just past what the reading removes of the mark-up of `kind` (not kNone) whose '<' is at
    // `at`. Calls must come in rising order of `at`.
    std::size_t End(std::size_t at, MarkupKind kind);
    // Whether the mark-up of the last End was closed where it should be.
    bool Closed() const { return closed_; }

    // Where CDATA whose "<![CDATA[" is at `at` ends its content: at its "]]>", or the text's end.
    std::size_t CDataContentEnd(std::size_t at);

    // The first end tag ("</" and the name, then no character of a longer XML name) at or after
    // `from` of an element whose content is never spoken ("desc", "lexicon", "meta" or "metadata"),
    // or npos (also for another name).
    std::size_t EndTag(std::string_view name, std::size_t from);

  private:
    // The first `needle` at or after `from`, or npos, remembering the last search of each needle:
    // a later one from inside the stretch that search went over is answered without searching.
    struct Search {
        std::string_view needle;
        std::size_t from = std::string_view::npos;
        std::size_t found = std::string_view::npos;
    };
    std::size_t Find(Search& search, std::size_t from);

    std::size_t Unclosed(std::size_t at, std::size_t opening_end);
    // The closing quote of the value whose opening quote is at `quote`, when it comes before the
    // next '<'; else npos.
    std::size_t QuotedValueEnd(std::size_t quote);
    // Where a value whose quote at `quote` is left open ends: at a blank, '<' or '>'.
    std::size_t OpenValueEnd(std::size_t quote) const;
    std::size_t TagEnd(std::size_t at, bool declaration);
    std::size_t OpeningEnd(std::size_t from);

    std::string_view text_;
    bool closed_ = false;
    Search less_{"<"}, greater_{">"}, quote_{"\""}, apostrophe_{"'"}, bracket_{"]"};
    Search comment_{"<!--"}, comment_end_{"-->"}, instruction_end_{"?>"}, cdata_end_{"]]>"};
    // The end tags that EndTag finds, each with its last answer.
    struct EndTagSearch {
        Search search;
        std::size_t from = std::string_view::npos;
        std::size_t found = std::string_view::npos;
    };
    EndTagSearch unspoken_end_[4] = {{{"</desc"}}, {{"</lexicon"}}, {{"</meta"}}, {{"</metadata"}}};
};

// A line of the mark-up reader for standard error, made one line as every message line is
// (OneLine), its tabs written \t too: whatever it quotes (an attribute value, a name, the parser's
// message).
std::string MarkupLine(std::string_view line);

// Writes MarkupLine(line) on standard error: every line of the mark-up reader goes through here.
void SayMarkupLine(std::string_view line);

// Stores an attribute value into `slot`, trimmed of leading and trailing blanks (U+0020). A
// slot that already holds a value means two aliases of one setting were given: throws
// MarkupError "Attribute Defined Twice: " followed by the new value.
void StoreAttribute(std::string& slot, std::string_view value);

// What the header of an accepted WAV says.
struct WavInfo {
    int32_t DataSize = 0;     // decoded bytes, header included
    int32_t SampleRate = 0;   // always 16000 when accepted
    int32_t SampleWidth = 0;  // bits per sample; always 16 when accepted
};

// Decodes standard base64 (line breaks and blanks between characters are skipped, padding may
// be left out) and accepts only a RIFF WAVE of 16 kHz mono 16-bit samples that holds more than
// its 44-byte header. Anything else, malformed base64 included, gives nothing.
std::optional<WavInfo> CheckWavBase64(std::string_view base64);
