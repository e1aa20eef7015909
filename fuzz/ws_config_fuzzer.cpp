// A segmenter configuration file ("VexTokenizer_example.conf"), read from a path, then every key
// the segmenter asks for. Inputs with includes are passed over: an include names any file on the
// machine, which is the installation's choice, not data. The same text saved plainly (no
// byte-order mark at a line start, every line ended by a line feed, no blank line) must give the
// same settings, none of them holding a line end; a text without a line (empty, blank lines and
// byte-order marks only) names no file and is refused, and so are bytes that are no text (a NUL,
// UTF-16, a byte-order mark inside a line).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/config.h"
#include "fuzz/saved_text.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("#include") != std::string::npos) return 0;
    const std::vector<std::string> settings = Settings(text);
    const std::string plain = kelpie_fuzz::PlainText(text);
    if (kelpie_fuzz::IsNoText(text) || plain.empty()) {
        if (!settings.empty()) std::abort();
        return 0;
    }
    for (const std::string& value : settings) {
        if (value.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    if (kelpie_fuzz::HasPlainForm(text) && Settings(plain) != settings) std::abort();
    return 0;
}
