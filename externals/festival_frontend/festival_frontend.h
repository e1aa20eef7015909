// What the front end adds around the Festival library: the process-wide Festival lock, Festival's
// start-up from a library directory chosen at run time, and the entry point that turns one text
// into analysed utterances (tokens, words, parts of speech, phrase breaks, syllables, phones,
// accents).
//
// Festival is one Scheme interpreter per process. It starts once; the first start-up fixes its
// library directory. Every use of it after that happens under the lock. Festival's own errors are
// caught here and never end the host process: the entry point then returns null.
//
// The library defines functions and globals of several of these names; the front end's own live
// in this namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class EST_Utterance;

// One analysed utterance; the list is newest first. The caller frees each node with free(); the
// utterance stays with Festival's interpreter.
struct frontend_utt_node {
    EST_Utterance* utterance;
    frontend_utt_node* next;
};

namespace festival_frontend {

// The POSIX lock and unlock of the Festival lock; 0 on success.
int festival_mutex_lock();
int festival_mutex_unlock();

// Holds the Festival lock for its scope.
class FestivalLock {
  public:
    FestivalLock() { festival_mutex_lock(); }
    ~FestivalLock() { festival_mutex_unlock(); }
    FestivalLock(const FestivalLock&) = delete;
    FestivalLock& operator=(const FestivalLock&) = delete;
};

// The largest file that the front end lets Festival read: its setup file, every file the setup
// has Festival load, compile as a lexicon or read as an n-gram, a diagnostic text.
constexpr uint64_t kMaxFestivalFileBytes = uint64_t{16} << 20;

// Starts Festival once per process with a heap of `heap_size` cells, loading "init.scm" from the
// library directory when `load_init_files` is non-zero. A later call writes "festival_initialize()
// called more than once" on standard error and changes nothing. Takes the lock.
//
// The setup file is opened through the checked open first: when it is missing, unreadable, not a
// regular file or too large, Festival starts without it and the reason (one line naming the file)
// goes to standard error and is kept for FestivalLanguageProblem, which tries the file again.
void festival_initialize(int load_init_files, int heap_size);

// Keeps `libdir` as Festival's library directory and starts Festival; -1 for a null directory,
// else 0. A directory given after the start is not used; one whose files cannot all be held is
// refused in a line on standard error, and Festival is not started.
//
// The directory is held from the start for the process, with every file in it and in its folders
// (links followed, a bounded number): Festival reads the directory it was started from, and the
// files in it as they were when they were last there, whatever is renamed, exchanged or deleted
// later and whatever the working directory becomes (common/resource_directory.h). Messages name
// its files by `libdir` as given.
int festival_initialize_bylibdir(int load_init_files, int heap_size, const char* libdir);

// The same for a start-up that happens in every engine's start: Festival is started from `libdir`,
// named `shown_libdir` in messages (may be null), only when it has not started; a later call does
// nothing and says nothing. True when this call started it; false for a null directory, and when
// the directory's files cannot all be held (more of them than the process may hold, one that
// cannot be opened): Festival is then not started, nothing stays held, and `refusal` (may be
// null) gets the line that names the folder or file and why, so that a later call may start it.
bool festival_start_once(int load_init_files, int heap_size, const char* libdir,
                         const char* shown_libdir, std::string* refusal = nullptr);

// True once Festival has started in this process. Takes the lock.
bool festival_started();

// Why Festival cannot analyse `language` ("americanenglish", "britishenglish"): it has not
// started, its setup file was refused or failed to load, the setup cannot select the language, or
// a short text in it fails. The text has Festival read now every file that its setup reads only
// when a text first needs one (the break n-grams, the lexicons' entries, the letter-to-sound
// rules); a file Festival cannot be given, or one that does not read (one cut short "ends inside
// an expression"), is named with the reason. One line that names the setup file; nothing when it
// can. Takes the lock.
//
// A problem that left nothing part made (a setup file that could not be opened, a file refused
// before Festival read any of the files that named it) is looked for afresh at the next call, so
// that a passing one (descriptors used up) passes. Once Festival has stopped part-way through a
// file, what it made of the file stays half made: the problem is kept for the process and says
// "English stays unavailable in this process: Festival stopped part-way through FILE and cannot
// be started again"; so too for a file that a rule loads when the text's token first needs it.
// A function of the token rules that uses a name nothing defines is named with the file that
// defined it; that file, once changed since Festival read it, is read again and the language
// selected afresh.
std::optional<std::string> FestivalLanguageProblem(const char* language);

// Selects `language` ("americanenglish", "britishenglish") through the setup's select_language
// and analyses `text` as one utterance. Null for a text without tokens and before the start. Call
// under the lock and read the utterances before releasing it: the next call empties them, so that
// what they hold does not wait for the interpreter's collection.
//
// An error in Festival costs the token it comes from, not the text. Festival reports it on
// standard error; the token is left out, and one line on standard error names it and the error:
//     no English reading for "IV": Festival failed on it (MESSAGE); left out of the sentence
// A token whose rules (the setup's token_to_words) raise an error gets no words, and the rest of
// the text reads in its context. An error elsewhere fails the reading: the text is then read again
// piece by piece to find the token it comes from, and once more without it: by halves for up to 32
// readings, then token by token, so that however many tokens fail, the rest reads. An error in a
// file that Festival read for the token (one a rule loads when a token first needs it) is named
// with the file and why: "(resource file FILE ends inside an expression)". Null when every token
// is left out, when Festival answers otherwise for the same tokens, and after a file Festival
// cannot be given or finds damaged beyond an entry.
frontend_utt_node* frontend_process_string(const char* text, const char* language);

// A diagnostic: reads the text file `file_name` (through the checked open) as one utterance, runs
// the modules of frontend_process_string except the token part of speech in the language last
// selected, and prints on standard output, per utterance, the line "tokens:" with each token's
// name, then one line per word: its name, part of speech and break ("-" for none) and its
// syllables, each as its phone names in brackets:
//     tokens: Hello
//     Hello uh B [hh ax][l ow]
// 0 when it printed; -1 for a null name, before the start, for a file that the checked open
// refuses or cannot open (the reason on standard error), and after a Festival error outside the
// token rules (a token whose rules fail is left out, with its line). Takes the lock itself.
int frontend_process(const char* file_name);

// Frees the nodes of a list (not the utterances).
void free_utt_list(frontend_utt_node* head);

// What the English analysers read of one word of Festival's "Word" relation: its name, its
// features "pos", "gpos" and "pbreak" (empty when unset) and its syllables in "SylStructure",
// each with its feature "stress" ("0" when unset) and its phones' names.
struct FestivalSyllable {
    std::string stress;
    std::vector<std::string> phones;
};

struct FestivalWord {
    std::string name;
    std::string pos;
    std::string gpos;
    std::string pbreak;
    std::vector<FestivalSyllable> syllables;
};

// The words of `text` analysed in `language` as frontend_process_string would analyse it, less
// the accents (nothing reads them): the words of its utterances, newest utterance first. Null
// where frontend_process_string gives null, and when every token that gave words was left out.
//
// The words of a text depend only on the text and the language: every call selects its language
// afresh and reads the text as an utterance of its own, and Festival's setup does not change
// after the start. So the words of texts of at most kMaxReadingBytes are kept for the process, and
// a text read again is given what was kept (the words never change once made); the least recently
// used go to keep at most kReadingCapacity texts, which with their words take at most
// kReadingMemoryBytes (a text's words take some hundred times its bytes, more for digits: the
// bound is on what they take, not on the texts). A text whose reading left a token out is not
// kept, so that each reading of it says so. Any Scheme evaluated from outside (EvalScheme) empties
// what is kept. Call under the lock; the words may be read after it is released.
constexpr std::size_t kReadingCapacity = 8192;
constexpr std::size_t kMaxReadingBytes = 4096;
constexpr std::size_t kReadingMemoryBytes = std::size_t{32} << 20;
std::shared_ptr<const std::vector<FestivalWord>> frontend_read_words(const char* text,
                                                                     const char* language);

// The number of texts whose words are kept, and the memory they take with their words (as
// counted against kReadingMemoryBytes); and empties them (the lexicon lookups stay). Call under
// the lock.
std::size_t frontend_kept_readings();
std::size_t frontend_kept_reading_bytes();
void frontend_forget_readings();

// How many tokens the readings of this process have left out (see frontend_read_words), each with
// its line. A caller that keeps words of its own keeps none whose reading raised the count. Call
// under the lock.
uint64_t frontend_tokens_left_out();

// How many times Scheme has been evaluated from outside (EvalScheme). Words that a caller keeps of
// its own are stale once the count is not the one read with them, under the lock. Safe to read
// without the lock.
uint64_t frontend_setup_generation();

}  // namespace festival_frontend
