// The tokenizer's configuration ("tiktoken.toml"), then a tokenizer built from each encoding it
// gives, with the ranks of the build's resource directory, encoding and decoding a sample.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tokenizer/error.h"
#include "tokenizer/tiktoken.h"
#include "tokenizer/toml_config.h"

namespace {

constexpr char kSample[] = "<|en|>the thin rings, 你好 привет 12345 <|zh|>\r\n  ";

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
            const zq::tokenizer::Tiktoken tokenizer(*ranks, conf.special_tokens, conf.pattern);
            zq::tokenizer::BytePairScratch scratch;
            std::vector<uint64_t> ids;
            tokenizer.encode(kSample, ids, scratch);
            tokenizer.decode(ids);
        }
    } catch (const zq::tokenizer::Error&) {
        // The documented refusal.
    }
    return 0;
}
