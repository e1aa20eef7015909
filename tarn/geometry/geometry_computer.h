// Geometry lowering: before executions are made, every op is rewritten into memory regions on
// virtual tensors plus a few simple commands (Raster, BinaryOp, UnaryOp, Reduction, MatMul or the
// op itself). This header holds the common machinery: the registry of per-op computers, the
// command buffer they fill, and the lowering context that turns virtual tensors real.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/halide_type.h"
#include "tarn/core/tensor.h"

namespace Tarn {

struct Op;
class Backend;

// One op to execute with its tensors. When opBuffer is not empty the command owns its op: op is
// the root of opBuffer, and a copy points into its own copy of the bytes. Otherwise op lives in
// the model buffer or in the raster op of the Context that made the command.
struct Command {
    const Op* op = nullptr;
    std::vector<Tensor*> inputs;
    std::vector<Tensor*> outputs;
    std::vector<uint8_t> opBuffer;
    std::string name;

    Command() = default;
    Command(const Command& other);
    Command& operator=(const Command& other);
    Command(Command&& other) noexcept;
    Command& operator=(Command&& other) noexcept;

  private:
    void rebase(const Command& other);
};

struct CommandBuffer {
    std::vector<Command> commands;
    // Temporaries that the commands read or write; they live as long as the buffer.
    std::vector<std::shared_ptr<Tensor>> heldTensors;
};

class GeometryComputer {
  public:
    class Context {
      public:
        Context(std::shared_ptr<Backend> allocBackend, bool permitVirtual);
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        // Starts a new pass: pendingOutputs empties and the cyclic mark goes, the constants stay.
        void clear();
        const std::vector<std::shared_ptr<Tensor>>& searchConst(const Op* op) const;
        // A constant of the op's with static memory from the backend, or null.
        std::shared_ptr<Tensor> allocConst(const Op* op, const std::vector<int>& shape,
                                           halide_type_t type,
                                           Tensor::DimensionType dimType = Tensor::CAFFE);
        bool allocTensor(Tensor* tensor);

        // Makes one virtual tensor real with one Raster command; others are left alone.
        void getRasterCacheCreate(Tensor* tensor, CommandBuffer& buffer);
        // Fuses the tensor's regions into their sources, makes every virtual tensor they still
        // read real first, then the tensor. Regions that come back to a tensor still being made
        // real (a malformed model) are left as they are and mark the pass cyclic.
        void getRasterCacheCreateRecurrse(Tensor* tensor, CommandBuffer& buffer);
        // Whether this pass met regions that read themselves; clear() resets it.
        bool cyclic() const { return mCyclic; }

        bool permitVirtual() const { return mPermitVirtual; }
        const Op* rasterOp() const;

        // Op outputs that came out virtual and must be made real at the end of the pass.
        std::vector<Tensor*> pendingOutputs;

      private:
        std::map<const Op*, std::vector<std::shared_ptr<Tensor>>> mConstTensors;
        std::vector<std::shared_ptr<Tensor>> mEmpty;
        bool mPermitVirtual;
        std::shared_ptr<Backend> mAllocBackend;
        std::vector<uint8_t> mRasterOpBuffer;
        std::vector<Tensor*> mVisiting;
        bool mCyclic = false;
    };

    GeometryComputer() = default;
    virtual ~GeometryComputer() = default;
    GeometryComputer(const GeometryComputer&) = delete;
    GeometryComputer& operator=(const GeometryComputer&) = delete;

    // Appends the op's commands to the buffer and may make outputs virtual; false when the op
    // cannot be lowered.
    virtual bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                           const std::vector<Tensor*>& outputs, Context& context,
                           CommandBuffer& buffer) const = 0;

    // onCompute, then records the virtual outputs that must be made real at the end of the pass.
    bool compute(const Op* op, const std::vector<Tensor*>& inputs,
                 const std::vector<Tensor*>& outputs, Context& context,
                 CommandBuffer& buffer) const;

    // Makes the process-wide registry on the first call; later calls return at once. Run by the
    // engine's one-time registration, after the shape rules.
    static void init();
    // An op type that already has a computer keeps it.
    static void registerGeometryComputer(std::shared_ptr<GeometryComputer> computer,
                                         const std::vector<int>& types);
    // The registered computer, else the pass-through one; never null.
    static const GeometryComputer* search(int type);
    // How many op types have a computer of their own.
    static int registeredCount();
};

// Calls every registration function of the per-op computers in their fixed order.
void registerGeometryOps();

}  // namespace Tarn
