/*
 * Runs a strided transposed convolution by splitting the kernel into one sub-kernel per stride
 * offset, each of which acts like a stride-1 kernel whose outputs land a stride apart. The
 * constructor packs, and for square sub-kernels Winograd-transforms, the weights; onResize then
 * sizes the per-thread scratch, and onExecute depends on both. Execution cuts the input into 3x3
 * tiles, processes them in batches of 16, sums the results of the sub-kernels into a private
 * output tile and merges that into the image under a lock. Bias and clamping follow once the whole
 * image has been summed.
 */
#include "tarn/backend/cpu/compute/deconv_stride.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/compute/packed_matmul.h"
#include "tarn/backend/cpu/compute/winograd_generater.h"
#include "tarn/backend/cpu/compute/winograd_transforms.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/matrix.h"
#include "tarn/core/messages.h"
#include "tarn/schema/model.h"

namespace Tarn {

using namespace ConvHelpers;

namespace {

// Input pixels along each side of a tile.
constexpr int kTile = 3;
// Tiles handled by one matrix multiply; in the tile buffers each takes one group of four floats
// out of every 16.
constexpr int kEP = 16;

}  // namespace

// Weights are read as input channel, output channel, row, column. A failure leaves mValid false
// and may leave the sub-kernel list empty or partial, so the object must not be run then.
DeconvolutionWithStride::DeconvolutionWithStride(const Convolution2DCommon* common,
                                                 Backend* backend, const float* weights,
                                                 int weightCount, const float* bias, int biasCount)
    : CPUConvolutionBase(common, backend),
      mResource(std::make_shared<ConvolutionResource>(backend)) {
    const int kX = common->kernelX(), kY = common->kernelY();
    const int sX = common->strideX(), sY = common->strideY();
    const int oc = biasCount;
    mOutputCount = oc;
    // The input channel count is not passed in but follows from the weight count; the guard keeps
    // zero sizes out of the divisions.
    mSourceCount = oc > 0 && kX > 0 && kY > 0 ? weightCount / kX / kY / oc : 0;
    const int ic = mSourceCount;
    // Multiplying back catches a remainder: 100 weights for a 3x3 kernel and 2 outputs divide down
    // to 5 inputs, but 5 * 2 * 9 is 90, so they are refused.
    if (ic <= 0 || sX <= 0 || sY <= 0 || int64_t{ic} * oc * kX * kY != weightCount ||
        !mResource->copyBias(bias, oc)) {
        mValid = false;
        return;
    }
    // s1 is the floats for one pack of four outputs over the inputs, s0 those for one kernel
    // position. onExecute computes s0 again and must arrive at the same value.
    const size_t s1 = size_t(ic) * 4, s0 = size_t(upDiv(oc, 4)) * s1;
    // Bounded by the kernel as well as the stride, because an offset at or past the kernel's edge
    // has no taps.
    for (int sy = 0; sy < std::min(sY, kY); ++sy) {
        for (int sx = 0; sx < std::min(sX, kX); ++sx) {
            SubKernel sub;
            sub.offsetX = sx;
            sub.offsetY = sy;
            // Counts the taps at sx, sx + sX and so on. Kernel 5 with stride 2 gives 4 / 2 + 1 = 3
            // taps at offset 0 (columns 0, 2, 4) and 3 / 2 + 1 = 2 at offset 1 (columns 1, 3).
            sub.kernelWidth = (kX - 1 - sx) / sX + 1;
            sub.kernelHeight = (kY - 1 - sy) / sY + 1;
            // One transform size serves both axes, so the sub-kernel must be square. A square
            // kernel can still yield others: 3x3 with stride 2 gives 2x2, 2x1, 1x2 and 1x1.
            sub.useWinograd = sub.kernelWidth == sub.kernelHeight;
            const int kw = sub.kernelWidth, kh = sub.kernelHeight;
            std::shared_ptr<Tensor> G;
            if (sub.useWinograd) {
                // Three inputs spread by kw taps touch 3 + kw - 1 outputs, so this is both the
                // transform size and the outputs per axis. For 3 taps that is 5, and 25 multiplies
                // replace the direct path's 9 * 9 = 81.
                const int n = kw + 2;
                sub.transformSize = n;
                Math::WinogradGenerater generator(kTile, kw, 0.5f, false);
                const float* A = generator.A()->host<float>();  // n x 3
                const float* B = generator.B()->host<float>();  // n x n
                // A transposed convolution runs the Winograd algorithm backwards: A, which
                // normally gathers the outputs, expands the 3 source values to n, and B turns the
                // n products into n outputs. Both are stored transposed, in the order in which the
                // product routines are given them.
                sub.sourceTransform.resize(size_t(kTile) * n);
                for (int r = 0; r < kTile; ++r)
                    for (int c = 0; c < n; ++c) sub.sourceTransform[r * n + c] = A[c * kTile + r];
                sub.destTransform.resize(size_t(n) * n);
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) sub.destTransform[r * n + c] = B[c * n + r];
                // Kept outside this block because the weight loop below still needs it after the
                // generator is gone.
                G = generator.G();
            }
            sub.weight = std::make_shared<StaticBuffer>();
            if (!sub.weight->acquire(backend, int64_t(sub.positions()) * s0,
                                     halide_type_of<float>())) {
                TARN_PRINT("Not Enought Memory for DeconvolutionWithStride\n");
                mValid = false;
                return;
            }
            float* packed = sub.weight->data<float>();
            std::unique_ptr<Tensor> g(Math::Matrix::create(kw, kh));
            std::unique_ptr<Tensor> gg, ggt, Gt;
            // Work matrices for G * g * G^T, allocated once and reused for each channel pair.
            if (sub.useWinograd) {
                const int n = sub.transformSize;
                gg.reset(Math::Matrix::create(kw, n));
                ggt.reset(Math::Matrix::create(n, n));
                Gt.reset(Math::Matrix::create(n, kw));
                Math::Matrix::transpose(Gt.get(), G.get());
            }
            for (int c = 0; c < ic; ++c) {
                for (int o = 0; o < oc; ++o) {
                    // Picks every sX-th column and sY-th row starting at the sub-kernel's offset,
                    // leaving a dense kh x kw matrix.
                    float* taps = g->host<float>();
                    for (int fy = 0; fy < kh; ++fy)
                        for (int fx = 0; fx < kw; ++fx)
                            taps[fy * kw + fx] =
                                weights[((size_t(c) * oc + o) * kY + sy + fy * sY) * kX + sx +
                                        fx * sX];
                    const float* values = taps;
                    if (sub.useWinograd) {
                        Math::Matrix::multi(gg.get(), G.get(), g.get());
                        Math::Matrix::multi(ggt.get(), gg.get(), Gt.get());
                        values = ggt->host<float>();
                    }
                    for (int p = 0; p < sub.positions(); ++p) {
                        // Position comes first, so the weights of one position form a complete 1x1
                        // matrix for the multiply. Output 5 of input 2 lands in pack 1 at 4 * 2 +
                        // 1 = 9.
                        packed[p * s0 + (o / 4) * s1 + 4 * c + o % 4] = values[p];
                    }
                }
            }
            mSubKernels.push_back(std::move(sub));
        }
    }
    mPostParameters = makePostParameters();
}

// Fixes the padding, the thread count and the scratch sizes that onExecute reads; it must run
// again when the shapes change.
ErrorCode DeconvolutionWithStride::onResize(const std::vector<Tensor*>& inputs,
                                            const std::vector<Tensor*>& outputs) {
    const auto pads = ConvolutionCommon::convolutionTransposePad(inputs[0], outputs[0], mCommon);
    mPadX = pads.first;
    mPadY = pads.second;
    const int icC4 = upDiv(mSourceCount, 4), ocC4 = upDiv(channels(outputs[0]), 4);
    // Inputs must match the weights exactly. Outputs are compared in packs of four, since the
    // packed weights hold no further packs.
    if (channels(inputs[0]) != mSourceCount || ocC4 > upDiv(mOutputCount, 4)) {
        return ERROR_UNSUPPORTED;
    }
    const int sX = mCommon->strideX(), sY = mCommon->strideY();
    // Output span of one tile: its last input pixel starts at 2 * stride and covers a full kernel.
    // Stride 2 and kernel 4 give 8.
    const int tileOutX = 2 * sX + mCommon->kernelX(), tileOutY = 2 * sY + mCommon->kernelY();
    size_t resultFloats = 0, winogradFloats = 0;
    std::set<int> sizes;
    for (const SubKernel& sub : mSubKernels) {
        // One buffer serves the sub-kernels in turn, so it is sized for the one with the most
        // positions.
        resultFloats = std::max(resultFloats, size_t(sub.positions()) * ocC4 * kEP * 4);
        if (sub.useWinograd) {
            winogradFloats = std::max(winogradFloats, size_t(sub.positions()) * ocC4 * kEP * 4);
            sizes.insert(sub.transformSize);
        }
    }
    // Stored because onExecute divides the buffer sizes by this number to find each thread's
    // share, even when it runs fewer threads.
    mThreads = std::max(1, threadCount(backend()));
    const int64_t parts = mThreads;
    const halide_type_t type = halide_type_of<float>();
    bool shaped = mSourceTiles.shape(parts * kTile * kTile * icC4 * kEP * 4, type) &&
                  mPack.shape(parts * icC4 * 4 * kEP, type) &&
                  mDestTiles.shape(parts * tileOutY * tileOutX * ocC4 * kEP * 4, type) &&
                  mResult.shape(parts * int64_t(resultFloats), type) &&
                  mWinograd.shape(parts * int64_t(winogradFloats), type);
    mTransformed.clear();
    std::vector<ScratchBuffer*> order = {&mSourceTiles, &mDestTiles, &mPack, &mResult, &mWinograd};
    for (int n : sizes) {
        ScratchBuffer& transformed = mTransformed[n];
        // The factor 2 gives each thread two areas of n * n blocks: the transformed source in the
        // first half of the buffer and the intermediate product in the second.
        shaped = shaped && transformed.shape(2 * parts * n * n * icC4 * kEP * 4, type);
        order.push_back(&transformed);
    }
    if (!shaped) return ERROR_NO_MEMORY;
    return reserveScratch(backend(), order);
}

ErrorCode DeconvolutionWithStride::onExecute(const std::vector<Tensor*>& inputs,
                                             const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    const int ic = mSourceCount, oc = channels(output);
    const int icC4 = upDiv(ic, 4), ocC4 = upDiv(oc, 4);
    const int iw = width(input), ih = height(input), ow = width(output), oh = height(output);
    const int sX = mCommon->strideX(), sY = mCommon->strideY();
    const int tileOutX = 2 * sX + mCommon->kernelX(), tileOutY = 2 * sY + mCommon->kernelY();
    // Partial tiles at the right and bottom edges count as whole ones: a 10 x 7 input gives 4 * 3
    // = 12 tiles, which fit one batch of 16.
    const int wUnit = upDiv(iw, kTile), hUnit = upDiv(ih, kTile);
    const int groupCount = upDiv(wUnit * hUnit, kEP);
    // At least one task even for an empty image, whose loop then has no batch to run.
    const int numThread = std::max(1, std::min(groupCount, mThreads));
    const size_t parameters[6] = {
        size_t(kEP) * 4, size_t(ic), size_t(oc), size_t(kEP) * 4 * sizeof(float), 0, 0};
    const size_t sourceBlock = size_t(icC4) * kEP * 4, destBlock = size_t(ocC4) * kEP * 4;
    // Uses the bias count from construction, not the output's channels, because that is how the
    // weights were packed; destBlock follows the actual output.
    const size_t s0 = size_t(upDiv(mOutputCount, 4)) * ic * 4;
    const int padX = mPadX, padY = mPadY;
    const float* bias = mResource->bias->host<float>();
    for (int b = 0; b < extent(input, 0); ++b) {
        const float* source = input->host<float>() + size_t(b) * icC4 * iw * ih * 4;
        float* destination = output->host<float>() + size_t(b) * ocC4 * ow * oh * 4;
        // Tiles are added into the image, so it has to start from zero. Pixels that no tile
        // reaches keep the zero and receive just the bias.
        std::memset(destination, 0, sizeof(float) * ocC4 * ow * oh * 4);
        const size_t sourceTilesFloats = mSourceTiles.count() / mThreads;
        const size_t packFloats = mPack.count() / mThreads;
        const size_t destTilesFloats = mDestTiles.count() / mThreads;
        const size_t resultFloats = mResult.count() / mThreads;
        const size_t winogradFloats = mWinograd.count() / mThreads;
        const auto task = [&](int t) {
            float* sourceTiles = mSourceTiles.data<float>() + t * sourceTilesFloats;
            float* pack = mPack.data<float>() + t * packFloats;
            float* destTiles = mDestTiles.data<float>() + t * destTilesFloats;
            float* result = mResult.data<float>() + t * resultFloats;
            float* winograd = mWinograd.data<float>() + t * winogradFloats;
            // Batches are dealt out in turn: with 3 threads, thread 1 takes 1, 4, 7 and so on,
            // without shared state.
            for (int k = t; k < groupCount; k += numThread) {
                const int first = k * kEP, count = std::min(kEP, wUnit * hUnit - first);
                // Columns past the last tile are computed but never merged; zeros keep whatever
                // the pool held before out of the arithmetic.
                if (count < kEP) std::fill(sourceTiles, sourceTiles + sourceTilesFloats, 0.0f);
                for (int e = 0; e < count; ++e) {
                    const int q = first + e, xU = q % wUnit, yU = q / wUnit;
                    for (int dy = 0; dy < kTile; ++dy) {
                        for (int dx = 0; dx < kTile; ++dx) {
                            float* block = sourceTiles + (dy * kTile + dx) * sourceBlock + e * 4;
                            const int x = kTile * xU + dx, y = kTile * yU + dy;
                            if (x < iw && y < ih) {
                                // Gathers one pixel's channel packs, which lie a whole image plane
                                // apart in the source, into slot e of consecutive rows of 16
                                // tiles.
                                table->copyC4WithStride(source + (size_t(y) * iw + x) * 4, block,
                                                        size_t(iw) * ih * 4, size_t(kEP) * 4, icC4);
                            } else {
                                // Tile pixels outside the image must be cleared, because the
                                // buffer still holds the previous batch; 16 bytes are one pack of
                                // four floats.
                                for (int z = 0; z < icC4; ++z)
                                    std::memset(block + z * kEP * 4, 0, 16);
                            }
                        }
                    }
                }
                // The sub-kernels accumulate into this tile, so it is cleared for each batch.
                std::fill(destTiles, destTiles + destTilesFloats, 0.0f);
                // Transform sizes already prepared for this batch. It must start empty with each
                // batch, since the source tiles have changed.
                std::set<int> transformed;
                // Multiplies one block of 16 tiles by one position's weights, overwriting `out`.
                // The same source block is used again by other positions or sub-kernels, so
                // packing must leave it unchanged.
                const auto multiply = [&](const float* blockSource, const float* weight,
                                          float* out) {
                    float* group = const_cast<float*>(blockSource);
                    const int32_t info[4] = {1, kEP, kEP, 1};
                    const int32_t region[4] = {kEP, ic, 0, 0};
                    table->packMatMulA(pack, &group, info, region);
                    table->packedMatMul(out, pack, weight, parameters, nullptr, nullptr);
                };
                // Adds a result block for the 16 tiles to one pixel of the output tile; a block is
                // contiguous, hence the stride of 4 on both sides.
                const auto addRegion = [&](const float* block, int y, int x) {
                    table->addC4WithStride(block,
                                           destTiles + (size_t(y) * tileOutX + x) * destBlock, 4, 4,
                                           size_t(ocC4) * kEP);
                };
                for (const SubKernel& sub : mSubKernels) {
                    if (sub.useWinograd) {
                        const int n = sub.transformSize;
                        // Half the buffer divided among the threads: one n * n area.
                        const size_t rowFloats = mTransformed.at(n).count() / (2 * mThreads);
                        float* transformedSource = mTransformed.at(n).data<float>() + t * rowFloats;
                        float* half = mTransformed.at(n).data<float>() + (mThreads + t) * rowFloats;
                        // Sub-kernels with the same size have the same source transform, so the
                        // first one prepares it and the others reuse it. With kernel 4 and stride
                        // 2, all four are 2x2 and the source is transformed once.
                        if (transformed.insert(n).second) {
                            // One axis grows from 3 to n here and the other in the next call. The
                            // intermediate 3 * n blocks fit the n * n area because n is at least
                            // 3.
                            TarnWinogradLeftProduct(sourceTiles, sub.sourceTransform.data(), half,
                                                    kTile, n, kTile, icC4 * kEP);
                            TarnWinogradRightProduct(half, sub.sourceTransform.data(),
                                                     transformedSource, n, n, kTile, icC4 * kEP);
                        }
                        // In the transformed domain each position is an independent 1x1 product
                        // over the channels.
                        for (int j = 0; j < n * n; ++j) {
                            multiply(transformedSource + j * sourceBlock,
                                     sub.weight->data<float>() + j * s0, result + j * destBlock);
                        }
                        // Back to outputs in two steps, with `winograd` holding the intermediate
                        // so that the second step can write over the products in `result`.
                        TarnWinogradLeftProduct(result, sub.destTransform.data(), winograd, n, n, n,
                                                ocC4 * kEP);
                        TarnWinogradRightProduct(winograd, sub.destTransform.data(), result, n, n,
                                                 n, ocC4 * kEP);
                        // Outputs land a stride apart and the offsets interleave the sub-kernels:
                        // with stride 2 and kernel 4, offset 0 fills columns 0, 2, 4, 6 of the
                        // tile and offset 1 fills 1, 3, 5, 7.
                        for (int j = 0; j < n; ++j)
                            for (int i = 0; i < n; ++i)
                                addRegion(result + (j * n + i) * destBlock, sub.offsetY + j * sY,
                                          sub.offsetX + i * sX);
                    } else {
                        // Direct path for sub-kernels that are not square: each of the 9 source
                        // pixels is multiplied by each tap and added where that tap falls.
                        for (int dy = 0; dy < kTile; ++dy) {
                            for (int dx = 0; dx < kTile; ++dx) {
                                const float* block = sourceTiles + (dy * kTile + dx) * sourceBlock;
                                for (int fy = 0; fy < sub.kernelHeight; ++fy)
                                    for (int fx = 0; fx < sub.kernelWidth; ++fx) {
                                        const int p = fy * sub.kernelWidth + fx;
                                        multiply(block, sub.weight->data<float>() + p * s0,
                                                 result + p * destBlock);
                                    }
                                for (int fy = 0; fy < sub.kernelHeight; ++fy)
                                    for (int fx = 0; fx < sub.kernelWidth; ++fx) {
                                        // Source pixel and tap index add up before scaling by the
                                        // stride: offset 1, dx 2, fx 1 and stride 2 reach column 1
                                        // + 3 * 2 = 7.
                                        addRegion(result + (fy * sub.kernelWidth + fx) * destBlock,
                                                  sub.offsetY + (dy + fy) * sY,
                                                  sub.offsetX + (dx + fx) * sX);
                                    }
                            }
                        }
                    }
                }
                // Neighbouring tiles overlap in the image when the kernel is larger than the
                // stride: with kernel 4 and stride 2 a tile spans 8 columns but the next starts 6
                // further on. Batches on other threads may add to the same pixels, so merging is
                // serialised; the tile arithmetic above stays outside the lock.
                std::lock_guard<std::mutex> lock(mMergeLock);
                for (int e = 0; e < count; ++e) {
                    const int q = first + e, xU = q % wUnit, yU = q / wUnit;
                    // The tile's origin in the output, which padding can make negative.
                    const int ox0 = kTile * xU * sX - padX, oy0 = kTile * yU * sY - padY;
                    // Clips the tile to the image. With padX 1 the first tile starts at -1, so x
                    // begins at 1 and lands in output column 0.
                    for (int y = std::max(0, -oy0); y < std::min(tileOutY, oh - oy0); ++y) {
                        for (int x = std::max(0, -ox0); x < std::min(tileOutX, ow - ox0); ++x) {
                            // Takes tile e's packs, 16 tiles apart in the buffer, and adds them to
                            // packs that lie a whole output plane apart.
                            table->addC4WithStride(
                                destTiles + (size_t(y) * tileOutX + x) * destBlock + e * 4,
                                destination + (size_t(oy0 + y) * ow + ox0 + x) * 4, size_t(kEP) * 4,
                                size_t(ow) * oh * 4, size_t(ocC4));
                        }
                    }
                }
            }
        };
        // The task captures locals by reference and the next step reads the finished sums, so the
        // threads must be done before going on.
        ThreadPool::enqueue({task, numThread}, workIndex(backend()));
        // Applied once per image after merging: adding the bias per tile would count it twice
        // where tiles overlap, and clamping partial sums would change the result.
        table->addScaledBiasClamp(destination, destination, bias, size_t(ow) * oh,
                                  size_t(ow) * oh * 4, size_t(ow) * oh * 4, ocC4,
                                  mPostParameters.data());
    }
    return ERROR_NONE;
}

// Lists the same buffers that onResize reserves, including one per transform size; a buffer added
// there belongs here too.
std::vector<const ScratchBuffer*> DeconvolutionWithStride::scratch() const {
    std::vector<const ScratchBuffer*> buffers = {&mSourceTiles, &mPack, &mDestTiles, &mResult,
                                                 &mWinograd};
    for (const auto& entry : mTransformed) buffers.push_back(&entry.second);
    return buffers;
}

}  // namespace Tarn
