// Convolution, pooling, the elementwise and lookup layers, the multi-kernel convolution and the
// layer normalisation: the worked examples as table rows, runs on both kernel sets, double
// references, and their stored forms cut or given impossible sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "tests/vyr/vyr_test_util.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/conv_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/elementwise_layers.h"

namespace {

using namespace vyr_test;
using kavu::LayerRuntimeState;
using kavu::QuantNetBuffer;
using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloatRuntimeMatrix;

// Each call builds its own runtime state, so nothing carries over from one run to the next and two
// calls can be compared directly. The state keeps only a pointer to the kernel set, which is read
// during `forwardProp`.
template <class Layer, class Input>
vyrFloatRuntimeMatrix Forward(const Layer& layer, const Input& input,
                              const kavu::vyrKernelSet& kernels = kavu::VectorKernels()) {
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    // Set after `CreateRuntimeState`, so the caller's choice is the last value written before the
    // forward pass. Moving it earlier would let the state's own set-up have the final word.
    state.kernels = &kernels;
    vyrFloatRuntimeMatrix out;
    layer.forwardProp(input, out, &state);
    return out;
}

// Every cut of a layer's buffer form is refused.
void ExpectEveryCutRefused(const kavu::vyrLayer& layer,
                           const std::function<std::unique_ptr<kavu::vyrLayer>()>& make) {
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    // Runs from the empty buffer up to one byte short of the whole form. The full length is left
    // out because it must load; callers check that case by a separate round trip where they need
    // it.
    for (size_t keep = 0; keep < buffer.bytes().size(); ++keep) {
        QuantNetBuffer cut(
            std::vector<uint8_t>(buffer.bytes().begin(), buffer.bytes().begin() + keep));
        // A new layer for every cut, so that fields filled in by an earlier, partly successful
        // read cannot hide a missing one in this read.
        std::unique_ptr<kavu::vyrLayer> fresh = make();
        EXPECT_NE(ErrorOf([&] { fresh->DeserializeFromBuffer(&cut); }), "") << keep;
    }
}

// ---- convolution ----

using FloatConv = kavu::vyrConvolutionalLayer<vyrFloatRuntimeMatrix>;

// 12 input rows read as patch stride 6, dim 4, step 1: 2 splices, 3 patches, filter_dim 8.
FloatConv MakeConv(size_t filters) {
    FloatConv layer;
    layer.patch_dim_ = 4;
    layer.patch_step_ = 1;
    layer.patch_stride_ = 6;
    layer.input_dim_ = 12;
    // One output row for each pair of patch and filter: 2 filters give 6 rows.
    // `ForwardChecksNameTheirValues` depends on these numbers, since its messages quote them.
    layer.output_dim_ = 3 * filters;
    // Each column is one filter, and its 8 rows line up with the 2 splices of 4 values that a
    // patch gathers. The bias has one row per filter, shared by all patches.
    layer.weights_.CopyFrom(Random(8, filters, 1));
    layer.bias_.CopyFrom(Random(filters, 1, 2));
    return layer;
}

TEST(Convolution, PatchesGatherRowsOfEverySpliceAndMatchTheDoubleLoop) {
    FloatConv layer = MakeConv(2);
    vyrFloatRuntimeMatrix x = Random(12, 3, 3);
    vyrFloatRuntimeMatrix out = Forward(layer, x);
    EXPECT_TRUE(BitEqual(out, Forward(layer, x, kavu::ScalarKernels())));
    // An assertion rather than an expectation, because the loops below index rows 0 to 5 and must
    // not run on a smaller result.
    ASSERT_EQ(out.rows_, 6u);
    for (size_t t = 0; t < 3; ++t) {
        for (size_t p = 0; p < 3; ++p) {
            // Patch p: rows p .. p + 3, then rows 6 + p .. 6 + p + 3.
            std::vector<double> patch;
            // The splice loop is the outer one, which fixes the order of the taps: for patch 1 the
            // gathered rows are 1, 2, 3, 4 and then 7, 8, 9, 10. Swapping the loops would pair the
            // weights with the wrong inputs.
            for (size_t s = 0; s < 2; ++s)
                for (size_t d = 0; d < 4; ++d) patch.push_back(x.At(p + 6 * s + d, t));
            for (size_t f = 0; f < 2; ++f) {
                double y = layer.bias_.At(f, 0);
                for (size_t i = 0; i < 8; ++i) y += patch[i] * layer.weights_.At(i, f);
                // Filters vary fastest in the output, so patch 1 with filter 1 lands in row 1 * 2
                // + 1 = 3. The double sum rounds differently from the float kernels, hence a
                // tolerance here and bit equality only between the two kernel sets.
                EXPECT_NEAR(out.At(p * 2 + f, t), y, 1e-5);
            }
        }
    }
    // float16 filters code their patches with headroom 8; both kernel sets agree.
    kavu::vyrConvolutionalLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeFrom(layer);
    EXPECT_EQ(half.GetWeightType(), 0);
    vyrFloatRuntimeMatrix half_out = Forward(half, x);
    EXPECT_TRUE(BitEqual(half_out, Forward(half, x, kavu::ScalarKernels())));
    // Row 3 is patch 1, filter 1. The tolerance is 200 times wider than above because weights and
    // patches are both rounded to integer codes before they are multiplied.
    EXPECT_NEAR(half_out.At(3, 1), out.At(3, 1), 2e-3);
}

// Each row breaks one value of a working layer or its input and expects the full text of the
// report. The texts run values and names together without a space, and that spacing is part of
// what is compared.
TEST(Convolution, ForwardChecksNameTheirValues) {
    struct Row {
        std::function<void(FloatConv&, vyrFloatRuntimeMatrix&)> change;
        const char* message;
    };
    // The numbers follow from the base layer: (6 - 4) % 4 leaves 2; 13 % 6 leaves 1; 7 % 3 leaves
    // 1; 9 / 3 asks for 3 filters where the weights have 2 columns; 18 rows are 3 splices, so
    // filter_dim is 3 * 4 = 12 against 8 weight rows. Step 0 has to be caught before the remainder
    // is taken, and it therefore reports impossible patches instead.
    const Row rows[] = {
        {[](FloatConv& l, vyrFloatRuntimeMatrix&) { l.patch_step_ = 4; },
         ": (patch_stride_ - patch_dim_) % patch_step_ != 0 : patch_stride_ 6patch_dim_ "
         "4patch_step_ 4"},
        {[](FloatConv&, vyrFloatRuntimeMatrix& x) { x = Random(13, 2, 4); },
         ": input_dim_ % patch_stride_ !=0    input_dim_ 13patch_stride_ 6"},
        {[](FloatConv& l, vyrFloatRuntimeMatrix&) { l.output_dim_ = 7; },
         ": output_dim_ % num_patches !=0    output_dim_ 7num_patches 3"},
        {[](FloatConv& l, vyrFloatRuntimeMatrix&) { l.output_dim_ = 9; },
         ": num_filters != weights_.NumCols()    num_filters 3weights_.NumCols() 2"},
        {[](FloatConv& l, vyrFloatRuntimeMatrix&) { l.bias_.Resize(3, 1); },
         ": num_filters != bias_.Dim()    num_filters 2bias_.Dim() 3"},
        {[](FloatConv&, vyrFloatRuntimeMatrix& x) { x = Random(18, 2, 5); },
         "filter_dim 12weights_.NumRows() 8"},
        {[](FloatConv& l, vyrFloatRuntimeMatrix&) { l.patch_step_ = 0; },
         "impossible patches: patch_dim_ 4 patch_step_ 0 patch_stride_ 6"},
        {[](FloatConv& l, vyrFloatRuntimeMatrix&) { l.patch_stride_ = 3; },
         "impossible patches: patch_dim_ 4 patch_step_ 1 patch_stride_ 3"},
    };
    for (const Row& row : rows) {
        // Layer and input are rebuilt for every row, so one change never adds to another and the
        // first failing check is the one the row names. The input rows quoted in the messages come
        // from the matrix passed in, as `input_dim_` stays 12.
        FloatConv layer = MakeConv(2);
        vyrFloatRuntimeMatrix x = Random(12, 2, 6);
        row.change(layer, x);
        EXPECT_EQ(ErrorOf([&] { Forward(layer, x); }), row.message);
    }
}

TEST(Convolution, BufferFormRoundTripsAndRefusesCutsAndZeroSteps) {
    FloatConv layer = MakeConv(2);
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    FloatConv back;
    // The copy leaves `buffer` untouched and gives the reader its own buffer to consume.
    QuantNetBuffer again(buffer.bytes());
    back.DeserializeFromBuffer(&again);
    vyrFloatRuntimeMatrix x = Random(12, 2, 7);
    // Equal output bits on random input stand in for comparing every weight, bias and patch size
    // one by one.
    EXPECT_TRUE(BitEqual(Forward(back, x), Forward(layer, x)));
    ExpectEveryCutRefused(layer, [] { return std::make_unique<FloatConv>(); });
    // Writing a zero step succeeds; it is the reader that must refuse it, so that a stored layer
    // with such a step never reaches the forward pass.
    layer.patch_step_ = 0;
    QuantNetBuffer zero;
    layer.SerializeToBuffer(&zero);
    EXPECT_NE(ErrorOf([&] { FloatConv().DeserializeFromBuffer(&zero); }), "");
    // The complaint is about the layer type and not about the null file, unlike `vyrPureReLULayer`
    // further down, which does support this form and reports the pointer.
    EXPECT_EQ(ErrorOf([&] { layer.WriteLayer(nullptr); }), "unsupported layer type");
}

// ---- max pooling ----

TEST(MaxPooling, PoolsOfPositionsValueByValue) {
    kavu::vyrMaxpoolingLayer layer;
    // 12 rows at stride 3 are 4 positions of 3 values. Pools of 2 positions with step 2 give 2
    // pools, and 2 * 3 = 6 output rows.
    layer.input_dim_ = 12;
    layer.output_dim_ = 6;
    layer.pool_stride_ = 3;
    layer.pool_size_ = 2;
    layer.pool_step_ = 2;
    vyrFloatRuntimeMatrix x(12, 2);
    // 7 and 12 share no factor, so column 0 holds the twelve distinct values -5 to 6 in mixed
    // order and a wrong partner in a pool changes the result. Column 1 lies below -1e20, the value
    // the running maximum starts from.
    for (size_t r = 0; r < 12; ++r) x.At(r, 0) = float((r * 7) % 12) - 5.0f, x.At(r, 1) = -3e20f;
    x.At(1, 0) = NAN;  // taken and then replaced by the next value of its pool
    vyrFloatRuntimeMatrix out = Forward(layer, x);
    for (size_t k = 0; k < 2; ++k) {
        for (size_t c = 0; c < 3; ++c) {
            // Pool k joins positions 2k and 2k + 1 value by value. For k = 1, c = 2 these are rows
            // 8 and 11, holding 3 and 0, and output row 5 is 3.
            float a = x.At((2 * k) * 3 + c, 0), b = x.At((2 * k + 1) * 3 + c, 0);
            float expected = std::isnan(a) ? b : std::max(a, b);
            EXPECT_EQ(out.At(3 * k + c, 0), expected) << k << " " << c;
            EXPECT_EQ(out.At(3 * k + c, 1), -1e20f);  // every value below the start
        }
    }
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    EXPECT_EQ(buffer.bytes().size(), 41u);
    ExpectEveryCutRefused(layer, [] { return std::make_unique<kavu::vyrMaxpoolingLayer>(); });
    struct Row {
        int64_t size, step, stride, output;
    };
    // In turn: a zero step, a zero stride, a pool of 5 positions where only 4 exist, and an output
    // of 5 rows where the pools give 6. Zero divisors must be refused before any division uses
    // them.
    for (Row row : {Row{2, 0, 3, 6}, Row{2, 2, 0, 6}, Row{5, 2, 3, 6}, Row{2, 2, 3, 5}}) {
        kavu::vyrMaxpoolingLayer bad = layer;
        bad.pool_size_ = row.size;
        bad.pool_step_ = row.step;
        bad.pool_stride_ = row.stride;
        bad.output_dim_ = row.output;
        EXPECT_NE(ErrorOf([&] { Forward(bad, x); }), "");
        // The writer stores the impossible sizes without complaint, so the same four rows test the
        // check at load as well as the one in the forward pass.
        QuantNetBuffer stored;
        bad.SerializeToBuffer(&stored);
        EXPECT_NE(ErrorOf([&] { kavu::vyrMaxpoolingLayer().DeserializeFromBuffer(&stored); }), "");
    }
    // Nine rows are a whole number of positions, so only the comparison with `input_dim_` can
    // refuse them.
    vyrFloatRuntimeMatrix short_input = Random(9, 1, 8);
    EXPECT_EQ(ErrorOf([&] { Forward(layer, short_input); }),
              "input has 9 rows, the layer takes 12");
}

// ---- elementwise and lookup ----

TEST(Embedding, EntriesAreRoundedByAddingAHalfAndTruncating) {
    struct Row {
        float x;
        uint64_t id;
    };
    // Adding 0.5 and dropping the fraction gives 2.4 -> 2.9 -> 2, 2.5 -> 3.0 -> 3 and -0.7 -> -0.2
    // -> 0. From -1.5 the result is -1, which as an unsigned number becomes the largest 64-bit
    // value.
    for (Row row :
         {Row{2.4f, 2}, Row{2.5f, 3}, Row{-0.7f, 0}, Row{-1.5f, UINT64_MAX}, Row{0.0f, 0}}) {
        EXPECT_EQ(kavu::vyrEmbeddingLayer::EntryOf(row.x), row.id) << row.x;
    }
    // A plain C++ cast of not-a-number has no defined result, so this pins the outcome at 2^63,
    // which is past the end of any real table and fails the range check.
    EXPECT_EQ(kavu::vyrEmbeddingLayer::EntryOf(NAN), uint64_t{1} << 63);
    kavu::vyrEmbeddingLayer layer;
    // Four entries stored as columns of 3 values. Row 0 of each input column picks the entry, so
    // 2.5 selects the last column and -0.7 the first.
    layer.table_.CopyFrom(Random(3, 4, 9));
    vyrFloatRuntimeMatrix x(2, 2);
    x.At(0, 0) = 2.5f;
    x.At(1, 0) = 99.0f;  // rows below 0 are ignored
    x.At(0, 1) = -0.7f;
    vyrFloatRuntimeMatrix out = Forward(layer, x);
    EXPECT_EQ(out.At(2, 0), layer.table_.At(2, 3));
    EXPECT_EQ(out.At(1, 1), layer.table_.At(1, 0));
    // The wrapped value lets one unsigned comparison with the number of entries catch both
    // negative indices and those past the end.
    x.At(0, 1) = -1.5f;
    EXPECT_EQ(ErrorOf([&] { Forward(layer, x); }),
              "embedding index out of range [18446744073709551615 >= 4");
    ExpectEveryCutRefused(layer, [] { return std::make_unique<kavu::vyrEmbeddingLayer>(); });
    x.At(0, 1) = 3.5f;  // V - 0.5
    EXPECT_EQ(ErrorOf([&] { Forward(layer, x); }), "embedding index out of range [4 >= 4");
}

TEST(Elementwise, NormalizationRescaleShiftAndPureReLU) {
    kavu::vyrNormalizationLayer norm;
    norm.shift_.CopyFrom(Random(2, 1, 10));
    norm.divisor_.CopyFrom(Random(2, 1, 11));
    norm.int_data_ = {1, 2, 3};
    vyrFloatRuntimeMatrix x = Random(3, 2, 12);
    vyrFloatRuntimeMatrix out = Forward(norm, x);
    // Exact equality holds only while the layer subtracts first and then truly divides;
    // multiplying by a reciprocal could round differently.
    EXPECT_EQ(out.At(1, 1), (x.At(1, 1) - norm.shift_.At(1, 0)) / norm.divisor_.At(1, 0));
    EXPECT_EQ(out.At(2, 1), x.At(2, 1));  // rows beyond the dimension keep their value
    // The shift still has 2 rows, and its size sets how many divisor rows are needed, although the
    // input has 3.
    norm.divisor_.Resize(1, 1);
    EXPECT_EQ(ErrorOf([&] { Forward(norm, x); }), "divisor has 1 rows, 2 needed");
    kavu::vyrRescaleLayer rescale;
    rescale.scale_data_.CopyFrom(Random(3, 1, 13));
    kavu::vyrAddShiftLayer shift;
    shift.scale_data_.CopyFrom(Random(3, 1, 14));
    EXPECT_EQ(Forward(rescale, x).At(2, 0), x.At(2, 0) * rescale.scale_data_.At(2, 0));
    EXPECT_EQ(Forward(shift, x).At(2, 0), x.At(2, 0) + shift.scale_data_.At(2, 0));
    vyrFloatRuntimeMatrix taller = Random(4, 1, 15);
    // Unlike the normalisation, which passes extra rows through, the rescale and shift layers
    // insist on one stored value for every input row.
    EXPECT_EQ(ErrorOf([&] { Forward(rescale, taller); }), "scale has 3 rows, 4 needed");
    EXPECT_EQ(ErrorOf([&] { Forward(shift, taller); }), "shift has 3 rows, 4 needed");
    kavu::vyrPureReLULayer relu;
    vyrFloatRuntimeMatrix special(3, 1);
    special.At(0, 0) = -0.0f;
    special.At(1, 0) = NAN;
    special.At(2, 0) = 2.0f;
    vyrFloatRuntimeMatrix r = Forward(relu, special);
    // -0.0f compares equal to 0.0f, so only the sign bit shows that negative zero came out as
    // plain zero. Not-a-number is turned into zero too.
    EXPECT_FALSE(std::signbit(r.At(0, 0)));
    EXPECT_EQ(r.At(1, 0), 0.0f);
    EXPECT_EQ(r.At(2, 0), 2.0f);
    // Buffer forms: PureReLU 17 bytes keeping large dimensions; every cut refused.
    relu.input_dim_ = (int64_t{1} << 33) + 5;
    QuantNetBuffer buffer;
    relu.SerializeToBuffer(&buffer);
    EXPECT_EQ(buffer.bytes().size(), 17u);
    kavu::vyrPureReLULayer back;
    back.DeserializeFromBuffer(&buffer);
    EXPECT_EQ(back.input_dim_, relu.input_dim_);
    ExpectEveryCutRefused(norm, [] { return std::make_unique<kavu::vyrNormalizationLayer>(); });
    ExpectEveryCutRefused(rescale, [] { return std::make_unique<kavu::vyrRescaleLayer>(); });
    ExpectEveryCutRefused(relu, [] { return std::make_unique<kavu::vyrPureReLULayer>(); });
    // The FILE* form keeps only the low 32 bits.
    FilePtr file(std::tmpfile());
    relu.WriteLayer(file.get());
    EXPECT_EQ(std::ftell(file.get()), 17);
    // Reading starts past the first 9 of the 17 bytes written, so whoever calls `ReadLayer` must
    // already have consumed those. Starting at 0 would take the leading bytes for dimensions.
    std::fseek(file.get(), 9, SEEK_SET);
    kavu::vyrPureReLULayer from_file;
    from_file.ReadLayer(file.get());
    EXPECT_EQ(from_file.input_dim_, 5);
    EXPECT_EQ(ErrorOf([&] { relu.WriteLayer(nullptr); }), "NULL Pointer\n");
}

TEST(Elementwise, TokenFormsOfRescaleAcceptAFloat64LearnRate) {
    // "<LearnRateCoef>" with a float64, then "FV" 2 values.
    std::string body = "<LearnRateCoef> ";
    // A number is preceded by its size in bytes: 8 announces a float64, and 4 stands before the
    // 32-bit count below. The vector's own floats follow without any size byte.
    body += '\x08';
    double rate = 0.5;
    body.append(reinterpret_cast<const char*>(&rate), 8);
    body += "FV ";
    body += '\x04';
    int32_t n = 2;
    body.append(reinterpret_cast<const char*>(&n), 4);
    float values[2] = {1.5f, -2.0f};
    body.append(reinterpret_cast<const char*>(values), 8);
    std::istringstream is(body);
    kavu::vyrRescaleLayer layer;
    layer.ReadKaldiLayerNnet1(is);
    EXPECT_EQ(layer.scale_data_.At(1, 0), -2.0f);
    // Neither a learn rate nor a known vector token comes first, so the reader stops at the vector
    // and reports it.
    std::istringstream bad("XV ");
    EXPECT_EQ(ErrorOf([&] { kavu::vyrRescaleLayer().ReadKaldiLayerNnet1(bad); }),
              "Only uncompressed vector supported");
}

// ---- multi-kernel convolution ----

TEST(MultiConvolution, TheWorkedExampleAndGroups) {
    // Input (1, 2, 3); one kernel whose stored taps are (1, 0): columns (0, 1); responses
    // (1, 2, 3, 0); output tanh(3 + bias).
    std::string body = "<BatchNum> ";
    // Integers carry the size byte 4 in front, while `floats` appends raw values. Mixing the two
    // would shift every later field of the record.
    auto int32 = [&](int32_t v) {
        body += '\x04';
        body.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto floats = [&](std::initializer_list<float> vs) {
        for (float v : vs) body.append(reinterpret_cast<const char*>(&v), 4);
    };
    // Two groups follow: the first with one kernel of length 2, the second with two kernels of
    // length 1. Each kernel is one row of its matrix and has one bias.
    int32(2);
    body += "<KernelSize> ";
    int32(2);
    body += "<ConstSize> ";
    int32(1);
    body += "FM ";
    int32(1);
    int32(2);
    floats({1.0f, 0.0f});
    body += "FV ";
    int32(1);
    floats({0.25f});
    body += "<KernelSize> ";
    int32(1);
    body += "<ConstSize> ";
    int32(1);
    body += "FM ";
    int32(2);
    int32(1);
    floats({2.0f, -1.0f});
    body += "FV ";
    int32(2);
    floats({0.0f, 0.5f});
    std::istringstream is(body);
    kavu::vyrMultiConvolutional1DLayer layer;
    layer.ReadKaldiLayerNnet1(is);
    ASSERT_EQ(layer.GetOutputDim(), 3u);
    // The taps are reversed at load: stored (1, 0) becomes columns (0, 1). A kernel written in
    // place of a loaded one would have to follow the reversed order.
    EXPECT_EQ(layer.kernels_[0][0]->At(0, 0), 0.0f);
    EXPECT_EQ(layer.kernels_[0][0]->At(0, 1), 1.0f);
    vyrFloatRuntimeMatrix x(1, 3);
    x.At(0, 0) = 1, x.At(0, 1) = 2, x.At(0, 2) = 3;
    vyrFloatRuntimeMatrix out = Forward(layer, x);
    ASSERT_EQ(out.rows_, 3u);
    EXPECT_EQ(out.At(0, 0), Forward(layer, x, kavu::ScalarKernels()).At(0, 0));
    // The largest response over time is taken before the bias is added: max(1, 2, 3, 0) + 0.25 =
    // 3.25, and tanh is applied last. Whatever the number of frames, each kernel yields a single
    // value.
    EXPECT_NEAR(out.At(0, 0), std::tanh(3.25), 1e-6);
    EXPECT_NEAR(out.At(1, 0), std::tanh(6.0), 1e-6);   // kernel length 1: max of 2, 4, 6
    EXPECT_NEAR(out.At(2, 0), std::tanh(-0.5), 1e-6);  // max of -1, -2, -3, plus 0.5
    // The packed form carries no kernels: 5 bytes, and the layer then has no output.
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    EXPECT_EQ(buffer.bytes().size(), 5u);
    ExpectEveryCutRefused(layer,
                          [] { return std::make_unique<kavu::vyrMultiConvolutional1DLayer>(); });
    kavu::vyrMultiConvolutional1DLayer back;
    back.DeserializeFromBuffer(&buffer);
    EXPECT_EQ(Forward(back, x).rows_, 0u);
    // A group without kernels is refused at load and in the forward pass.
    layer.kernels_[1].clear();
    // Group 0 is still complete, so the number in the message shows that each group is checked by
    // itself.
    EXPECT_EQ(ErrorOf([&] { Forward(layer, x); }), "kernel group 1 has no kernels");
    vyrFloatRuntimeMatrix xp;
    EXPECT_EQ(ErrorOf([&] { kavu::Padding(x, xp, -1, -1); }),
              "Padding, left_col & right_col must be positive");
}

// ---- layer normalisation ----

TEST(LayerNorm, OneTwoThreeAndZeroColumns) {
    kavu::vyrLayerNormLayer layer;
    layer.beta_.Resize(3, 1);
    layer.beta_.SetZero();
    layer.gamma_.Resize(3, 1);
    // Gain 1 and shift 0 leave the bare normalised values visible, which makes the expected
    // numbers simple.
    for (size_t r = 0; r < 3; ++r) layer.gamma_.At(r, 0) = 1.0f;
    vyrFloatRuntimeMatrix x(3, 2);
    x.At(0, 0) = 1, x.At(1, 0) = 2, x.At(2, 0) = 3;
    kavu::LayerNormInPlace(x, layer.beta_, layer.gamma_);
    // The mean of 1, 2, 3 is 2 and the variance is 2/3. The small constant is added under the
    // root, so a column without spread divides 0 by 0.001 and not by 0.
    EXPECT_EQ(x.At(0, 0), -1.0f / sqrtf(2.0f / 3.0f + 1e-6f));
    EXPECT_EQ(x.At(1, 0), 0.0f);
    EXPECT_NEAR(x.At(2, 0), 1.2247440, 1e-6);
    EXPECT_EQ(x.At(0, 1), 0.0f);  // a zero column becomes the shift
    // Through the layer: float16 input dequantised first; rows must match the vectors.
    vyrFloatRuntimeMatrix frames = Random(3, 4, 16);
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(frames, 0);
    vyrFloatRuntimeMatrix out = Forward(layer, coded);
    EXPECT_TRUE(BitEqual(out, Forward(layer, coded, kavu::ScalarKernels())));
    // Subtracting the mean makes each column sum to zero when the gain is 1 and the shift 0,
    // whatever the random input was.
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(out.At(0, c) + out.At(1, c) + out.At(2, c), 0.0, 1e-5);
    vyrFloat16RuntimeMatrix wrong;
    wrong.QuantizeFrom(Random(4, 1, 17), 0);
    EXPECT_EQ(ErrorOf([&] { Forward(layer, wrong); }), "input has 4 rows, the layer takes 3");
    // FILE* form round trip; every cut refused.
    const std::string body = RecordBody(layer);
    // This loop includes the full length, so it shows both that every shorter record is refused
    // and that the complete one is accepted.
    for (size_t keep = 0; keep <= body.size(); ++keep) {
        FilePtr cut = FileWith(body, keep);
        kavu::vyrLayerNormLayer fresh;
        EXPECT_EQ(ErrorOf([&] { fresh.ReadLayer(cut.get()); }).empty(), keep == body.size())
            << keep;
    }
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    // One byte has no room for the shift and gain vectors, so this form cannot restore them.
    EXPECT_EQ(buffer.bytes().size(), 1u);
}

}  // namespace
