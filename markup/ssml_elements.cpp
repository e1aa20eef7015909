#include "markup/ssml_elements.h"

#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/constants.h"
#include "common/reading_form.h"
#include "common/text_convert.h"
#include "markup/ssml_limits.h"
#include "markup/ssml_values.h"

using namespace SsmlContent;
using CommonConstants::kActionPlayAudio;
using CommonConstants::kActionPronounce;
using CommonConstants::kActionSpeak;

namespace {

// Bytes that a segment holds besides its own texts: the record and the texts of its state.
std::size_t StateBytes(const SsmlState& state) {
    return sizeof(TextSegment) + state.Phoneme.size() + state.Role.size() +
           state.SayAs.InterpretAs.size() + state.SayAs.Format.size() + state.SayAs.Detail.size() +
           state.Audio.Source.size() + state.Audio.AudioSpareText.size() + state.Vhml.size() +
           state.FP_MASK.size();
}

// TextProcessor::AddText opens a segment only at a script run of more than 40 UTF-16 units (so
// of at least 41 bytes), plus at most one for the short runs collected at the end.
std::size_t MaxTextSegments(const TextProcessor& processor, const std::string& text) {
    return processor.SplitScripts ? text.size() / 41 + 1 : 1;
}

const std::string& CheckedText(const std::string& text) {
    // The document's bytes were checked before the parse: only a reference can make them bad.
    if (!IsWellFormedText(text)) {
        throw NotWellFormedXml("a character reference that is not allowed");
    }
    return text;
}

std::string_view CheckedValue(const TiXmlAttribute& attribute, std::size_t limit) {
    const std::string& value = attribute.ValueStr();
    if (value.size() > limit) throw MarkupLimitError::AttributeTooLong(attribute.NameTStr(), limit);
    return CheckedText(value);
}

MarkupError MissingAttribute(std::string_view element, std::string_view attribute) {
    return MarkupError(std::string(element) + " tag missing required attribute " +
                       std::string(attribute));
}

// An element's attributes in document order.
class Attributes {
  public:
    explicit Attributes(const TiXmlElement& element) : first_(element.FirstAttribute()) {}

    class Iterator {
      public:
        explicit Iterator(const TiXmlAttribute* at) : at_(at) {}
        const TiXmlAttribute& operator*() const { return *at_; }
        Iterator& operator++() {
            at_ = at_->Next();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

      private:
        const TiXmlAttribute* at_;
    };
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(nullptr); }

  private:
    const TiXmlAttribute* first_;
};

// The audio fields of a state that no source has set.
void ClearAudioSource(AudioSettings& audio) {
    audio.Source.clear();
    audio.DataSize = 0;
    audio.SampleRate = 0;
    audio.ClipBegin = kUnsetValue;
    audio.ClipEnd = kUnsetValue;
    audio.AudioSpareA = 1;
    audio.AudioSpareB = 0;
}

void SetAudioSource(AudioSettings& audio, std::string source, const WavInfo& wav) {
    audio.Source = std::move(source);
    audio.DataSize = wav.DataSize;
    audio.SampleRate = wav.SampleRate;
    audio.SampleWidth = wav.SampleWidth;
}

void ParseAudio(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                bool skip) {
    SsmlState state = inherited;
    std::string source, source_type, clip_begin, clip_end, text, encode_type;
    WavInfo wav;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        const std::string& name = attribute.NameTStr();
        if (name == "src") {
            StoreAttribute(source, SourceValue(attribute));
            wav = CheckedWav(source);
        } else if (name == "srcType") {
            StoreAttribute(source_type, AttributeValue(attribute));
            if (source_type != "stream") throw MarkupError("Invalid audio source type");
        } else if (name == "presil" || name == "clipBegin") {
            StoreAttribute(clip_begin, AttributeValue(attribute));
        } else if (name == "postsil" || name == "clipEnd") {
            StoreAttribute(clip_end, AttributeValue(attribute));
        } else if (name == "text") {
            StoreAttribute(text, AttributeValue(attribute));
        } else if (name == "encodeType") {
            StoreAttribute(encode_type, AttributeValue(attribute));
            AsciiLowerInPlace(encode_type);
            if (encode_type != "wav") throw MarkupError("Invalid audio source encode");
        }
    }

    // A source was checked when it was met, so a non-empty one is a valid recording.
    if (!source.empty()) {
        state.Action = kActionPlayAudio;
        SetAudioSource(state.Audio, std::move(source), wav);
        state.Audio.ClipBegin = ParseClipTime(clip_begin);
        state.Audio.ClipEnd = ParseClipTime(clip_end);
        state.Audio.AudioSpareB = 0;
    } else {
        state.Action = kActionSpeak;
        ClearAudioSource(state.Audio);
    }
    // The "text" value wins over the content, which is then not even checked.
    if (text.empty() && element.FirstChild() != nullptr) {
        ParseElement(element, walk, "audio", kInAudio, state, skip);
    } else {
        walk.AddChildText(text, state, skip);
        walk.Flush();
    }
}

void ParseSoundEvent(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                     bool skip) {
    SsmlState state = inherited;
    std::string source;
    WavInfo wav;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        if (attribute.NameTStr() == "src") {
            StoreAttribute(source, SourceValue(attribute));
            wav = CheckedWav(source);
        }
    }
    if (!source.empty()) {
        state.Action = kActionPlayAudio;
        SetAudioSource(state.Audio, std::move(source), wav);
        walk.AddAudio(state, skip);
    } else {
        ClearAudioSource(state.Audio);
    }
    ParseElement(element, walk, "soundEvent", kNothing, state, /*skip=*/true);
}

void ParseBreak(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                bool skip) {
    SsmlState state = inherited;
    std::string time, strength;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        const std::string& name = attribute.NameTStr();
        if (name == "time") {
            StoreAttribute(time, AttributeValue(attribute));
        } else if (name == "strength") {
            StoreAttribute(strength, AttributeValue(attribute));
        }
    }
    // A time wins over a strength; the strength "none" asks for no break at all (a break of no
    // time, which ends no sentence).
    if (time.empty() && strength == "none") {
        state.Duration = 0;
    } else if (time.empty()) {
        state.Duration = 1000;
    } else {
        const int32_t ms = ParseTimeMs(time);
        state.Duration = ms == kUnsetValue ? kUnsetValue : std::clamp(ms, 0, 10000);
    }
    walk.AddSilence(state, skip);
    ParseElement(element, walk, "break", kNothing, state, /*skip=*/true);
}

// A start mark before and after the content; a start next to one of its kind collapses into it.
void ParseSentenceOrParagraph(const TiXmlElement& element, SsmlWalk& walk,
                              const SsmlState& inherited, bool skip, bool paragraph) {
    const auto add_start = [&] {
        paragraph ? walk.AddParagraphStart(skip) : walk.AddSentenceStart(skip);
    };
    add_start();
    ParseElement(element, walk, paragraph ? "p" : "s", paragraph ? kInParagraph : kInSentence,
                 inherited, skip);
    add_start();
}

void ParseParagraph(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                    bool skip) {
    ParseSentenceOrParagraph(element, walk, inherited, skip, /*paragraph=*/true);
}

void ParseSentence(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                   bool skip) {
    ParseSentenceOrParagraph(element, walk, inherited, skip, /*paragraph=*/false);
}

void ParseWord(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited, bool skip) {
    SsmlState state = inherited;
    std::string role;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        if (attribute.NameTStr() == "role") StoreAttribute(role, AttributeValue(attribute));
    }
    state.Role = std::move(role);
    state.Action = kActionPronounce;
    ParseElement(element, walk, "w", kInWord, state, skip);
}

void ParsePhoneme(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                  bool skip) {
    SsmlState state = inherited;
    std::string alphabet, phones;  // the alphabet is accepted and not used
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        const std::string& name = attribute.NameTStr();
        if (name == "alphabet") {
            StoreAttribute(alphabet, AttributeValue(attribute));
        } else if (name == "ph") {
            StoreAttribute(phones, AttributeValue(attribute));
        }
    }
    if (phones.empty()) throw MissingAttribute("phoneme", "ph");
    // A reading, as its writer saw it, like the text it is read for.
    state.Phoneme = ReadingForm(phones);
    state.Action = kActionPronounce;
    ParseElement(element, walk, "phoneme", kInWord, state, skip);
}

void ParseSub(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited, bool skip) {
    std::string alias;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        if (attribute.NameTStr() == "alias") StoreAttribute(alias, AttributeValue(attribute));
    }
    if (alias.empty()) throw MissingAttribute("sub", "alias");
    walk.AddLiteralText(alias, inherited, skip);
    // The alias replaces the content, which is checked but never spoken.
    ParseElement(element, walk, "sub", kInWord, inherited, /*skip=*/true);
}

void ParseSayAs(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                bool skip) {
    SsmlState state = inherited;
    SayAsSettings say_as;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        const std::string& name = attribute.NameTStr();
        if (name == "interpret-as") {
            StoreAttribute(say_as.InterpretAs, AttributeValue(attribute));
        } else if (name == "format") {
            StoreAttribute(say_as.Format, AttributeValue(attribute));
        } else if (name == "detail") {
            StoreAttribute(say_as.Detail, AttributeValue(attribute));
        }
    }
    if (say_as.InterpretAs.empty()) throw MissingAttribute("say-as", "interpret-as");
    if (CommonConstants::SayAsClasses.Find(say_as.InterpretAs) ==
        CommonConstants::StringTable::kNotFound) {
        // A class no reading is known for ("spell-out", "verbatim", "CARDINAL") asks for nothing
        // this reader can do: its text is read as an element of no known kind is, and the rest
        // of the document keeps its mark-up.
        if (!skip) walk.RecordUnknownSayAs(say_as.InterpretAs);
        ParseElement(element, walk, "say-as", kInWord, inherited, skip, /*ends_text=*/false);
        return;
    }
    state.SayAs = std::move(say_as);
    walk.Flush();
    ParseElement(element, walk, "say-as", kInWord, state, skip);
}

void ParseVhml(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited, bool skip) {
    SsmlState state = inherited;
    std::string source;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        if (attribute.NameTStr() == "src") StoreAttribute(source, AttributeValue(attribute));
    }
    state.Vhml = std::move(source);
    walk.AddVhmlMark(state, skip);
    ParseElement(element, walk, "vhml", kNothing, state, /*skip=*/true);
}

void ParseVoice(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                bool skip) {
    std::string name;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        if (attribute.NameTStr() == "name") StoreAttribute(name, AttributeValue(attribute));
    }
    ParseElement(element, walk, "voice", kInAny, inherited, skip);
    // Set after the content, so that the last voice element to end wins.
    walk.SetVoice(name, skip);
}

void ParseProsody(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                  bool skip) {
    SsmlState state = inherited;
    std::string pitch, rate, volume;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        const std::string& name = attribute.NameTStr();
        if (name == "pitch") {
            StoreAttribute(pitch, AttributeValue(attribute));
        } else if (name == "rate") {
            StoreAttribute(rate, AttributeValue(attribute));
        } else if (name == "volume") {
            StoreAttribute(volume, AttributeValue(attribute));
        }
    }
    // Factors not given stay as inherited, with their flags.
    ProsodySettings& prosody = state.Prosody;
    if (!pitch.empty()) {
        prosody.Pitch = ParsePercent(pitch);
        prosody.PitchSet = true;
    }
    if (!rate.empty()) {
        prosody.Rate = ParseRatePercent(rate);
        prosody.RateSet = true;
    }
    if (!volume.empty()) {
        prosody.Volume = ParsePercent(volume);
        prosody.VolumeSet = true;
    }
    walk.AddStateMark(state, skip);
    ParseElement(element, walk, "prosody", kInAny, state, skip);
}

void ParseEmotion(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited,
                  bool skip) {
    SsmlState state = inherited;
    std::string category_name, intensity;
    int32_t category = 1;  // neutral, also for a name that is not known
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        const std::string& name = attribute.NameTStr();
        if (name == "category") {
            StoreAttribute(category_name, AttributeValue(attribute));
            AsciiLowerInPlace(category_name);
            const int position = CommonConstants::EmotionNames.Find(category_name);
            if (position != CommonConstants::StringTable::kNotFound) category = position + 1;
        } else if (name == "intensity") {
            StoreAttribute(intensity, AttributeValue(attribute));
        }
    }
    state.Emotion.Category = category;
    state.Emotion.Intensity =
        intensity.empty() ? 1.0f : std::clamp(LeadingDecimal(intensity), 0.01f, 2.0f);
    walk.AddEmotionMark(state, skip);
    ParseElement(element, walk, "emotion", kInAny, state, skip);
}

void ParseFp(const TiXmlElement& element, SsmlWalk& walk, const SsmlState& inherited, bool skip) {
    SsmlState state = inherited;
    std::string mask;
    for (const TiXmlAttribute& attribute : Attributes(element)) {
        if (attribute.NameTStr() == "mask") StoreAttribute(mask, AttributeValue(attribute));
    }
    state.FP = true;
    state.FP_MASK = mask.empty() ? "null" : std::move(mask);
    walk.AddStateMark(state, skip);
    ParseElement(element, walk, "fp", kInAny, state, skip);
}

void ParseChildElement(const TiXmlElement& child, SsmlWalk& walk, std::string_view parent_name,
                       uint32_t content_mask, const SsmlState& state, bool skip) {
    const std::string& name = child.ValueStr();
    const int position = CommonConstants::SsmlTagNames.Find(name);
    if (position == CommonConstants::StringTable::kNotFound) {
        walk.RecordUnknownTag(name);
        // The text inside mark-up that has no handler (emphasis, lang, a vendor's element) is
        // still spoken, as if the element were not there.
        if (!HoldsUnspokenContent(name)) {
            ParseElement(child, walk, parent_name, content_mask, state, skip, /*ends_text=*/false);
        }
        return;
    }
    const SsmlTagHandler& handler = SsmlTagHandlers[position];
    CheckElementAllowed(content_mask, handler.bit, handler.name);
    // A known element parts the text before it from its own, and the walk of its content ends
    // its own; say-as decides for itself, as one of an unknown class changes nothing.
    if (handler.bit != kSayAs) walk.Flush();
    handler.parse(child, walk, state, skip);
}

}  // namespace

const std::array<SsmlTagHandler, 14> SsmlTagHandlers = {{
    {"audio", kAudio, ParseAudio},
    {"soundEvent", kSoundEvent, ParseSoundEvent},
    {"break", kBreak, ParseBreak},
    {"p", kParagraph, ParseParagraph},
    {"s", kSentence, ParseSentence},
    {"w", kWord, ParseWord},
    {"phoneme", kPhoneme, ParsePhoneme},
    {"sub", kSub, ParseSub},
    {"say-as", kSayAs, ParseSayAs},
    {"vhml", kVhml, ParseVhml},
    {"voice", kVoice, ParseVoice},
    {"prosody", kProsody, ParseProsody},
    {"emotion", kEmotion, ParseEmotion},
    {"fp", kFp, ParseFp},
}};

bool HoldsUnspokenContent(const std::string& name) {
    return name == "desc" || name == "lexicon" || name == "meta" || name == "metadata";
}

void CheckUnknownNode(const TiXmlNode& node, bool in_element) {
    // The parser makes an unknown node of what follows a '<' up to the first '>'; the checks
    // before the parse made sure that a processing instruction or declaration ends there.
    const std::string& value = node.ValueStr();
    if (!value.empty() && value[0] == '?') return;  // a processing instruction
    if (!value.empty() && value[0] == '!') {
        if (in_element) {
            throw NotWellFormedXml("a declaration inside an element", node.Row(), node.Column());
        }
        return;
    }
    throw NotWellFormedXml("a '<' that opens no tag", node.Row(), node.Column());
}

void CheckElementAllowed(uint32_t parent_mask, uint32_t bit, std::string_view name) {
    if ((parent_mask & bit) == 0) throw MarkupError("Invalid Element: " + std::string(name));
}

void ParseElement(const TiXmlElement& element, SsmlWalk& walk, std::string_view element_name,
                  uint32_t content_mask, const SsmlState& state, bool skip, bool ends_text) {
    const TiXmlNode* const first = element.FirstChild();
    if (first == nullptr) return;
    const SsmlWalk::Level level(walk);
    for (const TiXmlNode* child = first; child != nullptr; child = child->NextSibling()) {
        switch (child->Type()) {
            case TiXmlNode::TINYXML_ELEMENT:
                ParseChildElement(*child->ToElement(), walk, element_name, content_mask, state,
                                  skip);
                break;
            case TiXmlNode::TINYXML_TEXT:  // CDATA included
                CheckElementAllowed(content_mask, kText, element_name);
                walk.AddChildText(CheckedText(child->ValueStr()), state, skip);
                break;
            case TiXmlNode::TINYXML_UNKNOWN:
                CheckUnknownNode(*child, /*in_element=*/true);
                break;
            default:  // comments and the XML declaration
                break;
        }
    }
    // The walk of a known element's content, or of the speak element's, adds the text it held
    // while its state lives; that of an element of no known kind leaves it to go on.
    if (ends_text) walk.Flush();
}

std::string_view AttributeValue(const TiXmlAttribute& attribute) {
    return CheckedValue(attribute, SsmlLimits::kMaxAttributeBytes);
}

std::string_view SourceValue(const TiXmlAttribute& attribute) {
    return CheckedValue(attribute, SsmlLimits::kMaxDocumentBytes);
}

WavInfo CheckedWav(const std::string& base64) {
    const std::optional<WavInfo> wav = CheckWavBase64(base64);
    if (!wav) throw MarkupError("bad bgm format");
    return *wav;
}

// The walk and its budget.

SsmlWalk::SsmlWalk(TextProcessor& processor) : SsmlWalk(processor, SsmlLimits::kMaxSegmentBytes) {}

SsmlWalk::SsmlWalk(TextProcessor& processor, std::size_t segment_budget)
    : processor_(processor), budget_(segment_budget) {}

SsmlWalk::Level::Level(SsmlWalk& walk) : walk_(walk) {
    if (walk_.depth_ >= SsmlLimits::kMaxElementDepth) throw MarkupLimitError::NestedTooDeeply();
    ++walk_.depth_;
}

template <typename Add>
void SsmlWalk::Append(const SsmlState& state, std::size_t text_bytes, std::size_t max_segments,
                      Add&& add) {
    // Every new segment copies the state; Text and SourceText each hold the text once.
    const std::size_t per_segment = StateBytes(state);
    const std::size_t worst = max_segments * per_segment + 2 * text_bytes;
    if (worst > budget_ - spent_) throw MarkupLimitError::SegmentsTooLarge();
    const std::size_t before = processor_.Segments.size();
    add();
    spent_ += (processor_.Segments.size() - before) * per_segment + 2 * text_bytes;
}

void SsmlWalk::AddChildText(const std::string& text, const SsmlState& state, bool skip) {
    if (skip) return;
    if (text.empty()) {
        Flush();
        Append(state, 0, 1, [&] { processor_.AddText(text, state); });
        return;
    }
    // Held texts are paid for as they come, so that the budget is never passed on the way. Only
    // mark-up that changes nothing stands between them (known elements flush), so they share
    // one state.
    if (held_text_.size() + text.size() > budget_ - spent_) {
        throw MarkupLimitError::SegmentsTooLarge();
    }
    if (&state != held_state_) Flush();
    held_state_ = &state;
    held_text_ += text;
}

void SsmlWalk::Flush() {
    if (held_text_.empty()) return;
    std::string text;
    text.swap(held_text_);
    const std::string read = ReadingForm(text);
    const SsmlState& state = *held_state_;
    Append(state, read.size(), MaxTextSegments(processor_, read),
           [&] { processor_.AddText(read, state); });
}

void SsmlWalk::Finish() { Flush(); }

void SsmlWalk::AddLiteralText(const std::string& text, const SsmlState& state, bool skip) {
    if (skip) return;
    Flush();
    const std::string read = ReadingForm(text);
    Append(state, read.size(), 1, [&] { processor_.AddLiteralText(read, state, false); });
}

void SsmlWalk::AddStateMark(const SsmlState& state, bool skip) {
    if (skip) return;
    Flush();
    Append(state, 0, 1, [&] { processor_.AddStateMark(state, false); });
}

void SsmlWalk::AddSilence(const SsmlState& state, bool skip) {
    if (skip) return;
    Flush();
    Append(state, 0, 1, [&] { processor_.AddSilence(state, false); });
}

void SsmlWalk::AddAudio(const SsmlState& state, bool skip) {
    if (skip) return;
    Flush();
    Append(state, 0, 1, [&] { processor_.AddAudio(state, false); });
}

void SsmlWalk::AddVhmlMark(const SsmlState& state, bool skip) {
    if (skip) return;
    Flush();
    Append(state, 0, 1, [&] { processor_.AddVhmlMark(state, false); });
}

void SsmlWalk::AddEmotionMark(const SsmlState& state, bool skip) {
    if (skip) return;
    Flush();
    Append(state, 0, 1, [&] { processor_.AddEmotionMark(state, false); });
}

void SsmlWalk::AddSentenceStart(bool skip) {
    if (skip) return;
    Flush();
    Append(SsmlState(), 0, 1, [&] { processor_.AddSentenceStart(false); });
}

void SsmlWalk::AddParagraphStart(bool skip) {
    if (skip) return;
    Flush();
    Append(SsmlState(), 0, 1, [&] { processor_.AddParagraphStart(false); });
}

void SsmlWalk::RecordUnknownTag(const std::string& name) { processor_.RecordUnknownTag(name); }

void SsmlWalk::RecordUnknownSayAs(const std::string& interpret_as) {
    processor_.RecordUnknownSayAs(interpret_as);
}

void SsmlWalk::SetVoice(const std::string& name, bool skip) { processor_.SetVoice(name, skip); }
