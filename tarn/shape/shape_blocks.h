// The block sizes and paddings (or crops) of SpaceToBatchND and BatchToSpaceND: from inputs 1
// and 2 when the op has three inputs, else from its SpaceToBatchParam.
#pragma once

#include <vector>

#include "tarn/schema/model.h"
#include "tarn/shape/shape_helpers.h"

namespace Tarn {
namespace ShapeRules {

// Yields n block sizes and 2 * n paddings, so n = 2 gives 2 and 4 values. When it returns false,
// blocks may already be overwritten, because input 1 is read before input 2.
inline bool ReadBlocks(const char* rule, const Op* op, const std::vector<Tensor*>& inputs,
                       std::vector<int>* blocks, std::vector<int>* pads) {
    if (inputs.size() == 3) {
        // A block input of rank 0 gives n = 0, so both lists come out empty if the inputs can be
        // read.
        const int n = inputs[1]->dimensions() >= 1 ? inputs[1]->length(0) : 0;
        if (!ReadInts(inputs[1], n, blocks) || !ReadInts(inputs[2], 2 * n, pads)) {
            return Refuse(rule, "block or padding input too short");
        }
        return true;
    }
    const SpaceToBatchParam* param = op->param_as_SpaceToBatchParam();
    const Blob* shape = param == nullptr ? nullptr : param->blockShape();
    const Blob* padding = param == nullptr ? nullptr : param->padding();
    if (shape == nullptr || padding == nullptr || shape->dims() == nullptr ||
        shape->dims()->size() < 1 || shape->int32s() == nullptr || padding->int32s() == nullptr) {
        return Refuse(rule, "no block shape or padding");
    }
    const int n = shape->dims()->Get(0);
    // The sign is tested before the casts, which would turn a negative n into a huge count.
    // Doubling in uint32 cannot wrap, as n is at most 2^31 - 1.
    if (n < 0 || shape->int32s()->size() < static_cast<uint32_t>(n) ||
        padding->int32s()->size() < 2 * static_cast<uint32_t>(n)) {
        return Refuse(rule, "block or padding values too short");
    }
    blocks->assign(shape->int32s()->begin(), shape->int32s()->begin() + n);
    pads->assign(padding->int32s()->begin(), padding->int32s()->begin() + 2 * n);
    return true;
}

}  // namespace ShapeRules
}  // namespace Tarn
