// Shape rules of the convolution, pooling, matrix, recurrent, resize and detection ops.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tarn/schema/model.h"
#include "tarn/shape/shape_helpers.h"
#include "tarn/shape/shape_rules.h"

namespace Tarn {
namespace ShapeRules {
namespace {

using Tensors = std::vector<Tensor*>;

// Spatial extents by layout: NHWC keeps the channel last, every other layout second.
int Batch(const Tensor* t) { return t->length(0); }
// Packed layouts take the second branch with NCHW: whatever Nhwc() does not accept is read as
// batch, channel, height, width. Axis 3 is read here, in Height or in Width, so these helpers suit
// tensors of four dimensions.
int Channel(const Tensor* t) { return Nhwc(t) ? t->length(3) : t->length(1); }
int Height(const Tensor* t) { return Nhwc(t) ? t->length(1) : t->length(2); }
int Width(const Tensor* t) { return Nhwc(t) ? t->length(2) : t->length(3); }

// ceil(a / b) through 32-bit floats, as the format's rules define it.
int64_t CeilDiv(int64_t a, int64_t b) {
    // For 7 and 2 this gives ceil(3.5) = 4. Floats hold integers exactly up to 2^24, so 16777217
    // over 1 comes out as 16777216; an integer formula would give other extents for such sizes. A
    // small negative numerator can round up to zero: -1 over 2 gives 0, which ExtentsFit accepts,
    // while -1 over 1 stays -1 and is refused. The divisor must not be zero, so callers check
    // their strides first.
    return static_cast<int64_t>(std::ceil(static_cast<float>(a) / static_cast<float>(b)));
}

// Output extents are computed in 64 bits from model values; a result that is negative or beyond
// INT32_MAX comes from a hostile table and is refused.
bool ExtentsFit(int64_t a, int64_t b) {
    // Zero passes, so an empty output is not an error here. Callers run this before narrowing to
    // int, and those with a single extent to test pass 0 as the second.
    return a >= 0 && b >= 0 && a <= INT32_MAX && b <= INT32_MAX;
}

// Writes the four extents in the axis order of the input, not of the output, so the caller must
// also give the output the input's layout. The batch is carried over unchanged. Rank, element type
// and layout are left to the caller.
void SetSpatial(Tensor* output, const Tensor* input, int channel, int height, int width) {
    output->setLength(0, input->length(0));
    if (Nhwc(input)) {
        output->setLength(1, height);
        output->setLength(2, width);
        output->setLength(3, channel);
    } else {
        output->setLength(1, channel);
        output->setLength(2, height);
        output->setLength(3, width);
    }
}

// The settings sit in one of two tables, depending on the op. A param_as accessor yields null when
// the op holds another table, so the result is null both for a foreign table and for one without
// common settings; callers must test it before use.
const Convolution2DCommon* ConvCommon(const Op* op) {
    if (const auto* conv = op->param_as_Convolution2D()) return conv->common();
    if (const auto* quantized = op->param_as_QuantizedConvParam()) return quantized->common();
    return nullptr;
}

// Whether a table's vtable stops before `slot`: the builder leaves out trailing fields, so such a
// table was written by something that did not know the field.
template <typename T>
bool TableEndsBefore(const T* table, flatbuffers::voffset_t slot) {
    // A vtable begins with its own size in bytes and a slot is an offset into it. With a size of 8
    // slot 6 is still inside, while a size of 6 ends before it. This is not the opposite of
    // IsFieldPresent: a field left at its default but followed by a stored one lies inside the
    // vtable, so the answer is false and the accessor returns the default.
    const uint8_t* vtable = reinterpret_cast<const flatbuffers::Table*>(table)->GetVTable();
    return flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable) <= slot;
}

// Four pads are read as top, left, bottom, right: entries 0 and 2 go to the height, 1 and 3 to the
// width. Get() does not check its index in release builds, so the length has to be tested first.
bool HasFourPads(const flatbuffers::Vector<int32_t>* pads) {
    return pads != nullptr && pads->size() >= 4;
}

// Sizes the output of convolution-like ops by pad mode and estimates their cost. The flag passed
// to the constructor changes the cost formula and has no effect on the shape.
class ConvolutionComputer : public SizeComputer {
  public:
    explicit ConvolutionComputer(bool dilation) : mDilation(dilation) {}

    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const Convolution2DCommon* common = ConvCommon(op);
        if (common == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Convolution", "no common settings, input or output");
        }
        const Tensor* input = inputs[0];
        int kx = common->kernelX(), ky = common->kernelY();
        int outC = common->outputCount();
        // An output count of 0 in the table means the weights arrive as a second input. The count
        // and kernel then come from that tensor, read as output channels on axis 0, kernel height
        // on axis 2 and kernel width on axis 3, whatever its layout.
        if (inputs.size() >= 2 && outC == 0) {
            const Tensor* weight = inputs[1];
            if (weight->dimensions() < 4) return Refuse("Convolution", "weights of rank below 4");
            outC = weight->length(0);
            ky = weight->length(2);
            kx = weight->length(3);
        }
        // The strides are divisors below, and the dilations must be positive for the effective
        // kernel to make sense, so both are checked before any arithmetic.
        if (common->strideX() <= 0 || common->strideY() <= 0 || common->dilateX() <= 0 ||
            common->dilateY() <= 0) {
            return Refuse("Convolution", "stride or dilation not positive");
        }
        // The effective kernel is the span covered once dilation spreads its taps: a kernel of 3
        // with dilation 2 covers (3 - 1) * 2 + 1 = 5. The widening to 64 bits happens before the
        // multiplication, so large table values cannot overflow it.
        const int64_t kxe = (int64_t{kx} - 1) * common->dilateX() + 1;
        const int64_t kye = (int64_t{ky} - 1) * common->dilateY() + 1;
        if (input->dimensions() < 2) return false;
        // A multiple of the declared count is accepted, since onComputeFlops treats the quotient
        // as the number of groups: 32 channels against a declared 8 means 4 groups. A mismatch
        // stops plain Convolution alone; the other op types served here carry on.
        if (common->inputCount() > 0 && Channel(input) % common->inputCount() != 0) {
            if (op->type() == OpType_Convolution) {
                TARN_PRINT(
                    "Error for compute convolution shape, need channel = %d, input "
                    "channel = %d\n",
                    common->inputCount(), Channel(input));
                return false;
            }
        }
        const int64_t w = Width(input), h = Height(input);
        const int64_t sx = common->strideX(), sy = common->strideY();
        int64_t outW, outH;
        // Same padding depends on the stride alone: an extent of 7 with stride 2 gives 4, whatever
        // the kernel.
        if (common->padMode() == PadMode_Same) {
            outW = CeilDiv(w, sx);
            outH = CeilDiv(h, sy);
        } else if (common->padMode() == PadMode_Valid) {
            // Valid padding counts the positions where the whole kernel fits: extent 7, kernel 3,
            // stride 2 gives ceil(5 / 2) = 3.
            outW = CeilDiv(w - kxe + 1, sx);
            outH = CeilDiv(h - kye + 1, sy);
        } else if (const auto* pads = common->pads()) {
            if (!HasFourPads(pads)) return Refuse("Convolution", "fewer than 4 pads");
            const int64_t wp = w + pads->Get(1) + pads->Get(3);
            const int64_t hp = h + pads->Get(0) + pads->Get(2);
            // The comparison comes first because integer division truncates toward zero: a padded
            // extent of 4 with kernel 5 and stride 2 would give -1 / 2 + 1 = 1 instead of an empty
            // output. In the normal case 7 with pads 1 and 1, kernel 3 and stride 2 gives (9 - 3)
            // / 2 + 1 = 4.
            outW = wp < kxe ? 0 : (wp - kxe) / sx + 1;
            outH = hp < kye ? 0 : (hp - kye) / sy + 1;
        } else {
            // Without a pad list the single padX and padY count on both sides, so padX = 1 widens
            // the input by 2.
            outW = (w + 2 * int64_t{common->padX()} - kxe) / sx + 1;
            outH = (h + 2 * int64_t{common->padY()} - kye) / sy + 1;
        }
        // Must precede the narrowing casts below. Nothing has been written to the output yet, so a
        // refusal leaves it as it was.
        if (!ExtentsFit(outW, outH)) return Refuse("Convolution", "output extent out of range");
        Tensor* output = outputs[0];
        output->buffer().dimensions = input->dimensions();
        output->buffer().type = input->getType();
        SetSpatial(output, input, outC, static_cast<int>(outH), static_cast<int>(outW));
        SetLayout(output, LayoutOf(input));
        return true;
    }

    // Estimates the cost in millions of multiplications. It reads the output's extents, so
    // onComputeOutputSize must have filled them in beforehand. Missing settings cost 0 instead of
    // failing.
    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        const Convolution2DCommon* common = ConvCommon(op);
        if (common == nullptr || inputs.empty() || outputs.empty()) return 0.0f;
        const Tensor* output = outputs[0];
        const float kernel =
            static_cast<float>(common->kernelX()) * static_cast<float>(common->kernelY());
        // In this mode the channels do not mix: an output element costs one kernel's worth of
        // work, with no factor for the input channels. Settings from the quantized table give 0
        // here.
        if (mDilation) {
            if (op->param_as_Convolution2D() == nullptr) return 0.0f;
            return static_cast<float>(int64_t{Batch(output)} * Height(output) * Width(output) *
                                      Channel(output)) *
                   static_cast<float>(common->kernelY()) * static_cast<float>(common->kernelX()) *
                   0.000001f;
        }
        const int ic = Channel(inputs[0]), oc = Channel(output);
        int group = common->group();
        // For the quantized depthwise op the group count is taken from the input channels, not
        // from the table. The next test can still replace it when the declared input count differs
        // from the real one.
        if (op->type() == OpType_QuantizedDepthwiseConv2D) group = ic;
        if (common->inputCount() > 0 && common->inputCount() != ic) {
            group = ic / common->inputCount();
        }
        // The integer division above yields 0 when the input has fewer channels than declared, and
        // the table itself may hold 0. Either would divide by zero in the next statement.
        if (group == 0) return 0.0f;
        // Channel pairs per group, times output positions, times kernel area. With 64 output and
        // 32 input channels in 32 groups, a 1x56x56 output and a 3x3 kernel this is 64 * 3136 * 9
        // / 10^6, about 1.8. The integer products are formed in 64 bits and then turned into
        // floats.
        return static_cast<float>((int64_t{oc} * ic) / group) *
               static_cast<float>(int64_t{Batch(output)} * Height(output) * Width(output)) *
               (kernel * 0.000001f);
    }

  private:
    // Set once at construction and read in onComputeFlops alone, so one instance can serve many
    // ops.
    bool mDilation;
};

// The output has the shape of a filter, not of an image: channels of the second input, channels of
// the first per group, then kernel height and width from the table.
class FilterGradientComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr || inputs.size() < 2 || outputs.empty()) {
            return Refuse("Conv2DBackPropFilter", "no common settings or too few inputs");
        }
        const Convolution2DCommon* common = conv->common();
        int inputChannels = Channel(inputs[0]);
        // FlatBuffers leaves out fields equal to their default, so a missing group leaves the
        // channel count undivided. When stored it divides: 32 input channels in 4 groups give 8
        // per filter. A stored 0 has to be refused before the division.
        if (flatbuffers::IsFieldPresent(common, Convolution2DCommon::VT_GROUP)) {
            if (common->group() == 0) return Refuse("Conv2DBackPropFilter", "group 0");
            inputChannels /= common->group();
        }
        Tensor* output = outputs[0];
        SetExtents(output,
                   {Channel(inputs[1]), inputChannels, common->kernelY(), common->kernelX()});
        // The gradient is float in NCHW order whatever the inputs are, which matches the axis
        // order written just above.
        output->buffer().type = halide_type_of<float>();
        SetLayout(output, TARN_DATA_FORMAT_NCHW);
        return true;
    }
};

// Sizes the output of a transposed convolution, where the stride multiplies the input extent
// instead of dividing it. An explicit output size wins over the formula when both of its extents
// are positive.
class DeconvolutionComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Deconvolution", "no common settings, input or output");
        }
        const Convolution2DCommon* common = conv->common();
        const Tensor* input = inputs[0];
        int64_t outW = 0, outH = 0;
        // The wanted size is the last input, however many inputs there are. Its entries 1 and 2
        // are height and width; entry 0 is required by the length check but not used. The values
        // themselves are read, so they must be known while shapes are computed.
        if (common->hasOutputShape()) {
            std::vector<int> size;
            if (!ReadInts(inputs.back(), 3, &size)) {
                return Refuse("Deconvolution", "output size input of fewer than 3 values");
            }
            outH = size[1];
            outW = size[2];
        }
        // Reached without an explicit size, and also when either given extent is zero or negative.
        // Both are then recomputed, so a valid height is not kept next to a bad width.
        if (outW <= 0 || outH <= 0) {
            const int64_t w = Width(input), h = Height(input);
            const int64_t sx = common->strideX(), sy = common->strideY();
            // Unpadded extent: the first taps of neighbouring inputs lie one stride apart and the
            // last input adds a full effective kernel. Extent 4, stride 2, kernel 3, dilation 1
            // gives 3 * 2 + 1 + 2 = 9.
            outW = (w - 1) * sx + 1 + (int64_t{common->kernelX()} - 1) * common->dilateX();
            outH = (h - 1) * sy + 1 + (int64_t{common->kernelY()} - 1) * common->dilateY();
            // A table that stops before the pad mode gets the symmetric padX and padY, and any pad
            // lists in it are not looked at. Reading padMode() here would return the default and
            // hide that difference.
            if (TableEndsBefore(common, Convolution2DCommon::VT_PADMODE)) {
                outW -= 2 * int64_t{common->padX()};
                outH -= 2 * int64_t{common->padY()};
            } else if (common->padMode() == PadMode_Same) {
                outW = w * sx;
                outH = h * sy;
            } else {
                // Padding is subtracted here, the reverse of convolution. The 9 from the example
                // above with padX = 1 becomes 7, and a convolution of extent 7 with the same
                // settings gives back (7 + 2 - 3) / 2 + 1 = 4.
                if (const auto* pads = common->pads()) {
                    if (!HasFourPads(pads)) return Refuse("Deconvolution", "fewer than 4 pads");
                    outW -= int64_t{pads->Get(1)} + pads->Get(3);
                    outH -= int64_t{pads->Get(0)} + pads->Get(2);
                } else {
                    outW -= 2 * int64_t{common->padX()};
                    outH -= 2 * int64_t{common->padY()};
                }
                // Output padding adds extent at the end, height first and then width, continuing
                // the example from 7 to 8 for an out pad of 1. It applies with either form of
                // input padding, but not under Same.
                if (const auto* outPads = common->outPads()) {
                    if (outPads->size() < 2)
                        return Refuse("Deconvolution", "fewer than 2 out pads");
                    outW += outPads->Get(1);
                    outH += outPads->Get(0);
                }
            }
        }
        // Padding larger than the unpadded extent makes the result negative, and this test catches
        // that as well as overflow of int.
        if (!ExtentsFit(outW, outH)) return Refuse("Deconvolution", "output extent out of range");
        Tensor* output = outputs[0];
        output->buffer().dimensions = input->dimensions();
        output->buffer().type = input->getType();
        SetSpatial(output, input, common->outputCount(), static_cast<int>(outH),
                   static_cast<int>(outW));
        SetLayout(output, LayoutOf(input));
        return true;
    }

    // Cost in millions of multiplications, counted over input positions and not output ones,
    // because in a transposed convolution an input element is spread over the whole kernel. The
    // output's channel count is read, so its shape must be set first.
    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr || inputs.empty() || outputs.empty()) {
            return 0.0f;
        }
        const Convolution2DCommon* common = conv->common();
        const float kernel =
            static_cast<float>(common->kernelX()) * static_cast<float>(common->kernelY());
        const int group = common->group();
        if (group == 0) return 0.0f;
        const Tensor* input = inputs[0];
        return static_cast<float>(int64_t{Batch(input)} * Height(input) * Width(input)) *
               static_cast<float>((int64_t{Channel(outputs[0])} * Channel(input)) / group) *
               (kernel * 0.000001f);
    }
};

// Takes inputs of exactly five dimensions, read as batch, channel and three spatial axes whatever
// the layout says. The spatial axes are worked out one by one with the matching entry of the
// strides, kernels, dilations and pads.
class Convolution3DComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const Convolution3DParam* param = op->param_as_Convolution3DParam();
        const Convolution3DCommon* common = param == nullptr ? nullptr : param->common();
        if (common == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Convolution3D", "no common settings, input or output");
        }
        // A missing list counts as too short. The four lists are required under either formula,
        // even though Same reads nothing but the strides.
        auto enough = [](const flatbuffers::Vector<int32_t>* v) { return v && v->size() >= 3; };
        if (!enough(common->dilates()) || !enough(common->strides()) ||
            !enough(common->kernels()) || !enough(common->pads())) {
            return Refuse("Convolution3D", "settings of fewer than 3 values");
        }
        const Tensor* input = inputs[0];
        if (input->dimensions() != 5) return false;
        Tensor* output = outputs[0];
        output->buffer().dimensions = 5;
        output->setLength(0, input->length(0));
        output->setLength(1, common->outputCount());
        // Extents are written as they are computed, so after a false return the output may already
        // hold some of the new shape.
        for (int i = 0; i < 3; ++i) {
            const int n = input->length(2 + i);
            if (n < 1) return false;
            const int s = common->strides()->Get(i);
            if (s <= 0) return Refuse("Convolution3D", "stride not positive");
            // Rounds up in integers, without the floats of CeilDiv: 7 with stride 2 gives 8 / 2 =
            // 4. The kernel plays no part.
            if (common->padMode() == PadMode_Same) {
                output->setLength(2 + i, (n + s - 1) / s);
            } else {
                const int64_t kernel =
                    (int64_t{common->kernels()->Get(i)} - 1) * common->dilates()->Get(i) + 1;
                // A pad entry counts on both sides of its axis. Extent 8 with pad 1, kernel 3 and
                // stride 2 gives (8 + 2 - 3) / 2 + 1 = 4, the division dropping the remainder.
                const int64_t extent = (n + 2 * int64_t{common->pads()->Get(i)} - kernel) / s + 1;
                if (!ExtentsFit(extent, 0)) return Refuse("Convolution3D", "extent out of range");
                output->setLength(2 + i, static_cast<int>(extent));
            }
        }
        TakeTypeAndLayout(output, input);
        return true;
    }
};

// Pools the two spatial axes and keeps batch and channels, which come from the shape copied at the
// start. The output is changed before the settings are checked, so its extents are meaningful
// after a true return only.
class PoolingComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const PoolParam* param = op->param_as_PoolParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Pooling", "no PoolParam, input or output");
        }
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        TensorUtils::copyShape(input, output, false);
        // These ones are the whole answer for global pooling, which skips the pads, kernel and
        // strides and goes straight to the writes at the end.
        int64_t outW = 1, outH = 1;
        if (!param->isGlobal()) {
            const int mode = param->padType();
            // Same and Valid define their own padding, so a nonzero padX or padY contradicts them.
            // The pad list is not part of this test and is still added below.
            if ((mode == PoolPadType_Valid || mode == PoolPadType_Same) &&
                (param->padX() != 0 || param->padY() != 0)) {
                TARN_PRINT("tensorflow mode pool should not have explict pad value\n");
                return false;
            }
            int64_t w = Width(input), h = Height(input);
            // A pad list, when present, replaces padX and padY. Two entries pad the height alone,
            // four are top, left, bottom and right, and a list of another length adds nothing.
            if (const auto* pads = param->pads()) {
                if (pads->size() == 2) {
                    h += int64_t{pads->Get(0)} + pads->Get(1);
                } else if (pads->size() == 4) {
                    h += int64_t{pads->Get(0)} + pads->Get(2);
                    w += int64_t{pads->Get(1)} + pads->Get(3);
                }
            } else {
                w += 2 * int64_t{param->padX()};
                h += 2 * int64_t{param->padY()};
            }
            // The kernel is cut to the padded input, so an oversized one covers it exactly once:
            // extent 5 with kernel 7 uses 5, and (5 - 5) / s + 1 gives 1 instead of a negative
            // size.
            const int64_t kx = std::min<int64_t>(param->kernelX(), w);
            const int64_t ky = std::min<int64_t>(param->kernelY(), h);
            const int64_t sx = param->strideX(), sy = param->strideY();
            if (sx <= 0 || sy <= 0) return Refuse("Pooling", "stride not positive");
            if (mode == PoolPadType_Same) {
                outW = CeilDiv(w, sx);
                outH = CeilDiv(h, sy);
            } else if (mode == PoolPadType_Valid) {
                outW = CeilDiv(w - kx + 1, sx);
                outH = CeilDiv(h - ky + 1, sy);
            } else if (!param->roundUp()) {
                outW = (w - kx) / sx + 1;
                outH = (h - ky) / sy + 1;
            } else {
                outW = (w - kx + sx - 1) / sx + 1;
                outH = (h - ky + sy - 1) / sy + 1;
            }
            // Unlike convolution, pooling does not accept an empty result. It returns false
            // without a message, and the range test after it is left with the upper limit.
            if (outW < 1 || outH < 1) return false;
            if (!ExtentsFit(outW, outH)) return Refuse("Pooling", "output extent out of range");
        }
        if (Nhwc(input)) {
            output->setLength(1, static_cast<int>(outH));
            output->setLength(2, static_cast<int>(outW));
        } else {
            output->setLength(2, static_cast<int>(outH));
            output->setLength(3, static_cast<int>(outW));
        }
        TakeTypeAndLayout(output, input);
        return true;
    }

    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        const PoolParam* param = op->param_as_PoolParam();
        if (param == nullptr || outputs.empty()) return 0.0f;
        // A kernel side equal to its default is not stored, and the cost is then reported as 0.
        // This concerns the estimate alone; the shape rule reads the sides through their accessors
        // either way.
        if (!flatbuffers::IsFieldPresent(param, PoolParam::VT_KERNELX) ||
            !flatbuffers::IsFieldPresent(param, PoolParam::VT_KERNELY)) {
            return 0.0f;
        }
        // Output elements times kernel area, scaled by 2^20 and not by 10^6 as in the convolution
        // estimates: 200704 elements with a 3x3 kernel give about 1.72.
        return static_cast<float>(outputs[0]->elementSize()) * param->kernelX() * param->kernelY() /
               1024.0f / 1024.0f;
    }
};

// Handles any number of spatial axes, n - 2 of them for an input of n dimensions, instead of a
// fixed three. The setting lists are checked against that count.
class Pooling3DComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const Pooling3DParam* param = op->param_as_Pooling3DParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Pooling3D", "no Pooling3DParam, input or output");
        }
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const int n = input->dimensions();
        if (n < 2) return Refuse("Pooling3D", "fewer than 2 dimensions");
        output->buffer().dimensions = n;
        // Whole dimension records are copied for the first two axes; the remaining ones are set by
        // length in the branches below.
        output->buffer().dim[0] = input->buffer().dim[0];
        output->buffer().dim[1] = input->buffer().dim[1];
        if (param->isGlobal()) {
            if (Nhwc(input)) {
                for (int i = 1; i <= n - 2; ++i) output->setLength(i, 1);
            } else {
                for (int i = 2; i < n; ++i) output->setLength(i, 1);
            }
        } else {
            const int mode = param->padType();
            // The mode is a raw number from the model. Rejecting others here means the last else
            // of the loop stands for Explicit and nothing else.
            if (mode < 0 || mode > 2) {
                TARN_PRINT("PoolPadType %d not support\n", mode);
                return false;
            }
            const int axes = n - 2;
            auto enough = [axes](const flatbuffers::Vector<int32_t>* v) {
                return v != nullptr && static_cast<int>(v->size()) >= axes;
            };
            // A mode has to supply just what its formula reads: strides in each case, kernels
            // unless the mode is Same, pads for Explicit alone. A table without pads is therefore
            // fine under Valid.
            if (!enough(param->strides()) ||
                (mode != PoolPadType_Same && !enough(param->kernels())) ||
                (mode == PoolPadType_Explicit && !enough(param->pads()))) {
                return Refuse("Pooling3D", "settings shorter than the spatial axes");
            }
            for (int i = 0; i < axes; ++i) {
                const int64_t m = input->length(2 + i), s = param->strides()->Get(i);
                if (s <= 0) return Refuse("Pooling3D", "stride not positive");
                int64_t o;
                if (mode == PoolPadType_Same) {
                    // Rounds up in integers: extent 7 with stride 2 gives 4.
                    o = (m + s - 1) / s;
                } else if (mode == PoolPadType_Valid) {
                    // The same count as Valid in two dimensions, written with a rounding-down
                    // division: (7 - 3) / 2 + 1 = 3.
                    o = (m - param->kernels()->Get(i)) / s + 1;
                } else {
                    const int64_t q =
                        (m + 2 * int64_t{param->pads()->Get(i)} - param->kernels()->Get(i)) / s;
                    if (q < 0) return false;
                    o = q + 1;
                }
                // Explicit is left out because its own test on q already ensures at least 1. For
                // the others this catches an empty input axis or a kernel that does not fit.
                if (mode != PoolPadType_Explicit && o < 1) return false;
                if (!ExtentsFit(o, 0)) return Refuse("Pooling3D", "extent out of range");
                output->setLength(2 + i, static_cast<int>(o));
            }
        }
        TakeTypeAndLayout(output, input);
        return true;
    }

    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        const Pooling3DParam* param = op->param_as_Pooling3DParam();
        // The kernel list may be missing although the shape was computed, since Same and global
        // pooling do not need it. The cost is then 0.
        if (param == nullptr || param->kernels() == nullptr || outputs.empty()) return 0.0f;
        float flops = static_cast<float>(outputs[0]->elementSize()) / 1024.0f / 1024.0f;
        // Multiplies in the entries of the list one after another, so its length need not be
        // known. The scaling by 2^20 has been applied beforehand, which keeps the running product
        // small.
        for (int32_t kernel : *param->kernels()) flops *= kernel;
        return flops;
    }
};

// Shared by average and maximum pooling, whose tables are different types with the same accessors,
// hence the template. The name is used in messages, and maxPool selects the stricter size check
// and the axis order of the output.
template <typename Param>
bool QuantizedPoolShape(const char* name, const Param* param, bool maxPool, const Tensors& inputs,
                        const Tensors& outputs) {
    if (param == nullptr || inputs.empty() || outputs.empty()) {
        return Refuse(name, "no pooling table, input or output");
    }
    const Tensor* input = inputs[0];
    const int w = Width(input), h = Height(input);
    int64_t outW = 1, outH = 1;
    // A table whose vtable ends before that slot gets -1, which matches neither named mode, so the
    // output keeps the 1 by 1 extents set above. An explicit pad mode ends up the same way.
    const int mode = TableEndsBefore(param, 6) ? -1 : param->padType();
    if (mode == PoolPadType_Same || mode == PoolPadType_Valid) {
        const int sx = param->strideX(), sy = param->strideY();
        if (sx <= 0 || sy <= 0) return Refuse(name, "stride not positive");
        if (mode == PoolPadType_Same) {
            outW = CeilDiv(w, sx);
            outH = CeilDiv(h, sy);
        } else {
            // The input extent is widened before the subtraction. Extent 7, kernel 3, stride 2
            // gives ceil(5 / 2) = 3.
            outW = CeilDiv(int64_t{w} - param->kernelX() + 1, sx);
            outH = CeilDiv(int64_t{h} - param->kernelY() + 1, sy);
        }
        // Maximum pooling rejects an empty extent silently. Average pooling lets 0 through and
        // refuses negative values in the next line.
        if (maxPool && (outW < 1 || outH < 1)) return false;
        if (!ExtentsFit(outW, outH)) return Refuse(name, "output extent out of range");
    }
    Tensor* output = outputs[0];
    output->buffer().dimensions = input->dimensions();
    // The result is 8-bit unsigned whatever the input's declared type.
    output->setType(DataType_UInt8);
    if (maxPool) {
        output->setLength(0, input->length(0));
        output->setLength(1, static_cast<int>(outH));
        output->setLength(2, static_cast<int>(outW));
        output->setLength(3, input->length(3));
    } else if (Nhwc(input)) {
        output->setLength(0, input->length(0));
        output->setLength(1, static_cast<int>(outH));
        output->setLength(2, static_cast<int>(outW));
        output->setLength(3, Channel(input));
    } else {
        output->setLength(0, input->length(0));
        output->setLength(1, input->length(1));
        output->setLength(2, static_cast<int>(outH));
        output->setLength(3, static_cast<int>(outW));
    }
    SetLayout(output, LayoutOf(input));
    return true;
}

class QuantizedAvgPoolComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        return QuantizedPoolShape("QuantizedAvgPool", op->param_as_QuantizedAvgPoolParam(), false,
                                  inputs, outputs);
    }
};

class QuantizedMaxPoolComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        return QuantizedPoolShape("QuantizedMaxPool", op->param_as_QuantizedMaxPoolParam(), true,
                                  inputs, outputs);
    }
};

// Turns a batch into rows of outputCount values. The type is set to float and not taken from the
// input, while rank and layout follow the input.
class InnerProductComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const InnerProductParam* param = op->param_as_InnerProductParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("InnerProduct", "no InnerProductParam, input or output");
        }
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        output->buffer().dimensions = input->dimensions();
        output->setLength(0, input->length(0));
        output->setLength(1, param->outputCount());
        output->buffer().type = halide_type_of<float>();
        SetLayout(output, LayoutOf(input));
        return true;
    }
};

// Multiplies the last two axes as matrices and broadcasts the axes before them. Operands may
// differ in rank, but both need at least two dimensions.
class MatMulComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const MatMulParam* param = op->param_as_MatMulParam();
        if (param == nullptr || inputs.size() < 2 || outputs.empty()) {
            return Refuse("MatMul", "no MatMulParam or too few inputs");
        }
        const Tensor* a = inputs[0];
        const Tensor* b = inputs[1];
        const int ra = a->dimensions(), rb = b->dimensions();
        if (ra < 2 || rb < 2) return false;
        Tensor* output = outputs[0];
        output->buffer().type = a->getType();
        int rows = a->length(ra - 2), inner = a->length(ra - 1);
        // Swapping the two numbers stands for the transposition; no data is touched. A 2x3 first
        // operand with a 4x3 second one and transposeB set gives rows 2, inner 3 and 3, cols 4, so
        // the result is 2x4.
        if (param->transposeA()) std::swap(rows, inner);
        int innerB = b->length(rb - 2), cols = b->length(rb - 1);
        if (param->transposeB()) std::swap(innerB, cols);
        if (innerB != inner) return false;
        // The operand of higher rank supplies the leading axes, and a tie goes to the first. The
        // shorter one is aligned at the right, d being the number of axes it lacks.
        const Tensor* large = ra >= rb ? a : b;
        const Tensor* small = ra >= rb ? b : a;
        const int n = large->dimensions();
        const int d = n - small->dimensions();
        output->buffer().dimensions = n;
        for (int i = 0; i < n - 2; ++i) output->setLength(i, large->length(i));
        // With shapes [5,1,2,3] and [4,3,6], d is 1: the output starts as 5, 1 from the larger
        // operand, then its axis 1 meets the 4 and becomes 4. Together with rows and columns the
        // result is [5,4,2,6].
        for (int k = 0; k < small->dimensions() - 2; ++k) {
            const int l = output->length(d + k), s = small->length(k);
            if (l != s && l != 1 && s != 1) {
                TARN_PRINT("Don't support broadcast for MatMulOp, i0=%d, i1=%d\n", l, s);
                return false;
            }
            // Equal extents stay; an extent of 1 takes the other, also an empty one.
            output->setLength(d + k, l == 1 ? s : l);
        }
        // The matrix axes come from the possibly swapped values and not from the larger operand,
        // which may be either input. The loops above stop short of these two axes.
        output->setLength(n - 2, rows);
        output->setLength(n - 1, cols);
        SetLayout(output, LayoutOf(a));
        return true;
    }

    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        const MatMulParam* param = op->param_as_MatMulParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) return 0.0f;
        // The estimate reads axes 0 and 1, which for plain matrices are the rows and columns. A
        // 2x3 by 3x4 product costs 2 * 4 * 3 = 24 multiplications, or 0.000024 in the millions
        // used here.
        const int inner = param->transposeA() ? inputs[0]->length(0) : inputs[0]->length(1);
        return static_cast<float>(outputs[0]->length(0)) *
               static_cast<float>(outputs[0]->length(1)) * (static_cast<float>(inner) * 0.000001f);
    }
};

// Takes the leading axes from the first operand as they are, with no broadcasting and no
// comparison against those of the second. Just the last two axes are computed.
class BatchMatMulComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const BatchMatMulParam* param = op->param_as_BatchMatMulParam();
        if (param == nullptr || inputs.size() < 2 || outputs.empty()) {
            return Refuse("BatchMatMul", "no BatchMatMulParam or too few inputs");
        }
        const Tensor* x = inputs[0];
        const Tensor* y = inputs[1];
        // Index of the last axis, so c - 1 and c are the matrix axes. Requiring at least 1 keeps c
        // - 1 from going negative.
        const int c = x->dimensions() - 1;
        if (c < 1 || y->dimensions() < x->dimensions()) {
            return Refuse("BatchMatMul", "operands of unequal or too few dimensions");
        }
        Tensor* output = outputs[0];
        // The copy brings rank and leading extents; the last two are then overwritten. For [8,2,3]
        // and [8,3,4] it yields [8,2,3] and ends as [8,2,4].
        TensorUtils::copyShape(x, output, true);
        output->buffer().type = x->getType();
        const int rows = param->transposeA() ? x->length(c) : x->length(c - 1);
        const int inner = param->transposeA() ? x->length(c - 1) : x->length(c);
        output->setLength(c - 1, rows);
        if (param->transposeB()) {
            output->setLength(c, y->length(c - 1));
            // The comparison of the inner extents is the return value itself, so on a mismatch the
            // method returns false with the output shape already written.
            return inner == y->length(c);
        }
        output->setLength(c, y->length(c));
        return y->length(c - 1) == inner;
    }
};

// Serves two forms of the op, told apart by the number of outputs: one output shaped after the
// input, or a sequence with two state tensors.
class LSTMComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const LSTMParam* param = op->param_as_LSTMParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("LSTM", "no LSTMParam, input or output");
        }
        const Tensor* input = inputs[0];
        const int units = param->outputCount();
        if (outputs.size() == 1) {
            Tensor* output = outputs[0];
            // The copy supplies the first two extents. Rank 4 is then forced, with axis 2 set to 1
            // and the unit count on the last axis.
            TensorUtils::copyShape(input, output, false);
            output->buffer().dimensions = 4;
            output->setLength(2, 1);
            output->setLength(3, units);
            output->buffer().type = halide_type_of<float>();
            SetLayout(output, LayoutOf(input));
            return true;
        }
        if (outputs.size() < 3 || inputs.size() < 2) {
            return Refuse("LSTM", "two outputs, or one input for three");
        }
        // With an input of [10,2,16], a second input of length 1 on axis 0 and 32 units, the
        // outputs are [10,1,2,32], [1,2,32] and [1,2,32]. The two states lack the leading axis of
        // the sequence. Outputs after the third are left alone.
        SetExtents(outputs[0], {input->length(0), inputs[1]->length(0), input->length(1), units});
        SetExtents(outputs[1], {inputs[1]->length(0), input->length(1), units});
        SetExtents(outputs[2], {inputs[1]->length(0), input->length(1), units});
        for (int i = 0; i < 3; ++i) SetLayout(outputs[i], LayoutOf(input));
        return true;
    }
};

class LSTMBlockCellComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2) return Refuse("LSTMBlockCell", "too few inputs");
        // The outputs share the shape of the second input, however many there are. An empty output
        // list is accepted and does nothing.
        for (Tensor* output : outputs) TensorUtils::copyShape(inputs[1], output, false);
        return true;
    }
};

// Produces a four-dimensional result: steps, directions, the input's axis 1, and units.
class GRUComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const RNNSequenceGRUParam* param = op->param_as_RNNSequenceGRUParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("RNNSequenceGRU", "no RNNSequenceGRUParam, input or output");
        }
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        SetLayout(output, LayoutOf(input));
        // A table that ends before this field gets a single step and a single direction, and its
        // keepAllOutputs is not consulted.
        if (TableEndsBefore(param, RNNSequenceGRUParam::VT_ISBIDIRECTIONALRNN)) {
            TensorUtils::setShape(output, {1, 1, input->length(1), param->numUnits()});
        } else {
            // For an input of [10,2,16] and 32 units, keeping the outputs of both directions gives
            // [10,2,2,32]; without keepAllOutputs the first axis drops to 1.
            TensorUtils::setShape(
                output, {param->keepAllOutputs() ? input->length(0) : 1,
                         param->isBidirectionalRNN() ? 2 : 1, input->length(1), param->numUnits()});
        }
        output->buffer().type = input->getType();
        return true;
    }
};

// Finds the target size in one of three places: a second input with one entry per input axis, the
// table when there is a single input, or a second input holding height and width. The rest of the
// shape is copied from the input first.
class InterpComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.empty() || outputs.empty()) return Refuse("Interp", "no input or output");
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        TensorUtils::copyShape(input, output, true);
        output->buffer().type = input->getType();
        const int w = Width(input), h = Height(input);
        int outW = 0, outH = 0;
        // A size list as long as the input's rank describes the full shape. Its entries from axis
        // 2 on are used, the first two are ignored, and the method returns without the checks
        // further down.
        if (inputs.size() == 2 && inputs[1]->length(0) == input->dimensions()) {
            std::vector<int> sizes;
            if (!ReadInts(inputs[1], input->dimensions(), &sizes)) {
                return Refuse("Interp", "size input without values");
            }
            for (int i = 2; i < input->dimensions(); ++i) output->setLength(i, sizes[i]);
            return true;
        }
        if (inputs.size() == 1) {
            const InterpParam* param = op->param_as_InterpParam();
            if (param == nullptr) return Refuse("Interp", "no InterpParam");
            // Fixed sizes win over scales, but only when both are nonzero. A single one is not
            // enough and sends the table to the scales.
            if (param->outputWidth() != 0 && param->outputHeight() != 0) {
                outW = param->outputWidth();
                outH = param->outputHeight();
            } else {
                // Presence is tested instead of the value, since the accessor would return a
                // default for a scale that was not stored. At least one scale must be there.
                const bool widthScale =
                    flatbuffers::IsFieldPresent(param, InterpParam::VT_WIDTHSCALE);
                const bool heightScale =
                    flatbuffers::IsFieldPresent(param, InterpParam::VT_HEIGHTSCALE);
                if (!widthScale && !heightScale) return false;
                const float scaledW = w * param->widthScale(), scaledH = h * param->heightScale();
                // Casting a float outside the int range is undefined, so it is tested first. The
                // negated form also catches NaN, for which every comparison is false. INT32_MAX
                // becomes 2^31 as a float, so the strict less-than admits just values that fit.
                if (!(std::fabs(scaledW) < INT32_MAX && std::fabs(scaledH) < INT32_MAX)) {
                    return Refuse("Interp", "scaled extent out of range");
                }
                // The fraction is dropped: width 7 with scale 1.5 is 10.5 and becomes 10.
                outW = widthScale ? static_cast<int>(scaledW) : 0;
                outH = heightScale ? static_cast<int>(scaledH) : 0;
            }
        } else {
            const Tensor* size = inputs[1];
            if (size->length(0) != 2) {
                TARN_PRINT("Tensorflow's interp's shape should be length two\n");
                return false;
            }
            // Sizes may also come as floats, which are read straight from host memory and need
            // their own null, length and range checks. In both forms the height comes first.
            if (size->getType().code == halide_type_float) {
                if (size->host<float>() == nullptr || size->elementSize() < 2) {
                    return Refuse("Interp", "size input without values");
                }
                const float fh = size->host<float>()[0], fw = size->host<float>()[1];
                if (!(std::fabs(fh) < INT32_MAX && std::fabs(fw) < INT32_MAX)) {
                    return Refuse("Interp", "size out of range");
                }
                outH = static_cast<int>(fh);
                outW = static_cast<int>(fw);
            } else {
                std::vector<int> sizes;
                if (!ReadInts(size, 2, &sizes))
                    return Refuse("Interp", "size input without values");
                outH = sizes[0];
                outW = sizes[1];
            }
        }
        if (outW == 0 && outH == 0) return false;
        if (outW < 0 || outH < 0) return Refuse("Interp", "negative extent");
        if (Nhwc(input)) {
            output->setLength(1, outH);
            output->setLength(2, outW);
        } else {
            output->setLength(2, outH);
            output->setLength(3, outW);
        }
        return true;
    }

    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        const InterpParam* param = op->param_as_InterpParam();
        if (param == nullptr || outputs.empty()) return 0.0f;
        // Relative cost per output element, indexed by the resize type. The range test below keeps
        // the index inside the table and leaves entry 0 unused.
        static const float kPerElement[] = {0.0f, 1.0f, 4.0f, 16.0f};
        const int type = param->resizeType();
        if (type < 1 || type > 3) return 0.0f;
        return static_cast<float>(outputs[0]->elementSize()) * kPerElement[type] / 1024.0f /
               1024.0f;
    }
};

// The grid decides the output's spatial size and the input its batch and channels. An input of
// [1,3,32,32] with a grid of [1,16,8,2] gives [1,3,16,8].
class GridSampleComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 2 || outputs.empty()) return Refuse("GridSample", "too few inputs");
        const Tensor* input = inputs[0];
        const Tensor* grid = inputs[1];
        Tensor* output = outputs[0];
        output->buffer().dimensions = grid->dimensions();
        output->setLength(0, input->length(0));
        output->setLength(1, input->length(1));
        output->setLength(2, grid->length(1));
        output->setLength(3, grid->length(2));
        TakeTypeAndLayout(output, input);
        return true;
    }

    float onComputeFlops(const Op* op, const Tensors& inputs,
                         const Tensors& outputs) const override {
        const GridSampleParam* param = op->param_as_GridSampleParam();
        if (param == nullptr) return 0.0f;
        // Starts from the general estimate of the base class; mode 0 is counted as four times as
        // expensive as the others.
        const float base = SizeComputer::onComputeFlops(op, inputs, outputs);
        return param->mode() != 0 ? base : base * 4.0f;
    }
};

// Gives one output per entry on axis 0 of the second input, in batch, height, width, channel
// order. With 5 entries, a size of 14 by 14 and an input of [1,38,38,256] the result is
// [5,14,14,256].
class CropAndResizeComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 4 || outputs.empty()) return Refuse("CropAndResize", "too few inputs");
        std::vector<int> size;
        // Height and width are data of the fourth input, not part of its shape, so that content
        // must be available when shapes are computed. A negative value makes SetExtents fail.
        if (!ReadInts(inputs[3], 2, &size)) return Refuse("CropAndResize", "size without values");
        const Tensor* input = inputs[0];
        if (!SetExtents(outputs[0], {inputs[1]->length(0), size[0], size[1], input->length(3)})) {
            return Refuse("CropAndResize", "negative extent");
        }
        TakeTypeAndLayout(outputs[0], input);
        return true;
    }
};

// One output per entry on axis 0 of the second input, with the input's channels from axis 1 and
// the pooled height and width from the table. The result type is float.
class ROIPoolingComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const ROIPoolingParam* param = op->param_as_ROIPoolingParam();
        if (param == nullptr || inputs.size() < 2 || outputs.empty()) {
            return Refuse("ROIPooling", "no ROIPoolingParam or too few inputs");
        }
        const Tensor* input = inputs[0];
        if (!SetExtents(outputs[0], {inputs[1]->length(0), input->length(1), param->pooledHeight(),
                                     param->pooledWidth()})) {
            return Refuse("ROIPooling", "negative extent");
        }
        outputs[0]->buffer().type = halide_type_of<float>();
        SetLayout(outputs[0], LayoutOf(input));
        return true;
    }
};

// Computes how many box values the op emits; the input contributes just its height and width. The
// third axis of the output holds four numbers per box.
class PriorBoxComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const PriorBoxParam* param = op->param_as_PriorBoxParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("PriorBox", "no PriorBoxParam, input or output");
        }
        const Tensor* input = inputs[0];
        const int64_t minCount = param->minSizes() ? param->minSizes()->size() : 0;
        const int64_t maxCount = param->maxSizes() ? param->maxSizes()->size() : 0;
        // The ratio 1 is built in, so listing it in the table adds nothing.
        std::vector<float> ratios = {1.0f};
        if (const auto* aspect = param->aspectRatios()) {
            for (float r : *aspect) {
                // A ratio within 0.000001 of one already held is skipped. Reciprocals added by
                // flip join the list too: with flip and the ratios 2 and 0.5, the first adds 2 and
                // 0.5 and the second is then known. Counting them twice would make the output too
                // long.
                bool known = false;
                for (float have : ratios) {
                    known = known || std::fabs(static_cast<double>(r) - have) < 0.000001;
                }
                if (known) continue;
                ratios.push_back(r);
                if (param->flip()) ratios.push_back(1.0f / r);
            }
        }
        // Each minimum size is paired with each ratio, and a maximum size adds one box. One
        // minimum, one maximum and the ratios 2 and 3 with flip give 1 * 5 + 1 = 6; on a 19x19
        // input the extent is 4 * 19 * 19 * 6 = 8664.
        const int64_t priors = minCount * static_cast<int64_t>(ratios.size()) + maxCount;
        int64_t extent = 4;
        // The factors are multiplied in one at a time so that an excessive product is noticed at
        // the step that causes it. The cast to int below relies on this.
        if (!MultiplyWithin(&extent, Height(input)) || !MultiplyWithin(&extent, Width(input)) ||
            !MultiplyWithin(&extent, priors)) {
            return Refuse("PriorBox", "too many boxes");
        }
        Tensor* output = outputs[0];
        SetExtents(output, {1, 2, static_cast<int>(extent), 1});
        output->buffer().type = halide_type_of<float>();
        SetLayout(output, TARN_DATA_FORMAT_NC4HW4);
        return true;
    }
};

class ProposalComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const ProposalParam* param = op->param_as_ProposalParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            return Refuse("Proposal", "no ProposalParam, input or output");
        }
        // Room for the configured number of rows per batch entry: a batch of 2 with 300 gives 600
        // rows of 5 values. The product is formed in 64 bits and tested before the cast.
        const int64_t rows = int64_t{inputs[0]->length(0)} * param->afterNmsTopN();
        if (rows < 0 || rows > INT32_MAX) return Refuse("Proposal", "rows out of range");
        SetExtents(outputs[0], {static_cast<int>(rows), 5, 1, 1});
        outputs[0]->buffer().type = halide_type_of<float>();
        SetLayout(outputs[0], LayoutOf(inputs[0]));
        // The second output is optional and holds one value per row.
        if (outputs.size() >= 2) SetExtents(outputs[1], {static_cast<int>(rows), 1, 1, 1});
        return true;
    }
};

// The shape depends on the table alone, so the inputs are not looked at: keepTopK rows of 6
// values, in float. A negative keepTopK is refused through SetExtents.
class DetectionOutputComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        const DetectionOutputParam* param = op->param_as_DetectionOutputParam();
        if (param == nullptr || outputs.empty()) return Refuse("DetectionOutput", "no table");
        if (!SetExtents(outputs[0], {1, 1, param->keepTopK(), 6})) {
            return Refuse("DetectionOutput", "negative extent");
        }
        SetLayout(outputs[0], TARN_DATA_FORMAT_NC4HW4);
        outputs[0]->buffer().type = halide_type_of<float>();
        return true;
    }
};

class DetectionPostProcessComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        // This test and the next one print and carry on. The real condition is the check after
        // them, which tolerates a different number of inputs, if there is at least one, and more
        // than four outputs.
        if (inputs.size() != 3) {
            TARN_PRINT("Check failed: %s ==> %s\n", "inputs.size() == 3",
                       "\"DetectionPostProcess should have 3 inputs!\"");
        }
        if (outputs.size() != 4) {
            TARN_PRINT("Check failed: %s ==> %s\n", "outputs.size() == 4",
                       "\"DetectionPostProcess should have 4 outputs!\"");
        }
        const DetectionPostProcessParam* param = op->param_as_DetectionPostProcessParam();
        if (param == nullptr || inputs.empty() || outputs.size() < 4) {
            return Refuse("DetectionPostProcess", "no table, no input or fewer than 4 outputs");
        }
        // For 10 detections with 1 class each, d is 10, and a batch of n gives outputs of
        // [n,10,4], [n,10], [n,10] and [1].
        const int64_t rows = int64_t{param->maxDetections()} * param->maxClassesPerDetection();
        if (rows < 0 || rows > INT32_MAX) return Refuse("DetectionPostProcess", "bad counts");
        const int n = inputs[0]->length(0), d = static_cast<int>(rows);
        SetExtents(outputs[0], {n, d, 4});
        SetExtents(outputs[1], {n, d});
        SetExtents(outputs[2], {n, d});
        SetExtents(outputs[3], {1});
        for (int i = 0; i < 4; ++i) outputs[i]->buffer().type = halide_type_of<float>();
        return true;
    }
};

// The output length is the smaller of the requested maximum and the number of entries on axis 0 of
// the first input: a maximum of 10 with 4 entries gives 4.
class NonMaxSuppressionComputer : public SizeComputer {
  public:
    bool onComputeOutputSize(const Op* op, const Tensors& inputs,
                             const Tensors& outputs) const override {
        if (inputs.size() < 3 || outputs.empty()) {
            return Refuse("NonMaxSuppressionV2", "too few inputs");
        }
        std::vector<int> most;
        // The maximum is the value stored in the third input, so it must be readable while shapes
        // are computed.
        if (!ReadInts(inputs[2], 1, &most)) {
            return Refuse("NonMaxSuppressionV2", "no maximum output size");
        }
        if (!SetExtents(outputs[0], {std::min(most[0], inputs[0]->length(0))})) {
            return Refuse("NonMaxSuppressionV2", "negative extent");
        }
        // The result holds 32-bit integers, whatever the type of the first input.
        outputs[0]->setType(DataType_Int32);
        SetLayout(outputs[0], LayoutOf(inputs[0]));
        return true;
    }
};

}  // namespace

// The factories return a new object by raw pointer and keep no reference to it, so releasing it is
// up to the caller. The computers hold no state from one op to the next.
SizeComputer* makeConvolution() { return new ConvolutionComputer(false); }
// The same class as for convolution, so a change to its shape rule affects both; the flag switches
// the cost estimate.
SizeComputer* makeDilation2D() { return new ConvolutionComputer(true); }
SizeComputer* makeConv2DBackPropFilter() { return new FilterGradientComputer; }
SizeComputer* makeDeconvolution() { return new DeconvolutionComputer; }
SizeComputer* makeConvolution3D() { return new Convolution3DComputer; }
SizeComputer* makePooling() { return new PoolingComputer; }
SizeComputer* makePooling3D() { return new Pooling3DComputer; }
SizeComputer* makeQuantizedAvgPool() { return new QuantizedAvgPoolComputer; }
SizeComputer* makeQuantizedMaxPool() { return new QuantizedMaxPoolComputer; }
SizeComputer* makeInnerProduct() { return new InnerProductComputer; }
SizeComputer* makeMatMul() { return new MatMulComputer; }
SizeComputer* makeBatchMatMul() { return new BatchMatMulComputer; }
SizeComputer* makeLSTM() { return new LSTMComputer; }
SizeComputer* makeLSTMBlockCell() { return new LSTMBlockCellComputer; }
SizeComputer* makeRNNSequenceGRU() { return new GRUComputer; }
SizeComputer* makeInterp() { return new InterpComputer; }
SizeComputer* makeGridSample() { return new GridSampleComputer; }
SizeComputer* makeCropAndResize() { return new CropAndResizeComputer; }
SizeComputer* makeROIPooling() { return new ROIPoolingComputer; }
SizeComputer* makePriorBox() { return new PriorBoxComputer; }
SizeComputer* makeProposal() { return new ProposalComputer; }
SizeComputer* makeDetectionOutput() { return new DetectionOutputComputer; }
SizeComputer* makeDetectionPostProcess() { return new DetectionPostProcessComputer; }
SizeComputer* makeNonMaxSuppressionV2() { return new NonMaxSuppressionComputer; }

}  // namespace ShapeRules
}  // namespace Tarn
