/*
 * Applies rectifiers and a range clamp element by element to tensors. The creators choose the
 * execution: a PReLU with one slope becomes a plain ReLU, and one with more gets a padded slope
 * table. ReLU and ReLU6 treat the tensor as a flat buffer, give groups of elements to kernels
 * through UnitSplit and finish the remainder on the calling thread. PReLU instead walks blocks of
 * four channels, because the slope depends on the channel. The resize step compares output and
 * input first, since execution sizes its writes by the input alone.
 */
#include "tarn/backend/cpu/cpu_relu.h"

#include <cstring>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/memory.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Runs `body(first, len)` over `units` split into the runtime's thread count of parts, the last
// part taking the remainder.
template <typename Body>
void UnitSplit(Backend* backend, int units, const Body& body) {
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend)->runtime();
    const int threads = runtime->threadCount();
    // Ten units on four threads give per = 2: the parts start at 0, 2, 4 and 6, and the last has
    // length 4. With three units per is 0, so the first three parts are empty and the last takes
    // everything. A body must therefore cope with a length of 0.
    const int per = units / threads;
    ThreadPool::enqueue({[&](int t) {
                             const int first = t * per;
                             body(first, t == threads - 1 ? units - first : per);
                         },
                         threads},
                        runtime->workIndex());
}

}  // namespace

ErrorCode CPUReLU::onResize(const std::vector<Tensor*>& inputs,
                            const std::vector<Tensor*>& outputs) {
    return OutputHoldsInput(inputs[0], outputs[0]);
}

ErrorCode CPUReLU::onExecute(const std::vector<Tensor*>& inputs,
                             const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const int bytes = input->size();
    const halide_type_t type = input->getType();
    // A unit is 16 bytes, which is 16 int8 values or 4 floats, so the two branches scale their
    // offsets by 16 and by 4.
    const int units = bytes / 16;
    if (type.code == halide_type_int && type.bits == 8 && type.lanes == 1) {
        const int8_t* src = input->host<int8_t>();
        int8_t* dst = outputs[0]->host<int8_t>();
        if (units > 0) {
            UnitSplit(backend(), units, [&](int first, int len) {
                TarnReluInt8(dst + 16 * first, src + 16 * first, 16 * std::size_t(len));
            });
        }
        // Handles the bytes that do not fill a unit: with 37 bytes there are two units, and this
        // loop covers indices 32 to 36.
        for (int i = 16 * units; i < bytes; ++i) dst[i] = src[i] < 0 ? 0 : src[i];
        return ERROR_NONE;
    }
    // Every type other than single-lane int8 is processed as float from here on.
    const float* src = input->host<float>();
    float* dst = outputs[0]->host<float>();
    const float slope = mNegativeSlope;
    if (units > 0) {
        UnitSplit(backend(), units, [&](int first, int len) {
            TarnReluWithSlopeC4(dst + 4 * first, src + 4 * first, len, slope);
        });
    }
    // For 7 floats, 28 bytes give one unit, and this loop covers indices 4 to 6 with the same
    // slope.
    for (int i = 4 * units; i < bytes / 4; ++i) dst[i] = src[i] < 0.0f ? src[i] * slope : src[i];
    return ERROR_NONE;
}

CPUPReLU::CPUPReLU(Backend* backend, const float* slopes, int count) : Execution(backend) {
    // Rounds up to whole groups of four: 5 slopes give a table of 8.
    mChannelSlopeLength = (count + 3) / 4 * 4;
    mChannelSlopes = static_cast<float*>(
        TarnMemoryAllocAlign(std::size_t(mChannelSlopeLength) * sizeof(float), 64));
    // A constructor cannot return an error code, so the failure is recorded in mValid and onResize
    // reports it.
    if (mChannelSlopes == nullptr) {
        mValid = false;
        return;
    }
    // Clearing comes before the copy so that the padding entries hold 0 instead of indeterminate
    // values when the kernel loads a full group.
    std::memset(mChannelSlopes, 0, std::size_t(mChannelSlopeLength) * sizeof(float));
    std::memcpy(mChannelSlopes, slopes, std::size_t(count) * sizeof(float));
}

CPUPReLU::~CPUPReLU() {
    if (mChannelSlopes != nullptr) TarnMemoryFreeAlign(mChannelSlopes);
}

ErrorCode CPUPReLU::onResize(const std::vector<Tensor*>& inputs,
                             const std::vector<Tensor*>& outputs) {
    if (!mValid) return ERROR_NO_MEMORY;
    const Tensor* input = inputs[0];
    // Each channel block reads four slopes: more channels than slopes would read past them.
    if (input->dimensions() < 2 || (input->length(1) + 3) / 4 * 4 > mChannelSlopeLength) {
        return kBadValue;
    }
    return OutputHoldsInput(input, outputs[0]);
}

ErrorCode CPUPReLU::onExecute(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    // A tensor of only two dimensions leaves plane at 1, so each block is then just four floats.
    int plane = 1;
    for (int i = 2; i < input->dimensions(); ++i) plane *= input->length(i);
    const int channelBlocks = (input->length(1) + 3) / 4;
    const int blocks = input->length(0) * channelBlocks;
    const float* src = input->host<float>();
    float* dst = outputs[0]->host<float>();
    const float* slopes = mChannelSlopes;
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    const int threads = runtime->threadCount();
    ThreadPool::enqueue({[&](int t) {
                             // Blocks are numbered across batches, and z % channelBlocks recovers
                             // the channel group. With 2 batches of 5 channels there are 2 groups
                             // and 4 blocks, so z = 3 is group 1 and uses the slopes from index 4.
                             // Threads take interleaved blocks and never write the same one.
                             for (int z = t; z < blocks; z += threads) {
                                 const std::size_t at = std::size_t(z) * plane * 4;
                                 TarnPReLUC4(dst + at, src + at, slopes + (z % channelBlocks) * 4,
                                             plane, 1);
                             }
                         },
                         threads},
                        runtime->workIndex());
    return ERROR_NONE;
}

ErrorCode CPUReLU6::onResize(const std::vector<Tensor*>& inputs,
                             const std::vector<Tensor*>& outputs) {
    return OutputHoldsInput(inputs[0], outputs[0]);
}

ErrorCode CPUReLU6::onExecute(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const int count = input->size() / ((input->getType().bits + 7) / 8);
    const int units = count / 4;
    // Adding a zero bias leaves the clamp as the only effect on the values.
    const float zeroBias[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* src = input->host<float>();
    float* dst = outputs[0]->host<float>();
    const float* clamp = mClampParameters;
    UnitSplit(backend(), units, [&](int first, int len) {
        // Fewer units than threads, or none at all, produces empty parts, which must not reach the
        // kernel.
        if (len > 0) {
            TarnAddScaledBiasClamp(dst + 4 * first, src + 4 * first, zeroBias, len, 0, 0, 1, clamp);
        }
    });
    const int rest = count % 4;
    if (rest > 0) {
        TarnAxByClampC4(dst + 4 * units, src + 4 * units, src + 4 * units, rest, 0, 0, 0, 1, clamp);
    }
    return ERROR_NONE;
}

namespace {

class CPUReLUCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        // One creator class serves both op types, so the op's type decides which parameter is
        // read.
        if (op->type() == OpType_ReLU) {
            const ReLUParam* param = op->param_as_ReLUParam();
            return new CPUReLU(backend, param != nullptr ? param->slope() : 0.0f);
        }
        const PReLUParam* param = op->param_as_PReLUParam();
        const int count = param != nullptr ? param->slopeCount() : 0;
        // The table may be longer than the count but not shorter, because the constructor copies
        // count floats from it.
        if (param == nullptr || count < 1 || param->slope() == nullptr ||
            int(param->slope()->size()) < count) {
            TARN_PRINT("CpuPReLU: no PReLU parameter or fewer slopes than its count\n");
            return nullptr;
        }
        // A single slope applies to all channels, so the channel layout and the dimension check of
        // CPUPReLU are not needed.
        if (count == 1) return new CPUReLU(backend, param->slope()->Get(0));
        return new CPUPReLU(backend, param->slope()->data(), count);
    }
};

class CPUReLU6Creator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const ReLU6Param* param = op->param_as_ReLU6Param();
        // Without a parameter the range is 0 to 6.
        if (param == nullptr) return new CPUReLU6(backend, 0.0f, 6.0f);
        return new CPUReLU6(backend, param->minValue(), param->maxValue());
    }
};

}  // namespace

bool registerCPUReLUCreator() {
    static const CPUReLUCreator creator;
    return CPUBackend::addCreator(OpType_ReLU, &creator);
}

bool registerCPUPReLUCreator() {
    static const CPUReLUCreator creator;
    return CPUBackend::addCreator(OpType_PReLU, &creator);
}

bool registerCPUReLU6Creator() {
    static const CPUReLU6Creator creator;
    return CPUBackend::addCreator(OpType_ReLU6, &creator);
}

}  // namespace Tarn
