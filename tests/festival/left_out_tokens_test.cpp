// An error in Festival costs the token it comes from, not the text: the rest reads as the text
// without that token reads, with one line naming it and the error. Runs in the Festival test
// process (festival_test.cpp starts Festival); the site's Scheme is evaluated from outside and
// taken back after each case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Counts the readings of a text: each selects its language, through the setup, once.
const SiteFault kCountReadings{
    "the readings counted",
    "(begin (set! kelpie_site_counted kelpie_english_setup) (set! kelpie_site_readings 0)"
    " (define (kelpie_english_setup l) (set! kelpie_site_readings (+ 1 kelpie_site_readings))"
    "   (kelpie_site_counted l)))",
    "(set! kelpie_english_setup kelpie_site_counted)"};
// Every reading of a token fails, wherever the token is.
const SiteFault kPhrasing{"the phrase method",
                          "(begin (set! kelpie_site_phrasing kelpie_english_setup)"
                          " (define (kelpie_english_setup l) (kelpie_site_phrasing l)"
                          "   (Parameter.set 'Phrase_Method 'bogus)))",
                          "(set! kelpie_english_setup kelpie_site_phrasing)"};

std::size_t ReadingsCounted() {
    FestivalLock lock;
    const LISP readings = siod_get_lval("kelpie_site_readings", nullptr);
    return readings == NIL ? 0 : static_cast<std::size_t>(get_c_int(readings));
}

// A sentence of `count` tokens, plain words but for numbers at the places `failing` gives, and the
// same without those numbers.
struct Mixed {
    std::string text;
    std::string without;
    std::vector<std::string> numbers;
};

Mixed MixedSentence(std::size_t count, const std::vector<std::size_t>& failing,
                    const char* number_form = "%zu") {
    static const char* const kWords[] = {"the",   "kelpie", "read",  "words", "near",   "still",
                                         "water", "and",    "slept", "under", "stones", "there"};
    Mixed mixed;
    for (std::size_t i = 0; i < count; ++i) {
        const bool number = std::find(failing.begin(), failing.end(), i) != failing.end();
        std::string token = kWords[i % std::size(kWords)];
        if (number) {
            char text[32];
            std::snprintf(text, sizeof text, number_form, 1901 + i);
            token = text;
            mixed.numbers.push_back(token);
        }
        mixed.text += (i == 0 ? "" : " ") + token;
        if (!number) mixed.without += (mixed.without.empty() ? "" : " ") + token;
    }
    mixed.text += ".";
    mixed.without += ".";
    return mixed;
}

std::vector<std::size_t> EveryNth(std::size_t count, std::size_t nth, std::size_t first = 0) {
    std::vector<std::size_t> places;
    for (std::size_t i = first; i < count; i += nth) places.push_back(i);
    return places;
}

// Many tokens that Festival fails on cost only themselves, within a known number of readings. A
// failure outside the token rules costs a reading of the whole, one without any token, and then
// for each failing token a reading per halving of the span where it may be and one of the whole
// without it; past 32 readings, one reading for each token after those that read, and one of the
// whole at the end. The token rules' own failures cost no reading more. A text whose
// every token fails is left out whole.
TEST(LeftOutTokens, ManyFailingTokensCostOnlyThemselvesInACountedNumberOfReadings) {
    const struct {
        const SiteFault* fault;
        std::size_t tokens;
        std::vector<std::size_t> failing;
        std::size_t readings;
    } kCases[] = {
        // Found by halves: 2 + 4 + 1.
        {&kDigits, 26, {3}, 7},
        {&kDigits, 26, {0, 25}, 13},
        // Six and seven in 26, 40 in 80, 40 in 120: the 32 readings run out part-way, and the
        // rest goes token by token.
        {&kDigits, 26, {2, 6, 11, 15, 20, 24}, 33},
        {&kDigits, 26, {1, 4, 8, 12, 16, 20, 25}, 38},
        {&kDigits, 80, EveryNth(80, 2), 105},
        {&kDigits, 120, EveryNth(120, 3, 1), 143},
        // Every token fails (five found in the 32 readings, 35 one by one, and the last): the
        // text is left out whole.
        {&kDigits, 40, EveryNth(40, 1), 68},
        {&kPhrasing, 40, EveryNth(40, 1), 68},
        // Trapped in the token rules: one reading, whatever their number.
        {&kMoney, 80, EveryNth(80, 2), 1},
    };
    for (const auto& c : kCases) {
        const Mixed mixed = MixedSentence(c.tokens, c.failing, c.fault == &kMoney ? "$%zu" : "%zu");
        SCOPED_TRACE(std::string(c.fault->name) + ": " + mixed.text);
        ASSERT_TRUE(EvalSite(c.fault->breaks));
        const bool every = c.failing.size() == c.tokens;
        const std::string without = every ? "" : ReadUnderSite(mixed.without).words;
        ASSERT_TRUE(EvalSite(kCountReadings.breaks));
        const SiteReading read = ReadUnderSite(mixed.text);
        EXPECT_EQ(ReadingsCounted(), c.readings);
        ASSERT_TRUE(EvalSite(kCountReadings.mends));
        ASSERT_TRUE(EvalSite(c.fault->mends));
        EXPECT_EQ(read.words, without);
        std::vector<std::string> lines;
        if (!every) {
            for (const std::string& number : mixed.numbers) {
                lines.push_back(LeftOut(number, c.fault == &kMoney ? "site money broken"
                                                : c.fault == &kDigits
                                                    ? "site digits broken"
                                                    : "an error of its own, said above"));
            }
        }
        EXPECT_EQ(LeftOutLines(read.errors), lines);
    }
}

// A file that a site's rule loads when a token first needs it, and that stops Festival part-way,
// costs that token, and its line names the file and why, whether the token rules load it (their
// trap catches the error) or a feature function does (the reading fails as a whole and the token
// is searched for).
TEST(LeftOutTokens, AFileLoadedForATokenThatStopsFestivalIsNamedWithTheToken) {
    const std::string directory =
        testing::TempDir() + "kelpie_site_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(directory);
    const struct {
        const char* name;
        const char* scheme;
        const char* why;  // after "resource file FILE "
    } kFiles[] = {
        {"cut", "(define (kelpie_site_cut name)\n  (list name)\n", "ends inside an expression"},
        {"unbound", "(set! kelpie_site_value kelpie_site_nowhere)\n",
         "uses kelpie_site_nowhere, which is not defined"},
        {"uses", "(define (kelpie_site_helper) (kelpie_site_absent))\n(kelpie_site_helper)\n",
         "defines kelpie_site_helper, which uses kelpie_site_absent, which is not defined"},
        // Festival's report names an object that nothing defines, but the error is the file's.
        {"error", "(error \"site file broken\" 'kelpie_site_mark)\n",
         "stops Festival with an error (site file broken)"},
        // A function that another file defined first, using the name: as this one defines it
        // now, it does not, or does.
        {"redefined", "(define (kelpie_site_twice) t)\n(set! kelpie_site_value kelpie_site_gone)\n",
         "uses kelpie_site_gone, which is not defined"},
        {"redefines", "(define (kelpie_site_twice) (kelpie_site_gone))\n(kelpie_site_twice)\n",
         "defines kelpie_site_twice, which uses kelpie_site_gone, which is not defined"},
        {"own_error", "(set! kelpie_site_value (car 5))\n",
         "stops Festival with an error of its own, said above"},
    };
    // How the site's Scheme reaches the file: `%s` is its name.
    const struct {
        const char* name;
        const char* breaks;
        const char* mends;
    } kLoaders[] = {
        {"the token rules",
         "(begin (set! kelpie_site_setup kelpie_english_setup)"
         " (define (kelpie_english_setup l) (kelpie_site_setup l)"
         "   (set! token_to_words (lambda (token name)"
         "     (if (string-matches name \"19[0-9][0-9]\") (load \"%s\"))"
         "     (kelpie_token_to_words token name)))))",
         "(set! kelpie_english_setup kelpie_site_setup)"},
        {"a feature function",
         "(begin (set! kelpie_site_num_digits num_digits)"
         " (define (num_digits sc)"
         "   (if (string-matches (item.name sc) \"19[0-9][0-9]\") (load \"%s\"))"
         "   (kelpie_site_num_digits sc)))",
         "(set! num_digits kelpie_site_num_digits)"},
    };
    const std::string first = directory + "first.scm";
    std::ofstream(first) << "(define (kelpie_site_twice) (kelpie_site_gone))\n";
    ASSERT_TRUE(EvalSite("(load \"" + first + "\")"));
    const std::string text = "We met in 1999 and 1998 near the water.";
    const std::string whole = ReadUnderSite(text).words;
    const std::string without = ReadUnderSite("We met in and near the water.").words;
    for (const auto& file : kFiles) {
        const std::string path = directory + file.name + ".scm";
        std::ofstream(path) << file.scheme;
        for (const auto& loader : kLoaders) {
            SCOPED_TRACE(std::string(file.name) + " through " + loader.name);
            std::string breaks = loader.breaks;
            breaks.replace(breaks.find("%s"), 2, path);
            ASSERT_TRUE(EvalSite(breaks));
            const SiteReading read = ReadUnderSite(text);
            ASSERT_TRUE(EvalSite(loader.mends));
            EXPECT_EQ(read.words, without);
            const std::string why = "resource file " + path + " " + file.why;
            EXPECT_EQ(LeftOutLines(read.errors),
                      (std::vector<std::string>{LeftOut("1999", why), LeftOut("1998", why)}))
                << read.errors;
        }
    }
    EXPECT_EQ(ReadUnderSite(text).words, whole);
    std::filesystem::remove_all(directory);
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

    // Binds `analyzer` to record `record` (0: American, 1: British).
    void Bind(ILocaleTextAnalyzer& analyzer, std::size_t record) {
        int32_t status = -1;
        analyzer.Init(&data_.Records[record], &status);
        ASSERT_EQ(status, 0);
    }

    LanguageData data_;
    TextSegment segment_;
};

TEST_F(LeftOutInAnalysis, BothVariantsReadThePieceWithoutTheToken) {
    LocaleTextAnalyzerEnUS american;
    LocaleTextAnalyzerEnGB british;
    Bind(american, 0);
    Bind(british, 1);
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

// A site's rule that keeps a token of capitals, a hyphen and digits whole: neither the lexicon nor
// the letter-to-sound rules give such a word phones.
const SiteFault kKeptWhole{"the site's rule keeping B-52 whole",
                           "(begin (set! kelpie_site_setup kelpie_english_setup)"
                           " (define (kelpie_english_setup l) (kelpie_site_setup l)"
                           "   (set! token_to_words (lambda (token name)"
                           "     (if (string-matches name \"[A-Z]+-[0-9]+\") (list name)"
                           "       (kelpie_token_to_words token name))))))",
                           "(set! kelpie_english_setup kelpie_site_setup)"};

std::string NoPhones(const std::string& word) {
    return "no English reading for \"" + word +
           "\": Festival gave it no phones; left out of the sentence";
}

// The words read with their pronunciations.
std::string Pronounced(const std::string& read) {
    std::string words;
    for (std::size_t start = 0, end; (end = read.find(' ', start)) != std::string::npos;
         start = end + 1) {
        if (end > start && read[end - 1] == '+') words += read.substr(start, end - start + 1);
    }
    return words;
}

// A word that Festival gives no phones is left out of its sentence with a line naming it, at each
// reading, in both variants and with phrasing on or off; punctuation without phones is no word
// and goes without a line.
TEST_F(LeftOutInAnalysis, AWordWithoutPhonesIsNamedAsItIsLeftOut) {
    const struct {
        const char* text;
        const char* without;
        std::vector<std::string> named;
    } kCases[] = {
        {"The B-52 and the F-16 flew over Nevada.",
         "The and the flew over Nevada.",
         {"B-52", "F-16"}},
        {"B-52 crews trained here.", "crews trained here.", {"B-52"}},
        {"They flew the F-16", "They flew the", {"F-16"}},
        {"Then a B-52, an F-16 and a MIG-29 met.",
         "Then a, an and a met.",
         {"B-52", "F-16", "MIG-29"}},
        {"Hello . world - there \" now", "Hello . world - there \" now", {}},
    };
    LocaleTextAnalyzerEnUS american;
    LocaleTextAnalyzerEnUS phrased;
    LocaleTextAnalyzerEnGB british;
    Bind(american, 0);
    Bind(phrased, 0);
    phrased.EnablePhrasing(true);
    Bind(british, 1);
    ASSERT_TRUE(EvalSite(kKeptWhole.breaks));
    for (const auto& c : kCases) {
        for (ILocaleTextAnalyzer* analyzer :
             std::vector<ILocaleTextAnalyzer*>{&american, &phrased, &british}) {
            SCOPED_TRACE(std::string(c.text) + (analyzer == &british   ? " (British)"
                                                : analyzer == &phrased ? " (phrased)"
                                                                       : ""));
            const std::string without = Pronounced(Read(*analyzer, c.without));
            std::vector<std::string> lines;
            for (const std::string& word : c.named) lines.push_back(NoPhones(word));
            for (int time = 0; time < 2; ++time) {
                testing::internal::CaptureStderr();
                EXPECT_EQ(Pronounced(Read(*analyzer, c.text)), without);
                EXPECT_EQ(LeftOutLines(testing::internal::GetCapturedStderr()), lines);
            }
        }
    }
    ASSERT_TRUE(EvalSite(kKeptWhole.mends));
}

}  // namespace
