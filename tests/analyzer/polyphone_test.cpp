#include "analyzer/nn/polyphone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "tests/analyzer/nn_test_support.h"
#include "tests/support/stub_analyzer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"

namespace {

using nn_test::Sentence;

// Takes every reading it is given, or fails with `failure`.
class RecordingAnalyzer : public kelpie_test::StubAnalyzer {
  public:
    void SetWordPron(const char* syllable, WordPron* pron, int32_t* status) override {
        readings.push_back(syllable);
        if (failure != 0) {
            *status = failure;
            return;
        }
        std::free(pron->py_text);
        int copied = 0;
        pron->py_text = DupString(syllable, &copied);
        *status = 0;
    }

    std::vector<std::string> readings;
    int32_t failure = 0;
};

std::vector<std::string> Syllables(const WordItem* word) {
    std::vector<std::string> out;
    for (int32_t i = 0; word->Pron && i < word->Pron->Count; ++i) {
        out.push_back(word->Pron->Items[i].py_text != nullptr ? word->Pron->Items[i].py_text : "");
    }
    return out;
}

// Each mode's networks read "行" as "hang2" (class 2 in modes 2 and 4, the absolute column 3 in
// modes 1 and 3) and give "长" class 0 (modes 2 and 4) or a class without reading (1 and 3).
class Polyphone : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        data_ = nn_test::LoadData("poly_mode" + std::to_string(GetParam()));
        ASSERT_FALSE(data_->Records.empty());
        ASSERT_EQ(record().PolyKind, GetParam());
    }

    LanguageRecord& record() { return data_->Records[0]; }

    int32_t Predict(Sentence& s) {
        int32_t status = -1;
        PredictPolyphone(&record(), &analyzer_, s.words, &status);
        return status;
    }

    // An English word first (it takes no slot), then "行业", "长" and "好".
    static Sentence Standard() {
        Sentence s;
        s.Add("hello", "n", 1);
        s.Add("行业", "n", 0, {"xing2", "ye4"});
        s.Add("长", "a", 0, {"zhang3"});
        s.Add("好", "a", 0, {"hao3"});
        return s;
    }

    std::unique_ptr<LanguageData> data_;
    RecordingAnalyzer analyzer_;
};

TEST_P(Polyphone, PredictedReadingReplacesTheLexiconsOnly) {
    Sentence s = Standard();
    EXPECT_EQ(Predict(s), 0);
    EXPECT_EQ(analyzer_.readings, (std::vector<std::string>{"hang2"}));
    EXPECT_EQ(Syllables(s.words[1]), (std::vector<std::string>{"hang2", "ye4"}));
    EXPECT_EQ(Syllables(s.words[2]), (std::vector<std::string>{"zhang3"}));
    EXPECT_EQ(Syllables(s.words[3]), (std::vector<std::string>{"hao3"}));

    // Far from the sentence's ends: frames are made for the words around the character only.
    analyzer_.readings.clear();
    Sentence long_one;
    for (int i = 0; i < 6; ++i) long_one.Add("好", "a", 0, {"hao3"});
    long_one.Add("行业", "n", 0, {"xing2", "ye4"});
    for (int i = 0; i < 6; ++i) long_one.Add("好", "a", 0, {"hao3"});
    EXPECT_EQ(Predict(long_one), 0);
    EXPECT_EQ(analyzer_.readings, (std::vector<std::string>{"hang2"}));
}

TEST_P(Polyphone, WordsThatAreNotPredictedOrNotChanged) {
    struct Case {
        const char* name;
        void (*change)(WordItem*);
    };
    const Case cases[] = {
        {"from_dictionary", [](WordItem* w) { w->FromDict = 1; }},
        {"fixed_by_a_custom_rule", [](WordItem* w) { w->Pron->Items[0].fixed = 1; }},
        {"already_that_reading",
         [](WordItem* w) {
             std::free(w->Pron->Items[0].py_text);
             int status = 0;
             w->Pron->Items[0].py_text = DupString("hang2", &status);
         }},
        {"fewer_prons_than_characters", [](WordItem* w) { w->Pron->Count = 1; }},
        {"no_prons", [](WordItem* w) { w->Pron.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analyzer_.readings.clear();
        Sentence s = Standard();
        const int count = s.words[1]->Pron->Count;
        c.change(s.words[1]);
        EXPECT_EQ(Predict(s), 0);
        EXPECT_TRUE(analyzer_.readings.empty());
        if (s.words[1]->Pron) s.words[1]->Pron->Count = count;  // release both syllables
    }
}

TEST_P(Polyphone, SentenceWithoutPolyphonesRunsNothing) {
    Sentence s;
    s.Add("好", "a", 0, {"hao3"});
    s.Add("行", "n", 1);  // English words are never predicted
    // No frames are built: an embedding-less record would fail there.
    record().Embedding.reset();
    EXPECT_EQ(Predict(s), 0);
    EXPECT_TRUE(analyzer_.readings.empty());
}

TEST_P(Polyphone, SetWordPronErrorStopsTheCall) {
    analyzer_.failure = 0x8000;
    Sentence s = Standard();
    EXPECT_EQ(Predict(s), 0x8000);
}

TEST_P(Polyphone, MissingPartsAreError1) {
    Sentence s = Standard();
    int32_t status = -1;
    PredictPolyphone(nullptr, &analyzer_, s.words, &status);
    EXPECT_EQ(status, 1);
    Sentence none;
    EXPECT_EQ(Predict(none), 1);

    const int32_t mode = record().PolyKind;
    record().PolyKind = 5;
    EXPECT_EQ(Predict(s), 1);
    record().PolyKind = mode;

    if (mode == 2 || mode == 4) {
        record().PolyphoneModel->CharNets[0].reset();
    } else {
        record().PolyNet.reset();
    }
    EXPECT_EQ(Predict(s), 1);

    record().PolyphoneModel->CharTrie.reset();
    EXPECT_EQ(Predict(s), 1);
    EXPECT_TRUE(analyzer_.readings.empty());
}

TEST_P(Polyphone, FramesShorterThanTheMarkPositionAreError1) {
    auto small = nn_test::LoadData("break");  // two-value embeddings: frames of six values
    ASSERT_FALSE(small->Records.empty());
    record().Embedding = std::move(small->Records[0].Embedding);
    Sentence s = Standard();
    EXPECT_EQ(Predict(s), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, Polyphone, testing::Values(1, 2, 3, 4));

// ---- context rows and scores ----

FrameVectors NumberedFrames(int count, size_t width) {
    FrameVectors frames;
    for (int i = 0; i < count; ++i) frames.emplace_back(width, static_cast<float>(i));
    return frames;
}

TEST(PolyphoneContext, RowsReachTwoSlotsEachWayAndCarryTheirMarks) {
    const std::vector<int32_t> ids = {-1, 0, -1, 1, -1, -1};
    const FrameVectors frames = NumberedFrames(6, 201);
    struct Case {
        int slot, rows, centre;
    };
    for (const Case& c : {Case{0, 3, 0}, Case{2, 5, 2}, Case{5, 3, 2}}) {
        for (int mode : {1, 2}) {
            FrameVectors rows;
            int centre = -1;
            ASSERT_TRUE(BuildPolyphoneContextRows(ids, frames, c.slot, 2, mode, 2, rows, &centre));
            ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
            EXPECT_EQ(centre, c.centre);
            for (int r = 0; r < c.rows; ++r) {
                const int slot = c.slot - c.centre + r;
                const std::vector<float>& row = rows[r];
                std::vector<float> marks;
                if (mode == 2) {
                    marks = slot == c.slot ? std::vector<float>{0, 1} : std::vector<float>{1, 0};
                } else {
                    marks = {ids[slot] < 0 ? 1.0f : 0.0f, ids[slot] == 0 ? 1.0f : 0.0f,
                             ids[slot] == 1 ? 1.0f : 0.0f};
                }
                ASSERT_EQ(row.size(), 201 + marks.size());
                EXPECT_EQ(row[199], slot);
                EXPECT_EQ(std::vector<float>(row.begin() + 200, row.end() - 1), marks);
                EXPECT_EQ(row.back(), slot);  // the frame's values after 200 follow the marks
            }
        }
    }
    FrameVectors rows;
    int centre = 0;
    EXPECT_FALSE(BuildPolyphoneContextRows(ids, NumberedFrames(6, 199), 0, 2, 2, 2, rows, &centre));
}

TEST(PolyphoneScores, ArgmaxScoresTheAskedFramesFromColumnZero) {
    auto data = nn_test::LoadData("poly_mode2");
    ASSERT_FALSE(data->Records.empty());
    kavu::vyrNet net(data->Records[0].PolyphoneModel->CharNets[0].get());
    net.input_.Resize(202, 3);
    // The middle frame is the character's own row: class 2; the others read class 1.
    for (int col = 0; col < 3; ++col) net.input_.At(col == 1 ? 201 : 200, col) = 1.0f;
    EXPECT_EQ(ArgmaxFrameScores(net, 3, 3, 0, -1), (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(ArgmaxFrameScores(net, 3, 3, 0, 1), (std::vector<int32_t>{-1, 2, -1}));
    // Columns past the output score the default -1e10: nothing beats 0.0, so column 0 it is.
    EXPECT_EQ(ArgmaxFrameScores(net, 3, 2, 5, -1), (std::vector<int32_t>{0, 0, 0}));
    // Only column 2 is looked at: it wins on the middle frame, and on the others column 1 is
    // not looked at and column 2's probability is still above 0.
    EXPECT_EQ(ArgmaxFrameScores(net, 3, 1, 2, -1), (std::vector<int32_t>{2, 2, 2}));

    // Both marks set: classes 1 and 2 score the same, and the first listed of them wins.
    kavu::vyrNet tie(data->Records[0].PolyphoneModel->CharNets[0].get());
    tie.input_.Resize(202, 1);
    tie.input_.At(200, 0) = tie.input_.At(201, 0) = 1.0f;
    EXPECT_EQ(ArgmaxFrameScores(tie, 1, 3, 0, -1), (std::vector<int32_t>{1}));
    EXPECT_EQ(ArgmaxFrameScores(tie, 1, 2, 1, -1), (std::vector<int32_t>{1}));
}

}  // namespace
