/*
 * Selects boxes greedily by score. The routine queues the candidates above the score threshold,
 * pops the best one at a time and keeps it unless a box already kept in the same call suppresses
 * it. The execution around it checks the buffer sizes, reads the size limit and the threshold from
 * input tensors, and turns the variable-length selection into a fixed-length output. The size
 * checks have to come first, as the routine reads the boxes and scores without any of its own.
 */
#include "tarn/backend/cpu/cpu_nms.h"

#include <algorithm>
#include <cfloat>
#include <deque>
#include <queue>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"

namespace Tarn {

namespace {

struct Corners {
    float lo0, hi0, lo1, hi1;
    float area() const { return (hi0 - lo0) * (hi1 - lo1); }
};

// Sorts the two corners on each axis, so reversed corners give no negative extent: 2, 3, 0, 1
// becomes 0 to 2 by 1 to 3.
Corners normalised(const float* b) {
    return {std::min(b[0], b[2]), std::max(b[0], b[2]), std::min(b[1], b[3]), std::max(b[1], b[3])};
}

// A box of no area neither suppresses nor is suppressed.
bool suppresses(const Corners& c, const Corners& s, float iouThreshold) {
    const float areaC = c.area(), areaS = s.area();
    if (areaC <= 0.0f || areaS <= 0.0f) return false;
    const float inter = std::max(std::min(c.hi0, s.hi0) - std::max(c.lo0, s.lo0), 0.0f) *
                        std::max(std::min(c.hi1, s.hi1) - std::max(c.lo1, s.lo1), 0.0f);
    // The intersection is counted in both areas, so it is taken off once. Boxes 0, 0, 2, 2 and 0,
    // 1, 2, 3 share 2 of 4 + 4 - 2 = 6, an overlap of about 0.33.
    const float iou = inter / (areaC + areaS - inter);
    // The test against zero matters for a negative threshold, which disjoint boxes would otherwise
    // exceed.
    return iou > iouThreshold && iou != 0.0f;
}

struct ScoreLess {
    bool operator()(const NMSCandidate& a, const NMSCandidate& b) const {
        return a.score < b.score;
    }
};

}  // namespace

void NonMaxSuppressionSingleClass(const Tensor* boxes, const float* scores, int maxOutputSize,
                                  std::vector<int32_t>& selected, float iouThreshold,
                                  float scoreThreshold) {
    const int count = boxes->length(0);
    const int outputCount = std::min(maxOutputSize, count);
    if (outputCount <= 0) return;
    const float* data = boxes->host<float>();

    std::priority_queue<NMSCandidate, std::deque<NMSCandidate>, ScoreLess> candidates;
    for (int i = 0; i < count; ++i) {
        // A NaN score fails this comparison and never enters the queue, where it would break the
        // ordering.
        if (scores[i] > scoreThreshold) candidates.push({i, scores[i]});
    }
    // The caller's vector may already hold indices; those before this position count neither
    // towards the limit nor as suppressors.
    const std::size_t first = selected.size();
    while (static_cast<int>(selected.size() - first) < outputCount && !candidates.empty()) {
        const NMSCandidate c = candidates.top();
        candidates.pop();
        const Corners box = normalised(data + 4 * std::size_t(c.index));
        bool kept = true;
        // Every kept box is looked at, the latest first.
        for (std::size_t s = selected.size(); s-- > first;) {
            if (suppresses(box, normalised(data + 4 * std::size_t(selected[s])), iouThreshold)) {
                kept = false;
            }
        }
        if (kept) selected.push_back(c.index);
    }
}

ErrorCode CPUNonMaxSuppressionV2::onExecute(const std::vector<Tensor*>& inputs,
                                            const std::vector<Tensor*>& outputs) {
    const Tensor* boxes = inputs[0];
    const int count = boxes->dimensions() > 0 ? boxes->length(0) : 0;
    // The routine reads four floats per box and one score per box.
    if (count < 0 || boxes->elementSize() < 4 * int64_t{count} ||
        inputs[1]->elementSize() < count || inputs[2]->elementSize() < 1 ||
        inputs[3]->elementSize() < 1) {
        return static_cast<ErrorCode>(10);
    }
    const int maxOutputSize = inputs[2]->host<int32_t>()[0];
    const float iouThreshold = inputs[3]->host<float>()[0];
    std::vector<int32_t> selected;
    // With this threshold every finite score above the lowest float is a candidate. A size limit
    // of zero or less selects nothing, and the output is then all -1.
    NonMaxSuppressionSingleClass(boxes, inputs[1]->host<float>(), maxOutputSize, selected,
                                 iouThreshold, -FLT_MAX);
    int32_t* out = outputs[0]->host<int32_t>();
    const int length = outputs[0]->elementSize();
    // An output shorter than the selection takes only its first, best-scored indices.
    const int written = std::min<int>(length, static_cast<int>(selected.size()));
    std::copy(selected.begin(), selected.begin() + written, out);
    // The places no box reached are marked, not left as they were.
    std::fill(out + written, out + length, -1);
    return ERROR_NONE;
}

namespace {

class CPUNonMaxSuppressionV2Creator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        if (inputs.size() < 4 || outputs.empty()) {
            TARN_PRINT("NonMaxSuppressionV2 needs boxes, scores, a size and a threshold\n");
            return nullptr;
        }
        return new CPUNonMaxSuppressionV2(backend);
    }
};

}  // namespace

bool registerCPUNonMaxSuppressionV2Creator() {
    static const CPUNonMaxSuppressionV2Creator creator;
    return CPUBackend::addCreator(OpType_NonMaxSuppressionV2, &creator);
}

}  // namespace Tarn
