/*
 * Ranks positions rather than values: the row stays untouched while a comparator looks up the
 * values behind two positions. onExecute reads k from the second input, checks the output sizes,
 * then takes one of two paths. For k = 1 it queues a task per row that runs rowMaximum; for larger
 * k it calls findTopK, which keeps a heap of the best candidates and sorts it at the end of the
 * row.
 */
#include "tarn/backend/cpu/cpu_topkv2.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"

namespace Tarn {

namespace {

// Position a ranks before b when its value is greater, or when neither value is greater and a is
// the smaller position. A NaN ranks after every number, so that the order stays strict.
template <typename T>
struct RanksBefore {
    const T* row;
    bool operator()(int32_t a, int32_t b) const {
        const T va = row[a], vb = row[b];
        if constexpr (std::is_floating_point_v<T>) {
            const bool nanA = std::isnan(va), nanB = std::isnan(vb);
            // Two NaNs fall back to position order. With one NaN, a ranks first exactly when b is
            // the NaN. Plain comparisons would call a NaN equal to every number, which breaks the
            // ordering that the heap and sort algorithms require.
            if (nanA || nanB) return nanA == nanB ? a < b : nanB;
        }
        if (va > vb) return true;
        if (vb > va) return false;
        return a < b;
    }
};

// The row's maximum and its first position: the kernel over whole groups of four, then the rest.
template <typename T>
void rowMaximum(const T* row, int rowSize, T* value, int32_t* position) {
    // A row of 10 gives 2 groups: the kernel covers positions 0 to 7 and the loop below covers 8
    // and 9. The loop's strict comparison leaves the earlier position in place on a tie.
    const int groups = rowSize / 4;
    if constexpr (std::is_same_v<T, float>) {
        TarnArgMaxFloat(row, value, position, groups);
    } else {
        TarnArgMaxInt32(row, value, position, groups);
    }
    for (int i = groups * 4; i < rowSize; ++i) {
        if (row[i] > *value) {
            *value = row[i];
            *position = i;
        }
    }
}

bool isFloat32(halide_type_t t) { return t.code == halide_type_float && t.bits == 32; }
bool isInt32(halide_type_t t) { return t.code == halide_type_int && t.bits == 32; }

}  // namespace

// Keeps at most k + 1 positions: a heap of the best k, plus a spare slot at the back. Because the
// comparator means "ranks before", the heap's front is the worst of those kept, and one comparison
// rejects most weak candidates. With k = 2 and row 5, 1, 7, 6, the first three entries leave
// positions 0 and 2; then 6 beats 5, and the result is positions 2, 3 with values 7, 6.
template <typename T>
void findTopK(int rowSize, int rows, const T* data, int k, int32_t* positions, T* values) {
    // Widened first, since k + 1 would overflow an int at the largest k.
    const int64_t bound = int64_t{k} + 1;
    std::vector<int32_t> list;
    // Bounded by the row length, so a huge k does not reserve memory that the row can never fill.
    list.reserve(std::min<int64_t>(rowSize, k) + 1);
    for (int r = 0; r < rows; ++r) {
        const T* row = data + std::size_t(r) * rowSize;
        const RanksBefore<T> before{row};
        list.clear();
        bool heap = false;
        for (int32_t i = 0; i < rowSize; ++i) {
            if (!heap) {
                list.push_back(i);
                if (static_cast<int64_t>(list.size()) == bound) {
                    // The front of the heap is the candidate that ranks last.
                    std::make_heap(list.begin(), list.end(), before);
                    // Moves the worst of the k + 1 candidates to the back, which from here on is
                    // the spare slot outside the heap.
                    std::pop_heap(list.begin(), list.end(), before);
                    heap = true;
                }
            } else if (before(i, list.front())) {
                // The spare slot takes the newcomer, push_heap admits it as entry k + 1, and
                // pop_heap moves the new worst back into the slot. The list never grows.
                list.back() = i;
                std::push_heap(list.begin(), list.end(), before);
                std::pop_heap(list.begin(), list.end(), before);
            }
        }
        if (heap) {
            // The spare slot holds a rejected position and must go before sorting; sort_heap needs
            // the remaining k entries to be a valid heap.
            list.pop_back();
            std::sort_heap(list.begin(), list.end(), before);
        } else {
            // Reached when rowSize <= k: the list never got to k + 1 entries, so all positions are
            // kept and simply sorted.
            std::sort(list.begin(), list.end(), before);
        }
        int32_t* p = positions + std::size_t(r) * k;
        T* v = values + std::size_t(r) * k;
        const int found = static_cast<int>(list.size());
        for (int j = 0; j < found; ++j) {
            p[j] = list[j];
            v[j] = row[list[j]];
        }
        // With k = 5 and a row of 3, the last two places get -1 and 0, so no output place keeps
        // old data.
        std::fill(p + found, p + k, -1);
        std::fill(v + found, v + k, T(0));
    }
}

// The template body is visible only in this source file, so other callers can link against just
// these two instantiations.
template void findTopK<float>(int, int, const float*, int, int32_t*, float*);
template void findTopK<int32_t>(int, int, const int32_t*, int, int32_t*, int32_t*);

ErrorCode CPUTopKV2::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    if (inputs[1]->elementSize() < 1 || input->dimensions() < 1) {
        return static_cast<ErrorCode>(10);
    }
    const int k = inputs[1]->host<int32_t>()[0];
    const int rowSize = input->length(input->dimensions() - 1);
    // Success with the outputs untouched. This also keeps the division below from seeing a zero
    // row size.
    if (k <= 0 || rowSize <= 0) return ERROR_NONE;
    const int rows = input->elementSize() / rowSize;
    // Both outputs hold k places per row.
    const int64_t places = int64_t{rows} * k;
    // Checked before anything is written; the 64-bit product cannot wrap for a large k.
    if (outputs[0]->elementSize() < places || outputs[1]->elementSize() < places) {
        return static_cast<ErrorCode>(10);
    }
    const halide_type_t type = input->getType();
    int32_t* positions = outputs[1]->host<int32_t>();
    if (k == 1) {
        if (!isFloat32(type) && !isInt32(type)) {
            TARN_PRINT("TopKV2 data type not supported\n");
            return ERROR_UNSUPPORTED;
        }
        auto* cpu = static_cast<CPUBackend*>(backend());
        const bool floats = isFloat32(type);
        // Task r writes only element r of each output, so the rows need no locking. The lambda
        // refers to locals of this call, so it relies on enqueue returning after the tasks are
        // done.
        ThreadPool::enqueue({[&](int r) {
                                 const std::size_t at = std::size_t(r) * rowSize;
                                 if (floats) {
                                     rowMaximum(input->host<float>() + at, rowSize,
                                                outputs[0]->host<float>() + r, positions + r);
                                 } else {
                                     rowMaximum(input->host<int32_t>() + at, rowSize,
                                                outputs[0]->host<int32_t>() + r, positions + r);
                                 }
                             },
                             rows},
                            cpu->runtime()->workIndex());
        return ERROR_NONE;
    }
    if (isFloat32(type)) {
        findTopK(rowSize, rows, input->host<float>(), k, positions, outputs[0]->host<float>());
    } else if (isInt32(type)) {
        findTopK(rowSize, rows, input->host<int32_t>(), k, positions, outputs[0]->host<int32_t>());
    } else {
        // Nothing is written for other element types: the run must not go on as if it were.
        TARN_PRINT("TODO\n");
        return ERROR_UNSUPPORTED;
    }
    return ERROR_NONE;
}

namespace {

// Checks the tensor counts here because onExecute indexes both lists without looking. The value of
// k is not read at creation, so it may differ from run to run.
class CPUTopKV2Creator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        if (inputs.size() < 2 || outputs.size() < 2) {
            TARN_PRINT("TopKV2 needs the data, k and two outputs\n");
            return nullptr;
        }
        return new CPUTopKV2(backend);
    }
};

}  // namespace

// The backend is given the creator's address, so the object is static and outlives this call.
bool registerCPUTopKV2Creator() {
    static const CPUTopKV2Creator creator;
    return CPUBackend::addCreator(OpType_TopKV2, &creator);
}

}  // namespace Tarn
