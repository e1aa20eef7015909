// A compiled Festival lexicon in place of one that the project's setup names, and English selected
// on it as the engine selects it: the first byte says which (even: the CMU lexicon of
// pronunciations, odd: the part-of-speech lexicon), the rest is the file. The lexicon is set up as
// Festival's own setup does (lex.set.compile.file, which the front end checks and keeps), then
// English is selected (FestivalLanguageProblem) and sentences are read through every
// module that the analysers run (frontend_read_words). The lexicon is made afresh for each input by
// the forms of Festival's own setup file that make it, with the input's file named in them.
//
// The rules it checks: a damaged entry costs only its own word; the check of each line reads it
// as Festival's reader does; and a lexicon saved or joined with byte-order marks reads as without
// them. So it aborts when
//   - a lexicon that was accepted cannot be selected, or a sentence comes back empty or without a
//     token after a selection that succeeded;
//   - a word whose entries are intact reads otherwise than on the intact lexicon;
//   - a line of any lexicon given, after its first, is read otherwise by the check than by
//     Festival's own reader, from the line alone as the search reads it
//     (fuzz/festival_reader_line.h): blank for one only, an entry for the check that is not one to
//     the reader or has another word or tags, or an entry to the reader that the check refuses;
//   - the same bytes with marks (fuzz/marked_text.h) are refused otherwise, or give other entries
//     or lookups of the sentences' words.
// The intact lexicon ("the base") holds the entries of the sentences' words as Debian ships them;
// its readings are made once. A word's entries are intact when the entries that the search takes
// for the word's, as Festival's reader reads each line (its word, whatever the case, and its list),
// are those of the base, however the bytes spell them. On the part-of-speech lexicon the tags of a
// sentence's words depend on each other, so its sentences are of one word. A crash aborts of
// itself; a collection every 64 inputs makes one of a place that an error left known to the
// collector.
#include <festival/festival.h>
#include <unistd.h>

// The interpreter's heap of cells.
extern LISP heap_org;
extern LISP heap_end;

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "externals/festival_frontend/festival_frontend.h"
#include "externals/festival_frontend/festival_modules.h"
#include "fuzz/festival_reader_line.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/marked_text.h"

// libFuzzer's, when the target runs under it.
extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max);

namespace {

using festival_frontend::FestivalWord;
using festival_frontend::WordsText;

// The words of the sentences that the base lexicons hold (make_corpora.py writes its seeds from
// the same words), and a word that neither holds, read by the letter-to-sound rules.
constexpr const char* kWords[] = {"a",     "the",  "of",     "and",   "cat",     "fox",
                                  "quick", "read", "record", "zebra", "kuzniar", "kelpie"};
// The sentences read on the lexicon of pronunciations, which together hold every word; on the
// part-of-speech lexicon, whose tags of a sentence's words depend on each other, each word is a
// sentence of its own.
constexpr const char* kSentences[] = {"A quick fox read the record of a zebra.",
                                      "Kuzniar and the cat read a kelpie."};

// An entry of a lexicon as Festival's reader reads its line: its word, whatever the case, and the
// list as read.
struct Entry {
    std::string_view line;
    std::string word;  // folded
    std::string form;  // kelpie_fuzz::ReaderLine::form
};

struct Lexicon {
    const char* name;
    const char* debian_file;
    // Festival's own forms that make the lexicon: from the first to the last text, in the Scheme
    // file of the setup, with the expression that names the compiled file.
    const char* setup_file;
    const char* first;
    const char* last;
    const char* compiled_file;
    std::string file;   // where the input is written for it
    std::string setup;  // the forms, naming `file`
    std::string base;   // the compiled entries of kWords
    // The readings on the base: one sentence per word, then kSentences (pronunciations only).
    std::vector<std::vector<FestivalWord>> readings;
    std::vector<Entry> base_entries;  // of `base`
};

Lexicon g_lexicons[] = {
    {"cmu",
     "/usr/share/festival/dicts/cmu/cmudict-0.4.out",
     "dicts/cmu/cmulex.scm",
     "(lex.create \"cmu\")",
     "(provide 'cmulex)",
     "(path-append cmulexdir \"cmudict-0.4.out\")",
     {},
     {},
     {},
     {},
     {}},
    {"english_poslex",
     "/usr/share/festival/dicts/wsj.wp39.poslexR",
     "pos.scm",
     "(lex.create \"english_poslex\")",
     "(ngram.load",
     "(path-append pos_model_dir \"wsj.wp39.poslexR\")",
     {},
     {},
     {},
     {},
     {}},
};

void Say(const std::string& what) { kelpie_fuzz::Report("festival_lexicon_fuzzer: " + what); }

[[noreturn]] void Fail(const std::string& what) {
    Say(what);
    std::abort();
}

// The heap of cells: the setup's letter-to-sound rules need more than Festival's default, and
// each input adds a few cells that stay (the lexicon made afresh, the names its entries hold),
// which the engine, making each lexicon once, does not: some 150 an input, each made twice (with
// and without byte-order marks). Thrice the engine's heap lasts some 25,000 inputs; past two
// thirds full, later inputs are not tested, and a line says so: run_fuzzers.py runs the target
// in processes of fewer inputs.
constexpr int kHeapCells = 6000000;

// Whether the cells in use after a collection leave room for more inputs.
bool HeapHasRoom() {
    long used = 0;
    for (LISP cell = heap_org; cell < heap_end; ++cell) {
        if (cell->type != tc_free_cell) ++used;
    }
    return used < (heap_end - heap_org) / 3 * 2;
}

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// The entries of the lexicon `given` (as Festival is given it, without byte-order marks): one for
// each line after the first (the mark's) that Festival's reader reads as one list headed by a
// word, in order. With `checked`, each line is held against the front end's check of it: it aborts
// where the check reads a line otherwise than the reader (kelpie_fuzz::ReadOtherwise).
std::vector<Entry> EntriesOf(std::string_view given, bool checked) {
    std::vector<Entry> entries;
    std::size_t number = 1;
    for (std::size_t start = given.find('\n');
         start != std::string_view::npos && start < given.size();) {
        ++start;
        ++number;
        std::size_t end = given.find('\n', start);
        if (end == std::string_view::npos) end = given.size();
        const std::string_view line = given.substr(start, end - start);
        start = end;
        kelpie_fuzz::ReaderLine reader;
        {
            festival_frontend::FestivalLock lock;
            reader = kelpie_fuzz::ReadLineAsFestival(line);
        }
        if (checked) {
            const festival_frontend::LexiconLine check = festival_frontend::ReadLexiconLine(line);
            if (const char* otherwise = kelpie_fuzz::ReadOtherwise(check, reader)) {
                Fail("line " + std::to_string(number) + " is read otherwise by the check than by " +
                     "Festival's reader: " + otherwise + " (check: " +
                     (check.entry ? "the word \"" + check.word + "\""
                                  : check.problem.value_or("blank")) +
                     "; reader: " +
                     (reader.blank                    ? std::string("blank")
                      : reader.entry && reader.headed ? "the word \"" + reader.word + "\""
                                                      : std::string("no entry")) +
                     ")");
            }
        }
        if (reader.entry && reader.headed) {
            entries.push_back({line, Folded(reader.word), std::move(reader.form)});
        }
    }
    return entries;
}

// The forms of the entries of `word` among `entries`: those the search takes for the word's.
std::vector<std::string> EntriesNaming(const std::vector<Entry>& entries, const std::string& word) {
    const std::string folded = Folded(word);
    std::vector<std::string> forms;
    for (const Entry& entry : entries) {
        if (entry.word == folded) forms.push_back(entry.form);
    }
    return forms;
}

// The base: Festival's mark and the lines of the Debian file whose entry, as Festival's reader
// reads it, has one of kWords for its word.
std::string BaseOf(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string debian{std::istreambuf_iterator<char>(in), {}};
    std::string base = "MNCL\n";
    for (const Entry& entry : EntriesOf(debian, false)) {
        if (std::any_of(std::begin(kWords), std::end(kWords),
                        [&](const char* w) { return entry.word == w; })) {
            base += std::string(entry.line) + "\n";
        }
    }
    return base;
}

std::string Capitalised(const char* word) {
    std::string text = word;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

// The sentences read on `lexicon`, each with the words it holds.
struct Sentence {
    std::string text;
    std::vector<const char*> words;  // of kWords; none: each word of the sentence alone
};

std::vector<Sentence> SentencesOf(const Lexicon& lexicon) {
    std::vector<Sentence> sentences;
    if (&lexicon == &g_lexicons[0]) {
        for (const char* text : kSentences) sentences.push_back({text, {}});
    } else {
        for (const char* word : kWords) sentences.push_back({Capitalised(word), {word}});
    }
    return sentences;
}

// The forms of the setup that make `lexicon`, naming its input's file instead (FILE in them).
std::string SetupForms(const std::string& libdir, const Lexicon& lexicon) {
    std::ifstream in(libdir + "/" + lexicon.setup_file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::size_t first = text.find(lexicon.first);
    const std::size_t last = text.find(lexicon.last, first);
    if (first == std::string::npos || last == std::string::npos) {
        Fail(std::string("no forms that make ") + lexicon.name + " in " + lexicon.setup_file);
    }
    std::string forms = text.substr(first, last - first);
    const std::size_t named = forms.find(lexicon.compiled_file);
    if (named == std::string::npos) Fail(std::string("no compiled file of ") + lexicon.name);
    forms.replace(named, std::strlen(lexicon.compiled_file), "FILE");
    return "(begin " + forms + " t)";
}

// Makes `lexicon` afresh on `bytes` as the setup does; false when the file is refused. A lexicon
// given another file would keep what its search read of the one before (its index cache); each
// file has a name of its own.
bool SetUp(Lexicon& lexicon, std::string_view bytes) {
    static uint64_t files = 0;
    lexicon.file = kelpie_fuzz::ProgramDir() + "/festival_lexicon_" + std::to_string(::getpid()) +
                   "_" + std::to_string(files++) + ".out";
    std::ofstream(lexicon.file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string setup = lexicon.setup;
    setup.replace(setup.find("FILE"), 4, "\"" + lexicon.file + "\"");
    festival_frontend::FestivalLock lock;
    festival_frontend::ForgetFestivalFileProblem();
    const bool accepted = festival_frontend::EvalScheme(setup.c_str());
    // The front end keeps the bytes it checked.
    ::unlink(lexicon.file.c_str());
    return accepted;
}

// Why the last file given to `lexicon` was refused, its name as FILE.
std::string RefusalOf(const Lexicon& lexicon) {
    festival_frontend::FestivalLock lock;
    std::string refusal = festival_frontend::LastFestivalFileProblem();
    for (std::size_t at = refusal.find(lexicon.file); at != std::string::npos;
         at = refusal.find(lexicon.file, at)) {
        refusal.replace(at, lexicon.file.size(), "FILE");
    }
    return refusal;
}

// The printed answer of Scheme's `expression`, or nothing when it fails.
struct Answer {
    const char* expression;
    bool answered = false;
    std::string printed;
};

void Evaluate(void* context) {
    auto* answer = static_cast<Answer*>(context);
    answer->printed = siod_sprint(leval(read_from_string(answer->expression), NIL));
    answer->answered = true;
}

// What `lexicon` holds for each of kWords, as its compiled file gives the entries, and as its
// lookups give them to the modules: printed, with a line saying which failed.
std::string Lookups(const Lexicon& lexicon) {
    std::string lookups;
    for (const char* word : kWords) {
        for (const char* call : {"lex.lookup_all", "lex.lookup"}) {
            // lex.lookup takes the word's features too.
            const bool features = std::strcmp(call, "lex.lookup") == 0;
            const std::string expression = std::string("(begin (lex.select \"") + lexicon.name +
                                           "\") (" + call + " \"" + word +
                                           (features ? "\" nil))" : "\"))");
            Answer answer{expression.c_str(), false, {}};
            festival_frontend::FestivalLock lock;
            festival_frontend::RunTrapped(Evaluate, &answer);
            lookups += answer.answered ? answer.printed + "\n" : std::string("failed\n");
        }
    }
    return lookups;
}

// The words of `text`; false when the read fails, gives none or leaves a token out (an error in
// Festival, which costs only its token).
bool Read(const std::string& text, std::vector<FestivalWord>* words) {
    festival_frontend::FestivalLock lock;
    const uint64_t left_out = festival_frontend::frontend_tokens_left_out();
    const auto read = festival_frontend::frontend_read_words(text.c_str(), "americanenglish");
    if (read == nullptr || read->empty() ||
        festival_frontend::frontend_tokens_left_out() != left_out) {
        return false;
    }
    *words = *read;
    return true;
}

// Selects English on the file that the setup has accepted for `lexicon`, whose entries are
// `entries`, and reads its sentences: keeps their readings (`keep`, on the base), or compares with
// those kept.
void SelectAndRead(Lexicon& lexicon, const std::vector<Entry>& entries, bool keep) {
    if (const auto problem = festival_frontend::FestivalLanguageProblem("americanenglish")) {
        Fail("a lexicon that the setup accepted cannot be selected: " + *problem);
    }
    const std::vector<Sentence> sentences = SentencesOf(lexicon);
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        std::vector<FestivalWord> words;
        if (!Read(sentences[i].text, &words)) {
            Fail("\"" + sentences[i].text + "\" reads nothing after a selection that succeeded");
        }
        if (keep) {
            lexicon.readings.push_back(words);
            continue;
        }
        const auto intact = [&](const std::string& word) {
            return EntriesNaming(entries, word) == EntriesNaming(lexicon.base_entries, word);
        };
        const std::vector<FestivalWord>& before = lexicon.readings[i];
        const bool same_words = words.size() == before.size() &&
                                std::equal(words.begin(), words.end(), before.begin(),
                                           [](const FestivalWord& a, const FestivalWord& b) {
                                               return a.name == b.name;
                                           });
        if (sentences[i].words.empty() && same_words) {
            // A word's reading depends on its own entries and its tags, which come from the other
            // lexicon: each word is compared alone.
            for (std::size_t w = 0; w < words.size(); ++w) {
                if (intact(words[w].name) && WordsText({words[w]}) != WordsText({before[w]})) {
                    Fail("\"" + words[w].name + "\" in \"" + sentences[i].text +
                         "\", whose entries are intact, reads " + WordsText({words[w]}) +
                         "instead of " + WordsText({before[w]}));
                }
            }
            continue;
        }
        const bool all_intact =
            sentences[i].words.empty()
                ? std::all_of(before.begin(), before.end(),
                              [&](const FestivalWord& w) { return intact(w.name); })
                : std::all_of(sentences[i].words.begin(), sentences[i].words.end(), intact);
        if (all_intact && WordsText(words) != WordsText(before)) {
            Fail("\"" + sentences[i].text + "\", whose entries are intact, reads " +
                 WordsText(words) + "instead of " + WordsText(before));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Festival keeps what it makes of each lexicon, and the front end each file's bytes:
    // libFuzzer's check for leaks after every input would scan Festival's heap of cells each time
    // and find only that. It reads its flags after this call, and one given on the command line
    // after this one still wins. The replay program takes no flags.
    if (&LLVMFuzzerMutate != nullptr) {
        static std::vector<char*> arguments(*argv, *argv + *argc);
        static char no_leak_checks[] = "-detect_leaks=0";
        arguments.insert(arguments.begin() + 1, no_leak_checks);
        arguments.push_back(nullptr);
        *argc = static_cast<int>(arguments.size()) - 1;
        *argv = arguments.data();
    }
    kelpie_fuzz::KeepSanitizerReportsVisible();
    const kelpie_fuzz::LeaksIgnored festival;
    const std::string libdir = kelpie_fuzz::ProgramDir() + "/resources/festival";
    if (festival_frontend::festival_initialize_bylibdir(1, kHeapCells, libdir.c_str()) != 0) {
        Fail("cannot start Festival from " + libdir);
    }
    // The setup makes its lexicons at the first selection.
    if (const auto problem = festival_frontend::FestivalLanguageProblem("americanenglish")) {
        Fail("cannot select English: " + *problem);
    }
    for (Lexicon& lexicon : g_lexicons) {
        lexicon.setup = SetupForms(libdir, lexicon);
        lexicon.base = BaseOf(lexicon.debian_file);
        lexicon.base_entries = EntriesOf(lexicon.base, false);
        if (!SetUp(lexicon, lexicon.base)) {
            Fail(std::string("the base of ") + lexicon.name + " is refused");
        }
    }
    // Read once both lexicons are their bases, as they are around each input.
    for (Lexicon& lexicon : g_lexicons) SelectAndRead(lexicon, lexicon.base_entries, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The lexicon an earlier input was given, which the other lexicon's readings do not expect.
    static Lexicon* given = nullptr;
    Lexicon& lexicon = g_lexicons[data[0] % 2];
    const kelpie_fuzz::LeaksIgnored festival;
    if (given != nullptr && given != &lexicon && !SetUp(*given, given->base)) {
        Fail(std::string("the base of ") + given->name + " is refused");
    }
    given = &lexicon;
    // A collection now and then reads every place the collector knows of: one that an error left
    // behind in a frame long gone crashes it.
    static unsigned inputs = 0;
    static bool full = false;
    if (full) return 0;
    if (++inputs % 64 == 0) {
        festival_frontend::FestivalLock lock;
        if (!festival_frontend::EvalScheme("(begin (gc) t)")) Fail("a collection failed");
        if (!HeapHasRoom()) {
            full = true;
            Say("the heap of cells is two thirds full after " + std::to_string(inputs) +
                " inputs; the inputs after are not tested");
            return 0;
        }
    }
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool accepted = SetUp(lexicon, file);
    const std::string refusal = RefusalOf(lexicon);
    // The lines as the front end gives them to its check and to Festival.
    const std::string unmarked = festival_frontend::WithoutByteOrderMarks(std::string(file));
    const std::vector<Entry> entries = EntriesOf(unmarked, true);
    std::string lookups;
    if (accepted) {
        lookups = Lookups(lexicon);
        SelectAndRead(lexicon, entries, false);
    }
    // The same bytes as an editor or a join leaves them, with byte-order marks.
    const std::string marked = kelpie_fuzz::Marked(file, kelpie_fuzz::MarkChoice(file));
    const bool marked_accepted = SetUp(lexicon, marked);
    const std::string marked_refusal = RefusalOf(lexicon);
    if (marked_accepted != accepted || marked_refusal != refusal) {
        const auto verdict = [](bool taken, const std::string& why) {
            return taken ? std::string("accepted") : "refused (" + why + ")";
        };
        Fail("the lexicon is " + verdict(accepted, refusal) + " without byte-order marks and " +
             verdict(marked_accepted, marked_refusal) + " with them");
    }
    if (accepted && Lookups(lexicon) != lookups) {
        Fail("the lexicon with byte-order marks gives other entries than without them:\n" +
             Lookups(lexicon) + "instead of\n" + lookups);
    }
    return 0;
}
