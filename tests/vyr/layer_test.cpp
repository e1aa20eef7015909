// The layer interface and the affine and softmax-family layers: shared slots, forward passes
// against double loops, frame reuse, and the buffer and FILE* forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "tests/support/temp_file.h"
#include "tests/vyr/vyr_test_util.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/activation_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"

namespace {

using namespace vyr_test;

using kavu::LayerRuntimeState;
using kavu::QuantNetBuffer;
using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloat8RuntimeMatrix;
using kavu::vyrFloatRuntimeMatrix;
using FloatLinear = kavu::VyrLinearLayer<vyrFloatRuntimeMatrix>;

// Weights are shaped inputs by outputs, so column n holds the weights of output n, and the bias is
// a single column with one row per output. The bias draws from seed + 1 so that it does not start
// from the same seed as the weights.
template <class Layer>
void FillAffine(Layer& layer, size_t in, size_t out, uint32_t seed) {
    layer.linearity_.CopyFrom(Random(in, out, seed));
    layer.bias_.CopyFrom(Random(out, 1, seed + 1, 0.5f));
}

// bias + W^T x for column t of x, in double.
std::vector<double> DoubleAffine(const FloatLinear& layer, const vyrFloatRuntimeMatrix& x,
                                 size_t t) {
    std::vector<double> y(layer.GetOutputDim());
    for (size_t n = 0; n < y.size(); ++n) {
        double sum = layer.bias_.At(n, 0);
        // Casting the first factor carries the product and the sum in double, so the reference
        // adds no float rounding of its own to the comparison.
        for (size_t k = 0; k < x.rows_; ++k) sum += double(layer.linearity_.At(k, n)) * x.At(k, t);
        y[n] = sum;
    }
    return y;
}

TEST(LayerInterface, SharedSlots) {
    FloatLinear layer;
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    // CreateRuntimeState gives the layer one ring with no storage yet; its rows stay 0 until a
    // caller reserves it, and ReleaseRuntimeState removes the ring from the state again.
    ASSERT_EQ(state.rings.size(), 1u);
    EXPECT_EQ(state.rings[0]->count_, 0u);
    EXPECT_EQ(state.rings[0]->head_, SIZE_MAX);
    EXPECT_EQ(state.rings[0]->rows_, 0u);
    layer.ReleaseRuntimeState(&state);
    EXPECT_TRUE(state.rings.empty());
    EXPECT_EQ(ErrorOf([&] { layer.GetWeights(); }), "not implemented yet for this type of layer");
    vyrFloatRuntimeMatrix x(1, 1), y;
    EXPECT_EQ(ErrorOf([&] { layer.forwardPropRange(x, y, 0, 1, kavu::VectorKernels()); }),
              "not implemented yet for this type of layer");
    QuantNetBuffer buffer;
    layer.windowed = false;
    // The qualified call skips the derived override and runs the base form, which stores the
    // windowed flag alone: one byte, 0 for false.
    layer.vyrLayer::SerializeToBuffer(&buffer);
    EXPECT_EQ(buffer.bytes(), std::vector<uint8_t>{0});
    // Set to the opposite of the stored value, so that finding false afterwards proves the byte
    // was read and not left over.
    layer.windowed = true;
    layer.vyrLayer::DeserializeFromBuffer(&buffer);
    EXPECT_EQ(buffer.position(), 1u);
    EXPECT_FALSE(layer.windowed);
    EXPECT_EQ(layer.GetLookAhead(), 0);
}

TEST(LayerInterface, InputOfAnotherWeightTypeIsRefused) {
    FloatLinear layer;
    FillAffine(layer, 3, 2, 1);
    vyrFloat16RuntimeMatrix coded;
    vyrFloatRuntimeMatrix y;
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    // The coded matrix is empty as well as of the wrong type; the message shows that the type is
    // what gets reported, not the row count.
    EXPECT_EQ(ErrorOf([&] { layer.forwardProp(coded, y, &state); }), "unsupported matrix type");
    vyrFloatRuntimeMatrix wrong_rows(4, 1);
    EXPECT_EQ(ErrorOf([&] { layer.forwardProp(wrong_rows, y, &state); }),
              "input has 4 rows, the layer takes 3");
}

// All three layers share one set of weights, so a single double-precision affine result serves as
// reference for each after applying its activation: identity, max(0, z) or 1 / (1 + exp(-z)).
TEST(AffineLayers, ForwardPassesMatchTheDoubleLoop) {
    FloatLinear linear;
    FillAffine(linear, 7, 9, 2);
    kavu::vyrReLULayer<vyrFloatRuntimeMatrix> relu;
    relu.TakeAffine(linear);
    kavu::vyrSigmoidLayer<vyrFloatRuntimeMatrix> sigmoid;
    sigmoid.TakeAffine(linear);
    vyrFloatRuntimeMatrix x = Random(7, 5, 3);
    // One bad input is enough, because each output sums over all input rows and NaN times any
    // weight, even zero, is NaN.
    x.At(0, 4) = NAN;  // the last frame's outputs are all not-a-number
    // Both kernel sets are held to the same reference and tolerances, so a change to one that
    // drifts from the other shows up here.
    for (const kavu::vyrKernelSet* kernels : {&kavu::VectorKernels(), &kavu::ScalarKernels()}) {
        LayerRuntimeState state;
        state.kernels = kernels;
        // One state serves all three passes. Its ring never receives a frame here, as forwardProp
        // does not push what it computes, so each pass computes all five columns.
        linear.CreateRuntimeState(&state);
        vyrFloatRuntimeMatrix y_linear, y_relu, y_sigmoid;
        linear.forwardProp(x, y_linear, &state);
        relu.forwardProp(x, y_relu, &state);
        sigmoid.forwardProp(x, y_sigmoid, &state);
        for (size_t t = 0; t < 4; ++t) {
            std::vector<double> expected = DoubleAffine(linear, x, t);
            for (size_t n = 0; n < 9; ++n) {
                EXPECT_NEAR(y_linear.At(n, t), expected[n], 1e-5);
                EXPECT_NEAR(y_relu.At(n, t), std::max(0.0, expected[n]), 1e-5);
                EXPECT_NEAR(y_sigmoid.At(n, t), 1 / (1 + std::exp(-expected[n])), 1e-6);
            }
        }
        // Frame 4 is checked apart because EXPECT_NEAR cannot hold for NaN. The linear layer
        // passes NaN through, while ReLU must turn it into 0 in both kernel sets; the sigmoid
        // result for this frame is not checked.
        for (size_t n = 0; n < 9; ++n) {
            EXPECT_TRUE(std::isnan(y_linear.At(n, 4)));
            EXPECT_EQ(y_relu.At(n, 4), 0.0f);
        }
    }
}

// A pass over T frames takes its leading columns from the ring as they are and computes only the
// frames after those, so a caller must fill the ring with outputs that belong to the same frames.
TEST(AffineLayers, FramesHeldInTheRingAreCopiedNotRecomputed) {
    FloatLinear linear;
    FillAffine(linear, 3, 2, 4);
    kavu::vyrReLULayer<vyrFloatRuntimeMatrix> relu;
    relu.TakeAffine(linear);
    vyrFloatRuntimeMatrix x = Random(3, 4, 5);
    for (const kavu::vyrLayer* layer :
         {static_cast<const kavu::vyrLayer*>(&linear), static_cast<const kavu::vyrLayer*>(&relu)}) {
        LayerRuntimeState state;
        layer->CreateRuntimeState(&state);
        vyrFloatRuntimeMatrix& ring = state.OutputRing();
        // Two rows for the two outputs, and room for three frames.
        ring.Reserve(2, 3);
        // The values are made up, not results of the layer, so a recomputed frame would differ.
        // The -7 could not come out of a ReLU at all, which makes a copy plain to see.
        for (float v : {-7.0f, 8.0f, 9.0f}) {  // the ring's frames, oldest first
            float frame[2] = {v, v + 0.5f};
            ring.PushColumn(frame, 2);
        }
        vyrFloatRuntimeMatrix y;
        layer->forwardProp(x, y, &state);  // T 4, ring 3: frames 0-2 copied, frame 3 computed
        EXPECT_EQ(y.At(0, 0), -7.0f);      // copied frames keep their values, ReLU or not
        // The third pushed frame is {9, 9.5}, so row 1 of column 2 holds 9.5.
        EXPECT_EQ(y.At(1, 2), 9.5f);
        // Frame 3 lies past the three held ones, so it must match the affine result of input
        // column 3, not column 0.
        std::vector<double> expected = DoubleAffine(linear, x, 3);
        double v =
            layer->GetLayerType() == kavu::kReLULayer ? std::max(0.0, expected[0]) : expected[0];
        EXPECT_NEAR(y.At(0, 3), v, 1e-6);
        vyrFloatRuntimeMatrix two = Random(3, 2, 6);
        // With T = 2 and three held frames, the oldest (-7) is skipped and 8 and 9 are copied. It
        // also shows that the frame computed in the pass above was not added to the ring, or it
        // would be the newest here.
        layer->forwardProp(two, y, &state);  // c >= T: everything from the ring, the newest two
        EXPECT_EQ(y.At(0, 0), 8.0f);
        EXPECT_EQ(y.At(0, 1), 9.0f);
    }
}

TEST(AffineLayers, QuantisedWeightsMatchTheFloatLayer) {
    FloatLinear linear;
    FillAffine(linear, 40, 6, 7);
    kavu::VyrLinearLayer<vyrFloat16RuntimeMatrix> half;
    // The 4 goes with the factor 16 in the step size noted below. If values reach 1, a step is 16
    // / 32767.5, about 4.9e-4, and rounding is off by at most half of that. Two operands over 40
    // terms then give about 40 * 2 * 2.4e-4 = 0.0195, just inside the 2e-2 allowed.
    half.QuantizeAffine(linear, 4);
    vyrFloatRuntimeMatrix x = Random(40, 3, 8);
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(x, 4);
    vyrFloatRuntimeMatrix y;
    LayerRuntimeState state;
    half.CreateRuntimeState(&state);
    half.forwardProp(coded, y, &state);
    for (size_t t = 0; t < 3; ++t) {
        std::vector<double> expected = DoubleAffine(linear, x, t);
        // steps of 16 max / 32767.5 in both operands, over 40 terms
        for (size_t n = 0; n < 6; ++n) EXPECT_NEAR(y.At(n, t), expected[n], 2e-2);
    }
}

// ---- softmax family ----

TEST(LogSoftmax, RealProbabilitiesPriorsAndRanges) {
    kavu::vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix> layer;
    FillAffine(layer, 4, 5, 9);
    vyrFloatRuntimeMatrix x = Random(4, 3, 10);
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    vyrFloatRuntimeMatrix plain, real, prior;
    layer.forwardProp(x, plain, &state);  // use_prior_ with an empty prior: plain scores
    std::vector<double> expected = DoubleAffine(layer, x, 1);
    // Without real probabilities the outputs are the raw affine scores, so they can be compared
    // with the double loop directly.
    EXPECT_NEAR(plain.At(2, 1), expected[2], 1e-6);
    layer.use_real_prob_ = true;
    layer.forwardProp(x, real, &state);
    for (size_t t = 0; t < 3; ++t) {
        double total = 0;
        for (size_t n = 0; n < 5; ++n) total += std::exp(double(real.At(n, t)));
        // With real probabilities each column holds logs of values that sum to 1, so the log of
        // the summed exponentials is 0.
        EXPECT_NEAR(std::log(total), 0.0, 1e-6);
    }
    layer.log_prior_.CopyFrom(Random(5, 1, 11));
    layer.forwardProp(x, prior, &state);
    // The prior is subtracted after normalising, one row per output and the same for each frame,
    // so prior-adjusted columns no longer sum to 1. Equality is exact because the check repeats
    // the same single float subtraction.
    EXPECT_EQ(prior.At(3, 2), real.At(3, 2) - layer.log_prior_.At(3, 0));
    // Equal scores: -ln R everywhere.
    kavu::vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix> flat;
    flat.linearity_.Resize(2, 4);
    // Zero weights and bias make the scores equal whatever the input holds. With four outputs each
    // probability is 1/4, so each result is -ln 4, about -1.386.
    flat.linearity_.SetZero();
    flat.bias_.Resize(4, 1);
    flat.bias_.SetZero();
    flat.use_real_prob_ = true;
    vyrFloatRuntimeMatrix out;
    flat.forwardProp(Random(2, 1, 12), out, &state);
    for (size_t n = 0; n < 4; ++n) EXPECT_NEAR(out.At(n, 0), -std::log(4.0), 1e-6);
    // A range fills its rows, then refuses real probabilities.
    vyrFloatRuntimeMatrix range;
    // The arguments 1, 3 mean first output and count, so rows 0 to 2 hold outputs 1 to 3.
    // Normalising needs the scores of all outputs, which a range does not have.
    EXPECT_EQ(ErrorOf([&] { layer.forwardPropRange(x, range, 1, 3, kavu::VectorKernels()); }),
              "use_real_prob_ can only be used in full forwardProp");
    EXPECT_EQ(range.rows_, 3u);
    // The refusal comes after the scores are written but before the prior is subtracted, so a
    // caller that catches the error finds plain scores here.
    EXPECT_EQ(range.At(0, 0), plain.At(1, 0));
    layer.use_real_prob_ = false;
    layer.forwardPropRange(x, range, 1, 3, kavu::VectorKernels());
    // Range row 2 is output 1 + 2 = 3, and the prior is looked up by output number, not by row
    // within the range.
    EXPECT_EQ(range.At(2, 1), plain.At(3, 1) - layer.log_prior_.At(3, 0));
    // Outputs 3 to 5 are asked for, but the last of the five is 4.
    EXPECT_EQ(ErrorOf([&] { layer.forwardPropRange(x, range, 3, 3, kavu::VectorKernels()); }),
              "requested column out of range");
    // A prior shorter than the output is refused, not read past its end.
    layer.log_prior_.Resize(2, 1);
    EXPECT_EQ(ErrorOf([&] { layer.forwardProp(x, prior, &state); }),
              "log prior has 2 rows, the output needs 5");
}

// The coded range must match bit for bit, so the expected value repeats the same integer sum and
// the same order of float operations.
TEST(LogSoftmax, Float16RangeUsesItsOwnRounding) {
    kavu::vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix> floats;
    FillAffine(floats, 6, 4, 13);
    kavu::vyrLogSoftmaxLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeAffine(floats, 2);
    half.use_prior_ = false;
    vyrFloat16RuntimeMatrix x;
    x.QuantizeFrom(Random(6, 2, 14), 4);
    vyrFloatRuntimeMatrix range;
    half.forwardPropRange(x, range, 1, 2, kavu::VectorKernels());
    for (size_t c = 0; c < 2; ++c) {
        for (size_t r = 0; r < 2; ++r) {
            // The sum of code products is exact in integers. Input codes stay within about 2048
            // (32767.5 / 16), so even full 16-bit weight codes give at most 6 * 2048 * 32768,
            // about 4.0e8, well inside int32_t.
            int32_t s = 0;
            for (size_t k = 0; k < 6; ++k) s += half.linearity_.At(k, 1 + r) * x.At(k, c);
            // The weight scale is multiplied in first and rounded; the input scale and bias then
            // go in through one fused step with a single rounding. Another grouping could differ
            // in the last bit and break the exact comparison.
            float expected =
                std::fmaf(float(s) * half.linearity_.scale_, x.scale_, half.bias_.At(1 + r, 0));
            EXPECT_EQ(range.At(r, c), expected);
        }
    }
}

TEST(BlockSoftmax, EachBlockSumsToOne) {
    kavu::vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix> layer;
    FillAffine(layer, 3, 5, 15);
    // The explicit length 13 is needed because the data contains zero bytes, at which a plain C
    // string would end.
    std::istringstream sizes(
        std::string("\x04\x02\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00", 13));
    layer.ReadData(sizes, true);
    // Offsets are running sums of the block sizes with a leading 0: 0, 2, 2 + 3 = 5. The last one
    // must equal the output dimension.
    EXPECT_EQ(layer.block_offsets_, (std::vector<int32_t>{0, 2, 5}));
    vyrFloatRuntimeMatrix x = Random(3, 4, 16), y;
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.forwardProp(x, y, &state);
    for (size_t t = 0; t < 4; ++t) {
        EXPECT_NEAR(y.At(0, t) + y.At(1, t), 1.0, 1e-6);
        EXPECT_NEAR(y.At(2, t) + y.At(3, t) + y.At(4, t), 1.0, 1e-6);
        std::vector<double> z = DoubleAffine(layer, x, t);
        // Output 1 is normalised over outputs 0 and 1 only, and the layer yields probabilities,
        // not their logs.
        EXPECT_NEAR(y.At(1, t), std::exp(z[1]) / (std::exp(z[0]) + std::exp(z[1])), 1e-6);
    }
    std::istringstream bad(std::string("\x04\x02\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00", 13));
    EXPECT_EQ(ErrorOf([&] { layer.ReadData(bad, true); }),
              "sum of each block dim is not equal to output dim");
    // The buffer form carries no blocks: read back, the forward pass only sizes the output.
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    kavu::vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix> back;
    back.DeserializeFromBuffer(&buffer);
    EXPECT_TRUE(back.block_dims_.empty());
    vyrFloatRuntimeMatrix sized;
    back.forwardProp(x, sized, &state);
    EXPECT_EQ(sized.rows_, 5u);
    EXPECT_EQ(sized.cols_, 4u);
    // Blocks that do not fit the output are refused, not computed outside it.
    layer.block_dims_ = {2, 4};
    layer.block_offsets_ = {0, 2, 6};
    EXPECT_EQ(ErrorOf([&] { layer.forwardProp(x, y, &state); }), "requested row out of range");
}

TEST(Softmax, ColumnsSumToOneAndTheLmOutputRefusesToRun) {
    kavu::VyrSoftmaxLayer layer;
    FillAffine(layer, 3, 6, 17);
    vyrFloatRuntimeMatrix x = Random(3, 2, 18), y;
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.forwardProp(x, y, &state);
    double total = 0;
    for (size_t n = 0; n < 6; ++n) total += y.At(n, 1);
    EXPECT_NEAR(total, 1.0, 1e-6);
    kavu::VyrLmAffineExpOutputLayer lm;
    FillAffine(lm, 3, 6, 19);
    // The affine part has six outputs, yet the layer reports one, so its output dimension must not
    // be used to size the weights.
    EXPECT_EQ(lm.GetOutputDim(), 1u);
    EXPECT_EQ(ErrorOf([&] { lm.forwardProp(x, y, &state); }),
              "rnnlm output layer not support normal forward prop");
}

// ---- stored forms ----

TEST(BufferForms, RoundTripEveryWeightType) {
    FloatLinear floats;
    FillAffine(floats, 5, 3, 20);
    kavu::VyrLinearLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeAffine(floats, 4);
    kavu::vyrLogSoftmaxLayer<vyrFloat8RuntimeMatrix> eight;
    kavu::QuantizeFrom(eight.linearity_, Random(5, 3, 21));
    eight.bias_.CopyFrom(Random(3, 1, 22));
    eight.log_prior_.CopyFrom(Random(3, 1, 23));
    // A fresh layer has these two flags the other way round, so a reader that dropped them would
    // not reproduce the written bytes.
    eight.use_real_prob_ = true;
    eight.use_prior_ = false;
    eight.windowed = false;
    for (const kavu::vyrLayer* layer :
         {static_cast<const kavu::vyrLayer*>(&floats), static_cast<const kavu::vyrLayer*>(&half),
          static_cast<const kavu::vyrLayer*>(&eight)}) {
        QuantNetBuffer buffer;
        layer->SerializeToBuffer(&buffer);
        QuantNetBuffer again(buffer.bytes());
        std::unique_ptr<kavu::vyrLayer> back;
        // The reader must have the same concrete type as the writer; comparing addresses picks it.
        if (layer == &floats) back = std::make_unique<FloatLinear>();
        if (layer == &half)
            back = std::make_unique<kavu::VyrLinearLayer<vyrFloat16RuntimeMatrix>>();
        if (layer == &eight)
            back = std::make_unique<kavu::vyrLogSoftmaxLayer<vyrFloat8RuntimeMatrix>>();
        back->DeserializeFromBuffer(&again);
        EXPECT_EQ(again.remaining(), 0u);
        QuantNetBuffer written;
        back->SerializeToBuffer(&written);
        // Comparing a second write with the first covers all stored fields at once, without naming
        // them.
        EXPECT_EQ(written.bytes(), buffer.bytes());
        // Every cut is refused.
        for (size_t keep = 0; keep < buffer.bytes().size(); ++keep) {
            // The lengths run from 0 to one byte short of the whole, so each must fail with a
            // message; the complete buffer is the case that succeeded above. A failed read may
            // leave the layer partly filled, and it is not used afterwards.
            QuantNetBuffer cut(
                std::vector<uint8_t>(buffer.bytes().begin(), buffer.bytes().begin() + keep));
            EXPECT_NE(ErrorOf([&] { back->DeserializeFromBuffer(&cut); }), "") << keep;
        }
    }
    // Float8 weights read back get their column sums from the codes.
    QuantNetBuffer buffer;
    eight.SerializeToBuffer(&buffer);
    kavu::vyrLogSoftmaxLayer<vyrFloat8RuntimeMatrix> back;
    back.DeserializeFromBuffer(&buffer);
    EXPECT_TRUE(back.use_real_prob_);
    EXPECT_FALSE(back.use_prior_);
    // An assertion, since the next check reads through this pointer.
    ASSERT_NE(back.linearity_.col_sums_, nullptr);
    EXPECT_EQ(back.linearity_.col_sums_[2], eight.linearity_.col_sums_[2]);
}

// Rewinding is needed both to start at the first byte and because C requires repositioning between
// writing and reading the same stream. The file is left at its end.
std::string BytesWritten(std::FILE* file) {
    std::string out;
    std::rewind(file);
    char chunk[256];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, n);
    return out;
}

TEST(FileForms, MatrixHelpersPackColumns) {
    vyrFloatRuntimeMatrix m(3, 2);  // stride 8
    for (size_t c = 0; c < 2; ++c)
        for (size_t r = 0; r < 3; ++r) m.At(r, c) = float(10 * c + r);
    FilePtr file(std::tmpfile());
    kavu::WriteMatrixToFileFloat(m, file.get());
    const std::string bytes = BytesWritten(file.get());
    // Two 4-byte dimensions, then 3 * 2 floats of 4 bytes. The padding between the 3 used rows and
    // the stride of 8 is not written.
    ASSERT_EQ(bytes.size(), 8u + 24);
    float third;
    // Skips the 8-byte header and the three floats of column 0, landing on row 0 of column 1,
    // whose value is 10. Had the padding been written, this position would fall inside it.
    std::memcpy(&third, bytes.data() + 8 + 3 * 4, 4);
    EXPECT_EQ(third, 10.0f);
    vyrFloatRuntimeMatrix same(3, 2);
    float* data = same.data_;
    FilePtr in = FileWith(bytes);
    kavu::ReadMatrixFromFileFloat(in.get(), same);
    // Reading a matrix of the size already held must fill the existing storage, so pointers into
    // it stay valid.
    EXPECT_EQ(same.data_, data);
    EXPECT_EQ(same.At(2, 1), 12.0f);
    EXPECT_EQ(ErrorOf([&] { kavu::WriteMatrixToFileFloat(m, nullptr); }), "NULL Pointer\n");
    std::string negative = bytes;
    negative[0] = '\xFF';
    negative[1] = negative[2] = negative[3] = '\xFF';  // rows -1
    FilePtr bad = FileWith(negative);
    // The exception type is checked instead of its text, because the text of this standard
    // exception depends on the library.
    EXPECT_THROW(kavu::ReadMatrixFromFileFloat(bad.get(), same), std::bad_array_new_length);
}

TEST(FileForms, Float16RecordsRoundTripAndEveryCutIsRefused) {
    FloatLinear floats;
    FillAffine(floats, 4, 3, 24);
    kavu::VyrLinearLayer<vyrFloat16RuntimeMatrix> linear;
    linear.QuantizeAffine(floats, 4);
    linear.windowed = false;
    kavu::vyrReLULayer<vyrFloat16RuntimeMatrix> relu;
    relu.QuantizeAffine(floats, 4);
    kavu::vyrBlockSoftmaxLayer<vyrFloat16RuntimeMatrix> block;
    block.QuantizeAffine(floats, 0);
    // Sizes and offsets are kept as a pair; set by hand, they must agree: {1, 2} gives {0, 1, 3}.
    block.block_dims_ = {1, 2};
    block.block_offsets_ = {0, 1, 3};
    // Each row pairs a layer with the type code its record must carry and a factory for an empty
    // layer of the same type to read it back.
    struct Row {
        const kavu::vyrLayer* layer;
        int32_t code;
        std::function<std::unique_ptr<kavu::vyrLayer>()> make;
    };
    const Row rows[] = {
        {&linear, 1,
         [] { return std::make_unique<kavu::VyrLinearLayer<vyrFloat16RuntimeMatrix>>(); }},
        {&relu, 2, [] { return std::make_unique<kavu::vyrReLULayer<vyrFloat16RuntimeMatrix>>(); }},
        {&block, 7,
         [] { return std::make_unique<kavu::vyrBlockSoftmaxLayer<vyrFloat16RuntimeMatrix>>(); }},
    };
    for (const Row& row : rows) {
        FilePtr file(std::tmpfile());
        row.layer->WriteLayer(file.get());
        const std::string record = BytesWritten(file.get());
        ASSERT_EQ(record.substr(0, 5), "Layer");
        int32_t code;
        // Copied out bytewise because offset 5 is not aligned for an int32_t.
        std::memcpy(&code, record.data() + 5, 4);
        EXPECT_EQ(code, row.code);
        // WriteLayer puts out the 5-byte tag and the 4-byte code, but ReadLayer starts after them,
        // so whoever calls it must have consumed those 9 bytes to choose the layer type.
        const std::string body = record.substr(9);
        std::unique_ptr<kavu::vyrLayer> back = row.make();
        FilePtr in = FileWith(body);
        back->ReadLayer(in.get());
        FilePtr again(std::tmpfile());
        back->WriteLayer(again.get());
        EXPECT_EQ(BytesWritten(again.get()), record);
        EXPECT_EQ(back->windowed, row.layer->windowed);
        for (size_t keep = 0; keep < body.size(); ++keep) {
            FilePtr cut = FileWith(body.substr(0, keep));
            // A new layer for each cut keeps values from an earlier read from hiding a short one.
            std::unique_ptr<kavu::vyrLayer> fresh = row.make();
            EXPECT_NE(ErrorOf([&] { fresh->ReadLayer(cut.get()); }), "") << row.code << " " << keep;
        }
    }
}

TEST(FileForms, FloatLinearReadsTheEndMarkedFormAndOthersRefuse) {
    FloatLinear floats;
    FillAffine(floats, 2, 3, 25);
    FilePtr file(std::tmpfile());
    kavu::WriteMatrixToFileFloat(floats.linearity_, file.get());
    kavu::WriteMatrixToFileFloat(floats.bias_, file.get());
    const std::string matrices = BytesWritten(file.get());
    FloatLinear back;
    // This form has no leading tag or code: weights, bias, then the end mark.
    FilePtr good = FileWith(matrices + "TFLayerEnd");
    back.ReadLayer(good.get());
    EXPECT_EQ(back.linearity_.At(1, 2), floats.linearity_.At(1, 2));
    // Only the last character differs, so the whole mark has to be compared.
    FilePtr bad = FileWith(matrices + "TFLayerEnX");
    EXPECT_EQ(ErrorOf([&] { back.ReadLayer(bad.get()); }), "Unmatched Token\n");
    EXPECT_EQ(ErrorOf([&] { back.ReadLayer(nullptr); }), "NULL Pointer\n");
    // A real open file, so the calls below are refused for their layer or weight type and not for
    // a null pointer.
    FilePtr out(std::tmpfile());
    struct Refusal {
        std::function<void()> call;
        const char* message;
    };
    kavu::vyrSigmoidLayer<vyrFloat16RuntimeMatrix> sigmoid;
    kavu::vyrReLULayer<vyrFloatRuntimeMatrix> relu;
    kavu::VyrLinearLayer<vyrFloat8RuntimeMatrix> eight;
    kavu::vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix> log_softmax;
    kavu::VyrSoftmaxLayer softmax;
    // Support depends on both layer and weight type. The float linear layer can be read but not
    // written, the Float8 one neither; ReLU is refused here with float weights though its Float16
    // form round-trips, and sigmoid is refused even with Float16. The two messages differ, and
    // callers see them exactly, trailing newline included.
    const Refusal refusals[] = {
        {[&] { floats.WriteLayer(out.get()); }, "unsupport type\n"},
        {[&] { eight.WriteLayer(out.get()); }, "unsupport type\n"},
        {[&] { eight.ReadLayer(out.get()); }, "unsupport type\n"},
        {[&] { sigmoid.WriteLayer(out.get()); }, "unsupported layer type"},
        {[&] { relu.ReadLayer(out.get()); }, "unsupported layer type"},
        {[&] { log_softmax.WriteLayer(out.get()); }, "unsupported layer type"},
        {[&] { softmax.ReadLayer(out.get()); }, "unsupported layer type"},
    };
    for (const Refusal& refusal : refusals) EXPECT_EQ(ErrorOf(refusal.call), refusal.message);
}

}  // namespace
