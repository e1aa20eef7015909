// Shape rules of the type, element-wise, reduction, index and layout ops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "tarn/schema/model.h"
#include "tarn/shape/shape_blocks.h"
#include "tarn/shape/shape_helpers.h"
#include "tarn/shape/shape_rules.h"

namespace Tarn {
namespace ShapeRules {
namespace {

using Tensors = std::vector<Tensor*>;

// The true argument makes copyShape carry the layout across as well; Concat and Crop pass false
// and settle the layout themselves. Each rule that calls this helper sets the element type in a
// separate step.
void CopyWithLayout(const Tensor* from, Tensor* to) { TensorUtils::copyShape(from, to, true); }

// Shape of `input` with `value` inserted at `position`; false when out of range or too long.
bool Inserted(const Tensor* input, int position, int value, std::vector<int>* extents) {
    *extents = input->shape();
    if (position < 0 || position > static_cast<int>(extents->size())) return false;
    extents->insert(extents->begin() + position, value);
    return extents->size() <= static_cast<std::size_t>(kMaxTensorDimensions);
}

// Two families of result share this rule, split by the input's layout. Plain layouts drop the
// searched axis and give int32 indices, while NC4HW4 input gives float output whose extents depend
// on topK and withValues. The output is written before all checks are done, so its extents mean
// nothing when the rule returns false.
class ArgMaxComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const ArgMaxParam* param = op->param_as_ArgMaxParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("ArgMax", "no ArgMaxParam, input or output");
        }
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        // The copy gives the output the input's rank and extents, which the packed cases below
        // rely on because they overwrite only some of them.
        CopyWithLayout(input, output);
        const int rank = input->dimensions();
        // Plain layouts accept a negative axis and remove that dimension, so {2,3,4} with axis -1
        // resolves to axis 2 and yields {2,3}. Neither topK nor withValues is read on this path.
        if (LayoutOf(input) != TARN_DATA_FORMAT_NC4HW4) {
            int axis = param->axis();
            if (axis < 0) axis += rank;
            if (axis < 0 || axis >= rank) return Refuse("ArgMax", "axis out of range");
            std::vector<int> extents;
            for (int i = 0; i < rank; ++i) {
                if (i != axis) extents.push_back(input->length(i));
            }
            SetExtents(output, extents);
            output->buffer().type = halide_type_of<int32_t>();
            return true;
        }
        output->buffer().type = halide_type_of<float>();
        // With values requested, each kept entry takes two slots, so topK 3 gives 6 here and 3
        // otherwise. Only the axis 0 case uses this number.
        const int kept = param->withValues() != 0 ? 2 * param->topK() : param->topK();
        if (param->axis() == 0) {
            // Extents 1 to 3 are indexed below, so a packed input of lower rank has to be turned
            // away first.
            if (rank < 4) return Refuse("ArgMax", "packed input below 4 dimensions");
            // Axis 0 means the search runs over the last dimension that is longer than 1, tried in
            // the order 3, 2, then 1. An input of {1,10,1,1} falls through to dimension 1, and
            // with topK 3 and values the output is {1,6,1,1}.
            if (input->length(3) > 1) {
                output->setLength(3, kept);
            } else if (input->length(2) > 1) {
                output->setLength(2, kept);
            } else {
                output->setLength(1, kept);
            }
            return true;
        }
        // From here on the output leaves the packed layout; the axis 0 case above has already
        // returned and keeps the layout copied from the input.
        SetLayout(output, TARN_DATA_FORMAT_NCHW);
        if (param->axis() == 10000) {
            if (rank < 3) return Refuse("ArgMax", "fewer than 3 dimensions");
            // All extents are reset to 1 so that only the batch, the optional pair of index and
            // value, and topK remain. For {2,21,8,8} with topK 5 and values the result is
            // {2,2,5,1}.
            for (int i = 0; i < rank; ++i) output->setLength(i, 1);
            output->setLength(0, input->length(0));
            if (param->withValues() != 0) output->setLength(1, 2);
            output->setLength(2, param->topK());
            return true;
        }
        // A negative axis is refused here and not counted from the end, unlike in the plain layout
        // path.
        if (param->axis() < 0 || param->axis() >= rank)
            return Refuse("ArgMax", "axis out of range");
        output->setLength(param->axis(), param->topK());
        return true;
    }
};

// Extents and layout pass through untouched, since each element turns into one string; only the
// element type changes.
class AsStringComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        CopyWithLayout(inputs[0], outputs[0]);
        outputs[0]->setType(DataType_String);
        return true;
    }
};

// Undoes a split into blocks: the batch is divided by every block size while each spatial extent
// is multiplied by its own and then cropped. NHWC input of {4,2,2,3} with blocks {2,2} and zero
// crops gives {1,4,4,3}.
class BatchToSpaceComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        std::vector<int> blocks, crops;
        if (!ReadBlocks("BatchToSpaceND", op, inputs, &blocks, &crops)) return false;
        const int c = static_cast<int>(blocks.size());
        const int rank = input->dimensions();
        // Batch and channel need a dimension each besides the c spatial ones, so the highest index
        // used below, c + 1, stays inside the rank.
        if (c + 2 > rank) return Refuse("BatchToSpaceND", "more blocks than spatial axes");
        Tensor* output = outputs[0];
        output->buffer().dimensions = rank;
        TakeTypeAndLayout(output, input);
        int batch = input->length(0);
        for (int block : blocks) {
            // The test comes before the division, which a block size of 0 would otherwise break.
            if (block <= 0) return Refuse("BatchToSpaceND", "block size not positive");
            batch /= block;
        }
        output->setLength(0, batch);
        const int first = Nhwc(input) ? 1 : 2;
        // The channel extent is carried over unchanged. In NHWC it follows the c spatial axes at
        // index c + 1, otherwise it sits at index 1 and the spatial axes start at 2.
        output->setLength(Nhwc(input) ? c + 1 : 1, input->length(Nhwc(input) ? c + 1 : 1));
        for (int i = 0; i < c; ++i) {
            // Crops are stored as pairs, two entries for each spatial axis. The product is formed
            // in 64 bits so that an oversized extent or an excessive crop can be detected before
            // narrowing; extent 4, block 2 and crops 1 and 1 give 6.
            const int64_t extent =
                int64_t{input->length(first + i)} * blocks[i] - crops[2 * i] - crops[2 * i + 1];
            if (extent < 0 || extent > INT32_MAX) return Refuse("BatchToSpaceND", "bad crops");
            output->setLength(first + i, static_cast<int>(extent));
        }
        return true;
    }
};

// Settles type and layout here and leaves the extents to computeBroadCastDims, whose result is
// also the result of this rule.
class BinaryComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const BinaryOpParam* param = op->param_as_BinaryOpParam();
        if (param == nullptr || inputs.size() < 2 || outputs.empty()) {
            return Refuse("BinaryOp", "no BinaryOpParam or too few inputs");
        }
        Tensor* output = outputs[0];
        switch (param->opType()) {
            case BinaryOpKind_Greater:
            case BinaryOpKind_GreaterEqual:
            case BinaryOpKind_Less:
            case BinaryOpKind_Equal:
            case BinaryOpKind_LessEqual:
            case BinaryOpKind_NotEqual:
                // Comparisons yield int32 whatever the operand type is; every other operation
                // takes the type of the first input.
                output->buffer().type = halide_type_of<int32_t>();
                break;
            default:
                output->buffer().type = inputs[0]->getType();
                break;
        }
        // Only the type codes are compared, so operands of the same kind but different bit width
        // pass this test.
        if (inputs[0]->getType().code != inputs[1]->getType().code) {
            TARN_PRINT("Error for binary op: input0's type != input1's type\n");
            return false;
        }
        // The operand with more dimensions decides the layout, and on equal rank the first input
        // wins because the comparison is strict.
        const Tensor* larger =
            inputs[1]->dimensions() > inputs[0]->dimensions() ? inputs[1] : inputs[0];
        SetLayout(output, LayoutOf(larger));
        return computeBroadCastDims(op, inputs, outputs);
    }
};

// Aligns the requested shape and the input at their last dimensions and gives the output the
// larger of the two ranks. The requested shape is read from the values of the second input, so
// those must be known when shapes are computed.
class BroadcastToComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("BroadcastTo", "too few inputs");
        const Tensor* input = inputs[0];
        std::vector<int> shape;
        if (!ReadAllInts(inputs[1], &shape)) return Refuse("BroadcastTo", "shape without values");
        const int n = static_cast<int>(shape.size()), a = input->dimensions();
        const int m = std::max(n, a);
        if (m > kMaxTensorDimensions) return Refuse("BroadcastTo", "more than 6 dimensions");
        std::vector<int> extents(m);
        // j counts from the last dimension. A requested entry above 1 wins; otherwise the input's
        // extent stays, or 1 where the input has no such dimension. Request {2,1,4} over input
        // {3,1} gives 4, then 3, then 2, which is {2,3,4}.
        for (int j = 1; j <= m; ++j) {
            if (j <= n && shape[n - j] > 1) {
                extents[m - j] = shape[n - j];
            } else {
                extents[m - j] = j <= a ? input->length(a - j) : 1;
            }
        }
        SetExtents(outputs[0], extents);
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// The shape passes through, and the new element type comes from the operator type for the two int8
// conversions or from CastParam for the rest. CastParam is therefore required only in that last
// case.
class CastComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        Tensor* output = outputs[0];
        CopyWithLayout(inputs[0], output);
        if (op->type() == OpType_FloatToInt8) {
            output->buffer().type = halide_type_of<int8_t>();
        } else if (op->type() == OpType_Int8ToFloat) {
            output->buffer().type = halide_type_of<float>();
        } else {
            const CastParam* param = op->param_as_CastParam();
            if (param == nullptr) return Refuse("Cast", "no CastParam");
            output->setType(param->dstType());
        }
        return true;
    }
};

// Takes the shape of the first input that has data, checks the others against it outside the
// joined axis, and then replaces that axis with the sum. Inputs {2,3} and {2,5} on axis 1 give
// {2,8}.
class ConcatComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        int axis = 0;
        // The quantized operator stores its axis in a different parameter table, so the operator
        // type decides which one is read.
        if (op->type() == OpType_QuantizedConcat) {
            const QuantizedConcatParam* param = op->param_as_QuantizedConcatParam();
            if (param == nullptr) return Refuse("Concat", "no QuantizedConcatParam");
            axis = param->axis();
        } else {
            const AxisParam* param = op->param_as_AxisParam();
            if (param == nullptr) return Refuse("Concat", "no AxisParam");
            axis = param->axis();
        }
        if (outputs.empty()) return false;
        const Tensor* reference = nullptr;
        for (const Tensor* input : inputs) {
            // Inputs without data are passed over as the model for the shape, though they still
            // take part in the check and the sum below. If none has data, the rule fails.
            if (input->size() > 0) {
                reference = input;
                break;
            }
        }
        if (reference == nullptr) return false;
        Tensor* output = outputs[0];
        TensorUtils::copyShape(reference, output, false);
        output->buffer().type = reference->getType();
        const int rank = reference->dimensions();
        // A negative axis counts from the end of the reference's rank, not from that of each
        // input: -1 on rank 4 becomes 3.
        if (axis < 0) axis += rank;
        if (axis < 0 || axis >= rank) return Refuse("Concat", "axis out of range");
        int64_t sum = 0;
        for (std::size_t position = 0; position < inputs.size(); ++position) {
            const Tensor* input = inputs[position];
            output->buffer().type = input->getType();
            for (int j = 0; j < input->dimensions(); ++j) {
                if (j == axis) continue;
                // The rank test has to come first, because it keeps output->length(j) from being
                // asked for a dimension the output does not have.
                if (j >= rank || input->length(j) != output->length(j)) {
                    const char* name = op->name() != nullptr ? op->name()->c_str() : "";
                    TARN_PRINT(
                        "Error for concat size of op [ %s ], the %d input not match output\n", name,
                        static_cast<int>(position));
                    return false;
                }
            }
            // An input whose rank does not reach the axis adds nothing to the sum. The sum is kept
            // in 64 bits so that the limit check below sees the true total.
            if (axis < input->dimensions()) sum += input->length(axis);
        }
        if (sum > INT32_MAX) return Refuse("Concat", "extent too large");
        output->setLength(axis, static_cast<int>(sum));
        // The layout follows the first input, even when that one had no data and a later one
        // served as the reference.
        SetLayout(output, LayoutOf(inputs[0]));
        return true;
    }
};

// Everything about the output comes from the stored blob; the inputs are not looked at.
class ConstComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const Blob* blob = op->param_as_Blob();
        if (blob == nullptr || outputs.empty()) return Refuse("Const", "no Blob or output");
        // One blob makes one tensor: a further output would be left without shape or values.
        if (outputs.size() != 1) return Refuse("Const", "more than one output");
        std::vector<int> extents;
        // A blob without dims leaves the list empty, which makes the output a scalar of rank 0.
        if (blob->dims() != nullptr) extents.assign(blob->dims()->begin(), blob->dims()->end());
        Tensor* output = outputs[0];
        if (!SetExtents(output, extents)) {
            return Refuse("Const", "more than 6 dimensions or a negative extent");
        }
        // Values stored as HalfAsFloat are presented to the rest of the graph as Float32, so the
        // output must announce that type.
        const int type =
            blob->dataType() == DataType_HalfAsFloat ? DataType_Float32 : blob->dataType();
        output->setType(type);
        SetLayout(output, blob->dataFormat());
        return true;
    }
};

// Removes the compared axis, whose number is read from the values of the third input. Inputs of
// {2,8,5} with axis 1 give {2,5}. A negative axis is refused, and the result is marked NCHW
// whatever the input's layout.
class CosineSimilarityComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 3 || outputs.empty())
            return Refuse("CosineSimilarity", "too few inputs");
        std::vector<int> axis;
        if (!ReadInts(inputs[2], 1, &axis)) return Refuse("CosineSimilarity", "no axis");
        const Tensor* input = inputs[0];
        if (axis[0] < 0 || axis[0] >= input->dimensions()) {
            return Refuse("CosineSimilarity", "axis out of range");
        }
        std::vector<int> extents;
        for (int i = 0; i < input->dimensions(); ++i) {
            if (i != axis[0]) extents.push_back(input->length(i));
        }
        SetExtents(outputs[0], extents);
        outputs[0]->buffer().type = input->getType();
        SetLayout(outputs[0], TARN_DATA_FORMAT_NCHW);
        return true;
    }
};

// Combines two shapes: dimensions before the crop axis keep the input's extents, and those from
// the axis on take the reference's. Input {1,8,10,10}, reference {4,4,6,6} and axis 2 give
// {1,8,6,6}. The second input supplies extents only, while type and layout come from the first.
class CropComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("Crop", "too few inputs");
        const Tensor* input = inputs[0];
        const Tensor* reference = inputs[1];
        Tensor* output = outputs[0];
        TensorUtils::copyShape(reference, output, false);
        if (reference->dimensions() > 0) {
            const CropParam* param = op->param_as_CropParam();
            if (param == nullptr) return Refuse("Crop", "no CropParam");
            // The limit keeps the loop inside both ranks, since it reads from the input and writes
            // to an output that has the reference's rank.
            const int limit =
                std::min({param->axis(), reference->dimensions(), input->dimensions()});
            for (int i = 0; i < limit; ++i) output->setLength(i, input->length(i));
        }
        TakeTypeAndLayout(output, input);
        return true;
    }
};

// Moves channels into the two spatial axes: height and width grow by the block size b and the
// channels shrink by b * b. NHWC input of {1,4,4,12} with block size 2 gives {1,8,8,3}.
class DepthToSpaceComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const BlockSizeParam* param = op->param_as_BlockSizeParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("DepthToSpace", "no BlockSizeParam, input or output");
        }
        const int b = param->blockSize();
        if (b <= 0) return Refuse("DepthToSpace", "block size not positive");
        // The largest b whose square still fits in an int is 46340: 46340 * 46340 is 2147395600,
        // while 46341 squared exceeds 2147483647. The b * b divisions below depend on this bound.
        if (b > 46340) return Refuse("DepthToSpace", "block size out of range");
        const Tensor* input = inputs[0];
        if (input->dimensions() != 4) return Refuse("DepthToSpace", "input not of 4 dimensions");
        Tensor* output = outputs[0];
        output->buffer().dimensions = 4;
        output->buffer().type = input->getType();
        output->setLength(0, input->length(0));
        int64_t grown[2] = {b, b};
        const int first = Nhwc(input) ? 1 : 2;
        // These products serve only as a range check and are not used afterwards. They have to
        // pass before the same multiplications are done in plain int below.
        if (!MultiplyWithin(&grown[0], input->length(first)) ||
            !MultiplyWithin(&grown[1], input->length(first + 1))) {
            return Refuse("DepthToSpace", "extent too large");
        }
        if (Nhwc(input)) {
            output->setLength(1, b * input->length(1));
            output->setLength(2, b * input->length(2));
            output->setLength(3, input->length(3) / (b * b));
        } else {
            output->setLength(1, input->length(1) / (b * b));
            output->setLength(2, b * input->length(2));
            output->setLength(3, b * input->length(3));
        }
        SetLayout(output, LayoutOf(input));
        return true;
    }
};

// Quantized values turn into floats one for one, so shape and layout stay and the type is float
// regardless of the input's.
class DequantizeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        CopyWithLayout(inputs[0], outputs[0]);
        outputs[0]->buffer().type = halide_type_of<float>();
        return true;
    }
};

// The first input alone fixes shape, layout and type; the others are not compared with it here.
class EltwiseComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        CopyWithLayout(inputs[0], outputs[0]);
        outputs[0]->buffer().type = inputs[0]->getType();
        return true;
    }
    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        // The emptiness test also protects the subtraction below, which is unsigned and would wrap
        // around for zero inputs.
        if (inputs.empty() || outputs.empty()) return 0.0f;
        // Combining n inputs takes n - 1 operations for each output element, reported in units of
        // 1024 * 1024. Three inputs with 1048576 output elements cost 2.0.
        return static_cast<float>(inputs.size() - 1) / 1024.0f / 1024.0f *
               static_cast<float>(outputs[0]->elementSize());
    }
};

// Inserts one dimension of extent 1. The axis comes from the values of the second input when there
// are exactly two inputs, and from ExpandDimsParam otherwise.
class ExpandDimsComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        int axis = 0;
        if (inputs.size() == 2) {
            std::vector<int> value;
            if (!ReadInts(inputs[1], 1, &value)) return Refuse("ExpandDims", "no axis");
            axis = value[0];
        } else {
            const ExpandDimsParam* param = op->param_as_ExpandDimsParam();
            if (param == nullptr) return Refuse("ExpandDims", "no ExpandDimsParam");
            axis = param->axis();
        }
        // Only -1 is translated, to the position after the last dimension, so {2,3} becomes
        // {2,3,1}. Other negative values stay as they are and count as out of range below.
        if (axis == -1) axis = input->dimensions();
        std::vector<int> extents;
        // Inserted fails for two different reasons that are told apart here. A valid axis means
        // the rank limit was hit, which is an error; an axis out of range leaves the output with
        // the input's shape.
        if (!Inserted(input, axis, 1, &extents)) {
            if (axis >= 0 && axis <= input->dimensions()) {
                return Refuse("ExpandDims", "more than 6 dimensions");
            }
            extents = input->shape();
        }
        SetExtents(outputs[0], extents);
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// The values of the first input are the extents and the second input supplies type and layout. A
// first input holding {2,3} gives an output of shape {2,3}.
class FillComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("Fill", "too few inputs");
        // The shape input is taken as a list, so its length is the rank of the output. It is
        // checked against the dimension limit before that many values are read.
        const int rank = inputs[0]->length(0);
        std::vector<int> extents;
        if (rank < 0 || rank > kMaxTensorDimensions || !ReadInts(inputs[0], rank, &extents)) {
            return Refuse("Fill", "shape values missing or beyond 6 dimensions");
        }
        if (!SetExtents(outputs[0], extents)) return Refuse("Fill", "negative extent");
        TakeTypeAndLayout(outputs[0], inputs[1]);
        return true;
    }
};

// Replaces the gathered axis of the first input with the whole shape of the indices. Params
// {5,6,7}, axis 1 and indices {2,3} give {5,2,3,7}; scalar indices make the axis vanish and give
// {5,7}.
class GatherComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("Gather", "too few inputs");
        const Tensor* params = inputs[0];
        const Tensor* indices = inputs[1];
        if (indices->getType().code != halide_type_int) return false;
        int axis = 0;
        // An AxisParam takes precedence, and a third input is consulted only without one. With
        // neither, the gather runs along axis 0.
        if (const AxisParam* param = op->param_as_AxisParam()) {
            axis = param->axis();
        } else if (inputs.size() == 3) {
            std::vector<int> value;
            if (!ReadInts(inputs[2], 1, &value)) return Refuse("Gather", "no axis");
            axis = value[0];
        }
        if (axis < 0) axis += params->dimensions();
        if (axis < 0 || axis >= params->dimensions()) return Refuse("Gather", "axis out of range");
        std::vector<int> extents;
        for (int i = 0; i < axis; ++i) extents.push_back(params->length(i));
        for (int i = 0; i < indices->dimensions(); ++i) extents.push_back(indices->length(i));
        for (int i = axis + 1; i < params->dimensions(); ++i) extents.push_back(params->length(i));
        // The output rank is the two ranks added minus 1, so it can pass the limit even though
        // both inputs are within it. The result of SetExtents therefore has to be checked.
        if (!SetExtents(outputs[0], extents)) return Refuse("Gather", "more than 6 dimensions");
        TakeTypeAndLayout(outputs[0], params);
        return true;
    }
};

// Each row along the last dimension of the indices addresses the leading d dimensions of the
// params. The output is the indices' shape without that last dimension, followed by the params'
// dimensions from d on: params {4,5,6} with indices {7,2} give {7,6}.
class GatherNDComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("GatherND", "too few inputs");
        const Tensor* params = inputs[0];
        const Tensor* indices = inputs[1];
        if (indices->getType().code != halide_type_int) {
            TARN_PRINT("Don't support not int indices\n");
            return false;
        }
        if (params->dimensions() < 1 || indices->dimensions() < 1) {
            TARN_PRINT("params->dimensions() < 1 || indices->dimensions() < 1\n");
            return false;
        }
        const int d = indices->length(indices->dimensions() - 1);
        // An index row may not name more dimensions than the params have. Equality is allowed and
        // selects single elements, so no params dimension is appended.
        if (params->dimensions() < d) {
            TARN_PRINT("indiceNd >  params->dimensions()\n");
            return false;
        }
        // d is the start of the second loop below, where a negative value would ask for dimensions
        // before the first.
        if (d < 0) return Refuse("GatherND", "negative index depth");
        std::vector<int> extents;
        for (int i = 0; i + 1 < indices->dimensions(); ++i) extents.push_back(indices->length(i));
        for (int i = d; i < params->dimensions(); ++i) extents.push_back(params->length(i));
        if (!SetExtents(outputs[0], extents)) return Refuse("GatherND", "more than 6 dimensions");
        TakeTypeAndLayout(outputs[0], params);
        return true;
    }
};

// The output is a list of Float32 values whose length is the value of the third input. The first
// input adds only the layout, and its start value has no bearing on the shape.
class LinSpaceComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 3 || outputs.empty()) return Refuse("LinSpace", "too few inputs");
        std::vector<int> count;
        if (!ReadInts(inputs[2], 1, &count)) return Refuse("LinSpace", "no count");
        if (!SetExtents(outputs[0], {count[0]})) return Refuse("LinSpace", "negative count");
        outputs[0]->setType(DataType_Float32);
        SetLayout(outputs[0], LayoutOf(inputs[0]));
        return true;
    }
};

// Fills two outputs with the same shape, type and layout. With a list of axes, the listed
// dimensions are dropped or kept as 1; without one, both outputs are scalars.
class MomentsComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const MomentsParam* param = op->param_as_MomentsParam();
        if (param == nullptr || inputs.empty() || outputs.size() < 2) {
            return Refuse("Moments", "no MomentsParam, input or two outputs");
        }
        const Tensor* input = inputs[0];
        for (int i = 0; i < 2; ++i) outputs[i]->buffer().type = input->getType();
        std::vector<int> extents;
        // NCHW with an empty extent list is the result for a reduction without axes. When axes are
        // given, both the extents and the layout are replaced below.
        TARN_DATA_FORMAT layout = TARN_DATA_FORMAT_NCHW;
        if (const auto* axes = param->dims()) {
            for (int i = 0; i < input->dimensions(); ++i) {
                if (std::find(axes->begin(), axes->end(), i) == axes->end()) {
                    extents.push_back(input->length(i));
                } else if (param->keepDims()) {
                    extents.push_back(1);
                }
            }
            layout = TARN_DATA_FORMAT_NC4HW4;
        }
        for (int i = 0; i < 2; ++i) {
            SetExtents(outputs[i], extents);
            SetLayout(outputs[i], layout);
        }
        return true;
    }
};

// Adds a dimension as long as the depth, which is read from the second input. The element type is
// that of the third input, not of the indices, while the layout follows the indices.
class OneHotComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const OneHotParam* param = op->param_as_OneHotParam();
        if (param == nullptr || inputs.size() < 3 || outputs.empty()) {
            return Refuse("OneHot", "no OneHotParam or too few inputs");
        }
        std::vector<int> depth;
        if (!ReadInts(inputs[1], 1, &depth)) return Refuse("OneHot", "no depth");
        if (depth[0] < 0) return false;
        const Tensor* indices = inputs[0];
        int axis = param->axis();
        // The output has one dimension more than the indices, so negative values count from that
        // larger rank. For indices {2,3} with depth 10, axis -1 becomes 2 and gives {2,3,10}.
        if (axis < 0) axis += indices->dimensions() + 1;
        std::vector<int> extents;
        if (!Inserted(indices, axis, depth[0], &extents)) {
            return Refuse("OneHot", "axis out of range or more than 6 dimensions");
        }
        SetExtents(outputs[0], extents);
        outputs[0]->buffer().type = inputs[2]->getType();
        SetLayout(outputs[0], LayoutOf(indices));
        return true;
    }
};

// Stacks the inputs along a new dimension whose extent is their number: three inputs of {4,5} on
// axis 0 give {3,4,5}. Shape, type and layout are read from the first input alone.
class PackComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const PackParam* param = op->param_as_PackParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Pack", "no PackParam, input or output");
        }
        const Tensor* input = inputs[0];
        int axis = param->axis();
        // As in OneHot, the added 1 lets -1 stand for the position after the last existing
        // dimension.
        if (axis < 0) axis += input->dimensions() + 1;
        std::vector<int> extents;
        if (!Inserted(input, axis, static_cast<int>(inputs.size()), &extents)) {
            return Refuse("Pack", "axis out of range or more than 6 dimensions");
        }
        SetExtents(outputs[0], extents);
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// Grows each dimension by its pair of entries in the second input. An optional third input is
// accepted but has no influence on the shape.
class PaddingComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if ((inputs.size() != 2 && inputs.size() != 3) || outputs.size() != 1) {
            TARN_PRINT("Padding inputs or outputs number error: %d -> %d\n",
                       static_cast<int>(inputs.size()), static_cast<int>(outputs.size()));
            return false;
        }
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        output->buffer().type = input->getType();
        CopyWithLayout(input, output);
        const int rank = output->dimensions();
        std::vector<int> pads;
        // Two entries are needed for each dimension. Surplus entries are tolerated, because only
        // the first 2 * rank are read below.
        if (inputs[1]->elementSize() < 2 * rank) {
            TARN_PRINT("Padding blob size not match output's dimension\n");
            return false;
        }
        if (!ReadInts(inputs[1], 2 * rank, &pads)) return Refuse("Padding", "pads without values");
        for (int i = 0; i < rank; ++i) {
            // Entries 2i and 2i + 1 belong to dimension i: extent 5 with pads 1 and 2 becomes 8.
            // Negative pads shrink the dimension and are accepted down to an extent of 0. The
            // 64-bit sum makes both limits testable before narrowing.
            const int64_t extent = int64_t{input->length(i)} + pads[2 * i] + pads[2 * i + 1];
            if (extent < 0 || extent > INT32_MAX) return Refuse("Padding", "bad pads");
            output->setLength(i, static_cast<int>(extent));
        }
        return true;
    }
};

// Output dimension i takes the extent of the input dimension named at position i of the order.
// Input {2,3,4} with order {2,0,1} gives {4,2,3}.
class PermuteComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const PermuteParam* param = op->param_as_PermuteParam();
        if (param == nullptr || param->dims() == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Permute", "no dimension order, input or output");
        }
        const Tensor* input = inputs[0];
        std::vector<int> extents;
        for (int32_t index : *param->dims()) {
            // The index must be tested before it is used to read an extent. Negative entries are
            // refused and not counted from the end.
            if (index < 0 || index >= input->dimensions()) {
                return Refuse("Permute", "order value out of range");
            }
            extents.push_back(input->length(index));
        }
        if (!SetExtents(outputs[0], extents)) return Refuse("Permute", "more than 6 dimensions");
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// This rule refuses in every case, so a graph with such an operator fails at shape computation.
// The message about missing inputs and outputs is extra and does not change the result.
class PluginComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() && outputs.empty()) {
            TARN_PRINT("Check failed: %s ==> %s\n", "inputs.size() > 0 || outputs.size() > 0",
                       "\"Plugin op should has inputs or outputs, or both of them.\"");
        }
        TARN_PRINT("Plugin is not supported. Please recompile with `TARN_WITH_PLUGIN` enabled.\n");
        return false;
    }
};

class RandomUniformComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const RandomUniformParam* param = op->param_as_RandomUniformParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("RandomUniform", "no RandomUniformParam, input or output");
        }
        // The number of elements in the shape input is the output's rank, so an input holding
        // {2,3,4} gives three dimensions. The values of that input must be available here.
        const int rank = inputs[0]->elementSize();
        std::vector<int> extents;
        if (rank > kMaxTensorDimensions || !ReadInts(inputs[0], rank, &extents)) {
            return Refuse("RandomUniform", "shape values missing or beyond 6 dimensions");
        }
        Tensor* output = outputs[0];
        output->setType(param->dataType());
        if (!SetExtents(output, extents)) return Refuse("RandomUniform", "negative extent");
        TensorUtils::setLinearLayout(output);
        return true;
    }
};

// Derives the length of the output from the values of start, limit and delta, so all three must be
// known when shapes are computed. The first input's type selects how they are read and whether the
// output is Int32 or Float32.
class RangeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 3 || outputs.empty()) return Refuse("Range", "too few inputs");
        float start, limit, delta;
        Tensor* output = outputs[0];
        const auto code = inputs[0]->getType().code;
        if (code == halide_type_int) {
            std::vector<int> a, b, c;
            if (!ReadInts(inputs[0], 1, &a) || !ReadInts(inputs[1], 1, &b) ||
                !ReadInts(inputs[2], 1, &c)) {
                return Refuse("Range", "inputs without values");
            }
            start = static_cast<float>(a[0]);
            limit = static_cast<float>(b[0]);
            delta = static_cast<float>(c[0]);
            output->setType(DataType_Int32);
        } else if (code == halide_type_float) {
            // The raw pointers are read as 32-bit floats below, so each of the three inputs needs
            // host data, at least one element and exactly that type. Checking only the first
            // input's type code would not cover the other two.
            for (int i = 0; i < 3; ++i) {
                if (inputs[i]->host<float>() == nullptr || inputs[i]->elementSize() < 1 ||
                    inputs[i]->getType() != halide_type_of<float>()) {
                    return Refuse("Range", "inputs without values");
                }
            }
            start = inputs[0]->host<float>()[0];
            limit = inputs[1]->host<float>()[0];
            delta = inputs[2]->host<float>()[0];
            output->setType(DataType_Float32);
        } else {
            return false;
        }
        // The step must lead from start towards limit; start 0, limit 10 and delta -1 fail here.
        if ((delta > 0 && start > limit) || (delta <= 0 && limit > start)) return false;
        // A zero delta gets this far when limit does not exceed start, and has to be stopped
        // before the division.
        if (delta == 0.0f) return Refuse("Range", "delta 0");
        // Rounding up counts a last partial step: start 0, limit 10 and delta 3 give 3.33 and so 4
        // elements. The absolute value makes descending ranges work the same way.
        const float count = std::ceil(std::fabs((limit - start) / delta));
        // The test is written as a negated conjunction because comparisons with NaN are false, so
        // NaN is refused along with infinity. The bound rounds to 1073741824 as a float, which
        // still fits in an int and keeps the cast below defined.
        if (!(count >= 0.0f && count <= static_cast<float>(INT32_MAX / 2))) {
            return Refuse("Range", "count not finite or too large");
        }
        const int n = static_cast<int>(count);
        // When start equals limit the count is 0, which is treated as a failure and not as an
        // empty output.
        if (n == 0) return false;
        SetExtents(output, {n});
        SetLayout(output, TARN_DATA_FORMAT_NHWC);
        return true;
    }
};

// The output is a single Int32 of rank 0. Nothing about the input affects this shape, so inputs
// are not even required.
class RankComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (outputs.empty()) return false;
        outputs[0]->buffer().dimensions = 0;
        outputs[0]->setType(DataType_Int32);
        SetLayout(outputs[0], TARN_DATA_FORMAT_NHWC);
        return true;
    }
};

// Joins strings along one axis, given by the value of the second input. That dimension disappears
// or stays as 1 with keepDims, so {2,3} on axis 1 gives {2} or {2,1}.
class ReduceJoinComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("ReduceJoin", "too few inputs");
        std::vector<int> axis;
        if (!ReadInts(inputs[1], 1, &axis)) return Refuse("ReduceJoin", "no axis");
        const Tensor* input = inputs[0];
        std::vector<int> extents;
        for (int i = 0; i < input->dimensions(); ++i) {
            if (i != axis[0]) {
                extents.push_back(input->length(i));
                continue;
            }
            // The parameter is fetched only once the axis has matched a dimension, so it is not
            // required when none does.
            const ReduceJoinParam* param = op->param_as_ReduceJoinParam();
            if (param == nullptr) return Refuse("ReduceJoin", "no ReduceJoinParam");
            if (param->keepDims()) extents.push_back(1);
        }
        SetExtents(outputs[0], extents);
        outputs[0]->setType(DataType_String);
        SetLayout(outputs[0], TARN_DATA_FORMAT_NHWC);
        return true;
    }
};

// Drops the reduced dimensions, or keeps them as 1 with keepDims. Axes listed in the parameter
// take precedence over those in a second input. Input {2,3,4} with axes {0,-1} gives {3}, or
// {1,3,1} with keepDims.
class ReductionComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const ReductionParam* param = op->param_as_ReductionParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Reduction", "no ReductionParam, input or output");
        }
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        // Type and layout are set first so that the early return for a full reduction leaves them
        // in place too.
        TakeTypeAndLayout(output, input);
        std::vector<int> axes;
        if (param->axes() != nullptr) {
            axes.assign(param->axes()->begin(), param->axes()->end());
        } else if (inputs.size() == 1) {
            output->buffer().dimensions = 0;
            return true;
        } else if (!ReadAllInts(inputs[1], &axes)) {
            return Refuse("Reduction", "axes without values");
        }
        const int rank = input->dimensions();
        std::set<int> reduced;
        // Negative axes are shifted by the rank, and the set merges duplicates, so 2 and -1 on
        // rank 3 count once. An entry beyond the rank matches no dimension in the loop below and
        // has no effect.
        for (int axis : axes) reduced.insert(axis < 0 ? axis + rank : axis);
        if (reduced.erase(-1) > 0) reduced.insert(rank - 1);
        std::vector<int> extents;
        for (int i = 0; i < rank; ++i) {
            if (reduced.count(i) == 0) {
                extents.push_back(input->length(i));
            } else if (param->keepDims()) {
                extents.push_back(1);
            }
        }
        SetExtents(output, extents);
        return true;
    }
};

}  // namespace

// The rule classes have internal linkage, so these functions are how other code obtains them. Each
// call allocates a new object and keeps no pointer to it, which leaves ownership with the caller.
// The classes declare no fields, so a rule carries nothing over from one operator to the next.
SizeComputer* makeArgMax() { return new ArgMaxComputer; }
SizeComputer* makeAsString() { return new AsStringComputer; }
SizeComputer* makeBatchToSpaceND() { return new BatchToSpaceComputer; }
SizeComputer* makeBinaryOp() { return new BinaryComputer; }
SizeComputer* makeBroadcastTo() { return new BroadcastToComputer; }
SizeComputer* makeCast() { return new CastComputer; }
SizeComputer* makeConcat() { return new ConcatComputer; }
SizeComputer* makeConst() { return new ConstComputer; }
SizeComputer* makeCosineSimilarity() { return new CosineSimilarityComputer; }
SizeComputer* makeCrop() { return new CropComputer; }
SizeComputer* makeDepthToSpace() { return new DepthToSpaceComputer; }
SizeComputer* makeDequantize() { return new DequantizeComputer; }
SizeComputer* makeEltwise() { return new EltwiseComputer; }
SizeComputer* makeExpandDims() { return new ExpandDimsComputer; }
SizeComputer* makeFill() { return new FillComputer; }
SizeComputer* makeGather() { return new GatherComputer; }
SizeComputer* makeGatherND() { return new GatherNDComputer; }
SizeComputer* makeLinSpace() { return new LinSpaceComputer; }
SizeComputer* makeMoments() { return new MomentsComputer; }
SizeComputer* makeOneHot() { return new OneHotComputer; }
SizeComputer* makePack() { return new PackComputer; }
SizeComputer* makePadding() { return new PaddingComputer; }
SizeComputer* makePermute() { return new PermuteComputer; }
SizeComputer* makePlugin() { return new PluginComputer; }
SizeComputer* makeRandomUniform() { return new RandomUniformComputer; }
SizeComputer* makeRange() { return new RangeComputer; }
SizeComputer* makeRank() { return new RankComputer; }
SizeComputer* makeReduceJoin() { return new ReduceJoinComputer; }
SizeComputer* makeReduction() { return new ReductionComputer; }

}  // namespace ShapeRules
}  // namespace Tarn
