// Helpers that the SSML reader, its element handlers and the text-only reading share: what a '<'
// opens and how far it reaches, taking attribute values and checking embedded WAV data.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// A document that cannot be read as mark-up. The reader throws it with the message the caller
// reports ("Speak tag missing", "Invalid Xml", ...) and, where the message alone does not say
// it, the reason for the line on standard error. Refused or unparsed, a document is read as its
// text without tags (MarkupTextOnly): read whole it would be read out with its tag names and
// values.
class MarkupError : public std::runtime_error {
  public:
    explicit MarkupError(const std::string& message) : MarkupError(message, message) {}
    MarkupError(const std::string& message, std::string reason)
        : std::runtime_error(message), reason_(std::move(reason)) {}

    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// A document that is not well-formed XML: "Invalid Xml", with the reason "not well-formed XML: "
// followed by `why`.
MarkupError NotWellFormedXml(std::string_view why);

// Whether `c`, after a '<', starts an element name as the parser decides: an ASCII letter, an
// underscore or any byte from 0x7F up.
bool StartsElementName(char c);

// The offset just past the first `end` at or after `from`, or the text's size.
std::size_t PastOrEnd(std::string_view text, std::string_view end, std::size_t from);

// What a scan of one tag found.
struct TagScan {
    std::size_t close;   // the offset of the '>' that closes the tag, or npos when none does
    std::size_t equals;  // the '=' signs outside quoted values
};

// Scans the tag whose '<' is just before `from` up to its closing '>', passing over quoted
// attribute values. A quote opens a value only where the parser starts one: after an '=' and the
// blanks that the parser skips there. Anywhere else a quote is an ordinary character (which the
// parser refuses), so a stray one cannot hide the rest of the document. With `subset`, as in a
// declaration, a '>' inside square brackets does not close the tag.
TagScan ScanTag(std::string_view text, std::size_t from, bool subset = false);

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
};

// Classifies the '<' at `at` by the characters after it (a comment, CDATA, a processing
// instruction or a declaration after "<!" or "<?", an end tag after "</", a start tag before a
// character that StartsElementName accepts, else nothing) and finds how far it reaches: a
// comment, CDATA or processing instruction to the first "-->", "]]>" or "?>"; a tag or
// declaration to the '>' that ScanTag finds (a declaration with its bracketed subset), or, when a
// quoted value or subset is never closed, to its first '>'. Mark-up that the text ends inside
// reaches to the end. A '<' that opens nothing reaches just past itself.
MarkupSpan ScanMarkup(std::string_view text, std::size_t at);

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
