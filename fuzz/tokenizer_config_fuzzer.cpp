// The tokenizer's configuration ("tiktoken.toml"), then a tokenizer built from each encoding it
// gives, with the ranks of the build's resource directory, encoding and decoding a sample. A
// refusal that names a line names one that the text has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_helpers.h"
#include "fuzz/fuzz_support.h"
#include "tokenizer/error.h"
#include "tokenizer/tiktoken.h"
#include "tokenizer/toml_config.h"

namespace {

constexpr char kSample[] = "<|en|>the thin rings, 你好 привет 12345 <|zh|>\r\n  ";

const zq::tokenizer::Ranks* ranks = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream in(kelpie_fuzz::ProgramDir() + "/resources/tokenizer/multilingual.tiktoken",
                     std::ios::binary);
    ranks = new zq::tokenizer::Ranks(zq::tokenizer::load_ranks(in));
    return 0;
}

// The number of lines of a text as its readers count them.
size_t LineCount(const std::string& text) {
    TextLines lines(text);
    size_t count = 0;
    for (std::string_view line; lines.Next(line);) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    try {
        for (const auto& [name, conf] : zq::tokenizer::load_encoding_confs(in)) {
            const zq::tokenizer::Tiktoken tokenizer(*ranks, conf.special_tokens, conf.pattern);
            zq::tokenizer::BytePairScratch scratch;
            std::vector<uint64_t> ids;
            tokenizer.encode(kSample, ids, scratch);
            tokenizer.decode(ids);
        }
    } catch (const zq::tokenizer::Error& error) {
        // The documented refusal; a line it names is one of the text's.
        if (error.line() > LineCount(text)) std::abort();
    }
    return 0;
}
