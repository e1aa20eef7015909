#include "tokenizer/byte_pair.h"

#include <algorithm>

namespace zq::tokenizer {

namespace {

constexpr size_t kNoNode = static_cast<size_t>(-1);

// Heap order: the lowest rank on top, the leftmost among equal ranks. A function object, so that
// the heap algorithms inline it.
struct Later {
    bool operator()(const BytePairScratch::Candidate& a,
                    const BytePairScratch::Candidate& b) const {
        return a.rank != b.rank ? a.rank > b.rank : a.start > b.start;
    }
};

const unsigned char* Bytes(std::string_view piece) {
    return reinterpret_cast<const unsigned char*>(piece.data());
}

}  // namespace

void byte_pair_merge(std::string_view piece, const RankTable& ranks, BytePairScratch& scratch,
                     std::vector<uint64_t>& ids) {
    if (piece.size() < kHeapMergeMinBytes) {
        byte_pair_merge_scan(piece, ranks, scratch, ids);
    } else {
        byte_pair_merge_heap(piece, ranks, scratch, ids);
    }
}

void byte_pair_merge_scan(std::string_view piece, const RankTable& ranks, BytePairScratch& scratch,
                          std::vector<uint64_t>& ids) {
    const unsigned char* bytes = Bytes(piece);
    const size_t n = piece.size();
    std::vector<BytePairScratch::Part>& parts = scratch.parts;
    parts.clear();
    for (size_t i = 0; i + 1 < n; ++i) {
        parts.push_back({i, ranks.pair_rank(bytes[i], bytes[i + 1]), ranks.byte_id(bytes[i])});
    }
    parts.push_back({n - 1, kNoRank, ranks.byte_id(bytes[n - 1])});
    parts.push_back({n, kNoRank, 0});  // the end of the piece, a boundary only

    // The bytes from the token at `first` up to the boundary at `end`.
    const auto span = [&](size_t first, size_t end) {
        return piece.substr(parts[first].start, parts[end].start - parts[first].start);
    };
    for (;;) {
        size_t best = 0;
        uint64_t best_rank = kNoRank;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i].rank < best_rank) {
                best_rank = parts[i].rank;
                best = i;
            }
        }
        if (best_rank == kNoRank) break;

        // Join `best` with its right neighbour; only the pairs on either side change.
        const size_t count = parts.size();
        parts[best].id = best_rank;
        parts[best].rank = best + 3 < count ? ranks.rank(span(best, best + 3)) : kNoRank;
        if (best > 0) parts[best - 1].rank = ranks.rank(span(best - 1, best + 2));
        parts.erase(parts.begin() + best + 1);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) ids.push_back(parts[i].id);
}

void byte_pair_merge_heap(std::string_view piece, const RankTable& ranks, BytePairScratch& scratch,
                          std::vector<uint64_t>& ids) {
    const unsigned char* bytes = Bytes(piece);
    const size_t n = piece.size();
    // Node i is the token that begins at byte i, linked to its live neighbours; its token ends
    // where `next` begins.
    std::vector<BytePairScratch::Node>& nodes = scratch.nodes;
    std::vector<BytePairScratch::Candidate>& heap = scratch.heap;
    nodes.clear();
    heap.clear();
    for (size_t i = 0; i < n; ++i) {
        const uint64_t rank = i + 1 < n ? ranks.pair_rank(bytes[i], bytes[i + 1]) : kNoRank;
        nodes.push_back({rank, ranks.byte_id(bytes[i]), i == 0 ? kNoNode : i - 1, i + 1});
        if (rank != kNoRank) heap.push_back({rank, i});
    }
    std::make_heap(heap.begin(), heap.end(), Later());

    const auto push = [&](uint64_t rank, size_t start) {
        if (rank == kNoRank) return;
        heap.push_back({rank, start});
        std::push_heap(heap.begin(), heap.end(), Later());
    };

    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), Later());
        const BytePairScratch::Candidate top = heap.back();
        heap.pop_back();
        BytePairScratch::Node& node = nodes[top.start];
        // A candidate is stale once its node merged away or its pair grew: ranks are unique, so a
        // grown pair never has the old rank again.
        if (node.rank != top.rank) continue;

        // The node takes in its right neighbour; then only the pairs on either side change.
        const size_t start = top.start;
        const size_t absorbed = node.next;
        node.id = top.rank;
        node.next = nodes[absorbed].next;
        nodes[absorbed].rank = kNoRank;
        if (node.next < n) nodes[node.next].prev = start;

        node.rank = node.next < n ? ranks.rank(piece.substr(start, nodes[node.next].next - start))
                                  : kNoRank;
        push(node.rank, start);
        if (node.prev != kNoNode) {
            BytePairScratch::Node& left = nodes[node.prev];
            left.rank = ranks.rank(piece.substr(node.prev, node.next - node.prev));
            push(left.rank, node.prev);
        }
    }
    for (size_t i = 0; i < n; i = nodes[i].next) ids.push_back(nodes[i].id);
}

}  // namespace zq::tokenizer
