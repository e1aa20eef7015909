/*
 * Converts packed tensors between float and int8, with the arithmetic left to two kernels and the
 * layout handled here. The creators refuse an op without scales, onResize spreads those scales
 * over whole channel blocks and checks that both tensors are large enough, and onExecute relies on
 * both having happened. Each run recomputes the block extents from the input and gives every block
 * of every image to the thread pool as one part.
 */
#include "tarn/backend/cpu/cpu_int8_convert.h"

#include <algorithm>

#include "tarn/backend/cpu/compute/int8_convert.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Batch, channel blocks and plane of a packed tensor; the channel count by layout.
struct Blocks {
    // Extents from dimension 2 on multiply into the plane, so a two-dimensional tensor has a plane
    // of 1. For a packed [2, 6, 5, 5] tensor this gives batch 2, channels 6, blocks 2 and plane
    // 25.
    explicit Blocks(const Tensor* t) {
        const bool nhwc = t->describe()->layout == TARN_DATA_FORMAT_NHWC;
        channels = t->dimensions() > 1 ? t->length(nhwc ? 3 : 1) : 1;
        batch = t->dimensions() > 0 ? t->length(0) : 1;
        for (int i = 2; i < t->dimensions(); ++i) plane *= t->length(i);
        blocks = (channels + 3) / 4;
    }
    int batch = 1, channels = 1, blocks = 1;
    int64_t plane = 1;
};

// Whether both tensors hold the packed blocks that the walk covers.
bool holdsBlocks(const Tensor* input, const Tensor* output, const Blocks& b) {
    // Compares in bytes, rounding the element width up to whole bytes. The [2, 6, 5, 5] case has
    // 100 units of four lanes, so the float side needs 1600 bytes and the int8 side 400.
    const int64_t units = int64_t{b.batch} * b.blocks * b.plane;
    return input->describe()->layout == TARN_DATA_FORMAT_NC4HW4 &&
           output->describe()->layout == TARN_DATA_FORMAT_NC4HW4 && input->size() >= 0 &&
           output->size() >= 0 && units * 4 * ((input->getType().bits + 7) / 8) <= input->size() &&
           units * 4 * ((output->getType().bits + 7) / 8) <= output->size();
}

// One part per batch image and channel block.
template <typename Convert>
void runBlocks(Backend* backend, const Blocks& b, Convert convert) {
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend)->runtime();
    // Batch and block share one running number. With 2 blocks and a plane of 25, part 3 starts at
    // element 300 and uses the scales from lane 4, the second block of the second image.
    const int parts = b.batch * b.blocks;
    ThreadPool::enqueue(
        {[&](int a) { convert(int64_t{a} * b.plane * 4, (a % b.blocks) * 4); }, parts},
        runtime->workIndex());
}

}  // namespace

bool blockScales(const Int8ScaleParam* param, int channels, std::vector<float>* scales) {
    const int count = param->tensorScale() == nullptr ? 0 : param->tensorScale()->size();
    const int blocks = (channels + 3) / 4;
    if (count == 1) {
        // A single scale goes to the padding lanes as well, unlike a per-channel list.
        scales->assign(static_cast<size_t>(blocks) * 4, param->tensorScale()->Get(0));
        return true;
    }
    if (count < channels) return false;
    // The zero fill sizes the vector to whole blocks before the copy, so a kernel can read four
    // scales even when the last block has fewer channels. Scales beyond the channel count are
    // ignored.
    scales->assign(static_cast<size_t>(blocks) * 4, 0.0f);
    std::copy(param->tensorScale()->begin(), param->tensorScale()->begin() + channels,
              scales->begin());
    return true;
}

// The parameter and the name are kept as pointers, not copied. Both must stay valid, since
// onResize reads them again each time.
CPUInt8Conversion::CPUInt8Conversion(Backend* backend, const Int8ScaleParam* param,
                                     const char* name)
    : Execution(backend), mParam(param), mName(name), mZeroPoint(param->zeroPoint()) {}

// Rebuilds the scales on every resize because the channel count may have changed. Layout and size
// are checked here only, so onExecute must follow a successful resize with the same tensors.
ErrorCode CPUInt8Conversion::onResize(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    const Blocks b(inputs[0]);
    if (!blockScales(mParam, b.channels, &mScales)) {
        TARN_PRINT("%s: %d channels but scales for neither one nor every channel\n", mName,
                   b.channels);
        return ERROR_UNSUPPORTED;
    }
    return holdsBlocks(inputs[0], outputs[0], b) ? ERROR_NONE : ERROR_SHAPE;
}

CPUFloatToInt8::CPUFloatToInt8(Backend* backend, const Int8ScaleParam* param)
    : CPUInt8Conversion(backend, param, "FloatToInt8"),
      mLower(param->clampMin()),
      mUpper(param->clampMax()) {}

ErrorCode CPUFloatToInt8::onExecute(const std::vector<Tensor*>& inputs,
                                    const std::vector<Tensor*>& outputs) {
    const Blocks b(inputs[0]);
    const float* source = inputs[0]->host<float>();
    int8_t* destination = outputs[0]->host<int8_t>();
    // The source and destination advance by the same element offset, as both hold the same packed
    // layout and differ only in element width.
    runBlocks(backend(), b, [&](int64_t offset, int lane) {
        TarnFloatToInt8(source + offset, destination + offset, static_cast<size_t>(b.plane),
                        mScales.data() + lane, mLower, mUpper, mZeroPoint);
    });
    return ERROR_NONE;
}

ErrorCode CPUInt8ToFloat::onExecute(const std::vector<Tensor*>& inputs,
                                    const std::vector<Tensor*>& outputs) {
    const Blocks b(inputs[0]);
    const int8_t* source = inputs[0]->host<int8_t>();
    float* destination = outputs[0]->host<float>();
    runBlocks(backend(), b, [&](int64_t offset, int lane) {
        // This kernel takes the destination first and the scales before the plane size, unlike the
        // float to int8 one.
        TarnInt8ToFloat(destination + offset, source + offset, mScales.data() + lane,
                        static_cast<size_t>(b.plane), mZeroPoint);
    });
    return ERROR_NONE;
}

namespace {

// One creator for both directions; the op type in the message tells which one failed. It checks
// that the scales exist, while their number can only be checked at resize, once the channels are
// known.
template <typename Conversion>
class ConversionCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const Int8ScaleParam* param = op->param_as_Int8ScaleParam();
        if (param == nullptr || param->tensorScale() == nullptr || inputs.empty() ||
            outputs.empty()) {
            TARN_PRINT("%s without its scales\n", EnumNameOpType(op->type()));
            return nullptr;
        }
        return new Conversion(backend, param);
    }
};

}  // namespace

void registerCPUFloatToInt8Creator() {
    static ConversionCreator<CPUFloatToInt8> creator;
    CPUBackend::addCreator(OpType_FloatToInt8, &creator);
}

void registerCPUInt8ToFloatCreator() {
    static ConversionCreator<CPUInt8ToFloat> creator;
    CPUBackend::addCreator(OpType_Int8ToFloat, &creator);
}

}  // namespace Tarn
