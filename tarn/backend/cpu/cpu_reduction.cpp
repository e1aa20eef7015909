/*
 * Collapses one axis of a 32-bit float or int tensor. The creator picks a subclass from the op's
 * operation and element type. At run time the base class views the shape as outside x n x inside,
 * with n the reduced axis, and hands the raw buffers to the subclass's float or int hook, or
 * writes the identity when n is 0. The hooks mostly delegate to the shared loops below. Float sums
 * and means are split over the runtime's threads; the other reductions run on the calling thread.
 */
#include "tarn/backend/cpu/cpu_reduction.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

ErrorCode CPUReduction::onResize(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    // A negative axis is refused rather than counted from the end. onExecute relies on this check
    // when it indexes the shape with mAxis.
    if (mAxis < 0 || mAxis >= inputs[0]->dimensions()) return ERROR_UNSUPPORTED;
    return ERROR_NONE;
}

ErrorCode CPUReduction::onExecute(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    // Shape [2, 3, 4] reduced on axis 1 gives outside = 2, n = 3 and inside = 4, so 8 results.
    // With no dimension before or after the axis the matching product stays 1.
    int outside = 1, inside = 1;
    for (int i = 0; i < mAxis; ++i) outside *= input->length(i);
    for (int i = mAxis + 1; i < input->dimensions(); ++i) inside *= input->length(i);
    const int n = input->length(mAxis);
    const int count = outside * inside;
    const uint8_t code = input->getType().code;
    if (code == halide_type_float) {
        float* dst = outputs[0]->host<float>();
        // The hooks read the first slice or divide by n without checking, so an empty axis must
        // not reach them. The output still has count elements to fill in that case.
        if (n > 0) {
            onReduceFloat(input->host<float>(), dst, inside, outside, n);
        } else {
            std::fill(dst, dst + count, identityFloat());
        }
    } else if (code == halide_type_int) {
        int32_t* dst = outputs[0]->host<int32_t>();
        if (n > 0) {
            onReduceInt(input->host<int32_t>(), dst, inside, outside, n);
        } else {
            std::fill(dst, dst + count, identityInt());
        }
    }
    return ERROR_NONE;
}

namespace {

// Plain loops over o, i, k: `step(accumulator, value)` folded from `start`.
template <typename T, typename Step>
void Fold(const T* source, T* destination, int inside, int outside, int n, T start, Step step) {
    for (int o = 0; o < outside; ++o) {
        for (int i = 0; i < inside; ++i) {
            T value = start;
            for (int k = 0; k < n; ++k) {
                // With n = 3 and inside = 4, the element o = 1, k = 2, i = 1 lies at (1 * 3 + 2) *
                // 4 + 1 = 21. The cast widens o before multiplying, so the index is computed as
                // std::size_t.
                value = step(value, source[(std::size_t(o) * n + k) * inside + i]);
            }
            destination[std::size_t(o) * inside + i] = value;
        }
    }
}

// Signed overflow is undefined in C++, so the addition is done unsigned, where it wraps modulo
// 2^32: 2147483647 + 1 gives -2147483648.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Wraps in the same way: 65536 * 65536 is 2^32, which leaves 0.
int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Float sum of every outer index's slices, split over the runtime's threads; `scaled` multiplies
// each result by the float 1/n, as the mean does.
void SumFloat(Backend* backend, const float* source, float* destination, int inside, int outside,
              int n, bool scaled) {
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend)->runtime();
    const int threads = runtime->threadCount();
    const float inverse = 1.0f / float(n);
    // Thread t takes the outer indices t, t + threads, t + 2 * threads and so on. No two threads
    // share an outer index, so they write disjoint parts of the destination and need no lock. The
    // lambda refers to locals of this frame, so it must not run after the function has returned.
    ThreadPool::enqueue({[&](int t) {
                             for (int o = t; o < outside; o += threads) {
                                 const float* src = source + std::size_t(o) * n * inside;
                                 float* dst = destination + std::size_t(o) * inside;
                                 // When inside is a multiple of four, whole slices are added into
                                 // the destination. Otherwise each column is summed by itself,
                                 // stepping inside elements from one value to the next.
                                 if (inside % 4 == 0) {
                                     // The first slice serves as the starting value, so the loop
                                     // begins at k = 1. This needs n to be at least 1.
                                     std::memcpy(dst, src, std::size_t(inside) * sizeof(float));
                                     for (int k = 1; k < n; ++k) {
                                         TarnMatrixAdd(dst, dst, src + std::size_t(k) * inside,
                                                       inside, 0, 0, 0, 1);
                                     }
                                 } else {
                                     for (int i = 0; i < inside; ++i) {
                                         float sum = 0.0f;
                                         for (int k = 0; k < n; ++k)
                                             sum += src[std::size_t(k) * inside + i];
                                         dst[i] = sum;
                                     }
                                 }
                                 // Multiplying by the rounded inverse can differ in the last bit
                                 // from dividing by n, for example when n is 3. Changing it to a
                                 // division would change results slightly.
                                 if (scaled) {
                                     for (int i = 0; i < inside; ++i) dst[i] *= inverse;
                                 }
                             }
                         },
                         threads},
                        runtime->workIndex());
}

// Maximum (or minimum) along the axis; contiguous runs go eight values a step through the
// four-lane kernel.
template <bool kMax>
void ExtremeFloat(const float* source, float* destination, int inside, int outside, int n) {
    // The comparison is strict, so on a tie the current value stays.
    auto better = [](float candidate, float current) {
        return kMax ? candidate > current : candidate < current;
    };
    for (int o = 0; o < outside; ++o) {
        const float* src = source + std::size_t(o) * n * inside;
        if (inside == 1) {
            // A run of 19 values gives two blocks: 16 values go through the kernel, and the loop
            // after it handles the last 3. Below 8 values only that loop runs.
            const int blocks = n / 8;
            float value = src[0];
            if (blocks > 0) {
                // The lanes start from a member of the run, so a starting value still left in a
                // lane cannot beat the true extreme. Starting from 0 would give a wrong maximum
                // for an all-negative run.
                float lanes[4] = {src[0], src[0], src[0], src[0]};
                if (kMax) {
                    TarnReduceMaxC4(src, lanes, blocks);
                } else {
                    TarnReduceMinC4(src, lanes, blocks);
                }
                for (float lane : lanes) {
                    if (better(lane, value)) value = lane;
                }
            }
            for (int k = blocks * 8; k < n; ++k) {
                if (better(src[k], value)) value = src[k];
            }
            destination[o] = value;
            continue;
        }
        // With inside above 1 the values of one result lie inside elements apart, so each column
        // is scanned with that stride.
        for (int i = 0; i < inside; ++i) {
            float value = src[i];
            for (int k = 1; k < n; ++k) {
                const float v = src[std::size_t(k) * inside + i];
                if (better(v, value)) value = v;
            }
            destination[std::size_t(o) * inside + i] = value;
        }
    }
}

template <bool kMax>
void ExtremeInt(const int32_t* source, int32_t* destination, int inside, int outside, int n) {
    for (int o = 0; o < outside; ++o) {
        for (int i = 0; i < inside; ++i) {
            // The pointer already includes the column i, so the scan below adds only multiples of
            // inside. Reading src[0] as the starting value relies on n being at least 1.
            const int32_t* src = source + std::size_t(o) * n * inside + i;
            int32_t value = src[0];
            for (int k = 1; k < n; ++k) {
                const int32_t v = src[std::size_t(k) * inside];
                value = kMax ? std::max(value, v) : std::min(value, v);
            }
            destination[std::size_t(o) * inside + i] = value;
        }
    }
}

// Float sums go through the threaded helper, while integer sums fold serially and wrap on
// overflow.
class CPUSumReduce : public CPUReduction {
  public:
    using CPUReduction::CPUReduction;

  protected:
    void onReduceFloat(const float* s, float* d, int inside, int outside, int n) override {
        SumFloat(backend(), s, d, inside, outside, n, false);
    }
    void onReduceInt(const int32_t* s, int32_t* d, int inside, int outside, int n) override {
        Fold<int32_t>(s, d, inside, outside, n, 0, WrapAdd);
    }
    float identityFloat() const override { return 0.0f; }
    int32_t identityInt() const override { return 0; }
};

class CPUMeanReduce : public CPUReduction {
  public:
    using CPUReduction::CPUReduction;

  protected:
    void onReduceFloat(const float* s, float* d, int inside, int outside, int n) override {
        SumFloat(backend(), s, d, inside, outside, n, true);
    }
    void onReduceInt(const int32_t* s, int32_t* d, int inside, int outside, int n) override {
        Fold<int32_t>(s, d, inside, outside, n, 0, WrapAdd);
        // Integer division drops the fraction toward zero: a sum of -7 over n = 2 gives -3, not
        // -4.
        for (int j = 0; j < outside * inside; ++j) d[j] /= n;
    }
    // An empty mean is defined as 0 here instead of the NaN that 0 / 0 would produce.
    float identityFloat() const override { return 0.0f; }
    int32_t identityInt() const override { return 0; }
};

class CPUMaxReduce : public CPUReduction {
  public:
    using CPUReduction::CPUReduction;

  protected:
    void onReduceFloat(const float* s, float* d, int inside, int outside, int n) override {
        ExtremeFloat<true>(s, d, inside, outside, n);
    }
    void onReduceInt(const int32_t* s, int32_t* d, int inside, int outside, int n) override {
        ExtremeInt<true>(s, d, inside, outside, n);
    }
    // No float compares below negative infinity, so combining this result with another maximum
    // leaves the other unchanged.
    float identityFloat() const override { return -std::numeric_limits<float>::infinity(); }
    // Integers have no infinity, so the smallest int32 takes that role. It cannot be told apart
    // from a real maximum of the same value.
    int32_t identityInt() const override { return std::numeric_limits<int32_t>::min(); }
};

class CPUMinReduce : public CPUReduction {
  public:
    using CPUReduction::CPUReduction;

  protected:
    void onReduceFloat(const float* s, float* d, int inside, int outside, int n) override {
        ExtremeFloat<false>(s, d, inside, outside, n);
    }
    void onReduceInt(const int32_t* s, int32_t* d, int inside, int outside, int n) override {
        ExtremeInt<false>(s, d, inside, outside, n);
    }
    float identityFloat() const override { return std::numeric_limits<float>::infinity(); }
    int32_t identityInt() const override { return std::numeric_limits<int32_t>::max(); }
};

// Both element types fold serially from 1, the neutral value of multiplication. Integer products
// wrap, while float products follow ordinary float overflow to infinity.
class CPUProdReduce : public CPUReduction {
  public:
    using CPUReduction::CPUReduction;

  protected:
    void onReduceFloat(const float* s, float* d, int inside, int outside, int n) override {
        Fold<float>(s, d, inside, outside, n, 1.0f, [](float a, float b) { return a * b; });
    }
    void onReduceInt(const int32_t* s, int32_t* d, int inside, int outside, int n) override {
        Fold<int32_t>(s, d, inside, outside, n, 1, WrapMul);
    }
    float identityFloat() const override { return 1.0f; }
    int32_t identityInt() const override { return 1; }
};

// Any and all are int32 only: the creator refuses them on float input.
class CPUAnyReduce : public CPUReduction {
  public:
    using CPUReduction::CPUReduction;

  protected:
    void onReduceFloat(const float*, float*, int, int, int) override {}
    void onReduceInt(const int32_t* s, int32_t* d, int inside, int outside, int n) override {
        Fold<int32_t>(s, d, inside, outside, n, 0,
                      [](int32_t a, int32_t b) { return int32_t(a != 0 || b > 0); });
    }
    float identityFloat() const override { return 0.0f; }
    int32_t identityInt() const override { return 0; }
};

// The result is normalised to 0 or 1: the values 3 and -1 give 1, while 3 and 0 give 0. An empty
// axis gives 1, since no element contradicts the condition.
class CPUAllReduce : public CPUReduction {
  public:
    using CPUReduction::CPUReduction;

  protected:
    void onReduceFloat(const float*, float*, int, int, int) override {}
    void onReduceInt(const int32_t* s, int32_t* d, int inside, int outside, int n) override {
        Fold<int32_t>(s, d, inside, outside, n, 1,
                      [](int32_t a, int32_t b) { return int32_t(a != 0 && b != 0); });
    }
    float identityFloat() const override { return 1.0f; }
    int32_t identityInt() const override { return 1; }
};

class CPUReductionCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const ReductionParam* param = op->param_as_ReductionParam();
        if (param == nullptr || param->axes() == nullptr || param->axes()->size() == 0 ||
            inputs.empty() || outputs.empty()) {
            TARN_PRINT("CpuReduction: no Reduction parameter or axis\n");
            return nullptr;
        }
        const halide_type_t type = inputs[0]->getType();
        const bool isFloat = type.code == halide_type_float;
        // The hooks work on raw float and int32_t pointers, so any other width or type code has to
        // be refused here. onExecute looks only at the type code and never checks the width again.
        if (type.bits != 32 || (type.code != halide_type_int && !isFloat)) return nullptr;
        // Only the first axis is used; a list with more entries is not rejected.
        const int axis = param->axes()->Get(0);
        switch (param->operation()) {
            case ReductionType_Sum:
                return new CPUSumReduce(backend, axis);
            case ReductionType_Mean:
                return new CPUMeanReduce(backend, axis);
            case ReductionType_Maximum:
                return new CPUMaxReduce(backend, axis);
            case ReductionType_Minimum:
                return new CPUMinReduce(backend, axis);
            case ReductionType_Prod:
                return new CPUProdReduce(backend, axis);
            case ReductionType_Any:
            case ReductionType_All:
                if (isFloat) {
                    TARN_PRINT("CpuReduction: any and all take int32 input\n");
                    return nullptr;
                }
                // Both operations share the float check above, so they are told apart only after
                // it.
                if (param->operation() == ReductionType_Any) return new CPUAnyReduce(backend, axis);
                return new CPUAllReduce(backend, axis);
            default:
                return nullptr;
        }
    }
};

}  // namespace

bool registerCPUReductionCreator() {
    // The static object outlives the call, which keeps the registered pointer valid.
    static const CPUReductionCreator creator;
    return CPUBackend::addCreator(OpType_Reduction, &creator);
}

}  // namespace Tarn
