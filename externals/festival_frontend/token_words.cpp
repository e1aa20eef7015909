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

#include <cstring>

#include "externals/festival_frontend/festival_modules.h"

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

}  // namespace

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
