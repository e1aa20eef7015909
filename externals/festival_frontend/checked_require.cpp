// The setup's `require`, which loads NAME.scm unless NAME is among those `provided`, and which
// each of Festival's files ends by providing; the front end's function in its place notes a file
// that it reads to its end without its providing NAME.
#include <festival/festival.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "externals/festival_frontend/frontend_internal.h"

namespace festival_frontend {

namespace {

LISP g_require = NIL;
LISP g_checked_require = NIL;

// Every file that `require` read to its end without its providing the name it was read for, and
// that name, in the order read: what it lacks may be found in any later reading.
std::vector<std::pair<std::string, std::string>>& CutShort() {
    static auto* files = new std::vector<std::pair<std::string, std::string>>();
    return *files;
}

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
        if (!Provided(base)) {
            Festival().ReadWithoutProviding(Festival().last_read(), base);
            const std::pair<std::string, std::string> file(Festival().last_read(), base);
            auto& cut_short = CutShort();
            if (std::find(cut_short.begin(), cut_short.end(), file) == cut_short.end()) {
                cut_short.push_back(file);
            }
        }
    }
    return result;
}

}  // namespace

std::string CutShortFiles() {
    std::string said;
    for (const auto& [path, name] : CutShort()) {
        // A file read again since, mended, provides its name now.
        if (Provided(name)) continue;
        said +=
            (said.empty() ? "" : "; ") + ResourceRefusal(path, "ends before it provides " + name);
    }
    return said;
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

void DefineCheckedRequire() {
    init_subr_1("kelpie_require", CheckedRequire,
                "(kelpie_require NAME)\n"
                "The setup's require, noting a file it reads that does not provide NAME.");
    g_checked_require = siod_get_lval("kelpie_require", nullptr);
    gc_protect(&g_require);
}

}  // namespace festival_frontend
