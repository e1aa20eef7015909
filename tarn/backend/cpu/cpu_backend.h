// The engine's compute backend. It chooses the element type in which an op runs, finds the op's
// creator, gives tensors memory from the runtime's static pool and its own dynamic pool, copies
// tensors between layouts and types, and brackets each run so that the thread pool spins only
// while a pipeline executes.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/buffer_allocator.h"
#include "tarn/schema/tarn_enums_generated.h"

namespace Tarn {

class CPURuntime;
struct KernelTable;

class CPUBackend : public Backend {
  public:
    // Makes the executions of one op type. Creators are static objects that live for the
    // process and are never deleted through this interface.
    class Creator {
      public:
        // A new execution owned by the caller, or null.
        virtual Execution* onCreate(const std::vector<Tensor*>& inputs,
                                    const std::vector<Tensor*>& outputs, const Op* op,
                                    Backend* backend) const = 0;

      protected:
        ~Creator() = default;
    };

    // Makes the empty process-wide creator map; part of the one-time registration.
    static void initCreatorMap();
    // Enters a creator for an op type; false, after a message, when the type has one.
    static bool addCreator(OpType type, const Creator* creator);
    // The creator for an op type, or null.
    static const Creator* getCreator(int type);

    // `runtime` must outlive the backend.
    CPUBackend(const CPURuntime* runtime, int precision, TarnForwardType type = FORWARD_CPU);
    ~CPUBackend() override;

    MeasureResult onMeasure(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                            const Op* op) override;
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op) override;
    void onExecuteBegin() const override;
    void onExecuteEnd() const override;
    bool onAcquireBuffer(Tensor* tensor, StorageType storageType) override;
    bool onReleaseBuffer(Tensor* tensor, StorageType storageType) override;
    bool onClearBuffer() override;
    ErrorCode onCopyBuffer(const Tensor* source, const Tensor* destination) const override;
    halide_type_t chooseRunType(const Op* op, halide_type_t quantizedType,
                                halide_type_t realType) const override;

    // (part size, part count) for cutting `count` items over the runtime's threads in multiples
    // of the pack unit.
    std::pair<int, int> splitForThreads(int count) const;

    const CPURuntime* runtime() const { return mRuntime; }
    const KernelTable* functions() const { return mFunctions; }
    int precisionMode() const { return mPrecision; }
    bool checkEnabled() const { return mCheck; }
    BufferAllocator* staticAllocator() const { return mStaticAllocator.get(); }
    BufferAllocator* dynamicAllocator() const { return mDynamicAllocator.get(); }
    // The cast copy made for each source tensor by this backend's cast wrappers; not owned.
    std::map<const Tensor*, Tensor*>& castTensorCache() { return mCastTensorCache; }

  private:
    const KernelTable* mFunctions;
    std::shared_ptr<BufferAllocator> mStaticAllocator;
    std::shared_ptr<BufferAllocator> mDynamicAllocator;
    bool mCheck;
    const CPURuntime* mRuntime;
    int mPrecision;
    std::map<const Tensor*, Tensor*> mCastTensorCache;
};

// Enters the creator of every CPU execution into the creator map.
void registerCPUOps();

}  // namespace Tarn
