// What the front end keeps of Festival's work: the lexicon lookups of its modules and the words of
// texts read. Each must answer exactly as Festival does without it. And the lookups' entries,
// which are checked before a module reads them. Runs in the Festival test process
// (festival_test.cpp starts Festival).
#include <festival/festival.h>
#include <festival/lexicon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"

namespace {

using festival_frontend::FestivalLock;
using festival_frontend::FestivalWord;
using festival_frontend::WordsText;

// Runs `work` trapped, under the lock.
bool Trapped(const std::function<void()>& work) {
    FestivalLock lock;
    return festival_frontend::RunTrapped(
        [](void* context) { (*static_cast<const std::function<void()>*>(context))(); },
        const_cast<std::function<void()>*>(&work));
}

// The printed value of a Scheme expression, evaluated without the front end's own evaluation
// (which would empty what is kept).
std::string Value(const std::string& expression) {
    return static_cast<const char*>(siod_sprint(leval(read_from_string(expression.c_str()), NIL)));
}

// The printed entry that the word module's lookup gives.
std::string Lookup(const std::string& word, const std::string& features) {
    const LISP parsed = features.empty() ? NIL : read_from_string(features.c_str());
    return static_cast<const char*>(siod_sprint(lex_lookup_word(word.c_str(), parsed)));
}

std::string SchemeWord(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Every 53rd word of the CMU lexicon, and words it lacks (read by the letter-to-sound rules).
std::vector<std::string> SampleWords() {
    std::vector<std::string> words = {"kelpie", "dpkg",    "xyzzy", "Debian", "GNU's",
                                      "ii",     "qwrtpsd", "A",     "a",      "the"};
    std::ifstream lexicon("/usr/share/festival/dicts/cmu/cmudict-0.4.out");
    std::string line;
    for (int n = 0; std::getline(lexicon, line); ++n) {
        if (n % 53 != 1 || line.size() < 3 || line[0] != '(' || line[1] != '"') continue;
        const std::size_t end = line.find('"', 2);
        if (end != std::string::npos) words.push_back(line.substr(2, end - 2));
    }
    return words;
}

TEST(FestivalLexiconMemo, AnswersAsTheLexiconDoesForEveryWordAndFeature) {
    const std::vector<std::string> words = SampleWords();
    ASSERT_GT(words.size(), 1000u);
    int compared = 0;
    ASSERT_TRUE(Trapped([&] {
        festival_init_lang("americanenglish");
        for (const char* features : {"", "n", "v", "dt"}) {
            for (const std::string& word : words) {
                const std::string lexicon =
                    Value("(lex.lookup " + SchemeWord(word) + " " + (*features ? "'" : "") +
                          (*features ? features : "nil") + ")");
                // The first lookup fills the memo, the second answers from it.
                EXPECT_EQ(Lookup(word, features), lexicon) << word << " " << features;
                EXPECT_EQ(Lookup(word, features), lexicon) << word << " " << features;
                ++compared;
            }
        }
    }));
    EXPECT_EQ(compared, 4 * static_cast<int>(words.size()));
}

TEST(FestivalLexiconMemo, HoldsAtMostAQuarterOfTheHeapAndDropsItsOlderHalfPastIt) {
    std::vector<std::string> words;
    std::ifstream lexicon("/usr/share/festival/dicts/cmu/cmudict-0.4.out");
    std::string line;
    while (std::getline(lexicon, line)) {
        const std::size_t end = line.find('"', 2);
        if (line.rfind("(\"", 0) == 0 && end != std::string::npos) {
            words.push_back(line.substr(2, end - 2));
        }
    }
    ASSERT_GT(words.size(), 100000u);
    std::size_t most = 0;
    std::size_t restarts = 0;
    ASSERT_TRUE(Trapped([&] {
        festival_init_lang("americanenglish");
        std::size_t before = 0;
        for (std::size_t i = 0; i < words.size(); i += 3) {
            Lookup(words[i], "");
            const auto [cells, max_cells] = festival_frontend::LexiconMemoCells();
            ASSERT_LE(cells, max_cells);
            most = std::max(most, cells);
            restarts += cells < before;
            before = cells;
        }
        // Answers after the older half went are still the lexicon's.
        EXPECT_EQ(Lookup(words[1], ""), Value("(lex.lookup " + SchemeWord(words[1]) + " nil)"));
    }));
    EXPECT_GT(restarts, 0u);
    EXPECT_GT(most, festival_frontend::LexiconMemoCells().second / 2);
}

TEST(FestivalLexiconMemo, FollowsTheSelectionAndChangesOfTheLexicons) {
    ASSERT_TRUE(Trapped([] {
        festival_init_lang("americanenglish");
        const std::string cmu = Value("(lex.lookup \"the\" nil)");
        EXPECT_EQ(Lookup("the", ""), cmu);
        // The part-of-speech lexicon, selected from Scheme, answers from its own entries.
        Value("(lex.select \"english_poslex\")");
        const std::string poslex = Value("(lex.lookup \"the\" nil)");
        EXPECT_NE(poslex, cmu);
        EXPECT_EQ(Lookup("the", ""), poslex);
        Value("(lex.select \"cmu\")");
        EXPECT_EQ(Lookup("the", ""), cmu);
        // A word added to the lexicon is answered from then on.
        const std::string guessed = Lookup("kelpiezz", "");
        Value("(lex.add.entry '(\"kelpiezz\" nil (((k eh l) 1) ((p iy) 0))))");
        const std::string added = Lookup("kelpiezz", "");
        EXPECT_NE(added, guessed);
        EXPECT_EQ(added, Value("(lex.lookup \"kelpiezz\" nil)"));
    }));
}

// Entries that the word or part-of-speech module cannot read, added to a lexicon: each word is
// read as one that the lexicon lacks, with one line that says why, once.
struct DamagedEntry {
    const char* lexicon;
    const char* entry;
    const char* fault;
    const char* instead;  // how the word is read instead
};

// The word of an entry written as Scheme.
std::string HeadWord(const std::string& entry) { return entry.substr(2, entry.find('"', 2) - 2); }

TEST(FestivalLexiconEntries, AnUnusableEntryIsReadAsAWordTheLexiconLacks) {
    const DamagedEntry kCases[] = {
        {"cmu", R"(("kelpieq" nil (((k eh l) q))))", "stress q is not a number",
         "by the letter-to-sound rules"},
        {"cmu", R"(("kelpiens" nil (((k eh l)))))",
         "syllable ((k eh l)) is not a list of phones and a stress",
         "by the letter-to-sound rules"},
        {"cmu", R"(("kelpieflat" nil (k eh l p iy)))",
         "syllable k is not a list of phones and a stress", "by the letter-to-sound rules"},
        {"cmu", R"(("kelpiesyl" nil oops))", "its syllables oops are not a list",
         "by the letter-to-sound rules"},
        {"cmu", R"(("kelpiephone" nil (((k eh zz) 1))))", "phone zz is not in phone set radio",
         "by the letter-to-sound rules"},
        {"cmu", R"(("kelpienum" nil (((k 1 l) 1))))", "phone 1 is not a name",
         "by the letter-to-sound rules"},
        {"kelpie_rules", R"(("kek" nil (((k eh k) q))))", "stress q is not a number",
         "by the letter-to-sound rules"},
        {"kelpie_none", R"(("kelpien" nil (((k eh l) q))))", "stress q is not a number",
         "without a pronunciation"},
        {"english_poslex", R"(("kelpietag" ((Jj -7.3)) ()))",
         "tag Jj is not in n-gram english_pos_ngram", "as unknown"},
        {"english_poslex", R"(("kelpieprob" ((jj x)) ()))",
         "the probability x of tag jj is not a number", "as unknown"},
        {"english_poslex", R"(("kelpiepair" (jj) ()))", "tag jj is not a tag and a number",
         "as unknown"},
        {"english_poslex", R"(("kelpietags" jj ()))", "its tags jj are not a list", "as unknown"},
        // A word said aloud needs syllables; a stress is a level of the phone set, which the
        // analysers write as one digit; a probability is a logarithm that the part-of-speech
        // module's sums can carry without swamping the other words'.
        {"cmu", R"(("kelpienil" nil))", "it has no syllables", "by the letter-to-sound rules"},
        {"cmu", R"(("kelpieempty" nil ()))", "it has no syllables", "by the letter-to-sound rules"},
        {"cmu", R"(("kelpiealone"))", "it has no syllables", "by the letter-to-sound rules"},
        {"cmu", R"(("2024" nil))", "it has no syllables", "by the letter-to-sound rules"},
        {"cmu", R"(("kelpiebig" nil (((k eh l) 99999999999999999999))))",
         "stress 1e+20 is not 0, 1 or 2", "by the letter-to-sound rules"},
        {"cmu", R"(("kelpieneg" nil (((k eh l) -3))))", "stress -3 is not 0, 1 or 2",
         "by the letter-to-sound rules"},
        {"cmu", R"(("kelpiethree" nil (((k eh l) 3))))", "stress 3 is not 0, 1 or 2",
         "by the letter-to-sound rules"},
        {"cmu", R"(("kelpiehalf" nil (((k eh l) 1.5))))", "stress 1.5 is not 0, 1 or 2",
         "by the letter-to-sound rules"},
        {"english_poslex", R"(("kelpieinf" ((nnp -1e999)) ()))",
         "the probability -inf of tag nnp is not a logarithm from -708 to 0", "as unknown"},
        {"english_poslex", R"(("kelpiehuge" ((nn -1.5) (nnp 1e308)) ()))",
         "the probability 1e+308 of tag nnp is not a logarithm from -708 to 0", "as unknown"},
        {"english_poslex", R"(("kelpiepositive" ((nnp 0.5)) ()))",
         "the probability 0.5 of tag nnp is not a logarithm from -708 to 0", "as unknown"},
        {"english_poslex", R"(("kelpielow" ((nnp -709)) ()))",
         "the probability -709 of tag nnp is not a logarithm from -708 to 0", "as unknown"},
    };
    ASSERT_TRUE(Trapped([] {
        // Lexicons whose words it lacks are read by rules of letters, and without pronunciation.
        Value("(lts.ruleset kelpie_rules () (([ k ] = k) ([ e ] = eh)))");
        Value("(lex.create \"kelpie_rules\")");
        Value("(lex.set.phoneset \"radio\")");
        Value("(lex.set.lts.method 'lts_rules)");
        Value("(lex.set.lts.ruleset 'kelpie_rules)");
        Value("(lex.create \"kelpie_none\")");
        Value("(lex.set.phoneset \"radio\")");
        Value("(lex.set.lts.method 'none)");
        festival_init_lang("americanenglish");
    }));
    for (const DamagedEntry& c : kCases) {
        const std::string word = HeadWord(c.entry);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Trapped([&] {
            Value("(lex.select \"" + std::string(c.lexicon) + "\")");
            // What the lexicon gives for the word before it has an entry.
            const std::string lacked = Value("(lex.lookup " + SchemeWord(word) + " nil)");
            Value("(lex.add.entry '" + std::string(c.entry) + ")");
            EXPECT_EQ(Lookup(word, ""), lacked) << c.entry;
            EXPECT_EQ(Lookup(word, ""), lacked) << c.entry;
            EXPECT_EQ(in_current_lexicon(word.c_str(), NIL), 0) << c.entry;
            // Said once, also when the memo is not there to keep the answer.
            festival_frontend::EnableLexiconMemo(false);
            EXPECT_EQ(Lookup(word, ""), lacked) << c.entry;
            festival_frontend::EnableLexiconMemo(true);
            festival_init_lang("americanenglish");
        }));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "lexicon " + std::string(c.lexicon) + ": the setup has an unusable entry for \"" +
                      word + "\": " + c.fault + "; the word is read " + c.instead + "\n");
    }
    // Entries of the same forms that can be read are given as they are.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Trapped([] {
        for (const auto& [lexicon, entry] :
             {std::pair{"cmu", "(\"kelpieok\" nil (((k eh l) 1) ((p iy) 0)))"},
              std::pair{"cmu", "(\"kelpieoktwo\" nil (((k eh l) 2) ((p iy) 0)))"},
              // Punctuation, which is not said, has no syllables.
              std::pair{"cmu", "(\"-+-\" punc nil)"},
              std::pair{"english_poslex", "(\"kelpieoktags\" ((jj -1.5) (1 -2)) ())"},
              std::pair{"english_poslex", "(\"kelpieokends\" ((jj 0) (nn -708)) ())"}}) {
            Value("(lex.select \"" + std::string(lexicon) + "\")");
            Value("(lex.add.entry '" + std::string(entry) + ")");
            const std::string word = HeadWord(entry);
            EXPECT_EQ(Lookup(word, ""), Value("(lex.lookup " + SchemeWord(word) + " nil)"));
            EXPECT_EQ(in_current_lexicon(word.c_str(), NIL), 1) << entry;
        }
        festival_init_lang("americanenglish");
    }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FestivalKeptFiles, ACompiledLexiconIsReadFromTheBytesThatWereChecked) {
    // A compiled lexicon: its header, then its entries in order, one a line.
    const std::string compiled = testing::TempDir() + "/kelpie_kept_lexicon.out";
    std::ofstream(compiled) << "MNCL\n"
                               "(\"alpha\" n (((ae l) 1) ((f ax) 0)))\n"
                               "(\"beta\" n (((b ey) 1) ((t ax) 0)))\n";
    const std::size_t opens_before = festival_frontend::KeptFileOpens();
    ASSERT_TRUE(Trapped([&] {
        Value("(lex.create \"kelpie_kept\")");
        Value("(lex.select \"kelpie_kept\")");
        Value("(lex.set.phoneset \"radio\")");
        Value("(lex.set.lts.method nil)");
        Value("(lex.set.compile.file " + SchemeWord(compiled) + ")");
    }));
    // The file changes after the setup named it and before Festival first opens it.
    std::ofstream(compiled, std::ios::trunc) << "MNCL\n";
    ASSERT_TRUE(Trapped([&] {
        EXPECT_EQ(Value("(lex.lookup \"beta\" nil)"), "(\"beta\" n (((b ey) 1) ((t ax) 0)))");
        EXPECT_EQ(Lookup("alpha", ""), "(\"alpha\" n (((ae l) 1) ((f ax) 0)))");
        festival_init_lang("americanenglish");
    }));
    EXPECT_GT(festival_frontend::KeptFileOpens(), opens_before);
    std::remove(compiled.c_str());
}

// The check of a lexicon's entries is kept, and made again when what it reads changes: here its
// phone set, defined anew under the same name with a phone it lacked.
TEST(FestivalLexiconEntries, TheCheckFollowsAPhoneSetDefinedAnew) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Trapped([] {
        Value("(defPhoneSet kelpie_at ((vc + -)) ((k -) (l -) (pau -)))");
        Value("(PhoneSet.silences '(pau))");
        Value("(lex.create \"kelpie_sets\")");
        Value("(lex.select \"kelpie_sets\")");
        Value("(lex.set.phoneset \"kelpie_at\")");
        Value("(lex.set.lts.method nil)");
        Value("(lex.add.entry '(\"kelpieat\" nil (((k @ l) 1))))");
        EXPECT_EQ(Lookup("kelpieat", ""), "(\"kelpieat\" nil nil)");
        Value("(defPhoneSet kelpie_at ((vc + -)) ((@ +) (k -) (l -) (pau -)))");
        Value("(PhoneSet.silences '(pau))");
        EXPECT_EQ(Lookup("kelpieat", ""), "(\"kelpieat\" nil (((k @ l) 1)))");
        festival_init_lang("americanenglish");
    }));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "lexicon kelpie_sets: the setup has an unusable entry for \"kelpieat\": phone @ is not "
        "in phone set kelpie_at; the word is read without a pronunciation\n");
}

// And an n-gram that the check of a selection loads (not through Scheme): here the
// part-of-speech n-gram, unknown when the lexicon's entry was first checked, then loaded as the
// phrase module's.
TEST(FestivalLexiconEntries, TheCheckFollowsAnNgramLoadedAtASelection) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Trapped([] {
        festival_init_lang("americanenglish");
        Value("(set! pos_ngram_name 'kelpie_late)");
        Value("(lex.select \"english_poslex\")");
        Value("(lex.add.entry '(\"kelpielate\" ((Jj -7.3)) ()))");
        // Without the n-gram the tags cannot be checked: the entry is given as it is.
        EXPECT_EQ(Lookup("kelpielate", ""), "(\"kelpielate\" ((Jj -7.3)) nil)");
        Value(
            "(set! phr_break_params (list (list 'pos_ngram_name 'kelpie_late) "
            "(list 'pos_ngram_filename \"/usr/share/festival/dicts/wsj.wp39.tri.ngrambin\") "
            "(list 'break_ngram_name 'english_break_ngram) (list 'break_tags '(B NB))))");
    }));
    {
        FestivalLock lock;
        bool found_all = false;
        festival_frontend::NgramUseProblem(&found_all);
        EXPECT_TRUE(found_all);
    }
    ASSERT_TRUE(Trapped([] {
        Value("(lex.select \"english_poslex\")");
        EXPECT_EQ(Lookup("kelpielate", ""), "(\"kelpielate\" nil nil)");
        festival_init_lang("americanenglish");
    }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "lexicon english_poslex: the setup has an unusable entry for \"kelpielate\": tag "
                  "Jj is not in n-gram kelpie_late; the word is read as unknown\n"),
              std::string::npos);
}

// Festival's search skips from the middle of a range to the next line; one that ran into the end of
// the file would give up, and lose the last entries as the lengths of the lines before fall. With
// the kept file every entry is found, whatever the length of the last line; also where words start
// with bytes 0xFF, which the entry that ends the kept stream must still sort after.
TEST(FestivalKeptFiles, EveryEntryIsFoundWhateverTheLengthOfTheLastLine) {
    const std::string compiled = testing::TempDir() + "/kelpie_last_line.out";
    for (const char* prefix : {"", "\xff", "\xff\xff"}) {
        std::vector<std::string> words;
        for (const char a : std::string("bdfhkmp")) {
            for (const char b : std::string("aeiou")) {
                for (const char c : std::string("lnst"))
                    words.push_back(prefix + std::string{a, b, c});
            }
        }
        for (const std::size_t extra : {0, 2, 4, 32, 100, 3000}) {
            std::ofstream file(compiled, std::ios::trunc);
            file << "MNCL\n";
            for (const std::string& word : words) {
                file << "(\"" << word << "\" nil (((k ae t) 1))"
                     << (&word == &words.back() ? " \"" + std::string(extra, 'x') + "\"" : "")
                     << ")\n";
            }
            file.close();
            std::vector<std::string> lost;
            ASSERT_TRUE(Trapped([&] {
                Value("(lex.create \"kelpie_last\")");
                Value("(lex.select \"kelpie_last\")");
                Value("(lex.set.phoneset \"radio\")");
                Value("(lex.set.lts.method nil)");
                Value("(lex.set.compile.file " + SchemeWord(compiled) + ")");
                for (const std::string& word : words) {
                    for (const char* features : {"", "n"}) {
                        if (Lookup(word, features) == "(\"" + word + "\" nil nil)")
                            lost.push_back(word);
                    }
                }
                festival_init_lang("americanenglish");
            }));
            EXPECT_EQ(lost, std::vector<std::string>()) << extra << " " << prefix;
        }
    }
    std::remove(compiled.c_str());
}

// A compiled lexicon as Festival's own compiler and reader make it: features after "MNCM", words
// written as names (a number by its printed form), escapes in strings, and words of bytes 0xFF at
// the end, after which the entry that ends the kept stream must still sort. Each word is found as
// the reader reads it.
TEST(FestivalKeptFiles, WordsAreFoundAsTheReaderReadsThem) {
    using namespace std::string_literals;
    const std::string compiled = testing::TempDir() + "/kelpie_reader_words.out";
    std::ofstream(compiled, std::ios::binary) << "MNCM\n((num_entries 8))\n"
                                                 "(-5 n (((m ay) 1)))\n"
                                                 "(1e3 n (((th aw) 1)))\n"
                                                 "(\"ca\\rrot\" n (((k ae) 1)))\n"
                                                 "(dog n (((d ao g) 1)))\n"
                                                 "(\"hou\\se\" n (((hh aw) 1)))\n"
                                                 "(\"house\" n (((hh aw s) 1)))\n"
                                                 "(\"marketed\\0172\" n (((m aa r) 1)))\n"
                                                 "(\"\xff\xff"
                                                 "a\" n (((f f) 1)))\n";
    const struct {
        std::string word;
        const char* entry;
    } kCases[] = {
        {"-5", "(-5 n (((m ay) 1)))"},
        {"1000", "(1000 n (((th aw) 1)))"},
        {"ca\rrot", "(\"ca\rrot\" n (((k ae) 1)))"},
        {"dog", "(dog n (((d ao g) 1)))"},
        {"hou e", "(\"hou e\" n (((hh aw) 1)))"},
        {"house", "(\"house\" n (((hh aw s) 1)))"},
        {"marketedz", "(\"marketedz\" n (((m aa r) 1)))"},
        {"\xff\xff"s + "a",
         "(\"\xff\xff"
         "a\" n (((f f) 1)))"},
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Trapped([&] {
        Value("(lex.create \"kelpie_reader\")");
        Value("(lex.select \"kelpie_reader\")");
        Value("(lex.set.phoneset \"radio\")");
        Value("(lex.set.lts.method nil)");
        Value("(lex.set.compile.file " + SchemeWord(compiled) + ")");
        for (const auto& c : kCases) {
            EXPECT_EQ(in_current_lexicon(c.word.c_str(), NIL), 1) << c.word;
            EXPECT_EQ(Lookup(c.word, ""), c.entry) << c.word;
        }
        // As the reader reads them, the words with escapes are not those of their letters.
        for (const char* lacked : {"marketed", "carrot", "1e3"}) {
            EXPECT_EQ(in_current_lexicon(lacked, NIL), 0) << lacked;
        }
        festival_init_lang("americanenglish");
    }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::remove(compiled.c_str());
}

// A word whose entry in a compiled lexicon cannot be used is said alike whichever lookup meets it
// first, Festival's lookup of the word or its question whether the lexicon holds it; and the
// lookup reads it as a word the lexicon lacks, the question says no.
TEST(FestivalLexiconEntries, LookupAndPresenceSayTheSameOfAnEntry) {
    const std::string compiled = testing::TempDir() + "/kelpie_said_lexicon.out";
    std::ofstream(compiled) << "MNCL\n"
                               "(\"alpha\" . x)\n"
                               "(\"beta\" n (((b ey) q)))\n"
                               "(\"delta\" n (((d eh l) 1) ((t ax) 0)))\n"
                               "(\"epsilon\" n (((eh p) 1) ((s ax) 0) ((l aa n) 0)))\n"
                               "(\"gamma\" n)\n";
    struct Case {
        const char* word;
        const char* said;   // after "lexicon kelpie_said: "
        const char* added;  // an entry the setup adds, or null
    };
    const std::string file = "resource file " + compiled + " has ";
    const Case kCases[] = {
        {"alpha", "an entry that does not read on the way to \"alpha\"", nullptr},
        {"beta", "an unusable entry for \"beta\": stress q is not a number", nullptr},
        {"gamma", "an unusable entry for \"gamma\": it has no syllables", nullptr},
        // The setup's entry is the one a lookup gives, whatever the file holds for the word.
        {"delta", "the setup has an unusable entry for \"delta\": stress 9 is not 0, 1 or 2",
         "(\"delta\" n (((d eh l) 9)))"},
        {"Epsilon", "the setup has an unusable entry for \"Epsilon\": it has no syllables",
         "(\"Epsilon\" n ())"},
    };
    for (const Case& c : kCases) {
        for (const bool presence_first : {true, false}) {
            testing::internal::CaptureStderr();
            ASSERT_TRUE(Trapped([&] {
                // Made again, the lexicon has said nothing yet.
                Value("(lex.create \"kelpie_said\")");
                Value("(lex.select \"kelpie_said\")");
                Value("(lex.set.phoneset \"radio\")");
                Value("(lex.set.lts.method nil)");
                Value("(lex.set.compile.file " + SchemeWord(compiled) + ")");
                if (c.added != nullptr) Value("(lex.add.entry '" + std::string(c.added) + ")");
                const std::string lacked = "(\"" + std::string(c.word) + "\" nil nil)";
                if (presence_first) {
                    EXPECT_EQ(in_current_lexicon(c.word, NIL), 0) << c.word;
                }
                EXPECT_EQ(Lookup(c.word, ""), lacked) << c.word;
                EXPECT_EQ(in_current_lexicon(c.word, NIL), 0) << c.word;
                festival_init_lang("americanenglish");
            }));
            const std::string said = testing::internal::GetCapturedStderr();
            // Festival's own reader may say why the entry does not read.
            const std::string line =
                "lexicon kelpie_said: " + (c.added == nullptr ? file : std::string()) + c.said +
                "; the word is read without a pronunciation\n";
            EXPECT_NE(said.find(line), std::string::npos) << said;
            EXPECT_EQ(said.find("lexicon kelpie_said:"), said.rfind("lexicon kelpie_said:"))
                << said;
        }
    }
    std::remove(compiled.c_str());
}

// The words of a text as frontend_process_string leaves them, read from its utterances.
std::vector<FestivalWord> WordsOfFullAnalysis(const char* text) {
    std::vector<FestivalWord> words;
    FestivalLock lock;
    frontend_utt_node* list = festival_frontend::frontend_process_string(text, "americanenglish");
    for (frontend_utt_node* node = list; node != nullptr; node = node->next) {
        for (EST_Item* w = node->utterance->relation("Word")->head(); w; w = inext(w)) {
            FestivalWord word{static_cast<const char*>(w->name()),
                              static_cast<const char*>(w->S("pos", "")),
                              static_cast<const char*>(ffeature(w, "gpos").string()),
                              static_cast<const char*>(w->S("pbreak", "")),
                              {}};
            for (EST_Item* s = daughter1(w, "SylStructure"); s; s = inext(s)) {
                word.syllables.push_back({static_cast<const char*>(s->S("stress", "0")), {}});
                for (EST_Item* p = daughter1(s); p; p = inext(p)) {
                    word.syllables.back().phones.emplace_back(p->name());
                }
            }
            words.push_back(word);
        }
    }
    festival_frontend::free_utt_list(list);
    return words;
}

bool ReadWords(const std::string& text, std::vector<FestivalWord>* words) {
    FestivalLock lock;
    const auto read = festival_frontend::frontend_read_words(text.c_str(), "americanenglish");
    words->clear();
    if (read) *words = *read;
    return read != nullptr;
}

TEST(FestivalReading, WordsAreThoseOfTheFullAnalysisFreshOrKept) {
    const std::string long_text = [] {
        std::string text;
        while (text.size() <= festival_frontend::kMaxReadingBytes) text += "The dog ran home. ";
        return text;
    }();
    const std::vector<std::string> texts = {
        "Hello, world.",
        "The 1950s cost $5.20 at 12:30pm, Dr. Smith's No 5 at 50%.",
        "dpkg -i xyzzy_1.0.deb",
        "A b c, and I'd've said \"no\".",
        "read the lead; the lead read",
        // Words read from their lexicon entries: stresses 0, 1 and 2, words the lexicon lacks,
        // and a sentence that a homograph sends through the word module.
        "Photographers photographed the unbelievable kelpies of Xyzzyland at seventeen.",
        "They live in the live oaks by the river.",
        "I will read it; I have read it. Present the present. Record a record. Tear a tear.",
        long_text,
    };
    {
        FestivalLock lock;
        festival_frontend::frontend_forget_readings();
    }
    for (const std::string& text : texts) {
        const std::string full = WordsText(WordsOfFullAnalysis(text.c_str()));
        ASSERT_FALSE(full.empty()) << text;
        std::vector<FestivalWord> words;
        ASSERT_TRUE(ReadWords(text, &words)) << text;
        EXPECT_EQ(WordsText(words), full) << text;
        // Again, kept (the long text is not), and after the kept words are forgotten.
        ASSERT_TRUE(ReadWords(text, &words));
        EXPECT_EQ(WordsText(words), full) << text;
        {
            FestivalLock lock;
            festival_frontend::frontend_forget_readings();
        }
        ASSERT_TRUE(ReadWords(text, &words));
        EXPECT_EQ(WordsText(words), full) << text;
    }
    std::vector<FestivalWord> words;
    EXPECT_FALSE(ReadWords("   ", &words));
    EXPECT_TRUE(words.empty());
    ASSERT_TRUE(ReadWords(texts[0], &words));
    {
        FestivalLock lock;
        EXPECT_EQ(festival_frontend::frontend_kept_readings(), 1u);  // the long text is not kept
        // Scheme from outside may change the setup: nothing kept survives it.
        ASSERT_TRUE(festival_frontend::EvalScheme("t"));
        EXPECT_EQ(festival_frontend::frontend_kept_readings(), 0u);
    }
}

// The reading keeps each name's guessed part of speech; a setup that guesses otherwise is followed.
TEST(FestivalReading, GuessedPartsOfSpeechFollowTheSetup) {
    const auto guessed_dog = [](std::vector<FestivalWord>* words) {
        EXPECT_TRUE(ReadWords("The dog ran.", words));
        for (const FestivalWord& w : *words) {
            if (w.name == "dog") return w.gpos;
        }
        return std::string("none");
    };
    std::vector<FestivalWord> words;
    const std::string before = guessed_dog(&words);
    EXPECT_EQ(WordsText(words), WordsText(WordsOfFullAnalysis("The dog ran.")));
    const auto eval = [](const char* expression) {
        FestivalLock lock;
        return festival_frontend::EvalScheme(expression);
    };
    ASSERT_TRUE(
        eval("(begin (set! kelpie_saved_guess_pos english_guess_pos) "
             "(set! english_guess_pos (cons '(in \"dog\") english_guess_pos)) t)"));
    const std::string after = guessed_dog(&words);
    EXPECT_EQ(after, "in");
    EXPECT_NE(after, before);
    EXPECT_EQ(WordsText(words), WordsText(WordsOfFullAnalysis("The dog ran.")));
    ASSERT_TRUE(eval("(begin (set! english_guess_pos kelpie_saved_guess_pos) t)"));
    EXPECT_EQ(guessed_dog(&words), before);
    // The same list, edited in place: "dog" among the words of its first part of speech, "in".
    ASSERT_TRUE(eval("(begin (set-cdr! (car guess_pos) (cons 'dog (cdr (car guess_pos)))) t)"));
    EXPECT_EQ(guessed_dog(&words), "in");
    EXPECT_EQ(WordsText(words), WordsText(WordsOfFullAnalysis("The dog ran.")));
    ASSERT_TRUE(eval("(begin (set-cdr! (car guess_pos) (cdr (cdr (car guess_pos)))) t)"));
    EXPECT_EQ(guessed_dog(&words), before);
}

TEST(FestivalReading, AnErrorFailsTheReadAndKeepsNothing) {
    std::vector<FestivalWord> words;
    {
        FestivalLock lock;
        ASSERT_TRUE(festival_frontend::EvalScheme("t"));
        testing::internal::CaptureStderr();
        EXPECT_EQ(festival_frontend::frontend_read_words("Hello.", "klingon"), nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(festival_frontend::frontend_kept_readings(), 0u);
    }
    EXPECT_TRUE(words.empty());
    EXPECT_TRUE(ReadWords("Hello.", &words));
}

}  // namespace
