/*
 * Checks how TextProcessor turns text and marks into an ordered list of segments, and what each
 * segment keeps of the SsmlState it was added with. Several tests feed a fresh processor and
 * compare Dumps, one line per segment, with lines built by Dump, so that action, script, Text and
 * SourceText are checked together. Plain text enters through ParsePlainText, which cuts at long
 * script runs when SplitScripts is on; marks, child text and literal text enter through Add
 * methods whose last bool skips the call. The remaining tests cover the fields that belong to the
 * whole request, what Reset clears, and the pointers given out by SegmentList.
 */
#include "markup/text_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/constants.h"
#include "text_repeat.h"

namespace {

using namespace CommonConstants;

// n Latin letters; Han (text_repeat.h) makes n ideographs.
std::string Latin(int n) { return std::string(n, 'a'); }

// Lines come out in segment order, so comparing the whole vector also checks the number of
// segments and their sequence.
std::vector<std::string> Dumps(const TextProcessor& processor) {
    std::vector<std::string> dumps;
    for (const auto& segment : processor.Segments) dumps.push_back(SegmentDumpLine(*segment));
    return dumps;
}

// Must match the format of SegmentDumpLine character for character: action name, script number,
// then Text and SourceText in quotes. The action indexes ActionNames directly, so it has to be one
// of the defined action numbers.
std::string Dump(int32_t action, int32_t script, const std::string& text,
                 const std::string& source) {
    return std::string(ActionNames[action]) + " " + std::to_string(script) + " \"" + text +
           "\" \"" + source + "\"";
}
// For segments whose Text and SourceText are the same. The four-argument form is for those where
// later text was joined to Text alone.
std::string Dump(int32_t action, int32_t script, const std::string& text) {
    return Dump(action, script, text, text);
}

SsmlState StateWithAction(int32_t action) {
    SsmlState state;
    state.Action = action;
    return state;
}

TEST(TextProcessorTest, StartsEmptyWithItsDefaults) {
    const TextProcessor processor;
    EXPECT_TRUE(processor.Segments.empty());
    EXPECT_TRUE(processor.UnknownTags.empty());
    EXPECT_FALSE(processor.HasEmotion);
    EXPECT_TRUE(processor.IsSsml);
    EXPECT_TRUE(processor.AllTagsKnown);
    EXPECT_FALSE(processor.SplitScripts);
    EXPECT_EQ(processor.BgmDataSize, 0);
    EXPECT_EQ(processor.BgmSampleRate, 0);
    EXPECT_EQ(processor.SpareInts, (std::array<int32_t, 4>{-10000, -10000, 1, 0}));
}

TEST(TextProcessorTest, PlainTextBecomesSegmentsByScriptRun) {
    // What a case needs to know of a segment that is in the list before the parse; its other state
    // fields stay at their defaults.
    struct Existing {
        int32_t action;
        std::string text;
    };
    struct Case {
        const char* label;
        bool split;
        std::vector<Existing> existing;  // segments already present, unsplit
        std::string text;
        std::vector<std::string> dumps;
    };
    // The two lengths stand on either side of the limit for a long run: 40 ideographs are still
    // short, 41 are long. The limit does not count UTF-8 bytes, since 40 ideographs take 120 bytes
    // and stay short, while 45 Latin letters in 45 bytes are long.
    const std::string h40 = Han(40), h41 = Han(41);
    // In the expected dumps script 0 is Han, 1 is Latin and -1 marks text that was not split.
    // Where no run is long, the last run gives the script: 40 ideographs then "abc" is 1, "abc"
    // then 40 ideographs is 0. With a long run, the text before it goes into both Text and
    // SourceText, but short runs after it go into Text alone: "ab", 41 ideographs, "cd" leaves
    // "cd" out of SourceText.
    const Case cases[] = {
        {"unsplit", false, {}, "hello world", {Dump(kActionSpeak, -1, "hello world")}},
        {"unsplit mixed", false, {}, h41 + "abc", {Dump(kActionSpeak, -1, h41 + "abc")}},
        {"empty", false, {}, "", {Dump(kActionSpeak, -1, "")}},
        {"empty, split", true, {}, "", {Dump(kActionSpeak, -1, "")}},
        // A long run opens a segment that takes the short runs after it into Text only.
        {"long then short", true, {}, h41 + "abc", {Dump(kActionSpeak, 0, h41 + "abc", h41)}},
        {"short runs", true, {}, h40 + "abc", {Dump(kActionSpeak, 1, h40 + "abc")}},
        {"short runs ending in Han", true, {}, "abc" + h40, {Dump(kActionSpeak, 0, "abc" + h40)}},
        {"three short runs",
         true,
         {},
         "abc\xE4\xB8\xAD\xE6\x96\x87"
         "def",
         {Dump(kActionSpeak, 1,
               "abc\xE4\xB8\xAD\xE6\x96\x87"
               "def")}},
        {"collected before the first long run",
         true,
         {},
         "ab" + h41 + "cd" + h41,
         {Dump(kActionSpeak, 0, "ab" + h41 + "cd", "ab" + h41), Dump(kActionSpeak, 0, h41)}},
        {"long Latin run",
         true,
         {},
         Latin(45) + "\xE4\xB8\xAD" + "de",
         {Dump(kActionSpeak, 1, Latin(45) + "\xE4\xB8\xAD" + "de", Latin(45))}},
        {"no typed character", true, {}, "1, 2.", {Dump(kActionSpeak, 0, "1, 2.")}},
        {"malformed text stays whole",
         true,
         {},
         "a\xC0\x80" + h41,
         {Dump(kActionSpeak, -1, "a\xC0\x80" + h41)}},
        // Short runs ending in Latin letters join a Speak segment already present.
        {"joins the Speak before",
         true,
         {{kActionSpeak, "prev"}},
         "\xE4\xB8\xAD"
         "abc",
         {Dump(kActionSpeak, -1,
               "prev\xE4\xB8\xAD"
               "abc",
               "prev")}},
        {"one run does not join",
         true,
         {{kActionSpeak, "prev"}},
         "abc",
         {Dump(kActionSpeak, -1, "prev"), Dump(kActionSpeak, 1, "abc")}},
        {"ending in Han does not join",
         true,
         {{kActionSpeak, "prev"}},
         "abc\xE4\xB8\xAD",
         {Dump(kActionSpeak, -1, "prev"), Dump(kActionSpeak, 0, "abc\xE4\xB8\xAD")}},
        {"a mark does not take text",
         true,
         {{kActionSilence, ""}},
         "\xE4\xB8\xAD"
         "abc",
         {Dump(kActionSilence, -1, ""), Dump(kActionSpeak, 1,
                                             "\xE4\xB8\xAD"
                                             "abc")}},
        {"a long run starts its own",
         true,
         {{kActionSpeak, "prev"}},
         h41 + "ab",
         {Dump(kActionSpeak, -1, "prev"), Dump(kActionSpeak, 0, h41 + "ab", h41)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TextProcessor processor;
        for (const Existing& segment : c.existing) {
            // Literal text is not split, so these segments hold their text whole with script -1. A
            // later join keeps that -1, as "joins the Speak before" expects.
            processor.AddLiteralText(segment.text, StateWithAction(segment.action), false);
        }
        processor.SplitScripts = c.split;
        processor.ParsePlainText(c.text);
        EXPECT_EQ(Dumps(processor), c.dumps);
        // IsSsml starts out true, so this shows that ParsePlainText itself turns it off.
        EXPECT_FALSE(processor.IsSsml);
    }
}

TEST(TextProcessorTest, TextKeepsTheStateItWasAddedWith) {
    TextProcessor processor;
    processor.SplitScripts = true;
    SsmlState state;
    state.Action = kActionPronounce;
    state.Phoneme = "ni3";
    // The first 41 ideographs open a segment, "ab" is too short to open another and joins it, and
    // the second 41 open the next. One call thus gives two segments, and both must carry the
    // caller's action and phoneme.
    processor.AddChildText(Han(41) + "ab" + Han(41), state, false);
    ASSERT_EQ(processor.Segments.size(), 2u);
    for (const auto& segment : processor.Segments) {
        EXPECT_EQ(segment->State.Action, kActionPronounce);
        EXPECT_EQ(segment->State.Phoneme, "ni3");
    }
    processor.AddChildText("more", state, true);
    processor.AddLiteralText("more", state, true);
    EXPECT_EQ(processor.Segments.size(), 2u) << "skipped";
    // SplitScripts is still on here, and the same kind of text is cut when it arrives through
    // AddChildText; the difference lies in the method, not in the setting.
    processor.AddLiteralText(Han(41) + "abc", state, false);
    EXPECT_EQ(Dumps(processor).back(), Dump(kActionPronounce, -1, Han(41) + "abc"))
        << "literal text is never split";
}

TEST(TextSegmentTest, OnlyTextBearingActionsTakeText) {
    // Indexed by action number, so the order has to follow the action constants: 0, 2 and 3 take
    // text; 1, 4, 5 and 6 do not. A new action needs an entry here and a higher loop bound.
    const bool takes_text[] = {true, false, true, true, false, false, false};
    for (int32_t action = 0; action < 7; ++action) {
        TextSegment segment;
        segment.Set(StateWithAction(action), "x", 1);
        EXPECT_EQ(segment.Text, takes_text[action] ? "x" : "") << ActionNames[action];
        EXPECT_EQ(segment.SourceText, segment.Text);
        EXPECT_EQ(segment.ScriptType, 1);
        EXPECT_EQ(segment.State.Action, action);
    }
    TextSegment segment;
    segment.Set(SsmlState(), "kept", -1);
    // The script still changes from -1 to 0, so leaving the texts alone must not make Set skip its
    // other fields.
    segment.Set(SsmlState(), "", 0);
    EXPECT_EQ(segment.Text, "kept") << "an empty text leaves the texts alone";
    EXPECT_EQ(segment.ScriptType, 0);
}

TEST(TextProcessorTest, MarksCarryTheirStateAndNoText) {
    TextProcessor processor;
    SsmlState state;
    state.Phoneme = "p";
    state.Duration = 700;
    processor.AddSilence(state, false);
    processor.AddAudio(state, false);
    processor.AddVhmlMark(state, false);
    processor.AddStateMark(state, false);
    EXPECT_FALSE(processor.HasEmotion);
    processor.AddEmotionMark(state, true);
    EXPECT_FALSE(processor.HasEmotion) << "a skipped mark changes nothing";
    processor.AddEmotionMark(StateWithAction(kActionPronounce), false);
    EXPECT_TRUE(processor.HasEmotion);
    // The state passed to the first four calls has the default action, Speak. AddSilence, AddAudio
    // and AddVhmlMark put their own action in its place, while AddStateMark and AddEmotionMark
    // keep the action they are given, hence Speak and Pronounce at the end.
    EXPECT_EQ(Dumps(processor), (std::vector<std::string>{
                                    Dump(kActionSilence, -1, ""), Dump(kActionPlayAudio, -1, ""),
                                    Dump(kActionParseUnknownTag, -1, ""),
                                    Dump(kActionSpeak, -1, ""), Dump(kActionPronounce, -1, "")}));
    // Stops at four because the fifth segment, the emotion mark, was added with a different state.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(processor.Segments[i]->State.Phoneme, "p");
        EXPECT_EQ(processor.Segments[i]->State.Duration, 700);
    }
    // The four methods share one signature, so a member pointer can run the skipped form of each;
    // the count must stay at the five segments added above.
    for (auto add : {&TextProcessor::AddSilence, &TextProcessor::AddAudio,
                     &TextProcessor::AddVhmlMark, &TextProcessor::AddStateMark}) {
        (processor.*add)(state, true);
    }
    EXPECT_EQ(processor.Segments.size(), 5u);
}

TEST(TextProcessorTest, StartMarksCollapseOnlyWithTheSameKindRightBefore) {
    struct Case {
        std::string operations;  // s sentence start, p paragraph start, t text, k skipped start
        std::vector<int32_t> actions;
    };
    // Only the segment right before counts. In "spps" the second p meets a p and is dropped, but
    // the last s meets a p and is added, although an s came earlier.
    const Case cases[] = {
        {"ss", {kActionStartSentence}},
        {"sts", {kActionStartSentence, kActionSpeak, kActionStartSentence}},
        {"psp", {kActionStartParagraph, kActionStartSentence, kActionStartParagraph}},
        {"pp", {kActionStartParagraph}},
        {"tkk", {kActionSpeak}},
        {"spps", {kActionStartSentence, kActionStartParagraph, kActionStartSentence}},
    };
    for (const Case& c : cases) {
        TextProcessor processor;
        SsmlState emotional;
        // Differs from the default category, 1, so a start mark that took over the state of the
        // text before it, as the second s in "sts" could, would be noticed.
        emotional.Emotion.Category = 5;
        for (const char op : c.operations) {
            if (op == 's') processor.AddSentenceStart(false);
            if (op == 'p') processor.AddParagraphStart(false);
            if (op == 't') processor.AddText("x", emotional);
            if (op == 'k') {
                processor.AddSentenceStart(true);
                processor.AddParagraphStart(true);
            }
        }
        std::vector<int32_t> actions;
        for (const auto& segment : processor.Segments) {
            actions.push_back(segment->State.Action);
            if (segment->State.Action != kActionSpeak) {
                EXPECT_EQ(segment->State.Emotion.Category, 1) << "starts carry a default state";
                EXPECT_TRUE(segment->Text.empty());
            }
        }
        EXPECT_EQ(actions, c.actions) << c.operations;
    }
}

TEST(TextProcessorTest, ResetKeepsOnlyTheCarriedSettings) {
    TextProcessor processor;
    processor.AddText("a", SsmlState());
    // Turns HasEmotion on, so that its survival of Reset can be seen below.
    processor.AddEmotionMark(SsmlState(), false);
    processor.RecordUnknownTag("foo");
    processor.IsSsml = false;
    processor.SplitScripts = true;
    // Each string gets a visible value first; otherwise neither clearing nor keeping could be told
    // from a field that was never touched. Of the 17 strings, 13 are cleared and 4 are kept.
    for (std::string* setting :
         {&processor.SpareText, &processor.Voice, &processor.EncodeType, &processor.SpeakSampleRate,
          &processor.SpeakVolume, &processor.SpeechRate, &processor.PitchRate, &processor.DashRate,
          &processor.DashPitch, &processor.TtsRate, &processor.TtsPitch, &processor.TtsNorm,
          &processor.Effect, &processor.EffectValue, &processor.BreakModel, &processor.Bgm,
          &processor.BgmVolume}) {
        *setting = "set";
    }
    processor.BgmDataSize = 10;
    processor.BgmSampleRate = 16000;
    processor.BgmSampleWidth = 16;
    // Each value differs from the default in its position, so a partial restore would fail the
    // comparison after Reset.
    processor.SpareInts = {1, 2, 3, 4};

    processor.Reset();
    EXPECT_TRUE(processor.Segments.empty());
    EXPECT_TRUE(processor.UnknownTags.empty());
    EXPECT_TRUE(processor.IsSsml);
    EXPECT_TRUE(processor.AllTagsKnown);
    // SplitScripts is not carried over: a caller that wants splitting has to set it again after
    // each Reset.
    EXPECT_FALSE(processor.SplitScripts);
    for (const std::string* cleared :
         {&processor.SpareText, &processor.Voice, &processor.EncodeType, &processor.SpeakSampleRate,
          &processor.SpeakVolume, &processor.SpeechRate, &processor.PitchRate, &processor.TtsRate,
          &processor.TtsPitch, &processor.TtsNorm, &processor.Effect, &processor.EffectValue,
          &processor.Bgm}) {
        EXPECT_EQ(*cleared, "");
    }
    EXPECT_EQ(processor.BgmDataSize, 0);
    EXPECT_EQ(processor.BgmSampleRate, 0);
    EXPECT_EQ(processor.SpareInts, (std::array<int32_t, 4>{-10000, -10000, 1, 0}));
    // These outlive a request.
    EXPECT_TRUE(processor.HasEmotion);
    EXPECT_EQ(processor.DashRate, "set");
    EXPECT_EQ(processor.DashPitch, "set");
    EXPECT_EQ(processor.BreakModel, "set");
    EXPECT_EQ(processor.BgmVolume, "set");
    // The sample width stays although the data size and sample rate beside it go back to 0.
    EXPECT_EQ(processor.BgmSampleWidth, 16);
}

TEST(TextProcessorTest, VoiceAndUnknownTags) {
    TextProcessor processor;
    processor.SetVoice("xiaoyun", false);
    EXPECT_EQ(processor.Voice, "xiaoyun");
    processor.SetVoice("other", true);
    EXPECT_EQ(processor.Voice, "xiaoyun");
    processor.SetVoice("", false);
    EXPECT_EQ(processor.Voice, "");

    // Names are kept in the order they were recorded, and recording one also clears AllTagsKnown.
    processor.RecordUnknownTag("foo");
    processor.RecordUnknownTag("bar");
    EXPECT_FALSE(processor.AllTagsKnown);
    EXPECT_EQ(processor.UnknownTags, (std::vector<std::string>{"foo", "bar"}));
}

TEST(TextProcessorTest, SegmentListPointsAtTheOwnedSegments) {
    TextProcessor processor;
    processor.AddText("a", SsmlState());
    processor.AddSilence(SsmlState(), false);
    // The list holds plain pointers to objects that Segments still owns, so they must not be
    // deleted, nor used once Segments has let go of those objects.
    const std::vector<TextSegment*> list = processor.SegmentList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], processor.Segments[0].get());
    EXPECT_EQ(list[1], processor.Segments[1].get());
}

}  // namespace
