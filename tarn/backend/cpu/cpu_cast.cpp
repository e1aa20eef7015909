/*
 * Converts tensors between element types in two separate ways. For the Cast op, the creator maps
 * the requested type and the input's type to an execution: a byte copy, or a template that pairs a
 * one-element converter with an eight-lane AVX2 block. Both halves of a pair must agree bit for
 * bit, because the buffers' addresses and length decide which elements each one handles. The
 * quantising path is stateless: castTensor copies equal types and otherwise passes the source's
 * scale, zero and limits to quantCast.
 */
#include "tarn/backend/cpu/cpu_cast.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "tarn/backend/cpu/compute/int8_convert.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Derives the count from the byte size, so a 24-byte float buffer holds 6 elements. An empty
// tensor or a type of zero width gives 0, which also keeps the division defined.
int ElementsInBuffer(const Tensor* tensor) {
    const int bytes = tensor->getType().bytes();
    const int size = tensor->size();
    return bytes > 0 && size > 0 ? size / bytes : 0;
}

// The Cast op's copy member: the whole buffer, when both sides hold the same bytes.
class CastCopy : public Execution {
  public:
    using Execution::Execution;
    // The creator compares element types only, so the byte sizes are checked here before anything
    // is written.
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        const int size = inputs[0]->size();
        if (size != outputs[0]->size()) {
            // The Cast op reports buffers of different sizes as code 10.
            return ERROR_MODEL_RELEASED;
        }
        if (size > 0) {
            std::memcpy(outputs[0]->buffer().host, inputs[0]->buffer().host, size);
        }
        return ERROR_NONE;
    }
};

// Eight elements per step through `Block` when the two ranges cannot overlap, the rest one at a
// time through `Convert`; both give the same bits for every input.
template <typename Source, typename Destination, Destination (*Convert)(Source),
          void (*Block)(const Source*, Destination*)>
class CastElements : public Execution {
  public:
    using Execution::Execution;
    // The count comes from the input alone, so the output must have room for as many elements.
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        const int count = ElementsInBuffer(inputs[0]);
        const auto* in = inputs[0]->host<Source>();
        auto* out = outputs[0]->host<Destination>();
        const auto inBegin = reinterpret_cast<uintptr_t>(in);
        const auto outBegin = reinterpret_cast<uintptr_t>(out);
        // A block reads eight inputs before it writes eight outputs, which could differ from
        // element order if the ranges overlapped. Ranges that only touch count as apart; an
        // in-place cast does not and takes the scalar loop. The count is never negative, so the
        // unsigned products cannot wrap from a sign.
        const bool apart = inBegin + count * sizeof(Source) <= outBegin ||
                           outBegin + count * sizeof(Destination) <= inBegin;
        int i = 0;
        if (apart) {
            // With 19 elements, blocks cover 0 to 15 and the loop below does 16 to 18; a block
            // never starts with fewer than eight left.
            for (; i + 8 <= count; i += 8) {
                Block(in + i, out + i);
            }
        }
        for (; i < count; ++i) {
            out[i] = Convert(in[i]);
        }
        return ERROR_NONE;
    }
};

// The low byte of a 32-bit value, as the 8-bit casts keep it.
template <typename T>
T LowByte(int32_t value) {
    // Wraps instead of saturating: 300 is 0x12c and keeps 0x2c, which is 44, and -1 becomes 255 as
    // uint8_t.
    return static_cast<T>(static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xffu));
}

// Tests the raw 32 bits without converting them, so a float 0.5 counts as true instead of
// truncating to 0 first.
int32_t WordToBool(uint32_t word) { return word != 0 ? 1 : 0; }
// Truncation toward zero; NaN and values outside the int32 range give its most negative value,
// as the vector conversion does.
int32_t FloatToInt32(float x) { return truncateToInt32(x); }
// Integers beyond 2^24 in magnitude may not fit a float exactly and are rounded.
float Int32ToFloat(int32_t x) { return static_cast<float>(x); }
int32_t Uint8ToInt32(uint8_t x) { return x; }
int32_t Int8ToInt32(int8_t x) { return x; }
float Uint8ToFloat(uint8_t x) { return x; }
float Int8ToFloat(int8_t x) { return x; }
// The float is truncated first and wrapped second: 300.7 becomes 300, then 44. NaN becomes the
// most negative int32, whose low byte is 0.
int8_t FloatToInt8(float x) { return LowByte<int8_t>(truncateToInt32(x)); }
uint8_t FloatToUint8(float x) { return LowByte<uint8_t>(truncateToInt32(x)); }
uint8_t Int32ToUint8(int32_t x) { return LowByte<uint8_t>(x); }

__m256i LoadWords(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
// Reads exactly eight bytes, so a block of 8-bit elements never touches memory past its own input.
__m128i LoadBytes(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
void StoreWords(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// The low byte of each of eight 32-bit lanes.
void StoreLowBytes(void* p, __m256i v) {
    // The byte shuffle works within each 128-bit half, so the same indices appear twice. They
    // gather bytes 0, 4, 8 and 12 of a half into its lowest four bytes, and -1 clears the others.
    const __m256i pick =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i picked = _mm256_shuffle_epi8(v, pick);
    // Joins the four bytes of the lower half with the four of the upper half, in lane order, and
    // writes just eight bytes. A saturating pack would not do here: it would turn 300 into 127 or
    // 255 where LowByte gives 44.
    _mm_storel_epi64(
        static_cast<__m128i*>(p),
        _mm_unpacklo_epi32(_mm256_castsi256_si128(picked), _mm256_extracti128_si256(picked, 1)));
}

void WordToBool8(const uint32_t* in, int32_t* out) {
    // The comparison gives all ones in lanes equal to zero. Inverting that mask and keeping bit 0
    // gives 0 for input 0 and 1 for input 5.
    const __m256i zero = _mm256_cmpeq_epi32(LoadWords(in), _mm256_setzero_si256());
    StoreWords(out, _mm256_andnot_si256(zero, _mm256_set1_epi32(1)));
}
void FloatToInt32x8(const float* in, int32_t* out) {
    StoreWords(out, _mm256_cvttps_epi32(_mm256_loadu_ps(in)));
}
void Int32ToFloat8(const int32_t* in, float* out) {
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(LoadWords(in)));
}
// Zero extension turns byte 0xff into 255; the signed version below extends the sign and gives -1.
void Uint8ToInt32x8(const uint8_t* in, int32_t* out) {
    StoreWords(out, _mm256_cvtepu8_epi32(LoadBytes(in)));
}
void Int8ToInt32x8(const int8_t* in, int32_t* out) {
    StoreWords(out, _mm256_cvtepi8_epi32(LoadBytes(in)));
}
// Bytes are widened to int32 before the float conversion, and every 8-bit value is exact as a
// float.
void Uint8ToFloat8(const uint8_t* in, float* out) {
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(LoadBytes(in))));
}
void Int8ToFloat8(const int8_t* in, float* out) {
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(LoadBytes(in))));
}
void FloatToInt8x8(const float* in, int8_t* out) {
    StoreLowBytes(out, _mm256_cvttps_epi32(_mm256_loadu_ps(in)));
}
void FloatToUint8x8(const float* in, uint8_t* out) {
    StoreLowBytes(out, _mm256_cvttps_epi32(_mm256_loadu_ps(in)));
}
void Int32ToUint8x8(const int32_t* in, uint8_t* out) { StoreLowBytes(out, LoadWords(in)); }

class CPUCastCreator : public CPUBackend::Creator {
  public:
    // Chooses by the parameter's target type and the input's actual type; the output's type
    // matters only for detecting a plain copy. Returns null when there is no parameter, a tensor
    // is lacking or no pair matches.
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const CastParam* param = op->param_as_CastParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return nullptr;
        }
        int target = param->dstType();
        // Float64 targets are produced as float32.
        if (target == DataType_Float64) {
            target = DataType_Float32;
        }
        const halide_type_t inputType = inputs[0]->getType();
        const bool sameType = inputType == outputs[0]->getType();
        // Int64 and boolean results are held as int32. A four-byte input cast to boolean must be
        // normalised even when both types match, so that 7 becomes 1; a copy would keep the 7.
        // Int64 needs no such step and copies equal types.
        if (target == DataType_Int64 || target == DataType_Bool) {
            if (inputType.bytes() == 4) {
                if (target == DataType_Bool) {
                    return new CastElements<uint32_t, int32_t, WordToBool, WordToBool8>(backend);
                }
                if (sameType) {
                    return new CastCopy(backend);
                }
            } else if (sameType) {
                return new CastCopy(backend);
            }
            // What remains is an ordinary conversion to int32, such as a float input with an Int64
            // target, which gets truncated.
            target = DataType_Int32;
        } else if (sameType) {
            return new CastCopy(backend);
        }
        Execution* execution = nullptr;
        if (target == DataType_Int32) {
            if (inputType == halide_type_of<float>()) {
                execution = new CastElements<float, int32_t, FloatToInt32, FloatToInt32x8>(backend);
            } else if (inputType == halide_type_of<uint8_t>()) {
                execution =
                    new CastElements<uint8_t, int32_t, Uint8ToInt32, Uint8ToInt32x8>(backend);
            } else if (inputType == halide_type_of<int8_t>()) {
                execution = new CastElements<int8_t, int32_t, Int8ToInt32, Int8ToInt32x8>(backend);
            }
        } else if (target == DataType_Float32) {
            if (inputType == halide_type_of<int32_t>()) {
                execution = new CastElements<int32_t, float, Int32ToFloat, Int32ToFloat8>(backend);
            } else if (inputType == halide_type_of<int8_t>()) {
                execution = new CastElements<int8_t, float, Int8ToFloat, Int8ToFloat8>(backend);
            } else if (inputType == halide_type_of<uint8_t>()) {
                execution = new CastElements<uint8_t, float, Uint8ToFloat, Uint8ToFloat8>(backend);
            }
        } else if (target == DataType_Int8) {
            if (inputType == halide_type_of<float>()) {
                execution = new CastElements<float, int8_t, FloatToInt8, FloatToInt8x8>(backend);
            }
        } else if (target == DataType_UInt8) {
            if (inputType == halide_type_of<float>()) {
                execution = new CastElements<float, uint8_t, FloatToUint8, FloatToUint8x8>(backend);
            } else if (inputType == halide_type_of<int32_t>()) {
                execution =
                    new CastElements<int32_t, uint8_t, Int32ToUint8, Int32ToUint8x8>(backend);
            }
        }
        // Prints the type codes from the parameter, not the rewritten target, so a failed Float64
        // request shows its own code.
        if (execution == nullptr) {
            TARN_PRINT("Don't support cast form %d to %d\n", static_cast<int>(param->srcType()),
                       static_cast<int>(param->dstType()));
        }
        return execution;
    }
};

}  // namespace

// The kernels work on groups of four, so whole quads go first and up to three leftovers follow.
// With scale 0.5 and zero 3, the float 1.25 scales to 2.5, rounds to 3 and is stored as 6, if the
// limits allow it.
ErrorCode CPUCast::quantCast(const void* source, void* destination, halide_type_t sourceType,
                             halide_type_t destinationType, int count, float scale, float zero,
                             float min, float max) {
    // A negative count becomes 0 here; converted straight to size_t it would be huge.
    const std::size_t n = count > 0 ? count : 0;
    const std::size_t quads = n / 4;
    if (sourceType == halide_type_of<float>() && destinationType == halide_type_of<int8_t>()) {
        // A zero scale gives a zero factor instead of infinity, so finite inputs land on the zero
        // point before clamping.
        const float reciprocal = scale == 0.0f ? 0.0f : 1.0f / scale;
        const float scales[4] = {reciprocal, reciprocal, reciprocal, reciprocal};
        // Limits and zero point lose their fractions toward zero: a minimum of -127.9 acts as
        // -127.
        const int64_t lower = truncateToInt32(min);
        const int64_t upper = truncateToInt32(max);
        const int32_t zeroPoint = truncateToInt32(zero);
        const auto* in = static_cast<const float*>(source);
        auto* out = static_cast<int8_t*>(destination);
        TarnFloatToInt8(in, out, quads, scales, lower, upper, zeroPoint);
        // The tail as one more quad of a scratch copy, so that it takes the kernel's own rule.
        const std::size_t done = quads * 4;
        if (done < n) {
            // The kernel handles four values at once, so the scratch arrays absorb the padding and
            // only the real codes are copied back. For 10 elements, two quads are done and two
            // codes come from here.
            float tail[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            int8_t codes[4];
            std::memcpy(tail, in + done, (n - done) * sizeof(float));
            TarnFloatToInt8(tail, codes, 1, scales, lower, upper, zeroPoint);
            std::memcpy(out + done, codes, n - done);
        }
        return ERROR_NONE;
    }
    if (sourceType == halide_type_of<int8_t>() && destinationType == halide_type_of<float>()) {
        const float scales[4] = {scale, scale, scale, scale};
        const auto* in = static_cast<const int8_t*>(source);
        auto* out = static_cast<float*>(destination);
        TarnInt8ToFloat(out, in, scales, quads, truncateToInt32(zero));
        // Handles the last one to three codes: with zero 3 and scale 0.5, code 10 becomes 3.5.
        for (std::size_t i = quads * 4; i < n; ++i) {
            out[i] = (static_cast<float>(in[i]) - zero) * scale;
        }
        return ERROR_NONE;
    }
    TARN_PRINT("Don't support cast type\n");
    return ERROR_UNSUPPORTED;
}

// The destination is const only as an object; its buffer is written. It must hold at least as many
// elements as the source, since sizes and counts are taken from the source.
ErrorCode CPUCast::castTensor(const Tensor* source, const Tensor* destination) {
    if (source->getType() == destination->getType()) {
        const int size = source->size();
        if (size > 0) {
            std::memcpy(destination->buffer().host, source->buffer().host, size);
        }
        return ERROR_NONE;
    }
    // Both directions read the attributes of the source, so an int8 destination's own attributes
    // have no effect.
    const auto& quant = source->describe()->quantInfo;
    if (quant == nullptr) {
        TARN_PRINT("No quant info for Cast\n");
        return ERROR_BAD_FORMAT;
    }
    const ErrorCode code =
        quantCast(source->buffer().host, destination->buffer().host, source->getType(),
                  destination->getType(), ElementsInBuffer(source), quant->scale, quant->zero,
                  quant->min, quant->max);
    if (code != ERROR_NONE) {
        TARN_PRINT("Error in CPUCast\n");
    }
    return code;
}

void registerCPUCastCreator() {
    // Static, because the backend is handed its address and the object has to outlive this call.
    static CPUCastCreator creator;
    CPUBackend::addCreator(OpType_Cast, &creator);
}

}  // namespace Tarn
