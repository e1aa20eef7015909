// Byte-pair merging of one piece: repeatedly merge the adjacent pair whose joined bytes have the
// lowest rank (the leftmost pair among equal ranks) until no pair has a rank. Short pieces scan a
// flat array; long ones (runs of Han text under a letter-class pattern) use a heap, so that their
// cost grows as n log n rather than n squared. Both give the same ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tokenizer/rank_table.h"

namespace zq::tokenizer {

// Working memory of the merge, kept by the caller across pieces to spare allocations.
struct BytePairScratch {
    struct Part {
        size_t start;   // first byte of the token that begins here
        uint64_t rank;  // rank of this token joined with the next one
        uint64_t id;    // id of this token
    };
    struct Node {
        uint64_t rank;  // as in Part; kNoRank once the node is merged away
        uint64_t id;
        size_t prev;
        size_t next;
    };
    struct Candidate {
        uint64_t rank;
        size_t start;
    };

    std::vector<Part> parts;
    std::vector<Node> nodes;
    std::vector<Candidate> heap;
};

// Pieces of at least this many bytes take the heap.
constexpr size_t kHeapMergeMinBytes = 24;

// Appends the ids of `piece` (two bytes or more): one per remaining token, its rank, or 0 for a
// single byte without one.
void byte_pair_merge(std::string_view piece, const RankTable& ranks, BytePairScratch& scratch,
                     std::vector<uint64_t>& ids);

// The two strategies, exposed so that tests can hold each to the same results.
void byte_pair_merge_scan(std::string_view piece, const RankTable& ranks, BytePairScratch& scratch,
                          std::vector<uint64_t>& ids);
void byte_pair_merge_heap(std::string_view piece, const RankTable& ranks, BytePairScratch& scratch,
                          std::vector<uint64_t>& ids);

}  // namespace zq::tokenizer
