// The segmenter's trie images: the first byte picks a DoubleTrie (even) or a DADLTrie (odd), the
// rest is loaded in place from a buffer of exactly its size; the bytes after the image, or a few
// fixed keys, are then looked up every way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "externals/vived_eviv/src/trie.h"

namespace {

template <typename Trie>
void Probe(const Trie& trie, const std::string& key) {
    ws::TrieBase::MatchInfo out[8];
    const int n = static_cast<int>(key.size());
    trie.match(key.data(), n);
    trie.matchAll(key.data(), n, out, 8);
    int last = 0;
    if constexpr (std::is_same_v<Trie, ws::DoubleTrie>) {
        trie.matchLongest(key.data(), n, &last);
    } else {
        const int32_t state = trie.matchLongest(key.data(), n, &last);
        trie.matchReverse(key.data(), n, state, &last);
    }
}

template <typename Trie>
void Run(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> image(new char[size + 1]);
    std::memcpy(image.get(), data, size);
    Trie trie;
    const char* end = trie.load(image.get(), size);
    if (end == nullptr) return;
    const std::string rest(end, image.get() + size - end);
    for (const std::string& key :
         {rest, std::string("on"), std::string("a\0b", 3), std::string()}) {
        Probe(trie, key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        Run<ws::DoubleTrie>(data + 1, size - 1);
    } else {
        Run<ws::DADLTrie>(data + 1, size - 1);
    }
    return 0;
}
