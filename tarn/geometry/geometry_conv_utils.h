// What the convolution-family lowerings share: the image-to-column rearrangement as regions,
// the clamp op of a fused activation and the pass-through on packed tensors.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/core/tensor.h"
#include "tarn/geometry/geometry_computer.h"
#include "tarn/geometry/geometry_lowering.h"

namespace Tarn {

class ConvLoweringUtils {
  public:
    // Makes `column` a virtual [ic*kh*kw, batch*oh*ow] float tensor whose regions read the
    // input positions each output position sees; padding positions are covered by `padValue`'s
    // first element when given (also where a kernel tap reaches no input at all), else left
    // uncovered (zero). The caller has checked that the extents' products fit int32; the windows
    // and the regions' offsets and strides go through `check`, and nothing is built once it fails.
    static void buildColumnRegions2D(Tensor* column, Tensor* input, int ic, int kh, int kw,
                                     int batch, int oh, int ow, int ih, int iw, int strideY,
                                     int strideX, int dilationY, int dilationX,
                                     std::pair<int64_t, int64_t> pads, int kernelOffset,
                                     Tensor* padValue, Lowering::IndexCheck& check);
    // The same for 5-dimension (batch, ic, id, ih, iw) inputs: a virtual
    // [ic*kd*kh*kw, batch*od*oh*ow] column tensor, one region per channel, image and kernel tap,
    // padding left uncovered.
    static void buildColumnRegions3D(Tensor* column, Tensor* input, int ic, int kd, int kh, int kw,
                                     int batch, int od, int oh, int ow, int id, int ih, int iw,
                                     int strideD, int strideH, int strideW, int dilationD,
                                     int dilationH, int dilationW, int padD, int padH, int padW,
                                     Lowering::IndexCheck& check);
    // A ReLU6 op clamping into [lower, upper]; the caller finishes the builder with it.
    static flatbuffers::Offset<Op> buildClampOp(flatbuffers::FlatBufferBuilder& builder,
                                                float lower, float upper);
    // The op as one command on NC4HW4 tensors, input 0 and output 0 converted when needed.
    static bool runAsPackedCommand(const Op* op, const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs,
                                   GeometryComputer::Context& context, CommandBuffer& buffer);
    // The clamp bounds of the fused activation: false when there is none.
    static bool fusedClamp(const ConvSettings& settings, float* upper);
    // Appends the clamp of a fused activation behind `value` when the settings ask for one and
    // returns the tensor that then stands for the result (`value` itself otherwise).
    static Tensor* appendFusedActivation(const ConvSettings& settings, Tensor* value,
                                         CommandBuffer& buffer);
};

// ceil(a / b) for b > 0 and a of either sign.
inline int64_t ceilDivSigned(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

// The valid output range [start, end] of one kernel tap along an axis: output o reads input
// first + stride * o, which must lie in [0, inputExtent). end < start when none. The window's
// coordinates have passed IndexCheck::window, so nothing here passes 64 bits.
inline std::pair<int64_t, int64_t> validRange(int64_t first, int64_t stride, int64_t outputExtent,
                                              int64_t inputExtent) {
    const int64_t start = first >= 0 ? 0 : ceilDivSigned(-first, stride);
    int64_t end = outputExtent - 1;
    if (first + stride * (outputExtent - 1) >= inputExtent) {
        end = ceilDivSigned(inputExtent - first, stride) - 1;
    }
    return {start, end};
}

}  // namespace Tarn
