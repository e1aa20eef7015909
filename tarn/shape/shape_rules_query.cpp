// Shape rules of the shape queries, index ops, Select, Resize and the tensor-array ops.
#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/schema/model.h"
#include "tarn/shape/shape_helpers.h"
#include "tarn/shape/shape_rules.h"

namespace Tarn {
namespace ShapeRules {
namespace {

using Tensors = std::vector<Tensor*>;

// Longer tensor arrays are refused: a write at a hostile index would otherwise make millions of
// element shapes.
constexpr int kMaxTensorArrayLength = 1 << 16;

// Only prints and returns nothing, so a caller carries on after a failed check. Conditions that
// must stop the computation go through Refuse instead, whose result the rules return as their own.
void Warn(const char* check, const char* message) {
    TARN_PRINT("Check failed: %s ==> %s\n", check, message);
}

// The output is a vector with one int32 entry for each dimension of the input, so only the input's
// rank and layout matter here and its data is not touched.
class ShapeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        output->buffer().dimensions = 1;
        output->buffer().type = halide_type_of<int32_t>();
        SetLayout(output, op->defaultFormat());
        // A packed NC4HW4 input to an NHWC op is reported with 4 entries whatever its own rank. In
        // the other cases the rank is used, so a {2,3,5} input gives an output of length 3.
        const bool packed = LayoutOf(input) == TARN_DATA_FORMAT_NC4HW4 &&
                            op->defaultFormat() == TARN_DATA_FORMAT_NHWC;
        output->setLength(0, packed ? 4 : input->dimensions());
        // An input without dimensions fails, though the output's fields have been written by then.
        // A caller must go by the result and not by the output.
        return input->dimensions() != 0;
    }
};

// Zero dimensions make the output a scalar. The inputs are not looked at, so the rule works even
// when the list is empty.
class SizeOpComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (outputs.empty()) return false;
        outputs[0]->buffer().dimensions = 0;
        outputs[0]->buffer().type = halide_type_of<int32_t>();
        SetLayout(outputs[0], op->defaultFormat());
        return true;
    }
};

// Gives one row per selected element and one column per input dimension. The number of rows
// depends on values that may not be available yet, so it starts from the upper bound and is
// narrowed only when the data can be read.
class WhereComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return false;
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        // Starts at the total number of elements, the most rows there can be. This stands when the
        // op has no ExtraParam, the host pointer is null or the elements are not 4 bytes wide.
        int count = input->elementSize();
        // The positive count needs 32-bit elements to read.
        if (op->param_as_ExtraParam() != nullptr && input->host<int32_t>() != nullptr &&
            input->getType().bytes() == 4) {
            int positive = 0;
            // Counts elements above zero as int32, so {1, 0, 3, -2} gives 2. When the count is
            // zero, the full element total is kept.
            for (int i = 0; i < count; ++i) positive += input->host<int32_t>()[i] > 0 ? 1 : 0;
            if (positive > 0) count = positive;
        }
        // A 2x3 input with 4 positive elements gives {4, 2}: four rows, each with room for a row
        // and a column index.
        SetExtents(output, {count, input->dimensions()});
        output->buffer().type = halide_type_of<int32_t>();
        SetLayout(output, LayoutOf(input));
        return true;
    }
};

// Each index is split into one coordinate per entry of dims, so the leading extent is the length
// of dims. With 3 entries in dims and a {2,5} index tensor the output is {3, 10}; with a scalar
// index it is {3}.
class UnravelIndexComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("UnravelIndex", "too few inputs");
        const Tensor* indices = inputs[0];
        const Tensor* dims = inputs[1];
        if (dims->dimensions() != 1) {
            Warn("\"dims->dimensions() == 1\"", "\"dims should be one dimension tensor!\"");
        }
        Tensor* output = outputs[0];
        output->buffer().type = halide_type_of<int32_t>();
        if (indices->dimensions() > 0) {
            SetExtents(output, {dims->length(0), indices->elementSize()});
        } else {
            SetExtents(output, {dims->length(0)});
        }
        return true;
    }
};

// The output's extents are the values in the third input, not its shape, so that input's content
// must be readable when the rule runs. The registry lists index 2 as a content input for this
// reason.
class ScatterNdComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 3 || outputs.empty()) return Refuse("ScatterNd", "too few inputs");
        const Tensor* indices = inputs[0];
        const Tensor* updates = inputs[1];
        const Tensor* shape = inputs[2];
        if (shape->dimensions() != 1) {
            Warn("\"shape->dimensions() == 1\"", "\"shape rank should be one\"");
        }
        // Compares all dimensions of indices but the last, which holds the coordinates of one
        // update. A mismatch is only reported.
        for (int i = 0; i + 1 < indices->dimensions(); ++i) {
            if (indices->length(i) != updates->length(i)) {
                Warn("\"indices->length(i) == updates->length(i)\"",
                     "\"indices shape does not match updates'\"");
            }
        }
        const int rank = shape->length(0);
        if (rank != updates->dimensions()) {
            Warn("\"updates->dimensions() == dimension\"",
                 "\"updates dimension should be equal to given shape\"");
        }
        std::vector<int> extents;
        // The rank is bounded before ReadInts, so a long shape tensor is turned down without
        // reading its values. On success extents holds exactly the values that become the output's
        // dimensions.
        if (rank < 0 || rank > kMaxTensorDimensions || !ReadInts(shape, rank, &extents)) {
            return Refuse("ScatterNd", "shape values missing or beyond 6 dimensions");
        }
        if (!SetExtents(outputs[0], extents)) return Refuse("ScatterNd", "negative extent");
        TakeTypeAndLayout(outputs[0], updates);
        return true;
    }
};

// All inputs, the first one included, take part in broadcasting, so a {4,1} first input with {1,5}
// values gives {4,5}. Type and layout come from the second input because the first one only steers
// the choice.
class SelectComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("Select", "too few inputs");
        outputs[0]->buffer().type = inputs[1]->getType();
        // Writes the output's rank and extents but neither type nor layout, which is why both are
        // set around this call.
        if (!computeBroadCastDims(op, inputs, outputs)) return false;
        SetLayout(outputs[0], LayoutOf(inputs[1]));
        return true;
    }
};

// Scales the last two dimensions, height at index 2 and width at index 3, and leaves the first two
// as they are in the input.
class ResizeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const ResizeParam* param = op->param_as_ResizeParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Resize", "no ResizeParam, input or output");
        }
        const Tensor* input = inputs[0];
        if (input->dimensions() < 4) return Refuse("Resize", "fewer than 4 dimensions");
        Tensor* output = outputs[0];
        // Must come before the two setLength calls below, because it fills every extent from the
        // input and would overwrite the scaled ones.
        TensorUtils::copyShape(input, output, true);
        const float width = static_cast<float>(input->length(3)) * param->xScale();
        const float height = static_cast<float>(input->length(2)) * param->yScale();
        // Written as a negated range test so that a NaN from the scale is refused too: each
        // comparison with NaN is false, while a plain test for being out of range would let it
        // through.
        if (!(width >= 0.0f && width <= INT32_MAX && height >= 0.0f && height <= INT32_MAX)) {
            return Refuse("Resize", "scaled extent out of range");
        }
        // The cast drops the fraction, so a width of 15 with a scale of 2.5 gives 37.5 and then
        // 37.
        output->setLength(3, static_cast<int>(width));
        output->setLength(2, static_cast<int>(height));
        output->buffer().type = input->getType();
        return true;
    }
    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        // Counts four operations per output element, in units of 1024 * 1024. An output of 786432
        // elements gives 3.0.
        return static_cast<float>(outputs[0]->elementSize()) * 4.0f / 1024.0f / 1024.0f;
    }
};

// The flow tensor of an array: one dimension holding every element of every shape.
bool SetFlowShape(Tensor* output, const TensorArrayInfo& info) {
    // Checked at each step: a parameter's element shape of extents near 2^31 would pass even 64
    // bits.
    const auto pastInt32 = [](int64_t v) { return v > INT32_MAX || v < -int64_t{INT32_MAX}; };
    // Sum of the element counts of the listed shapes. An empty list leaves it at 0, so the flow
    // has length 0, while a shape without extents counts as 1 element because the product starts
    // there.
    int64_t perArray = 0;
    for (const auto& shape : info.elementShapes) {
        int64_t product = 1;
        for (int extent : shape) {
            product *= extent;
            // Tested after each factor, not once at the end: a product within 32 bits times
            // another int still fits in 64 bits, but a third large factor might not.
            if (pastInt32(product)) return Refuse("TensorArray", "flow size out of range");
        }
        perArray += product;
        if (pastInt32(perArray)) return Refuse("TensorArray", "flow size out of range");
    }
    // With one shape {2,3} and an array length of 4 this is 6 * 4 = 24. Both factors are within 32
    // bits here, so the 64-bit product cannot overflow.
    const int64_t total = perArray * info.arrayLength;
    if (total < 0 || total > INT32_MAX) return Refuse("TensorArray", "flow size out of range");
    output->buffer().dimensions = 1;
    output->setLength(0, static_cast<int>(total));
    // The rank is 1, but the next three extents are set to 1 as well, so code that reads four
    // extents finds no leftovers from an earlier shape.
    for (int i = 1; i < 4; ++i) output->setLength(i, 1);
    return true;
}

// The info of the flow input copied to the output, which takes its layout.
std::shared_ptr<TensorArrayInfo> CopyInfo(const Tensor* flow, Tensor* output) {
    SetLayout(output, LayoutOf(flow));
    // Makes a separate copy instead of sharing the pointer, because Write, Scatter and Split go on
    // to change it. With a shared one they would alter the description of their own input. The
    // flow must already have an info; the base class checks that.
    auto info = std::make_shared<TensorArrayInfo>(*TensorUtils::getDescribe(flow)->tensorArrayInfo);
    TensorUtils::getDescribe(output)->tensorArrayInfo = info;
    return info;
}

// Collects the extents from dimension first onwards. For a {5,2,3} tensor, first = 1 gives {2,3},
// the shape of one element when the leading dimension counts elements. If first is at or past the
// rank, the result is empty.
std::vector<int> ExtentsFrom(const Tensor* tensor, int first) {
    std::vector<int> extents;
    for (int i = first; i < tensor->dimensions(); ++i) extents.push_back(tensor->length(i));
    return extents;
}

// The parts every tensor-array rule but TensorArraySize shares: the parameter, the element type
// and the flow input's info.
class TensorArrayRule : public SizeComputer {
  public:
    // A flowIndex of -1 means the op has no flow input and turns the info check off. Otherwise
    // inputsNeeded must be greater than flowIndex, since the size check is what keeps
    // inputs[mFlow] in bounds. The name is kept as a pointer, so pass a string literal.
    TensorArrayRule(const char* name, int flowIndex, int inputsNeeded)
        : mName(name), mFlow(flowIndex), mInputs(inputsNeeded) {}

    // Runs the shared checks in a fixed order and then hands over to shape(). The input count has
    // to be checked before the flow input is indexed.
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const TensorArrayParam* param = op->param_as_TensorArrayParam();
        if (param == nullptr || static_cast<int>(inputs.size()) < mInputs || outputs.empty()) {
            return Refuse(mName, "no TensorArrayParam or too few tensors");
        }
        // Sets the type of the first output only; a rule with more outputs must set the others
        // itself.
        outputs[0]->setType(param->dataType());
        if (mFlow >= 0 && TensorUtils::getDescribe(inputs[mFlow])->tensorArrayInfo == nullptr) {
            return false;
        }
        return shape(param, inputs, outputs);
    }

  protected:
    // An implementation can count on a parameter, at least mInputs inputs, one output and, if it
    // has a flow index, an info on the flow input. It has to check the values it reads from the
    // tensors itself.
    virtual bool shape(const TensorArrayParam* param, const Tensors& inputs,
                       const Tensors& outputs) const = 0;
    const Tensor* flow(const Tensors& inputs) const { return inputs[mFlow]; }
    // Refers to the input's own info, without a copy. Call it only from a rule with a flow index,
    // after the check in onComputeOutputSize, as the pointer is dereferenced untested.
    const TensorArrayInfo& flowInfo(const Tensors& inputs) const {
        return *TensorUtils::getDescribe(inputs[mFlow])->tensorArrayInfo;
    }
    const char* mName;

  private:
    int mFlow;
    int mInputs;
};

// Accepts 0 to 65535. It is used for array sizes and counts as well as for indices, so those stop
// at 65535 too.
bool IndexUsable(int index) { return index >= 0 && index < kMaxTensorArrayLength; }

// Creates the info that the other array rules read and pass along. It has no flow input of its
// own, hence the -1.
class TensorArrayComputer : public TensorArrayRule {
  public:
    TensorArrayComputer() : TensorArrayRule("TensorArray", -1, 1) {}
    bool shape(const TensorArrayParam* param, const Tensors& inputs,
               const Tensors& outputs) const override {
        std::vector<int> size;
        if (!ReadInts(inputs[0], 1, &size)) return Refuse(mName, "no array size");
        if (!IndexUsable(size[0])) return Refuse(mName, "array size out of range");
        // Handles one or two outputs, each with an info object of its own, so a later change to
        // one does not show in the other.
        for (std::size_t i = 0; i < outputs.size() && i < 2; ++i) {
            auto info = std::make_shared<TensorArrayInfo>();
            info->dynamicLength = param->dynamicSize();
            info->sameShape = param->identicalElementShapes();
            // Without an element shape in the parameter the list stays empty and the flow gets
            // length 0 until a later op, such as a write, supplies a shape.
            if (param->elementShape() != nullptr && param->elementShape()->size() > 0) {
                info->elementShapes.emplace_back(param->elementShape()->begin(),
                                                 param->elementShape()->end());
            }
            info->arrayLength = size[0];
            outputs[i]->setType(param->dataType());
            SetLayout(outputs[i], TARN_DATA_FORMAT_NHWC);
            TensorUtils::getDescribe(outputs[i])->tensorArrayInfo = info;
            if (!SetFlowShape(outputs[i], *info)) return false;
        }
        return true;
    }
};

// The result is always a single int32, so this derives from SizeComputer directly and needs
// neither a parameter nor the array's info.
class TensorArraySizeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (outputs.empty()) return false;
        SetExtents(outputs[0], {1});
        outputs[0]->buffer().type = halide_type_of<int32_t>();
        SetLayout(outputs[0], TARN_DATA_FORMAT_NHWC);
        return true;
    }
};

class TensorArrayReadComputer : public TensorArrayRule {
  public:
    TensorArrayReadComputer() : TensorArrayRule("TensorArrayRead", 2, 3) {}
    bool shape(const TensorArrayParam* param, const Tensors& inputs,
               const Tensors& outputs) const override {
        std::vector<int> index;
        if (!ReadInts(inputs[1], 1, &index)) return Refuse(mName, "no index");
        const TensorArrayInfo& info = flowInfo(inputs);
        std::vector<int> element;
        // Uses the index only when elements differ in shape and that element's shape is known.
        // With shapes {2,3} and {4}, index 1 gives {4}; if the array is marked as same-shaped, or
        // the index has no entry, the first shape is used.
        if (!info.sameShape && index[0] >= 0 &&
            index[0] < static_cast<int>(info.elementShapes.size())) {
            element = info.elementShapes[index[0]];
        } else if (!info.elementShapes.empty()) {
            element = info.elementShapes[0];
        }
        if (!SetExtents(outputs[0], element)) return Refuse(mName, "bad element shape");
        SetLayout(outputs[0], TARN_DATA_FORMAT_NHWC);
        return true;
    }
};

// Derives the array's state after one write: a possibly greater length, the written element's
// shape, and the flow size that follows from both.
class TensorArrayWriteComputer : public TensorArrayRule {
  public:
    TensorArrayWriteComputer() : TensorArrayRule("TensorArrayWrite", 3, 4) {}
    bool shape(const TensorArrayParam* param, const Tensors& inputs,
               const Tensors& outputs) const override {
        std::vector<int> index;
        if (!ReadInts(inputs[1], 1, &index)) return Refuse(mName, "no index");
        // Has to run before the shape list is extended below, because that loop adds entries up to
        // this index.
        if (!IndexUsable(index[0])) return Refuse(mName, "index out of range");
        const TensorArrayInfo& input = flowInfo(inputs);
        auto info = CopyInfo(flow(inputs), outputs[0]);
        // Only a dynamic array grows. With length 3, a write at index 5 makes it 6, while a write
        // at index 1 leaves it at 3.
        if (input.dynamicLength && index[0] >= input.arrayLength) {
            info->arrayLength = index[0] + 1;
        }
        const std::vector<int> value = ExtentsFrom(inputs[2], 0);
        // A same-shaped array keeps one entry that stands for all elements, so the write replaces
        // it whatever the index is.
        if (info->sameShape) {
            if (info->elementShapes.empty()) {
                info->elementShapes.push_back(value);
            } else {
                info->elementShapes[0] = value;
            }
        } else {
            // Fills the gap up to the index with the written shape. With one known shape and index
            // 3, entries 1 to 3 are added and the first one is kept.
            while (static_cast<int>(info->elementShapes.size()) <= index[0]) {
                info->elementShapes.push_back(value);
            }
            // Needed for an index that already had an entry, where the loop above adds nothing.
            info->elementShapes[index[0]] = value;
        }
        return SetFlowShape(outputs[0], *info);
    }
};

class TensorArrayScatterComputer : public TensorArrayRule {
  public:
    TensorArrayScatterComputer() : TensorArrayRule("TensorArrayScatter", 3, 4) {}
    bool shape(const TensorArrayParam* param, const Tensors& inputs,
               const Tensors& outputs) const override {
        // A scalar index tensor counts as zero indices, so the loop below does not run and the
        // copied info is left as it was.
        const int count = inputs[1]->dimensions() >= 1 ? inputs[1]->length(0) : 0;
        std::vector<int> indices;
        if (!ReadInts(inputs[1], count, &indices)) return Refuse(mName, "too few indices");
        const TensorArrayInfo& input = flowInfo(inputs);
        auto info = CopyInfo(flow(inputs), outputs[0]);
        // The leading dimension of the value runs over the scattered elements, so a {5,2,3} value
        // has elements of shape {2,3}.
        const std::vector<int> element = ExtentsFrom(inputs[2], 1);
        for (int index : indices) {
            if (!IndexUsable(index)) return Refuse(mName, "index out of range");
            if (input.dynamicLength && index >= input.arrayLength) {
                info->arrayLength = index + 1;
            }
            // An array with no known shape has no slot 0 to assign to, so the first index adds it
            // and later ones overwrite it with the same extents.
            if (info->elementShapes.empty()) {
                info->elementShapes.push_back(element);
            } else {
                info->elementShapes[0] = element;
            }
        }
        return SetFlowShape(outputs[0], *info);
    }
};

class TensorArraySplitComputer : public TensorArrayRule {
  public:
    TensorArraySplitComputer() : TensorArrayRule("TensorArraySplit", 3, 4) {}
    bool shape(const TensorArrayParam* param, const Tensors& inputs,
               const Tensors& outputs) const override {
        auto info = CopyInfo(flow(inputs), outputs[0]);
        const Tensor* value = inputs[1];
        // Here the value's leading dimension counts the elements: a {4,2,3} value gives an array
        // length of 4 and elements of shape {2,3}.
        if (info->sameShape) {
            if (!IndexUsable(value->length(0))) return Refuse(mName, "array size out of range");
            info->arrayLength = value->length(0);
            info->elementShapes.push_back(ExtentsFrom(value, 1));
        } else {
            const int count = inputs[2]->dimensions() >= 1 ? inputs[2]->length(0) : 0;
            std::vector<int> lengths;
            // The count is bounded first, which limits both the read and the number of element
            // shapes built from it.
            if (!IndexUsable(count) || !ReadInts(inputs[2], count, &lengths)) {
                return Refuse(mName, "too few lengths");
            }
            info->arrayLength = count;
            for (int length : lengths) {
                std::vector<int> element = ExtentsFrom(value, 0);
                if (element.empty()) return Refuse(mName, "a value without dimensions");
                // Each piece keeps the value's other extents and takes its own length as the
                // leading one. A {4,2} value with lengths {1,3} gives {1,2} and {3,2}. The check
                // above makes sure there is a leading extent to replace.
                element[0] = length;
                info->elementShapes.push_back(element);
            }
        }
        return SetFlowShape(outputs[0], *info);
    }
};

// The output is a stack of elements: the number of indices first, then the element's extents.
// These come from the parameter if it has them, otherwise from the array's info when that lists
// exactly one shape.
class TensorArrayGatherComputer : public TensorArrayRule {
  public:
    TensorArrayGatherComputer() : TensorArrayRule("TensorArrayGather", 2, 3) {}
    bool shape(const TensorArrayParam* param, const Tensors& inputs,
               const Tensors& outputs) const override {
        const TensorArrayInfo& info = flowInfo(inputs);
        Tensor* output = outputs[0];
        SetLayout(output, LayoutOf(flow(inputs)));
        // Starting point for when neither source of extents applies; both branches below replace
        // this rank.
        output->buffer().dimensions = flow(inputs)->dimensions();
        output->setLength(0, inputs[1]->length(0));
        const auto* shape = param->elementShape();
        if (shape != nullptr && shape->size() > 0) {
            const int m = static_cast<int>(shape->size());
            // Checked before any extent is written, since the leading dimension takes one of the 6
            // places and leaves 5 for the element.
            if (m + 1 > kMaxTensorDimensions) return Refuse(mName, "more than 6 dimensions");
            output->buffer().dimensions = m + 1;
            for (int j = 0; j < m; ++j) {
                int extent = shape->Get(j);
                // A negative extent means unknown and is looked up in the array's first shape. For
                // a parameter shape {-1,3}, a known shape {2,3} and 4 indices, the output is
                // {4,2,3}.
                if (extent < 0) {
                    if (info.elementShapes.empty() ||
                        j >= static_cast<int>(info.elementShapes[0].size())) {
                        return Refuse(mName, "unknown element extent");
                    }
                    extent = info.elementShapes[0][j];
                }
                output->setLength(1 + j, extent);
            }
        } else if (info.elementShapes.size() == 1) {
            const auto& element = info.elementShapes[0];
            if (element.size() + 1 > static_cast<std::size_t>(kMaxTensorDimensions)) {
                return Refuse(mName, "more than 6 dimensions");
            }
            output->buffer().dimensions = static_cast<int>(element.size()) + 1;
            for (std::size_t j = 0; j < element.size(); ++j) {
                output->setLength(static_cast<int>(1 + j), element[j]);
            }
        }
        return true;
    }
};

class TensorArrayConcatComputer : public TensorArrayRule {
  public:
    TensorArrayConcatComputer() : TensorArrayRule("TensorArrayConcat", 1, 2) {}
    bool shape(const TensorArrayParam* param, const Tensors& inputs,
               const Tensors& outputs) const override {
        const TensorArrayInfo& info = flowInfo(inputs);
        if (info.elementShapes.empty()) return true;
        std::vector<int> extents = {info.arrayLength};
        extents.insert(extents.end(), info.elementShapes[0].begin(), info.elementShapes[0].end());
        // An element shape that already has 6 dimensions makes a list of 7 once the array length
        // is put in front, and SetExtents then fails.
        if (!SetExtents(outputs[0], extents)) return Refuse(mName, "more than 6 dimensions");
        return true;
    }
};

}  // namespace

// These factories return a new object that the caller owns. The registry calls them through
// function pointers and gives the result to the suite, which deletes it.
SizeComputer* makeShape() { return new ShapeComputer; }
SizeComputer* makeSize() { return new SizeOpComputer; }
SizeComputer* makeWhere() { return new WhereComputer; }
SizeComputer* makeUnravelIndex() { return new UnravelIndexComputer; }
SizeComputer* makeScatterNd() { return new ScatterNdComputer; }
SizeComputer* makeSelect() { return new SelectComputer; }
SizeComputer* makeResize() { return new ResizeComputer; }
SizeComputer* makeTensorArray() { return new TensorArrayComputer; }
SizeComputer* makeTensorArraySize() { return new TensorArraySizeComputer; }
SizeComputer* makeTensorArrayRead() { return new TensorArrayReadComputer; }
SizeComputer* makeTensorArrayWrite() { return new TensorArrayWriteComputer; }
SizeComputer* makeTensorArrayScatter() { return new TensorArrayScatterComputer; }
SizeComputer* makeTensorArraySplit() { return new TensorArraySplitComputer; }
SizeComputer* makeTensorArrayGather() { return new TensorArrayGatherComputer; }
SizeComputer* makeTensorArrayConcat() { return new TensorArrayConcatComputer; }

}  // namespace ShapeRules
}  // namespace Tarn
