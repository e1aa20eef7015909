// What every BinaryOp computes: one formula per (element type, operation code), applied to two
// tensors with broadcasting by the general element kernel. The BinaryOp executions run it
// whenever no fast path applies.
#pragma once

namespace Tarn {

class Tensor;

// Operation codes of the BinaryOp parameter.
enum BinaryOperation : int {
    kBinaryAdd = 0,
    kBinarySubtract = 1,
    kBinaryMultiply = 2,
    kBinaryPow = 6,
    kBinaryDivide = 7,
    kBinaryMinimum = 8,
    kBinaryMaximum = 9,
    kBinaryGreater = 10,
    kBinaryGreaterEqual = 11,
    kBinaryLess = 12,
    kBinaryFloorDiv = 13,
    kBinarySquaredDifference = 14,
    kBinaryEqual = 15,
    kBinaryLessEqual = 16,
    kBinaryFloorMod = 17,
    kBinaryMinusQuotient = 19,
    kBinaryAtan2 = 20,
    kBinaryLogicalOr = 21,
    kBinaryNotEqual = 22,
};

// Whether the code has a formula for float32 or int32 operands.
bool binaryFloat32Supported(int operation);
bool binaryInt32Supported(int operation);

// Computes output 0 from inputs 0 (x) and 1 (y) under the operation; an unsupported code writes
// nothing. Inputs of one element are used for every element; inputs of equal shapes go element
// by element; anything else broadcasts over at most six output dimensions, inputs aligned to the
// output's last dimension. `plain` computes one element at a time, as the vector loops' tails
// do: the tests compare the two.
void binaryElementKernelFloat32(int operation, const Tensor* input0, const Tensor* input1,
                                Tensor* output, bool plain = false);
void binaryElementKernelInt32(int operation, const Tensor* input0, const Tensor* input1,
                              Tensor* output, bool plain = false);

// A tensor's element count: its byte size over its element width.
int binaryElementCount(const Tensor* tensor);

}  // namespace Tarn
