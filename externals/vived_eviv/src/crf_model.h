// The CRF over character tags that scores candidate words: transition scores between tags and, per
// feature string (UTF-16 units), a row of weights by context slot and tag. One-unit features are
// found through a direct table, longer ones through a DoubleTrie.
//
// Model file (little-endian, unpadded): 10752 reserved bytes; six int32 (rowCapacity,
// featureCount, maxFeatureLength, contextCount C, tagCount T, templateIndexLength L); L bytes of
// template slots; T x T float32 transitions; 65536 int32 single-unit ids; rowCapacity x C x T
// float32 weights; the feature trie image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/trie.h"

namespace vex_crf {

class CrfModel;

// What a scorer reads: one segmentation text.
class Input {
  public:
    virtual ~Input() = default;
    virtual int GetInputType() const = 0;
};

struct LatticeNode {
    double score = -1e60;
    double localScore = -1e60;
    LatticeNode* prev = nullptr;
    int16_t tag = -1;
    uint8_t active = 0;
};

class Lattice {
  public:
    Lattice() = default;
    Lattice(const Lattice&) = delete;
    Lattice& operator=(const Lattice&) = delete;

    // 0, or -1 for no positions or tags. Nodes are reused; growth adds 1024 spare nodes.
    int InitLattice(int positions, int tags);
    LatticeNode* Node(int position, int tag) {
        return &nodes[size_t(position) * size_t(tagCount) + size_t(tag)];
    }

    std::vector<LatticeNode> nodes;
    int positionCount = 0;
    int tagCount = 0;
    int nodeCapacity = 0;
    int lastScoredPosition = -1;
};

// Writes the local scores of a row of lattice nodes at a position.
class CrfFeatureScore {
  public:
    virtual ~CrfFeatureScore() = default;
    virtual int GetLocalFeaturesScore(Input* input, int position, LatticeNode* nodes, int count,
                                      const CrfModel* model) = 0;
    virtual int GetStateFeatureScore(Input* input, int position, LatticeNode* nodes, int count,
                                     const CrfModel* model) = 0;
};

// A feature's weight row (null when the key is no feature) with the model's C and T.
struct MatchResult {
    const char* row = nullptr;  // C x T float32, possibly unaligned
    int32_t contextCount = 0;
    int32_t tagCount = 0;

    // The weight of a slot and tag, 0 without a row or outside it.
    double Weight(int slot, int tag) const;
};

class CrfModel {
  public:
    static constexpr size_t kReservedBytes = 10752;
    static constexpr size_t kHeaderBytes = 24;
    static constexpr size_t kSingleUnitBytes = 65536 * 4;
    static constexpr int kMinTags = 4;
    static constexpr int kContextCount = 5;
    static constexpr int kTemplateSlotsRead = 10;
    static constexpr int32_t kRowGrowth = 1024;

    CrfModel();
    CrfModel(const CrfModel&) = delete;
    CrfModel& operator=(const CrfModel&) = delete;
    virtual ~CrfModel();

    // Run time. 0, -1 (missing, short or malformed file) or -5 (the feature trie failed). A
    // refused file's content is said on standard error with its name, the byte and the reason.
    int LoadModel(const char* path);
    int LoadModel(const char* image, size_t length);
    int LoadTagIdFile(const std::string& specification);
    MatchResult Match(const char* key, int length) const;
    double GetTransitionProb(int previous, int next) const;
    int GetLocalScore(Input* input, int position, LatticeNode* nodes, int tagCount) const;
    const char* GetTrieErr() const { return featureTrie_.get_err(); }
    void ClearData();
    void SetScorer(CrfFeatureScore* scorer) { scorer_ = scorer; }

    // Builder: 0 or a negative code, with messages on the standard streams.
    int BuildModel(const char* weightPath, const char* featurePath, const char* templatePath,
                   const char* modelPath);
    int LoadTemplateIndex(const char* path);
    int LoadAlphaFromText(const char* path, std::vector<double>& weights);
    int LoadFeatureFromText(const char* path, const std::vector<double>& weights);
    int Add(const char* key, int length, int column, const std::vector<double>& weights,
            int number);
    int AddSingle(uint16_t unit, int column, const std::vector<double>& weights, int number);
    int WriteModel(const char* path);
    int WriteModel(FILE* file);
    int WriteHeader(FILE* file);

    int32_t rowCapacity() const { return rowCapacity_; }
    int32_t featureCount() const { return featureCount_; }
    int32_t contextCount() const { return contextCount_; }
    int32_t tagCount() const { return tagCount_; }
    int32_t templateIndexLength() const { return templateIndexLength_; }
    int32_t maxFeatureLength() const { return maxFeatureLength_; }
    const uint8_t* templateIndex() const { return templateIndex_; }
    const std::map<std::string, uint16_t>& tagIds() const { return tagIds_; }

  private:
    float* OwnedRow(int32_t id);
    void GrowRows(int32_t id);
    int StoreWeights(int32_t id, int column, const std::vector<double>& weights, int number);

    ws::GMMap mapping_;
    int32_t rowCapacity_ = 0;
    int32_t featureCount_ = 1;
    int32_t maxFeatureLength_ = 0;
    int32_t contextCount_ = 0;
    int32_t tagCount_ = 0;
    int32_t templateIndexLength_ = 0;
    ws::DoubleTrie featureTrie_;
    ws::TrieBase::LoadFailure failure_;  // where and why the last load of an image failed
    std::map<std::string, uint16_t> tagIds_;
    CrfFeatureScore* scorer_ = nullptr;
    const char* weights_ = nullptr;      // rowCapacity x C x T float32
    const char* transitions_ = nullptr;  // T x T float32
    std::vector<int32_t> singleUnitIds_;
    const uint8_t* templateIndex_ = nullptr;
    bool ownsData_ = false;
    bool mapped_ = false;
    // The arrays of a model being built.
    std::vector<float> ownedWeights_;
    std::vector<float> ownedTransitions_;
    std::vector<uint8_t> ownedTemplateIndex_;
};

class LatticeDecoder {
  public:
    virtual ~LatticeDecoder() = default;
    virtual int Decode(Lattice& lattice, Input* input, const CrfModel& model) = 0;
};

// Best tag path by Viterbi; lowest previous tag on ties.
class LatticeViterbiDecoder : public LatticeDecoder {
  public:
    int Decode(Lattice& lattice, Input* input, const CrfModel& model) override;
};

}  // namespace vex_crf
