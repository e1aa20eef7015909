// The segmenter's trie images: the first byte picks a DoubleTrie (even) or a DADLTrie (odd), and
// with bit 2 set the rest is read from a file (the copying reader), else loaded in place from a
// buffer of exactly its size; the bytes after the image, or a few fixed keys, are then looked up
// every way, and the trie is listed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/trie.h"
#include "fuzz/ws_scratch_file.h"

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
        // Tokens of one to three UTF-16 units, as the phrase lookups take them.
        std::vector<int> units;
        for (char c : key) units.push_back(1 + static_cast<uint8_t>(c) % 3);
        int32_t values[8];
        trie.matchAll(key.data(), n, units.data(), static_cast<int>(units.size()), values, 8);
        int words = 0;
        trie.matchLongestPhrase(key.data(), n, units.data(), &last, &words);
    }
}

template <typename Trie>
void List(const Trie& trie) {
    size_t listed = 0;
    trie.listAll([&listed](const std::string&, int32_t) { ++listed; });
}

template <typename Trie>
void RunFromFile(const uint8_t* data, size_t size) {
    Trie trie;
    std::string rest;
    {
        ws::Gifstream in;
        const std::string& path = kelpie_fuzz::WriteScratchFile(data, size);
        if (in.OpenCFileStream(path.c_str(), ws::kMaxDictionaryBytes) == nullptr || !trie.load(in))
            return;
        const long used = in.TellgCFile();
        if (used < 0 || static_cast<size_t>(used) > size) return;
        rest.assign(reinterpret_cast<const char*>(data) + used, size - static_cast<size_t>(used));
    }
    for (const std::string& key : {rest, std::string("on")}) Probe(trie, key);
    List(trie);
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
    List(trie);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool fromFile = (data[0] & 2) != 0;
    if (data[0] % 2 == 0) {
        fromFile ? RunFromFile<ws::DoubleTrie>(data + 1, size - 1)
                 : Run<ws::DoubleTrie>(data + 1, size - 1);
    } else {
        fromFile ? RunFromFile<ws::DADLTrie>(data + 1, size - 1)
                 : Run<ws::DADLTrie>(data + 1, size - 1);
    }
    return 0;
}
