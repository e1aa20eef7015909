// The tokenizer's configuration ("tiktoken.toml"), then a tokenizer built from each encoding it
// gives, with the ranks of the build's resource directory.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/tokenizer_use.h"
#include "tokenizer/error.h"
#include "tokenizer/toml_config.h"

namespace {

const zq::tokenizer::Ranks* ranks = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream in(kelpie_fuzz::ProgramDir() + "/resources/tokenizer/multilingual.tiktoken",
                     std::ios::binary);
    ranks = new zq::tokenizer::Ranks(zq::tokenizer::load_ranks(in));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        for (const auto& [name, conf] : zq::tokenizer::load_encoding_confs(in)) {
            kelpie_fuzz::UseTokenizer(*ranks, conf.special_tokens, conf.pattern);
        }
    } catch (const zq::tokenizer::Error&) {
        // The documented refusal.
    }
    return 0;
}
