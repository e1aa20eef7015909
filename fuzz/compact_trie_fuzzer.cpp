// The compact trie's block, then a lookup of the bytes after the block as a key of the trie's
// unit width, and a walk from the root along those units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "markup/compact_trie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FilePtr file = kelpie_fuzz::MemoryFile(data, size);
    CompactTrie trie;
    int32_t status = 0;
    if (trie.Read(file.get(), &status) != 0) return 0;
    const long used = std::ftell(file.get());
    const size_t width = static_cast<size_t>(trie.UnitWidth());
    if (used < 0 || width == 0) return 0;
    const size_t units = (size - static_cast<size_t>(used)) / width;
    // A copy, so that the key is aligned for its units.
    std::vector<uint32_t> key((units * width + 3) / 4 + 1);
    std::memcpy(key.data(), data + used, units * width);
    trie.Find(key.data(), static_cast<int32_t>(units), &status);
    uint32_t state = CompactTrie::kRootState;
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = 0;
        std::memcpy(&unit, reinterpret_cast<const uint8_t*>(key.data()) + i * width, width);
        trie.ValueAt(state);
        if (!trie.Move(state, unit, &state)) break;
    }
    trie.ValueAt(state);
    return 0;
}
