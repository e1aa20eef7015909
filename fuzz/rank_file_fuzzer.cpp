// A tokenizer rank file (".tiktoken"), then a tokenizer built from its ranks with the encoding of
// the build's resource directory.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/tokenizer_use.h"
#include "tokenizer/error.h"
#include "tokenizer/toml_config.h"

namespace {

const zq::tokenizer::EncodingConf* encoding = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto confs = zq::tokenizer::load_encoding_confs(kelpie_fuzz::ProgramDir() +
                                                          "/resources/tokenizer/tiktoken.toml");
    encoding = new zq::tokenizer::EncodingConf(confs.at("multilingual"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        kelpie_fuzz::UseTokenizer(zq::tokenizer::load_ranks(in), encoding->special_tokens,
                                  encoding->pattern);
    } catch (const zq::tokenizer::Error&) {
        // The documented refusal.
    }
    return 0;
}
