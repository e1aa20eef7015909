// A backend kind of its own for the session tests: its memory is plain host memory, it runs only
// BinaryOp (a broadcasting add) and ReLU itself and refuses everything else (so the CPU backup
// takes those), its ReLU executions can be cloned, and its runtime keeps a cache that the tests
// set and read. Counters let tests see copies, clones and cache traffic.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace tarn_test {

constexpr TarnForwardType kTestKind = static_cast<TarnForwardType>(20);

struct TestRuntimeState {
    int copies = 0;
    int clones = 0;
    std::string cachePayload;   // what onGetCache answers; empty: no cache
    std::string cacheReceived;  // the last cache accepted by onSetCache
    int compilerType = 1;
    int executes = 0;    // runs of the test kind's executions
    int created = 0;     // executions the test kind made
    int failResize = 0;  // non-zero: the ReLU resize answers this code
    // Non-zero: the ReLU run answers this code and computes nothing.
    int failExecute = 0;
    // Non-zero: the backend's copies answer this code and copy nothing.
    int failCopy = 0;
};

inline TestRuntimeState& TestState() {
    static TestRuntimeState state;
    return state;
}

inline int HostCount(const Tarn::Tensor* tensor) {
    int count = 1;
    for (int i = 0; i < tensor->dimensions(); ++i) count *= tensor->length(i);
    return count;
}

// The elements of a host tensor of floats.
inline std::vector<float> HostFloats(const Tarn::Tensor* tensor) {
    const float* host = tensor->host<float>();
    return std::vector<float>(host, host + HostCount(tensor));
}

class TestAdd : public Tarn::Execution {
  public:
    using Execution::Execution;
    Tarn::ErrorCode onExecute(const std::vector<Tarn::Tensor*>& inputs,
                              const std::vector<Tarn::Tensor*>& outputs) override {
        const float* a = inputs[0]->host<float>();
        const float* b = inputs[1]->host<float>();
        const int na = HostCount(inputs[0]), nb = HostCount(inputs[1]);
        float* out = outputs[0]->host<float>();
        const int n = HostCount(outputs[0]);
        for (int i = 0; i < n; ++i) out[i] = a[i % na] + b[i % nb];
        ++TestState().executes;
        return Tarn::ERROR_NONE;
    }
};

class TestReLU : public Tarn::Execution {
  public:
    using Execution::Execution;
    Tarn::ErrorCode onResize(const std::vector<Tarn::Tensor*>&,
                             const std::vector<Tarn::Tensor*>&) override {
        return static_cast<Tarn::ErrorCode>(TestState().failResize);
    }
    Tarn::ErrorCode onExecute(const std::vector<Tarn::Tensor*>& inputs,
                              const std::vector<Tarn::Tensor*>& outputs) override {
        if (TestState().failExecute != 0) {
            return static_cast<Tarn::ErrorCode>(TestState().failExecute);
        }
        const float* in = inputs[0]->host<float>();
        float* out = outputs[0]->host<float>();
        for (int i = 0; i < HostCount(outputs[0]); ++i) out[i] = std::max(in[i], 0.0f);
        ++TestState().executes;
        return Tarn::ERROR_NONE;
    }
    bool onClone(Tarn::Backend* target, const Tarn::Op*, Tarn::Execution** out) override {
        if (out != nullptr) *out = new TestReLU(target);
        ++TestState().clones;
        return true;
    }
};

// A stand-in for a convolution: zeros out, counted.
class TestConv : public Tarn::Execution {
  public:
    using Execution::Execution;
    Tarn::ErrorCode onExecute(const std::vector<Tarn::Tensor*>&,
                              const std::vector<Tarn::Tensor*>& outputs) override {
        std::memset(outputs[0]->buffer().host, 0, outputs[0]->size());
        ++TestState().executes;
        return Tarn::ERROR_NONE;
    }
};

class TestBackend : public Tarn::Backend {
  public:
    TestBackend() : Backend(kTestKind) {}
    Tarn::Execution* onCreate(const std::vector<Tarn::Tensor*>&, const std::vector<Tarn::Tensor*>&,
                              const Tarn::Op* op) override {
        if (op == nullptr) return nullptr;
        Tarn::Execution* execution = nullptr;
        if (op->type() == Tarn::OpType_BinaryOp) execution = new TestAdd(this);
        if (op->type() == Tarn::OpType_ReLU) execution = new TestReLU(this);
        if (op->type() == Tarn::OpType_Convolution) execution = new TestConv(this);
        if (execution != nullptr) ++TestState().created;
        return execution;
    }
    bool onAcquireBuffer(Tarn::Tensor* tensor, StorageType) override {
        const int size = tensor->size();
        if (size < 0) return false;
        auto block = std::make_unique<uint8_t[]>(std::max(size, 1));
        tensor->buffer().host = block.get();
        mBlocks[tensor] = std::move(block);
        return true;
    }
    bool onReleaseBuffer(Tarn::Tensor*, StorageType) override { return true; }
    bool onClearBuffer() override { return true; }
    Tarn::ErrorCode onCopyBuffer(const Tarn::Tensor* source,
                                 const Tarn::Tensor* destination) const override {
        if (TestState().failCopy != 0) return static_cast<Tarn::ErrorCode>(TestState().failCopy);
        ++TestState().copies;
        std::memcpy(destination->buffer().host, source->buffer().host, destination->size());
        return Tarn::ERROR_NONE;
    }

  private:
    std::map<const Tarn::Tensor*, std::unique_ptr<uint8_t[]>> mBlocks;
};

class TestRuntime : public Tarn::Runtime {
  public:
    int onGetCompilerType() const override { return TestState().compilerType; }
    Tarn::Backend* onCreate(const Tarn::BackendConfig* = nullptr) const override {
        return new TestBackend;
    }
    void onGarbageCollect(int) override {}
    bool onSetCache(const void* buffer, std::size_t size) override {
        if (buffer == nullptr || size == 0) return false;
        TestState().cacheReceived.assign(static_cast<const char*>(buffer), size);
        return true;
    }
    std::pair<const void*, std::size_t> onGetCache() override {
        const std::string& payload = TestState().cachePayload;
        if (payload.empty()) return {nullptr, 0};
        return {payload.data(), payload.size()};
    }
};

class TestRuntimeCreator : public Tarn::RuntimeCreator {
  public:
    Tarn::Runtime* onCreate(const Tarn::Backend::Info&) const override { return new TestRuntime; }
};

// Enters the test kind once per process.
inline void RegisterTestKind() {
    static const TestRuntimeCreator creator;
    static const bool registered = Tarn::TarnInsertExtraRuntimeCreator(kTestKind, &creator);
    (void)registered;
}

}  // namespace tarn_test
