/*
 * Derives the padding that the convolution executors read after a resize and turns the fused
 * activation flags into clamp bounds for their post step. It also tiles int8 weights and manages
 * the static memory of weights and bias. A ConvolutionResource keeps a tensor pointer only while
 * its buffer is acquired, and its destructor relies on that to decide what to release.
 */
#include "tarn/backend/cpu/cpu_convolution_base.h"

#include <cfloat>
#include <cstring>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/convolution_factory.h"
#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

ErrorCode CPUConvolutionBase::onResize(const std::vector<Tensor*>& inputs,
                                       const std::vector<Tensor*>& outputs) {
    const auto pads = ConvolutionCommon::convolutionPad(inputs[0], outputs[0], mCommon);
    mPadX = pads.first;
    mPadY = pads.second;
    return ERROR_NONE;
}

std::vector<float> CPUConvolutionBase::makePostParameters() const {
    return makePostParameters(mCommon);
}

std::vector<float> CPUConvolutionBase::makePostParameters(const Convolution2DCommon* common) {
    std::vector<float> post = {1.0f, 1.0f, -FLT_MAX, FLT_MAX};
    if (common != nullptr && common->relu()) post[2] = 0.0f;
    // Tested after relu, so an op with both flags set ends up with the range [0, 6].
    if (common != nullptr && common->relu6()) {
        post[2] = 0.0f;
        post[3] = 6.0f;
    }
    return post;
}

// Tiles run over output groups first, then input groups, then taps. With D = 16, O = 8, uD = 8 and
// uO = 4, weight o = 5, d = 9 falls in tile 1 * 2 + 1 = 3, at position 4 * 1 + 1 = 5, or 1 + 8 * 1
// = 9 when transposed.
void CPUConvolutionBase::reorderWeightInt8(int8_t* dst, const int8_t* src, int D, int O, int K,
                                           int uD, int uO, bool transposed) {
    const int dTiles = (D + uD - 1) / uD;
    const int oTiles = (O + uO - 1) / uO;
    // The loops below visit real weights only, so the unused positions of partly filled tiles get
    // their zeros here.
    std::memset(dst, 0, static_cast<size_t>(oTiles) * dTiles * K * uD * uO);
    for (int o = 0; o < O; ++o) {
        for (int d = 0; d < D; ++d) {
            for (int k = 0; k < K; ++k) {
                const int tile = (o / uO) * dTiles + d / uD;
                const int position =
                    transposed ? (d % uD) + uD * (o % uO) : uO * (d % uD) + (o % uO);
                dst[(static_cast<size_t>(tile) * K + k) * uD * uO + position] =
                    src[(static_cast<size_t>(o) * D + d) * K + k];
            }
        }
    }
}

ConvolutionResource::~ConvolutionResource() {
    if (bias != nullptr) backend->onReleaseBuffer(bias.get(), Backend::STATIC);
    if (weight != nullptr) backend->onReleaseBuffer(weight.get(), Backend::STATIC);
}

bool ConvolutionResource::copyBias(const float* values, int n) {
    const KernelTable* table = static_cast<CPUBackend*>(backend)->functions();
    const int pack = table->pack, bytes = table->bytes;
    // Rounded up to whole pack units: n = 5 with a pack of 4 gives 8 values, the last 3 of them
    // zero.
    const int aligned = (n + pack - 1) / pack * pack;
    if (bias != nullptr) backend->onReleaseBuffer(bias.get(), Backend::STATIC);
    bias.reset(Tensor::createDevice({aligned * bytes}, halide_type_t(halide_type_uint, 8)));
    if (!backend->onAcquireBuffer(bias.get(), Backend::STATIC)) {
        // Dropping the tensor keeps the destructor from releasing a buffer that was not acquired.
        bias.reset();
        TARN_PRINT("Error for alloc memory for Alloc Bias\n");
        return false;
    }
    uint8_t* data = bias->host<uint8_t>();
    if (n > 0) std::memcpy(data, values, static_cast<size_t>(n) * bytes);
    if (aligned > n)
        std::memset(data + static_cast<size_t>(n) * bytes, 0,
                    static_cast<size_t>(aligned - n) * bytes);
    return true;
}

namespace {

class CPUConvolutionCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        return ConvolutionFactory::create(inputs, outputs, op, backend);
    }
};

}  // namespace

bool registerCPUConvolutionCreator() {
    static const CPUConvolutionCreator creator;
    return CPUBackend::addCreator(OpType_Convolution, &creator);
}

}  // namespace Tarn
