/*
 * Splits stored text into map entries and set items, and joins the keys or items into alternation
 * text. AddEntry leaves a map's alternation stale, so BuildAlternation must follow the last entry.
 */
#include "tn/tn_map.h"

#include <algorithm>
#include <unordered_set>

void TnMap::AddEntry(std::string_view stored) {
    const std::size_t separator = stored.find("|||");
    const std::string_view key = stored.substr(0, separator);
    // "a|||b" gives key "a" and value "b"; without a separator, npos makes the key the whole text
    // too.
    const std::string_view value =
        separator == std::string_view::npos ? stored : stored.substr(separator + 3);
    if (entries.emplace(key, value).second) {
        longest_key = std::max(longest_key, static_cast<int32_t>(key.size()));
    }
}

void TnMap::BuildAlternation() {
    std::vector<std::string_view> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) keys.push_back(entry.first);
    alternation = AlternationOf(std::move(keys));
}

void TnSet::AssignItems(std::vector<std::string> stored) {
    items.clear();
    longest_item = 0;
    // These views point into `stored`, which stays unchanged here; views into `items` could dangle
    // as it grows.
    std::unordered_set<std::string_view> seen;
    for (const std::string& item : stored) {
        if (!seen.insert(item).second) continue;
        items.push_back(item);
        longest_item = std::max(longest_item, static_cast<int32_t>(item.size()));
    }
    alternation = AlternationOf(std::vector<std::string_view>(items.begin(), items.end()));
}

std::string AlternationOf(std::vector<std::string_view> texts) {
    // PCRE tries branches left to right: "(a|ab)" would take just "a" from "ab", so "ab" goes
    // first.
    std::stable_sort(texts.begin(), texts.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    std::string out = "(";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += '|';
        out += texts[i];
    }
    out += ')';
    return out;
}
