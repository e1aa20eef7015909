// The phrase type tree without the questions that cannot change its answer: which questions go, and
// that a reading with it gives the words of one with the tree as the setup has it. Runs in the
// Festival test process (festival_test.cpp starts Festival).
#include <festival/festival.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"

namespace {

using festival_frontend::FestivalLock;
using festival_frontend::FestivalWord;

std::string Printed(LISP value) { return static_cast<const char*>(siod_sprint(value)); }

TEST(PrunedTree, DropsOnlyPlainQuestionsWhoseAnswersAreTheSame) {
    struct Case {
        const char* tree;
        const char* pruned;  // null: the tree itself comes back
    };
    const Case cases[] = {
        {"((f is 1) ((A)) ((A)))", "((A))"},
        {"((f is x) ((g is \"y\") ((A)) ((A))) ((A)))", "((A))"},
        {"((f is 1) ((A 0.5)) ((A 0.5)))", "((A 0.5))"},
        {"((f is 1) ((g is 2) ((A)) ((A))) ((B)))", "((f is 1) ((A)) ((B)))"},
        {"((f is 1) ((B)) ((g is 2) ((A)) ((A))))", "((f is 1) ((B)) ((A)))"},
        // Festival's English tree: the emphasis of the token and of the next one go.
        {"((pbreak is NB) ((num_break is 1) ((mB)) ((R:Token.parent.EMPH is 1) ((NB)) "
         "((n.R:Token.parent.EMPH is 1) ((NB)) ((NB))))) ((pbreak is BB) ((BB)) ((B))))",
         "((pbreak is NB) ((num_break is 1) ((mB)) ((NB))) ((pbreak is BB) ((BB)) ((B))))"},
        {"((f is 1) ((A)) ((B)))", nullptr},
        {"((f is 1) ((A 0.5)) ((A 0.25)))", nullptr},
        {"((f is 1) ((\"A\")) ((A)))", nullptr},
        // Scheme may do more than answer; another operator may fail on the feature's value.
        {"((lisp_f is 1) ((A)) ((A)))", nullptr},
        {"((n.lisp_f is 1) ((A)) ((A)))", nullptr},
        {"((f < 1) ((A)) ((A)))", nullptr},
        {"((f matches \"[\") ((A)) ((A)))", nullptr},
        {"((f is (1)) ((A)) ((A)))", nullptr},
        {"((f is) ((A)) ((A)))", nullptr},
        {"(((f) is 1) ((A)) ((A)))", nullptr},
        // Not a node: wagon would fail on it, and still does.
        {"((f is 1) ((A)) ((A)) ((A)))", nullptr},
        {"((A))", nullptr},
        {"()", nullptr},
    };
    FestivalLock lock;
    for (const Case& c : cases) {
        const LISP tree = read_from_string(c.tree);
        const LISP pruned = festival_frontend::PrunedTree(tree);
        if (c.pruned == nullptr) {
            EXPECT_EQ(pruned, tree) << c.tree;
        } else {
            EXPECT_EQ(Printed(pruned), Printed(read_from_string(c.pruned))) << c.tree;
        }
    }
}

// The words of `text`, read afresh.
std::vector<FestivalWord> Read(const std::string& text) {
    FestivalLock lock;
    festival_frontend::frontend_forget_readings();
    const auto read = festival_frontend::frontend_read_words(text.c_str(), "americanenglish");
    return read ? *read : std::vector<FestivalWord>();
}

TEST(PrunedTree, AReadingGivesTheWordsOfTheSetupsTreeAndLeavesItBound) {
    const std::vector<std::string> texts = {
        "The dog ran home, and the cat, which was asleep, did not move.",
        // Emphasis, which the questions that go ask about.
        "It is __not__ the __same__ thing at all; __NOTE:__ read this __now__",
        "Well. Yes! No? Perhaps; or, perhaps not: who knows",
        "The 1950s cost $5.20 at 12:30pm, Dr. Smith's No 5 at 50%.",
    };
    for (const std::string& text : texts) {
        const std::string pruned = festival_frontend::WordsText(Read(text));
        ASSERT_FALSE(pruned.empty()) << text;
        {
            FestivalLock lock;
            festival_frontend::EnablePrunedPhraseTypeTree(false);
        }
        const std::string setup = festival_frontend::WordsText(Read(text));
        {
            FestivalLock lock;
            festival_frontend::EnablePrunedPhraseTypeTree(true);
        }
        EXPECT_EQ(pruned, setup) << text;
        // The reading's copy is not left bound.
        FestivalLock lock;
        EXPECT_EQ(siod_get_lval("phr_break_params", nullptr),
                  siod_get_lval("english_phr_break_params", nullptr));
    }
}

}  // namespace
