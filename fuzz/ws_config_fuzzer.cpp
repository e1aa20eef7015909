// A segmenter configuration file ("VexTokenizer_example.conf"), read from a path, then every key
// the segmenter asks for. Inputs with includes are passed over: an include names any file on the
// machine (a device could be read without end), which is the installation's choice, not data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "externals/vived_eviv/src/config.h"
#include "fuzz/ws_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("#include") != std::string::npos) return 0;
    const std::string& path = kelpie_fuzz::WriteScratchFile(data, size);
    ws::WsConfig config;
    if (!config.init(path.c_str())) return 0;
    config.setString("$data_dir", "/data");
    for (const char* key : {"DATA_DIR", "DFA_RULE_FILE", "POS_HMM_FILE", "CRF_MODEL_DICT",
                            "PUNC_TIME_ALNUM_DICT", "NUMBER_SPLIT_LEN"}) {
        config.getString(key, "");
        config.getLong(key, 0);
        config.getDouble(key, 0);
        config.getBool(key, false);
    }
    return 0;
}
