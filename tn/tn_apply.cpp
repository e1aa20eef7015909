// Applying one rule section to a text: candidates of all rules, ordered, overlaps dropped, each
// match taken replaced by what its rule's terms give.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "common/char_classes.h"
#include "common/utf8_codec.h"
#include "tn/tn.h"
#include "tn/tn_actions.h"

namespace {

// Whether `cp` is a letter, digit or mark of a script that writes its words apart with blanks
// (Latin, Greek, Cyrillic and their neighbours below U+0590, and the Latin and Greek extensions
// at U+1E00): where such a character meets a word read for a sign, a blank belongs between them.
// Scripts that write words together (Thai, Hangul, Arabic joined to its particles, the
// ideographs) take no blank.
bool WritesWordsApart(char32_t cp) {
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    return (cp < 0x0590 || (cp >= 0x1E00 && cp <= 0x1FFF)) &&
           ClassOfCharacter(cp) == CharClass::kWord;
}

// The code point of the strict UTF-8 character that begins at `at`, or 0 when none begins there.
char32_t CodePointAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const std::size_t length = Utf8CharacterLength(text, at);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    if (length == 1) return bytes[0] < 0x80 ? bytes[0] : 0;
    char32_t cp = bytes[0] & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) cp = cp << 6 | (bytes[k] & 0x3F);
    return cp;
}

// The code point of the last character of `text`, or 0.
char32_t LastCodePoint(std::string_view text) {
    std::size_t at = text.size();
    while (at > 0 && text.size() - at < 4 &&
           IsUtf8Continuation(static_cast<unsigned char>(text[at - 1]))) {
        --at;
    }
    if (at == 0) return 0;
    --at;
    return at + Utf8CharacterLength(text, at) == text.size() ? CodePointAt(text, at) : 0;
}

// Whether a character that writes words apart stands at the start (`at_start`) or at the end of
// `text`.
bool WordEdge(std::string_view text, bool at_start) {
    const char32_t cp = at_start ? CodePointAt(text, 0) : LastCodePoint(text);
    return cp != 0 && WritesWordsApart(cp);
}

// Whether text that follows `before` begins a sentence: the last character before it, blanks and
// line ends passed over, ends one.
bool AfterSentenceEnd(std::string_view before) {
    std::size_t end = before.size();
    while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t' ||
                       before[end - 1] == '\n' || before[end - 1] == '\r')) {
        --end;
    }
    return end > 0 && end < before.size() &&
           (before[end - 1] == '.' || before[end - 1] == '!' || before[end - 1] == '?');
}

bool IsAsciiLetterByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the words read for a number and a letter that its digits touched stand apart: they do
// where either of the two writes its words apart ("iPhone13" is "iPhone trece", "5G" is "cinco
// G"); two letters of scripts that write their words together stay joined (Arabic "ب5" reads as
// one word, as Korean "2골" does).
bool NumberPartsFromLetter(char32_t reading_edge, char32_t letter) {
    return IsWordLetter(reading_edge) && IsWordLetter(letter) &&
           (WritesWordsApart(reading_edge) || WritesWordsApart(letter));
}

bool IsDecimalDigit(char32_t cp) { return cp != 0 && DecimalDigitValue(cp) >= 0; }

// Whether a match boundary at `at` falls inside a character of the (UTF-8) text: a byte-mode
// pattern whose class holds the bytes of other characters can match part of one, and taking such
// a match would cut the character in two.
bool InsideACharacter(std::string_view text, int32_t at) {
    return at > 0 && static_cast<std::size_t>(at) < text.size() &&
           IsUtf8Continuation(static_cast<unsigned char>(text[at]));
}

// A malloc'ed, zero-terminated copy for the callers that own C strings.
int CopyOut(const std::string& text, char** result) {
    *result = static_cast<char*>(std::malloc(text.size() + 1));
    if (*result == nullptr) return 2;
    std::memcpy(*result, text.c_str(), text.size() + 1);
    return 0;
}

// The candidates of one rule not yet taken: [next, end) in the candidate list.
struct MatchRun {
    int32_t next;
    int32_t end;
};

}  // namespace

int TN::ApplyRules(const char* input, char** result, const std::vector<TnRule>& rules,
                   std::vector<TnChange>& changes) const {
    if (result == nullptr) return 1;
    *result = nullptr;
    if (input == nullptr) return 1;
    return CopyOut(Rewrite(input, rules, changes, nullptr), result);
}

int TN::ApplyRulesExcept(const char* input, char** result, const std::vector<TnRule>& rules,
                         std::vector<TnChange>& changes,
                         const std::set<std::string>& skipped) const {
    if (result == nullptr) return 1;
    *result = nullptr;
    if (input == nullptr) return 1;
    return CopyOut(Rewrite(input, rules, changes, &skipped), result);
}

std::string TN::Rewrite(std::string_view input, const std::vector<TnRule>& rules,
                        std::vector<TnChange>& changes,
                        const std::set<std::string>* skipped) const {
    // Each rule's matches come in order of position, so merging the rules' runs gives the
    // candidates in CompareTnMatch order without sorting them all.
    TnMatchList candidates;
    std::vector<MatchRun> runs;
    TextBytes input_bytes(input);
    // Only the rules that may match a text holding these bytes are searched, in their order.
    const TnRuleIndex* index = IndexOf(rules);
    std::optional<TnRuleIndex> own_index;
    if (index == nullptr) index = &own_index.emplace(rules);
    uint64_t few_words[4];
    std::vector<uint64_t> many_words;
    uint64_t* searched = few_words;
    if (index->Words() > std::size(few_words)) {
        many_words.resize(index->Words());
        searched = many_words.data();
    }
    index->Candidates(input_bytes.PresentWords(), searched);
    for (std::size_t w = 0; w < index->Words(); ++w) {
        for (uint64_t bits = searched[w]; bits != 0; bits &= bits - 1) {
            const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
            const auto begin = static_cast<int32_t>(candidates.matches.size());
            if (FindCandidateMatches(rules[i], static_cast<int32_t>(i), input, candidates,
                                     input_bytes) > 0) {
                runs.push_back({begin, static_cast<int32_t>(candidates.matches.size())});
            }
        }
    }
    if (runs.empty()) return std::string(input);
    const std::vector<TnMatch>& matches = candidates.matches;
    auto later = [&matches](const MatchRun& a, const MatchRun& b) {
        return CompareTnMatch(matches[b.next], matches[a.next]);
    };
    std::make_heap(runs.begin(), runs.end(), later);

    std::string output;
    output.reserve(input.size() + input.size() / 2);
    std::string replacement;
    int32_t position = 0;
    // Rules that read signs as words say whether those words stand apart from the words beside
    // them as the reader hears them: "--key=valor" is "--key igual a valor".
    const bool words_apart = sign_words_apart_;
    while (!runs.empty()) {
        std::pop_heap(runs.begin(), runs.end(), later);
        MatchRun& run = runs.back();
        const TnMatch& match = matches[run.next++];
        if (match.start >= position && !InsideACharacter(input, match.start) &&
            !InsideACharacter(input, match.end)) {
            const std::string_view matched = input.substr(match.start, match.end - match.start);
            replacement.clear();
            if (skipped != nullptr && rules[match.rule_index].terms.empty()) replacement = matched;
            AppendTerms(rules[match.rule_index], candidates, match, input, skipped, replacement);

            output.append(input, position, match.start - position);
            // A word read for a sign is spliced in as a word: a blank parts it from a word it
            // would otherwise run into, before and after, and belongs to the replacement.
            if (words_apart && !matched.empty()) {
                // So is a number read as words where its digits touched letters, which the
                // rules of a language keep in the match where they join it (German "3fach").
                if ((!WordEdge(matched, false) && WordEdge(replacement, false) &&
                     WordEdge(input.substr(match.end), true)) ||
                    (IsDecimalDigit(LastCodePoint(matched)) &&
                     NumberPartsFromLetter(LastCodePoint(replacement),
                                           CodePointAt(input, match.end)))) {
                    replacement += ' ';
                }
                // The dot of an abbreviation belongs to its word: what is read for it goes on
                // with that word ("т.д." is "так далее", "v.v." "vân vân").
                if ((!WordEdge(matched, true) && matched.front() != '.' &&
                     WordEdge(replacement, true) && WordEdge(output, false)) ||
                    (IsDecimalDigit(CodePointAt(matched, 0)) &&
                     NumberPartsFromLetter(CodePointAt(replacement, 0), LastCodePoint(output)))) {
                    replacement.insert(0, 1, ' ');
                }
            }
            // Words read for digits or signs after an end mark begin the sentence that the
            // digits began.
            if (capital_at_sentence_start_ && !matched.empty() &&
                !IsAsciiLetterByte(matched.front()) && !replacement.empty() &&
                replacement.front() >= 'a' && replacement.front() <= 'z' &&
                AfterSentenceEnd(output)) {
                replacement.front() = static_cast<char>(replacement.front() - 'a' + 'A');
            }
            TnChange& change = changes.emplace_back();
            change.SourceBegin = match.start;
            change.SourceEnd = match.end;
            change.ResultBegin = static_cast<int32_t>(output.size());
            output += replacement;
            change.ResultEnd = static_cast<int32_t>(output.size());
            change.OriginText = matched;
            change.NewText = replacement;
            position = match.end;
        }
        // Matches that start inside replaced text are dropped without going through the heap.
        while (run.next < run.end && matches[run.next].start < position) ++run.next;
        if (run.next < run.end) {
            std::push_heap(runs.begin(), runs.end(), later);
        } else {
            runs.pop_back();
        }
    }
    output.append(input.substr(position));
    // A text rewritten to nothing comes back as it was; the records of its replacements stay.
    if (output.empty()) return std::string(input);
    return output;
}

void TN::AppendTerms(const TnRule& rule, const TnMatchList& candidates, const TnMatch& match,
                     std::string_view input, const std::set<std::string>* skipped,
                     std::string& replacement) const {
    // The match's start and end pairs; a group that took no part starts at -1.
    const int32_t* pairs = candidates.pairs.data() + match.first_pair;
    for (const TnRule::Step& step : rule.steps) {
        const TnRuleTerm& term = step.term;
        // A group past the last one recorded took no part; the terms after it still count.
        if (term.group >= match.group_count) continue;
        if (term.group < 0) {
            if (term.group == -1) replacement += term.text;
            continue;
        }
        const int32_t start = pairs[2 * term.group];
        const int32_t end = pairs[2 * term.group + 1];
        if (start < 0 || end <= start) continue;
        const std::string_view group = input.substr(start, end - start);
        if (term.text.empty()) {
            replacement += group;
        } else if (step.map) {
            replacement += LookupMap(term.text, group);
        } else if (step.action == nullptr) {
            replacement += term.text;
        } else if (skipped != nullptr && skipped->count(std::string(step.action->name)) != 0) {
            replacement += group;
        } else {
            const TnCall call{step.action, std::string_view(term.text).substr(step.form_at)};
            replacement += Function::run(call, *this, group);
        }
    }
}

std::string_view TN::LookupMap(std::string_view map_name, std::string_view key) const {
    const TnMap* map = FindMap(map_name);
    if (map == nullptr) return key;
    const auto it = map->entries.find(std::string(key));
    return it != map->entries.end() ? std::string_view(it->second) : key;
}
