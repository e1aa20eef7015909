// What geometry computers share: builders of the commands that lowering emits, builders of view
// regions, and the pass that infers shapes, folds constant ops and lowers the rest.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <array>
#include <memory>
#include <vector>

#include "tarn/core/schedule.h"
#include "tarn/geometry/geometry_computer.h"

namespace Tarn {

class GeometryComputerUtils {
  public:
    using Region = Tensor::InsideDescribe::Region;

    // A command owning a copy of the builder's finished bytes; the builder is unchanged.
    static Command packCommand(flatbuffers::FlatBufferBuilder& builder,
                               const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs);
    // Reduces axis 1 with kept dimensions.
    static Command buildReductionCommand(int kind, Tensor* input, Tensor* output);
    static Command buildUnaryCommand(int kind, Tensor* input, Tensor* output);
    static Command buildBinaryCommand(int kind, Tensor* input0, Tensor* input1, Tensor* output);
    // A null bias gives two inputs.
    static Command buildMatMulCommand(Tensor* a, Tensor* b, Tensor* c, Tensor* bias,
                                      bool transposeA, bool transposeB);

    // `size` consecutive elements of origin from srcOffset to dstOffset onwards.
    static Region makeLinearRegion(Tensor* origin, int srcOffset, int size, int dstOffset);
    // dst becomes virtual with exactly that one region.
    static void makeLinearRef(Tensor* dst, Tensor* origin, int srcOffset, int size, int dstOffset);
    // dst becomes virtual and reads the box of extent dstSize at offset in origin seen as a dense
    // array of originSize.
    static void makeBoxRef(Tensor* dst, Tensor* origin, const std::array<int, 3>& originSize,
                           const std::array<int, 3>& offset, const std::array<int, 3>& dstSize);

    // Once per pipeline: gives Const ops their data and marks the ops that are folded at every
    // resize instead of run. 1 when a constant gets no memory (the message is printed and the
    // rest left undone), else 0.
    static int buildConstantTensors(std::vector<Schedule::PipelineInfo>& infos,
                                    std::shared_ptr<Backend> backup, bool netBufferHold,
                                    std::vector<Tensor*>& constTensors,
                                    std::vector<Tensor*>& midConstTensors);
    // At every resize: shapes, folding, then the commands of the remaining ops. 0 on success,
    // 1 no memory, 2 a lowering or folding step failed, 3 shape inference failed, 4 no execution
    // for a folding command.
    static int shapeComputeAndGeometryTransform(std::vector<Schedule::PipelineInfo>& infos,
                                                CommandBuffer& buffer,
                                                GeometryComputer::Context& context,
                                                std::shared_ptr<Backend> backup, bool geometry);
    // Appends src's commands to dst with Raster commands in front of every command that reads
    // a virtual tensor, and for the context's pending outputs at the end.
    static void makeRaster(const CommandBuffer& src, CommandBuffer& dst,
                           GeometryComputer::Context& context);
};

// Regions that present the input in the output's layout (NC4HW4 counts as NCHW).
bool convertLayout(Tensor* input, Tensor* output, CommandBuffer& buffer);
// Regions that present the input broadcast to the output's shape.
void makeBroadcastRegions(Tensor* input, Tensor* output);
// How many regions makeBroadcastRegions would give the output.
int64_t broadcastRegionCount(const Tensor* input, const Tensor* output);

// The three values of a 3-D setting (strides, kernels, pads); false when it has fewer.
inline bool readTriple(const flatbuffers::Vector<int32_t>* values, int* out) {
    if (values == nullptr || values->size() < 3) return false;
    for (int i = 0; i < 3; ++i) out[i] = values->Get(i);
    return true;
}

}  // namespace Tarn
