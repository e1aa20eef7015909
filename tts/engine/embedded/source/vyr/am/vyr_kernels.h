// The runtime's compute kernels. They fix every summation order, fused multiply-add and rounding,
// so network outputs are defined bit for bit. Weight matrices are K x N (one column per output
// unit), inputs K x T (one column per frame), outputs N x T, and every product accumulates into
// an output that the caller has prepared. Shapes are the caller's obligation.
//
// namespace kavu holds the AVX2 kernels; kavu::scalar holds plain versions with the same
// arithmetic, element by element, where a reader starts and which tests compare against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

// The kernels, one X(return type, name, parameters) row each.
#define KAVU_KERNEL_LIST(X)                                                                     \
    X(void, AddMatMul,                                                                          \
      (vyrFloatRuntimeMatrix & out, const vyrFloatRuntimeMatrix& w,                             \
       const vyrFloatRuntimeMatrix& x))                                                         \
    X(void, ScaleAddMatMul,                                                                     \
      (vyrFloatRuntimeMatrix & out, const vyrFloatRuntimeMatrix& w,                             \
       const vyrFloatRuntimeMatrix& x, float beta))                                             \
    X(void, DotColumns4,                                                                        \
      (const float* w, const float* x, size_t x_stride, float* cells, size_t len))              \
    X(void, AddMatMulFloat16,                                                                   \
      (vyrFloatRuntimeMatrix & out, const vyrFloat16RuntimeMatrix& w,                           \
       const vyrFloat16RuntimeMatrix& x))                                                       \
    X(void, AddMatMulFloat8,                                                                    \
      (vyrFloatRuntimeMatrix & out, const vyrFloat8RuntimeMatrix& w,                            \
       const vyrFloat8RuntimeMatrix& x))                                                        \
    X(void, AddScaledIntRow, (float* y, const int32_t* x, size_t n, float s))                   \
    X(void, DotUint8, (const uint8_t* a, const uint8_t* b, int32_t* cell, size_t n))            \
    X(void, QuantizeFrom, (vyrFloat8RuntimeMatrix & q, const vyrFloatRuntimeMatrix& x))         \
    X(void, QuantizeRowFloat16,                                                                 \
      (int16_t * out, const float* in, size_t n, int16_t levels, float inverse))                \
    X(void, DequantizeFloat16, (vyrFloatRuntimeMatrix & out, const vyrFloat16RuntimeMatrix& m)) \
    X(void, DequantizeFloat8, (vyrFloatRuntimeMatrix & out, const vyrFloat8RuntimeMatrix& m))   \
    X(void, MulElementsRow, (float* y, const float* a, const float* b, size_t n, float beta))   \
    X(void, MulElements,                                                                        \
      (vyrFloatRuntimeMatrix & out, const vyrFloatRuntimeMatrix& a,                             \
       const vyrFloatRuntimeMatrix& b))                                                         \
    X(void, AddMulElements,                                                                     \
      (vyrFloatRuntimeMatrix & out, const vyrFloatRuntimeMatrix& a,                             \
       const vyrFloatRuntimeMatrix& b))                                                         \
    X(void, AddMulElementsFloat16,                                                              \
      (vyrFloatRuntimeMatrix & out, const vyrFloat16RuntimeMatrix& a,                           \
       const vyrFloat16RuntimeMatrix& b))                                                       \
    X(void, AddMulElementsFloat8,                                                               \
      (vyrFloatRuntimeMatrix & out, const vyrFloat8RuntimeMatrix& a,                            \
       const vyrFloat8RuntimeMatrix& b))                                                        \
    X(void, ApplyTanh, (vyrFloatRuntimeMatrix & m))                                             \
    X(void, ApplySigmoid, (vyrFloatRuntimeMatrix & m))                                          \
    X(void, ApplyReLU, (vyrFloatRuntimeMatrix & m))                                             \
    X(void, ApplySoftmax, (vyrFloatRuntimeMatrix & m))                                          \
    X(void, AddBias, (vyrFloatRuntimeMatrix & out, const vyrFloatRuntimeMatrix& bias))          \
    X(size_t, CopyRingToMatrix,                                                                 \
      (const vyrFloatRuntimeMatrix& ring, size_t n, vyrFloatRuntimeMatrix& out))

#define KAVU_DECLARE_KERNEL(ret, name, params) ret name params;
#define KAVU_KERNEL_POINTER(ret, name, params) ret(*name) params;

namespace kavu {

// The clamp of the tanh and sigmoid arguments: expf stays finite below it.
inline constexpr float kExpArgumentLimit = 88.72200775146484375f;

KAVU_KERNEL_LIST(KAVU_DECLARE_KERNEL)

namespace scalar {
KAVU_KERNEL_LIST(KAVU_DECLARE_KERNEL)
}  // namespace scalar

// One set of kernels: the evaluator and the layers call through it, so that a network can be run
// on the plain kernels and compared with its run on the AVX2 ones.
struct vyrKernelSet {
    KAVU_KERNEL_LIST(KAVU_KERNEL_POINTER)
};

const vyrKernelSet& VectorKernels();
const vyrKernelSet& ScalarKernels();

}  // namespace kavu

#undef KAVU_DECLARE_KERNEL
#undef KAVU_KERNEL_POINTER
