// Builds the segmenter's trie images from readable key lists and lists what an image holds.
//
//   ws_trie build [--utf16] [--dadl] KEYS IMAGE   a DoubleTrie image (a DADLTrie with --dadl)
//   ws_trie list  [--utf16] [--dadl] IMAGE        one "key<TAB>value" line per entry
//
// With --utf16 keys are stored as UTF-16LE units, as the dictionaries store them. IMAGE is written
// beside its place and renamed into it once complete (tools/written_aside.h).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "externals/vived_eviv/src/trie.h"
#include "tools/key_list.h"
#include "tools/written_aside.h"

namespace {

int Usage() {
    PrintErrLine("usage: ws_trie build [--utf16] [--dadl] KEYS IMAGE");
    PrintErrLine("       ws_trie list [--utf16] [--dadl] IMAGE");
    return 2;
}

int Build(const std::string& keysPath, const std::string& imagePath, bool utf16, bool dadl) {
    std::vector<KeyEntry> keys;
    std::string error;
    if (!ReadKeyList(keysPath, utf16, keys, error)) {
        PrintErrLine("ws_trie: " + error);
        return 1;
    }
    std::unique_ptr<ws::TrieBase> trie;
    if (dadl) {
        auto built = std::make_unique<ws::DADLTrie>();
        built->init();
        for (const auto& entry : keys)
            built->add(entry.key.data(), int(entry.key.size()), entry.value);
        trie = std::move(built);
    } else {
        auto built = std::make_unique<ws::DoubleTrie>();
        built->init();
        for (const auto& entry : keys)
            built->add(entry.key.data(), int(entry.key.size()), entry.value);
        trie = std::move(built);
    }
    std::string why;
    if (!WriteAside(
            imagePath, [&](const std::string& path) { return trie->write(path.c_str()); },
            &why)) {
        PrintErrLine(CannotWrite("ws_trie", imagePath, why));
        return 1;
    }
    return 0;
}

int List(const std::string& imagePath, bool utf16, bool dadl) {
    auto print = [utf16](const std::string& key, int32_t value) {
        PrintOutLine(KeyText(key, utf16) + "\t" + std::to_string(value));
    };
    if (dadl) {
        ws::DADLTrie trie;
        if (!trie.load(imagePath.c_str())) {
            PrintErrLine("ws_trie: " + imagePath + ": " + trie.get_err());
            return 1;
        }
        trie.listAll(print);
    } else {
        ws::DoubleTrie trie;
        if (!trie.load(imagePath.c_str())) {
            PrintErrLine("ws_trie: " + imagePath + ": " + trie.get_err());
            return 1;
        }
        trie.listAll(print);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    bool utf16 = false;
    bool dadl = false;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--utf16") == 0) {
            utf16 = true;
        } else if (std::strcmp(argv[i], "--dadl") == 0) {
            dadl = true;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (command == "build" && paths.size() == 2) return Build(paths[0], paths[1], utf16, dadl);
    if (command == "list" && paths.size() == 1) return List(paths[0], utf16, dadl);
    return Usage();
}
