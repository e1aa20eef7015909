// The phrase type tree of the phrase-break parameters, without the questions that cannot change
// its answer. English's tree asks of every word the break model leaves without a break whether
// its token, or the next word's, is emphasised, and answers NB either way; wagon reads each such
// feature path anew for every word, which costs more than the rest of the tree. A question whose
// two subtrees are the same is dropped when asking it can do nothing else: the operator "is" on a
// feature that runs no Scheme ("lisp_"), against a name or a number. The tree then predicts the
// same for every word.
#include <festival/festival.h>

#include <cstdint>
#include <cstring>

#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

namespace festival_frontend {

namespace {

// Deeper trees (or lists that loop) are left as they are.
constexpr int kMaxDepth = 1000;

bool NameOrNumber(LISP value) {
    return value != NIL && (SYMBOLP(value) || TYPE(value) == tc_string || FLONUMP(value));
}

// Whether `a` and `b` are the same tree: the same conses of the same names, strings and numbers.
// Anything else is the same only as the same object.
bool SameTree(LISP a, LISP b, int depth) {
    if (a == b) return true;
    if (depth > kMaxDepth || TYPE(a) != TYPE(b)) return false;
    if (CONSP(a)) {
        return SameTree(car(a), car(b), depth + 1) && SameTree(cdr(a), cdr(b), depth + 1);
    }
    if (TYPE(a) == tc_string) return std::strcmp(get_c_string(a), get_c_string(b)) == 0;
    if (FLONUMP(a)) return FLONM(a) == FLONM(b);
    return false;  // symbols are interned: the same name is the same object
}

// (FEATURE is VALUE), asked without running Scheme and without an error.
bool PlainQuestion(LISP question) {
    if (!CONSP(question) || !CONSP(cdr(question)) || !CONSP(cdr(cdr(question))) ||
        cdr(cdr(cdr(question))) != NIL) {
        return false;
    }
    const LISP feature = car(question);
    const LISP op = car(cdr(question));
    if (feature == NIL || !(SYMBOLP(feature) || TYPE(feature) == tc_string)) return false;
    if (!SYMBOLP(op) || std::strcmp(PNAME(op), "is") != 0) return false;
    return std::strstr(get_c_string(feature), "lisp_") == nullptr &&
           NameOrNumber(car(cdr(cdr(question))));
}

// `tree` with every plain question whose answers are the same tree replaced by that tree; `tree`
// itself when nothing changes. A node is (QUESTION YES NO), a leaf (VALUE).
LISP Pruned(LISP tree, int depth) {
    if (depth > kMaxDepth || !CONSP(tree) || !CONSP(cdr(tree)) || !CONSP(cdr(cdr(tree))) ||
        cdr(cdr(cdr(tree))) != NIL) {
        return tree;
    }
    const LISP yes = Pruned(car(cdr(tree)), depth + 1);
    const LISP no = Pruned(car(cdr(cdr(tree))), depth + 1);
    if (PlainQuestion(car(tree)) && SameTree(yes, no, 0)) return yes;
    if (yes == car(cdr(tree)) && no == car(cdr(cdr(tree)))) return tree;
    return cons(car(tree), cons(yes, cons(no, NIL)));
}

}  // namespace

LISP PrunedTree(LISP tree) { return Pruned(tree, 0); }

namespace {

// `params` with its "phrase_type_tree" entry pruned; `params` itself when nothing changes.
LISP PrunedParams(LISP params) {
    int depth = 0;
    for (LISP l = params; CONSP(l) && depth < kMaxDepth; l = cdr(l), ++depth) {
        const LISP entry = car(l);
        if (!CONSP(entry) || !SYMBOLP(car(entry)) ||
            std::strcmp(PNAME(car(entry)), "phrase_type_tree") != 0 || !CONSP(cdr(entry))) {
            continue;
        }
        const LISP tree = car(cdr(entry));
        const LISP pruned = PrunedTree(tree);
        if (pruned == tree) return params;
        // The entries before it are copied, those after shared; get_param_lisp finds the first.
        const LISP changed = cons(cons(car(entry), cons(pruned, cdr(cdr(entry)))), cdr(l));
        LISP before = NIL;
        for (LISP m = params; m != l; m = cdr(m)) before = cons(car(m), before);
        LISP copy = changed;
        for (; before != NIL; before = cdr(before)) copy = cons(car(before), copy);
        return copy;
    }
    return params;
}

struct PhraseParams {
    bool enabled = true;
    bool protected_cells = false;
    LISP symbol = NIL;
    // The setup's parameters, the pruned copy made of them and the setup it was made in.
    LISP original = NIL;
    LISP pruned = NIL;
    uint64_t generation = 0;
    bool made = false;
    // Set while the reading uses the copy.
    bool substituted = false;
};

PhraseParams& Params() {
    static auto* params = new PhraseParams();
    return *params;
}

}  // namespace

void UsePrunedPhraseTypeTree() {
    PhraseParams& p = Params();
    if (!p.enabled) return;
    if (!p.protected_cells) {
        gc_protect(&p.original);
        gc_protect(&p.pruned);
        p.symbol = rintern("phr_break_params");
        gc_protect(&p.symbol);
        p.protected_cells = true;
    }
    const LISP current = siod_get_lval("phr_break_params", nullptr);
    if (current == NIL) return;
    const uint64_t generation = g_setup_generation.load();
    if (!p.made || generation != p.generation || current != p.original) {
        // Empty first: a collection while the copy is made must not find the old ones only here.
        p.original = current;
        p.pruned = NIL;
        p.pruned = PrunedParams(current);
        p.generation = generation;
        p.made = true;
    }
    if (p.pruned == current) return;
    setvar(p.symbol, p.pruned, NIL);
    p.substituted = true;
}

void RestorePhraseParams() {
    PhraseParams& p = Params();
    if (!p.substituted) return;
    p.substituted = false;
    // Scheme that the reading ran may have bound another value: that one stays.
    if (siod_get_lval("phr_break_params", nullptr) == p.pruned) setvar(p.symbol, p.original, NIL);
}

void EnablePrunedPhraseTypeTree(bool enabled) {
    RestorePhraseParams();
    Params().enabled = enabled;
}

}  // namespace festival_frontend
