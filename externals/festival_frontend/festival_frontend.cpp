#include "externals/festival_frontend/festival_frontend.h"

#include <fcntl.h>
#include <festival/festival.h>
#include <festival/text.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/lru_map.h"
#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"

// The Scheme interpreter's collector scans the C stack from `stack_start_ptr` to its current
// depth for references to its cells; its evaluator fails with "the currently assigned stack limit
// has been exceeded" when the stack reaches below `stack_limit_ptr`. The interpreter sets both
// once, on the thread that starts it, `stack_size` bytes apart.
extern char* stack_start_ptr;
extern char* stack_limit_ptr;
extern long stack_size;
// The interpreter's list of places known to the collector, newest first; its layout is checked
// (ProtectedListKnown) before it is walked.
struct ProtectedPlace {
    LISP* location;
    long length;
    ProtectedPlace* next;
};
extern ProtectedPlace* protected_registers;

// The library's utterance modules that the entry point runs.
LISP FT_Token_POS_Utt(LISP utt);
LISP FT_English_Token_Utt(LISP utt);
LISP FT_Classic_POS_Utt(LISP utt);
LISP FT_Classic_Word_Utt(LISP utt);
LISP FT_Intonation_Tree_Utt(LISP utt);
// Loads "init.scm" from the library directory; festival_initialize calls it when asked to.
void festival_load_default_files();

namespace festival_frontend {

namespace {

pthread_mutex_t g_festival_mutex = PTHREAD_MUTEX_INITIALIZER;

// The library directory, kept for the process: the library's globals point into it.
std::string& LibraryDirectory() {
    static std::string* directory = new std::string("/projects/festival/lib/");
    return *directory;
}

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
        if (state_ != State::kUnusable && state_ != State::kInterpreterFailed) {
            Enter(State::kUnusable, problem);
        }
    }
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
    // two expressions, and a file read after it may fail for what it lacks. The first is kept.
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
    // The outermost trap starts with none of either.
    void StartReading() {
        files_.clear();
        stopped_in_.clear();
    }

  private:
    void Enter(State state, std::string problem) {
        state_ = state;
        problem_ = std::move(problem);
    }

    State state_ = State::kNotStarted;
    std::string problem_;
    std::vector<std::string> files_;
    std::vector<std::string> stopped_in_;
    std::string unprovided_;
    std::string last_read_;
    std::size_t files_read_ = 0;
};

StartUp& Festival() {
    static auto* start_up = new StartUp();
    return *start_up;
}

// Why Festival cannot analyse English now; empty when nothing is known against it.
const std::string& SetupProblem() { return Festival().problem(); }

std::vector<std::string>& FilesBeingRead() { return Festival().files_being_read(); }

const std::vector<std::string>& StoppedIn() { return Festival().stopped_in(); }

int g_trap_depth = 0;

// The reason of the last file refused to Festival; see LastFestivalFileProblem.
std::string& FileProblem() {
    static std::string* problem = new std::string();
    return *problem;
}

// The files that the setup's probe_file found missing, each with why it cannot be opened. A setup
// may go on without such a file (pos.scm makes no part-of-speech lexicon without its own) and fail
// only on text; the failure then names them. Festival's require probes for its file along the
// load path and, finding none, loads the bare name: its refusal names the file probed instead.
struct MissingProbe {
    std::string path;
    std::string reason;
};

std::vector<MissingProbe>& MissingProbes() {
    static auto* missing = new std::vector<MissingProbe>();
    return *missing;
}

// The probe that missing `path` (a name without a directory) stands for, as a file problem.
std::optional<std::string> ProbedInstead(const std::string& path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    for (const MissingProbe& probe : MissingProbes()) {
        if (probe.path.size() > path.size() &&
            probe.path.compare(probe.path.size() - path.size(), path.size(), path) == 0 &&
            probe.path[probe.path.size() - path.size() - 1] == '/') {
            return ResourceRefusal(probe.path, probe.reason);
        }
    }
    return std::nullopt;
}

std::string SetupFile() {
    std::string path = LibraryDirectory();
    if (path.empty() || path.back() != '/') path += '/';
    return path + "init.scm";
}

std::string NamesAFile(const std::string& refusal) {
    return "Festival setup " + SetupFile() + " names a file it cannot use: " + refusal;
}

// `problem` once Festival has stopped part-way through a file: what it made of the file stays
// part made, and only a new process could start Festival afresh.
std::string StaysUnavailable(const std::string& problem) {
    const std::vector<std::string>& files = StoppedIn();
    return problem + "; English stays unavailable in this process: Festival stopped part-way " +
           "through " + (files.empty() ? SetupFile() : files.back()) +
           " and cannot be started again";
}

// Why Festival stopped with an error while it read files: the innermost of them that its reader
// met the end of inside an expression, or else `otherwise`.
std::string StoppedReason(const std::string& otherwise) {
    const std::vector<std::string>& files = StoppedIn();
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        std::string unread;
        const std::optional<std::string> bytes = ReadFestivalFile(file->c_str(), &unread);
        if (!bytes || !EndsInsideExpression(*bytes)) continue;
        const std::string refusal = ResourceRefusal(*file, kEndsInsideExpression);
        return *file == SetupFile() ? refusal : NamesAFile(refusal);
    }
    // A file that ended early between two expressions read without an error: the error came in
    // a file read after it, for what it lacked.
    if (!Festival().unprovided().empty()) return NamesAFile(Festival().unprovided());
    return otherwise;
}

// Keeps `problem` for the process when Festival stopped part-way through a file; returns it.
std::string KeepWhenPartMade(const std::string& problem) {
    if (StoppedIn().empty()) return problem;
    Festival().StoppedPartWay(StaysUnavailable(StoppedReason(problem)));
    return SetupProblem();
}

// The utterances of the last call, reachable from the interpreter's roots until the next call,
// so that a collection while the caller reads them cannot take them.
LISP g_last_utterances = NIL;

// Empties the utterances of the last call. The interpreter frees an utterance only when its
// collector runs, which is when its whole heap of cells is used up: hundreds or thousands of
// calls later. Emptied, each waits as a shell of a few bytes instead of all its items.
void ReleaseLastUtterances() {
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) utterance(car(l))->clear();
    g_last_utterances = NIL;
}

// The lowest address that the calling thread's stack may reach with room to spare for the C
// frames between two of the evaluator's checks; null when the thread's stack is not known.
// The lowest address of the calling thread's stack, and its size; null when unknown.
std::pair<char*, std::size_t> ThreadStack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {nullptr, 0};
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? std::make_pair(static_cast<char*>(low), size) : std::make_pair(nullptr, 0);
}

char* ThreadStackFloor() {
    constexpr std::uintptr_t kSpare = 64 << 10;
    const auto [low, size] = ThreadStack();
    return low != nullptr && size > kSpare ? low + kSpare : nullptr;
}

// The evaluator's stack limit for a call whose frame is at `top` on the calling thread: the
// interpreter's stack size below it, but not past the thread's own stack.
char* StackLimitBelow(char* top) {
    thread_local char* const floor = ThreadStackFloor();
    const auto top_address = reinterpret_cast<std::uintptr_t>(top);
    const auto size = static_cast<std::uintptr_t>(stack_size > 0 ? stack_size : 0);
    std::uintptr_t limit = top_address > size ? top_address - size : 0;
    const auto floor_address = reinterpret_cast<std::uintptr_t>(floor);
    if (floor != nullptr && floor_address < top_address && limit < floor_address) {
        limit = floor_address;
    }
    return reinterpret_cast<char*>(limit);
}

void IgnoreToken(EST_Item*) {}

// Festival's token characters, with the setup's own where it binds them.
void SetTokenCharacters(EST_TokenStream& stream) {
    stream.set_SingleCharSymbols(EST_Token_Default_SingleCharSymbols);
    stream.set_PunctuationSymbols(EST_Token_Default_PunctuationSymbols);
    stream.set_PrePunctuationSymbols(EST_Token_Default_PrePunctuationSymbols);
    const LISP whitespace = siod_get_lval("token.whitespace", nullptr);
    stream.set_WhiteSpaceChars(whitespace == NIL ? EST_Token_Default_WhiteSpaceChars
                                                 : EST_String(get_c_string(whitespace)));
    const LISP punctuation = siod_get_lval("token.punctuation", nullptr);
    if (punctuation != NIL) stream.set_PunctuationSymbols(get_c_string(punctuation));
    const LISP prepunctuation = siod_get_lval("token.prepunctuation", nullptr);
    if (prepunctuation != NIL) stream.set_PrePunctuationSymbols(get_c_string(prepunctuation));
    const LISP single = siod_get_lval("token.singlecharsymbols", nullptr);
    if (single != NIL) stream.set_SingleCharSymbols(get_c_string(single));
}

// The whole of an open stream as a list of Token utterances (at most one); closes the stream.
LISP ReadTokenUtterances(EST_TokenStream& stream) {
    SetTokenCharacters(stream);
    const LISP eou_tree = siod_get_lval("eou_tree", "No end of utterance tree set");
    const LISP utts =
        tts_chunk_stream_multi_utt(stream, IgnoreToken, collect_token_utts, eou_tree, NIL);
    stream.close();
    return utts;
}

struct ProcessRequest {
    const char* text;
    const char* language;
    frontend_utt_node* head;
};

// The modules from the tokens to the words (syllables and phones), after the token part of
// speech.
LISP AnalyseWords(LISP utt) {
    utt = FT_English_Token_Utt(utt);
    utt = FT_Classic_POS_Utt(utt);
    utt = FT_Classic_Phrasify_Utt(utt);
    return FT_Classic_Word_Utt(utt);
}

// The same and the accents.
LISP AnalyseTokens(LISP utt) { return FT_Intonation_Tree_Utt(AnalyseWords(utt)); }

void ProcessString(void* context) {
    auto* request = static_cast<ProcessRequest*>(context);
    ReleaseLastUtterances();
    festival_init_lang(request->language);
    g_last_utterances = tts_string_raw(request->text);
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) {
        const LISP utt = AnalyseTokens(FT_Token_POS_Utt(car(l)));
        auto* node = static_cast<frontend_utt_node*>(std::malloc(sizeof(frontend_utt_node)));
        if (node == nullptr) continue;
        node->utterance = utterance(utt);
        node->next = request->head;
        request->head = node;
    }
}

struct ReadRequest {
    const char* text;
    const char* language;
    std::vector<FestivalWord>* words;
    bool any;
};

// A feature of the words read, with its value when unset; made once, not at every word.
struct WordFeature {
    EST_String name;
    EST_Val otherwise;
};

const WordFeature& PosFeature() {
    static const auto* feature = new WordFeature{"pos", EST_Val("")};
    return *feature;
}

const WordFeature& BreakFeature() {
    static const auto* feature = new WordFeature{"pbreak", EST_Val("")};
    return *feature;
}

const WordFeature& StressFeature() {
    static const auto* feature = new WordFeature{"stress", EST_Val("0")};
    return *feature;
}

std::string Feature(EST_Item* item, const WordFeature& feature) {
    return static_cast<const char*>(item->f(feature.name, feature.otherwise).string());
}

// Raised by every evaluation from outside; read without the lock by those who keep readings.
std::atomic<uint64_t> g_setup_generation{0};

// The guessed part of speech ("gpos") of the words read, by name: Festival finds it by searching
// the lists of guess_pos for the word's name, which costs as much as the rest of its reading.
// The answer depends on the name and that list only, so it is kept while the list and the setup
// stay the ones it was found with.
class GuessedPos {
  public:
    // Call before the words of an utterance.
    void Follow() {
        const LISP list = siod_get_lval("guess_pos", nullptr);
        const uint64_t generation = g_setup_generation.load();
        if (list == list_ && generation == generation_ && kept_.size() < kMaxNames) return;
        kept_.clear();
        list_ = list;
        generation_ = generation;
    }

    std::string Of(EST_Item* item, const std::string& name) {
        const auto found = kept_.find(name);
        if (found != kept_.end()) return found->second;
        std::string pos = static_cast<const char*>(ffeature(item, "gpos").string());
        kept_.emplace(name, pos);
        return pos;
    }

    // The list found with stays the collector's, so that no other takes its place.
    void Protect() { gc_protect(&list_); }

  private:
    static constexpr std::size_t kMaxNames = 1 << 16;
    std::unordered_map<std::string, std::string> kept_;
    LISP list_ = NIL;
    uint64_t generation_ = 0;
};

GuessedPos& Guessed() {
    static auto* guessed = [] {
        auto* made = new GuessedPos();
        made->Protect();
        return made;
    }();
    return *guessed;
}

void AppendWords(EST_Utterance* utt, std::vector<FestivalWord>* words) {
    GuessedPos& guessed = Guessed();
    guessed.Follow();
    std::size_t count = words->size();
    for (EST_Item* item = utt->relation("Word")->head(); item != nullptr; item = inext(item)) {
        ++count;
    }
    words->reserve(count);
    for (EST_Item* item = utt->relation("Word")->head(); item != nullptr; item = inext(item)) {
        FestivalWord word;
        word.name = static_cast<const char*>(item->name());
        word.pos = Feature(item, PosFeature());
        word.gpos = guessed.Of(item, word.name);
        word.pbreak = Feature(item, BreakFeature());
        for (EST_Item* s = daughter1(item, "SylStructure"); s != nullptr; s = inext(s)) {
            FestivalSyllable syllable;
            syllable.stress = Feature(s, StressFeature());
            for (EST_Item* p = daughter1(s); p != nullptr; p = inext(p)) {
                syllable.phones.emplace_back(static_cast<const char*>(p->name()));
            }
            word.syllables.push_back(std::move(syllable));
        }
        words->push_back(std::move(word));
    }
}

void ReadWords(void* context) {
    auto* request = static_cast<ReadRequest*>(context);
    ReleaseLastUtterances();
    festival_init_lang(request->language);
    g_last_utterances = tts_string_raw(request->text);
    // Newest utterance first, as frontend_process_string lists them.
    std::vector<LISP> utterances;
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) {
        utterances.push_back(AnalyseWords(FT_Token_POS_Utt(car(l))));
    }
    for (auto u = utterances.rbegin(); u != utterances.rend(); ++u) {
        AppendWords(utterance(*u), request->words);
        request->any = true;
    }
    ReleaseLastUtterances();
}

// A text that has Festival read every file its English setup needs: digits and a time (the token
// rules), punctuation and words (the lexicon, parts of speech and break n-grams) and a word
// that no lexicon holds (the letter-to-sound rules).
constexpr char kProbeText[] = "The kelpie read 12 words, at 3:45.";

// The words of short texts already read, keyed by the language and the text.
using KeptWords = std::shared_ptr<const std::vector<FestivalWord>>;

LruMap<KeptWords>& Readings() {
    static auto* readings = new LruMap<KeptWords>(kReadingCapacity, kReadingMemoryBytes);
    return *readings;
}

// What a kept text takes: its key (kept twice, in the list and the index), the entry's nodes and
// the words with their heap blocks, each with malloc's own word or two. A string's bytes count
// only where they do not fit in the string itself.
std::size_t KeptBytes(const std::string& key, const std::vector<FestivalWord>& words) {
    constexpr std::size_t kBlock = 16;
    constexpr std::size_t kNodes = 160;
    const auto text = [](const std::string& s) {
        return s.capacity() > 15 ? s.capacity() + 1 + kBlock : std::size_t{0};
    };
    const auto array = [](const auto& v) {
        return v.capacity() == 0 ? std::size_t{0} : v.capacity() * sizeof(v[0]) + kBlock;
    };
    std::size_t bytes = kNodes + array(words) + 2 * text(key);
    for (const FestivalWord& word : words) {
        bytes += text(word.name) + text(word.pos) + text(word.gpos) + text(word.pbreak) +
                 array(word.syllables);
        for (const FestivalSyllable& syllable : word.syllables) {
            bytes += text(syllable.stress) + array(syllable.phones);
            for (const std::string& phone : syllable.phones) bytes += text(phone);
        }
    }
    return bytes;
}

// The setup's functions that open a file by name: its Scheme name, its kind of function and which
// argument is the file. Each is turned into a check of that file by the checked open followed by
// Festival's own function. The function's cell itself is changed, not its binding: a new
// binding would leave the old documentation string to the collector, which would free the
// library's static text.
struct FileFunction {
    const char* name;
    long type;
    int path_argument;
    // The file is read here, through the checked open, and Festival reads these bytes.
    bool kept;
    // Festival evaluates the file's Scheme as it reads it.
    bool evaluated;
    LISP (*original1)(LISP);
    LISP (*original2)(LISP, LISP);
};

FileFunction g_file_functions[] = {
    {"load", tc_subr_2, 0, false, true, nullptr, nullptr},
    {"lex.set.compile.file", tc_subr_1, 0, true, false, nullptr, nullptr},
    {"ngram.load", tc_subr_2, 1, false, false, nullptr, nullptr},
};

bool Named(LISP path) { return path != NIL && (STRINGP(path) || SYMBOLP(path)); }

// A Festival error, after the reason on standard error, when the file `path` names is one that
// Festival cannot be given (FestivalFileProblem). When Festival was part-way through a file, the
// setup is not used again for any language: what it was making (a lexicon without its entries)
// would be half made. Otherwise the next selection tries again.
void CheckNamedFile(const FileFunction& function, LISP path) {
    if (!Named(path)) return;
    bool refused = false;
    {
        // Gone before the error jumps past this frame.
        std::string refusal;
        refused = function.kept ? KeepFileForFestival(get_c_string(path), function.name, &refusal)
                                : FileRefused(get_c_string(path), function.name, &refusal);
        if (refused) {
            if (std::optional<std::string> probed = ProbedInstead(get_c_string(path))) {
                refusal = std::move(*probed);
                PrintErrLine(std::string(function.name) + ": " + refusal);
            }
            if (FilesBeingRead().empty()) {
                Festival().FileRefusedUnread(NamesAFile(refusal));
            } else {
                // The error below stops Festival here.
                Festival().NoteStopped();
                Festival().StoppedPartWay(StaysUnavailable(NamesAFile(refusal)));
            }
        }
    }
    if (refused) festival_error();
}

template <int I>
LISP CheckedSubr1(LISP a) {
    CheckNamedFile(g_file_functions[I], a);
    return g_file_functions[I].original1(a);
}

// The setup's `require`, which loads NAME.scm unless NAME is among those `provided`, and which
// each of Festival's files ends by providing; and the front end's function in its place.
LISP g_require = NIL;
LISP g_checked_require = NIL;

bool Provided(const std::string& name) {
    for (LISP l = siod_get_lval("provided", nullptr); CONSP(l); l = cdr(l)) {
        if (Named(car(l)) && name == get_c_string(car(l))) return true;
    }
    return false;
}

// The setup's `require`; a file it reads to its end that does not provide its name is noted.
LISP CheckedRequire(LISP name) {
    const std::size_t before = Festival().files_read();
    const LISP result = apply(g_require, cons(name, NIL));
    if (Named(name) && Festival().files_read() != before) {
        std::string base = get_c_string(name);
        base = base.substr(base.find_last_of('/') + 1);
        if (!Provided(base)) Festival().ReadWithoutProviding(Festival().last_read(), base);
    }
    return result;
}

// Puts CheckedRequire in place of the setup's `require` once a file it read has defined one.
void FollowRequire() {
    const LISP symbol = rintern("require");
    if (symbol_boundp(symbol, NIL) == NIL) return;
    const LISP current = VCELL(symbol);
    if (current == g_checked_require || current == NIL || TYPE(current) != tc_closure) return;
    g_require = current;
    VCELL(symbol) = g_checked_require;
}

// The lowest descriptor not open: the one that a file opened next gets.
int LowestFreeDescriptor() {
    int descriptor = 0;
    while (::fcntl(descriptor, F_GETFD) != -1) ++descriptor;
    return descriptor;
}

// Closes `descriptor` when it is open on the file `path`: Festival's reader of a file that an
// error jumps out of never closes it.
void CloseLeftOpen(int descriptor, const char* path) {
    struct stat open_file {};
    struct stat named {};
    if (::fstat(descriptor, &open_file) == 0 && ::stat(path, &named) == 0 &&
        open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino) {
        ::close(descriptor);
    }
}

// Festival's `function` reading and evaluating the Scheme of `path`, noted as a file being read.
// An error in it goes on to the trap around, which finds the file still noted; one caught inside
// leaves files noted that it read no further, which go when this file is read to its end.
LISP ReadSchemeFile(const FileFunction& function, LISP a, LISP b, const char* path) {
    const std::size_t depth = FilesBeingRead().size();
    FilesBeingRead().emplace_back(path);
    const volatile int descriptor = LowestFreeDescriptor();
    jmp_buf trap;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    est_errjmp = &trap;
    errjmp_ok = 1;
    if (setjmp(trap) == 0) {
        const LISP result = function.original2(a, b);
        est_errjmp = outer;
        errjmp_ok = outer_ok;
        FilesBeingRead().resize(depth);
        Festival().ReadToEnd(path);
        FollowRequire();
        return result;
    }
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    Festival().NoteStopped();
    CloseLeftOpen(descriptor, path);
    festival_error();
    return NIL;
}

template <int I>
LISP CheckedSubr2(LISP a, LISP b) {
    const FileFunction& function = g_file_functions[I];
    const LISP path = function.path_argument == 0 ? a : b;
    CheckNamedFile(function, path);
    if (!function.evaluated || !Named(path)) return function.original2(a, b);
    return ReadSchemeFile(function, a, b, get_c_string(path));
}

template <int I>
void CheckFileFunction() {
    FileFunction& function = g_file_functions[I];
    const LISP cell = siod_get_lval(function.name, nullptr);
    // A Festival whose function has another form keeps its own.
    if (cell == NIL || TYPE(cell) != function.type) return;
    if (function.type == tc_subr_1) {
        function.original1 = cell->storage_as.subr1.f;
        cell->storage_as.subr1.f = CheckedSubr1<I>;
    } else {
        function.original2 = cell->storage_as.subr2.f;
        cell->storage_as.subr2.f = CheckedSubr2<I>;
    }
}

template <std::size_t... I>
void CheckFileFunctions(std::index_sequence<I...>) {
    (CheckFileFunction<static_cast<int>(I)>(), ...);
}

// Few setups probe for many files; past this many, the rest are not noted.
constexpr std::size_t kMaxMissingProbes = 16;

LISP (*g_probe_file)(LISP) = nullptr;

LISP NotingProbeFile(LISP path) {
    const LISP found = g_probe_file(path);
    if (found == NIL && path != NIL && (STRINGP(path) || SYMBOLP(path))) {
        MissingProbe missing{get_c_string(path), ""};
        // Why it cannot be opened, as the open says (missing, a dangling link, a loop).
        const int descriptor = ::open(missing.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            ::close(descriptor);
            return found;
        }
        missing.reason = OpenFailureReason(missing.path, errno);
        std::vector<MissingProbe>& probes = MissingProbes();
        const bool known = std::any_of(probes.begin(), probes.end(), [&](const MissingProbe& p) {
            return p.path == missing.path;
        });
        if (!known && probes.size() < kMaxMissingProbes) probes.push_back(std::move(missing));
    }
    return found;
}

void NoteMissingProbes() {
    const LISP cell = siod_get_lval("probe_file", nullptr);
    if (cell == NIL || TYPE(cell) != tc_subr_1) return;
    g_probe_file = cell->storage_as.subr1.f;
    cell->storage_as.subr1.f = NotingProbeFile;
}

// The setup is loaded after this, once the file functions check what they open.
void StartInterpreter(void* context) {
    ::festival_initialize(0, *static_cast<const int*>(context));
    CheckFileFunctions(std::make_index_sequence<std::size(g_file_functions)>());
    NoteMissingProbes();
    StartLexiconMemo();
    StartNativeTokenRules();
    gc_protect(&g_last_utterances);
    init_subr_1("kelpie_require", CheckedRequire,
                "(kelpie_require NAME)\n"
                "The setup's require, noting a file it reads that does not provide NAME.");
    g_checked_require = siod_get_lval("kelpie_require", nullptr);
    gc_protect(&g_require);
    FollowTokenRules();
}

void LoadSetup(void*) {
    FilesBeingRead().push_back(SetupFile());
    festival_load_default_files();
    FilesBeingRead().pop_back();
    FollowTokenRules();
}

// Why the setup file cannot be given to Festival; nothing when it can.
std::optional<std::string> SetupFileProblem() {
    // Festival would wait for ever on a FIFO and read a device without end.
    const std::string setup = SetupFile();
    std::string refusal;
    errno = 0;
    if (OpenResourceFile(setup, kMaxFestivalFileBytes, &refusal)) return std::nullopt;
    if (!refusal.empty()) return refusal;
    return "Festival setup " + setup + " cannot be opened: " + std::strerror(errno);
}

// Has Festival load its setup file, or sets SetupProblem. False when the file cannot be opened,
// which leaves nothing made: the next selection tries it again.
bool LoadSetupFile() {
    if (std::optional<std::string> problem = SetupFileProblem()) {
        Festival().SetupCannotBeGiven(std::move(*problem));
        return false;
    }
    Festival().Ready();
    ForgetFestivalFileProblem();
    // An error in the setup's files leaves the interpreter as far as it got.
    if (!RunTrapped(LoadSetup, nullptr) && SetupProblem().empty()) {
        // A file that a loader refused (an n-gram that does not read) is the reason.
        const std::string failure = LastFestivalFileProblem().empty()
                                        ? "Festival setup " + SetupFile() + " failed to load"
                                        : NamesAFile(LastFestivalFileProblem());
        Festival().StoppedPartWay(StaysUnavailable(StoppedReason(failure)));
    }
    return true;
}

}  // namespace

int festival_mutex_lock() { return pthread_mutex_lock(&g_festival_mutex); }

int festival_mutex_unlock() { return pthread_mutex_unlock(&g_festival_mutex); }

namespace {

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
    if (!Festival().started()) LibraryDirectory() = libdir;
    Start(load_init_files, heap_size);
    return 0;
}

bool festival_started() {
    FestivalLock lock;
    return Festival().started();
}

std::optional<std::string> FestivalLanguageProblem(const char* language) {
    if (language == nullptr) return "no Festival language";
    FestivalLock lock;
    if (!Festival().started()) return "Festival is not started";
    // Only a setup file that was asked for and could not be given is loaded now.
    if (Festival().TryAgain()) LoadSetupFile();
    if (!SetupProblem().empty()) return SetupProblem();
    // Made out here: an error jumps over the destructors of the trapped call's frames.
    EST_String name(language);
    ForgetFestivalFileProblem();
    const bool selected =
        RunTrapped([](void* name) { festival_init_lang(*static_cast<EST_String*>(name)); }, &name);
    if (!SetupProblem().empty()) return SetupProblem();
    if (!selected) {
        return KeepWhenPartMade("Festival setup " + SetupFile() + " cannot select " +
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
                                    ? "Festival setup " + SetupFile() +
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
        if (std::optional<std::string> undefined = UndefinedInTokenRules()) {
            return KeepWhenPartMade("Festival setup " + SetupFile() + " cannot analyse text in " +
                                    std::string(language) + ": " + *undefined);
        }
        walked->emplace_back(language);
    }
    // Festival reads some files only when a text first needs them (the break n-grams, the
    // lexicons' entries, the letter-to-sound rules): a text that needs them all makes it read them
    // now, so that one it cannot use fails the selection rather than every sentence after it. The
    // words are kept as any text's, so that a selection after a good one costs a lookup.
    if (frontend_read_words(kProbeText, language) != nullptr) return std::nullopt;
    if (!SetupProblem().empty()) return SetupProblem();
    if (!LastFestivalFileProblem().empty()) {
        return KeepWhenPartMade(NamesAFile(LastFestivalFileProblem()));
    }
    std::string problem =
        "Festival setup " + SetupFile() + " cannot analyse text in " + std::string(language);
    const char* separator = "; it went on without ";
    for (const MissingProbe& missing : MissingProbes()) {
        problem += separator + missing.path + ", which " + missing.reason;
        separator = ", ";
    }
    return KeepWhenPartMade(problem);
}

std::optional<std::string> FestivalFileProblem(const char* path) {
    const std::string name = path == nullptr ? "" : path;
    std::string refusal;
    errno = 0;
    const FilePtr file = OpenResourceFile(name, kMaxFestivalFileBytes, &refusal);
    if (!file) {
        if (!refusal.empty()) return refusal;
        return ResourceRefusal(name, OpenFailureReason(name, errno));
    }
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 && info.st_size == 0) {
        return ResourceRefusal(name, "is empty");
    }
    return std::nullopt;
}

bool FileRefused(const char* path, const char* reader, std::string* reason) {
    if (path == nullptr || *path == '\0') return false;
    const std::optional<std::string> problem = FestivalFileProblem(path);
    if (!problem) return false;
    PrintErrLine(std::string(reader) + ": " + *problem);
    NoteFestivalFileProblem(*problem);
    if (reason != nullptr) *reason = *problem;
    return true;
}

std::size_t FilesBeingReadDepth() { return FilesBeingRead().size(); }

void ReadNoFurtherThan(std::size_t depth) {
    if (FilesBeingRead().size() > depth) FilesBeingRead().resize(depth);
}

void NoteFestivalFileProblem(const std::string& reason) { FileProblem() = reason; }

const std::string& LastFestivalFileProblem() { return FileProblem(); }

void ForgetFestivalFileProblem() { FileProblem().clear(); }

namespace {

// Whether the list has the layout walked below: a place made known is the new head, holding it,
// with the old head after it, and goes again when forgotten.
bool ProtectedListKnown() {
    static const bool known = [] {
        static LISP probe = NIL;
        ProtectedPlace* const before = protected_registers;
        gc_protect(&probe);
        const ProtectedPlace* const head = protected_registers;
        const bool laid_out = head != nullptr && head != before && head->location == &probe &&
                              head->length == 1 && head->next == before;
        gc_unprotect(&probe);
        return laid_out && protected_registers == before;
    }();
    return known;
}

}  // namespace

namespace {

// The known places on the calling thread's stack below `frame`, in frames that have returned or
// been jumped out of when `frame` is the caller's.
std::vector<LISP*> KnownPlacesBelow(const void* frame) {
    thread_local const std::pair<char*, std::size_t> stack = ThreadStack();
    std::vector<LISP*> places;
    if (stack.first == nullptr || !ProtectedListKnown()) return places;
    const auto low = reinterpret_cast<std::uintptr_t>(stack.first);
    const auto high = reinterpret_cast<std::uintptr_t>(frame);
    for (const ProtectedPlace* p = protected_registers; p != nullptr; p = p->next) {
        const auto place = reinterpret_cast<std::uintptr_t>(p->location);
        if (place >= low && place < high) places.push_back(p->location);
    }
    return places;
}

}  // namespace

void ForgetUnwoundPlaces(const void* trap_frame) {
    for (LISP* location : KnownPlacesBelow(trap_frame)) gc_unprotect(location);
}

std::string WordsText(const std::vector<FestivalWord>& words) {
    std::string out;
    for (const FestivalWord& w : words) {
        out += w.name + "/" + w.pos + "/" + w.gpos + "/" + w.pbreak + "[";
        for (const FestivalSyllable& s : w.syllables) {
            out += s.stress + ":";
            for (const std::string& p : s.phones) out += p + " ";
        }
        out += "] ";
    }
    return out;
}

std::size_t KnownPlaceCountBelow(const void* frame) { return KnownPlacesBelow(frame).size(); }

bool RunTrapped(void (*work)(void*), void* context) {
    auto* trap = static_cast<jmp_buf*>(std::malloc(sizeof(jmp_buf)));
    if (trap == nullptr) return false;
    // The collector must see every frame that `work` opens, whatever depth Festival was started
    // from, and the evaluator's depth check must hold on whichever thread calls: both start at
    // this frame for the time of the call.
    char stack_top = 0;
    char* const outer_stack = stack_start_ptr;
    char* const outer_limit = stack_limit_ptr;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    stack_start_ptr = &stack_top;
    stack_limit_ptr = StackLimitBelow(&stack_top);
    est_errjmp = trap;
    errjmp_ok = 1;
    if (g_trap_depth++ == 0) Festival().StartReading();
    const std::size_t depth = FilesBeingRead().size();
    volatile bool completed = false;
    if (setjmp(*trap) == 0) {
        work(context);
        completed = true;
    }
    // A trap inside another lets its caller go on: the files that an error left noted were read
    // no further. The outermost keeps them for its caller to say where Festival stopped.
    if (!completed) {
        ForgetUnwoundPlaces(&stack_top);
        Festival().NoteStopped();
    }
    if (--g_trap_depth > 0 && FilesBeingRead().size() > depth) FilesBeingRead().resize(depth);
    std::free(trap);
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    stack_start_ptr = outer_stack;
    stack_limit_ptr = outer_limit;
    return completed;
}

bool EvalScheme(const char* expression) {
    struct Request {
        const char* expression;
        bool ok;
    } request{expression, false};
    MemoClearLexicon();
    Readings().Clear();
    const bool ran = RunTrapped(
        [](void* context) {
            auto* r = static_cast<Request*>(context);
            // Festival's command catches its own errors, and forgets nothing of what they left.
            char frame = 0;
            r->ok = festival_eval_command(r->expression) != 0;
            if (!r->ok) ForgetUnwoundPlaces(&frame);
        },
        &request);
    MemoClearLexicon();
    Readings().Clear();
    g_setup_generation.fetch_add(1);
    return ran && request.ok;
}

frontend_utt_node* frontend_process_string(const char* text, const char* language) {
    if (!Festival().started() || text == nullptr || language == nullptr) return nullptr;
    ProcessRequest request{text, language, nullptr};
    if (!RunTrapped(ProcessString, &request)) {
        free_utt_list(request.head);
        ReleaseLastUtterances();
        return nullptr;
    }
    return request.head;
}

std::shared_ptr<const std::vector<FestivalWord>> frontend_read_words(const char* text,
                                                                     const char* language) {
    if (!Festival().started() || text == nullptr || language == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    std::string key;
    if (length <= kMaxReadingBytes) {
        key = std::string(language) + '\0' + std::string(text, length);
        if (const KeptWords* kept = Readings().Find(key)) return *kept;
    }
    auto words = std::make_shared<std::vector<FestivalWord>>();
    ReadRequest request{text, language, words.get(), false};
    if (!RunTrapped(ReadWords, &request)) {
        ReleaseLastUtterances();
        return nullptr;
    }
    if (!request.any) return nullptr;
    KeptWords read = std::move(words);
    if (!key.empty()) {
        const std::size_t bytes = KeptBytes(key, *read);
        Readings().Insert(std::move(key), read, bytes);
    }
    return read;
}

std::size_t frontend_kept_readings() { return Readings().size(); }

std::size_t frontend_kept_reading_bytes() { return Readings().cost(); }

void frontend_forget_readings() { Readings().Clear(); }

uint64_t frontend_setup_generation() { return g_setup_generation.load(); }

namespace {

std::string FeatureOr(EST_Item* item, const char* name) {
    const EST_String value = item->S(name, "-");
    return value == "" ? "-" : static_cast<const char*>(value);
}

void PrintUtterance(EST_Utterance* utt) {
    std::string tokens = "tokens:";
    for (EST_Item* t = utt->relation("Token")->head(); t != nullptr; t = inext(t)) {
        tokens += ' ';
        tokens += static_cast<const char*>(t->name());
    }
    PrintOutLine(tokens);
    for (EST_Item* w = utt->relation("Word")->head(); w != nullptr; w = inext(w)) {
        std::string line = static_cast<const char*>(w->name());
        line += ' ' + FeatureOr(w, "pos") + ' ' + FeatureOr(w, "pbreak") + ' ';
        for (EST_Item* s = daughter1(w, "SylStructure"); s != nullptr; s = inext(s)) {
            line += '[';
            for (EST_Item* p = daughter1(s); p != nullptr; p = inext(p)) {
                if (p != daughter1(s)) line += ' ';
                line += static_cast<const char*>(p->name());
            }
            line += ']';
        }
        PrintOutLine(line);
    }
}

void ProcessFile(void* context) {
    ReleaseLastUtterances();
    EST_TokenStream stream;
    stream.open(static_cast<std::FILE*>(context), 0);
    g_last_utterances = ReadTokenUtterances(stream);
    for (LISP l = g_last_utterances; CONSP(l); l = cdr(l)) {
        PrintUtterance(utterance(AnalyseTokens(car(l))));
    }
    ReleaseLastUtterances();
}

}  // namespace

int frontend_process(const char* file_name) {
    if (file_name == nullptr) return -1;
    FestivalLock lock;
    if (!Festival().started()) return -1;
    std::string refusal;
    const FilePtr file = OpenResourceFile(file_name, kMaxFestivalFileBytes, &refusal);
    if (!file) {
        PrintErrLine(!refusal.empty()
                         ? refusal
                         : std::string("cannot open ") + file_name + ": " + std::strerror(errno));
        return -1;
    }
    if (!RunTrapped(ProcessFile, file.get())) {
        ReleaseLastUtterances();
        return -1;
    }
    return 0;
}

void free_utt_list(frontend_utt_node* head) {
    while (head != nullptr) {
        frontend_utt_node* next = head->next;
        std::free(head);
        head = next;
    }
}

LISP tts_string_raw(const EST_String& text) {
    EST_TokenStream stream;
    stream.open_string(text);
    return ReadTokenUtterances(stream);
}

LISP tts_chunk_stream_multi_utt(EST_TokenStream& stream, void (*token_callback)(EST_Item*),
                                LISP (*utterance_callback)(LISP list, LISP utt), LISP, LISP utt) {
    if (utt == NIL) utt = new_token_utt();
    EST_Utterance* u = utterance(utt);
    while (!stream.eof() && stream.peek().string() != "") {
        EST_Token& token = stream.get();
        token_callback(add_token(u, token));
    }
    return utterance_callback(NIL, utt);
}

LISP collect_token_utts(LISP list, LISP utt) {
    if (utt == NIL) return NIL;
    const EST_Relation* tokens = utterance(utt)->relation("Token");
    if (tokens == nullptr || tokens->head() == nullptr) return NIL;
    return cons(utt, list);
}

}  // namespace festival_frontend
