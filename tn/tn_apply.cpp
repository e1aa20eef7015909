// Applying one rule section to a text: candidates of all rules, ordered, overlaps dropped, each
// match taken replaced by what its rule's terms give.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tn/tn.h"
#include "tn/tn_actions.h"

namespace {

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
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto begin = static_cast<int32_t>(candidates.matches.size());
        if (FindMatches(rules[i], static_cast<int32_t>(i), input, candidates, &input_bytes) > 0) {
            runs.push_back({begin, static_cast<int32_t>(candidates.matches.size())});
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
    while (!runs.empty()) {
        std::pop_heap(runs.begin(), runs.end(), later);
        MatchRun& run = runs.back();
        const TnMatch& match = matches[run.next++];
        if (match.start >= position) {
            const std::string_view matched = input.substr(match.start, match.end - match.start);
            replacement.clear();
            if (skipped != nullptr && rules[match.rule_index].terms.empty()) replacement = matched;
            AppendTerms(rules[match.rule_index], candidates, match, input, skipped, replacement);

            output.append(input, position, match.start - position);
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
        if (term.group >= match.group_count) return;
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
