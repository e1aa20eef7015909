// The tagger's errors: every message goes to standard error; the ones that cannot be reported by
// a result throw, so that no tagger path ends the host process.
#pragma once

#include <string>

namespace postagger {

// Writes `message` to standard error, then throws std::runtime_error carrying it.
[[noreturn]] void Fail(const std::string& message);

}  // namespace postagger
