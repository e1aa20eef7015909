// Word embeddings: text keys to float vectors, stored as floats or as 8- or 16-bit codes.
#pragma once

#include <cstdint>
#include <cstdio>

class WordEmbeddingItf {
  public:
    virtual ~WordEmbeddingItf() = default;
    // Reads the table that follows the block's head at the file's position. `error` (may be null):
    // 0 read, 1 no file or a dimension below 1, 2 out of memory, 16 bad data.
    virtual void Load(std::FILE* file, int32_t* error) = 0;
};

// A table of float vectors.
class WordEmbedding : public WordEmbeddingItf {
  public:
    explicit WordEmbedding(int32_t dimension) : dimension_(dimension) {}
    void Load(std::FILE* file, int32_t* error) override;
    int32_t dimension() const { return dimension_; }

  private:
    int32_t dimension_;
};

// A table of codes of type `Code` (unsigned char or unsigned short) decoded through a codebook.
template <typename Code>
class WordEmbeddingQuant : public WordEmbeddingItf {
  public:
    explicit WordEmbeddingQuant(int32_t dimension) : dimension_(dimension) {}
    void Load(std::FILE* file, int32_t* error) override;
    int32_t dimension() const { return dimension_; }

  private:
    int32_t dimension_;
};

extern template class WordEmbeddingQuant<unsigned char>;
extern template class WordEmbeddingQuant<unsigned short>;
