// The region-proposal stage of a two-stage detector: a fixed set of anchors is laid over every
// position of a feature map and moved by the predicted offsets; the boxes are clipped to the
// image, small ones dropped, the best kept by objectness and thinned by a greedy suppression, and
// the surviving regions are written with their scores. Only the first image of a batch is read.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct ProposalParam;

struct ProposalBox {
    float x1, y1, x2, y2, score;
};

struct ProposalSettings {
    int featureStride = 0;
    int preNmsLimit = 0;
    int postNmsLimit = 0;
    float proposalIouThreshold = 0.0f;
    int minBoxSize = 0;
};

class CPUProposal : public Execution {
  public:
    CPUProposal(Backend* backend, const ProposalParam* param);
    ~CPUProposal() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // The anchors (x1, y1, x2, y2), ratio-major: ratio index x scale count + scale index.
    static std::vector<float> makeAnchors(int baseSize, const std::vector<float>& ratios,
                                          const std::vector<float>& scales);
    int anchorCount() const { return static_cast<int>(mAnchors.size() / 4); }

  private:
    const ProposalParam* mParam;
    std::vector<float> mAnchors;
    std::unique_ptr<Tensor> mScore;
    ProposalSettings mSettings;
};

bool registerCPUProposalCreator();

}  // namespace Tarn
