// Convolution, deconvolution, inner-product and pooling builders: plain argument lists turned
// into the convolution and pooling tables.
#include <cmath>
#include <utility>

#include "tarn/core/messages.h"
#include "tarn/express/op_builder.h"
#include "tarn/express/ops.h"

namespace Tarn {
namespace Express {
namespace {

using detail::fromParam;

// Every pair argument is read at elements 0 and 1.
bool pairsOk(const char* name, std::initializer_list<const INTS*> pairs) {
    for (const INTS* pair : pairs) {
        // More than two values pass; only the first failing pair is reported. Builders call this
        // before anything else because the helpers below index elements 0 and 1 unchecked.
        if (pair->size() < 2) {
            TARN_PRINT("%s needs two values in each pair argument\n", name);
            return false;
        }
    }
    return true;
}

// Element 0 of each pair is the X value and element 1 the Y value. Explicit pads are left to the
// caller, since the forms treat them differently.
std::unique_ptr<Convolution2DCommonT> common(const INTS& kernel, PaddingMode pad,
                                             const INTS& stride, const INTS& dilate, int group) {
    auto c = std::make_unique<Convolution2DCommonT>();
    c->kernelX = kernel[0];
    c->kernelY = kernel[1];
    c->padMode = static_cast<PadMode>(detail::padModeValue(pad));
    c->strideX = stride[0];
    c->strideY = stride[1];
    c->dilateX = dilate[0];
    c->dilateY = dilate[1];
    c->group = group;
    return c;
}

// Two pads go to the pair fields; any other count goes whole to the pads list.
void padRuleA(Convolution2DCommonT& c, INTS& pads) {
    // {1, 2} becomes padX 1 and padY 2, while {1, 1, 2, 2} is moved into the list and leaves the
    // pair fields as they were. An empty argument ends up as an empty list, so callers need not
    // check the size of pads.
    if (pads.size() == 2) {
        c.padX = pads[0];
        c.padY = pads[1];
    } else {
        c.pads = std::move(pads);
    }
}

// The order is input count, then output count.
void setChannels(Convolution2DCommonT& c, const INTS& channel) {
    c.inputCount = channel[0];
    c.outputCount = channel[1];
}

// True only when every channel is its own group: {32, 32} with group 32 qualifies, {32, 64} with
// group 32 does not. One channel in and out with group 1 also counts as depthwise.
bool depthwise(const INTS& channel, int group) {
    return channel[0] == channel[1] && channel[0] == group;
}

VARP convolution(Convolution2DT&& param, OpType type, VARPS inputs) {
    return fromParam(type, std::move(param), std::move(inputs));
}

// Forms whose weights are int8 with an int32 bias and per-channel scales.
std::unique_ptr<Int8ScaleParamT> int8Weights(std::vector<int8_t>&& weight, std::vector<int>&& bias,
                                             std::vector<float>&& scale) {
    // Bit count, zero points and clamp range are not set here; the forms that have them fill them
    // in afterwards.
    auto quant = std::make_unique<Int8ScaleParamT>();
    quant->weight = std::move(weight);
    quant->bias = std::move(bias);
    quant->scale = std::move(scale);
    return quant;
}

void zeroPoints(Int8ScaleParamT& quant, int8_t inputZeroPoint, int8_t outputZeroPoint,
                int8_t minValue, int8_t maxValue, bool accumulateToInt16) {
    // The clamp limits are stored as given, with no check that the minimum is below the maximum.
    // modeA is written only when 16-bit accumulation is asked for and otherwise keeps the table's
    // default.
    quant.zeroPoint = inputZeroPoint;
    quant.int8A = outputZeroPoint;
    quant.clampMin = minValue;
    quant.clampMax = maxValue;
    if (accumulateToInt16) quant.modeA = 1;
}

// The table of the forms with pad rule A, a channel pair and both fused activations.
Convolution2DT pairForm(const INTS& channel, const INTS& kernel, PaddingMode pad,
                        const INTS& stride, const INTS& dilate, int group, INTS& pads, bool relu,
                        bool relu6) {
    // pads is taken by reference and may be moved from, so a caller should not use it afterwards.
    Convolution2DT param;
    param.common = common(kernel, pad, stride, dilate, group);
    padRuleA(*param.common, pads);
    setChannels(*param.common, channel);
    param.common->relu = relu;
    param.common->relu6 = relu6;
    return param;
}

// The table of the int8 forms: pad rule B, a channel pair and no fused ReLU6.
Convolution2DT int8Form(const INTS& channel, const INTS& kernel, PaddingMode pad,
                        const INTS& stride, const INTS& dilate, int group, const INTS& pads,
                        bool relu) {
    Convolution2DT param;
    param.common = common(kernel, pad, stride, dilate, group);
    // Reads pads directly, so callers must include pads in their pairsOk check. Values after the
    // second are ignored, unlike in pairForm, where a longer list is kept whole.
    param.common->padX = pads[0];
    param.common->padY = pads[1];
    setChannels(*param.common, channel);
    param.common->relu = relu;
    return param;
}

PoolParamT poolTable(const INTS& kernel, const INTS& stride, PoolType kind, PaddingMode pad,
                     const INTS& pads) {
    PoolParamT param;
    // Global pooling needs -1 in both places: {-1, -1} sets the flag, {-1, 3} does not. The kernel
    // values are stored below either way.
    if (kernel[0] == -1 && kernel[1] == -1) param.isGlobal = true;
    // Pads are optional here: with fewer than two values the table's defaults stay, which is why
    // the pooling builders leave pads out of pairsOk.
    if (pads.size() >= 2) {
        param.padX = pads[0];
        param.padY = pads[1];
    }
    // Pooling has its own pad enum, but the number comes from the same padModeValue conversion
    // that common uses for convolutions.
    param.padType = static_cast<PoolPadType>(detail::padModeValue(pad));
    param.kernelX = kernel[0];
    param.kernelY = kernel[1];
    param.strideX = stride[0];
    param.strideY = stride[1];
    param.type = kind;
    return param;
}

}  // namespace

// Weights and bias are moved into the op's table, so the resulting op has x as its only input. The
// sizes of the two arrays are not compared with the channel and kernel arguments.
VARP _Conv(std::vector<float>&& weight, std::vector<float>&& bias, VARP x, INTS channel,
           INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate, int group, INTS pads,
           bool relu, bool relu6) {
    if (!pairsOk("Conv", {&channel, &kernelSize, &stride, &dilate})) return nullptr;
    Convolution2DT param =
        pairForm(channel, kernelSize, pad, stride, dilate, group, pads, relu, relu6);
    param.weight = std::move(weight);
    param.bias = std::move(bias);
    return convolution(std::move(param),
                       depthwise(channel, group) ? OpType_ConvolutionDepthwise : OpType_Convolution,
                       {std::move(x)});
}

// Takes int8 weights but a float bias. The weights go into the quantized-weights buffer under
// encoding 3, and the op type stays that of a float convolution, unlike the forms below that build
// the Int8 op types.
VARP _Conv(std::vector<int8_t>&& weight, std::vector<float>&& bias, VARP x, INTS channel,
           INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate, int group, INTS pads,
           bool relu, bool relu6, int) {
    if (!pairsOk("Conv", {&channel, &kernelSize, &stride, &dilate})) return nullptr;
    Convolution2DT param =
        pairForm(channel, kernelSize, pad, stride, dilate, group, pads, relu, relu6);
    param.quantizedWeights = std::make_unique<VORNQuanT>();
    param.quantizedWeights->encoding = 3;
    param.quantizedWeights->buffer = std::move(weight);
    param.bias = std::move(bias);
    return convolution(std::move(param),
                       depthwise(channel, group) ? OpType_ConvolutionDepthwise : OpType_Convolution,
                       {std::move(x)});
}

// Integer bias and per-channel scales travel with the weights in the int8 table, and bits is
// recorded as passed. Pads must hold two values here, because int8Form reads them without a check.
VARP _Conv(std::vector<int8_t>&& weight, std::vector<int>&& bias, std::vector<float>&& scale,
           VARP x, INTS channel, INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate,
           int group, INTS pads, bool relu, int bits) {
    if (!pairsOk("Conv", {&channel, &kernelSize, &stride, &dilate, &pads})) return nullptr;
    Convolution2DT param = int8Form(channel, kernelSize, pad, stride, dilate, group, pads, relu);
    param.int8Weights = int8Weights(std::move(weight), std::move(bias), std::move(scale));
    param.int8Weights->bits = bits;
    return convolution(std::move(param),
                       depthwise(channel, group) ? OpType_DepthwiseConvInt8 : OpType_ConvInt8,
                       {std::move(x)});
}

// Here the weight is a graph variable, so channel counts and kernel size come from its shape and
// it becomes an input of the op instead of table data.
VARP _Conv(VARP weight, VARP bias, VARP x, PaddingMode pad, INTS stride, INTS dilate, int group,
           INTS pads) {
    if (!pairsOk("Conv", {&stride, &dilate})) return nullptr;
    const Variable::Info* info = weight == nullptr ? nullptr : weight->getInfo();
    if (info != nullptr && info->layout == NHWC) {
        // Moves the last dimension to second place: {8, 3, 5, 16} becomes {8, 16, 3, 5}, which the
        // reads below take as 8 outputs, 16 inputs, kernelY 3 and kernelX 5. The information is
        // fetched again because the old pointer describes the variable before the transpose.
        weight = _Transpose(weight, INTS{0, 3, 1, 2});
        info = weight->getInfo();
    }
    if (info == nullptr || info->dims.size() < 4) {
        TARN_PRINT("Conv needs a weight of four dimensions with a known shape\n");
        return nullptr;
    }
    int outputCount = info->dims[0];
    int inputCount = info->dims[1];
    const int kernelX = info->dims[3];
    const int kernelY = info->dims[2];
    OpType type = OpType_Convolution;
    // A depthwise weight has 1 in the input dimension: {32, 1, 3, 3} with group 32 is depthwise,
    // and the input count is then raised from 1 to 32 for the table.
    if (inputCount == 1 && outputCount == group) {
        type = OpType_ConvolutionDepthwise;
        inputCount = group;
    }
    Convolution2DT param;
    param.common = common({kernelX, kernelY}, pad, stride, dilate, group);
    padRuleA(*param.common, pads);
    param.common->outputCount = outputCount;
    param.common->inputCount = inputCount;
    // The order is x, weight, bias. An absent bias is left out rather than passed as an empty
    // handle, so the op has two inputs or three.
    VARPS inputs{std::move(x), std::move(weight)};
    if (bias != nullptr) inputs.push_back(std::move(bias));
    return convolution(std::move(param), type, std::move(inputs));
}

VARP _Conv(std::vector<int8_t>&& weight, std::vector<int>&& bias, std::vector<float>&& scale,
           VARP x, INTS channel, INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate,
           int group, INTS pads, bool relu, int8_t inputZeroPoint, int8_t outputZeroPoint,
           int8_t minValue, int8_t maxValue, bool accumulateToInt16) {
    if (!pairsOk("Conv", {&channel, &kernelSize, &stride, &dilate, &pads})) return nullptr;
    Convolution2DT param = int8Form(channel, kernelSize, pad, stride, dilate, group, pads, relu);
    // An empty bias becomes one zero per output channel. A negative channel count yields an empty
    // vector instead of a huge size after conversion to unsigned.
    if (bias.empty()) bias.assign(channel[1] > 0 ? channel[1] : 0, 0);
    param.int8Weights = int8Weights(std::move(weight), std::move(bias), std::move(scale));
    zeroPoints(*param.int8Weights, inputZeroPoint, outputZeroPoint, minValue, maxValue,
               accumulateToInt16);
    return convolution(std::move(param),
                       depthwise(channel, group) ? OpType_DepthwiseConvInt8 : OpType_ConvInt8,
                       {std::move(x)});
}

// This form keeps float bias and weight scales apart from the int8 weights: the bias goes to the
// convolution table, the scales and the input and output scales to the quantized-weights table,
// and the zero points and clamp range to the int8 table.
VARP _Conv(std::vector<int8_t>&& weight, std::vector<float>&& bias,
           std::vector<float>&& weightScale, VARP x, INTS channel, INTS kernelSize, PaddingMode pad,
           INTS stride, INTS dilate, int group, INTS pads, bool relu, float inputScale,
           float outputScale, int8_t inputZeroPoint, int8_t outputZeroPoint, int8_t minValue,
           int8_t maxValue, float weightClampValue, bool accumulateToInt16) {
    if (!pairsOk("Conv", {&channel, &kernelSize, &stride, &dilate, &pads})) return nullptr;
    Convolution2DT param = int8Form(channel, kernelSize, pad, stride, dilate, group, pads, relu);
    if (bias.empty()) bias.assign(channel[1] > 0 ? channel[1] : 0, 0.0f);
    param.bias = bias;
    param.int8Weights = std::make_unique<Int8ScaleParamT>();
    param.int8Weights->weight = std::move(weight);
    zeroPoints(*param.int8Weights, inputZeroPoint, outputZeroPoint, minValue, maxValue,
               accumulateToInt16);
    // In single precision, so that the bit count matches the stored models' rounding.
    const float bits = std::log(2.0f * (weightClampValue + 1.0f)) * 1.442695f;
    // The cast truncates, so a product slightly under 8 would be stored as 7. The same decimals
    // multiplied in double fall just below 8, so changing the precision changes the result.
    param.int8Weights->bits = static_cast<int32_t>(bits);
    param.quantizedWeights = std::make_unique<VORNQuanT>();
    param.quantizedWeights->channelScales = std::move(weightScale);
    param.quantizedWeights->floatA = inputScale;
    param.quantizedWeights->floatB = outputScale;
    // The lower weight limit mirrors the clamp value: 127 is stored as -127. A fraction is cut off
    // toward zero.
    param.quantizedWeights->intB = static_cast<int32_t>(-weightClampValue);
    return convolution(std::move(param),
                       depthwise(channel, group) ? OpType_DepthwiseConvInt8 : OpType_ConvInt8,
                       {std::move(x)});
}

// Builds a convolution with every weight and every bias set to one value, so the array sizes have
// to be worked out here from the shape.
VARP _Conv(float weight, float bias, VARP x, INTS channel, INTS kernelSize, PaddingMode pad,
           INTS stride, INTS dilate, int group) {
    if (!pairsOk("Conv", {&channel, &kernelSize, &stride, &dilate})) return nullptr;
    // The group count divides the input channels below, and integer division by 0 is undefined.
    if (group == 0) {
        TARN_PRINT("Conv needs a group count other than 0\n");
        return nullptr;
    }
    Convolution2DT param;
    param.common = common(kernelSize, pad, stride, dilate, group);
    setChannels(*param.common, channel);
    // Each output channel sees channel[0] / group inputs. Channels {8, 16}, group 2 and a 3 by 3
    // kernel give 16 * 4 * 3 * 3 = 576 weights. The product is formed in 64 bits so that it does
    // not overflow int at ordinary sizes, and a negative result gives no weights.
    const long long count =
        static_cast<long long>(channel[1]) * (channel[0] / group) * kernelSize[0] * kernelSize[1];
    param.weight.assign(count > 0 ? static_cast<size_t>(count) : 0, weight);
    param.bias.assign(channel[1] > 0 ? channel[1] : 0, bias);
    return convolution(std::move(param),
                       depthwise(channel, group) ? OpType_ConvolutionDepthwise : OpType_Convolution,
                       {std::move(x)});
}

// Shares pairForm with the float convolution, so pads follow the same rule and channel is still
// given as input count, then output count.
VARP _Deconv(std::vector<float>&& weight, std::vector<float>&& bias, VARP x, INTS channel,
             INTS kernelSize, PaddingMode pad, INTS stride, INTS dilate, int group, INTS pads,
             bool relu, bool relu6) {
    if (!pairsOk("Deconv", {&channel, &kernelSize, &stride, &dilate})) return nullptr;
    Convolution2DT param =
        pairForm(channel, kernelSize, pad, stride, dilate, group, pads, relu, relu6);
    param.weight = std::move(weight);
    param.bias = std::move(bias);
    return convolution(
        std::move(param),
        depthwise(channel, group) ? OpType_DeconvolutionDepthwise : OpType_Deconvolution,
        {std::move(x)});
}

VARP _Deconv(VARP weight, VARP bias, VARP x, PaddingMode pad, INTS stride, INTS dilate, int group,
             INTS pads) {
    if (!pairsOk("Deconv", {&stride, &dilate})) return nullptr;
    const Variable::Info* info = weight == nullptr ? nullptr : weight->getInfo();
    if (info == nullptr || info->dims.size() < 4) {
        TARN_PRINT("Deconv needs a weight of four dimensions with a known shape\n");
        return nullptr;
    }
    // A deconvolution weight has its input count first, so the pair is swapped to put the output
    // count in element 0. A {64, 32, 4, 2} weight means 64 inputs, 32 outputs, kernelY 4 and
    // kernelX 2. This is the reverse of the channel argument in the form above, so setChannels
    // would not fit here.
    INTS channel = {info->dims[1], info->dims[0]};
    const int kernelX = info->dims[3];
    const int kernelY = info->dims[2];
    OpType type = OpType_Deconvolution;
    // For a {32, 1, 3, 3} weight with group 32 the product is 32, so the op is depthwise and both
    // counts become 32. The product is taken in 64 bits so that large dimensions do not overflow
    // before the comparison.
    if (static_cast<long long>(channel[0]) * channel[1] == group) {
        type = OpType_DeconvolutionDepthwise;
        channel = {group, group};
    }
    Convolution2DT param;
    param.common = common({kernelX, kernelY}, pad, stride, dilate, group);
    padRuleA(*param.common, pads);
    param.common->outputCount = channel[0];
    param.common->inputCount = channel[1];
    VARPS inputs{std::move(x), std::move(weight)};
    if (bias != nullptr) inputs.push_back(std::move(bias));
    return convolution(std::move(param), type, std::move(inputs));
}

// Builds the op that takes a convolution's input and the gradient of its output. The kernel size
// must be passed in, as neither input's shape contains it.
VARP _Conv2DBackPropFilter(VARP input, VARP outputGrad, INTS kernelSize, PaddingMode pad,
                           INTS stride, INTS dilate, int group, INTS pads) {
    if (!pairsOk("Conv2DBackPropFilter", {&kernelSize, &stride, &dilate, &pads})) return nullptr;
    const Variable::Info* inputInfo = input == nullptr ? nullptr : input->getInfo();
    const Variable::Info* gradInfo = outputGrad == nullptr ? nullptr : outputGrad->getInfo();
    if (inputInfo == nullptr || gradInfo == nullptr || inputInfo->dims.size() < 2 ||
        gradInfo->dims.size() < 2) {
        TARN_PRINT(
            "Conv2DBackPropFilter needs inputs of two or more dimensions with known shapes\n");
        return nullptr;
    }
    Convolution2DT param;
    param.common = common(kernelSize, pad, stride, dilate, group);
    param.common->padX = pads[0];
    param.common->padY = pads[1];
    // Both counts come from dimension 1, so the two variables are expected to have their channels
    // there; no layout is checked or converted.
    param.common->inputCount = inputInfo->dims[1];
    param.common->outputCount = gradInfo->dims[1];
    return convolution(std::move(param), OpType_Conv2DBackPropFilter,
                       {std::move(input), std::move(outputGrad)});
}

VARP _InnerProduct(std::vector<float>&& weight, std::vector<float>&& bias, VARP x,
                   INTS outputShape) {
    if (!pairsOk("InnerProduct", {&outputShape})) return nullptr;
    InnerProductParamT param;
    // Only element 1 is stored, as the output count, though the check above asks for two values.
    param.outputCount = outputShape[1];
    // The bias flag and the weight count must be taken before the moves below, which would leave
    // the vectors without their contents.
    param.intA = bias.empty() ? 0 : 1;
    param.intB = static_cast<int32_t>(weight.size());
    param.weight = std::move(weight);
    param.bias = std::move(bias);
    return fromParam(OpType_InnerProduct, std::move(param), {std::move(x)});
}

// Needs pairs for kernel and stride only. A kernel of {-1, -1} asks for pooling over the whole
// input, and pads may be empty.
VARP _MaxPool(VARP x, INTS kernel, INTS stride, PaddingMode pad, INTS pads) {
    if (!pairsOk("MaxPool", {&kernel, &stride})) return nullptr;
    return fromParam(OpType_Pooling, poolTable(kernel, stride, PoolType_MaxPool, pad, pads),
                     {std::move(x)});
}

// Differs from the maximum form only in the pool type put in the table.
VARP _AvePool(VARP x, INTS kernel, INTS stride, PaddingMode pad, INTS pads) {
    if (!pairsOk("AvePool", {&kernel, &stride})) return nullptr;
    return fromParam(OpType_Pooling, poolTable(kernel, stride, PoolType_AvePool, pad, pads),
                     {std::move(x)});
}

// The table should describe the same pooling as the forward op. The inputs are ordered forward
// input, forward output, then the gradient of that output.
VARP _PoolGrad(VARP forwardInput, VARP forwardOutput, VARP outputGrad, INTS kernel, INTS stride,
               PoolingMode type, PaddingMode pad, INTS pads) {
    if (!pairsOk("PoolGrad", {&kernel, &stride})) return nullptr;
    // The cast keeps the number, so PoolingMode and PoolType must use equal values for the same
    // kind of pooling.
    return fromParam(OpType_PoolGrad,
                     poolTable(kernel, stride, static_cast<PoolType>(type), pad, pads),
                     {std::move(forwardInput), std::move(forwardOutput), std::move(outputGrad)});
}

}  // namespace Express
}  // namespace Tarn
