// The compiled form of one text normaliser rule: "pattern|||term+term+...", its pattern with the
// map and set references expanded and compiled by PCRE (byte-wise, no UTF-8 mode), its action
// terms numbered from 1.
#pragma once

#include <pcre.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn/tn_actions.h"

struct PcreDeleter {
    void operator()(pcre* compiled) const noexcept { pcre_free(compiled); }
};
using PcrePtr = std::unique_ptr<pcre, PcreDeleter>;

struct PcreExtraDeleter {
    void operator()(pcre_extra* extra) const noexcept { pcre_free_study(extra); }
};
using PcreExtraPtr = std::unique_ptr<pcre_extra, PcreExtraDeleter>;

// One action term. A literal has group -1 and adds its text; otherwise the term works on capture
// group `group` (0 is the whole match) and `text` is empty, an action name or a map name.
struct TnRuleTerm {
    int32_t group = -1;
    std::string text;
};

inline bool operator==(const TnRuleTerm& a, const TnRuleTerm& b) {
    return a.group == b.group && a.text == b.text;
}

// A rule key without a usable number.
constexpr int32_t kNoRuleNumber = -1;

// Strings one of which a text must hold, and a quick look for them: each string is compared only
// where the text holds its pivot, a byte of it that is rare in text, one pass through the text for
// each pivot. A set with a string of common bytes only (letters, blanks, digits), or that would
// need more than a few passes, asks nothing; nor does the look go on past more places that hold a
// pivot than one for every few bytes of the text (and a few in a short one): the rule's own search,
// which starts only near the bytes a match needs, is then as quick. A long text with the pivot at
// many places, none of them a string's, still spares the rule a search that would read it whole.
class TnStringSet {
  public:
    TnStringSet() = default;
    explicit TnStringSet(std::vector<std::string> strings);

    bool empty() const { return strings_.empty(); }
    // The strings looked for, in byte order, none holding another; empty when the set asks nothing.
    const std::vector<std::string>& strings() const { return strings_; }
    // False when `text` holds none of the strings; true when it holds one, when the set asks
    // nothing, and when the text holds the pivots at too many places to tell quickly.
    bool MayBeIn(std::string_view text) const;

  private:
    static constexpr int kRarePivot = 5;
    static constexpr std::size_t kMaxPivots = 3;
    static constexpr std::size_t kMaxPlaces = 8;
    static constexpr std::size_t kBytesPerPlace = 16;

    // The strings whose pivot is the same byte at the same place, in byte order, the bytes they
    // start with, and those that follow their pivot (every byte when one ends at its pivot, which
    // `may_end` then says): a full stop at the end of a sentence is no ".com".
    struct Group {
        unsigned char pivot;
        std::size_t pivot_at;
        std::vector<std::string> strings;
        std::bitset<256> first_bytes;
        std::bitset<256> next_bytes;
        bool may_end = false;
    };

    std::vector<std::string> strings_;
    std::vector<Group> groups_;
    std::vector<unsigned char> pivots_;
};

// One element of a rule section. A rejected rule keeps its element but has no pattern and no
// terms, so it never matches.
// The fields marked mutable serve the search alone. A rule compiled for a search later
// (SearchPrep::kOnFirstSearch) has them only once PrepareSearch has made them, which its first
// search does: a text searches only the rules it may match (it holds the bytes they need), and
// their machine code and reckonings were most of what compiling a language cost.
struct TnRule {
    PcrePtr pattern;
    // What pcre_study learnt of the pattern, machine code included where PCRE can make it; it
    // changes how fast the pattern matches, never what it matches. May be null. Until the search
    // is prepared, the study without machine code that told the start bytes.
    mutable PcreExtraPtr study;
    // The expanded pattern text the pattern was compiled from, kept so that a copy of the rules
    // can compile each element from its own text; absent when the rule was rejected before it was
    // compiled.
    std::optional<std::string> source;
    // The bytes that every match needs in the text (RequiredBytes, and PCRE's required
    // character), in order: a text that lacks one is not searched.
    std::string required_bytes;
    std::bitset<256> required_set;  // the same bytes as a set
    // The bytes that a match can start with (PCRE's first character or its table of starting
    // bytes): a text that holds none of them is not searched. Every byte when PCRE cannot tell.
    std::bitset<256> start_bytes;
    std::string start_byte_list;  // the same bytes, each once, in order
    // The bytes that a match can consist of (MatchBytes). With a required byte they bound where a
    // match can start: in the run of these bytes that leads up to a place holding that byte.
    mutable std::bitset<256> match_bytes;
    // The required bytes that every match holds within itself (RequiredBytes alone: PCRE's
    // required character may stand in a lookahead, outside the match), in order.
    std::string held_bytes;
    // For each of those bytes, in the same order, the bytes that a match can hold before the first
    // place that holds it (LeadBytes, or the match bytes where that cannot be told): the run that
    // leads up to such a place narrows to these.
    mutable std::vector<std::bitset<256>> lead_bytes;
    // The bytes that can stand just before a match, and whether one can start where the text does
    // (PrecedingBytes): places behind other bytes are not tried.
    mutable std::bitset<256> preceding_bytes;
    mutable bool starts_at_text_start = true;
    // Whether the search may try only those places, each anchored: some byte is held by every
    // match, a match cannot consist of any byte, and PCRE's own search reads the pattern as the
    // anchored one does.
    mutable bool anchorable = false;
    // The pattern compiled anchored, with its study data, for the search that tries only those
    // places; null when the rule is not anchorable (or, for a rule compiled for a later search,
    // before a search first tried places so).
    mutable PcrePtr anchored;
    mutable PcreExtraPtr anchored_study;
    // The pattern matches bytes, not UTF-8 characters: no "(*UTF8)" at its start turned that mode
    // on. Only then is its machine code run without pcre_exec's checks of the text, which holds
    // any bytes.
    bool byte_mode = false;
    // The pattern may make PCRE report a match that starts before the place its search started
    // or after its own end ("\K" in an assertion): its scan takes care of both.
    mutable bool moves_start = false;
    // Bytes one of which every match needs (RequiredOneOf), in order; empty when none is known or a
    // required byte is among them. A text that holds none of them is not searched.
    std::string required_one_of;
    std::bitset<256> required_one_of_set;  // the same bytes as a set
    // Strings of two bytes or more, one of which every text that the pattern matches in holds
    // (RequiredStrings): a text that holds none of them is not searched.
    mutable TnStringSet required_strings;
    const char* error_text = nullptr;  // PCRE's static message when compiling failed
    int32_t error_offset = 0;
    int32_t number = 0;  // from the rule key; 0 when rejected before compiling
    std::map<int32_t, TnRuleTerm> terms;
    // The terms in their order, each with what its text names, as applying the rule walks them
    // (SetTerms keeps both).
    struct Step {
        TnRuleTerm term;
        bool map = false;                       // the text names a map
        const TnActionEntry* action = nullptr;  // else the action it calls, if any
        std::size_t form_at = 0;                // where the action's form begins in the text
    };
    std::vector<Step> steps;
    // For a rule compiled for a later search: each part of it is made once, by the first thread
    // that needs it. Null when everything was made at once.
    struct Pending {
        std::once_flag reckoned;      // the reckonings from the pattern's reading
        std::once_flag machine_code;  // the study with machine code
        std::once_flag anchored;      // the anchored pattern
    };
    std::unique_ptr<Pending> pending;
    // The parts made, as each thread that made or waited for one has seen: a search then reads
    // the bit alone.
    class Made {
      public:
        static constexpr unsigned kReckoned = 1, kMachineCode = 2, kAnchored = 4;
        Made() = default;
        // Rules move only while they are built, before any search.
        Made(Made&& other) noexcept : bits_(other.bits_.load(std::memory_order_relaxed)) {}
        Made& operator=(Made&& other) noexcept {
            bits_.store(other.bits_.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
        bool Has(unsigned part) const {
            return (bits_.load(std::memory_order_acquire) & part) != 0;
        }
        void Add(unsigned part) const { bits_.fetch_or(part, std::memory_order_release); }
        void Reset() { bits_.store(0, std::memory_order_relaxed); }

      private:
        mutable std::atomic<unsigned> bits_{0};
    };
    Made made;

    void SetTerms(std::map<int32_t, TnRuleTerm> all);
    // Makes every field of the search, as compiling them at once would have, unless they are
    // made. Anyone who reads or changes those fields of a rule compiled for a later search calls
    // it first.
    void PrepareSearch() const;
    // Its parts, as a search comes to need them (FindMatches): the reckonings, which a text may
    // then turn out to lack the strings of; the machine code; the anchored pattern (which makes
    // the reckonings first), for a text where places are tried so.
    void ReckonSearch() const;
    void MakeMachineCode() const;
    void CompileAnchored() const;
};

// When compiling a pattern makes what its search needs besides what tells whether a text may
// hold a match: at once, or at the rule's first search.
enum class SearchPrep { kNow, kOnFirstSearch };

// Compiles `source` byte-wise (no UTF-8 mode) into `rule`, with its study data. On failure prints
// PCRE's complaint, "<error> at <offset>", keeps the error in `rule` and returns false. With
// kOnFirstSearch the rule keeps `source` as its source, to prepare its search from.
bool CompilePattern(const std::string& source, TnRule& rule, SearchPrep prep = SearchPrep::kNow);
// Compiles `source` only to see that PCRE takes it: the same complaint and error as
// CompilePattern when it does not, and nothing of the compiled pattern kept in `rule` either way.
// The rules a TN keeps only to be built from are checked so, without the cost of studying them.
bool CheckPattern(const std::string& source, TnRule& rule);

// The bytes that every match of `pattern` (compiled byte-wise, case-sensitive, without extended
// syntax) needs in its text: the literal bytes that stand in every branch outside lookarounds and
// outside what may repeat zero times. Empty when the pattern holds anything the reckoning does
// not follow (option settings, comments, quoting, back references, recursion, conditions, verbs
// other than those that steer backtracking, escapes other than the single-character ones and
// "\xHH"): a byte is never named unless every match needs it. These reckonings all walk one
// reading of the pattern's syntax (tn/pattern_syntax.h).
std::bitset<256> RequiredBytes(std::string_view pattern);

// The bytes that a match of `pattern` (compiled byte-wise, case-sensitive, without extended syntax)
// can consist of: those that the items outside lookarounds may take. Every byte when the pattern
// holds anything the reckoning does not follow (".", back references, option settings, ...).
std::bitset<256> MatchBytes(std::string_view pattern);

// The bytes that a match of `pattern` can hold before the first place that holds `anchor`, a byte
// that every match holds: those that the items outside lookarounds may take up to and including the
// first that surely takes the anchor (the anchor itself left out). Every byte when the pattern
// holds anything the reckoning does not follow, or when it cannot tell that every match holds the
// anchor.
std::bitset<256> LeadBytes(std::string_view pattern, char anchor);

// The bytes that can stand just before a match of `pattern`, as the lookbehinds that open each of
// its branches tell them: a lookbehind whose every branch ends in one byte or class, or one that
// forbids one byte or class. Every byte where they tell nothing, and when the pattern holds an
// option setting, quoting, a verb or "\K" (which moves the match's start). `at_start`, when given,
// receives whether a match can start at the start of the text (no lookbehind that needs a byte
// before it).
std::bitset<256> PrecedingBytes(std::string_view pattern, bool* at_start = nullptr);

// A set of bytes at least one of which every match of `pattern` needs in its text: that of a
// class or of "\d" that stands outside lookarounds and outside what may repeat zero times (the
// smallest such of a branch), or, for alternatives, one such set or one required byte of each
// branch, joined. Empty when the reckoning names none, or gives up as RequiredBytes does.
std::bitset<256> RequiredOneOf(std::string_view pattern);

// Strings one of which every text that `pattern` (compiled byte-wise, case-sensitive, without
// extended syntax) matches in holds, wherever the match stands: the strings that a run of its
// items can only match one of (literal bytes, classes of few bytes, alternatives of those, what a
// lookahead or lookbehind that must hold looks at), the rarest such set of a branch, joined over
// alternatives; none of them holds another. Empty when none is known, and when the pattern holds
// an option setting, a verb, quoting or a comment.
std::vector<std::string> RequiredStrings(std::string_view pattern);

// One match found while a rule section is applied to a text. Candidates of one application share
// one list of capture pairs; the search scratch lives with the application, never in the rules, so
// compiled rules stay read-only.
struct TnMatch {
    int32_t rule_index = 0;  // position of the rule in its section
    int32_t rule_number = 0;
    int32_t start = 0;  // byte offsets of the whole match
    int32_t end = 0;
    int32_t group_count = 0;  // pcre_exec's result: the groups 0 to group_count - 1 were recorded
    int32_t first_pair = 0;   // where group 0's start stands in TnMatchList::pairs
};

struct TnMatchList {
    std::vector<TnMatch> matches;
    std::vector<int32_t> pairs;  // start and end of every recorded group; -1 for a group unused
    bool cut_short = false;      // a search ended on one of PCRE's limits rather than at the end

    // The text of capture group `group` of `match`: empty when the group took no part.
    std::string_view Group(const TnMatch& match, int32_t group, std::string_view text) const;
};

// What the rules of one section ask of one text: which bytes it holds, and how often.
class TextBytes {
  public:
    explicit TextBytes(std::string_view text) : text_(text) {}
    bool Holds(char byte);
    // The bytes the text holds, as a set and as four words of 64 (byte b: bit b % 64 of word
    // b / 64).
    const std::bitset<256>& Present() {
        if (!present_known_) FindPresent();
        return present_;
    }
    const uint64_t (&PresentWords())[4] {
        if (!present_known_) FindPresent();
        return present_words_;
    }
    // Whether the text holds any of `bytes`; how often it holds `byte`. The text is read through
    // once, at the first call that asks, for both.
    bool HoldsAnyOf(const std::bitset<256>& bytes);
    uint32_t Count(char byte) {
        if (!counted_) FindPresent();
        return counts_[static_cast<unsigned char>(byte)];
    }

  private:
    void FindPresent();

    std::string_view text_;
    std::bitset<256> present_;
    uint64_t present_words_[4] = {0, 0, 0, 0};
    bool present_known_ = false;
    std::array<uint32_t, 256> counts_;
    bool counted_ = false;
};

// Appends every match of `rule` in `text` to `out`: the first search starts at 0, each further
// one where the last match ended, until a match reaches the end of the text or none is found. An
// empty match is followed by a search one character (a whole UTF-8 sequence) further on, so the
// scan always ends; so is a match whose reported start "\K" moved before the place its search
// started, which is recorded once; one reported to start after its end counts as none. A match
// whose groups need more than 40 offset pairs counts as none and ends the scan. Returns the number
// of matches, or -1 when there is none (also for a rule without pattern). `text_bytes`, when given,
// answers for `text` (shared by the rules of a section).
int FindMatches(const TnRule& rule, int32_t rule_index, std::string_view text, TnMatchList& out,
                TextBytes* text_bytes = nullptr);

// FindMatches for a rule for which MayMatch holds on `text` (as the rule index tells): the same,
// without asking again.
int FindCandidateMatches(const TnRule& rule, int32_t rule_index, std::string_view text,
                         TnMatchList& out, TextBytes& text_bytes);

// Whether a text holding `present` may hold a match of `rule`: it holds the rule's required bytes,
// one of the bytes it requires one of, and, when a match cannot be empty, a byte a match can start
// with.
inline bool MayMatch(const TnRule& rule, const std::bitset<256>& present) {
    return (rule.required_set & ~present).none() &&
           (rule.required_one_of_set.none() || (rule.required_one_of_set & present).any()) &&
           (rule.start_bytes.all() || (rule.start_bytes & present).any());
}

// The order in which candidates are taken: earlier start first, then the longer match, then the
// smaller rule number; the order in which the matches were found settles the rest.
inline bool CompareTnMatch(const TnMatch& a, const TnMatch& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    if (a.rule_number != b.rule_number) return a.rule_number < b.rule_number;
    return a.first_pair < b.first_pair;  // rules are searched in order, each from the start
}

// The number of a rule from its dictionary key ("section:key"): the first run of decimal digits in
// the key, which must be a positive int32; kNoRuleNumber when there is none or the key holds a
// second ":".
int32_t RuleNumberOfKey(std::string_view dictionary_key);

// The terms of an action list, split at every "+" (the text after the last "+" only when not
// empty) and numbered from 1. Nothing is trimmed.
std::map<int32_t, TnRuleTerm> ParseRuleTerms(std::string_view actions);

// One term: "Name($n)" and "$n:Name" are group n with the text Name, "$n" is group n, anything
// without "(" and "$" is a literal. The group number is read after the first "$" as atoi would
// (white space, sign, digits; 0 without digits).
TnRuleTerm ParseRuleTerm(std::string_view term);
