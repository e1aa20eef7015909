// The state of one segmentation call: the bound chunk, the new-word buffers the recognisers fill,
// the word nodes the segmentation fills and the tagger reads, and the lattice working set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/crf_feature_score.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "externals/vived_eviv/src/nfa_builder.h"

namespace ws {

class WsConfig;

struct WordPosition {
    uint8_t length = 0;  // units of the recognised word starting here, 0 for none
    uint8_t reserved1 = 0;
    int16_t reserved2 = 0;
    std::unique_ptr<regnode> matchRecord;

    // Resets the position to no word, releasing its record.
    void Reset();
};

class NewWordBuffer {
  public:
    NewWordBuffer(uint32_t key, float weight) : key(key), weight(weight) {}
    // Makes room for n positions, clearing those that hold a word.
    bool init(uint32_t n);
    // Stores a word of `length` units at `position` with a copy of its record.
    void Store(uint32_t position, uint8_t length, const regnode& record);

    uint32_t capacity = 0;
    std::vector<WordPosition> positions;
    uint32_t key;
    float weight;
    bool hasWords = false;
};

struct WordNode {
    uint8_t length = 1;  // at a word's first unit its length, else 0
    uint32_t property = 0;
    uint8_t posTag = 0;
    std::unique_ptr<regnode> matchRecord;
};

class SegmentResult {
  public:
    bool init(uint32_t n);
    uint32_t capacity = 0;
    std::vector<WordNode> nodes;
};

class UnigramSegmenterContext {
  public:
    static constexpr int kInitialCapacity = 2048;
    UnigramSegmenterContext();
    bool init(int n);

    std::vector<uint32_t> wordIds;
    std::vector<int32_t> properties;
    std::vector<WordPosition*> matches;
    std::vector<WordPosition> positions;
    int32_t capacity = 0;
};

struct WordLatticeContext {
    vex_crf::Lattice lattice;
    WordSegmentInput input;
    UnigramSegmenterContext bEntries;
    UnigramSegmenterContext sEntries;
};

class TextSegmentation {
  public:
    TextSegmentation() = default;
    TextSegmentation(const TextSegmentation&) = delete;
    TextSegmentation& operator=(const TextSegmentation&) = delete;
    virtual ~TextSegmentation() = default;

    // Binds the state to a chunk of n units; false for n 0 or without memory.
    bool init(const uint16_t* chunkText, const uint16_t* normalisedText, uint32_t n);
    // The index of the key's buffer, registering one when the key is new.
    int addNewWordBuffer(uint32_t key, float weight);
    int getPropIdx(uint32_t key) const;
    int getSegResultWordNum() const;
    // Empties the buffers and registers the prototype's, at the same indexes.
    void CopyBufferRegistrations(const TextSegmentation& prototype);

    uint32_t length = 0;
    uint32_t segmentedLength = 0;
    const uint16_t* text = nullptr;
    const uint16_t* normText = nullptr;
    const uint16_t* matchText = nullptr;
    std::vector<NewWordBuffer> newWordBuffers;
    std::map<uint32_t, int> bufferKeys;
    SegmentResult segmentResult;
};

// The part-of-speech tagger's tables for one text, kept with the text's working set so that
// each text does not allocate them again; every entry a text reads is written for it first.
struct TaggerScratch {
    std::vector<uint32_t> starts;
    std::vector<uint32_t> lengths;
    std::vector<float> score;
    std::vector<int> back;
    std::vector<int> path;
    std::vector<float> em;
    std::vector<float> padded;
    std::vector<float> bestScores;
    std::vector<int> bestTags;
    std::string text;
};

class TokenizeContext : public TextSegmentation {
  public:
    using TextSegmentation::init;
    // Makes the lattice working set on first use and keeps it; false without memory. The
    // configuration is not read.
    bool init(const WsConfig* config);
    WordLatticeContext* latticeContext() { return _pWordLatticeContext.get(); }
    TaggerScratch& taggerScratch() { return taggerScratch_; }

  private:
    std::unique_ptr<WordLatticeContext> _pWordLatticeContext;
    TaggerScratch taggerScratch_;
};

}  // namespace ws
