/*
 * Sets up and tears down the CPU runtime and registers its creator. The constructor makes the
 * static allocator, settles the thread count with the process-wide pool and may claim a work slot;
 * the destructor gives back what was claimed. Backends made by onCreate keep a pointer to the
 * runtime.
 */
#include "tarn/backend/cpu/cpu_runtime.h"

#include <algorithm>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/memory.h"
#include "tarn/core/runtime_registry.h"

namespace Tarn {
namespace {

// The processor's compute figure; nothing reads it yet.
float CPUFlops() { return 2048.0f; }

// Power mode that keeps the pool spinning for the runtime's whole life.
constexpr int kPowerHigh = 1;

}  // namespace

CPURuntime::CPURuntime(const Backend::Info& info) {
    mStaticAllocator = std::make_shared<BufferAllocator>(
        BufferAllocator::Allocator::createDefault(), static_cast<int>(kMemoryAlignment));
    // Clamped to 1 through 32: a request for 0 becomes 1, one for 64 becomes 32.
    mThreadCount = std::max(std::min(info.threadCount, 32), 1);
    mFlops = CPUFlops();
    if (info.config != nullptr) {
        mPrecisionMode = info.config->precision;
        mPowerMode = info.config->power;
        mMemoryMode = info.config->memory;
        mFlags = info.config->flags;
    }
    // The pool's answer replaces the request, so later code must use mThreadCount and not
    // info.threadCount.
    mThreadCount = ThreadPool::init(mThreadCount);
    if (mThreadCount > 1) {
        mWorkIndex = ThreadPool::acquireWorkIndex();
        if (mWorkIndex >= 0 && mPowerMode == kPowerHigh) {
            ThreadPool::active();
        }
    }
}

CPURuntime::~CPURuntime() {
    // The same condition as in the constructor, so each active() is matched by one deactive();
    // change both together.
    if (mWorkIndex >= 0 && mPowerMode == kPowerHigh) {
        ThreadPool::deactive();
    }
    ThreadPool::releaseWorkIndex(mWorkIndex);
}

Backend* CPURuntime::onCreate(const BackendConfig* config) const {
    const int precision = config != nullptr ? config->precision : mPrecisionMode;
    return new CPUBackend(this, precision, FORWARD_CPU);
}

void CPURuntime::onGarbageCollect(int /*level*/) { mStaticAllocator->release(false); }

float CPURuntime::onGetMemoryInMB() {
    // The factor is 2 to the power -20: 3145728 bytes give 3.0.
    return static_cast<float>(static_cast<uint64_t>(mStaticAllocator->totalSize())) *
           (1.0f / 1048576.0f);
}

Runtime* CPURuntimeCreator::onCreate(const Backend::Info& info) const {
    return new CPURuntime(info);
}

bool CPURuntimeCreator::onValid(Backend::Info& info) const {
    info.mode = 0;
    return true;
}

bool registerCPURuntimeCreator() {
    // The map is set up before registerCPUOps fills it, and the runtime creator goes in last so
    // that no runtime is made through it before operators and kernels are ready.
    CPUBackend::initCreatorMap();
    registerCPUOps();
    TarnInitKernelTable();
    // Registered for the life of the process.
    static CPURuntimeCreator creator;
    return TarnInsertExtraRuntimeCreator(FORWARD_CPU, &creator, false);
}

}  // namespace Tarn
