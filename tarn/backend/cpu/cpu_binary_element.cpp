/*
 * Computes binary operations element by element for float32 and int32 tensors, with broadcasting,
 * using AVX2 and FMA instructions where an operation has a vector form. Each operation is a small
 * struct with a scalar and a vector formula, and one table ties operation codes to these structs
 * for both types. A call goes from the public function through a switch built from that table to
 * Run and ElementKernel, which chooses among three linear paths and a six-dimensional walk. The
 * support queries take the same route with null tensors, so the table alone decides what is
 * supported. Nothing is kept between calls.
 */
#include "tarn/backend/cpu/cpu_binary_element.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor.h"

namespace Tarn {
namespace {

using Float8 = __m256;
using Int8 = __m256i;

// The load and store helpers use unaligned instructions, because rows may begin at any element
// offset. Overloading on the element type lets the templates below serve float and int32 with the
// same text.
inline Float8 Load(const float* p) { return _mm256_loadu_ps(p); }
inline Int8 Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Int8*>(p)); }
inline Float8 Broadcast(float v) { return _mm256_set1_ps(v); }
inline Int8 Broadcast(int32_t v) { return _mm256_set1_epi32(v); }
inline void Store(float* p, Float8 v) { _mm256_storeu_ps(p, v); }
inline void Store(int32_t* p, Int8 v) { _mm256_storeu_si256(reinterpret_cast<Int8*>(p), v); }

inline Int8 One8() { return _mm256_set1_epi32(1); }
// A comparison mask as int32 1 or 0.
inline Int8 Truth(Float8 mask) { return _mm256_and_si256(_mm256_castps_si256(mask), One8()); }
// Comparison instructions set every bit of a true lane, which reads as -1 in an int32; the mask
// reduces that to 1.
inline Int8 Truth(Int8 mask) { return _mm256_and_si256(mask, One8()); }
// The inverse of Truth: a lane of -1 becomes 0 and a lane of 0 becomes 1. AVX2 compares integers
// only for equal and greater, so >=, <= and != are built as the negation of one of these.
inline Int8 Untruth(Int8 mask) { return _mm256_andnot_si256(mask, One8()); }

// Wrapping int32 arithmetic, as the vector instructions do.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
// Signed overflow is undefined in C++, so the sum is formed in uint32_t: 2147483647 + 1 gives
// -2147483648, as the vector lanes do.
inline int32_t AddWrap(int32_t x, int32_t y) { return Wrap(uint32_t(x) + uint32_t(y)); }
inline int32_t SubWrap(int32_t x, int32_t y) { return Wrap(uint32_t(x) - uint32_t(y)); }
inline int32_t MulWrap(int32_t x, int32_t y) { return Wrap(uint32_t(x) * uint32_t(y)); }

// Truncating division without a trap: a zero divisor gives 0, the most negative value by -1
// gives itself.
inline int32_t DivideInt(int32_t x, int32_t y) {
    if (y == 0) return 0;
    // Negation replaces the division because -2147483648 / -1 does not fit an int32 and raises a
    // trap on x86.
    if (y == -1) return SubWrap(0, x);
    return x / y;
}
// Rounds towards minus infinity, with the same results as DivideInt for divisors 0 and -1.
inline int32_t FloorDivideInt(int32_t x, int32_t y) {
    if (y == 0) return 0;
    if (y == -1) return SubWrap(0, x);
    int32_t q = x / y;
    // C++ division truncates, so an inexact quotient of operands with different signs is one too
    // high: -7 / 2 gives -3 with remainder -1, and is lowered to -4.
    if (x % y != 0 && ((x < 0) != (y < 0))) --q;
    return q;
}
// The floored remainder, with the sign of y.
inline int32_t FloorModInt(int32_t x, int32_t y) {
    // Any value leaves remainder 0 with divisor -1, and computing it with % would trap for the
    // most negative x. A zero divisor gives 0 by convention here.
    if (y == 0 || y == -1) return 0;
    int32_t r = x % y;
    // For -7 and 2 the remainder -1 becomes 1; for 7 and -2 the remainder 1 becomes -1.
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    return r;
}

// One operation: the per-element formula `one`, and, where it vectorises, `vector` over eight
// lanes with the same result bits.
#define TARN_FLOAT_OP(Name, Out, Vectorised, oneBody, vectorBody) \
    struct Name {                                                 \
        using In = float;                                         \
        using Result = Out;                                       \
        static constexpr bool kVector = Vectorised;               \
        static Out one(float x, float y) { oneBody }              \
        static auto vector(Float8 x, Float8 y) { vectorBody }     \
    };
// In both macros an operation marked as not vectorised still needs a vector body that compiles, so
// it returns x as a filler. Contiguous discards the calls to it when kVector is false.
#define TARN_INT_OP(Name, Vectorised, oneBody, vectorBody)   \
    struct Name {                                            \
        using In = int32_t;                                  \
        using Result = int32_t;                              \
        static constexpr bool kVector = Vectorised;          \
        static int32_t one(int32_t x, int32_t y) { oneBody } \
        static auto vector(Int8 x, Int8 y) { vectorBody }    \
    };

// The scalar and vector forms must agree on NaN and signed zero too, since one row can use both.
// FMin and FMax therefore spell out the comparison: like the instructions, they return y when
// either operand is NaN or both are zero, which std::min and std::max would not. The ordered
// comparisons are false for NaN, while the unordered not-equal is true, as in C++. Comparisons
// write int32 results, so their output tensor must hold int32.
TARN_FLOAT_OP(FAdd, float, true, return x + y;, return _mm256_add_ps(x, y);)
TARN_FLOAT_OP(FSub, float, true, return x - y;, return _mm256_sub_ps(x, y);)
TARN_FLOAT_OP(FMul, float, true, return x * y;, return _mm256_mul_ps(x, y);)
TARN_FLOAT_OP(FPow, float, false, return std::pow(x, y);, return x;)
TARN_FLOAT_OP(FDiv, float, true, return x / y;, return _mm256_div_ps(x, y);)
TARN_FLOAT_OP(FMin, float, true, return x < y ? x : y;, return _mm256_min_ps(x, y);)
TARN_FLOAT_OP(FMax, float, true, return x > y ? x : y;, return _mm256_max_ps(x, y);)
TARN_FLOAT_OP(FGreater, int32_t, true, return x > y;
              , return Truth(_mm256_cmp_ps(x, y, _CMP_GT_OQ));)
TARN_FLOAT_OP(FGreaterEqual, int32_t, true, return x >= y;
              , return Truth(_mm256_cmp_ps(x, y, _CMP_GE_OQ));)
TARN_FLOAT_OP(FLess, int32_t, true, return x < y;, return Truth(_mm256_cmp_ps(x, y, _CMP_LT_OQ));)
TARN_FLOAT_OP(FFloorDiv, float, true, return std::floor(x / y);
              , return _mm256_floor_ps(_mm256_div_ps(x, y));)
TARN_FLOAT_OP(FSquaredDifference, float, true, const float d = x - y; return d * d;
              , const Float8 d = _mm256_sub_ps(x, y); return _mm256_mul_ps(d, d);)
TARN_FLOAT_OP(FEqual, int32_t, true, return x == y;, return Truth(_mm256_cmp_ps(x, y, _CMP_EQ_OQ));)
TARN_FLOAT_OP(FLessEqual, int32_t, true, return x <= y;
              , return Truth(_mm256_cmp_ps(x, y, _CMP_LE_OQ));)
// x - floor(x / y) * y with one rounding for the product and the difference.
TARN_FLOAT_OP(FFloorMod, float, true, return std::fma(-std::floor(x / y), y, x);
              , return _mm256_fnmadd_ps(_mm256_floor_ps(_mm256_div_ps(x, y)), y, x);)
TARN_FLOAT_OP(FMinusQuotient, float, true, return x - x / y;
              , return _mm256_sub_ps(x, _mm256_div_ps(x, y));)
// The quadrant-aware arctangent of (x, y).
TARN_FLOAT_OP(FAtan2, float, false, return std::atan2(x, y);, return x;)
TARN_FLOAT_OP(FNotEqual, int32_t, true, return x != y;
              , return Truth(_mm256_cmp_ps(x, y, _CMP_NEQ_UQ));)

TARN_INT_OP(IAdd, true, return AddWrap(x, y);, return _mm256_add_epi32(x, y);)
TARN_INT_OP(ISub, true, return SubWrap(x, y);, return _mm256_sub_epi32(x, y);)
TARN_INT_OP(IMul, true, return MulWrap(x, y);, return _mm256_mullo_epi32(x, y);)
TARN_INT_OP(IDiv, false, return DivideInt(x, y);, return x;)
TARN_INT_OP(IMin, true, return std::min(x, y);, return _mm256_min_epi32(x, y);)
TARN_INT_OP(IMax, true, return std::max(x, y);, return _mm256_max_epi32(x, y);)
TARN_INT_OP(IGreater, true, return x > y;, return Truth(_mm256_cmpgt_epi32(x, y));)
TARN_INT_OP(IGreaterEqual, true, return x >= y;, return Untruth(_mm256_cmpgt_epi32(y, x));)
TARN_INT_OP(ILess, true, return x < y;, return Truth(_mm256_cmpgt_epi32(y, x));)
TARN_INT_OP(IFloorDiv, false, return FloorDivideInt(x, y);, return x;)
TARN_INT_OP(ISquaredDifference, true, const int32_t d = SubWrap(x, y); return MulWrap(d, d);
            , const Int8 d = _mm256_sub_epi32(x, y); return _mm256_mullo_epi32(d, d);)
TARN_INT_OP(IEqual, true, return x == y;, return Truth(_mm256_cmpeq_epi32(x, y));)
TARN_INT_OP(ILessEqual, true, return x <= y;, return Untruth(_mm256_cmpgt_epi32(x, y));)
TARN_INT_OP(IFloorMod, false, return FloorModInt(x, y);, return x;)
// x minus its truncated quotient by y; 0 for a zero divisor, as the divisions give.
TARN_INT_OP(IMinusQuotient, false, return y == 0 ? 0 : SubWrap(x, DivideInt(x, y));, return x;)
TARN_INT_OP(ILogicalOr, true, return x != 0 || y != 0;
            , return Untruth(_mm256_cmpeq_epi32(_mm256_or_si256(x, y), _mm256_setzero_si256()));)
TARN_INT_OP(INotEqual, true, return x != y;, return Untruth(_mm256_cmpeq_epi32(x, y));)

#undef TARN_FLOAT_OP
#undef TARN_INT_OP

// Paths 1 to 3, and dense rows of path 4: eight lanes a step, the rest one by one. A step of 0
// repeats that operand's single element; at most one of the two steps is 0.
template <typename Op>
void Contiguous(const typename Op::In* x, int xStep, const typename Op::In* y, int yStep,
                typename Op::Result* out, int count, bool plain) {
    // Shared by the vector and scalar loops, so the scalar loop continues where the vectors
    // stopped. For 19 elements, two vector steps cover 0 to 15 and the scalar loop does 16 to 18.
    int i = 0;
    if constexpr (Op::kVector) {
        // `plain` skips the vector loops and leaves the whole count to the scalar formula.
        if (!plain) {
            // The repeated operand is broadcast once, as loading eight lanes from it would read
            // past its single element.
            if (xStep == 0) {
                const auto vx = Broadcast(x[0]);
                for (; i + 8 <= count; i += 8) Store(out + i, Op::vector(vx, Load(y + i)));
            } else if (yStep == 0) {
                const auto vy = Broadcast(y[0]);
                for (; i + 8 <= count; i += 8) Store(out + i, Op::vector(Load(x + i), vy));
            } else {
                for (; i + 8 <= count; i += 8) Store(out + i, Op::vector(Load(x + i), Load(y + i)));
            }
        }
    }
    // A step of 0 keeps the index at 0. Operations without a vector form do all their elements
    // here, and a count of 0 does nothing.
    for (; i < count; ++i) out[i] = Op::one(x[i * xStep], y[i * yStep]);
}

// Compares each extent, because equal element counts are not enough: [2, 3] and [3, 2] both hold 6
// elements but do not pair up in linear order.
bool SameShape(const Tensor* a, const Tensor* b) {
    if (a->dimensions() != b->dimensions()) return false;
    for (int i = 0; i < a->dimensions(); ++i) {
        if (a->length(i) != b->length(i)) return false;
    }
    return true;
}

// Tries four paths in order: a single-element first operand, a single-element second operand,
// equal shapes, and a general broadcast walk. The first three treat the data as one linear run,
// and their counts are cut to the output's.
template <typename Op>
void ElementKernel(const Tensor* input0, const Tensor* input1, Tensor* output, bool plain) {
    using In = typename Op::In;
    using Out = typename Op::Result;
    const In* x = input0->host<In>();
    const In* y = input1->host<In>();
    Out* out = output->host<Out>();
    const int count0 = binaryElementCount(input0);
    const int count1 = binaryElementCount(input1);
    // Never past the output, whatever shapes reached here.
    const int countOut = binaryElementCount(output);
    // Two single elements also come this way: x has step 0, y has step 1 and the count is 1, so
    // the two steps are not both 0.
    if (count0 == 1) {
        Contiguous<Op>(x, 0, y, 1, out, std::min(count1, countOut), plain);
        return;
    }
    if (count1 == 1) {
        Contiguous<Op>(x, 1, y, 0, out, std::min(count0, countOut), plain);
        return;
    }
    if (SameShape(input0, input1)) {
        Contiguous<Op>(x, 1, y, 1, out, std::min(count0, countOut), plain);
        return;
    }
    // The extents, followed by the strides of the output and both inputs. An input stride of 0
    // repeats that input along the dimension.
    int d[6], so[6], sx[6], sy[6];
    OpCommonUtils::broastCastComputeDim(d, so, sx, sy, input0, input1, output);
    // The walk below handles a row before it checks any outer index, so an empty dimension has to
    // be caught here.
    for (int j = 0; j < 6; ++j) {
        if (d[j] <= 0) return;
    }
    // Every output element is written once, so the order is free: the innermost loop runs over
    // the output's last dimension, an odometer over the ones before it.
    const int inner = std::max(1, std::min(output->dimensions(), 6)) - 1;
    // A dense innermost row, with each input dense or repeated along it, runs the vector loops.
    const bool contiguous = so[inner] == 1 && (sx[inner] == 0 || sx[inner] == 1) &&
                            (sy[inner] == 0 || sy[inner] == 1) && (sx[inner] | sy[inner]) != 0;
    // The counters of the outer dimensions, and with them the element offsets of the current row
    // in the output, x and y. The offsets are 64-bit so that stride products do not overflow an
    // int.
    int index[6] = {0, 0, 0, 0, 0, 0};
    int64_t o = 0, a = 0, b = 0;
    for (;;) {
        // When both inputs repeat along the row, both steps are 0, which Contiguous does not
        // accept, so such rows take the loop with explicit strides.
        if (contiguous) {
            Contiguous<Op>(x + a, sx[inner], y + b, sy[inner], out + o, d[inner], plain);
        } else {
            for (int i = 0; i < d[inner]; ++i) {
                out[o + int64_t(i) * so[inner]] =
                    Op::one(x[a + int64_t(i) * sx[inner]], y[b + int64_t(i) * sy[inner]]);
            }
        }
        // Moves to the next row, starting with the dimension just before the innermost one. With
        // extents 2, 3, 4 and output strides 12, 4, 1, the rows start at 0, 4 and 8; the next step
        // reaches 12 with index[1] at 3, so the offset goes back to 0, and dimension 0 then adds
        // 12.
        int k = inner - 1;
        for (; k >= 0; --k) {
            o += so[k];
            a += sx[k];
            b += sy[k];
            if (++index[k] < d[k]) break;
            // Takes back all the steps made along this dimension before carrying into the one
            // before it.
            o -= int64_t(so[k]) * d[k];
            a -= int64_t(sx[k]) * d[k];
            b -= int64_t(sy[k]) * d[k];
            index[k] = 0;
        }
        // The carry has passed the outermost dimension, so all rows are done. With a single
        // dimension k starts at -1 and the walk ends after one row.
        if (k < 0) return;
    }
}

}  // namespace
}  // namespace Tarn

namespace Tarn {

// Divides the tensor's size by the element width in bytes, rounded up from bits: 96 bytes of
// 32-bit elements give 24. An empty tensor or a type of zero width gives 0, which also avoids a
// division by zero.
int binaryElementCount(const Tensor* tensor) {
    const int width = (tensor->getType().bits + 7) / 8;
    const int size = tensor->size();
    return width > 0 && size > 0 ? size / width : 0;
}

// X(code, float operation or void, int32 operation or void)
#define TARN_BINARY_OPERATIONS(X)                                       \
    X(kBinaryAdd, FAdd, IAdd)                                           \
    X(kBinarySubtract, FSub, ISub)                                      \
    X(kBinaryMultiply, FMul, IMul)                                      \
    X(kBinaryPow, FPow, void)                                           \
    X(kBinaryDivide, FDiv, IDiv)                                        \
    X(kBinaryMinimum, FMin, IMin)                                       \
    X(kBinaryMaximum, FMax, IMax)                                       \
    X(kBinaryGreater, FGreater, IGreater)                               \
    X(kBinaryGreaterEqual, FGreaterEqual, IGreaterEqual)                \
    X(kBinaryLess, FLess, ILess)                                        \
    X(kBinaryFloorDiv, FFloorDiv, IFloorDiv)                            \
    X(kBinarySquaredDifference, FSquaredDifference, ISquaredDifference) \
    X(kBinaryEqual, FEqual, IEqual)                                     \
    X(kBinaryLessEqual, FLessEqual, ILessEqual)                         \
    X(kBinaryFloorMod, FFloorMod, IFloorMod)                            \
    X(kBinaryMinusQuotient, FMinusQuotient, IMinusQuotient)             \
    X(kBinaryAtan2, FAtan2, void)                                       \
    X(kBinaryLogicalOr, void, ILogicalOr)                               \
    X(kBinaryNotEqual, FNotEqual, INotEqual)

namespace {

// Returns whether the operation exists for the element type. A null output makes it a pure query
// that touches no tensor.
template <typename Op>
bool Run(const Tensor* input0, const Tensor* input1, Tensor* output, bool plain) {
    // Resolved at compile time, since ElementKernel cannot be instantiated for void.
    if constexpr (std::is_void_v<Op>) {
        return false;
    } else {
        if (output != nullptr) ElementKernel<Op>(input0, input1, output, plain);
        return true;
    }
}

bool DispatchFloat32(int operation, const Tensor* input0, const Tensor* input1, Tensor* output,
                     bool plain) {
    switch (operation) {
// Each table row becomes one case that uses the float column and ignores the int32 one. A void
// entry reaches Run and yields false, the same answer as for an unknown code.
#define TARN_CASE(code, f, i) \
    case code:                \
        return Run<f>(input0, input1, output, plain);
        TARN_BINARY_OPERATIONS(TARN_CASE)
#undef TARN_CASE
        default:
            return false;
    }
}

bool DispatchInt32(int operation, const Tensor* input0, const Tensor* input1, Tensor* output,
                   bool plain) {
    switch (operation) {
// The same expansion with the int32 column, so kBinaryPow and kBinaryAtan2 yield false here.
#define TARN_CASE(code, f, i) \
    case code:                \
        return Run<i>(input0, input1, output, plain);
        TARN_BINARY_OPERATIONS(TARN_CASE)
#undef TARN_CASE
        default:
            return false;
    }
}

}  // namespace

bool binaryFloat32Supported(int operation) {
    // The null output stops Run before the kernel, so the null inputs are not read.
    return DispatchFloat32(operation, nullptr, nullptr, nullptr, false);
}

bool binaryInt32Supported(int operation) {
    return DispatchInt32(operation, nullptr, nullptr, nullptr, false);
}

void binaryElementKernelFloat32(int operation, const Tensor* input0, const Tensor* input1,
                                Tensor* output, bool plain) {
    // The result is dropped: for an unsupported operation the output stays unwritten, so callers
    // need to ask binaryFloat32Supported first.
    DispatchFloat32(operation, input0, input1, output, plain);
}

void binaryElementKernelInt32(int operation, const Tensor* input0, const Tensor* input1,
                              Tensor* output, bool plain) {
    // Also drops the result, so binaryInt32Supported has to be asked beforehand.
    DispatchInt32(operation, input0, input1, output, plain);
}

}  // namespace Tarn
