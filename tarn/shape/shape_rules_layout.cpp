// Shape rules of the reshaping, layout, slicing, splitting and repetition ops.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tarn/schema/model.h"
#include "tarn/shape/shape_blocks.h"
#include "tarn/shape/shape_helpers.h"
#include "tarn/shape/shape_rules.h"
#include "tarn/shape/strided_slice_rule.h"

namespace Tarn {
namespace ShapeRules {
namespace {

using Tensors = std::vector<Tensor*>;

// Copies the type and every dimension record of `from`.
void CopyRecords(const Tensor* from, Tensor* to) {
    // The layout is left to the callers: each use of this helper is followed by a SetLayout call
    // on the same output.
    TensorUtils::copyShape(from, to, false);
    to->buffer().type = from->getType();
}

// The target shape comes from the op's parameters when there is one input and from the second
// input otherwise. Both forms then share the same steps: resolve copied and inferred extents,
// compare element counts, and write the output only when the counts agree.
class ReshapeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return Refuse("Reshape", "no input or output");
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        output->buffer().type = input->getType();
        std::vector<int> shape;
        bool zeroCopies = true;
        if (inputs.size() == 1) {
            const flatbuffers::Vector<int32_t>* dims = nullptr;
            if (const auto* param = op->param_as_ReshapeParam()) dims = param->dims();
            // A flatbuffers union holds one type at a time, so at most one of these two accessors
            // gives a parameter table and the order of the checks does not matter.
            if (const auto* param = op->param_as_QuantizedReshapeParam()) dims = param->dims();
            if (dims == nullptr) return Refuse("Reshape", "no target dimensions");
            shape.assign(dims->begin(), dims->end());
        } else {
            const Tensor* shapeInput = inputs[1];
            // A shape input without dimensions is a scalar and counts as a single target extent.
            const int count = shapeInput->dimensions() >= 1 ? shapeInput->length(0) : 1;
            if (!ReadInts(shapeInput, count, &shape)) {
                return Refuse("Reshape", "the shape input has too few values");
            }
            // A 0 among the target extents copies the input's extent at that position, unless the
            // shape tensor is laid out as NHWC, where 0 is a literal empty extent. The one-input
            // form keeps the copying meaning.
            zeroCopies = LayoutOf(shapeInput) != TARN_DATA_FORMAT_NHWC;
            const auto* param = op->param_as_ReshapeParam();
            // Without a ReshapeParam the order counts as NHWC, so a packed input gets its shape
            // reordered below.
            const bool keepOrder = param != nullptr && param->dimType() != TARN_DATA_FORMAT_NHWC;
            if (LayoutOf(input) == TARN_DATA_FORMAT_NC4HW4 && !keepOrder) {
                if (shape.size() != 4) {
                    return Refuse("Reshape", "a packed input needs a shape of 4 values");
                }
                // The values arrive as batch, height, width, channel, while a packed tensor lists
                // its extents with the channel second. For example {1, 8, 6, 16} becomes {1, 16,
                // 8, 6}. This must precede the loop over the extents, because a 0 there copies by
                // position in the final order.
                shape = {shape[0], shape[3], shape[1], shape[2]};
            }
        }
        const int n = static_cast<int>(shape.size());
        if (n > kMaxTensorDimensions) return Refuse("Reshape", "more than 6 dimensions");
        int64_t total = 1;
        for (int i = 0; i < input->dimensions(); ++i) {
            // Zero extents are left out of the count, here and in the product of the target, so
            // {0, 4} counts as 4 on both sides. Without this an empty tensor would reduce both
            // counts to 0 and the comparison would say nothing about the other extents.
            if (input->length(i) != 0 && !MultiplyWithin(&total, input->length(i))) {
                return Refuse("Reshape", "input too large");
            }
        }
        std::vector<int> extents(n);
        int inferred = -1;
        for (int i = 0; i < n; ++i) {
            if (shape[i] == -1) {
                // The placeholder 1 keeps the unknown extent from changing the product, so that
                // the product covers just the known extents when the division below needs it.
                extents[i] = 1;
                inferred = i;
            } else if (shape[i] == 0 && zeroCopies) {
                // A copied extent needs an input dimension at the same position, so a target
                // longer than the input can use 0 only in its leading positions.
                if (i >= input->dimensions()) {
                    return Refuse("Reshape", "a copied extent beyond the input's dimensions");
                }
                extents[i] = input->length(i);
            } else if (shape[i] < 0) {
                return Refuse("Reshape", "a negative extent");
            } else {
                extents[i] = shape[i];
            }
        }
        int64_t product = 1;
        for (int extent : extents) {
            if (extent != 0 && !MultiplyWithin(&product, extent)) {
                return Refuse("Reshape", "target too large");
            }
        }
        if (inferred >= 0) {
            // The product cannot be 0 here, since it starts at 1 and skips zero extents. With an
            // input of {2, 3, 4} and a target of {-1, 6}, the total is 24, the product 6 and the
            // inferred extent 4. A target of {-1, 5} gives 24 / 5 = 4 and a product of 20, which
            // the comparison below refuses.
            extents[inferred] = static_cast<int>(total / product);
            product *= extents[inferred];
        }
        if (product != total) {
            TARN_PRINT("Reshape error: %d -> %d\n", static_cast<int>(total),
                       static_cast<int>(product));
            return false;
        }
        SetExtents(output, extents);
        SetLayout(output, LayoutOf(input));
        return true;
    }
};

// The dimensions before the axis are multiplied into the first output extent and the rest into the
// second, so the output has two dimensions whatever the input's rank. An input of {2, 3, 4, 5}
// with axis 2 gives {6, 20}, and with axis 0 gives {1, 120}.
class FlattenComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const FlattenParam* param = op->param_as_FlattenParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        const int rank = input->dimensions();
        int axis = param->axis();
        if (axis < 0) axis += rank;
        // The axis may equal the rank, unlike in Slice or Unpack: the second product is then empty
        // and the output is {all elements, 1}.
        if (axis < 0 || axis > rank) return Refuse("Flatten", "axis out of range");
        int64_t outer = 1, inner = 1;
        bool fits = true;
        // Once a product fails to fit, the short circuit skips the later multiplications, so the
        // failure carries through both loops to the single check after them.
        for (int i = 0; i < axis; ++i) fits = fits && MultiplyWithin(&outer, input->length(i));
        for (int i = axis; i < rank; ++i) fits = fits && MultiplyWithin(&inner, input->length(i));
        if (!fits) return Refuse("Flatten", "extent too large");
        Tensor* output = outputs[0];
        SetExtents(output, {static_cast<int>(outer), static_cast<int>(inner)});
        TakeTypeAndLayout(output, input);
        return true;
    }
};

// Drops dimensions and keeps the others in order. With an empty or absent list of axes, each
// dimension of extent 1 goes: {1, 3, 1, 5} becomes {3, 5}. With the list {0} the same input
// becomes {3, 1, 5}.
class SqueezeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const SqueezeParam* param = op->param_as_SqueezeParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Squeeze", "no SqueezeParam, input or output");
        }
        const Tensor* input = inputs[0];
        const auto* axes = param->squeezeDims();
        std::vector<int> extents;
        for (int i = 0; i < input->dimensions(); ++i) {
            // The list holds positions in the input, so the test uses the input's index and not
            // the position reached in the output.
            const bool removed = axes != nullptr && axes->size() > 0
                                     ? std::find(axes->begin(), axes->end(), i) != axes->end()
                                     : input->length(i) == 1;
            if (!removed) extents.push_back(input->length(i));
        }
        SetExtents(outputs[0], extents);
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// Inserts dimensions of extent 1. The axes are positions in the output, not in the input, and come
// from the same parameter table that Squeeze uses. An input of {3, 4} with axes {0, -1} has output
// rank 4, marks positions 0 and 3, and gives {1, 3, 4, 1}.
class UnsqueezeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const SqueezeParam* param = op->param_as_SqueezeParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Unsqueeze", "no SqueezeParam, input or output");
        }
        const Tensor* input = inputs[0];
        const auto* axes = param->squeezeDims();
        const int added = axes == nullptr ? 0 : static_cast<int>(axes->size());
        const int rank = input->dimensions() + added;
        if (rank > kMaxTensorDimensions) return Refuse("Unsqueeze", "more than 6 dimensions");
        // Marking the positions first makes the order of the axes in the list irrelevant and shows
        // repeated ones, including a pair such as 3 and -1 at rank 4.
        std::vector<bool> inserted(rank, false);
        for (int i = 0; i < added; ++i) {
            int axis = axes->Get(i);
            if (axis < 0) axis += rank;
            if (axis < 0 || axis >= rank || inserted[axis]) {
                return Refuse("Unsqueeze", "axis out of range or repeated");
            }
            inserted[axis] = true;
        }
        std::vector<int> extents(rank);
        for (int i = 0, next = 0; i < rank; ++i) {
            // The input index advances only at positions that were not inserted. Since repeated
            // axes were refused, exactly as many such positions remain as the input has
            // dimensions, so the reads stay within its rank.
            extents[i] = inserted[i] ? 1 : input->length(next++);
        }
        SetExtents(outputs[0], extents);
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// Output dimension i takes its extent from input dimension order[i]. An input of {2, 3, 4} with
// the permutation {2, 0, 1} gives {4, 2, 3}.
class TransposeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        const Tensor* perm = inputs[1];
        const int rank = input->dimensions();
        // The permutation must be int32 and hold one value for each input dimension. These
        // mismatches are refused without a message.
        if (perm->getType() != halide_type_of<int32_t>() || perm->dimensions() < 1 ||
            perm->length(0) != rank) {
            return false;
        }
        std::vector<int> order;
        if (!ReadInts(perm, rank, &order)) return Refuse("Transpose", "no permutation values");
        std::vector<int> extents(rank);
        for (int i = 0; i < rank; ++i) {
            // The value is used as a dimension index in the next step, so it has to be checked
            // before that read. Negative values are not counted from the end here.
            if (order[i] < 0 || order[i] >= rank) {
                return Refuse("Transpose", "permutation value out of range");
            }
            extents[i] = input->length(order[i]);
        }
        SetExtents(outputs[0], extents);
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// Moves the channel extent between the second and the last position as the layout changes. Only
// shape, type and layout are set here.
class ConvertTensorComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const int rank = input->dimensions();
        if (rank < 2) return false;
        const ConvertTensorParam* param = op->param_as_ConvertTensorParam();
        if (param == nullptr) return Refuse("ConvertTensor", "no ConvertTensorParam");
        TARN_DATA_FORMAT source = LayoutOf(input);
        // A packed tensor lists its extents in the same order as NCHW, so one source case covers
        // both.
        if (source == TARN_DATA_FORMAT_NC4HW4) source = TARN_DATA_FORMAT_NCHW;
        const TARN_DATA_FORMAT dest = param->dest();
        // The rank has to be in place before the extents are written; the three lambdas below then
        // fill them in. The two that move the channel leave dimension 0 to the code that calls
        // them.
        output->buffer().dimensions = rank;
        output->buffer().type = input->getType();
        SetLayout(output, dest);
        auto copy = [&] {
            for (int i = 0; i < rank; ++i) output->setLength(i, input->length(i));
        };
        auto channelLast = [&] {
            // From NCHW {1, 3, 224, 200}, the channel 3 goes to position 3, and 224 and 200 each
            // move one place forward, giving {1, 224, 200, 3}.
            output->setLength(rank - 1, input->length(1));
            for (int i = 1; i < rank - 1; ++i) output->setLength(i, input->length(i + 1));
        };
        auto channelSecond = [&] {
            // The reverse move: from NHWC {1, 224, 200, 3}, the channel goes to position 1, and
            // the others shift one place back, giving {1, 3, 224, 200}.
            output->setLength(1, input->length(rank - 1));
            for (int i = 2; i < rank; ++i) output->setLength(i, input->length(i - 1));
        };
        if (dest != TARN_DATA_FORMAT_NC4HW4) {
            // With two dimensions there is only batch and channel, so the channel is second and
            // last at once and both orders have the same extents.
            if (rank == 2 || source == dest) {
                copy();
            } else {
                output->setLength(0, input->length(0));
                if (source == TARN_DATA_FORMAT_NCHW && dest == TARN_DATA_FORMAT_NHWC) {
                    channelLast();
                } else if (dest == TARN_DATA_FORMAT_NCHW && source == TARN_DATA_FORMAT_NHWC) {
                    channelSecond();
                }
            }
        } else if (rank == 2 || source == TARN_DATA_FORMAT_NCHW) {
            // Packing does not show in the extents: a channel count of 3 stays 3 and is not
            // rounded up here.
            copy();
        } else {
            output->setLength(0, input->length(0));
            if (source == TARN_DATA_FORMAT_NHWC) channelSecond();
        }
        return true;
    }
};

// Trades spatial extent for channels: height and width are divided by the block size and the
// channel count grows by its square. NHWC {1, 4, 6, 3} with block size 2 becomes {1, 2, 3, 12}. A
// spatial extent that is not a multiple of the block size is rounded down.
class SpaceToDepthComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const BlockSizeParam* param = op->param_as_BlockSizeParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("SpaceToDepth", "no BlockSizeParam, input or output");
        }
        const int b = param->blockSize();
        if (b <= 0) return Refuse("SpaceToDepth", "block size not positive");
        // This product serves only as a check. It goes through the same factors as the b * b *
        // channel expressions below, which are computed in plain int and rely on it having been
        // accepted.
        int64_t depth = b;
        if (!MultiplyWithin(&depth, b) ||
            !MultiplyWithin(
                &depth, inputs[0]->length(LayoutOf(inputs[0]) == TARN_DATA_FORMAT_NHWC ? 3 : 1))) {
            return Refuse("SpaceToDepth", "depth too large");
        }
        const Tensor* input = inputs[0];
        if (input->dimensions() != 4) return Refuse("SpaceToDepth", "input not of 4 dimensions");
        Tensor* output = outputs[0];
        output->buffer().dimensions = 4;
        output->buffer().type = input->getType();
        output->setLength(0, input->length(0));
        if (LayoutOf(input) == TARN_DATA_FORMAT_NHWC) {
            output->setLength(1, input->length(1) / b);
            output->setLength(2, input->length(2) / b);
            output->setLength(3, b * b * input->length(3));
        } else {
            // Packed and NCHW inputs share this branch, as both have the channel at position 1 and
            // the spatial extents at 2 and 3.
            output->setLength(3, input->length(3) / b);
            output->setLength(2, input->length(2) / b);
            output->setLength(1, b * b * input->length(1));
        }
        SetLayout(output, LayoutOf(input));
        return true;
    }
};

// Each spatial extent is padded and divided by its block, and the batch is multiplied by all the
// blocks. NCHW {1, 3, 4, 6} with blocks {2, 2} and pads {0, 0, 1, 1} gives batch 4, height 4 / 2 =
// 2 and width 8 / 2 = 4, so {4, 3, 2, 4}.
class SpaceToBatchComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        std::vector<int> blocks, pads;
        if (!ReadBlocks("SpaceToBatchND", op, inputs, &blocks, &pads)) return false;
        const int n = static_cast<int>(blocks.size());
        const int rank = input->dimensions();
        const bool nhwc = LayoutOf(input) == TARN_DATA_FORMAT_NHWC;
        // The 2 stands for batch and channel. This bound keeps first + i below the rank in the
        // last loop, for either layout.
        if (n + 2 > rank) return Refuse("SpaceToBatchND", "more blocks than spatial axes");
        int64_t batch = input->length(0);
        for (int block : blocks) {
            if (block <= 0) return Refuse("SpaceToBatchND", "block size not positive");
            // Checked at each factor: three blocks near 2^31 would pass even 64 bits.
            batch *= block;
            if (batch > INT32_MAX) return Refuse("SpaceToBatchND", "batch too large");
        }
        Tensor* output = outputs[0];
        output->buffer().type = input->getType();
        output->buffer().dimensions = rank;
        SetLayout(output, LayoutOf(input));
        // Copying everything first carries over the channel and any spatial dimensions that have
        // no block; the batch and the blocked dimensions are then overwritten.
        for (int i = 0; i < rank; ++i) output->setLength(i, input->length(i));
        output->setLength(0, static_cast<int>(batch));
        const int first = nhwc ? 1 : 2;
        for (int i = 0; i < n; ++i) {
            // The pads come in pairs, before and after, so those of spatial axis i are at 2 * i
            // and 2 * i + 1. The sum is formed in 64 bits because three ints can pass the int
            // range.
            const int64_t padded =
                int64_t{input->length(first + i)} + pads[2 * i] + pads[2 * i + 1];
            output->setLength(first + i, static_cast<int>(padded / blocks[i]));
        }
        return true;
    }
};

// Cuts the input along one axis, one part for each output. The mode and the number of slice points
// select listed sizes, equal parts or cut positions. All of them fill the same list of sizes,
// which is checked as a whole before an output is touched.
class SliceComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const SliceParam* param = op->param_as_SliceParam();
        if (param == nullptr || inputs.empty()) return Refuse("Slice", "no SliceParam or input");
        const Tensor* input = inputs[0];
        int axis = param->axis();
        if (axis < 0) axis += input->dimensions();
        if (axis < 0 || axis >= input->dimensions()) return Refuse("Slice", "axis out of range");
        const int extent = input->length(axis);
        const int k = static_cast<int>(outputs.size());
        const auto* points = param->slicePoints();
        std::vector<int> sizes;
        if (param->sliceMode() != SliceMode_SplitPoints) {
            // A list that does not have exactly one entry gives the sizes themselves. A single
            // entry, or no list, asks for equal parts instead.
            if (points != nullptr && points->size() != 1) {
                const int shaped = std::min<int>(k, points->size());
                int rest = -1;
                int64_t listed = 0;
                for (int i = 0; i < shaped; ++i) {
                    const int size = points->Get(i);
                    if (size == -1) {
                        // Only one part can take what the others leave; with two of them the split
                        // would be ambiguous.
                        if (rest >= 0) return false;
                        rest = i;
                    } else {
                        listed += size;
                    }
                    sizes.push_back(size);
                }
                // With extent 10 and sizes {3, -1, 2}, the listed sum is 5 and the open part gets
                // 5. If the listed sizes add up to 12, the open part becomes -2 and the check for
                // negative sizes refuses it.
                if (rest >= 0) sizes[rest] = static_cast<int>(extent - listed);
            } else {
                // The single entry is a number of parts, capped by the number of outputs; without
                // a list the outputs themselves give it. The division rounds down, so extent 10 in
                // 3 parts gives 3 each. A count of 0 skips the loop and so never divides by zero.
                const int v = points != nullptr ? points->Get(0) : k;
                const int c = std::min(v, k);
                for (int i = 0; i < c; ++i) sizes.push_back(extent / c);
            }
        } else {
            if (points == nullptr) return Refuse("Slice", "split points missing");
            // Differences of hostile points may pass the int range: a part outside
            // [0, extent] is refused below.
            auto part = [extent](int64_t size) {
                return size < 0 || size > extent ? -1 : static_cast<int>(size);
            };
            int previous = 0;
            // Makes at most k - 1 parts, since the last output takes the stretch after the final
            // point. With extent 10, points {3, 7} and three outputs, the loop gives 3 and 4, and
            // the tail below is 10 - 7 = 3.
            for (int i = 0; i + 1 < k && i < static_cast<int>(points->size()); ++i) {
                sizes.push_back(part(int64_t{points->Get(i)} - previous));
                previous = points->Get(i);
            }
            if (k > 0) {
                const int last = points->size() > 0 ? points->Get(points->size() - 1) : 0;
                // When there are fewer points than cuts needed, the outputs between the last cut
                // and the tail become empty: points {3, 7} with four outputs and extent 10 give 3,
                // 4, 0, 3.
                sizes.resize(k - 1, 0);
                sizes.push_back(part(int64_t{extent} - last));
            }
        }
        for (int size : sizes) {
            if (size < 0) return Refuse("Slice", "a part of negative size");
        }
        // The list of sizes is never longer than the outputs, as each branch above limits it by k,
        // so the index is valid for both. It may be shorter, and outputs past its end receive only
        // the layout.
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            CopyRecords(input, outputs[i]);
            outputs[i]->setLength(axis, sizes[i]);
        }
        for (Tensor* output : outputs) SetLayout(output, LayoutOf(input));
        return true;
    }
};

// Takes begin and size from the second and third inputs, one value for each dimension. A size of
// -1 means everything from begin to the end: an input of {5, 8} with begin {1, 2} and size {-1, 3}
// gives {4, 3}.
class SliceTfComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 3 || outputs.empty()) return Refuse("SliceTf", "too few inputs");
        const Tensor* input = inputs[0];
        const int rank = input->dimensions();
        std::vector<int> begin, size;
        if (!ReadInts(inputs[1], rank, &begin) || !ReadInts(inputs[2], rank, &size)) {
            return Refuse("SliceTf", "begin or size shorter than the rank");
        }
        std::vector<int> extents(rank);
        for (int i = 0; i < rank; ++i) {
            // The rest of the dimension from begin; a begin past either end leaves no rest.
            const int64_t rest = int64_t{input->length(i)} - begin[i];
            // A rest that is negative or too large for int is turned into -1, which leads to the
            // refusal through the result of SetExtents below.
            extents[i] = size[i] != -1 ? size[i] : rest < 0 || rest > INT32_MAX ? -1 : int(rest);
        }
        if (!SetExtents(outputs[0], extents)) return Refuse("SliceTf", "negative extent");
        outputs[0]->buffer().type = input->getType();
        for (Tensor* output : outputs) SetLayout(output, LayoutOf(input));
        return true;
    }
};

// The slicing arithmetic is done by resolveStridedSliceOp; this class only applies the resolved
// extents to the output and reports a failure.
class StridedSliceComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (outputs.empty()) return Refuse("StridedSlice", "no output");
        StridedSliceResolution resolution;
        const char* reason = nullptr;
        if (!resolveStridedSliceOp(op, inputs, &resolution, &reason)) {
            // The reason stays null when the resolver fails without giving one, and the op is then
            // refused without a message.
            return reason == nullptr ? false : Refuse("StridedSlice", reason);
        }
        const Tensor* input = inputs[0];
        const std::vector<int>& extents = resolution.extents;
        Tensor* output = outputs[0];
        SetExtents(output, extents);
        // A scalar result has no extents for SetExtents to write, so the first dimension record is
        // set to 1 explicitly.
        if (extents.empty()) output->setLength(0, 1);
        TakeTypeAndLayout(output, input);
        return true;
    }
};

// Gives each output the input's shape without the unpacked axis. An input of {4, 5, 6} with axis 1
// serves up to five outputs of shape {4, 6}.
class UnpackComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (op == nullptr || inputs.empty() || outputs.empty()) return false;
        const AxisParam* param = op->param_as_AxisParam();
        if (param == nullptr) return Refuse("Unpack", "no AxisParam");
        const Tensor* input = inputs[0];
        const int rank = input->dimensions();
        int axis = param->axis();
        if (axis < 0) axis += rank;
        if (axis < 0 || axis >= rank) return Refuse("Unpack", "axis out of range");
        // Fewer outputs than slices along the axis are accepted; more are refused, as there would
        // be no slice for them.
        if (input->length(axis) < static_cast<int>(outputs.size())) return false;
        std::vector<int> extents;
        for (int i = 0; i < rank; ++i) {
            if (i != axis) extents.push_back(input->length(i));
        }
        for (Tensor* output : outputs) {
            SetExtents(output, extents);
            TakeTypeAndLayout(output, input);
        }
        return true;
    }
};

// Both outputs have the input's shape with the last extent replaced by k: an input of {2, 10} with
// k = 3 gives {2, 3} twice. The first keeps the input's type and the second is int32.
class TopKV2Computer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.size() < 2) return Refuse("TopKV2", "too few tensors");
        const Tensor* input = inputs[0];
        std::vector<int> k;
        if (!ReadInts(inputs[1], 1, &k)) return Refuse("TopKV2", "no k");
        // At least one dimension is required because the last one is replaced; otherwise its index
        // would be -1. A k of 0 is accepted and makes both outputs empty.
        if (input->dimensions() < 1 || k[0] < 0) return Refuse("TopKV2", "bad k or rank");
        const int last = input->dimensions() - 1;
        CopyRecords(input, outputs[0]);
        // Only the shape is wanted here, not the type that CopyRecords would add, because this
        // output has its own type.
        TensorUtils::copyShape(input, outputs[1], false);
        outputs[0]->setLength(last, k[0]);
        outputs[1]->setLength(last, k[0]);
        outputs[1]->buffer().type = halide_type_of<int32_t>();
        SetLayout(outputs[0], LayoutOf(input));
        // The second output takes its layout from the tensor that holds k, not from the data
        // input.
        SetLayout(outputs[1], LayoutOf(inputs[1]));
        return true;
    }
};

// Multiplies each extent by the multiple at the same position: an input of {2, 3} with multiples
// {2, 1} gives {4, 3}.
class TileComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("Tile", "too few inputs");
        const Tensor* input = inputs[0];
        std::vector<int> multiples;
        if (!ReadInts(inputs[1], input->dimensions(), &multiples)) {
            return Refuse("Tile", "fewer multiples than dimensions");
        }
        Tensor* output = outputs[0];
        CopyRecords(input, output);
        for (int i = 0; i < input->dimensions(); ++i) {
            // The product of two ints fits in 64 bits, so the range test sees the true value. A
            // multiple of 0 is accepted and gives an empty dimension.
            const int64_t extent = int64_t{input->length(i)} * multiples[i];
            if (extent < 0 || extent > INT32_MAX) return Refuse("Tile", "bad multiple");
            output->setLength(i, static_cast<int>(extent));
        }
        SetLayout(output, LayoutOf(input));
        return true;
    }
};

}  // namespace

// The computer classes are local to this source file, so these functions are the way to obtain
// them. Each call allocates a new object that is neither kept nor deleted here, which leaves it to
// the caller. The classes have no fields, so nothing carries over from one shape computation to
// the next.
SizeComputer* makeReshape() { return new ReshapeComputer; }
SizeComputer* makeFlatten() { return new FlattenComputer; }
SizeComputer* makeSqueeze() { return new SqueezeComputer; }
SizeComputer* makeUnsqueeze() { return new UnsqueezeComputer; }
SizeComputer* makeTranspose() { return new TransposeComputer; }
SizeComputer* makeConvertTensor() { return new ConvertTensorComputer; }
SizeComputer* makeSpaceToDepth() { return new SpaceToDepthComputer; }
SizeComputer* makeSpaceToBatchND() { return new SpaceToBatchComputer; }
SizeComputer* makeSlice() { return new SliceComputer; }
SizeComputer* makeSliceTf() { return new SliceTfComputer; }
SizeComputer* makeStridedSlice() { return new StridedSliceComputer; }
SizeComputer* makeUnpack() { return new UnpackComputer; }
SizeComputer* makeTopKV2() { return new TopKV2Computer; }
SizeComputer* makeTile() { return new TileComputer; }

}  // namespace ShapeRules
}  // namespace Tarn
