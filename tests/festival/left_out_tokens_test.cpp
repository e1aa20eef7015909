// An error in Festival costs the token it comes from, not the text: the rest reads as the text
// without that token reads, with one line naming it and the error. Runs in the Festival test
// process (festival_test.cpp starts Festival); the site's Scheme is evaluated from outside and
// taken back after each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/english_analyzer.h"
#include "externals/festival_frontend/festival_modules.h"
#include "module/language/language_data.h"
#include "module/records/utt_fragment.h"
#include "tests/support/test_paths.h"

namespace {

using festival_frontend::FestivalLock;
using festival_frontend::WordsText;

bool EvalSite(const std::string& expression) {
    FestivalLock lock;
    return festival_frontend::EvalScheme(expression.c_str());
}

// The words of `text` as one line, "" when the reading fails, and what the reading wrote on
// standard error.
struct SiteReading {
    std::string words;
    std::string errors;
};

SiteReading ReadUnderSite(const std::string& text) {
    testing::internal::CaptureStderr();
    std::string words;
    {
        FestivalLock lock;
        const auto read = festival_frontend::frontend_read_words(text.c_str(), "americanenglish");
        if (read != nullptr) words = WordsText(*read);
    }
    return {words, testing::internal::GetCapturedStderr()};
}

// The lines of `errors` that name a token left out.
std::vector<std::string> LeftOutLines(const std::string& errors) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = errors.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = errors.substr(start, end - start);
        if (line.rfind("no English reading for ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

std::string LeftOut(const std::string& token, const std::string& error) {
    return "no English reading for \"" + token + "\": Festival failed on it (" + error +
           "); left out of the sentence";
}

// A site's Scheme that makes Festival fail on some tokens, outside the token rules or in them,
// and the Scheme that takes it back.
struct SiteFault {
    const char* name;
    const char* breaks;
    const char* mends;
};

const SiteFault kDigits{"the token part of speech of numbers",
                        "(begin (set! kelpie_site_num_digits num_digits)"
                        " (define (num_digits sc) (error \"site digits broken\" sc)))",
                        "(set! num_digits kelpie_site_num_digits)"};
// A letter-to-sound method of the site's own, which fails on one word the lexicon lacks.
const SiteFault kLetters{
    "the letter-to-sound rules of one word",
    "(begin (set! kelpie_site_setup kelpie_english_setup)"
    " (define (kelpie_site_lts word features)"
    "   (if (string-equal word \"zorbled\") (error \"site letters broken\" word))"
    "   (list word nil '(((z ao r) 1))))"
    " (define (kelpie_english_setup l) (kelpie_site_setup l)"
    "   (lex.set.lts.method 'kelpie_site_lts)))",
    "(begin (set! kelpie_english_setup kelpie_site_setup) (lex.select \"cmu\")"
    " (lex.set.lts.method 'cmu_lts_function))"};
// The site's own token_to_words, a closure of Scheme, which fails on one name.
const SiteFault kOwnRules{
    "the site's own token rules",
    "(begin (set! kelpie_site_setup kelpie_english_setup)"
    " (define (kelpie_english_setup l) (kelpie_site_setup l)"
    "   (set! token_to_words (lambda (token name)"
    "     (if (string-equal name \"zorp\") (error \"site rules broken\" name))"
    "     (kelpie_token_to_words token name)))))",
    "(set! kelpie_english_setup kelpie_site_setup)"};
const SiteFault kMoney{"the token rules of money",
                       "(begin (set! kelpie_site_money token_money_expand)"
                       " (define (token_money_expand type) (error \"site money broken\" type)))",
                       "(set! token_money_expand kelpie_site_money)"};

struct LeftOutCase {
    const SiteFault* fault;
    const char* text;
    const char* without;  // the text without the tokens left out
    std::vector<std::string> lines;
};

TEST(LeftOutTokens, AnErrorCostsItsTokenAndTheRestReadsAsWithoutIt) {
    const LeftOutCase kCases[] = {
        // Found piece by piece: the reading fails as a whole.
        {&kDigits,
         "We met in 1999 and left.",
         "We met in and left.",
         {LeftOut("1999", "site digits broken")}},
        {&kDigits,
         "In 1999 and 2004 we met, and in 2010 we left.",
         "In and we met, and in we left.",
         {LeftOut("1999", "site digits broken"), LeftOut("2004", "site digits broken"),
          LeftOut("2010", "site digits broken")}},
        {&kDigits, "1999 was late.", "was late.", {LeftOut("1999", "site digits broken")}},
        {&kDigits,
         "It was late in 1999",
         "It was late in",
         {LeftOut("1999", "site digits broken")}},
        {&kLetters,
         "The kelpie zorbled the quux today.",
         "The kelpie the quux today.",
         {LeftOut("zorbled", "site letters broken")}},
        // Found as the token rules run, in the one reading.
        {&kMoney,
         "It cost $5 and then $6 more.",
         "It cost and then more.",
         {LeftOut("$5", "site money broken"), LeftOut("$6", "site money broken")}},
        {&kMoney, "In 1999 it cost $5.", "In 1999 it cost", {LeftOut("$5", "site money broken")}},
        {&kOwnRules,
         "A zorp and a zorp met.",
         "A and a met.",
         {LeftOut("zorp", "site rules broken"), LeftOut("zorp", "site rules broken")}},
    };
    for (const LeftOutCase& c : kCases) {
        SCOPED_TRACE(std::string(c.fault->name) + ": " + c.text);
        const std::string whole = ReadUnderSite(c.text).words;
        ASSERT_TRUE(EvalSite(c.fault->breaks));
        const SiteReading without = ReadUnderSite(c.without);
        EXPECT_EQ(without.errors, "");
        std::size_t kept = 0;
        uint64_t left_out = 0;
        {
            FestivalLock lock;
            kept = festival_frontend::frontend_kept_readings();
            left_out = festival_frontend::frontend_tokens_left_out();
        }
        // Twice: a reading that left a token out is not kept, and says so each time.
        for (int time = 0; time < 2; ++time) {
            const SiteReading read = ReadUnderSite(c.text);
            EXPECT_NE(read.words, "");
            EXPECT_EQ(read.words, without.words);
            EXPECT_EQ(LeftOutLines(read.errors), c.lines) << read.errors;
        }
        {
            FestivalLock lock;
            EXPECT_EQ(festival_frontend::frontend_kept_readings(), kept);
            EXPECT_EQ(festival_frontend::frontend_tokens_left_out(), left_out + 2 * c.lines.size());
        }
        ASSERT_TRUE(EvalSite(c.fault->mends));
        // The collector frees what the readings left, the trap's own cells among it.
        ASSERT_TRUE(EvalSite("(gc)"));
        const SiteReading mended = ReadUnderSite(c.text);
        EXPECT_EQ(mended.words, whole);
        EXPECT_EQ(mended.errors, "");
    }
}

TEST(LeftOutTokens, TheEntryPointLeavesTheTokenOutOfItsUtterance) {
    const auto word_names = [](const char* text) {
        FestivalLock lock;
        frontend_utt_node* head =
            festival_frontend::frontend_process_string(text, "americanenglish");
        std::string names;
        if (head == nullptr) return names;
        for (EST_Item* w = head->utterance->relation("Word")->head(); w != nullptr; w = inext(w)) {
            names += std::string(static_cast<const char*>(w->name())) + " ";
        }
        festival_frontend::free_utt_list(head);
        return names;
    };
    for (const SiteFault* fault : {&kDigits, &kMoney}) {
        SCOPED_TRACE(fault->name);
        ASSERT_TRUE(EvalSite(fault->breaks));
        testing::internal::CaptureStderr();
        EXPECT_EQ(word_names("Pay $5 by 1999 now."), fault == &kDigits
                                                         ? "Pay five dollars by now "
                                                         : "Pay by nineteen ninety nine now ");
        EXPECT_EQ(LeftOutLines(testing::internal::GetCapturedStderr()).size(), 1u);
        ASSERT_TRUE(EvalSite(fault->mends));
    }
}

TEST(LeftOutTokens, EveryTokenLeftOutFailsTheText) {
    for (const SiteFault* fault : {&kDigits, &kMoney}) {
        SCOPED_TRACE(fault->name);
        ASSERT_TRUE(EvalSite(fault->breaks));
        const SiteReading read = ReadUnderSite(fault == &kDigits ? "1999" : "$5 $6");
        EXPECT_EQ(read.words, "");
        // The caller names the text it could not read; the front end names no token of it.
        EXPECT_EQ(LeftOutLines(read.errors), std::vector<std::string>());
        ASSERT_TRUE(EvalSite(fault->mends));
    }
}

// A setup that fails every reading, whatever its tokens: the text fails after a bounded number of
// readings, each of which Festival reports.
TEST(LeftOutTokens, AnErrorInEveryReadingFailsTheTextWithinABoundedNumberOfReadings) {
    ASSERT_TRUE(EvalSite("(set! kelpie_site_setup kelpie_english_setup)"));
    ASSERT_TRUE(
        EvalSite("(define (kelpie_english_setup l) (kelpie_site_setup l) "
                 "(Parameter.set 'Phrase_Method 'bogus))"));
    std::string text;
    for (int i = 0; i < 200; ++i) text += "word ";
    const SiteReading read = ReadUnderSite(text + ".");
    ASSERT_TRUE(EvalSite("(set! kelpie_english_setup kelpie_site_setup)"));
    EXPECT_EQ(read.words, "");
    EXPECT_EQ(LeftOutLines(read.errors), std::vector<std::string>());
    std::size_t readings = 0;
    for (std::size_t at = 0;
         (at = read.errors.find("unknown phrase method", at)) != std::string::npos; ++at) {
        ++readings;
    }
    EXPECT_GE(readings, 2u);
    EXPECT_LE(readings, 32u);
}

// The English analysers of both variants read through the same reading: a piece that left a
// token out gives the words of the piece without it, and is read again (and said again) each time.
class LeftOutInAnalysis : public testing::Test {
  protected:
    void SetUp() override {
        testing::internal::CaptureStderr();
        ASSERT_EQ(LoadLanguageData(
                      data_, (kelpie_test::BinaryDir() + "/tests/festival/resources").c_str()),
                  0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(data_.Records.size(), 2u);
    }

    std::string Read(ILocaleTextAnalyzer& analyzer, const std::string& text) {
        std::vector<WordItem*> words;
        int32_t status = -1;
        analyzer.AnalyzeSegment(text, &segment_, words, &status);
        EXPECT_EQ(status, 0);
        std::string names;
        for (WordItem* w : words) {
            names += w->Name + std::string(w->Pron != nullptr ? "+ " : " ");
            delete w;
        }
        return names;
    }

    LanguageData data_;
    TextSegment segment_;
};

TEST_F(LeftOutInAnalysis, BothVariantsReadThePieceWithoutTheToken) {
    LocaleTextAnalyzerEnUS american;
    LocaleTextAnalyzerEnGB british;
    int32_t status = -1;
    american.Init(&data_.Records[0], &status);
    ASSERT_EQ(status, 0);
    british.Init(&data_.Records[1], &status);
    ASSERT_EQ(status, 0);
    for (ILocaleTextAnalyzer* analyzer : std::vector<ILocaleTextAnalyzer*>{&american, &british}) {
        const std::string without = Read(*analyzer, "It cost more.");
        ASSERT_TRUE(EvalSite(kMoney.breaks));
        for (int time = 0; time < 2; ++time) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(Read(*analyzer, "It cost $5 more."), without);
            EXPECT_EQ(LeftOutLines(testing::internal::GetCapturedStderr()),
                      std::vector<std::string>{LeftOut("$5", "site money broken")});
        }
        ASSERT_TRUE(EvalSite(kMoney.mends));
        testing::internal::CaptureStderr();
        EXPECT_EQ(Read(*analyzer, "It cost $5 more."), "It+ cost+ five+ dollars+ more+ ");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
