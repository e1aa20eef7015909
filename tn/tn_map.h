// The maps and sets of a TN block. Patterns refer to them as "&&map:name&&" or "&&set:name&&",
// which stands for their alternation text; actions look values up in the maps.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct TnMap {
    std::string name;                            // "map:" and the lower-cased key
    std::map<std::string, std::string> entries;  // key to value; the first entry of a key wins
    std::string alternation;
    int32_t longest_key = 0;  // in bytes

    // Adds one stored entry, "key|||value" or a bare key that is its own value.
    void AddEntry(std::string_view stored);
    void BuildAlternation();
};

struct TnSet {
    std::string name;                // "set:" and the lower-cased key
    std::vector<std::string> items;  // in stored order, without repeats
    std::string alternation;
    int32_t longest_item = 0;  // in bytes

    // Takes the stored items in order, dropping repeats, and builds the alternation.
    void AssignItems(std::vector<std::string> stored);
};

// "(" + texts joined by "|" + ")", longest first; texts of equal length keep their order.
std::string AlternationOf(std::vector<std::string_view> texts);
