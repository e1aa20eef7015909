// An embedding table's block: the first byte chooses the table (0 float, 1 8-bit codes, 2 16-bit
// codes), the next four are its dimension (little-endian), the rest is what its Load reads. A
// table that loads has every one of its keys looked up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/nn/word_embedding.h"
#include "fuzz/fuzz_support.h"

namespace {

template <typename Table>
void LookUpAll(const Table& table) {
    std::vector<float> out;
    for (const auto& [word, row] : table.rows()) table.Lookup(word, out);
    table.Lookup("", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    int32_t dimension = 0;
    std::memcpy(&dimension, data + 1, sizeof dimension);
    const FilePtr file = kelpie_fuzz::MemoryFile(data + 5, size - 5);
    int32_t status = 0;
    switch (data[0] % 3) {
        case 0: {
            WordEmbedding table(dimension);
            table.Load(file.get(), &status);
            if (status == 0) LookUpAll(table);
            break;
        }
        case 1: {
            WordEmbeddingQuant<unsigned char> table(dimension);
            table.Load(file.get(), &status);
            if (status == 0) LookUpAll(table);
            break;
        }
        default: {
            WordEmbeddingQuant<unsigned short> table(dimension);
            table.Load(file.get(), &status);
            if (status == 0) LookUpAll(table);
            break;
        }
    }
    return 0;
}
