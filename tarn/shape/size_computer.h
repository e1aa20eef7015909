// Shape inference: one computer per op type fills the outputs' shapes, element types and layouts
// from the op's parameters and its inputs' shapes (and, for some ops, their contents).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "tarn/core/tensor.h"

namespace Tarn {

struct Op;

class SizeComputer {
  public:
    virtual ~SizeComputer() = default;

    // Fills the outputs from the inputs; false when the shape cannot be computed.
    virtual bool onComputeOutputSize(const Op* op, const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) const = 0;
    // Work in units of 2^20 operations: by default the element count of output 0.
    virtual float onComputeFlops(const Op* op, const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) const;

    static bool computeOutputSize(const Op* op, const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs);
    // Input indexes whose contents shape inference reads.
    static std::vector<int> needInputContent(const Op* op, int inputCount);
    static float computeFlops(const Op* op, const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs);
    // Numpy-style broadcast of all inputs into output 0's dimension count and extents.
    static bool computeBroadCastDims(const Op* op, const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs);

    // Inputs whose contents this computer reads, set at registration.
    std::vector<int> contentInputIndexes;
};

// The process-wide registry of computers by op type, filled once and then only read.
class SizeComputerSuite {
  public:
    static void init();
    static SizeComputerSuite* get();

    // Takes ownership; a type that already has a computer keeps the first.
    void insert(SizeComputer* computer, OpType type);
    SizeComputer* search(OpType type) const;
    // The registered op types in order, for checks against the list of the format.
    std::vector<OpType> types() const;

  private:
    std::map<OpType, std::unique_ptr<SizeComputer>> mRegistry;
};

}  // namespace Tarn
