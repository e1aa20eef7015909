// A native form of Festival's English token rules (english_token_to_words in token.scm) for the
// tokens of running text that are plain words. The rules try some forty patterns on every token
// before most end in their last clause, builtin_english_token_to_words. For a name of lower-case
// ASCII letters, or an upper-case letter and two or more lower-case ones, the clauses that can
// take it are only these:
//   - ".*illion.?" (with the token before a sum of money),
//   - ".*s$" when the token's punctuation is "'",
//   - the names in english_homographs,
//   - "pp" and "ss" (before page and section ranges), "dr" and "st" as [dD][Rr] and [Ss][tT],
//     "calif"/"Calif", and "No" and "Ms" (which the length already leaves out);
// every other clause asks for digits, punctuation, "A", upper-case runs or Roman numerals. Such a
// name is given to the builtin rules directly; every other goes to the Scheme rules. While either
// Scheme function has been given another definition, all go to the Scheme rules.
#include <festival/festival.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

namespace festival_frontend {

namespace {

struct TokenRules {
    LISP rules_symbol = NIL;       // english_token_to_words
    LISP builtin_symbol = NIL;     // builtin_english_token_to_words
    LISP homographs_symbol = NIL;  // english_homographs
    LISP rules = NIL;              // the Scheme rules as the setup defined them
    LISP builtin = NIL;            // the builtin rules' cell
    bool enabled = true;
    bool registered = false;  // `rules` is known to the collector
};

TokenRules& Rules() {
    static auto* rules = new TokenRules();
    return *rules;
}

bool Lower(char c) { return c >= 'a' && c <= 'z'; }

// A name of the two plain forms.
bool PlainName(const char* name, std::size_t length) {
    if (length == 0) return false;
    std::size_t first = 0;
    if (name[0] >= 'A' && name[0] <= 'Z') {
        if (length < 3) return false;
        first = 1;
    }
    for (std::size_t i = first; i < length; ++i) {
        if (!Lower(name[i])) return false;
    }
    return true;
}

// ".*illion.?" as a whole-name match.
bool EndsInIllion(const char* name, std::size_t length) {
    static const char kIllion[] = "illion";
    constexpr std::size_t kSize = sizeof(kIllion) - 1;
    return (length >= kSize && std::memcmp(name + length - kSize, kIllion, kSize) == 0) ||
           (length >= kSize + 1 && std::memcmp(name + length - kSize - 1, kIllion, kSize) == 0);
}

bool TakesAnotherClause(LISP token, const char* name, std::size_t length) {
    if (EndsInIllion(name, length)) return true;
    for (const char* special : {"pp", "ss", "dr", "st", "calif", "Calif"}) {
        if (std::strcmp(name, special) == 0) return true;
    }
    if (name[length - 1] == 's' && item(token)->S("punc", "") == "'") return true;
    const LISP homographs = VCELL(Rules().homographs_symbol);
    return siod_member_str(name, homographs) != NIL;
}

LISP NativeTokenToWords(LISP token, LISP name) {
    TokenRules& rules = Rules();
    const LISP current = VCELL(rules.rules_symbol);
    if (rules.enabled && rules.rules != NIL && current == rules.rules &&
        VCELL(rules.builtin_symbol) == rules.builtin && name != NIL &&
        (SYMBOLP(name) || TYPE(name) == tc_string) && item_p(token)) {
        const char* text = get_c_string(name);
        const std::size_t length = std::strlen(text);
        if (PlainName(text, length) && !TakesAnotherClause(token, text, length)) {
            return rules.builtin->storage_as.subr2.f(token, name);
        }
    }
    return apply(current, cons(token, cons(name, NIL)));
}

// The names that Scheme code uses and that are not defined, found by walking the code, and every
// function it calls, without running it: a setup file that ends between two of its expressions
// loads without an error and leaves its later functions undefined, which fails only the tokens
// whose rules call one (tokenpos.scm's tok_rex for a Roman numeral).
class UndefinedNames {
  public:
    // A function that uses names not defined, and those names.
    struct User {
        LISP function;
        std::vector<std::string> names;
    };

    // Walks `function` when it is Scheme code.
    void Function(LISP function) {
        if (function == NIL || TYPE(function) != tc_closure || !seen_.insert(function).second) {
            return;
        }
        const LISP outer_user = user_;
        user_ = function;
        const std::size_t outer = locals_.size();
        // Variables of the frames the function was made in.
        for (LISP frame = function->storage_as.closure.env; CONSP(frame); frame = cdr(frame)) {
            if (CONSP(car(frame))) Parameters(car(car(frame)));
        }
        // (PARAMETERS . FORM): the interpreter keeps a function's body as one form.
        const LISP code = function->storage_as.closure.code;
        if (CONSP(code)) {
            Parameters(car(code));
            Form(cdr(code));
        }
        locals_.resize(outer);
        user_ = outer_user;
    }

    // The function of a CART tree's feature "[PATH.]lisp_NAME" anywhere in `tree`.
    void TreeFeatures(LISP tree) {
        if (Spent()) return;
        if (CONSP(tree)) {
            TreeFeatures(car(tree));
            TreeFeatures(cdr(tree));
            return;
        }
        if (!SYMBOLP(tree)) return;
        const char* name = PNAME(tree);
        const char* last = std::strrchr(name, '.');
        last = last == nullptr ? name : last + 1;
        if (std::strncmp(last, "lisp_", 5) == 0 && last[5] != '\0') Name(rintern(last + 5));
    }

    // A name that the code the walk cannot see uses (the native rules' Scheme rules).
    void Uses(LISP symbol) { Name(symbol); }

    const std::vector<std::string>& undefined() const { return undefined_; }
    // The functions that hold the uses, in the order met (a tree's feature has none).
    const std::vector<User>& users() const { return users_; }

  private:
    // Walks no more than this many forms: Festival's own token rules take some thousands.
    static constexpr std::size_t kBudget = 1000000;

    bool Spent() { return ++forms_ > kBudget; }

    bool Local(LISP symbol) const {
        return std::find(locals_.begin(), locals_.end(), symbol) != locals_.end();
    }

    void Parameters(LISP parameters) {
        for (; CONSP(parameters); parameters = cdr(parameters)) {
            if (SYMBOLP(car(parameters))) locals_.push_back(car(parameters));
        }
        if (SYMBOLP(parameters)) locals_.push_back(parameters);  // the rest of the arguments
    }

    // A symbol evaluated: a variable of the code, or one defined, whose function is walked.
    void Name(LISP symbol) {
        if (Local(symbol)) return;
        if (symbol_boundp(symbol, NIL) == NIL) {
            const std::string name = PNAME(symbol);
            Add(&undefined_, name);
            if (user_ != NIL) {
                auto user = std::find_if(users_.begin(), users_.end(),
                                         [this](const User& u) { return u.function == user_; });
                if (user == users_.end()) user = users_.insert(users_.end(), User{user_, {}});
                Add(&user->names, name);
            }
            return;
        }
        Function(VCELL(symbol));
    }

    static void Add(std::vector<std::string>* names, const std::string& name) {
        if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
    }

    // The forms of a body; those it defines are its variables from its start.
    void Body(LISP forms) {
        const std::size_t outer = locals_.size();
        for (LISP l = forms; CONSP(l); l = cdr(l)) {
            const LISP form = car(l);
            if (CONSP(form) && Is(car(form), "define") && CONSP(cdr(form))) {
                const LISP defined = car(cdr(form));
                if (SYMBOLP(defined)) locals_.push_back(defined);
                if (CONSP(defined) && SYMBOLP(car(defined))) locals_.push_back(car(defined));
            }
        }
        for (LISP l = forms; CONSP(l); l = cdr(l)) Form(car(l));
        locals_.resize(outer);
    }

    static bool Is(LISP symbol, const char* name) {
        return SYMBOLP(symbol) && std::strcmp(PNAME(symbol), name) == 0;
    }

    // X of a test (boundp 'X): code that runs only where it holds may use X. Nil for another test.
    static LISP BoundTested(LISP test) {
        if (!CONSP(test) || !(Is(car(test), "boundp") || Is(car(test), "symbol-bound?")) ||
            !CONSP(cdr(test))) {
            return NIL;
        }
        const LISP quoted = car(cdr(test));
        if (!CONSP(quoted) || !Is(car(quoted), "quote") || !CONSP(cdr(quoted))) return NIL;
        return SYMBOLP(car(cdr(quoted))) ? car(cdr(quoted)) : NIL;
    }

    // X of a test (not (boundp 'X)): code that runs only where it fails may use X.
    static LISP UnboundTested(LISP test) {
        return CONSP(test) && Is(car(test), "not") && CONSP(cdr(test)) ? BoundTested(car(cdr(test)))
                                                                       : NIL;
    }

    // Walks the forms `forms` (or the one form `form`) with `defined`, when not nil, taken as
    // defined.
    void EachWith(LISP defined, LISP forms, bool one = false) {
        const std::size_t outer = locals_.size();
        if (defined != NIL) locals_.push_back(defined);
        if (one) {
            Form(forms);
        } else {
            Each(forms);
        }
        locals_.resize(outer);
    }

    void Each(LISP forms) {
        for (LISP l = forms; CONSP(l); l = cdr(l)) Form(car(l));
    }

    void Form(LISP form) {
        if (Spent()) return;
        if (SYMBOLP(form)) {
            Name(form);
            return;
        }
        if (!CONSP(form)) return;
        const LISP head = car(form);
        const LISP rest = cdr(form);
        if (!SYMBOLP(head) || Local(head)) {
            Each(form);
            return;
        }
        if (Is(head, "quote")) return;
        if (Is(head, "lambda") && CONSP(rest)) {
            const std::size_t outer = locals_.size();
            Parameters(car(rest));
            Body(cdr(rest));
            locals_.resize(outer);
        } else if (Is(head, "define") && CONSP(rest)) {
            if (!CONSP(car(rest))) {
                Each(cdr(rest));
                return;
            }
            const std::size_t outer = locals_.size();
            Parameters(cdr(car(rest)));
            Body(cdr(rest));
            locals_.resize(outer);
        } else if (Is(head, "let") || Is(head, "let*") || Is(head, "letrec")) {
            if (!CONSP(rest)) return;
            const std::size_t outer = locals_.size();
            const bool in_turn = !Is(head, "let");
            for (LISP b = car(rest); CONSP(b); b = cdr(b)) {
                const LISP binding = car(b);
                // A variable without a value.
                if (SYMBOLP(binding)) locals_.push_back(binding);
                if (!CONSP(binding)) continue;
                if (Is(head, "letrec") && SYMBOLP(car(binding))) locals_.push_back(car(binding));
                Each(cdr(binding));
                if (in_turn && SYMBOLP(car(binding))) locals_.push_back(car(binding));
            }
            if (!in_turn) {
                for (LISP b = car(rest); CONSP(b); b = cdr(b)) {
                    if (CONSP(car(b)) && SYMBOLP(car(car(b)))) locals_.push_back(car(car(b)));
                }
            }
            Body(cdr(rest));
            locals_.resize(outer);
        } else if (Is(head, "let-internal") && CONSP(rest) && CONSP(cdr(rest))) {
            // A let as the interpreter rewrites it once run: (let-internal VARS VALUES . BODY).
            Each(car(cdr(rest)));
            const std::size_t outer = locals_.size();
            Parameters(car(rest));
            Body(cdr(cdr(rest)));
            locals_.resize(outer);
        } else if (Is(head, "set!") || Is(head, "setq") || Is(head, "defvar")) {
            // Setting a variable defines it.
            if (CONSP(rest)) Each(cdr(rest));
        } else if (Is(head, "cond")) {
            for (LISP clause = rest; CONSP(clause); clause = cdr(clause)) {
                if (!CONSP(car(clause))) continue;
                Form(car(car(clause)));
                EachWith(BoundTested(car(car(clause))), cdr(car(clause)));
            }
        } else if (Is(head, "if")) {
            // (if TEST THEN ELSE...): a name that the test finds bound is defined in THEN.
            if (!CONSP(rest)) return;
            Form(car(rest));
            if (!CONSP(cdr(rest))) return;
            EachWith(BoundTested(car(rest)), car(cdr(rest)), true);
            EachWith(UnboundTested(car(rest)), cdr(cdr(rest)));
        } else if (Is(head, "and")) {
            // Each test runs only where those before it held.
            const std::size_t outer = locals_.size();
            for (LISP l = rest; CONSP(l); l = cdr(l)) {
                Form(car(l));
                const LISP defined = BoundTested(car(l));
                if (defined != NIL) locals_.push_back(defined);
            }
            locals_.resize(outer);
        } else if (Is(head, "case")) {
            if (!CONSP(rest)) return;
            Form(car(rest));
            for (LISP clause = cdr(rest); CONSP(clause); clause = cdr(clause)) {
                if (CONSP(car(clause))) Each(cdr(car(clause)));
            }
        } else {
            Each(form);
        }
    }

    std::unordered_set<LISP> seen_;
    std::vector<LISP> locals_;
    std::vector<std::string> undefined_;
    std::vector<User> users_;
    LISP user_ = NIL;  // the function being walked
    std::size_t forms_ = 0;
};

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return list;
}

LISP ValueOf(const char* name) {
    const LISP symbol = rintern(name);
    return symbol_boundp(symbol, NIL) == NIL ? NIL : VCELL(symbol);
}

}  // namespace

std::optional<std::string> UndefinedInTokenRules(std::vector<std::string>* changed) {
    UndefinedNames walk;
    const LISP rules = ValueOf("token_to_words");
    walk.Function(rules);
    // The native form hands all but plain words to the Scheme rules, which must be defined.
    if (rules != NIL && rules == ValueOf("kelpie_token_to_words")) {
        walk.Uses(rintern("english_token_to_words"));
    }
    walk.Function(Rules().rules);
    for (LISP l = ValueOf("token_pos_cart_trees"); CONSP(l); l = cdr(l)) {
        if (CONSP(car(l))) walk.TreeFeatures(cdr(car(l)));
    }
    const LISP params = ValueOf("phr_break_params");
    for (LISP l = params; CONSP(l); l = cdr(l)) {
        const LISP entry = car(l);
        if (CONSP(entry) && SYMBOLP(car(entry)) &&
            std::strcmp(PNAME(car(entry)), "phrase_type_tree") == 0) {
            walk.TreeFeatures(cdr(entry));
        }
    }
    const std::vector<std::string>& names = walk.undefined();
    if (names.empty()) return std::nullopt;
    std::string said = "its token rules use " + Listed(names) +
                       (names.size() == 1 ? ", which is" : ", which are") + " not defined";
    // A file cut short, whenever it was read, may be where they were to be defined.
    if (const std::string cut_short = CutShortFiles(); !cut_short.empty()) said += "; " + cut_short;
    // Where each use is: the file that defined the function holding it.
    std::string kept;  // a file Festival read again that no longer defines such a function
    for (const UndefinedNames::User& user : walk.users()) {
        const std::optional<DefinedIn> defined = DefinitionOf(user.function);
        if (!defined) continue;
        const std::string uses = defined->name + ", which uses " + Listed(user.names);
        if (defined->read_again_without_it) {
            said +=
                "; " + ResourceRefusal(defined->file, "defined " + uses + ", before it changed");
            if (kept.empty()) kept = defined->file;
            continue;
        }
        said += "; " + ResourceRefusal(defined->file, "defines " + uses);
        if (changed != nullptr && defined->changed_since_read &&
            std::find(changed->begin(), changed->end(), defined->file) == changed->end()) {
            changed->push_back(defined->file);
        }
    }
    if (!kept.empty()) {
        said += "; English stays unavailable in this process: Festival keeps what it read of " +
                ShownPath(kept) + " and cannot be started again";
    }
    return said;
}

void StartNativeTokenRules() {
    init_subr_2("kelpie_token_to_words", NativeTokenToWords,
                "(kelpie_token_to_words TOKEN NAME)\n"
                "english_token_to_words, with plain words given straight to the builtin rules.");
}

void FollowTokenRules() {
    TokenRules& rules = Rules();
    rules.rules_symbol = rintern("english_token_to_words");
    rules.builtin_symbol = rintern("builtin_english_token_to_words");
    rules.homographs_symbol = rintern("english_homographs");
    rules.rules = VCELL(rules.rules_symbol);
    rules.builtin = VCELL(rules.builtin_symbol);
    // Only Festival's own forms are known to take the clauses above.
    if (rules.rules == NIL || TYPE(rules.rules) != tc_closure || rules.builtin == NIL ||
        TYPE(rules.builtin) != tc_subr_2) {
        rules.rules = NIL;
        rules.builtin = NIL;
    }
    // Followed again when a setup loads after the start; the place is registered once.
    if (!rules.registered) gc_protect(&rules.rules);
    rules.registered = true;
}

void EnableNativeTokenRules(bool enabled) { Rules().enabled = enabled; }

}  // namespace festival_frontend
