/*
 * Holds three element-selecting operators that run on the calling thread and handle their data as
 * 32-bit words. They share Count, which turns a tensor's byte size into elements and bounds their
 * loops. The select has an AVX2 path with a scalar loop behind it, while the other two are scalar
 * and cope with results whose length depends on the data.
 */
#include "tarn/backend/cpu/cpu_selection.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Bits are rounded up to whole bytes, so a 1-bit type counts as one byte per element; 40 bytes of
// a 32-bit type give 10.
int Count(const Tensor* t) { return t->size() / ((t->getType().bits + 7) / 8); }

// Tests two half-open ranges of equal length, so ranges that merely touch do not overlap.
bool Overlaps(const void* a, const void* b, std::size_t bytes) {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

}  // namespace

// Moves bit patterns without arithmetic, so 32-bit values of other types pass through unchanged.
// Either operand may be a single element that serves every position.
ErrorCode CPUSelect::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    const int n = Count(outputs[0]);
    const int nx = Count(inputs[1]), ny = Count(inputs[2]);
    // Operands that are neither one element nor as long as the output would be read past.
    if (Count(inputs[0]) < n || (nx != 1 && nx < n) || (ny != 1 && ny < n)) return ERROR_SHAPE;
    const int32_t* condition = inputs[0]->host<int32_t>();
    const int32_t* x = inputs[1]->host<int32_t>();
    const int32_t* y = inputs[2]->host<int32_t>();
    int32_t* out = outputs[0]->host<int32_t>();
    int i = 0;
    const std::size_t bytes = std::size_t(n) * sizeof(int32_t);
    // Eight elements are loaded before any is stored, so an output overlapping x or y could give
    // other results than the element-by-element loop. Such cases, and fewer than 8 elements, are
    // left to the scalar loop.
    if (n >= 8 && !Overlaps(out, x, bytes) && !Overlaps(out, y, bytes)) {
        const __m256i zero = _mm256_setzero_si256();
        for (; i + 8 <= n; i += 8) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(condition + i));
            const __m256i xv = nx == 1
                                   ? _mm256_set1_epi32(x[0])
                                   : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
            const __m256i yv = ny == 1
                                   ? _mm256_set1_epi32(y[0])
                                   : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
            // Lanes whose condition is 0 take y.
            const __m256i pickY = _mm256_cmpeq_epi32(c, zero);
            // The comparison sets all bits of a matching lane, so the bytewise blend takes or
            // leaves each 32-bit lane whole.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_blendv_epi8(xv, yv, pickY));
        }
    }
    // Finishes the tail, or does all the work if the vector path was skipped. Any non-zero
    // condition takes x, negative ones included.
    for (; i < n; ++i) out[i] = condition[i] != 0 ? x[nx == 1 ? 0 : i] : y[ny == 1 ? 0 : i];
    return ERROR_NONE;
}

ErrorCode CPUWhere::onExecute(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const int n = Count(input);
    const int d = input->dimensions();
    const int32_t* values = input->host<int32_t>();
    std::vector<int32_t> hits;
    for (int i = 0; i < n; ++i) {
        // Only positive values count as hits; a negative one is no hit here, though it would be
        // true for the select.
        if (values[i] > 0) hits.push_back(i);
    }
    int32_t* out = outputs[0]->host<int32_t>();
    const int capacity = Count(outputs[0]);
    // Shape inference may have sized more rows than there are hits: those rows read as zeros.
    if (capacity > 0) std::memset(out, 0, std::size_t(capacity) * sizeof(int32_t));
    // A tensor without dimensions has no coordinates and yields no rows, which also avoids
    // dividing by 0. Hits beyond the output's capacity are dropped.
    const std::size_t rows = d > 0 ? std::min<std::size_t>(hits.size(), capacity / d) : 0;
    for (std::size_t k = 0; k < rows; ++k) {
        // Peels the flat index into coordinates, outermost first. For shape {2, 3} with strides 3
        // and 1, hit 5 gives 5 / 3 = 1 with remainder 2, then 2 / 1 = 2: row (1, 2).
        int32_t f = hits[k];
        for (int j = 0; j < d; ++j) {
            const int s = input->stride(j);
            // A zero stride cannot divide, so this coordinate takes the remaining index and f
            // carries on unchanged.
            if (s == 0) {
                out[k * d + j] = f;
            } else {
                out[k * d + j] = f / s;
                f %= s;
            }
        }
    }
    return ERROR_NONE;
}

// Scans all of b for each element of a until a match, so the cost grows with na * nb. Order and
// duplicates of a survive: {1, 1, 3} without {3} gives {1, 1}.
ErrorCode CPUSetDiff1D::onExecute(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    const Tensor* a = inputs[0];
    const Tensor* b = inputs[1];
    if (a->getType().code != halide_type_int || b->getType().code != halide_type_int) {
        return ERROR_UNSUPPORTED;
    }
    const int na = Count(a), nb = Count(b);
    const int32_t* av = a->host<int32_t>();
    const int32_t* bv = b->host<int32_t>();
    int32_t* out = outputs[0]->host<int32_t>();
    const int capacity = Count(outputs[0]);
    int written = 0;
    for (int i = 0; i < na; ++i) {
        bool found = false;
        for (int j = 0; j < nb && !found; ++j) found = av[i] == bv[j];
        if (found) continue;
        if (written >= capacity) return ERROR_SHAPE;  // an output too small for the result
        out[written++] = av[i];
    }
    // The length of the result is known only after the scan, so the output's first dimension is
    // set to it here.
    outputs[0]->setLength(0, written);
    return ERROR_NONE;
}

namespace {

// Serves operators that need nothing from the op description; operands are not checked at
// creation.
template <typename T>
class SimpleCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        return new T(backend);
    }
};

}  // namespace

bool registerCPUSelectionCreators() {
    static const SimpleCreator<CPUSelect> select;
    static const SimpleCreator<CPUWhere> where;
    static const SimpleCreator<CPUSetDiff1D> setDiff;
    // Each result is stored before they are combined, so a failed registration does not keep the
    // following ones from being tried.
    const bool a = CPUBackend::addCreator(OpType_Select, &select);
    const bool b = CPUBackend::addCreator(OpType_Where, &where);
    const bool c = CPUBackend::addCreator(OpType_SetDiff1D, &setDiff);
    return a && b && c;
}

}  // namespace Tarn
