/*
 * Runs a 1 x 1 convolution as matrix products planned ahead of time. The constructor packs the
 * weights into a resource that clones share; onResize brings the input into matrix form if needed,
 * cuts the work into slices and has a planner encode each non-empty one; onExecute replays those
 * plans. When an intermediate matrix is needed, data goes from the input through mPretreat to
 * mTempInput, through the slices to mTempOutput, and through mCopyBack to the output. A successful
 * onResize must therefore come before onExecute, and again whenever shapes or buffers change.
 */
#include "tarn/backend/cpu/compute/conv_1x1.h"

#include <algorithm>
#include <cstring>

#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/compute/strassen_matmul.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/buffer_allocator.h"
#include "tarn/core/messages.h"
#include "tarn/schema/model.h"

namespace Tarn {

using namespace ConvHelpers;

Conv1x1Execution::Conv1x1Execution(const Convolution2DCommon* common, Backend* backend,
                                   const float* weights, int weightCount, const float* bias,
                                   int biasCount)
    : CPUConvolutionBase(common, backend),
      mResource(std::make_shared<ConvolutionResource>(backend)) {
    // The count is tested before anything else because it divides weightCount below.
    if (biasCount <= 0 || !mResource->copyBias(bias, biasCount)) {
        TARN_PRINT("Not Enough Memory\n");
        mValid = false;
        return;
    }
    const KernelTable* table = static_cast<CPUBackend*>(backend)->functions();
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    // Channel counts are derived from the arrays rather than from the settings: 32 weights with 8
    // biases mean 8 output and 4 input channels.
    const int oc = biasCount;
    const int ic = weightCount / biasCount;
    // The weights lie in panels of hP output channels, with the input channels rounded up to lP.
    // For example, oc 10, ic 6, hP 4 and lP 1 give the shape {3, 6, 4}.
    mResource->weight.reset(
        Tensor::createDevice({upDiv(oc, hP), upDiv(ic, lP) * lP, hP}, halide_type_of<float>()));
    // Fewer weights than biases make ic zero and end here too. The tensor is dropped on failure,
    // so the resource does not keep one without memory.
    if (ic <= 0 || !backend->onAcquireBuffer(mResource->weight.get(), Backend::STATIC)) {
        mResource->weight.reset();
        TARN_PRINT("Not Enough Memory\n");
        mValid = false;
        return;
    }
    table->packMatMulB(mResource->weight->host<float>(), weights, oc, ic, true);
}

// Takes over weights that are already packed, so a clone costs no second copy. Its slices and
// temporary buffers are its own and start empty, hence it needs its own onResize.
Conv1x1Execution::Conv1x1Execution(std::shared_ptr<ConvolutionResource> resource,
                                   const Convolution2DCommon* common, Backend* backend)
    : CPUConvolutionBase(common, backend), mResource(std::move(resource)) {}

Conv1x1Execution::~Conv1x1Execution() = default;

bool Conv1x1Execution::onClone(Backend* target, const Op* op, Execution** out) {
    if (!mValid) return false;
    // A null out just asks whether cloning is possible; nothing is created.
    if (out == nullptr) return true;
    *out = new Conv1x1Execution(mResource, op->param_as_Convolution2D()->common(), target);
    return true;
}

ErrorCode Conv1x1Execution::onResize(const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    CPUConvolutionBase::onResize(inputs, outputs);
    auto* cpu = static_cast<CPUBackend*>(backend());
    const KernelTable* table = cpu->functions();
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    const int pack = table->pack;
    int threads = threadCount(backend());
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    const int ic = channels(input), oc = channels(output), batch = extent(input, 0);
    const int ih = height(input), iw = width(input), oh = height(output), ow = width(output);
    // E is the column count of the matrix product, all pixels of all images: batch 2 with 5 x 7
    // outputs gives plane 35 and E 70.
    const int plane = oh * ow, E = plane * batch;
    const int icC4 = upDiv(ic, pack), ocC4 = upDiv(oc, pack);
    // The old plan and its closures hold sizes and addresses of the previous shapes, so they go
    // before anything new is built.
    mSlices.clear();
    mTempInput.reset();
    mTempOutput.reset();
    mPretreat = nullptr;
    mCopyBack = nullptr;
    const int strideX = mCommon->strideX(), strideY = mCommon->strideY();
    const int padX = mPadX, padY = mPadY;
    // A batch above 1 counts because the tensors store all channel blocks of one image before the
    // next image, while the product needs the pixels of all images together within each channel
    // block.
    mNeedPretreat = batch >= 2 || padX != 0 || padY != 0 || strideX != 1 || strideY != 1;
    const std::vector<float> post = makePostParameters();

    float* aSource = nullptr;  // set per run when the input is used directly
    float* cDestination = nullptr;
    if (mNeedPretreat) {
        mTempInput.reset(Tensor::createDevice({icC4, E, pack}, halide_type_of<float>()));
        mTempOutput.reset(Tensor::createDevice({ocC4, E, pack}, halide_type_of<float>()));
        if (!cpu->onAcquireBuffer(mTempOutput.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
        if (!cpu->onAcquireBuffer(mTempInput.get(), Backend::DYNAMIC)) {
            // The first buffer is handed back when the second cannot be had, so a failed resize
            // leaves neither reserved.
            cpu->onReleaseBuffer(mTempOutput.get(), Backend::DYNAMIC);
            return ERROR_NO_MEMORY;
        }
        aSource = mTempInput->host<float>();
        cDestination = mTempOutput->host<float>();
        const int inPlane = ih * iw;
        const int workIndex = ConvHelpers::workIndex(backend());
        if (padX == 0 && padY == 0 && strideX == 1 && strideY == 1) {
            // Only the batch is in the way: put the images side by side in each channel block.
            mPretreat = [=](const float* source, float* destination) {
                ThreadPool::enqueue(
                    {[=](int y) {
                         for (int b = 0; b < batch; ++b) {
                             std::memcpy(destination + (size_t(y) * E + size_t(b) * plane) * pack,
                                         source + (size_t(b) * icC4 + y) * inPlane * pack,
                                         sizeof(float) * plane * pack);
                         }
                     },
                     icC4},
                    workIndex);
            };
        } else {
            // Sample every output position's input pixel; positions outside the image stay 0.
            const auto range = [](int pad, int stride, int out, int in) {
                // Both ends are inclusive. With pad 1, stride 2, out 3 and in 4, start is 1 and
                // end is min(2, 4 / 2) = 2: positions 1 and 2 read inputs 1 and 3, and position 0
                // would read input -1.
                const int start = pad > 0 ? upDiv(pad, stride) : 0;
                // The negative case is tested apart because integer division rounds toward zero:
                // -1 / 2 would give 0 and wrongly admit position 0.
                int end = in - 1 + pad < 0 ? -1 : std::min(out - 1, (in - 1 + pad) / stride);
                return std::make_pair(start, end);
            };
            const auto rows = range(padY, strideY, oh, ih);
            const auto cols = range(padX, strideX, ow, iw);
            auto copy = table->copyC4WithStride;
            mPretreat = [=](const float* source, float* destination) {
                // The copies below write just the positions inside the image, so the zeros for the
                // rest must be laid down on each run. With an empty range the matrix stays all
                // zero.
                std::memset(destination, 0, sizeof(float) * size_t(icC4) * E * pack);
                if (rows.second < rows.first || cols.second < cols.first) return;
                ThreadPool::enqueue(
                    {[=](int y) {
                         for (int b = 0; b < batch; ++b) {
                             const float* image = source + (size_t(b) * icC4 + y) * inPlane * pack;
                             float* block =
                                 destination + (size_t(y) * E + size_t(b) * plane) * pack;
                             for (int oy = rows.first; oy <= rows.second; ++oy) {
                                 const int sy = oy * strideY - padY;
                                 const int sx = cols.first * strideX - padX;
                                 // One call fills a whole output row: it steps strideX pixels in
                                 // the image and one pixel in the block, starting at the first
                                 // column that has an input pixel.
                                 copy(image + (size_t(sy) * iw + sx) * pack,
                                      block + (size_t(oy) * ow + cols.first) * pack,
                                      size_t(strideX) * pack, pack,
                                      size_t(cols.second - cols.first + 1));
                             }
                         }
                     },
                     icC4},
                    workIndex);
            };
        }
        // Undoes the side-by-side order, from [ocC4][E] back to one image after another. It is
        // needed for a single padded or strided image too, since the slices then write to
        // mTempOutput.
        mCopyBack = [=](const float* source, float* destination) {
            ThreadPool::enqueue({[=](int y) {
                                     for (int b = 0; b < batch; ++b) {
                                         std::memcpy(
                                             destination + (size_t(b) * ocC4 + y) * plane * pack,
                                             source + (size_t(y) * E + size_t(b) * plane) * pack,
                                             sizeof(float) * plane * pack);
                                     }
                                 },
                                 ocC4},
                                workIndex);
        };
    } else {
        // The plans are built on the addresses the tensors have now, and onExecute hands the
        // slices no others, so both must have their memory here and keep it until the next resize.
        aSource = inputs[0]->host<float>();
        cDestination = outputs[0]->host<float>();
    }

    BufferAllocator* allocator = cpu->dynamicAllocator();
    // The slices are run side by side later, so scratch memory planned for one must not be given
    // to another; each plan is encoded in its own group between the barrier calls.
    allocator->barrierBegin();
    ErrorCode code = ERROR_NONE;
    Tensor* weight = mResource->weight.get();
    Tensor* bias = mResource->bias.get();
    // The views a and c die when this call returns, while the planner lives on in mSlices.
    const auto plan = [&](std::unique_ptr<Tensor> a, Tensor* w, Tensor* b,
                          std::unique_ptr<Tensor> c) {
        Slice slice;
        slice.planner = std::make_shared<StrassenMatMul>(cpu, false, 5);
        allocator->beginGroup();
        slice.planner->onReset();
        const ErrorCode result = slice.planner->onEncode({a.get(), w, b}, {c.get()}, post);
        allocator->endGroup();
        mSlices.push_back(std::move(slice));
        return result;
    };
    // Many pixels are split by pixel, few by output channel. With eP 16, 4 threads and ocC4 32 the
    // limit is 512, so 3001 pixels go by pixel in steps of 751, the last slice taking 748.
    if (E > std::max(eP * threads * 8, ocC4)) {
        const int step = upDiv(E, threads);
        for (int i = 0; i < threads && code == ERROR_NONE; ++i) {
            const int start = i * step, size = std::min(E, start + step) - start;
            if (size <= 0) {
                mSlices.push_back(Slice{false, nullptr});
                continue;
            }
            // A slice is a window of columns in each channel block, so its blocks remain E * pack
            // floats apart. Weights and bias are used whole.
            code =
                plan(view(aSource + size_t(start) * pack, icC4, size, pack, E * pack), weight, bias,
                     view(cDestination + size_t(start) * pack, ocC4, size, pack, E * pack));
        }
    } else {
        // Slices must start on a weight panel, so blocks are dealt out in groups of hDiv. With hP
        // 8, pack 4, ocC4 7 and 3 threads, ocDiv is 4 and step 2; the slices start at 0, 2 and 4,
        // and the last takes the remaining 3 blocks.
        const int hDiv = std::max(1, hP / pack);
        const int ocDiv = upDiv(ocC4, hDiv);
        threads = std::max(1, std::min(threads, ocDiv));
        const int step = ocDiv / threads * hDiv;
        for (int i = 0; i < threads && code == ERROR_NONE; ++i) {
            const int start = i * step;
            const int size = i == threads - 1 ? ocC4 - start : step;
            if (size <= 0) {
                mSlices.push_back(Slice{false, nullptr});
                continue;
            }
            const int wStart = start * pack / hP;
            // Rounding up to whole blocks can ask for panels that do not exist: oc 5 with pack 4
            // and hP 2 has 3 panels, while its 8 lanes would need 4.
            const int wCount = std::min(upDiv(size * pack, hP), weight->length(0) - wStart);
            std::unique_ptr<Tensor> biasView =
                view(bias->host<float>() + size_t(start) * pack, size, 1, pack, pack);
            std::unique_ptr<Tensor> weightView =
                view(weight->host<float>() + size_t(wStart) * weight->length(1) * hP, wCount,
                     weight->length(1), hP, weight->length(1) * hP);
            code = plan(view(aSource, icC4, E, pack, E * pack), weightView.get(), biasView.get(),
                        view(cDestination + size_t(E) * pack * start, size, E, pack, E * pack));
        }
    }
    // A failed plan ends the loops but still passes through here, so the barrier is closed and the
    // buffers are released before the error is returned.
    allocator->barrierEnd();
    if (mNeedPretreat) {
        // onExecute still works in these buffers after the release: their contents have to last
        // from mPretreat to mCopyBack within one run.
        cpu->onReleaseBuffer(mTempOutput.get(), Backend::DYNAMIC);
        cpu->onReleaseBuffer(mTempInput.get(), Backend::DYNAMIC);
    }
    return code;
}

ErrorCode Conv1x1Execution::onExecute(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    // The order is fixed: the slices read what mPretreat wrote, and mCopyBack needs all slices
    // finished.
    if (mNeedPretreat) mPretreat(inputs[0]->host<float>(), mTempInput->host<float>());
    const int workIndex = ConvHelpers::workIndex(backend());
    ThreadPool::enqueue({[this](int i) {
                             if (mSlices[i].active) mSlices[i].planner->onExecute();
                         },
                         static_cast<int>(mSlices.size())},
                        workIndex);
    if (mNeedPretreat) mCopyBack(mTempOutput->host<float>(), outputs[0]->host<float>());
    return ERROR_NONE;
}

}  // namespace Tarn
