// The voice map ("voice_lang_map.json") of a resource directory. A refusal names the file after
// its first words; the same map saved with a byte-order mark before it reads as the same map;
// bytes that are no text (a NUL, UTF-16) are refused.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Outcome plain = Read(text);
    if (plain.failure && !NamesTheFile(*plain.failure)) std::abort();
    if (kelpie_fuzz::IsNoText(text) && !plain.failure) std::abort();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return 0;
    const Outcome marked = Read("\xEF\xBB\xBF" + text);
    if (marked.languages != plain.languages || marked.break_models != plain.break_models ||
        marked.failure.has_value() != plain.failure.has_value()) {
        std::abort();
    }
    return 0;
}
