/*
 * Turns the action names written in rule terms into function calls and runs them on captured text.
 * A name is resolved by FindTnCall, which looks it up through FindTnAction and splits off a
 * grammatical form if there is one; the resulting TnCall then goes to Function::run.
 * Function::call does both steps at once for callers that hold only a name. The table and its
 * sorted index are constant once built, so lookups share no changing state.
 */
#include "tn/tn_actions.h"

#include <algorithm>

#include "common/messages.h"
#include "num2words/refusal.h"
#include "tn/action_bodies.h"

// The array size is fixed by kTnActionCount, so adding or removing an entry means changing that
// count too: a surplus entry does not compile, while a missing one leaves a last entry with an
// empty name and a null action.
const std::array<TnActionEntry, kTnActionCount> kTnActions = {{
    {"Num2Str", &tn_actions::Num2Str},
    {"Num2Str1", &tn_actions::Num2Str1},
    {"Num2Int", &tn_actions::Num2Int},
    {"Num2IntStr", &tn_actions::Num2IntStr},
    {"Num2Int2", &tn_actions::Num2Int2},
    {"Num2Int2Str", &tn_actions::Num2Int2Str},
    {"NumNick", &tn_actions::NumNick},
    {"Str2Str", &tn_actions::Str2Str},
    {"Str2Exp", &tn_actions::Str2Exp},
    {"Num2Dec", &tn_actions::Num2Dec},
    {"Num2Dec2", &tn_actions::Num2Dec2},
    {"EnNum2Int", &tn_actions::EnNum2Int},
    {"EnNum2Str", &tn_actions::EnNum2Str},
    {"EnNum2StrOh", &tn_actions::EnNum2StrOh},
    {"EnNum2Dec", &tn_actions::EnNum2Dec},
    {"EnNum2Ord", &tn_actions::EnNum2Ord},
    {"EnCapitalizeNum2Dec", &tn_actions::EnCapitalizeNum2Dec},
    {"EnCapitalizeNum2Ord", &tn_actions::EnCapitalizeNum2Ord},
    {"AppendSpace", &tn_actions::AppendSpace},
    {"AppendFull", &tn_actions::AppendFull},
    {"LetterByLetter", &tn_actions::LetterByLetter},
    {"EnLetterByLetter", &tn_actions::EnLetterByLetter},
    {"EnLetterSpaceLetter", &tn_actions::EnLetterSpaceLetter},
    {"ClearupEnPunct", &tn_actions::ClearupEnPunct},
    {"ClearupStartEnPunct", &tn_actions::ClearupStartEnPunct},
    {"ClearupEndEnPunct", &tn_actions::ClearupEndEnPunct},
    {"Num2Cardinal", &tn_actions::Num2Cardinal, &tn_actions::Num2CardinalForm},
    {"Num2Ordinal", &tn_actions::Num2Ordinal, &tn_actions::Num2OrdinalForm},
    {"Num2Digits", &tn_actions::Num2Digits},
    {"LocalNum2Cardinal", &tn_actions::LocalNum2Cardinal},
    {"LocalNum2Ordinal", &tn_actions::LocalNum2Ordinal},
    {"LocalNum2Digits", &tn_actions::LocalNum2Digits},
    {"Num2CardinalQuantity", &tn_actions::Num2CardinalQuantity},
    {"Num2Year", &tn_actions::Num2Year},
    {"EnSentenceFirstWord", &tn_actions::EnSentenceFirstWord},
    {"EnSentenceNonFirstWord", &tn_actions::EnSentenceNonFirstWord},
    {"EnCapitalizeNum2Str", &tn_actions::EnCapitalizeNum2Str},
    {"Num2Fraction", &tn_actions::Num2Fraction, &tn_actions::Num2FractionForm},
    {"Roman2Cardinal", &tn_actions::Roman2Cardinal, &tn_actions::Roman2CardinalForm},
    {"Roman2Ordinal", &tn_actions::Roman2Ordinal, &tn_actions::Roman2OrdinalForm},
    {"Num2Parts", &tn_actions::Num2Parts},
}};

namespace {

// The table by name, for lookups while rules run.
std::array<const TnActionEntry*, kTnActionCount> SortedByName() {
    std::array<const TnActionEntry*, kTnActionCount> sorted;
    for (std::size_t i = 0; i < kTnActionCount; ++i) sorted[i] = &kTnActions[i];
    // The comparison must order names exactly as the binary search in FindTnAction does.
    std::sort(sorted.begin(), sorted.end(),
              [](const TnActionEntry* a, const TnActionEntry* b) { return a->name < b->name; });
    return sorted;
}

}  // namespace

const TnActionEntry* FindTnAction(std::string_view name) {
    // Sorted once, on the first call; later calls reuse the same array.
    static const std::array<const TnActionEntry*, kTnActionCount> by_name = SortedByName();
    const auto it = std::lower_bound(
        by_name.begin(), by_name.end(), name,
        [](const TnActionEntry* entry, std::string_view key) { return entry->name < key; });
    // The search gives the first name not less than the key, which may be another one: "Num2"
    // lands on "Num2Cardinal", hence the test for equality.
    return it != by_name.end() && (*it)->name == name ? *it : nullptr;
}

TnCall FindTnCall(std::string_view name) {
    if (const TnActionEntry* entry = FindTnAction(name)) return {entry, {}};
    // Splitting at the first dot lets a form hold dots itself: "Num2Ordinal.f.gen" gives the
    // action "Num2Ordinal" and the form "f.gen".
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    const TnActionEntry* entry = FindTnAction(name.substr(0, dot));
    // A form on an action that takes none, as in "Num2Str.f", makes the whole name unknown; the
    // form is not silently dropped.
    if (entry == nullptr || entry->with_form == nullptr) return {};
    // The form is a view into `name`, so the text behind `name` must outlive the returned call.
    return {entry, name.substr(dot + 1)};
}

namespace Function {

std::string call(const TN& tn, std::string_view name, std::string_view argument) {
    const TnCall found = FindTnCall(name);
    if (found.entry == nullptr) {
        PrintOut("Function::call\tcan't find the function " + std::string(name) + "\n");
        return "Error::Function";
    }
    return run(found, tn, argument);
}

std::string run(TnAction action, const TN& tn, std::string_view argument) {
    try {
        return action(tn, argument);
    } catch (const num2words::UnreadableNumber&) {
        // A capture that the reading cannot take stays as it was, so that one odd number does not
        // cost the request.
        return std::string(argument);
    }
}

// `call.entry` must not be null, and a call with a form needs an entry whose `with_form` is set;
// FindTnCall gives a form only with such an entry.
std::string run(const TnCall& call, const TN& tn, std::string_view argument) {
    if (call.form.empty()) return run(call.entry->action, tn, argument);
    try {
        return call.entry->with_form(tn, argument, call.form);
    } catch (const num2words::UnreadableNumber&) {
        return std::string(argument);
    }
}

}  // namespace Function
