// The native form of Festival's English token rules against the Scheme rules, token by token, over
// the words of the CMU lexicon (as they are and capitalised) and the tokens that the rules treat
// apart. Runs in the Festival test process (festival_test.cpp starts Festival).
#include <festival/festival.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"

LISP FT_Token_POS_Utt(LISP utt);
// The value of a symbol that is not bound.
extern LISP unbound_marker;

namespace {

using festival_frontend::FestivalLock;

// Texts of about 200 tokens each: every 11th word of the CMU lexicon, as it is and with a
// capital, and tokens that take the rules' other clauses, in sentences that give them
// neighbours and punctuation.
std::vector<std::string> Texts() {
    std::vector<std::string> tokens = {
        "million",  "$5",          "million.",   "billions", "pp",    "ss",     "12-14", "dr",
        "st",       "Dr",          "St",         "Dr.",      "calif", "Calif",  "No",    "5",
        "Ms",       "Smith",       "A",          "a",        "I",     "II",     "IV",    "XIV",
        "lead",     "read",        "live",       "wind",     "bass",  "record", "dogs'", "James'",
        "'tis",     "'quoted'",    "1950s",      "1950's",   "it's",  "don't",  "USA",   "USAs",
        "TVs",      "Ts",          "_the_",      "__a__",    "ok",    "Ok",     "OK",    "3:30pm",
        "12:05",    "a@b.com",     "<a@b>",      "50%",      "1/2",   "3/4",    "AT&T",  "e-mail",
        "---",      "=====",       "Mr",         "Mrs.",     "x",     "Xx",     "Xxx",   "illion",
        "zillions", "millionaire", "trillionth", "ii",       "iv",    "mm",
        // A plural after a sum of money is read with the sum.
        "$5",       "billions",    "$12",        "millions,",
    };
    std::ifstream lexicon("/usr/share/festival/dicts/cmu/cmudict-0.4.out");
    std::string line;
    for (int n = 0; std::getline(lexicon, line); ++n) {
        const std::size_t end = line.find('"', 2);
        if (n % 11 != 3 || line.rfind("(\"", 0) != 0 || end == std::string::npos) continue;
        std::string word = line.substr(2, end - 2);
        tokens.push_back(word);
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        tokens.push_back(word + (n % 3 == 0 ? "," : n % 7 == 0 ? "'" : ""));
    }
    std::vector<std::string> texts(1);
    for (const std::string& token : tokens) {
        if (texts.back().size() > 1200) texts.emplace_back();
        texts.back() += token + " ";
    }
    return texts;
}

// What `function` makes of each token of `text`, one printed list a line, on an utterance of its
// own (the rules may change the token they are given). The Scheme rules call token_to_words again
// for parts of a token, so `native` says whether that may take the native rules.
std::string WordsOfTokens(const std::string& text, const char* function, bool native = true) {
    // Held for the collector while its tokens are read.
    static LISP held = NIL;
    static const bool registered = (gc_protect(&held), true);
    (void)registered;
    std::string out;
    held = festival_frontend::tts_string_raw(text.c_str());
    if (held == NIL) return out;
    festival_frontend::EnableNativeTokenRules(native);
    const LISP utt = FT_Token_POS_Utt(car(held));
    const LISP rules = siod_get_lval(function, nullptr);
    for (EST_Item* token = utterance(utt)->relation("Token")->head(); token; token = inext(token)) {
        const LISP words =
            apply(rules,
                  cons(siod(token), cons(strintern(static_cast<const char*>(token->name())), NIL)));
        out += static_cast<const char*>(token->name());
        out += " -> ";
        out += static_cast<const char*>(siod_sprint(words));
        out += '\n';
    }
    festival_frontend::EnableNativeTokenRules(true);
    held = NIL;
    return out;
}

TEST(NativeTokenRules, GiveWhatFestivalsRulesGiveForEveryToken) {
    const std::vector<std::string> texts = Texts();
    ASSERT_GT(texts.size(), 50u);
    FestivalLock lock;
    struct Request {
        const std::vector<std::string>* texts;
        int compared;
    } request{&texts, 0};
    ASSERT_TRUE(festival_frontend::RunTrapped(
        [](void* context) {
            auto* r = static_cast<Request*>(context);
            festival_init_lang("americanenglish");
            for (const std::string& text : *r->texts) {
                const std::string scheme = WordsOfTokens(text, "english_token_to_words", false);
                EXPECT_EQ(WordsOfTokens(text, "kelpie_token_to_words"), scheme);
                r->compared += static_cast<int>(std::count(scheme.begin(), scheme.end(), '\n'));
            }
        },
        &request));
    EXPECT_GT(request.compared, 15000);
}

TEST(NativeTokenRules, FollowARedefinitionOfTheSchemeRules) {
    FestivalLock lock;
    ASSERT_TRUE(festival_frontend::EvalScheme(
        "(begin (set! kelpie_saved_rules english_token_to_words) "
        "(define (english_token_to_words token name) (list \"redefined\")) t)"));
    std::string words;
    festival_frontend::RunTrapped(
        [](void* out) {
            festival_init_lang("americanenglish");
            *static_cast<std::string*>(out) = WordsOfTokens("hello", "kelpie_token_to_words");
        },
        &words);
    ASSERT_TRUE(festival_frontend::EvalScheme(
        "(begin (set! english_token_to_words kelpie_saved_rules) t)"));
    EXPECT_EQ(words, "hello -> (\"redefined\")\n");
}

// The names that the selected setup's token rules use and that are not defined, found without
// running them: each row gives token_to_words a definition of its own. A name that the code uses
// only where a test finds it bound is not lacking.
TEST(UndefinedInTokenRules, NamesWhatTheRulesUseAndNothingTheyGuard) {
    const struct {
        const char* rules;
        const char* said;  // "" when nothing is lacking
    } kCases[] = {
        {"(lambda (token name) (list name))", ""},
        {"(lambda (token name) (kelpie_nowhere name))",
         "its token rules use kelpie_nowhere, which is not defined"},
        {"(lambda (token name) (if (boundp 'kelpie_hook) (kelpie_hook name) (list name)))", ""},
        {"(lambda (token name) (if (symbol-bound? 'kelpie_hook) (kelpie_hook name)))", ""},
        {"(lambda (token name) (and (boundp 'kelpie_hook) (kelpie_hook name)))", ""},
        {"(lambda (token name) (cond ((boundp 'kelpie_hook) (kelpie_hook name)) (t (list name))))",
         ""},
        {"(lambda (token name) (if (not (boundp 'kelpie_hook)) (list name) (kelpie_hook name)))",
         ""},
        // Where the test has failed, or before it, the name is lacking.
        {"(lambda (token name) (if (boundp 'kelpie_hook) (list name) (kelpie_hook name)))",
         "its token rules use kelpie_hook, which is not defined"},
        {"(lambda (token name) (and (kelpie_hook name) (boundp 'kelpie_hook)))",
         "its token rules use kelpie_hook, which is not defined"},
        {"(lambda (token name) (cond ((boundp 'kelpie_other) (kelpie_hook name))))",
         "its token rules use kelpie_hook, which is not defined"},
    };
    FestivalLock lock;
    for (const auto& c : kCases) {
        ASSERT_TRUE(festival_frontend::EvalScheme(
            ("(begin (select_language 'americanenglish) (set! token_to_words " +
             std::string(c.rules) + ") t)")
                .c_str()));
        EXPECT_EQ(festival_frontend::UndefinedInTokenRules().value_or(""), c.said) << c.rules;
    }
    // The native form hands most tokens to the Scheme rules, which must then be defined.
    ASSERT_TRUE(festival_frontend::EvalScheme("(begin (select_language 'americanenglish) t)"));
    EXPECT_EQ(festival_frontend::UndefinedInTokenRules(), std::nullopt);
    const LISP rules = rintern("english_token_to_words");
    const LISP saved = VCELL(rules);
    VCELL(rules) = unbound_marker;
    EXPECT_EQ(festival_frontend::UndefinedInTokenRules().value_or(""),
              "its token rules use english_token_to_words, which is not defined");
    VCELL(rules) = saved;
}

}  // namespace
