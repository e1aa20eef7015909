// The plain records that carry a request's text from the mark-up stage through normalisation to
// the sentence separator: the mark-up settings of a piece of text, one replacement made by
// normalisation, and the piece of text itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Marks an unset number: pause lengths, clip offsets, pending pauses.
constexpr int32_t kUnsetValue = -10000;

struct SayAsSettings {
    std::string InterpretAs;
    std::string Format;
    std::string Detail;
};

struct AudioSettings {
    std::string Source;  // base64 WAV data; empty when there is none
    int32_t DataSize = 0;
    int32_t SampleRate = 0;
    int32_t SampleWidth = 0;  // meaningful only while Source is set
    std::string AudioSpareText;
    int32_t ClipBegin = kUnsetValue;
    int32_t ClipEnd = kUnsetValue;
    int32_t AudioSpareA = 1;
    int32_t AudioSpareB = 0;
};

struct EmotionSettings {
    int32_t Category = 1;  // 1-based position in CommonConstants::EmotionNames
    float Intensity = 1.0f;
};

struct ProsodySettings {
    float Pitch = 0.0f;
    float Rate = 0.0f;
    float Volume = 0.0f;
    bool PitchSet = false;  // each factor means something only when its flag is set
    bool RateSet = false;
    bool VolumeSet = false;
};

// The mark-up settings that a piece of text carries. A value type: the SSML walk hands a copy
// down to every nesting level, and each segment keeps its own. The field order is the order in
// which the state's text prints them.
struct SsmlState {
    int32_t Action = 0;  // a CommonConstants::ActionCode
    int32_t Duration = kUnsetValue;
    std::string Phoneme;
    std::string Role;
    SayAsSettings SayAs;
    AudioSettings Audio;
    EmotionSettings Emotion;
    ProsodySettings Prosody;
    std::string Vhml;
    bool FP = false;
    std::string FP_MASK = "null";
};

// One replacement made by text normalisation; offsets are bytes of UTF-8 text.
struct TnChange {
    int32_t SourceBegin = 0;  // in the text before the rewrite
    int32_t SourceEnd = 0;
    int32_t ResultBegin = 0;  // in the rewritten text
    int32_t ResultEnd = 0;
    std::string OriginText;
    std::string NewText;
    int32_t SpareA = 0;
    int32_t SpareB = 0;
};

// One piece of a request's text, or one mark without text (a pause, an audio clip, a sentence
// or paragraph start), with the mark-up state put on it.
struct TextSegment {
    SsmlState State;
    int32_t ScriptType = -1;  // -1 unsplit, else the script-run type that opened the segment
    std::string Text;         // the working text that the passes rewrite
    std::string SourceText;   // the text as first stored
    std::vector<TnChange> TnChanges;
    // The full stops of Text that end no sentence, each as its place among the full stops of Text
    // (0 the first): the dot after the number of a list's item ("1. Descarga el archivo.").
    std::vector<int32_t> ItemDots;

    // Takes a copy of `state`; only text-bearing actions (Speak, Pronounce, PlayAudio) take a
    // non-empty `text`, so a mark never carries text.
    void Set(const SsmlState& state, const std::string& text, int32_t script_type);
};

// The state as one line of labelled fields ("Action = Speak; Duration = -10000; ..."), the form
// that a fragment's dump prints for each word.
std::string SsmlStateText(const SsmlState& state);

// A change as one line: source span and origin text, then result span and new text, e.g.
// `0-2 "12" -> 0-6 "十二"`.
std::string TnChangeDumpLine(const TnChange& change);

// A segment as one line: action name, script type, then the working and the source text quoted,
// e.g. `Speak -1 "abc" "abc"`.
std::string SegmentDumpLine(const TextSegment& segment);
