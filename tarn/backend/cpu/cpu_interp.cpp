/*
 * Resizes packed images by nearest, bilinear or cubic sampling, with the work split between
 * planning and running. onResize checks the extents, precomputes which source columns and rows
 * each output position reads and with what weights, and reserves scratch rows for each thread.
 * onExecute then only walks these tables. The bilinear and cubic paths resample source rows
 * horizontally into a small row cache and blend the cached rows vertically, so a source row shared
 * by neighbouring output rows is usually resampled once.
 */
#include "tarn/backend/cpu/cpu_interp.h"

#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/compute/resize_kernels.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Extents of one resize: quads is the number of four-channel blocks, oh and ow are the output
// size, and inBatch and outBatch are the distances in floats between images.
struct Frame {
    int batch, quads, h, w, oh, ow;
    int64_t inBatch, outBatch;
};

Frame FrameOf(const Tensor* input, const Tensor* output) {
    // The initialiser is positional, so its order must match the fields of Frame.
    return {input->length(0),  (input->length(1) + 3) / 4, input->length(2), input->length(3),
            output->length(2), output->length(3),          input->stride(0), output->stride(0)};
}

// A row cache of `count` buffers of one output row each: a source row is resampled into a buffer
// once and kept while following output rows use it.
class RowCache {
  public:
    // The storage belongs to the caller and must hold count * width * 4 floats. The count may be
    // at most 4, the size of the arrays below. No claim is marked yet, so newRow must run before
    // the first claim.
    RowCache(float* storage, int count, int width)
        : mStorage(storage), mCount(count), mWidth(width) {
        for (int i = 0; i < count; ++i) mHeld[i] = -1;
    }
    // Needed when the walk moves to another plane: the row numbers repeat there but the pixels
    // differ, so a kept row would be wrong.
    void forget() {
        for (int i = 0; i < mCount; ++i) mHeld[i] = -1;
    }
    // Lifts the claims but keeps the contents, so rows from the previous output row can still be
    // found.
    void newRow() {
        for (int i = 0; i < mCount; ++i) mClaimed[i] = false;
    }
    // The buffer holding `row`, filled by `fill` when no buffer held it.
    template <typename Fill>
    const float* claim(int row, Fill fill) {
        // Looks for the row first, so a repeated row, as at an image edge, shares one buffer.
        // Suppose two buffers hold rows 0 and 1 and the next output row needs 1 and 2: row 1 is
        // found and claimed, then row 2 replaces row 0.
        for (int i = 0; i < mCount; ++i) {
            if (mHeld[i] == row) {
                mClaimed[i] = true;
                return buffer(i);
            }
        }
        for (int i = 0; i < mCount; ++i) {
            // Only a buffer not claimed for this output row may be refilled, so the pointers
            // already returned for it stay valid until newRow.
            if (!mClaimed[i]) {
                mHeld[i] = row;
                mClaimed[i] = true;
                fill(buffer(i));
                return buffer(i);
            }
        }
        return nullptr;  // not reached: each output row claims at most mCount rows
    }

  private:
    float* buffer(int i) const { return mStorage + std::size_t(i) * mWidth * 4; }
    float* mStorage;
    int mCount, mWidth;
    int mHeld[4];
    bool mClaimed[4];
};

}  // namespace

CPUInterp::CPUInterp(Backend* backend, int resizeType, float scaleX, float scaleY, float offsetX,
                     float offsetY)
    : Execution(backend),
      mResizeType(resizeType),
      mScaleX(scaleX),
      mScaleY(scaleY),
      mOffsetX(offsetX),
      mOffsetY(offsetY) {}

CPUInterp::~CPUInterp() { releaseTables(); }

// Gives the static table memory back to the backend and clears the pointers. It also runs at the
// start of each resize, and a null mColumnIndex afterwards tells onExecute that nothing is
// planned.
void CPUInterp::releaseTables() {
    for (auto* table : {&mColumnIndex, &mColumnWeight, &mRowIndex, &mRowWeight}) {
        // Only a table with memory behind it is handed back; a tensor without any is just dropped.
        if (*table != nullptr && (*table)->host<void>() != nullptr) {
            backend()->onReleaseBuffer(table->get(), Backend::STATIC);
        }
        table->reset();
    }
}

// Leaves the tensor in `table` even when the acquire fails, so the caller has to stop on false
// before using its host pointer.
bool CPUInterp::makeTable(std::unique_ptr<Tensor>& table, int count, halide_type_t type) {
    table.reset(Tensor::createDevice({count}, type, Tensor::CAFFE));
    return table != nullptr && backend()->onAcquireBuffer(table.get(), Backend::STATIC);
}

ErrorCode CPUInterp::onResize(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    releaseTables();
    mRowBuffers.reset();
    // An unknown resize type passes here with no tables built, and onExecute reports it as
    // unsupported.
    if (mResizeType < kNearest || mResizeType > kNearestRound) return ERROR_NONE;
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    if (input->dimensions() != 4 || output->dimensions() != 4) return ERROR_SHAPE;
    const Frame f = FrameOf(input, output);
    // An empty output is a success and leaves mColumnIndex null, which makes onExecute return at
    // once.
    if (f.batch <= 0 || f.quads <= 0 || f.oh <= 0 || f.ow <= 0) return ERROR_NONE;
    // Every output pixel reads some input pixel, and the walk covers whole channel blocks of
    // every batch on both sides.
    if (f.h <= 0 || f.w <= 0 || output->length(0) < f.batch ||
        (output->length(1) + 3) / 4 < f.quads || f.inBatch < int64_t{f.quads} * f.h * f.w * 4 ||
        f.outBatch < int64_t{f.quads} * f.oh * f.ow * 4 ||
        f.batch * f.inBatch > input->elementSize() ||
        f.batch * f.outBatch > output->elementSize()) {
        return ERROR_SHAPE;
    }
    auto* cpu = static_cast<CPUBackend*>(backend());
    // Stored because the scratch is sized by it: execution must split the work into the same
    // number of parts, or a part could run past its share.
    mThreadCount = cpu->runtime()->threadCount();
    const halide_type_t i32 = halide_type_of<int32_t>(), f32 = halide_type_of<float>();
    int rowBuffers = 0;
    switch (mResizeType) {
        case kNearest:
        case kNearestRound:
            if (!makeTable(mColumnIndex, f.ow, i32)) return ERROR_NO_MEMORY;
            // Only the columns get a table in the nearest modes; resizeNearest computes the source
            // row as it goes.
            TarnNearestColumns(mColumnIndex->host<int32_t>(), f.ow, f.w, mScaleX, mOffsetX,
                               mResizeType == kNearestRound);
            break;
        case kBilinear:
            // Each output position has two source indices but a single weight, used to blend the
            // two.
            if (!makeTable(mColumnIndex, 2 * f.ow, i32) || !makeTable(mColumnWeight, f.ow, f32) ||
                !makeTable(mRowIndex, 2 * f.oh, i32) || !makeTable(mRowWeight, f.oh, f32)) {
                return ERROR_NO_MEMORY;
            }
            TarnBilinearTable(mColumnIndex->host<int32_t>(), mColumnWeight->host<float>(), f.ow,
                              f.w, mScaleX, mOffsetX);
            TarnBilinearTable(mRowIndex->host<int32_t>(), mRowWeight->host<float>(), f.oh, f.h,
                              mScaleY, mOffsetY);
            rowBuffers = 2;
            break;
        default:
            // The range check above leaves cubic as the only type for this branch. Each output
            // position has four indices and four weights.
            if (!makeTable(mColumnIndex, 4 * f.ow, i32) ||
                !makeTable(mColumnWeight, 4 * f.ow, f32) || !makeTable(mRowIndex, 4 * f.oh, i32) ||
                !makeTable(mRowWeight, 4 * f.oh, f32)) {
                return ERROR_NO_MEMORY;
            }
            TarnCubicTable(mColumnIndex->host<int32_t>(), mColumnWeight->host<float>(), f.ow, f.w,
                           mScaleX, mOffsetX);
            TarnCubicTable(mRowIndex->host<int32_t>(), mRowWeight->host<float>(), f.oh, f.h,
                           mScaleY, mOffsetY);
            // Must equal the taps that onExecute passes for this mode, as must the 2 in the
            // bilinear case.
            rowBuffers = 4;
            break;
    }
    if (rowBuffers > 0) {
        // Planned scratch: the walk itself allocates nothing.
        const int64_t floats = int64_t{mThreadCount} * rowBuffers * f.ow * 4;
        // Keeps the size in bytes, four per float, within an int. For scale, 4 threads in bilinear
        // mode with an output width of 100 need 4 * 2 * 100 * 4 = 3200 floats.
        if (floats > INT32_MAX / 4) return ERROR_NO_MEMORY;
        mRowBuffers.reset(Tensor::createDevice({static_cast<int>(floats)}, f32, Tensor::CAFFE));
        if (!backend()->onAcquireBuffer(mRowBuffers.get(), Backend::DYNAMIC)) {
            mRowBuffers.reset();
            return ERROR_NO_MEMORY;
        }
        // Released during planning although onExecute uses it later. Nothing in it has to survive
        // between runs, because every run starts with empty row caches.
        backend()->onReleaseBuffer(mRowBuffers.get(), Backend::DYNAMIC);
    }
    return ERROR_NONE;
}

ErrorCode CPUInterp::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    if (mResizeType < kNearest || mResizeType > kNearestRound) return ERROR_UNSUPPORTED;
    // Nothing to do, or nothing was planned: an empty output.
    if (mColumnIndex == nullptr) return ERROR_NONE;
    switch (mResizeType) {
        case kBilinear:
            resizeWithRowCache(inputs[0], outputs[0], 2);
            break;
        case kCubic:
            resizeWithRowCache(inputs[0], outputs[0], 4);
            break;
        default:
            resizeNearest(inputs[0], outputs[0]);
            break;
    }
    return ERROR_NONE;
}

// Copies one source pixel for each output pixel, with one part per channel block. The lambda
// refers to the src and dst of this image, so enqueue has to finish before the loop goes on.
void CPUInterp::resizeNearest(const Tensor* input, Tensor* output) const {
    const Frame f = FrameOf(input, output);
    const int32_t* columns = mColumnIndex->host<int32_t>();
    const bool rounded = mResizeType == kNearestRound;
    const int workIndex = static_cast<CPUBackend*>(backend())->runtime()->workIndex();
    for (int b = 0; b < f.batch; ++b) {
        const float* src = input->host<float>() + b * f.inBatch;
        float* dst = output->host<float>() + b * f.outBatch;
        ThreadPool::enqueue(
            {[&](int z) {
                 const float* plane = src + std::size_t(z) * f.h * f.w * 4;
                 float* out = dst + std::size_t(z) * f.oh * f.ow * 4;
                 for (int j = 0; j < f.oh; ++j) {
                     // Maps the output row to a source position. With a scale of 0.5 and no
                     // offset, row 3 maps to 1.5, which gives 1 by floor and 2 by rounding, before
                     // the clamp to the source height.
                     const float s = std::fma(mScaleY, static_cast<float>(j), mOffsetY);
                     const float index =
                         rounded ? std::trunc(s >= 0.0f ? s + 0.49999997f : s - 0.49999997f)
                                 : std::floor(s);
                     const float* row = plane + std::size_t(TarnClampIndex(index, f.h)) * f.w * 4;
                     float* o = out + std::size_t(j) * f.ow * 4;
                     for (int i = 0; i < f.ow; ++i) {
                         // Sixteen bytes are the four channel floats of one pixel.
                         std::memcpy(o + i * 4, row + std::size_t(columns[i]) * 4, 16);
                     }
                 }
             },
             f.quads},
            workIndex);
    }
}

// Does the bilinear case with 2 taps and the cubic case with 4. The taps set how many source rows
// go into an output row, the number of cache buffers and the step through the row table.
void CPUInterp::resizeWithRowCache(const Tensor* input, Tensor* output, int taps) const {
    const Frame f = FrameOf(input, output);
    const bool cubic = taps == 4;
    const int32_t* columnTaps = mColumnIndex->host<int32_t>();
    const float* columnWeights = mColumnWeight->host<float>();
    const int32_t* rowTaps = mRowIndex->host<int32_t>();
    const float* rowWeights = mRowWeight->host<float>();
    const int threads = mThreadCount;
    const int workIndex = static_cast<CPUBackend*>(backend())->runtime()->workIndex();
    for (int b = 0; b < f.batch; ++b) {
        const float* src = input->host<float>() + b * f.inBatch;
        float* dst = output->host<float>() + b * f.outBatch;
        ThreadPool::enqueue(
            {[&](int t) {
                 // Each part owns its own stretch of the scratch, so threads never share a buffer.
                 // In the bilinear case with a width of 100, part 1 starts at float 800.
                 RowCache cache(mRowBuffers->host<float>() + std::size_t(t) * taps * f.ow * 4, taps,
                                f.ow);
                 // Blocks are dealt out in turn: with 4 threads and 6 blocks, part 0 takes blocks
                 // 0 and 4, part 1 takes 1 and 5, and parts 2 and 3 take one each. A part numbered
                 // past the last block does nothing.
                 for (int z = t; z < f.quads; z += threads) {
                     const float* plane = src + std::size_t(z) * f.h * f.w * 4;
                     float* out = dst + std::size_t(z) * f.oh * f.ow * 4;
                     cache.forget();
                     for (int j = 0; j < f.oh; ++j) {
                         cache.newRow();
                         const float* rows[4];
                         for (int k = 0; k < taps; ++k) {
                             const float* line =
                                 plane + std::size_t(rowTaps[taps * j + k]) * f.w * 4;
                             // The horizontal pass runs inside claim, and only when the row is not
                             // cached, so `line` is read before this iteration ends.
                             rows[k] = cache.claim(rowTaps[taps * j + k], [&](float* buffer) {
                                 if (cubic) {
                                     TarnCubicLine(line, buffer, columnTaps, columnWeights, f.ow);
                                 } else {
                                     TarnBilinearRow(line, buffer, columnTaps, columnWeights, f.ow);
                                 }
                             });
                         }
                         float* o = out + std::size_t(j) * f.ow * 4;
                         if (cubic) {
                             // Cubic uses four row weights per output row, bilinear one, matching
                             // the table sizes made in onResize.
                             TarnCubicBlend(o, rows, rowWeights + 4 * j, f.ow);
                         } else {
                             TarnBilinearRowBlend(o, rows[0], rows[1], rowWeights[j], f.ow);
                         }
                     }
                 }
             },
             threads},
            workIndex);
    }
}

namespace {

// Passes the width values before the height ones, in the x, y order of the constructor. The resize
// type is not checked here but at execution.
class CPUInterpCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const InterpParam* p = op->param_as_InterpParam();
        if (p == nullptr || inputs.empty() || outputs.empty()) return nullptr;
        return new CPUInterp(backend, p->resizeType(), p->widthScale(), p->heightScale(),
                             p->widthOffset(), p->heightOffset());
    }
};

}  // namespace

void registerCPUInterpCreator() {
    static CPUInterpCreator creator;
    CPUBackend::addCreator(OpType_Interp, &creator);
}

}  // namespace Tarn
