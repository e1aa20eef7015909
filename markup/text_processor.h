// The mark-up object of a task: the request's text segments in document order, built from SSML
// or plain text, with the request settings that the speak and voice elements give.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tn/text_segment.h"

class TextProcessor {
  public:
    TextProcessor() = default;
    TextProcessor(const TextProcessor&) = delete;
    TextProcessor& operator=(const TextProcessor&) = delete;

    // Drops every segment, the unknown-tag names and say-as classes, and restores the per-request
    // defaults.
    // HasEmotion, DashRate, DashPitch, BreakModel, BgmSampleWidth and BgmVolume carry over.
    void Reset();

    // Appends `text` as one segment or, with SplitScripts, as segments cut at long script runs
    // (see the definition).
    void AddText(const std::string& text, const SsmlState& state);
    // The builders of the SSML walk; each does nothing while `skip` is set.
    void AddChildText(const std::string& text, const SsmlState& state, bool skip);
    void AddLiteralText(const std::string& text, const SsmlState& state, bool skip);  // unsplit
    void AddStateMark(const SsmlState& state, bool skip);
    void AddSilence(const SsmlState& state, bool skip);
    void AddAudio(const SsmlState& state, bool skip);
    void AddVhmlMark(const SsmlState& state, bool skip);
    void AddEmotionMark(const SsmlState& state, bool skip);
    // A start mark with a default state, unless the last segment already is one of that kind.
    void AddSentenceStart(bool skip);
    void AddParagraphStart(bool skip);
    void RecordUnknownTag(const std::string& name);
    // A say-as class that no reading is known for, once each.
    void RecordUnknownSayAs(const std::string& interpret_as);
    void SetVoice(const std::string& name, bool skip);

    // The whole text under a default state, after the segments already present.
    void ParsePlainText(const std::string& text);

    // The segments as the list of pointers that the passes and the sentences work on.
    std::vector<TextSegment*> SegmentList() const;

    bool HasEmotion = false;
    bool IsSsml = true;
    bool AllTagsKnown = true;
    bool SplitScripts = false;  // set by the engine for the languages that mix scripts
    std::string SpareText;
    std::vector<std::string> UnknownTags;
    std::vector<std::string> UnknownSayAs;  // in the order met, each once
    std::vector<std::unique_ptr<TextSegment>> Segments;

    // Request settings, from the speak element and voice elements.
    std::string Voice;
    std::string EncodeType;
    std::string SpeakSampleRate;
    std::string SpeakVolume;
    std::string SpeechRate;
    std::string PitchRate;
    std::string DashRate;
    std::string DashPitch;
    std::string TtsRate;
    std::string TtsPitch;
    std::string TtsNorm;
    std::string Effect;
    std::string EffectValue;
    std::string BreakModel;
    std::string Bgm;
    int32_t BgmDataSize = 0;
    int32_t BgmSampleRate = 0;
    int32_t BgmSampleWidth = 0;
    std::string BgmVolume;

    std::array<int32_t, 4> SpareInts = kInitialSpareInts;

  private:
    static constexpr std::array<int32_t, 4> kInitialSpareInts = {kUnsetValue, kUnsetValue, 1, 0};

    void AppendSegment(const SsmlState& state, const std::string& text, int32_t script_type);
    void AddMark(const SsmlState& state, int32_t action, bool skip);
    void AddStartMark(int32_t action, bool skip);
};
