// The checked open in front of Festival's functions that open a file by name ("load",
// "lex.set.compile.file", "ngram.load"): a file that Festival cannot be given is refused by name
// before Festival opens it, and a file whose Scheme an error stops part-way is noted as where
// Festival stopped. A Scheme file is given to Festival's reader as the text the checked open read,
// without its byte-order marks. And the files that the setup's probe_file finds missing, for the
// refusal.
#include <fcntl.h>
#include <festival/festival.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

// Where Festival's loader says which file it loads, when set; the Speech Tools' headers do not
// declare it.
extern FILE* fwarn;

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

// Notes `refusal` of the file at `path`, which `function` was given, as why Festival cannot go on.
// When Festival was part-way through a file, the setup is not used again for any language: what
// it was making (a lexicon without its entries) would be half made. Otherwise the next selection
// tries again.
void NoteRefused(const char* function, const char* path, std::string* refusal) {
    if (FilesBeingRead().empty()) {
        Festival().FileRefusedUnread(NamesAFile(*refusal));
    } else if (!Festival().loading_setup()) {
        // The error that follows stops Festival here, in a file whose reading once the refused
        // file can be used makes whole what it made.
        Festival().NoteStopped();
        const std::string& outermost = FilesBeingRead().front();
        Festival().StoppedForFile(
            NamesAFile(*refusal) + "; Festival stopped part-way through " + ShownPath(outermost) +
                ", which a later selection reads again once " + ShownPath(path) + " can be used",
            path, function, outermost);
    } else {
        // The error that follows stops Festival here.
        Festival().NoteStopped();
        Festival().StoppedPartWay(StaysUnavailable(NamesAFile(*refusal)));
    }
}

// A Festival error, after the reason on standard error, when the file `path` names is one that
// Festival cannot be given (FestivalFileProblem).
void CheckNamedFile(const FileFunction& function, LISP path) {
    if (!Named(path)) return;
    bool refused = false;
    {
        // Gone before the error jumps past this frame.
        std::string refusal;
        refused = function.kept ? KeepFileForFestival(get_c_string(path), function.name, &refusal)
                                : FileRefused(get_c_string(path), function.name, &refusal);
        if (refused) NoteRefused(function.name, get_c_string(path), &refusal);
    }
    if (refused) festival_error();
}

template <int I>
LISP CheckedSubr1(LISP a) {
    CheckNamedFile(g_file_functions[I], a);
    return g_file_functions[I].original1(a);
}

// Festival's loader over the text at `stream`: each expression read by Festival's reader and
// evaluated in turn; with `forms_only`, the expressions read into a list at `forms` (a place the
// collector knows), which is returned.
LISP ReadForms(FILE* stream, bool forms_only, LISP* forms) {
    const LISP end = get_eof_val();
    if (!forms_only) {
        for (LISP form = lreadf(stream); form != end; form = lreadf(stream)) leval(form, NIL);
        return NIL;
    }
    LISP last = NIL;
    for (LISP form = lreadf(stream); form != end; form = lreadf(stream)) {
        const LISP cell = cons(form, NIL);
        if (last == NIL) {
            *forms = cell;
        } else {
            setcdr(last, cell);
        }
        last = cell;
    }
    return *forms;
}

// What a load reads from: the text, a stream over it, and the place of the forms it reads. Made
// and released here, on every path: an error jumps past the destructors of the frames between.
struct Loading {
    std::string* text;
    FILE* stream;
    LISP* forms;
};

void Release(const Loading& loading) {
    if (loading.stream != nullptr) std::fclose(loading.stream);
    gc_unprotect(loading.forms);
    delete loading.forms;
    delete loading.text;
}

}  // namespace

LISP ReadSchemeFile(const char* path, std::string* text, bool forms_only) {
    // A first line "#!..." names the program that runs the file; Festival's loader passes over it.
    std::size_t start = 0;
    if (!forms_only && text->compare(0, 2, "#!") == 0) {
        start = std::min(text->find('\n'), text->size() - 1) + 1;
    }
    const Loading loading{
        text,
        start == text->size() ? nullptr : fmemopen(text->data() + start, text->size() - start, "r"),
        new LISP(NIL)};
    gc_protect(loading.forms);
    // Festival reads it a character at a time, and only under the Festival lock: each read need
    // not take the stream's own lock.
    if (loading.stream != nullptr) __fsetlocking(loading.stream, FSETLOCKING_BYCALLER);
    if (loading.stream == nullptr && start != text->size()) {
        {
            // Gone before the error jumps past this frame.
            const std::string problem =
                ResourceRefusal(path, std::string("cannot be read: ") + std::strerror(errno));
            PrintErrLine(problem);
            NoteFestivalFileProblem(problem);
        }
        Release(loading);
        festival_error();
    }
    if (fwarn != nullptr) {
        fput_st(fwarn, "loading ");
        fput_st(fwarn, path);
        fput_st(fwarn, "\n");
    }
    const std::size_t depth = FilesBeingRead().size();
    FilesBeingRead().emplace_back(path);
    jmp_buf trap;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    est_errjmp = &trap;
    errjmp_ok = 1;
    if (setjmp(trap) == 0) {
        const LISP result =
            loading.stream == nullptr ? NIL : ReadForms(loading.stream, forms_only, loading.forms);
        est_errjmp = outer;
        errjmp_ok = outer_ok;
        Release(loading);
        if (fwarn != nullptr) fput_st(fwarn, "done.\n");
        FilesBeingRead().resize(depth);
        Festival().ReadToEnd(path);
        FollowRequire();
        return result;
    }
    // An error in it goes on to the trap around, which finds the file still noted; one caught
    // inside leaves files noted that it read no further, which go when this file is read to its
    // end.
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    Release(loading);
    Festival().NoteStopped();
    festival_error();
    return NIL;
}

namespace {

// Festival's `load` of the file `path`, from the text that the checked open reads.
LISP CheckedLoad(const FileFunction& function, const char* path, bool forms_only) {
    std::string* text = nullptr;
    {
        // Gone before the error jumps past this frame.
        std::string refusal;
        std::optional<std::string> read = ReadFestivalText(path, &refusal);
        if (read) {
            text = new std::string(std::move(*read));
        } else {
            // A bare name is what `require` loads when it found no file along the load path: the
            // file it probed for is the one named.
            if (std::optional<std::string> probed = ProbedInstead(path)) refusal = *probed;
            PrintErrLine(std::string(function.name) + ": " + refusal);
            NoteFestivalFileProblem(refusal);
            NoteRefused(function.name, path, &refusal);
        }
    }
    if (text == nullptr) festival_error();
    return ReadSchemeFile(path, text, forms_only);
}

template <int I>
LISP CheckedSubr2(LISP a, LISP b) {
    const FileFunction& function = g_file_functions[I];
    const LISP path = function.path_argument == 0 ? a : b;
    if (function.evaluated && Named(path))
        return CheckedLoad(function, get_c_string(path), b != NIL);
    CheckNamedFile(function, path);
    return function.original2(a, b);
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
    // A file of the library directory that has gone from its name since the start is still
    // there for Festival (common/resource_directory.h), and so is a folder of such files.
    if (found == NIL && Named(path) && IsHeldPath(get_c_string(path))) return truth;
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
    // The file held since the start, when it is one of the library directory's.
    struct stat info {};
    if (IsHeldPath(name) && StatResourcePath(name, &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<uint64_t>(info.st_size) > kMaxFestivalFileBytes) {
            return ResourceRefusal(
                name, "is larger than " + std::to_string(kMaxFestivalFileBytes) + " bytes");
        }
        if (info.st_size == 0) return ResourceRefusal(name, "is empty");
        return std::nullopt;
    }
    std::string refusal;
    errno = 0;
    const FilePtr file = OpenResourceFile(name, kMaxFestivalFileBytes, &refusal);
    if (!file) {
        if (!refusal.empty()) return refusal;
        return ResourceRefusal(name, OpenFailureReason(name, errno));
    }
    if (::fstat(::fileno(file.get()), &info) == 0 && info.st_size == 0) {
        return ResourceRefusal(name, "is empty");
    }
    return std::nullopt;
}

bool FileRefused(const char* path, const char* reader, std::string* reason) {
    if (path == nullptr || *path == '\0') return false;
    std::optional<std::string> problem = FestivalFileProblem(path);
    if (!problem) return false;
    if (std::optional<std::string> probed = ProbedInstead(path)) problem = probed;
    PrintErrLine(std::string(reader) + ": " + *problem);
    NoteFestivalFileProblem(*problem);
    if (reason != nullptr) *reason = *problem;
    return true;
}

void NoteFestivalFileProblem(const std::string& reason) { FileProblem() = reason; }

const std::string& LastFestivalFileProblem() { return FileProblem(); }

void ForgetFestivalFileProblem() { FileProblem().clear(); }

}  // namespace festival_frontend
