#include "markup/ssml_reader.h"

#include <tinyxml.h>

#include <string_view>

#include "common/constants.h"
#include "common/messages.h"
#include "common/text_convert.h"
#include "markup/ssml_elements.h"
#include "markup/ssml_limits.h"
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

// The text after a leading byte-order mark, which some editors and clients put before a document.
std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return text;
}

// After leading blanks (U+0020 only) the text opens like an SSML document. The text ends where
// a request's string ends, so its data is zero-terminated.
bool LooksLikeMarkup(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    const char* opening = text.data() + start;
    return PrefixEqualsIgnoreCase(opening, "<speak") || PrefixEqualsIgnoreCase(opening, "<?xml");
}

// Refuses a document whose element nesting or number of tags and attributes is beyond the
// limits, before the parser, which recurses once per nesting level, can see it. The count is
// taken the way the parser reads tags, erring on the high side: it is never below what the
// parser builds up to the point where it stops.
void CheckMarkupShape(std::string_view text) {
    std::size_t items = 0;
    int depth = 0;
    const auto count_item = [&items] {
        if (++items > SsmlLimits::kMaxMarkupItems) throw MarkupLimitError::TooManyItems();
    };
    std::size_t i = text.find('<');
    while (i < text.size()) {
        count_item();
        const std::string_view tag = text.substr(i);
        if (tag.substr(0, 4) == "<!--") {
            i = PastOrEnd(text, "-->", i + 4);
        } else if (tag.substr(0, 9) == "<![CDATA[") {
            i = PastOrEnd(text, "]]>", i + 9);
        } else if (tag.size() > 1 && tag[1] == '/') {
            if (depth > 0) --depth;
            i = PastOrEnd(text, ">", i + 2);
        } else if (tag.size() < 2 || !StartsElementName(tag[1])) {
            i = PastOrEnd(text, ">", i + 1);  // declarations, processing instructions, stray '<'
        } else {
            // A start tag runs to the first '>' outside quoted values.
            const TagScan scan = ScanTag(text, i + 1);
            for (std::size_t attributes = 1; attributes <= scan.equals; ++attributes) {
                count_item();
                if (attributes > SsmlLimits::kMaxAttributesPerElement) {
                    throw MarkupLimitError::TooManyAttributes();
                }
            }
            if (scan.close == std::string_view::npos) return;  // the parser stops there
            if (text[scan.close - 1] != '/' && ++depth > SsmlLimits::kMaxElementDepth) {
                throw MarkupLimitError::NestedTooDeeply();
            }
            i = scan.close + 1;
        }
        i = text.find('<', i);
    }
}

// The parser's description of its error (without its full stop, as it goes inside a line), with
// where it found it when it knows.
std::string ParserError(const TiXmlDocument& document) {
    std::string error = document.ErrorDesc();
    if (!error.empty() && error.back() == '.') error.pop_back();
    if (document.ErrorRow() > 0) {
        error += " (row " + std::to_string(document.ErrorRow()) + ", column " +
                 std::to_string(document.ErrorCol()) + ")";
    }
    return error;
}

// Parses and reads a text that looks like a document (after any byte-order mark; it ends where
// the request's string ends), throwing MarkupError for anything that is not a readable one.
void ReadMarkup(TextProcessor& processor, std::string_view text) {
    if (text.size() > SsmlLimits::kMaxDocumentBytes) throw MarkupLimitError::DocumentTooLarge();
    // The parser would step over the end of a truncated UTF-8 sequence, and stops at a zero byte.
    if (!IsWellFormedText(text)) {
        throw NotWellFormedXml(text.find('\0') == std::string_view::npos ? "malformed UTF-8"
                                                                         : "a zero byte");
    }
    CheckMarkupShape(text);

    // Parsed as UTF-8 whatever the declaration says, so character references decode to UTF-8.
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument document;
    const char* const stop = document.Parse(text.data(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) throw NotWellFormedXml(ParserError(document));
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
    const std::string_view document = WithoutByteOrderMark(text);
    // Most requests are plain text: decided here, without the cost of a thrown refusal.
    if (!LooksLikeMarkup(document)) {
        processor.ParsePlainText(text);
        return std::string("Not Xml");
    }
    const std::size_t segments_before = processor.Segments.size();
    // A document refused part-way leaves nothing behind: its text comes once, as plain text.
    const auto drop_partial_reading = [&processor, segments_before] {
        processor.Segments.erase(processor.Segments.begin() + segments_before,
                                 processor.Segments.end());
    };
    try {
        ReadMarkup(processor, document);
        return std::nullopt;
    } catch (const MarkupTextOnlyError& error) {
        drop_partial_reading();
        PrintErrLine("SSML document refused: " + error.reason() +
                     "; reading its text without tags");
        processor.ParsePlainText(MarkupTextOnly(document));
        return std::string(error.what());
    } catch (const MarkupError& error) {
        drop_partial_reading();
        processor.ParsePlainText(text);
        return std::string(error.what());
    }
}
