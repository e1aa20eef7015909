#include "markup/sentence_separator.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <string_view>

#include "common/char_classes.h"
#include "common/constants.h"
#include "common/utf_buffer.h"
#include "markup/pass_text.h"
#include "markup/title_table.h"
#include "module/records/record_status.h"

namespace {

using CommonConstants::kActionParseUnknownTag;
using CommonConstants::kActionPlayAudio;
using CommonConstants::kActionPronounce;
using CommonConstants::kActionSilence;
using CommonConstants::kActionSpeak;
using CommonConstants::kActionStartParagraph;
using CommonConstants::kActionStartSentence;

using Units = std::u16string_view;

// A CJK sentence ends within this many UTF-16 units unless a terminator lies just beyond.
constexpr std::size_t kCjkWindow = 41;
// Clause marks are sought this far back.
constexpr std::size_t kCjkLastClauseMark = 40;
// The word-segmenter cut falls after the word that passes this many units...
constexpr int64_t kCjkWordLimit = 40;
// ... or after an earlier phrase boundary more than this many words before it.
constexpr std::size_t kCjkMinWordsBack = 3;
// A Latin sentence holds at most this many counted units.
constexpr std::size_t kLatinLimit = 300;
constexpr int64_t kMaxPauseMs = 10000;
constexpr int32_t kDefaultEmotion = 1;

// An ordered list of patterns; the first one found at a position wins. A bit per first unit
// (modulo 64) lets most positions be passed over without looking at a pattern.
template <std::size_t N>
class PatternList {
  public:
    constexpr explicit PatternList(const Units (&patterns)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            patterns_[i] = patterns[i];
            firsts_[i] = patterns[i][0];
            first_bits_ |= uint64_t{1} << (patterns[i][0] & 63);
        }
    }

    // Length of the first pattern that the text holds at `at`, or 0.
    std::size_t MatchAt(Units text, std::size_t at) const {
        if (at >= text.size()) return 0;
        const char16_t unit = text[at];
        if (((first_bits_ >> (unit & 63)) & 1) == 0) return 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (firsts_[i] == unit && text.substr(at, patterns_[i].size()) == patterns_[i]) {
                return patterns_[i].size();
            }
        }
        return 0;
    }

  private:
    Units patterns_[N] = {};
    char16_t firsts_[N] = {};
    uint64_t first_bits_ = 0;
};

// A set of UTF-16 units, asked of most units a rule passes: an ASCII unit by a bit, any other
// among the few the set holds.
class UnitSet {
  public:
    constexpr explicit UnitSet(Units units) {
        for (const char16_t unit : units) {
            if (unit < 128) {
                ascii_[unit >> 6] |= uint64_t{1} << (unit & 63);
            } else if (count_ < kMaxOthers) {
                others_[count_++] = unit;
            } else {
                throw "a unit set holds at most kMaxOthers units beyond ASCII";
            }
        }
    }

    constexpr bool Contains(char16_t unit) const {
        if (unit < 128) return ((ascii_[unit >> 6] >> (unit & 63)) & 1) != 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (others_[i] == unit) return true;
        }
        return false;
    }

  private:
    static constexpr std::size_t kMaxOthers = 32;
    uint64_t ascii_[2] = {};
    char16_t others_[kMaxOthers] = {};
    std::size_t count_ = 0;
};

// Tables of the CJK rule; terminators are tried in order, the first match wins. A line end alone
// ends nothing (a subtitle wraps its sentence over lines), a blank line does, as in the Latin rule.
// clang-format off
constexpr PatternList kCjkTerminators({
    u"\u3002\u201D", u"\uFF01\u201D", u"\uFF1F\u201D", u"..", u"\u3002", u"\uFF01", u"\uFF1F",
    u".", u"!", u"?", u"\u2026", u"\r\n\r\n", u"\r\r", u"\n\n"});
// clang-format on
constexpr UnitSet kCjkClauseMarks(u"\uFF0C\uFF1B\uFF1A\u3001\u3000,;");
// What stays with the sentence after its terminator: more end marks, line ends, and the quotes and
// brackets that close with it (」 after ！ ends the quotation, not the next sentence).
constexpr UnitSet kCjkTrailingMarks(
    u".\u2026\u3002\uFF01\uFF1F\r\n\u0085\u2028\u2029\u201D\u2019\u300D\u300F\uFF09\uFF3D"
    u"\uFF5D\u3009\u300B\u3011\u3015\u3017\u3019\u301B\uFF63)]}\"");
// The quotes and brackets among them.
constexpr UnitSet kCjkClosingMarks(
    u"\u201D\u2019\u300D\u300F\uFF09\uFF3D\uFF5D\u3009\u300B\u3011\u3015\u3017\u3019\u301B\uFF63)]}"
    u"\"");
// A clause after what closes with a terminator goes on its sentence (“好！”，他说): no sentence
// begins with a comma.
constexpr UnitSet kCjkClauseAfterEnd(u"\uFF0C\uFF1B\uFF1A\u3001,;:");

// Tables of the Latin rule. A single full stop is no terminator: it is judged by what follows.
// A blank line ends a sentence whatever the line ends: CR, LF or CR LF.
constexpr PatternList kSentenceTerminators(
    {u"..",   u"\".",  u".\"",    u"'.",       u".'",       u"!\"",     u"\"!",     u"?\"",
     u"\"?",  u"!'",   u"'!",     u"?'",       u"'?",       u"!",       u"?",       u"\r\n\r\n",
     u"\r\r", u"\n\n", u"\u2026", u"\u061F\"", u"\"\u061F", u"\u061F'", u"'\u061F", u"\u061F"});
constexpr PatternList kClausePatterns({u", ", u",\t", u"\",", u",\"", u"',", u",'", u";", u":",
                                       u"\u060C ", u" \u060C", u"\u060C\t", u"\t\u060C",
                                       u"\"\u060C", u"\u060C\"", u"'\u060C", u"\u060C'",
                                       u"\u061B"});
// Line ends: LF, CR, the next-line control, the line and the paragraph separator.
constexpr UnitSet kLineEnds(u"\n\r\u0085\u2028\u2029");
constexpr UnitSet kTrailingMarks(u".!?)>]} \t\n\r\u2026\u061F\u0085\u2028\u2029");
// What may stand before the first word of a sentence, or before a word that goes on the one
// before: the em dash of dialogue too (« Vraiment ? » — dit-il; «Правда?» — спросил он).
constexpr UnitSet kOpeningMarks(u"\"'`(<[{/\\ \t\n\r\u0085\u2028\u2029\u2014");
constexpr UnitSet kFullStopFollowers(u" )>]}");
// Quotes and brackets that close what an end mark before them ended: straight and curly quotes
// (“ closes a German quotation, « a Danish one), guillemets, corner brackets and full-width
// brackets. One after a blank and before a word opens the next sentence instead.
constexpr UnitSet kClosingMarks(
    u"\"'\u201D\u201C\u2019\u2018\u00BB\u00AB\u203A\u2039\u300D\u300F\uFF09\uFF3D\uFF5D"
    u"\u3009\u300B\u3011\u3015\u3017\u3019\u301B\uFF63");
// Blanks that typography puts inside a quotation's marks (« Vraiment ? »): the no-break space, the
// narrow no-break space, the thin space.
constexpr UnitSet kQuoteBlanks(u"\u00A0\u202F\u2009");
// Guillemets that close only right after the end mark (»Wirklich?«): after a blank they open, as
// French writes them with blanks inside (« Vraiment ? »).
constexpr UnitSet kClosingOnlyAttached(u"\u00AB\u2039");

bool In(const UnitSet& set, char16_t unit) { return set.Contains(unit); }

constexpr UnitSet kCjkBlanks(u" \t\u3000");

// The code point at `at`, a surrogate pair taken whole.
char32_t CodePointAt(Units text, std::size_t at) {
    const char16_t unit = text[at];
    if (IsHighSurrogate(unit) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    }
    return unit;
}

// A word that goes on the sentence before it: one in lower case, in any script with cases.
bool IsLowerAt(Units text, std::size_t at) {
    if (at >= text.size()) return false;
    if (text[at] < 128) return text[at] >= u'a' && text[at] <= u'z';
    return IsLowercaseLetter(CodePointAt(text, at));
}

// A letter, digit or mark: part of a word.
bool IsWordAt(Units text, std::size_t at) {
    if (at >= text.size()) return false;
    const char16_t unit = text[at];
    if (unit < 128) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'0' && unit <= u'9');
    }
    return ClassOfCharacter(CodePointAt(text, at)) == CharClass::kWord;
}

bool HasLineEnd(Units text, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < text.size(); ++k) {
        if (In(kLineEnds, text[k])) return true;
    }
    return false;
}

// Number of units from `at` on that belong to `set`.
std::size_t RunOf(Units text, std::size_t at, const UnitSet& set) {
    std::size_t end = at;
    while (end < text.size() && In(set, text[end])) ++end;
    return end - at;
}

// A cut between the halves of a surrogate pair moves before the pair (after it at the start).
std::size_t KeepPairTogether(Units text, std::size_t cut) {
    if (cut == 0 || cut >= text.size()) return cut;
    if (!IsHighSurrogate(text[cut - 1]) || !IsLowSurrogate(text[cut])) return cut;
    return cut > 1 ? cut - 1 : cut + 1;
}

// The full stops of a text that end no sentence (the dot of a list's item number), as sorted places
// in its units counted from `base`.
class ItemDots {
  public:
    ItemDots() = default;
    ItemDots(const std::vector<std::size_t>* places, std::size_t base)
        : places_(places), base_(base) {}

    bool Empty() const { return places_ == nullptr || places_->empty(); }

    bool Has(std::size_t at) const {
        return places_ != nullptr &&
               std::binary_search(places_->begin(), places_->end(), base_ + at);
    }

  private:
    const std::vector<std::size_t>* places_ = nullptr;
    std::size_t base_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The Latin rule, on UTF-16 units. Positions advance by units; n counts the units that count
// towards the length limit (clause patterns after a terminator do not). A line end counts as one
// unit whether it is written CR, LF or CR LF, and the blanks that end a sentence (what follows
// its last word up to the next) do not count: a text reads alike whatever its line ends and
// whatever follows it.

bool IsBlankUnit(char16_t unit) { return unit == u' ' || unit == u'\t' || In(kLineEnds, unit); }

// The CR of a CR LF, which does not count.
bool IsCrBeforeLf(Units text, std::size_t at) {
    return text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n';
}

// The units of [from, to) that count.
std::size_t CountedUnits(Units text, std::size_t from, std::size_t to) {
    std::size_t counted = to - from;
    for (std::size_t k = from; k < to; ++k) counted -= IsCrBeforeLf(text, k) ? 1 : 0;
    return counted;
}

// Cut for a sentence that has grown too long: at the last clause pattern within the limit before
// `from`, else after the last space, else at `from`.
std::size_t LatinBackOff(Units text, std::size_t from) {
    if (from <= 1) return from;
    std::optional<std::size_t> space;
    // The CRs of CR LFs before k, so that the limit is in counted units.
    std::size_t uncounted = from - CountedUnits(text, 0, from);
    for (std::size_t k = from - 1; k >= 1; --k) {
        if (IsCrBeforeLf(text, k)) --uncounted;
        if (!space && text[k] == u' ') {
            space = k;
            continue;
        }
        if (k - uncounted <= kLatinLimit - 1) {
            if (const std::size_t length = kClausePatterns.MatchAt(text, k)) return k + length;
        }
    }
    return space ? *space + 1 : from;
}

// A cut at `at` after `counted` units, the blanks before `at` among them.
std::size_t LatinCutAt(Units text, std::size_t at, std::size_t counted) {
    std::size_t blanks = at;
    while (blanks > 0 && IsBlankUnit(text[blanks - 1])) --blanks;
    const std::size_t trailing = CountedUnits(text, blanks, at);
    const std::size_t words = counted > trailing ? counted - trailing : 0;
    return words <= kLatinLimit ? at : LatinBackOff(text, at);
}

// Whether the full stop at `full_stop` ends one of the titles (markup/title_table.h), written as a
// word of its own (the "Col" of "Protocol." is none): the word before it is looked up, when no
// longer than the longest title. Every language's titles hold for every text.
bool FollowsAbbreviation(Units text, std::size_t full_stop) {
    const std::size_t longest = kLongestTitleUnits;
    std::size_t start = full_stop;
    while (start > 0 && full_stop - start <= longest && IsWordAt(text, start - 1)) --start;
    const std::size_t length = full_stop - start;
    if (length == 0 || length > longest) return false;
    const Units word = text.substr(start, length);
    for (std::size_t i = 0; i < kTitleCount; ++i) {
        if (kTitles[i] == word) return true;
    }
    return false;
}

// The longest reading of a list item's number that is looked through for its dot.
constexpr std::size_t kLongestItemNumber = 48;

// Whether the words at `at` are the reading of a list item's number, up to its dot: a word in
// lower case there ("dos. Ejecuta") starts the next item, not a sentence that goes on.
bool StartsListItem(Units text, std::size_t at, const ItemDots& item_dots) {
    if (item_dots.Empty()) return false;
    const std::size_t end = std::min(text.size(), at + kLongestItemNumber);
    for (std::size_t k = at; k < end; ++k) {
        const char16_t unit = text[k];
        if (unit == u'.') return k > at && item_dots.Has(k);
        if (!IsWordAt(text, k) && unit != u' ' && unit != u'-' && unit != u'\'') return false;
    }
    return false;
}

// Whether the unit at `at` is a capital letter, in any script with cases.
bool IsUpperAt(Units text, std::size_t at) {
    if (at >= text.size()) return false;
    if (text[at] < 128) return text[at] >= u'A' && text[at] <= u'Z';
    return IsUppercaseLetter(CodePointAt(text, at));
}

constexpr UnitSet kInlineBlanks(u" \t");
constexpr UnitSet kSentenceEndMarks(u".!?\u2026\u061F");

// Whether the full stop at `full_stop` ends an initial, the short form of a name: one capital
// letter standing alone, a capitalised name or another initial after it on the line ("John F.
// Kennedy", "J. R. R. Tolkien"), and before it the start of the text or of a sentence, a title or
// another initial ("Dr. A. Müller") or a capitalised word ("John"; not "NASA" or "A"). A letter
// after a word in lower case or a comma ends its sentence ("I saw plan B. Then"), and so does "I",
// the pronoun and the Roman one ("World War I. The"); a letter written against the dot before it
// ("U.S. The") is no initial. Initials one after another are initials after any word ("to C. S.
// Lewis"). A letter after a capitalised word is taken for an initial also where the writer ended a
// sentence ("Plan B. Then"): a name's initial is the likelier reading.
bool EndsInitial(Units text, std::size_t full_stop) {
    if (full_stop == 0) return false;
    const std::size_t letter = full_stop - 1;
    if (text[letter] == u'I' || IsLowSurrogate(text[letter]) || !IsUpperAt(text, letter)) {
        return false;
    }
    const std::size_t blanks = RunOf(text, full_stop + 1, kInlineBlanks);
    const std::size_t next = full_stop + 1 + blanks;
    if (blanks == 0 || !IsUpperAt(text, next) || next + 1 >= text.size() ||
        IsHighSurrogate(text[next])) {
        return false;
    }
    const bool letter_after = IsWordAt(text, next + 1) && DecimalDigitValue(text[next + 1]) < 0;
    if (text[next + 1] != u'.' && !letter_after) return false;
    if (letter == 0) return true;
    std::size_t before = letter;
    while (before > 0 && In(kOpeningMarks, text[before - 1])) --before;
    if (before == letter) return false;  // part of a word, or written against the mark before it
    // Initials one after another before a name are one whatever stands before them ("to J. R. R.
    // Tolkien").
    if (text[next + 1] == u'.') {
        const std::size_t blanks_after = RunOf(text, next + 2, kInlineBlanks);
        if (blanks_after > 0 && IsUpperAt(text, next + 2 + blanks_after)) return true;
    }
    if (before == 0 || In(kSentenceEndMarks, text[before - 1])) return true;
    if (!IsWordAt(text, before - 1)) return false;
    std::size_t start = before - 1;
    while (start > 0 && IsWordAt(text, start - 1)) --start;
    // A name: a capital and a letter in lower case ("A M." of a.m. read out is none).
    return IsUpperAt(text, start) && IsLowerAt(text, start + 1);
}

// What closes with the end mark that ends at `at`: the trailing marks and blanks after it, and
// the quotes and brackets among them that close what it ended (a quotation, an aside), so that
// they stay with their sentence. A quote after a blank and before a word opens the next one.
std::size_t PastClosingMarks(Units text, std::size_t at) {
    const std::size_t size = text.size();
    for (;;) {
        at += RunOf(text, at, kTrailingMarks);
        const std::size_t quote = at + RunOf(text, at, kQuoteBlanks);
        if (quote >= size || !In(kClosingMarks, text[quote])) return at;
        const bool after_blank = IsBlankUnit(text[quote - 1]) || In(kQuoteBlanks, text[quote - 1]);
        if (after_blank && (IsWordAt(text, quote + 1) || In(kClosingOnlyAttached, text[quote]))) {
            return at;
        }
        at = quote + 1;
    }
}

// Whether the sentence goes on after an end mark and what closes with it (`from` to `at`): it
// does before a clause (", fragte er"), before a word written right after a closing quote (the
// particle of “좋아!”라고), and before a word in lower case after the opening marks ("Stop!" he
// said), but never across a line end.
bool GoesOnAfter(Units text, std::size_t from, std::size_t at, const ItemDots& item_dots) {
    if (at >= text.size() || HasLineEnd(text, from, at)) return false;
    if (at > from && In(kClosingMarks, text[at - 1]) && IsWordAt(text, at)) return true;
    const std::size_t opening = RunOf(text, at, kOpeningMarks);
    return IsLowerAt(text, at + opening) && !HasLineEnd(text, at, at + opening) &&
           !StartsListItem(text, at + opening, item_dots);
}

// Outcome of looking at one position: go on scanning, or cut.
struct Step {
    bool cut = false;
    std::size_t at = 0;
};
constexpr Step kGoOn{};
Step CutAt(std::size_t at) { return Step{true, at}; }

// A full stop at *p: a boundary when a follower, a line end or a closing quote comes next, unless
// it ends an abbreviation or the sentence goes on. *p and *n move past what was passed over.
Step AtFullStop(Units text, std::size_t* p, std::size_t* n, const ItemDots& item_dots) {
    const std::size_t size = text.size();
    if (*p + 1 >= size) return kGoOn;
    const char16_t next = text[*p + 1];
    const bool follower = In(kFullStopFollowers, next);
    if (!follower && !In(kLineEnds, next) && !In(kClosingMarks, next)) return kGoOn;
    if (FollowsAbbreviation(text, *p) || (follower && EndsInitial(text, *p))) {
        *p += 2;
        *n += 2;
        return kGoOn;
    }
    const std::size_t after = *p + 2;
    const std::size_t end = PastClosingMarks(text, *p + 1);
    const std::size_t counted = *n + 1 + CountedUnits(text, *p + 1, end);
    if (!follower || HasLineEnd(text, *p + 1, end) ||
        end != after + RunOf(text, after, kTrailingMarks)) {
        // A line end, or a quote that closes with the stop: the sentence ends after them unless
        // it goes on (GoesOnAfter), when the scan goes on from the stop.
        if (end < size && kClausePatterns.MatchAt(text, end) && !HasLineEnd(text, *p + 1, end)) {
            return kGoOn;
        }
        return GoesOnAfter(text, *p + 1, end, item_dots) ? kGoOn
                                                         : CutAt(LatinCutAt(text, end, counted));
    }
    if (after >= size) return CutAt(LatinCutAt(text, after, *n + 2));
    const std::size_t opening = RunOf(text, after, kOpeningMarks);
    if (IsLowerAt(text, after + opening) && !HasLineEnd(text, after, after + opening) &&
        !StartsListItem(text, after + opening, item_dots)) {
        *n += 2 + CountedUnits(text, after, after + opening);
        *p += 2 + opening;
        return kGoOn;
    }
    return CutAt(LatinCutAt(text, end, counted));
}

// The end marks of Han text, which end a sentence of Latin letters on the roads that read both:
// "好的。OK。" is two sentences there.
constexpr UnitSet kHanEndMarks(u"\u3002\uFF01\uFF1F");

// The cut in units, or 0 when the text has no boundary; `han_marks` when the end marks of Han
// text end a sentence. The dots of `item_dots` are no full stops.
std::size_t LatinCut(Units text, bool han_marks = false, const ItemDots& item_dots = {}) {
    const std::size_t size = text.size();
    std::size_t p = 0;
    std::size_t n = 0;
    while (p < size) {
        if (han_marks && In(kHanEndMarks, text[p])) {
            const std::size_t end = p + 1 + RunOf(text, p + 1, kCjkTrailingMarks);
            // As in Han text, a clause after it goes on its sentence.
            if (end >= size || !In(kCjkClauseAfterEnd, text[end])) {
                return LatinCutAt(text, end, n + CountedUnits(text, p, end));
            }
        }
        bool full_stop = false;
        const bool item_dot = text[p] == u'.' && item_dots.Has(p);
        if (const std::size_t length = item_dot ? 0 : kSentenceTerminators.MatchAt(text, p)) {
            const std::size_t from = p + length;
            const std::size_t end = PastClosingMarks(text, from);
            n += CountedUnits(text, p, end);
            p = end;
            // An end mark before a line end ends its sentence, whatever follows.
            if (p >= size || HasLineEnd(text, from, end)) return LatinCutAt(text, p, n);
            if (const std::size_t clause = kClausePatterns.MatchAt(text, p)) {
                p += clause;  // a clause goes on: no boundary, and the pattern is not counted
                full_stop = p < size && text[p] == u'.';
            } else {
                if (!GoesOnAfter(text, from, p, item_dots)) return LatinCutAt(text, p, n);
                // A word after a closing quote is passed over as any; a lowercase continuation
                // passes over its opening marks.
                if (!(p > from && In(kClosingMarks, text[p - 1]) && IsWordAt(text, p))) {
                    const std::size_t opening = RunOf(text, p, kOpeningMarks);
                    n += CountedUnits(text, p, p + opening);
                    p += opening;
                }
            }
        } else {
            full_stop = text[p] == u'.' && !item_dot;
        }
        if (full_stop) {
            if (const Step step = AtFullStop(text, &p, &n, item_dots); step.cut) return step.at;
        }
        // Blanks may yet end the sentence: the limit is judged at the next unit that is not one.
        if (n > kLatinLimit - 1 && (p >= size || !IsBlankUnit(text[p]))) {
            return LatinBackOff(text, p);
        }
        if (p < size && !IsCrBeforeLf(text, p)) ++n;
        ++p;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The CJK rule.

// Whether a quotation closes after the terminator at `p` and a kana word follows it at `end`: the
// particle that quotes it (「すごい！」と言った, 「はい。」って) goes on its sentence.
bool ParticleAfterQuotation(Units text, std::size_t p, std::size_t end) {
    const char16_t next = text[end];
    if (next < 0x3041 || next > 0x309F) return false;  // hiragana
    for (std::size_t k = p; k < end; ++k) {
        if (In(kCjkClosingMarks, text[k])) return true;
    }
    return false;
}

// A number is one word: a cut for length never falls inside one. A number is a run of digits of
// any script with single separators between two digits (47,520; 3.14; 12:30), and of the numerals
// that Han text writes, and the normaliser writes for digits (四万七千五百二十, 3万).
constexpr UnitSet kHanNumerals(u"〇零一二三四五六七八九十百千万亿億兆两兩萬");
constexpr UnitSet kDigitSeparators(u",.:'\uFF0C\uFF0E\uFF1A\u3001");
constexpr UnitSet kNumeralPoints(u"点點");

bool IsDigitUnit(char16_t unit) { return DecimalDigitValue(unit) >= 0; }

// Whether the unit at `at` belongs to a number.
bool IsNumberUnit(Units text, std::size_t at) {
    const char16_t unit = text[at];
    if (IsDigitUnit(unit) || In(kHanNumerals, unit)) return true;
    if (at == 0 || at + 1 >= text.size()) return false;
    if (In(kDigitSeparators, unit)) return IsDigitUnit(text[at - 1]) && IsDigitUnit(text[at + 1]);
    return In(kNumeralPoints, unit) && In(kHanNumerals, text[at - 1]) &&
           In(kHanNumerals, text[at + 1]);
}

// Whether the unit at `at` belongs to a word of a script that writes its words apart (Latin,
// Greek, Cyrillic: letters, digits and marks): such a word in CJK text is one word.
bool IsSpacedWordUnit(Units text, std::size_t at) {
    const char16_t unit = text[at];
    if (unit < 128) {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'0' && unit <= u'9');
    }
    return (unit < 0x0590 || (unit >= 0x1E00 && unit <= 0x1FFF)) &&
           ClassOfCharacter(unit) == CharClass::kWord;
}

// The longest number or word of letters that a cut moves past to keep it whole.
constexpr std::size_t kLongestWholeWord = 64;

// A cut at `cut` moved off a run of units that `in` holds and that it would part: past its end
// when the run is short enough to keep, else before its start, else where it is.
template <class InRun>
std::size_t KeepRunWhole(Units text, std::size_t cut, InRun in) {
    if (cut == 0 || cut >= text.size() || !in(text, cut - 1) || !in(text, cut)) return cut;
    std::size_t begin = cut - 1;
    while (begin > 0 && in(text, begin - 1)) --begin;
    std::size_t end = cut;
    while (end < text.size() && end - begin <= kLongestWholeWord && in(text, end)) ++end;
    if (end - begin <= kLongestWholeWord) return end;
    return begin > 0 ? begin : cut;
}

// A cut for length moved off a number and a word of letters that it would part (47,520 is one
// word; so is Shanghai, and RTX4090).
std::size_t KeepWordsWhole(Units text, std::size_t cut) {
    // The end of a word may stand inside a number (abc12,345), and that of a number inside a word.
    for (int round = 0; round < 4; ++round) {
        const std::size_t moved =
            KeepRunWhole(text, KeepRunWhole(text, cut, IsNumberUnit), IsSpacedWordUnit);
        if (moved == cut) break;
        cut = moved;
    }
    return cut;
}

struct CjkCut {
    std::size_t units = 0;  // 0: no cut
    bool forced = false;    // cut for length rather than at a terminator
};

bool IsAsciiLetters(const char* text) {
    for (; *text != '\0'; ++text) {
        const char c = *text;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

bool IsAsciiBlank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (std::string_view(" \t\n\v\f\r").find(*text) == std::string_view::npos) return false;
    }
    return true;
}

bool HasNonLetter(const char* text) { return *text != '\0' && !IsAsciiLetters(text); }

// A cut after a word at a phrase boundary, and whether the word that passes the limit is the last
// word of the text searched.
struct PhraseCut {
    std::optional<std::size_t> units;
    bool at_last_word = false;
    std::vector<std::size_t> word_ends;  // where each word of the text searched ends
};

// The phrase-boundary cut that the word segmenter and the break model find in `text`, of `size`
// units; no cut when either fails or the words do not cover the text.
PhraseCut PhraseBoundaryIn(LongSentenceSplitter* splitter, std::string_view text,
                           std::size_t size) {
    const SsmlState state;
    std::vector<std::unique_ptr<WordItem>> owned;
    if (splitter->SegmentWords(std::string(text), &state, &owned) != 0 || owned.empty()) {
        return {};
    }
    std::vector<WordItem*> words;
    int64_t covered = 0;
    for (const auto& word : owned) {
        if (word == nullptr) return {};
        words.push_back(word.get());
        covered += word->CharCount;
    }
    if (covered != static_cast<int64_t>(size)) return {};

    const auto name = [](const WordItem* word) { return word->Name ? word->Name : ""; };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const char* text_of = name(words[i]);
        const bool blank = IsAsciiBlank(text_of);
        words[i]->LanguageType = (blank || IsAsciiLetters(text_of)) ? 1 : 0;
        // A space between two words that are not plain Latin is a phrase boundary.
        if (*text_of != '\0' && blank && i > 0 && i + 1 < words.size() &&
            HasNonLetter(name(words[i - 1])) && HasNonLetter(name(words[i + 1]))) {
            words[i]->Break = 3;
        }
    }
    // Without the break model the words still place the cut: after the word that passes the
    // limit, or at a space between two of them.
    splitter->PredictBreaks(words);

    // k: the word that passes the limit; the cut goes after an earlier boundary when there is
    // one more than three words back, else after word k.
    std::size_t k = 0;
    for (int64_t sum = 0; k < words.size(); ++k) {
        sum += words[k]->CharCount;
        if (sum > kCjkWordLimit) break;
    }
    if (k == words.size()) return {};
    std::size_t last = k;
    for (std::size_t m = k + 1; m-- > 0;) {
        if (words[m]->Break == 3 && k - m > kCjkMinWordsBack) {
            last = m;
            break;
        }
    }
    PhraseCut found{std::nullopt, k + 1 == words.size(), {}};
    found.word_ends.reserve(words.size());
    std::size_t end = 0;
    for (const WordItem* word : words) {
        end += static_cast<std::size_t>(word->CharCount);
        found.word_ends.push_back(end);
    }
    found.units = found.word_ends[last];
    return found;
}

// The phrase-boundary cut of the CJK rule. The search reads only the first `window` units of the
// text: run over the whole rest, every cut of a long text would cost its whole length. A window
// whose end the word that passes the limit reaches may end inside that word, so the search then
// reads twice as far, up to the whole text.
// A number or a word of letters that the words part (47 , 520) is kept whole, and the cut then
// falls at the first end of a word after it (before it, for one too long to keep).
std::optional<std::size_t> CutAtPhraseBoundary(LongSentenceSplitter* splitter, Units text,
                                               std::string_view bytes, std::size_t window) {
    if (splitter == nullptr) return std::nullopt;
    // A window holds more than a sentence, so a word always passes the limit inside it.
    std::size_t span = std::min(text.size(), std::max(window, kCjkWindow + 1));
    for (;;) {
        span = KeepPairTogether(text, span);
        const std::size_t span_bytes =
            span == text.size()
                ? bytes.size()
                : static_cast<std::size_t>(Utf8Length(text.data(), static_cast<int32_t>(span)));
        const PhraseCut found = PhraseBoundaryIn(splitter, bytes.substr(0, span_bytes), span);
        if (!found.units) return std::nullopt;
        const bool whole = span == text.size();
        if (!whole && found.at_last_word) {
            span = span > text.size() / 2 ? text.size() : span * 2;
            continue;
        }
        const std::size_t cut = *found.units;
        const std::size_t kept = KeepWordsWhole(text, cut);
        if (kept == cut) return cut;
        // The nearest end of a word that parts no number or word of letters either.
        const std::vector<std::size_t>& ends = found.word_ends;
        const auto whole_at = [&](std::size_t end) { return KeepWordsWhole(text, end) == end; };
        if (kept < cut) {
            auto before = std::upper_bound(ends.begin(), ends.end(), kept);
            while (before != ends.begin() && !whole_at(*(before - 1))) --before;
            return before == ends.begin() ? kept : *(before - 1);
        }
        // The last word of a window may run on past it: its end is no end.
        auto after = std::lower_bound(ends.begin(), ends.end(), kept);
        while (after != ends.end() && (whole || *after < span) && !whole_at(*after)) ++after;
        if (after != ends.end() && (whole || *after < span)) return *after;
        if (whole) return kept;
        span = span > text.size() / 2 ? text.size() : span * 2;
    }
}

// The text is longer than the window: cut at the last clause mark before `start`, else where
// the words put a phrase boundary, else at `limit`.
CjkCut CjkBackOff(Units text, std::size_t limit, std::size_t start, LongSentenceSplitter* splitter,
                  std::string_view bytes, std::size_t search_window) {
    for (std::size_t k = std::min(start, kCjkLastClauseMark); k >= 1; --k) {
        // The comma of 47,520 parts no clause.
        if (In(kCjkClauseMarks, text[k]) && !IsNumberUnit(text, k)) return CjkCut{k + 1, true};
    }
    const std::optional<std::size_t> cut =
        CutAtPhraseBoundary(splitter, text, bytes, search_window);
    if (cut && *cut > 0 && *cut <= text.size()) return CjkCut{*cut, true};
    return CjkCut{KeepWordsWhole(text, limit), true};
}

// Whether the full stop at `full_stop` of Han text ends a Latin name's initial: a capital standing
// alone (not "I") with blanks after the stop and a capitalised name or another initial after them
// ("喜欢Mary J. Blige的歌", "J. K. Rowling"). Han words give none of the letters roads' signs of a
// sentence's end before the letter (a word in lower case, a comma): an initial before a name is
// the reading.
bool EndsInitialInHanText(Units text, std::size_t full_stop) {
    auto ascii_letter_or_digit = [](char16_t unit) {
        return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'a' && unit <= u'z');
    };
    if (full_stop == 0) return false;
    const char16_t letter = text[full_stop - 1];
    if (letter < u'A' || letter > u'Z' || letter == u'I') return false;
    if (full_stop >= 2 && ascii_letter_or_digit(text[full_stop - 2])) return false;
    const std::size_t blanks = RunOf(text, full_stop + 1, kInlineBlanks);
    const std::size_t next = full_stop + 1 + blanks;
    if (blanks == 0 || next + 1 >= text.size() || text[next] < u'A' || text[next] > u'Z') {
        return false;
    }
    return (text[next + 1] >= u'a' && text[next + 1] <= u'z') || text[next + 1] == u'.';
}

CjkCut CjkRule(Units text, const SeparatorLanguage& language, std::string_view bytes,
               const ItemDots& item_dots) {
    LongSentenceSplitter* const splitter = language.Splitter;
    const std::size_t search = language.PhraseSearchUnits;
    // Line ends before any other character end no sentence: a text pasted with blank lines first
    // would otherwise begin with a sentence of nothing, which every analyser refuses.
    bool only_blanks = true;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const bool line_end = In(kLineEnds, text[p]);
        const bool leading = line_end && only_blanks;
        if (!line_end && !In(kCjkBlanks, text[p])) only_blanks = false;
        const bool no_stop =
            IsInnerDot(text, p) ||
            (text[p] == u'.' && (item_dots.Has(p) || EndsInitialInHanText(text, p)));
        const std::size_t length = leading || no_stop ? 0 : kCjkTerminators.MatchAt(text, p);
        if (length > 0) {
            const std::size_t end = p + length + RunOf(text, p + length, kCjkTrailingMarks);
            if (end < kCjkWindow && end < text.size() &&
                (In(kCjkClauseAfterEnd, text[end]) || ParticleAfterQuotation(text, p, end)) &&
                !HasLineEnd(text, p, end)) {
                p = end - 1;  // the sentence goes on at its clause
                continue;
            }
            if (end <= kCjkWindow) return CjkCut{end, false};
            return CjkBackOff(text, end, end - 1, splitter, bytes, search);
        }
        if (p == kCjkWindow) {
            return CjkBackOff(text, kCjkWindow, kCjkWindow - 1, splitter, bytes, search);
        }
    }
    return CjkCut{};
}

enum class Rule { kNone, kCjk, kLatin };

// Languages of the CJK rule; the other ids below 32 take the Latin rule, later ids none.
constexpr int32_t kCjkRuleLanguages[] = {0, 2, 4, 5, 6, 8, 9, 10, 14, 24, 26, 28};
constexpr int32_t kLanguageCount = 32;

Rule RuleFor(int32_t type_id, int32_t script_type) {
    if (std::find(std::begin(kCjkRuleLanguages), std::end(kCjkRuleLanguages), type_id) !=
        std::end(kCjkRuleLanguages)) {
        // Latin runs of an ideographic language are cut like Latin text.
        return script_type == kScriptRunLatin ? Rule::kLatin : Rule::kCjk;
    }
    return type_id >= 0 && type_id < kLanguageCount ? Rule::kLatin : Rule::kNone;
}

// ---------------------------------------------------------------------------------------------

// The text being cut, with its UTF-16 form; a cut consumes a prefix of both.
class WorkingText {
  public:
    // Appends `text`, with the full stops that end no sentence of its places among its full
    // stops `item_dots`; the status of its conversion (the bytes are appended in any case).
    int32_t Append(const std::string& text, const std::vector<int32_t>& item_dots) {
        bytes_.erase(0, byte_start_);
        units_.erase(0, unit_start_);
        if (!item_dots_.empty()) {
            const auto kept = std::lower_bound(item_dots_.begin(), item_dots_.end(), unit_start_);
            item_dots_.erase(item_dots_.begin(), kept);
            for (std::size_t& place : item_dots_) place -= unit_start_;
        }
        byte_start_ = unit_start_ = 0;
        if (bytes_.size() + text.size() > static_cast<std::size_t>(INT32_MAX)) return 16;
        bytes_ += text;
        const int32_t status = TextToUnits(text, &scratch_);
        if (status != 0) return status;
        if (!item_dots.empty()) {
            int32_t place = 0;
            std::size_t next = 0;
            for (std::size_t k = 0; k < scratch_.size() && next < item_dots.size(); ++k) {
                if (scratch_[k] != u'.') continue;
                if (place++ == item_dots[next]) {
                    item_dots_.push_back(units_.size() + k);
                    ++next;
                }
            }
        }
        units_ += scratch_;
        return status;
    }
    void Consume(std::size_t bytes, std::size_t units) {
        byte_start_ += bytes;
        unit_start_ += units;
    }
    void Clear() {
        bytes_.clear();
        units_.clear();
        item_dots_.clear();
        byte_start_ = unit_start_ = 0;
    }
    bool Empty() const { return byte_start_ == bytes_.size(); }
    int32_t ByteSize() const { return static_cast<int32_t>(bytes_.size() - byte_start_); }
    Units UnitView() const { return Units(units_).substr(unit_start_); }
    std::string_view ByteView() const { return std::string_view(bytes_).substr(byte_start_); }
    ItemDots ItemDotView() const { return ItemDots(&item_dots_, unit_start_); }

  private:
    std::string bytes_;
    std::u16string units_;
    std::vector<std::size_t> item_dots_;  // places in units_, in order
    std::size_t byte_start_ = 0;
    std::size_t unit_start_ = 0;
    std::u16string scratch_;
};

class Separator {
  public:
    Separator(const SeparatorLanguage& language, const std::vector<TextSegment*>& segments,
              FragmentList* fragments)
        : language_(language), segments_(segments), shared_(segments), fragments_(*fragments) {}

    int32_t Run();

  private:
    struct Cut {
        int32_t bytes = 0;
        std::size_t units = 0;
    };

    int32_t ActionOf(std::size_t i) const {
        return segments_[i] != nullptr ? segments_[i]->State.Action : -1;
    }
    bool IsTextLike(std::size_t i) const {
        const int32_t action = ActionOf(i);
        return action == kActionSpeak || action == kActionPronounce || action == kActionPlayAudio;
    }
    int32_t TextSize(std::size_t i) const {
        return segments_[i] != nullptr ? static_cast<int32_t>(segments_[i]->Text.size()) : 0;
    }
    SegmentPosition EndOf(std::size_t i) const {
        return SegmentPosition{static_cast<int32_t>(i), TextSize(i)};
    }

    void Append(SegmentPosition end) {
        AppendFragment(shared_, last_cut_, end, &pause_before_, &pause_after_, forced_,
                       &fragments_);
        last_cut_ = end;
    }
    void CloseAt(int32_t cut) {
        SegmentPosition end;
        ConsumeSegmentPositions(segments_, &ends_, cut, &end.Index, &end.Pos);
        Append(end);
    }
    void CloseCarry() {
        if (work_.Empty()) return;
        CloseAt(work_.ByteSize());
        work_.Clear();
    }

    std::optional<Cut> FindCut(std::size_t i);
    void CutText(std::size_t i);
    std::size_t Pause(std::size_t i);

    const SeparatorLanguage& language_;
    const std::vector<TextSegment*>& segments_;
    const SegmentList shared_;  // the one copy that every sentence holds
    FragmentList& fragments_;
    // Emotion of the first later Speak segment, if there is one.
    std::vector<std::optional<int32_t>> next_speak_emotion_;
    // Whether text follows a segment with nothing between them that ends a sentence (only empty
    // texts and breaks of no time).
    std::vector<bool> text_follows_;

    WorkingText work_;  // what is left of the text; kept as the carry between segments
    std::map<int32_t, int32_t> ends_;  // segment index -> end of its text in work_
    SegmentPosition last_cut_;
    int32_t pause_before_ = kUnsetValue;
    int32_t pause_after_ = kUnsetValue;
    bool forced_ = false;
    std::string leading_vhml_;
    int32_t status_ = 0;
};

std::optional<Separator::Cut> Separator::FindCut(std::size_t i) {
    const TextSegment& segment = *segments_[i];
    const Rule rule = RuleFor(language_.TypeId, segment.ScriptType);
    const Units text = work_.UnitView();
    if (rule == Rule::kNone || text.empty()) return std::nullopt;
    std::size_t units = 0;
    if (rule == Rule::kLatin) {
        units = LatinCut(text, RuleFor(language_.TypeId, -1) == Rule::kCjk, work_.ItemDotView());
    } else {
        const CjkCut cut = CjkRule(text, language_, work_.ByteView(), work_.ItemDotView());
        if (cut.units > 0) forced_ = cut.forced;
        units = cut.units;
    }
    units = KeepPairTogether(text, units);
    if (units == 0 || units > text.size()) return std::nullopt;
    // A cut with no word after it in the text so far is decided with the text of the next
    // segment, when one follows in the same sentence: the sentence may go on there ("Really?" he
    // asked), as it goes on in one text. Without one the cut stands.
    if (text_follows_[i]) {
        bool word_after = false;
        for (std::size_t at = units; at < text.size() && !word_after; ++at) {
            word_after = IsWordAt(text, at);
        }
        if (!word_after) return std::nullopt;
    }
    return Cut{Utf8Length(text.data(), static_cast<int32_t>(units)), units};
}

void Separator::CutText(std::size_t i) {
    const TextSegment& segment = *segments_[i];
    status_ = work_.Append(segment.Text, segment.ItemDots);
    ends_[static_cast<int32_t>(i)] = work_.ByteSize();
    while (!work_.Empty()) {
        if (status_ == 0) {
            if (const std::optional<Cut> cut = FindCut(i)) {
                CloseAt(cut->bytes);
                work_.Consume(static_cast<std::size_t>(cut->bytes), cut->units);
                continue;
            }
        }
        // No boundary: the sentence goes on into the next segment when the emotion allows.
        const int32_t emotion = segment.State.Emotion.Category;
        if (emotion != kDefaultEmotion && next_speak_emotion_[i] != emotion) {
            CloseAt(work_.ByteSize());
            work_.Clear();
        }
        return;
    }
}

// Turns the run of breaks that starts at `i` into a pending pause; returns the run's last index.
std::size_t Separator::Pause(std::size_t i) {
    // Breaks of no time (time="0ms", strength="none") are no pause: the sentence goes on.
    std::size_t silent_end = i;
    while (silent_end < segments_.size() && ActionOf(silent_end) == kActionSilence &&
           segments_[silent_end]->State.Duration == 0) {
        ++silent_end;
    }
    if (silent_end > i &&
        (silent_end == segments_.size() || ActionOf(silent_end) != kActionSilence)) {
        return silent_end - 1;
    }
    CloseCarry();
    if (segments_[i]->State.Duration == kUnsetValue) return i;
    int64_t sum = 0;
    std::size_t last = i;
    for (std::size_t j = i; j < segments_.size() && ActionOf(j) == kActionSilence; ++j) {
        // A break of unknown length adds nothing to the breaks beside it.
        if (segments_[j]->State.Duration != kUnsetValue) sum += segments_[j]->State.Duration;
        last = j;
    }
    const auto pause = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, kMaxPauseMs));

    const bool has_prev = i > 0;
    const bool prev_text = has_prev && IsTextLike(i - 1);
    if (last + 1 == segments_.size()) {
        if (!has_prev) {
            pause_before_ = pause;
            Append(SegmentPosition{static_cast<int32_t>(last), TextSize(i)});
        } else if (prev_text) {
            pause_after_ = pause;
        }
        return last;
    }
    const bool after_text = IsTextLike(last + 1);
    if (!prev_text) {
        if (after_text) pause_before_ = pause;
    } else if (!after_text) {
        pause_after_ = pause;
    } else if (TextSize(i - 1) == 0) {
        pause_before_ = pause;
    } else if (TextSize(last + 1) == 0) {
        pause_after_ = pause;
    } else {
        pause_after_ = pause - pause / 2;
        pause_before_ = pause / 2;
    }
    return last;
}

int32_t Separator::Run() {
    fragments_.clear();
    const std::size_t count = segments_.size();
    if (count == 0) return 1;

    text_follows_.assign(count, false);
    for (std::size_t i = count - 1; i > 0; --i) {
        const int32_t action = ActionOf(i);
        const bool text = action == kActionSpeak || action == kActionPronounce;
        const bool passed_over = (text && TextSize(i) == 0) ||
                                 (action == kActionSilence && segments_[i]->State.Duration == 0);
        text_follows_[i - 1] = (text && TextSize(i) > 0) || (passed_over && text_follows_[i]);
    }
    next_speak_emotion_.assign(count, std::nullopt);
    for (std::size_t i = count - 1; i > 0; --i) {
        next_speak_emotion_[i - 1] = ActionOf(i) == kActionSpeak
                                         ? segments_[i]->State.Emotion.Category
                                         : next_speak_emotion_[i];
    }

    for (std::size_t i = 0; i < count && status_ == 0; ++i) {
        const TextSegment* segment = segments_[i];
        switch (ActionOf(i)) {
            case kActionSpeak:
            case kActionPronounce:
                if (!segment->Text.empty()) CutText(i);
                break;
            case kActionSilence:
                i = Pause(i);
                break;
            case kActionPlayAudio:
                CloseCarry();
                Append(EndOf(i));
                break;
            case kActionStartSentence:
            case kActionStartParagraph:
                if (i + 1 < count) CloseCarry();
                break;
            case kActionParseUnknownTag:
                CloseCarry();
                if (fragments_.empty()) {
                    leading_vhml_ = segment->State.Vhml;
                } else {
                    fragments_.back()->TrailingVhml = segment->State.Vhml;
                }
                break;
            default:
                break;
        }
        if (!fragments_.empty() && !leading_vhml_.empty()) {
            fragments_.front()->LeadingVhml = leading_vhml_;
            leading_vhml_.clear();
        }
    }

    if (!work_.Empty()) {
        AppendFragment(shared_, last_cut_, EndOf(count - 1), &pause_before_, &pause_after_, forced_,
                       &fragments_);
    }
    if (pause_after_ != kUnsetValue && !fragments_.empty()) {
        fragments_.back()->PauseAfter = pause_after_;
    }
    return status_;
}

}  // namespace

int32_t DoSentenceSeparator(const SeparatorLanguage& language,
                            const std::vector<TextSegment*>& segments, FragmentList* fragments,
                            int32_t* status) {
    if (fragments == nullptr) return ReportStatus(status, 1);
    try {
        Separator separator(language, segments, fragments);
        return ReportStatus(status, separator.Run());
    } catch (const std::bad_alloc&) {
        return ReportStatus(status, 2);
    }
}

bool FindSentenceBoundary(const char* text, int32_t* cut, int32_t* cut_units, int32_t* rest_start,
                          int32_t* status) {
    if (text == nullptr) {
        ReportStatus(status, 1);
        return false;
    }
    try {
        std::u16string units;
        if (ReportStatus(status, TextToUnits(text, &units)) != 0) return false;
        const std::size_t found = KeepPairTogether(units, LatinCut(units));
        if (found == 0) return false;
        const int32_t bytes = Utf8Length(units.data(), static_cast<int32_t>(found));
        if (cut) *cut = bytes;
        if (rest_start) *rest_start = bytes;
        if (cut_units) *cut_units = static_cast<int32_t>(found);
        return true;
    } catch (const std::bad_alloc&) {
        ReportStatus(status, 2);
        return false;
    }
}
