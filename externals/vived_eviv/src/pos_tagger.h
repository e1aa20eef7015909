// Part-of-speech tagging of a chunk's words: a first-order hidden Markov model decoded with
// Viterbi, with emissions from the dictionary or from two fixed tables of the model file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ws {

class CoreDict;
class SegResultImp;

// The best previous tag into one tag: the highest of previous[i] + into[i] (the floor absorbing),
// the lowest index on ties, index 0 and the floor when every sum is at the floor.
int BestPreviousTag(const float* previous, const float* into, int n, float* best);
// The same over rows padded with the floor to a multiple of 8 entries, eight sums at a time.
int BestPreviousTagAvx2(const float* previous, const float* into, int paddedCount, float* best);
// BestPreviousTag for every tag j at once, eight tags at a time: `bySource` holds the
// transitions out of tag i at i * paddedCount + j (the padding at the floor); `best` and `index`
// take paddedCount entries. Agrees with BestPreviousTag for every input.
void BestPreviousTagsAvx2(const float* previous, int n, const float* bySource, int paddedCount,
                          float* best, int* index);

class PosTagger {
  public:
    // The lowest finite float: absent scores, which absorb whatever is added to them.
    static constexpr float kFloor = -3.4028235e38f;
    static constexpr size_t kMaxName = 111;
    static constexpr int kMaxTags = 1024;

    // 0, or -1 ("dict null", "file null", or a model that does not parse or is out of bounds).
    int init(CoreDict* dict, const char* path);
    // The same on the model's bytes, read already from `path` (which the refusals name).
    int initFromModel(CoreDict* dict, const char* path, std::string model);
    // Tags the words of the result's current chunk; 0 or -1.
    int tag_pos(SegResultImp* result);
    void release();

    int tagCount() const { return tagCount_; }
    // Whether the model has a tag of this name, which a dictionary's part-of-speech text can
    // give a word (a name the model lacks gives the word no emission).
    bool hasTag(std::string_view name) const { return tagsByName_.count(name) != 0; }

  private:
    float Emission(const std::map<std::string, float>& table, bool hasTags, int tag) const;
    // Tables derived from the model once it has loaded, so that a word costs no name lookups.
    void Derive();

    std::vector<float> startScores_;
    std::vector<float> transScores_;
    int tagCount_ = 0;
    CoreDict* dict_ = nullptr;
    std::vector<std::string> tagNames_;
    std::map<std::string, float> unknownEmissions_;
    std::map<std::string, float> fixedEmissions_;
    std::set<std::string> fixedWords_;

    std::map<std::string, std::vector<int>, std::less<>> tagsByName_;
    std::vector<float> unknownRow_;     // emissions of a word without tags
    std::vector<float> fixedRow_;       // emissions of a fixed word
    std::vector<float> transByTarget_;  // the transitions into tag j at j * paddedCount_ + i
    std::vector<float> transBySource_;  // the transitions out of tag i at i * paddedCount_ + j
    bool transFinite_ = false;          // no transition is infinite or not a number
    int paddedCount_ = 0;               // the tag count rounded up to 8
    std::vector<uint8_t> posIds_;       // the result's tag id of each model tag
};

}  // namespace ws
