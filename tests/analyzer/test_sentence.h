// A request's text segments and one sentence cut over them, for the analysers' tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module/records/utt_fragment.h"

// A request's segments and one sentence over them.
class Sentence {
  public:
    explicit Sentence(std::vector<std::string> texts) {
        for (std::string& text : texts) {
            segments_.push_back(std::make_unique<TextSegment>());
            segments_.back()->Text = std::move(text);
            pointers_.push_back(segments_.back().get());
        }
    }

    // From (first, start) to (last, end); the end is a byte offset into the last segment.
    UttFragment* Cut(int32_t first, int32_t start, int32_t last, int32_t end) {
        fragment_.Init({first, start}, {last, end}, pointers_, false);
        return &fragment_;
    }
    // The whole of every segment.
    UttFragment* Whole() {
        const auto last = static_cast<int32_t>(pointers_.size()) - 1;
        return Cut(0, 0, last, static_cast<int32_t>(pointers_[last]->Text.size()));
    }

  private:
    std::vector<std::unique_ptr<TextSegment>> segments_;
    std::vector<TextSegment*> pointers_;
    UttFragment fragment_;
};
