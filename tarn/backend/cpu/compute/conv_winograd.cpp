/*
 * Computes a stride-1 square convolution through Winograd transforms, which replace most of the
 * multiplications with additions. isApplicable and chooseUnit are static, so the choice can be
 * made before anything is built; the constructor then transforms and packs the weights into a
 * resource that clones share. onResize allocates the per-thread scratch that onExecute indexes, so
 * it has to run first, on a clone too. For each image, onExecute transforms groups of tiles,
 * multiplies them one transform position at a time, transforms the products back into the output,
 * and then adds bias and clamps in a second pass.
 */
#include "tarn/backend/cpu/compute/conv_winograd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/winograd_generater.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/schema/model.h"

namespace Tarn {

using namespace ConvHelpers;

bool WinogradConvolution::isApplicable(const Convolution2DCommon* common) {
    // Whether kernelY is stored, not what it holds: an absent kernelY refuses whatever kernelX is.
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(common);
    if (common == nullptr || !table->CheckField(Convolution2DCommon::VT_KERNELY)) return false;
    // With a side of 1, alpha would equal the unit and the transform would save no multiplication.
    if (common->kernelY() <= 1 || common->kernelX() != common->kernelY()) return false;
    return common->strideX() == 1 && common->strideY() == 1 && common->dilateX() == 1 &&
           common->dilateY() == 1;
}

// Scores each unit by the estimated cost of direct convolution over that of Winograd, less a
// penalty that grows with the transform size. For a 56 x 56 output, 64 channels in and out and k =
// 3, units 2, 4 and 6 score about 1.94, 3.33 and 3.34, so 6 is chosen if the thread limit allows
// it.
int WinogradConvolution::chooseUnit(const Convolution2DCommon* common, const Tensor* input,
                                    const Tensor* output, int threadCount, Backend* backend) {
    const int ow = width(output), oh = height(output), oc = channels(output);
    const int ic = channels(input);
    const int k = common->kernelY();
    int32_t eP, lP, hP;
    static_cast<CPUBackend*>(backend)->functions()->matmulTileSizes(&eP, &lP, &hP);
    // A large unit leaves few tiles to share out, so the limit follows the work per thread. With
    // eP = 16, a 56 x 56 output on 4 threads gives 49 groups and a limit of 7, while a 12 x 12
    // output on one thread gives 9 groups and a limit of 3.
    const int groups = upDiv(ow * oh, std::max(1, threadCount) * eP);
    const int maxUnit = std::min(8, std::max(2, static_cast<int>(std::sqrt(float(groups)))));
    const float originCost = float(ow * oh) * float(oc * ic) * float(k * k);
    const float penalty = (1.0f / float(k * k)) * 0.12f;
    float bestRate = 0.0f;
    int bestUnit = 0;
    for (int u = 2; u <= maxUnit; ++u) {
        const int alpha = u + k - 1;
        // Just the window sizes 4, 6 and 8 qualify, so k = 3 can use units 2, 4 and 6, k = 5 units
        // 2 and 4, and k = 7 only unit 2. From k = 8 on no unit fits and the result is 0.
        if ((alpha != 4 && alpha != 6 && alpha != 8) ||
            TarnGetKernelTable()->chooseWinogradDestTransform(alpha, u) == nullptr) {
            continue;
        }
        const float tiles = float(upDiv(ow, u)) * float(upDiv(oh, u));
        // The first term counts the products at the alpha x alpha positions, the second the
        // transform back to u x u outputs. Tiles are rounded up, so a unit that fits the output
        // badly pays for its partly used edge tiles.
        const float cost = tiles * (float(alpha * alpha) * float(oc + 2) * float(ic) +
                                    float(u + alpha) * float(u * oc));
        const float rate = originCost / cost - penalty * float(alpha * alpha);
        // The comparison is strict, so on a tie the smaller unit stays.
        if (rate > bestRate) {
            bestRate = rate;
            bestUnit = u;
        }
    }
    // A rate below 1 means that direct convolution is estimated to be cheaper; 0 also results when
    // no unit qualified.
    return bestRate < 1.0f ? 0 : bestUnit;
}

// Does the costly weight work once. On failure mValid is false and the remaining members stay
// unset, so validity must be checked before the object is resized, run or cloned.
WinogradConvolution::WinogradConvolution(const Convolution2DCommon* common, const Tensor* input,
                                         const Tensor* output, Backend* backend,
                                         const float* weights, int, const float* bias,
                                         int biasCount, int unit)
    : CPUConvolutionBase(common, backend),
      mResource(std::make_shared<ConvolutionResource>(backend)) {
    if (!mResource->copyBias(bias, biasCount)) {
        TARN_PRINT("Not Enough Memory\n");
        mValid = false;
        return;
    }
    const int k = common->kernelY();
    Math::WinogradGenerater generator(unit, k, 1.0f, true);
    const int alpha = unit + k - 1;
    const KernelTable* table = static_cast<CPUBackend*>(backend)->functions();
    // The source transform maps alpha values to alpha values, the destination transform alpha
    // values to unit values. Each works along one dimension, so onExecute applies it twice per
    // tile.
    mSourceTransform = table->chooseWinogradSourceTransform(alpha, alpha);
    mDestTransform = table->chooseWinogradDestTransform(alpha, unit);
    mA = generator.A();
    mB = generator.B();
    mInputChannels = channels(input);
    const int ic = mInputChannels, oc = channels(output);
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    std::unique_ptr<Tensor> view(Tensor::create({oc, ic, k, k}, halide_type_of<float>(),
                                                const_cast<float*>(weights), Tensor::CAFFE));
    std::shared_ptr<Tensor> transformed = generator.allocTransformWeight(view.get(), lP, hP, true);
    generator.transformWeight(transformed.get(), view.get(), true);
    // The shape puts the transform position outermost, so that the weights of one position lie
    // together and serve one matrix product.
    mResource->weight.reset(Tensor::createDevice({alpha * alpha, upDiv(oc, hP), ic, lP, hP},
                                                 halide_type_of<float>(), Tensor::TENSORFLOW));
    mValid = backend->onAcquireBuffer(mResource->weight.get(), Backend::STATIC);
    if (!mValid) {
        mResource->weight.reset();
        return;
    }
    std::memcpy(mResource->weight->host<float>(), transformed->host<float>(),
                sizeof(float) * size_t(alpha) * alpha * upDiv(oc, hP) * ic * lP * hP);
    mPostParameters = makePostParameters();
}

// Shares the weights, matrices and post parameters but leaves the scratch buffers empty, since
// they belong to one execution. The clone must be resized before it runs.
WinogradConvolution::WinogradConvolution(const WinogradConvolution& other,
                                         const Convolution2DCommon* common, Backend* backend)
    : CPUConvolutionBase(common, backend),
      mResource(other.mResource),
      mA(other.mA),
      mB(other.mB),
      mSourceTransform(other.mSourceTransform),
      mDestTransform(other.mDestTransform),
      mPostParameters(other.mPostParameters),
      mInputChannels(other.mInputChannels) {}

bool WinogradConvolution::onClone(Backend* target, const Op* op, Execution** out) {
    if (!mValid) return false;
    // A null out only asks whether cloning is possible.
    if (out == nullptr) return true;
    const Convolution2D* conv = op->param_as_Convolution2D();
    if (conv == nullptr || conv->common() == nullptr) return false;
    *out = new WinogradConvolution(*this, conv->common(), target);
    return true;
}

ErrorCode WinogradConvolution::onResize(const std::vector<Tensor*>& inputs,
                                        const std::vector<Tensor*>& outputs) {
    CPUConvolutionBase::onResize(inputs, outputs);
    const int alpha = mA->length(0);
    const int ic4 = upDiv(channels(inputs[0]), 4), oc4 = upDiv(channels(outputs[0]), 4);
    const int T = threadCount(backend());
    const int eP = 16;
    // Holds the transformed input of one group followed by its products, at alpha * alpha
    // positions with 4 floats per channel group. With alpha = 6 and ic4 = oc4 = 16 that is 16 * 32
    // * 36 * 4 = 73728 floats.
    mTileBuffers.assign(T, std::vector<float>(size_t(eP) * (ic4 + oc4) * alpha * alpha * 4));
    // Two windows of alpha x alpha pixels with 4 channels each, used as mid0 and mid1.
    mMidBuffers.assign(T, std::vector<float>(size_t(2) * alpha * alpha * 4));
    mPackBuffers.assign(T, std::vector<float>(size_t(channels(inputs[0])) * eP));
    return ERROR_NONE;
}

ErrorCode WinogradConvolution::onExecute(const std::vector<Tensor*>& inputs,
                                         const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    const int u = mA->length(1), alpha = mA->length(0), alpha2 = alpha * alpha;
    const int ic = channels(input), oc = channels(output);
    const int ic4 = upDiv(ic, 4), oc4 = upDiv(oc, 4);
    const int iw = width(input), ih = height(input), ow = width(output), oh = height(output);
    const int wUnit = upDiv(ow, u), hUnit = upDiv(oh, u);
    // Tiles are counted over the output and rounded up. A 56 x 56 output with u = 6 has 10 x 10 =
    // 100 tiles, which in groups of 16 make 7 groups, the last with 4 tiles.
    const int total = wUnit * hUnit;
    const int tileCount = upDiv(total, eP);
    const int remain = total % eP;
    // The count may not exceed the buffers allocated at resize, because each task index selects
    // its own set.
    const int threads =
        std::max(1, std::min({threadCount(backend()), tileCount, int(mTileBuffers.size())}));
    const size_t parameters[6] = {
        size_t(remain) * 4, size_t(ic), size_t(oc), size_t(eP) * 4 * sizeof(float), 0, 0};
    size_t remainParameters[6];
    std::memcpy(remainParameters, parameters, sizeof parameters);
    // Entry 3 is the byte distance between channel groups in the product. Products are laid out
    // for the x tiles actually present, so with eP = 16 a last group of 5 tiles steps by 80 bytes
    // instead of 256.
    remainParameters[3] = size_t(remain) * 4 * sizeof(float);
    const float* weights = mResource->weight->host<float>();
    const size_t s0 = size_t(upDiv(oc, 4)) * 4 * ic;
    const float* bias = mResource->bias->host<float>();
    const int padX = mPadX, padY = mPadY;
    const int workIndex = ConvHelpers::workIndex(backend());

    for (int n = 0; n < extent(input, 0); ++n) {
        const float* source = input->host<float>() + size_t(n) * ic4 * ih * iw * 4;
        float* destination = output->host<float>() + size_t(n) * oc4 * oh * ow * 4;
        // Task t takes groups t, t + threads and so on. Tiles cover disjoint output pixels, so
        // tasks can write the shared destination without locking.
        const auto tileTask = [&](int t) {
            float* tile = mTileBuffers[t].data();
            float* mid0 = mMidBuffers[t].data();
            float* mid1 = mid0 + alpha2 * 4;
            float* pack = mPackBuffers[t].data();
            for (int b = t; b < tileCount; b += threads) {
                const int i0 = b * eP;
                const int x = std::min(eP, total - i0);
                float* sourcePart = tile;
                // The products start right behind the transformed input, whose size depends on x,
                // so a short group moves this border.
                float* productPart = tile + size_t(alpha2) * ic4 * x * 4;
                for (int e = 0; e < x; ++e) {
                    const int i = i0 + e;
                    // Windows advance by u but are alpha wide, so neighbours overlap by k - 1
                    // pixels. With u = 6, k = 3 and padding 1 the first two start at -1 and 5; a
                    // negative start reaches into the padding.
                    const int srcX = (i % wUnit) * u - padX, srcY = (i / wUnit) * u - padY;
                    const int sx = std::max(0, srcX), ex = std::min(iw, srcX + alpha);
                    const int sy = std::max(0, srcY), ey = std::min(ih, srcY + alpha);
                    const bool inside = ex - sx == alpha && ey - sy == alpha;
                    for (int z = 0; z < ic4; ++z) {
                        const float* plane = source + size_t(z) * ih * iw * 4;
                        const float* window;
                        size_t rowStep;
                        if (inside) {
                            window = plane + (size_t(srcY) * iw + srcX) * 4;
                            rowStep = size_t(iw) * 4;
                        } else {
                            // A window that crosses the border is rebuilt in scratch. The zeros
                            // stand for the padding, and they must be renewed for each channel
                            // group because mid0 is reused.
                            std::memset(mid0, 0, sizeof(float) * alpha2 * 4);
                            for (int y = sy; y < ey; ++y) {
                                // A window wholly outside the image has ex <= sx, which would turn
                                // into a huge copy length.
                                if (ex > sx) {
                                    std::memcpy(mid0 + ((y - srcY) * alpha + (sx - srcX)) * 4,
                                                plane + (size_t(y) * iw + sx) * 4,
                                                sizeof(float) * (ex - sx) * 4);
                                }
                            }
                            window = mid0;
                            rowStep = size_t(alpha) * 4;
                        }
                        for (int r = 0; r < alpha; ++r) {
                            // Each row is transformed and written out as a column, so the second
                            // pass can read the other dimension with a step of 4.
                            mSourceTransform(window + r * rowStep, mid1 + r * 4, 4, alpha * 4);
                        }
                        for (int c = 0; c < alpha; ++c) {
                            // Scatters the results so that position p holds all channel groups of
                            // all x tiles together, which is the order the matrix product below
                            // needs.
                            mSourceTransform(mid1 + c * alpha * 4,
                                             sourcePart + ((size_t(c) * ic4 + z) * x + e) * 4, 4,
                                             size_t(alpha) * ic4 * x * 4);
                        }
                    }
                }
                for (int p = 0; p < alpha2; ++p) {
                    float* group = sourcePart + size_t(p) * ic4 * x * 4;
                    const int32_t info[4] = {1, x, x, 1};
                    const int32_t region[4] = {x, ic, 0, 0};
                    // At one position the convolution is a plain matrix product of x tiles by ic
                    // channels with the weights of that position. Bias and clamp are passed as
                    // null because they apply to pixels, not to transformed values.
                    table->packMatMulA(pack, &group, info, region);
                    float* product = productPart + size_t(p) * oc4 * x * 4;
                    if (x == eP) {
                        table->packedMatMul(product, pack, weights + p * s0, parameters, nullptr,
                                            nullptr);
                    } else {
                        table->packedMatMulRemain(product, pack, weights + p * s0, size_t(x),
                                                  remainParameters, nullptr, nullptr);
                    }
                }
                for (int e = 0; e < x; ++e) {
                    const int i = i0 + e;
                    const int dstX = (i % wUnit) * u, dstY = (i / wUnit) * u;
                    // Edge tiles are cut to the output. With ow = 56 and u = 6 the tenth tile
                    // starts at 54 and keeps 2 columns.
                    const int ry = std::min(oh, dstY + u) - dstY;
                    const int rx = std::min(ow, dstX + u) - dstX;
                    for (int z = 0; z < oc4; ++z) {
                        for (int c = 0; c < alpha; ++c) {
                            // The first pass reduces alpha x alpha positions to alpha x u values
                            // in mid0, and the second turns these into rows of u pixels.
                            mDestTransform(productPart + ((size_t(c) * oc4 + z) * x + e) * 4,
                                           mid0 + c * u * 4, size_t(alpha) * oc4 * x * 4, 4);
                        }
                        float* plane = destination + size_t(z) * oh * ow * 4;
                        for (int j = 0; j < ry; ++j) {
                            // The transform writes u pixels whatever rx is, so a cut row goes
                            // through mid1; written directly it would spill into pixels of other
                            // tiles.
                            float* target = rx == u ? plane + (size_t(dstY + j) * ow + dstX) * 4
                                                    : mid1 + j * u * 4;
                            mDestTransform(mid0 + j * 4, target, size_t(u) * 4, 4);
                            if (rx != u) {
                                std::memcpy(plane + (size_t(dstY + j) * ow + dstX) * 4, target,
                                            sizeof(float) * rx * 4);
                            }
                        }
                    }
                }
            }
        };
        ThreadPool::enqueue({tileTask, threads}, workIndex);
        const float* post = mPostParameters.data();
        // Runs after the tile pass because it updates finished pixels in place. Here the tasks
        // divide the channel groups, and a task with t >= oc4 has nothing to do.
        ThreadPool::enqueue({[&](int t) {
                                 for (int z = t; z < oc4; z += threads) {
                                     float* plane = destination + size_t(z) * oh * ow * 4;
                                     table->addScaledBiasClamp(plane, plane, bias + 4 * z,
                                                               size_t(ow) * oh, 0, 0, 1, post);
                                 }
                             },
                             threads},
                            workIndex);
    }
    return ERROR_NONE;
}

}  // namespace Tarn
