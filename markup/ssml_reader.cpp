#include "markup/ssml_reader.h"

#include <tinyxml.h>

#include <algorithm>
#include <string_view>

#include "common/constants.h"
#include "common/text_convert.h"
#include "markup/ssml_elements.h"
#include "markup/ssml_limits.h"
#include "markup/ssml_references.h"
#include "markup/ssml_text.h"
#include "markup/ssml_values.h"

namespace {

using CommonConstants::StringTable;

bool IsListed(const StringTable& table, const std::string& value) {
    return table.Find(value) != StringTable::kNotFound;
}

// Checks and replacements of speak attributes, applied as soon as a value is stored.
void CheckVersion(SpeakAttributes& values) {
    if (values.Version != "1.0" && values.Version != "1.1") throw MarkupError("Invalid Version");
}
void CheckEncodeType(SpeakAttributes& values) {
    if (!IsListed(CommonConstants::AudioFormats, values.EncodeType)) values.EncodeType = "pcm";
}
void CheckSampleRate(SpeakAttributes& values) {
    if (!IsListed(CommonConstants::SampleRates, values.SampleRate)) values.SampleRate = "16000";
}
void CheckEffect(SpeakAttributes& values) {
    if (!IsListed(CommonConstants::VoiceEffects, values.Effect)) values.Effect.clear();
}
void CheckBgm(SpeakAttributes& values) { values.BgmWav = CheckedWav(values.Bgm); }

struct SpeakAttributeRow {
    std::string_view name;
    std::string SpeakAttributes::*value;  // aliases share one
    void (*check)(SpeakAttributes&);      // may be null
    bool is_source;                       // audio data, bounded by the document only
};

constexpr SpeakAttributeRow kSpeakAttributeRows[] = {
    {"version", &SpeakAttributes::Version, CheckVersion, false},
    {"voice", &SpeakAttributes::Voice, nullptr, false},
    {"encodeType", &SpeakAttributes::EncodeType, CheckEncodeType, false},
    {"encode_type", &SpeakAttributes::EncodeType, CheckEncodeType, false},
    {"sampleRate", &SpeakAttributes::SampleRate, CheckSampleRate, false},
    {"sample_rate", &SpeakAttributes::SampleRate, CheckSampleRate, false},
    {"speech_rate", &SpeakAttributes::SpeechRate, nullptr, false},
    {"rate", &SpeakAttributes::SpeechRate, nullptr, false},
    {"pitch_rate", &SpeakAttributes::PitchRate, nullptr, false},
    {"pitch", &SpeakAttributes::PitchRate, nullptr, false},
    {"dash_rate", &SpeakAttributes::DashRate, nullptr, false},
    {"dash_pitch", &SpeakAttributes::DashPitch, nullptr, false},
    {"volume", &SpeakAttributes::Volume, nullptr, false},
    {"tts_rate", &SpeakAttributes::TtsRate, nullptr, false},
    {"ttsRate", &SpeakAttributes::TtsRate, nullptr, false},
    {"tts_pitch", &SpeakAttributes::TtsPitch, nullptr, false},
    {"ttsPitch", &SpeakAttributes::TtsPitch, nullptr, false},
    {"tts_norm", &SpeakAttributes::TtsNorm, nullptr, false},
    {"ttsNorm", &SpeakAttributes::TtsNorm, nullptr, false},
    {"effect", &SpeakAttributes::Effect, CheckEffect, false},
    {"effectValue", &SpeakAttributes::EffectValue, nullptr, false},
    {"effect_value", &SpeakAttributes::EffectValue, nullptr, false},
    {"bgm", &SpeakAttributes::Bgm, CheckBgm, true},
    {"backgroundMusicVolume", &SpeakAttributes::BgmVolume, nullptr, false},
    {"backgroundmusicvolume", &SpeakAttributes::BgmVolume, nullptr, false},
    {"breakmodel", &SpeakAttributes::BreakModel, nullptr, false},
};

const SpeakAttributeRow* FindSpeakAttribute(const std::string& name) {
    for (const SpeakAttributeRow& row : kSpeakAttributeRows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF

bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The offset after the blanks (space, tab, CR, LF) and byte-order marks, in any order, that may
// come before a document: editors, clients and templates put them there.
std::size_t SkipLeadingBlanks(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        if (IsLeadingBlank(text[start])) {
            ++start;
        } else if (text.substr(start, kByteOrderMark.size()) == kByteOrderMark) {
            start += kByteOrderMark.size();
        } else {
            break;
        }
    }
    return start;
}

// The document that a request holds: the request without the byte-order marks before its
// mark-up, which the parser would take as blanks and the text-only reading as characters. Its
// blanks stay, so that the parser's rows are those of the request (a mark takes no column).
std::string_view WithoutLeadingMarks(const std::string& text, std::string& storage) {
    const std::size_t start = SkipLeadingBlanks(text);
    std::size_t marks = 0;
    while (text.compare(marks, kByteOrderMark.size(), kByteOrderMark) == 0) {
        marks += kByteOrderMark.size();
    }
    const std::string_view lead = std::string_view(text).substr(marks, start - marks);
    if (lead.find('\xEF') == std::string_view::npos) return std::string_view(text).substr(marks);
    for (const char c : lead) {
        if (IsLeadingBlank(c)) storage += c;
    }
    storage.append(text, start, std::string::npos);
    return storage;
}

// After leading blanks and byte-order marks the text opens with mark-up: a comment, CDATA, a
// processing instruction or declaration, or a tag whose name starts with an ASCII letter or '_'.
// A '<' before a byte from 0x80 up opens no document, as Chinese texts write titles so (<三体>). A
// comment or declaration opens a document too, so what follows a prolog is read as one.
bool LooksLikeMarkup(std::string_view text) {
    const std::size_t start = SkipLeadingBlanks(text);
    if (start + 1 >= text.size() || static_cast<unsigned char>(text[start + 1]) >= 0x7F) {
        return false;
    }
    const MarkupSpan opening = ScanMarkup(text, start);
    if (opening.kind == MarkupKind::kNone) return false;
    // A '<' that nothing closes ("<and so on") opens no mark-up: it stays plain text, as do its
    // words. A text that opens as SSML is a document however it ends.
    const char* const first = text.data() + start;
    return opening.closed || PrefixEqualsIgnoreCase(first, "<speak") ||
           PrefixEqualsIgnoreCase(first, "<?xml");
}

// Refuses a processing instruction or declaration that the parser would end at a '>' inside it
// (it ends each at its first '>'): the parser would read the rest of it as text or as nodes of
// their own, such as what a document type declaration's subset holds.
void CheckParserReach(std::string_view text, std::size_t at, const MarkupSpan& markup) {
    const std::size_t first = text.find('>', at);
    if (first == std::string_view::npos || (markup.closed && first == markup.end - 1)) return;
    if (markup.kind == MarkupKind::kDeclaration) {
        throw MarkupError("Invalid Xml", "unreadable mark-up: '>' inside a declaration");
    }
    throw MarkupError("Invalid Xml",
                      markup.closed
                          ? "unreadable mark-up: '>' inside a processing instruction"
                          : "not well-formed XML: a processing instruction without its \"?>\"");
}

// Refuses a character reference "&#" whose digits (after an 'x', hexadecimal digits) are not
// followed by a ';' within `region`, text or a tag whose references the parser decodes. The parser
// takes everything up to the next ';' as the reference, wherever it is, and would lose what lies
// between, tags and words alike.
void CheckCharacterReferences(std::string_view region) {
    for (std::size_t at = region.find('&'); at != std::string_view::npos;) {
        const Reference reference = ReadReference(region, at);
        if (reference.kind == ReferenceKind::kUnended) {
            throw NotWellFormedXml("a character reference not ended by ';' after its digits");
        }
        at = region.find('&', reference.end);
    }
}

// Refuses a document whose element nesting or number of tags and attributes is beyond the
// limits, before the parser, which recurses once per nesting level, can see it, and one with a
// processing instruction, declaration or character reference that the parser would read past its
// end. The count is taken the way the parser reads tags, erring on the high side: it is never
// below what the parser builds up to the point where it stops. The parser ends an end tag and the
// node of a '<' that opens nothing at the first '>', so the count goes on from there: after an
// end tag with a quoted '>' the parser stops, and such a node is refused after the parse.
void CheckMarkupShape(std::string_view text) {
    std::size_t items = 0;
    int depth = 0;
    const auto count_item = [&items] {
        if (++items > SsmlLimits::kMaxMarkupItems) throw MarkupLimitError::TooManyItems();
    };
    std::size_t i = text.find('<');
    CheckCharacterReferences(text.substr(0, i));
    while (i < text.size()) {
        count_item();
        const MarkupSpan markup = ScanMarkup(text, i);
        switch (markup.kind) {
            case MarkupKind::kComment:
            case MarkupKind::kCData:
                i = markup.end;
                break;
            case MarkupKind::kProcessingInstruction:
            case MarkupKind::kDeclaration:
                CheckParserReach(text, i, markup);
                i = markup.end;
                break;
            case MarkupKind::kEndTag:
                if (depth > 0) --depth;
                i = PastOrEnd(text, ">", i + 1);
                break;
            case MarkupKind::kNone:
                i = PastOrEnd(text, ">", i + 1);
                break;
            case MarkupKind::kStartTag:
                for (std::size_t attributes = 1; attributes <= markup.equals; ++attributes) {
                    count_item();
                    if (attributes > SsmlLimits::kMaxAttributesPerElement) {
                        throw MarkupLimitError::TooManyAttributes();
                    }
                }
                if (markup.close == std::string_view::npos) return;  // the parser stops there
                if (text[markup.close - 1] != '/' && ++depth > SsmlLimits::kMaxElementDepth) {
                    throw MarkupLimitError::NestedTooDeeply();
                }
                CheckCharacterReferences(text.substr(i, markup.end - i));
                i = markup.end;
                break;
        }
        const std::size_t text_start = std::min(i, text.size());
        i = text.find('<', text_start);
        CheckCharacterReferences(text.substr(text_start, i - text_start));
    }
}

// The parser's error: its description (without its full stop, as it goes inside a line), and
// where it found it when it knows.
MarkupError ParserError(const TiXmlDocument& document) {
    std::string error = document.ErrorDesc();
    if (!error.empty() && error.back() == '.') error.pop_back();
    return document.ErrorRow() > 0
               ? NotWellFormedXml(error, document.ErrorRow(), document.ErrorCol())
               : NotWellFormedXml(error);
}

// Refuses a top-level node other than the speak element that holds words, which would
// otherwise be lost: text (CDATA), or an element with text inside it. Elements whose content is
// never spoken, comments and processing instructions pass; unknown nodes are checked as inside
// speak.
void CheckOutsideSpeak(const TiXmlNode& node) {
    switch (node.Type()) {
        case TiXmlNode::TINYXML_TEXT:
            if (node.ValueStr().find_first_not_of(" \t\r\n") != std::string::npos) {
                throw NotWellFormedXml("text outside the root element");
            }
            break;
        case TiXmlNode::TINYXML_ELEMENT:
            if (HoldsUnspokenContent(node.ValueStr())) break;
            for (const TiXmlNode* child = node.FirstChild(); child != nullptr;
                 child = child->NextSibling()) {
                if (child->Type() == TiXmlNode::TINYXML_UNKNOWN) {
                    CheckUnknownNode(*child, /*in_element=*/true);
                } else {
                    CheckOutsideSpeak(*child);
                }
            }
            break;
        case TiXmlNode::TINYXML_UNKNOWN:
            CheckUnknownNode(node, /*in_element=*/false);
            break;
        default:  // comments and the XML declaration
            break;
    }
}

// Parses and reads the parsed document `parsed` (the references of `resolved` read) into the
// processor.
void ReadParsed(TextProcessor& processor, const ResolvedDocument& resolved) {
    // Parsed as UTF-8 whatever the declaration says, so character references decode to UTF-8.
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument document;
    const std::string_view text = resolved.Text();
    const char* const stop = document.Parse(text.data(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) throw ParserError(document);
    // The parser ends quietly at text after the top-level nodes, which would then be lost.
    if (stop != nullptr && *stop != '\0') throw NotWellFormedXml("text outside the root element");

    const std::size_t segments_before = processor.Segments.size();
    bool speak_found = false;
    for (const TiXmlNode* node = document.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        const TiXmlElement* element = node->ToElement();
        if (element == nullptr || element->ValueStr() != "speak") continue;
        if (speak_found) throw MarkupError("Speak tag defined twice");
        speak_found = true;
        ParseSpeak(element, &processor);
    }
    if (!speak_found) throw MarkupError("Speak tag missing");
    if (processor.Segments.size() == segments_before) throw MarkupError("No valid speak fragments");
    for (const TiXmlNode* node = document.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        const TiXmlElement* element = node->ToElement();
        if (element == nullptr || element->ValueStr() != "speak") CheckOutsideSpeak(*node);
    }
}

// Reads a text that looks like a document (after any byte-order mark; it ends where the request's
// string ends), throwing MarkupError for anything that is not a readable one. The references it
// left out are named on standard error once it is read.
void ReadMarkup(TextProcessor& processor, std::string_view text) {
    if (text.size() > SsmlLimits::kMaxDocumentBytes) throw MarkupLimitError::DocumentTooLarge();
    // The parser would step over the end of a truncated UTF-8 sequence, and stops at a zero byte.
    if (!IsWellFormedText(text)) {
        throw NotWellFormedXml(text.find('\0') == std::string_view::npos ? "malformed UTF-8"
                                                                         : "a zero byte");
    }
    CheckMarkupShape(text);
    const ResolvedDocument resolved(text);
    try {
        ReadParsed(processor, resolved);
    } catch (MarkupError& error) {
        // Where the parser found it in the document it read, put back where it is as written.
        if (error.row() > 0) {
            const auto [row, column] = resolved.OriginalPlace(error.row(), error.column());
            error.MoveTo(row, column);
        }
        throw;
    }
    for (const std::string& line : resolved.LeftOut().Lines()) SayMarkupLine(line);
}

}  // namespace

void SetSpeakAttributes(TextProcessor& processor, const SpeakAttributes& values) {
    const auto set_if_given = [](std::string& setting, const std::string& value) {
        if (!value.empty()) setting = value;
    };
    set_if_given(processor.Voice, values.Voice);
    processor.EncodeType = values.EncodeType;
    processor.SpeakSampleRate = values.SampleRate;
    processor.SpeechRate = values.SpeechRate;
    processor.PitchRate = values.PitchRate;
    set_if_given(processor.DashRate, values.DashRate);
    set_if_given(processor.DashPitch, values.DashPitch);
    processor.SpeakVolume = values.Volume;
    set_if_given(processor.TtsRate, values.TtsRate);
    set_if_given(processor.TtsPitch, values.TtsPitch);
    set_if_given(processor.TtsNorm, values.TtsNorm);
    processor.Effect = values.Effect;
    processor.EffectValue = values.EffectValue;
    processor.Bgm = values.Bgm;
    processor.BgmDataSize = values.BgmWav.DataSize;
    processor.BgmSampleRate = values.BgmWav.SampleRate;
    processor.BgmSampleWidth = values.BgmWav.SampleWidth;
    processor.BgmVolume = values.BgmVolume;
    processor.BreakModel = values.BreakModel;
}

void ParseSpeak(const TiXmlElement* speak, TextProcessor* processor) {
    if (speak == nullptr || processor == nullptr) throw MarkupError("Null Input");

    SpeakAttributes values;
    for (const TiXmlAttribute* attribute = speak->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        const SpeakAttributeRow* row = FindSpeakAttribute(attribute->NameTStr());
        if (row == nullptr) continue;
        StoreAttribute(values.*row->value,
                       row->is_source ? SourceValue(*attribute) : AttributeValue(*attribute));
        if (row->check != nullptr) row->check(values);
    }

    SsmlWalk walk(*processor);
    ParseElement(*speak, walk, "speak", SsmlContent::kInAny, SsmlState(), /*skip=*/false);
    SetSpeakAttributes(*processor, values);
}

std::optional<std::string> ParseRequestText(TextProcessor& processor, const std::string& text) {
    // Most requests are plain text: decided here, without the cost of a thrown refusal.
    if (!LooksLikeMarkup(text)) {
        processor.ParsePlainText(text);
        return std::string("Not Xml");
    }
    std::string storage;
    const std::string_view document = WithoutLeadingMarks(text, storage);
    const std::size_t segments_before = processor.Segments.size();
    try {
        ReadMarkup(processor, document);
        return std::nullopt;
    } catch (const MarkupError& error) {
        // A document refused part-way leaves nothing behind: its text comes once, without tags.
        processor.Segments.erase(processor.Segments.begin() + segments_before,
                                 processor.Segments.end());
        SayMarkupLine("SSML document refused: " + error.reason() +
                      "; reading its text without tags");
        LeftOutReferences left_out;
        processor.ParsePlainText(MarkupTextOnly(document, &left_out));
        for (const std::string& line : left_out.Lines()) SayMarkupLine(line);
        return std::string(error.what());
    }
}
