// What the front end's own files share among themselves: Festival's start-up state, the files it is
// reading, the checked file functions and `require`, and the utterances of the last call. Nothing
// outside externals/festival_frontend/ includes this.
#pragma once

#include <festival/festival.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"

// The library's utterance modules that the entry point runs.
LISP FT_Token_POS_Utt(LISP utt);
LISP FT_English_Token_Utt(LISP utt);
LISP FT_Classic_POS_Utt(LISP utt);
LISP FT_Classic_Word_Utt(LISP utt);
LISP FT_Intonation_Tree_Utt(LISP utt);

namespace festival_frontend {

// Festival's start-up in this process, under the lock: where it stands, why it cannot analyse
// English when it cannot, and the files whose Scheme it is reading. The state changes only
// through the transitions below.
class StartUp {
  public:
    enum class State {
        kNotStarted,
        // The interpreter stopped with an error as it started: it is given no setup.
        kInterpreterFailed,
        // The setup file could not be given to Festival (it read none of it): the next selection
        // tries again.
        kSetupToTryAgain,
        // Festival has its setup, or was started without one.
        kReady,
        // A selection met a file refused before Festival read any of the file that named it:
        // nothing is part made, and the next selection tries again.
        kFileToTryAgain,
        // After the setup loaded, Festival stopped part-way through a file when the checked open
        // refused a file that it then read none of: once that file can be used, the next
        // selection has Festival read the file it stopped in again, from its start, which makes
        // whole what it made of it.
        kFileToReadAgain,
        // Festival stopped part-way through a file: what it made of it stays half made, and
        // English stays unavailable for the process.
        kUnusable,
    };

    State state() const { return state_; }
    bool started() const { return state_ != State::kNotStarted; }
    // Empty in kNotStarted and kReady.
    const std::string& problem() const { return problem_; }

    void InterpreterFailed(std::string problem) { Enter(State::kInterpreterFailed, problem); }
    void SetupCannotBeGiven(std::string problem) { Enter(State::kSetupToTryAgain, problem); }
    void Ready() { Enter(State::kReady, ""); }
    // A file refused with nothing part made; a problem that stays is kept.
    void FileRefusedUnread(std::string problem) {
        if (state_ == State::kReady || state_ == State::kFileToTryAgain) {
            Enter(State::kFileToTryAgain, problem);
        }
    }
    // Festival stopped part-way through a file; the first such problem stays.
    void StoppedPartWay(std::string problem) {
        if (state_ != State::kUnusable && state_ != State::kInterpreterFailed &&
            state_ != State::kFileToReadAgain) {
            Enter(State::kUnusable, problem);
        }
    }
    // Festival stopped part-way through `read_again` (the outermost file it was reading) when
    // the checked open refused `refused`, after the setup loaded.
    // `refused_by` is the function that was given it ("load", "lex.set.compile.file", ...).
    void StoppedForFile(std::string problem, std::string refused, std::string refused_by,
                        std::string read_again) {
        if (state_ == State::kReady || state_ == State::kFileToTryAgain) {
            Enter(State::kFileToReadAgain, problem);
            refused_ = std::move(refused);
            refused_by_ = std::move(refused_by);
            read_again_ = std::move(read_again);
        }
    }
    const std::string& refused() const { return refused_; }
    const std::string& refused_by() const { return refused_by_; }
    const std::string& read_again() const { return read_again_; }
    // Whether the setup file is being loaded (a file refused then stops Festival for good).
    bool loading_setup() const { return loading_setup_; }
    void set_loading_setup(bool loading) { loading_setup_ = loading; }
    // At a selection: a file refused unread is forgotten, and true when the setup file is to be
    // given to Festival again.
    bool TryAgain() {
        if (state_ == State::kFileToTryAgain) Ready();
        return state_ == State::kSetupToTryAgain;
    }

    // The files whose Scheme Festival is reading, outermost first; a trap that lets its caller go
    // on after an error forgets those that the error left here.
    std::vector<std::string>& files_being_read() { return files_; }
    // The files it was reading when an error first stopped it, outermost first: what it made of
    // them stays part made, even where a trap inside let it go on.
    const std::vector<std::string>& stopped_in() const { return stopped_in_; }
    void NoteStopped() {
        if (stopped_in_.empty()) stopped_in_ = files_;
    }
    // A file that `require` read to its end without its providing `name`: it ended early, between
    // two expressions, and a file read after it may fail for what it lacks. The first is kept
    // while the reading it came in lasts (the outermost trap): an error at a later reading is not
    // its.
    void ReadWithoutProviding(const std::string& path, const std::string& name) {
        if (!unprovided_.empty()) return;
        unprovided_ = ResourceRefusal(path, "ends before it provides " + name);
    }
    const std::string& unprovided() const { return unprovided_; }
    // The last file read to its end, and how many have been.
    void ReadToEnd(const char* path) {
        last_read_ = path;
        ++files_read_;
    }
    const std::string& last_read() const { return last_read_; }
    std::size_t files_read() const { return files_read_; }
    // The outermost trap starts with none of these.
    void StartReading() {
        files_.clear();
        stopped_in_.clear();
        unprovided_.clear();
    }

  private:
    void Enter(State state, std::string problem) {
        state_ = state;
        problem_ = std::move(problem);
    }

    State state_ = State::kNotStarted;
    std::string problem_;
    std::string refused_;
    std::string refused_by_;
    std::string read_again_;
    bool loading_setup_ = false;
    std::vector<std::string> files_;
    std::vector<std::string> stopped_in_;
    std::string unprovided_;
    std::string last_read_;
    std::size_t files_read_ = 0;
};

// start_up.cpp: the process's one start-up state, and the files Festival is reading.
StartUp& Festival();
std::vector<std::string>& FilesBeingRead();

// `refusal` as the reason that the setup file names a file it cannot use.
std::string NamesAFile(const std::string& refusal);
// `problem` once Festival has stopped part-way through a file (`file`, or the innermost it stopped
// in): what it made of the file stays part made, and only a new process could start Festival
// afresh.
std::string StaysUnavailable(const std::string& problem);
std::string StaysUnavailable(const std::string& problem, const std::string& file);
// Why an error stopped Festival part-way through `files` (outermost first, not empty), as a refusal
// that names a file: the innermost that ends inside an expression, one read to its end without
// providing its name, a file whose function uses a name the error found unbound, the innermost
// file using such a name itself, or else the innermost file with `message` (the error's own; empty
// when it gave none that the front end sees).
std::string WhyStoppedIn(const std::vector<std::string>& files, const std::string& message);

// file_functions.cpp: the files that the setup's probe_file found missing, each with why it cannot
// be opened. A setup may go on without such a file (pos.scm makes no part-of-speech lexicon
// without its own) and fail only on text; the failure then names them. Festival's require probes
// for its file along the load path and, finding none, loads the bare name: its refusal names the
// file probed instead.
struct MissingProbe {
    std::string path;
    std::string reason;
};
std::vector<MissingProbe>& MissingProbes();

// A Scheme value that names a file: a string or a symbol.
bool Named(LISP path);

// Turns the setup's functions that open a file by name into a check of that file by the checked
// open followed by Festival's own function, and has probe_file note the files it finds missing.
// Festival's `load` reads the Scheme text that the checked open read (ReadFestivalText), through
// ReadSchemeFile.
void InstallFileChecks();

// Festival's loading of the Scheme file `path` from `text` (allocated with new; released on every
// path), as its own loader reads a file, noted as a file being read: its expressions evaluated in
// turn, after a first line that starts with "#!"; or, with `forms_only`, read into the list it
// returns. An error in it is noted as where Festival stopped and goes on to the trap around.
LISP ReadSchemeFile(const char* path, std::string* text, bool forms_only);

// defined_in.cpp: follows the setup's `define`, noting which file each function came from; and
// the file whose function uses `symbol` when that is not defined, as a refusal ("resource file F
// defines NAME, which uses SYMBOL, which is not defined"), nothing when none does.
void FollowDefinitions();
std::optional<std::string> UndefinedUse(LISP symbol);

// The `define` that made `function` (a value) and whose name still holds it: the name and its
// file, and how that file stands since Festival read it: changed on disk since Festival last read
// it (reading it again may define the function otherwise), or read again since, as it is now,
// without making this function (Festival keeps the definition of a version that is gone).
struct DefinedIn {
    std::string name;
    std::string file;
    bool changed_since_read;
    bool read_again_without_it;
};
std::optional<DefinedIn> DefinitionOf(LISP function);

// checked_require.cpp: defines the front end's `require` ("kelpie_require"), which FollowRequire
// puts in place of the setup's once a file it read has defined one.
void DefineCheckedRequire();
void FollowRequire();
// The files that `require` has read, in any reading, to their end without their providing the
// name they were read for, and that still lack it, each as "resource file FILE ends before it
// provides NAME", parted by "; "; empty when none. A lack of definitions found later is theirs.
std::string CutShortFiles();

// traps.cpp: the lowest address of the calling thread's stack, and its size; null when unknown.
std::pair<char*, std::size_t> ThreadStack();
// Whether the caller runs inside a trap (RunTrapped): a trap then notes no new start of a reading,
// and where Festival stopped may be an outer reading's.
bool InsideTrap();

// failed_tokens.cpp: an error in Festival costs its token, not its text.

// A token of a text that Festival failed on and that its reading left out: its place among the
// text's tokens, its name and the message of Festival's error (empty when the error gave none that
// the front end sees). When the error stopped Festival part-way through a file it read for the
// token (one that a rule loads when a token first needs it), `file` is that file and the error
// says why, naming it (WhyStoppedIn).
struct FailedToken {
    std::size_t index;
    std::string name;
    std::string error;
    std::string file;
};

// The tokens of a text that one reading takes: those before `limit`, less those marked in
// `left_out` (by place). The default takes every token.
struct TokenChoice {
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::vector<bool> left_out;

    bool TakesAll() const {
        return limit == std::numeric_limits<std::size_t>::max() && left_out.empty();
    }
    bool Takes(std::size_t index) const {
        return index < limit && (index >= left_out.size() || !left_out[index]);
    }
    // The place among the text's tokens of the `taken`-th token taken (from 0).
    std::size_t PlaceOfTaken(std::size_t taken) const;
};

// Readies the trap of the token rules below, and has Festival's `error` note its message before it
// stops, for the lines that name a token left out; called once, at the start.
void StartTokenTrap();

// From a reading's selection of its language to its end (ReleaseTokenRules, whether or not the
// reading failed): each token's words are made by the setup's token_to_words under a trap of their
// own, and a token whose rules raise an error gets no words and is noted in `failed`, so that the
// rest of the text reads on in its context. `choice` gives the tokens' places.
void TrapTokenRules(const TokenChoice* choice, std::vector<FailedToken>* failed);
void ReleaseTokenRules();

// One reading of the tokens of a text that `choice` takes, with Festival's errors trapped (the
// token rules' as above, `failed` empty before); false when Festival failed on it as a whole.
using TokenReading = bool (*)(const TokenChoice& choice, std::vector<FailedToken>* failed,
                              void* context);

// Reads `text` through `read` so that an error costs the token it comes from. A reading that fails
// as a whole, not for a file refused or damaged beyond an entry and not before its first token, is
// read again piece by piece: the tokens before a place, halving the span between a place before
// which they read and one before which they fail, find the token whose coming fails it; that token
// is left out, and the whole is read again without it. Past a bounded number of readings, the
// tokens after those that read are taken one more at a time, each whose coming fails the reading
// left out. True when the last reading succeeded, with the tokens left out (those whose rules
// failed in it included) in `left_out`, in the text's order (every token, when each fails);
// false, with none, after such a file, an error without any token, or when Festival answered
// otherwise for the same tokens.
bool ReadLeavingOut(const char* text, TokenReading read, void* context,
                    std::vector<FailedToken>* left_out);

// One line on standard error for each token left out, naming it and Festival's error.
void SayLeftOut(const std::vector<FailedToken>& left_out);

// festival_frontend.cpp: the utterances of the last call, reachable from the interpreter's roots
// until the next call, so that a collection while the caller reads them cannot take them; and
// their emptying.
extern LISP g_last_utterances;
void ReleaseLastUtterances();
// The modules from the tokens to the words (syllables and phones), after the token part of speech;
// and those up to the phrase breaks, before the word module.
LISP AnalyseWords(LISP utt);
LISP AnalysePhrases(LISP utt);
// The Token utterances of the tokens of `text` that `choice` takes, as tts_string_raw makes them
// of all; and the names of every token of `text`.
LISP ChosenTokenUtterances(const char* text, const TokenChoice& choice);
std::vector<std::string> TokenNames(const char* text);
// The start of one reading, under the trap: the last utterances emptied, `language` selected, the
// token rules trapped, and the Token utterances of the tokens `choice` takes made the last ones.
void StartChosenReading(const char* text, const char* language, const TokenChoice* choice,
                        std::vector<FailedToken>* failed);
// Runs `work` (which starts with StartChosenReading) under the trap; after it, the token rules
// are released, and the utterances too when it failed. False when Festival failed on it.
bool RunChosenReading(void (*work)(void*), void* context);

// phrase_type_tree.cpp: for one reading, from its selection to its end (RestorePhraseParams,
// whether or not it failed), "phr_break_params" is bound to a copy whose phrase type tree lacks the
// questions that cannot change its answer; the copy is made again when the parameters or the setup
// change. Off while the shortcuts are.
void UsePrunedPhraseTypeTree();
void RestorePhraseParams();

// word_cache.cpp: the words of `text` as frontend_read_words reads them. With `probe` (the
// selection's text), the tokens left out are put there instead of being said, for the selection to
// say in its own words, also when the text fails as a whole.
std::shared_ptr<const std::vector<FestivalWord>> ReadWordsOf(
    const char* text, const char* language, std::vector<FailedToken>* probe = nullptr);

// Raised by every evaluation from outside; read without the lock by those who keep
// readings.
extern std::atomic<uint64_t> g_setup_generation;

}  // namespace festival_frontend
