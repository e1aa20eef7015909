// Feature scoring for the CRF word segmentation: the characters at offsets -2 to +2 (unigrams),
// the four adjacent pairs in that window (bigrams) and the pair at -1 and +1 (skip), with the
// boundary markers "_B-2", "_B-1", "_B+1", "_B+2" outside the text. A five-slot cache keeps the
// rows of the window, so that each position looks up only what enters it.
#pragma once

#include <cstdint>
#include <vector>

#include "externals/vived_eviv/src/crf_model.h"

namespace ws {

class WsCache {
  public:
    static constexpr int kInlineSlots = 11;

    // 0, or -1 for a null model.
    int Init(const vex_crf::CrfModel* model, int windowSize, const uint16_t* text, int length,
             bool fill);
    void InitEntry(const uint16_t* text, int length);
    // Brings the window to position p; `unit` is the character at p + 2 (0 outside the text).
    void Lookup(uint16_t unit, int p, int length);
    double GetUnigramWeight(int p, int tag) const;
    double GetBigramWeight(int p, int tag) const;
    double GetSkipWeight(int tag) const;
    void SetTemplateIdx(const vex_crf::CrfModel& model);
    void SetDefaultEntries(const vex_crf::CrfModel& model);

    const vex_crf::MatchResult& unigramRow(int slot) const { return unigramRows_[size_t(slot)]; }
    const vex_crf::MatchResult& bigramRow(int slot) const { return bigramRows_[size_t(slot)]; }
    const vex_crf::MatchResult& skipRow() const { return skipRow_; }
    uint16_t windowKey(int slot) const { return windowKeys_[size_t(slot)]; }
    int defaultRowsComputed() const { return defaultRowsComputed_; }

  private:
    enum Marker { kB2, kB1, kB2B1, kP1, kP2, kP1P2, kMarkers };
    vex_crf::MatchResult MatchUnits(const std::vector<uint16_t>& units) const;
    vex_crf::MatchResult MatchPair(const std::vector<uint16_t>& left,
                                   const std::vector<uint16_t>& right) const;

    const vex_crf::CrfModel* model_ = nullptr;
    std::vector<uint16_t> windowKeys_ = std::vector<uint16_t>(kInlineSlots + 1, 0);
    std::vector<vex_crf::MatchResult> unigramRows_ =
        std::vector<vex_crf::MatchResult>(kInlineSlots);
    std::vector<vex_crf::MatchResult> bigramRows_ = std::vector<vex_crf::MatchResult>(kInlineSlots);
    vex_crf::MatchResult skipRow_;
    uint16_t windowSize_ = 0;
    uint8_t templateSlots_[10] = {};
    vex_crf::MatchResult defaultRows_[kMarkers];
    int defaultRowsComputed_ = 0;  // how often the per-model rows were computed
};

class WordSegmentInput : public vex_crf::Input {
  public:
    static constexpr int16_t kType = 1;

    // 0, or -1 for no text.
    int Init(const uint16_t* text, int length);
    int GetInputType() const override { return kType; }

    const uint16_t* text = nullptr;
    int32_t length = 0;
    WsCache cache;
    std::vector<int16_t> work;
    std::vector<uint16_t> candidateEnd;
    std::vector<int32_t> candidateId;
};

class CrfWordSegmentFeatureScore : public vex_crf::CrfFeatureScore {
  public:
    static constexpr size_t kTableBytes = 131072;

    // Reads the 65536-entry table; -1 unless the file holds exactly that.
    int Init(const char* path, const vex_crf::CrfModel* model);
    int GetLocalFeaturesScore(vex_crf::Input* input, int position, vex_crf::LatticeNode* nodes,
                              int count, const vex_crf::CrfModel* model) override;
    int GetStateFeatureScore(vex_crf::Input* input, int position, vex_crf::LatticeNode* nodes,
                             int count, const vex_crf::CrfModel* model) override;

  private:
    int Score(vex_crf::Input* input, int position, vex_crf::LatticeNode* nodes, int count,
              bool activeOnly);

    int16_t inputType_ = WordSegmentInput::kType;
    std::vector<uint16_t> table_;
};

}  // namespace ws
