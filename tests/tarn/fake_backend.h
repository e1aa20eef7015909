// A backend for tests: a "device" tensor keeps its elements in memory that its device handle
// points to, and copies move bytes between that memory and host tensors.
#pragma once

#include <cstring>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace tarn_test {

class FakeBackend : public Tarn::Backend {
  public:
    FakeBackend() : Tarn::Backend(FORWARD_CPU) {}

    Tarn::Execution* onCreate(const std::vector<Tarn::Tensor*>&, const std::vector<Tarn::Tensor*>&,
                              const Tarn::Op*) override {
        return nullptr;
    }
    bool onAcquireBuffer(Tarn::Tensor*, StorageType) override { return false; }
    bool onReleaseBuffer(Tarn::Tensor*, StorageType) override { return false; }
    bool onClearBuffer() override { return true; }
    Tarn::ErrorCode onCopyBuffer(const Tarn::Tensor* source,
                                 const Tarn::Tensor* destination) const override {
        if (refusal != Tarn::ERROR_NONE) return refusal;
        ++copies;
        std::memcpy(Bytes(destination), Bytes(source), destination->size());
        return Tarn::ERROR_NONE;
    }

    mutable int copies = 0;
    // Not ERROR_NONE: every copy answers this code and copies nothing.
    Tarn::ErrorCode refusal = Tarn::ERROR_NONE;

  private:
    static uint8_t* Bytes(const Tarn::Tensor* tensor) {
        if (tensor->buffer().host != nullptr) return tensor->buffer().host;
        return reinterpret_cast<uint8_t*>(tensor->deviceId());
    }
};

}  // namespace tarn_test
