#include "analyzer/nn/net_break.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/analyzer/nn_test_support.h"

namespace {

using nn_test::Sentence;

// The break record's characters (see nn_langdata.py): "A" break and minor break, "B" break and
// phrase break, "C" no break, "D" ties on both pairs; "Z" a sure phrase break; "a" .. "x" break
// with phrase-break scores rising from 0.12 to 0.57 ("u", the 21st, ties minor and phrase).
class NetBreak : public testing::Test {
  protected:
    void SetUp() override {
        data_ = nn_test::LoadData("break");
        ASSERT_FALSE(data_->Records.empty());
        ASSERT_EQ(record().NetBreakModels.size(), 2u);
    }

    LanguageRecord& record() { return data_->Records[0]; }
    NetBreakModel& model() { return record().NetBreakModels[0]; }

    int32_t Predict(Sentence& s, int first = 0, int last = -1) {
        int32_t status = -1;
        PredictBreakWithNet(&record(), s.words, first,
                            last < 0 ? static_cast<int>(s.words.size()) - 1 : last, &status,
                            model());
        return status;
    }

    // One word per letter of `letters`, each with one pronunciation; "," is a punctuation word.
    static Sentence Letters(const std::string& letters) {
        Sentence s;
        for (char c : letters) {
            if (c == ',') {
                s.Add("，", "w", 0, {"，"});
            } else {
                s.Add(std::string(1, c), "n", 0, {"x1"});
            }
        }
        return s;
    }

    void SetPostProcess(int32_t max_segment, int32_t divisor, int32_t min_gap) {
        record().BreakPostProcess = std::make_unique<BreakPostProcess>();
        *record().BreakPostProcess = {max_segment, 0.9f, divisor, min_gap, 0.05f};
    }

    std::unique_ptr<LanguageData> data_;
};

TEST_F(NetBreak, CandidatesGiveTheLevelsAndTiesGoToTheBreaks) {
    Sentence s;
    for (const char* name : {"A", "B", "C", "D", "CA", "AC", "C"}) s.Add(name, "n");
    EXPECT_EQ(Predict(s), 0);
    // The last word of the list ends a phrase whatever its scores.
    EXPECT_EQ(s.Breaks(), (std::vector<int>{1, 3, 0, 3, 1, 0, 3}));
}

TEST_F(NetBreak, OnlyOpenLevelsChange) {
    Sentence s;
    s.Add("C", "n", 0, {}, 1);  // 1 is open, but no break keeps it
    s.Add("B", "n", 0, {}, 1);  // 1 is open: a phrase break replaces it
    s.Add("B", "n", 0, {}, 0);  // decided
    s.Add("B", "n", 0, {}, 2);  // decided
    s.Add("B", "n", 0, {}, 4);  // decided
    s.Add("B", "n", 0, {}, -1)->DomainBreak = 1;
    s.Add("C", "n");
    EXPECT_EQ(Predict(s), 0);
    EXPECT_EQ(s.Breaks(), (std::vector<int>{1, 3, 0, 2, 4, -1, 3}));
}

TEST_F(NetBreak, TheLastWordIsTheLastOfTheWholeList) {
    Sentence s;
    s.Add("C", "n");
    s.Add("C", "n");
    s.Add("hello", "n", 1);
    EXPECT_EQ(Predict(s, 0, 0), 0);  // the stretch's last word is not the list's
    EXPECT_EQ(Predict(s), 0);        // an English last word keeps its level
    EXPECT_EQ(s.Breaks(), (std::vector<int>{0, 0, -1}));
}

TEST_F(NetBreak, StretchesWithoutFramesChangeNothing) {
    Sentence english;
    english.Add("hello", "n", 1);
    english.Add("world", "n", 1);
    EXPECT_EQ(Predict(english), 0);
    EXPECT_EQ(english.Breaks(), (std::vector<int>{-1, -1}));

    // A word without characters takes the next word's frame; the words after the last frame
    // keep their levels.
    Sentence empty_word;
    empty_word.Add("", "n");
    empty_word.Add("A", "n");
    EXPECT_EQ(Predict(empty_word), 0);
    EXPECT_EQ(empty_word.Breaks(), (std::vector<int>{1, -1}));
}

TEST_F(NetBreak, BadArgumentsAreError1AndChangeNothing) {
    Sentence s;
    s.Add("B", "n");
    s.Add("B", "n");
    int32_t status = -1;
    PredictBreakWithNet(nullptr, s.words, 0, 1, &status, model());
    EXPECT_EQ(status, 1);
    NetBreakModel no_network;
    PredictBreakWithNet(&record(), s.words, 0, 1, &status, no_network);
    EXPECT_EQ(status, 1);
    for (const auto& [first, last] : std::vector<std::pair<int, int>>{{-1, 1}, {0, 2}, {1, 0}}) {
        EXPECT_EQ(Predict(s, first, last), 1) << first << " " << last;
    }
    Sentence none;
    EXPECT_EQ(Predict(none, 0, 0), 1);

    // Frames of six values: a wider input or a word-end flag past them is refused.
    model().feature_dim = 7;
    EXPECT_EQ(Predict(s), 1);
    model().feature_dim = 6;
    model().flag_feature = 6;
    EXPECT_EQ(Predict(s), 1);
    model().flag_feature = 5;

    record().PosTags.clear();
    EXPECT_EQ(Predict(s), 1);
    EXPECT_EQ(s.Breaks(), (std::vector<int>{-1, -1}));
}

TEST_F(NetBreak, OutputLayerWithoutBlocksIsError1) {
    model().layers->layers.pop_back();  // the affine layer is now the last
    Sentence s;
    s.Add("B", "n");
    EXPECT_EQ(Predict(s), 1);
    EXPECT_EQ(s.Breaks(), (std::vector<int>{-1}));
}

struct RefinementCase {
    const char* name;
    std::string letters;
    int32_t max_segment, divisor, min_gap;
    std::vector<int> breaks;
};

class Refinement : public NetBreak, public testing::WithParamInterface<RefinementCase> {};

std::vector<int> Repeat(int value, int count) { return std::vector<int>(count, value); }

std::vector<int> Join(std::vector<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_P(Refinement, LimitsPhraseBreaks) {
    const RefinementCase& c = GetParam();
    SetPostProcess(c.max_segment, c.divisor, c.min_gap);
    Sentence s = Letters(c.letters);
    EXPECT_EQ(Predict(s), 0);
    EXPECT_EQ(s.Breaks(), c.breaks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refinement,
    testing::Values(
        // A short segment keeps only its trigger's phrase break; the frames after the last
        // trigger are left alone.
        RefinementCase{"short_segment", "xxxxZxC", 10, 10, 1, {1, 1, 1, 1, 3, 3, 3}},
        // A frame before punctuation keeps its phrase break.
        RefinementCase{"before_punctuation", "xx,xZC", 10, 10, 1, {1, 3, 0, 1, 3, 3}},
        // 25 frames, divisor 10: K = int(2.5 + 0.5) = 3 further phrase breaks ("u" ties, and
        // is the fourth best).
        RefinementCase{"k_of_25", "abcdefghijklmnopqrstuvwxZC", 2, 10, 1,
                       Join({Repeat(1, 21), Repeat(3, 3), {3, 3}})},
        // 24 frames: K = int(2.4 + 0.5) = 2.
        RefinementCase{"k_of_24", "bcdefghijklmnopqrstuvwxZC", 2, 10, 1,
                       Join({Repeat(1, 21), Repeat(3, 2), {3, 3}})},
        // A gap of 3: "x" and "w" lie too close to the trigger, "v" is far enough.
        RefinementCase{"min_gap", "abcdefghijklmnopqrstuvwxZC", 2, 10, 3,
                       Join({Repeat(1, 21), {3, 1, 1}, {3, 3}})}),
    [](const testing::TestParamInfo<RefinementCase>& info) { return info.param.name; });

TEST_F(NetBreak, RefinementNeedsParametersAProsodicModelAndOnePronPerFrame) {
    const std::vector<int> unrefined = {3, 3, 3, 3, 3, 3};
    Sentence plain = Letters("xxxxZC");
    EXPECT_EQ(Predict(plain), 0);
    EXPECT_EQ(plain.Breaks(), unrefined);

    SetPostProcess(10, 10, 1);
    model().kind = kAddressBreakModel;
    Sentence address = Letters("xxxxZC");
    EXPECT_EQ(Predict(address), 0);
    EXPECT_EQ(address.Breaks(), unrefined);

    model().kind = kProsodicBreakModel;
    Sentence no_prons;
    for (const char* name : {"x", "x", "x", "x", "Z", "C"}) no_prons.Add(name, "n");
    EXPECT_EQ(Predict(no_prons), 0);
    EXPECT_EQ(no_prons.Breaks(), unrefined);
}

TEST(NetBreakBlstm, RecurrentStatesStartAfreshForEverySentence) {
    auto data = nn_test::LoadData("break_blstm");
    ASSERT_FALSE(data->Records.empty());
    LanguageRecord& record = data->Records[0];
    const NetBreakModel& model = record.NetBreakModels[0];
    auto run = [&](const std::string& letters) {
        Sentence s;
        for (char c : letters) s.Add(std::string(1, c), "n");
        int32_t status = -1;
        PredictBreakWithNet(&record, s.words, 0, static_cast<int>(s.words.size()) - 1, &status,
                            model);
        EXPECT_EQ(status, 0);
        return s.Breaks();
    };
    const std::vector<int> first = run("ABCDabcdAB");
    for (int level : first) EXPECT_TRUE(level == 0 || level == 1 || level == 3) << level;
    run("xxxxxxxxxxxxxxxxxxxxZZZZ");
    EXPECT_EQ(run("ABCDabcdAB"), first);
}

// ---- the sentence entry ----

TEST_F(NetBreak, ProsodyBreakRunsOnTheStretchesBetweenEnglishWords) {
    Sentence s;
    s.Add("hello", "n", 1);
    s.Add("world", "n", 1);
    s.Add("A", "n");
    s.Add("C", "n");
    s.Add("again", "n", 1);
    s.Add("B", "n");
    int32_t status = -1;
    PredictProsodyBreak(&record(), kProsodicBreakModel, s.words, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.Breaks(), (std::vector<int>{-1, -1, 1, 0, -1, 3}));
}

TEST_F(NetBreak, ProsodyBreakTakesTheModelOfItsKindOrTheLastProsodicOne) {
    // The address model (kind 1) turns the break scores round: "A" gets no break from it.
    auto level_of_a = [this](int kind) {
        Sentence s;
        s.Add("A", "n");
        s.Add("C", "n");
        int32_t status = -1;
        PredictProsodyBreak(&record(), kind, s.words, &status, 0);
        EXPECT_EQ(status, 0);
        return s.words[0]->Break;
    };
    EXPECT_EQ(level_of_a(kProsodicBreakModel), 1);
    EXPECT_EQ(level_of_a(kAddressBreakModel), 0);
    EXPECT_EQ(level_of_a(5), 1);  // no model of kind 5: the prosodic one
    record().NetBreakModels[1].kind = kProsodicBreakModel;
    EXPECT_EQ(level_of_a(5), 0);                    // the last prosodic model wins
    EXPECT_EQ(level_of_a(kProsodicBreakModel), 1);  // the first of the kind asked wins
}

TEST_F(NetBreak, ProsodyBreakErrors) {
    Sentence s;
    s.Add("B", "n");
    s.Add("B", "n");
    int32_t status = -1;
    PredictProsodyBreak(nullptr, 0, s.words, &status, 0);
    EXPECT_EQ(status, 1);
    Sentence none;
    PredictProsodyBreak(&record(), 0, none.words, &status, 0);
    EXPECT_EQ(status, 1);

    // A failing stretch's error comes back.
    model().feature_dim = 99;
    PredictProsodyBreak(&record(), 0, s.words, &status, 0);
    EXPECT_EQ(status, 1);

    // The transformer models take over once their section loaded; one without module fails.
    record().HasTransfBreakModels = true;
    PredictProsodyBreak(&record(), 0, s.words, &status, 0);
    EXPECT_EQ(status, 1);
    record().TransfBreakModels.emplace_back().Id = 3;
    PredictProsodyBreak(&record(), 0, s.words, &status, 3);
    EXPECT_EQ(status, 1);
    record().HasTransfBreakModels = false;

    record().NetBreakModels.clear();
    PredictProsodyBreak(&record(), 0, s.words, &status, 0);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(s.Breaks(), (std::vector<int>{-1, -1}));
}

}  // namespace
