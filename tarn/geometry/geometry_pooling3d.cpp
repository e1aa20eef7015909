// Pooling3D as two Pooling commands on packed tensors: height and width with depth folded into
// the batch, then depth with height and width folded into one axis; regions move depth between.
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Builds one 2D pooling command; X is the width axis and Y the height axis of the 4-dimensional
// tensors. Pool type, pad type and the global flag come from the 3D param, so both passes share
// them.
Command poolCommand(const Pooling3DParam* param, Tensor* input, Tensor* output, int kernelX,
                    int kernelY, int strideX, int strideY, int padX, int padY,
                    AvgPoolCountType countType) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(CreatePoolParameter(builder, kernelX, kernelY, strideX, strideY, param->type(),
                                       param->padType(), padX, padY, param->isGlobal(), countType));
    return GeometryComputerUtils::packCommand(builder, {input}, {output});
}

class GeometryPooling3D : public GeometryComputer {
  public:
    // Two passes give the 3D result because a maximum of maxima is the maximum of the box, and for
    // averages every depth slice under one output position has the same height and width divisor.
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        const Pooling3DParam* param = op->param_as_Pooling3DParam();
        if (param == nullptr) return Lowering::refuse(op, "no Pooling3D parameter");
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        // With fewer than five dimensions there is no depth to fold, so a global pool becomes a
        // single command on the tensors as they are. This has to come before the check for five
        // dimensions.
        if (param->isGlobal() && input->dimensions() < 5) {
            flatbuffers::FlatBufferBuilder builder;
            builder.Finish(CreatePoolParameter(builder, 0, 0, 0, 0, param->type(), param->padType(),
                                               0, 0, true, AvgPoolCountType_Default));
            buffer.commands.push_back(
                GeometryComputerUtils::packCommand(builder, {input}, {output}));
            return true;
        }
        if (input->dimensions() != 5 || output->dimensions() != 5) {
            return Lowering::refuse(op, "input or output not 5-dimensional");
        }
        // Index 0 is depth, 1 height and 2 width. A global pool leaves the triples at zero and
        // relies on the flag that poolCommand passes on.
        int stride[3] = {0, 0, 0}, kernel[3] = {0, 0, 0}, pad[3] = {0, 0, 0};
        if (!param->isGlobal() &&
            (!readTriple(param->strides(), stride) || !readTriple(param->kernels(), kernel) ||
             !readTriple(param->pads(), pad))) {
            return Lowering::refuse(op, "strides, kernels or pads shorter than three");
        }
        const int n = input->length(0), c = input->length(1), depth = input->length(2);
        const int outDepth = output->length(2), outH = output->length(3), outW = output->length(4);
        // The depth pass holds the input's depth beside the output's height and width.
        if (Lowering::logicalCount(input) < 0 || Lowering::logicalCount(output) < 0 ||
            !Lowering::fitsInt32({n, c, depth, outH, outW})) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        const int area = input->length(3) * input->length(4);
        const int outArea = outH * outW;
        // One region per image: image b's planes start at b * c * depth on both sides.
        Lowering::IndexCheck check;
        // A region has three loops, which depth, channel and area use up, so the batch needs a
        // region of its own per image. Sources stay unset because the tensors are created only
        // after the check.
        auto perImage = [&](int64_t z, int64_t y, int64_t x, int64_t step, int64_t srcZ,
                            int64_t srcY, int64_t dstZ, int64_t dstY) {
            std::vector<Region> regions;
            for (int b = 0; b < n; ++b) {
                regions.push_back(check.region(nullptr, z, y, x, {b * step, {srcZ, srcY, 1}},
                                               {b * step, {dstZ, dstY, 1}}));
            }
            return regions;
        };
        // Swaps channel and depth so that each depth slice becomes an image. With c 2, depth 3 and
        // area 4, depth 1 of channel 1 moves from 1 * 4 + 1 * 12 = 16 to 1 * 8 + 1 * 4 = 12.
        std::vector<Region> fold = perImage(depth, c, area, int64_t{c} * depth * area, area,
                                            int64_t{depth} * area, int64_t{c} * area, area);
        // Swaps them back at the pooled size. With c 2, depth 3 and outArea 1, depth 0 of channel
        // 1 moves from element 1 to element 3.
        std::vector<Region> unfold =
            perImage(c, depth, outArea, int64_t{c} * depth * outArea, outArea, int64_t{c} * outArea,
                     int64_t{depth} * outArea, outArea);
        if (!check.fits()) return check.refuse(op);
        auto packed = [&](const std::vector<int>& shape) {
            return Lowering::heldFloat(shape, TARN_DATA_FORMAT_NC4HW4, buffer);
        };
        Tensor* folded = packed({n * depth, c, input->length(3), input->length(4)});
        for (Region& region : fold) region.sourceTensor = input;
        Lowering::setRegions(folded, std::move(fold));
        Tensor* planes = packed({n * depth, c, outH, outW});
        // The triples run depth, height, width, so index 2 feeds X and index 1 feeds Y.
        buffer.commands.push_back(poolCommand(param, folded, planes, kernel[2], kernel[1],
                                              stride[2], stride[1], pad[2], pad[1],
                                              AvgPoolCountType_Default));
        // Depth is now the height axis and all pooled pixels form the width axis.
        Tensor* unfolded = packed({n, c, depth, outArea});
        for (Region& region : unfold) region.sourceTensor = planes;
        Lowering::setRegions(unfolded, std::move(unfold));
        Tensor* pooled = packed({n, c, outDepth, outArea});
        // The depth average divides by the slices that exist: where a kernel of 3 covers one
        // padded slice and the values 4 and 6, the result is 5, not 10 / 3.
        const AvgPoolCountType depthCount = param->type() == PoolType_AvePool
                                                ? AvgPoolCountType_ExcludePadding
                                                : AvgPoolCountType_Default;
        // A width kernel and stride of 1 keep the pixels apart, so only depth is pooled.
        buffer.commands.push_back(poolCommand(param, unfolded, pooled, 1, kernel[0], 1, stride[0],
                                              0, pad[0], depthCount));
        TensorUtils::getDescribe(output)->layout = TARN_DATA_FORMAT_NC4HW4;
        TensorUtils::setLinearLayout(output);
        // Splitting outArea into height and width leaves the element order unchanged, so one full
        // slice fills the 5-dimensional output.
        Lowering::setRegions(output, {TensorUtils::makeFullSlice(pooled)});
        return true;
    }
};

}  // namespace

void registerGeometryPooling3D() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryPooling3D>(),
                                               {OpType_Pooling3D});
}

}  // namespace Tarn
