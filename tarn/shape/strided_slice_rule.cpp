/*
 * Turns a strided slice's entries and masks into a position, step and count per input dimension,
 * plus the output extents. resolveStridedSliceOp checks the op and reads the three value lists,
 * then resolveStridedSlice expands the ellipsis and walks the entries, with a counter for the next
 * input dimension. On failure the result may be partly filled, so use it only after a true return.
 */
#include "tarn/shape/strided_slice_rule.h"

#include <algorithm>
#include <cstdint>

#include "tarn/core/messages.h"
#include "tarn/schema/model.h"
#include "tarn/shape/shape_helpers.h"

namespace Tarn {

bool resolveStridedSlice(const StridedSliceParam* param, const Tensor* input,
                         const std::vector<int>& begins, const std::vector<int>& ends,
                         const std::vector<int>& strides, StridedSliceResolution* out,
                         const char** reason) {
    struct Spec {
        int begin, end, stride;
        bool beginMasked, endMasked, newAxis, shrink;
    };
    const int rank = input->dimensions();
    const int n = static_cast<int>(std::min({begins.size(), ends.size(), strides.size()}));
    auto bit = [](int mask, int i) { return ((static_cast<uint32_t>(mask) >> i) & 1u) != 0; };
    auto given = [&](int i) {
        return Spec{begins[i],
                    ends[i],
                    strides[i],
                    bit(param->beginMask(), i),
                    bit(param->endMask(), i),
                    bit(param->newAxisMask(), i),
                    bit(param->shrinkAxisMask(), i)};
    };
    const Spec full{0, 0, 1, true, true, false, false};
    std::vector<Spec> specs;
    const uint32_t ellipsis = static_cast<uint32_t>(param->ellipsisMask());
    if (ellipsis != 0) {
        int k = 0;
        while (((ellipsis >> k) & 1u) == 0) ++k;
        if (k < n) {
            int newAxes = 0;
            for (int i = 0; i < n; ++i) newAxes += (i != k && bit(param->newAxisMask(), i));
            for (int i = 0; i < k; ++i) specs.push_back(given(i));
            // Entries other than the ellipsis and new axes use up one input dimension each; the
            // ellipsis covers the rest. With rank 4, n 3 and no new axes, covered is 4 - 2 = 2. A
            // negative value adds nothing, and the walk below then fails.
            const int covered = rank - (n - 1 - newAxes);
            for (int i = 0; i < covered; ++i) specs.push_back(full);
            for (int i = k + 1; i < n; ++i) specs.push_back(given(i));
        } else {
            // The ellipsis bit lies past the last entry: whole dimensions go in front, so at rank
            // 4 two plain entries apply to dimensions 2 and 3.
            for (int i = 0; i < rank - n; ++i) specs.push_back(full);
            for (int i = 0; i < n; ++i) specs.push_back(given(i));
        }
    } else {
        for (int i = 0; i < n; ++i) specs.push_back(given(i));
    }
    out->rank = rank;
    out->extents.clear();
    int consumed = 0;
    for (const Spec& spec : specs) {
        // Tested first, so a new axis wins over a shrink bit and its begin, end and stride go
        // unread.
        if (spec.newAxis) {
            out->extents.push_back(1);
            continue;
        }
        if (consumed >= rank) {
            *reason = "more slices than dimensions";
            return false;
        }
        const int dim = consumed++;
        const int e = input->length(dim);
        if (spec.stride == 0) {
            *reason = "stride 0";
            return false;
        }
        int64_t begin = spec.begin, end = spec.end;
        if (begin < 0) begin += e;
        if (end < 0) end += e;
        if (spec.shrink) {
            // A shrunk index is not clamped: with extent 5, -1 selects element 4 but -6 fails.
            if (begin < 0 || begin >= e) {
                *reason = "index out of range";
                return false;
            }
            out->first[dim] = static_cast<int>(begin);
            out->step[dim] = 1;
            out->count[dim] = 1;
            continue;
        }
        const bool forward = spec.stride > 0;
        // Masks apply after negative bounds are shifted: the -1 for a backward end means just
        // before element 0 and must not have e added.
        if (spec.beginMasked) begin = forward ? 0 : e - 1;
        if (spec.endMasked) end = forward ? e : -1;
        const int64_t low = forward ? 0 : -1, high = forward ? e : e - 1;
        // An empty slice can leave first at e or -1, which is no element, so check count before
        // using it.
        begin = std::clamp(begin, low, high);
        end = std::clamp(end, low, high);
        const int64_t span = end - begin;
        int64_t count = span / spec.stride;
        // Division truncates toward zero, so a remainder in the step's direction adds one: 1 to 6
        // by 2 gives 5 / 2 = 2, then 3, for elements 1, 3 and 5.
        if (count * spec.stride != span && (span > 0) == (spec.stride > 0)) ++count;
        count = std::max<int64_t>(0, count);
        out->first[dim] = static_cast<int>(begin);
        out->step[dim] = spec.stride;
        out->count[dim] = static_cast<int>(count);
        out->extents.push_back(static_cast<int>(count));
    }
    for (int i = consumed; i < rank; ++i) {
        out->first[i] = 0;
        out->step[i] = 1;
        out->count[i] = input->length(i);
        out->extents.push_back(input->length(i));
    }
    if (out->extents.size() > static_cast<std::size_t>(kMaxTensorDimensions)) {
        *reason = "more than 6 dimensions";
        return false;
    }
    return true;
}

bool resolveStridedSliceOp(const Op* op, const std::vector<Tensor*>& inputs,
                           StridedSliceResolution* out, const char** reason) {
    *reason = nullptr;
    if (inputs.size() < 4) {
        *reason = "too few inputs";
        return false;
    }
    const int rank = inputs[0]->dimensions();
    if (rank < 1 || rank > kMaxTensorDimensions) return false;
    const StridedSliceParam* param = op->param_as_StridedSliceParam();
    if (param == nullptr) {
        *reason = "no StridedSliceParam";
        return false;
    }
    const uint32_t ellipsis = static_cast<uint32_t>(param->ellipsisMask());
    // Clearing the lowest set bit leaves something only if two or more were set: 6 & 5 = 4, but 4
    // & 3 = 0.
    if ((ellipsis & (ellipsis - 1)) != 0) {
        TARN_PRINT("only one non-zero bit is allowed in ellipsisMask\n");
        return false;
    }
    const int n = inputs[1]->dimensions() >= 1 ? inputs[1]->length(0) : 0;
    std::vector<int> begins, ends, strides;
    // The masks hold 32 bits, and the resolver shifts them by the entry index, so n must not
    // exceed 32.
    if (n < 0 || n > 32 || !ShapeRules::ReadInts(inputs[1], n, &begins) ||
        !ShapeRules::ReadInts(inputs[2], n, &ends) ||
        !ShapeRules::ReadInts(inputs[3], n, &strides)) {
        *reason = "begin, end or stride values too short";
        return false;
    }
    return resolveStridedSlice(param, inputs[0], begins, ends, strides, out, reason);
}

}  // namespace Tarn
