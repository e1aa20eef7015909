/*
 * Runs a float convolution as packed matrix products over tiles of output positions, with optional
 * carrying of context between calls for one-column images. The execution object owns the packed
 * weights and bias and hands them to a core as its second and third inputs. On resize the core
 * fixes all geometry in a closure, and on execute the thread pool runs that closure with the
 * current source and destination. In streaming mode a cache of recent rows is written into a
 * private copy of the input first, so the result depends on earlier calls and on their order.
 */
#include "tarn/backend/cpu/compute/conv_tiled.h"

#include <algorithm>
#include <cstring>

#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/schema/model.h"

namespace Tarn {

using namespace ConvHelpers;

// The row length is fixed only while the cache is empty, so all stored rows have the same length.
// Capacity can grow later but does not shrink.
void ContextCache::reserve(int rowLength, int capacity) {
    if (mRows.empty()) {
        mRowLength = rowLength;
        mCapacity = capacity;
    } else if (mCapacity < capacity) {
        mCapacity = capacity;
    }
}

// A row is dropped without notice when the cache is full or its length differs, so callers must
// make room with take() first.
void ContextCache::append(const std::vector<float>& row) {
    if (full() || static_cast<int>(row.size()) != mRowLength) return;
    mRows.push_back(row);
}

// Removes the oldest rows, and stops quietly if fewer than `n` are held.
void ContextCache::take(int n) {
    for (int i = 0; i < n && !mRows.empty(); ++i) mRows.pop_front();
}

// Expects `inputs` to be image, packed weights and optionally bias. The weight and bias pointers
// are captured by the closure, so moving either buffer calls for another resize.
ErrorCode TiledConvolutionCore::onResize(const std::vector<Tensor*>& inputs,
                                         const std::vector<Tensor*>& outputs) {
    CPUConvolutionBase::onResize(inputs, outputs);
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    const int pack = table->pack;
    const int T = threadCount(backend());
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    const float* bias = inputs.size() > 2 ? inputs[2]->host<float>() : nullptr;
    const float* weights = inputs[1]->host<float>();
    int iw = width(input), ih = height(input), ow = width(output), oh = height(output);
    const int ic = channels(input), oc = channels(output), batch = extent(input, 0);
    int kernelX = mCommon->kernelX(), kernelY = mCommon->kernelY();
    int strideX = mCommon->strideX(), strideY = mCommon->strideY();
    int dilateX = mCommon->dilateX(), dilateY = mCommon->dilateY();
    int padX = mPadX, padY = mPadY;
    const int kernelSize = kernelX * kernelY;
    const int L = ic * kernelSize;
    const int outPlane = ow * oh, inPlane = iw * ih;
    const int tileCount = upDiv(outPlane, eP);
    mParts = std::max(1, std::min(T, tileCount));
    // A convolution along the height of a one-column image runs as one along the width.
    const bool swapped = iw == 1 && ow == 1 && oh >= 2;
    // With width 1 the pixels of a column already lie next to each other, so exchanging the axes
    // needs no data movement. A column of 100 rows under a kernel 3 high becomes one row of 100
    // under a kernel 3 wide.
    if (swapped) {
        kernelX = kernelY;
        kernelY = 1;
        strideX = strideY;
        strideY = 1;
        dilateX = dilateY;
        dilateY = 1;
        std::swap(padX, padY);
        iw = ih;
        ih = 1;
        ow = oh;
        oh = 1;
    }
    mChannels = ic;
    mPlane = inPlane;
    // The span of the kernel less one position: 3 taps with dilation 2 reach back 4 positions.
    // Streaming needs an image at least this long, because applyContext() indexes its last
    // mContextLength positions.
    mContextLength = (kernelX * kernelY - 1) * dilateX;
    mStreaming = swapped && mContextLength > 0 && ic >= 4 && iw >= mContextLength;
    if (mStreaming && mNeedsPreparation) prepareContext();
    const size_t inputFloats = size_t(batch) * upDiv(ic, pack) * inPlane * pack;
    if (mStreaming)
        mPrivateInput.assign(inputFloats, 0.0f);
    else
        mPrivateInput.clear();

    // A tile may begin in the middle of an output row, hence the extra row. With eP = 12 and ow =
    // 5, the tile starting at position 24 covers 1 + 5 + 5 + 1 positions in 4 rows, and each row
    // can add one entry per tap.
    const int entriesPerPart = (upDiv(eP, ow) + 1) * kernelSize;
    mPackBuffers.assign(mParts, std::vector<float>(size_t(upDiv(L, lP)) * lP * eP));
    mGatherPointers.assign(mParts, std::vector<float*>(entriesPerPart));
    mGatherValues.assign(mParts, std::vector<int32_t>(size_t(entriesPerPart) * 4));
    const std::vector<float> post = makePostParameters();
    const int64_t inBatch = int64_t{upDiv(ic, pack)} * inPlane * pack;
    const int64_t outBatch = int64_t{upDiv(oc, pack)} * outPlane * pack;
    // The first and fourth values are in bytes, the second and third are counts. The fourth is the
    // distance between channel blocks of the output.
    const std::vector<size_t> parameter = {size_t(eP) * sizeof(float),
                                           size_t(L),
                                           size_t(oc),
                                           size_t(outPlane) * pack * sizeof(float),
                                           0,
                                           0};
    const int parts = mParts;
    auto packA = table->packMatMulA;
    auto packed = table->packedMatMul;
    auto remain = table->packedMatMulRemain;
    // The closure holds its own copies of the geometry, `parameter` and `post`, but reaches the
    // pack and gather buffers through this core. Each part uses only the buffers at its index t,
    // so parts can run at the same time.
    mCompute = [=](int t, const float* source, float* destination) {
        float* tile = mPackBuffers[t].data();
        float** pointers = const_cast<float**>(mGatherPointers[t].data());
        int32_t* values = const_cast<int32_t*>(mGatherValues[t].data());
        for (int b = 0; b < batch; ++b) {
            for (int x = t; x < tileCount; x += parts) {
                const int xStart = x * eP;
                const int xCount = std::min(eP, outPlane - xStart);
                int entries = 0;
                bool cut = lP != 1;
                int done = 0;
                int ox = xStart % ow;
                // Splits the tile into runs, one per output row. Only the first run can start at a
                // non-zero ox.
                for (int oy = xStart / ow; done < xCount; ++oy) {
                    const int n = std::min(xCount - done, ow - ox);
                    const int sy = oy * strideY - padY;
                    const int fy0 = std::max(0, (dilateY - sy - 1) / dilateY);
                    const int fy1 = std::min(kernelY, (ih - sy + dilateY - 1) / dilateY);
                    if (fy1 - fy0 < kernelY) cut = true;
                    for (int fy = fy0; fy < fy1; ++fy) {
                        for (int fx = 0; fx < kernelX; ++fx) {
                            const int u = fx * dilateX + ox * strideX;
                            // Output positions s to e - 1 of this run see a pixel inside the image
                            // for this tap. With iw = 10, padX = 1, stride 2 and five positions
                            // from ox = 0, tap 0 gives s = 1 and e = 5, reading columns 1, 3, 5
                            // and 7. Position 0 would read column -1.
                            const int s = std::max(0, (padX - u + strideX - 1) / strideX);
                            const int e = std::min(n, (iw + padX - u + strideX - 1) / strideX);
                            if (e - s < n) cut = true;
                            if (s >= e) continue;
                            pointers[entries] = const_cast<float*>(
                                source + b * inBatch +
                                int64_t{pack} * ((int64_t{sy} + fy * dilateY) * iw +
                                                 int64_t{ox + s} * strideX + fx * dilateX - padX));
                            int32_t* record = values + 4 * entries;
                            // A record holds the run's length, its channel depth, its first column
                            // in the tile and its first depth row. The depth row follows the
                            // [fy][fx][c] order in which the weights were packed.
                            record[0] = e - s;
                            record[1] = ic;
                            record[2] = s + done;
                            record[3] = (fy * kernelX + fx) * ic;
                            ++entries;
                        }
                    }
                    done += n;
                    ox = 0;
                }
                // The buffer still holds the previous tile, so taps that fell in the padding must
                // read as zero. When no tap is clipped the clear can be skipped.
                if (cut) std::memset(tile, 0, sizeof(float) * size_t(L) * eP);
                if (entries > 0) {
                    const int32_t header[4] = {entries, inPlane, eP, strideX};
                    packA(tile, pointers, header, values);
                }
                float* out = destination + b * outBatch + int64_t{xStart} * pack;
                if (xCount == eP) {
                    packed(out, tile, weights, parameter.data(), post.data(), bias);
                } else {
                    remain(out, tile, weights, size_t(xCount), parameter.data(), post.data(), bias);
                }
            }
        }
    };
    return ERROR_NONE;
}

// Fills the free places of the cache with zero rows, so a stream starts as if silence came before
// it. Calling it again on a full cache adds nothing, which is why both resize and execute may call
// it.
void TiledConvolutionCore::prepareContext() {
    if (mCache.count() > 0 && mCache.rowLength() != mChannels) {
        TARN_PRINT("#rows are mismatch, %d vs. %d\n", mChannels, mCache.rowLength());
    }
    mCache.reserve(mChannels, mContextLength);
    // Uses the cache's own row length, because append() would refuse rows of any other.
    const std::vector<float> zeros(mCache.rowLength(), 0.0f);
    for (int i = 0; i < mContextLength && !mCache.full(); ++i) mCache.append(zeros);
}

// Overwrites the first C positions of the image with the cached rows, then stores the last C for
// the next call. The caller's own values there are replaced for the channels handled, so new data
// counts from position C on.
void TiledConvolutionCore::applyContext(float* image) {
    const int C = mContextLength, H = mPlane;
    // Whole blocks of four only: with 10 channels, channels 0 to 7 take part.
    const int handled = mChannels / 4 * 4;
    const auto at = [&](int c, int p) -> float& {
        return image[(size_t(c / 4) * H + p) * 4 + c % 4];
    };
    const int available = std::min(C, mCache.count());
    for (int k = 0; k < available; ++k) {
        const std::vector<float>& row = mCache.row(k);
        for (int c = 0; c < handled && c < static_cast<int>(row.size()); ++c) at(c, k) = row[c];
    }
    // The old rows must go before the new ones are added, or append() would find the cache full
    // and drop them.
    mCache.take(C);
    for (int k = 0; k < C; ++k) {
        std::vector<float> row(mChannels, 0.0f);
        // Read after the context was written in, which matters for short images. With C = 4 and H
        // = 6 the stored positions are 2 to 5: two rows carried over from the cache and two new
        // ones.
        for (int c = 0; c < handled; ++c) row[c] = at(c, H - C + k);
        mCache.append(row);
    }
}

ErrorCode TiledConvolutionCore::onExecute(const std::vector<Tensor*>& inputs,
                                          const std::vector<Tensor*>& outputs) {
    const float* source = inputs[0]->host<float>();
    if (mStreaming) {
        if (mNeedsPreparation) {
            prepareContext();
            mNeedsPreparation = false;
        }
        // The caller's input stays as it is: the context goes into a copy.
        std::memcpy(mPrivateInput.data(), source, sizeof(float) * mPrivateInput.size());
        applyContext(mPrivateInput.data());
        source = mPrivateInput.data();
    }
    float* destination = outputs[0]->host<float>();
    ThreadPool::enqueue({[&](int t) { mCompute(t, source, destination); }, mParts},
                        workIndex(backend()));
    return ERROR_NONE;
}

// The bias count serves as the output count and the input count follows from it: 1152 weights, 16
// outputs and a 3x3 kernel give 8 inputs and a depth L of 72. If a step fails, mValid is false and
// no core is created.
TiledConvolutionExecution::TiledConvolutionExecution(const Convolution2DCommon* common,
                                                     Backend* backend, const float* weights,
                                                     int weightCount, const float* bias,
                                                     int biasCount)
    : Execution(backend), mResource(std::make_shared<ConvolutionResource>(backend)) {
    const KernelTable* table = static_cast<CPUBackend*>(backend)->functions();
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    const int kernelX = common->kernelX(), kernelY = common->kernelY();
    const int oc = biasCount;
    const int kernelSize = kernelX * kernelY;
    const int ic = oc > 0 && kernelSize > 0 ? weightCount / oc / kernelSize : 0;
    const int L = ic * kernelSize;
    if (oc <= 0 || ic <= 0) {
        mValid = false;
        return;
    }
    mResource->weight.reset(
        Tensor::createDevice({upDiv(oc, hP), upDiv(L, lP) * lP, hP}, halide_type_of<float>()));
    if (!backend->onAcquireBuffer(mResource->weight.get(), Backend::STATIC)) {
        mResource->weight.reset();
        mValid = false;
        return;
    }
    // [o][c][fy][fx] to [o][fy][fx][c]: column (fy * kernelX + fx) * ic + c.
    std::vector<float> reordered(size_t(oc) * L);
    for (int o = 0; o < oc; ++o) {
        for (int c = 0; c < ic; ++c) {
            for (int k = 0; k < kernelSize; ++k) {
                // With 8 inputs and 9 taps, the weight for o = 1, c = 2, k = 3 moves from index 93
                // to 72 + 24 + 2 = 98. Channels become adjacent within a tap, matching the depth
                // rows that the tiles are gathered into.
                reordered[size_t(o) * L + size_t(k) * ic + c] =
                    weights[(size_t(o) * ic + c) * kernelSize + k];
            }
        }
    }
    table->packMatMulB(mResource->weight->host<float>(), reordered.data(), oc, L, true);
    mValid = mResource->copyBias(bias, biasCount);
    if (mValid) mCore = std::make_shared<TiledConvolutionCore>(common, backend);
}

// Shares the packed weights and bias but builds a new core, so a clone has its own buffers and its
// own streaming context.
TiledConvolutionExecution::TiledConvolutionExecution(std::shared_ptr<ConvolutionResource> resource,
                                                     const Convolution2DCommon* common,
                                                     Backend* backend)
    : Execution(backend),
      mResource(std::move(resource)),
      mCore(std::make_shared<TiledConvolutionCore>(common, backend)) {}

ErrorCode TiledConvolutionExecution::onResize(const std::vector<Tensor*>& inputs,
                                              const std::vector<Tensor*>& outputs) {
    mInputs = {inputs[0], mResource->weight.get(), mResource->bias.get()};
    return mCore->onResize(mInputs, outputs);
}

ErrorCode TiledConvolutionExecution::onExecute(const std::vector<Tensor*>& inputs,
                                               const std::vector<Tensor*>& outputs) {
    // Only the image may change between resizes. Slot 0 exists only once onResize has filled the
    // list.
    mInputs[0] = inputs[0];
    return mCore->onExecute(mInputs, outputs);
}

bool TiledConvolutionExecution::onClone(Backend* target, const Op* op, Execution** out) {
    // A null `out` only asks whether cloning is possible.
    if (out == nullptr) return mValid;
    if (!mValid) return false;
    *out = new TiledConvolutionExecution(mResource, op->param_as_Convolution2D()->common(), target);
    return true;
}

}  // namespace Tarn
