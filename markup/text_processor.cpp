/*
 * Builds a request's ordered list of segments from pieces of text and marks. New segments are made
 * in AppendSegment, but AddText may also lengthen the last one, so the order of calls decides the
 * result. Marks are segments with empty text whose state carries the meaning. Reset readies the
 * object for another request, and SegmentList lends out the finished segments.
 */
#include "markup/text_processor.h"

#include "common/constants.h"
#include "common/utf_buffer.h"

namespace {

// A script run longer than this many UTF-16 units starts a segment of its own.
constexpr int kLongRunUnits = 40;

// Owns the result of SplitScriptRuns.
class ScriptRuns {
  public:
    explicit ScriptRuns(const std::string& text)
        : runs_(SplitScriptRuns(text.c_str(), &count_, &status_)) {}
    ~ScriptRuns() { FreeScriptRuns(runs_, count_); }
    // A copy would release the same runs twice.
    ScriptRuns(const ScriptRuns&) = delete;
    ScriptRuns& operator=(const ScriptRuns&) = delete;

    bool ok() const { return runs_ != nullptr && status_ == 0; }
    int count() const { return count_; }
    const ScriptRun& operator[](int i) const { return runs_[i]; }

  private:
    // Members are initialised in the order they are declared, so both must stay above `runs_`:
    // SplitScriptRuns writes to them through pointers, and initialisers that ran later would
    // overwrite its results.
    int count_ = 0;
    int32_t status_ = 0;
    ScriptRun* runs_;
};

}  // namespace

// SplitScripts goes back to false, so it has to be set again before text is added. Pointers taken
// from SegmentList dangle after this.
void TextProcessor::Reset() {
    Segments.clear();
    UnknownTags.clear();
    UnknownSayAs.clear();
    IsSsml = true;
    AllTagsKnown = true;
    SplitScripts = false;
    for (std::string* setting :
         {&SpareText, &Voice, &EncodeType, &SpeakSampleRate, &SpeakVolume, &SpeechRate, &PitchRate,
          &TtsRate, &TtsPitch, &TtsNorm, &Effect, &EffectValue, &Bgm}) {
        setting->clear();
    }
    BgmDataSize = 0;
    BgmSampleRate = 0;
    SpareInts = kInitialSpareInts;
}

void TextProcessor::AppendSegment(const SsmlState& state, const std::string& text,
                                  int32_t script_type) {
    // Each segment has its own allocation, so pointers to it stay valid while the vector grows.
    auto segment = std::make_unique<TextSegment>();
    segment->Set(state, text, script_type);
    Segments.push_back(std::move(segment));
}

// For example, runs of 10 Han, 50 Latin, 5 Han and 60 Latin units give two segments: the first
// holds 10 + 50 + 5 units and has the Latin type, the second holds the last 60.
void TextProcessor::AddText(const std::string& text, const SsmlState& state) {
    if (!SplitScripts || text.empty()) return AppendSegment(state, text, -1);
    // Short runs are collected until a long run opens a segment; that segment takes the runs
    // collected before it and every run after it.
    std::string collected;
    // This first value never reaches a segment: whenever `collected` is left with text, a short
    // run has set the type.
    int32_t last_collected_type = kScriptRunHan;
    bool mixed = false;
    {
        const ScriptRuns runs(text);
        if (!runs.ok()) return AppendSegment(state, text, -1);
        collected.reserve(text.size());  // the runs never hold more than the text
        mixed = runs.count() > 1;
        bool collecting = true;
        for (int i = 0; i < runs.count(); ++i) {
            const ScriptRun& run = runs[i];
            if (run.utf8[0] == '\0') continue;
            // Counted in UTF-16 units, not UTF-8 bytes, so the limit does not shrink for scripts
            // with longer encodings. A run of exactly 40 units is still short.
            if (Utf16Length(run.utf16) > kLongRunUnits) {
                collected += run.utf8;
                AppendSegment(state, collected, run.type);
                collected.clear();
                collecting = false;
            } else if (!collecting) {
                // The last segment is the one a long run of this call opened, so it exists, and it
                // keeps that run's type.
                Segments.back()->Text += run.utf8;
            } else {
                collected += run.utf8;
                last_collected_type = run.type;
            }
        }
    }  // the runs are released before the last segment is stored
    if (collected.empty()) return;
    // Trailing Latin letters after mixed text join the Speak segment before them.
    if (!Segments.empty() && Segments.back()->State.Action == CommonConstants::kActionSpeak &&
        mixed && last_collected_type == kScriptRunLatin) {
        Segments.back()->Text += collected;
    } else {
        AppendSegment(state, collected, last_collected_type);
    }
}

void TextProcessor::AddChildText(const std::string& text, const SsmlState& state, bool skip) {
    if (!skip) AddText(text, state);
}

void TextProcessor::AddLiteralText(const std::string& text, const SsmlState& state, bool skip) {
    if (!skip) AppendSegment(state, text, -1);
}

void TextProcessor::AddStateMark(const SsmlState& state, bool skip) {
    if (!skip) AppendSegment(state, std::string(), -1);
}

void TextProcessor::AddMark(const SsmlState& state, int32_t action, bool skip) {
    if (skip) return;
    // Works on a copy, so the caller's state keeps its action for the text that follows.
    SsmlState marked = state;
    marked.Action = action;
    AppendSegment(marked, std::string(), -1);
}

void TextProcessor::AddSilence(const SsmlState& state, bool skip) {
    AddMark(state, CommonConstants::kActionSilence, skip);
}

void TextProcessor::AddAudio(const SsmlState& state, bool skip) {
    AddMark(state, CommonConstants::kActionPlayAudio, skip);
}

void TextProcessor::AddVhmlMark(const SsmlState& state, bool skip) {
    AddMark(state, CommonConstants::kActionParseUnknownTag, skip);
}

void TextProcessor::AddEmotionMark(const SsmlState& state, bool skip) {
    if (skip) return;
    AddStateMark(state, false);
    HasEmotion = true;
}

void TextProcessor::AddStartMark(int32_t action, bool skip) {
    if (skip) return;
    // Only the last segment is compared: two sentence starts in a row leave one mark, but with a
    // paragraph start between them both stay.
    if (!Segments.empty() && Segments.back()->State.Action == action) return;
    AddMark(SsmlState(), action, false);
}

void TextProcessor::AddSentenceStart(bool skip) {
    AddStartMark(CommonConstants::kActionStartSentence, skip);
}

void TextProcessor::AddParagraphStart(bool skip) {
    AddStartMark(CommonConstants::kActionStartParagraph, skip);
}

// Unlike the say-as classes, a name is listed again each time it is met.
void TextProcessor::RecordUnknownTag(const std::string& name) {
    AllTagsKnown = false;
    UnknownTags.push_back(name);
}

void TextProcessor::RecordUnknownSayAs(const std::string& interpret_as) {
    for (const std::string& known : UnknownSayAs) {
        if (known == interpret_as) return;
    }
    UnknownSayAs.push_back(interpret_as);
}

void TextProcessor::SetVoice(const std::string& name, bool skip) {
    // A later voice replaces an earlier one, so the last one not skipped holds for the request.
    if (!skip) Voice = name;
}

void TextProcessor::ParsePlainText(const std::string& text) {
    AddText(text, SsmlState());
    IsSsml = false;
}

// The pointers are borrowed, as Segments keeps ownership. The list is a snapshot: segments added
// later are not in it, though text joined to a listed segment shows through.
std::vector<TextSegment*> TextProcessor::SegmentList() const {
    std::vector<TextSegment*> list;
    list.reserve(Segments.size());
    for (const auto& segment : Segments) list.push_back(segment.get());
    return list;
}
