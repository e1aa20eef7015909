/*
 * Builds the executor for a float convolution op. The entry point resolves the weights, either
 * decoded from a quantised record or taken from the plain list, then works out the group count and
 * hands the whole op, or one slice of weights and biases per group, to the unit builder that picks
 * the kernel strategy. A record that decodes to int8 codes without floats branches off to the int8
 * path, which splits its groups in the same way. Failure travels up as a null return, and a
 * grouped build gives up as soon as one unit is null or reports itself invalid.
 */
#include "tarn/backend/cpu/compute/convolution_factory.h"

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "tarn/backend/cpu/compute/conv_1x1.h"
#include "tarn/backend/cpu/compute/conv_grouped.h"
#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/conv_int8_weight.h"
#include "tarn/backend/cpu/compute/conv_tiled.h"
#include "tarn/backend/cpu/compute/conv_winograd.h"
#include "tarn/core/messages.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// The name is optional in an op, and the %s of the messages must not receive a null pointer.
const char* opName(const Op* op) { return op->name() != nullptr ? op->name()->c_str() : ""; }

// A shape-only tensor of `source`'s shape and layout with another channel count.
std::unique_ptr<Tensor> shapeLike(const Tensor* source, int channels, Tensor::DimensionType type) {
    // The layout comes from `type`, not from the source; the group splits pass CAFFE, so the
    // channel count sits at index 1 and is replaced after the other extents are copied.
    std::unique_ptr<Tensor> tensor(new Tensor(4, type));
    tensor->buffer().type = halide_type_of<float>();
    tensor->buffer().dimensions = source->dimensions();
    for (int i = 0; i < source->dimensions(); ++i) tensor->setLength(i, source->length(i));
    if (source->dimensions() > 1) tensor->setLength(1, channels);
    // Strides follow from the extents, so this has to come after the last setLength.
    TensorUtils::setLinearLayout(tensor.get());
    return tensor;
}

// Returns the null itself so that a caller can report and fail in one statement.
Execution* noWeightOrBias(const Op* op) {
    TARN_PRINT(
        "%s has no weight or bias. The model may be benchmark model, please revert the "
        "weight/bias firstly\n",
        opName(op));
    return nullptr;
}

// Whether `count` values hold the product of the factors (each taken as at least 1).
bool holds(int64_t count, std::initializer_list<int64_t> factors) {
    // Stopping as soon as the product passes `count` also keeps it from overflowing: before each
    // step it is at most `count`, and the callers' counts and factors are 32-bit. With count 100
    // and factors 8, 4, 2, 2 it runs 8, 32, 64, 128 and returns false.
    int64_t product = 1;
    for (int64_t factor : factors) {
        product *= std::max<int64_t>(factor, 1);
        if (product > count) return false;
    }
    return true;
}

// The image decides when it disagrees with the settings: with inputCount 4 and an 8-channel input
// the result is 8 / 4 = 2 groups, whatever group() says. An input with fewer channels than
// inputCount gives 0, so callers must reject a result below 1 before dividing by it.
int groupCount(const Convolution2DCommon* common, const Tensor* input) {
    int groups = common->group();
    const int inputChannels = ConvHelpers::channels(input);
    if (common->inputCount() > 0 && inputChannels != common->inputCount()) {
        groups = inputChannels / common->inputCount();
    }
    return groups;
}

}  // namespace

// Works on one group: the tensors, weights and biases are that group's share. The order of the
// tests is the order of preference: 1x1, then Winograd, then the tiled executor, which takes
// whatever is left.
Execution* ConvolutionFactory::createUnit(const Tensor* input, const Tensor* output,
                                          Backend* backend, const Convolution2DCommon* common,
                                          const float* weights, int weightCount, const float* bias,
                                          int biasCount) {
    // A bias count below 1 has to be refused here, because holds() would count it as 1.
    if (biasCount <= 0 || weightCount < biasCount) {
        TARN_PRINT("Convolution: %d weights do not fit %d output channels\n", weightCount,
                   biasCount);
        return nullptr;
    }
    // The units pack a row of weights per bias and run them over the input's channels into the
    // output's: fewer weights or biases than those need would be read past their ends.
    const int inputChannels = ConvHelpers::channels(input);
    const int outputChannels = ConvHelpers::channels(output);
    // Fewer output channels than biases are accepted, more are not. For 64 biases, 32 input
    // channels and a 3x3 kernel the weights must number at least 64 * 32 * 9 = 18432.
    if (outputChannels > biasCount ||
        !holds(weightCount, {biasCount, inputChannels, common->kernelX(), common->kernelY()})) {
        TARN_PRINT(
            "Convolution: %d weights and %d biases do not fit %d input and %d output channels\n",
            weightCount, biasCount, inputChannels, outputChannels);
        return nullptr;
    }
    // Tested before Winograd so that a 1x1 kernel never reaches the transform choice.
    if (common->kernelX() == 1 && common->kernelY() == 1) {
        return new Conv1x1Execution(common, backend, weights, weightCount, bias, biasCount);
    }
    // The cast is unchecked: a backend that gets this far must be a CPUBackend.
    const auto* runtime = static_cast<CPUBackend*>(backend)->runtime();
    if (WinogradConvolution::isApplicable(common) && runtime->memoryMode() != 2) {
        // The unit depends on the group's input and output shapes as well as the settings, so the
        // tensors must carry real extents. A unit of 1 or less means no transform was chosen and
        // falls through to the tiled executor.
        const int unit =
            WinogradConvolution::chooseUnit(common, input, output, runtime->threadCount(), backend);
        if (unit > 1) {
            return new WinogradConvolution(common, input, output, backend, weights, weightCount,
                                           bias, biasCount, unit);
        }
    }
    return new TiledConvolutionExecution(common, backend, weights, weightCount, bias, biasCount);
}

// Checks the op itself because it can be called directly, without the checks made by create.
Execution* ConvolutionFactory::createInt8WeightUnit(const Op* op, Backend* backend,
                                                    const ConvolutionCommon::Int8Common& weights,
                                                    const float* bias, int biasCount) {
    const Convolution2D* conv = op == nullptr ? nullptr : op->param_as_Convolution2D();
    if (conv == nullptr || conv->common() == nullptr) {
        TARN_PRINT("Convolution %s has no Convolution2D settings\n",
                   op == nullptr ? "" : opName(op));
        return nullptr;
    }
    return new ConvInt8WeightExecution(conv->common(), backend, weights, bias, biasCount);
}

// Expects an op whose Convolution2D settings exist; create has tested that before coming here. The
// bias is tested here because create branches off before its own bias check.
Execution* ConvolutionFactory::createInt8Weight(
    const Tensor* input, const Tensor* output, const Op* op, Backend* backend,
    std::shared_ptr<ConvolutionCommon::Int8Common> weights) {
    const Convolution2D* conv = op->param_as_Convolution2D();
    const Convolution2DCommon* common = conv->common();
    if (conv->bias() == nullptr) {
        return noWeightOrBias(op);
    }
    const float* bias = conv->bias()->data();
    const int biasCount = static_cast<int>(conv->bias()->size());
    const int groups = groupCount(common, input);
    if (groups <= 0) {
        TARN_PRINT("Convolution %s: group count %d\n", opName(op), groups);
        return nullptr;
    }
    // An ungrouped op hands over the decoded record as it is and skips the slicing copies.
    if (groups == 1) return createInt8WeightUnit(op, backend, *weights, bias, biasCount);
    const int groupOutputs = common->outputCount() / groups;
    // Codes are stored group after group, so equal slices of this length stay inside the vector.
    const size_t groupCodes = weights->quantWeight.size() / groups;
    // Both bias and scales are sliced by output channel below, so each needs groups * groupOutputs
    // entries. The products are widened so that large counts from the model cannot wrap around and
    // pass the test.
    if (groupOutputs <= 0 || int64_t{groupOutputs} * groups > biasCount ||
        weights->scales.size() < static_cast<size_t>(groupOutputs) * groups) {
        TARN_PRINT("Convolution %s: %d outputs do not split into %d groups\n", opName(op),
                   common->outputCount(), groups);
        return nullptr;
    }
    std::unique_ptr<Tensor> groupInput =
        shapeLike(input, ConvHelpers::channels(input) / groups, Tensor::CAFFE);
    std::unique_ptr<Tensor> groupOutput =
        shapeLike(output, ConvHelpers::channels(output) / groups, Tensor::CAFFE);
    std::vector<std::shared_ptr<Execution>> units;
    for (int g = 0; g < groups; ++g) {
        ConvolutionCommon::Int8Common part;
        part.source = weights->source;
        // With 8 outputs in 2 groups, group 1 takes scales 4 to 7 and its biases start at index 4.
        part.scales.assign(weights->scales.begin() + int64_t{g} * groupOutputs,
                           weights->scales.begin() + int64_t{g + 1} * groupOutputs);
        part.quantWeight.assign(weights->quantWeight.begin() + g * groupCodes,
                                weights->quantWeight.begin() + (g + 1) * groupCodes);
        std::shared_ptr<Execution> unit(createInt8WeightUnit(
            op, backend, part, bias + int64_t{g} * groupOutputs, groupOutputs));
        // Leaving early releases the units built so far through their shared pointers.
        if (unit == nullptr || !unit->valid()) return nullptr;
        units.push_back(std::move(unit));
    }
    return new GroupedConvolutionExecution(backend, std::move(units));
}

Execution* ConvolutionFactory::create(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs, const Op* op,
                                      Backend* backend) {
    const Convolution2D* conv = op->param_as_Convolution2D();
    if (conv == nullptr || conv->common() == nullptr) {
        TARN_PRINT("Convolution %s has no Convolution2D settings\n", opName(op));
        return nullptr;
    }
    const Convolution2DCommon* common = conv->common();
    if (inputs.empty() || outputs.empty()) {
        // Shape-only stand-ins: the smallest image one output pixel's window needs, twice over.
        const int h = (common->kernelY() - 1) * common->dilateY() + common->strideY() + 1;
        // Room for two windows, matching the 2x2 output: kernel 3, dilation 1 and stride 2 give 2
        // * 1 + 2 + 1 = 5 columns, with windows at 0 to 2 and 2 to 4.
        const int w = (common->kernelX() - 1) * common->dilateX() + common->strideX() + 1;
        std::unique_ptr<Tensor> input(Tensor::createDevice(
            {1, common->inputCount(), h, w}, halide_type_of<float>(), Tensor::CAFFE_C4));
        std::unique_ptr<Tensor> output(Tensor::createDevice(
            {1, common->outputCount(), 2, 2}, halide_type_of<float>(), Tensor::CAFFE_C4));
        return create({input.get()}, {output.get()}, op, backend);
    }
    // Declared at this level because `weights` may point into it; it has to outlive the
    // construction of the units.
    std::shared_ptr<ConvolutionCommon::Int8Common> decoded;
    const float* weights = nullptr;
    int weightCount = 0;
    if (conv->quantizedWeights() != nullptr) {
        decoded = ConvolutionCommon::load(conv->quantizedWeights(), false, false);
        if (decoded == nullptr) {
            TARN_PRINT("Memory not Enough, can't extract VORN Convolution: %s \n", opName(op));
            return nullptr;
        }
        // No floats means that the record stayed as int8 codes, which are run on the FORWARD_CPU
        // backend alone; another type gets null.
        if (decoded->floatWeight.empty()) {
            if (backend->type() != FORWARD_CPU) return nullptr;
            return createInt8Weight(inputs[0], outputs[0], op, backend, decoded);
        }
        weights = decoded->floatWeight.data();
        weightCount = static_cast<int>(decoded->floatWeight.size());
    } else {
        if (conv->weight() == nullptr || conv->bias() == nullptr) {
            TARN_PRINT(
                "%s has no weight or bias. The model may be benchmark model, please revert "
                "the weight/bias firstly\n",
                opName(op));
            return nullptr;
        }
        weights = conv->weight()->data();
        weightCount = static_cast<int>(conv->weight()->size());
    }
    // Catches a quantised record without a bias; the plain list has passed this test above.
    if (conv->bias() == nullptr) {
        return noWeightOrBias(op);
    }
    const float* bias = conv->bias()->data();
    const int biasCount = static_cast<int>(conv->bias()->size());
    const int groups = groupCount(common, inputs[0]);
    if (groups <= 0) {
        TARN_PRINT("Convolution %s: group count %d\n", opName(op), groups);
        return nullptr;
    }
    if (groups == 1) {
        return createUnit(inputs[0], outputs[0], backend, common, weights, weightCount, bias,
                          biasCount);
    }
    const int groupOutputs = common->outputCount() / groups;
    // The weights lie group after group. For 32 channels in 32 groups with a 3x3 kernel, 288
    // weights give 9 per group and one output each, and createUnit then checks 9 against 1 * 1 * 3
    // * 3.
    const int groupWeights = weightCount / groups;
    // Zero outputs per group arises when there are more groups than outputs. The weight share
    // needs no test here, since createUnit checks it against the group's shape.
    if (groupOutputs <= 0 || int64_t{groupOutputs} * groups > biasCount) {
        TARN_PRINT("Convolution %s: %d outputs do not split into %d groups\n", opName(op),
                   common->outputCount(), groups);
        return nullptr;
    }
    // One pair of shapes serves the whole loop, because the groups differ in their weights and
    // biases but not in their extents.
    std::unique_ptr<Tensor> input =
        shapeLike(inputs[0], ConvHelpers::channels(inputs[0]) / groups, Tensor::CAFFE);
    std::unique_ptr<Tensor> output =
        shapeLike(outputs[0], ConvHelpers::channels(outputs[0]) / groups, Tensor::CAFFE);
    std::vector<std::shared_ptr<Execution>> units;
    for (int g = 0; g < groups; ++g) {
        std::shared_ptr<Execution> unit(createUnit(
            input.get(), output.get(), backend, common, weights + int64_t{g} * groupWeights,
            groupWeights, bias + int64_t{g} * groupOutputs, groupOutputs));
        if (unit == nullptr || !unit->valid()) return nullptr;
        units.push_back(std::move(unit));
    }
    return new GroupedConvolutionExecution(backend, std::move(units));
}

}  // namespace Tarn
