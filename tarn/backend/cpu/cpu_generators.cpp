/*
 * Computes the outputs of four small ops on the calling thread, reading their scalar inputs when
 * they execute, so new values need no new resize. Three of them write straight to the output; the
 * band op also has a resize step, which reserves a mask that its execute step fills and multiplies
 * into each matrix. The creators at the end check what the execute methods read without testing,
 * and the register function hands them to the CPU backend.
 */
#include "tarn/backend/cpu/cpu_generators.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

// The output's length sets the count; the limit in inputs[1] is not read. Unsigned arithmetic
// makes overflow wrap instead of being undefined, and negative steps still work: start 10, delta
// -3 and four elements give 10, 7, 4, 1.
ErrorCode CPURangeInt::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    const uint32_t start = uint32_t(inputs[0]->host<int32_t>()[0]);
    const uint32_t delta = uint32_t(inputs[2]->host<int32_t>()[0]);
    // An output without dimensions is a scalar and gets one value.
    const int n = outputs[0]->dimensions() > 0 ? outputs[0]->length(0) : 1;
    int32_t* out = outputs[0]->host<int32_t>();
    for (int i = 0; i < n; ++i) out[i] = int32_t(start + uint32_t(i) * delta);
    return ERROR_NONE;
}

// Sums in a fixed order, on which the rounding of the results depends: the first eight values by
// repeated addition, then whole blocks by adding eight deltas to the block before. With n = 19,
// two blocks give 16 values and the tail gives 3.
void CPURangeFloat::fill(float* out, int n, float start, float delta) {
    const int m = n / 8 * 8;
    if (m > 0) {
        float lane[8];
        lane[0] = start;
        for (int k = 1; k < 8; ++k) lane[k] = lane[k - 1] + delta;
        __m256 block = _mm256_loadu_ps(lane);
        const __m256 step = _mm256_set1_ps(delta * 8.0f);
        _mm256_storeu_ps(out, block);
        for (int i = 8; i < m; i += 8) {
            block = _mm256_add_ps(block, step);
            _mm256_storeu_ps(out + i, block);
        }
    }
    if (m < n) {
        // The tail restarts from start + m * delta instead of the last lane, so it does not
        // inherit the rounding error of the blocks. For n below 8, m is 0 and it begins at start
        // itself.
        float value = std::fma(delta, float(m), start);
        out[m] = value;
        for (int i = m + 1; i < n; ++i) {
            value += delta;
            out[i] = value;
        }
    }
}

ErrorCode CPURangeFloat::onExecute(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    const int n = outputs[0]->dimensions() > 0 ? outputs[0]->length(0) : 1;
    fill(outputs[0]->host<float>(), n, inputs[0]->host<float>()[0], inputs[2]->host<float>()[0]);
    return ERROR_NONE;
}

ErrorCode CPURandomUniform::onExecute(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    const RandomUniformParam* param = mOp->param_as_RandomUniformParam();
    const float low = param->low(), high = param->high();
    const float range = high - low;
    const int n = outputs[0]->elementSize();
    float* out = outputs[0]->host<float>();
    // The largest float below 1. Big generator values round up when converted to float, so
    // 0xFFFFFFFF would otherwise scale to exactly 1.
    const float below1 = std::nextafter(1.0f, 0.0f);
    // Maps u to low + u * range: for low -1, high 1 and u 0.25 the result is -0.5.
    auto write = [&](int i, float u) { out[i] = std::fma(std::min(u, below1), range, low); };
    // Seeds only choose the generator; its state always starts from 1, so runs repeat.
    if ((param->seed() | param->seed2()) != 0) {
        std::mt19937 generator(1);
        for (int i = 0; i < n; ++i) write(i, float(generator()) * 0x1p-32f);
    } else {
        std::minstd_rand0 generator(1);
        // This generator's smallest value is 1, so one is subtracted to let u start at 0.
        for (int i = 0; i < n; ++i) write(i, float(generator() - 1) * 0x1p-31f);
    }
    return ERROR_NONE;
}

ErrorCode CPULinSpace::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    const float s = inputs[0]->host<float>()[0];
    const float e = inputs[1]->host<float>()[0];
    const int n = inputs[2]->host<int32_t>()[0];
    // No room for start and stop: nothing is written.
    if (n <= 0 || outputs[0]->elementSize() < n) return ERROR_NONE;
    float* out = outputs[0]->host<float>();
    out[0] = s;
    if (n == 1) return ERROR_NONE;
    // Stored directly, so the last value is exactly the given end and carries no rounding from the
    // step.
    out[n - 1] = e;
    // n is at least 2 here, so the divisor is not zero. From 0 to 1 with n = 5 the step is 0.25.
    const float step = (e - s) / float(n - 1);
    // Each value comes from its index, not from its neighbour, so errors do not add up.
    for (int i = 1; i < n - 1; ++i) out[i] = std::fma(float(i), step, s);
    return ERROR_NONE;
}

// Reserves one mask of rows x cols, shared by all matrices of the batch. Releasing it at once lets
// executions resized later reuse the memory, so its content holds only within one run and must be
// rebuilt in each.
ErrorCode CPUMatrixBandPart::onResize(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    const Tensor* x = inputs[0];
    const int rank = x->dimensions();
    if (rank < 2) return ERROR_SHAPE;
    const int area = x->length(rank - 2) * x->length(rank - 1);
    mMask.reset(Tensor::createDevice({1, area}, halide_type_of<float>(), Tensor::CAFFE_C4));
    if (!backend()->onAcquireBuffer(mMask.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    backend()->onReleaseBuffer(mMask.get(), Backend::DYNAMIC);
    return ERROR_NONE;
}

ErrorCode CPUMatrixBandPart::onExecute(const std::vector<Tensor*>& inputs,
                                       const std::vector<Tensor*>& outputs) {
    const Tensor* x = inputs[0];
    const int rank = x->dimensions();
    const int rows = x->length(rank - 2), cols = x->length(rank - 1);
    const int lower = inputs[1]->host<int32_t>()[0];
    const int upper = inputs[2]->host<int32_t>()[0];
    float* mask = mMask->host<float>();
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // A negative bound keeps that whole side of the diagonal. With lower 1 and upper 0, a
            // 3 x 3 matrix keeps the main diagonal and the one below it; (2, 0) and (0, 1) are
            // zeroed.
            const bool inside = (lower < 0 || i - j <= lower) && (upper < 0 || j - i <= upper);
            mask[i * cols + j] = inside ? 1.0f : 0.0f;
        }
    }
    // Leading dimensions only count matrices; a plain rank 2 input leaves this at 1.
    int matrices = 1;
    for (int d = 0; d < rank - 2; ++d) matrices *= x->length(d);
    const std::size_t area = std::size_t(rows) * cols;
    const float* src = x->host<float>();
    float* dst = outputs[0]->host<float>();
    for (int m = 0; m < matrices; ++m) {
        TarnMatrixProd(dst + m * area, src + m * area, mask, area, 0, 0, 0, 1);
    }
    return ERROR_NONE;
}

namespace {

// Chooses the execution by the type of the start value. Three inputs are required because the
// delta is read from inputs[2].
class CPURangeCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        if (inputs.size() < 3 || outputs.empty()) return nullptr;
        switch (inputs[0]->getType().code) {
            case halide_type_int:
                return new CPURangeInt(backend);
            case halide_type_float:
                return new CPURangeFloat(backend);
            default:
                return nullptr;
        }
    }
};

class CPURandomUniformCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        // Checked here because onExecute uses the parameter without a test.
        if (op->param_as_RandomUniformParam() == nullptr || outputs.empty()) {
            TARN_PRINT("CpuRandomUniform: no RandomUniform parameter\n");
            return nullptr;
        }
        return new CPURandomUniform(backend, op);
    }
};

// Serves executions that need nothing but the backend; both users read inputs 0 to 2, hence the
// minimum of three.
template <typename T>
class PlainCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        if (inputs.size() < 3 || outputs.empty()) return nullptr;
        return new T(backend);
    }
};

}  // namespace

bool registerCPUGeneratorCreators() {
    // The backend is given the addresses of these objects, so they are static and outlive the
    // call.
    static const CPURangeCreator range;
    static const CPURandomUniformCreator random;
    static const PlainCreator<CPULinSpace> linSpace;
    static const PlainCreator<CPUMatrixBandPart> band;
    bool ok = CPUBackend::addCreator(OpType_Range, &range);
    // The call stands before "&& ok" so that every creator is still registered when an earlier one
    // fails.
    ok = CPUBackend::addCreator(OpType_RandomUniform, &random) && ok;
    ok = CPUBackend::addCreator(OpType_LinSpace, &linSpace) && ok;
    return CPUBackend::addCreator(OpType_MatrixBandPart, &band) && ok;
}

}  // namespace Tarn
