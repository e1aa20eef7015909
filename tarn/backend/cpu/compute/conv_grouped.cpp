/*
 * Runs a grouped convolution as one sub-execution per channel group, all fed through the same pair
 * of small packed tensors. A resize shapes and reserves four one-image buffers and lets the
 * sub-executions plan against them. An execute then takes each image through planar form, group
 * input, group output, planar form again and finally the packed output. Because the groups share
 * their unit tensors they run one after another, and the buffers have no memory until a resize has
 * succeeded.
 */
#include "tarn/backend/cpu/compute/conv_grouped.h"

#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/kernel_table.h"

namespace Tarn {

using namespace ConvHelpers;

GroupedConvolutionExecution::GroupedConvolutionExecution(
    Backend* backend, std::vector<std::shared_ptr<Execution>> subExecutions)
    : Execution(backend),
      mInputRaw(new Tensor(4, Tensor::CAFFE)),
      mOutputRaw(new Tensor(4, Tensor::CAFFE)),
      mInputUnit(new Tensor(4, Tensor::CAFFE_C4)),
      mOutputUnit(new Tensor(4, Tensor::CAFFE_C4)),
      mInputList{mInputUnit.get()},
      mOutputList{mOutputUnit.get()},
      mSubExecutions(std::move(subExecutions)) {}

namespace {

// One image of `source`'s shape with `channels` channels, dense in the tensor's own layout.
void shapeOneImage(const Tensor* source, Tensor* target, int channels) {
    target->buffer().type = halide_type_of<float>();
    target->buffer().dimensions = source->dimensions();
    for (int i = 0; i < source->dimensions(); ++i) target->setLength(i, source->length(i));
    target->setLength(0, 1);
    target->setLength(1, channels);
    TensorUtils::setLinearLayout(target);
}

}  // namespace

ErrorCode GroupedConvolutionExecution::onResize(const std::vector<Tensor*>& inputs,
                                                const std::vector<Tensor*>& outputs) {
    const int G = static_cast<int>(mSubExecutions.size());
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    // Must come before the shaping below, which divides the channel counts by G.
    if (G <= 0) return ERROR_UNSUPPORTED;
    shapeOneImage(input, mInputRaw.get(), channels(input));
    shapeOneImage(input, mInputUnit.get(), channels(input) / G);
    shapeOneImage(output, mOutputRaw.get(), channels(output));
    shapeOneImage(output, mOutputUnit.get(), channels(output) / G);
    // All four buffers stay acquired while the sub-executions resize, so that dynamic memory
    // reserved by those cannot overlap them.
    Tensor* order[4] = {mOutputUnit.get(), mInputUnit.get(), mInputRaw.get(), mOutputRaw.get()};
    int held = 0;
    ErrorCode code = ERROR_NONE;
    for (; held < 4; ++held) {
        if (!backend()->onAcquireBuffer(order[held], Backend::DYNAMIC)) {
            code = ERROR_NO_MEMORY;
            break;
        }
    }
    for (size_t g = 0; g < mSubExecutions.size() && code == ERROR_NONE; ++g) {
        code = mSubExecutions[g]->onResize(mInputList, mOutputList);
    }
    // Giving the buffers back lets the pool plan later executions over the same memory. Only the
    // first `held` were acquired: if the third acquire fails, held is 2 and two are released.
    for (int i = 0; i < held; ++i) backend()->onReleaseBuffer(order[i], Backend::DYNAMIC);
    return code;
}

ErrorCode GroupedConvolutionExecution::onExecute(const std::vector<Tensor*>& inputs,
                                                 const std::vector<Tensor*>& outputs) {
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    const int pack = table->pack;
    const int G = static_cast<int>(mSubExecutions.size());
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const int ic = channels(input), oc = channels(output);
    const size_t inPlane = size_t(width(input)) * height(input);
    const size_t outPlane = size_t(width(output)) * height(output);
    // Channels are rounded up to whole packs: 6 channels with a pack of 4 over 10 pixels take 80
    // floats per image, not 60.
    const size_t inBatch = inPlane * upDiv(ic, pack) * pack;
    const size_t outBatch = outPlane * upDiv(oc, pack) * pack;
    float* inputRaw = mInputRaw->host<float>();
    float* outputRaw = mOutputRaw->host<float>();
    for (int b = 0; b < extent(input, 0); ++b) {
        table->unpackC4(inputRaw, input->host<float>() + b * inBatch, inPlane, ic);
        for (int g = 0; g < G; ++g) {
            // Planar channels lie back to back, so a group is one contiguous run. With 8 channels,
            // 2 groups and 100 pixels, group 1 starts at float 400.
            table->packC4(mInputUnit->host<float>(), inputRaw + g * (inPlane * ic / G), inPlane,
                          ic / G);
            const ErrorCode code = mSubExecutions[g]->onExecute(mInputList, mOutputList);
            if (code != ERROR_NONE) return code;
            table->unpackC4(outputRaw + g * (outPlane * oc / G), mOutputUnit->host<float>(),
                            outPlane, oc / G);
        }
        table->packC4(output->host<float>() + b * outBatch, outputRaw, outPlane, oc);
    }
    return ERROR_NONE;
}

}  // namespace Tarn
