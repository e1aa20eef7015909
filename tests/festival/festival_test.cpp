// Festival's front end and the English analysers, in a process of their own: Festival starts
// once per process, from the setup that tools/festival_dir.py writes.
#include <EST_Ngrammar.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/english_analyzer.h"
#include "externals/festival_frontend/festival_modules.h"
#include "module/language/language_data.h"
#include "module/records/utt_fragment.h"
#include "tests/support/test_paths.h"

// The interpreter's heap of cells, and the depth of stack its evaluator may use.
extern LISP heap_org;
extern LISP heap_end;
extern long stack_size;
// Festival's list of the files it has opened and not closed, each a file cell.
extern LISP open_files;

namespace {

using festival_frontend::FestivalLock;

std::string ResourceDir() { return kelpie_test::BinaryDir() + "/tests/festival/resources"; }

class FestivalEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        festival_frontend::festival_initialize_bylibdir(1, 2000000,
                                                        (ResourceDir() + "/festival/").c_str());
    }
};
testing::Environment* const kFestival = testing::AddGlobalTestEnvironment(new FestivalEnvironment);

bool Eval(const std::string& expression) {
    FestivalLock lock;
    return festival_frontend::EvalScheme(expression.c_str());
}

int CountNodes(frontend_utt_node* head) {
    int count = 0;
    for (; head != nullptr; head = head->next) ++count;
    return count;
}

TEST(FestivalEntryPoint, OneTextIsOneUtteranceAndEmptyTextsAreNone) {
    FestivalLock lock;
    frontend_utt_node* head =
        festival_frontend::frontend_process_string("Hello, world. Bye.", "americanenglish");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(CountNodes(head), 1);
    std::vector<std::string> words;
    for (EST_Item* w = head->utterance->relation("Word")->head(); w != nullptr; w = inext(w)) {
        words.emplace_back(static_cast<const char*>(w->name()));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"Hello", ",", "world", "Bye"}));
    festival_frontend::free_utt_list(head);
    for (const char* empty : {"", "   ", "\t\n"}) {
        EXPECT_EQ(festival_frontend::frontend_process_string(empty, "britishenglish"), nullptr);
    }
    EXPECT_EQ(festival_frontend::frontend_process_string(nullptr, "britishenglish"), nullptr);
}

TEST(FestivalEntryPoint, ASecondStartOnlySaysSo) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(festival_frontend::festival_initialize_bylibdir(1, 100, "/nowhere/"), 0);
    EXPECT_EQ(festival_frontend::festival_initialize_bylibdir(1, 100, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "festival_initialize() called more than once\n");
    EXPECT_TRUE(festival_frontend::festival_started());
    // The first setup is still in force.
    FestivalLock lock;
    frontend_utt_node* head = festival_frontend::frontend_process_string("Yes.", "britishenglish");
    EXPECT_EQ(CountNodes(head), 1);
    festival_frontend::free_utt_list(head);
}

TEST(FestivalEntryPoint, AnUnknownLanguageIsAFestivalErrorNotTheEnd) {
    testing::internal::CaptureStderr();
    {
        FestivalLock lock;
        EXPECT_EQ(festival_frontend::frontend_process_string("Hello.", "klingon"), nullptr);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no Festival setup"), std::string::npos);
    FestivalLock lock;
    frontend_utt_node* head =
        festival_frontend::frontend_process_string("Hello.", "americanenglish");
    EXPECT_EQ(CountNodes(head), 1);
    festival_frontend::free_utt_list(head);
}

// Runs `body` on a thread of its own whose stack holds `stack_bytes`.
void OnThreadWithStack(std::size_t stack_bytes, void (*body)()) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* run) -> void* {
                      reinterpret_cast<void (*)()>(run)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(FestivalEntryPoint, DeepRecursionOnASmallStackIsAFestivalErrorNotACrash) {
    // A thread's stack smaller than the interpreter's own: the evaluator must stop at the
    // thread's end, not at the depth the interpreter's size would allow.
    constexpr std::size_t bytes = 256 << 10;
    ASSERT_LT(bytes, static_cast<std::size_t>(stack_size));
    ASSERT_TRUE(Eval("(define (kelpie_deep n) (if (> n 0) (+ 1 (kelpie_deep (- n 1))) 0))"));
    // A crash of the child fails the expectation; the test process lives on either way.
    EXPECT_EXIT(
        {
            OnThreadWithStack(bytes, [] {
                const bool deep = Eval("(kelpie_deep 100000000)");
                const bool shallow = Eval("(kelpie_deep 10)");
                std::fprintf(stderr, "\ndeep %d shallow %d\n", deep, shallow);
            });
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "the currently assigned stack limit has been exceeded(.|\n)*deep 0 shallow 1");
}

TEST(FestivalEntryPoint, TheSetupSaysWhichLanguagesItCanSelect) {
    EXPECT_EQ(festival_frontend::FestivalLanguageProblem("americanenglish"), std::nullopt);
    EXPECT_EQ(festival_frontend::FestivalLanguageProblem("britishenglish"), std::nullopt);
    testing::internal::CaptureStderr();
    EXPECT_EQ(festival_frontend::FestivalLanguageProblem("klingon"),
              "Festival setup " + ResourceDir() + "/festival/init.scm cannot select klingon");
    testing::internal::GetCapturedStderr();
}

TEST(SchemeText, EndsInsideAnExpressionOnlyWhileAListOrAStringIsOpen) {
    struct Case {
        const char* text;
        bool inside;
    };
    // Raw strings: each text as the file holds it.
    const Case cases[] = {
        {"", false},
        {R"-(("a" dt (((ax) 0))))-", false},
        {R"-(("a" dt (((ax) 0))-", true},
        {"(define (f x)\n  x)", false},
        {"(define (f x)\n", true},
        {R"-(("a)" n ()))-", false},
        {R"-(("a)-", true},
        {R"-(("\"" punc ()))-", false},
        {R"-(("\\" punc ()))-", false},
        {R"-(("\)-", true},
        {"; (\n(a)", false},
        {"(a ; )\n", true},
        {"(a) ; (", false},
        {")(a)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(festival_frontend::EndsInsideExpression(c.text), c.inside) << c.text;
    }
}

// What Festival is given of its files: no byte-order mark, wherever it stood, and every other
// byte as it was, the bytes around a mark not read as one more.
TEST(SchemeText, ByteOrderMarksAreReadAsNothingWhereverTheyStand) {
    const struct {
        std::string bytes;
        std::string read;
    } cases[] = {
        {"", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBF(a)\n", "(a)\n"},
        {"(a)\n\xEF\xBB\xBF(b)\n", "(a)\n(b)\n"},
        {"(a)\xEF\xBB\xBF(b)", "(a)(b)"},
        {"(\"x\xEF\xBB\xBFy\" n ())", "(\"xy\" n ())"},
        {"(a) ; \xEF\xBB\xBF\n", "(a) ; \n"},
        {"\xEF\xBB(a)\xBF", "\xEF\xBB(a)\xBF"},
        {"\xEF\xBB\xEF\xBB\xBF\xBF", "\xEF\xBB\xBF"},
        {"(\"\xEF\xBC\x81\")", "(\"\xEF\xBC\x81\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(festival_frontend::WithoutByteOrderMarks(c.bytes), c.read) << c.bytes;
    }
}

TEST(SchemeText, FestivalsOwnFilesEndOutsideAnExpressionAndTheirHalvesInside) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/festival")) {
        const std::string path = entry.path().string();
        const bool lexicon =
            entry.path().extension() == ".out" || entry.path().filename() == "wsj.wp39.poslexR";
        if (!entry.is_regular_file() || (!lexicon && entry.path().extension() != ".scm")) continue;
        std::ifstream file(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        ++files;
        EXPECT_FALSE(festival_frontend::EndsInsideExpression(bytes)) << path;
        if (lexicon) {
            EXPECT_TRUE(festival_frontend::EndsInsideExpression(bytes.substr(0, bytes.size() / 2)))
                << path;
        }
    }
    EXPECT_GT(files, 0u);
}

// A compiled lexicon whose lines each hold one entry in order passes however its entries are
// damaged inside; one line that the search would read past, or that it could not pass, refuses the
// file, naming the line. The last entry unfinished is named as the file cut short.
TEST(CompiledLexicon, IsRefusedWhereALineDoesNotHoldOneEntryInOrder) {
    using namespace std::string_literals;
    struct Case {
        std::string entries;            // the lines after the header
        const char* problem;            // "" for none
        bool on_the_mark_line = false;  // the entries follow the mark "MNCL" on its line
    };
    const std::string kBracket =
        "has an entry whose brackets or quotes do not close within the line";
    const Case cases[] = {
        {"(\"a\" dt (((ax) 0)))\n(\"cat\" n (((k ae t) 1)))\n", ""},
        // Damage inside an entry is its word's alone.
        {"(\"a\" dt (((ax) q)))\n(\"cat\" (Jj) oops)\n(\"dog\")\n(\"eel\" . x)\n", ""},
        {"(\"a\" dt (((ax) 0)))\n(\"cat\" nil (((k ae t) 99999999999999999999)))\n", ""},
        // Blank lines, comments, white space, a line end of \r\n.
        {"\n   \n; a comment (\n(\"a\" dt (((ax) 0)))  ; (\n\t(\"cat\" n ())\r\n", ""},
        // The search folds letters to lower case; equal words may follow each other.
        {"(\"afro\" n ())\n(\"Afrocentric\" n ())\n(\"agha\" n ())\n(\"Agha\" n ())\n", ""},
        // Quotes and brackets inside strings, escaped quotes and backslashes.
        {"(\"\\\"\" punc ())\n(\"(\" punc ())\n(\")\" punc ())\n(\"\\\\\" punc ())\n", ""},
        {"(\"a\" n (((ax) 0)) \"x;y\")\n", ""},
        // A bracket lost, a closing quote lost, a string or a comment that runs to the line's end,
        // a backslash (which escapes nothing outside strings) before a bracket.
        {"(\"a\" dt (((ax) 0))\n(\"cat\" n ())\n", "line 2 "},
        {"(\"a dt (((ax) 0)))\n(\"cat\" n ())\n", "line 2 "},
        {"(\"a\" dt (((ax) 0)) \"x)\n(\"cat\" n ())\n", "line 2 "},
        {"(\"a\" dt (((ax) 0)) x\\\n)\n(\"cat\" n ())\n", "line 2 "},
        {"(\"a\" dt (((ax) 0)) ; x)\n(\"cat\" n ())\n", "line 2 "},
        {"(\"a\" dt (((ax) 0)) a\\()\n(\"cat\" n ())\n", "line 2 "},
        // Items that Scheme's reader stops in: a quote mark before nothing, a dot of a pair not
        // between one item and exactly one more.
        {"(\"a\" dt (((ax) ,)))\n(\"cat\" n ())\n",
         "line 2 has an entry that Scheme's reader stops in"},
        {"(\"a\" dt (x '))\n", "line 2 has an entry that Scheme's reader stops in"},
        {"(\"a\" dt . )\n", "line 2 has an entry that Scheme's reader stops in"},
        {"(\"a\" . dt . x)\n", "line 2 has an entry that Scheme's reader stops in"},
        {"(\"a\" dt (. x))\n", "line 2 has an entry that Scheme's reader stops in"},
        // The reader ends a name at a NUL, which starts the next name: a dot followed by one is
        // the dot of a pair, and two NULs after a dot are two items.
        {"(\"of\" (.\0\0(of 0.000) ) () )\n"s, "line 2 has an entry that Scheme's reader stops in"},
        {"(\"of\" ((of 0\0.5) ) () )\n"s, ""},
        {"(\"eel\" . \0x)\n"s, ""},
        {"(\"eel\" . \0\0x)\n"s, "line 2 has an entry that Scheme's reader stops in"},
        {"(\"eel\" . x\0y)\n"s, "line 2 has an entry that Scheme's reader stops in"},
        {"(\"a\" dt ` ,@x 'y `(z) (1 . 2) .5 a.b)\n", ""},
        // What follows an entry on its line.
        {"(\"a\" dt (((ax) 0))))\n(\"cat\" n ())\n", "line 2 holds more than its entry"},
        {"(\"a\" dt ()) (\"b\" n ())\n(\"cat\" n ())\n", "line 2 holds more than its entry"},
        {"(\"a\" dt ()) \"\n(\"cat\" n ())\n", "line 2 holds more than its entry"},
        // Lines that are no entry, or whose entry does not start with its word in quotes.
        {"(\"a\" dt ())\n)\n(\"cat\" n ())\n", "line 3 holds text that is not an entry"},
        {"(\"a\" dt ())\nfoo\n", "line 3 holds text that is not an entry"},
        {"(\"a\" dt ())\n\"cat\"\n", "line 3 holds text that is not an entry"},
        {"(\"a\" dt ())\n()\n", "line 3 has an entry that does not start with its word"},
        {"((\"cat\") n ())\n", "line 2 has an entry that does not start with its word"},
        {"('\"cat\" n ())\n", "line 2 has an entry that does not start with its word"},
        {"('cat n ())\n", "line 2 has an entry that does not start with its word"},
        {"(nil n ())\n", "line 2 has an entry that does not start with its word"},
        // A line that starts with a quote mark holds the list the reader makes of the mark and the
        // item after it, whose word is the mark's name, in the search's order by it.
        {"(\"a\" dt ())\n'(\"b\" n ())\n(\"r\" n ())\n", ""},
        {",x\n ,@(y z) ; a comment\n(\"a\" dt ())\n", ""},
        {"(\"a\" dt ())\n`(x)\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"a\" dt ())\n'x y\n", "line 3 holds more than its entry"},
        {"(\"a\" dt ())\n')\n", "line 3 has an entry that Scheme's reader stops in"},
        {"(\"a\" dt ())\n'\n(\"r\" n ())\n", "line 3 "},
        // Festival's compiler writes a word it was given as a name without quotes; the search
        // compares the name, or the printed form of the number it reads as.
        {"(-5 n ())\n(0.5 n ())\n(1000 n ())\n(12 n ())\n(a\\x n ())\n(abc n ())\n(ABD n ())\n",
         ""},
        {"(\"1000\" n ())\n(1e3 n ())\n(\"1001\" n ())\n(12 n ())\n(\"2\" n ())\n", ""},
        {"(\"1001\" n ())\n(1e3 n ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"1.2345679e+08\" n ())\n(123456789 n ())\n(\"1.2345679e+09\" n ())\n", ""},
        {"(cat n ())\n(\"bat\" n ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        // Escapes in a word, as Scheme's reader reads them: \s a blank, \r a carriage return, \N
        // a NUL that ends the word, \0 and digits an octal byte, any other byte itself.
        {"(\"hou\\se\" n ())\n(\"houa\" n ())\n", ""},
        {"(\"houa\" n ())\n(\"hou\\se\" n ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"carrie\" n ())\n(\"ca\\rrot\" n ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"marketed\" n ())\n(\"marketed\\0172\" n ())\n(\"marketeer\" n ())\n", ""},
        {"(\"marketedzz\" n ())\n(\"marketed\\0172\" n ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"abc\\Nz\" n ())\n(\"abc\" n ())\n", ""},
        {"(\"ab\\qc\" n ())\n(\"abr\" n ())\n", ""},
        {"(\"a\\0777\" n ())\n(\"a\\0776\" n ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"a\\d\" n ())\n(\"a\\t\" n ())\n", ""},
        // Out of the search's order: its word sorts before the one above.
        {"(\"cat\" n ())\n(\"a\" dt ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"a\" dt ())\n\n(\"cat\" n ())\n(\"bat\" n ())\n",
         "line 5 has an entry out of order: its word sorts before the word on line 4"},
        {"(\"ab\" dt ())\n(\"a\" dt ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        {"(\"a\\\\\" dt ())\n(\"a\\\"\" dt ())\n",
         "line 3 has an entry out of order: its word sorts before the word on line 2"},
        // Festival's search starts right after its mark: the rest of that line is read as an entry,
        // and never found.
        {" (\"a\" dt ())\n",
         "line 1 has an entry on the line of its mark MNCL, where Festival's search never finds it",
         true},
        {" ; a comment\n(\"a\" dt ())\n", "", true},
        {"x\n(\"a\" dt ())\n", "line 1 holds text that is not an entry", true},
        {"(\"b\" dt ())\n(\"a\" dt ())\n",
         "line 1 has an entry on the line of its mark MNCL, where Festival's search never finds it",
         true},
        // The last entry unfinished is the file cut short, whatever lies above it.
        {"(\"a\" dt (((ax) 0))\n(\"cat\" n (((k ae t) 1)", "ends inside an expression"},
    };
    for (const Case& c : cases) {
        const std::string bytes = std::string(c.on_the_mark_line ? "MNCL" : "MNCL\n") + c.entries;
        const std::optional<std::string> problem = festival_frontend::CompiledLexiconProblem(bytes);
        const std::string expected = c.problem;
        if (expected.empty()) {
            EXPECT_EQ(problem, std::nullopt) << c.entries;
        } else if (expected.back() == ' ') {
            EXPECT_EQ(problem, expected + kBracket) << c.entries;
        } else {
            EXPECT_EQ(problem, expected) << c.entries;
        }
    }
    for (const char* other : {"mncl\n(\"a\" dt ())\n", " MNCL\n(\"a\" dt ())\n", "MN"}) {
        EXPECT_EQ(festival_frontend::CompiledLexiconProblem(other),
                  "is not a compiled lexicon: it does not start with MNCL or MNCM")
            << other;
    }
    // After "MNCM" Festival reads a list of features, and then the entries.
    const std::string kFeatures =
        "does not follow its mark MNCM with a list of features, each a list that starts with its "
        "name, which Festival reads there";
    const std::string kRunOn =
        "has features after its mark MNCM that run past their line, where Festival would take the "
        "entries after for features";
    const std::string kNumber =
        "has features after its mark MNCM whose num_entries is not a number";
    const struct {
        std::string bytes;
        std::string problem;
    } with_features[] = {
        {"MNCM\n((num_entries 2))\n(\"a\" dt ())\n(\"b\" n ())\n", ""},
        {"MNCM ; its features\n((num_entries 2) (other \")\" x)) ; and a comment\n(\"a\" dt ())\n",
         ""},
        {"MNCM\n()\n(\"a\" dt ())\n", ""},
        {"MNCM\n((other x) (num_entries -1e999) (num_entries x))\n(\"a\" dt ())\n", ""},
        {"MNCM\n((num_entries 2))\n(\"b\" n ())\n(\"a\" n ())\n",
         "line 4 has an entry out of order: its word sorts before the word on line 3"},
        // Without its features the first entry would be read as them, and its word lost; so would
        // the entries that features left open run on into.
        {"MNCM\n(\"a\" dt ())\n(\"b\" n ())\n", kFeatures},
        {"MNCM\n(dog n ())\n", kFeatures},
        {"MNCM\n((num_entries 2) (\"a\" dt ()))\n", kFeatures},
        {"MNCM\n((num_entries 2)\n(\"a\" dt ()))\n(\"b\" n ())\n", kRunOn},
        {"MNCM\n((num_entries\n 2))\n(\"b\" n ())\n", kRunOn},
        {"MNCM\nnil\n(\"a\" dt ())\n",
         "does not follow its mark MNCM with a list of features, which Festival reads there"},
        {"MNCM\n((num_entries x))\n(\"a\" dt ())\n", kNumber},
        {"MNCM\n((num_entries \"7\"))\n(\"a\" dt ())\n", kNumber},
        {"MNCM\n((num_entries . 3))\n(\"a\" dt ())\n", kNumber},
        {"MNCM\n((num_entries 3)\n", "ends inside an expression"},
        {"MNCM\n((num_entries 3)) (\"a\" dt ())\n",
         "line 2 has an entry on the line of its mark MNCM and its features, where Festival's "
         "search never finds it"},
    };
    for (const auto& c : with_features) {
        EXPECT_EQ(festival_frontend::CompiledLexiconProblem(c.bytes).value_or(""), c.problem)
            << c.bytes;
    }
    // Scheme's reader stops at a name of 256 bytes, and at lists as deep as the stack of whoever
    // reads allows: deeper than any entry needs is refused.
    EXPECT_EQ(
        festival_frontend::CompiledLexiconProblem("MNCL\n(\"a\" n " + std::string(255, 'a') +
                                                  ")\n(\"b\" n " + std::string(256, 'b') + ")\n"),
        "line 3 has a name longer than 255 bytes");
    const std::string deep = "MNCL\n(\"a\" n " + std::string(99, '(') + std::string(100, ')') +
                             "\n(\"b\" n " + std::string(100, '(') + std::string(101, ')') + "\n";
    EXPECT_EQ(festival_frontend::CompiledLexiconProblem(deep),
              "line 3 has an entry nested deeper than 100 lists");
}

TEST(CompiledLexicon, FestivalsOwnLexiconsPassAndALostBracketOrQuoteIsFound) {
    for (const char* path : {"/usr/share/festival/dicts/cmu/cmudict-0.4.out",
                             "/usr/share/festival/dicts/wsj.wp39.poslexR"}) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        ASSERT_GT(bytes.size(), 1000u) << path;
        EXPECT_EQ(festival_frontend::CompiledLexiconProblem(bytes), std::nullopt) << path;
        // A bracket or the opening quote lost from an entry in the middle of the file.
        const std::size_t middle = bytes.find("\n(\"", bytes.size() / 2) + 1;
        const std::size_t line = 1 + std::count(bytes.begin(), bytes.begin() + middle, '\n');
        const std::string named =
            "line " + std::to_string(line) +
            " has an entry whose brackets or quotes do not close within the line";
        std::string damaged = bytes;
        damaged.erase(bytes.find('\n', middle) - 1, 1);
        EXPECT_EQ(festival_frontend::CompiledLexiconProblem(damaged), named) << path;
        damaged = bytes;
        damaged.erase(bytes.find('"', middle + 2), 1);
        EXPECT_EQ(festival_frontend::CompiledLexiconProblem(damaged), named) << path;
        // The opening quote lost leaves the word a name, and the closing one opens a string.
        damaged = bytes;
        damaged.erase(middle + 1, 1);
        EXPECT_EQ(festival_frontend::CompiledLexiconProblem(damaged), named) << path;
    }
}

std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = kelpie_test::BinaryDir() + "/tests/festival/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// What the tagger and the phrase module look up in their n-grams, each row an n-gram written
// here (text form) and loaded as kelpie_use, and the Scheme that has the selected setup use it.
TEST(FestivalEntryPoint, ModulesNgramsAreCheckedForWhatTheModulesLookUp) {
    const std::string tagger = "(set! pos_ngram_name 'kelpie_use)";
    // The phrase module's parameters with the break n-gram, or the n-gram of breaks after parts
    // of speech, and the break tags given.
    const auto phrase = [](const char* breaks, const char* pos, const char* tags) {
        return std::string("(set! phr_break_params (list (list 'pos_ngram_name '") + pos +
               ") (list 'break_ngram_name '" + breaks + ") (list 'break_tags '" + tags +
               ") (list 'pos_map english_pos_map_wp39_to_wp20)))";
    };
    const std::string breaks = phrase("kelpie_use", "english_break_pos_ngram", "(B NB)");
    const std::string break_pos = phrase("english_break_ngram", "kelpie_use", "(B NB)");
    const std::string combined = "(Parameter.set 'Phrase_Method 'prob_cart_combined)";
    // The parts of speech that pos_map makes of the tagger's tags, which the phrase module looks
    // up; the setup's break n-gram; the tagger's tags but "cd".
    const std::string kBreakPosWords =
        "v n dt punc in j prp r cc of to cd md pos wdt wp wrb ex uh pdt";
    const std::string kBreakNgram = ResourceDir() + "/festival/sec.B.hept.ngrambin";
    const std::string without_cd =
        "nn punc nnp dt in jj nns rb vbd vb prp cc of to vbz vbn vbg vbp md pos wdt jjr wp nnps "
        "wrb jjs rbr rp ex rbs pdt fw 1 uh sym ls 2";
    const std::string all_tags = without_cd + " cd";
    const struct {
        const char* name;
        std::string ngram;
        std::string setup;
        std::string problem;  // the words after "resource file <n-gram> ", or "" for none
    } cases[] = {
        {"setups_own", "Ngram_2 2\nB NB\nB NB\nB NB : 1\n", "t", ""},
        {"tagger_order_1", "Ngram_2 1\nnn punc\nnn punc\nnn : 1\n", tagger,
         "holds an n-gram of order 1, and the part-of-speech tagger needs an order of 2 or more"},
        {"tagger_without_start_tag", "Ngram_2 2\nnn jj\nnn jj\nnn jj : 1\n", tagger,
         "lacks \"punc\" among its words, which the part-of-speech tagger looks up "
         "(pos_p_start_tag)"},
        {"tagger_order_3_without_start_tag", "Ngram_2 3\npunc jj\npunc jj\npunc jj jj : 1\n",
         tagger,
         "lacks \"nn\" among its words, which the part-of-speech tagger looks up "
         "(pos_pp_start_tag)"},
        {"tagger_predicting_too_few", "Ngram_2 2\npunc nn\npunc\npunc punc : 1\n", tagger,
         "lists 1 predicted word, and the part-of-speech tagger predicts \"nn\" as word 2"},
        {"breaks_order_1", "Ngram_2 1\nB NB\nB NB\nB : 1\n", breaks,
         "holds an n-gram of order 1, and the phrase module needs an order of 2 or more for its "
         "breaks"},
        {"breaks_without_b", "Ngram_2 2\nNB X\nNB X\nNB X : 1\n", breaks,
         "lacks \"B\" among its words, which the phrase module looks up (the break before the "
         "first word)"},
        {"breaks_without_a_tag", "Ngram_2 2\nB NB\nB NB\nB NB : 1\n",
         phrase("kelpie_use", "english_break_pos_ngram", "(B NB BB)"),
         "lacks \"BB\" among its words, which the phrase module looks up (a tag of break_tags)"},
        {"breaks_predicting_too_few", "Ngram_2 2\nB NB\nB\nB B : 1\n", breaks,
         "lists 1 predicted word, and the phrase module predicts \"NB\" as word 2"},
        {"break_pos_order_6", "Ngram_2 6\npunc n\nB NB\npunc punc punc punc punc B : 1\n",
         break_pos,
         "holds an n-gram of order 6, and the phrase module reads breaks after parts of speech "
         "of order 3, 4 or 5"},
        {"break_pos_without_a_part_of_speech", "Ngram_2 3\npunc n\nB NB\npunc n B : 1\n", break_pos,
         "lacks \"dt\" among its words, which the phrase module looks up (the part of speech "
         "\"dt\")"},
        {"break_pos_without_start_tag", "Ngram_2 4\nn\nB NB\nn n n B : 1\n", break_pos,
         "lacks \"punc\" among its words, which the phrase module looks up (pos_p_start_tag)"},
        // The method of the front end reads no breaks after parts of speech.
        {"break_pos_order_6_combined", "Ngram_2 6\npunc n\nB NB\npunc punc punc punc punc B : 1\n",
         "(begin " + break_pos + combined + ")", ""},
        // The first word follows a break, and no break before that, whatever the break tags.
        {"breaks_order_3_without_nb", "Ngram_2 3\nB X\nB X\nB B X : 1\n",
         "(begin " + phrase("kelpie_use", "english_break_pos_ngram", "(B X)") + combined + ")",
         "lacks \"NB\" among its words, which the phrase module looks up (no break before the "
         "first word)"},
        // A word's place among the words is its place among the predicted words, for the tagger and
        // for the break tags of both methods; for Festival's, also among the predicted words of the
        // n-gram of breaks after parts of speech.
        {"tagger_predicted_in_another_order", "Ngram_2 2\nnn punc\npunc nn\nnn punc : 1\n", tagger,
         "has \"nn\" as word 1 and \"punc\" as predicted word 1, and the part-of-speech tagger "
         "reads each tag at one place in both"},
        {"tagger_predicting_more",
         "Ngram_2 2\n" + all_tags + "\n" + all_tags + " extra\nnn extra : 1\n", tagger, ""},
        {"breaks_predicted_in_another_order", "Ngram_2 2\nB NB\nNB B\nB NB : 1\n", breaks,
         "has \"B\" as word 1 and \"NB\" as predicted word 1, and the phrase module reads each "
         "break tag at one place in both"},
        {"breaks_predicted_in_another_order_combined", "Ngram_2 2\nB NB\nNB B\nB NB : 1\n",
         "(begin " + breaks + combined + ")",
         "has \"B\" as word 1 and \"NB\" as predicted word 1, and the phrase module reads each "
         "break tag at one place in both"},
        {"break_pos_predicted_in_another_order",
         "Ngram_2 3\n" + kBreakPosWords + "\nNB B\nv v B : 1\n", break_pos,
         "has \"NB\" as predicted word 1 where the break n-gram (resource file " + kBreakNgram +
             ") has \"B\" as word 1, and the phrase module reads each break tag at one place in "
             "both"},
        {"break_pos_order_3", "Ngram_2 3\n" + kBreakPosWords + "\nB NB\nv v B : 1\n", break_pos,
         ""},
        // A tag that the part-of-speech lexicon gives and pos_map names is the tagger's.
        {"tagger_without_a_lexicon_tag",
         "Ngram_2 2\n" + without_cd + "\n" + without_cd + "\nnn nn : 1\n", tagger,
         "lacks \"cd\" among its words, which the part-of-speech tagger looks up (a tag that "
         "lexicon english_poslex gives)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteFile(std::string("ngram_use_") + c.name + ".ngram", c.ngram);
        ASSERT_TRUE(Eval("(select_language 'americanenglish)"));
        ASSERT_TRUE(Eval("(ngram.load 'kelpie_use \"" + file + "\")"));
        ASSERT_TRUE(Eval(c.setup));
        FestivalLock lock;
        bool found_all = false;
        const std::optional<std::string> problem = festival_frontend::NgramUseProblem(&found_all);
        EXPECT_TRUE(found_all);
        EXPECT_EQ(problem.value_or(""),
                  c.problem.empty() ? "" : "resource file " + file + " " + c.problem);
    }
    ASSERT_TRUE(Eval("(select_language 'americanenglish)"));
}

TEST(FestivalDiagnostic, PrintsTheTokensAndEachWordOfAFile) {
    ASSERT_TRUE(Eval("(select_language 'americanenglish)"));
    const std::string path = WriteFile("diagnostic.txt", "Hello, the world.\nBye");
    testing::internal::CaptureStdout();
    EXPECT_EQ(festival_frontend::frontend_process(path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tokens: Hello the world Bye\n"
              "Hello uh NB [hh ax][l ow]\n"
              ", punc NB \n"
              "the dt NB [dh ax]\n"
              "world nnp NB [w er l d]\n"
              "Bye nnp B [b ay]\n");
    // A file without tokens prints nothing.
    const std::string blank = WriteFile("blank.txt", " \n\t");
    testing::internal::CaptureStdout();
    EXPECT_EQ(festival_frontend::frontend_process(blank.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(FestivalDiagnostic, RefusesWhatItCannotReadWithoutWaiting) {
    const std::string dir = kelpie_test::BinaryDir() + "/tests/festival/";
    const std::string fifo = dir + "diagnostic.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string oversized = dir + "oversized.txt";
    WriteFile("oversized.txt", "");
    ASSERT_EQ(::truncate(oversized.c_str(), festival_frontend::kMaxFestivalFileBytes + 1), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {dir + "nowhere.txt", "cannot open " + dir + "nowhere.txt: No such file or directory\n"},
        {dir, "resource file " + dir + " is not a regular file\n"},
        {fifo, "resource file " + fifo + " is not a regular file\n"},
        {"/dev/zero", "resource file /dev/zero is not a regular file\n"},
        {oversized, "resource file " + oversized + " is larger than 16777216 bytes\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(festival_frontend::frontend_process(c.path.c_str()), -1) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    EXPECT_EQ(festival_frontend::frontend_process(nullptr), -1);
    ::unlink(fifo.c_str());
    ::unlink(oversized.c_str());
}

TEST(FestivalDiagnostic, AFestivalErrorFailsTheCallNotTheProcess) {
    const std::string path = WriteFile("diagnostic_error.txt", "Hello.");
    ASSERT_TRUE(Eval("(Parameter.set 'Phrase_Method 'bogus)"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(festival_frontend::frontend_process(path.c_str()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown phrase method"),
              std::string::npos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(Eval("(select_language 'americanenglish)"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(festival_frontend::frontend_process(path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tokens: Hello\nHello uh B [hh ax][l ow]\n");
}

// The evaluator makes places in its frames known to the collector while they run; an error that
// jumps out of them must not leave them known, or a later collection reads what took their place.
TEST(FestivalDiagnostic, AnErrorLeavesNoPlaceOfItsFramesKnownToTheCollector) {
    const std::string path = WriteFile("diagnostic_places.txt", "Hello.");
    const struct {
        const char* name;
        std::function<void()> fail;
    } cases[] = {
        {"mapcar", [] { EXPECT_FALSE(Eval("(mapcar (lambda (x) (let ((y x)) (car y))) '(a))")); }},
        {"module",
         [&] {
             ASSERT_TRUE(Eval("(Parameter.set 'Phrase_Method 'bogus)"));
             EXPECT_EQ(festival_frontend::frontend_process(path.c_str()), -1);
             ASSERT_TRUE(Eval("(select_language 'americanenglish)"));
         }},
        // A token's rules fail under their own trap, and the reading goes on.
        {"token rules",
         [] {
             ASSERT_TRUE(Eval("(set! kelpie_places_money token_money_expand)"));
             ASSERT_TRUE(Eval("(define (token_money_expand type) (mapcar car '(a)))"));
             FestivalLock lock;
             EXPECT_NE(
                 festival_frontend::frontend_read_words("It cost $5 more.", "americanenglish"),
                 nullptr);
         }},
        // A reading that fails as a whole is read again piece by piece.
        {"reading again",
         [] {
             ASSERT_TRUE(Eval("(set! kelpie_places_digits num_digits)"));
             ASSERT_TRUE(Eval("(define (num_digits sc) (mapcar car '(a)))"));
             FestivalLock lock;
             EXPECT_NE(festival_frontend::frontend_read_words("We met in 1999.", "americanenglish"),
                       nullptr);
         }},
    };
    const void* const frame = __builtin_frame_address(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.fail();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        FestivalLock lock;
        EXPECT_EQ(festival_frontend::KnownPlaceCountBelow(frame), 0u);
    }
    ASSERT_TRUE(Eval("(set! token_money_expand kelpie_places_money)"));
    ASSERT_TRUE(Eval("(set! num_digits kelpie_places_digits)"));
    EXPECT_TRUE(Eval("(begin (gc) t)"));
}

// Makes a place in its own frame known to the collector and returns without forgetting it, as a
// frame of Festival's does that an error jumps out of. Its locals stay on the thread's stack, as
// those of Festival's library (built without the sanitizers) do.
__attribute__((noinline, no_sanitize("address"))) void LeavePlaceKnown() {
    LISP place = NIL;
    gc_protect(&place);
    asm volatile("" : : "r"(&place) : "memory");
}

// The one place where the front end reads the collector's list of known places itself: its layout
// is the one walked, a place left below a trap's frame is found and forgotten, and a place outside
// any frame stays known.
TEST(FestivalCollector, APlaceLeftBelowATrapsFrameIsForgottenAndOthersStay) {
    ASSERT_TRUE(festival_frontend::ProtectedListKnown());
    static LISP kept = NIL;
    {
        FestivalLock lock;
        kept = strcons(6, "kelpie");
        gc_protect(&kept);
        const void* const frame = __builtin_frame_address(0);
        festival_frontend::ForgetUnwoundPlaces(frame);
        ASSERT_EQ(festival_frontend::KnownPlaceCountBelow(frame), 0u);
        LeavePlaceKnown();
        EXPECT_EQ(festival_frontend::KnownPlaceCountBelow(frame), 1u);
        // A frame that is not on the thread's stack forgets nothing.
        static char elsewhere = 0;
        festival_frontend::ForgetUnwoundPlaces(&elsewhere);
        EXPECT_EQ(festival_frontend::KnownPlaceCountBelow(frame), 1u);
        festival_frontend::ForgetUnwoundPlaces(frame);
        EXPECT_EQ(festival_frontend::KnownPlaceCountBelow(frame), 0u);
    }
    // The collector, run now, keeps the place outside any frame and reads none of the dead one.
    ASSERT_TRUE(Eval("(gc)"));
    FestivalLock lock;
    EXPECT_EQ(TYPE(kept), tc_string);
    EXPECT_STREQ(get_c_string(kept), "kelpie");
    gc_unprotect(&kept);
}

// Whether every file on Festival's list of open files is open: a file whose descriptor was closed
// behind Festival's back would be closed again by number when Festival closes what is on its list.
bool FestivalsOpenFilesAreOpen() {
    FestivalLock lock;
    for (LISP l = open_files; CONSP(l); l = cdr(l)) {
        const LISP file = car(l);
        if (TYPE(file) != tc_c_file || file->storage_as.c_file.f == nullptr) continue;
        if (::fcntl(::fileno(file->storage_as.c_file.f), F_GETFD) == -1) return false;
    }
    return true;
}

// The descriptors of this process open on `path`.
int DescriptorsOn(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
    }
    return count;
}

// A Scheme file that an error stops part-way leaves no descriptor open and nothing on Festival's
// list of open files, whether the error goes on to the caller or Festival's unwind-protect catches
// it; so another thread's file that takes a number is never closed in its place.
TEST(FestivalFiles, AFileThatAnErrorStopsLeavesNoDescriptorOpen) {
    const std::string stops =
        WriteFile("stops_part_way.scm", "(set! kelpie_part 1)\n(error \"stops part-way\")\n");
    const std::string mine = WriteFile("another_threads_file.txt", "mine");
    std::atomic<bool> done{false};
    std::atomic<int> lost{0};
    // Another thread opens, checks and closes a file of its own all along.
    std::thread other([&] {
        while (!done) {
            const int descriptor = ::open(mine.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat opened {};
            if (descriptor < 0 || ::fstat(descriptor, &opened) != 0) continue;
            bool kept = true;
            for (int check = 0; check < 8 && kept; ++check) {
                struct stat now {};
                kept = ::fstat(descriptor, &now) == 0 && now.st_ino == opened.st_ino;
            }
            if (!kept) {
                ++lost;
                continue;  // the number is someone else's now
            }
            ::close(descriptor);
        }
    });
    testing::internal::CaptureStderr();
    for (int i = 0; i < 200; ++i) {
        EXPECT_FALSE(Eval("(load \"" + stops + "\")"));
        EXPECT_TRUE(Eval("(unwind-protect (load \"" + stops + "\") nil)"));
        EXPECT_TRUE(FestivalsOpenFilesAreOpen()) << i;
    }
    done = true;
    other.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(DescriptorsOn(stops), 0);
}

// Utterances in the interpreter's heap that still hold relations, garbage not yet collected
// included: what the collector has not given back.
int UtterancesHoldingRelations() {
    int count = 0;
    for (LISP cell = heap_org; cell < heap_end; ++cell) {
        if (cell->type != tc_free_cell && utterance_p(cell) &&
            utterance(cell)->num_relations() > 0) {
            ++count;
        }
    }
    return count;
}

TEST(FestivalMemory, EachCallEmptiesTheUtterancesOfTheCallBefore) {
    ASSERT_TRUE(Eval("(gc)"));
    FestivalLock lock;
    const int before = UtterancesHoldingRelations();
    for (int i = 0; i < 5; ++i) {
        frontend_utt_node* head =
            festival_frontend::frontend_process_string("Hello, world.", "americanenglish");
        ASSERT_NE(head, nullptr);
        EXPECT_GT(head->utterance->num_relations(), 0);
        festival_frontend::free_utt_list(head);
    }
    // Only the last call's utterance keeps its items until the collector runs.
    EXPECT_LE(UtterancesHoldingRelations(), before + 1);
}

// The phrase module on utterances made in Scheme, with a break n-gram written here.

class PhraseModule : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Bigram counts of the break tags: a break is followed by no break more often than not.
        const std::string file = kelpie_test::BinaryDir() + "/tests/festival/break.ngram";
        EST_StrList vocabulary;
        vocabulary.append("B");
        vocabulary.append("NB");
        EST_Ngrammar ngram(2, EST_Ngrammar::dense, vocabulary);
        const struct {
            const char* first;
            const char* second;
            double count;
        } counts[] = {{"B", "NB", 3}, {"B", "B", 1}, {"NB", "NB", 2}, {"NB", "B", 2}};
        for (const auto& c : counts) {
            EST_StrVector pair(2);
            pair[0] = c.first;
            pair[1] = c.second;
            ngram.accumulate(pair, c.count);
        }
        ASSERT_EQ(ngram.save(file.c_str()), write_ok);
        EST_Ngrammar unigram(1, EST_Ngrammar::dense, vocabulary);
        EST_StrVector one(1);
        one[0] = "B";
        unigram.accumulate(one, 1);
        const std::string unigram_file = kelpie_test::BinaryDir() + "/tests/festival/unigram.ngram";
        ASSERT_EQ(unigram.save(unigram_file.c_str()), write_ok);
        ASSERT_TRUE(Eval("(set! kelpie_break_file \"" + file + "\")"));
        ASSERT_TRUE(Eval("(set! kelpie_unigram_file \"" + unigram_file + "\")"));
        ASSERT_TRUE(Eval("(load \"" + ResourceDir() + "/festival/phrase_fixtures.scm\")"));
    }

    // Makes the utterance `words`, sets the method and parameters named by `setup` (a Scheme
    // call of phrase_fixtures.scm) and runs the phrase module on it; false after a Festival error.
    bool Phrase(const std::string& setup, const std::string& words) {
        if (!Eval(setup) ||
            !Eval("(set! kelpie_utt (Initialize (Utterance Words (" + words + "))))")) {
            return false;
        }
        FestivalLock lock;
        utt_ = siod_get_lval("kelpie_utt", nullptr);
        return festival_frontend::RunTrapped(
            [](void* utt) { festival_frontend::FT_Classic_Phrasify_Utt(static_cast<LISP>(utt)); },
            utt_);
    }

    // "name:pbreak" per word, and the phrases as "name(word word)".
    std::string Breaks() const {
        std::string out;
        for (EST_Item* w = utterance(utt_)->relation("Word")->head(); w; w = inext(w)) {
            out += std::string(out.empty() ? "" : " ") + static_cast<const char*>(w->name()) + ":" +
                   static_cast<const char*>(w->S("pbreak", "-"));
        }
        return out;
    }
    std::string Phrases() const {
        std::string out;
        if (!utterance(utt_)->relation_present("Phrase")) return "none";
        for (EST_Item* p = utterance(utt_)->relation("Phrase")->head(); p; p = inext(p)) {
            out += std::string(out.empty() ? "" : " ") + static_cast<const char*>(p->name()) + "(";
            for (EST_Item* w = daughter1(p); w; w = inext(w)) {
                out +=
                    std::string(w == daughter1(p) ? "" : " ") + static_cast<const char*>(w->name());
            }
            out += ")";
        }
        return out;
    }
    EST_Item* Word(int index) const {
        EST_Item* w = utterance(utt_)->relation("Word")->head();
        for (int i = 0; i < index; ++i) w = inext(w);
        return w;
    }

    LISP utt_ = NIL;
};

// The scaled likelihood of a posterior and a prior as the method computes it.
float Score(float posterior, float prior) {
    return static_cast<float>(std::log(double{posterior}) - std::log(double{prior}));
}

TEST_F(PhraseModule, CartCombinedScoresEachTagAndBreaksAtTheEnd) {
    ASSERT_TRUE(Phrase("(kelpie_cart_combined '(0.75 0.25))", "zero one missing other last"));
    // The last tag of break_tags is B: each word keeps B's score, the last word none.
    EXPECT_FLOAT_EQ(Word(0)->F("phrase_score"), Score(1e-7f, 0.25f));
    EXPECT_FLOAT_EQ(Word(1)->F("phrase_score"), Score(0.9999999f, 0.25f));
    EXPECT_FLOAT_EQ(Word(2)->F("phrase_score"), Score(0.001f, 0.25f));
    EXPECT_FLOAT_EQ(Word(3)->F("phrase_score"), Score(0.3f, 0.25f));
    EXPECT_FALSE(Word(4)->f_present("phrase_score"));
    EXPECT_EQ(Breaks(), "zero:NB one:B missing:NB other:NB last:B");
    EXPECT_EQ(Word(4)->I("blevel", 0), 3);
    EXPECT_EQ(Word(1)->I("blevel", 0), 3);
    EXPECT_EQ(Phrases(), "B(zero one) B(missing other last)");
}

TEST_F(PhraseModule, UnigramsShorterThanTheTagsLeaveAPriorOf1) {
    ASSERT_TRUE(Phrase("(kelpie_cart_combined '(0.75))", "other last"));
    EXPECT_FLOAT_EQ(Word(0)->F("phrase_score"), Score(0.3f, 1.0f));
}

TEST_F(PhraseModule, OneWordIsOnePhraseNamedB) {
    ASSERT_TRUE(Phrase("(kelpie_cart_combined '(0.75 0.25))", "alone"));
    EXPECT_EQ(Breaks(), "alone:B");
    EXPECT_EQ(Phrases(), "B(alone)");
}

TEST_F(PhraseModule, WithoutAMethodAllWordsAreOnePhraseNamed4) {
    ASSERT_TRUE(Phrase("(Parameter.set 'Phrase_Method nil)", "a b c"));
    EXPECT_EQ(Breaks(), "a:- b:- c:B");
    EXPECT_EQ(Phrases(), "4(a b c)");
}

TEST_F(PhraseModule, AnExistingPhraseRelationStays) {
    ASSERT_TRUE(Eval("(kelpie_cart_combined '(0.75 0.25))"));
    ASSERT_TRUE(Eval("(set! kelpie_utt (Initialize (Utterance Words (a b))))"));
    ASSERT_TRUE(Eval("(utt.relation.create kelpie_utt 'Phrase)"));
    FestivalLock lock;
    utt_ = siod_get_lval("kelpie_utt", nullptr);
    ASSERT_TRUE(festival_frontend::RunTrapped(
        [](void* utt) { festival_frontend::FT_Classic_Phrasify_Utt(static_cast<LISP>(utt)); },
        utt_));
    EXPECT_EQ(Breaks(), "a:- b:-");
    EXPECT_EQ(Phrases(), "");
}

TEST_F(PhraseModule, ErrorsAreFestivalErrorsAndTheProcessLivesOn) {
    const std::string fifo = kelpie_test::BinaryDir() + "/tests/festival/break.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(Eval("(set! kelpie_fifo_file \"" + fifo + "\")"));
    struct Case {
        std::string setup;
        std::string message;
    };
    const Case cases[] = {
        {"(Parameter.set 'Phrase_Method 'bogus)", "PHRASIFY: unknown phrase method \"bogus\""},
        {"(kelpie_cart_combined_unigram)", "below 2"},
        {"(kelpie_cart_combined_no_ngram)", "PHRASIFY: no ngram called \"kelpie_missing\""},
        // Files the method would load go through the checked open: no wait on a FIFO.
        {"(kelpie_cart_combined_file 'kelpie_fifo kelpie_fifo_file)",
         "PHRASE: resource file " + fifo + " is not a regular file"},
        {"(kelpie_cart_combined_track \"/dev/zero\")",
         "PHRASE: resource file /dev/zero is not a regular file"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Phrase(c.setup, "a b")) << c.setup;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos)
            << c.setup;
    }
    ::unlink(fifo.c_str());
    ASSERT_TRUE(Phrase("(kelpie_cart_combined '(0.75 0.25))", "a b"));
    EXPECT_EQ(Phrases(), "B(a b)");
}

// The analysers on the records of the resource directory (radio phones).

class EnglishAnalysis : public testing::Test {
  protected:
    void SetUp() override {
        testing::internal::CaptureStderr();  // the start-up's "called more than once"
        ASSERT_EQ(LoadLanguageData(data_, ResourceDir().c_str()), 0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(data_.Records.size(), 2u);
        segment_.Text = "";
    }

    // The words of one piece: "text/pos/break/hard[pron texts by syllable]".
    static std::string Dump(const std::vector<WordItem*>& words) {
        std::string out;
        for (const WordItem* w : words) {
            out += std::string(out.empty() ? "" : " ") + w->Name + "/" + w->POS + "/" +
                   std::to_string(w->Break) + "/" + std::to_string(w->HardBreak) + "[";
            if (w->Pron != nullptr) {
                for (int32_t s = 0; s < w->Pron->Count; ++s) {
                    out += std::string(s ? "|" : "") + w->Pron->Items[s].pron_text + ":" +
                           std::to_string(w->Pron->Items[s].tone);
                }
            }
            out += "]";
        }
        return out;
    }

    std::string Analyze(ILocaleTextAnalyzer& analyzer, const std::string& text, int32_t* status) {
        std::vector<WordItem*> words;
        analyzer.AnalyzeSegment(text, &segment_, words, status);
        const std::string dump = Dump(words);
        for (WordItem* w : words) {
            EXPECT_EQ(w->LanguageType, 1);
            EXPECT_EQ(w->State, &segment_.State);
            delete w;
        }
        return dump;
    }

    LanguageData data_;
    TextSegment segment_;
};

TEST_F(EnglishAnalysis, AmericanWordsTagsBreaksAndStress) {
    LocaleTextAnalyzerEnUS analyzer;
    int32_t status = -1;
    analyzer.Init(&data_.Records[0], &status);
    analyzer.EnablePhrasing(true);
    EXPECT_EQ(Analyze(analyzer, "Hello, the world!", &status),
              "Hello/2/3/1[hh ah0:0|l ow1:1] ,/w/-1/0[] the/1/1/0[dh ah0:0] "
              "world/2/4/1[w er1 l d:1] !/w/-1/0[]");
    EXPECT_EQ(status, 0);
    // Full-width punctuation folds to ASCII; Chinese characters leave one space.
    EXPECT_EQ(Analyze(analyzer, "...ok\xe4\xb8\xadgo\xef\xbc\x8c", &status),
              ".../w/0/0[] ok/2/1/0[ow1:1|k ey1:1] go/2/3/1[g ow1:1] ,/w/-1/0[]");
    EXPECT_EQ(Analyze(analyzer, "?! --", &status), "?! --/w/0/0[]");
    EXPECT_EQ(Analyze(analyzer, "", &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Analyze(analyzer, "a\xff", &status), "");
    EXPECT_EQ(status, 16);
}

// With phrasing on, what comes before a piece's first letter is one punctuation word; a number
// there is read with the signs written with it, and what opens it stays punctuation.
TEST_F(EnglishAnalysis, AmericanPiecesAreReadFromTheirFirstLetterOrNumber) {
    LocaleTextAnalyzerEnUS analyzer;
    int32_t status = -1;
    analyzer.Init(&data_.Records[0], &status);
    analyzer.EnablePhrasing(true);
    const struct {
        const char* text;
        const char* words;
    } cases[] = {
        {"\"Hi\" ok", "\"/w/0/0[] Hi/2/3/1[hh ay1:1] \"/w/-1/0[] ok/2/3/0[ow1:1|k ey1:1]"},
        {"([ok", "([/w/0/0[] ok/2/3/0[ow1:1|k ey1:1]"},
        {"42", "forty/2/1/0[f ao1 r:1|t iy0:0] two/2/3/0[t uw1:1]"},
        {"42 ok", "forty/2/1/0[f ao1 r:1|t iy0:0] two/2/1/0[t uw1:1] ok/2/3/0[ow1:1|k ey1:1]"},
        {"$5 ok", "five/2/1/0[f ay1 v:1] dollars/2/1/0[d aa1:1|l er0 z:0] ok/2/3/0[ow1:1|k ey1:1]"},
        {"-5 ok", "minus/2/1/0[m ay1:1|n ah0 s:0] five/2/1/0[f ay1 v:1] ok/2/3/0[ow1:1|k ey1:1]"},
        {"3.14",
         "three/2/1/0[th r iy1:1] point/2/1/0[p oy1 n t:1] one/2/1/0[w ah1 n:1] four/2/3/0[f ao1 "
         "r:1]"},
        {"100%",
         "one/2/1/0[w ah1 n:1] hundred/2/1/0[hh ah1 n:1|d r ah0 d:0] percent/2/3/0[p er0:0|s eh1 n "
         "t:1]"},
        {"1990s",
         "nineteen/2/1/0[n ay1 n:1|t iy1 n:1] ninety/2/1/0[n ay1 n:1|t iy0:0] 's/2/3/0[ah0 z:0]"},
        {"(42) ok",
         "(/w/0/0[] forty/2/1/0[f ao1 r:1|t iy0:0] two/2/3/1[t uw1:1] )/w/-1/0[] ok/2/3/0[ow1:1|k "
         "ey1:1]"},
        {"... $5", "... /w/0/0[] five/2/1/0[f ay1 v:1] dollars/2/3/0[d aa1:1|l er0 z:0]"},
        {"?!", "?!/w/0/0[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Analyze(analyzer, c.text, &status), c.words) << c.text;
        EXPECT_EQ(status, 0) << c.text;
    }
}

TEST_F(EnglishAnalysis, PhrasingOffRaisesTheLastRealWord) {
    LocaleTextAnalyzerEnUS analyzer;
    int32_t status = -1;
    analyzer.Init(&data_.Records[0], &status);
    // The phrase break after "no" comes from Festival's phrasing, not from punctuation.
    EXPECT_EQ(Analyze(analyzer, "Yes, no.", &status), "Yes/2/3/1[y eh1 s:1] no/1/3/0[n ow1:1]");
}

TEST_F(EnglishAnalysis, TheRenameMapGivesAnotherPhonesNameAndId) {
    data_.Records[0].EnLexicon["ah"] = "ax";
    LocaleTextAnalyzerEnUS analyzer;
    int32_t status = -1;
    analyzer.Init(&data_.Records[0], &status);
    std::vector<WordItem*> words;
    analyzer.AnalyzeSegment("the", &segment_, words, &status);
    ASSERT_EQ(words.size(), 1u);
    const WordPron& pron = words[0]->Pron->Items[0];
    EXPECT_STREQ(pron.pron_text, "dh ax0");
    EXPECT_STREQ(pron.phone_list[1].Name, "ax");
    const SyllableItem* ax = FindSyllable(data_.Records[0].PhoneSet.get(), "ax", nullptr);
    EXPECT_EQ(pron.phone_list[1].PhoneId, ax->PhoneId);
    EXPECT_EQ(pron.phone_list[1].CarriesTone, 1);
    delete words[0];
}

TEST_F(EnglishAnalysis, BritishSyllablesAreRebuiltFromThePhones) {
    LocaleTextAnalyzerEnGB analyzer;
    int32_t status = -1;
    analyzer.Init(&data_.Records[1], &status);
    EXPECT_EQ(Analyze(analyzer, "butter tray, winter.", &status),
              "butter/2/1/0[b ah0:1|t er0:0] tray/2/3/1[t r ey0:1] "
              "winter/2/3/0[w ih0 n:1|t er0:0]");
    EXPECT_EQ(status, 0);
}

TEST_F(EnglishAnalysis, WordsWithoutAPhoneAreDroppedWithAMessageOtherCountsKeepFestivals) {
    // With er no vowel, "butter" rebuilds to one syllable against Festival's two: it keeps
    // Festival's two, and says so on a line of its own.
    for (int32_t i = 0; i < data_.Records[1].PhoneSet->Count; ++i) {
        SyllableItem& phone = data_.Records[1].PhoneSet->Phones[i];
        if (std::string(phone.Name) == "er") phone.CarriesTone = 0;
        if (std::string(phone.Name) == "ey") phone.Name[0] = 'X';
    }
    LocaleTextAnalyzerEnGB british;
    int32_t status = -1;
    british.Init(&data_.Records[1], &status);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Analyze(british, "butter is great", &status),
              "butter/2/1/0[b ah0:1|t er:0] is/8/1/0[ih0 z:1]");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "butter: Constructed syllable count doesn't equal to festival's!\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCouldn't get phone ey from phoneset\n");
    EXPECT_EQ(status, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Analyze(british, "great", &status), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 16);
}

TEST_F(EnglishAnalysis, TheSentenceDriverDropsPunctuationAndClosesWithBreak4) {
    LocaleTextAnalyzerEnUS analyzer;
    int32_t status = -1;
    analyzer.Init(&data_.Records[0], &status);
    analyzer.EnablePhrasing(true);
    analyzer.SetRecordStages(true);
    TextSegment first;
    first.Text = "Hello, ";
    TextSegment second;
    second.Text = "world!";
    UttFragment sentence;
    sentence.Init({0, 0}, {1, 6}, {&first, &second}, false);
    analyzer.Analyze(&sentence, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(sentence.Utt, nullptr);
    ASSERT_EQ(sentence.Utt->Words.Count, 2);
    EXPECT_STREQ(sentence.Utt->Words.Items[0].Name, "Hello");
    EXPECT_EQ(sentence.Utt->Words.Items[1].Break, 4);
    const StageTexts stages = analyzer.GetStageTexts();
    EXPECT_EQ(stages.at("finalbreak"), "Hello#3world#4");
    EXPECT_EQ(stages.at("finalpron"), "/ HH AH0 . L OW1 / W ER1 L D / ");
    EXPECT_EQ(stages.at("pronplus"), "/ HH AH0 # L OW1 / , / W ER1 L D / ! ");
    EXPECT_EQ(stages.at("wordlist").rfind("{\"wordlist\":[{\"name\":\"Hello\"", 0), 0u);

    // Punctuation only: no words, status 0, the sentence untouched.
    TextSegment marks;
    marks.Text = "?!";
    UttFragment only_marks;
    only_marks.Init({0, 0}, {0, 2}, {&marks}, false);
    analyzer.Analyze(&only_marks, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(only_marks.Utt, nullptr);
}

TEST_F(EnglishAnalysis, AnUnknownPhraseMethodFailsTheSentenceOnly) {
    LocaleTextAnalyzerEnUS analyzer;
    int32_t status = -1;
    analyzer.Init(&data_.Records[0], &status);
    ASSERT_EQ(status, 0);
    // The setup breaks after the selection.
    ASSERT_TRUE(Eval("(set! kelpie_saved_setup kelpie_english_setup)"));
    ASSERT_TRUE(
        Eval("(define (kelpie_english_setup l) (kelpie_saved_setup l) "
             "(Parameter.set 'Phrase_Method 'bogus))"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Analyze(analyzer, "Hello.", &status), "");
    EXPECT_EQ(status, 0x8000);
    // The punctuation word before the first letter fails with its piece.
    analyzer.EnablePhrasing(true);
    EXPECT_EQ(Analyze(analyzer, "...Hello.", &status), "");
    EXPECT_EQ(status, 0x8000);
    analyzer.EnablePhrasing(false);
    // Selected under the broken setup, English fails at once: no text would read.
    LocaleTextAnalyzerEnUS selected_broken;
    selected_broken.Init(&data_.Records[0], &status);
    EXPECT_EQ(status, 0x8000);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "English analysis unavailable: Festival setup " + ResourceDir() +
                  "/festival/init.scm cannot analyse text in americanenglish\n"),
              std::string::npos);
    ASSERT_TRUE(Eval("(set! kelpie_english_setup kelpie_saved_setup)"));
    EXPECT_EQ(Analyze(analyzer, "Hello.", &status), "Hello/2/3/0[hh ah0:0|l ow1:1]");
}

struct RebuildCase {
    std::vector<std::string> phones;  // vowels marked with a trailing "*"
    std::string syllables;
};

TEST_F(EnglishAnalysis, APieceReadAgainIsCopiedFromWhatTheAnalyserKept) {
    LocaleTextAnalyzerEnUS american;
    LocaleTextAnalyzerEnGB british;
    int32_t status = -1;
    american.Init(&data_.Records[0], &status);
    british.Init(&data_.Records[1], &status);
    american.EnablePhrasing(true);
    const std::string phrased = Analyze(american, "Hello, the world!", &status);
    ASSERT_EQ(american.cache().size(), 1u);
    // Other analyses in between, a British one and a failing one, change nothing.
    Analyze(british, "Hello, the world!", &status);
    Analyze(american, "a\xff", &status);
    EXPECT_EQ(Analyze(american, "Hello, the world!", &status), phrased);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(american.cache().size(), 1u);
    // The words of a copy carry the state of the segment they are read for.
    TextSegment other;
    std::vector<WordItem*> words;
    american.AnalyzeSegment("Hello, the world!", &other, words, &status);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(Dump(words), phrased);
    for (WordItem* w : words) {
        EXPECT_EQ(w->State, &other.State);
        delete w;
    }
    // The phrasing flag is part of what is kept.
    american.EnablePhrasing(false);
    EXPECT_EQ(Analyze(american, "Hello, the world!", &status),
              "Hello/2/3/1[hh ah0:0|l ow1:1] the/1/1/0[dh ah0:0] world/2/4/1[w er1 l d:1]");
    EXPECT_EQ(american.cache().size(), 2u);
    american.Init(&data_.Records[0], &status);
    EXPECT_EQ(american.cache().size(), 0u);
}

TEST_F(EnglishAnalysis, WhatTheAnalyserKeptGoesWithSchemeEvaluatedFromOutside) {
    LocaleTextAnalyzerEnUS american;
    LocaleTextAnalyzerEnGB british;
    int32_t status = -1;
    american.Init(&data_.Records[0], &status);
    british.Init(&data_.Records[1], &status);
    const std::string guessed = Analyze(american, "kelpiewq", &status);
    Analyze(british, "kelpiewq", &status);
    ASSERT_EQ(american.cache().size(), 1u);
    ASSERT_EQ(british.cache().size(), 1u);
    // The lexicon learns the word: both analysers read it anew.
    ASSERT_TRUE(
        Eval("(begin (lex.select \"cmu\") "
             "(lex.add.entry '(\"kelpiewq\" nil (((k eh l) 1) ((p iy) 0) ((w ih k) 0)))) t)"));
    EXPECT_NE(Analyze(american, "kelpiewq", &status), guessed);
    EXPECT_EQ(Analyze(american, "kelpiewq", &status),
              "kelpiewq/2/3/0[k eh1 l:1|p iy0:0|w ih0 k:0]");
    EXPECT_EQ(Analyze(british, "kelpiewq", &status), "kelpiewq/2/3/0[k eh0 l:1|p iy0:0|w ih0 k:0]");
    EXPECT_EQ(american.cache().size(), 1u);
}

// Words as the English analyser makes them, "name/pos/break".
std::vector<WordItem*> CacheWords(const std::string& names) {
    std::vector<WordItem*> words;
    std::size_t start = 0;
    for (std::size_t end = 0; end != std::string::npos; start = end + 1) {
        end = names.find(' ', start);
        auto* word = new WordItem();
        word->SetName(names.substr(start, end - start).c_str());
        word->SetPos("2");
        word->Break = 3;
        word->LanguageType = 1;
        word->Pron = std::make_unique<PronList>();
        words.push_back(word);
    }
    return words;
}

std::string CacheDump(const std::vector<WordItem*>& words, const SsmlState* state) {
    std::string out;
    for (const WordItem* w : words) {
        out += std::string(out.empty() ? "" : " ") + w->Name + "/" + w->POS + "/" +
               std::to_string(w->Break) + (w->State == state ? "" : "/other-state");
    }
    return out;
}

TEST(EnglishReadingCache, KeepsTheLastUsedPiecesByPieceAndPhrasing) {
    EnglishReadingCache cache;
    SsmlState state;
    std::vector<WordItem*> words = CacheWords("dpkg apt");
    cache.Store("dpkg apt", true, words);
    for (WordItem* w : words) delete w;
    std::vector<WordItem*> found;
    ASSERT_TRUE(cache.Find("dpkg apt", true, &state, found));
    EXPECT_EQ(CacheDump(found, &state), "dpkg/2/3 apt/2/3");
    for (WordItem* w : found) delete w;
    found.clear();
    EXPECT_FALSE(cache.Find("dpkg apt", false, &state, found));
    EXPECT_FALSE(cache.Find("dpkg", true, &state, found));
    EXPECT_TRUE(found.empty());

    // A whole sentence is not kept.
    words = CacheWords(std::string(EnglishReadingCache::kMaxKeyBytes + 1, 'a'));
    cache.Store(std::string(EnglishReadingCache::kMaxKeyBytes + 1, 'a'), true, words);
    for (WordItem* w : words) delete w;
    EXPECT_EQ(cache.size(), 1u);

    // Full, the piece used longest ago goes: "dpkg apt" was used after "w0".
    cache.Clear();
    for (std::size_t i = 0; i < EnglishReadingCache::kCapacity; ++i) {
        const std::string piece = "w" + std::to_string(i);
        words = CacheWords(piece);
        cache.Store(piece, true, words);
        for (WordItem* w : words) delete w;
        if (i == 0) {
            words = CacheWords("dpkg apt");
            cache.Store("dpkg apt", true, words);
            for (WordItem* w : words) delete w;
        }
        if (i == 1) {
            ASSERT_TRUE(cache.Find("dpkg apt", true, &state, found));
        }
    }
    for (WordItem* w : found) delete w;
    found.clear();
    EXPECT_EQ(cache.size(), EnglishReadingCache::kCapacity);
    EXPECT_FALSE(cache.Find("w0", true, &state, found));
    EXPECT_TRUE(cache.Find("dpkg apt", true, &state, found));
    EXPECT_TRUE(cache.Find("w1", true, &state, found));
    for (WordItem* w : found) delete w;
}

TEST(EnglishReadingCache, KeepsNothingReadBeforeSchemeFromOutside) {
    EnglishReadingCache cache;
    SsmlState state;
    std::vector<WordItem*> words = CacheWords("dpkg");
    cache.Store("dpkg", true, words);
    const uint64_t before = festival_frontend::frontend_setup_generation();
    ASSERT_TRUE(Eval("t"));
    std::vector<WordItem*> found;
    EXPECT_FALSE(cache.Find("dpkg", true, &state, found));
    // Words read before the evaluation and stored after it are left out too.
    cache.Store("dpkg", true, words, before);
    EXPECT_EQ(cache.size(), 0u);
    cache.Store("dpkg", true, words);
    EXPECT_EQ(cache.size(), 1u);
    for (WordItem* w : words) delete w;
}

TEST(BritishRebuild, CutsBetweenVowelsByTheConsonantsBetween) {
    const RebuildCase cases[] = {
        {{"b", "ow*", "t", "r", "ey*"}, "b ow / t r ey"},
        {{"w", "ih*", "n", "t", "er*"}, "w ih n / t er"},
        {{"ow*", "ey*"}, "ow / ey"},
        {{"b", "ah*", "t", "er*"}, "b ah / t er"},
        {{"eh*", "k", "s", "t", "r", "ow*"}, "eh k / s t r ow"},
        {{"s", "t", "r", "ih*", "ng", "z"}, "s t r ih ng z"},
        {{"m", "m"}, "m m"},
        {{"ah*"}, "ah"},
    };
    for (const RebuildCase& c : cases) {
        std::vector<std::string> names;
        std::vector<bool> vowels;
        for (const std::string& p : c.phones) {
            const bool vowel = p.back() == '*';
            names.push_back(vowel ? p.substr(0, p.size() - 1) : p);
            vowels.push_back(vowel);
        }
        const auto ranges =
            RebuildBritishSyllables(names, vowels, std::vector<int32_t>(names.size(), 0));
        std::string out;
        for (const auto& [first, last] : ranges) {
            if (!out.empty()) out += " / ";
            for (int32_t i = first; i <= last; ++i) {
                out += (i == first ? "" : " ") + names[static_cast<std::size_t>(i)];
            }
        }
        EXPECT_EQ(out, c.syllables);
    }
    // An identifier of -1 ends a syllable.
    EXPECT_EQ(RebuildBritishSyllables({"a", "b", "c"}, {true, false, false}, {0, -1, 0}).size(),
              2u);
}

}  // namespace
