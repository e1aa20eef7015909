/*
 * Normalises each run of the innermost dimensions with its own mean and variance, then applies a
 * scale and a shift per position. The constructor copies both parameter arrays into static
 * buffers, resize splits the input shape into a number of runs and a run length, and execution
 * calls the vector kernel once per run with the same scale and shift. Resize has to come before
 * execution, which relies on the two sizes it sets. When a buffer cannot be had in construction,
 * the valid flag is cleared and both resize and execution return an out-of-memory error.
 */
#include "tarn/backend/cpu/cpu_layer_norm.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Folds the upper half onto the lower, then pairs, then the last two lanes. For lanes 1 to 8 this
// gives 6, 8, 10, 12, then 16 and 20, then 36.
float HorizontalSum(__m256 v) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// The hardware reciprocal square root estimate refined by one Newton step.
float ReciprocalSqrt(float v) {
    const float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
    // Newton's step e * (3 - v * e * e) / 2 with the signs turned round. For v = 4 and an estimate
    // of 0.499 it gives about 0.499997.
    return -0.5f * e * (e * v * e - 3.0f);
}

}  // namespace

// Three passes: the mean, the squared deviations, then the output. x and y may be the same array,
// because both statistics are complete before the first store and each value is read before its
// place is written. gamma and beta must each hold size values.
void CPULayerNorm::normalise(const float* x, float* y, int size, float epsilon, const float* gamma,
                             const float* beta) {
    const float inverse = 1.0f / float(size);
    // The part handled eight at a time: a size of 19 gives 16, and the last three values go
    // through the scalar loops.
    const int blocked = size / 8 * 8;
    __m256 acc = _mm256_setzero_ps();
    for (int j = 0; j < blocked; j += 8) acc = _mm256_add_ps(acc, _mm256_loadu_ps(x + j));
    float sum = HorizontalSum(acc);
    for (int j = blocked; j < size; ++j) sum += x[j];
    const float mean = sum * inverse;

    const __m256 meanV = _mm256_set1_ps(mean);
    acc = _mm256_setzero_ps();
    for (int j = 0; j < blocked; j += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(x + j), meanV);
        acc = _mm256_fmadd_ps(d, d, acc);
    }
    float squares = HorizontalSum(acc);
    for (int j = blocked; j < size; ++j) {
        const float d = x[j] - mean;
        squares = std::fma(d, d, squares);
    }
    // The variance divides by size, not size - 1, and epsilon is added under the root. For x = {1,
    // 3} the mean is 2, the squares sum to 2 and the variance is 1 before epsilon.
    const float r = ReciprocalSqrt(std::fma(inverse, squares, epsilon));

    const __m256 rV = _mm256_set1_ps(r);
    for (int j = 0; j < blocked; j += 8) {
        const __m256 d = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(x + j), meanV), rV);
        _mm256_storeu_ps(y + j,
                         _mm256_fmadd_ps(d, _mm256_loadu_ps(gamma + j), _mm256_loadu_ps(beta + j)));
    }
    for (int j = blocked; j < size; ++j) y[j] = std::fma((x[j] - mean) * r, gamma[j], beta[j]);
}

// Sums run strictly from left to right here, while the vector form keeps eight partial sums, so
// the two can differ in the last bits.
void CPULayerNorm::normaliseScalar(const float* x, float* y, int size, float epsilon,
                                   const float* gamma, const float* beta) {
    const float inverse = 1.0f / float(size);
    float sum = 0.0f;
    for (int j = 0; j < size; ++j) sum += x[j];
    const float mean = sum * inverse;
    float squares = 0.0f;
    for (int j = 0; j < size; ++j) {
        const float d = x[j] - mean;
        squares = std::fma(d, d, squares);
    }
    const float r = ReciprocalSqrt(std::fma(inverse, squares, epsilon));
    for (int j = 0; j < size; ++j) y[j] = std::fma((x[j] - mean) * r, gamma[j], beta[j]);
}

CPULayerNorm::CPULayerNorm(const Op* op, Backend* backend) : Execution(backend) {
    const LayerNormParam* param = op->param_as_LayerNormParam();
    // An absent axis list is an empty one: every element is then its own run.
    if (param->axis() != nullptr) mAxis.assign(param->axis()->begin(), param->axis()->end());
    mEpsilon = param->epsilon();
    const int n = int(param->gamma()->size());
    const int betaCount = int(param->beta()->size());
    if (betaCount != n) TARN_PRINT("Size of gamma and beta are not match in CPULayerNorm.\n");
    // Both tensors take gamma's length; a shorter beta limits the runs that may be normalised.
    mParamSize = std::min(n, betaCount);

    mGamma.reset(Tensor::createDevice({n}, halide_type_of<float>(), Tensor::CAFFE));
    // The held flags tell the destructor which buffers to give back, so an early return from here
    // leaves nothing to release for beta.
    mGammaHeld = backend->onAcquireBuffer(mGamma.get(), Backend::STATIC);
    if (!mGammaHeld) {
        TARN_PRINT("Out of memory when gamma is acquired in CPULayerNorm.\n");
        mValid = false;
        return;
    }
    if (n > 0) std::memcpy(mGamma->host<float>(), param->gamma()->data(), n * sizeof(float));

    mBeta.reset(Tensor::createDevice({n}, halide_type_of<float>(), Tensor::CAFFE));
    mBetaHeld = backend->onAcquireBuffer(mBeta.get(), Backend::STATIC);
    if (!mBetaHeld) {
        TARN_PRINT("Out of memory when beta is acquired in CPULayerNorm.\n");
        mValid = false;
        return;
    }
    if (n > 0) {
        float* beta = mBeta->host<float>();
        // Zeroes come first so that the places past a shorter beta hold defined values.
        std::memset(beta, 0, n * sizeof(float));
        std::memcpy(beta, param->beta()->data(), std::min(n, betaCount) * sizeof(float));
    }
}

CPULayerNorm::~CPULayerNorm() {
    if (mGammaHeld) backend()->onReleaseBuffer(mGamma.get(), Backend::STATIC);
    if (mBetaHeld) backend()->onReleaseBuffer(mBeta.get(), Backend::STATIC);
}

ErrorCode CPULayerNorm::onResize(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    mInnerSize = 1;
    mOuterSize = 1;
    if (!mValid) return ERROR_NO_MEMORY;
    const int rank = inputs[0]->dimensions();
    const int k = int(mAxis.size());
    if (k > rank) return kBadValue;
    // Only the number of axes matters here, not their values. A {2, 3, 4} input with one axis
    // gives 6 runs of 4, and with two axes 2 runs of 12.
    for (int i = 0; i < rank - k; ++i) mOuterSize *= inputs[0]->length(i);
    for (int i = rank - k; i < rank; ++i) mInnerSize *= inputs[0]->length(i);
    // The kernel reads one gamma and one beta per position of a run, so a longer run would read
    // past them. With no runs at all nothing is read, and the shape passes.
    if (mInnerSize > mParamSize && mOuterSize > 0) return kBadValue;
    return ERROR_NONE;
}

ErrorCode CPULayerNorm::onExecute(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    if (!mValid) return ERROR_NO_MEMORY;
    const float* x = inputs[0]->host<float>();
    float* y = outputs[0]->host<float>();
    const float* gamma = mGamma->host<float>();
    const float* beta = mBeta->host<float>();
    for (int o = 0; o < mOuterSize; ++o) {
        // Widened before multiplying, so a large tensor does not overflow int.
        const std::size_t offset = std::size_t(o) * mInnerSize;
        normalise(x + offset, y + offset, mInnerSize, mEpsilon, gamma, beta);
    }
    return ERROR_NONE;
}

namespace {

class CPULayerNormCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const LayerNormParam* param = op->param_as_LayerNormParam();
        // The constructor dereferences gamma and beta without a check of its own, so their absence
        // has to be caught here.
        if (param == nullptr || param->gamma() == nullptr || param->beta() == nullptr ||
            inputs.empty() || outputs.empty()) {
            TARN_PRINT("CpuLayerNorm: no LayerNorm parameter, gamma or beta\n");
            return nullptr;
        }
        return new CPULayerNorm(op, backend);
    }
};

}  // namespace

bool registerCPULayerNormCreator() {
    static const CPULayerNormCreator creator;
    return CPUBackend::addCreator(OpType_LayerNorm, &creator);
}

}  // namespace Tarn
