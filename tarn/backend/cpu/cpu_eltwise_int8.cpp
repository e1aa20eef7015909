/*
 * Adds two int8 tensors in real numbers and stores the sum as int8 again, with scales per channel.
 * onResize expands the three scale tables into mScales and checks layout, size and batch stride;
 * onExecute uses these results unchecked, so it depends on a successful onResize. The data is
 * walked batch by batch, and within a batch each block of four channels is a task of its own.
 */
#include "tarn/backend/cpu/cpu_eltwise_int8.h"

#include <algorithm>
#include <cmath>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_int8_convert.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

int channelsOf(const Tensor* t) {
    // Reads dimension 3 or 1, so onResize must reject tensors that are not four-dimensional before
    // it calls this.
    return t->length(t->describe()->layout == TARN_DATA_FORMAT_NHWC ? 3 : 1);
}

}  // namespace

ErrorCode CPUEltwiseInt8::onResize(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    const Tensor* t = inputs[0];
    if (t->dimensions() != 4) return ERROR_SHAPE;
    const int channels = channelsOf(t);
    // The order is fixed: onExecute takes entries 0 and 1 for the inputs and entry 2 for the
    // output.
    const Int8ScaleParam* tables[3] = {mParam->input0Scales(), mParam->input1Scales(),
                                       mParam->outputScales()};
    for (int i = 0; i < 3; ++i) {
        // onExecute indexes the scales by padded channel, so 5 channels need 8 entries in each of
        // the three lists.
        if (!blockScales(tables[i], channels, &mScales[i])) {
            TARN_PRINT("EltwiseInt8: %d channels but scales for neither one nor every channel\n",
                       channels);
            return ERROR_UNSUPPORTED;
        }
    }
    // Channels are rounded up to whole blocks: a 1 x 5 x 2 x 2 tensor takes 8 x 4 = 32 bytes.
    // Starting from int64_t keeps the product from overflowing int.
    const int64_t bytes =
        int64_t{t->length(0)} * ((channels + 3) / 4 * 4) * t->length(2) * t->length(3);
    for (const Tensor* tensor : {inputs[0], inputs[1], outputs[0]}) {
        // One batch stride, that of input 0, later steps through all three tensors, so the strides
        // must agree.
        if (tensor->describe()->layout != TARN_DATA_FORMAT_NC4HW4 || tensor->size() < bytes ||
            tensor->stride(0) != t->stride(0)) {
            return ERROR_SHAPE;
        }
    }
    return ERROR_NONE;
}

ErrorCode CPUEltwiseInt8::onExecute(const std::vector<Tensor*>& inputs,
                                    const std::vector<Tensor*>& outputs) {
    const Tensor* t = inputs[0];
    const int blocks = (channelsOf(t) + 3) / 4;
    const int plane = t->length(2) * t->length(3);
    const int64_t batchStride = t->stride(0);
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    const float* sa = mScales[0].data();
    const float* sb = mScales[1].data();
    const float* so = mScales[2].data();
    for (int b = 0; b < t->length(0); ++b) {
        const int8_t* p = inputs[0]->host<int8_t>() + b * batchStride;
        const int8_t* q = inputs[1]->host<int8_t>() + b * batchStride;
        int8_t* out = outputs[0]->host<int8_t>() + b * batchStride;
        ThreadPool::enqueue(
            {[&](int z) {
                 // Block z covers `plane` groups of four bytes: with a plane of 4, block 1 runs
                 // over u = 4 to 7, bytes 16 to 31. Blocks never overlap, so the tasks write
                 // without locking.
                 for (int64_t u = int64_t{z} * plane; u < int64_t{z + 1} * plane; ++u) {
                     for (int j = 0; j < 4; ++j) {
                         const int c = 4 * z + j;
                         // The fused step rounds once for the first product and the sum together.
                         // With p = 10, sa = 0.5, q = 4 and sb = 0.25 it gives 5 + 1 = 6.
                         const float s = std::fma(float(p[u * 4 + j]), sa[c], q[u * 4 + j] * sb[c]);
                         // The output scale multiplies, so 6 with a scale of 2 gives 12. The range
                         // is symmetric and -128 is never stored; the later cast drops the
                         // fraction. The value must stay the first argument of max and min, as
                         // only then does a NaN pass through to the test below.
                         const float v = std::min(std::max(s * so[c], -127.0f), 127.0f);
                         // A NaN scale stores 0 rather than an undefined cast.
                         out[u * 4 + j] = std::isnan(v) ? 0 : static_cast<int8_t>(v);
                     }
                 }
             },
             blocks},
            runtime->workIndex());
    }
    return ERROR_NONE;
}

namespace {

class CPUEltwiseInt8Creator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const EltwiseInt8Param* param = op->param_as_EltwiseInt8Param();
        const bool scaled = param != nullptr && param->input0Scales() != nullptr &&
                            param->input1Scales() != nullptr && param->outputScales() != nullptr;
        // onResize passes the tables on without a null test of its own, so an op lacking one is
        // refused here.
        if (!scaled || inputs.size() < 2 || outputs.empty()) {
            TARN_PRINT("EltwiseInt8 without its three scale tables\n");
            return nullptr;
        }
        return new CPUEltwiseInt8(backend, param);
    }
};

}  // namespace

void registerCPUEltwiseInt8Creator() {
    // Static, because the registration holds on to its address beyond this call.
    static CPUEltwiseInt8Creator creator;
    CPUBackend::addCreator(OpType_EltwiseInt8, &creator);
}

}  // namespace Tarn
