// Runs one op through the CPU backend's creator, resize and execute on a runtime of a chosen
// thread count, over host tensors the test owns; and the helpers the image-op tests share:
// channel-packed addressing, seeded fills and a tolerance from the sum of magnitudes.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace tarn_test {

// A CPU backend whose acquisition number `failAt` (from 0) fails, as memory that cannot be had.
class CountingBackend : public Tarn::CPUBackend {
  public:
    using Tarn::CPUBackend::CPUBackend;
    bool onAcquireBuffer(Tarn::Tensor* tensor, StorageType storageType) override {
        if (acquisitions++ == failAt) return false;
        return Tarn::CPUBackend::onAcquireBuffer(tensor, storageType);
    }
    int failAt = -1;
    int acquisitions = 0;
};

class CpuOpRunner {
  public:
    explicit CpuOpRunner(int threads) {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = threads;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend = std::make_unique<CountingBackend>(mRuntime.get(), 0);
    }

    int threads() const { return mRuntime->threadCount(); }
    CountingBackend* backend() const { return mBackend.get(); }

    // The execution for the op, or null when the creator refuses it or leaves it invalid.
    std::unique_ptr<Tarn::Execution> create(const Tarn::OpT& op,
                                            const std::vector<Tarn::Tensor*>& inputs,
                                            const std::vector<Tarn::Tensor*>& outputs) {
        mOp = std::make_unique<PackedOp>(op);
        std::unique_ptr<Tarn::Execution> execution(mBackend->onCreate(inputs, outputs, mOp->get()));
        if (execution != nullptr && !execution->valid()) execution.reset();
        return execution;
    }

    // Resize, then execute with the pool spinning; the first failing code, or
    // ERROR_NO_EXECUTION when there is no execution.
    Tarn::ErrorCode run(const Tarn::OpT& op, const std::vector<Tarn::Tensor*>& inputs,
                        const std::vector<Tarn::Tensor*>& outputs) {
        std::unique_ptr<Tarn::Execution> execution = create(op, inputs, outputs);
        if (execution == nullptr) return Tarn::ERROR_NO_EXECUTION;
        return resizeAndExecute(execution.get(), inputs, outputs);
    }

    Tarn::ErrorCode resizeAndExecute(Tarn::Execution* execution,
                                     const std::vector<Tarn::Tensor*>& inputs,
                                     const std::vector<Tarn::Tensor*>& outputs) {
        const Tarn::ErrorCode code = execution->onResize(inputs, outputs);
        if (code != Tarn::ERROR_NONE) return code;
        mBackend->onExecuteBegin();
        const Tarn::ErrorCode result = execution->onExecute(inputs, outputs);
        mBackend->onExecuteEnd();
        return result;
    }

  private:
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<CountingBackend> mBackend;
    std::unique_ptr<PackedOp> mOp;
};

// A channel-packed float tensor [n, c, h, w] whose every element (padding lanes included) is
// drawn from [-range, range) with the seed.
inline std::unique_ptr<Tarn::Tensor> RandomPacked(const std::vector<int>& shape, uint32_t seed,
                                                  float range = 4.0f) {
    std::unique_ptr<Tarn::Tensor> t(
        Tarn::Tensor::create<float>(shape, nullptr, Tarn::Tensor::CAFFE_C4));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-range, range);
    for (int i = 0; i < t->elementSize(); ++i) t->host<float>()[i] = value(rng);
    return t;
}

inline std::unique_ptr<Tarn::Tensor> Packed(const std::vector<int>& shape, float fill = 0.0f) {
    std::unique_ptr<Tarn::Tensor> t(
        Tarn::Tensor::create<float>(shape, nullptr, Tarn::Tensor::CAFFE_C4));
    std::fill(t->host<float>(), t->host<float>() + t->elementSize(), fill);
    return t;
}

// |got - want| within `ulps` float epsilons of `magnitude`, the sum of the magnitudes of the
// terms that made `want` (scaled as `want` is).
inline ::testing::AssertionResult WithinUlps(float got, double want, double magnitude,
                                             double ulps = 4.0) {
    const double bound = ulps * FLT_EPSILON * magnitude + 1e-30;
    if (std::fabs(double{got} - want) <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want << " (bound " << bound << ")";
}

inline bool SameBits(const Tarn::Tensor& a, const Tarn::Tensor& b) {
    return a.size() == b.size() &&
           std::memcmp(a.host<uint8_t>(), b.host<uint8_t>(), std::size_t(a.size())) == 0;
}

}  // namespace tarn_test
