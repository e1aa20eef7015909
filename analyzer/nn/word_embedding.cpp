#include "analyzer/nn/word_embedding.h"

#include "common/messages.h"

namespace {

void NotSupported(std::FILE* file, int32_t* error) {
    int32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    if (file == nullptr) {
        *error = 1;
        return;
    }
    PrintErrLine("word embeddings are not supported yet");
    *error = 16;
}

}  // namespace

void WordEmbedding::Load(std::FILE* file, int32_t* error) { NotSupported(file, error); }

template <typename Code>
void WordEmbeddingQuant<Code>::Load(std::FILE* file, int32_t* error) {
    NotSupported(file, error);
}

template class WordEmbeddingQuant<unsigned char>;
template class WordEmbeddingQuant<unsigned short>;
