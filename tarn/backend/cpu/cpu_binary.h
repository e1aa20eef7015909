// The CPU executions of BinaryOp: int32 operands run the general element kernel; float32 operands
// also recognise, at each resize, four common cases of Add, Subtract, Multiply and Maximum and run
// them as row or scale-add kernels split over the thread pool.
#pragma once

#include <vector>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/core/backend.h"

namespace Tarn {

class CPUBinaryInt32 : public Execution {
  public:
    CPUBinaryInt32(Backend* backend, int operation) : Execution(backend), operation(operation) {}
    // Refuses outputs of more dimensions than the broadcast scheme describes.
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    int operation;
};

class CPUBinaryFloat32 : public Execution {
  public:
    CPUBinaryFloat32(Backend* backend, int operation) : Execution(backend), operation(operation) {}
    // Chooses the fast path for the new shapes, or none.
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    int operation;
    // Set on the one-row and row paths.
    MatrixKernel rowKernel = nullptr;
    // Set on the scalar and channel paths.
    bool useScaleAdd = false;
    // Rows in front of the broadcast dimension, its extent, and the elements behind it (or the
    // whole count of two equal inputs).
    int outerCount = 1;
    int innerCount = 1;
    int channelCount = 1;
};

// Enters the BinaryOp creator; part of the CPU op registry.
bool registerCPUBinaryOpCreator();

}  // namespace Tarn
