// The segmenter's trie images. The first byte picks the class (DoubleTrie, DADLTrie or a plain
// DoubleArrayTrie) and whether the image is read in place or copied from a file; the bytes after
// the image are a text that every kind of lookup walks, and the trie is listed whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/trie.h"
#include "fuzz/fuzz_support.h"

namespace {

template <typename Trie>
void Probe(const Trie& trie, const char* text, int n) {
    ws::TrieBase::MatchInfo out[16];
    trie.match(text, n);
    trie.matchAll(text, n, out, 16);
    size_t listed = 0;
    trie.listAll([&listed](const std::string&, int32_t) { ++listed; });
    if constexpr (std::is_same_v<Trie, ws::DoubleTrie>) {
        int last = 0;
        trie.matchLongest(text, n, &last);
    } else {
        int consumed = 0;
        const int32_t state = trie.matchLongest(text, n, &consumed);
        int matched = 0;
        trie.matchReverse(text, n, state, &matched);
        trie.endValue(state);
        // Tokens of one to three UTF-16 units, as the phrase lookups take them.
        std::vector<int> units;
        for (int i = 0; i < n; ++i) units.push_back(1 + static_cast<uint8_t>(text[i]) % 3);
        int32_t values[16];
        trie.matchAll(text, n, units.data(), static_cast<int>(units.size()), values, 16);
        int phraseBytes = 0;
        int phraseWords = 0;
        trie.matchLongestPhrase(text, n, units.data(), &phraseBytes, &phraseWords);
    }
}

template <typename Trie>
void Run(bool fromFile, const uint8_t* data, size_t size) {
    Trie trie;
    const char* image = reinterpret_cast<const char*>(data);
    std::string tail;
    if (fromFile) {
        ws::Gifstream in;
        const std::string path = kelpie_fuzz::InputPath(data, size);
        if (in.OpenCFileStream(path.c_str(), "rb") == nullptr || !trie.load(in)) return;
        const long used = in.TellgCFile();
        if (used < 0 || static_cast<size_t>(used) > size) return;
        tail.assign(image + used, size - static_cast<size_t>(used));
    } else {
        const char* end = trie.load(image, size);
        if (end == nullptr) return;
        tail.assign(end, image + size);
    }
    Probe(trie, tail.data(), static_cast<int>(std::min<size_t>(tail.size(), 256)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool fromFile = (data[0] & 4) != 0;
    switch (data[0] % 4) {
        case 0:
            Run<ws::DoubleTrie>(fromFile, data + 1, size - 1);
            break;
        case 1:
            Run<ws::DADLTrie>(fromFile, data + 1, size - 1);
            break;
        default:
            Run<ws::DoubleArrayTrie>(fromFile, data + 1, size - 1);
            break;
    }
    return 0;
}
