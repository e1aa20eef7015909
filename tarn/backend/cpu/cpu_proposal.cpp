/*
 * Decodes boxes from a score map and an offset map, then ranks, thins and writes them. The
 * constructor builds the anchors once; onResize copies the settings, proves that the tensors hold
 * everything the run will index, and plans the buffer for the unpacked scores. onExecute repeats
 * none of those checks, so it depends on a resize that succeeded with the same tensors. There the
 * data passes from unpacked scores to a list of candidates, to a sorted list, to the kept boxes
 * and finally to the output rows.
 */
#include "tarn/backend/cpu/cpu_proposal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_plane_dims.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// A missing list becomes an empty one, which leads to no anchors and so to no boxes.
std::vector<float> floatsOf(const Blob* blob) {
    if (blob == nullptr || blob->float32s() == nullptr) return {};
    return std::vector<float>(blob->float32s()->begin(), blob->float32s()->end());
}

// A strict comparison, as the sort needs. The order of equal scores is not defined.
bool higherScoreFirst(const ProposalBox& a, const ProposalBox& b) { return a.score > b.score; }

// Uses plain differences, without the extra pixel that the size filter in onExecute adds, so a box
// clipped to a line has area 0.
float boxArea(const ProposalBox& b) { return (b.x2 - b.x1) * (b.y2 - b.y1); }

// Returns the shared area, not a ratio. Boxes that only touch pass the first test and get 0 from
// the product.
float boxOverlap(const ProposalBox& j, const ProposalBox& k) {
    if (j.x1 > k.x2 || k.x1 > j.x2 || j.y1 > k.y2 || k.y1 > j.y2) return 0.0f;
    return (std::min(j.x2, k.x2) - std::max(j.x1, k.x1)) *
           (std::min(j.y2, k.y2) - std::max(j.y1, k.y1));
}

// Rows of a region output, and where each starts.
int64_t rowsHeld(const Tensor* t, int valuesPerRow) {
    if (t->dimensions() < 1) return 0;
    const int64_t stride = t->stride(0);
    const int64_t rows = t->length(0);
    if (rows <= 0) return 0;
    // The last row needs its values but not a full stride: 10 rows of 5 at stride 5 need 9 * 5 + 5
    // = 50 elements. The -1 fails the caller's row check even when the limit is 0.
    if (stride < valuesPerRow || (rows - 1) * stride + valuesPerRow > t->elementSize()) return -1;
    return rows;
}

}  // namespace

std::vector<float> CPUProposal::makeAnchors(int baseSize, const std::vector<float>& ratios,
                                            const std::vector<float>& scales) {
    const float b = static_cast<float>(baseSize);
    const float c = b * 0.5f;
    std::vector<float> anchors;
    anchors.reserve(ratios.size() * scales.size() * 4);
    for (float r : ratios) {
        // The ratio is height over width, and the height comes from the already rounded width.
        // Base 16 and ratio 2 give 16 / 1.414 = 11.3, so width 11 and height 22; scale 8 around
        // the centre 8 then spans -36 to 52 across and -80 to 96 down.
        const float ws = static_cast<float>(roundHalfAway(b * (1.0f / std::sqrt(r))));
        const float hs = static_cast<float>(roundHalfAway(ws * r));
        for (float s : scales) {
            anchors.push_back(c - s * ws * 0.5f);
            anchors.push_back(c - s * hs * 0.5f);
            anchors.push_back(c + s * ws * 0.5f);
            anchors.push_back(c + s * hs * 0.5f);
        }
    }
    return anchors;
}

// Dereferences param at once, so the creator has to reject a null one first. The score tensor gets
// its shape and memory in onResize.
CPUProposal::CPUProposal(Backend* backend, const ProposalParam* param)
    : Execution(backend),
      mParam(param),
      mAnchors(
          makeAnchors(param->baseSize(), floatsOf(param->ratios()), floatsOf(param->scales()))),
      mScore(new Tensor(4, Tensor::CAFFE)) {
    mScore->buffer().type = halide_type_of<float>();
}

CPUProposal::~CPUProposal() = default;

ErrorCode CPUProposal::onResize(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    mSettings.featureStride = mParam->featStride();
    mSettings.preNmsLimit = mParam->preNmsTopN();
    // A negative limit would never stop the suppression: it means no rows.
    mSettings.postNmsLimit = std::max(mParam->afterNmsTopN(), 0);
    mSettings.proposalIouThreshold = mParam->nmsThreshold();
    mSettings.minBoxSize = mParam->minSize();

    // Objectness for every anchor, four offsets per anchor over the same map, the image's
    // height, width and scale, and room for every region written.
    const PlaneDims scores = planeDimsOf(inputs[0]);
    const PlaneDims offsets = planeDimsOf(inputs[1]);
    const int64_t anchors = anchorCount();
    // A region row has five values and a score row one. Without a second output the first one's
    // count stands in, so it does not tighten the limit.
    const int64_t rows0 = rowsHeld(outputs[0], 5);
    const int64_t rows1 = outputs.size() >= 2 ? rowsHeld(outputs[1], 1) : rows0;
    // Two score channels per anchor are required because the run reads the second half. The offset
    // map may be larger than the score map but not smaller, as it is indexed by score positions.
    if (scores.batch < 1 || offsets.batch < 1 || scores.channel < 2 * anchors ||
        offsets.channel < 4 * anchors || offsets.height < scores.height ||
        offsets.width < scores.width || inputs[2]->elementSize() < 3 ||
        std::min(rows0, rows1) < mSettings.postNmsLimit ||
        !holdsImages(inputs[0], 1, scores.packedImageValues()) ||
        !holdsImages(inputs[1], 1, offsets.packedImageValues())) {
        return kSizeMismatch;
    }

    TensorUtils::copyShape(inputs[0], mScore.get());
    mScore->describe()->layout = TARN_DATA_FORMAT_NCHW;
    // Drops the pointer of an earlier resize, so that after the early return for an empty map
    // onExecute sees null and skips unpacking.
    mScore->buffer().host = nullptr;
    if (mScore->size() == 0) return ERROR_NONE;
    if (!backend()->onAcquireBuffer(mScore.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    // The scores are needed only within onExecute, so the buffer is given back as soon as it is
    // planned.
    backend()->onReleaseBuffer(mScore.get(), Backend::DYNAMIC);
    return ERROR_NONE;
}

ErrorCode CPUProposal::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    const PlaneDims dims = planeDimsOf(inputs[0]);
    const PlaneDims offsetDims = planeDimsOf(inputs[1]);
    const int H = dims.height, W = dims.width;
    float* score = mScore->host<float>();
    // Unpacking lays the channels out as whole planes, which the score index in the loop below
    // relies on.
    if (score != nullptr) TarnUnpackC4(score, inputs[0]->host<float>(), dims.plane(), dims.channel);

    const float* info = inputs[2]->host<float>();
    const float imageHeight = info[0], imageWidth = info[1], imageScale = info[2];
    // The minimum size grows with the image's scale: 16 at scale 2 drops boxes under 32 pixels.
    const float m = static_cast<float>(mSettings.minBoxSize) * imageScale;
    const float stride = static_cast<float>(mSettings.featureStride);
    const int A = anchorCount();
    const float* offsets = inputs[1]->host<float>();
    // An anchor's four offsets fill exactly one packed group of four channels, so they lie side by
    // side and need no unpacking.
    const std::size_t anchorStep = std::size_t(offsetDims.plane()) * 4;

    std::vector<ProposalBox> boxes;
    for (int k = 0; k < A; ++k) {
        const float* anchor = mAnchors.data() + 4 * k;
        const float aw = anchor[2] - anchor[0], ah = anchor[3] - anchor[1];
        float sy = anchor[1];
        for (int y = 0; y < H; ++y, sy += stride) {
            float sx = anchor[0];
            for (int x = 0; x < W; ++x, sx += stride) {
                const float* d =
                    offsets + k * anchorStep + (std::size_t(y) * offsetDims.width + x) * 4;
                // The offset moves the centre in units of the anchor's width. An anchor from -56
                // to 72 has width 128, so d[0] = 0.25 at x = 0 puts the centre at -56 + 0.75 * 128
                // = 40.
                const float cx = sx + (0.5f + d[0]) * aw;
                const float ew = std::exp(d[2]);
                const float x1 = std::max(std::min(cx - 0.5f * aw * ew, imageWidth - 1), 0.0f);
                const float x2 = std::max(std::min(cx + 0.5f * aw * ew, imageWidth - 1), 0.0f);
                // The added 1 counts both edge pixels: 0 to 15 is 16 wide and passes a minimum of
                // 16. Testing here skips the vertical work for narrow boxes.
                if ((x2 + 1) - x1 < m) continue;
                const float cy = sy + (0.5f + d[1]) * ah;
                const float eh = std::exp(d[3]);
                const float y1 = std::max(std::min(cy - 0.5f * ah * eh, imageHeight - 1), 0.0f);
                const float y2 = std::max(std::min(cy + 0.5f * ah * eh, imageHeight - 1), 0.0f);
                if ((y2 + 1) - y1 < m) continue;
                // The score comes from channel A + k; the first A channels are not read.
                boxes.push_back({x1, y1, x2, y2, score[(std::size_t(A + k) * H + y) * W + x]});
            }
        }
    }

    const int P = mSettings.preNmsLimit;
    // A limit of zero or less keeps every candidate. Otherwise only the best P are put in order
    // and the rest are cut off.
    if (P > 0 && std::size_t(P) < boxes.size()) {
        std::partial_sort(boxes.begin(), boxes.begin() + P, boxes.end(), higherScoreFirst);
        boxes.resize(P);
    } else {
        std::sort(boxes.begin(), boxes.end(), higherScoreFirst);
    }

    const int limit = mSettings.postNmsLimit;
    std::vector<ProposalBox> kept;
    // Candidates come in falling score, so a box is compared only with kept boxes that score at
    // least as high.
    for (const ProposalBox& j : boxes) {
        if (static_cast<int>(kept.size()) >= limit) break;
        bool dropped = false;
        for (std::size_t s = 0; s < kept.size() && !dropped; ++s) {
            const float inter = boxOverlap(j, kept[s]);
            // Shared area over joint area: two boxes of 100 sharing 50 give 50 / 150 = 0.33. A
            // ratio equal to the threshold is kept, and so are two boxes of zero area, since 0 / 0
            // compares false.
            dropped =
                inter / (boxArea(kept[s]) + boxArea(j) - inter) > mSettings.proposalIouThreshold;
        }
        if (!dropped) kept.push_back(j);
    }

    for (std::size_t i = 0; i < outputs.size() && i < 2; ++i) {
        // Clears whole outputs, so rows after the last kept box read as zeros.
        if (outputs[i]->size() > 0) std::memset(outputs[i]->host<void>(), 0, outputs[i]->size());
    }
    float* regions = outputs[0]->host<float>();
    const std::size_t rowStride = outputs[0]->stride(0);
    for (std::size_t n = 0; n < kept.size(); ++n) {
        float* row = regions + n * rowStride;
        row[0] = 0.0f;
        row[1] = kept[n].x1;
        row[2] = kept[n].y1;
        row[3] = kept[n].x2;
        row[4] = kept[n].y2;
        if (outputs.size() >= 2)
            outputs[1]->host<float>()[n * outputs[1]->stride(0)] = kept[n].score;
    }
    return ERROR_NONE;
}

namespace {

class CPUProposalCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const ProposalParam* p = op->param_as_ProposalParam();
        // The third input is required because onResize and onExecute index it without a check.
        if (p == nullptr || p->ratios() == nullptr || p->scales() == nullptr || inputs.size() < 3 ||
            outputs.empty()) {
            TARN_PRINT("Proposal needs its parameters with ratios and scales, and three inputs\n");
            return nullptr;
        }
        return new CPUProposal(backend, p);
    }
};

}  // namespace

bool registerCPUProposalCreator() {
    // Static because the backend is handed its address.
    static const CPUProposalCreator creator;
    return CPUBackend::addCreator(OpType_Proposal, &creator);
}

}  // namespace Tarn
