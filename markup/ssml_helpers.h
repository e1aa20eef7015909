// Helpers that the SSML reader and its element handlers share: taking attribute values and
// checking embedded WAV data.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// A malformed document. The reader throws it with the message the caller reports ("Speak tag
// missing", "bad bgm format", ...); the general pass catches it and reads the text as plain text.
class MarkupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A document that is read as its text without tags (MarkupTextOnly) rather than as plain text,
// since read whole it would be read out with its tag names and values: one that is not
// well-formed XML, or one beyond a limit (MarkupLimitError). what() is the reader's message;
// reason() says why, for the line on standard error.
class MarkupTextOnlyError : public MarkupError {
  public:
    MarkupTextOnlyError(const std::string& message, std::string reason)
        : MarkupError(message), reason_(std::move(reason)) {}

    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// A document that is not well-formed XML: "Invalid Xml", with the reason "not well-formed XML: "
// followed by `why`.
MarkupTextOnlyError NotWellFormedXml(std::string_view why);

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
