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

namespace Tarn {

class ConvLoweringUtils {
  public:
    // Makes `column` a virtual [ic*kh*kw, batch*oh*ow] float tensor whose regions read the
    // input positions each output position sees; padding positions are covered by `padValue`'s
    // first element when given (also where a kernel tap reaches no input at all), else left
    // uncovered (zero). The caller has checked that every index fits int32 (windowFitsInt32 for
    // each axis, with the extents' products).
    static void buildColumnRegions2D(Tensor* column, Tensor* input, int ic, int kh, int kw,
                                     int batch, int oh, int ow, int ih, int iw, int strideY,
                                     int strideX, int dilationY, int dilationX,
                                     std::pair<int, int> pads, int kernelOffset, Tensor* padValue);
    // The same for 5-dimension (batch, ic, id, ih, iw) inputs: a virtual
    // [ic*kd*kh*kw, batch*od*oh*ow] column tensor, one region per channel, image and kernel tap,
    // padding left uncovered.
    static void buildColumnRegions3D(Tensor* column, Tensor* input, int ic, int kd, int kh, int kw,
                                     int batch, int od, int oh, int ow, int id, int ih, int iw,
                                     int strideD, int strideH, int strideW, int dilationD,
                                     int dilationH, int dilationW, int padD, int padH, int padW);
    // Whether the int32 arithmetic of a window's views along one axis holds: the tap offsets
    // (kernel - 1) * dilation - pad, and the step stride * step (step: the elements between two
    // neighbours along the axis in the input, 1 for the innermost).
    static bool windowFitsInt32(int kernel, int dilation, int pad, int stride, int64_t step);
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
// first + stride * o, which must lie in [0, inputExtent). end < start when none.
inline std::pair<int, int> validRange(int first, int stride, int outputExtent, int inputExtent) {
    const int start = first >= 0 ? 0 : static_cast<int>(ceilDivSigned(-int64_t{first}, stride));
    int end = outputExtent - 1;
    if (int64_t{first} + int64_t{stride} * (outputExtent - 1) >= inputExtent) {
        end = static_cast<int>(ceilDivSigned(int64_t{inputExtent} - first, stride)) - 1;
    }
    return {start, end};
}

}  // namespace Tarn
