// The byte-pair-encoding core: the ranks of a ".tiktoken" file, the special tokens of the
// configuration, their inverses, and the two patterns that cut text before merging. Built whole,
// then immutable; the per-call working memory is the caller's BytePairScratch.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tokenizer/byte_pair.h"
#include "tokenizer/error.h"
#include "tokenizer/rank_table.h"

namespace re2 {
class RE2;
}

namespace zq::tokenizer {

using Ranks = std::unordered_map<std::string, uint64_t>;

// Strict base64 (RFC 4648 alphabet) of one rank-file token. The lone "=" is the empty string.
std::string base64_decode(std::string_view text);

// Reads "<base64 token> <decimal rank>" lines up to the end of the stream, as editors save them
// (common/string_helpers.h: TextLines). A token or a rank given twice is refused, and so is a text
// without a line (empty, or blank lines only: Error::OfFile); every other Error carries the number
// of the line that holds the fault.
Ranks load_ranks(std::istream& in);

// The inverse of `map`; throws when two keys share a value.
template <class Key, class Value>
std::unordered_map<Value, Key> build_decoder(const std::unordered_map<Key, Value>& map) {
    std::unordered_map<Value, Key> inverse;
    inverse.reserve(map.size());
    for (const auto& [key, value] : map) inverse.emplace(value, key);
    if (inverse.size() < map.size()) throw Error("duplicate items in encoder");
    return inverse;
}

class Tiktoken {
  public:
    // `pattern` cuts text into pieces; special tokens are cut out before it.
    Tiktoken(const Ranks& encoder, const Ranks& special_tokens, const std::string& pattern);
    ~Tiktoken();
    Tiktoken(const Tiktoken&) = delete;
    Tiktoken& operator=(const Tiktoken&) = delete;

    // Appends the ids of `text`.
    void encode(std::string_view text, std::vector<uint64_t>& ids, BytePairScratch& scratch) const;
    // The bytes of `ids`; throws on an id that is neither a rank nor a special token.
    std::string decode(const std::vector<uint64_t>& ids) const;

    // Appends the ids of a segment that holds no special token.
    void _encode_segment(std::string_view segment, std::vector<uint64_t>& ids,
                         BytePairScratch& scratch) const;
    // Appends the ids of one piece that is not itself a token.
    static void _byte_pair_encode(std::string_view piece, const RankTable& encoder,
                                  BytePairScratch& scratch, std::vector<uint64_t>& ids);

  private:
    RankTable encoder_;
    Ranks special_encoder_;
    std::unordered_map<uint64_t, std::string> decoder_;
    std::unordered_map<uint64_t, std::string> special_decoder_;
    std::unique_ptr<re2::RE2> piece_pattern_;
    std::unique_ptr<re2::RE2> special_pattern_;  // null without special tokens to match
};

}  // namespace zq::tokenizer
