// Which of the setup's files defined each function: an error that stops Festival in one file may
// come from a function that an earlier file defined, damaged (a name in it that nothing defines).
// The setup's `define` is followed while Festival reads files, and when an error leaves a name
// unbound, the file whose function uses it can be named instead of the file Festival was reading.
// Each definition also keeps how its file stood on disk when Festival read it, so that a file
// mended since can be told from one that still holds the fault.
#include <festival/festival.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/frontend_internal.h"

namespace festival_frontend {

namespace {

// A file as it stood on disk: nothing tells two versions apart when it cannot be looked at.
struct Stamp {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long seconds = 0;
    long nanoseconds = 0;

    bool operator==(const Stamp& other) const {
        return known == other.known && device == other.device && inode == other.inode &&
               size == other.size && seconds == other.seconds && nanoseconds == other.nanoseconds;
    }
    bool operator!=(const Stamp& other) const { return !(*this == other); }
};

Stamp StampOf(const std::string& path) {
    struct stat info {};
    Stamp stamp;
    if (StatResourcePath(path, &info) != 0) return stamp;
    stamp.known = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.seconds = static_cast<long>(info.st_mtim.tv_sec);
    stamp.nanoseconds = static_cast<long>(info.st_mtim.tv_nsec);
    return stamp;
}

struct Definition {
    LISP symbol;  // interned: the interpreter keeps it for good
    // What the definition bound, only compared with the symbol's value: a later `set!` or
    // definition outside a file leaves it no longer the symbol's.
    LISP value;
    std::string file;
    Stamp stamp;  // the file when Festival read this definition
};

// Each top-level definition of a function made while a file was read, in order.
std::vector<Definition>& Definitions() {
    static auto* definitions = new std::vector<Definition>();
    return *definitions;
}

// How each file stood when Festival last read a definition of it.
std::map<std::string, Stamp>& LastRead() {
    static auto* last_read = new std::map<std::string, Stamp>();
    return *last_read;
}

LISP (*g_define)(LISP, LISP) = nullptr;

// The file's stamp for a definition read from it: looked at once per stretch of its definitions,
// afresh when another file's came between or a file was read to its end.
const Stamp& StampForDefinition(const std::string& file) {
    static std::string last_file;
    static std::size_t last_files_read = 0;
    const std::size_t files_read = Festival().files_read();
    if (file != last_file || files_read != last_files_read) {
        last_file = file;
        last_files_read = files_read;
        LastRead()[file] = StampOf(file);
    }
    return LastRead()[file];
}

// Whether the arguments of `define` make a function: (define (NAME ...) ...) or (define NAME
// (lambda ...)). Another definition only names a value made elsewhere (token.scm's
// token_to_words, which defvar binds to english_token_to_words).
bool MakesAFunction(LISP arguments) {
    if (CONSP(car(arguments))) return true;
    const LISP value = CONSP(cdr(arguments)) ? car(cdr(arguments)) : NIL;
    return CONSP(value) && SYMBOLP(car(value)) && std::string(PNAME(car(value))) == "lambda";
}

// `define`, called with its unevaluated arguments and the environment.
LISP NotingDefine(LISP arguments, LISP environment) {
    const LISP result = g_define(arguments, environment);
    if (environment == NIL && CONSP(arguments) && !FilesBeingRead().empty() &&
        MakesAFunction(arguments)) {
        const LISP name = CONSP(car(arguments)) ? car(car(arguments)) : car(arguments);
        if (SYMBOLP(name) && symbol_boundp(name, NIL) != NIL) {
            const std::string& file = FilesBeingRead().back();
            Definitions().push_back(Definition{name, VCELL(name), file, StampForDefinition(file)});
        }
    }
    return result;
}

// Whether `code` uses `symbol`, outside quoted data; lists deeper than any code are not searched.
bool Uses(LISP code, LISP symbol, int depth = 0) {
    if (code == symbol) return true;
    if (depth > 200) return false;
    if (CONSP(code) && SYMBOLP(car(code)) && std::string(PNAME(car(code))) == "quote") {
        return false;
    }
    for (; CONSP(code); code = cdr(code)) {
        if (Uses(car(code), symbol, depth + 1)) return true;
    }
    return code == symbol;
}

}  // namespace

void FollowDefinitions() {
    const LISP cell = siod_get_lval("define", nullptr);
    if (cell == NIL || TYPE(cell) != tc_fsubr || g_define != nullptr) return;
    g_define = cell->storage_as.subr2.f;
    cell->storage_as.subr2.f = NotingDefine;
}

std::optional<std::string> UndefinedUse(LISP symbol) {
    if (symbol == NIL || !SYMBOLP(symbol) || symbol_boundp(symbol, NIL) != NIL) return std::nullopt;
    const std::vector<Definition>& definitions = Definitions();
    // The latest definition of each name, when it made the name's present value.
    std::unordered_set<LISP> later;
    for (auto d = definitions.rbegin(); d != definitions.rend(); ++d) {
        if (!later.insert(d->symbol).second || VCELL(d->symbol) != d->value) continue;
        const LISP value = d->value;
        if (value == NIL || TYPE(value) != tc_closure ||
            !Uses(value->storage_as.closure.code, symbol)) {
            continue;
        }
        return ResourceRefusal(d->file, std::string("defines ") + PNAME(d->symbol) +
                                            ", which uses " + PNAME(symbol) +
                                            ", which is not defined");
    }
    return std::nullopt;
}

std::optional<DefinedIn> DefinitionOf(LISP function) {
    if (function == NIL) return std::nullopt;
    const std::vector<Definition>& definitions = Definitions();
    for (auto d = definitions.rbegin(); d != definitions.rend(); ++d) {
        if (d->value != function) continue;
        // A function whose name now holds another value is no longer that definition.
        if (VCELL(d->symbol) != function) return std::nullopt;
        const Stamp& last_read = LastRead()[d->file];
        return DefinedIn{PNAME(d->symbol), d->file, StampOf(d->file) != last_read,
                         d->stamp != last_read};
    }
    return std::nullopt;
}

}  // namespace festival_frontend
