// The quantised depthwise convolution byte for byte against an integer reference: the sum of
// (w - zw)(x - zx) plus bias in 64 bits, requantised by the shared rule; odd sizes, borders,
// strides, dilations and channel counts around 4 and 16, on one and four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/quantized_arith.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using tarn_test::PackedIndex;

// Drives two quantised convolution ops, depthwise and full, through one runner and recomputes each
// channel's output with plain nested loops. RunDepthwise widens a QuantConvCase to a FullCase;
// RunConv builds the backend, op and packed tensors from it, runs them and returns the raw output,
// padding lanes included. The tests draw random weights, bias and input, compare one thread with
// four, then hold the one-thread result against the reference. Cases are filled by position, with
// height before width for image and output sizes but width before height for kernel, stride and
// dilation.
struct QuantConvCase {
    int n, c, h, w, outH, outW, kernelW, kernelH, strideW, strideH, dilationW, dilationH,
        activation;
};

// With these defaults an accumulator unit is worth 0.02 * 0.01 / 0.03, about 1/150 of an output
// code, so a sum of 3000 moves the output by 20 codes, from 100 to 120. Neither input nor filter
// zero point is 128, so both offsets are in play.
struct ConvQuant {
    int32_t inZero = 120, filterZero = 130, outZero = 100;
    float inScale = 0.02f, filterScale = 0.01f, outScale = 0.03f;
};

std::unique_ptr<Tarn::QuantizedParamT> ConvQuantParam(int32_t zero, float scale) {
    auto p = std::make_unique<Tarn::QuantizedParamT>();
    p->zeroPoint = zero;
    p->scale = scale;
    return p;
}

// Adds separate input and output channel counts and a padding mode to the depthwise case. The
// initialisers are positional and all of type int, so a swapped pair still compiles.
struct FullCase {
    int n, ic, oc, h, w, outH, outW, kernelW, kernelH, strideW, strideH, dilationW, dilationH,
        padMode, activation;
};

// Runs a convolution op of `type` on `threads` threads over packed input bytes.
std::vector<uint8_t> RunConv(Tarn::OpType type, const FullCase& k, const ConvQuant& q,
                             const std::vector<uint8_t>& weights, const std::vector<int32_t>& bias,
                             const std::vector<uint8_t>& input, int threads) {
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    info.threadCount = threads;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::CPUBackend> backend(static_cast<Tarn::CPUBackend*>(runtime.onCreate()));
    // Weights and bias travel inside the op as flat arrays; only the image is a tensor. Their
    // lengths are passed on unchecked, which lets a test hand in a wrong one.
    Tarn::QuantizedConvParamT param;
    param.bias = bias;
    param.weight = weights;
    param.activationType = static_cast<Tarn::FusedActivation>(k.activation);
    param.common = std::make_unique<Tarn::Convolution2DCommonT>();
    param.common->kernelX = k.kernelW;
    param.common->kernelY = k.kernelH;
    param.common->strideX = k.strideW;
    param.common->strideY = k.strideH;
    param.common->dilateX = k.dilationW;
    param.common->dilateY = k.dilationH;
    param.common->padMode = static_cast<Tarn::PadMode>(k.padMode);
    param.common->outputCount = k.oc;
    param.filterQuantizedParam = ConvQuantParam(q.filterZero, q.filterScale);
    param.inputQuantizedParam = ConvQuantParam(q.inZero, q.inScale);
    param.outputQuantizedParam = ConvQuantParam(q.outZero, q.outScale);
    tarn_test::PackedOp op(tarn_test::MakeOp(type, std::move(param)));
    // Dimensions are given as batch, channels, height, width, but the packed layout stores
    // channels in groups of four. Input must already be in that form: 3 channels of 7 x 9 take 252
    // bytes, not 189.
    std::unique_ptr<Tensor> x(
        Tensor::create<uint8_t>({k.n, k.ic, k.h, k.w}, nullptr, Tensor::CAFFE_C4));
    std::unique_ptr<Tensor> y(
        Tensor::create<uint8_t>({k.n, k.oc, k.outH, k.outW}, nullptr, Tensor::CAFFE_C4));
    std::copy(input.begin(), input.end(), x->host<uint8_t>());
    // Gives the output a known content first, so a byte the op fails to write shows up as 7
    // instead of whatever the memory held.
    std::fill(y->host<uint8_t>(), y->host<uint8_t>() + y->size(), uint8_t{7});
    std::unique_ptr<Tarn::Execution> execution(backend->onCreate({x.get()}, {y.get()}, op.get()));
    if (execution == nullptr) return {};
    EXPECT_EQ(execution->onResize({x.get()}, {y.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(execution->onExecute({x.get()}, {y.get()}), Tarn::ERROR_NONE);
    // Copies the whole packed buffer, not just the real channels, because the tests also inspect
    // the lanes past the channel count.
    return std::vector<uint8_t>(y->host<uint8_t>(), y->host<uint8_t>() + y->size());
}

std::vector<uint8_t> RunFull(const FullCase& k, const ConvQuant& q,
                             const std::vector<uint8_t>& weights, const std::vector<int32_t>& bias,
                             const std::vector<uint8_t>& input, int threads) {
    return RunConv(Tarn::OpType_TfQuantizedConv2D, k, q, weights, bias, input, threads);
}

// A depthwise op has one filter per channel, so the channel count fills both the input and output
// slots. The padding mode is fixed at 0.
std::vector<uint8_t> RunDepthwise(const QuantConvCase& k, const ConvQuant& q,
                                  const std::vector<uint8_t>& weights,
                                  const std::vector<int32_t>& bias,
                                  const std::vector<uint8_t>& input, int threads) {
    const FullCase full{k.n,       k.c,         k.c,         k.h,       k.w,
                        k.outH,    k.outW,      k.kernelW,   k.kernelH, k.strideW,
                        k.strideH, k.dilationW, k.dilationH, 0,         k.activation};
    return RunConv(Tarn::OpType_QuantizedDepthwiseConv2D, full, q, weights, bias, input, threads);
}

TEST(QuantizedDepthwiseConv, MatchesTheIntegerReference) {
    const QuantConvCase cases[] = {
        {1, 4, 7, 9, 7, 9, 3, 3, 1, 1, 1, 1, 0},  {2, 3, 5, 5, 5, 5, 3, 3, 1, 1, 1, 1, 1},
        {1, 5, 9, 8, 5, 4, 3, 3, 2, 2, 1, 1, 3},  {1, 16, 6, 7, 6, 7, 3, 3, 1, 1, 2, 2, 0},
        {1, 17, 8, 5, 4, 3, 5, 3, 2, 2, 1, 1, 2}, {1, 15, 4, 4, 2, 2, 3, 3, 1, 1, 1, 1, 0},
        {1, 4, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 0},  {1, 8, 11, 6, 11, 6, 5, 1, 1, 1, 1, 2, 1},
    };
    const ConvQuant q;
    std::mt19937 rng(62);
    // Bias stays within about 20 output codes either way at the default scales, enough to matter
    // without forcing results to the clamp by itself.
    std::uniform_int_distribution<int> code(0, 255), biasValue(-3000, 3000);
    for (const QuantConvCase& k : cases) {
        std::vector<uint8_t> weights(k.kernelW * k.kernelH * k.c);
        for (uint8_t& v : weights) v = static_cast<uint8_t>(code(rng));
        std::vector<int32_t> bias(k.c);
        for (int32_t& v : bias) v = biasValue(rng);
        const int quads = (k.c + 3) / 4;
        std::vector<uint8_t> input(static_cast<std::size_t>(k.n) * quads * k.h * k.w * 4);
        // The fill covers the spare lanes of the last group too, so their content is arbitrary and
        // must not leak into any checked output.
        for (uint8_t& v : input) v = static_cast<uint8_t>(code(rng));
        const std::vector<uint8_t> one = RunDepthwise(k, q, weights, bias, input, 1);
        // Comes before the thread comparison, as two refusals would compare equal.
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(RunDepthwise(k, q, weights, bias, input, 4), one);

        // The two scales are multiplied in float and only then widened and divided. Multiplying in
        // double could change the last bits of the multiplier, and this comparison allows no
        // tolerance.
        const Tarn::QuantizedMultiplier m =
            Tarn::quantizeMultiplier(static_cast<double>(q.inScale * q.filterScale) / q.outScale);
        const Tarn::QuantizedActivationRange range =
            Tarn::quantizedActivationRange(k.activation, q.outZero, q.outScale);
        // Half the overhang goes to the top and left, rounded down, and the rest falls to the
        // other side. For 9 x 8 into 5 x 4 with a 3 x 3 kernel and stride 2, that is (8 + 3 - 9) /
        // 2 = 1 row on top and (6 + 3 - 8) / 2 = 0 columns on the left. Dilation does not enter:
        // the kernel counts as 3 even when its taps span 5.
        const int padTop = std::max(((k.outH - 1) * k.strideH + k.kernelH - k.h) / 2, 0);
        const int padLeft = std::max(((k.outW - 1) * k.strideW + k.kernelW - k.w) / 2, 0);
        for (int b = 0; b < k.n; ++b)
            for (int ch = 0; ch < k.c; ++ch)
                for (int oy = 0; oy < k.outH; ++oy)
                    for (int ox = 0; ox < k.outW; ++ox) {
                        // Kept in 64 bits while summing. The narrowing below loses nothing here:
                        // at most 15 taps of at most 130 * 135 each, plus 3000, stay under 270000.
                        int64_t acc = bias[ch];
                        for (int ky = 0; ky < k.kernelH; ++ky)
                            for (int kx = 0; kx < k.kernelW; ++kx) {
                                const int iy = oy * k.strideH - padTop + ky * k.dilationH;
                                const int ix = ox * k.strideW - padLeft + kx * k.dilationW;
                                // Skipping a tap outside the image equals padding with the input
                                // zero point, whose offset is 0. Padding with code 0 would instead
                                // add -120 times the weight's offset.
                                if (iy < 0 || iy >= k.h || ix < 0 || ix >= k.w) continue;
                                // Weights are stored row by row with the channel varying fastest,
                                // unlike the image, which is grouped by four channels.
                                const int w =
                                    weights[(ky * k.kernelW + kx) * k.c + ch] - q.filterZero;
                                acc +=
                                    int64_t{w} *
                                    (input[PackedIndex(b, ch, iy, ix, k.c, k.h, k.w)] - q.inZero);
                            }
                        // The exponent is split by sign into two non-negative arguments, of which
                        // at least one is 0: an exponent of -7 passes 0 and 7.
                        const int32_t v =
                            Tarn::requantize(static_cast<int32_t>(acc), m.multiplier,
                                             std::max(m.exponent, 0), std::max(-m.exponent, 0)) +
                            q.outZero;
                        // The limits are output codes, so clamping comes after the zero point has
                        // been added.
                        const int want = std::min(std::max(v, range.actMin), range.actMax);
                        ASSERT_EQ(one[PackedIndex(b, ch, oy, ox, k.c, k.outH, k.outW)], want)
                            << k.c << " ch " << ch << " at " << oy << "," << ox;
                    }
        // Lanes beyond the channel count carry zero weights and bias: the zero point, clamped.
        for (int ch = k.c; ch < quads * 4; ++ch) {
            // With 5 channels there are two groups of four, so lanes 5 to 7 are looked at, here at
            // the first pixel of the first batch.
            EXPECT_EQ(one[PackedIndex(0, ch, 0, 0, k.c, k.outH, k.outW)],
                      std::min(std::max(q.outZero, range.actMin), range.actMax));
        }
    }
}

// Zero points of 128 make both offsets zero; otherwise they fold into bias and corrections.
TEST(TfQuantizedConv, MatchesTheIntegerReference) {
    const FullCase cases[] = {
        // n ic oc h w oh ow kw kh sw sh dw dh mode act
        {1, 3, 5, 7, 9, 7, 9, 3, 3, 1, 1, 1, 1, 0, 0},    // odd pixel count, borders
        {2, 4, 4, 5, 5, 5, 5, 3, 3, 1, 1, 1, 1, 1, 1},    // two batches, ReLU
        {1, 5, 17, 9, 8, 5, 4, 3, 3, 2, 2, 1, 1, 0, 3},   // strides, ReLU6
        {1, 16, 15, 6, 7, 6, 7, 3, 3, 1, 1, 2, 2, 0, 0},  // dilations
        {1, 17, 3, 8, 5, 4, 3, 5, 3, 2, 2, 1, 1, 0, 2},   // 5 x 3 kernel, ReLU1
        {1, 16, 8, 4, 5, 4, 5, 1, 1, 1, 1, 1, 1, 0, 0},   // pointwise path
        {1, 32, 4, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 0, 1},   // pointwise, odd pixels
        {1, 8, 6, 4, 4, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0},    // 1 x 1 with negative padding
        {1, 6, 4, 6, 6, 2, 2, 3, 3, 1, 1, 1, 1, 0, 0},    // output smaller than the sweep
        {1, 4, 4, 6, 6, 3, 3, 3, 3, 2, 2, 1, 1, 1, 0},    // padding rounded up (l = 1)
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0},    // a single pixel and channel
    };
    // The two sets differ only in the input and filter zero points, so a failure in just one of
    // them points at the offset handling.
    ConvQuant offsets;
    ConvQuant centred;
    centred.inZero = 128;
    centred.filterZero = 128;
    std::mt19937 rng(96);
    std::uniform_int_distribution<int> code(0, 255), biasValue(-3000, 3000);
    for (const ConvQuant& q : {offsets, centred}) {
        for (const FullCase& k : cases) {
            // The order is kernel row, kernel column, input channel, output channel, the last
            // varying fastest. With 3 inputs and 5 outputs, the second column's input 2 for output
            // 4 is at (1 * 3 + 2) * 5 + 4 = 29.
            std::vector<uint8_t> weights(k.kernelW * k.kernelH * k.ic * k.oc);
            for (uint8_t& v : weights) v = static_cast<uint8_t>(code(rng));
            weights[0] = 0;  // stored as the code above it
            std::vector<int32_t> bias(k.oc);
            for (int32_t& v : bias) v = biasValue(rng);
            const int inQuads = (k.ic + 3) / 4, outQuads = (k.oc + 3) / 4;
            std::vector<uint8_t> input(static_cast<std::size_t>(k.n) * inQuads * k.h * k.w * 4);
            // Spare input lanes get random bytes as well. The reference sums only the real input
            // channels, so an op that lets a spare lane count will differ.
            for (uint8_t& v : input) v = static_cast<uint8_t>(code(rng));
            const std::vector<uint8_t> one = RunFull(k, q, weights, bias, input, 1);
            ASSERT_FALSE(one.empty());
            EXPECT_EQ(RunFull(k, q, weights, bias, input, 4), one);

            const Tarn::QuantizedMultiplier m = Tarn::quantizeMultiplier(
                static_cast<double>(q.inScale * q.filterScale) / q.outScale);
            const Tarn::QuantizedActivationRange range =
                Tarn::quantizedActivationRange(k.activation, q.outZero, q.outScale);
            // Overhang of the kernel sweep over the image, horizontal here and vertical in mm. It
            // is not clamped at 0: a 1 x 1 kernel taking 4 x 4 to 2 x 2 gives 1 + 1 - 4 = -2, so
            // the padding is -1 and output (0, 0) reads input (1, 1).
            const int l = (k.outW - 1) * k.strideW + k.kernelW - k.w;
            const int mm = (k.outH - 1) * k.strideH + k.kernelH - k.h;
            // Mode 1 puts the odd pixel on the top and left, mode 0 on the far side. For 6 pixels
            // into 3 with kernel 3 and stride 2 the overhang is 1, which gives a padding of 1 in
            // mode 1 and 0 in mode 0.
            const int padLeft = k.padMode == 1 ? (l + 1) / 2 : l / 2;
            const int padTop = k.padMode == 1 ? (mm + 1) / 2 : mm / 2;
            for (int b = 0; b < k.n; ++b)
                for (int o = 0; o < k.oc; ++o)
                    for (int oy = 0; oy < k.outH; ++oy)
                        for (int ox = 0; ox < k.outW; ++ox) {
                            // The largest case sums 5 * 3 * 17 = 255 products of at most 129 *
                            // 135, under 4.5 million, so the cast to 32 bits below keeps the
                            // value.
                            int64_t acc = bias[o];
                            for (int ky = 0; ky < k.kernelH; ++ky)
                                for (int kx = 0; kx < k.kernelW; ++kx) {
                                    const int iy = oy * k.strideH - padTop + ky * k.dilationH;
                                    const int ix = ox * k.strideW - padLeft + kx * k.dilationW;
                                    if (iy < 0 || iy >= k.h || ix < 0 || ix >= k.w) continue;
                                    for (int i = 0; i < k.ic; ++i) {
                                        // A weight code of 0 counts as 1, so with a filter zero
                                        // point of 128 the offsets run from -127 to 127 and never
                                        // reach -128. The zero set in weights[0] makes sure that
                                        // this rule is exercised in each case; without the max,
                                        // output channel 0 would be off by one input offset
                                        // wherever that tap lies inside the image.
                                        const int stored = std::max<int>(
                                            weights[((ky * k.kernelW + kx) * k.ic + i) * k.oc + o],
                                            1);
                                        const int x =
                                            input[PackedIndex(b, i, iy, ix, k.ic, k.h, k.w)];
                                        acc += int64_t{stored - q.filterZero} * (x - q.inZero);
                                    }
                                }
                            const int32_t v =
                                Tarn::requantize(static_cast<int32_t>(acc), m.multiplier,
                                                 std::max(m.exponent, 0),
                                                 std::max(-m.exponent, 0)) +
                                q.outZero;
                            const int want = std::min(std::max(v, range.actMin), range.actMax);
                            // No tolerance, and a mismatch ends the whole test at once, so the
                            // message names the first wrong channel and position.
                            ASSERT_EQ(one[PackedIndex(b, o, oy, ox, k.oc, k.outH, k.outW)], want)
                                << k.ic << "->" << k.oc << " ch " << o << " at " << oy << "," << ox;
                        }
            // Lanes beyond the output channels get zero bias: the zero point, clamped.
            for (int o = k.oc; o < outQuads * 4; ++o) {
                // Walks each pixel of the last batch, splitting px into row and column by the
                // output width. When the output channels are a multiple of four the outer loop has
                // nothing to check.
                for (int px = 0; px < k.outH * k.outW; ++px) {
                    ASSERT_EQ(one[PackedIndex(k.n - 1, o, px / k.outW, px % k.outW, k.oc, k.outH,
                                              k.outW)],
                              std::min(std::max(q.outZero, range.actMin), range.actMax));
                }
            }
        }
    }
}

TEST(TfQuantizedConv, RefusesMalformedWeights) {
    // The rest of the op is consistent, with two bias values for two outputs and 36 input bytes
    // for one group of 3 x 3 pixels, so the refusal can only come from the weights.
    const FullCase k{1, 3, 2, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 0, 0};
    const ConvQuant q;
    // One byte short of a whole input channel.
    const std::vector<uint8_t> weights(3 * 3 * 3 * 2 - 1, 128);
    // The full size would be 3 * 3 * 3 * 2 = 54 and 53 are given. The empty result shows that the
    // op was turned down at creation, before any weight could be read past the end during a run.
    EXPECT_TRUE(RunFull(k, q, weights, {0, 0}, std::vector<uint8_t>(36, 1), 1).empty());
}

}  // namespace
