// Maximum and average pooling over the spatial plane of channel-packed (NC4HW4) tensors, float32
// or int8. The window parameters are resolved once per resize into a task over the 4-channel
// planes, which the execution hands to the thread pool.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct PoolParam;

template <typename T>
class CPUPooling : public Execution {
  public:
    CPUPooling(Backend* backend, const PoolParam* parameter)
        : Execution(backend), mParameter(parameter) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    const PoolParam* mParameter;  // in the model buffer
    int mThreadCount = 0;
    std::function<void(int)> mTask;
};

void registerCPUPoolingCreator();

}  // namespace Tarn
