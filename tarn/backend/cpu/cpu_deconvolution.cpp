/*
 * Computes a transposed convolution as one matrix product followed by an overlapping sum. The
 * constructor packs the weights as the right-hand matrix; the product gives, for each input pixel,
 * its contribution to every kernel tap and output channel, and a post step scatters these onto the
 * output plane. Runner::onResize reserves the buffers and records the steps as closures over raw
 * addresses, and Runner::onExecute replays them batch by batch, so a resize has to come first. The
 * creator picks between this executor and the strided one.
 */
#include "tarn/backend/cpu/cpu_deconvolution.h"

#include <algorithm>
#include <cstring>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/deconv_stride.h"
#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/compute/strassen_matmul.h"
#include "tarn/backend/cpu/cpu_depthwise.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/schema/model.h"

namespace Tarn {

using namespace ConvHelpers;

// The bias count serves as the number of output channels. A constructor cannot return an error, so
// a weight count that does not match, or missing memory, leaves mValid false for the creator to
// test. The expected count is formed in 64 bits so that large shapes do not wrap into a match.
CPUDeconvolution::CPUDeconvolution(const Convolution2DCommon* common, Backend* backend,
                                   const float* weights, int weightCount, const float* bias,
                                   int biasCount, int inputChannels)
    : CPUConvolutionBase(common, backend),
      mResource(std::make_shared<ConvolutionResource>(backend)),
      mRunner(new Runner(common, backend)) {
    const int oc = biasCount, ic = inputChannels;
    const int kW = common->kernelX(), kH = common->kernelY();
    if (oc <= 0 || ic <= 0 || int64_t{weightCount} != int64_t{ic} * oc * kW * kH ||
        !mResource->copyBias(bias, oc)) {
        mValid = false;
        return;
    }
    int32_t eP, lP, hP;
    TarnMatMulTileSizes(&eP, &lP, &hP);
    // Columns of the right-hand matrix: output channels rounded up to quads, times the taps. Six
    // channels with a 3x3 kernel give 8 * 9 = 72.
    const int N = upDiv(oc, 4) * 4 * kW * kH;
    mResource->weight.reset(
        Tensor::createDevice({upDiv(N, hP), upDiv(ic, lP) * lP, hP}, halide_type_of<float>()));
    if (!backend->onAcquireBuffer(mResource->weight.get(), Backend::STATIC)) {
        mResource->weight.reset();
        mValid = false;
        return;
    }
    // Row i of B is input channel i: its output channels packed per kernel tap.
    std::vector<float> rows(size_t(N) * ic, 0.0f);
    for (int i = 0; i < ic; ++i) {
        // The weights arrive with the input channel outermost, so channel i starts at i * oc * kW
        // * kH, while its packed row starts at i * N and has room for the padded channels.
        TarnPackC4(rows.data() + size_t(i) * N, weights + size_t(i) * oc * kW * kH, size_t(kW) * kH,
                   oc);
    }
    static_cast<CPUBackend*>(backend)->functions()->packMatMulB(mResource->weight->host<float>(),
                                                                rows.data(), N, ic, false);
}

ErrorCode CPUDeconvolution::onResize(const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    // The runner expects the input, the packed weights and the bias in this order. The last two
    // are borrowed from mResource, which must outlive the list.
    mRunnerInputs = {inputs[0], mResource->weight.get(), mResource->bias.get()};
    return mRunner->onResize(mRunnerInputs, outputs);
}

ErrorCode CPUDeconvolution::onExecute(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    // The weight and bias entries stay as onResize set them; the input tensor alone is taken
    // afresh.
    mRunnerInputs[0] = inputs[0];
    return mRunner->onExecute(mRunnerInputs, outputs);
}

ErrorCode CPUDeconvolution::Runner::onResize(const std::vector<Tensor*>& inputs,
                                             const std::vector<Tensor*>& outputs) {
    const auto pads = ConvolutionCommon::convolutionTransposePad(inputs[0], outputs[0], mCommon);
    mPadX = pads.first;
    mPadY = pads.second;
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    const int oc = channels(output), ocb = upDiv(oc, 4);
    const int ic = channels(input), icb = upDiv(ic, 4);
    // The bias and the packed weights must hold exactly the output's channel blocks.
    if (int(inputs[2]->size() / 4) != ocb * 4 || inputs[1]->length(1) != ic) {
        return ERROR_DEPTHWISE_SIZES;
    }
    const int kW = mCommon->kernelX(), kH = mCommon->kernelY();
    const int dilW = mCommon->dilateX(), dilH = mCommon->dilateY();
    const int sW = mCommon->strideX(), sH = mCommon->strideY();
    const int iW = width(input), iH = height(input), oW = width(output), oH = height(output);
    const int plane = iW * iH;
    const int padL = mPadX, padT = mPadY;
    // Output rows shared by the kernels of two consecutive input rows: kH = 4 with sH = 2 gives 2.
    // Zero or less means that they do not overlap.
    const int R = kH - sH;
    // Once a run has stored its last rows, a later resize must keep them for the next run, so the
    // caches are cleared only before the first one.
    if (mFirstRun) mRowCaches.assign(std::max(R, 0), std::vector<float>(size_t(ocb) * 4, 0.0f));
    // The closures of an earlier resize hold old sizes and addresses, so they are dropped before
    // new ones are recorded.
    mPreFunctions.clear();
    mPostFunctions.clear();
    mOverlap = nullptr;
    auto* cpu = static_cast<CPUBackend*>(backend());
    // Holds the product as [ocb][kH * kW][plane][4]: for one quad and one tap, the contributions
    // of all input pixels lie side by side.
    mColumn.reset(Tensor::createDevice({ocb * kW * kH, plane, 4}, halide_type_of<float>()));
    if (!cpu->onAcquireBuffer(mColumn.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    const int batch = extent(input, 0);
    const int threads = threadCount(cpu);
    mProductInput.reset(Tensor::createDevice({icb, plane, 4}, halide_type_of<float>()));
    bool ownInput = false;
    if (batch == 1) {
        // A single batch is multiplied in place. The tensor borrows the input's address, so
        // ownInput stays false and nothing is released for it below; input data that moves to
        // another address needs a new resize.
        mProductInput->buffer().host = inputs[0]->buffer().host;
    } else {
        if (!cpu->onAcquireBuffer(mProductInput.get(), Backend::DYNAMIC)) {
            // The column buffer is already reserved at this point and has to be given back before
            // leaving.
            cpu->onReleaseBuffer(mColumn.get(), Backend::DYNAMIC);
            return ERROR_NO_MEMORY;
        }
        ownInput = true;
        float* productInput = mProductInput->host<float>();
        // The product is encoded for one fixed input address, so with several batches each one is
        // copied there first. Tasks take quads in turn: with 4 threads, task 1 copies quads 1, 5,
        // 9 and so on.
        mPreFunctions.emplace_back(
            [=](float* source, int p) {
                for (int c = p; c < icb; c += threads) {
                    std::memcpy(productInput + size_t(c) * plane * 4,
                                source + size_t(c) * plane * 4, sizeof(float) * plane * 4);
                }
            },
            threads);
    }
    mMatMul = std::make_shared<StrassenMatMul>(cpu, true, 5);
    // An error is kept and returned only at the end, so that the dynamic buffers below are
    // released on that path too.
    const ErrorCode code = mMatMul->onEncode({mProductInput.get(), inputs[1]}, {mColumn.get()}, {});
    const float* column = mColumn->host<float>();
    const float* bias = inputs[2]->host<float>();
    const std::vector<float> post = makePostParameters();
    const KernelTable* table = cpu->functions();
    mPostFunctions.emplace_back(
        [=](float* dst, int p) {
            // Each output quad belongs to one task, which clears, accumulates and finishes it, so
            // the threads add into separate memory without locks.
            for (int z = p; z < ocb; z += threads) {
                float* dstZ = dst + size_t(z) * oH * oW * 4;
                std::memset(dstZ, 0, sizeof(float) * oH * oW * 4);
                const float* srcZ = column + size_t(z) * kW * kH * plane * 4;
                for (int oy = 0; oy < iH; ++oy) {
                    for (int ox = 0; ox < iW; ++ox) {
                        // The output position of tap (0, 0), possibly outside the plane; the
                        // bounds below keep the taps that land inside. With sH = 2, padT = 1, kH =
                        // 3, oH = 5 and no dilation, input row 0 has sy = -1 and keeps taps 1 and
                        // 2 for rows 0 and 1, while input row 2 has sy = 3 and keeps taps 0 and 1
                        // for rows 3 and 4.
                        const int sy = oy * sH - padT, sx = ox * sW - padL;
                        const int sfy = std::max(0, ceilTrunc(-sy, dilH));
                        const int efy = std::min(kH, ceilTrunc(oH - sy, dilH));
                        const int sfx = std::max(0, ceilTrunc(-sx, dilW));
                        const int efx = std::min(kW, ceilTrunc(oW - sx, dilW));
                        // Without this test an empty range could give a negative count, which the
                        // cast to size_t below would turn into a huge one.
                        if (sfy >= efy || sfx >= efx) continue;
                        for (int fy = sfy; fy < efy; ++fy) {
                            // Adds one kernel row for one input pixel. Neighbouring taps lie a
                            // whole plane apart in the column buffer and dilW pixels apart in the
                            // output. The row offset is signed because sy may be negative,
                            // although the sum with fy * dilH is not.
                            table->addC4WithStride(
                                srcZ + ((size_t(fy) * kW + sfx) * plane + size_t(oy) * iW + ox) * 4,
                                dstZ + ((int64_t{sy} + fy * dilH) * oW + sx + sfx * dilW) * 4,
                                size_t(plane) * 4, size_t(dilW) * 4, size_t(efx - sfx));
                        }
                    }
                }
                // Runs once per quad after all contributions are in: inside the loops the bias
                // would be added repeatedly and the clamp would cut partial sums.
                table->addScaledBiasClamp(dstZ, dstZ, bias + z * 4, size_t(oH) * oW, 0, 0, 1,
                                          post.data());
            }
        },
        threads);
    // The carry of the last rows into the next run is defined for a one-pixel-wide output that
    // streams along its height; wider outputs, or fewer rows than the carry, run independently.
    if (R > 0 && oW == 1 && oH >= R) {
        // Works on the finished output, where a quad is a single column of oH units since oW is 1.
        // Sizes and the bias address are captured by value, while the caches and mFirstRun are
        // read through `this` because they change between runs.
        mOverlap = [this, R, ocb, oH, bias](float* dst) {
            for (int z = 0; z < ocb; ++z) {
                for (int r = 0; r < R; ++r) {
                    float* unit = dst + (size_t(z) * oH + r) * 4;
                    for (int k = 0; k < 4 && !mFirstRun; ++k) {
                        // Both the fresh row and the cached one already contain the bias, so one
                        // copy is taken out. With bias 1, a fresh value of 5 and a cached value of
                        // 3 give 5 - 1 + 3 = 7, which is 4 + 2 plus the bias once.
                        unit[k] = unit[k] - bias[4 * z + k] + mRowCaches[r][4 * z + k];
                    }
                }
            }
            // Must follow the loop above: when oH < 2 * R, some rows are both first and last, and
            // the saved copy has to include what was just carried in. With oH = 3 and R = 2 that
            // is row 1.
            for (int z = 0; z < ocb; ++z) {
                for (int r = 0; r < R; ++r) {
                    const float* unit = dst + (size_t(z) * oH + (oH - R) + r) * 4;
                    std::copy(unit, unit + 4, mRowCaches[r].begin() + 4 * z);
                }
            }
            mFirstRun = false;
        };
    }
    // Releasing at resize lets later reservations share this memory, while the closures and the
    // product still use the addresses at execute. It comes after onEncode so that scratch reserved
    // there does not overlap these buffers.
    if (ownInput) cpu->onReleaseBuffer(mProductInput.get(), Backend::DYNAMIC);
    cpu->onReleaseBuffer(mColumn.get(), Backend::DYNAMIC);
    return code;
}

ErrorCode CPUDeconvolution::Runner::onExecute(const std::vector<Tensor*>& inputs,
                                              const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const int workIndex = ConvHelpers::workIndex(backend());
    // Floats in one batch, channel padding included: 6 channels of 5x5 pixels take 2 * 25 * 4 =
    // 200.
    const size_t inBatch = size_t(upDiv(channels(input), 4)) * width(input) * height(input) * 4;
    const size_t outBatch = size_t(upDiv(channels(output), 4)) * width(output) * height(output) * 4;
    for (int b = 0; b < extent(input, 0); ++b) {
        float* source = input->host<float>() + b * inBatch;
        float* destination = output->host<float>() + b * outBatch;
        // The batches share the product's buffers, so the copy, the product and the scatter of one
        // batch must finish before the next batch starts.
        for (const Task& task : mPreFunctions) {
            ThreadPool::enqueue({[&](int p) { task.first(source, p); }, task.second}, workIndex);
        }
        // Takes no tensors, as it works on the addresses given to onEncode; the copy above must
        // already have placed this batch there.
        mMatMul->onExecute();
        for (const Task& task : mPostFunctions) {
            ThreadPool::enqueue({[&](int p) { task.first(destination, p); }, task.second},
                                workIndex);
        }
        if (mOverlap) mOverlap(destination);
    }
    return ERROR_NONE;
}

namespace {

class CPUDeconvolutionCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>&,
                        const Op* op, Backend* backend) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        const char* name = op->name() != nullptr ? op->name()->c_str() : "";
        if (conv == nullptr || conv->common() == nullptr || conv->bias() == nullptr ||
            inputs.empty()) {
            TARN_PRINT("Deconvolution %s has no settings, bias or input\n", name);
            return nullptr;
        }
        std::shared_ptr<ConvolutionCommon::Int8Common> holder;
        const float* weights = nullptr;
        int weightCount = 0;
        ConvolutionCommon::getConvParameters(&holder, conv, &weights, &weightCount);
        if (weights == nullptr) {
            TARN_PRINT("Deconvolution %s has no weights\n", name);
            return nullptr;
        }
        const Convolution2DCommon* common = conv->common();
        // The divisions are integral and one axis is enough: a kernel of 5 with stride 2 gives 2
        // and does not qualify, while a kernel of 6 gives 3 and does. Any dilation rules the
        // strided executor out.
        const bool strided = (common->strideX() > 1 || common->strideY() > 1) &&
                             common->dilateX() == 1 && common->dilateY() == 1 &&
                             (common->kernelX() / common->strideX() > 2 ||
                              common->kernelY() / common->strideY() > 2);
        Execution* execution = nullptr;
        if (strided && backend->type() == FORWARD_CPU) {
            execution =
                new DeconvolutionWithStride(common, backend, weights, weightCount,
                                            conv->bias()->data(), int(conv->bias()->size()));
        } else {
            execution = new CPUDeconvolution(conv->common(), backend, weights, weightCount,
                                             conv->bias()->data(), int(conv->bias()->size()),
                                             channels(inputs[0]));
        }
        // Reached by both executors. One that could not set itself up is deleted here, so the
        // caller receives either a usable execution or null.
        if (!execution->valid()) {
            TARN_PRINT("Deconvolution %s: %d weights do not fit its channels\n", name, weightCount);
            delete execution;
            return nullptr;
        }
        return execution;
    }
};

}  // namespace

bool registerCPUDeconvolutionCreator() {
    // Static because its address is handed to the registry, which may use it long after this
    // function has returned.
    static const CPUDeconvolutionCreator creator;
    return CPUBackend::addCreator(OpType_Deconvolution, &creator);
}

}  // namespace Tarn
