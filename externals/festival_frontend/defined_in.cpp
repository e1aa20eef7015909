// Which of the setup's files defined each function: an error that stops Festival in one file may
// come from a function that an earlier file defined, damaged (a name in it that nothing defines).
// The setup's `define` is followed while Festival reads files, and when an error leaves a name
// unbound, the file whose function uses it can be named instead of the file Festival was reading.
#include <festival/festival.h>

#include <optional>
#include <string>
#include <vector>

#include "common/resource_file.h"
#include "externals/festival_frontend/frontend_internal.h"

namespace festival_frontend {

namespace {

struct Definition {
    LISP symbol;  // interned: the interpreter keeps it for good
    std::string file;
};

// Each top-level definition made while a file was read, in order.
std::vector<Definition>& Definitions() {
    static auto* definitions = new std::vector<Definition>();
    return *definitions;
}

LISP (*g_define)(LISP, LISP) = nullptr;

// `define`, called with its unevaluated arguments and the environment.
LISP NotingDefine(LISP arguments, LISP environment) {
    const LISP result = g_define(arguments, environment);
    if (environment == NIL && CONSP(arguments) && !FilesBeingRead().empty()) {
        const LISP name = CONSP(car(arguments)) ? car(car(arguments)) : car(arguments);
        if (SYMBOLP(name)) Definitions().push_back(Definition{name, FilesBeingRead().back()});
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
    for (const Definition& definition : Definitions()) {
        if (symbol_boundp(definition.symbol, NIL) == NIL) continue;
        const LISP value = VCELL(definition.symbol);
        if (value == NIL || TYPE(value) != tc_closure ||
            !Uses(value->storage_as.closure.code, symbol)) {
            continue;
        }
        return ResourceRefusal(definition.file, std::string("defines ") + PNAME(definition.symbol) +
                                                    ", which uses " + PNAME(symbol) +
                                                    ", which is not defined");
    }
    return std::nullopt;
}

}  // namespace festival_frontend
