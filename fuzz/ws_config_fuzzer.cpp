// A segmenter configuration file, then every key that the file sets (and the segmenter's own keys)
// read back as text, flag, integer and number, so that variables are substituted too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kelpie_fuzz::InputPath(data, size);
    ws::WsConfig config;
    if (!config.init(path.c_str())) return 0;
    std::vector<std::string> keys = {"ENABLE_DFA_RECOGNIZER", "ENABLE_CRF", "NUMBER_SPLIT_LEN"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < text.size() && keys.size() < 64;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const size_t equals = text.find('=', start);
        if (equals < end) {
            const std::string line = text.substr(start, equals - start);
            const size_t first = line.find_first_not_of(" \t");
            const size_t last = line.find_last_not_of(" \t");
            if (first != std::string::npos) keys.push_back(line.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    for (const std::string& key : keys) {
        config.getString(key, "");
        config.getBool(key, false);
        config.getLong(key, 0);
        config.getDouble(key, 0.0);
    }
    return 0;
}
