// The voice map ("voice_lang_map.json") of a resource directory.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "module/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> languages;
    std::map<std::string, int32_t> break_models;
    ReadVoiceMapText(std::string(reinterpret_cast<const char*>(data), size), "voice_lang_map.json",
                     languages, break_models);
    return 0;
}
