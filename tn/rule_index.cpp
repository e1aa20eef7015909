#include "tn/rule_index.h"

#include <algorithm>

namespace {

// How often a byte stands in text, roughly: the blank, lower-case letters, the bytes inside a
// character and the lead bytes of Cyrillic most; signs least. Only which required byte keys a
// rule depends on it.
int Commonness(unsigned char b) {
    if (b == ' ') return 6;
    if ((b >= 'a' && b <= 'z') || (b >= 0x80 && b <= 0xBF) || b == 0xD0 || b == 0xD1) return 5;
    if ((b >= '0' && b <= '9') || b == '.' || b == ',') return 4;
    if (b >= 0xC0) return 3;
    if (b >= 'A' && b <= 'Z') return 2;
    return 1;
}

void SetBit(uint64_t* words, std::size_t i) { words[i / 64] |= uint64_t{1} << (i % 64); }

}  // namespace

TnRuleIndex::TnRuleIndex(const std::vector<TnRule>& rules)
    : data_(rules.data()), count_(rules.size()), words_((rules.size() + 63) / 64) {
    keyless_.assign(words_, 0);
    start_limited_.assign(words_, 0);
    start_bytes_.assign(4 * rules.size(), 0);
    // Two passes over flat arrays, not a list of rules per byte: a normaliser is indexed at every
    // load and build, section by section, and most sections hold few rules or none.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<int> key_of(rules.size(), -1);
    std::vector<std::size_t> set_of(rules.size(), kNone);
    std::vector<std::bitset<256>> sets;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const TnRule& rule = rules[i];
        if (rule.pattern == nullptr) continue;
        // (A rule whose match can start with any byte, or be empty, is searched in any text.)
        if (!rule.start_bytes.all()) {
            SetBit(start_limited_.data(), i);
            for (std::size_t b = 0; b < 256; ++b) {
                if (rule.start_bytes.test(b)) SetBit(start_bytes_.data() + 4 * i, b);
            }
        }
        int key = -1;
        for (const char c : rule.required_bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (key < 0 || Commonness(b) < Commonness(static_cast<unsigned char>(key))) key = b;
            SetBit(required_, b);
        }
        if (key < 0) {
            SetBit(keyless_.data(), i);
        } else {
            key_of[i] = key;
            SetBit(keys_, static_cast<std::size_t>(key));
        }
        // The sets of one byte of which a rule needs are few (the digits, the signs of a
        // currency); the bytes a match can start with differ from rule to rule, and are kept for
        // each above.
        if (rule.required_one_of_set.any()) {
            const auto it = std::find(sets.begin(), sets.end(), rule.required_one_of_set);
            set_of[i] = static_cast<std::size_t>(it - sets.begin());
            if (it == sets.end()) sets.push_back(rule.required_one_of_set);
        }
    }
    // For each byte that some rule lists: a mask of those rules, which starts at masks[at[byte]],
    // the masks in the order of their bytes.
    const auto place = [this](const uint64_t* present, std::vector<uint32_t>& at_of,
                              std::vector<uint64_t>& masks) {
        at_of.assign(256, 0);
        for (std::size_t b = 0; b < 256; ++b) {
            if ((present[b / 64] >> (b % 64) & 1) == 0) continue;
            at_of[b] = static_cast<uint32_t>(masks.size());
            masks.resize(masks.size() + words_, 0);
        }
    };
    place(keys_, key_at_, key_masks_);
    place(required_, required_at_, required_masks_);
    set_masks_.assign(sets.size() * words_, 0);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].pattern == nullptr) continue;
        if (key_of[i] >= 0) SetBit(key_masks_.data() + key_at_[key_of[i]], i);
        for (const char c : rules[i].required_bytes) {
            SetBit(required_masks_.data() + required_at_[static_cast<unsigned char>(c)], i);
        }
        if (set_of[i] != kNone) SetBit(set_masks_.data() + set_of[i] * words_, i);
    }
    for (const std::bitset<256>& set : sets) {
        const std::size_t at = sets_.size();
        sets_.resize(at + 4, 0);
        for (std::size_t b = 0; b < 256; ++b) {
            if (set.test(b)) SetBit(sets_.data() + at, b);
        }
    }
}

void TnRuleIndex::Candidates(const uint64_t (&present)[4], uint64_t* out) const {
    std::copy(keyless_.begin(), keyless_.end(), out);
    for (std::size_t k = 0; k < 4; ++k) {
        for (uint64_t held = keys_[k] & present[k]; held != 0; held &= held - 1) {
            const std::size_t b = 64 * k + static_cast<std::size_t>(__builtin_ctzll(held));
            const uint64_t* of = key_masks_.data() + key_at_[b];
            for (std::size_t w = 0; w < words_; ++w) out[w] |= of[w];
        }
    }
    // The rules that require a byte the text lacks.
    for (std::size_t k = 0; k < 4; ++k) {
        for (uint64_t lacked = required_[k] & ~present[k]; lacked != 0; lacked &= lacked - 1) {
            const std::size_t b = 64 * k + static_cast<std::size_t>(__builtin_ctzll(lacked));
            const uint64_t* of = required_masks_.data() + required_at_[b];
            for (std::size_t w = 0; w < words_; ++w) out[w] &= ~of[w];
        }
    }
    const uint64_t* mask = set_masks_.data();
    for (std::size_t at = 0; at < sets_.size(); at += 4, mask += words_) {
        const uint64_t* set = sets_.data() + at;
        if (((set[0] & present[0]) | (set[1] & present[1]) | (set[2] & present[2]) |
             (set[3] & present[3])) == 0) {
            for (std::size_t w = 0; w < words_; ++w) out[w] &= ~mask[w];
        }
    }
    // The rules left whose match cannot start with a byte of the text.
    for (std::size_t w = 0; w < words_; ++w) {
        for (uint64_t limited = out[w] & start_limited_[w]; limited != 0; limited &= limited - 1) {
            const int bit = __builtin_ctzll(limited);
            const uint64_t* start =
                start_bytes_.data() + 4 * (64 * w + static_cast<std::size_t>(bit));
            if (((start[0] & present[0]) | (start[1] & present[1]) | (start[2] & present[2]) |
                 (start[3] & present[3])) == 0) {
                out[w] &= ~(uint64_t{1} << bit);
            }
        }
    }
}
