// Which rules of a section may match a text, told for all of them at once from the bytes the text
// holds. Every text of a sentence goes through the general section twice, and most of its rules
// need a byte the text lacks (a digit, a currency's sign, a code's dot): asking each rule in turn
// cost more than the searches that remained as the sections grew.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tn/tn_rule.h"

class TnRuleIndex {
  public:
    // An index of no rules.
    TnRuleIndex() = default;
    // The index of `rules` as they stand: it reads whether a rule has a pattern, the bytes it
    // requires and the set it requires one of.
    explicit TnRuleIndex(const std::vector<TnRule>& rules);

    // Whether this index was built for this very list of rules.
    bool Serves(const std::vector<TnRule>& rules) const {
        return rules.data() == data_ && rules.size() == count_;
    }

    std::size_t Words() const { return words_; }

    // The rules that may match a text holding `present`: those with a pattern for which MayMatch
    // holds (the text holds their required bytes, a byte of the set they require one of, and a
    // byte a match can start with). `out` (Words() words) receives rule i as bit i % 64 of word
    // i / 64.
    void Candidates(const uint64_t (&present)[4], uint64_t* out) const;

  private:
    const TnRule* data_ = nullptr;
    std::size_t count_ = 0;
    std::size_t words_ = 0;
    // The rules without a required byte that have a pattern; for each byte that is some rule's
    // rarest required byte, those rules (`words_` words each).
    std::vector<uint64_t> keyless_;
    uint64_t keys_[4] = {0, 0, 0, 0};
    std::vector<uint32_t> key_at_;  // where the mask of each key byte starts, by byte
    std::vector<uint64_t> key_masks_;
    // For each byte that some rule requires, the rules that require it (`words_` words each): a
    // text without that byte leaves them out, as MayMatch would.
    uint64_t required_[4] = {0, 0, 0, 0};
    std::vector<uint32_t> required_at_;
    std::vector<uint64_t> required_masks_;
    // The sets that rules require one byte of, each once (4 words each), and those rules.
    std::vector<uint64_t> sets_;
    std::vector<uint64_t> set_masks_;
    // The rules whose match can start with some bytes only, and for every rule those bytes (4
    // words each, in the order of the rules): most are kept apart by a byte they require.
    std::vector<uint64_t> start_limited_;
    std::vector<uint64_t> start_bytes_;
};
