// The interfaces that separate what the engine computes from where: a runtime creator makes
// runtimes of one backend kind, a runtime makes backends, a backend makes one execution per
// command and gives tensors their memory. The pipelines drive them in a fixed protocol; callers in
// the core speak only to these interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarn/core/error_code.h"
#include "tarn/core/halide_type.h"

// The kind of a backend. Any value may key the runtime-creator registry; this program registers
// only the CPU.
enum TarnForwardType : int32_t {
    FORWARD_CPU = 0,
    // Asks scheduling for the first registered kind among 1 to 11.
    FORWARD_AUTO = 4,
};

namespace Tarn {

struct Op;
class Tensor;
class Execution;

// User options handed to a runtime when it makes a backend.
struct BackendConfig {
    int32_t memory = 0;
    int32_t power = 0;
    int32_t precision = 0;
    // Backend-specific switches; for the CPU, 1 wraps every execution in a check.
    uint64_t flags = 0;
};

class Backend {
  public:
    // What a runtime creator is asked for.
    struct Info {
        TarnForwardType type = FORWARD_CPU;
        int32_t threadCount = 4;
        const BackendConfig* config = nullptr;  // not owned
        int32_t mode = 0;
    };

    enum StorageType : int32_t {
        // Stays until released explicitly; from the runtime's static pool.
        STATIC = 0,
        // From the backend's dynamic pool; released after the tensor's last reader in a resize.
        DYNAMIC = 1,
        // A dynamic chunk of its own, never shared and never released before the pool is cleared.
        DYNAMIC_EXCLUSIVE = 2,
    };

    // The answer to onMeasure, which no caller of this program reads.
    struct MeasureResult {
        float cost = 0.0f;
        bool supported = false;
    };

    explicit Backend(TarnForwardType type) : mType(type) {}
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    virtual MeasureResult onMeasure(const std::vector<Tensor*>& inputs,
                                    const std::vector<Tensor*>& outputs, const Op* op) {
        return {};
    }
    // A new execution owned by the caller, or null when this backend cannot run the op.
    virtual Execution* onCreate(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs, const Op* op) = 0;
    virtual void onResizeBegin() {}
    virtual void onResizeEnd() {}
    virtual void onExecuteBegin() const {}
    virtual void onExecuteEnd() const {}
    // Gives the tensor memory of the asked kind and sets its host pointer.
    virtual bool onAcquireBuffer(Tensor* tensor, StorageType storageType) = 0;
    // Gives the tensor's memory back to the pool it came from.
    virtual bool onReleaseBuffer(Tensor* tensor, StorageType storageType) = 0;
    // Releases every chunk of the dynamic pool.
    virtual bool onClearBuffer() = 0;
    // Copies contents between a tensor of this backend and a host tensor. Anything but
    // ERROR_NONE means the destination holds no copy and must not be read as one.
    virtual ErrorCode onCopyBuffer(const Tensor* source, const Tensor* destination) const = 0;
    // The element type in which this backend runs the op.
    virtual halide_type_t chooseRunType(const Op* op, halide_type_t quantizedType,
                                        halide_type_t realType) const {
        return realType;
    }

    TarnForwardType type() const { return mType; }

  private:
    int32_t mReserved = 0;
    TarnForwardType mType;
};

class Execution {
  public:
    explicit Execution(Backend* backend) : mBackend(backend) {}
    virtual ~Execution() = default;
    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;

    virtual ErrorCode onResize(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
        return ERROR_NONE;
    }
    virtual ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) = 0;
    // Stores a new execution for the same op on `target` in *out and returns true. A null `out`
    // asks only whether cloning is possible.
    virtual bool onClone(Backend* target, const Op* op, Execution** out) { return false; }

    // False when construction found that the execution cannot run.
    bool valid() const { return mValid; }
    Backend* backend() const { return mBackend; }

  protected:
    bool mValid = true;

  private:
    Backend* mBackend;  // not owned
};

class Runtime {
  public:
    // 0: ops are lowered by geometry into rasters and simpler commands; else each op is one
    // command as it is.
    virtual int onGetCompilerType() const { return 0; }
    virtual ~Runtime() = default;
    // A new backend owned by the caller; `config` may be null.
    virtual Backend* onCreate(const BackendConfig* config = nullptr) const = 0;
    virtual void onGarbageCollect(int level) = 0;
    virtual float onGetMemoryInMB() { return 0.0f; }
    virtual bool onSetCache(const void* buffer, std::size_t size) { return false; }
    virtual std::pair<const void*, std::size_t> onGetCache() { return {nullptr, 0}; }
};

class RuntimeCreator {
  public:
    virtual ~RuntimeCreator() = default;
    // A new runtime owned by the caller, or null.
    virtual Runtime* onCreate(const Backend::Info& info) const = 0;
    // Whether this kind of backend can serve the request; it may adjust the request.
    virtual bool onValid(Backend::Info& info) const { return true; }
};

}  // namespace Tarn
