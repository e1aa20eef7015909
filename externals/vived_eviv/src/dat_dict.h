// The segmenter's dictionary file: a 56-byte header, a value area of records addressed by byte
// offset (the word id) and a DoubleTrie image mapping each key to its record's offset.
//
//   0   32  version text, NUL-padded          40  4  maxKeyLen (uint32)
//   32  4   dataMax: size of the value area    44  4  totalWordCount
//   36  4   dataLen: bytes in use (from 1)     48  8  totalFreq (float64)
//   56  dataMax  value area, then the trie image
//
// Core dictionaries key words by their UTF-16LE units and store word records (`ValueParser`).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/trie.h"

namespace ws {

#pragma pack(push, 1)
// A tag id with its weight, packed as stored in word records.
struct SemanticTag {
    SemanticTag() = default;
    SemanticTag(int16_t tagId, float tagWeight) : id(tagId), weight(tagWeight) {}
    int16_t id = 0;
    float weight = 0;
};
#pragma pack(pop)
static_assert(sizeof(SemanticTag) == 6, "semantic tags are packed");

// A decoded word record; the pointers point into the record, which the word does not own.
struct CoreDictWord {
    int32_t wordId = -1;
    float freq = 0;
    uint16_t recordLength = 0;
    uint32_t typeBits = 0;
    int32_t extraBits = 0;
    uint8_t pairCount1 = 0;
    const SemanticTag* pairs1 = nullptr;
    uint8_t pairCount2 = 0;
    const SemanticTag* pairs2 = nullptr;
    uint8_t idCount = 0;
    const char* idList = nullptr;  // idCount little-endian 16-bit entries, unaligned
    uint16_t textLength = 0;
    const char* text = nullptr;
};

class DATDict {
  public:
    static constexpr int kHeaderSize = 56;
    static constexpr int kMaxWordUnits = 64;
    static constexpr uint32_t kGrowth = 1024;
    using EntryVisitor = DoubleArrayTrie::EntryVisitor;

    DATDict();
    DATDict(const DATDict&) = delete;
    DATDict& operator=(const DATDict&) = delete;
    virtual ~DATDict();

    // 0, or -1 (no mapping, short image, value area past the image, damaged counts) or -4 (the
    // trie failed; see getTrieErr). A dictionary loaded from a path is mapped and read-only; a
    // refused content is said on standard error with the file's name, the byte and the reason.
    virtual int loadDict(const char* path);
    virtual int loadDict(const char* image, uint32_t length);
    // 0, or -1 (cannot open), -3 (no version), -7 (a write failed).
    virtual int writeDict(const char* path);
    virtual int writeDict(FILE* file);

    virtual const char* match(const char* key, uint32_t keyBytes) const;
    // The value of the longest key that starts the text; `matchedUnits` its length in units.
    virtual int32_t matchLongest(const uint16_t* text, uint32_t units, int* matchedUnits) const;
    virtual int matchAll(const char* bytes, uint32_t count, TrieBase::MatchInfo* out,
                         uint32_t max) const;

    // Adds return the new id, 0 when refused (read-only, null value), -9 (over 64 units),
    // -10 (no unit converted) or -11 (already present). A null weight means 1.0.
    virtual int add(const char* word, uint32_t bytes, const float* weight, const char* value,
                    uint32_t valueBytes);
    virtual int add(const uint16_t* word, uint32_t units, const float* weight, const char* value,
                    uint32_t valueBytes);
    virtual int add(const uint16_t* word, uint32_t units, const char* value, uint32_t valueBytes);

    // The record at the offset when 0 < offset < dataLen, else null.
    virtual const char* operator[](uint32_t offset) const;
    virtual const char* operator[](const char* key) const;
    virtual const char* toolsVersion() const;
    virtual const char* dictVersion(const char* path);
    virtual const char* getTrieErr() const;
    // An id, -10 (no unit converted) or -100 (absent).
    virtual int getWordId(const char* word, uint32_t bytes) const;
    virtual int getWordId(const uint16_t* word, uint32_t units) const;
    // A weighted record: its value bytes and weight; the value length, or 0.
    virtual int getValue(int id, const char** value, float* weight) const;
    virtual void listAllEntries() const;
    virtual void listAllEntries(const EntryVisitor& visitor) const;
    virtual void clearData();
    virtual void setVersion(const char* text);
    virtual int _add(const char* key, uint32_t keyBytes, const float* weight, const char* value,
                     uint32_t valueBytes);
    virtual int _add(const char* key, uint32_t keyBytes, const char* value, uint32_t valueBytes);

    // A word record at the offset whose header, lists and length all lie in the value area in use,
    // else null. Readers of word records take them from here.
    const char* wordRecord(int64_t offset) const;

    double getTotalFreq() const { return totalFreq_; }
    void setTotalFreq(double value) { totalFreq_ = value; }
    int32_t getTotalWordCount() const { return totalWordCount_; }
    void setTotalWordCount(int32_t value) { totalWordCount_ = value; }
    uint32_t getDataMax() const { return dataMax_; }
    int32_t getDataLen() const { return dataLen_; }
    uint32_t getMaxKeyLen() const { return maxKeyLen_; }
    const char* version() const { return version_; }
    bool loaded() const { return loaded_; }

  private:
    int AppendRecord(const char* key, uint32_t keyBytes, const char* header, uint32_t headerBytes,
                     const char* value, uint32_t valueBytes);
    void ResetCounts();

    uint32_t dataMax_ = 0;
    int32_t dataLen_ = 1;
    uint32_t maxKeyLen_ = 0;
    int32_t totalWordCount_ = 0;
    double totalFreq_ = 0;
    char* valueArea_ = nullptr;
    DoubleTrie trie_;
    bool ownsData_ = false;
    bool readOnly_ = false;
    char version_[33] = {};  // 32 stored bytes and a terminator that is never written
    GMMap mapping_;
    std::string trieError_;          // why the last trie load failed, kept past the reset trie
    TrieBase::LoadFailure failure_;  // where and why the last load of an image failed
    bool loaded_ = false;
};

// Codes and decodes word records: float32 freq, uint16 recordLength, typeByte, three counts,
// the two tag lists, the id list and the text "pinyin::pos-properties".
class ValueParser {
  public:
    virtual ~ValueParser() = default;
    virtual int getFreqProp(const char* record, float* freq, uint32_t* typeBits) const;
    virtual int parse(int id, const char* record, CoreDictWord* word) const;
    // -1 when the record does not fit in `capacity`.
    virtual int serialize(const CoreDictWord& word, char* buffer, uint32_t capacity,
                          uint32_t* written) const;
    // The pinyin and part-of-speech texts; false when the text is empty or has more than two
    // pieces between colons.
    virtual bool getAllpinyin(int id, const char* record, std::string& pinyin,
                              std::string& posProp) const;
    // The same two texts as views into the record, without copies; both empty when false.
    static bool recordTexts(const char* record, std::string_view* pinyin,
                            std::string_view* posProp);
};

}  // namespace ws
