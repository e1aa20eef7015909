// PoolGrad, the gradient of two-dimensional pooling with respect to its input. For each kernel
// position a region lines the input up with the outputs whose window sees it. Max pooling masks
// the output gradient where the seen input equals the maximum and scatters it back, summing over
// positions; average pooling stacks the shifted gradients and takes their mean.
#include <memory>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_conv_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;
using View = Tensor::InsideDescribe::RegionView;

// Where one kernel position lines input elements up with output elements; `stacked` is the
// input side moved to the position's slice of the average's stack.
struct Window {
    // Each view is an offset and three strides, counted in elements of the channel-first order.
    // The views share the sizes below, so one window can copy input to output for the comparison
    // and output back to input for the scatter.
    View input, output, stacked;
    // `planes` is batch times channels, which leaves the other two of a region's three loops for
    // `rows` and `columns`. Those count the outputs whose window has this kernel position on the
    // input.
    int planes, rows, columns;
};

// Turns the int32 mask of the comparison into the 0 or 1 factor that the float multiplication in
// lowerMax needs. The param is complete before OpBuilder starts, since FlatBuffers cannot build
// one table inside another.
Command castToFloat(Tensor* input, Tensor* output) {
    flatbuffers::FlatBufferBuilder builder;
    const auto param = CreateCastParam(builder, DataType_Invalid, DataType_Float32);
    OpBuilder op(builder);
    op.add_type(OpType_Cast);
    op.add_param_type(OpParameter_CastParam);
    op.add_param(param.Union());
    builder.Finish(op.Finish());
    return GeometryComputerUtils::packCommand(builder, {input}, {output});
}

// Adds tensors of equal shape element by element. lowerMax calls it only for two or more inputs
// and handles none and one by itself.
Command sumAll(const std::vector<Tensor*>& inputs, Tensor* output) {
    flatbuffers::FlatBufferBuilder builder;
    const auto param = CreateEltwiseParam(builder, EltwiseType_Sum);
    OpBuilder op(builder);
    op.add_type(OpType_Eltwise);
    op.add_param_type(OpParameter_EltwiseParam);
    op.add_param(param.Union());
    builder.Finish(op.Finish());
    return GeometryComputerUtils::packCommand(builder, inputs, {output});
}

// Reduces {positions, n, c, h, w} to {n, c, h, w}; the divisor is the full length of axis 0.
Command meanOverFirstAxis(Tensor* input, Tensor* output) {
    flatbuffers::FlatBufferBuilder builder;
    // The vector has to be written before the table that refers to it, and both before OpBuilder
    // opens the op.
    const auto axes = builder.CreateVector(std::vector<int>{0});
    const auto param =
        CreateReductionParam(builder, ReductionType_Mean, axes, 0.0f, false, DataType_Float32);
    OpBuilder op(builder);
    op.add_type(OpType_Reduction);
    op.add_param_type(OpParameter_ReductionParam);
    op.add_param(param.Union());
    builder.Finish(op.Finish());
    return GeometryComputerUtils::packCommand(builder, {input}, {output});
}

// The order of `from` and `to` picks the direction of the copy; the sizes hold for both.
Region regionOf(Tensor* source, const View& from, const View& to, const Window& w) {
    return Lowering::makeRegion(source, w.planes, w.rows, w.columns, from, to);
}

class PoolGradGeometryComputer : public GeometryComputer {
  public:
    // Checks the op, turns the kernel positions into windows and hands them to lowerMax or
    // lowerAverage. Each refusal comes before the buffer receives a tensor or command, so a false
    // return leaves it as it was.
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        const PoolParam* param = op->param_as_PoolParam();
        if (param == nullptr) return Lowering::refuse(op, "no PoolParam");
        if (param->type() != PoolType_MaxPool && param->type() != PoolType_AvePool) {
            TARN_PRINT("Pool type not supported!\n");
            return false;
        }
        if (inputs.size() < 3 || outputs.empty()) {
            return Lowering::refuse(op, "needs x, y, dy and an output");
        }
        for (const Tensor* t : {inputs[0], inputs[1], inputs[2], outputs[0]}) {
            if (t->dimensions() != 4) return Lowering::refuse(op, "tensors are not 4-dimensional");
            // The regions walk planes, rows and columns in channel-first order.
            if (TensorUtils::getDescribe(t)->layout == TARN_DATA_FORMAT_NHWC) {
                return Lowering::refuse(op, "channel-last tensors");
            }
        }
        // dy sets the batch, channels and output extents, and x the input extents; the shape check
        // further down holds the other tensors to these.
        const Lowering::ImageShape x(inputs[0]), dy(inputs[2]);
        const int n = dy.batch, c = dy.channels, oh = dy.height, ow = dy.width;
        const int ih = x.height, iw = x.width;
        int kernelW = param->kernelX(), kernelH = param->kernelY();
        int strideW = param->strideX(), strideH = param->strideY();
        // A global pool has one window over the whole image, so the input extents replace whatever
        // kernel and stride the param holds. An empty extent gives a kernel of 0, which is refused
        // below.
        if (param->isGlobal()) {
            kernelW = strideW = iw;
            kernelH = strideH = ih;
        }
        // In 64 bits: a stride near int32 times the output extent passes it.
        int64_t padW = 0, padH = 0;
        if (param->padType() == PoolPadType_Same) {
            // The total padding is what the windows need beyond the input, and half of it goes in
            // front. Width 5, kernel 3, stride 2 and 3 outputs need 2 * 2 + 3 - 5 = 2, so padW is
            // 1. With width 4 and 2 outputs the total is 1 and padW 0: the odd element falls at
            // the end.
            const int64_t needW = (int64_t{ow} - 1) * strideW + kernelW - iw;
            const int64_t needH = (int64_t{oh} - 1) * strideH + kernelH - ih;
            padW = needW > 0 ? needW / 2 : 0;
            padH = needH > 0 ? needH / 2 : 0;
        } else if (param->padType() != PoolPadType_Valid) {
            TARN_PRINT("Pool padtype not supported!\n");
            return false;
        }
        // The regions walk x and dx, and dy (and y, which max pooling compares), plane by plane.
        const Lowering::ImageShape y(inputs[1]), dx(outputs[0]);
        const bool maxPool = param->type() == PoolType_MaxPool;
        const bool yFits =
            !maxPool || (y.batch == n && y.channels == c && y.height == oh && y.width == ow);
        if (x.batch != n || x.channels != c || dx.batch != n || dx.channels != c ||
            dx.height != ih || dx.width != iw || !yFits) {
            return Lowering::refuse(op, "x, y, dy and the output disagree in shape");
        }
        if (kernelW < 1 || kernelH < 1 || strideW < 1 || strideH < 1) {
            return Lowering::refuse(op, "kernel or stride not positive");
        }
        // Average pooling stacks one input-shaped slice per kernel position, max pooling makes
        // four output-shaped temporaries per position.
        if (!Lowering::fitsInt32({kernelH, kernelW, n, c, ih, iw}) ||
            !Lowering::fitsInt32({maxPool ? kernelH : 1, maxPool ? kernelW : 1, n, c, oh, ow})) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        // Every kernel position is visited, and each that sees the input is a region of the
        // stack or an input of the sum.
        if (int64_t{kernelH} * kernelW > Lowering::kMaxRegions) {
            return Lowering::refuse(op, "too many regions");
        }
        Lowering::IndexCheck check;
        check.window(kernelH, 1, padH, strideH, oh);
        check.window(kernelW, 1, padW, strideW, ow);
        if (!check.fits()) return check.refuse(op);
        const int64_t plane = int64_t{ih} * iw;
        std::vector<std::pair<int, Window>> windows;
        for (int ky = 0; ky < kernelH; ++ky) {
            // Output row o sees input row o * strideH + ry at this kernel row. validRange yields
            // the first and last o for which that row exists, both inclusive, and an empty range
            // has last below first.
            const int64_t ry = ky - padH;
            const auto rows = validRange(ry, strideH, oh, ih);
            // Such a kernel row lies in the padding for every output. With Same padding, kernel 3
            // and one output over an extent of 1, the pad is 1 and the offsets are -1, 0 and 1, so
            // only the middle one is kept.
            if (rows.second < rows.first) continue;
            for (int kx = 0; kx < kernelW; ++kx) {
                const int64_t rx = kx - padW;
                const auto cols = validRange(rx, strideW, ow, iw);
                if (cols.second < cols.first) continue;
                // Counts over the full kernel grid, skipped positions included, so that a
                // position's slice in the stack does not depend on which others see the input.
                const int l = ky * kernelW + kx;
                // For a 4x4 input, a 2x2 kernel, stride 2 and no padding, position ky 1, kx 0
                // starts at input element 4 and steps 8 per row and 2 per column: elements 4, 6,
                // 12 and 14 line up with outputs 0 to 3.
                const Lowering::WideView input = {
                    (rows.first * strideH + ry) * iw + cols.first * strideW + rx,
                    {plane, int64_t{strideH} * iw, strideW}};
                const Lowering::WideView output = {rows.first * ow + cols.first,
                                                   {int64_t{oh} * ow, ow, 1}};
                Lowering::WideView stacked = input;
                // One slice holds n * c * plane elements. In the example above with one plane, l
                // is 2 and the start moves from 4 to 2 * 16 + 4 = 36.
                stacked.offset += l * int64_t{n} * c * plane;
                const int64_t planes = int64_t{n} * c;
                const int64_t height = rows.second - rows.first + 1;
                const int64_t width = cols.second - cols.first + 1;
                // No source is set, because the same geometry later reads from x, dy or the masked
                // gradient. The second region serves only to obtain the stacked view in the form a
                // region stores.
                const Region seen = check.region(nullptr, planes, height, width, input, output);
                const Region moved = check.region(nullptr, planes, height, width, output, stacked);
                Window w;
                w.planes = seen.size[0];
                w.rows = seen.size[1];
                w.columns = seen.size[2];
                w.input = seen.srcView;
                w.output = seen.dstView;
                w.stacked = moved.dstView;
                windows.push_back({l, w});
            }
        }
        // The region calls in the loop report nothing themselves; their joint result is read here,
        // before a window is used.
        if (!check.fits()) return check.refuse(op);
        // Each window costs max pooling a comparison, a cast and a multiplication, so the limit
        // counts the windows kept and not the kernel area.
        if (maxPool && static_cast<int64_t>(windows.size()) > Lowering::kMaxPositionCommands) {
            return Lowering::refuse(op, "too many kernel positions");
        }
        if (maxPool) {
            return lowerMax(op, inputs, outputs[0], windows, buffer);
        }
        return lowerAverage(inputs[2], outputs[0], windows, kernelH * kernelW, buffer);
    }

  private:
    // Builds one chain per window: shift x, compare with y, cast, multiply by dy, scatter. Ties
    // are not split: if a window holds 3, 3, 1, 2 and its dy is 0.5, both threes receive 0.5.
    static bool lowerMax(const Op* op, const std::vector<Tensor*>& inputs, Tensor* dx,
                         const std::vector<std::pair<int, Window>>& windows,
                         CommandBuffer& buffer) {
        Tensor* x = inputs[0];
        Tensor* y = inputs[1];
        Tensor* dy = inputs[2];
        const Lowering::ImageShape xs(x), dys(dy);
        const std::vector<int> outShape = {dys.batch, dys.channels, dys.height, dys.width};
        const std::vector<int> inShape = {dys.batch, dys.channels, xs.height, xs.width};
        const TARN_DATA_FORMAT inLayout = TensorUtils::getDescribe(dx)->layout;
        const TARN_DATA_FORMAT outLayout = TensorUtils::getDescribe(dy)->layout;
        if (TensorUtils::getDescribe(y)->layout != outLayout) {
            return Lowering::refuse(op, "y and dy differ in layout");
        }
        std::vector<Tensor*> scattered;
        for (const auto& entry : windows) {
            const Window& w = entry.second;
            // The element-wise commands meet y and dy, the sum meets dx: each side takes their
            // layout so that packed and plain memory never mix.
            Tensor* s = Lowering::heldFloat(inShape, inLayout, buffer);
            Tensor* t = Lowering::heldFloat(outShape, outLayout, buffer);
            Tensor* f = Lowering::heldFloat(outShape, outLayout, buffer);
            Tensor* m =
                Lowering::heldTensor(outShape, halide_type_of<int32_t>(), outLayout, buffer);
            Tensor* g = Lowering::heldFloat(outShape, outLayout, buffer);
            // Places the input element under this kernel position at its output's index. Outputs
            // outside the window get nothing from x, but their mask does not matter, since the
            // scatter below reads back the same window only.
            Lowering::setRegions(t, {regionOf(x, w.input, w.output, w)});
            // With y as the window's maximum, greater-or-equal holds exactly where the seen
            // element equals it.
            buffer.commands.push_back(
                GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_GreaterEqual, t, y, m));
            buffer.commands.push_back(castToFloat(m, f));
            buffer.commands.push_back(
                GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Multiply, dy, f, g));
            // Strides are at least 1, so the outputs of one position land on distinct inputs and
            // none overwrites another. Overlapping windows meet in different `s` tensors, which is
            // why a sum has to follow.
            Lowering::setRegions(s, {regionOf(g, w.output, w.input, w)});
            scattered.push_back(s);
        }
        // Only the positions that see the input contribute: one is the gradient itself, none a
        // gradient of zeros.
        if (scattered.empty()) {
            Lowering::setRegions(dx, {});
        } else if (scattered.size() == 1) {
            // dx takes over the regions of `s` and so reads the masked gradient directly, without
            // a sum of one input.
            Lowering::setRegions(dx, TensorUtils::getDescribe(scattered[0])->regions);
        } else {
            buffer.commands.push_back(sumAll(scattered, dx));
        }
        return true;
    }

    // `positions` is the whole kernel area, not the number of windows. A 3x3 kernel divides by 9
    // even at an edge where fewer positions see the input.
    static bool lowerAverage(Tensor* dy, Tensor* dx,
                             const std::vector<std::pair<int, Window>>& windows, int positions,
                             CommandBuffer& buffer) {
        const Lowering::ImageShape dys(dy), dxs(dx);
        const int n = dys.batch, c = dys.channels, ih = dxs.height, iw = dxs.width;
        Tensor* stack =
            Lowering::heldFloat({positions, n, c, ih, iw}, TARN_DATA_FORMAT_NCHW, buffer);
        std::vector<Region> regions;
        // Each window fills part of its own slice, so regions of different positions do not
        // overlap in the stack.
        for (const auto& entry : windows) {
            regions.push_back(
                regionOf(dy, entry.second.output, entry.second.stacked, entry.second));
        }
        Lowering::setRegions(stack, std::move(regions));
        Tensor* mean = Lowering::heldFloat({n, c, ih, iw}, TARN_DATA_FORMAT_NCHW, buffer);
        buffer.commands.push_back(meanOverFirstAxis(stack, mean));
        const View dense = {0, {ih * iw, iw, 1}};
        // The mean is in plain NCHW while dx may have another layout, so a dense region carries it
        // over instead of the reduction writing dx itself.
        Lowering::setRegions(dx, {Lowering::makeRegion(mean, n * c, ih, iw, dense, dense)});
        return true;
    }
};

}  // namespace

void registerPoolGradGeometry() {
    GeometryComputer::registerGeometryComputer(std::make_shared<PoolGradGeometryComputer>(),
                                               {OpType_PoolGrad});
}

}  // namespace Tarn
