// Word embeddings: text keys (characters, words, part-of-speech texts, boundary tags) to float
// vectors, stored as floats or as 8- or 16-bit codes decoded through a Max-Lloyd codebook.
//
// Stored block (after the head that the language-data reader reads: the dimension, or the marker,
// code width and dimension of the coded form):
//   float  string list V words, int32 reserved, V x D float32 row after row
//   coded  string list V words, 256 or 65,536 float32 codebook, V x D codes (uint8 or uint16)
// Text form: a line "<count> <D>", then one line per word: the word, a blank, D blank-separated
// values. The float table's text load wants one word more than the header's count, and the coded
// table's save writes the number of words plus 1: files kept in this form rely on both.
//
// Errors: 0 done, 1 no file or no dimension, 2 out of memory, 16 bad or short data, 0x8000 a text
// file that cannot be opened or has no valid first line; the string-list reader's own statuses
// pass through. A table is filled once and only read afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Key -> row number.
using EmbeddingRows = std::map<std::string, int32_t, std::less<>>;

class WordEmbeddingItf {
  public:
    virtual ~WordEmbeddingItf() = default;
    // Reads the text form at `path`.
    virtual void LoadText(const char* path, int32_t* error) = 0;
    // Writes the text form to `path` (the float table writes nothing and leaves `error` alone).
    virtual void SaveText(const char* path, int32_t* error) const = 0;
    // Reads the table that follows the block's head at the file's position. `error` may be null.
    virtual void Load(std::FILE* file, int32_t* error) = 0;
    // `out` is emptied and, when the table has `key`, receives its vector.
    virtual void Lookup(std::string_view key, std::vector<float>& out) const = 0;
};

// A table of float vectors.
class WordEmbedding : public WordEmbeddingItf {
  public:
    explicit WordEmbedding(int32_t dimension) : dimension_(dimension) {}
    void LoadText(const char* path, int32_t* error) override;
    void SaveText(const char* path, int32_t* error) const override {}
    void Load(std::FILE* file, int32_t* error) override;
    void Lookup(std::string_view key, std::vector<float>& out) const override;

    int32_t dimension() const { return dimension_; }
    const EmbeddingRows& rows() const { return rows_; }

  private:
    int32_t dimension_;
    std::vector<float> values_;  // row r: values r*D .. r*D + D - 1
    EmbeddingRows rows_;
};

// A table of codes of type `Code` (unsigned char or unsigned short) decoded through a codebook of
// 2^(8 * sizeof(Code)) values.
template <typename Code>
class WordEmbeddingQuant : public WordEmbeddingItf {
  public:
    static constexpr uint32_t kLevels = uint32_t{1} << (8 * sizeof(Code));

    explicit WordEmbeddingQuant(int32_t dimension) : dimension_(dimension) {}
    // Loads the text into a float table, trains a codebook on all its values and codes them.
    void LoadText(const char* path, int32_t* error) override;
    void SaveText(const char* path, int32_t* error) const override;
    void Load(std::FILE* file, int32_t* error) override;
    void Lookup(std::string_view key, std::vector<float>& out) const override;

    int32_t dimension() const { return dimension_; }
    const EmbeddingRows& rows() const { return rows_; }
    const std::vector<float>& codebook() const { return codebook_; }

  private:
    std::vector<Code> codes_;  // row r: codes r*D .. r*D + D - 1
    EmbeddingRows rows_;
    int32_t dimension_;
    std::vector<float> codebook_;
};

extern template class WordEmbeddingQuant<unsigned char>;
extern template class WordEmbeddingQuant<unsigned short>;

// The keys of `rows` in increasing row order.
std::vector<std::string> WordsInRowOrder(const EmbeddingRows& rows);
