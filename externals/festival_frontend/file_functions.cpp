// The checked open in front of Festival's functions that open a file by name ("load",
// "lex.set.compile.file", "ngram.load"): a file that Festival cannot be given is refused by name
// before Festival opens it, and a file whose Scheme an error stops part-way is noted as where
// Festival stopped. And the files that the setup's probe_file finds missing, for the refusal.
#include <fcntl.h>
#include <festival/festival.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

// Festival's list of the files it has opened and not closed, newest first, each a file cell; its
// fclose_l closes one and takes it off the list. The Speech Tools' headers declare the close, not
// the list.
extern LISP open_files;

namespace festival_frontend {

namespace {

// The reason of the last file refused to Festival; see LastFestivalFileProblem.
std::string& FileProblem() {
    static std::string* problem = new std::string();
    return *problem;
}

}  // namespace

std::vector<MissingProbe>& MissingProbes() {
    static auto* missing = new std::vector<MissingProbe>();
    return *missing;
}

namespace {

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

}  // namespace

bool Named(LISP path) { return path != NIL && (STRINGP(path) || SYMBOLP(path)); }

namespace {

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

// Whether `file` is one of the list `files`.
bool OnList(LISP file, LISP files) {
    for (; CONSP(files); files = cdr(files)) {
        if (car(files) == file) return true;
    }
    return false;
}

// Closes, through Festival's own close, each file open on `path` that Festival's list of open
// files holds and did not hold when it was `before`: its reader of a file that an error jumps out
// of leaves it open. The close takes the file off the list, so that nothing closes its descriptor
// again later (Festival's unwind-protect closes what is left on the list, when that number may be
// another thread's file).
void CloseLeftOpen(LISP before, const char* path) {
    struct stat named {};
    if (::stat(path, &named) != 0) return;
    for (bool closed = true; closed;) {
        closed = false;
        for (LISP l = open_files; CONSP(l); l = cdr(l)) {
            const LISP file = car(l);
            if (TYPE(file) != tc_c_file || file->storage_as.c_file.f == nullptr ||
                OnList(file, before)) {
                continue;
            }
            struct stat open_file {};
            if (::fstat(::fileno(file->storage_as.c_file.f), &open_file) == 0 &&
                open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino) {
                // The list changes: walk it afresh.
                fclose_l(file);
                closed = true;
                break;
            }
        }
    }
}

// Festival's `function` reading and evaluating the Scheme of `path`, noted as a file being read.
// An error in it goes on to the trap around, which finds the file still noted; one caught inside
// leaves files noted that it read no further, which go when this file is read to its end.
LISP ReadSchemeFile(const FileFunction& function, LISP a, LISP b, const char* path) {
    const std::size_t depth = FilesBeingRead().size();
    FilesBeingRead().emplace_back(path);
    const LISP open_before = open_files;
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
    CloseLeftOpen(open_before, path);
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

}  // namespace

void InstallFileChecks() {
    CheckFileFunctions(std::make_index_sequence<std::size(g_file_functions)>());
    NoteMissingProbes();
    FollowDefinitions();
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

void NoteFestivalFileProblem(const std::string& reason) { FileProblem() = reason; }

const std::string& LastFestivalFileProblem() { return FileProblem(); }

void ForgetFestivalFileProblem() { FileProblem().clear(); }

}  // namespace festival_frontend
