// Festival's n-grams, read from the bytes that the checked open read and used within their sizes.
//
// An n-gram is read by the Speech Tools, a shared library that the fopen wrap does not reach, and
// Festival loads the break n-grams only when a text first needs them: a FIFO there would hold the
// lock for ever, a device would be read until memory ran out. The Speech Tools' loader also trusts
// what it reads (a word that its lists lack becomes an index of -1) and leaves descriptors open on
// its errors. The link wraps the n-gram loader at Festival's calls (see CMakeLists.txt): the file
// is read through the checked open, checked whole (ngram_file.h) and its counts added to the
// n-gram as the Speech Tools' loader adds them; Festival keeps the n-gram under the name the setup
// gave.
//
// At a selection, the n-grams that the selected setup's modules will use are checked against what
// each module looks up in them (NgramUseProblem): an order that a module cannot use or a word it
// looks up that is missing would otherwise crash Festival, or fail every text that needs it.
#include <EST_Ngrammar.h>
#include <festival/festival.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/messages.h"
#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/ngram_file.h"

namespace festival_frontend {

// The wrapped member functions, each as a function of its object and arguments. Several return a
// class or a reference, which C linkage does not: the link's names are given as assembler labels.
EST_read_status CheckedLoad(EST_Ngrammar* ngram, const EST_String& filename) __asm__(
    "__wrap__ZN12EST_Ngrammar4loadERK10EST_String");
int RealWordIndex(const EST_Ngrammar* ngram, const EST_String& word) __asm__(
    "__real__ZNK12EST_Ngrammar14get_vocab_wordERK10EST_String");
int NotedWordIndex(const EST_Ngrammar* ngram, const EST_String& word) __asm__(
    "__wrap__ZNK12EST_Ngrammar14get_vocab_wordERK10EST_String");
EST_String RealVocabWord(const EST_Ngrammar* ngram, int word) __asm__(
    "__real__ZNK12EST_Ngrammar14get_vocab_wordEi");
EST_String CheckedVocabWord(const EST_Ngrammar* ngram, int word) __asm__(
    "__wrap__ZNK12EST_Ngrammar14get_vocab_wordEi");
int RealStateOf(const EST_Ngrammar* ngram, const EST_IVector& words) __asm__(
    "__real__ZNK12EST_Ngrammar13find_state_idERK17EST_TSimpleVectorIiE");
int CheckedStateOf(const EST_Ngrammar* ngram, const EST_IVector& words) __asm__(
    "__wrap__ZNK12EST_Ngrammar13find_state_idERK17EST_TSimpleVectorIiE");
int RealNextState(const EST_Ngrammar* ngram, int state, int word) __asm__(
    "__real__ZNK12EST_Ngrammar18find_next_state_idEii");
int CheckedNextState(const EST_Ngrammar* ngram, int state, int word) __asm__(
    "__wrap__ZNK12EST_Ngrammar18find_next_state_idEii");
double RealReverse(const EST_Ngrammar* ngram, const EST_IVector& words, bool force) __asm__(
    "__real__ZNK12EST_Ngrammar19reverse_probabilityERK17EST_TSimpleVectorIiEb");
double CheckedReverse(const EST_Ngrammar* ngram, const EST_IVector& words, bool force) __asm__(
    "__wrap__ZNK12EST_Ngrammar19reverse_probabilityERK17EST_TSimpleVectorIiEb");
const EST_DiscreteProbDistribution& RealWordsDist(const EST_Ngrammar* ngram,
                                                  const EST_IVector& words)
    __asm__("__real__ZNK12EST_Ngrammar9prob_distERK17EST_TSimpleVectorIiE");
const EST_DiscreteProbDistribution& CheckedWordsDist(const EST_Ngrammar* ngram,
                                                     const EST_IVector& words)
    __asm__("__wrap__ZNK12EST_Ngrammar9prob_distERK17EST_TSimpleVectorIiE");
const EST_DiscreteProbDistribution& RealStateDist(const EST_Ngrammar* ngram, int state) __asm__(
    "__real__ZNK12EST_Ngrammar9prob_distEi");
const EST_DiscreteProbDistribution& CheckedStateDist(const EST_Ngrammar* ngram, int state)
    __asm__("__wrap__ZNK12EST_Ngrammar9prob_distEi");
double RealProbability(const EST_DiscreteProbDistribution* dist, int word) __asm__(
    "__real__ZNK28EST_DiscreteProbDistribution11probabilityEi");
double CheckedProbability(const EST_DiscreteProbDistribution* dist, int word) __asm__(
    "__wrap__ZNK28EST_DiscreteProbDistribution11probabilityEi");

namespace {

// Few words are looked up in vain (Festival asks every break n-gram for "BB"); past this many,
// the rest are not noted.
constexpr std::size_t kMaxLacked = 8;

// The file each n-gram was read from, the n-gram whose distribution was given out last (the
// distributions do not know their n-gram), and the words looked up in vain, with their n-grams:
// the -1 that such a lookup gives is the index that the modules pass on, to any n-gram.
struct NgramFiles {
    std::mutex mutex;
    std::unordered_map<const EST_Ngrammar*, std::string> paths;
    // Each n-gram's load, numbered: a later load may take the place of a freed one.
    std::unordered_map<const EST_Ngrammar*, uint64_t> loads;
    uint64_t last_load = 0;
    // Noted at every distribution given out, hundreds of times a sentence: without the lock.
    std::atomic<const EST_Ngrammar*> last{nullptr};
    std::vector<std::string> lacked;  // each as "\"WORD\" in <file>"
};

// "resource file <path>", or what stands for a file not known.
std::string FileOf(const NgramFiles& files, const EST_Ngrammar* ngram) {
    const auto found = files.paths.find(ngram);
    return found != files.paths.end() ? "resource file " + ShownPath(found->second) : "an n-gram";
}

NgramFiles& Ngrams() {
    static auto* files = new NgramFiles();
    return *files;
}

// The Speech Tools' loader sets the samples of a binary n-gram to the whole part of its counts'
// sum, where accumulate counts one a call; the field is protected, set as a derived class may.
struct SampleCount : EST_Ngrammar {
    static void Set(EST_Ngrammar* ngram, int samples) {
        ngram->*(&SampleCount::p_num_samples) = samples;
    }
};

// Makes `ngram` the n-gram in the checked bytes of `path`; false, with the reason naming `path`,
// when it cannot.
bool ReadChecked(EST_Ngrammar* ngram, const std::string& path, std::string* reason) {
    const std::optional<std::string> bytes = ReadFestivalFile(path.c_str(), reason);
    if (!bytes) return false;
    NgramFile file;
    if (std::optional<std::string> problem = ReadNgramFile(*bytes, &file, nullptr)) {
        *reason = ResourceRefusal(path, *problem);
        return false;
    }
    EST_StrList words;
    for (const std::string& word : file.words) words.append(word.c_str());
    EST_StrList predicted;
    for (const std::string& word : file.predicted) predicted.append(word.c_str());
    if (!ngram->init(file.order, EST_Ngrammar::dense, words, predicted)) {
        *reason = ResourceRefusal(path, "holds an n-gram that the Speech Tools cannot make");
        return false;
    }
    EST_IVector indices(file.order);
    ReadNgramFile(*bytes, &file, [&](const std::vector<int>& ngram_words, double count) {
        for (int i = 0; i < file.order; ++i) indices.a_no_check(i) = ngram_words[i];
        ngram->accumulate(indices, count);
    });
    SampleCount::Set(ngram, file.samples);
    return true;
}

// Loads `ngram` from the checked bytes of `path`; false, with the reason, naming `path`, on
// standard error and kept as the last file problem, when it cannot.
bool LoadFromCheckedBytes(EST_Ngrammar* ngram, const std::string& path) {
    std::string reason;
    if (!ReadChecked(ngram, path, &reason)) {
        PrintErrLine("Ngrammar: " + reason);
        NoteFestivalFileProblem(reason);
        return false;
    }
    {
        NgramFiles& files = Ngrams();
        const std::lock_guard<std::mutex> lock(files.mutex);
        files.paths[ngram] = path;
        files.loads[ngram] = ++files.last_load;
    }
    // The check of the lexicons' entries reads the part-of-speech n-gram's words, and the lookups
    // kept were checked against them: whoever loads an n-gram, from Scheme or not.
    MemoClearLexicon();
    return true;
}

// Says, naming the n-gram's file, that Festival asked it for `what` number `index` of `count`,
// and raises a Festival error when a trap waits for one.
void Outside(const EST_Ngrammar* ngram, const char* what, int index, int count) {
    {
        // Gone before the error below jumps past this frame.
        std::string reason;
        {
            NgramFiles& files = Ngrams();
            const std::lock_guard<std::mutex> lock(files.mutex);
            reason = FileOf(files, ngram) + " lacks what Festival looks up in it (" + what + " " +
                     std::to_string(index) + " of " + std::to_string(count) + ")";
            // A -1 comes from a lookup in vain, in this n-gram or another.
            const char* separator = "; not found: ";
            for (const std::string& lacked : files.lacked) {
                if (index != -1) break;
                reason += separator + lacked;
                separator = ", ";
            }
        }
        PrintErrLine("Ngrammar: " + reason);
        NoteFestivalFileProblem(reason);
    }
    if (errjmp_ok) festival_error();
}

int WordCount(const EST_Ngrammar* ngram) {
    const int words = ngram->get_vocab_length();
    // The predicted words may have a vocabulary of their own.
    const int predicted = ngram->get_pred_vocab_length();
    return words > predicted ? words : predicted;
}

// True when `state` is a state of the n-gram; only a dense one numbers its states in an array.
bool StateInside(const EST_Ngrammar* ngram, int state) {
    if (ngram->representation() != EST_Ngrammar::dense) return true;
    if (state >= 0 && state < ngram->num_states()) return true;
    Outside(ngram, "state", state, ngram->num_states());
    return false;
}

bool WordInside(const EST_Ngrammar* ngram, int word) {
    if (word >= 0 && word < WordCount(ngram)) return true;
    Outside(ngram, "word", word, WordCount(ngram));
    return false;
}

bool WordsInside(const EST_Ngrammar* ngram, const EST_IVector& words) {
    for (int i = 0; i < words.length(); ++i) {
        if (!WordInside(ngram, words.a_no_check(i))) return false;
    }
    return true;
}

void NoteLast(const EST_Ngrammar* ngram) {
    std::atomic<const EST_Ngrammar*>& last = Ngrams().last;
    if (last.load(std::memory_order_relaxed) != ngram) last.store(ngram, std::memory_order_relaxed);
}

// An empty distribution, for a call outside a trap that cannot raise an error.
const EST_DiscreteProbDistribution& NoDistribution() {
    static const auto* none = new EST_DiscreteProbDistribution();
    return *none;
}

bool IsSchemeName(LISP value) {
    return value != NIL && (SYMBOLP(value) || TYPE(value) == tc_string);
}

// The value of `name` in the parameters `params` ((NAME VALUE) ...); nil when it has none.
LISP ParamOf(LISP params, const char* name) {
    for (LISP l = params; CONSP(l); l = cdr(l)) {
        const LISP entry = car(l);
        if (CONSP(entry) && IsSchemeName(car(entry)) &&
            std::strcmp(get_c_string(car(entry)), name) == 0) {
            return CONSP(cdr(entry)) ? car(cdr(entry)) : NIL;
        }
    }
    return NIL;
}

// The n-grams that the setup's modules use, found (and loaded, where a module would load them)
// under the trap: the part-of-speech tagger's, and the phrase module's break n-gram and, for
// Festival's method "prob_models", its n-gram of breaks after parts of speech.
struct ModuleNgrams {
    EST_Ngrammar* tagger = nullptr;
    EST_Ngrammar* breaks = nullptr;
    EST_Ngrammar* break_pos = nullptr;
    // The names the setup gives them.
    LISP tagger_name = NIL;
    LISP breaks_name = NIL;
    LISP break_pos_name = NIL;
    LISP break_tags = NIL;
    // The tagger's words, each as (WORD . TAG) with the tag that pos_map makes of it, which the
    // phrase module looks up in its part-of-speech n-gram.
    LISP mapped = NIL;
};

// True when the phrase module's part-of-speech n-gram must hold what `pos_map` makes of the
// tagger's word `word`: every word when there is no map, else the words the map lists. Another
// word of the tagger is a tag only if the lexicon gives it, which the lexicon's check sees: were
// it damaged, the phrase module's intact n-gram would be blamed.
bool MapsTag(LISP pos_map, const char* word) {
    if (pos_map == NIL) return true;
    for (LISP l = pos_map; CONSP(l); l = cdr(l)) {
        for (LISP tags = CONSP(car(l)) ? car(car(l)) : NIL; CONSP(tags); tags = cdr(tags)) {
            // A tag such as 1 reads as a number.
            const LISP tag = car(tags);
            if (IsSchemeName(tag) && std::strcmp(get_c_string(tag), word) == 0) return true;
            if (FLONUMP(tag) && siod_sprint(tag) == word) return true;
        }
    }
    return false;
}

// The n-gram that `params` name, loaded as the phrase module loads it: the front end's method
// (`checked_first`) has the checked open look at its file first, Festival's leaves that to the
// loader.
EST_Ngrammar* NgramOf(LISP params, const char* name, const char* file, bool checked_first) {
    const LISP ngram = ParamOf(params, name);
    const LISP path = ParamOf(params, file);
    if (!IsSchemeName(ngram)) return nullptr;
    if (checked_first && IsSchemeName(path) && FileRefused(get_c_string(path), "PHRASE")) {
        festival_error();
    }
    return get_ngram(get_c_string(ngram), IsSchemeName(path) ? get_c_string(path) : "");
}

void FindModuleNgrams(void* context) {
    auto* found = static_cast<ModuleNgrams*>(context);
    if (siod_get_lval("pos_supported", nullptr) != NIL) {
        const LISP name = siod_get_lval("pos_ngram_name", nullptr);
        if (IsSchemeName(name)) {
            found->tagger = get_ngram(get_c_string(name));
            found->tagger_name = name;
        }
    }
    const LISP method = ft_get_param("Phrase_Method");
    if (!IsSchemeName(method)) return;
    const bool festivals = std::strcmp(get_c_string(method), "prob_models") == 0;
    if (!festivals && std::strcmp(get_c_string(method), "prob_cart_combined") != 0) return;
    const LISP params = siod_get_lval("phr_break_params", nullptr);
    // Both methods load both n-grams, the part-of-speech one first.
    EST_Ngrammar* break_pos = NgramOf(params, "pos_ngram_name", "pos_ngram_filename", !festivals);
    found->breaks = NgramOf(params, "break_ngram_name", "break_ngram_filename", !festivals);
    found->breaks_name = ParamOf(params, "break_ngram_name");
    found->break_tags = ParamOf(params, "break_tags");
    if (!festivals) return;
    found->break_pos = break_pos;
    found->break_pos_name = ParamOf(params, "pos_ngram_name");
    const LISP pos_map = ParamOf(params, "pos_map");
    // Made last word first, so that the list is in the n-gram's order.
    for (int i = found->tagger == nullptr ? 0 : found->tagger->get_vocab_length(); i-- > 0;) {
        const char* word = static_cast<const char*>(RealVocabWord(found->tagger, i));
        if (!MapsTag(pos_map, word)) continue;
        const LISP tag = strintern(word);
        found->mapped = cons(cons(tag, map_pos(pos_map, tag)), found->mapped);
    }
}

// The n-grams that the check under way has refused.
std::vector<const EST_Ngrammar*>& Refused() {
    static auto* refused = new std::vector<const EST_Ngrammar*>();
    return *refused;
}

// The refusal of the n-gram's file for `why`.
std::string Refusal(const EST_Ngrammar* ngram, const std::string& why) {
    Refused().push_back(ngram);
    NgramFiles& files = Ngrams();
    const std::lock_guard<std::mutex> lock(files.mutex);
    const auto found = files.paths.find(ngram);
    return found != files.paths.end() ? ResourceRefusal(found->second, why) : "an n-gram " + why;
}

std::string InQuotes(const std::string& word) { return "\"" + word + "\""; }

// Why `ngram` cannot give `who` the word `word`, looked up as `what`; nothing when it can.
std::optional<std::string> Lacks(const EST_Ngrammar* ngram, const std::string& word,
                                 const std::string& who, const std::string& what) {
    if (RealWordIndex(ngram, word.c_str()) >= 0) return std::nullopt;
    return Refusal(ngram, "lacks " + InQuotes(word) + " among its words, which " + who +
                              " looks up (" + what + ")");
}

// The same for the value of the variable `variable`, when it is a name.
std::optional<std::string> LacksValueOf(const EST_Ngrammar* ngram, const char* variable,
                                        const std::string& who) {
    const LISP value = siod_get_lval(variable, nullptr);
    if (!IsSchemeName(value)) return std::nullopt;
    return Lacks(ngram, get_c_string(value), who, variable);
}

// Why `ngram`, whose word `index` a module predicts as the tag `tag`, has too few predicted words.
std::optional<std::string> PredictsTooFew(const EST_Ngrammar* ngram, int index,
                                          const std::string& tag, const std::string& who) {
    const int predicted = ngram->get_pred_vocab_length();
    if (index < predicted) return std::nullopt;
    return Refusal(ngram,
                   "lists " + std::to_string(predicted) +
                       (predicted == 1 ? " predicted word, and " : " predicted words, and ") + who +
                       " predicts " + InQuotes(tag) + " as word " + std::to_string(index + 1));
}

std::string Place(int index) { return std::to_string(index + 1); }

// Why `ngram` cannot give `who`, which takes a word's place among the words for its place among
// the predicted words, the word `word` at `index` (among the words): the predicted word there is
// another. Nothing when it is the same.
std::optional<std::string> PlacedOtherwise(const EST_Ngrammar* ngram, int index,
                                           const std::string& word, const std::string& who,
                                           const std::string& what) {
    const std::string predicted = static_cast<const char*>(ngram->get_pred_vocab_word(index));
    if (predicted == word) return std::nullopt;
    return Refusal(ngram, "has " + InQuotes(word) + " as word " + Place(index) + " and " +
                              InQuotes(predicted) + " as predicted word " + Place(index) +
                              ", and " + who + " reads each " + what + " at one place in both");
}

// The parts of speech that pos_map maps: the setup names them as the tagger's tags.
std::vector<std::string> MappedTags(LISP pos_map) {
    std::vector<std::string> tags;
    for (LISP l = pos_map; CONSP(l); l = cdr(l)) {
        for (LISP t = CONSP(car(l)) ? car(car(l)) : NIL; CONSP(t); t = cdr(t)) {
            if (IsSchemeName(car(t))) tags.emplace_back(get_c_string(car(t)));
            if (FLONUMP(car(t))) tags.emplace_back(static_cast<const char*>(siod_sprint(car(t))));
        }
    }
    return tags;
}

// Why the tagger's `ngram` cannot give a tag that the part-of-speech lexicon gives and the setup
// names as a tag (in pos_map): the n-gram lacks it. A tag that only the lexicon's entries give
// may be a damaged entry's, which costs only its word (lexicon_entries.cpp).
std::optional<std::string> LexiconTagProblem(const EST_Ngrammar* ngram, const std::string& who) {
    const LISP lexicon = siod_get_lval("pos_lex_name", nullptr);
    if (!IsSchemeName(lexicon)) return std::nullopt;
    const std::vector<std::string> named =
        MappedTags(ParamOf(siod_get_lval("phr_break_params", nullptr), "pos_map"));
    if (named.empty()) return std::nullopt;
    const std::string name = get_c_string(lexicon);
    const std::unordered_set<std::string> given = LexiconTags(name);
    for (const std::string& tag : named) {
        if (given.count(tag) == 0) continue;
        if (auto problem = Lacks(ngram, tag, who, "a tag that lexicon " + name + " gives")) {
            return problem;
        }
    }
    return std::nullopt;
}

std::optional<std::string> TaggerProblem(const EST_Ngrammar* ngram) {
    const std::string who = "the part-of-speech tagger";
    if (ngram->order() < 2) {
        return Refusal(ngram, "holds an n-gram of order " + std::to_string(ngram->order()) +
                                  ", and " + who + " needs an order of 2 or more");
    }
    if (auto problem = LacksValueOf(ngram, "pos_p_start_tag", who)) return problem;
    if (ngram->order() > 2) {
        if (auto problem = LacksValueOf(ngram, "pos_pp_start_tag", who)) return problem;
    }
    // Every tag that the lexicon may give is a word of the n-gram that the tagger predicts.
    const int words = ngram->get_vocab_length();
    if (ngram->get_pred_vocab_length() < words) {
        return PredictsTooFew(ngram, words - 1,
                              static_cast<const char*>(RealVocabWord(ngram, words - 1)), who);
    }
    // It finds a tag among the words and reads its probability and next state at that place among
    // the predicted words.
    for (int i = 0; i < words; ++i) {
        const std::string tag = static_cast<const char*>(RealVocabWord(ngram, i));
        if (auto problem = PlacedOtherwise(ngram, i, tag, who, "tag")) return problem;
    }
    return LexiconTagProblem(ngram, who);
}

std::optional<std::string> PhraseProblem(const ModuleNgrams& found) {
    const std::string who = "the phrase module";
    const EST_Ngrammar* breaks = found.breaks;
    if (breaks->order() < 2) {
        return Refusal(breaks, "holds an n-gram of order " + std::to_string(breaks->order()) +
                                   ", and " + who + " needs an order of 2 or more for its breaks");
    }
    // The first word's context: no breaks before a break.
    if (auto problem = Lacks(breaks, "B", who, "the break before the first word")) return problem;
    if (breaks->order() > 2) {
        if (auto problem = Lacks(breaks, "NB", who, "no break before the first word")) {
            return problem;
        }
    }
    const EST_Ngrammar* pos = found.break_pos;
    if (pos != nullptr) {
        if (pos->order() < 3 || pos->order() > 5) {
            return Refusal(pos, "holds an n-gram of order " + std::to_string(pos->order()) +
                                    ", and " + who +
                                    " reads breaks after parts of speech of order 3, 4 or 5");
        }
        if (pos->order() > 3) {
            if (auto problem = LacksValueOf(pos, "pos_p_start_tag", who)) return problem;
        }
        for (LISP l = found.mapped; CONSP(l); l = cdr(l)) {
            const std::string tag = get_c_string(car(car(l)));
            const std::string mapped = get_c_string(cdr(car(l)));
            if (auto problem = Lacks(
                    pos, mapped, who,
                    "the part of speech " + InQuotes(tag) + (mapped == tag ? "" : " by pos_map"))) {
                return problem;
            }
        }
    }
    for (LISP l = found.break_tags; CONSP(l); l = cdr(l)) {
        if (!IsSchemeName(car(l))) continue;
        const std::string tag = get_c_string(car(l));
        if (auto problem = Lacks(breaks, tag, who, "a tag of break_tags")) return problem;
        const int index = RealWordIndex(breaks, tag.c_str());
        if (auto problem = PredictsTooFew(breaks, index, tag, who)) return problem;
        // A tag's place among the break n-gram's words is its place among the predicted words of
        // both n-grams.
        if (auto problem = PlacedOtherwise(breaks, index, tag, who, "break tag")) return problem;
        if (pos == nullptr) continue;
        if (auto problem = PredictsTooFew(pos, index, tag, who)) return problem;
        const std::string predicted = static_cast<const char*>(pos->get_pred_vocab_word(index));
        if (predicted != tag) {
            Refused().push_back(breaks);
            std::string breaks_file;
            {
                NgramFiles& files = Ngrams();
                const std::lock_guard<std::mutex> lock(files.mutex);
                breaks_file = FileOf(files, breaks);
            }
            return Refusal(pos, "has " + InQuotes(predicted) + " as predicted word " +
                                    Place(index) + " where the break n-gram (" + breaks_file +
                                    ") has " + InQuotes(tag) + " as word " + Place(index) +
                                    ", and " + who + " reads each break tag at one place in both");
        }
    }
    return std::nullopt;
}

// The n-grams that the last check refused, each by the name the setup gave it and its file.
// Festival keeps an n-gram under its name once loaded: the next check would look at the same n-gram
// again, however its file had changed, and name the file for what it held. So they are loaded again
// from their files before the next check.
struct NamedNgram {
    std::string name;
    std::string path;
    // Which load it was: one loaded since under the name is the setup's, and stays.
    const EST_Ngrammar* ngram;
    uint64_t load;
};

std::vector<NamedNgram>& ToLoadAgain() {
    static auto* ngrams = new std::vector<NamedNgram>();
    return *ngrams;
}

void NoteToLoadAgain(const ModuleNgrams& found) {
    std::vector<NamedNgram>& again = ToLoadAgain();
    again.clear();
    NgramFiles& files = Ngrams();
    const std::lock_guard<std::mutex> lock(files.mutex);
    for (const auto& [ngram, name] :
         {std::pair{found.tagger, found.tagger_name}, std::pair{found.breaks, found.breaks_name},
          std::pair{found.break_pos, found.break_pos_name}}) {
        const auto path = files.paths.find(ngram);
        const std::vector<const EST_Ngrammar*>& refused = Refused();
        if (std::find(refused.begin(), refused.end(), ngram) == refused.end() ||
            !IsSchemeName(name) || path == files.paths.end()) {
            continue;
        }
        again.push_back(NamedNgram{get_c_string(name), path->second, ngram, files.loads[ngram]});
    }
}

// Loads each n-gram of ToLoadAgain from its file under its name, as the setup's ngram.load does.
void LoadAgain(void*) {
    for (const NamedNgram& ngram : ToLoadAgain()) {
        if (get_ngram(ngram.name.c_str()) != ngram.ngram) continue;
        {
            NgramFiles& files = Ngrams();
            const std::lock_guard<std::mutex> lock(files.mutex);
            const auto load = files.loads.find(ngram.ngram);
            if (load == files.loads.end() || load->second != ngram.load) continue;
        }
        leval(cons(rintern("ngram.load"), cons(quote(rintern(ngram.name.c_str())),
                                               cons(strintern(ngram.path.c_str()), NIL))),
              NIL);
    }
}

}  // namespace

std::optional<std::string> NgramUseProblem(bool* found_all) {
    static LISP kept = NIL;
    static const bool protected_once = (gc_protect(&kept), true);
    (void)protected_once;
    if (!ToLoadAgain().empty()) {
        // One that no longer loads is named by its loader, and loaded again at the next check.
        *found_all = RunTrapped(LoadAgain, nullptr);
        if (!*found_all) return std::nullopt;
        ToLoadAgain().clear();
    }
    ModuleNgrams found;
    Refused().clear();
    *found_all = RunTrapped(FindModuleNgrams, &found);
    if (!*found_all) return std::nullopt;
    // The tags made stay the collector's until the check is done.
    kept = found.mapped;
    std::optional<std::string> problem;
    if (found.tagger != nullptr) problem = TaggerProblem(found.tagger);
    if (!problem && found.breaks != nullptr) problem = PhraseProblem(found);
    kept = NIL;
    if (problem) NoteToLoadAgain(found);
    return problem;
}

EST_read_status CheckedLoad(EST_Ngrammar* ngram, const EST_String& filename) {
    bool loaded = false;
    {
        // Gone before the error below jumps past this frame.
        const std::string path = static_cast<const char*>(filename);
        loaded = LoadFromCheckedBytes(ngram, path);
        if (!loaded) PrintErrLine("Ngrammar: failed to read ngrammar from \"" + path + "\"");
    }
    // Festival's callers write that message without a line end and then raise a Festival error:
    // raised here, the next message starts on a line of its own.
    if (!loaded && errjmp_ok) festival_error();
    return loaded ? format_ok : misc_read_error;
}

int NotedWordIndex(const EST_Ngrammar* ngram, const EST_String& word) {
    const int index = RealWordIndex(ngram, word);
    if (index < 0) {
        NgramFiles& files = Ngrams();
        const std::lock_guard<std::mutex> lock(files.mutex);
        const std::string lacked =
            "\"" + std::string(static_cast<const char*>(word)) + "\" in " + FileOf(files, ngram);
        if (files.lacked.size() < kMaxLacked &&
            std::find(files.lacked.begin(), files.lacked.end(), lacked) == files.lacked.end()) {
            files.lacked.push_back(lacked);
        }
    }
    return index;
}

EST_String CheckedVocabWord(const EST_Ngrammar* ngram, int word) {
    if (word >= 0 && word < ngram->get_vocab_length()) return RealVocabWord(ngram, word);
    Outside(ngram, "word", word, ngram->get_vocab_length());
    return EST_String();
}

int CheckedStateOf(const EST_Ngrammar* ngram, const EST_IVector& words) {
    return WordsInside(ngram, words) ? RealStateOf(ngram, words) : 0;
}

int CheckedNextState(const EST_Ngrammar* ngram, int state, int word) {
    return StateInside(ngram, state) && WordInside(ngram, word) ? RealNextState(ngram, state, word)
                                                                : 0;
}

double CheckedReverse(const EST_Ngrammar* ngram, const EST_IVector& words, bool force) {
    return WordsInside(ngram, words) ? RealReverse(ngram, words, force) : 0.0;
}

const EST_DiscreteProbDistribution& CheckedWordsDist(const EST_Ngrammar* ngram,
                                                     const EST_IVector& words) {
    if (!WordsInside(ngram, words)) return NoDistribution();
    NoteLast(ngram);
    return RealWordsDist(ngram, words);
}

const EST_DiscreteProbDistribution& CheckedStateDist(const EST_Ngrammar* ngram, int state) {
    if (!StateInside(ngram, state)) return NoDistribution();
    NoteLast(ngram);
    return RealStateDist(ngram, state);
}

double CheckedProbability(const EST_DiscreteProbDistribution* dist, int word) {
    const EST_Discrete* words = dist->get_discrete();
    // A distribution without a vocabulary of its own counts by other means.
    if (words == nullptr || (word >= 0 && word < words->length())) {
        return RealProbability(dist, word);
    }
    const EST_Ngrammar* ngram = Ngrams().last.load(std::memory_order_relaxed);
    Outside(ngram, "word", word, words->length());
    return 0.0;
}

}  // namespace festival_frontend
