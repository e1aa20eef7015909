// What the tokenizer targets do with a tokenizer that their input let them build: encode a sample
// that holds special tokens, merges, Han and Cyrillic text, digits and line ends, then decode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tokenizer/tiktoken.h"

namespace kelpie_fuzz {

// Throws zq::tokenizer::Error where the tokenizer refuses.
inline void UseTokenizer(const zq::tokenizer::Ranks& ranks,
                         const zq::tokenizer::Ranks& special_tokens, const std::string& pattern) {
    static constexpr char kSample[] = "<|en|>the thin rings, 你好 привет 12345 <|zh|>\r\n  ";
    const zq::tokenizer::Tiktoken tokenizer(ranks, special_tokens, pattern);
    zq::tokenizer::BytePairScratch scratch;
    std::vector<uint64_t> ids;
    tokenizer.encode(kSample, ids, scratch);
    tokenizer.decode(ids);
}

}  // namespace kelpie_fuzz
