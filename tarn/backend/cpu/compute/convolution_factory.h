// Turns a float convolution op into the execution that runs it: weights from the plain list or a
// decoded quantised record, grouped convolutions split per group, and per group the 1x1, the
// Winograd or the tiled executor.
#pragma once

#include <memory>
#include <vector>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/core/backend.h"

namespace Tarn {

struct Convolution2DCommon;
struct Op;

class ConvolutionFactory {
  public:
    // A new execution owned by the caller, or null (after a line).
    static Execution* create(const std::vector<Tensor*>& inputs,
                             const std::vector<Tensor*>& outputs, const Op* op, Backend* backend);
    // The executor of one group; null only when its counts are unusable.
    static Execution* createUnit(const Tensor* input, const Tensor* output, Backend* backend,
                                 const Convolution2DCommon* common, const float* weights,
                                 int weightCount, const float* bias, int biasCount);
    // Weights kept as int8 codes with per-channel scales, split by groups like the float path;
    // null (after a line) when the bias or the group split is unusable.
    static Execution* createInt8Weight(const Tensor* input, const Tensor* output, const Op* op,
                                       Backend* backend,
                                       std::shared_ptr<ConvolutionCommon::Int8Common> weights);
    // One int8-weight execution for the op's settings, with `biasCount` output channels; null
    // (after a line) when the op is not a convolution with settings.
    static Execution* createInt8WeightUnit(const Op* op, Backend* backend,
                                           const ConvolutionCommon::Int8Common& weights,
                                           const float* bias, int biasCount);
};

}  // namespace Tarn
