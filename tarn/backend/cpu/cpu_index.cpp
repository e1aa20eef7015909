/*
 * Expands indices into one-hot rows, splits flat indices into coordinates, and adds update slices
 * into an output at index tuples. Each execution works out its extents and strides from the
 * tensors at run time and compares them with the element counts before its main loop walks raw
 * host pointers. The one-hot and scatter loops hand whole runs of 32-bit elements to small AVX2
 * helpers that finish with a scalar tail. The creators check how many tensors an op has, so
 * onExecute indexes its inputs and outputs without checking again.
 */
#include "tarn/backend/cpu/cpu_index.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Accepts only single-lane float32 and int32, so callers may move elements as plain 32-bit words
// or split the work into just a float and an int case.
bool is32Bit(halide_type_t t) {
    return t.bits == 32 && t.lanes == 1 &&
           (t.code == halide_type_float || t.code == halide_type_int);
}

// out[k] = (indices[k] == j) ? on : off for k < count, eight at a time.
void oneHotRow(uint32_t* out, const int32_t* indices, int count, int32_t j, uint32_t on,
               uint32_t off) {
    int k = 0;
    const __m256i target = _mm256_set1_epi32(j);
    const __m256i onV = _mm256_set1_epi32(static_cast<int32_t>(on));
    const __m256i offV = _mm256_set1_epi32(static_cast<int32_t>(off));
    for (; k + 8 <= count; k += 8) {
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + k));
        const __m256i hit = _mm256_cmpeq_epi32(idx, target);
        // A compare fills a matching lane with ones and any other lane with zeros, so the bytewise
        // blend always picks a whole 32-bit value from one side.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_blendv_epi8(offV, onV, hit));
    }
    for (; k < count; ++k) out[k] = indices[k] == j ? on : off;
}

// dst[x] += src[x] for x < count, eight at a time; int32 sums wrap.
void addFloats(float* dst, const float* src, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        _mm256_storeu_ps(dst + x,
                         _mm256_add_ps(_mm256_loadu_ps(dst + x), _mm256_loadu_ps(src + x)));
    }
    for (; x < count; ++x) dst[x] += src[x];
}

void addInts(int32_t* dst, const int32_t* src, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        auto* d = reinterpret_cast<__m256i*>(dst + x);
        const auto* s = reinterpret_cast<const __m256i*>(src + x);
        _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), _mm256_loadu_si256(s)));
    }
    // The tail adds as unsigned because signed overflow is undefined in C++; this way it wraps
    // just as the vector lanes above do.
    for (; x < count; ++x) {
        dst[x] =
            static_cast<int32_t>(static_cast<uint32_t>(dst[x]) + static_cast<uint32_t>(src[x]));
    }
}

}  // namespace

// Views the output as [outer, depth, inner], where outer is the product of the index extents
// before the axis and inner the rest. For indices [2, 3], axis 1 and depth 4, outer is 2 and inner
// is 3, so the row for o = 1, j = 2 starts at (1 * 4 + 2) * 3 = 18. An index outside 0 to depth -
// 1 matches no j and leaves off values everywhere.
ErrorCode CPUOneHot::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    const Tensor* indices = inputs[0];
    Tensor* output = outputs[0];
    int axis = mAxis;
    // A negative axis counts from the end of the output, which has the depth dimension too: with a
    // three-dimensional output, -1 becomes 2 and the one-hot values lie innermost.
    if (axis < 0) axis += output->dimensions();
    int outer = 1;
    for (int i = 0; i < axis && i < indices->dimensions(); ++i) outer *= indices->length(i);
    if (!is32Bit(inputs[2]->getType())) return ERROR_UNSUPPORTED;
    if (inputs[1]->elementSize() < 1 || inputs[2]->elementSize() < 1 ||
        inputs[3]->elementSize() < 1) {
        return kSizeMismatch;
    }
    const int depth = inputs[1]->host<int32_t>()[0];
    // An empty result is a success. The test must come before the next line, which divides by
    // outer.
    if (outer <= 0 || depth <= 0) return ERROR_NONE;
    const int inner = indices->elementSize() / outer;
    if (output->elementSize() < int64_t{outer} * depth * inner) return kSizeMismatch;
    // The on and off values are read as bit patterns, so float and int32 outputs share one path
    // with no conversion.
    const uint32_t on = inputs[2]->host<uint32_t>()[0];
    const uint32_t off = inputs[3]->host<uint32_t>()[0];
    const int32_t* idx = indices->host<int32_t>();
    uint32_t* out = output->host<uint32_t>();
    for (int o = 0; o < outer; ++o) {
        for (int j = 0; j < depth; ++j) {
            oneHotRow(out + (std::size_t(o) * depth + j) * inner, idx + std::size_t(o) * inner,
                      inner, j, on, off);
        }
    }
    return ERROR_NONE;
}

// Divides each index by row-major strides, largest first, and passes the remainder on. With dims
// [3, 4] the strides are [4, 1], so index 7 gives 7 / 4 = 1 and then 3 / 1 = 3. The output holds
// all first coordinates, then all second ones, hence the j * n + i position.
ErrorCode CPUUnravelIndex::onExecute(const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    const Tensor* indices = inputs[0];
    const Tensor* dimsInput = inputs[1];
    const int d = dimsInput->dimensions() > 0 ? dimsInput->length(0) : 0;
    const int n = indices->elementSize();
    if (d <= 0 || dimsInput->elementSize() < d || outputs[0]->elementSize() < int64_t{d} * n) {
        return kSizeMismatch;
    }
    const int32_t* dims = dimsInput->host<int32_t>();
    // A zero extent has no coordinates; products past 64 bits mean a shape no index reaches.
    std::vector<int64_t> strides(d);
    int64_t stride = 1;
    // Runs from the last dimension back, storing each stride before multiplying in its own extent,
    // so the last stride is 1. Refusing a zero extent also keeps every stride usable as a divisor
    // below.
    for (int i = d - 1; i >= 0; --i) {
        strides[i] = stride;
        if (dims[i] == 0 || __builtin_mul_overflow(stride, int64_t{dims[i]}, &stride)) {
            return kSizeMismatch;
        }
    }
    const int32_t* idx = indices->host<int32_t>();
    int32_t* out = outputs[0]->host<int32_t>();
    for (int i = 0; i < n; ++i) {
        int64_t v = idx[i];
        for (int j = 0; j < d; ++j) {
            out[std::size_t(j) * n + i] = static_cast<int32_t>(v / strides[j]);
            if (j + 1 < d) v %= strides[j];
        }
    }
    return ERROR_NONE;
}

// Treats the last dimension of the indices as tuples of k coordinates that address the first k
// output dimensions. Slices add up, so tuples that repeat accumulate, and a tuple with a
// coordinate out of range is skipped without an error.
ErrorCode CPUScatterNd::onExecute(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    const Tensor* indices = inputs[0];
    const Tensor* updates = inputs[1];
    Tensor* output = outputs[0];
    // Places that no tuple reaches must read as zero, and the slices are added to what is there,
    // so the clearing has to come before the loop.
    if (output->size() > 0) std::memset(output->host<void>(), 0, output->size());
    const halide_type_t type = updates->getType();
    if (!is32Bit(type)) {
        TARN_PRINT("TODO, ScatterNd support data type: %d\n", static_cast<int>(type.code));
        return ERROR_UNSUPPORTED;
    }
    const int rank = indices->dimensions();
    const int k = rank > 0 ? indices->length(rank - 1) : 0;
    if (k <= 0 || k > output->dimensions()) return kSizeMismatch;
    const int total = output->elementSize();
    std::vector<int> stride(k);
    int64_t span = 1;
    for (int j = 0; j < k; ++j) {
        // A zero extent leaves no place for any tuple.
        if (output->length(j) <= 0) return kSizeMismatch;
        span *= output->length(j);
        // Number of elements that one step in dimension j skips. For an output of [4, 5], total is
        // 20 and the spans are 4 and 20, so the strides are 5 and 1.
        stride[j] = static_cast<int>(total / span);
    }
    const int tuples = indices->elementSize() / k;
    int64_t slice = 1;
    // The update dimensions after the tuple dimensions make up one slice. Indices [3, 1] with
    // updates [3, 5] give a slice of 5, and tuple (2) in a [4, 5] output then lands at offset 10.
    for (int i = rank - 1; i < updates->dimensions(); ++i) slice *= updates->length(i);
    // Every slice must fit in the place of one tuple, and every update must be there.
    if (slice > stride[k - 1] || updates->elementSize() < tuples * slice) return kSizeMismatch;

    const int32_t* idx = indices->host<int32_t>();
    for (int t = 0; t < tuples; ++t) {
        int64_t offset = 0;
        bool inside = true;
        // The loop stops at the first coordinate out of range. That coordinate is still added to
        // the offset, but the offset is then dropped by the check below.
        for (int j = 0; j < k && inside; ++j) {
            const int32_t c = idx[std::size_t(t) * k + j];
            inside = c >= 0 && c < output->length(j);
            offset += int64_t{c} * stride[j];
        }
        if (!inside) continue;
        const std::size_t from = std::size_t(t) * slice;
        if (type.code == halide_type_float) {
            addFloats(output->host<float>() + offset, updates->host<float>() + from, int(slice));
        } else {
            addInts(output->host<int32_t>() + offset, updates->host<int32_t>() + from, int(slice));
        }
    }
    return ERROR_NONE;
}

namespace {

// Checks for four inputs here because onExecute reads inputs 0 to 3 directly.
class CPUOneHotCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const OneHotParam* p = op->param_as_OneHotParam();
        if (p == nullptr || inputs.size() < 4 || outputs.empty()) {
            TARN_PRINT("OneHot needs its parameters and four inputs\n");
            return nullptr;
        }
        return new CPUOneHot(backend, p->axis());
    }
};

// Serves executions that take no op parameters and are built from the backend alone, with T chosen
// at registration.
template <typename T>
class TwoInputCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        if (inputs.size() < 2 || outputs.empty()) return nullptr;
        return new T(backend);
    }
};

// Creates nothing: it prints why and returns null for every Plugin op.
class CPUPluginCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        TARN_PRINT("Plugin is not supported. Please recompile with `TARN_WITH_PLUGIN` enabled.\n");
        return nullptr;
    }
};

}  // namespace

// The backend is given the creator's address, so the creator is static and outlives this call; the
// register functions below do the same.
bool registerCPUOneHotCreator() {
    static const CPUOneHotCreator creator;
    return CPUBackend::addCreator(OpType_OneHot, &creator);
}

bool registerCPUUnravelIndexCreator() {
    static const TwoInputCreator<CPUUnravelIndex> creator;
    return CPUBackend::addCreator(OpType_UnravelIndex, &creator);
}

bool registerCPUScatterNdCreator() {
    static const TwoInputCreator<CPUScatterNd> creator;
    return CPUBackend::addCreator(OpType_ScatterNd, &creator);
}

bool registerCPUPluginCreator() {
    static const CPUPluginCreator creator;
    return CPUBackend::addCreator(OpType_Plugin, &creator);
}

}  // namespace Tarn
