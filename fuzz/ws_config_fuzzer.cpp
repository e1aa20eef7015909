// A segmenter configuration file ("VexTokenizer_example.conf"), read from a path, then every key
// the segmenter asks for. Inputs with includes are passed over: an include names any file on the
// machine, which is the installation's choice, not data. The same text saved plainly (no
// byte-order mark, every line ended by a line feed) must give the same settings, none of them
// holding a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/config.h"
#include "fuzz/ws_scratch_file.h"

namespace {

constexpr const char* kKeys[] = {"DATA_DIR",       "DFA_RULE_FILE",        "POS_HMM_FILE",
                                 "CRF_MODEL_DICT", "PUNC_TIME_ALNUM_DICT", "NUMBER_SPLIT_LEN",
                                 "ENABLE_CRF",     "ENABLE_DFA_RECOGNIZER"};

// The settings of a text, one per key, or nothing when it is refused.
std::vector<std::string> Settings(const std::string& text) {
    const std::string& path =
        kelpie_fuzz::WriteScratchFile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ws::WsConfig config;
    if (!config.init(path.c_str())) return {};
    config.setString("$data_dir", "/data");
    std::vector<std::string> settings;
    for (const char* key : kKeys) {
        settings.push_back(config.getString(key, "<none>"));
        config.getLong(key, 0);
        config.getDouble(key, 0);
        config.getBool(key, false);
    }
    return settings;
}

// The text with its leading byte-order mark dropped and every line end a line feed.
std::string Plain(const std::string& text) {
    std::string plain;
    const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] != '\r') {
            plain += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            plain += '\n';
        }
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("#include") != std::string::npos) return 0;
    const std::vector<std::string> settings = Settings(text);
    for (const std::string& value : settings) {
        if (value.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    // An empty plain text is refused where the saved one held a mark or line ends only; a second
    // mark is part of the first line, which no plain text can say.
    const std::string plain = Plain(text);
    if (plain.empty() || plain.compare(0, 3, "\xEF\xBB\xBF") == 0) return 0;
    if (Settings(plain) != settings) std::abort();
    return 0;
}
