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
// The same in a grammatical form of the TN's language, which the words around the capture ask for.
using TnFormAction = std::string (*)(const TN& tn, std::string_view argument,
                                     std::string_view form);

struct TnActionEntry {
    std::string_view name;
    TnAction action;
    // Set for the actions that take a form: a term names one as the action's name, a dot and the
    // form ("Num2Ordinal.f.gen($1)").
    TnFormAction with_form = nullptr;
};

// What a term's name calls: an action, and the form it was given (empty for none).
struct TnCall {
    const TnActionEntry* entry = nullptr;
    std::string_view form;
};

constexpr std::size_t kTnActionCount = 41;

// The actions in the order in which a TN registers them.
extern const std::array<TnActionEntry, kTnActionCount> kTnActions;

// The action named exactly `name`, or null when no action has that name.
const TnActionEntry* FindTnAction(std::string_view name);

// The action that a term named `name` calls: the action of that exact name, else one that takes a
// form named by what follows its name and a dot (the form not empty); no entry when neither.
TnCall FindTnCall(std::string_view name);

namespace Function {

// Runs the action that `name` calls (FindTnCall) on `argument` (as `run`). An unknown name prints
// "Function::call\tcan't find the function <name>" on standard output and gives "Error::Function".
std::string call(const TN& tn, std::string_view name, std::string_view argument);

// Runs `action` on `argument`. A capture that a converter refuses (num2words::UnreadableNumber)
// gives the argument unchanged; any other exception, an allocation failure or an indexing fault
// included, passes to the caller.
std::string run(TnAction action, const TN& tn, std::string_view argument);
// Runs `call` on `argument`, in its form when it has one, with the refusals of `run`.
std::string run(const TnCall& call, const TN& tn, std::string_view argument);

}  // namespace Function
