// The CPU runtime: the static memory pool shared by its backends and its claim on the process-wide
// thread pool. It is made by the CPU runtime creator, the only creator the engine registers.
#pragma once

#include <cstdint>
#include <memory>

#include "tarn/core/backend.h"
#include "tarn/core/buffer_allocator.h"

namespace Tarn {

class CPURuntime : public Runtime {
  public:
    explicit CPURuntime(const Backend::Info& info);
    ~CPURuntime() override;

    // A new CPU backend owned by the caller, at the config's precision or the runtime's own.
    Backend* onCreate(const BackendConfig* config = nullptr) const override;
    // Gives the static pool's free chunks back; the level is not looked at.
    void onGarbageCollect(int level) override;
    float onGetMemoryInMB() override;

    // 1 to 32.
    int threadCount() const { return mThreadCount; }
    // The thread pool's work slot of this runtime, or -1 when its tasks run on the caller.
    int workIndex() const { return mWorkIndex; }
    uint64_t flags() const { return mFlags; }
    int memoryMode() const { return mMemoryMode; }
    int powerMode() const { return mPowerMode; }
    int precisionMode() const { return mPrecisionMode; }
    float flops() const { return mFlops; }
    const std::shared_ptr<BufferAllocator>& staticAllocator() const { return mStaticAllocator; }

  private:
    std::shared_ptr<BufferAllocator> mStaticAllocator;
    int mThreadCount = 1;
    int mWorkIndex = -1;
    uint64_t mFlags = 0;
    int mMemoryMode = 0;
    int mPowerMode = 0;
    int mPrecisionMode = 0;
    float mFlops = 0.0f;
};

class CPURuntimeCreator : public RuntimeCreator {
  public:
    Runtime* onCreate(const Backend::Info& info) const override;
    bool onValid(Backend::Info& info) const override;
};

// The CPU part of the engine's one-time registration: the op creators, the kernel table, then the
// runtime creator for forward type 0. Returns whether the runtime creator was inserted.
bool registerCPURuntimeCreator();

}  // namespace Tarn
