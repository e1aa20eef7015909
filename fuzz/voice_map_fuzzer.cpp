// The voice map ("voice_lang_map.json") of a resource directory. A refusal names the file after
// its first words; the same map with its byte-order marks at line starts dropped, and with one
// added at the start of every line (as joining files saved with one leaves them), reads as the
// same map; bytes that are no text (a NUL, UTF-16, a byte-order mark inside a line) are refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/saved_text.h"
#include "module/engine.h"

namespace {

constexpr char kPath[] = "voice_lang_map.json";

struct Outcome {
    std::map<std::string, std::string> languages;
    std::map<std::string, int32_t> break_models;
    std::optional<std::string> failure;
};

Outcome Read(const std::string& text) {
    Outcome outcome;
    outcome.failure = ReadVoiceMapText(text, kPath, outcome.languages, outcome.break_models);
    return outcome;
}

bool NamesTheFile(const std::string& failure) {
    for (const std::string_view first :
         {"parse voice lang map failed", "voice lang array invalid"}) {
        const std::string prefix = std::string(first) + ": resource file " + kPath + " ";
        if (failure.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

bool SameMap(const Outcome& a, const Outcome& b) {
    return a.languages == b.languages && a.break_models == b.break_models &&
           a.failure.has_value() == b.failure.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Outcome read = Read(text);
    if (read.failure && !NamesTheFile(*read.failure)) std::abort();
    if (kelpie_fuzz::IsNoText(text) && !read.failure) std::abort();
    if (const std::string unmarked = kelpie_fuzz::UnmarkedText(text);
        unmarked != text && !SameMap(Read(unmarked), read)) {
        std::abort();
    }
    if (!SameMap(Read(kelpie_fuzz::MarkedLines(text)), read)) std::abort();
    return 0;
}
