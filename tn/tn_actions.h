// The named actions that rule terms call, e.g. "Num2Str($1)". Every TN knows all of them; the
// table is shared and immutable.
#pragma once

#include <array>
#include <string>
#include <string_view>

class TN;

// Rewrites the text of one capture group. An action may read the TN's language name, word lists
// and maps, never change them.
using TnAction = std::string (*)(const TN& tn, std::string_view argument);

struct TnActionEntry {
    std::string_view name;
    TnAction action;
};

constexpr std::size_t kTnActionCount = 37;

// The actions in the order in which a TN registers them.
extern const std::array<TnActionEntry, kTnActionCount> kTnActions;

// The action named exactly `name`, or null when no action has that name.
const TnActionEntry* FindTnAction(std::string_view name);

namespace Function {

// Runs the action named exactly `name` on `argument` (as `run`). An unknown name prints
// "Function::call\tcan't find the function <name>" on standard output and gives "Error::Function".
std::string call(const TN& tn, std::string_view name, std::string_view argument);

// Runs `action` on `argument`. A capture that a converter refuses (num2words::UnreadableNumber)
// gives the argument unchanged; any other exception, an allocation failure or an indexing fault
// included, passes to the caller.
std::string run(TnAction action, const TN& tn, std::string_view argument);

}  // namespace Function
