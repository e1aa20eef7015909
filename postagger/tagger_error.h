// The tagger's errors: every message goes to standard error; the ones that cannot be reported by
// a result throw, so that no tagger path ends the host process.
#pragma once

#include <locale>
#include <sstream>
#include <string>

namespace postagger {

// Writes `message` to standard error, then throws std::runtime_error carrying it.
[[noreturn]] void Fail(const std::string& message);

// A stream for messages with numbers in the default format, whatever the global locale.
inline std::ostringstream MessageStream() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

}  // namespace postagger
