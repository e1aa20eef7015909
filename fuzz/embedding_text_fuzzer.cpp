// An embedding table's text form ("count dimension" on the first line, then a word and its values
// on each line), read from a path: the first byte chooses the table (0 float, 1 8-bit codes, 2
// 16-bit codes), the rest is the file. A table that loads has every one of its keys looked up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/nn/word_embedding.h"
#include "fuzz/ws_scratch_file.h"

namespace {

template <typename Table>
void LoadAndLookUp(const std::string& path) {
    // The dimension given is the coded tables' fallback; the float table takes the file's.
    Table table(4);
    int32_t status = 0;
    table.LoadText(path.c_str(), &status);
    if (status != 0) return;
    std::vector<float> out;
    for (const auto& [word, row] : table.rows()) table.Lookup(word, out);
    table.Lookup("", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& path = kelpie_fuzz::WriteScratchFile(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            LoadAndLookUp<WordEmbedding>(path);
            break;
        case 1:
            LoadAndLookUp<WordEmbeddingQuant<unsigned char>>(path);
            break;
        default:
            LoadAndLookUp<WordEmbeddingQuant<unsigned short>>(path);
            break;
    }
    return 0;
}
