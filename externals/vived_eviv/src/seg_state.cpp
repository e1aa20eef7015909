/*
 * Prepares and resets the working state that one segmentation reads and writes.
 * TextSegmentation::init binds a chunk, then clears its new-word buffers and word nodes for that
 * many units; buffers must be registered before it to be sized with the rest. Arrays grow when a
 * longer text arrives and are reused otherwise. A failed allocation sets the capacity to 0, so the
 * next init builds the arrays again.
 */
#include "externals/vived_eviv/src/seg_state.h"

#include <exception>

#include "common/messages.h"

namespace ws {

void WordPosition::Reset() {
    length = 0;
    reserved1 = 0;
    reserved2 = 0;
    matchRecord.reset();
}

bool NewWordBuffer::init(uint32_t n) {
    try {
        if (capacity < n) {
            positions.clear();
            positions.resize(n);
            capacity = n;
        } else {
            // Clears only the first n positions that hold a word. Words beyond n may remain: after
            // a text of 100 units and one of 10, positions 10 to 99 are cleared once a later n
            // covers them.
            for (uint32_t i = 0; i < n; ++i) {
                if (positions[i].length != 0) positions[i].Reset();
            }
        }
    } catch (const std::exception&) {
        positions.clear();
        capacity = 0;
        return false;
    }
    hasWords = false;
    return true;
}

// position must be below the n of the last init, as it is not checked. An earlier word at the same
// position is replaced, reusing its record's memory.
void NewWordBuffer::Store(uint32_t position, uint8_t length, const regnode& record) {
    WordPosition& entry = positions[position];
    entry.length = length;
    if (entry.matchRecord == nullptr) entry.matchRecord = std::make_unique<regnode>();
    *entry.matchRecord = record;
    hasWords = true;
}

bool SegmentResult::init(uint32_t n) {
    try {
        if (capacity < n) {
            nodes.clear();
            nodes.resize(n);
            capacity = n;
        }
    } catch (const std::exception&) {
        nodes.clear();
        capacity = 0;
        return false;
    }
    // Starts with each unit as a word of its own and drops records left from the previous text.
    for (uint32_t i = 0; i < n; ++i) {
        WordNode& node = nodes[i];
        node.length = 1;
        node.property = 0;
        node.posTag = 0;
        node.matchRecord.reset();
    }
    return true;
}

UnigramSegmenterContext::UnigramSegmenterContext() {
    try {
        wordIds.assign(kInitialCapacity, uint32_t(-1));
        properties.assign(kInitialCapacity, 0);
        matches.assign(kInitialCapacity, nullptr);
        positions.resize(kInitialCapacity);
        capacity = kInitialCapacity;
    } catch (const std::exception&) {
        // Only complete arrays are used: capacity 0 makes the next init allocate them all.
        PrintOutLine("UnigramSegmenterContext constructor Out of Memory");
        capacity = 0;
    }
}

bool UnigramSegmenterContext::init(int n) {
    if (n < 0) return false;
    // Entries 0 to n + 1 are used, so n + 2 are needed. With capacity 2048, n = 2046 still fits,
    // while 2047 rebuilds the arrays with 2049 entries.
    if (n + 1 >= capacity) {
        try {
            const size_t size = size_t(n) + 2;
            wordIds.assign(size, uint32_t(-1));
            properties.assign(size, 0);
            matches.assign(size, nullptr);
            positions.clear();
            positions.resize(size);
            capacity = int32_t(size);
        } catch (const std::exception&) {
            PrintOutLine("UnigramSegmenterContext init Out of Memory");
            capacity = 0;
            return false;
        }
    }
    // positions is not reset here; unless the arrays were just rebuilt, it keeps its earlier
    // contents.
    for (int p = 0; p <= n + 1; ++p) {
        wordIds[size_t(p)] = uint32_t(-1);
        properties[size_t(p)] = 0;
        matches[size_t(p)] = nullptr;
    }
    return true;
}

// Keeps the pointers without copying, so both texts must stay in place while the state is used.
// They are already bound if a later allocation fails and false is returned.
bool TextSegmentation::init(const uint16_t* chunkText, const uint16_t* normalisedText, uint32_t n) {
    if (n == 0) return false;
    text = chunkText;
    normText = matchText = normalisedText;
    length = segmentedLength = n;
    for (NewWordBuffer& buffer : newWordBuffers) {
        if (!buffer.init(n)) return false;
    }
    return segmentResult.init(n);
}

// For a known key the existing index is returned and weight is ignored. Adding a buffer may move
// the others, so hold indexes, not references.
int TextSegmentation::addNewWordBuffer(uint32_t key, float weight) {
    const auto found = bufferKeys.find(key);
    if (found != bufferKeys.end()) return found->second;
    const int index = int(newWordBuffers.size());
    newWordBuffers.emplace_back(key, weight);
    bufferKeys[key] = index;
    return index;
}

int TextSegmentation::getPropIdx(uint32_t key) const {
    const auto found = bufferKeys.find(key);
    return found == bufferKeys.end() ? -1 : found->second;
}

int TextSegmentation::getSegResultWordNum() const {
    int words = 0;
    for (uint32_t at = 0; at < length;) {
        ++words;
        // A length of 0 still advances by one unit, so the loop always ends. Lengths 2, 0, 1, 3,
        // 0, 0 visit units 0, 2 and 3 and count 3 words.
        at += std::max<uint32_t>(segmentResult.nodes[at].length, 1);
    }
    return words;
}

// Copies keys and weights but no words; the new buffers have no positions until the next init. The
// prototype must be another object, since this one is emptied first.
void TextSegmentation::CopyBufferRegistrations(const TextSegmentation& prototype) {
    newWordBuffers.clear();
    bufferKeys.clear();
    for (const NewWordBuffer& buffer : prototype.newWordBuffers) {
        addNewWordBuffer(buffer.key, buffer.weight);
    }
}

bool TokenizeContext::init(const WsConfig*) {
    // The working set is kept from call to call: every part of it that a segmentation reads is
    // reset by that segmentation, and rebuilding its arrays each call dominated short texts.
    if (_pWordLatticeContext != nullptr) return true;
    try {
        // The two segmenter contexts inside catch their own failed allocations and start with
        // capacity 0, so such a failure does not end up in this catch.
        _pWordLatticeContext = std::make_unique<WordLatticeContext>();
    } catch (const std::exception&) {
        _pWordLatticeContext.reset();
        return false;
    }
    return true;
}

}  // namespace ws
