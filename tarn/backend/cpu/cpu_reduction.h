// Reduction of one axis of a dense float32 or int32 tensor: sum, mean, maximum, minimum,
// product, any and all. Several axes arrive already split into one op per axis.
#pragma once

#include <cstdint>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUReduction : public Execution {
  public:
    CPUReduction(Backend* backend, int axis) : Execution(backend), mAxis(axis) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  protected:
    // Element (o, k, i) of `source` lies at (o n + k) inside + i; result (o, i) at o inside + i.
    // n is at least 1: an empty axis writes the identity without calling these.
    virtual void onReduceFloat(const float* source, float* destination, int inside, int outside,
                               int n) = 0;
    virtual void onReduceInt(const int32_t* source, int32_t* destination, int inside, int outside,
                             int n) = 0;
    // What a reduction over no values gives.
    virtual float identityFloat() const = 0;
    virtual int32_t identityInt() const = 0;

  private:
    int mAxis;
};

bool registerCPUReductionCreator();

}  // namespace Tarn
