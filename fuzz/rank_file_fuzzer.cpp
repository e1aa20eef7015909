// A tokenizer rank file (".tiktoken"), then a tokenizer built from its ranks with the encoding of
// the build's resource directory, encoding a sample text and decoding the ids.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tokenizer/error.h"
#include "tokenizer/tiktoken.h"
#include "tokenizer/toml_config.h"

namespace {

using namespace zq::tokenizer;

constexpr char kSample[] = "<|en|>the thin rings, 你好 привет 12345 <|zh|>\r\n  ";

const EncodingConf* encoding = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto confs =
        load_encoding_confs(kelpie_fuzz::ProgramDir() + "/resources/tokenizer/tiktoken.toml");
    encoding = new EncodingConf(confs.at("multilingual"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const Ranks ranks = load_ranks(in);
        const Tiktoken tokenizer(ranks, encoding->special_tokens, encoding->pattern);
        BytePairScratch scratch;
        std::vector<uint64_t> ids;
        tokenizer.encode(kSample, ids, scratch);
        tokenizer.decode(ids);
    } catch (const Error&) {
        // The documented refusal.
    }
    return 0;
}
