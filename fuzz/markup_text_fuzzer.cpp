// The mark-up stage on a request text (ParseRequestText): every word outside mark-up is kept in
// the segments, whole and in order, unless the reader leaves it out by design, none is lost
// without a line on standard error, and every reference left out is named (markup_words.h). Then
// the same bytes as a document read as it is when refused (MarkupTextOnly): at most 6 bytes for
// each 5 of the document, and unless CDATA or a reference spelt some, no '<' in it opens mark-up
// (an element name, "/", "!" or "?" after it).
//
// Then mark-up that asks for no change: the text up to the first zero byte, written plainly, and
// the same text as a document (as plain text reads it: in its reading form, without the symbols
// that mark plain text up, plain_markup.h, which a document's text is read with), "<speak>" and
// "</speak>" around it, with mark-up that changes
// nothing put in at the places and of the kinds that the pairs of bytes after the zero choose:
// comments, processing instructions, a mark, information about the document (desc), elements of no
// known kind around a stretch of text (emphasis, lang, a vendor's element), a say-as of a class
// that has no reading, and, where a word begins after a blank, a break of no time or of strength
// none. The text written into the document has '&', '<' and '>' written as references and a CR
// as "&#13;" (an XML parser reads a CR as a line feed), and so stands for the same characters. The
// document must be read as mark-up (but one of blanks alone, which holds no text), and both must
// give the same sentences, character for character but the blanks (space, tab, CR, LF) at their
// edges, which are neither words nor ends, after the character and break passes, by the Latin rule
// and by the CJK rule: the same words and the same sentence ends. A text that is itself a document,
// is not UTF-8, is empty, holds a control character other than a tab or a line end (which XML
// cannot hold) or a formatting tag of subtitles (which plain text does not read, see
// markup_words.h) is no such text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/reading_form.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/markup_words.h"
#include "markup/break_insertion.h"
#include "markup/character_norm.h"
#include "markup/plain_markup.h"
#include "markup/sentence_separator.h"
#include "markup/ssml_helpers.h"
#include "markup/ssml_reader.h"
#include "markup/ssml_text.h"
#include "markup/ssml_values.h"
#include "markup/text_processor.h"

namespace {

bool HoldsMarkup(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('<', at + 1)) {
        const char next = text[at + 1];
        if (StartsElementName(next) || next == '/' || next == '!' || next == '?') return true;
    }
    return false;
}

// Mark-up that changes nothing, one piece at a place of the text.
enum class Quiet {
    kComment,
    kInstruction,
    kMark,
    kDesc,
    kEmphasis,
    kLang,
    kVendor,
    kSayAs,
    kNoTime,
    kNoStrength,
    kEmptyEmphasis,
    kCount
};

struct Insertion {
    std::size_t at;  // a byte offset of the text, at a character's start
    Quiet kind;
};

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text as the document writes it: the characters XML gives a meaning as references.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The document of `text` with the insertions, in the order of their places; an element around a
// stretch of text ends where the next insertion stands, or at the end.
std::string QuietDocument(std::string_view text, std::vector<Insertion> insertions) {
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
    std::string document = "<speak>";
    std::size_t written = 0;
    const char* close = nullptr;
    for (const Insertion& insertion : insertions) {
        document += Escaped(text.substr(written, insertion.at - written));
        written = insertion.at;
        if (close != nullptr) document += close;
        close = nullptr;
        switch (insertion.kind) {
            case Quiet::kComment:
                document += "<!-- a note -->";
                break;
            case Quiet::kInstruction:
                document += "<?note x?>";
                break;
            case Quiet::kMark:
                document += "<mark name=\"m\"/>";
                break;
            case Quiet::kDesc:
                document += "<desc>a sound</desc>";
                break;
            case Quiet::kEmphasis:
                document += "<emphasis level=\"strong\">";
                close = "</emphasis>";
                break;
            case Quiet::kLang:
                document += "<lang xml:lang=\"en-US\">";
                close = "</lang>";
                break;
            case Quiet::kVendor:
                document += "<amazon:effect name=\"whispered\">";
                close = "</amazon:effect>";
                break;
            case Quiet::kSayAs:
                document += "<say-as interpret-as=\"spell-out\">";
                close = "</say-as>";
                break;
            case Quiet::kNoTime:
                document += "<break time=\"0ms\"/>";
                break;
            case Quiet::kNoStrength:
                document += "<break strength=\"none\"/>";
                break;
            case Quiet::kEmptyEmphasis:
                document += "<emphasis/>";
                break;
            case Quiet::kCount:
                break;
        }
    }
    document += Escaped(text.substr(written));
    if (close != nullptr) document += close;
    return document + "</speak>";
}

// The sentences of a request read by the mark-up stage, the character and break passes and the
// separator, by the Latin rule and by the CJK rule. A `document` must be read as mark-up.
std::vector<std::vector<std::string>> Sentences(const std::string& request, bool document) {
    TextProcessor processor;
    std::optional<std::string> refusal;
    {
        kelpie_fuzz::CapturedOutput standard_error(2);
        refusal = ParseRequestText(processor, request);
        standard_error.Finish();
    }
    // A document of blanks alone holds no text to read, and is refused for that.
    if (document && refusal && *refusal != "No valid speak fragments") {
        kelpie_fuzz::Report("a document of mark-up that changes nothing was refused: " + *refusal);
        std::abort();
    }
    const std::vector<TextSegment*> segments = processor.SegmentList();
    int32_t status = 0;
    DoCharacterNorm(segments, &status);
    DoBreakInsertion(segments, &status);
    std::vector<std::vector<std::string>> by_rule;
    for (const int32_t type_id : {20, 8}) {  // the Latin rule, the CJK rule
        FragmentList fragments;
        DoSentenceSeparator(SeparatorLanguage{type_id}, segments, &fragments, &status);
        std::vector<std::string> texts;
        for (const auto& fragment : fragments) {
            // The blanks at a sentence's edges are neither words nor its end; a parser keeps
            // none between the root's tags and its first or last item.
            std::string text = fragment->GetText();
            const std::size_t first = text.find_first_not_of(" \t\r\n");
            if (first == std::string::npos) continue;
            texts.push_back(text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first));
        }
        by_rule.push_back(std::move(texts));
    }
    return by_rule;
}

// The property of mark-up that asks for no change (see the top of this file).
void CheckQuietMarkup(std::string_view data) {
    const std::size_t zero = data.find('\0');
    if (zero == std::string_view::npos || zero == 0) return;
    const std::string text(data.substr(0, zero));
    if (!IsWellFormedText(text)) return;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return;
    }
    // Characters XML cannot hold: the noncharacters U+FFFE and U+FFFF.
    if (text.find("\xEF\xBF\xBE") != std::string::npos ||
        text.find("\xEF\xBF\xBF") != std::string::npos) {
        return;
    }
    {
        TextProcessor plain;
        kelpie_fuzz::CapturedOutput standard_error(2);
        const bool is_document = ParseRequestText(plain, text) != std::string("Not Xml");
        standard_error.Finish();
        if (is_document) return;
    }
    for (std::size_t at = text.find_first_of("<{"); at != std::string::npos;
         at = text.find_first_of("<{", at + 1)) {
        if (kelpie_fuzz::SubtitleTagLength(text, at) != 0) return;
    }
    // The text as plain text is read, which the document writes.
    std::string form;
    std::string not_utf8;
    const std::string words =
        WithoutPlainTextMarkup(MakeReadableText(text, form, not_utf8) ? form : text);
    // The places where a character starts, and where a word starts after a blank.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at <= words.size(); ++at) {
        if (at == words.size() || (static_cast<unsigned char>(words[at]) & 0xC0) != 0x80) {
            starts.push_back(at);
        }
    }
    std::vector<Insertion> insertions;
    const std::string_view choices = data.substr(zero + 1);
    for (std::size_t i = 0; i + 1 < choices.size() && insertions.size() < 64; i += 2) {
        const std::size_t at = starts[static_cast<unsigned char>(choices[i]) % starts.size()];
        const auto kind = static_cast<Quiet>(static_cast<unsigned char>(choices[i + 1]) %
                                             static_cast<int>(Quiet::kCount));
        const bool word_start =
            at > 0 && at < words.size() && IsBlankByte(words[at - 1]) && !IsBlankByte(words[at]);
        if ((kind == Quiet::kNoTime || kind == Quiet::kNoStrength) && !word_start) continue;
        insertions.push_back({at, kind});
    }
    const std::string document = QuietDocument(words, insertions);
    const auto plain = Sentences(text, false);
    const auto marked = Sentences(document, true);
    for (std::size_t rule = 0; rule < plain.size(); ++rule) {
        if (plain[rule] == marked[rule]) continue;
        kelpie_fuzz::Report(std::string("the document reads other sentences than its text (") +
                            (rule == 0 ? "Latin" : "CJK") + " rule): " + document);
        const auto show = [](const char* label, const std::vector<std::string>& texts) {
            std::string line = label;
            for (const std::string& t : texts) line += " [" + t + "]";
            kelpie_fuzz::Report(line);
        };
        show("text:", plain[rule]);
        show("document:", marked[rule]);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);

    // A request is a C string: it ends at a zero byte.
    const std::string request(document.substr(0, document.find('\0')));
    TextProcessor processor;
    std::string errors;
    {
        kelpie_fuzz::CapturedOutput standard_error(2);
        ParseRequestText(processor, request);
        errors = standard_error.Finish();
    }
    std::string read;
    for (const auto& segment : processor.Segments) read += segment->Text + "\n";
    kelpie_fuzz::CheckWordsKept(request, read, errors);

    const std::string text = MarkupTextOnly(document);
    if (5 * text.size() > 6 * size) std::abort();
    const bool spells_markup = document.find('&') != std::string_view::npos ||
                               document.find("<![CDATA[") != std::string_view::npos;
    if (!spells_markup && HoldsMarkup(text)) std::abort();

    CheckQuietMarkup(document);
    return 0;
}
