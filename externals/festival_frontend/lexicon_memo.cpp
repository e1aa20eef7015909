// The memo in front of Festival's lexicon lookups. The token, part-of-speech and word modules look
// words up through lex_lookup_word and in_current_lexicon; a compiled lexicon answers each by a
// binary search of file reads and the parse of the entries it meets, and a word it lacks by the
// letter-to-sound rules. The answer depends only on the lexicon selected, the word, its features
// and what the setup put in the lexicon, so it is kept per lexicon, word and features, and given
// again as a fresh copy (callers may change the list they get).
//
// The link wraps the three functions at their calls from Festival's modules (see CMakeLists.txt):
// lex_lookup_word and in_current_lexicon by the memo, lex_select_lex (the part-of-speech module
// selects its own lexicon around its lookups) to follow the selection. Selections from Scheme go
// through `lex.select`, whose cell is changed to follow them too. Every Scheme function that
// makes or changes a lexicon empties the memo first, and so does any outside Scheme evaluation
// (MemoClearLexicon), which may redefine what a lookup calls. Loading an n-gram and defining a
// phone set do too: the check of entries reads them.
//
// Every answer of the lexicon is checked (lexicon_entries.cpp) before it is kept or given: an entry
// that the modules cannot read, or that does not read at all, is given as the answer for a word
// that the lexicon lacks.
#include <festival/festival.h>
#include <festival/lexicon.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "externals/festival_frontend/festival_modules.h"

extern "C" {
LISP __real__Z14lex_select_lexP3obj(LISP name);
LISP __wrap__Z15lex_lookup_wordRK10EST_StringP3obj(const EST_String& word, LISP features);
int __wrap__Z18in_current_lexiconRK10EST_StringP3obj(const EST_String& word, LISP features);
LISP __wrap__Z14lex_select_lexP3obj(LISP name);
}

// The interpreter's heap of cells.
extern LISP heap_org;
extern LISP heap_end;

namespace festival_frontend {

namespace {

// The memo keeps at most this many answers, and copies of at most a quarter of the interpreter's
// cells, which everything else shares. It keeps them in two generations, each allowed half: new
// answers go to the young one; when it is full, the old one is dropped and the young one becomes
// old; an answer found in the old one is copied to the young one. So what is used often stays.
constexpr std::size_t kMemoCapacity = 1 << 17;
constexpr std::size_t kHeapShare = 4;

struct KeptEntry {
    LISP entry;
    std::size_t cells;
};

struct Generation {
    std::unordered_map<std::string, KeptEntry> entries;
    std::unordered_map<std::string, int> presence;
    // Every kept entry, so that the collector keeps it: one registered root for each generation.
    LISP kept = NIL;
    std::size_t cells = 0;  // that the kept entries and `kept` use

    std::size_t size() const { return entries.size() + presence.size(); }
    void Clear() {
        entries.clear();
        presence.clear();
        kept = NIL;
        cells = 0;
    }
};

struct Memo {
    // Off until the selected lexicon is known, for good when a lexicon function has a form that
    // cannot be followed, and while switched off.
    bool usable = true;
    bool enabled = true;
    bool lexicon_known = false;
    std::string lexicon;
    Generation young;
    Generation old;
    std::size_t max_cells = 0;  // for both generations
    bool protected_roots = false;
    // The key of the current lookup; reused, so that an error jumping out of a lookup leaks
    // nothing.
    std::string key;
};

Memo& TheMemo() {
    static Memo* memo = new Memo();
    return *memo;
}

void Clear(Memo& memo) {
    memo.young.Clear();
    memo.old.Clear();
}

// Makes room in the young generation for an answer of `cells` cells: when it would pass its half,
// the old generation goes and the young one takes its place.
void MakeRoom(Memo& memo, std::size_t cells) {
    if (memo.young.size() < kMemoCapacity / 2 && memo.young.cells + cells <= memo.max_cells / 2) {
        return;
    }
    memo.old.Clear();
    std::swap(memo.old, memo.young);
}

// The memo key of a lookup in `memo.key`: a tag, the lexicon, the word and the features; false for
// features other than none, a symbol or a string, which are looked up without the memo.
bool MakeKey(Memo& memo, char tag, const EST_String& word, LISP features) {
    if (!memo.usable || !memo.enabled || !memo.lexicon_known) return false;
    memo.key.assign(1, tag);
    memo.key += memo.lexicon;
    memo.key += '\0';
    memo.key.append(static_cast<const char*>(word), static_cast<std::size_t>(word.length()));
    memo.key += '\0';
    if (features == NIL) return true;
    if (SYMBOLP(features)) {
        memo.key += 's';
    } else if (TYPE(features) == tc_string) {
        memo.key += 't';
    } else {
        return false;
    }
    memo.key += get_c_string(features);
    return true;
}

// A copy of the conses of `entry`, adding their number to `*cells` when not null; atoms are
// shared (nothing changes them in place).
LISP CopyTree(LISP entry, std::size_t* cells = nullptr) {
    if (!CONSP(entry)) return entry;
    LISP head = NIL;
    LISP tail = NIL;
    for (LISP l = entry; CONSP(l); l = cdr(l)) {
        if (cells != nullptr) ++*cells;
        const LISP cell = cons(CopyTree(car(l), cells), NIL);
        if (tail == NIL) {
            head = cell;
        } else {
            setcdr(tail, cell);
        }
        tail = cell;
        if (!CONSP(cdr(l)) && cdr(l) != NIL) setcdr(tail, cdr(l));
    }
    return head;
}

void NoteSelection(LISP name) {
    Memo& memo = TheMemo();
    if (name != NIL && (SYMBOLP(name) || TYPE(name) == tc_string)) {
        memo.lexicon = get_c_string(name);
        memo.lexicon_known = true;
    } else {
        memo.lexicon_known = false;
    }
}

// The Scheme functions of the lexicon that change what a lookup answers, and each empties the memo
// before it runs, or select a lexicon: "lex.create" does both, "lex.select" only selects.
struct LexiconFunction {
    const char* name;
    bool changes;
    bool selects;
    long type;
    LISP (*original1)(LISP);
    LISP (*original2)(LISP, LISP);
    LISP (*original3)(LISP, LISP, LISP);
};

LexiconFunction g_lexicon_functions[] = {
    {"lex.select", false, true, 0, nullptr, nullptr, nullptr},
    {"lex.create", true, true, 0, nullptr, nullptr, nullptr},
    {"lex.set.compile.file", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.set.phoneset", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.set.lts.method", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.set.lts.ruleset", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.set.pos.map", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.set.pre_hooks", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.set.post_hooks", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.add.entry", true, false, 0, nullptr, nullptr, nullptr},
    {"lex.compile", true, false, 0, nullptr, nullptr, nullptr},
    // What the check of entries reads besides the lexicons: the part-of-speech n-gram and the phone
    // sets.
    {"ngram.load", true, false, 0, nullptr, nullptr, nullptr},
    {"defPhoneSet", true, false, 0, nullptr, nullptr, nullptr},
};

void BeforeChange(const LexiconFunction& function) {
    Memo& memo = TheMemo();
    if (function.changes) {
        Clear(memo);
        ForgetEntryChecks();
    }
    // Until it has returned, the selection is not known: an error may stop it half way.
    if (function.selects) memo.lexicon_known = false;
}

// The first argument of a selecting function names the lexicon that is selected after it; the
// check of entries follows what the function set in the lexicon selected.
void AfterChange(const LexiconFunction& function, LISP first) {
    if (function.selects) NoteSelection(first);
    if (function.changes) ForgetEntryChecks();
    Memo& memo = TheMemo();
    if (memo.lexicon_known) NoteLexiconSetting(function.name, memo.lexicon, first);
}

template <int I>
LISP Changing1(LISP a) {
    const LexiconFunction& f = g_lexicon_functions[I];
    BeforeChange(f);
    const LISP result = f.original1(a);
    AfterChange(f, f.type == tc_lsubr ? (CONSP(a) ? car(a) : NIL) : a);
    return result;
}

template <int I>
LISP Changing2(LISP a, LISP b) {
    const LexiconFunction& f = g_lexicon_functions[I];
    BeforeChange(f);
    const LISP result = f.original2(a, b);
    AfterChange(f, a);
    return result;
}

template <int I>
LISP Changing3(LISP a, LISP b, LISP c) {
    const LexiconFunction& f = g_lexicon_functions[I];
    BeforeChange(f);
    const LISP result = f.original3(a, b, c);
    AfterChange(f, a);
    return result;
}

template <int I>
void FollowLexiconFunction() {
    LexiconFunction& f = g_lexicon_functions[I];
    const LISP cell = siod_get_lval(f.name, nullptr);
    if (cell == NIL) return;  // not in this Festival: nothing can call it
    f.type = TYPE(cell);
    switch (f.type) {
        case tc_subr_1:
        case tc_lsubr:
            f.original1 = cell->storage_as.subr1.f;
            cell->storage_as.subr1.f = Changing1<I>;
            return;
        case tc_subr_2:
        case tc_fsubr:  // called with its arguments unevaluated and the environment
            f.original2 = cell->storage_as.subr2.f;
            cell->storage_as.subr2.f = Changing2<I>;
            return;
        case tc_subr_3:
            f.original3 = cell->storage_as.subr3.f;
            cell->storage_as.subr3.f = Changing3<I>;
            return;
        default:
            // A form this cannot follow: lookups go without the memo.
            TheMemo().usable = false;
    }
}

template <std::size_t... I>
void FollowLexiconFunctions(std::index_sequence<I...>) {
    (FollowLexiconFunction<static_cast<int>(I)>(), ...);
}

// Keeps `copy`, of `cells` cells with the cons that holds it, under the current key in the young
// generation.
void KeepCopy(Memo& memo, LISP copy, std::size_t cells) {
    if (cells > memo.max_cells / 2) return;
    MakeRoom(memo, cells);
    memo.young.kept = cons(copy, memo.young.kept);
    memo.young.cells += cells;
    memo.young.entries.emplace(memo.key, KeptEntry{copy, cells});
}

// Keeps a copy of `entry` under the current key.
void Keep(Memo& memo, LISP entry) {
    std::size_t cells = 1;  // the cons that holds it in `kept`
    const LISP copy = CopyTree(entry, &cells);
    KeepCopy(memo, copy, cells);
}

// The answer kept under the current key, moved to the young generation when it was old; null
// when there is none.
const KeptEntry* FindEntry(Memo& memo) {
    const auto young = memo.young.entries.find(memo.key);
    if (young != memo.young.entries.end()) return &young->second;
    const auto old = memo.old.entries.find(memo.key);
    if (old == memo.old.entries.end()) return nullptr;
    // Kept by the old generation's root until that goes: the young one roots it from now on.
    const KeptEntry found = old->second;
    KeepCopy(memo, found.entry, found.cells);
    const auto moved = memo.young.entries.find(memo.key);
    return moved == memo.young.entries.end() ? nullptr : &moved->second;
}

void KeepPresence(Memo& memo, int present) {
    MakeRoom(memo, 0);
    memo.young.presence.emplace(memo.key, present);
}

// The presence kept under the current key, moved as FindEntry moves answers.
std::optional<int> FindPresence(Memo& memo) {
    const auto young = memo.young.presence.find(memo.key);
    if (young != memo.young.presence.end()) return young->second;
    const auto old = memo.old.presence.find(memo.key);
    if (old == memo.old.presence.end()) return std::nullopt;
    const int present = old->second;
    KeepPresence(memo, present);
    return present;
}

// The selected lexicon, whose entries are checked; null when it is not known.
const std::string* CheckedLexicon(const Memo& memo) {
    return memo.usable && memo.lexicon_known ? &memo.lexicon : nullptr;
}

}  // namespace

void StartLexiconMemo() {
    Memo& memo = TheMemo();
    if (!memo.protected_roots) {
        gc_protect(&memo.young.kept);
        gc_protect(&memo.old.kept);
        memo.protected_roots = true;
    }
    memo.max_cells =
        heap_end > heap_org ? static_cast<std::size_t>(heap_end - heap_org) / kHeapShare : 0;
    FollowLexiconFunctions(std::make_index_sequence<std::size(g_lexicon_functions)>());
}

void MemoClearLexicon() {
    Clear(TheMemo());
    ForgetEntryChecks();
}

std::pair<std::size_t, std::size_t> LexiconMemoCells() {
    return {TheMemo().young.cells + TheMemo().old.cells, TheMemo().max_cells};
}

void EnableLexiconMemo(bool enabled) {
    Clear(TheMemo());
    TheMemo().enabled = enabled;
}

void EnableFestivalShortcuts(bool enabled) {
    EnableLexiconMemo(enabled);
    EnableNativeTokenRules(enabled);
    EnablePrunedPhraseTypeTree(enabled);
}

}  // namespace festival_frontend

using festival_frontend::Memo;

LISP __wrap__Z15lex_lookup_wordRK10EST_StringP3obj(const EST_String& word, LISP features) {
    Memo& memo = festival_frontend::TheMemo();
    if (!festival_frontend::MakeKey(memo, 'l', word, features)) {
        return festival_frontend::CheckedLookup(festival_frontend::CheckedLexicon(memo), word,
                                                features);
    }
    if (const auto* found = festival_frontend::FindEntry(memo)) {
        return festival_frontend::CopyTree(found->entry);
    }
    const LISP entry =
        festival_frontend::CheckedLookup(festival_frontend::CheckedLexicon(memo), word, features);
    // The lookup may have run Scheme that changed the lexicons: the key is made again.
    if (festival_frontend::MakeKey(memo, 'l', word, features)) festival_frontend::Keep(memo, entry);
    return entry;
}

int __wrap__Z18in_current_lexiconRK10EST_StringP3obj(const EST_String& word, LISP features) {
    Memo& memo = festival_frontend::TheMemo();
    if (!festival_frontend::MakeKey(memo, 'i', word, features)) {
        return festival_frontend::CheckedPresence(festival_frontend::CheckedLexicon(memo), word,
                                                  features);
    }
    if (const std::optional<int> kept = festival_frontend::FindPresence(memo)) return *kept;
    const int present =
        festival_frontend::CheckedPresence(festival_frontend::CheckedLexicon(memo), word, features);
    if (festival_frontend::MakeKey(memo, 'i', word, features)) {
        festival_frontend::KeepPresence(memo, present);
    }
    return present;
}

LISP __wrap__Z14lex_select_lexP3obj(LISP name) {
    festival_frontend::TheMemo().lexicon_known = false;
    const LISP previous = __real__Z14lex_select_lexP3obj(name);
    festival_frontend::NoteSelection(name);
    return previous;
}
