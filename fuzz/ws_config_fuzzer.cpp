// A segmenter configuration file ("VexTokenizer_example.conf"), read from a path, then every key
// the segmenter asks for. Inputs with includes are passed over: an include names any file on the
// machine, which is the installation's choice, not data. The same text saved plainly (no
// byte-order mark at a line start, every line ended by a line feed, no blank line) must give the
// same settings, none of them holding a line end; a text without a line (empty, blank lines and
// byte-order marks only) names no file and is refused, and so are bytes that are no text (a NUL,
// UTF-16, a byte-order mark inside a line). What the reader says of lines it would not read as
// meant names the file and a line the text has, and the plain form has as much said of it.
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

// The lines of a text as editors count them: each line end (LF, CR or CRLF) ends one.
size_t LineCount(const std::string& text) {
    size_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++lines;
        }
    }
    return lines;
}

// The settings of a text, one per key, then how many notes were said, or nothing when it is
// refused.
std::vector<std::string> Settings(const std::string& text) {
    const std::string& path =
        kelpie_fuzz::WriteScratchFile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ws::WsConfig config;
    if (!config.init(path.c_str())) return {};
    const std::string named = "resource file " + path + " ";
    for (const std::string& note : config.notes()) {
        if (note.compare(0, named.size(), named) != 0) std::abort();
        const std::string rest = note.substr(named.size());
        if (rest.compare(0, 5, "line ") == 0) {
            const size_t line = std::strtoul(rest.c_str() + 5, nullptr, 10);
            if (line < 1 || line > LineCount(text)) std::abort();
        }
    }
    config.setString("$data_dir", "/data");
    std::vector<std::string> settings;
    for (const char* key : kKeys) {
        settings.push_back(config.getString(key, "<none>"));
        config.getLong(key, 0);
        config.getDouble(key, 0);
        config.getBool(key, false);
    }
    settings.push_back(std::to_string(config.notes().size()));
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
