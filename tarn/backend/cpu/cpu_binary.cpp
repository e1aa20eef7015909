/*
 * Runs element-wise binary operations on two tensors with broadcasting. The creator picks an int32
 * or a float32 execution from the first operand's type and turns down operations the kernels lack.
 * The int32 execution hands each run to the general element kernel, while the float32 one decides
 * in onResize whether a faster path fits and leaves that choice in rowKernel, useScaleAdd and the
 * three counts. onExecute only reads those fields, so it must follow an onResize for the same
 * shapes. With neither rowKernel nor useScaleAdd set, the general kernel does the work.
 */
#include "tarn/backend/cpu/cpu_binary.h"

#include <algorithm>
#include <functional>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_binary_element.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// The broadcast scheme describes six output dimensions; a tensor never has more, but an output
// beyond them would leave elements unwritten.
ErrorCode CheckDimensions(const std::vector<Tensor*>& outputs) {
    return outputs[0]->dimensions() > kMaxTensorDimensions ? ERROR_UNSUPPORTED : ERROR_NONE;
}

}  // namespace

ErrorCode CPUBinaryInt32::onResize(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    return CheckDimensions(outputs);
}

ErrorCode CPUBinaryInt32::onExecute(const std::vector<Tensor*>& inputs,
                                    const std::vector<Tensor*>& outputs) {
    // The kernel reports nothing back, and an operation it lacks would leave the output unwritten;
    // the creator refuses such operations beforehand.
    binaryElementKernelInt32(operation, inputs[0], inputs[1], outputs[0]);
    return ERROR_NONE;
}

ErrorCode CPUBinaryFloat32::onResize(const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    // Both choices are cleared first because several returns below leave them as they are, which
    // selects the general kernel. The counts may keep old values, since onExecute uses them only
    // when a fast path is set.
    useScaleAdd = false;
    rowKernel = nullptr;
    if (const ErrorCode code = CheckDimensions(outputs); code != ERROR_NONE) return code;
    const int count0 = binaryElementCount(inputs[0]);
    const int count1 = binaryElementCount(inputs[1]);
    const int countOut = binaryElementCount(outputs[0]);
    const int maxCount = std::max(count0, count1);
    // The fast paths write the larger operand's count and read the smaller one from its first
    // element: an output of another count, or an empty operand, which a damaged model can give,
    // goes through the general kernel, which stays within every buffer.
    if (outputs[0]->getType().code != halide_type_float || maxCount <= 3 || countOut != maxCount ||
        std::min(count0, count1) == 0) {
        return ERROR_NONE;
    }
    // Stays null for operations without a row kernel, which then end in the general kernel.
    MatrixKernel candidate = nullptr;
    switch (operation) {
        case kBinaryAdd:
            candidate = TarnMatrixAdd;
            break;
        case kBinarySubtract:
            candidate = TarnMatrixSub;
            break;
        case kBinaryMultiply:
            candidate = TarnMatrixProd;
            break;
        case kBinaryMaximum:
            candidate = TarnMatrixMax;
            break;
        default:
            break;
    }
    // Maximum is left out because it cannot be written as source * scale + bias.
    const bool scaleAddForm =
        operation == kBinaryAdd || operation == kBinarySubtract || operation == kBinaryMultiply;
    // Shapes such as [4, 1] and [1, 4] also have equal counts, but their output has 16 elements,
    // not 4, so the test above has already sent them to the general kernel.
    if (count0 == count1) {
        // Only the counts are compared: equal counts go element by element in linear order.
        outerCount = 1;
        innerCount = count0;
        rowKernel = candidate;
        return ERROR_NONE;
    }
    // One operand is a single element. Maximum leaves both choices unset here and runs in the
    // general kernel.
    if (count0 == 1 || count1 == 1) {
        outerCount = 1;
        channelCount = 1;
        useScaleAdd = scaleAddForm;
        return ERROR_NONE;
    }
    if (candidate == nullptr) return ERROR_NONE;
    const bool secondBigger = count1 > count0;
    const Tensor* big = secondBigger ? inputs[1] : inputs[0];
    const Tensor* small = secondBigger ? inputs[0] : inputs[1];
    int dims[6], outStride[6], bigStride[6], smallStride[6];
    OpCommonUtils::broastCastComputeDim(dims, outStride, bigStride, smallStride, big, small,
                                        outputs[0]);
    // Looks for the one dimension along which the smaller operand advances. A second one, as for
    // [1, 1, 4, 5] against [2, 3, 4, 5], does not fit the three counts and returns without a fast
    // path.
    int axis = -1;
    for (int k = 0; k < 6; ++k) {
        if (smallStride[k] > 0) {
            if (axis >= 0) return ERROR_NONE;
            axis = k;
        }
    }
    if (axis < 0) return ERROR_NONE;
    // For [2, 3, 4, 5] with [1, 3, 1, 1] the counts are outer 2, channel 3, inner 20, which takes
    // the scale-add path. For [8, 16] with [1, 16] they are 8, 16 and 1, which takes the row
    // kernel.
    outerCount = 1;
    for (int k = 0; k < axis; ++k) outerCount *= dims[k];
    channelCount = dims[axis];
    innerCount = 1;
    for (int k = axis + 1; k < 6; ++k) innerCount *= dims[k];
    if (innerCount == 1 && channelCount > 3) {
        rowKernel = candidate;
    } else if (operation != kBinaryMaximum && innerCount > 3) {
        // Only Add, Subtract and Multiply arrive here: other operations had no candidate and have
        // returned, and the condition excludes Maximum.
        useScaleAdd = true;
    }
    return ERROR_NONE;
}

ErrorCode CPUBinaryFloat32::onExecute(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    if (rowKernel == nullptr && !useScaleAdd) {
        binaryElementKernelFloat32(operation, inputs[0], inputs[1], outputs[0]);
        return ERROR_NONE;
    }
    auto* cpu = static_cast<CPUBackend*>(backend());
    const int threads = cpu->runtime()->threadCount();
    const int workIndex = cpu->runtime()->workIndex();
    const int count0 = binaryElementCount(inputs[0]);
    const int count1 = binaryElementCount(inputs[1]);
    const float* first = inputs[0]->host<float>();
    const float* second = inputs[1]->host<float>();
    // From here `first` is the larger operand, whose elements line up with the output's, and
    // `second` is the one that may repeat. `swapped` is kept because Subtract depends on the
    // order.
    const bool swapped = count0 < count1;
    if (swapped) std::swap(first, second);
    const int total = std::max(count0, count1);
    // These are structured bindings, which a C++17 lambda cannot capture by name, so `span` takes
    // copies through init-captures.
    const auto [size, parts] = cpu->splitForThreads(total);
    float* output = outputs[0]->host<float>();
    const MatrixKernel kernel = rowKernel;

    // The span of part t: multiples of the pack unit, the last one takes the rest.
    auto span = [size = size, parts = parts, total](int t, int& start, int& count) {
        // With size 32, 4 parts and a total of 100, the starts are 0, 32, 64 and 96, and the last
        // part takes 4 elements. A last part that starts at or past the total gets a count of 0 or
        // less, which callers must skip.
        start = t * size;
        count = t == parts - 1 ? total - start : size;
    };

    if (kernel != nullptr && outerCount == 1) {
        // The task refers to locals of this function, so enqueue must not return before all parts
        // have run. The same holds for the tasks below.
        ThreadPool::enqueue({[&](int t) {
                                 int start, count;
                                 span(t, start, count);
                                 if (count > 0) {
                                     kernel(output + start, first + start, second + start, count, 0,
                                            0, 0, 1);
                                 }
                             },
                             parts},
                            workIndex);
        return ERROR_NONE;
    }
    if (kernel != nullptr) {
        const int rows = outerCount, width = channelCount;
        ThreadPool::enqueue(
            {[&](int t) {
                 // Row r belongs to part r % threads, so no two parts write the same row, and
                 // parts beyond the row count do nothing. The smaller operand is one row long and
                 // is read from its start each time.
                 for (int r = t; r < rows; r += threads) {
                     const std::size_t offset = std::size_t(r) * width;
                     // Puts the operands back in their original order, which Subtract needs.
                     if (swapped) {
                         kernel(output + offset, second, first + offset, width, 0, 0, 0, 1);
                     } else {
                         kernel(output + offset, first + offset, second, width, 0, 0, 0, 1);
                     }
                 }
             },
             threads},
            workIndex);
        return ERROR_NONE;
    }

    // Scale and bias of v = second[...] so that source * scale + bias is `first op v` in the
    // operands' order. Multiply adds -0, which keeps a product's sign of zero.
    const int op = operation;
    // For Subtract with v = 3 and a source element of 5, the unswapped case gives scale 1 and bias
    // -3, so 5 - 3 = 2; the swapped case gives scale -1 and bias 3, so 3 - 5 = -2.
    auto scaleBias = [op, swapped](float v, float& scale, float& bias) {
        scale = 1.0f;
        bias = v;
        if (op == kBinarySubtract && !swapped) bias = -v;
        if (op == kBinarySubtract && swapped) scale = -1.0f;
        if (op == kBinaryMultiply) {
            scale = v;
            bias = -0.0f;
        }
    };
    // A single scale and bias serve the whole output, so the work is cut into spans instead of
    // planes.
    if (outerCount == 1 && channelCount == 1) {
        float scale, bias;
        scaleBias(second[0], scale, bias);
        ThreadPool::enqueue({[&](int t) {
                                 int start, count;
                                 span(t, start, count);
                                 if (count > 0) {
                                     TarnScaleAddScalar(output + start, first + start, count, bias,
                                                        scale);
                                 }
                             },
                             parts},
                            workIndex);
        return ERROR_NONE;
    }
    // A plane is the run of `inner` elements that shares one value of the smaller operand. With
    // outer 2 and channels 3 there are 6 planes, and plane 4 uses second[4 % 3], which is
    // second[1].
    const int planes = outerCount * channelCount, channels = channelCount, inner = innerCount;
    ThreadPool::enqueue({[&](int t) {
                             for (int r = t; r < planes; r += threads) {
                                 float scale, bias;
                                 scaleBias(second[r % channels], scale, bias);
                                 const std::size_t offset = std::size_t(r) * inner;
                                 TarnScaleAddScalar(output + offset, first + offset, inner, bias,
                                                    scale);
                             }
                         },
                         threads},
                        workIndex);
    return ERROR_NONE;
}

namespace {

// Only the first operand's type is examined, and both executions read the second operand as that
// same type. A null result means that no execution was made, with a message printed.
class CPUBinaryOpCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const BinaryOpParam* param = op->param_as_BinaryOpParam();
        if (param == nullptr || inputs.size() < 2 || outputs.empty()) {
            TARN_PRINT("CpuBinary: no BinaryOp parameter or operands\n");
            return nullptr;
        }
        const int operation = param->opType();
        const halide_type_t type = inputs[0]->getType();
        if (type.bits == 32 && type.code == halide_type_int) {
            // Asks the same dispatch that later runs the kernel, so the two cannot disagree. Pow
            // and Atan2 have no int32 form and are refused here.
            if (!binaryInt32Supported(operation)) {
                TARN_PRINT("CpuBinary: unsupported operation %d for int32\n", operation);
                return nullptr;
            }
            return new CPUBinaryInt32(backend, operation);
        }
        if (type.bits == 32 && type.code == halide_type_float) {
            // LogicalOr has no float32 form and is refused here.
            if (!binaryFloat32Supported(operation)) {
                TARN_PRINT("CpuBinary: unsupported operation %d for float32\n", operation);
                return nullptr;
            }
            return new CPUBinaryFloat32(backend, operation);
        }
        TARN_PRINT("CpuBinary: unsupported data type (bits: %d, code: %d)\n", type.bits, type.code);
        return nullptr;
    }
};

}  // namespace

bool registerCPUBinaryOpCreator() {
    // Static because the map keeps using the creator after this function returns. The map must
    // already have been made by initCreatorMap.
    static const CPUBinaryOpCreator creator;
    return CPUBackend::addCreator(OpType_BinaryOp, &creator);
}

}  // namespace Tarn
