#include "tn/tn_actions.h"

#include <algorithm>

// The bodies live with their kind (number expansion, punctuation clean-up, English and Chinese
// readings) and take the place of the nulls below as they are built.
const std::array<TnActionEntry, kTnActionCount> kTnActions = {{
    {"Num2Str", nullptr},
    {"Num2Str1", nullptr},
    {"Num2Int", nullptr},
    {"Num2IntStr", nullptr},
    {"Num2Int2", nullptr},
    {"Num2Int2Str", nullptr},
    {"NumNick", nullptr},
    {"Str2Str", nullptr},
    {"Str2Exp", nullptr},
    {"Num2Dec", nullptr},
    {"Num2Dec2", nullptr},
    {"EnNum2Int", nullptr},
    {"EnNum2Str", nullptr},
    {"EnNum2StrOh", nullptr},
    {"EnNum2Dec", nullptr},
    {"EnNum2Ord", nullptr},
    {"EnCapitalizeNum2Dec", nullptr},
    {"EnCapitalizeNum2Ord", nullptr},
    {"AppendSpace", nullptr},
    {"AppendFull", nullptr},
    {"LetterByLetter", nullptr},
    {"EnLetterByLetter", nullptr},
    {"EnLetterSpaceLetter", nullptr},
    {"ClearupEnPunct", nullptr},
    {"ClearupStartEnPunct", nullptr},
    {"ClearupEndEnPunct", nullptr},
    {"Num2Cardinal", nullptr},
    {"Num2Ordinal", nullptr},
    {"Num2Digits", nullptr},
    {"LocalNum2Cardinal", nullptr},
    {"LocalNum2Ordinal", nullptr},
    {"LocalNum2Digits", nullptr},
    {"Num2CardinalQuantity", nullptr},
    {"Num2Year", nullptr},
    {"EnSentenceFirstWord", nullptr},
    {"EnSentenceNonFirstWord", nullptr},
    {"EnCapitalizeNum2Str", nullptr},
}};

namespace {

// The table by name, for lookups while rules run.
std::array<const TnActionEntry*, kTnActionCount> SortedByName() {
    std::array<const TnActionEntry*, kTnActionCount> sorted;
    for (std::size_t i = 0; i < kTnActionCount; ++i) sorted[i] = &kTnActions[i];
    std::sort(sorted.begin(), sorted.end(),
              [](const TnActionEntry* a, const TnActionEntry* b) { return a->name < b->name; });
    return sorted;
}

}  // namespace

const TnActionEntry* FindTnAction(std::string_view name) {
    static const std::array<const TnActionEntry*, kTnActionCount> by_name = SortedByName();
    const auto it = std::lower_bound(
        by_name.begin(), by_name.end(), name,
        [](const TnActionEntry* entry, std::string_view key) { return entry->name < key; });
    return it != by_name.end() && (*it)->name == name ? *it : nullptr;
}
