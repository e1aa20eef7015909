/*
 * Folds two or more float tensors into one output with a kernel picked by operation type.
 * onExecute first checks all sizes against input 0, then either copies that input, when
 * coefficients are given, or splits the elements into ranges for the thread pool. Each task
 * carries its own range through all inputs, so tasks share no output element and need not wait for
 * one another.
 */
#include "tarn/backend/cpu/cpu_eltwise.h"

#include <cstring>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

using RowKernel = void (*)(float*, const float*, const float*, std::size_t, std::size_t,
                           std::size_t, std::size_t, std::size_t);

}  // namespace

ErrorCode CPUEltwise::onExecute(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    // Input 0 sets the amount of work; larger tensors are accepted, but only this many bytes are
    // used.
    const int bytes = inputs[0]->size();
    if (bytes < 0) return ERROR_SHAPE;
    // The op's contract is one size for all; a smaller tensor would be read or written past.
    for (const Tensor* t : inputs) {
        if (t->size() < bytes) return ERROR_SHAPE;
    }
    if (outputs[0]->size() < bytes) return ERROR_SHAPE;
    const int count = bytes / static_cast<int>(sizeof(float));
    float* out = outputs[0]->host<float>();

    // Weighted sums are not computed: only coefficients that keep input 0 unchanged pass.
    if (mCoefficients.size() >= 2) {
        if (mCoefficients[0] != 1.0f || mCoefficients[1] != 0.0f) return ERROR_UNSUPPORTED;
        // 1 x in0 + 0 x in1 is in0, so a copy is the result. Fewer than two coefficients do not
        // lead here but to the kernels.
        if (count > 0) std::memcpy(out, inputs[0]->host<float>(), std::size_t(count) * 4);
        return ERROR_NONE;
    }
    RowKernel kernel = nullptr;
    switch (mOperation) {
        case EltwiseType_Prod:
            kernel = TarnMatrixProd;
            break;
        case EltwiseType_Sum:
            kernel = TarnMatrixAdd;
            break;
        case EltwiseType_Max:
            kernel = TarnMatrixMax;
            break;
        case EltwiseType_Sub:
            kernel = TarnMatrixSub;
            break;
        default:
            TARN_PRINT("Don't support %d type for eltwise\n", mOperation);
            return kBadValue;
    }
    auto* cpu = static_cast<CPUBackend*>(backend());
    // The pair is the elements per task and the number of tasks.
    const std::pair<int, int> split = cpu->splitForThreads(count);
    const int size = split.first, parts = split.second;
    ThreadPool::enqueue({[&](int t) {
                             const int start = t * size;
                             // The last task takes what is left: 10 elements in 3 tasks of 4 are
                             // split into 4, 4 and 2. The remainder can be zero or less, hence the
                             // test below.
                             const int n = t == parts - 1 ? count - start : size;
                             if (n <= 0) return;
                             float* o = out + start;
                             // This step overwrites the output before inputs 2 and up are read, so
                             // the output must not share memory with those.
                             kernel(o, inputs[0]->host<float>() + start,
                                    inputs[1]->host<float>() + start, n, 0, 0, 0, 1);
                             for (std::size_t i = 2; i < inputs.size(); ++i) {
                                 // The running result is both destination and left operand, which
                                 // matters for differences: 10, 3 and 2 give 10 - 3 = 7, then 7 -
                                 // 2 = 5.
                                 kernel(o, o, inputs[i]->host<float>() + start, n, 0, 0, 0, 1);
                             }
                         },
                         parts},
                        cpu->runtime()->workIndex());
    return ERROR_NONE;
}

namespace {

class CPUEltwiseCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const EltwiseParam* parameter = op->param_as_EltwiseParam();
        // The first step reads input 1; fewer inputs are outside the op.
        if (parameter == nullptr || inputs.size() < 2 || outputs.empty()) return nullptr;
        std::vector<float> coefficients;
        // Without stored coefficients the vector stays empty, which sends onExecute to the
        // kernels.
        if (parameter->coeff() != nullptr) {
            coefficients.assign(parameter->coeff()->begin(), parameter->coeff()->end());
        }
        return new CPUEltwise(backend, parameter->type(), std::move(coefficients));
    }
};

}  // namespace

void registerCPUEltwiseCreator() {
    // Lives as long as the program, because addCreator keeps being served by this address after
    // the return.
    static CPUEltwiseCreator creator;
    CPUBackend::addCreator(OpType_Eltwise, &creator);
}

}  // namespace Tarn
