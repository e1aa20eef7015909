/*
 * Finds the rule that computes an op's output shapes and runs it, with fallbacks for ops that have
 * none. A static table ties op types to factories; init() builds one computer per entry and stores
 * it in a global suite, which the static functions of SizeComputer search on each call. Shape
 * results from a registered rule are then held to an element limit. The same lookup serves flop
 * estimates and tells callers which inputs must have readable values before shapes can be
 * computed. Until init() has run, each lookup finds nothing and the fallbacks apply.
 */
#include "tarn/shape/size_computer.h"

#include <mutex>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/shape_rules.h"

namespace Tarn {
namespace {

// Null until init() has run, and not freed here afterwards. Computers found through it are
// borrowed and must not be deleted by callers.
SizeComputerSuite* gInstance = nullptr;

// One line of the registry: the op type, the computer's factory and its content inputs.
struct Registration {
    OpType type;
    SizeComputer* (*make)();
    // Positions of the inputs whose values, not just shapes, the rule reads. An entry for a rule
    // that calls ReadInts on an input should list that input here, or callers won't know to
    // provide its data first.
    std::vector<int> contentInputs;
};

// The table is built on the first call and kept, so the returned reference stays valid. To add an
// op, add one line with its type, factory and content inputs; one factory may serve several types.
const std::vector<Registration>& Registrations() {
    using namespace ShapeRules;
    static const std::vector<Registration> table = {
        {OpType_Flatten, makeFlatten, {}},
        {OpType_QuantizedReshape, makeReshape, {1}},
        {OpType_Reshape, makeReshape, {1}},
        {OpType_Resize, makeResize, {}},
        {OpType_Shape, makeShape, {}},
        {OpType_Size, makeSize, {}},
        {OpType_Slice, makeSlice, {}},
        {OpType_SliceTf, makeSliceTf, {1, 2}},
        {OpType_SpaceToBatchND, makeSpaceToBatchND, {1, 2}},
        {OpType_Squeeze, makeSqueeze, {}},
        {OpType_StridedSlice, makeStridedSlice, {1, 2, 3}},
        {OpType_Tile, makeTile, {1}},
        {OpType_TopKV2, makeTopKV2, {1}},
        {OpType_Transpose, makeTranspose, {1}},
        {OpType_Unpack, makeUnpack, {}},
        {OpType_Where, makeWhere, {}},
        {OpType_Unsqueeze, makeUnsqueeze, {}},
        {OpType_SpaceToDepth, makeSpaceToDepth, {}},
        {OpType_UnravelIndex, makeUnravelIndex, {}},
        {OpType_ScatterNd, makeScatterNd, {2}},
        {OpType_ConvertTensor, makeConvertTensor, {}},
        {OpType_TensorArray, makeTensorArray, {0}},
        {OpType_TensorArraySize, makeTensorArraySize, {}},
        {OpType_TensorArrayRead, makeTensorArrayRead, {1}},
        {OpType_TensorArrayWrite, makeTensorArrayWrite, {1}},
        {OpType_TensorArrayGather, makeTensorArrayGather, {1}},
        {OpType_TensorArrayScatter, makeTensorArrayScatter, {1}},
        {OpType_TensorArraySplit, makeTensorArraySplit, {2}},
        {OpType_TensorArrayConcat, makeTensorArrayConcat, {}},
        {OpType_Select, makeSelect, {}},
        // Convolution, pooling, matrix, recurrent, resize and detection ops.
        {OpType_Convolution, makeConvolution, {}},
        {OpType_ConvolutionDepthwise, makeConvolution, {}},
        {OpType_TfQuantizedConv2D, makeConvolution, {}},
        {OpType_QuantizedDepthwiseConv2D, makeConvolution, {}},
        {OpType_ConvInt8, makeConvolution, {}},
        {OpType_DepthwiseConvInt8, makeConvolution, {}},
        {OpType_Dilation2D, makeDilation2D, {}},
        {OpType_Conv2DBackPropFilter, makeConv2DBackPropFilter, {}},
        {OpType_Deconvolution, makeDeconvolution, {}},
        {OpType_DeconvolutionDepthwise, makeDeconvolution, {}},
        {OpType_Convolution3D, makeConvolution3D, {}},
        {OpType_Pooling, makePooling, {}},
        {OpType_PoolInt8, makePooling, {}},
        {OpType_Pooling3D, makePooling3D, {}},
        {OpType_QuantizedAvgPool, makeQuantizedAvgPool, {}},
        {OpType_QuantizedMaxPool, makeQuantizedMaxPool, {}},
        {OpType_InnerProduct, makeInnerProduct, {}},
        {OpType_MatMul, makeMatMul, {}},
        {OpType_BatchMatMul, makeBatchMatMul, {}},
        {OpType_LSTM, makeLSTM, {}},
        {OpType_LSTMBlockCell, makeLSTMBlockCell, {}},
        {OpType_RNNSequenceGRU, makeRNNSequenceGRU, {}},
        {OpType_Interp, makeInterp, {1}},
        {OpType_GridSample, makeGridSample, {}},
        {OpType_CropAndResize, makeCropAndResize, {3}},
        {OpType_ROIPooling, makeROIPooling, {}},
        {OpType_PriorBox, makePriorBox, {}},
        {OpType_Proposal, makeProposal, {}},
        {OpType_DetectionOutput, makeDetectionOutput, {}},
        {OpType_DetectionPostProcess, makeDetectionPostProcess, {}},
        {OpType_NonMaxSuppressionV2, makeNonMaxSuppressionV2, {2, 3}},
        // Type, element-wise, reduction, index and layout ops.
        {OpType_ArgMax, makeArgMax, {}},
        {OpType_ArgMin, makeArgMax, {}},
        {OpType_AsString, makeAsString, {}},
        {OpType_BatchToSpaceND, makeBatchToSpaceND, {1, 2}},
        {OpType_BinaryOp, makeBinaryOp, {}},
        {OpType_BroadcastTo, makeBroadcastTo, {1}},
        {OpType_Cast, makeCast, {}},
        {OpType_FloatToInt8, makeCast, {}},
        {OpType_Int8ToFloat, makeCast, {}},
        {OpType_Concat, makeConcat, {}},
        {OpType_QuantizedConcat, makeConcat, {}},
        {OpType_Const, makeConst, {}},
        {OpType_TrainableParam, makeConst, {}},
        {OpType_CosineSimilarity, makeCosineSimilarity, {2}},
        {OpType_Crop, makeCrop, {}},
        {OpType_DepthToSpace, makeDepthToSpace, {}},
        {OpType_Dequantize, makeDequantize, {}},
        {OpType_Eltwise, makeEltwise, {}},
        {OpType_SpatialProduct, makeEltwise, {}},
        {OpType_ExpandDims, makeExpandDims, {1}},
        {OpType_Fill, makeFill, {0}},
        {OpType_Gather, makeGather, {}},
        {OpType_GatherV2, makeGather, {2}},
        {OpType_GatherND, makeGatherND, {}},
        {OpType_LinSpace, makeLinSpace, {2}},
        {OpType_Moments, makeMoments, {}},
        {OpType_OneHot, makeOneHot, {1}},
        {OpType_Pack, makePack, {}},
        {OpType_Padding, makePadding, {1}},
        {OpType_Permute, makePermute, {}},
        {OpType_Plugin, makePlugin, {}},
        {OpType_RandomUniform, makeRandomUniform, {0}},
        {OpType_Range, makeRange, {0, 1, 2}},
        {OpType_Rank, makeRank, {}},
        {OpType_ReduceJoin, makeReduceJoin, {1}},
        {OpType_Reduction, makeReduction, {1}},
    };
    return table;
}

// Makes a new computer for each line, even where the factory is the same. Gather and GatherV2
// share makeGather but differ in content inputs, which a shared object could not hold.
void registerSizeComputers(SizeComputerSuite* suite) {
    for (const Registration& entry : Registrations()) {
        SizeComputer* computer = entry.make();
        // Set before insert(), which takes ownership and may delete the computer if its type is
        // already registered.
        computer->contentInputIndexes = entry.contentInputs;
        suite->insert(computer, entry.type);
    }
}

float ElementCount(const Tensor* tensor) { return static_cast<float>(tensor->elementSize()); }

}  // namespace

// Default estimate for rules that don't override it: one operation per element of the first
// output, in units of 1024 * 1024. An output of 2097152 elements gives 2.0.
float SizeComputer::onComputeFlops(const Op* op, const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) const {
    if (outputs.empty()) {
        return 0.0f;
    }
    return ElementCount(outputs[0]) / 1024.0f / 1024.0f;
}

void SizeComputerSuite::init() {
    // Engine registration calls this under its own once-only guard; the flag here keeps a direct
    // caller safe as well.
    static std::once_flag once;
    // Runs the body once however often init() is called. The suite is assigned before it is
    // filled, so lookups should wait until init() has returned.
    std::call_once(once, [] {
        gInstance = new SizeComputerSuite;
        registerSizeComputers(gInstance);
    });
}

// Returns null before init(), so callers have to test the result, as ComputerOf does.
SizeComputerSuite* SizeComputerSuite::get() { return gInstance; }

// Takes ownership at once, so the computer is freed even if adding it fails. For a type already
// present, emplace keeps the earlier computer and the new one is deleted.
void SizeComputerSuite::insert(SizeComputer* computer, OpType type) {
    std::unique_ptr<SizeComputer> owned(computer);
    mRegistry.emplace(type, std::move(owned));
}

// The suite keeps ownership of the result. Null means the type is not registered, which callers
// treat as a reason to fall back, not as an error.
SizeComputer* SizeComputerSuite::search(OpType type) const {
    auto found = mRegistry.find(type);
    return found == mRegistry.end() ? nullptr : found->second.get();
}

std::vector<OpType> SizeComputerSuite::types() const {
    std::vector<OpType> result;
    for (const auto& entry : mRegistry) result.push_back(entry.first);
    return result;
}

namespace {

// Null for a missing op, a suite not yet created or an unregistered type. Callers don't tell these
// apart and use their fallback for all three.
SizeComputer* ComputerOf(const Op* op) {
    SizeComputerSuite* suite = SizeComputerSuite::get();
    if (op == nullptr || suite == nullptr) {
        return nullptr;
    }
    return suite->search(op->type());
}

// Whether every output's extents multiply, without overflow, to at most kMaxTensorElements.
bool WithinElementBudget(const Op* op, const std::vector<Tensor*>& outputs) {
    for (const Tensor* output : outputs) {
        int64_t elements = 1;
        for (int i = 0; i < output->dimensions(); ++i) {
            const int64_t extent = output->length(i);
            // A zero or negative extent ends the check for this output, which counts as empty, and
            // the next output is examined. Extents before it have already been tested, so a
            // leading part over the limit is still refused.
            if (extent <= 0) {
                elements = 0;
                break;
            }
            // Divides the limit instead of multiplying, so the product is never formed when it
            // would be too large. With a limit L and extents {L, 2}, the second step compares L
            // with L / 2 and refuses.
            if (elements > kMaxTensorElements / extent) {
                const char* name =
                    op != nullptr && op->name() != nullptr ? op->name()->c_str() : "";
                TARN_PRINT("Can't compute size for %s: more than %lld elements\n", name,
                           static_cast<long long>(kMaxTensorElements));
                return false;
            }
            elements *= extent;
        }
    }
    return true;
}

}  // namespace

bool SizeComputer::computeOutputSize(const Op* op, const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    if (op != nullptr) {
        // Control-flow ops get no shape here, and returning early keeps them from the copy
        // fallback below, which would give a single output the first input's shape.
        if (op->type() == OpType_While || op->type() == OpType_If) {
            return false;
        }
        // A registered rule has the last word: if it fails, or its outputs exceed the limit, the
        // result is false and the fallback is not tried.
        if (SizeComputer* computer = ComputerOf(op)) {
            return computer->onComputeOutputSize(op, inputs, outputs) &&
                   WithinElementBudget(op, outputs);
        }
    }
    // Without a rule, a single output is assumed to match the first input in shape and type. With
    // several outputs there is no such guess, and the call fails with a message.
    if (!inputs.empty() && outputs.size() == 1) {
        // When both are the same tensor it already has the right shape, so there is nothing to
        // copy.
        if (inputs[0] != outputs[0]) {
            TensorUtils::copyShape(inputs[0], outputs[0], true);
            outputs[0]->buffer().type = inputs[0]->buffer().type;
        }
        return true;
    }
    const int type = op == nullptr ? 0 : op->type();
    const char* name = op != nullptr && op->name() != nullptr ? op->name()->c_str() : "";
    TARN_PRINT("Can't compute size for %d, name=%s\n", type, name);
    return false;
}

std::vector<int> SizeComputer::needInputContent(const Op* op, int inputCount) {
    if (op == nullptr) {
        return {};
    }
    // The table can't express this case, because the position depends on the op's parameter and
    // the number of inputs. When an output shape is supplied it is the last input, so 3 inputs
    // give {2}.
    if (op->type() == OpType_Deconvolution) {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv != nullptr && conv->common() != nullptr && conv->common()->hasOutputShape()) {
            return {inputCount - 1};
        }
    }
    SizeComputer* computer = ComputerOf(op);
    return computer == nullptr ? std::vector<int>{} : computer->contentInputIndexes;
}

float SizeComputer::computeFlops(const Op* op, const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    if (SizeComputer* computer = ComputerOf(op)) {
        return computer->onComputeFlops(op, inputs, outputs);
    }
    // Unlike the default of a registered computer, which counts the first output only, this adds
    // up the elements of all outputs.
    float flops = 0.0f;
    for (const Tensor* output : outputs) {
        flops += ElementCount(output) / 1024.0f / 1024.0f;
    }
    return flops;
}

// Merges the shapes of all inputs, aligned at their last dimensions, into the first output. Only
// rank and extents are written, and only after every input has matched, so a failure leaves the
// output as it was. The caller sets type and layout.
bool SizeComputer::computeBroadCastDims(const Op* op, const std::vector<Tensor*>& inputs,
                                        const std::vector<Tensor*>& outputs) {
    if (inputs.empty() || outputs.empty()) {
        return false;
    }
    // The input of highest rank sets the output's rank, the first one winning a tie. This keeps n
    // - c below from going negative.
    const Tensor* reference = inputs[0];
    for (const Tensor* input : inputs) {
        if (input->dimensions() > reference->dimensions()) reference = input;
    }
    const int n = reference->dimensions();
    std::vector<int> extents = reference->shape();
    for (const Tensor* input : inputs) {
        if (input == reference) continue;
        const int c = input->dimensions();
        for (int k = 0; k < c; ++k) {
            // Lines up trailing dimensions: with n = 3 and an input of rank 2, its dimensions 0
            // and 1 meet extents 1 and 2. The reference changes the merged extent, so later inputs
            // are compared with the result so far.
            int& target = extents[n - c + k];
            const int extent = input->length(k);
            if (extent == target) continue;
            if (extent != 1 && target != 1) {
                TARN_PRINT("Broad cast error, dim1 = %d, dim2 = %d\n", extent, target);
                return false;
            }
            // One of the two is 1 here, so the product is the other one. {4,1} and {1,5} merge to
            // {4,5}, and an extent of 0 against 1 stays 0.
            target = extent * target;
        }
    }
    outputs[0]->buffer().dimensions = n;
    for (int i = 0; i < n; ++i) {
        outputs[0]->setLength(i, extents[i]);
    }
    return true;
}

}  // namespace Tarn
