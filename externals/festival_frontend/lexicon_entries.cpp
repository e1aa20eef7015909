// The entries that Festival's lexicons give its modules, checked before a module uses them. A
// compiled lexicon is read entry by entry as text: one damaged entry (a stress that is not a
// number, a tag that the part-of-speech n-gram lacks) is a Festival error in the module that reads
// it, and costs the whole sentence it stands in; one that reads but means nothing (no syllables, a
// stress out of range, a probability that is not finite) leaves the word unsaid, or changes the
// reading of the words around it. Such an entry is read as a word the lexicon lacks instead: by
// the lexicon's letter-to-sound method, or, in the part-of-speech lexicon, as a word without tags,
// which the part-of-speech module reads as unknown. An entry whose lookup stops with a Festival
// error (one that is not a list) is trapped there, and the word read the same way. One line on
// standard error names the lexicon, where the entry came from and the word, once per word. Damage
// that a search would carry past its entry (a bracket or quote lost) refuses the file when the
// setup names it (kept_files.cpp).
//
// The check is kept per lexicon (its phone set, the n-gram's vocabulary, whether the n-gram holds
// the tags of unknown words) until something it was made from changes.
//
// Festival gives no way to ask a lexicon for its file or its letter-to-sound method: the lexicon
// memo follows the Scheme functions that set them (lexicon_memo.cpp) and tells them here.
#include <festival/festival.h>
#include <festival/lexicon.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/messages.h"
#include "common/resource_directory.h"
#include "externals/festival_frontend/festival_modules.h"

// Festival's letter-to-sound rules applied to a word, as its lexicons apply them.
LISP lts(const EST_String& word, LISP features, const EST_String& ruleset);

// Festival's own lexicon lookups, behind the lexicon memo's wraps (see lexicon_memo.cpp).
extern "C" {
LISP __real__Z15lex_lookup_wordRK10EST_StringP3obj(const EST_String& word, LISP features);
int __real__Z18in_current_lexiconRK10EST_StringP3obj(const EST_String& word, LISP features);
}

namespace festival_frontend {

namespace {

// What the setup gave a lexicon, as far as a check needs it.
struct LexiconSetup {
    std::string file;  // the compiled entries; empty for none
    // Festival's default for a new lexicon: a word it lacks is an error.
    std::string lts_method = "Error";
    std::string lts_ruleset;
    std::unordered_set<std::string> added;         // words the setup added an entry for
    std::unordered_set<std::string> added_folded;  // the same, letters in lower case
    std::unordered_set<std::string> added_tags;    // the tags of the entries added
    bool hooks = false;  // functions that change each entry the lexicon gives
    // Words on whose way an entry does not read: a search for the word passes the same entries
    // whatever its features, and each time Festival says so.
    std::unordered_set<std::string> unreadable;
    std::unordered_set<std::string> said;  // words said to have an entry that cannot be used
};

// Past this many words said, each further one is said at every use: never silently. As many
// unreadable words are kept per lexicon; past them, each is looked up again.
constexpr std::size_t kMaxSaidEntries = 4096;

// The lexicons by name.
std::unordered_map<std::string, LexiconSetup>& Lexicons() {
    static auto* lexicons = new std::unordered_map<std::string, LexiconSetup>();
    return *lexicons;
}

std::string Printed(LISP value) { return static_cast<const char*>(siod_sprint(value)); }

bool IsName(LISP value) { return value != NIL && (SYMBOLP(value) || TYPE(value) == tc_string); }

bool ProperList(LISP list) {
    for (; list != NIL; list = cdr(list)) {
        if (!CONSP(list)) return false;
    }
    return true;
}

// Festival's lookup (or, with `presence`, its answer whether the lexicon holds the word) with a
// Festival error in it trapped: false then. An entry of a compiled lexicon that does not read (a
// bracket or quote lost) raises one when a search passes it. The collector's and the evaluator's
// stack bounds stay those of the trap around this call, which covers this frame too.
struct LexiconCall {
    const EST_String& word;
    LISP features;
    bool presence;
    LISP entry = NIL;
    int present = 0;
};

bool CallTrapped(LexiconCall* call) {
    jmp_buf trap;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    const std::size_t depth = FilesBeingReadDepth();
    est_errjmp = &trap;
    errjmp_ok = 1;
    volatile bool completed = false;
    if (setjmp(trap) == 0) {
        if (call->presence) {
            call->present =
                __real__Z18in_current_lexiconRK10EST_StringP3obj(call->word, call->features);
        } else {
            call->entry = __real__Z15lex_lookup_wordRK10EST_StringP3obj(call->word, call->features);
        }
        completed = true;
    }
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    // The lookup goes on after an error: what it read no further is not where Festival stopped.
    if (!completed) {
        ForgetUnwoundPlaces(__builtin_frame_address(0));
        ReadNoFurtherThan(depth);
    }
    return completed;
}

// The phone set named `name`, when the setup has defined it (asking for one it has not is a
// Festival error).
PhoneSet* DefinedPhoneSet(const char* name) {
    const LISP defined = leval(cons(rintern("PhoneSet.list"), NIL), NIL);
    for (LISP l = defined; CONSP(l); l = cdr(l)) {
        if (IsName(car(l)) && std::strcmp(get_c_string(car(l)), name) == 0) {
            return phoneset_name_to_set(name);
        }
    }
    return nullptr;
}

// The stresses that a syllable may carry: Festival's levels for every lexicon (none, primary,
// secondary; its lexicon module reads the digits 0, 1 and 2 after a vowel as these), which the
// English analysers write as the one digit after the vowel. No phone set declares others.
constexpr double kMaxStress = 2;

bool UsableStress(LISP stress) {
    if (!FLONUMP(stress)) return false;
    const double value = FLONM(stress);
    return value >= 0 && value <= kMaxStress && value == std::floor(value);
}

// Whether `word` holds a letter or a digit: such a word is said, and an entry for it without
// syllables leaves the analysers nothing to say. Punctuation entries (". punc nil") have none.
bool SaidAloud(LISP word) {
    if (!IsName(word)) return true;
    for (const char* c = get_c_string(word); *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x80 || (byte >= '0' && byte <= '9') ||
            ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z')) {
            return true;
        }
    }
    return false;
}

// Why the word module cannot read `entry` ("word" pos (((phone ...) stress) ...)): its
// syllables must be a list of syllables, each a list of phones of `phones` (when known) and a
// stress of kMaxStress at most; a word said aloud must have at least one.
std::optional<std::string> PronunciationProblem(LISP entry,
                                                const std::unordered_set<std::string>* phones,
                                                const std::string& phone_set) {
    if (!CONSP(entry)) return std::nullopt;
    const LISP syllables = CONSP(cdr(entry)) && CONSP(cdr(cdr(entry))) ? car(cdr(cdr(entry))) : NIL;
    if (!ProperList(syllables)) return "its syllables " + Printed(syllables) + " are not a list";
    if (syllables == NIL && SaidAloud(car(entry))) return std::string("it has no syllables");
    for (LISP s = syllables; s != NIL; s = cdr(s)) {
        const LISP syllable = car(s);
        if (!CONSP(syllable) || !CONSP(car(syllable)) || !ProperList(car(syllable)) ||
            !CONSP(cdr(syllable))) {
            return "syllable " + Printed(syllable) + " is not a list of phones and a stress";
        }
        for (LISP p = car(syllable); p != NIL; p = cdr(p)) {
            if (!IsName(car(p))) return "phone " + Printed(car(p)) + " is not a name";
            if (phones != nullptr && phones->count(get_c_string(car(p))) == 0) {
                return "phone " + Printed(car(p)) + " is not in phone set " + phone_set;
            }
        }
        const LISP stress = car(cdr(syllable));
        if (!FLONUMP(stress)) return "stress " + Printed(stress) + " is not a number";
        if (!UsableStress(stress)) return "stress " + Printed(stress) + " is not 0, 1 or 2";
    }
    return std::nullopt;
}

// The part-of-speech module adds a sentence's probabilities up as logarithms, in single
// precision: one that is not finite leaves no reading of the sentence at all, and one far below
// the others (or above 0) swamps theirs and changes the tags of the words around it. So each must
// be the logarithm of a probability that a double holds: from log(DBL_MIN), about -708, to 0.
bool UsableProbability(LISP probability) {
    static const double lowest = std::log(std::numeric_limits<double>::min());
    const double value = FLONM(probability);
    // Not a number fails both comparisons.
    return value <= 0 && value >= lowest;
}

// Why the part-of-speech module cannot read `entry` ("word" ((tag log-probability) ...) ()): each
// tag must be a word of the part-of-speech n-gram whose vocabulary is `vocabulary` (when known),
// each probability the logarithm of one.
std::optional<std::string> TagProblem(LISP entry, const std::unordered_set<std::string>* vocabulary,
                                      const std::string& ngram_name) {
    if (!CONSP(entry) || !CONSP(cdr(entry))) return std::nullopt;
    const LISP tags = car(cdr(entry));
    if (!ProperList(tags)) return "its tags " + Printed(tags) + " are not a list";
    for (LISP t = tags; t != NIL; t = cdr(t)) {
        const LISP tag = car(t);
        if (!CONSP(tag) || !CONSP(cdr(tag)) || !(IsName(car(tag)) || FLONUMP(car(tag)))) {
            return "tag " + Printed(tag) + " is not a tag and a number";
        }
        if (vocabulary != nullptr && vocabulary->count(get_c_string(car(tag))) == 0) {
            return "tag " + Printed(car(tag)) + " is not in n-gram " + ngram_name;
        }
        const LISP probability = car(cdr(tag));
        if (!FLONUMP(probability)) {
            return "the probability " + Printed(probability) + " of tag " + Printed(car(tag)) +
                   " is not a number";
        }
        if (!UsableProbability(probability)) {
            return "the probability " + Printed(probability) + " of tag " + Printed(car(tag)) +
                   " is not a logarithm from -708 to 0";
        }
    }
    return std::nullopt;
}

// How the entries of the current lexicon are checked: as tags against the vocabulary of the
// part-of-speech n-gram (when the lexicon is the part-of-speech lexicon), else as pronunciations
// in the lexicon's phone set. Either of the two may be unknown, and is then not asked.
struct EntryCheck {
    bool tags = false;
    std::string ngram_name;
    bool has_vocabulary = false;
    std::unordered_set<std::string> vocabulary;
    std::string phone_set;
    bool has_phones = false;
    std::unordered_set<std::string> phones;
};

// A lexicon's check, kept until something it was made from changes: the lexicon's settings, a
// phone set or an n-gram defined anew, or Scheme evaluated from outside (each raises the
// generation), or which lexicon and n-gram the part-of-speech module names, or the lexicon's phone
// set (compared at each use).
struct KeptCheck {
    bool valid = false;
    uint64_t generation = 0;
    bool ngram_named = false;
    EntryCheck check;
};

uint64_t g_check_generation = 0;

std::unordered_map<std::string, KeptCheck>& KeptChecks() {
    static auto* checks = new std::unordered_map<std::string, KeptCheck>();
    return *checks;
}

bool Unreadable(const std::string& lexicon, const EST_String& word) {
    const std::unordered_set<std::string>& unreadable = Lexicons()[lexicon].unreadable;
    return !unreadable.empty() && unreadable.count(static_cast<const char*>(word)) != 0;
}

void KeepUnreadable(const std::string& lexicon, const std::string& word) {
    std::unordered_set<std::string>& unreadable = Lexicons()[lexicon].unreadable;
    if (unreadable.size() < kMaxSaidEntries) unreadable.insert(word);
}

// The vocabulary of the part-of-speech n-gram named `name` in `check`, when it holds the tags of
// the lexicon's entry for unknown words. When it does not, it is the n-gram that lacks tags, not
// the entries that have them: they go to Festival as they are, and the n-gram's check names it.
void TagVocabulary(const std::string& lexicon, LISP name, EntryCheck* check) {
    const EST_Ngrammar* ngram = get_ngram(get_c_string(name));
    if (ngram == nullptr) return;
    for (int i = 0; i < ngram->get_vocab_length(); ++i) {
        check->vocabulary.insert(static_cast<const char*>(ngram->get_vocab_word(i)));
    }
    check->has_vocabulary = true;
    static const auto* unknown = new EST_String("_OOV_");
    if (Unreadable(lexicon, *unknown)) return;
    LexiconCall presence{*unknown, NIL, true};
    LexiconCall lookup{*unknown, NIL, false};
    // An entry that does not read is said when a module looks it up.
    if (!CallTrapped(&presence) || (presence.present != 0 && !CallTrapped(&lookup))) return;
    if (presence.present != 0 && TagProblem(lookup.entry, &check->vocabulary, "")) {
        check->has_vocabulary = false;
        check->vocabulary.clear();
    }
}

// The check of `lexicon`'s entries, made again when what it was made from has changed. Built in
// place, so that no C++ object of this frame is left behind when Festival raises an error.
const EntryCheck& CheckFor(const std::string& lexicon) {
    KeptCheck& kept = KeptChecks()[lexicon];
    const LISP pos_lexicon = siod_get_lval("pos_lex_name", nullptr);
    const bool tags = IsName(pos_lexicon) && lexicon == get_c_string(pos_lexicon);
    const LISP ngram = tags ? siod_get_lval("pos_ngram_name", nullptr) : NIL;
    if (kept.valid && kept.generation == g_check_generation && kept.check.tags == tags) {
        if (tags ? kept.ngram_named == IsName(ngram) &&
                       (!IsName(ngram) || kept.check.ngram_name == get_c_string(ngram))
                 : kept.check.phone_set == static_cast<const char*>(lex_current_phoneset())) {
            return kept.check;
        }
    }
    kept.valid = false;
    kept.generation = g_check_generation;
    kept.check = EntryCheck();
    kept.check.tags = tags;
    kept.ngram_named = IsName(ngram);
    if (tags) {
        if (IsName(ngram)) {
            kept.check.ngram_name = get_c_string(ngram);
            TagVocabulary(lexicon, ngram, &kept.check);
        }
    } else {
        kept.check.phone_set = static_cast<const char*>(lex_current_phoneset());
        if (PhoneSet* phones = DefinedPhoneSet(kept.check.phone_set.c_str())) {
            for (LISP p = phones->get_phones(); CONSP(p); p = cdr(p)) {
                if (CONSP(car(p)) && IsName(car(car(p)))) {
                    kept.check.phones.insert(get_c_string(car(car(p))));
                }
            }
            kept.check.has_phones = true;
        }
    }
    // The lookups above may have changed the setup: the check is kept only when it has not.
    kept.valid = kept.generation == g_check_generation;
    return kept.check;
}

std::optional<std::string> EntryProblem(const EntryCheck& check, LISP entry) {
    return check.tags ? TagProblem(entry, check.has_vocabulary ? &check.vocabulary : nullptr,
                                   check.ngram_name)
                      : PronunciationProblem(entry, check.has_phones ? &check.phones : nullptr,
                                             check.phone_set);
}

std::string Folded(const char* word) {
    std::string folded = word;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Reads `text` as Scheme with Festival's errors trapped; false when it does not read.
bool ReadTrapped(const char* text, LISP* value) {
    jmp_buf trap;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    est_errjmp = &trap;
    errjmp_ok = 1;
    volatile bool completed = false;
    if (setjmp(trap) == 0) {
        *value = read_from_string(text);
        completed = true;
    }
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    if (!completed) ForgetUnwoundPlaces(__builtin_frame_address(0));
    return completed;
}

// Whether every entry that the compiled file of `lexicon` holds for `word` is usable, read from
// the kept bytes as the search reads them: then so is the one a lookup of the word gives, and the
// lookup need not be made to check it. False when the lexicon has no kept file or none for the
// word, the setup added an entry for the word, or hooks may change what a lookup gives.
bool FileEntriesUsable(const std::string& lexicon, const EST_String& word,
                       const EntryCheck& check) {
    const LexiconSetup& setup = Lexicons()[lexicon];
    if (setup.file.empty() || setup.hooks) return false;
    const char* name = static_cast<const char*>(word);
    if (!setup.added_folded.empty() && setup.added_folded.count(Folded(name)) != 0) return false;
    const std::optional<std::vector<std::string_view>> lines = KeptEntriesOf(setup.file, name);
    if (!lines || lines->empty()) return false;
    for (const std::string_view line : *lines) {
        if (line.find('\0') != std::string_view::npos) return false;
        LISP entry = NIL;
        if (!ReadTrapped(std::string(line).c_str(), &entry) || EntryProblem(check, entry)) {
            return false;
        }
    }
    return true;
}

enum class Reading { kWithoutTags, kLetterToSound, kWithoutPronunciation };

Reading ReadingInstead(const EntryCheck& check, const LexiconSetup& setup) {
    if (check.tags) return Reading::kWithoutTags;
    const std::string& method = setup.lts_method;
    return method == "none" || method == "Error" || method == "error" || method.empty()
               ? Reading::kWithoutPronunciation
               : Reading::kLetterToSound;
}

// What is said of an entry and how the word is read instead, the first time for the word in
// lexicon `lexicon`: `fault` follows "resource file FILE", or "the setup" when the setup added the
// word or the lexicon has no file.
void SayUnusable(const std::string& lexicon, const EntryCheck& check, const std::string& word,
                 const std::string& fault) {
    LexiconSetup& setup = Lexicons()[lexicon];
    if (setup.said.count(word) != 0) return;
    if (setup.said.size() < kMaxSaidEntries) setup.said.insert(word);
    std::string line = "lexicon " + lexicon + ": ";
    line += setup.added.count(word) == 0 && !setup.file.empty()
                ? "resource file " + ShownPath(setup.file)
                : std::string("the setup");
    line += " " + fault + "; the word is read ";
    switch (ReadingInstead(check, setup)) {
        case Reading::kWithoutTags:
            line += "as unknown";
            break;
        case Reading::kLetterToSound:
            line += "by the letter-to-sound rules";
            break;
        case Reading::kWithoutPronunciation:
            line += "without a pronunciation";
            break;
    }
    PrintErrLine(line);
}

// Whether `entry` is usable; says why not.
bool Usable(const std::string& lexicon, const EntryCheck& check, LISP entry) {
    const std::optional<std::string> problem = EntryProblem(check, entry);
    if (problem) {
        const std::string word =
            IsName(car(entry)) ? get_c_string(car(entry)) : Printed(car(entry));
        SayUnusable(lexicon, check, word,
                    "has an unusable entry for \"" + word + "\": " + *problem);
    }
    return !problem;
}

// Says that an entry on the way to `word` does not read, and keeps the word as unreadable.
void SayUnreadable(const std::string& lexicon, const EntryCheck& check, const EST_String& word) {
    const std::string name = static_cast<const char*>(word);
    KeepUnreadable(lexicon, name);
    SayUnusable(lexicon, check, name,
                "has an entry that does not read on the way to \"" + name + "\"");
}

// What lexicon `lexicon` gives for a word it lacks, as Festival's own lookup does; the entry
// without a pronunciation where that would be an error.
LISP WithoutEntry(const std::string& lexicon, Reading reading, const EST_String& word,
                  LISP features) {
    if (reading != Reading::kLetterToSound) return cons(strintern(word), cons(NIL, cons(NIL, NIL)));
    const LexiconSetup& setup = Lexicons()[lexicon];
    if (setup.lts_method == "lts_rules") {
        // Kept outside the frame: an error in the rules jumps past it.
        static auto* ruleset = new EST_String();
        *ruleset = setup.lts_ruleset.c_str();
        return lts(word, features, *ruleset);
    }
    const char* function =
        setup.lts_method == "function" ? "lex_user_unknown_word" : setup.lts_method.c_str();
    return leval(cons(rintern(function), cons(quote(strintern(word)), cons(quote(features), NIL))),
                 NIL);
}

}  // namespace

void NoteLexiconSetting(const char* function, const std::string& lexicon, LISP value) {
    // A selection changes nothing that a check reads: every sentence makes one.
    if (std::strcmp(function, "lex.select") != 0) ForgetEntryChecks();
    std::unordered_map<std::string, LexiconSetup>& lexicons = Lexicons();
    if (std::strcmp(function, "lex.create") == 0) {
        // A lexicon made again starts afresh.
        lexicons[lexicon] = LexiconSetup();
    } else if (std::strcmp(function, "lex.set.compile.file") == 0) {
        lexicons[lexicon].file = IsName(value) ? get_c_string(value) : "";
        lexicons[lexicon].unreadable.clear();
        lexicons[lexicon].said.clear();
    } else if (std::strcmp(function, "lex.set.lts.method") == 0) {
        // Festival takes nil for "none".
        lexicons[lexicon].lts_method = value == NIL    ? "none"
                                       : IsName(value) ? get_c_string(value)
                                                       : "Error";
    } else if (std::strcmp(function, "lex.set.lts.ruleset") == 0) {
        lexicons[lexicon].lts_ruleset = IsName(value) ? get_c_string(value) : "";
    } else if (std::strcmp(function, "lex.add.entry") == 0 && CONSP(value) && IsName(car(value))) {
        LexiconSetup& setup = lexicons[lexicon];
        setup.added.insert(get_c_string(car(value)));
        setup.added_folded.insert(Folded(get_c_string(car(value))));
        // ("word" ((TAG probability) ...) ...) in a part-of-speech lexicon.
        for (LISP t = CONSP(cdr(value)) ? car(cdr(value)) : NIL; CONSP(t); t = cdr(t)) {
            if (!CONSP(car(t))) continue;
            const LISP tag = car(car(t));
            if (IsName(tag)) setup.added_tags.insert(get_c_string(tag));
            if (FLONUMP(tag)) setup.added_tags.insert(Printed(tag));
        }
    } else if (std::strcmp(function, "lex.set.pre_hooks") == 0 ||
               std::strcmp(function, "lex.set.post_hooks") == 0) {
        lexicons[lexicon].hooks = lexicons[lexicon].hooks || value != NIL;
    }
}

LISP CheckedLookup(const std::string* lexicon, const EST_String& word, LISP features) {
    if (lexicon == nullptr) return __real__Z15lex_lookup_wordRK10EST_StringP3obj(word, features);
    if (Unreadable(*lexicon, word)) {
        return WithoutEntry(*lexicon, ReadingInstead(CheckFor(*lexicon), Lexicons()[*lexicon]),
                            word, features);
    }
    LexiconCall lookup{word, features, false};
    if (!CallTrapped(&lookup)) {
        // An error while the word's entries are found, or in one of them, is theirs: one in the
        // letter-to-sound rules, for a word the lexicon lacks, is passed on as it was.
        LexiconCall presence{word, features, true};
        if (CallTrapped(&presence) && presence.present == 0) festival_error();
        const EntryCheck& check = CheckFor(*lexicon);
        SayUnreadable(*lexicon, check, word);
        return WithoutEntry(*lexicon, ReadingInstead(check, Lexicons()[*lexicon]), word, features);
    }
    const EntryCheck& check = CheckFor(*lexicon);
    if (!EntryProblem(check, lookup.entry)) return lookup.entry;
    // What the letter-to-sound method gave for a word the lexicon lacks is Festival's own answer.
    LexiconCall presence{word, features, true};
    if (CallTrapped(&presence) && presence.present == 0) return lookup.entry;
    Usable(*lexicon, check, lookup.entry);  // says why not
    return WithoutEntry(*lexicon, ReadingInstead(check, Lexicons()[*lexicon]), word, features);
}

int CheckedPresence(const std::string* lexicon, const EST_String& word, LISP features) {
    if (lexicon == nullptr) {
        return __real__Z18in_current_lexiconRK10EST_StringP3obj(word, features);
    }
    if (Unreadable(*lexicon, word)) return 0;
    LexiconCall presence{word, features, true};
    if (!CallTrapped(&presence)) {
        SayUnreadable(*lexicon, CheckFor(*lexicon), word);
        return 0;
    }
    if (presence.present == 0) return 0;
    if (FileEntriesUsable(*lexicon, word, CheckFor(*lexicon))) return presence.present;
    // The word's entry, as its lookup finds and checks it: one whose lookup fails is said as the
    // lookup says it.
    LexiconCall lookup{word, features, false};
    if (!CallTrapped(&lookup)) {
        SayUnreadable(*lexicon, CheckFor(*lexicon), word);
        return 0;
    }
    return Usable(*lexicon, CheckFor(*lexicon), lookup.entry) ? presence.present : 0;
}

std::unordered_set<std::string> LexiconTags(const std::string& lexicon) {
    const LexiconSetup& setup = Lexicons()[lexicon];
    std::unordered_set<std::string> tags = setup.added_tags;
    if (!setup.file.empty()) {
        if (const auto kept = KeptTagsOf(setup.file)) tags.insert(kept->begin(), kept->end());
    }
    return tags;
}

void ForgetEntryChecks() { ++g_check_generation; }

}  // namespace festival_frontend
