/*
 * Describes the unfolded input of a convolution as views and supplies the commands around it. The
 * two column builders produce a matrix with one row per channel and kernel tap and one column per
 * output position of each image; a region covers the positions at which a tap falls inside the
 * input. They return nothing, so the caller must ask the IndexCheck it passed in whether the
 * result is usable. The remaining functions work on command buffers: one runs an op in NC4HW4
 * between two layout conversions, the others append the clamp for a fused activation.
 */
#include "tarn/geometry/geometry_conv_utils.h"

#include <algorithm>
#include <limits>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/schema/model.h"

namespace Tarn {

void ConvLoweringUtils::buildColumnRegions2D(Tensor* column, Tensor* input, int ic, int kh, int kw,
                                             int batch, int oh, int ow, int ih, int iw, int strideY,
                                             int strideX, int dilationY, int dilationX,
                                             std::pair<int64_t, int64_t> pads, int kernelOffset,
                                             Tensor* padValue, Lowering::IndexCheck& check) {
    column->buffer().type = halide_type_of<float>();
    column->buffer().dimensions = 2;
    column->setLength(0, ic * kh * kw);
    column->setLength(1, batch * oh * ow);
    TensorUtils::setLinearLayout(column);
    auto* describe = TensorUtils::getDescribe(column);
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    describe->layout = TARN_DATA_FORMAT_NCHW;
    describe->regions.clear();
    // A window that fails leaves the column with its shape but without regions.
    check.window(kh, dilationY, pads.second, strideY, oh);
    check.window(kw, dilationX, pads.first, strideX, ow);
    if (!check.fits()) return;
    // Room for one region per image and tap, as much as a lowering may make: taps that never
    // reach the input make none.
    if (padValue == nullptr && batch > 0 && kh > 0 && kw > 0) {
        describe->regions.reserve(
            std::min<int64_t>(int64_t{batch} * kh * kw, Lowering::kMaxRegions));
    }
    // Distance between the same tap of two neighbouring channels. The rows of one channel are
    // stored together, so channels can be the outermost dimension of a single region.
    const int64_t S0 = int64_t{kh} * kw * batch * oh * ow;
    const auto padRegion = [&](int64_t offset, int64_t stride1, int64_t rows, int64_t columns) {
        // Source strides of 0 make every position read the first element of padValue, so one
        // stored value fills an area of any size.
        describe->regions.push_back(
            check.region(padValue, ic, rows, columns, {0, {0, 0, 0}}, {offset, {S0, stride1, 1}}));
    };
    for (int n = 0; n < batch; ++n) {
        for (int ky = 0; ky < kh; ++ky) {
            const int64_t y0 = int64_t{ky} * dilationY - pads.second;
            // The inclusive range of output rows whose input row y0 + strideY * i lies inside the
            // input. With y0 -1, strideY 2, oh 3 and ih 5, outputs 0, 1 and 2 read rows -1, 1 and
            // 3, so the range is 1 to 2.
            const auto rows = validRange(y0, strideY, oh, ih);
            for (int kx = 0; kx < kw; ++kx) {
                const int64_t x0 = int64_t{kx} * dilationX - pads.first;
                const auto cols = validRange(x0, strideX, ow, iw);
                const int64_t base =
                    (int64_t{ky} * kw + kx) * batch * oh * ow + int64_t{n} * oh * ow;
                if (rows.second < rows.first || rows.second < 0 || cols.second < cols.first ||
                    cols.second < 0) {
                    // A tap that never reaches the input reads the pad value everywhere.
                    if (padValue != nullptr) padRegion(base, 0, 1, int64_t{oh} * ow);
                    continue;
                }
                const int64_t hy = rows.second - rows.first + 1;
                const int64_t hx = cols.second - cols.first + 1;
                if (padValue != nullptr) {
                    // The bands above and below take the full width, while the side strips cover
                    // only the hy valid rows, so no position is written twice. For a 4 by 4 output
                    // with rows 1 to 3 and columns 0 to 2 valid, the top band fills 4 positions,
                    // the right strip 3 and the input region 9, which makes 16.
                    if (rows.first > 0) padRegion(base, 0, 1, rows.first * ow);
                    if (rows.second < oh - 1) {
                        padRegion(base + (rows.second + 1) * ow, 0, 1, (oh - 1 - rows.second) * ow);
                    }
                    if (cols.first > 0) padRegion(base + rows.first * ow, ow, hy, cols.first);
                    if (cols.second < ow - 1) {
                        padRegion(base + rows.first * ow + cols.second + 1, ow, hy,
                                  ow - 1 - cols.second);
                    }
                }
                // Starts at the first input element the tap really reads and steps by the
                // convolution stride. With iw 5, strideY 2, y0 -1 and rows.first 1 it starts in
                // input row 1, at 5 elements into the plane, and advances 10 elements per output
                // row. A nonzero kernelOffset shifts the start further for each successive tap.
                const Lowering::WideView source = {
                    int64_t{n} * ic * ih * iw + (y0 + strideY * rows.first) * iw +
                        (x0 + strideX * cols.first) + (int64_t{ky} * kw + kx) * kernelOffset,
                    {int64_t{ih} * iw, int64_t{strideY} * iw, strideX}};
                const Lowering::WideView target = {base + rows.first * ow + cols.first,
                                                   {S0, ow, 1}};
                describe->regions.push_back(check.region(input, ic, hy, hx, source, target));
            }
        }
    }
}

void ConvLoweringUtils::buildColumnRegions3D(Tensor* column, Tensor* input, int ic, int kd, int kh,
                                             int kw, int batch, int od, int oh, int ow, int id,
                                             int ih, int iw, int strideD, int strideH, int strideW,
                                             int dilationD, int dilationH, int dilationW, int padD,
                                             int padH, int padW, Lowering::IndexCheck& check) {
    column->buffer().type = halide_type_of<float>();
    column->buffer().dimensions = 2;
    column->setLength(0, ic * kd * kh * kw);
    column->setLength(1, batch * od * oh * ow);
    TensorUtils::setLinearLayout(column);
    auto* describe = TensorUtils::getDescribe(column);
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    describe->layout = TARN_DATA_FORMAT_NCHW;
    describe->regions.clear();
    check.window(kd, dilationD, padD, strideD, od);
    check.window(kh, dilationH, padH, strideH, oh);
    check.window(kw, dilationW, padW, strideW, ow);
    if (!check.fits() || ic < 1 || batch < 1 || kd < 1) return;
    describe->regions.reserve(
        std::min<int64_t>(int64_t{batch} * ic * kd * kh * kw, Lowering::kMaxRegions));
    const int64_t B = int64_t{batch} * od * oh * ow;
    const int64_t plane = int64_t{ih} * iw;
    // Depth, rows and columns use up the three dimensions of a region, so channels need a loop of
    // their own here, unlike in the 2D case. Positions where a tap misses the input get no region.
    for (int c = 0; c < ic; ++c) {
        for (int n = 0; n < batch; ++n) {
            for (int kz = 0; kz < kd; ++kz) {
                const int64_t z0 = int64_t{kz} * dilationD - padD;
                const auto depths = validRange(z0, strideD, od, id);
                if (depths.second < depths.first || depths.second < 0) continue;
                for (int ky = 0; ky < kh; ++ky) {
                    const int64_t y0 = int64_t{ky} * dilationH - padH;
                    const auto rows = validRange(y0, strideH, oh, ih);
                    if (rows.second < rows.first || rows.second < 0) continue;
                    for (int kx = 0; kx < kw; ++kx) {
                        const int64_t x0 = int64_t{kx} * dilationW - padW;
                        const auto cols = validRange(x0, strideW, ow, iw);
                        if (cols.second < cols.first || cols.second < 0) continue;
                        const Lowering::WideView source = {
                            (int64_t{n} * ic + c) * id * plane +
                                (z0 + strideD * depths.first) * plane +
                                (y0 + strideH * rows.first) * iw + (x0 + strideW * cols.first),
                            {strideD * plane, int64_t{strideH} * iw, strideW}};
                        // The part multiplied by B is the row of the matrix. With kd 1 and a 3 by
                        // 3 kernel, channel 1 with ky 0 and kx 2 gives ((1 * 1 + 0) * 3 + 0) * 3 +
                        // 2 = 11.
                        const Lowering::WideView target = {
                            (((int64_t{c} * kd + kz) * kh + ky) * kw + kx) * B +
                                int64_t{n} * od * oh * ow + depths.first * oh * ow +
                                rows.first * ow + cols.first,
                            {int64_t{oh} * ow, ow, 1}};
                        describe->regions.push_back(check.region(
                            input, depths.second - depths.first + 1, rows.second - rows.first + 1,
                            cols.second - cols.first + 1, source, target));
                    }
                }
            }
        }
    }
}

flatbuffers::Offset<Op> ConvLoweringUtils::buildClampOp(flatbuffers::FlatBufferBuilder& builder,
                                                        float lower, float upper) {
    ReLU6ParamBuilder param(builder);
    param.add_maxValue(upper);
    param.add_minValue(lower);
    const auto paramOffset = param.Finish();
    OpBuilder op(builder);
    op.add_type(OpType_ReLU6);
    op.add_param_type(OpParameter_ReLU6Param);
    op.add_param(paramOffset.Union());
    return op.Finish();
}

bool ConvLoweringUtils::runAsPackedCommand(const Op* op, const std::vector<Tensor*>& inputs,
                                           const std::vector<Tensor*>& outputs,
                                           GeometryComputer::Context&, CommandBuffer& buffer) {
    Command command;
    command.op = op;
    command.inputs = inputs;
    command.outputs = outputs;
    // An op without inputs or outputs, or one whose first input is already NC4HW4, is emitted as
    // it is.
    if (inputs.empty() || outputs.empty() ||
        TensorUtils::getDescribe(inputs[0])->layout == TARN_DATA_FORMAT_NC4HW4) {
        buffer.commands.push_back(std::move(command));
        return true;
    }
    // Only the first input and the first output are converted; the others are passed through
    // unchanged. The order matters: the input conversion comes first, then the command, then the
    // conversion back into the real output.
    Tensor* packedInput = Lowering::packedTemporary(inputs[0], buffer);
    convertLayout(inputs[0], packedInput, buffer);
    command.inputs[0] = packedInput;
    Tensor* packedOutput = Lowering::packedTemporary(outputs[0], buffer);
    command.outputs[0] = packedOutput;
    buffer.commands.push_back(std::move(command));
    convertLayout(packedOutput, outputs[0], buffer);
    return true;
}

bool ConvLoweringUtils::fusedClamp(const ConvSettings& settings, float* upper) {
    // Tested before relu, so the limit of 6 wins when both flags are set. When neither is set,
    // upper is not written.
    if (settings.relu6) {
        *upper = 6.0f;
        return true;
    }
    if (settings.relu) {
        *upper = std::numeric_limits<float>::max();
        return true;
    }
    return false;
}

Tensor* ConvLoweringUtils::appendFusedActivation(const ConvSettings& settings, Tensor* value,
                                                 CommandBuffer& buffer) {
    float upper = 0.0f;
    // Without a fused activation the caller gets its own tensor back and no command is added, so
    // the result can be used the same way in both cases.
    if (!fusedClamp(settings, &upper)) return value;
    flatbuffers::FlatBufferBuilder builder(1024);
    builder.Finish(buildClampOp(builder, 0.0f, upper));
    std::shared_ptr<Tensor> clamped(new Tensor(value->dimensions(), Tensor::CAFFE));
    TensorUtils::copyShape(value, clamped.get(), true);
    clamped->buffer().type = value->getType();
    buffer.commands.push_back(
        GeometryComputerUtils::packCommand(builder, {value}, {clamped.get()}));
    // The command stores only a bare pointer to the clamped tensor. The buffer's shared ownership
    // keeps it alive after this function returns, so the returned pointer is valid only while the
    // buffer or a copy of its list holds it.
    buffer.heldTensors.push_back(clamped);
    return clamped.get();
}

}  // namespace Tarn
