/*
 * Checks how text segments are cut into fragments and how the words of a fragment become its
 * utterance. Byte offsets are first turned into positions, a segment index with an offset inside
 * that segment; AppendFragment stores a range of them in a new fragment and hands out the pending
 * pauses, and GetText reads the range back. Setting or taking words then builds the utterance,
 * grouped by break level, and Dump prints the result. The tests own segments and words through
 * smart pointers and lend out raw ones, so the owners have to outlive whatever still points at
 * them.
 */
#include "module/records/utt_fragment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Segments owned by the test, handed out as the pointer list that fragments keep.
struct Segments {
    explicit Segments(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            // Each segment has its own allocation, so the pointers in list stay valid while owned
            // grows.
            owned.push_back(std::make_unique<TextSegment>());
            owned.back()->Text = text;
            list.push_back(owned.back().get());
        }
        // Made last, once the list is complete.
        shared = SegmentList(list);
    }
    std::vector<std::unique_ptr<TextSegment>> owned;
    std::vector<TextSegment*> list;
    SegmentList shared;  // the list as the sentences of one request share it
};

// A word with one syllable per entry of `syllables` (pinyin texts) and the given break.
std::unique_ptr<WordItem> MakeWord(const std::string& name, int32_t break_level,
                                   const std::vector<const char*>& syllables = {"x1"}) {
    auto word = std::make_unique<WordItem>();
    word->SetName(name.c_str());
    word->SetPos("n");
    word->Break = break_level;
    word->Pron = std::make_unique<PronList>();
    word->Pron->Count = static_cast<int32_t>(syllables.size());
    // With no syllables this is an array of length zero but not a null pointer, which differs from
    // a word whose Pron has been cleared.
    word->Pron->Items = new WordPron[syllables.size()];
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        // Allocated with strdup because py_text is released with free, as the dump test does by
        // hand.
        word->Pron->Items[i].py_text = strdup(syllables[i]);
    }
    return word;
}

// The result borrows the words. It is valid only as long as the vector that owns them.
std::vector<WordItem*> Pointers(const std::vector<std::unique_ptr<WordItem>>& words) {
    std::vector<WordItem*> list;
    for (const auto& word : words) list.push_back(word.get());
    return list;
}

TEST(AppendFragmentTest, RejectsOnlyAReversedRange) {
    struct Case {
        SegmentPosition start, end;
        int result;
    };
    // Positions compare by index first and by Pos only within one segment. So 1,9 to 2,0 is
    // accepted although Pos falls, and 3,0 to 2,9 is refused although Pos rises.
    const Case cases[] = {
        {{2, 5}, {2, 5}, 1},  // empty but well-formed
        {{2, 4}, {2, 5}, 1}, {{1, 9}, {2, 0}, 1}, {{2, 5}, {2, 4}, 0}, {{3, 0}, {2, 9}, 0},
    };
    const Segments segments({"a", "b", "c", "d"});
    for (const Case& c : cases) {
        FragmentList fragments;
        int32_t before = 100;
        int32_t after = 200;
        // An earlier fragment is needed as the receiver of the pending pause after.
        fragments.push_back(std::make_unique<UttFragment>());
        EXPECT_EQ(
            AppendFragment(segments.shared, c.start, c.end, &before, &after, true, &fragments),
            c.result);
        // A refused range must leave all as it was: no fragment added and both pauses still
        // pending for the next call.
        if (c.result == 0) {
            EXPECT_EQ(fragments.size(), 1u);
            EXPECT_EQ(before, 100) << "pending pauses untouched";
            EXPECT_EQ(after, 200);
            continue;
        }
        ASSERT_EQ(fragments.size(), 2u);
        const UttFragment& added = *fragments.back();
        EXPECT_EQ(added.StartIndex, c.start.Index);
        EXPECT_EQ(added.StartPos, c.start.Pos);
        EXPECT_EQ(added.EndIndex, c.end.Index);
        EXPECT_EQ(added.EndPos, c.end.Pos);
        // The fragment keeps the whole list, not just the segments in its range, since its indices
        // count from the start of that list.
        EXPECT_EQ(added.Segments.List(), segments.list);
        EXPECT_TRUE(added.CutFlag);
        EXPECT_FALSE(added.Utt);
        EXPECT_EQ(added.PauseBefore, 100);
        EXPECT_EQ(fragments.front()->PauseAfter, 200);
    }
}

TEST(AppendFragmentTest, PendingPausesGoToTheirSentences) {
    const Segments segments({"abc"});
    FragmentList fragments;
    // kUnsetValue means that no pause is pending.
    int32_t before = kUnsetValue;
    int32_t after = 300;  // a pause after with no sentence yet stays pending
    ASSERT_EQ(AppendFragment(segments.shared, {0, 0}, {0, 1}, &before, &after, false, &fragments),
              1);
    EXPECT_EQ(after, 300);
    EXPECT_EQ(fragments[0]->PauseAfter, kUnsetValue);
    EXPECT_EQ(fragments[0]->PauseBefore, kUnsetValue);

    // Now both are pending. The pause before belongs to the fragment being added, the pause after
    // to the one already at the end of the list.
    before = 50;
    ASSERT_EQ(AppendFragment(segments.shared, {0, 1}, {0, 2}, &before, &after, false, &fragments),
              1);
    EXPECT_EQ(fragments[0]->PauseAfter, 300) << "the sentence before the new one";
    EXPECT_EQ(fragments[1]->PauseBefore, 50);
    EXPECT_EQ(fragments[1]->PauseAfter, kUnsetValue);
    // Handing a pause over resets the caller's variable. Otherwise the third append below would
    // give the same pauses out again.
    EXPECT_EQ(before, kUnsetValue);
    EXPECT_EQ(after, kUnsetValue);

    ASSERT_EQ(AppendFragment(segments.shared, {0, 2}, {0, 3}, &before, &after, false, &fragments),
              1);
    EXPECT_EQ(fragments[1]->PauseAfter, kUnsetValue);
    EXPECT_EQ(fragments[2]->PauseBefore, kUnsetValue);
}

// Where an absolute byte offset of the joined texts lies: the first segment whose end reaches
// it, and the offset from that segment's start.
SegmentPosition Locate(const std::vector<std::string>& texts, int32_t offset) {
    int32_t start = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int32_t end = start + static_cast<int32_t>(texts[i].size());
        // An offset on a boundary belongs to the segment that ends there: with lengths 5, 7 and 8,
        // offset 5 is segment 0 at 5, not segment 1 at 0.
        if (end >= offset) return {static_cast<int32_t>(i), offset - start};
        start = end;
    }
    // Past the last segment the answer is 0, 0, which is also what ConsumeSegmentPositions reports
    // there.
    return {0, 0};
}

TEST(ConsumeSegmentPositionsTest, SuccessiveCutsFollowTheSegments) {
    // Segments ending at 5, 12 and 20 of the joined text; each cut counts from the one before.
    const std::vector<std::string> texts = {"abcde", "fghijkl", "mnopqrst"};
    const Segments segments(texts);
    // The sequences include cuts that land exactly on segment ends (5, 7, 8), cuts of zero length,
    // many small cuts within a segment, and one cut to the very end. For 3, 2, 7, 1 the positions
    // are 0,3 then 0,5 then 1,7 then 2,1.
    const std::vector<std::vector<int32_t>> cut_sequences = {
        {8, 2},        {3, 2, 7, 1}, {5, 7, 8}, {12, 8}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {0, 5, 0, 15}, {20},
    };
    for (const auto& cuts : cut_sequences) {
        // Maps each segment to the distance from the last cut to its end. The calls share this
        // map, so each one continues where the one before stopped.
        std::map<int32_t, int32_t> ends = {{0, 5}, {1, 12}, {2, 20}};
        int32_t consumed = 0;
        for (const int32_t cut : cuts) {
            // A value that no cut can give, so an output left unwritten is noticed.
            int32_t index = -1;
            int32_t position = -1;
            ConsumeSegmentPositions(segments.list, &ends, cut, &index, &position);
            consumed += cut;
            const SegmentPosition expected = Locate(texts, consumed);
            EXPECT_EQ(index, expected.Index) << "cut " << cut << " at " << consumed;
            EXPECT_EQ(position, expected.Pos) << "cut " << cut << " at " << consumed;
            // Every remaining end counts from the cut, and no segment before it remains.
            int32_t absolute_end = 0;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                absolute_end += static_cast<int32_t>(texts[i].size());
                // A segment that ends exactly at the cut remains, with 0 bytes left: after a cut
                // of 5 the entry of segment 0 is 0. It goes only when a later cut passes it.
                const bool remains = static_cast<int32_t>(i) >= expected.Index;
                // Presence is asserted first because operator[] below would insert a missing key
                // and so change the map under test.
                ASSERT_EQ(ends.count(static_cast<int32_t>(i)), remains ? 1u : 0u);
                if (remains) {
                    EXPECT_EQ(ends[static_cast<int32_t>(i)], absolute_end - consumed);
                }
            }
        }
    }
}

TEST(ConsumeSegmentPositionsTest, TheWorkedExample) {
    const Segments segments({"abcde", "fghijkl", "mnopqrst"});
    std::map<int32_t, int32_t> ends = {{0, 5}, {1, 12}, {2, 20}};
    int32_t index = -1;
    int32_t position = -1;
    // Segment 0 ends at 5, before the cut at 8, and is removed. Segment 1 holds the cut at 8 - 5 =
    // 3, and the remaining ends become 12 - 8 = 4 and 20 - 8 = 12.
    ConsumeSegmentPositions(segments.list, &ends, 8, &index, &position);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(ends, (std::map<int32_t, int32_t>{{1, 4}, {2, 12}}));
    // The map no longer says where segment 1 began. The position follows from its text length of 7
    // and the 4 - 2 = 2 bytes left after this cut: 7 - 2 = 5.
    ConsumeSegmentPositions(segments.list, &ends, 2, &index, &position);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(ends, (std::map<int32_t, int32_t>{{1, 2}, {2, 10}}));
}

TEST(ConsumeSegmentPositionsTest, NothingToConsume) {
    const Segments segments({"abcde", "fg"});
    std::map<int32_t, int32_t> ends = {{0, 5}, {1, 7}};
    int32_t index = -1;
    int32_t position = -1;
    // The last end is 7, so 8 lies beyond the text. The outputs become 0, 0, the same as for a cut
    // of 0 at the start, and the map is not reduced.
    ConsumeSegmentPositions(segments.list, &ends, 8, &index, &position);
    EXPECT_EQ(index, 0) << "past every segment";
    EXPECT_EQ(position, 0);
    EXPECT_EQ(ends, (std::map<int32_t, int32_t>{{0, 5}, {1, 7}}));

    // With no ends, or with no segments as below, the outputs are not written at all, so a caller
    // has to set them before the call.
    std::map<int32_t, int32_t> empty;
    index = position = -1;
    ConsumeSegmentPositions(segments.list, &empty, 1, &index, &position);
    EXPECT_EQ(index, -1) << "outputs not written";
    EXPECT_EQ(position, -1);
    ConsumeSegmentPositions({}, &ends, 1, &index, &position);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(ends.size(), 2u);
}

TEST(SegmentSubstrTest, WholeRangesOnly) {
    TextSegment segment;
    segment.Text = "abcdef";
    struct Case {
        int32_t position, length;
        std::string expected;
    };
    // A range that does not fit gives nothing; it is not shortened: 5 with length 2 is empty
    // although "f" exists. Starting at the end with length 0 is allowed. In the last two cases
    // position plus length exceeds the int32 range, so a check that simply adds them as int32
    // would overflow.
    const Case cases[] = {
        {0, 6, "abcdef"},   {2, 3, "cde"},
        {5, 1, "f"},        {6, 0, ""},
        {5, 2, ""},         {-1, 2, ""},
        {0, -1, ""},        {0, 7, ""},
        {3, INT32_MAX, ""}, {INT32_MAX, INT32_MAX, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentSubstr(&segment, c.position, c.length), c.expected)
            << c.position << "+" << c.length;
    }
    EXPECT_EQ(SegmentSubstr(nullptr, 0, 1), "");
}

TEST(UttFragmentTest, GetTextReadsTheRangeAcrossSegments) {
    const Segments segments({"abcdef", "gh", "ijkl"});
    struct Case {
        SegmentPosition start, end;
        std::string expected;
    };
    // The first segment is read from the start offset, those between whole, and the last up to the
    // end offset: 0,3 to 2,2 is "def", "gh" and "ij". A piece that does not fit its segment adds
    // nothing, while the others are still read. When the start index lies before the list, as with
    // INT32_MIN, segment 0 is read whole.
    const Case cases[] = {
        {{0, 3}, {2, 2}, "defghij"},
        {{0, 3}, {2, 9}, "defgh"},  // the end piece does not fit and
                                    // is left out whole
        {{0, 9}, {2, 2}, "ghij"},
        {{0, 0}, {1, 0}, "abcdef"},
        {{0, 6}, {1, 2}, "gh"},
        {{1, 0}, {1, 2}, "gh"},
        {{0, 1}, {0, 4}, "bcd"},
        {{0, 4}, {0, 4}, ""},
        {{2, 0}, {1, 2}, ""},       // reversed
        {{1, 1}, {5, 0}, "hijkl"},  // nothing is read past the end of the list
        // Indices far outside the list are not walked one by one (that took seconds).
        {{1, 1}, {INT32_MAX, 0}, "hijkl"},
        {{INT32_MIN, 0}, {1, 2}, "abcdefgh"},
    };
    for (const Case& c : cases) {
        UttFragment fragment;
        fragment.Init(c.start, c.end, segments.list, false);
        EXPECT_EQ(fragment.GetText(), c.expected)
            << c.start.Index << "," << c.start.Pos << " - " << c.end.Index << "," << c.end.Pos;
    }
}

TEST(UttFragmentTest, InitResetsPausesAndTexts) {
    const Segments segments({"ab"});
    UttFragment fragment;
    // Dirty values first, so the checks show that Init resets them and not merely that a new
    // fragment has them.
    fragment.PauseBefore = fragment.PauseAfter = 5;
    fragment.ByteText = fragment.LeadingVhml = fragment.TrailingVhml = "x";
    fragment.Init({0, 1}, {0, 2}, segments.list, true);
    EXPECT_EQ(fragment.PauseBefore, kUnsetValue);
    EXPECT_EQ(fragment.PauseAfter, kUnsetValue);
    EXPECT_EQ(fragment.CopyText(), "");
    EXPECT_EQ(fragment.LeadingVhml, "");
    EXPECT_EQ(fragment.TrailingVhml, "");
    EXPECT_TRUE(fragment.CutFlag);
    // The argument is the member that Init assigns to, so the list must survive being replaced by
    // itself.
    fragment.Init({0, 0}, {0, 1}, fragment.Segments, false);  // its own list
    EXPECT_EQ(fragment.Segments.List(), segments.list);
}

// The grouping of an utterance written out: groups in braces, phrases in brackets, word names.
std::string Grouping(const Utterance& utterance) {
    std::string out;
    for (int32_t g = 0; g < utterance.PhraseGroupCount; ++g) {
        const PhraseGroup& group = utterance.PhraseGroups[g];
        out += "{";
        for (int32_t p = 0; p < group.Count; ++p) {
            out += "[";
            for (int32_t w = 0; w < group.Items[p].Count; ++w) {
                // Name must not be null here, because a string cannot be built from a null
                // pointer. The test that compares taking with copying checks the names before it
                // calls this.
                out += (w > 0 ? " " : "") + std::string(group.Items[p].Items[w].Name);
            }
            out += "]";
        }
        out += "}";
    }
    return out;
}

TEST(UttFragmentTest, SetWordsGroupsPhrasesByBreakLevel) {
    struct Case {
        std::vector<int32_t> breaks;
        std::string grouping;
    };
    // A break of 4 closes the phrase and its group, 3 closes only the phrase, and lower values
    // close nothing. The last word always counts as 4, whatever it was given. In the first case w1
    // ends a phrase, w3 ends a phrase and a group, and w4 with -1 still gets a closed group of its
    // own.
    const Case cases[] = {
        {{1, 3, 0, 4, -1}, "{[w0 w1][w2 w3]}{[w4]}"},
        {{-1}, "{[w0]}"},
        {{0, 1, 2, -1}, "{[w0 w1 w2 w3]}"},  // only the forced final 4 closes anything
        {{4, 4, 4}, "{[w0]}{[w1]}{[w2]}"},
        {{3, 3, 3}, "{[w0][w1][w2]}"},
        {{2, 3, 1, 3}, "{[w0 w1][w2 w3]}"},  // the last 3 becomes 4
        {{4, 0, 3, 1, 2, 4, 3, 0}, "{[w0]}{[w1 w2][w3 w4 w5]}{[w6][w7]}"},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<WordItem>> words;
        int32_t syllables = 0;
        for (std::size_t i = 0; i < c.breaks.size(); ++i) {
            // The words get 1, 2, 3, 1, 2 and so on syllables, so the total, 9 for five words,
            // cannot be confused with the word count.
            std::vector<const char*> pinyin(i % 3 + 1, "a1");
            syllables += static_cast<int32_t>(pinyin.size());
            words.push_back(MakeWord("w" + std::to_string(i), c.breaks[i], pinyin));
        }
        UttFragment fragment;
        // Not a status used here, so a status that was never written shows up.
        int32_t status = -7;
        ASSERT_EQ(fragment.SetWords(Pointers(words), &status), 0);
        EXPECT_EQ(status, 0);
        ASSERT_TRUE(fragment.Utt);
        const Utterance& utterance = *fragment.Utt;
        EXPECT_EQ(Grouping(utterance), c.grouping);
        EXPECT_EQ(utterance.SyllableCount, syllables);
        ASSERT_EQ(utterance.Words.Count, static_cast<int32_t>(c.breaks.size()));
        for (std::size_t i = 0; i < c.breaks.size(); ++i) {
            // The forced 4 is stored in the utterance's own last word and is not just used for
            // grouping.
            const int32_t expected = i + 1 == c.breaks.size() ? 4 : c.breaks[i];
            EXPECT_EQ(utterance.Words.Items[i].Break, expected);
        }
        EXPECT_EQ(words.back()->Break, c.breaks.back()) << "the caller's words are not changed";
        // Only the variants that take values fill this list.
        EXPECT_TRUE(utterance.WordSegments.empty());
    }
}

TEST(UttFragmentTest, PhrasesHoldTheirOwnCopies) {
    std::vector<std::unique_ptr<WordItem>> words;
    words.push_back(MakeWord("a", 3));
    words.push_back(MakeWord("b", 1));
    UttFragment fragment;
    ASSERT_EQ(fragment.SetWords(Pointers(words), nullptr), 0);
    Utterance& utterance = *fragment.Utt;
    // Each word exists three times: the caller's, the one in Words, and the one in its phrase. A
    // change to one does not reach the others, so code that edits a word of an utterance has to
    // edit both of its copies.
    WordItem& in_phrase = utterance.PhraseGroups[0].Items[0].Items[0];
    EXPECT_NE(in_phrase.Name, utterance.Words.Items[0].Name);
    EXPECT_NE(utterance.Words.Items[0].Name, words[0]->Name);
    utterance.Words.Items[0].SetName("changed");
    EXPECT_STREQ(in_phrase.Name, "a");
}

TEST(UttFragmentTest, SetWordsFailuresLeaveNoUtterance) {
    std::vector<std::unique_ptr<WordItem>> words;
    words.push_back(MakeWord("a", 1));
    words.push_back(MakeWord("b", 1));

    UttFragment fragment;
    // Builds an utterance first, so that the empty list below has an old one to drop. A null
    // status pointer is accepted.
    ASSERT_EQ(fragment.SetWords(Pointers(words), nullptr), 0);
    int32_t status = -7;
    EXPECT_EQ(fragment.SetWords({}, &status), 0);
    EXPECT_EQ(status, -7) << "an empty list reports nothing";
    EXPECT_FALSE(fragment.Utt) << "but drops the old utterance";

    // A word needs a Pron even if it has no syllables; without one the result is 1.
    words[1]->Pron.reset();
    EXPECT_EQ(fragment.SetWords(Pointers(words), &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fragment.Utt);

    words[1]->SetName("\xF0\x9F\x98\x80");
    // An empty Pron is put back so that the status 16 comes from the name, a single four-byte
    // character, and not from the missing Pron.
    words[1]->Pron = std::make_unique<PronList>();
    EXPECT_EQ(fragment.SetWords(Pointers(words), &status), 16);
    EXPECT_FALSE(fragment.Utt);

    // The first word is good and the second is null, so the failure must not leave an utterance
    // with only part of the words.
    EXPECT_EQ(fragment.SetWords({words[0].get(), nullptr}, &status), 1);
    EXPECT_FALSE(fragment.Utt);
}

TEST(UttFragmentTest, SetWordsWithValuesKeepsEachWordsSegment) {
    std::vector<std::unique_ptr<WordItem>> words;
    words.push_back(MakeWord("a", 1));
    words.push_back(MakeWord("b", 1));
    UttFragment fragment;
    int32_t status = -7;
    // A value belongs to the word at the same index. The third one has no word and is dropped.
    ASSERT_EQ(fragment.SetWordsWithValues(Pointers(words), {2, 5, 9}, &status), 0);
    EXPECT_EQ(fragment.Utt->WordSegments, (std::vector<int32_t>{2, 5}));

    // Too few values is an error, and like the others it drops the utterance built above.
    EXPECT_EQ(fragment.SetWordsWithValues(Pointers(words), {2}, &status), 1)
        << "a value for every word";
    EXPECT_FALSE(fragment.Utt);
    status = -7;
    EXPECT_EQ(fragment.SetWordsWithValues({}, {}, &status), 0);
    EXPECT_EQ(status, -7);
}

TEST(UttFragmentTest, DumpWithoutUtteranceIsTheHeaderOnly) {
    Segments segments({"Hello ", "world."});
    segments.owned[1]->State.Audio.Source = "UklGRg==";
    UttFragment fragment;
    fragment.Init({0, 0}, {1, 6}, segments.list, true);
    fragment.PauseBefore = 300;
    // After the text come two flags and then the pauses before and after. The second pause was not
    // set since Init and prints as -10000, the unset value.
    EXPECT_EQ(fragment.Dump(), "[0 0] [1 6] Hello world. 1 1 300 -10000\nutt:\n");
}

TEST(UttFragmentTest, DumpListsEveryWordAndItsState) {
    Segments segments({"\xE4\xB8\xAD\xE5\x9B\xBD", "ok"});
    // The state lives in the segment and the word below only points at it. Segments is declared
    // first and therefore destroyed last, after the words and the fragment.
    SsmlState& state = segments.owned[0]->State;
    state.Action = 2;
    state.Duration = 500;
    state.Phoneme = "zhong1 guo2";
    state.SayAs = {"name", "f", "d"};
    state.Audio.Source = "x";
    state.Audio.ClipBegin = -300;
    state.Emotion = {5, 0.5f};
    state.Prosody.Pitch = 1.5f;
    state.Prosody.Rate = 0.01f;
    state.Prosody.Volume = 2.0f;
    state.Vhml = "v.wav";
    state.FP = true;
    state.FP_MASK = "m";

    std::vector<std::unique_ptr<WordItem>> words;
    words.push_back(MakeWord("\xE4\xB8\xAD\xE5\x9B\xBD", 1, {"zhong1", "guo2"}));
    words[0]->State = &state;
    words[0]->FromDict = 1;
    // No syllables, so Pron prints as empty brackets. As the last word its break of 3 is printed
    // as 4.
    words.push_back(MakeWord("ok", 3, {}));
    words[1]->LanguageType = 1;
    words[1]->HardBreak = 1;
    words[1]->SAYAS_FIRST = 1;  // a copy has it 0
    WordPron& syllable = words[0]->Pron->Items[1];
    // The pointer is set to null after free, both to make the dump fall back on the phones and to
    // keep the word from releasing the text again.
    free(syllable.py_text);
    syllable.py_text = nullptr;
    syllable.SetText("g uo2", nullptr);  // the phones stand in for missing pinyin

    UttFragment fragment;
    fragment.Init({0, 0}, {1, 2}, segments.list, false);
    // The two values appear at the end of the dump as one "fragment:" line for each word.
    ASSERT_EQ(fragment.SetWordsWithValues(Pointers(words), {0, 1}, nullptr), 0);
    // The audio source is printed only as null or not null, never as its content. The second word
    // has no state, so its brackets stay empty, while the first shows values left at their
    // defaults too, such as ClipEnd.
    const std::string expected =
        "[0 0] [1 2] \xE4\xB8\xAD\xE5\x9B\xBDok 0 0 -10000 -10000\n"
        "utt:\n"
        "Name = \xE4\xB8\xAD\xE5\x9B\xBD; SAYAS_FIRST = 0; POS = n; Break = 1; "
        "Pron = [zhong1 g uo2]; LanguageType = 0; HardBreak = 0; DomainBreak = 0; FromDict = 1; "
        "FromSsml = 0; State = [\n"
        "Action = Pronounce; Duration = 500; Phoneme = zhong1 guo2; "
        "SayAs = [InterpretAs = name; Format = f; Detail = d; ] "
        "Audio = [Source = not null; ClipBegin = -300; ClipEnd = -10000; ] "
        "Emotion = [Category = 5; Intensity = 0.5; ] "
        "Prosody = [Pitch = 1.5; Rate = 0.01; Volume = 2; ] "
        "Vhml = [v.wav] FP = [1] FP_MASK = [m] ]\n"
        "\n"
        "Name = ok; SAYAS_FIRST = 0; POS = n; Break = 4; Pron = []; LanguageType = 1; "
        "HardBreak = 1; DomainBreak = 0; FromDict = 0; FromSsml = 0; State = []\n"
        "fragment: 0\n"
        "fragment: 1\n"
        "\n";
    EXPECT_EQ(fragment.Dump(), expected);
}

TEST(UttFragmentTest, DumpOfADefaultState) {
    const SsmlState state;
    // Each field is printed even when unset, in a fixed order and with a trailing blank. The dump
    // embeds this text, so a change here changes the expected dump above as well.
    EXPECT_EQ(SsmlStateText(state),
              "Action = Speak; Duration = -10000; Phoneme = ; "
              "SayAs = [InterpretAs = ; Format = ; Detail = ; ] "
              "Audio = [Source = null; ClipBegin = -10000; ClipEnd = -10000; ] "
              "Emotion = [Category = 1; Intensity = 1; ] "
              "Prosody = [Pitch = 0; Rate = 0; Volume = 0; ] "
              "Vhml = [] FP = [0] FP_MASK = [null] ");
}

// Taking the words' contents gives what copying them gives: the same utterance (words,
// characters, groups, segment values) or the same status, and on success empty words.
TEST(UttFragmentTest, TakingTheWordsBuildsWhatCopyingBuilds) {
    using Words = std::vector<std::unique_ptr<WordItem>>;
    struct Case {
        const char* label;
        // A function and not a list, because taking empties the words and each run needs a new
        // set.
        std::function<Words()> make;
        std::size_t values;  // segment values given
        int32_t status;
    };
    // The three differ in syllable count, break and flags, so that a word mixed up with another
    // changes the dump.
    const auto three = [] {
        Words words;
        words.push_back(MakeWord("\xE4\xB8\xAD\xE5\x9B\xBD", 1, {"zhong1", "guo2"}));
        words.push_back(MakeWord("ab", 3));
        words.push_back(MakeWord("c", -1, {"c1"}));
        words[0]->SAYAS_FIRST = 1;  // a copy does not keep it
        words[1]->HardBreak = words[1]->FromDict = words[1]->LanguageType = 1;
        return words;
    };
    const Case cases[] = {
        {"words", three, 3, 0},
        {"more values than words", three, 5, 0},
        {"fewer values than words", three, 2, 1},
        {"no syllables and no array",
         [&] {
             Words words = three();
             // Leaves Pron in place but without an array. That is allowed, unlike a missing Pron,
             // which gives status 1 further down.
             words[1]->Pron->Clear();
             return words;
         },
         3, 0},
        {"no name",
         [&] {
             Words words = three();
             // A null name is accepted, so the result is an utterance whose word has no name. The
             // grouping is not compared in that case.
             words[2]->ReleaseText();
             return words;
         },
         3, 0},
        {"no pronunciations",
         [&] {
             Words words = three();
             words[1]->Pron.reset();
             return words;
         },
         3, 1},
        {"a syllable that cannot be copied",
         [&] {
             Words words = three();
             // A negative count makes the syllable impossible to copy. Taking could move it
             // without looking, but it has to report the same 16.
             words[1]->Pron->Items[0].phone_count = -1;
             return words;
         },
         3, 16},
        {"a name that cannot be split",
         [&] {
             Words words = three();
             // Releases the old text first, since the next line assigns the pointer directly and
             // would otherwise lose it.
             words[2]->ReleaseText();
             words[2]->Name = strdup("\xF0\x9F\x98\x80");
             return words;
         },
         3, 16},
    };
    // Writes out what Dump does not show: the character count, each character with the first unit
    // of its Chars16 entry, and whether a pronunciation array exists. Null entries become "-", so
    // a missing character also counts as a difference.
    const auto characters = [](const Utterance& utterance) {
        std::string out;
        for (int32_t i = 0; i < utterance.Words.Count; ++i) {
            const WordItem& word = utterance.Words.Items[i];
            out += std::to_string(word.CharCount) + ":";
            for (int32_t c = 0; c < word.CharCount; ++c) {
                out += word.GetChar(c) != nullptr ? word.GetChar(c) : "-";
                out += word.Chars16 != nullptr && word.Chars16[c] != nullptr
                           ? std::to_string(word.Chars16[c][0])
                           : "-";
            }
            out += word.Pron && word.Pron->Items != nullptr ? " items " : " none ";
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            // Without values the same holds of SetWords and TakeWords.
            const Words copied_words = c.make();
            const Words taken_words = c.make();
            UttFragment copied, taken;
            int32_t copy_status = -7, take_status = -7;
            const int32_t copy_result = copied.SetWords(Pointers(copied_words), &copy_status);
            // Compared with the result of copying, not with the status of the case: "fewer values
            // than words" fails only when values are given and succeeds here.
            EXPECT_EQ(taken.TakeWords(Pointers(taken_words), &take_status), copy_result);
            EXPECT_EQ(take_status, copy_status);
            // Stops here if only one of them has an utterance, since the lines below dereference
            // both.
            ASSERT_EQ(static_cast<bool>(taken.Utt), static_cast<bool>(copied.Utt));
            EXPECT_EQ(taken.Dump(), copied.Dump());
            if (copied.Utt) {
                EXPECT_EQ(characters(*taken.Utt), characters(*copied.Utt));
                EXPECT_EQ(taken.Utt->SyllableCount, copied.Utt->SyllableCount);
                EXPECT_TRUE(taken.Utt->WordSegments.empty());
            }
        }
        std::vector<int32_t> values(c.values);
        // Values start at 7 so that they differ from the word indices. Storing an index in place
        // of its value would show in the dump.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i) + 7;
        const Words copied_words = c.make();
        const Words taken_words = c.make();
        UttFragment copied, taken;
        int32_t copy_status = -7, take_status = -7;
        EXPECT_EQ(copied.SetWordsWithValues(Pointers(copied_words), values, &copy_status),
                  c.status);
        EXPECT_EQ(taken.TakeWordsWithValues(Pointers(taken_words), values, &take_status), c.status);
        EXPECT_EQ(copy_status, c.status);
        EXPECT_EQ(take_status, c.status);
        ASSERT_EQ(static_cast<bool>(taken.Utt), c.status == 0);
        ASSERT_EQ(static_cast<bool>(copied.Utt), c.status == 0);
        EXPECT_EQ(taken.Dump(), copied.Dump());
        // What a failed take leaves in the caller's words is not checked, so callers should not
        // count on their contents.
        if (c.status != 0) continue;
        bool named = true;
        for (int32_t i = 0; i < copied.Utt->Words.Count; ++i)
            named = named && copied.Utt->Words.Items[i].Name != nullptr;
        if (named) {
            EXPECT_EQ(Grouping(*taken.Utt), Grouping(*copied.Utt));
        }
        EXPECT_EQ(characters(*taken.Utt), characters(*copied.Utt));
        EXPECT_EQ(taken.Utt->SyllableCount, copied.Utt->SyllableCount);
        // After a successful take the contents belong to the utterance. The caller's words must
        // hold no pointers to them, or both sides would release the same memory.
        for (const auto& word : taken_words) {
            EXPECT_EQ(word->Name, nullptr);
            EXPECT_EQ(word->POS, nullptr);
            EXPECT_FALSE(word->Pron);
            EXPECT_EQ(word->CharTexts, nullptr);
        }
    }
}

}  // namespace
