/*
 * Puts a piece of text and its mark-up state into a segment, and writes segments, states and
 * changes as single lines for dumps. The lines for a segment and for a state share one way of
 * naming the action, and fractional settings go through a formatter that ignores the locale. The
 * dump functions change nothing in the records they print.
 */
#include "tn/text_segment.h"

#include <charconv>
#include <system_error>

#include "common/constants.h"

namespace {

// Six significant digits without trailing zeros (1.0 as 1, 0.5 as 0.5), whatever the locale.
std::string RealText(float value) {
    // With six significant digits a long result such as "-1.23457e-05" stays far below 32 bytes.
    // to_chars writes no terminating zero, so the end is taken from result.ptr.
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string ActionText(int32_t action) {
    // The sign is tested before the cast, which would turn a negative action into a huge index. An
    // action without a name prints as its number.
    if (action >= 0 && static_cast<std::size_t>(action) < CommonConstants::ActionNames.size()) {
        return std::string(CommonConstants::ActionNames[action]);
    }
    return std::to_string(action);
}

}  // namespace

void TextSegment::Set(const SsmlState& state, const std::string& text, int32_t script_type) {
    State = state;
    const bool carries_text = state.Action == CommonConstants::kActionSpeak ||
                              state.Action == CommonConstants::kActionPronounce ||
                              state.Action == CommonConstants::kActionPlayAudio;
    // Otherwise both texts keep what they held: a second call with a mark or an empty text does
    // not clear them.
    if (carries_text && !text.empty()) {
        Text = text;
        SourceText = text;
    }
    ScriptType = script_type;
}

std::string SsmlStateText(const SsmlState& state) {
    std::string out;
    out += "Action = " + ActionText(state.Action) + "; ";
    out += "Duration = " + std::to_string(state.Duration) + "; ";
    out += "Phoneme = " + state.Phoneme + "; ";
    out += "SayAs = [InterpretAs = " + state.SayAs.InterpretAs +
           "; Format = " + state.SayAs.Format + "; Detail = " + state.SayAs.Detail + "; ] ";
    out += "Audio = [Source = ";
    // Only the presence of audio is shown, since Source holds the whole encoded clip.
    out += state.Audio.Source.empty() ? "null; " : "not null; ";
    out += "ClipBegin = " + std::to_string(state.Audio.ClipBegin) +
           "; ClipEnd = " + std::to_string(state.Audio.ClipEnd) + "; ] ";
    out += "Emotion = [Category = " + std::to_string(state.Emotion.Category) +
           "; Intensity = " + RealText(state.Emotion.Intensity) + "; ] ";
    // The factors are printed without their flags, so a 0 does not tell an unset factor from one
    // set to 0.
    out += "Prosody = [Pitch = " + RealText(state.Prosody.Pitch) +
           "; Rate = " + RealText(state.Prosody.Rate) +
           "; Volume = " + RealText(state.Prosody.Volume) + "; ] ";
    out += "Vhml = [" + state.Vhml + "] ";
    out += std::string("FP = [") + (state.FP ? "1" : "0") + "] ";
    out += "FP_MASK = [" + state.FP_MASK + "] ";
    return out;
}

std::string SegmentDumpLine(const TextSegment& segment) {
    return ActionText(segment.State.Action) + " " + std::to_string(segment.ScriptType) + " \"" +
           segment.Text + "\" \"" + segment.SourceText + "\"";
}

std::string TnChangeDumpLine(const TnChange& change) {
    return std::to_string(change.SourceBegin) + "-" + std::to_string(change.SourceEnd) + " \"" +
           change.OriginText + "\" -> " + std::to_string(change.ResultBegin) + "-" +
           std::to_string(change.ResultEnd) + " \"" + change.NewText + "\"";
}
