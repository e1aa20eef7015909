// The transformer path of PredictProsodyBreak on small models whose embeddings carry the logits
// (see transf_langdata.py): "o" class 0, "b" class 1, "p" class 2, "q" class 3, "n" all negative
// (class 1), "t" tied between 1 and 2, "c" < "d" < "e" < "hello" class 1 with rising class-2
// probabilities above that of "b", "<unk>" class 2; part of speech "w" a sure class 1, "<unk>" a
// sure class 0.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/nn/net_break.h"
#include "module/language/transf_break_run.h"
#include "tests/analyzer/nn_test_support.h"

namespace {

using nn_test::Sentence;

constexpr int32_t kModelFailed = 0x8000;

// Words from a blank-separated list: "@name" an English word, "name/pos" a tag other than "n",
// "-" a Chinese word without characters.
Sentence Words(const std::string& list) {
    Sentence s;
    std::istringstream in(list);
    std::string token;
    while (in >> token) {
        const int language = token[0] == '@' ? 1 : 0;
        if (language == 1) token.erase(0, 1);
        std::string pos = "n";
        if (const auto slash = token.find('/'); slash != std::string::npos) {
            pos = token.substr(slash + 1);
            token.erase(slash);
        }
        s.Add(token == "-" ? "" : token, pos.c_str(), language);
    }
    return s;
}

// `count` words "o", with the words given by index replaced.
std::string OWords(int count, const std::map<int, std::string>& at) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const auto found = at.find(i);
        out += (found != at.end() ? found->second : std::string("o")) + " ";
    }
    return out;
}

class TransfBreak : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const char* name :
             {"three", "four", "choice", "gaps", "two_columns", "wide_weight", "no_pos_table"}) {
            data_[name] = nn_test::LoadData(name, "transf_langdata");
        }
    }
    static void TearDownTestSuite() { data_.clear(); }

    static const LanguageRecord& Record(const std::string& name) {
        return data_.at(name)->Records.at(0);
    }

    // The error of one call. A call that succeeds prints nothing; a model that fails to run may
    // say why on standard output, as the engine does.
    static int32_t Predict(const std::string& name, Sentence& s, int index = 0,
                           TransfBreakRuns* runs = nullptr) {
        int32_t status = -1;
        testing::internal::CaptureStdout();
        PredictProsodyBreak(&Record(name), 0, s.words, &status, index, runs);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (status == 0) {
            EXPECT_EQ(printed, "");
        }
        return status;
    }

    // Indexes of the words of level 3.
    static std::vector<int> PhraseBreaks(const Sentence& s) {
        std::vector<int> out;
        for (size_t i = 0; i < s.words.size(); ++i) {
            if (s.words[i]->Break == 3) out.push_back(static_cast<int>(i));
        }
        return out;
    }

    static inline std::map<std::string, std::unique_ptr<LanguageData>> data_;
};

TEST_F(TransfBreak, RecordsLoadWithTheirFlagAndModels) {
    for (const char* name : {"three", "four", "gaps", "two_columns", "wide_weight"}) {
        SCOPED_TRACE(name);
        const LanguageRecord& record = Record(name);
        EXPECT_TRUE(record.HasTransfBreakModels);
        ASSERT_EQ(record.TransfBreakModels.size(), 1u);
        EXPECT_NE(record.TransfBreakModels[0].Module, nullptr);
    }
    EXPECT_EQ(Record("choice").TransfBreakModels.size(), 4u);
    EXPECT_EQ(Record("no_pos_table").TransfBreakModels[0].PosEmbedding, nullptr);
}

// The first word's level, with "o" after it, under three and four classes.
struct LevelCase {
    const char* word;
    int before;
    int domain;
    int three;
    int four;
};

TEST_F(TransfBreak, ClassesGiveTheLevelsOfWordsStillOpen) {
    const LevelCase cases[] = {
        {"o", -1, 0, 0, 0},
        {"b", -1, 0, 1, 1},
        {"p", -1, 0, 3, 2},
        {"q", -1, 0, 3, 3},   // three classes: "q" is no key of its table, so "<unk>" (class 2)
        {"x", -1, 0, 3, 2},   // an unknown character reads "<unk>"
        {"n", -1, 0, 1, 1},   // all logits negative: still the largest
        {"t", -1, 0, 1, 1},   // a tie keeps the earlier class
        {"ob", -1, 0, 1, 1},  // a word's last character decides
        {"bo", -1, 0, 0, 0},
        {"xb", -1, 0, 1, 1},  // an unknown character that is not the last
        {"o", 1, 0, 1, 1},    // class 0 keeps a level 1
        {"b", 1, 0, 1, 1},
        {"p", 1, 0, 3, 2},
        {"p", 0, 0, 0, 0},  // levels 0, 2, 3 and 4 are kept
        {"p", 2, 0, 2, 2},
        {"b", 3, 0, 3, 3},
        {"b", 4, 0, 4, 4},
        {"p", -1, 1, -1, -1},  // a domain break keeps the level
        {"b", 1, 1, 1, 1},
        {"o/w", -1, 0, 1, 1},  // "w" pushes class 1; "wj" and "wo" read as "w"
        {"o/wj", -1, 0, 1, 1},
        {"o/wo", -1, 0, 1, 1},
        {"b/zz", -1, 0, 0, 0},  // an unknown tag reads "<unk>" (class 0)
        {"b/wx", -1, 0, 0, 0},
    };
    for (const LevelCase& c : cases) {
        for (const char* model : {"three", "four"}) {
            SCOPED_TRACE(std::string(c.word) + " before " + std::to_string(c.before) + " " + model);
            Sentence s = Words(std::string(c.word) + " o");
            s.words[0]->Break = c.before;
            s.words[0]->DomainBreak = c.domain;
            EXPECT_EQ(Predict(model, s), 0);
            EXPECT_EQ(s.words[0]->Break, std::string(model) == "three" ? c.three : c.four);
        }
    }
}

struct LastWordCase {
    const char* words;
    int before;
    int domain;
    int expected;
};

TEST_F(TransfBreak, TheLastChineseWordStillOpenEndsAPhrase) {
    const LastWordCase cases[] = {
        {"b o", -1, 0, 3},  {"b b", 1, 0, 3}, {"b o", 0, 0, 0},        {"b b", 2, 0, 2},
        {"b o", -1, 1, -1}, {"o", -1, 0, 3},  {"b @hello", -1, 0, -1}, {"b @hello", 2, 0, 2},
    };
    for (const LastWordCase& c : cases) {
        SCOPED_TRACE(c.words);
        Sentence s = Words(c.words);
        s.words.back()->Break = c.before;
        s.words.back()->DomainBreak = c.domain;
        EXPECT_EQ(Predict("three", s), 0);
        EXPECT_EQ(s.words.back()->Break, c.expected);
    }
}

TEST_F(TransfBreak, OtherWordsKeepTheirLevels) {
    Sentence s = Words("@hello o @hello/w b @x o");
    s.words[2]->Break = 2;
    EXPECT_EQ(Predict("four", s), 0);
    EXPECT_EQ(s.Breaks(), (std::vector<int>{-1, 0, 2, 1, -1, 3}));
}

TEST_F(TransfBreak, TheLastModelOfTheIdIsTakenElseTheFirst) {
    // Model k of "choice" gives every unit class k: the first word's level names the model.
    const std::pair<int, int> cases[] = {{7, 2}, {5, 3}, {9, 0}, {0, 0}, {-1, 0}};
    for (const auto& [index, level] : cases) {
        SCOPED_TRACE(index);
        Sentence s = Words("o o");
        EXPECT_EQ(Predict("choice", s, index), 0);
        EXPECT_EQ(s.words[0]->Break, level);
    }
}

struct PhraseCase {
    const char* name;
    std::string words;
    std::vector<int> phrase_breaks;
};

TEST_F(TransfBreak, LongPhrasesBreakAtTheLikeliestClassOneWordEnd) {
    const PhraseCase cases[] = {
        // 21 units before the last word: nothing; 22: the class-1 word end of the highest
        // class-2 probability ("d" over "b").
        {"21 units", OWords(22, {{5, "b"}, {12, "d"}}), {21}},
        {"22 units", OWords(23, {{5, "b"}, {12, "d"}}), {12, 22}},
        // The walk resumes after the chosen word: the next 22 units end at word 34.
        {"resumes",
         OWords(41, {{5, "b"}, {12, "d"}, {17, "c"}, {30, "e"}, {33, "b"}}),
         {12, 30, 40}},
        // Without a class-1 word end the rule waits for one over the growing phrase.
        {"waits", OWords(31, {{25, "b"}}), {25, 30}},
        {"ties keep the first", OWords(23, {{3, "d"}, {9, "d"}}), {3, 22}},
        // A word of level 3 starts a new phrase; the class-1 word before it is no candidate.
        {"level 3 closes", OWords(34, {{5, "d"}, {10, "p"}, {20, "b"}}), {10, 20, 33}},
        // An English word is one unit and a candidate, whatever its tag.
        {"English 21", OWords(22, {{3, "b"}, {10, "@hello/zz"}}), {21}},
        {"English 22", OWords(23, {{3, "b"}, {10, "@hello/zz"}}), {10, 22}},
        // A Chinese word counts its characters; its last one is its candidate.
        {"characters",
         OWords(11, {{3, "ob"},
                     {5, "bo"},
                     {0, "oo"},
                     {1, "oo"},
                     {2, "oo"},
                     {4, "oo"},
                     {6, "oo"},
                     {7, "oo"},
                     {8, "oo"},
                     {9, "oo"},
                     {10, "oo"}}) +
             "o",
         {3, 11}},
        // A word without characters has no unit: the count and the choice pass over it.
        {"empty word", OWords(23, {{5, "b"}, {8, "-"}, {12, "d"}}), {22}},
        {"empty word 22", OWords(24, {{5, "b"}, {8, "-"}, {12, "d"}}), {12, 23}},
    };
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sentence s = Words(c.words);
        EXPECT_EQ(Predict("three", s), 0);
        EXPECT_EQ(PhraseBreaks(s), c.phrase_breaks);
    }
}

TEST_F(TransfBreak, AWordWithoutCharactersChangesNothingAround) {
    const std::string with = "b - o p @hello - o";
    Sentence s = Words(with);
    s.words[1]->Break = 2;
    EXPECT_EQ(Predict("three", s), 0);
    EXPECT_EQ(s.Breaks(), (std::vector<int>{1, 2, 0, 3, -1, -1, 3}));

    Sentence none = Words("- -");
    EXPECT_EQ(Predict("three", none), 0);
    EXPECT_EQ(none.Breaks(), (std::vector<int>{-1, -1}));
}

// Errors that leave every level as it was.
struct ErrorCase {
    const char* record;
    const char* words;
    int32_t error;
};

TEST_F(TransfBreak, FailuresChangeNothing) {
    const ErrorCase cases[] = {
        {"two_columns", "o b", kModelFailed},  // rows of two values
        {"wide_weight", "o b", kModelFailed},  // the weight fits no unit
        {"no_pos_table", "o b", 1},
        // Without "<unk>", an unknown character or tag makes a narrower unit.
        {"gaps", "o x", 16},
        {"gaps", "o b/zz", 16},
        // No fallback for the tags: a word's first character of two has none.
        {"gaps", "ob", 16},
        {"gaps", "o b", 0},
        // A unit 0 without its character vector is narrower than the model's weight.
        {"gaps", "x", kModelFailed},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.record) + ": " + c.words);
        Sentence s = Words(c.words);
        s.words[0]->Break = 1;
        EXPECT_EQ(Predict(c.record, s), c.error);
        if (c.error != 0) {
            EXPECT_EQ(s.words[0]->Break, 1);
            EXPECT_EQ(s.words.back()->Break, s.words.size() == 1 ? 1 : -1);
        }
    }
}

TEST_F(TransfBreak, ModelsRunOncePerCallWithoutState) {
    // The same sentence twice, with a longer and a shorter one between, gives the same levels:
    // with a clone per call, and with the kept clones of an analyser, which also run both
    // models of a record, one after the other.
    const std::string words = OWords(30, {{4, "b"}, {7, "p"}, {25, "d"}});
    TransfBreakRuns runs;
    for (TransfBreakRuns* kept : {static_cast<TransfBreakRuns*>(nullptr), &runs}) {
        Sentence first = Words(words);
        EXPECT_EQ(Predict("four", first, 0, kept), 0);
        Sentence other = Words(OWords(60, {{1, "q"}}));
        EXPECT_EQ(Predict("four", other, 0, kept), 0);
        Sentence shorter = Words(OWords(5, {{2, "p"}}));
        EXPECT_EQ(Predict("choice", shorter, 7, kept), 0);
        Sentence again = Words(words);
        EXPECT_EQ(Predict("four", again, 0, kept), 0);
        EXPECT_EQ(again.Breaks(), first.Breaks());
        Sentence fresh = Words(words);
        EXPECT_EQ(Predict("four", fresh), 0);
        EXPECT_EQ(again.Breaks(), fresh.Breaks());
    }
}

}  // namespace
