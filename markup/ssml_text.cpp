#include "markup/ssml_text.h"

#include <utility>

#include "markup/ssml_helpers.h"
#include "markup/ssml_references.h"

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A byte of an element's name in a start tag.
bool IsNameByte(char c) { return !IsXmlBlank(c) && c != '/' && c != '>' && c != '<' && c != '='; }

// Appends the text `piece` with its references read.
void AppendText(std::string_view piece, std::string& out, LeftOutReferences* left_out) {
    std::size_t i = 0;
    while (i < piece.size()) {
        const std::size_t amp = piece.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(piece, i, piece.size() - i);
            return;
        }
        out.append(piece, i, amp - i);
        const Reference reference = ReadReference(piece, amp);
        switch (reference.kind) {
            case ReferenceKind::kCharacters:
                AppendReferenced(reference, out);
                break;
            case ReferenceKind::kUndefined:
                if (left_out != nullptr) left_out->Add(piece.substr(amp, reference.end - amp));
                if (LeftOutReferenceLeavesBlank(
                        amp > 0 ? piece[amp - 1] : 0,
                        reference.end < piece.size() ? piece[reference.end] : 0)) {
                    out += ' ';
                }
                break;
            case ReferenceKind::kNone:
                out.append(piece, amp, reference.end - amp);
                break;
        }
        i = reference.end;
    }
}

// Collects the pieces of text, with one space where mark-up stood between two of them.
class TextCollector {
  public:
    explicit TextCollector(std::string& out) : out_(out) {}

    void MarkupPassed() { separated_ = true; }

    // Called before each piece of text, with its first byte.
    void StartPiece(char first) {
        if (separated_ && !out_.empty() && !IsXmlBlank(out_.back()) && !IsXmlBlank(first)) {
            out_ += ' ';
        }
        separated_ = false;
    }

  private:
    std::string& out_;
    bool separated_ = false;
};

}  // namespace

std::string MarkupTextOnly(std::string_view document, LeftOutReferences* left_out) {
    std::string out;
    out.reserve(document.size());
    TextCollector text(out);
    MarkupTextReach reach(document);
    std::size_t i = 0;
    while (i < document.size()) {
        const MarkupKind kind = ClassifyMarkup(document, i);
        if (kind != MarkupKind::kNone) {
            text.MarkupPassed();
            if (kind == MarkupKind::kCData) {
                const std::size_t start = i + 9;
                const std::size_t end = reach.CDataContentEnd(i);
                if (end > start) {
                    text.StartPiece(document[start]);
                    out.append(document, start, end - start);
                }
                text.MarkupPassed();
            }
            const std::size_t at = i;
            i = reach.End(at, kind);
            if (kind == MarkupKind::kStartTag && reach.Closed() && document[i - 2] != '/') {
                // The content of an element that is never spoken is left out up to its end tag,
                // as the parse leaves it out; without one it is read.
                std::size_t name_end = at + 1;
                while (name_end < i && IsNameByte(document[name_end])) ++name_end;
                const std::size_t end_tag =
                    reach.EndTag(document.substr(at + 1, name_end - at - 1), i);
                if (end_tag != std::string_view::npos) i = end_tag;
            }
            continue;
        }
        // Text, up to the next '<' (whether or not it opens mark-up: that is decided above).
        std::size_t end = document.find('<', i + 1);
        if (end == std::string_view::npos) end = document.size();
        text.StartPiece(document[i]);
        AppendText(document.substr(i, end - i), out, left_out);
        i = end;
    }
    return out;
}
