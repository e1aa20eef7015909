/*
 * Runs int8 convolutions of stride and dilation 1 by Winograd's minimal filtering: 2x2 outputs per
 * tile for 3x3 kernels, two outputs per tile for one-dimensional ones. chooseConvInt8Algorithm
 * picks the kind, and makeConvInt8Winograd builds it or returns null so that the caller keeps its
 * general convolution. Constructors unpack and transform the weights, and onResize settles
 * threads, border handling and scratch. For each batch, onExecute repacks the input into blocks of
 * eight channels, then workers transform tiles, multiply point by point, transform back, add the
 * bias and store bytes, with relu as a last pass.
 */
#include "tarn/backend/cpu/cpu_conv_int8_winograd.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/compute/int8_convert.h"
#include "tarn/backend/cpu/compute/int8_gemm.h"
#include "tarn/backend/cpu/compute/winograd_int8_helpers.h"
#include "tarn/backend/cpu/compute/winograd_transforms.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

using WinogradHelper::FractionsInA;
using WinogradHelper::L2K3;

namespace {

constexpr int kBlock = 32;  // one weight block: four output channels of eight input channels

bool FitsByte(int v) { return v >= -128 && v <= 127; }

// The four points of G g for the integer G.
void WeightPoints(int g0, int g1, int g2, int* w) {
    // The two middle rows are twice the usual fractional ones, which keeps the points integers, so
    // the destination transform has to halve them. Taps 1, 2, 3 give 1, 6, 2, 3. Inputs 1, 2, 3, 4
    // transform to -2, 5, 1, 2, the products are -2, 30, 2, 6, and the outputs are -2 + (30 + 2) /
    // 2 = 14 and (30 - 2) / 2 + 6 = 20, the same as the direct sums.
    w[0] = g0;
    w[1] = g0 + g1 + g2;
    w[2] = g0 - g1 + g2;
    w[3] = g2;
}

// B^T d B of one 4x4 tile of eight-byte units (columns 8 bytes apart, rows `rowStep` apart), in
// wrapping byte arithmetic like the scalar transform; point 4u + v goes to dst + (4u + v) *
// dstStep.
void SourceTile(const int8_t* src, std::size_t rowStep, int8_t* dst, std::size_t dstStep) {
    // First pass along each row, second pass down the columns, eight channels at a time. Each pass
    // can double the magnitude: inputs of -32 to 31 reach at most -128 to 126 after both, which
    // still fits a byte, while one more input bit would wrap. This is why the 2-D path is chosen
    // for at most 6 bits.
    __m128i rows[4][4];
    for (int y = 0; y < 4; ++y) {
        const int8_t* s = src + y * rowStep;
        const __m128i s0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        const __m128i s1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8));
        const __m128i s2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i s3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 24));
        rows[y][0] = _mm_sub_epi8(s0, s2);
        rows[y][1] = _mm_add_epi8(s1, s2);
        rows[y][2] = _mm_sub_epi8(s2, s1);
        rows[y][3] = _mm_sub_epi8(s3, s1);
    }
    for (int v = 0; v < 4; ++v) {
        // u counts the vertical points and v the horizontal ones, so the two passes together fill
        // points 0 to 15 in the order that the transformed weights must follow.
        const __m128i d[4] = {
            _mm_sub_epi8(rows[0][v], rows[2][v]), _mm_add_epi8(rows[1][v], rows[2][v]),
            _mm_sub_epi8(rows[2][v], rows[1][v]), _mm_sub_epi8(rows[3][v], rows[1][v])};
        for (int u = 0; u < 4; ++u) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (4 * u + v) * dstStep), d[u]);
        }
    }
}

// B^T d of four eight-byte units side by side, in wrapping byte arithmetic.
void SourceStrip(const int8_t* src, int8_t* dst, std::size_t dstStep) {
    // One pass doubles the magnitude once, so inputs of -64 to 63 stay within -128 to 126. The 1-D
    // path can therefore take 7 bits where the 2-D one takes 6.
    const __m128i s0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    const __m128i s1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8));
    const __m128i s2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i s3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 24));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_sub_epi8(s0, s2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStep), _mm_add_epi8(s1, s2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * dstStep), _mm_sub_epi8(s2, s1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * dstStep), _mm_sub_epi8(s3, s1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared parts

ConvInt8WinogradBase::ConvInt8WinogradBase(Backend* backend, const Convolution2D* conv, int taps,
                                           float inputScale, float outputScale)
    : CPUConvolutionBase(conv->common(), backend), mTaps(taps) {
    // Prepares what both kinds need: requantisation tables, block counts and the plain weight
    // layout. mValid is set as the last step, so an early return leaves an object whose valid()
    // tells the factory to discard it.
    const Convolution2DCommon* common = conv->common();
    const Int8ScaleParam* int8 = conv->int8Weights();
    if (common == nullptr || int8 == nullptr || taps <= 0) return;
    mOc = common->outputCount();
    mIc = common->inputCount();
    if (mOc <= 0 || mIc <= 0) return;
    // A bit count below 1 would give an empty clamp range.
    mNbits = std::min(8, std::max(1, int8->bits()));
    // Outputs go in quads and inputs in blocks of eight, both rounded up: 6 outputs and 20 inputs
    // give 2 quads and 3 blocks.
    mOc4 = (mOc + 3) / 4;
    mIc8 = (mIc + 7) / 8;
    if (!mBias.acquire(backend, int64_t{mOc4} * 4, halide_type_of<int32_t>()) ||
        !mScale.acquire(backend, int64_t{mOc4} * 4, halide_type_of<float>())) {
        return;
    }
    // This holder is local and may own the decoded weights, so they have to be copied into mPlain
    // before the constructor returns.
    std::shared_ptr<ConvolutionCommon::Int8Common> holder;
    const int8_t* weights = nullptr;
    if (!ConvolutionCommon::getConvInt8Parameters(conv, holder, weights, mScale.data<float>(),
                                                  mBias.data<int32_t>(), inputScale, outputScale,
                                                  int8->zeroPoint(), int8->int8A())) {
        return;
    }
    // The reader accepts fewer weights for a convolution shaped like a depthwise one; these
    // executors read them all.
    const size_t present = holder != nullptr           ? holder->quantWeight.size()
                           : int8->weight() != nullptr ? int8->weight()->size()
                                                       : 0;
    const size_t needed = static_cast<size_t>(mOc) * mIc * taps;
    if (weights == nullptr || present < needed) return;
    if (!mPlain.acquire(backend, int64_t{mOc4} * mIc8 * taps * kBlock, halide_type_of<int8_t>())) {
        return;
    }
    int8_t* plain = mPlain.data<int8_t>();
    for (int o = 0; o < mOc; ++o) {
        for (int i = 0; i < mIc; ++i) {
            for (int k = 0; k < taps; ++k) {
                // Layout [output quad][input block][tap][4 outputs x 8 inputs]. With one input
                // block and 9 taps, output 5, input 3, tap 2 lands at (1 * 9 + 2) * 32 + 8 + 3 =
                // 363.
                plain[((static_cast<size_t>(o / 4) * mIc8 + i / 8) * taps + k) * kBlock +
                      8 * (o % 4) + i % 8] = weights[(static_cast<size_t>(o) * mIc + i) * taps + k];
            }
        }
    }
    mRelu = common->relu() || common->relu6();
    mValid = true;
}

int ConvInt8WinogradBase::threads() const {
    return std::max(1, static_cast<CPUBackend*>(backend())->runtime()->threadCount());
}

int ConvInt8WinogradBase::workIndex() const {
    return static_cast<CPUBackend*>(backend())->runtime()->workIndex();
}

// Besides checking, this sets mThreads, so onResize has to call it before it sizes scratch by the
// thread count.
bool ConvInt8WinogradBase::checkShapes(const Tensor* input, const Tensor* output) {
    if (!mValid || input->dimensions() != 4 || output->dimensions() != 4 ||
        input->describe()->layout != TARN_DATA_FORMAT_NC4HW4 ||
        output->describe()->layout != TARN_DATA_FORMAT_NC4HW4) {
        return false;
    }
    // Every channel quad the weights have is read, and every output quad is written.
    if ((input->length(1) + 3) / 4 < (mIc + 3) / 4 || (output->length(1) + 3) / 4 < mOc4 ||
        output->length(0) < input->length(0)) {
        return false;
    }
    mThreads = threads();
    return true;
}

// Fills the shared eight-channel copy of one batch and sets mH and mW, which the tile code uses
// for bounds and addressing. It must finish before workers start, since they all read the same
// buffer. With transpose, rows and columns trade places, so a vertical kernel can be run as a
// horizontal one.
void ConvInt8WinogradBase::packInput(const Tensor* input, int batch, bool transpose) {
    const int ih = input->length(2), iw = input->length(3);
    const size_t area = static_cast<size_t>(ih) * iw;
    const int quads = (mIc + 3) / 4;
    // Batches are spaced by the tensor's own channel count, which may be larger than the mIc
    // channels read here.
    const int8_t* source = input->host<int8_t>() +
                           static_cast<size_t>(batch) * ((input->length(1) + 3) / 4) * area * 4;
    mH = transpose ? iw : ih;
    mW = transpose ? ih : iw;
    int8_t* c8 = mInputC8.data<int8_t>();
    if (!transpose) {
        TarnPackC4ToC8Int8(c8, source, area, quads);
    } else {
        for (int p = 0; p < mIc8; ++p) {
            for (int half = 0; half < 2; ++half) {
                // A block of eight is built from two quads. With an odd number of quads the last
                // block has no second half in the source, so it is zeroed instead of reading
                // beyond the channels in use.
                const int q = 2 * p + half;
                for (int y = 0; y < ih; ++y) {
                    for (int x = 0; x < iw; ++x) {
                        int8_t* out =
                            c8 + ((static_cast<size_t>(p) * iw + x) * ih + y) * 8 + 4 * half;
                        if (q < quads) {
                            std::memcpy(
                                out, source + (q * area + static_cast<size_t>(y) * iw + x) * 4, 4);
                        } else {
                            std::memset(out, 0, 4);
                        }
                    }
                }
            }
        }
    }
    // The transforms stay exact only for small values; the caller's tensor keeps its own.
    TarnClampInt8(c8, static_cast<size_t>(mIc8) * area * 8, -(1 << (mNbits - 1)),
                  (1 << (mNbits - 1)) - 1);
}

void ConvInt8WinogradBase::store(float* values, int count, int z, int8_t* destination,
                                 int step) const {
    // Room for four positions of four channels, so count must not exceed 4; the callers here pass
    // 1 or 2.
    int8_t codes[16];
    // The bias is added in place, so values is spent after the call and must not be stored a
    // second time.
    for (int p = 0; p < count; ++p) {
        for (int k = 0; k < 4; ++k) {
            values[4 * p + k] += static_cast<float>(mBias.data<int32_t>()[4 * z + k]);
        }
    }
    TarnFloatToInt8(values, codes, count, mScale.data<float>() + 4 * z, -128, 127, 0);
    // The codes come out packed, while the destinations are step bytes apart: 4 for neighbours in
    // a row, a whole row for a vertical strip.
    for (int p = 0; p < count; ++p) std::memcpy(destination + p * step, codes + 4 * p, 4);
}

void ConvInt8WinogradBase::storeQuad(float* values, int z, int8_t* destination,
                                     size_t rowStep) const {
    // The same work as store for a full 2x2 tile, with one vector of four biases added to all four
    // pixels.
    const __m128 bias = _mm_cvtepi32_ps(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mBias.data<int32_t>() + 4 * z)));
    for (int p = 0; p < 4; ++p) {
        _mm_storeu_ps(values + 4 * p, _mm_add_ps(_mm_loadu_ps(values + 4 * p), bias));
    }
    alignas(16) int8_t codes[16];
    TarnFloatToInt8(values, codes, 4, mScale.data<float>() + 4 * z, -128, 127, 0);
    // Two pixels of four channels make eight bytes: the first half is the tile's upper row, the
    // second the row below it.
    std::memcpy(destination, codes, 8);
    std::memcpy(destination + rowStep, codes + 8, 8);
}

// Works in place over one batch, so it has to wait until the batch's tiles, strips and corner are
// written. It covers the mOc4 quads that the weights produce, not further quads the tensor may
// have.
void ConvInt8WinogradBase::reluBatch(Tensor* output, int batch) const {
    const size_t plane = static_cast<size_t>(output->length(2)) * output->length(3) * 4;
    int8_t* data =
        output->host<int8_t>() + static_cast<size_t>(batch) * ((output->length(1) + 3) / 4) * plane;
    TarnReluInt8(data, data, plane * mOc4);
}

// ---------------------------------------------------------------------------------------------
// 2-D: F(2x2, 3x3)

bool ConvInt8Winograd::weightsFit(const int8_t* weights, int oc, int ic) {
    // Runs the weight transform in int, first over rows and then over columns, and rejects the
    // whole set at the first point outside a byte. Point (1, 1) is the sum of the nine taps: nine
    // taps of 14 give 126 and pass, nine of 15 give 135 and fail.
    for (size_t k = 0; k < static_cast<size_t>(oc) * ic; ++k) {
        const int8_t* g = weights + 9 * k;
        int rows[3][4];
        for (int y = 0; y < 3; ++y) WeightPoints(g[3 * y], g[3 * y + 1], g[3 * y + 2], rows[y]);
        for (int v = 0; v < 4; ++v) {
            int w[4];
            WeightPoints(rows[0][v], rows[1][v], rows[2][v], w);
            for (int u = 0; u < 4; ++u) {
                if (!FitsByte(w[u])) return false;
            }
        }
    }
    return true;
}

// Estimates how many times cheaper tiles are than direct multiplication, less a penalty that grows
// with the tile size. For a 16x16 output, 16 channels on both sides and u = 2, direct is 589824,
// 64 tiles cost 4864 each, and the rate is 1.89 - 0.21 = 1.68. The caller takes the 2-D path from
// 1 upward.
float ConvInt8Winograd::costRate(int ow, int oh, int oc, int ic, int threads) {
    const int k = 3;
    const int t = std::max(1, threads);
    // Bounds the tile side by the square root of the output area shared among twice the threads,
    // kept within 2 to 6, so a small output on many threads considers small tiles.
    int maxUnit = static_cast<int>(std::sqrt(static_cast<float>((ow * oh + 2 * t - 1) / (2 * t))));
    maxUnit = std::min(6, std::max(2, maxUnit));
    const float direct = static_cast<float>(ow) * static_cast<float>(oh) * static_cast<float>(oc) *
                         static_cast<float>(ic) * static_cast<float>(k * k);
    // Stays 0 when no candidate has a transform, which the caller reads as not worth it.
    float best = 0.0f;
    for (int u = 2; u <= maxUnit; ++u) {
        // With k = 3 the filter accepts u = 2 and u = 6 among the sides 2 to 6, provided that a
        // destination transform is found for them.
        const int alpha = u + k - 1;
        if ((alpha != 4 && alpha != 8) || TarnChooseWinogradDestTransform(alpha, u) == nullptr) {
            continue;
        }
        const int tiles = ((ow + u - 1) / u) * ((oh + u - 1) / u);
        const float a2 = static_cast<float>(alpha * alpha);
        const float perTile =
            a2 * static_cast<float>(oc + 2) * static_cast<float>(ic) +
            2.0f * static_cast<float>(oc) * static_cast<float>(alpha) * static_cast<float>(u);
        const float rate =
            direct / (static_cast<float>(tiles) * perTile) - 0.12f * a2 / static_cast<float>(k * k);
        best = std::max(best, rate);
    }
    return best;
}

ConvInt8Winograd::ConvInt8Winograd(Backend* backend, const Convolution2D* conv,
                                   const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs)
    : ConvInt8WinogradBase(backend, conv, 9,
                           inputs.empty() ? 0.0f : TensorUtils::getScale(inputs[0]),
                           outputs.empty() ? 0.0f : TensorUtils::getScale(outputs[0])) {
    if (!mValid) return;
    // In fixed mode no strip weights are made, and chooseBorderMode then has to answer 0, as there
    // would be nothing for computeStripTile to read.
    mFixedMode = static_cast<CPUBackend*>(backend)->runtime()->memoryMode() != 1;
    // Weights whose transforms leave a byte would wrap: the creator then makes the general
    // convolution.
    const int8_t* plain = mPlain.data<int8_t>();
    // weightsFit expects [output][input][9], so the packed weights are unpacked again, leaving out
    // the padding channels.
    std::vector<int8_t> raw(static_cast<size_t>(mOc) * mIc * 9);
    for (int o = 0; o < mOc; ++o)
        for (int i = 0; i < mIc; ++i)
            for (int k = 0; k < 9; ++k)
                raw[(static_cast<size_t>(o) * mIc + i) * 9 + k] =
                    plain[((static_cast<size_t>(o / 4) * mIc8 + i / 8) * 9 + k) * kBlock +
                          8 * (o % 4) + i % 8];
    if (!weightsFit(raw.data(), mOc, mIc)) {
        mValid = false;
        return;
    }
    // The number of 32-byte weight blocks at one transform point. Points lie blocks * kBlock bytes
    // apart, so the weights of one point are contiguous for the matrix unit.
    const size_t blocks = static_cast<size_t>(mOc4) * mIc8;
    if (!mWino.acquire(backend, int64_t{16} * blocks * kBlock, halide_type_of<int8_t>()) ||
        (!mFixedMode &&
         !mBorder.acquire(backend, int64_t{2} * 8 * blocks * kBlock, halide_type_of<int8_t>()))) {
        mValid = false;
        return;
    }
    int8_t* wino = mWino.data<int8_t>();
    int8_t* border = mBorder.data<int8_t>();
    // Border layout is [direction][kernel line][point][block]: 2 directions of 2 lines with 4
    // points each. computeStripTile picks its part with the same 0 or 8 plus 4 * line.
    for (size_t b = 0; b < blocks; ++b) {
        const int8_t* taps = plain + b * 9 * kBlock;
        L2K3::weightTransform2D(taps, wino + b * kBlock, kBlock, blocks * kBlock, 2);
        for (int line = 0; line < 2 && border != nullptr; ++line) {
            // Vertical strips: kernel column `line`; horizontal strips: kernel row `line`.
            L2K3::weightTransform1D(taps + line * kBlock,
                                    border + ((0 * 8 + 4 * line) * blocks + b) * kBlock, 3 * kBlock,
                                    blocks * kBlock, 2);
            L2K3::weightTransform1D(taps + 3 * line * kBlock,
                                    border + ((1 * 8 + 4 * line) * blocks + b) * kBlock, kBlock,
                                    blocks * kBlock, 2);
        }
    }
}

// Decides between covering odd edges with full tiles that are cut when stored, answer 0, and
// giving the last column, row and corner their own cheaper code, answer 1. It reads mPadX, mPadY
// and mThreads, so these must be set beforehand.
int ConvInt8Winograd::chooseBorderMode(const Tensor* input, const Tensor* output) const {
    if (mFixedMode) return 0;
    const int iw = input->length(3), ih = input->length(2);
    const int ow = output->length(3), oh = output->length(2);
    // The strips hold two kernel lines: they are exact only when the last output column and row
    // see at most two input lines.
    const int rw = iw - (2 * (ow / 2) - mPadX), rh = ih - (2 * (oh / 2) - mPadY);
    if (rw < 1 || rw > 2 || rh < 1 || rh > 2) return 0;
    const int64_t t = mThreads, oc = mOc, ic = mIc;
    // Estimates the load of the busiest thread for n tiles handled in pairs. On one thread, 9
    // tiles are 5 pairs, the last half full, so 2 * 4 + 1 = 9 tiles' worth. With 4 threads, one
    // round of full pairs is charged whole, and the fifth pair as if its points were split among
    // the threads.
    auto work = [&](int64_t n, int64_t points) -> int64_t {
        const int64_t pairs = (n + 1) / 2, last = n % 2 == 1 ? 1 : 2;
        if (t == 1) return points * oc * ic * (2 * (std::max<int64_t>(pairs, 1) - 1) + last);
        const int64_t q = pairs / t, r = pairs % t;
        int64_t w = 2 * points * oc * ic * q;
        if (r > 0) w += (points + t - 1) / t * oc * ic * (2 * (r - 1) + last);
        return w;
    };
    // For a 5x5 output on one thread, per channel pair, nine full tiles cost 9 * 16 = 144. Four
    // tiles, two strips of two tiles and the corner cost 64 + 24 + 24 + 9 = 121, so the border
    // code wins.
    const int64_t cost0 = work(int64_t{(oh + 1) / 2} * ((ow + 1) / 2), 16);
    const int64_t cost1 =
        work(int64_t{oh / 2} * (ow / 2), 16) + work(int64_t{oh / 2} * (ow % 2), 12) +
        work(int64_t{ow / 2} * (oh % 2), 12) + (oc + t - 1) / t * (ow % 2) * (oh % 2) * ic * 9;
    return cost1 < cost0 ? 1 : 0;
}

ErrorCode ConvInt8Winograd::onResize(const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    const ErrorCode code = CPUConvolutionBase::onResize(inputs, outputs);
    if (code != ERROR_NONE) return code;
    if (!checkShapes(inputs[0], outputs[0])) return ERROR_SHAPE;
    // Has to follow both the base resize and checkShapes, because it depends on the pads and on
    // mThreads.
    mBorderMode = chooseBorderMode(inputs[0], outputs[0]);
    // Each worker gets its own slice of the source, product, sum and patch buffers. The packed
    // input is shared, and the corner weights are used by the calling thread alone, so neither is
    // multiplied by t.
    const int64_t t = mThreads;
    const bool border = mBorderMode == 1;
    if (!mInputC8.shape(int64_t{mIc8} * inputs[0]->length(2) * inputs[0]->length(3) * 8,
                        halide_type_of<int8_t>()) ||
        !mSource.shape(t * 16 * mIc8 * 16, halide_type_of<int8_t>()) ||
        !mGemm.shape(t * 16 * mOc4 * 8, halide_type_of<float>()) ||
        !mAccumulate.shape(t * mOc4 * 8 * 2, halide_type_of<float>()) ||
        !mPatch.shape(t * 16 * 8, halide_type_of<int8_t>()) ||
        !mCorner.shape(border ? int64_t{mOc4} * 9 * mIc8 * kBlock : 0, halide_type_of<int8_t>())) {
        return ERROR_NO_MEMORY;
    }
    return reserveScratch(backend(),
                          {&mSource, &mGemm, &mPatch, &mInputC8, &mAccumulate, &mCorner});
}

// Takes two neighbouring tiles through all steps at once, because the matrix unit handles two
// columns per call. t selects the scratch slice, so two workers running at the same time must not
// share a value of t.
void ConvInt8Winograd::computePair(int t, int pair, int tiles, int tilesX, int8_t* outBatch, int ow,
                                   int oh) {
    // With an odd number of tiles the last pair holds one. The scratch layouts below are packed by
    // n, so both the strides and the matrix routine change with it.
    const int n = std::min(2, tiles - 2 * pair);
    int8_t* source = mSource.data<int8_t>() + static_cast<size_t>(t) * 16 * mIc8 * 16;
    float* gemm = mGemm.data<float>() + static_cast<size_t>(t) * 16 * mOc4 * 8;
    int8_t* patch = mPatch.data<int8_t>() + t * 16 * 8;
    const size_t blocks = static_cast<size_t>(mOc4) * mIc8;
    for (int j = 0; j < n; ++j) {
        const int s = 2 * pair + j;
        // Tiles advance by two outputs but read four inputs, so neighbours overlap by two. With 3
        // tiles per row and pad 1, tile 4 is row 1, column 1 and starts at input (1, 1).
        const int y0 = 2 * (s / tilesX) - mPadY, x0 = 2 * (s % tilesX) - mPadX;
        // The part of the 4x4 window that lies within the plane: with x0 = -1 columns 1 to 3 are
        // real and column 0 is padding.
        const int r0 = std::max(0, -y0), r1 = std::min(4, mH - y0);
        const int c0 = std::max(0, -x0), c1 = std::min(4, mW - x0);
        // Tiles inside the plane are read in place; the others through a zero-padded patch.
        const bool inside = r0 == 0 && r1 == 4 && c0 == 0 && c1 == 4;
        for (int i = 0; i < mIc8; ++i) {
            const int8_t* tile = patch;
            std::size_t rowStep = 4 * 8;
            if (inside) {
                tile = mInputC8.data<int8_t>() + ((static_cast<size_t>(i) * mH + y0) * mW + x0) * 8;
                rowStep = static_cast<size_t>(mW) * 8;
            } else {
                // The patch is reused for each channel block, so it is cleared first; rows and
                // columns not copied then count as zero padding.
                std::memset(patch, 0, 16 * 8);
                for (int r = r0; r < r1; ++r) {
                    if (c1 > c0) {
                        std::memcpy(patch + (4 * r + c0) * 8,
                                    mInputC8.data<int8_t>() +
                                        ((static_cast<size_t>(i) * mH + y0 + r) * mW + x0 + c0) * 8,
                                    static_cast<size_t>(c1 - c0) * 8);
                    }
                }
            }
            // Source layout is [point][input block][tile][8]. Putting the two tiles side by side
            // within a block is what lets one matrix call serve both.
            SourceTile(tile, rowStep, source + (i * n + j) * 8, static_cast<size_t>(n) * mIc8 * 8);
        }
    }
    // The 16 points are independent multiplications: transformed input against transformed weights
    // of the same point, summed over the input channels.
    for (int q = 0; q < 16; ++q) {
        const int8_t* weights = mWino.data<int8_t>() + q * blocks * kBlock;
        if (n == 2) {
            TarnGemmInt8ToFloatUnit(gemm + q * mOc4 * 8, source + q * mIc8 * 16, weights, mIc8, 8,
                                    mOc4);
        } else {
            TarnGemmInt8ToFloatRemain(gemm + q * mOc4 * 4, source + q * mIc8 * 8, weights, mIc8, 1,
                                      4, mOc4);
        }
    }
    const size_t plane = static_cast<size_t>(ow) * oh * 4;
    for (int j = 0; j < n; ++j) {
        const int s = 2 * pair + j;
        const int oy = 2 * (s / tilesX), ox = 2 * (s % tilesX);
        // An odd output size leaves the last tile hanging over the edge. The surplus row or column
        // is computed but not stored, as it would land outside the plane or in the next row.
        const int rows = std::min(2, oh - oy), columns = std::min(2, ow - ox);
        for (int z = 0; z < mOc4; ++z) {
            float block[16];
            // Points of one tile lie mOc4 * n * 4 floats apart, since the products are ordered
            // [point][quad][tile][4]. The result holds two rows of two pixels, 8 floats per row.
            L2K3::destTransform2D<FractionsInA>(gemm + (z * n + j) * 4, block,
                                                static_cast<size_t>(mOc4) * n * 4, 4, 1);
            int8_t* at = outBatch + z * plane + (static_cast<size_t>(oy) * ow + ox) * 4;
            if (rows == 2 && columns == 2) {
                storeQuad(block, z, at, static_cast<size_t>(ow) * 4);
            } else {
                for (int r = 0; r < rows; ++r) store(block + 8 * r, columns, z, at + r * ow * 4, 4);
            }
        }
    }
}

// Computes two outputs of the last odd column or row by treating the 3x3 kernel as separate lines,
// each a one-dimensional transform along the strip. Two of the three lines are enough, because
// chooseBorderMode allows this path when at most two input lines are in reach.
void ConvInt8Winograd::computeStripTile(int t, bool vertical, int s, int8_t* outBatch, int ow,
                                        int oh) {
    int8_t* source = mSource.data<int8_t>() + static_cast<size_t>(t) * 16 * mIc8 * 16;
    float* gemm = mGemm.data<float>() + static_cast<size_t>(t) * 16 * mOc4 * 8;
    float* sums = mAccumulate.data<float>() + static_cast<size_t>(t) * mOc4 * 16;
    int8_t* patch = mPatch.data<int8_t>() + t * 16 * 8;
    const size_t blocks = static_cast<size_t>(mOc4) * mIc8;
    // Vertical: output column ow - 1, rows 2s and 2s + 1. Horizontal: row oh - 1, columns 2s and
    // 2s + 1.
    const int x = vertical ? ow - 1 : 2 * s, y = vertical ? 2 * s : oh - 1;
    // Kernel lines add into these sums, and the slice still holds the previous strip tile.
    std::fill(sums, sums + mOc4 * 8, 0.0f);
    for (int line = 0; line < 2; ++line) {
        // The input column (row) that kernel column (row) `line` reads.
        const int fixed = vertical ? x - mPadX + line : y - mPadY + line;
        // Lines move outward, so once one is past the plane the rest are too. A line before the
        // plane is merely skipped, as the next may be inside.
        if (fixed >= (vertical ? mW : mH)) break;
        if (fixed < 0) continue;
        for (int i = 0; i < mIc8; ++i) {
            // Positions beyond either end of the strip keep this zero.
            std::memset(patch, 0, 4 * 8);
            for (int q = 0; q < 4; ++q) {
                const int along = (vertical ? y - mPadY : x - mPadX) + q;
                if (along < 0 || along >= (vertical ? mH : mW)) continue;
                const int iy = vertical ? along : fixed, ix = vertical ? fixed : along;
                std::memcpy(
                    patch + q * 8,
                    mInputC8.data<int8_t>() + ((static_cast<size_t>(i) * mH + iy) * mW + ix) * 8,
                    8);
            }
            L2K3::sourceTransform1D(patch, source + i * 8, 8, static_cast<size_t>(mIc8) * 8, 1);
        }
        const int8_t* weights =
            mBorder.data<int8_t>() + ((vertical ? 0 : 8) + 4 * line) * blocks * kBlock;
        for (int q = 0; q < 4; ++q) {
            TarnGemmInt8ToFloatRemain(gemm + q * mOc4 * 4, source + q * mIc8 * 8,
                                      weights + q * blocks * kBlock, mIc8, 1, 4, mOc4);
        }
        for (int z = 0; z < mOc4; ++z) {
            float two[8];
            L2K3::destTransform1D<FractionsInA>(gemm + z * 4, two, static_cast<size_t>(mOc4) * 4, 4,
                                                1);
            // Requantisation has to wait until both kernel lines are in: bias and rounding apply
            // once to the full sum, not per line.
            for (int k = 0; k < 8; ++k) sums[z * 8 + k] += two[k];
        }
    }
    const size_t plane = static_cast<size_t>(ow) * oh * 4;
    for (int z = 0; z < mOc4; ++z) {
        // Both outputs exist, since the caller runs half the strip's length rounded down. In a
        // vertical strip they are one row apart, in a horizontal one adjacent.
        store(sums + z * 8, 2, z, outBatch + z * plane + (static_cast<size_t>(y) * ow + x) * 4,
              vertical ? ow * 4 : 4);
    }
}

// Computes the single bottom-right output directly, without a transform. Taps that fall outside
// the input are left out of both pixels and weights, so the matrix routine sees one long list of
// input blocks. With a 5x5 input, pad 1 and a 5x5 output, taps reach rows and columns 3 and 4, so
// used is 4.
void ConvInt8Winograd::computeCorner(int8_t* outBatch, int ow, int oh) {
    const int x = ow - 1, y = oh - 1;
    // On the calling thread after the strips: slot 0 of the pair scratch holds the gathered pixels
    // and the sums.
    int8_t* pixels = mSource.data<int8_t>();
    float* sums = mGemm.data<float>();
    int8_t* weights = mCorner.data<int8_t>();
    int used = 0;
    for (int t = 0; t < 9; ++t) {
        const int iy = y - mPadY + t / 3, ix = x - mPadX + t % 3;
        if (iy < 0 || iy >= mH || ix < 0 || ix >= mW) continue;
        for (int i = 0; i < mIc8; ++i) {
            std::memcpy(
                pixels + (static_cast<size_t>(used) * mIc8 + i) * 8,
                mInputC8.data<int8_t>() + ((static_cast<size_t>(i) * mH + iy) * mW + ix) * 8, 8);
        }
        ++used;
    }
    // Weights [output quad][tap used][input block][32], the order of the gathered pixels.
    int8_t* next = weights;
    for (int z = 0; z < mOc4; ++z) {
        for (int t = 0; t < 9; ++t) {
            const int iy = y - mPadY + t / 3, ix = x - mPadX + t % 3;
            // This test must stay identical to the one in the gathering loop, or weights and
            // pixels would fall out of step.
            if (iy < 0 || iy >= mH || ix < 0 || ix >= mW) continue;
            for (int i = 0; i < mIc8; ++i) {
                std::memcpy(
                    next,
                    mPlain.data<int8_t>() + ((static_cast<size_t>(z) * mIc8 + i) * 9 + t) * kBlock,
                    kBlock);
                next += kBlock;
            }
        }
    }
    std::fill(sums, sums + mOc4 * 4, 0.0f);
    // With no tap inside the input the sums stay 0 and the output is the requantised bias.
    if (used > 0) {
        TarnGemmInt8ToFloatRemain(sums, pixels, weights, static_cast<size_t>(used) * mIc8, 1, 4,
                                  mOc4);
    }
    const size_t plane = static_cast<size_t>(ow) * oh * 4;
    for (int z = 0; z < mOc4; ++z) {
        store(sums + 4 * z, 1, z, outBatch + z * plane + (static_cast<size_t>(y) * ow + x) * 4, 4);
    }
}

// Per batch the order is fixed: repack the input, run the tiles, then the strips, then the corner,
// then relu. The strips and the corner reuse the tile scratch, so each stage relies on the one
// before having finished.
ErrorCode ConvInt8Winograd::onExecute(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const int ow = output->length(3), oh = output->length(2);
    const size_t outBatchBytes = static_cast<size_t>((output->length(1) + 3) / 4) * ow * oh * 4;
    const bool border = mBorderMode == 1;
    // With border handling the tiles cover the even part alone; otherwise the count is rounded up
    // and computePair cuts the overhang. A width of 5 gives 2 or 3 tiles per row.
    const int tilesX = border ? ow / 2 : (ow + 1) / 2;
    const int tilesY = border ? oh / 2 : (oh + 1) / 2;
    const int tiles = tilesX * tilesY;
    const int pairs = (tiles + 1) / 2;
    for (int b = 0; b < input->length(0); ++b) {
        packInput(input, b, false);
        int8_t* outBatch = output->host<int8_t>() + b * outBatchBytes;
        // Capped by mThreads because t indexes scratch slices that onResize sized for that many
        // workers.
        const int parts = std::max(1, std::min(mThreads, pairs));
        if (pairs > 0) {
            ThreadPool::enqueue({[&](int t) {
                                     for (int p = t; p < pairs; p += parts) {
                                         computePair(t, p, tiles, tilesX, outBatch, ow, oh);
                                     }
                                 },
                                 parts},
                                workIndex());
        }
        if (border) {
            for (int vertical = 1; vertical >= 0; --vertical) {
                const bool present = vertical ? ow % 2 == 1 : oh % 2 == 1;
                const int count = vertical ? oh / 2 : ow / 2;
                if (!present || count == 0) continue;
                const int stripParts = std::max(1, std::min(mThreads, count));
                ThreadPool::enqueue({[&](int t) {
                                         for (int s = t; s < count; s += stripParts) {
                                             computeStripTile(t, vertical == 1, s, outBatch, ow,
                                                              oh);
                                         }
                                     },
                                     stripParts},
                                    workIndex());
            }
            if (ow % 2 == 1 && oh % 2 == 1) computeCorner(outBatch, ow, oh);
        }
        if (mRelu) reluBatch(output, b);
    }
    return ERROR_NONE;
}

// ---------------------------------------------------------------------------------------------
// 1-D: F(2, 3) over groups of three taps

bool ConvInt8Winograd1D::weightsFit(const int8_t* weights, int oc, int ic, int taps) {
    // Tests the two middle points alone, since the outer two are the taps themselves and already
    // bytes. Taps of 50, 50, 50 give a middle point of 150 and fail. One or two taps left after
    // the groups of three are used untransformed and need no test.
    for (size_t k = 0; k < static_cast<size_t>(oc) * ic; ++k) {
        const int8_t* g = weights + static_cast<size_t>(taps) * k;
        for (int t = 0; t + 3 <= taps; t += 3) {
            int w[4];
            WeightPoints(g[t], g[t + 1], g[t + 2], w);
            if (!FitsByte(w[1]) || !FitsByte(w[2])) return false;
        }
    }
    return true;
}

ConvInt8Winograd1D::ConvInt8Winograd1D(Backend* backend, const Convolution2D* conv,
                                       float inputScale, float outputScale)
    : ConvInt8WinogradBase(backend, conv,
                           conv->common() == nullptr ? 0
                                                     : std::max({conv->common()->kernelX(),
                                                                 conv->common()->kernelY(), 1}),
                           inputScale, outputScale) {
    if (!mValid) return;
    // A column kernel is run as a row kernel over a transposed input, so the rest of the class has
    // to handle one direction.
    mVertical = mCommon->kernelX() == 1 && mCommon->kernelY() != 1;
    const int taps = mTaps;
    if (taps < 2) {
        mValid = false;
        return;
    }
    const int8_t* plain = mPlain.data<int8_t>();
    std::vector<int8_t> raw(static_cast<size_t>(mOc) * mIc * taps);
    for (int o = 0; o < mOc; ++o)
        for (int i = 0; i < mIc; ++i)
            for (int k = 0; k < taps; ++k)
                raw[(static_cast<size_t>(o) * mIc + i) * taps + k] =
                    plain[((static_cast<size_t>(o / 4) * mIc8 + i / 8) * taps + k) * kBlock +
                          8 * (o % 4) + i % 8];
    if (!weightsFit(raw.data(), mOc, mIc, taps)) {
        mValid = false;
        return;
    }
    // A group that is not full still takes one: 7 taps give 3 groups, of which full = 2 are
    // transformed, and the last holds the single remaining tap.
    mGroups = (taps + 2) / 3;
    const int full = taps / 3;
    const size_t blocks = static_cast<size_t>(mOc4) * mIc8;
    if (!mWino.acquire(backend, int64_t{mGroups} * 4 * blocks * kBlock, halide_type_of<int8_t>())) {
        mValid = false;
        return;
    }
    for (size_t b = 0; b < blocks; ++b) {
        const int8_t* tapBlocks = mPlain.data<int8_t>() + b * taps * kBlock;
        for (int g = 0; g < full; ++g) {
            L2K3::weightTransform1D(tapBlocks + 3 * g * kBlock,
                                    mWino.data<int8_t>() + (g * 4 * blocks + b) * kBlock, kBlock,
                                    blocks * kBlock, 2);
        }
        // The one or two taps left over are added directly, untransformed.
        for (int j = 0; j < taps % 3; ++j) {
            // Leftover taps take the first point places of the last group, which no transform has
            // filled because full is then smaller than mGroups.
            std::memcpy(mWino.data<int8_t>() + (((mGroups - 1) * 4 + j) * blocks + b) * kBlock,
                        tapBlocks + (3 * full + j) * kBlock, kBlock);
        }
    }
}

ErrorCode ConvInt8Winograd1D::onResize(const std::vector<Tensor*>& inputs,
                                       const std::vector<Tensor*>& outputs) {
    const ErrorCode code = CPUConvolutionBase::onResize(inputs, outputs);
    if (code != ERROR_NONE) return code;
    if (!checkShapes(inputs[0], outputs[0])) return ERROR_SHAPE;
    const int64_t t = mThreads;
    // Smaller than in the 2-D case: a strip has 4 points instead of 16. The sums hold two
    // positions for each of two tiles, 16 floats per quad.
    if (!mInputC8.shape(int64_t{mIc8} * inputs[0]->length(2) * inputs[0]->length(3) * 8,
                        halide_type_of<int8_t>()) ||
        !mSource.shape(t * 4 * mIc8 * 16, halide_type_of<int8_t>()) ||
        !mGemm.shape(t * 4 * mOc4 * 8, halide_type_of<float>()) ||
        !mAccumulate.shape(t * mOc4 * 16, halide_type_of<float>()) ||
        !mPatch.shape(t * 4 * 8, halide_type_of<int8_t>())) {
        return ERROR_NO_MEMORY;
    }
    return reserveScratch(backend(), {&mSource, &mGemm, &mAccumulate, &mPatch, &mInputC8});
}

// Splits a long kernel into groups of three taps, runs each as a short transform shifted along x,
// and adds the results. ow, oh and the pads arrive already swapped for a vertical kernel, matching
// the transposed mH and mW that packInput left.
void ConvInt8Winograd1D::computePair(int t, int pair, int tiles, int tilesPerRow, int8_t* outBatch,
                                     int ow, int oh, int padX, int padY) {
    const int n = std::min(2, tiles - 2 * pair);
    int8_t* source = mSource.data<int8_t>() + static_cast<size_t>(t) * 4 * mIc8 * 16;
    float* gemm = mGemm.data<float>() + static_cast<size_t>(t) * 4 * mOc4 * 8;
    float* sums =
        mAccumulate.data<float>() + static_cast<size_t>(t) * mOc4 * 16;  // [quad][position][4]
    int8_t* patch = mPatch.data<int8_t>() + t * 4 * 8;
    const size_t blocks = static_cast<size_t>(mOc4) * mIc8;
    const int full = mTaps / 3;
    std::fill(sums, sums + mOc4 * 16, 0.0f);
    // A tile is one row high and two outputs wide, so the row is not doubled while the column is.
    auto tileRow = [&](int j) { return (2 * pair + j) / tilesPerRow; };
    auto tileColumn = [&](int j) { return 2 * ((2 * pair + j) % tilesPerRow); };
    auto inputUnit = [&](int i, int iy, int ix) {
        return mInputC8.data<int8_t>() + ((static_cast<size_t>(i) * mH + iy) * mW + ix) * 8;
    };
    for (int g = 0; g < full; ++g) {
        for (int j = 0; j < n; ++j) {
            const int iy = tileRow(j) - padY;
            // Group g starts three taps further right. With pad 3 and a first tile at column 0,
            // group 0 reads from -3 and group 1 from 0.
            const int x0 = tileColumn(j) - padX + 3 * g;
            const bool inside = iy >= 0 && iy < mH && x0 >= 0 && x0 + 4 <= mW;
            for (int i = 0; i < mIc8; ++i) {
                const int8_t* strip = patch;
                if (inside) {
                    strip = inputUnit(i, iy, x0);
                } else {
                    std::memset(patch, 0, 4 * 8);
                    if (iy >= 0 && iy < mH) {
                        // Copies the part of the strip that is within the row; a row outside the
                        // plane leaves the patch at zero.
                        for (int q = std::max(0, -x0); q < std::min(4, mW - x0); ++q) {
                            std::memcpy(patch + q * 8, inputUnit(i, iy, x0 + q), 8);
                        }
                    }
                }
                SourceStrip(strip, source + (i * n + j) * 8, static_cast<size_t>(n) * mIc8 * 8);
            }
        }
        for (int q = 0; q < 4; ++q) {
            const int8_t* weights = mWino.data<int8_t>() + (g * 4 + q) * blocks * kBlock;
            if (n == 2) {
                TarnGemmInt8ToFloatUnit(gemm + q * mOc4 * 8, source + q * mIc8 * 16, weights, mIc8,
                                        8, mOc4);
            } else {
                TarnGemmInt8ToFloatRemain(gemm + q * mOc4 * 4, source + q * mIc8 * 8, weights, mIc8,
                                          1, 4, mOc4);
            }
        }
        for (int z = 0; z < mOc4; ++z) {
            for (int j = 0; j < n; ++j) {
                float two[8];
                L2K3::destTransform1D<FractionsInA>(gemm + (z * n + j) * 4, two,
                                                    static_cast<size_t>(mOc4) * n * 4, 4, 1);
                // Sums are ordered [quad][tile][position][4] and gather the contribution of each
                // group before anything is rounded.
                for (int k = 0; k < 8; ++k) sums[z * 16 + 8 * j + k] += two[k];
            }
        }
    }
    // Leftover taps, two positions (one tile) at a time.
    for (int extra = 0; extra < mTaps % 3; ++extra) {
        const int8_t* weights =
            mWino.data<int8_t>() + ((mGroups - 1) * 4 + extra) * blocks * kBlock;
        for (int j = 0; j < n; ++j) {
            const int iy = tileRow(j) - padY;
            for (int i = 0; i < mIc8; ++i) {
                for (int c = 0; c < 2; ++c) {
                    const int ix = tileColumn(j) + c - padX + 3 * full + extra;
                    // Here the two columns of the matrix unit are the two outputs of one tile
                    // rather than two tiles, so the source is packed by 2 whatever n is. The
                    // products of the groups are already in sums, so both buffers may be
                    // overwritten.
                    int8_t* unit = source + (i * 2 + c) * 8;
                    if (iy >= 0 && iy < mH && ix >= 0 && ix < mW) {
                        std::memcpy(unit, inputUnit(i, iy, ix), 8);
                    } else {
                        std::memset(unit, 0, 8);
                    }
                }
            }
            TarnGemmInt8ToFloatUnit(gemm, source, weights, mIc8, 8, mOc4);
            for (int z = 0; z < mOc4; ++z) {
                for (int k = 0; k < 8; ++k) sums[z * 16 + 8 * j + k] += gemm[z * 8 + k];
            }
        }
    }
    const size_t plane = static_cast<size_t>(ow) * oh * 4;
    // Positions map back to the output: transposed for a vertical kernel.
    const int realW = mVertical ? oh : ow;
    for (int j = 0; j < n; ++j) {
        const int y = tileRow(j), x = tileColumn(j);
        // An odd row length leaves one output in the last tile of each row; storing the second
        // would write into a neighbouring pixel.
        const int count = std::min(2, ow - x);
        for (int z = 0; z < mOc4; ++z) {
            // In transposed coordinates x is the real row and y the real column. With a real width
            // of 5, x = 2, y = 3 goes to pixel 2 * 5 + 3 = 13, and the tile's second output lies a
            // full row below it.
            const size_t at =
                mVertical ? static_cast<size_t>(x) * realW + y : static_cast<size_t>(y) * realW + x;
            store(sums + z * 16 + 8 * j, count, z, outBatch + z * plane + at * 4,
                  mVertical ? realW * 4 : 4);
        }
    }
}

ErrorCode ConvInt8Winograd1D::onExecute(const std::vector<Tensor*>& inputs,
                                        const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    int ow = output->length(3), oh = output->length(2);
    const size_t outBatchBytes = static_cast<size_t>((output->length(1) + 3) / 4) * ow * oh * 4;
    // Local copies, because they may be swapped below and the members must keep the real
    // directions for the next run.
    int padX = mPadX, padY = mPadY;
    // From here on the kernel runs along x.
    if (mVertical) {
        std::swap(ow, oh);
        std::swap(padX, padY);
    }
    // Rows are tiled one by one, so the rounding up happens per row: 5 outputs by 3 rows make 9
    // tiles and 5 pairs.
    const int tilesPerRow = (ow + 1) / 2;
    const int tiles = tilesPerRow * oh;
    const int pairs = (tiles + 1) / 2;
    const int parts = std::max(1, std::min(mThreads, pairs));
    for (int b = 0; b < input->length(0); ++b) {
        packInput(input, b, mVertical);
        int8_t* outBatch = output->host<int8_t>() + b * outBatchBytes;
        if (pairs > 0) {
            ThreadPool::enqueue({[&](int t) {
                                     for (int p = t; p < pairs; p += parts) {
                                         computePair(t, p, tiles, tilesPerRow, outBatch, ow, oh,
                                                     padX, padY);
                                     }
                                 },
                                 parts},
                                workIndex());
        }
        if (mRelu) reluBatch(output, b);
    }
    return ERROR_NONE;
}

// ---------------------------------------------------------------------------------------------

int chooseConvInt8Algorithm(const Convolution2D* conv, int ow, int oh, int threads) {
    // Returns 0 for the general convolution, 1 for the 3x3 tiles and 2 for the one-dimensional
    // form. The transforms assume adjacent taps and outputs, so any stride or dilation other than
    // 1 gives 0.
    const Convolution2DCommon* common = conv->common();
    if (common == nullptr) return 0;
    if (common->strideX() != 1 || common->strideY() != 1 || common->dilateX() != 1 ||
        common->dilateY() != 1) {
        return 0;
    }
    // Without int8 parameters the width counts as 8 bits, which is too wide for both transforms
    // and leads to 0.
    const int nbits = conv->int8Weights() != nullptr ? conv->int8Weights()->bits() : 8;
    const int kx = common->kernelX(), ky = common->kernelY();
    if (kx == 3 && ky == 3 && nbits <= 6) {
        return ConvInt8Winograd::costRate(ow, oh, common->outputCount(), common->inputCount(),
                                          threads) >= 1.0f
                   ? 1
                   : 0;
    }
    // Exactly one side must be 1: a 1x7 or 7x1 kernel qualifies, a 1x1 or 5x5 does not.
    if ((kx == 1) != (ky == 1) && std::max(kx, ky) >= 2 && nbits <= 7) return 2;
    return 0;
}

Execution* makeConvInt8Winograd(Backend* backend, const Convolution2D* conv,
                                const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs, float inputScale,
                                float outputScale) {
    if (outputs.empty() || outputs[0]->dimensions() != 4) return nullptr;
    const int threads = static_cast<CPUBackend*>(backend)->runtime()->threadCount();
    std::unique_ptr<ConvInt8WinogradBase> made;
    switch (chooseConvInt8Algorithm(conv, outputs[0]->length(3), outputs[0]->length(2), threads)) {
        case 1:
            made.reset(new ConvInt8Winograd(backend, conv, inputs, outputs));
            break;
        case 2:
            made.reset(new ConvInt8Winograd1D(backend, conv, inputScale, outputScale));
            break;
        default:
            return nullptr;
    }
    // A constructor that ran out of memory or found weights too large leaves valid() false. The
    // unique_ptr then frees the object, and null tells the caller to use its general execution.
    return made->valid() ? made.release() : nullptr;
}

}  // namespace Tarn
