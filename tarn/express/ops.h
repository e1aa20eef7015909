// The op builders: one free function per op, each describing the op as a new expression and
// returning its output variable (or variables). Nothing is computed here; the results are
// computed when a variable that depends on them is read. A builder that cannot build prints one
// line and returns a null VARP.
#pragma once

#include <cstdint>
#include <vector>

#include "tarn/core/halide_type.h"
#include "tarn/express/expr.h"

namespace Tarn {
namespace Express {

using INTS = std::vector<int>;

// These enumerations are unscoped, so their names are visible throughout the namespace and the
// defaults below can say plain VALID or BILINEAR. A new enumerator must not reuse a name from one
// of the others.
enum PaddingMode : int { EXPLICIT = 0, VALID = 1, SAME = 2 };
// Only _PoolGrad takes this; the forward pools have a builder each.
enum PoolingMode : int { MAX_POOLING = 0, AVERAGE_POOLING = 1 };
// CONSTANT here is a padding mode. The kind of a variable is VARP::CONSTANT and has to be written
// with its qualifier. detail::padModeValue keeps 1 and 2 and turns other numbers into 0, which is
// CONSTANT in this list.
enum PadValueMode : int { CONSTANT = 0, REFLECT = 1, SYMMETRIC = 2 };
// Taken by _CropAndResize and _GridSample; _Interp has a plain int for its resize type instead.
enum InterpolationMethod : int { BILINEAR = 0, NEAREST = 1 };
enum GridSamplePaddingMode : int { ZEROS = 0, BORDER = 1, REFLECTION = 2 };

// ---- math ----

VARP _Abs(VARP x);
// The handle is taken by value, so a caller that has finished with a variable can move it in, as
// _Softplus does with _Exp.
VARP _Negative(VARP x);
VARP _Floor(VARP x);
VARP _Ceil(VARP x);
VARP _Square(VARP x);
VARP _Sqrt(VARP x);
VARP _Rsqrt(VARP x);
VARP _Exp(VARP x);
VARP _Log(VARP x);
VARP _Sin(VARP x);
VARP _Cos(VARP x);
VARP _Tan(VARP x);
VARP _Asin(VARP x);
VARP _Acos(VARP x);
VARP _Atan(VARP x);
VARP _Reciprocal(VARP x);
VARP _Log1p(VARP x);
VARP _Acosh(VARP x);
VARP _Sinh(VARP x);
VARP _Asinh(VARP x);
VARP _Atanh(VARP x);
VARP _Sign(VARP x);
VARP _Round(VARP x);
VARP _Cosh(VARP x);
VARP _Erf(VARP x);
VARP _Erfc(VARP x);
VARP _Erfinv(VARP x);
VARP _Expm1(VARP x);

// The operands need not have the same shape: _Softplus and _Softsign add a constant of rank 0 to a
// variable of whatever shape they are given.
VARP _Add(VARP x, VARP y);
VARP _Subtract(VARP x, VARP y);
VARP _Multiply(VARP x, VARP y);
VARP _Pow(VARP x, VARP y);
// The first argument is the one divided; _Softsign relies on this order.
VARP _Divide(VARP x, VARP y);
VARP _Minimum(VARP x, VARP y);
VARP _Maximum(VARP x, VARP y);
VARP _Greater(VARP x, VARP y);
VARP _GreaterEqual(VARP x, VARP y);
VARP _Less(VARP x, VARP y);
VARP _FloorDiv(VARP x, VARP y);
VARP _SquaredDifference(VARP x, VARP y);
VARP _Equal(VARP x, VARP y);
VARP _LessEqual(VARP x, VARP y);
VARP _FloorMod(VARP x, VARP y);
VARP _Atan2(VARP x, VARP y);
VARP _LogicalOr(VARP x, VARP y);
VARP _NotEqual(VARP x, VARP y);
VARP _BiasAdd(VARP value, VARP bias);

VARP _ReduceSum(VARP input, INTS axes = {}, bool keepDims = false);
VARP _ReduceMean(VARP input, INTS axes = {}, bool keepDims = false);
VARP _ReduceMax(VARP input, INTS axes = {}, bool keepDims = false);
VARP _ReduceMin(VARP input, INTS axes = {}, bool keepDims = false);
VARP _ReduceProd(VARP input, INTS axes = {}, bool keepDims = false);
VARP _ReduceAny(VARP input, INTS axes = {}, bool keepDims = false);
VARP _ReduceAll(VARP input, INTS axes = {}, bool keepDims = false);
// In the Mutable forms the axes are a variable and have no default, while the forms above take a
// list of numbers that may be left out.
VARP _ReduceSumMutable(VARP input, VARP axes, bool keepDims = false);
VARP _ReduceMeanMutable(VARP input, VARP axes, bool keepDims = false);
VARP _ReduceMaxMutable(VARP input, VARP axes, bool keepDims = false);
VARP _ReduceMinMutable(VARP input, VARP axes, bool keepDims = false);
VARP _ReduceProdMutable(VARP input, VARP axes, bool keepDims = false);
VARP _ReduceAnyMutable(VARP input, VARP axes, bool keepDims = false);
VARP _ReduceAllMutable(VARP input, VARP axes, bool keepDims = false);

// These four combine two variables, in spite of their short names; reducing one variable over axes
// is the work of the _Reduce builders. `coeff` has no default and must be passed.
VARP _Prod(VARP x, VARP y, std::vector<float> coeff);
VARP _Sum(VARP x, VARP y, std::vector<float> coeff);
VARP _Max(VARP x, VARP y, std::vector<float> coeff);
VARP _Sub(VARP x, VARP y, std::vector<float> coeff);

// Per tensor (input 0, input 1, output): int8 values, int32 values, scales, tensor scales.
#define TARN_INT8_ELTWISE_ARGS                                                                    \
    VARP x, VARP y, std::vector<int8_t> xWeight, std::vector<int32_t> xBias,                      \
        std::vector<float> xScale, std::vector<float> xTensorScale, std::vector<int8_t> yWeight,  \
        std::vector<int32_t> yBias, std::vector<float> yScale, std::vector<float> yTensorScale,   \
        std::vector<int8_t> outWeight, std::vector<int32_t> outBias, std::vector<float> outScale, \
        std::vector<float> outTensorScale
// The fourteen arguments are the two variables, then four lists for x, four for y and four for the
// output. In each group the last two are both float vectors, so swapping them still compiles. The
// macro is undefined after its last use so that it does not leak into files that include this one.
VARP _EltwiseProdInt8(TARN_INT8_ELTWISE_ARGS);
VARP _EltwiseSumInt8(TARN_INT8_ELTWISE_ARGS);
VARP _EltwiseMaxInt8(TARN_INT8_ELTWISE_ARGS);
VARP _EltwiseSubInt8(TARN_INT8_ELTWISE_ARGS);
#undef TARN_INT8_ELTWISE_ARGS

VARP _Sigmoid(VARP x);
VARP _Tanh(VARP x);
VARP _BroadcastTo(VARP tensor, VARP shape);
VARP _UnravelIndex(VARP indices, VARP dims);
VARP _LinSpace(VARP start, VARP stop, VARP num);
VARP _ScatterNd(VARP indices, VARP updates, VARP shape);
VARP _MatMul(VARP a, VARP b, bool transposeA = false, bool transposeB = false);
VARP _BatchMatMul(VARP x, VARP y, bool transposeX = false, bool transposeY = false);
VARP _Normalize(VARP x, int32_t acrossSpatial, int32_t channelShared, float eps,
                std::vector<float> scale);
VARP _Cast(VARP x, halide_type_t type);
// Depth and the on and off values are variables, while the axis is a plain number set when the op
// is built.
VARP _OneHot(VARP indices, VARP depth, VARP onValue, VARP offValue, int axis = -1);
// The axis defaults to 0 here and in _ArgMin, but to -1 in _OneHot and _Softmax, so a call that
// leaves it out does not mean the same axis everywhere.
VARP _ArgMax(VARP x, int axis = 0);
VARP _ArgMin(VARP x, int axis = 0);

// ---- variables, quantisation, several outputs ----

VARP _Const(const void* data, INTS dims = {}, Dimensionformat format = NHWC,
            halide_type_t type = halide_type_of<float>());
// Fills the whole shape with one value. Write 0.0f rather than 0: a literal 0 converts equally
// well to the pointer of the form above, and the call is ambiguous.
VARP _Const(float value, INTS dims = {}, Dimensionformat format = NHWC);
// Unlike _Const, both trainable forms require the shape and the format to be given.
VARP _TrainableParam(const void* data, INTS dims, Dimensionformat format,
                     halide_type_t type = halide_type_of<float>());
VARP _TrainableParam(float value, INTS dims, Dimensionformat format);
// `data` must point to one element of `type`; the result has rank 0.
VARP _Scalar(const void* data, halide_type_t type);
template <typename T>
VARP _Scalar(T value) {
    // Passing the address of the parameter is sound because the value is copied before this
    // function returns. T chooses the stored type, so _Scalar(1) holds an int32 and _Scalar(1.0f)
    // a float.
    return _Scalar(&value, halide_type_of<T>());
}
// By default the result shares the source's expression. A deep copy reads the source at once,
// which can set off its computation, and returns null if its shape is unknown.
VARP _Clone(VARP source, bool deepCopy = false);

// The minimum and maximum of this form are not stored: the clamps keep -128 and 127.
VARP _FloatToInt8(VARP x, VARP scale, int8_t minValue, int8_t maxValue);
// The fifth argument changes more than the zero point: with it, minValue and maxValue are stored
// as well.
VARP _FloatToInt8(VARP x, VARP scale, int8_t minValue, int8_t maxValue, int8_t zeroPoint);
// `x` must be in NC4HW4 with an integer type, and `scale` must hold one value or one per channel;
// otherwise the result is null.
VARP _Int8ToFloat(VARP x, VARP scale);
VARP _Int8ToFloat(VARP x, VARP scale, int8_t zeroPoint);

// {3} asks for three outputs, {2, 4} for two with those sizes. A single negative number returns an
// empty list, so check the size before indexing the result.
VARPS _Split(VARP value, INTS sizes, int axis = 0);
// Returns one variable per entry along the axis: a shape of {2, 3, 4} with axis -1 gives 4. The
// list is empty when the shape is unknown or has rank 0.
VARPS _Unstack(VARP value, int axis = 0);
// Always over the axes {2, 3} with the dimensions kept: the arguments are not used.
VARPS _Moments(VARP x, INTS axes, VARP shift, bool keepDims);
// Returns four variables, unlike _DetectionOutput, which returns one.
VARPS _DetectionPostProcess(VARP boxes, VARP scores, VARP anchors, int classCount,
                            int maxDetections, int maxClassesPerDetection, int detectionsPerClass,
                            float nmsScoreThreshold, float iouThreshold, bool regularNms,
                            std::vector<float> centerSizeEncoding);
// `k` is a variable, so a fixed number has to be wrapped, for instance with _Scalar. The result
// holds two variables.
VARPS _TopKV2(VARP input, VARP k);

// Built as log(exp(x) + 1) from existing ops, so x = 0 gives log 2, about 0.693.
VARP _Softplus(VARP x);
// Built as x / (|x| + 1): 3 gives 0.75 and -3 gives -0.75.
VARP _Softsign(VARP x);

// ---- shape, layout and others ----

VARP _Reshape(VARP x, INTS shape, Dimensionformat format = NHWC);
VARP _Reshape(VARP x, VARP shape);
// The quantisation builders refuse layouts other than NC4HW4, so a variable in another layout has
// to be converted before it reaches them.
VARP _Convert(VARP x, Dimensionformat format);
VARP _Transpose(VARP x, VARP permutation);
VARP _Transpose(VARP x, INTS permutation);
VARP _Permute(VARP x, INTS order);
VARP _Squeeze(VARP x, INTS axes = {});
VARP _Unsqueeze(VARP x, INTS axes = {});
VARP _ExpandDims(VARP x, int axis);
VARP _ExpandDims(VARP x, VARP axis);
VARP _Shape(VARP x, bool nchw = false);
VARP _Rank(VARP x);
VARP _Size(VARP x);
VARP _Concat(VARPS values, int axis);
VARP _Stack(VARPS values, int axis = 0);
VARP _Slice(VARP x, VARP starts, VARP sizes);
VARP _StridedSlice(VARP x, VARP begin, VARP end, VARP strides, int32_t beginMask, int32_t endMask,
                   int32_t ellipsisMask, int32_t newAxisMask, int32_t shrinkAxisMask);
VARP _Crop(VARP images, VARP size, int axis, INTS offsets);
VARP _Pad(VARP x, VARP paddings, PadValueMode mode = CONSTANT);
VARP _SpaceToDepth(VARP x, int blockSize);
VARP _DepthToSpace(VARP x, int blockSize);
// The block shape and the crops or paddings must be readable int32 variables.
VARP _BatchToSpaceND(VARP input, VARP blockShape, VARP crops);
VARP _SpaceToBatchND(VARP input, VARP blockShape, VARP paddings);
VARP _Tile(VARP input, VARP multiples);
VARP _Fill(VARP dims, VARP value);
VARP _ZerosLike(VARP x);
VARP _ZeroGrad(VARP x);
VARP _Gather(VARP params, VARP indices);
// The axis may be left out: a null handle is an accepted value here, not the sign of an earlier
// failure.
VARP _GatherV2(VARP params, VARP indices, VARP axis = nullptr);
VARP _GatherND(VARP params, VARP indices);
VARP _Select(VARP condition, VARP a, VARP b);
VARP _SetDiff1D(VARP x, VARP y);
VARP _MatrixBandPart(VARP input, VARP lower, VARP upper);
VARP _CosineSimilarity(VARP a, VARP b, VARP dimension);
VARP _ReverseSequence(VARP x, VARP lengths, int batchDim, int seqDim);
VARP _Range(VARP start, VARP limit, VARP delta);

VARP _Relu(VARP x, float slope = 0.0f);
VARP _Relu6(VARP x, float minValue = 0.0f, float maxValue = 6.0f);
// An rvalue reference does not bind to a named vector, so pass a temporary or use std::move, and
// do not count on the vector's contents afterwards. The same goes for _Scale, _InnerProduct and
// the _Conv and _Deconv forms that take vectors.
VARP _PRelu(VARP x, std::vector<float>&& slopes);
VARP _Softmax(VARP x, int axis = -1);
VARP _Elu(VARP x, float alpha = 1.0f);
VARP _Threshold(VARP x, float threshold = 1.0f);
VARP _Selu(VARP x, float scale, float alpha);
VARP _Scale(VARP x, int channels, std::vector<float>&& scales, std::vector<float>&& biases);

VARP _Resize(VARP x, float xScale, float yScale);
// Width comes before height in both pairs, whereas _PriorBox below puts height first; the types
// match, so a swapped pair compiles without a warning.
VARP _Interp(VARPS xs, float widthScale, float heightScale, int outputWidth, int outputHeight,
             int resizeType, bool alignCorners);
VARP _CropAndResize(VARP image, VARP boxes, VARP boxIndexes, VARP cropSize,
                    InterpolationMethod method, float extrapolationValue = 0.0f);
VARP _GridSample(VARP input, VARP grid, InterpolationMethod mode = BILINEAR,
                 GridSamplePaddingMode paddingMode = ZEROS, bool alignCorners = false);
VARP _PriorBox(VARP feature, VARP image, std::vector<float> minSizes, std::vector<float> maxSizes,
               std::vector<float> aspectRatios, bool flip, bool clip, std::vector<float> variances,
               unsigned int imageHeight, unsigned int imageWidth, float stepHeight, float stepWidth,
               float offset = 0.5f);
VARP _DetectionOutput(VARP location, VARP confidence, VARP priorBox, unsigned int classCount,
                      bool shareLocation, int backgroundLabel, float nmsThreshold, int nmsTopK,
                      int codeType, bool varianceEncodedInTarget, int keepTopK,
                      float confidenceThreshold, float visualiseThreshold);

VARP _ChannelShuffle(VARP x, int group);
// Puts a new input in `layout` in the place of `input` (converted back for its consumers) and
// returns it; the caller writes the new input's data in the new layout.
VARP _ChangeInputFormat(VARP input, Dimensionformat layout);

// ---- convolution and pooling ----

VARP _Conv(std::vector<float>&& weight, std::vector<float>&& bias, VARP x, INTS channel,
           INTS kernelSize, PaddingMode pad = VALID, INTS stride = {1, 1}, INTS dilate = {1, 1},
           int group = 1, INTS pads = {0, 0}, bool relu = false, bool relu6 = false);
// The bit count of this form is not stored.
VARP _Conv(std::vector<int8_t>&& weight, std::vector<float>&& bias, VARP x, INTS channel,
           INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate, int group, INTS pads,
           bool relu, bool relu6, int bits = 8);
// Integer biases with a scale list select this form or the longer one with zero points; the number
// of arguments decides between them.
VARP _Conv(std::vector<int8_t>&& weight, std::vector<int>&& bias, std::vector<float>&& scale,
           VARP x, INTS channel, INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate,
           int group, INTS pads, bool relu, int bits = 8);
// The weight is a variable with a shape of its own, so there are no channel or kernel size
// arguments.
VARP _Conv(VARP weight, VARP bias, VARP x, PaddingMode pad = VALID, INTS stride = {1, 1},
           INTS dilate = {1, 1}, int group = 1, INTS pads = {0, 0});
VARP _Conv(std::vector<int8_t>&& weight, std::vector<int>&& bias, std::vector<float>&& scale,
           VARP x, INTS channel, INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate,
           int group, INTS pads, bool relu, int8_t inputZeroPoint, int8_t outputZeroPoint,
           int8_t minValue, int8_t maxValue, bool accumulateToInt16);
// Four int8_t values stand in a row, in the order input zero point, output zero point, minimum,
// maximum. The compiler cannot tell them apart, so check their order at each call.
VARP _Conv(std::vector<int8_t>&& weight, std::vector<float>&& bias,
           std::vector<float>&& weightScale, VARP x, INTS channel, INTS kernelSize, PaddingMode pad,
           INTS stride, INTS dilate, int group, INTS pads, bool relu, float inputScale,
           float outputScale, int8_t inputZeroPoint, int8_t outputZeroPoint, int8_t minValue,
           int8_t maxValue, float weightClampValue, bool accumulateToInt16);
// Takes one number each for weight and bias in place of lists, and offers neither explicit pads
// nor activation flags.
VARP _Conv(float weight, float bias, VARP x, INTS channel, INTS kernelSize, PaddingMode pad = VALID,
           INTS stride = {1, 1}, INTS dilate = {1, 1}, int group = 1);

// The padding mode must be given here, whereas the matching _Conv form defaults to VALID.
VARP _Deconv(std::vector<float>&& weight, std::vector<float>&& bias, VARP x, INTS channel,
             INTS kernelSize, PaddingMode pad, INTS stride = {1, 1}, INTS dilate = {1, 1},
             int group = 1, INTS pads = {0, 0}, bool relu = false, bool relu6 = false);
VARP _Deconv(VARP weight, VARP bias, VARP x, PaddingMode pad = VALID, INTS stride = {1, 1},
             INTS dilate = {1, 1}, int group = 1, INTS pads = {0, 0});
VARP _Conv2DBackPropFilter(VARP input, VARP outputGrad, INTS kernelSize, PaddingMode pad = VALID,
                           INTS stride = {1, 1}, INTS dilate = {1, 1}, int group = 1,
                           INTS pads = {0, 0});
VARP _InnerProduct(std::vector<float>&& weight, std::vector<float>&& bias, VARP x,
                   INTS outputShape);

// The stride defaults to {1, 1} and does not follow the kernel. Over a width of 4 without padding,
// a kernel of 2 gives 3 results by default and 2 with a stride of 2.
VARP _MaxPool(VARP x, INTS kernel, INTS stride = {1, 1}, PaddingMode pad = VALID,
              INTS pads = {0, 0});
VARP _AvePool(VARP x, INTS kernel, INTS stride = {1, 1}, PaddingMode pad = VALID,
              INTS pads = {0, 0});
// Kernel, stride, padding and type must repeat those of the forward pool whose input and output
// are passed in, or the gradient belongs to a different operation.
VARP _PoolGrad(VARP forwardInput, VARP forwardOutput, VARP outputGrad, INTS kernel, INTS stride,
               PoolingMode type, PaddingMode pad = VALID, INTS pads = {0, 0});

}  // namespace Express
}  // namespace Tarn
