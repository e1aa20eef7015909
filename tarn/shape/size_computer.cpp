#include "tarn/shape/size_computer.h"

#include <mutex>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/shape_rules.h"

namespace Tarn {
namespace {

SizeComputerSuite* gInstance = nullptr;

// One line of the registry: the op type, the computer's factory and its content inputs.
struct Registration {
    OpType type;
    SizeComputer* (*make)();
    std::vector<int> contentInputs;
};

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
    };
    return table;
}

void registerSizeComputers(SizeComputerSuite* suite) {
    for (const Registration& entry : Registrations()) {
        SizeComputer* computer = entry.make();
        computer->contentInputIndexes = entry.contentInputs;
        suite->insert(computer, entry.type);
    }
}

float ElementCount(const Tensor* tensor) { return static_cast<float>(tensor->elementSize()); }

}  // namespace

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
    std::call_once(once, [] {
        gInstance = new SizeComputerSuite;
        registerSizeComputers(gInstance);
    });
}

SizeComputerSuite* SizeComputerSuite::get() { return gInstance; }

void SizeComputerSuite::insert(SizeComputer* computer, OpType type) {
    std::unique_ptr<SizeComputer> owned(computer);
    mRegistry.emplace(type, std::move(owned));
}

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

SizeComputer* ComputerOf(const Op* op) {
    SizeComputerSuite* suite = SizeComputerSuite::get();
    if (op == nullptr || suite == nullptr) {
        return nullptr;
    }
    return suite->search(op->type());
}

}  // namespace

bool SizeComputer::computeOutputSize(const Op* op, const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    if (op != nullptr) {
        if (op->type() == OpType_While || op->type() == OpType_If) {
            return false;
        }
        if (SizeComputer* computer = ComputerOf(op)) {
            return computer->onComputeOutputSize(op, inputs, outputs);
        }
    }
    if (!inputs.empty() && outputs.size() == 1) {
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
    float flops = 0.0f;
    for (const Tensor* output : outputs) {
        flops += ElementCount(output) / 1024.0f / 1024.0f;
    }
    return flops;
}

bool SizeComputer::computeBroadCastDims(const Op* op, const std::vector<Tensor*>& inputs,
                                        const std::vector<Tensor*>& outputs) {
    if (inputs.empty() || outputs.empty()) {
        return false;
    }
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
            int& target = extents[n - c + k];
            const int extent = input->length(k);
            if (extent == target) continue;
            if (extent != 1 && target != 1) {
                TARN_PRINT("Broad cast error, dim1 = %d, dim2 = %d\n", extent, target);
                return false;
            }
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
