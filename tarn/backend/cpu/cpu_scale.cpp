/*
 * Applies a constant scale and bias to each channel of a packed tensor. The constructor copies
 * both constants into one static buffer, and onExecute hands one channel block of one image at a
 * time to the scaleAddBias kernel, spread over the thread pool. The buffer is only read after
 * construction, so the tasks share it without locking.
 */
#include "tarn/backend/cpu/cpu_scale.h"

#include <cstring>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Stores one row in the backend's element size: below 4 bytes the values are converted, otherwise
// they are copied bit for bit.
void CopyRow(uint8_t* row, const float* values, int n, const KernelTable* functions) {
    if (functions->bytes < 4) {
        functions->floatToLowp(values, reinterpret_cast<int16_t*>(row), n);
    } else {
        std::memcpy(row, values, std::size_t(n) * sizeof(float));
    }
}

}  // namespace

CPUScale::CPUScale(const Op* op, Backend* backend) : Execution(backend) {
    const ScaleParam* parameter = op->param_as_ScaleParam();
    const auto* scales = parameter->scaleData();
    const auto* biases = parameter->biasData();
    const auto* cpu = static_cast<CPUBackend*>(backend);
    const KernelTable* functions = cpu->functions();
    const int n = static_cast<int>(scales->size());
    // Rounded up to whole blocks: 10 scales with a pack of 8 give 2 blocks, so a row has 16
    // elements.
    mBlocks = (n + functions->pack - 1) / functions->pack;
    const int rowBytes = mBlocks * functions->pack * functions->bytes;
    mScaleBias.reset(Tensor::createDevice({2, rowBytes}, halide_type_of<uint8_t>(), Tensor::CAFFE));
    if (!backend->onAcquireBuffer(mScaleBias.get(), Backend::STATIC)) {
        TARN_PRINT("Error for alloc buffer for CPUScale\n");
        // Dropped so that the destructor does not release a buffer that was never acquired.
        mScaleBias.reset();
        mValid = false;
        return;
    }
    uint8_t* buffer = mScaleBias->host<uint8_t>();
    // Zeroing comes before the copies: it fills the padding lanes behind the last scale, and it
    // stands in for the whole bias row when the op has none.
    std::memset(buffer, 0, std::size_t(rowBytes) * 2);
    CopyRow(buffer, scales->data(), n, functions);
    if (biases != nullptr) CopyRow(buffer + rowBytes, biases->data(), n, functions);
}

CPUScale::~CPUScale() {
    if (mScaleBias != nullptr) backend()->onReleaseBuffer(mScaleBias.get(), Backend::STATIC);
}

ErrorCode CPUScale::onExecute(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    if (input->dimensions() < 2) return ERROR_SHAPE;
    auto* cpu = static_cast<CPUBackend*>(backend());
    const int pack = cpu->functions()->pack;
    const int channels = input->getDimensionType() == Tensor::TENSORFLOW
                             ? input->length(input->dimensions() - 1)
                             : input->length(1);
    const int dzq = (channels + pack - 1) / pack;
    // More channel blocks than there are scales would read past the constants. Fewer are accepted,
    // and the surplus scales go unused.
    if (dzq > mBlocks) return kBadValue;
    int64_t plane = 1;
    for (int i = 2; i < input->dimensions(); ++i) plane *= input->length(i);
    // Work is counted in channel blocks over all images. Starting from a 64-bit length keeps this
    // product and the byte count below from overflowing int.
    const int64_t total = int64_t{input->length(0)} * dzq;
    const int64_t bytes = total * plane * pack * cpu->functions()->bytes;
    // Both tensors must hold every padded block, because the kernel works on full packs.
    if (input->size() < 0 || output->size() < 0 || bytes > input->size() ||
        bytes > output->size()) {
        return ERROR_SHAPE;
    }
    const int threads = cpu->runtime()->threadCount();
    const int rowFloats = mBlocks * pack;
    const float* scale = mScaleBias->host<float>();
    const float* bias = scale + rowFloats;
    const float* src = input->host<float>();
    float* dst = output->host<float>();
    const auto scaleAddBias = cpu->functions()->scaleAddBias;
    ThreadPool::enqueue({[&](int part) {
                             // Tasks take every threads-th block: with 4 threads and 6 blocks,
                             // part 1 handles blocks 1 and 5. No two parts write the same block.
                             for (int64_t i = part; i < total; i += threads) {
                                 // Block i belongs to image i / dzq and channel block i % dzq;
                                 // with dzq of 3, i = 4 is block 1 of image 1 and uses the
                                 // constants of block 1.
                                 const int64_t dz = i % dzq;
                                 const int64_t offset = i * plane * pack;
                                 scaleAddBias(dst + offset, src + offset, bias + dz * pack,
                                              scale + dz * pack, plane, 1);
                             }
                         },
                         threads},
                        cpu->runtime()->workIndex());
    return ERROR_NONE;
}

namespace {

class CPUScaleCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const ScaleParam* parameter = op->param_as_ScaleParam();
        // The constructor dereferences both pointers unchecked, so an op without them has to be
        // turned away here.
        if (parameter == nullptr || parameter->scaleData() == nullptr) return nullptr;
        // One bias is read per scale.
        const auto* biases = parameter->biasData();
        if (biases != nullptr && biases->size() < parameter->scaleData()->size()) return nullptr;
        return new CPUScale(op, backend);
    }
};

}  // namespace

void registerCPUScaleCreator() {
    static CPUScaleCreator creator;
    CPUBackend::addCreator(OpType_Scale, &creator);
}

}  // namespace Tarn
