// Shape, layout, activation, image and detection builders, and the two layout composites.
#include <utility>

#include "tarn/core/messages.h"
#include "tarn/express/op_builder.h"
#include "tarn/express/ops.h"

namespace Tarn {
namespace Express {
namespace {

using detail::fromParam;
using detail::fromRecord;
using detail::fromType;

// A Blob holding the int32 contents of `v`; null when v is not a readable int32 variable.
std::unique_ptr<BlobT> int32Blob(VARP& v) {
    const Variable::Info* info = v == nullptr ? nullptr : v->getInfo();
    const auto* data = info == nullptr ? nullptr : static_cast<const int32_t*>(v->readInternal());
    // The type is tested before the cast pointer is read through, so other element types are
    // refused and not reinterpreted as int32.
    if (data == nullptr || info->elementType != halide_type_of<int32_t>()) return nullptr;
    auto blob = std::make_unique<BlobT>();
    blob->dims = info->dims;
    blob->dataFormat = toTensorLayout(info->layout);
    blob->dataType = toDataType(info->elementType);
    // The values are copied, so the blob does not follow later changes to the variable.
    blob->int32s.assign(data, data + info->elementCount);
    return blob;
}

// Builds both the batch-to-space and the space-to-batch op. The block shape and the second
// variable are read now and stored in the parameters, and only the data becomes an input of the
// new expression. Both must therefore have contents while the graph is being built, and cannot
// vary from run to run.
VARP spaceBatch(OpType type, const char* name, VARP input, VARP blockShape, VARP second) {
    SpaceToBatchParamT param;
    param.blockShape = int32Blob(blockShape);
    // Crops and paddings travel in the same field; the op type tells which of the two is meant.
    param.padding = int32Blob(second);
    if (param.blockShape == nullptr || param.padding == nullptr) {
        TARN_PRINT("%s needs int32 block shape and %s variables with contents\n", name,
                   type == OpType_BatchToSpaceND ? "crops" : "paddings");
        return nullptr;
    }
    return fromParam(type, std::move(param), {std::move(input)});
}

}  // namespace

// The target shape is fixed in the parameters here, while the overload below takes it as an input
// that the graph can compute.
VARP _Reshape(VARP x, INTS shape, Dimensionformat format) {
    ReshapeParamT param;
    param.dims = std::move(shape);
    param.dimType = toTensorLayout(format);
    return fromParam(OpType_Reshape, std::move(param), {std::move(x)});
}

VARP _Reshape(VARP x, VARP shape) {
    ReshapeParamT param;
    const Variable::Info* info = x == nullptr ? nullptr : x->getInfo();
    // The shape values are read in the layout of x, with NHWC as the fallback when x is null or
    // its info is not known yet.
    param.dimType = info != nullptr ? toTensorLayout(info->layout) : TARN_DATA_FORMAT_NHWC;
    return fromParam(OpType_Reshape, std::move(param), {std::move(x), std::move(shape)});
}

VARP _Convert(VARP x, Dimensionformat format) {
    const Variable::Info* info = x == nullptr ? nullptr : x->getInfo();
    // No op is added when the layout already matches, so callers may convert without checking
    // first. The result is then x itself and not a copy. When the layout is unknown, the op is
    // built anyway.
    if (info != nullptr && info->layout == format) return x;
    ConvertTensorParamT param;
    param.source = TARN_DATA_FORMAT_NCHW;
    param.dest = toTensorLayout(format);
    return fromParam(OpType_ConvertTensor, std::move(param), {std::move(x)});
}

VARP _Transpose(VARP x, VARP permutation) {
    TransposeParamT param;
    param.intA = DataType_Int32;
    return fromParam(OpType_Transpose, std::move(param), {std::move(x), std::move(permutation)});
}

VARP _Transpose(VARP x, INTS permutation) {
    // The order becomes a one-dimensional int32 constant, so {0, 2, 1} is passed on as a constant
    // of shape {3} and both overloads build the same kind of op.
    VARP constant = _Const(permutation.data(), {static_cast<int>(permutation.size())}, NHWC,
                           halide_type_of<int32_t>());
    return _Transpose(std::move(x), std::move(constant));
}

// The order sits in the parameters and not in a second input as in _Transpose, so the graph cannot
// compute it.
VARP _Permute(VARP x, INTS order) {
    PermuteParamT param;
    param.dims = std::move(order);
    return fromParam(OpType_Permute, std::move(param), {std::move(x)});
}

VARP _Squeeze(VARP x, INTS axes) {
    SqueezeParamT param;
    param.squeezeDims = std::move(axes);
    return fromParam(OpType_Squeeze, std::move(param), {std::move(x)});
}

// Uses the same parameter record as _Squeeze. Here squeezeDims holds the axes to insert, and the
// op type alone tells the two apart.
VARP _Unsqueeze(VARP x, INTS axes) {
    SqueezeParamT param;
    param.squeezeDims = std::move(axes);
    return fromParam(OpType_Unsqueeze, std::move(param), {std::move(x)});
}

VARP _ExpandDims(VARP x, int axis) {
    ExpandDimsParamT param;
    param.axis = axis;
    return fromParam(OpType_ExpandDims, std::move(param), {std::move(x)});
}

// The axis arrives as the second input. The record keeps its default values, so its axis field
// does not carry the caller's choice.
VARP _ExpandDims(VARP x, VARP axis) {
    return fromParam(OpType_ExpandDims, ExpandDimsParamT(), {std::move(x), std::move(axis)});
}

// The format is a field of the op record itself and not of a parameter table, so the record is
// filled in by hand. When nchw is false, defaultFormat keeps the value a new OpT has. One output
// is asked for, and element 0 of the returned list is that output.
VARP _Shape(VARP x, bool nchw) {
    OpT op;
    op.type = OpType_Shape;
    if (nchw) op.defaultFormat = TARN_DATA_FORMAT_NCHW;
    return fromRecord(op, {std::move(x)}, 1)[0];
}

VARP _Rank(VARP x) { return fromType(OpType_Rank, {std::move(x)}); }
VARP _Size(VARP x) { return fromType(OpType_Size, {std::move(x)}); }

VARP _Concat(VARPS values, int axis) {
    AxisParamT param;
    param.axis = axis;
    return fromParam(OpType_Concat, std::move(param), std::move(values));
}

// Builds a Pack op, which adds a new axis where _Concat joins along an existing one: two values of
// shape {3} on axis 0 give {2, 3} here and {6} there.
VARP _Stack(VARPS values, int axis) {
    PackParamT param;
    param.axis = axis;
    return fromParam(OpType_Pack, std::move(param), std::move(values));
}

// The third input holds lengths and not end positions as in _StridedSlice: start 1 with size 2
// covers elements 1 and 2.
VARP _Slice(VARP x, VARP starts, VARP sizes) {
    return fromType(OpType_SliceTf, {std::move(x), std::move(starts), std::move(sizes)});
}

// The four variables must stay in the order x, begin, end, strides, since inputs are told apart by
// position. The masks are stored as given, with no check against the rank of x.
VARP _StridedSlice(VARP x, VARP begin, VARP end, VARP strides, int32_t beginMask, int32_t endMask,
                   int32_t ellipsisMask, int32_t newAxisMask, int32_t shrinkAxisMask) {
    StridedSliceParamT param;
    param.intA = 0;
    param.intB = DataType_Float32;
    param.beginMask = beginMask;
    param.endMask = endMask;
    param.ellipsisMask = ellipsisMask;
    param.newAxisMask = newAxisMask;
    param.shrinkAxisMask = shrinkAxisMask;
    return fromParam(OpType_StridedSlice, std::move(param),
                     {std::move(x), std::move(begin), std::move(end), std::move(strides)});
}

// The size is an input of the expression while the axis and offsets are fixed in its parameters;
// the number of offsets is not checked here.
VARP _Crop(VARP images, VARP size, int axis, INTS offsets) {
    CropParamT param;
    param.axis = axis;
    param.offset = std::move(offsets);
    return fromParam(OpType_Crop, std::move(param), {std::move(images), std::move(size)});
}

VARP _Pad(VARP x, VARP paddings, PadValueMode mode) {
    PaddingParamT param;
    // The public mode is first mapped to the number used by the stored format and then cast to its
    // enum, so a new PadValueMode value needs a case in padModeValue. The amounts stay an input.
    param.mode = static_cast<Tarn::PaddingMode>(detail::padModeValue(mode));
    return fromParam(OpType_Padding, std::move(param), {std::move(x), std::move(paddings)});
}

// Moves blocks of the plane into channels: with block size 2, a 4x4 plane of 1 channel becomes 2x2
// with 4 channels. _DepthToSpace uses the same record for the opposite step.
VARP _SpaceToDepth(VARP x, int blockSize) {
    BlockSizeParamT param;
    param.blockSize = blockSize;
    return fromParam(OpType_SpaceToDepth, std::move(param), {std::move(x)});
}

VARP _DepthToSpace(VARP x, int blockSize) {
    BlockSizeParamT param;
    param.blockSize = blockSize;
    return fromParam(OpType_DepthToSpace, std::move(param), {std::move(x)});
}

VARP _BatchToSpaceND(VARP input, VARP blockShape, VARP crops) {
    return spaceBatch(OpType_BatchToSpaceND, "BatchToSpaceND", std::move(input),
                      std::move(blockShape), std::move(crops));
}

VARP _SpaceToBatchND(VARP input, VARP blockShape, VARP paddings) {
    return spaceBatch(OpType_SpaceToBatchND, "SpaceToBatchND", std::move(input),
                      std::move(blockShape), std::move(paddings));
}

VARP _Tile(VARP input, VARP multiples) {
    return fromType(OpType_Tile, {std::move(input), std::move(multiples)});
}

// Both the shape and the value are inputs, so the parameter record carries nothing from the
// caller.
VARP _Fill(VARP dims, VARP value) {
    return fromParam(OpType_Fill, FillParamT(), {std::move(dims), std::move(value)});
}

VARP _ZerosLike(VARP x) { return fromType(OpType_ZerosLike, {std::move(x)}); }
VARP _ZeroGrad(VARP x) { return fromType(OpType_ZeroGrad, {std::move(x)}); }

VARP _Gather(VARP params, VARP indices) {
    return fromType(OpType_Gather, {std::move(params), std::move(indices)});
}

VARP _GatherV2(VARP params, VARP indices, VARP axis) {
    VARPS inputs{std::move(params), std::move(indices)};
    // The axis is optional. A null one is left out, which gives the op two inputs and not a null
    // third.
    if (axis != nullptr) inputs.push_back(std::move(axis));
    return fromParam(OpType_GatherV2, GatherV2ParamT(), std::move(inputs));
}

VARP _GatherND(VARP params, VARP indices) {
    return fromType(OpType_GatherND, {std::move(params), std::move(indices)});
}

VARP _Select(VARP condition, VARP a, VARP b) {
    return fromType(OpType_Select, {std::move(condition), std::move(a), std::move(b)});
}

VARP _SetDiff1D(VARP x, VARP y) { return fromType(OpType_SetDiff1D, {std::move(x), std::move(y)}); }

VARP _MatrixBandPart(VARP input, VARP lower, VARP upper) {
    return fromType(OpType_MatrixBandPart, {std::move(input), std::move(lower), std::move(upper)});
}

VARP _CosineSimilarity(VARP a, VARP b, VARP dimension) {
    return fromType(OpType_CosineSimilarity, {std::move(a), std::move(b), std::move(dimension)});
}

// The lengths say how much of each sequence is turned round: with length 3, the values 1 2 3 4
// along seqDim become 3 2 1 4.
VARP _ReverseSequence(VARP x, VARP lengths, int batchDim, int seqDim) {
    ReverseSequenceParamT param;
    param.batchDim = batchDim;
    param.seqDim = seqDim;
    return fromParam(OpType_ReverseSequence, std::move(param), {std::move(x), std::move(lengths)});
}

// The element type of start is written into the op, so it has to be known while the graph is
// built; without it the result is null. The types of limit and delta are not compared with it
// here, so callers should pass all three alike.
VARP _Range(VARP start, VARP limit, VARP delta) {
    const Variable::Info* info = start == nullptr ? nullptr : start->getInfo();
    if (info == nullptr) {
        TARN_PRINT("Range needs a start with a known shape\n");
        return nullptr;
    }
    RangeParamT param;
    param.dataType = toDataType(info->elementType);
    return fromParam(OpType_Range, std::move(param),
                     {std::move(start), std::move(limit), std::move(delta)});
}

// The slope applies to negative values: 0 gives the plain rectifier, and 0.1 turns -2 into -0.2.
VARP _Relu(VARP x, float slope) {
    ReLUParamT param;
    param.slope = slope;
    return fromParam(OpType_ReLU, std::move(param), {std::move(x)});
}

// The two bounds are stored as given; their order is not checked here.
VARP _Relu6(VARP x, float minValue, float maxValue) {
    ReLU6ParamT param;
    param.minValue = minValue;
    param.maxValue = maxValue;
    return fromParam(OpType_ReLU6, std::move(param), {std::move(x)});
}

VARP _PRelu(VARP x, std::vector<float>&& slopes) {
    PReLUParamT param;
    // The count is taken from the list itself, so the two stored fields agree. Whether it suits
    // the channels of x is not checked here.
    param.slopeCount = static_cast<int32_t>(slopes.size());
    param.slope = slopes;  // copied: the caller keeps its list
    return fromParam(OpType_PReLU, std::move(param), {std::move(x)});
}

VARP _Softmax(VARP x, int axis) {
    AxisParamT param;
    param.axis = axis;
    return fromParam(OpType_Softmax, std::move(param), {std::move(x)});
}

// The value travels in a general single-float record that _Threshold uses too; its meaning comes
// from the op type.
VARP _Elu(VARP x, float alpha) {
    FloatValueParamT param;
    param.value = alpha;
    return fromParam(OpType_ELU, std::move(param), {std::move(x)});
}

VARP _Threshold(VARP x, float threshold) {
    FloatValueParamT param;
    param.value = threshold;
    return fromParam(OpType_Threshold, std::move(param), {std::move(x)});
}

VARP _Selu(VARP x, float scale, float alpha) {
    SeluParamT param;
    param.scale = scale;
    param.alpha = alpha;
    return fromParam(OpType_Selu, std::move(param), {std::move(x)});
}

// Both lists are moved into the op, so the caller must not rely on their contents afterwards,
// unlike the list given to _PRelu. Their lengths are not checked against channels here.
VARP _Scale(VARP x, int channels, std::vector<float>&& scales, std::vector<float>&& biases) {
    ScaleParamT param;
    param.channels = channels;
    param.scaleData = std::move(scales);
    param.biasData = std::move(biases);
    return fromParam(OpType_Scale, std::move(param), {std::move(x)});
}

VARP _Resize(VARP x, float xScale, float yScale) {
    ResizeParamT param;
    param.xScale = xScale;
    param.yScale = yScale;
    return fromParam(OpType_Resize, std::move(param), {std::move(x)});
}

// Scale factors and output size are both stored; no choice between them is made here, and
// resizeType is passed on as a plain number.
VARP _Interp(VARPS xs, float widthScale, float heightScale, int outputWidth, int outputHeight,
             int resizeType, bool alignCorners) {
    InterpParamT param;
    param.widthScale = widthScale;
    param.heightScale = heightScale;
    param.outputWidth = outputWidth;
    param.outputHeight = outputHeight;
    param.resizeType = resizeType;
    param.alignCorners = alignCorners;
    return fromParam(OpType_Interp, std::move(param), std::move(xs));
}

VARP _CropAndResize(VARP image, VARP boxes, VARP boxIndexes, VARP cropSize,
                    InterpolationMethod method, float extrapolationValue) {
    CropAndResizeParamT param;
    param.extrapolationValue = extrapolationValue;
    // Only NEAREST selects nearest sampling; a method added to the enum later would become
    // bilinear here unless this line is extended.
    param.method = method == NEAREST ? CropAndResizeMethod_Nearest : CropAndResizeMethod_Bilinear;
    return fromParam(
        OpType_CropAndResize, std::move(param),
        {std::move(image), std::move(boxes), std::move(boxIndexes), std::move(cropSize)});
}

VARP _GridSample(VARP input, VARP grid, InterpolationMethod mode, GridSamplePaddingMode paddingMode,
                 bool alignCorners) {
    GridSampleParamT param;
    // The same two-way choice as in _CropAndResize, but into a separate enum, so the two lines
    // must be kept in step by hand.
    param.mode = mode == NEAREST ? SampleMode_Nearest : SampleMode_Bilinear;
    param.paddingMode = detail::padModeValue(paddingMode);
    param.alignCorners = alignCorners;
    return fromParam(OpType_GridSample, std::move(param), {std::move(input), std::move(grid)});
}

VARP _PriorBox(VARP feature, VARP image, std::vector<float> minSizes, std::vector<float> maxSizes,
               std::vector<float> aspectRatios, bool flip, bool clip, std::vector<float> variances,
               unsigned int imageHeight, unsigned int imageWidth, float stepHeight, float stepWidth,
               float offset) {
    PriorBoxParamT param;
    param.minSizes = std::move(minSizes);
    param.maxSizes = std::move(maxSizes);
    param.aspectRatios = std::move(aspectRatios);
    param.variances = std::move(variances);
    param.flip = flip;
    param.clip = clip;
    // The sizes are unsigned in the signature and signed in the record, so they have to fit in an
    // int32. The signature lists height before width.
    param.imageWidth = static_cast<int32_t>(imageWidth);
    param.imageHeight = static_cast<int32_t>(imageHeight);
    // The record holds whole steps: the cast drops the fraction, so a step of 8.5 is stored as 8.
    param.stepWidth = static_cast<int32_t>(stepWidth);
    param.stepHeight = static_cast<int32_t>(stepHeight);
    param.offset = offset;
    return fromParam(OpType_PriorBox, std::move(param), {std::move(feature), std::move(image)});
}

// Several settings go into fields with general names: intA holds nmsTopK, intB shareLocation, intC
// backgroundLabel, intD varianceEncodedInTarget and intE codeType. A mix-up between them would
// still compile, so check this mapping when changing the arguments.
VARP _DetectionOutput(VARP location, VARP confidence, VARP priorBox, unsigned int classCount,
                      bool shareLocation, int backgroundLabel, float nmsThreshold, int nmsTopK,
                      int codeType, bool varianceEncodedInTarget, int keepTopK,
                      float confidenceThreshold, float visualiseThreshold) {
    DetectionOutputParamT param;
    param.classCount = static_cast<int32_t>(classCount);
    param.nmsThreshold = nmsThreshold;
    param.intA = nmsTopK;
    param.keepTopK = keepTopK;
    param.confidenceThreshold = confidenceThreshold;
    // Flags are stored as integers, 1 for true and 0 for false.
    param.intB = shareLocation ? 1 : 0;
    param.intC = backgroundLabel;
    param.intD = varianceEncodedInTarget ? 1 : 0;
    param.intE = codeType;
    param.objectnessScore = visualiseThreshold;
    return fromParam(OpType_DetectionOutput, std::move(param),
                     {std::move(location), std::move(confidence), std::move(priorBox)});
}

// Interleaves the channel groups by splitting the channel axis into {group, channels / group},
// swapping the two parts and joining them again. With 6 channels and group 2, the order 0 1 2 3 4
// 5 is seen as rows 0 1 2 and 3 4 5 and comes out as 0 3 1 4 2 5. The channel count must be a
// multiple of group.
VARP _ChannelShuffle(VARP x, int group) {
    // The reshapes below split the last axis, so the channels have to be moved there first.
    x = _Convert(std::move(x), NHWC);
    // A 0 keeps the dimension of the input and -1 takes what is left, so batch, height and width
    // need not be known here.
    x = _Reshape(std::move(x), {0, 0, 0, group, -1}, NHWC);
    x = _Transpose(std::move(x), INTS{0, 1, 2, 4, 3});
    x = _Reshape(std::move(x), {0, 0, 0, -1}, NHWC);
    // The result is in NC4HW4 whatever the layout of x was.
    return _Convert(std::move(x), NC4HW4);
}

// Gives the graph a new input placeholder in the wanted layout while existing consumers go on
// seeing the old one. The caller must feed the returned variable from then on. It is the input
// itself when the layout already matches, and null when the input's info is not known.
VARP _ChangeInputFormat(VARP input, Dimensionformat layout) {
    const Variable::Info* info = input == nullptr ? nullptr : input->getInfo();
    if (info == nullptr) return nullptr;
    if (info->layout == layout) return input;
    const auto oldLayout = static_cast<Dimensionformat>(info->layout);
    VARP fresh = _Input(info->dims, layout, info->elementType);
    // Converts back to the old layout, because the ops behind the input were built for it.
    VARP converted = _Convert(fresh, oldLayout);
    // Puts the converted variable in the place of the old input, so consumers built earlier now
    // read from the new placeholder.
    Variable::replace(input, converted);
    return fresh;
}

}  // namespace Express
}  // namespace Tarn
