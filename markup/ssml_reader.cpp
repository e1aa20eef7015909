#include "markup/ssml_reader.h"

#include <tinyxml.h>

#include <algorithm>
#include <string_view>

#include "common/constants.h"
#include "common/reading_form.h"
#include "common/text_convert.h"
#include "markup/plain_markup.h"
#include "markup/ssml_elements.h"
#include "markup/ssml_limits.h"
#include "markup/ssml_references.h"
#include "markup/ssml_text.h"
#include "markup/ssml_values.h"
#include "markup/subtitle_tags.h"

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

// The offset after the blanks (space, tab, CR, LF), byte-order marks and other invisible format
// characters (IgnorableLength: joiners, bidi marks, ...), in any order, from `start`: editors,
// clients, templates and copies from web pages put them before a document and between its
// prolog's items, where nobody sees them.
std::size_t SkipLeadingBlanks(std::string_view text, std::size_t start) {
    while (start < text.size()) {
        if (IsLeadingBlank(text[start])) {
            ++start;
        } else if (const std::size_t format = IgnorableLength(text, start); format > 0) {
            start += format;
        } else {
            break;
        }
    }
    return start;
}

// The document that a request holds: the request without the byte-order marks before its
// mark-up, which the parser would take as blanks and the text-only reading as characters. Its
// blanks and other format characters (which ResolvedDocument gives the parser as blanks) stay,
// so that the parser's rows and columns are those of the request (a mark takes no column).
std::string_view WithoutLeadingMarks(const std::string& text, std::string& storage) {
    const std::size_t start = SkipLeadingBlanks(text, 0);
    std::size_t marks = 0;
    while (text.compare(marks, kByteOrderMark.size(), kByteOrderMark) == 0) {
        marks += kByteOrderMark.size();
    }
    const std::string_view lead = std::string_view(text).substr(marks, start - marks);
    if (lead.find(kByteOrderMark) == std::string_view::npos) {
        return std::string_view(text).substr(marks);
    }
    for (std::size_t at = 0; at < lead.size();) {
        if (lead.compare(at, kByteOrderMark.size(), kByteOrderMark) == 0) {
            at += kByteOrderMark.size();
        } else {
            storage += lead[at++];
        }
    }
    storage.append(text, start, std::string::npos);
    return storage;
}

// Whether the '<' at `at` opens SSML: "<?xml", or "<speak" and a blank, '>' or '/' (so that
// "<speakers" opens nothing), ASCII case ignored.
bool OpensSsml(const std::string& text, std::size_t at) {
    const char* const first = text.c_str() + at;
    if (PrefixEqualsIgnoreCase(first, "<?xml")) return true;
    if (!PrefixEqualsIgnoreCase(first, "<speak")) return false;
    const std::size_t after = at + 6;
    return after < text.size() &&
           (IsLeadingBlank(text[after]) || text[after] == '>' || text[after] == '/');
}

// Whether the parser, which ends a processing instruction or declaration at its first '>', ends the
// one whose '<' is at `at` elsewhere than ScanMarkup finds its end (`markup`).
bool ParserEndsElsewhere(std::string_view text, std::size_t at, const MarkupSpan& markup) {
    const std::size_t first = text.find('>', at);
    return first != std::string_view::npos && !(markup.closed && first == markup.end - 1);
}

// Whether SSML opens anywhere at or after `from`.
bool HoldsSsmlOpening(const std::string& text, std::size_t from) {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (OpensSsml(text, at)) return true;
    }
    return false;
}

// A text is a document when, after its prolog (blanks, byte-order marks, comments, processing
// instructions and declarations such as a DOCTYPE, each as far as ScanMarkup reaches), it opens
// with SSML (OpensSsml). Any other text is plain, whatever '<' it holds: an IRC log's "<bob> hi",
// a licence's "<year>", "<Ctrl>+<C>". A text whose prolog holds an item left open (never closed, a
// processing instruction or declaration that the parser would end elsewhere, or a declaration that
// holds a '<' outside its quoted values and subset) is a document when SSML opens anywhere after
// that item: its writer forgot to close a comment before "<speak>", and its text is read without
// tags.
bool IsDocument(const std::string& text) {
    for (std::size_t at = SkipLeadingBlanks(text, 0);;) {
        if (OpensSsml(text, at)) return true;
        const MarkupKind kind = ClassifyMarkup(text, at);
        if (kind != MarkupKind::kComment && kind != MarkupKind::kProcessingInstruction &&
            kind != MarkupKind::kDeclaration) {
            return false;
        }
        const MarkupSpan item = ScanMarkup(text, at);
        const bool left_open =
            !item.closed || (kind != MarkupKind::kComment && ParserEndsElsewhere(text, at, item)) ||
            (kind == MarkupKind::kDeclaration &&
             (item.close == std::string_view::npos || item.less != std::string_view::npos));
        if (left_open) return HoldsSsmlOpening(text, at + 1);
        at = SkipLeadingBlanks(text, item.end);
    }
}

// Refuses a processing instruction or declaration that the parser would end at a '>' inside it
// (it ends each at its first '>'): the parser would read the rest of it as text or as nodes of
// their own, such as what a document type declaration's subset holds.
void CheckParserReach(std::string_view text, std::size_t at, const MarkupSpan& markup) {
    if (!ParserEndsElsewhere(text, at, markup)) return;
    if (markup.kind == MarkupKind::kDeclaration) {
        throw MarkupError("Invalid Xml", "unreadable mark-up: '>' inside a declaration");
    }
    throw MarkupError("Invalid Xml",
                      markup.closed
                          ? "unreadable mark-up: '>' inside a processing instruction"
                          : "not well-formed XML: a processing instruction without its \"?>\"");
}

// Refuses an XML declaration ("<?xml", case ignored, as the parser finds one) whose settings the
// parser cannot read to its "?>": a setting whose name begins with "version", "encoding" or
// "standalone" is read as an attribute, and one without its '=', with a quoted value not closed
// before the "?>" or a quote in a value without quotes ends the parse there without an error, so
// that all after the declaration would be lost. `markup` is the declaration's reach, which
// CheckParserReach found ending at its first '>'.
void CheckXmlDeclaration(std::string_view text, std::size_t at, const MarkupSpan& markup) {
    const auto starts_with = [&](std::size_t i, std::string_view prefix) {
        return text.size() - i >= prefix.size() &&
               std::equal(
                   prefix.begin(), prefix.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                   [](char p, char c) { return p == ((c >= 'A' && c <= 'Z') ? c + 32 : c); });
    };
    if (!starts_with(at, "<?xml")) return;
    const std::size_t end = markup.closed ? markup.end - 2 : text.size();  // at its "?>"
    const auto is_name = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    const auto unreadable = [] {
        return NotWellFormedXml("an XML declaration whose settings the parser cannot read");
    };
    for (std::size_t i = at + 5; i < end;) {
        i = SkipParserBlanks(text, i);
        if (i >= end) break;
        const bool setting =
            starts_with(i, "version") || starts_with(i, "encoding") || starts_with(i, "standalone");
        if (!setting) {
            // Anything else is passed over, up to a blank.
            while (i < end && SkipParserBlanks(text, i) == i) ++i;
            continue;
        }
        while (i < end && is_name(text[i])) ++i;
        i = SkipParserBlanks(text, i);
        if (i >= end || text[i] != '=') throw unreadable();
        i = SkipParserBlanks(text, i + 1);
        if (i < end && (text[i] == '"' || text[i] == '\'')) {
            const std::size_t close = text.find(text[i], i + 1);
            if (close >= end) throw unreadable();
            i = close + 1;
            continue;
        }
        for (; i < end && SkipParserBlanks(text, i) == i && text[i] != '/'; ++i) {
            if (text[i] == '"' || text[i] == '\'') throw unreadable();
        }
    }
}

// Refuses a document whose element nesting or number of tags and attributes is beyond the
// limits, before the parser, which recurses once per nesting level, can see it, and one with a
// processing instruction or declaration that the parser would read past its end. The count is taken
// the way the parser reads tags, erring on the high side: it is never below what the parser builds
// up to the point where it stops. The parser ends an end tag and the node of a '<' that opens
// nothing at the first '>', so the count goes on from there: after an end tag with a quoted '>' the
// parser stops, and such a node is refused after the parse.
void CheckMarkupShape(std::string_view text) {
    std::size_t items = 0;
    int depth = 0;
    const auto count_item = [&items] {
        if (++items > SsmlLimits::kMaxMarkupItems) throw MarkupLimitError::TooManyItems();
    };
    std::size_t i = text.find('<');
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
                if (markup.kind == MarkupKind::kProcessingInstruction) {
                    CheckXmlDeclaration(text, i, markup);
                }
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
                i = markup.end;
                break;
        }
        i = text.find('<', std::min(i, text.size()));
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

// Plain text, or a refused document's text without tags, as the front end reads it
// (MakeReadableText): in its reading form, without the bytes that are not UTF-8, which are named,
// and without the symbols that mark plain text up (plain_markup.h).
void ReadPlainText(TextProcessor& processor, const std::string& text) {
    std::string form;
    std::string not_utf8;
    const bool changed = MakeReadableText(text, form, not_utf8);
    if (!not_utf8.empty()) SayMarkupLine("not UTF-8:" + not_utf8 + " left out of the text");
    processor.ParsePlainText(WithoutPlainTextMarkup(changed ? form : text));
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
    walk.Finish();
    SetSpeakAttributes(*processor, values);
}

std::optional<std::string> ParseRequestText(TextProcessor& processor, const std::string& text) {
    // Most requests are plain text: decided here, without the cost of a thrown refusal.
    if (!IsDocument(text)) {
        // Subtitles keep their formatting tags in plain text; a document's text has none.
        std::string untagged;
        ReadPlainText(processor, WithoutSubtitleTags(text, untagged) ? untagged : text);
        return std::string("Not Xml");
    }
    std::string storage;
    const std::string_view document = WithoutLeadingMarks(text, storage);
    const std::size_t segments_before = processor.Segments.size();
    const std::size_t say_as_before = processor.UnknownSayAs.size();
    try {
        ReadMarkup(processor, document);
        for (std::size_t i = say_as_before; i < processor.UnknownSayAs.size(); ++i) {
            SayMarkupLine("SSML say-as class \"" + processor.UnknownSayAs[i] +
                          "\" is not one this reader knows: its text is read as written");
        }
        return std::nullopt;
    } catch (const MarkupError& error) {
        // A document refused part-way leaves nothing behind: its text comes once, without tags.
        processor.Segments.erase(processor.Segments.begin() + segments_before,
                                 processor.Segments.end());
        processor.UnknownSayAs.resize(say_as_before);
        SayMarkupLine("SSML document refused: " + error.reason() +
                      "; reading its text without tags");
        LeftOutReferences left_out;
        ReadPlainText(processor, MarkupTextOnly(document, &left_out));
        for (const std::string& line : left_out.Lines()) SayMarkupLine(line);
        return std::string(error.what());
    }
}
