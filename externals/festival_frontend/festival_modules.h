// The Festival-side pieces of the front end, for the entry point and its tests: token reading,
// the extended phrase-break module and the error trap. These include Festival's headers; the
// rest of the project needs only festival_frontend.h.
#pragma once

#include <festival/festival.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "externals/festival_frontend/festival_frontend.h"

namespace festival_frontend {

// Reads `text` into one Token utterance; a Scheme list of it, or nil for a text without tokens.
// Needs "eou_tree" bound (Festival error "No end of utterance tree set" otherwise).
LISP tts_string_raw(const EST_String& text);

// Reads the whole stream into one Token utterance (`utt`, or a new one when nil), calling
// `token_callback` on each new token item, and returns `utterance_callback` of nil and it. The
// end-of-utterance tree is not used.
LISP tts_chunk_stream_multi_utt(EST_TokenStream& stream, void (*token_callback)(EST_Item*),
                                LISP (*utterance_callback)(LISP list, LISP utt), LISP eou_tree,
                                LISP utt);

// Nil for a missing utterance or one without tokens; else `utt` consed onto `list`.
LISP collect_token_utts(LISP list, LISP utt);

// The phrase-break module: Festival's, with the method "prob_cart_combined" added. Returns `utt`.
LISP FT_Classic_Phrasify_Utt(LISP utt);

// The method "prob_cart_combined": a Viterbi search over the CART posteriors of "break_tags"
// and the break n-gram.
void phrasing_by_cart_viterbi(EST_Utterance* utt);

// The wagon tree `tree` without the questions that cannot change its answer: each question
// (FEATURE is VALUE) whose two subtrees are the same, with a feature that runs no Scheme ("lisp_")
// and a name or a number for VALUE, is replaced by the subtree. The same tree, not a copy, when
// nothing goes. A reading uses it on the phrase type tree of "phr_break_params".
LISP PrunedTree(LISP tree);

// Why Festival cannot be given the file `path`, in one line that names it: the checked open
// refuses it (not a regular file, or larger than kMaxFestivalFileBytes) or cannot open it
// (missing, unreadable, a dangling link or a loop), or it is empty. Nothing when it can.
std::optional<std::string> FestivalFileProblem(const char* path);

// True, with "<reader>: <reason>" on standard error, when `path` names a file that Festival
// cannot be given (FestivalFileProblem). Festival opens a file that passes by name after this
// check. The reason alone goes to `reason` when it is not null, and is kept for
// LastFestivalFileProblem.
bool FileRefused(const char* path, const char* reader, std::string* reason = nullptr);

// As FileRefused, and refusing a compiled lexicon that CompiledLexiconProblem finds damaged beyond
// an entry; when the file passes, its bytes are read now and kept: from then on Festival's opening
// of `path` for reading gives a stream over them, so it reads what was checked, and seeks without
// system calls. The stream ends with one more entry, of a word after every word, so that the
// search finds the last entries whatever the lengths of the lines. For the compiled lexicons.
bool KeepFileForFestival(const char* path, const char* reader, std::string* reason = nullptr);

// The bytes of `path` for Festival, or nothing, with the reason (naming the file) in `reason`,
// when FestivalFileProblem finds one or the file changes while it is read.
std::optional<std::string> ReadFestivalFile(const char* path, std::string* reason);

// `bytes` without the UTF-8 byte-order marks (U+FEFF) they hold, wherever they stand. An editor
// may save a file with one at its start and shows none, a file joined from several holds one where
// each began, and no text that reaches Festival holds one: in a Scheme file or a compiled lexicon
// a mark means nothing, and Festival's reader would read it as a name, invisible in its error.
std::string WithoutByteOrderMarks(std::string bytes);

// The text of a Scheme file or compiled lexicon as Festival is given it: its bytes as
// ReadFestivalFile reads them, without byte-order marks; one that holds nothing else is empty.
std::optional<std::string> ReadFestivalText(const char* path, std::string* reason);

// True when the Scheme text `bytes` ends inside an expression: a list or a string that it opens
// is still open at its end, where Festival's reader stops ("end of file inside list"). A file cut
// short reads so; its refusal gives kEndsInsideExpression as the reason.
bool EndsInsideExpression(std::string_view bytes);
inline constexpr char kEndsInsideExpression[] = "ends inside an expression";

// Why Festival's search cannot be given the compiled lexicon `bytes`: its last entry ends inside an
// expression (kEndsInsideExpression), it does not start with one of Festival's marks, "MNCL", or
// "MNCM" and the list of features Festival reads after it, or a line (the first one after the
// mark or the features) holds something other than white space or exactly one entry that closes
// within it and starts with its word (a string, or a name as Festival's compiler writes one; a
// line that starts with a quote mark holds the list the reader makes of it, whose word is the
// mark's name), or holds one out of the search's order ("line N ..."). Words are read as Scheme's
// reader reads them, escapes and all. Nothing when each line holds one entry in order, however
// damaged inside.
std::optional<std::string> CompiledLexiconProblem(std::string_view bytes);

// One line of a compiled lexicon as CompiledLexiconProblem reads it: whether it holds one entry
// that the search can pass, and if so the entry's word as the search compares it and the tags it
// gives as a part-of-speech lexicon's entries do, each once; if not, why not (nothing for a line of
// white space or a comment, which holds no entry).
struct LexiconLine {
    bool entry = false;
    std::optional<std::string> problem;
    std::string word;
    std::vector<std::string> tags;
};
LexiconLine ReadLexiconLine(std::string_view line);

// The entry lines of the kept compiled lexicon `path` whose word is `word` as Festival's search
// compares words (letters folded to lower case), in the file's order; nothing when `path` is not
// a kept compiled lexicon. The views stay valid for the process.
std::optional<std::vector<std::string_view>> KeptEntriesOf(const std::string& path,
                                                           std::string_view word);

// The tags that the entries of the kept compiled lexicon `path` give, as a part-of-speech lexicon
// gives them ("word" ((TAG probability) ...) ...), found by its check; null when `path` is not a
// kept compiled lexicon.
std::shared_ptr<const std::unordered_set<std::string>> KeptTagsOf(const std::string& path);

// The tags that the entries of lexicon `lexicon` give: those of its compiled file (when kept) and
// of the entries the setup added.
std::unordered_set<std::string> LexiconTags(const std::string& lexicon);

// The reason of the last file that FileRefused, KeepFileForFestival or Festival's n-gram loader
// refused, or found damaged in use, since ForgetFestivalFileProblem; empty when none (see
// checked_ngrams.cpp for the n-grams).
void NoteFestivalFileProblem(const std::string& reason);
const std::string& LastFestivalFileProblem();
void ForgetFestivalFileProblem();

// Why a module that the selected language runs cannot use one of its n-grams: the part-of-speech
// tagger's n-gram (pos_ngram_name, when pos_supported) or the phrase module's (phr_break_params,
// for the methods "prob_models" and "prob_cart_combined"), whose order the module cannot use, or
// which lacks a word the module looks up (a start tag, a break tag, a part of speech as pos_map
// makes it, a tag that the part-of-speech lexicon gives and pos_map names) or predicts too few
// words for the tags it predicts, or holds a tag at another place among its predicted words than
// the module reads it at (its place among the words; for "prob_models", among the break n-gram's
// words). The refusal names the n-gram's file. The phrase module's n-grams are loaded now, as the
// module would load them, and after a refusal every n-gram of the check is loaded again from its
// file at the next call: false goes to `found_all` when loading fails, with the reason kept as the
// last file problem. Call under the lock.
std::optional<std::string> NgramUseProblem(bool* found_all);

// How many of Festival's opens the kept files have served.
std::size_t KeptFileOpens();

// Runs `work` with Festival's errors trapped: false after an error, which Festival has already
// reported. `work` must not own anything that needs destroying: an error jumps out of it.
bool RunTrapped(void (*work)(void*), void* context);

// Festival's evaluator makes places in its frames known to the collector while they run and
// forgets them as they return; an error that jumps out of the frames leaves them known, and a
// later collection would read whatever took their place. Each trap calls this when it has caught
// an error, with its own frame as __builtin_frame_address(0) gives it (not the address of a local:
// the sanitizer's stack-use-after-return checks keep locals elsewhere): the places below it on
// the thread's stack go.
void ForgetUnwoundPlaces(const void* trap_frame);
// How many places the collector knows of on the calling thread's stack below `frame` (0 when the
// interpreter's list cannot be walked).
std::size_t KnownPlaceCountBelow(const void* frame);
// Whether the interpreter's list of known places has the layout that the two above walk: checked
// once, by making a place known and forgetting it again with the collector's own calls.
bool ProtectedListKnown();

// Words as one line, each "name/pos/gpos/pbreak[stress:phone phone ...]", for comparing readings
// and saying how they differ.
std::string WordsText(const std::vector<FestivalWord>& words);

// How many files Festival is reading the Scheme of, one inside another; and, for a trap of one's
// own that lets its caller go on after an error, the files that the error left noted as being read
// forgotten down to `depth`.
std::size_t FilesBeingReadDepth();
void ReadNoFurtherThan(std::size_t depth);

// Evaluates one Scheme expression the same way; false when it fails. What the front end keeps of
// earlier lookups is dropped first: the expression may change the setup. Call under the lock.
bool EvalScheme(const char* expression);

// Puts the lexicon memo in front of the modules' lookups; called once, at the start, before the
// setup is loaded.
void StartLexiconMemo();

// What the setup gives lexicon `lexicon` through the lexicon function `function` (its compiled
// file, letter-to-sound method and rule set, and the words it adds an entry for), for the check of
// its entries. The lexicon memo tells each call that has returned.
void NoteLexiconSetting(const char* function, const std::string& lexicon, LISP value);

// Drops what the check of entries keeps of the setup (each lexicon's phone set, the part-of-speech
// n-gram's vocabulary): a phone set or n-gram may have been defined anew.
void ForgetEntryChecks();

// Festival's lookup of `word` with `features` in the selected lexicon, named `lexicon` (null when
// not known, and then not checked), for its modules. An entry that the module which asked cannot
// read (syllables of phones and a number, or tags of the part-of-speech n-gram and their
// probabilities), or that does not read at all, is given as the answer for a word the lexicon
// lacks: its letter-to-sound answer, or the entry without tags or syllables. One line on standard
// error says so the first time for the word, naming the lexicon, where the entry is from, the word
// and the fault.
LISP CheckedLookup(const std::string* lexicon, const EST_String& word, LISP features);

// Festival's answer whether the selected lexicon holds `word`, but no for such an entry.
int CheckedPresence(const std::string* lexicon, const EST_String& word, LISP features);

// Empties the lexicon memo. Call under the lock.
void MemoClearLexicon();

// The interpreter's cells that the lexicon memo holds, and the most it may hold (a quarter of
// the heap). Call under the lock.
std::pair<std::size_t, std::size_t> LexiconMemoCells();

// Switches the front end's shortcuts in Festival on or off (they start on): the lexicon memo, which
// is emptied, the native form of the token rules and the pruned phrase type tree; so that
// Festival's own front end can be measured as it ships. Call under the lock.
void EnableFestivalShortcuts(bool enabled);

// The native form of the English token rules, "kelpie_token_to_words", which the setup binds
// to token_to_words: defined before the setup is loaded, and told the setup's Scheme forms after.
void StartNativeTokenRules();
void FollowTokenRules();

// The names that the token rules use, through every function they call, and that the setup does
// not define: the rules that token_to_words gives (and the Scheme rules that the native form hands
// tokens to) and the functions of the "lisp_" features of the token part-of-speech trees and the
// phrase type tree. Why not, as the words after "cannot analyse text in LANGUAGE: ", with the
// file that defined each function holding such a use ("its token rules use string-aftr, which
// is not defined; resource file F defines remove_leading_zeros, which uses string-aftr");
// nothing when every name is defined. Those files that have changed since Festival read them go
// to `changed` (when not null): read again, they may define the function otherwise. A function
// that Festival keeps from a version of its file that is gone (read again since without it) is
// said to stay for the process. Walks the code without running it. Call under the lock.
std::optional<std::string> UndefinedInTokenRules(std::vector<std::string>* changed = nullptr);

// Each shortcut alone.
void EnableLexiconMemo(bool enabled);
void EnableNativeTokenRules(bool enabled);
void EnablePrunedPhraseTypeTree(bool enabled);

}  // namespace festival_frontend
