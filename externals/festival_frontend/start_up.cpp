// Festival's lock and its start-up: the interpreter, then the setup file from the library
// directory, and the selection of a language, which has Festival read every file the language
// needs so that one it cannot use fails the selection rather than every sentence after it.
#include <fcntl.h>
#include <festival/festival.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_frontend.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"
#include "externals/festival_frontend/ngram_file.h"

namespace festival_frontend {

namespace {

pthread_mutex_t g_festival_mutex = PTHREAD_MUTEX_INITIALIZER;

// The library directory, kept for the process: the library's globals point into it.
std::string& LibraryDirectory() {
    static std::string* directory = new std::string("/projects/festival/lib/");
    return *directory;
}

// Festival reads its files for as long as the process runs, some only when a text first needs
// them: the library directory is held from the start, with every file in it, so that what is
// renamed, exchanged or deleted at its name later, or a change of the working directory, changes
// nothing of what Festival reads. Links are followed (a setup links to Debian's data).
constexpr int kHeldDepth = 8;

// The library directory held, kept for the process as Festival is.
ResourceDirectory*& HeldLibraryDirectory() {
    static ResourceDirectory* held = nullptr;
    return held;
}

// Makes the directory at `libdir`, named `shown` in messages, the library directory. Nothing when
// it is, or is looked for by name later; the line that refuses it when its files cannot all be
// held, which leaves nothing held and the library directory as it was.
std::optional<std::string> HoldLibraryDirectory(const std::string& libdir, std::string shown) {
    // Its files are named as the directory and the name joined: "DIR/init.scm" of "DIR/" too.
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    std::unique_ptr<ResourceDirectory> directory = ResourceDirectory::Open(libdir, shown);
    if (directory != nullptr) {
        if (std::optional<std::string> refusal = directory->HoldFiles("", kHeldDepth)) {
            return WithShownPaths(*refusal);
        }
        LibraryDirectory() = directory->Path("");
        HeldLibraryDirectory() = directory.release();
        return std::nullopt;
    }
    // Descriptors used up leave the directory unheld, though it is there: refused, for a later
    // start to hold it.
    if (errno == EMFILE || errno == ENFILE) {
        return "resource folder " + shown +
               " cannot be read: " + std::generic_category().message(errno);
    }
    // A directory that is not there yet is looked for again by name at the next selection: by
    // its absolute name, as the working directory may change meanwhile.
    std::string path = shown;
    if (path.empty() || path.front() != '/') {
        char* working = ::getcwd(nullptr, 0);
        if (working != nullptr) path = std::string(working) + "/" + path;
        std::free(working);
    }
    LibraryDirectory() = path;
    return std::nullopt;
}

}  // namespace

StartUp& Festival() {
    static auto* start_up = new StartUp();
    return *start_up;
}

std::vector<std::string>& FilesBeingRead() { return Festival().files_being_read(); }

namespace {

// Why Festival cannot analyse English now; empty when nothing is known against it.
const std::string& SetupProblem() { return Festival().problem(); }

const std::vector<std::string>& StoppedIn() { return Festival().stopped_in(); }

std::string SetupFile() {
    std::string path = LibraryDirectory();
    if (path.empty() || path.back() != '/') path += '/';
    return path + "init.scm";
}

// The setup file as messages name it: by the library directory's name as given.
std::string SetupName() { return ShownPath(SetupFile()); }

}  // namespace

std::string NamesAFile(const std::string& refusal) {
    return "Festival setup " + SetupName() + " names a file it cannot use: " + refusal;
}

std::string StaysUnavailable(const std::string& problem, const std::string& file) {
    return problem + "; English stays unavailable in this process: Festival stopped part-way " +
           "through " + ShownPath(file) + " and cannot be started again";
}

std::string StaysUnavailable(const std::string& problem) {
    const std::vector<std::string>& files = StoppedIn();
    return StaysUnavailable(problem, files.empty() ? SetupFile() : files.back());
}

namespace {

// A cause that an error which stopped Festival part-way through `files` (outermost first) leaves
// to be found, as a refusal naming a file, and whether that file is the setup file.
struct StopCause {
    std::string refusal;
    bool setup_file;
};

// The innermost of `files` that Festival's reader met the end of inside an expression, a file that
// ended before it provided its name, or a file whose function uses the name the error found
// unbound; nothing when none of these.
std::optional<StopCause> FoundCause(const std::vector<std::string>& files) {
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        std::string unread;
        const std::optional<std::string> bytes = ReadFestivalText(file->c_str(), &unread);
        if (!bytes || !EndsInsideExpression(*bytes)) continue;
        return StopCause{ResourceRefusal(*file, kEndsInsideExpression), *file == SetupFile()};
    }
    // A file that ended early between two expressions read without an error: the error came in
    // a file read after it, for what it lacked.
    if (!Festival().unprovided().empty()) return StopCause{Festival().unprovided(), false};
    // A name the error found unbound, in a function that a file read before defined; a file cut
    // short at an earlier reading is where it was to be defined.
    const LISP object = siod_get_lval("errobj", nullptr);
    if (object != NIL && SYMBOLP(object) && symbol_boundp(object, NIL) == NIL) {
        if (std::string cut_short = CutShortFiles(); !cut_short.empty()) {
            return StopCause{std::move(cut_short), false};
        }
    }
    if (auto use = UndefinedUse(object)) return StopCause{*use, false};
    return std::nullopt;
}

// Why Festival stopped with an error while it read files (FoundCause), or else `otherwise`.
std::string StoppedReason(const std::string& otherwise) {
    const std::optional<StopCause> cause = FoundCause(StoppedIn());
    if (!cause) return otherwise;
    return cause->setup_file ? cause->refusal : NamesAFile(cause->refusal);
}

}  // namespace

std::string WhyStoppedIn(const std::vector<std::string>& files, const std::string& message) {
    if (std::optional<StopCause> cause = FoundCause(files)) return std::move(cause->refusal);
    // Festival's own error for a name that nothing binds leaves the name as the error's object.
    const LISP object = siod_get_lval("errobj", nullptr);
    if (message.empty() && object != NIL && SYMBOLP(object) && symbol_boundp(object, NIL) == NIL) {
        return ResourceRefusal(files.back(),
                               std::string("uses ") + PNAME(object) + ", which is not defined");
    }
    return ResourceRefusal(files.back(), message.empty()
                                             ? "stops Festival with an error of its own, said above"
                                             : "stops Festival with an error (" + message + ")");
}

namespace {

// Keeps `problem` for the process when Festival stopped part-way through a file; returns it.
std::string KeepWhenPartMade(const std::string& problem) {
    if (StoppedIn().empty()) return problem;
    Festival().StoppedPartWay(StaysUnavailable(StoppedReason(problem)));
    return SetupProblem();
}

// A text that has Festival read every file its English setup needs: digits and a time (the token
// rules), punctuation and words (the lexicon, parts of speech and break n-grams) and a word
// that no lexicon holds (the letter-to-sound rules).
constexpr char kProbeText[] = "The kelpie read 12 words, at 3:45.";

// Festival sends its debug output to /dev/null through a stream and a file that it opens for
// them, whose descriptors every child process of the host would inherit: the stream is one that
// discards without a file, and the file's descriptor is closed on exec.
void QuietDebugOutput() {
    static std::ostream* const discard = new std::ostream(nullptr);
    if (cdebug != discard) {
        delete cdebug;
        cdebug = discard;
    }
    if (stddebug != nullptr) ::fcntl(::fileno(stddebug), F_SETFD, FD_CLOEXEC);
}

// The setup is loaded after this, once the file functions check what they open.
void StartInterpreter(void* context) {
    ::festival_initialize(0, *static_cast<const int*>(context));
    QuietDebugOutput();
    InstallFileChecks();
    StartLexiconMemo();
    StartNativeTokenRules();
    gc_protect(&g_last_utterances);
    DefineCheckedRequire();
    StartTokenTrap();
    FollowTokenRules();
}

// Festival's loading of its setup file, as its default files, from the text in `context`, which
// it releases.
void LoadSetup(void* context) {
    ReadSchemeFile(SetupFile().c_str(), static_cast<std::string*>(context), false);
    FollowTokenRules();
}

// The setup file's text as Festival is given it, without byte-order marks; nothing, with why it
// cannot be given to Festival in `problem`, when it cannot.
std::optional<std::string> SetupText(std::string* problem) {
    // Festival would wait for ever on a FIFO and read a device without end.
    const std::string setup = SetupFile();
    std::string refusal;
    errno = 0;
    if (std::optional<std::string> bytes = ReadHeldFirst(setup, kMaxFestivalFileBytes, &refusal)) {
        std::string text = WithoutByteOrderMarks(std::move(*bytes));
        // A setup of nothing would leave Festival without select_language: its first use would
        // fail with Festival's error for the missing name rather than the file's.
        if (text.find_first_not_of(" \t\r\n\f\v") != std::string::npos) return text;
        *problem =
            ResourceRefusal(setup, text.empty() ? "is empty" : "holds nothing but blank lines");
        return std::nullopt;
    }
    *problem = !refusal.empty() ? refusal : ResourceRefusal(setup, OpenFailureReason(setup, errno));
    return std::nullopt;
}

// Has Festival load its setup file, or sets SetupProblem. False when the file cannot be opened,
// which leaves nothing made: the next selection tries it again.
bool LoadSetupFile() {
    std::string problem;
    std::optional<std::string> text = SetupText(&problem);
    if (!text) {
        Festival().SetupCannotBeGiven(std::move(problem));
        return false;
    }
    Festival().Ready();
    ForgetFestivalFileProblem();
    // An error in the setup's files leaves the interpreter as far as it got.
    Festival().set_loading_setup(true);
    const bool loaded = RunTrapped(LoadSetup, new std::string(std::move(*text)));
    Festival().set_loading_setup(false);
    if (!loaded && SetupProblem().empty()) {
        // A file that a loader refused (an n-gram that does not read) is the reason.
        const std::string failure = LastFestivalFileProblem().empty()
                                        ? "Festival setup " + SetupName() + " failed to load"
                                        : NamesAFile(LastFestivalFileProblem());
        Festival().StoppedPartWay(StaysUnavailable(StoppedReason(failure)));
    }
    return true;
}

}  // namespace

int festival_mutex_lock() { return pthread_mutex_lock(&g_festival_mutex); }

int festival_mutex_unlock() { return pthread_mutex_unlock(&g_festival_mutex); }

namespace {

// Has Festival read each of `files` again, through the setup's load (the checked one), and then
// forgets what was kept of readings made with the old definitions. False when Festival stopped
// part-way through one.
bool ReadAgain(const std::vector<std::string>& files) {
    bool read = true;
    for (const std::string& file : files) {
        read = RunTrapped(
            [](void* path) {
                leval(cons(rintern("load"),
                           cons(strintern(static_cast<const std::string*>(path)->c_str()), NIL)),
                      NIL);
            },
            const_cast<std::string*>(&file));
        if (!read) break;
    }
    FollowTokenRules();
    MemoClearLexicon();
    frontend_forget_readings();
    g_setup_generation.fetch_add(1);
    return read;
}

// Call under the lock: engines on two threads may start at once.
void Start(int load_init_files, int heap_size) {
    if (Festival().started()) {
        PrintErrLine("festival_initialize() called more than once");
        return;
    }
    // Debian's Festival reads "init.scm" and its load path from the data directory: both name
    // the one directory of the setup.
    ::festival_libdir = LibraryDirectory().c_str();
    ::festival_datadir = LibraryDirectory().c_str();
    if (!RunTrapped(StartInterpreter, &heap_size)) {
        // Its file functions may not check what they open yet: no setup is given to it.
        Festival().InterpreterFailed(
            "Festival cannot be started: its interpreter stopped with an error");
        PrintErrLine(SetupProblem());
        return;
    }
    if (load_init_files == 0) {
        Festival().Ready();
    } else if (!LoadSetupFile()) {
        PrintErrLine(SetupProblem());
    }
}

}  // namespace

void festival_initialize(int load_init_files, int heap_size) {
    FestivalLock lock;
    Start(load_init_files, heap_size);
}

int festival_initialize_bylibdir(int load_init_files, int heap_size, const char* libdir) {
    if (libdir == nullptr) return -1;
    FestivalLock lock;
    // Festival's globals point into the kept text from the start on.
    if (!Festival().started()) {
        if (std::optional<std::string> refusal = HoldLibraryDirectory(libdir, libdir)) {
            PrintErrLine(*refusal);
            return 0;
        }
    }
    Start(load_init_files, heap_size);
    return 0;
}

bool festival_start_once(int load_init_files, int heap_size, const char* libdir,
                         const char* shown_libdir, std::string* refusal) {
    if (libdir == nullptr) return false;
    FestivalLock lock;
    if (Festival().started()) return false;
    if (std::optional<std::string> why =
            HoldLibraryDirectory(libdir, shown_libdir != nullptr ? shown_libdir : libdir)) {
        if (refusal != nullptr) *refusal = std::move(*why);
        return false;
    }
    Start(load_init_files, heap_size);
    return true;
}

bool festival_started() {
    FestivalLock lock;
    return Festival().started();
}

namespace {

// FestivalLanguageProblem after the start and the setup file, under the lock; once more after
// Festival has read again a file it had read before it was mended, when `may_read_again`.
std::optional<std::string> SelectionProblem(const char* language, bool may_read_again) {
    // Made out here: an error jumps over the destructors of the trapped call's frames.
    EST_String name(language);
    ForgetFestivalFileProblem();
    const bool selected =
        RunTrapped([](void* name) { festival_init_lang(*static_cast<EST_String*>(name)); }, &name);
    if (!SetupProblem().empty()) return SetupProblem();
    if (!selected) {
        return KeepWhenPartMade("Festival setup " + SetupName() + " cannot select " +
                                std::string(language));
    }
    // The modules' n-grams are checked before any text: an order or a word that a module cannot
    // use may crash Festival rather than fail the text.
    bool found_all = true;
    if (std::optional<std::string> problem = NgramUseProblem(&found_all)) {
        return KeepWhenPartMade(NamesAFile(*problem));
    }
    if (!found_all) {
        if (!SetupProblem().empty()) return SetupProblem();
        return KeepWhenPartMade(LastFestivalFileProblem().empty()
                                    ? "Festival setup " + SetupName() +
                                          " cannot load the n-grams of " + language
                                    : NamesAFile(LastFestivalFileProblem()));
    }
    // A function that the token rules call and that is not defined fails only the tokens that
    // reach it, which the short text below may not have. The rules change only with Scheme
    // evaluated from outside: a language whose rules passed is not walked again until then.
    static auto* walked = new std::vector<std::string>();
    static uint64_t walked_generation = 0;
    if (walked_generation != g_setup_generation.load()) {
        walked->clear();
        walked_generation = g_setup_generation.load();
    }
    if (std::find(walked->begin(), walked->end(), language) == walked->end()) {
        std::vector<std::string> changed;
        std::optional<std::string> undefined = UndefinedInTokenRules(&changed);
        // A file holding such a use that has changed since Festival read it may have been mended:
        // Festival reads it again, and the language is selected afresh with what it defines now.
        if (undefined && !changed.empty() && may_read_again) {
            if (!ReadAgain(changed)) {
                if (!SetupProblem().empty()) return SetupProblem();
                return KeepWhenPartMade("Festival setup " + SetupName() +
                                        " cannot analyse text in " + std::string(language));
            }
            return SelectionProblem(language, false);
        }
        if (undefined) {
            return KeepWhenPartMade("Festival setup " + SetupName() + " cannot analyse text in " +
                                    std::string(language) + ": " + *undefined);
        }
        walked->emplace_back(language);
    }
    // Festival reads some files only when a text first needs them (the break n-grams, the
    // lexicons' entries, the letter-to-sound rules): a text that needs them all makes it read them
    // now, so that one it cannot use fails the selection rather than every sentence after it. The
    // words are kept as any text's, so that a selection after a good one costs a lookup.
    // A token that the setup's rules fail on costs only itself, there as in any text: the setup
    // is used, and said at the selection to fail on such tokens.
    std::vector<FailedToken> left_out;
    const bool read = ReadWordsOf(kProbeText, language, &left_out) != nullptr;
    // A token for which Festival stopped part-way through a file (one that a rule loads when a
    // token first needs it) is the file's fault: the file fails the selection as it would have at
    // the start, and what Festival made of it stays part made.
    for (const FailedToken& token : left_out) {
        if (token.file.empty()) continue;
        Festival().StoppedPartWay(StaysUnavailable(NamesAFile(token.error), token.file));
        return SetupProblem();
    }
    if (read) {
        for (const FailedToken& token : left_out) {
            PrintErrLine("Festival setup " + SetupName() + " fails on the token \"" + token.name +
                         "\" in " + language + " (" +
                         (token.error.empty() ? std::string("an error of its own, said above")
                                              : token.error) +
                         "): a token it fails on is left out of its sentence, with a line");
        }
        return std::nullopt;
    }
    if (!SetupProblem().empty()) return SetupProblem();
    if (!LastFestivalFileProblem().empty()) {
        return KeepWhenPartMade(NamesAFile(LastFestivalFileProblem()));
    }
    std::string problem =
        "Festival setup " + SetupName() + " cannot analyse text in " + std::string(language);
    const char* separator = "; it went on without ";
    for (const MissingProbe& missing : MissingProbes()) {
        problem += separator + ShownPath(missing.path) + ", which " + missing.reason;
        separator = ", ";
    }
    return KeepWhenPartMade(problem);
}

}  // namespace

namespace {

// Once the file that stopped Festival part-way through another can be used, has Festival read
// that other file again from its start; false while it cannot, or when the reading fails again
// (the state then says why).
bool ReadStoppedFileAgain() {
    // Checked as the function that refused it checks it: a file still refused costs no reading.
    const std::string refused = Festival().refused();
    const bool ngram = Festival().refused_by() == "ngram.load";
    std::string reason;
    const std::optional<std::string> bytes = ngram ? ReadFestivalFile(refused.c_str(), &reason)
                                                   : ReadFestivalText(refused.c_str(), &reason);
    if (!bytes) return false;
    if (Festival().refused_by() == "lex.set.compile.file" && CompiledLexiconProblem(*bytes)) {
        return false;
    }
    NgramFile checked;
    if (ngram && ReadNgramFile(*bytes, &checked, nullptr).has_value()) return false;
    const std::string file = Festival().read_again();
    Festival().Ready();
    ForgetFestivalFileProblem();
    if (ReadAgain({file})) return true;
    // Stopped again, for the same file or another: said as a stop in any selection is.
    if (Festival().state() == StartUp::State::kReady) {
        Festival().StoppedPartWay(StaysUnavailable(StoppedReason(
            LastFestivalFileProblem().empty()
                ? "Festival setup " + SetupName() + " cannot read " + ShownPath(file) + " again"
                : NamesAFile(LastFestivalFileProblem()))));
    }
    return false;
}

std::optional<std::string> LanguageProblem(const char* language) {
    if (language == nullptr) return "no Festival language";
    FestivalLock lock;
    if (!Festival().started()) return "Festival is not started";
    // Only a setup file that was asked for and could not be given is loaded now.
    if (Festival().TryAgain()) LoadSetupFile();
    if (Festival().state() == StartUp::State::kFileToReadAgain && !ReadStoppedFileAgain()) {
        return SetupProblem();
    }
    if (!SetupProblem().empty()) return SetupProblem();
    return SelectionProblem(language, true);
}

}  // namespace

std::optional<std::string> FestivalLanguageProblem(const char* language) {
    std::optional<std::string> problem = LanguageProblem(language);
    // Festival's files are named as its directory was given, not through the descriptor held.
    if (problem) *problem = WithShownPaths(*problem);
    return problem;
}

std::size_t FilesBeingReadDepth() { return FilesBeingRead().size(); }

void ReadNoFurtherThan(std::size_t depth) {
    if (FilesBeingRead().size() > depth) FilesBeingRead().resize(depth);
}

}  // namespace festival_frontend
