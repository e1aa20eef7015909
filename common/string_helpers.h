// Byte-string helpers shared by the text normaliser, the engine and the analysers. UTF-8 is
// handled as plain bytes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Replaces every occurrence of `search` in `text`. Text that a replacement inserts is never
// searched again, so a replacement may contain the search string. An empty `search` changes
// nothing.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// The value of `key`, or "0" when the map has no such key.
std::string GetOrZero(const std::map<std::string, std::string>& map, const std::string& key);

// Non-empty pieces of `text` between delimiters. A delimiter is looked for from one byte after
// the start of each piece, so one standing at the very start of a piece stays in it: ",a,b"
// gives ",a" and "b". An empty delimiter splits the text into single bytes.
std::vector<std::string> SplitString(std::string text, const std::string& delimiter);

// `text` with every byte from 0x80 up written as \xHH, for naming bytes that are not UTF-8 in a
// message.
std::string EscapedBytes(std::string_view text);

// The lines of a text file as editors and downloads leave it, one at a time: a line ends at a line
// feed, a carriage return or the two together, in any mix, and a last line without a line end is a
// line too. UTF-8 byte-order marks at the start of a line belong to no line, at the start of the
// file as editors write them and at the start of any later line as joining files (`cat a b`)
// leaves them. A line of nothing but blanks and tabs (an empty one included) is passed over
// wherever it stands, as editors add them; it still counts in the numbers of the lines after it.
// Lines never hold CR or LF.
//
// Bytes in UTF-16, holding a NUL byte anywhere, or holding a byte-order mark inside a line (two
// files joined where the first lacked its last line end) are no text of ours: they give no line
// at all, and Fault says why, so that each reader refuses the file with the true reason rather
// than reading it as something else.
class TextLines {
  public:
    explicit TextLines(std::string_view text);
    // The next line, without its line end and the marks before it; false once the text is used
    // up, and at once for bytes that are no text.
    bool Next(std::string_view& line);
    // The number of the line that Next gave last, counted from 1 over every line of the text.
    size_t Number() const { return number_; }

    // Empty for text; else what makes the bytes no text ("a NUL byte, ..."), found at FaultLine.
    const std::string& Fault() const { return fault_; }
    size_t FaultLine() const { return fault_line_; }
    // The phrase that follows a file's name in its refusal: "has bad content at line N: WHAT".
    std::string FaultReason() const;

    // Once Next has given false, for a text that gave no line: the phrase that follows the name
    // of a file that cannot serve without one, "is empty" for no bytes at all, "holds nothing but
    // blank lines" for blank lines and byte-order marks. Empty when a line was given or the bytes
    // are no text (Fault says why).
    std::string EmptyReason() const;

    // The text without the byte-order marks at the start of its lines, everything else as it
    // stands, for readers that take the whole text rather than its lines. `cuts` (may be null)
    // receives, for each run of marks dropped, where it stood in the result and how many bytes
    // all runs up to it held, so that a position in the result can be named in the text.
    struct Cut {
        size_t at;
        size_t dropped;
    };
    static std::string WithoutMarks(std::string_view text, std::vector<Cut>* cuts = nullptr);

  private:
    std::string_view rest_;
    size_t size_ = 0;
    size_t number_ = 0;
    bool gave_line_ = false;
    std::string fault_;
    size_t fault_line_ = 0;
};
