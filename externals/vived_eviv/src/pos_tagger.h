// Part-of-speech tagging of a chunk's words: a first-order hidden Markov model decoded with
// Viterbi, with emissions from the dictionary or from two fixed tables of the model file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ws {

class CoreDict;
class SegResultImp;

class PosTagger {
  public:
    // The lowest finite float: absent scores, which absorb whatever is added to them.
    static constexpr float kFloor = -3.4028235e38f;
    static constexpr size_t kMaxName = 111;
    static constexpr int kMaxTags = 1024;

    // 0, or -1 ("dict null", "file null", or a model that does not parse or is out of bounds).
    int init(CoreDict* dict, const char* path);
    // Tags the words of the result's current chunk; 0 or -1.
    int tag_pos(SegResultImp* result);
    void release();

    int tagCount() const { return tagCount_; }

  private:
    float Emission(const std::map<std::string, float>& table, bool hasTags, int tag) const;

    std::vector<float> startScores_;
    std::vector<float> transScores_;
    int tagCount_ = 0;
    CoreDict* dict_ = nullptr;
    std::vector<std::string> tagNames_;
    std::map<std::string, float> unknownEmissions_;
    std::map<std::string, float> fixedEmissions_;
    std::set<std::string> fixedWords_;
};

}  // namespace ws
