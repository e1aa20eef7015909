// Moments, InstanceNorm, Scale and Eltwise against per-element references in double, their
// refusals of tables and inputs that do not fit, and every op of this group with each of its
// memory acquisitions failing in turn.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/tarn/image_op_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::CpuOpRunner;
using tarn_test::PackedIndex;

// ---- Moments -----------------------------------------------------------------------------------

Tarn::OpT MomentsOp(std::vector<int> dims = {2, 3}, bool keepDims = true) {
    // The default dims name the height and width axes of an NCHW shape. Other values are passed to
    // show that they have no effect.
    Tarn::MomentsParamT p;
    p.dims = std::move(dims);
    p.keepDims = keepDims;
    return tarn_test::MakeOp(Tarn::OpType_Moments, std::move(p));
}

TEST(CpuChannelOpsTest, MomentsMatchTheDoubleMeanAndVariance) {
    // The same work goes through both runners and must agree bit for bit, so the comparison with
    // the reference is needed for only one of them.
    CpuOpRunner one(1), four(4);
    struct Shape {
        int n, c, h, w;
    };
    // The seed is raised before each use, so each shape gets its own values and a failure can be
    // repeated.
    uint32_t seed = 104;
    for (const Shape s : {Shape{1, 3, 2, 2}, Shape{2, 5, 3, 7}, Shape{1, 9, 5, 5},
                          Shape{1, 1, 1, 1}, Shape{3, 4, 1, 9}}) {
        auto x = tarn_test::RandomPacked({s.n, s.c, s.h, s.w}, ++seed);
        // Channels around an offset, so that the variance is not lost beside the mean.
        for (int i = 0; i < x->elementSize(); ++i) x->host<float>()[i] += 10.0f;
        auto mean1 = tarn_test::Packed({s.n, s.c, 1, 1}),
             var1 = tarn_test::Packed({s.n, s.c, 1, 1});
        auto mean4 = tarn_test::Packed({s.n, s.c, 1, 1}),
             var4 = tarn_test::Packed({s.n, s.c, 1, 1});
        ASSERT_EQ(one.run(MomentsOp(), {x.get()}, {mean1.get(), var1.get()}), Tarn::ERROR_NONE);
        // The stored dimensions and keep flag do not change what is reduced.
        ASSERT_EQ(four.run(MomentsOp({1}, false), {x.get()}, {mean4.get(), var4.get()}),
                  Tarn::ERROR_NONE);
        EXPECT_TRUE(tarn_test::SameBits(*mean1, *mean4));
        EXPECT_TRUE(tarn_test::SameBits(*var1, *var4));
        // Channels are stored in blocks of four, so the lane count rounds up: 5 channels take 8
        // lanes and 9 take 12. The loops cover the padding lanes too, with the reference computed
        // from whatever the input holds there.
        const int area = s.h * s.w, lanes = (s.c + 3) / 4 * 4;
        for (int b = 0; b < s.n; ++b)
            for (int ch = 0; ch < lanes; ++ch) {
                // The sum of absolute values gives the scale for the allowed error. The plain sum
                // would be too strict a scale when values of opposite sign cancel.
                double sum = 0, magnitude = 0;
                for (int p = 0; p < area; ++p) {
                    // p / w and p % w turn the flat position into row and column: with w = 7, p =
                    // 8 is row 1, column 1.
                    const double v =
                        x->host<float>()[PackedIndex(b, ch, p / s.w, p % s.w, lanes, s.h, s.w)];
                    sum += v;
                    magnitude += std::fabs(v);
                }
                const double m = sum / area;
                double squares = 0;
                for (int p = 0; p < area; ++p) {
                    const double d =
                        x->host<float>()[PackedIndex(b, ch, p / s.w, p % s.w, lanes, s.h, s.w)] - m;
                    squares += d * d;
                }
                // The statistics have a 1 by 1 plane, so their index uses the same lane count as
                // the input but a different plane size.
                const int at = PackedIndex(b, ch, 0, 0, lanes, 1, 1);
                // The allowance grows with the number of values added up: an area of 21 gives 12.5
                // units, and an area of 1 gives 2.5.
                const double ulps = area / 2.0 + 2;
                EXPECT_TRUE(
                    tarn_test::WithinUlps(mean1->host<float>()[at], m, magnitude / area, ulps))
                    << "mean " << b << "," << ch;
                // The float mean's own error enters each difference: bound it by the magnitude
                // of the values again.
                EXPECT_TRUE(tarn_test::WithinUlps(var1->host<float>()[at], squares / area,
                                                  squares / area + magnitude / area * 1e-6,
                                                  ulps + 4))
                    << "variance " << b << "," << ch;
            }
    }
}

TEST(CpuChannelOpsTest, MomentsOfAConstantPlaneHaveNoVariance) {
    CpuOpRunner runner(1);
    // A value and an area whose mean is exact (the mean is the sum times 1 / area).
    auto x = tarn_test::Packed({2, 3, 2, 4}, 0.75f);
    // The plane has 8 positions, so the sum is 6, the mean is 6 / 8 = 0.75 exactly and each
    // difference is 0. The outputs start at 7 so that a variance never written cannot pass for 0.
    auto mean = tarn_test::Packed({2, 3, 1, 1}, 7.0f), var = tarn_test::Packed({2, 3, 1, 1}, 7.0f);
    ASSERT_EQ(runner.run(MomentsOp(), {x.get()}, {mean.get(), var.get()}), Tarn::ERROR_NONE);
    for (int i = 0; i < var->elementSize(); ++i) EXPECT_EQ(var->host<float>()[i], 0.0f);
    // Planar data would be read as blocks it does not have: refused.
    std::unique_ptr<Tensor> planar(Tensor::create<float>({1, 3, 2, 4}, nullptr, Tensor::CAFFE));
    EXPECT_EQ(runner.run(MomentsOp(), {planar.get()}, {mean.get(), var.get()}),
              Tarn::ERROR_UNSUPPORTED);
    // An op built from its type alone gives ERROR_NO_EXECUTION, unlike the planar input above,
    // which gives ERROR_UNSUPPORTED.
    EXPECT_EQ(
        runner.run(tarn_test::MakeBareOp(Tarn::OpType_Moments), {x.get()}, {mean.get(), var.get()}),
        Tarn::ERROR_NO_EXECUTION);
}

// ---- InstanceNorm ------------------------------------------------------------------------------

Tarn::OpT InstanceNormOp(int channels, std::vector<float> scale, std::vector<float> shift,
                         float epsilon = 0.001f) {
    // The channel count is given apart from the two tables, so that a test can make them disagree.
    Tarn::InstanceNormParamT p;
    p.channels = channels;
    p.scale = std::move(scale);
    p.bias = std::move(shift);
    p.epsilon = epsilon;
    return tarn_test::MakeOp(Tarn::OpType_InstanceNorm, std::move(p));
}

TEST(CpuChannelOpsTest, InstanceNormMatchesTheDoubleFormula) {
    CpuOpRunner one(1), four(4);
    // Five channels take two blocks, which is where the lane count of 8 in the loops and index
    // calls below comes from.
    const int n = 2, c = 5, h = 3, w = 7;
    auto x = tarn_test::RandomPacked({n, c, h, w}, 1);
    auto mean = tarn_test::RandomPacked({n, c, 1, 1}, 2);
    auto var = tarn_test::RandomPacked({n, c, 1, 1}, 3, 1.0f);
    // The variances are made at least 0.25, which keeps the square root defined and 1 / sqrt(v +
    // epsilon) below 2.
    for (int i = 0; i < var->elementSize(); ++i)
        var->host<float>()[i] = std::fabs(var->host<float>()[i]) + 0.25f;
    const std::vector<float> scale = {0.5f, -1.25f, 2.0f, 0.75f, 1.5f};
    const std::vector<float> shift = {0.1f, 0.2f, -0.3f, 0.4f, -0.5f};
    const float epsilon = 0.01f;
    // out1 starts at 3 so that an element the op skips is not mistaken for the 0 expected in the
    // padding lanes.
    auto out1 = tarn_test::Packed({n, c, h, w}, 3.0f), out4 = tarn_test::Packed({n, c, h, w});
    const Tarn::OpT op = InstanceNormOp(c, scale, shift, epsilon);
    ASSERT_EQ(one.run(op, {x.get(), mean.get(), var.get()}, {out1.get()}), Tarn::ERROR_NONE);
    ASSERT_EQ(four.run(op, {x.get(), mean.get(), var.get()}, {out4.get()}), Tarn::ERROR_NONE);
    EXPECT_TRUE(tarn_test::SameBits(*out1, *out4));
    for (int b = 0; b < n; ++b)
        for (int ch = 0; ch < 8; ++ch) {
            const double m = mean->host<float>()[PackedIndex(b, ch, 0, 0, 8, 1, 1)];
            const double v = var->host<float>()[PackedIndex(b, ch, 0, 0, 8, 1, 1)];
            // The tables have five entries and the loop runs over eight lanes, so the test on ch
            // also keeps the reads inside the vectors.
            const double s = ch < c ? scale[ch] : 0.0, t = ch < c ? shift[ch] : 0.0;
            // Epsilon is added under the root: for v = 0.25 the factor is 1 / sqrt(0.26), about
            // 1.96.
            const double r = 1.0 / std::sqrt(v + double(epsilon));
            for (int y = 0; y < h; ++y)
                for (int z = 0; z < w; ++z) {
                    const double xv = x->host<float>()[PackedIndex(b, ch, y, z, 8, h, w)];
                    const double want = s * (xv - m) * r + t;
                    const float got = out1->host<float>()[PackedIndex(b, ch, y, z, 8, h, w)];
                    if (ch >= c) {
                        EXPECT_EQ(got, 0.0f);  // padding lanes have scale and shift 0
                        continue;
                    }
                    // x and the mean can nearly cancel, leaving a small result with the rounding
                    // error of larger terms. The 6 units are therefore measured against the sum of
                    // the terms' sizes and not against the result.
                    const double magnitude =
                        std::fabs(s * xv * r) + std::fabs(s * m * r) + std::fabs(t);
                    EXPECT_TRUE(tarn_test::WithinUlps(got, want, magnitude, 6))
                        << b << "," << ch << " at " << y << "," << z;
                }
        }
}

TEST(CpuChannelOpsTest, InstanceNormDefaultsAndRefusals) {
    CpuOpRunner runner(1);
    auto x = tarn_test::RandomPacked({1, 3, 2, 2}, 4);
    auto mean = tarn_test::Packed({1, 3, 1, 1}, 0.0f), var = tarn_test::Packed({1, 3, 1, 1}, 1.0f);
    auto out = tarn_test::Packed({1, 3, 2, 2});
    // Zero mean, unit variance, scale 1, shift 0 and the default epsilon of 0.001.
    Tarn::InstanceNormParamT p;
    // The parameters are filled in by hand because InstanceNormOp always sets epsilon, and this
    // case needs the value it has when nobody sets it.
    p.channels = 3;
    p.scale = {1, 1, 1};
    p.bias = {0, 0, 0};
    ASSERT_EQ(runner.run(tarn_test::MakeOp(Tarn::OpType_InstanceNorm, p),
                         {x.get(), mean.get(), var.get()}, {out.get()}),
              Tarn::ERROR_NONE);
    // The factor is computed in float, not double, since the results below are compared for exact
    // equality.
    const float r = 1.0f / std::sqrt(1.0f + 0.001f);
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 4; ++k) {
            // Three channels fit in one block, so position k starts at k * 4 and the channel is
            // the offset within it. Offset 3 is padding and is not checked.
            const int at = k * 4 + ch;
            EXPECT_EQ(out->host<float>()[at], r * x->host<float>()[at] + 0.0f);
        }
    // Tables shorter than the channel count, or a channel count below the input's.
    EXPECT_EQ(runner.run(InstanceNormOp(3, {1, 1}, {0, 0, 0}), {x.get(), mean.get(), var.get()},
                         {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
    // Each table is checked by itself: here the scales are complete and only the shifts are short.
    EXPECT_EQ(runner.run(InstanceNormOp(3, {1, 1, 1}, {0}), {x.get(), mean.get(), var.get()},
                         {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
    // The tables fit the op's own count of 2, so the op is made and the mismatch with the
    // 3-channel input shows up at run time, hence code 10. It is refused although both counts fit
    // in a single block of four.
    EXPECT_EQ(runner.run(InstanceNormOp(2, {1, 1}, {0, 0}), {x.get(), mean.get(), var.get()},
                         {out.get()}),
              Tarn::ErrorCode(10));
    EXPECT_EQ(runner.run(tarn_test::MakeBareOp(Tarn::OpType_InstanceNorm),
                         {x.get(), mean.get(), var.get()}, {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
    // Statistics shorter than the input's channel blocks are refused, not read past.
    std::unique_ptr<Tensor> shortMean(Tensor::create<float>({1, 2}, nullptr, Tensor::CAFFE));
    // The mean holds 2 values, while the input's single block needs 4.
    EXPECT_EQ(runner.run(InstanceNormOp(3, {1, 1, 1}, {0, 0, 0}),
                         {x.get(), shortMean.get(), var.get()}, {out.get()}),
              Tarn::ERROR_SHAPE);
}

// ---- Scale -------------------------------------------------------------------------------------

Tarn::OpT ScaleOp(std::vector<float> scales, std::vector<float> biases) {
    Tarn::ScaleParamT p;
    // The channel count follows the scales alone, so the biases may be empty, too short or longer
    // than needed.
    p.channels = int(scales.size());
    p.scaleData = std::move(scales);
    p.biasData = std::move(biases);
    return tarn_test::MakeOp(Tarn::OpType_Scale, std::move(p));
}

TEST(CpuChannelOpsTest, ScaleMatchesThePerChannelReference) {
    CpuOpRunner one(1), four(4);
    // Five scales serve all the shapes, including the one with 8 channels. Scale accepts that
    // because both counts take two blocks, and lanes 5 to 7 then come out as 0.
    const std::vector<float> scales = {0.5f, -2.0f, 1.25f, 3.0f, -0.75f};
    // The spare 99 would land in lane 5 if the op copied the whole table, and the reference
    // expects a bias of 0 there.
    const std::vector<float> biases = {1.0f, 0.5f, -0.25f, 2.0f, -1.5f, 99.0f};  // one spare
    // The ranks differ on purpose: {3, 5} has no spatial axes and {1, 5, 2, 3, 2} has three.
    const std::vector<std::vector<int>> shapes = {
        {2, 5, 3, 3}, {3, 5}, {1, 5, 2, 3, 2}, {1, 8, 1, 3}};
    for (const auto& shape : shapes) {
        for (const bool withBias : {true, false}) {
            auto x = tarn_test::RandomPacked(shape, 77);
            // The two outputs start from different fills, so an element that neither run writes
            // makes the bit comparison fail.
            auto out1 = tarn_test::Packed(shape, 9.0f), out4 = tarn_test::Packed(shape, 8.0f);
            const Tarn::OpT op = ScaleOp(scales, withBias ? biases : std::vector<float>{});
            ASSERT_EQ(one.run(op, {x.get()}, {out1.get()}), Tarn::ERROR_NONE);
            ASSERT_EQ(four.run(op, {x.get()}, {out4.get()}), Tarn::ERROR_NONE);
            EXPECT_TRUE(tarn_test::SameBits(*out1, *out4));
            // Everything after the channel axis is treated as one flat plane: 2 * 3 * 2 = 12
            // positions for the five-dimensional shape, and 1 for {3, 5}, where the loop does not
            // run.
            int plane = 1;
            for (std::size_t i = 2; i < shape.size(); ++i) plane *= shape[i];
            const int lanes = (shape[1] + 3) / 4 * 4;
            for (int b = 0; b < shape[0]; ++b)
                for (int ch = 0; ch < lanes; ++ch)
                    for (int p = 0; p < plane; ++p) {
                        // The index is written out because the ranks vary, while PackedIndex takes
                        // a height and a width. For shape {2, 5, 3, 3}, batch 1, channel 5,
                        // position 2, the block is 2 + 1 = 3 and the index is 3 * 9 * 4 + 2 * 4 +
                        // 1 = 117.
                        const int64_t at =
                            (int64_t(b) * lanes / 4 + ch / 4) * plane * 4 + p * 4 + ch % 4;
                        const double s = ch < 5 ? scales[ch] : 0.0;
                        const double t = ch < 5 && withBias ? biases[ch] : 0.0;
                        const double xv = x->host<float>()[at];
                        // One unit, measured against the sizes of both terms, allows for the
                        // product and the sum being rounded separately or together.
                        EXPECT_TRUE(tarn_test::WithinUlps(out1->host<float>()[at], xv * s + t,
                                                          std::fabs(xv * s) + std::fabs(t), 1))
                            << ch << " at " << p;
                    }
        }
    }
}

TEST(CpuChannelOpsTest, ScaleRefusesShortBiasesAndExtraChannelBlocks) {
    CpuOpRunner runner(1);
    auto x = tarn_test::RandomPacked({1, 9, 2, 2}, 5);
    auto out = tarn_test::Packed({1, 9, 2, 2});
    // Three scales with two biases are refused when the op is made. An empty bias table is
    // accepted, as the next case and the previous test show, but a partly filled one is not.
    EXPECT_EQ(runner.run(ScaleOp({1, 2, 3}, {1, 2}), {x.get()}, {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
    // Nine channels are three blocks; five scales fill two.
    EXPECT_EQ(runner.run(ScaleOp({1, 2, 3, 4, 5}, {}), {x.get()}, {out.get()}),
              Tarn::ErrorCode(10));
    EXPECT_EQ(runner.run(tarn_test::MakeBareOp(Tarn::OpType_Scale), {x.get()}, {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
}

// ---- Eltwise -----------------------------------------------------------------------------------

Tarn::OpT EltwiseOp(int operation, std::vector<float> coefficients = {}) {
    Tarn::EltwiseParamT p;
    // The operation is taken as a plain int so that numbers without an implementation, such as 4
    // and -1, can be put into the op.
    p.type = static_cast<Tarn::EltwiseType>(operation);
    p.coeff = std::move(coefficients);
    return tarn_test::MakeOp(Tarn::OpType_Eltwise, std::move(p));
}

// One step in double rounded to float: the correctly rounded float result of each operation.
float Step(int operation, float a, float b) {
    // The exact product of two floats fits in a double, so for operation 0 the conversion back to
    // float is the only rounding. Any number other than 0, 1 and 2 is treated as subtraction, and
    // the tests here pass only 3 for it.
    switch (operation) {
        case 0:
            return float(double(a) * b);
        case 1:
            return float(double(a) + b);
        case 2:
            return std::max(a, b);
        default:
            return float(double(a) - b);
    }
}

TEST(CpuChannelOpsTest, EltwiseFoldsItsInputsLeftToRight) {
    CpuOpRunner one(1), four(4);
    // A count of 0 has to succeed with nothing to compare. Counts such as 7, 37 and 1001 are not
    // multiples of 4, so some elements remain after the last full group of four.
    for (const int count : {0, 1, 7, 37, 64, 1001}) {
        for (const int inputs : {2, 3, 4}) {
            // `owned` keeps the tensors alive while `in` holds the bare pointers the runner takes.
            // Growing `owned` moves the smart pointers but not the tensors, so the pointers
            // already in `in` stay valid.
            std::vector<std::unique_ptr<Tensor>> owned;
            std::vector<Tensor*> in;
            std::mt19937 rng(count * 10 + inputs);
            std::uniform_real_distribution<float> value(-3.0f, 3.0f);
            for (int i = 0; i < inputs; ++i) {
                owned.emplace_back(Tensor::create<float>({count}));
                for (int k = 0; k < count; ++k) owned.back()->host<float>()[k] = value(rng);
                in.push_back(owned.back().get());
            }
            // The inputs are not refilled between operations, so an op that wrote into one of them
            // would upset the comparisons that follow.
            for (int operation = 0; operation < 4; ++operation) {
                std::unique_ptr<Tensor> out1(Tensor::create<float>({count}));
                std::unique_ptr<Tensor> out4(Tensor::create<float>({count}));
                ASSERT_EQ(one.run(EltwiseOp(operation), in, {out1.get()}), Tarn::ERROR_NONE);
                ASSERT_EQ(four.run(EltwiseOp(operation), in, {out4.get()}), Tarn::ERROR_NONE);
                for (int k = 0; k < count; ++k) {
                    // The fold starts from the first two inputs and each later one is applied to
                    // the result so far. Order matters for subtraction: 1, 2, 3 gives (1 - 2) - 3
                    // = -4, whereas 1 - (2 - 3) would be 2.
                    float want = Step(operation, in[0]->host<float>()[k], in[1]->host<float>()[k]);
                    for (int i = 2; i < inputs; ++i)
                        want = Step(operation, want, in[i]->host<float>()[k]);
                    ASSERT_EQ(out1->host<float>()[k], want) << operation << " at " << k;
                    ASSERT_EQ(out4->host<float>()[k], want) << operation << " at " << k;
                }
            }
        }
    }
}

TEST(CpuChannelOpsTest, EltwiseCoefficientsAndBadOperations) {
    CpuOpRunner runner(1);
    std::unique_ptr<Tensor> a(Tensor::create<float>({5})), b(Tensor::create<float>({5}));
    std::unique_ptr<Tensor> out(Tensor::create<float>({5}));
    // The first elements are 1 and 2, so a copy of input 0 gives 1, a product 2 and a sum 3. The
    // three outcomes cannot be confused in the rows below.
    for (int k = 0; k < 5; ++k) {
        a->host<float>()[k] = k + 1.0f;
        b->host<float>()[k] = 2.0f;
    }
    struct Row {
        const char* name;
        int operation;
        std::vector<float> coefficients;
        Tarn::ErrorCode code;
        float first;  // output 0 when the code is 0
        std::string printed;
    };
    // The coefficients 1, 0 override the operation and copy input 0, even under product, and a
    // third value is ignored with two inputs. A lone 2 changes nothing: the sum is still 1 + 2 =
    // 3.
    const Row rows[] = {
        {"[1, 0] copies input 0 under product", 0, {1, 0}, Tarn::ERROR_NONE, 1.0f, ""},
        {"[1, 0, 5] also copies", 1, {1, 0, 5}, Tarn::ERROR_NONE, 1.0f, ""},
        {"[0.5, 0.5] is not supported", 1, {0.5f, 0.5f}, Tarn::ERROR_UNSUPPORTED, 0, ""},
        {"a single coefficient is ignored", 1, {2}, Tarn::ERROR_NONE, 3.0f, ""},
        {"operation 4", 4, {}, Tarn::ErrorCode(10), 0, "Don't support 4 type for eltwise\n"},
        {"operation -1", -1, {}, Tarn::ErrorCode(10), 0, "Don't support -1 type for eltwise\n"},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        const Tarn::ErrorCode code =
            runner.run(EltwiseOp(row.operation, row.coefficients), {a.get(), b.get()}, {out.get()});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed) << row.name;
        EXPECT_EQ(code, row.code) << row.name;
        // The output tensor is shared by the rows, so after a refusal it may still hold an earlier
        // row's result and is not looked at.
        if (code == Tarn::ERROR_NONE) {
            EXPECT_EQ(out->host<float>()[0], row.first) << row.name;
        }
    }
    // A single input gives ERROR_NO_EXECUTION, whereas inputs of 5 and 4 elements give
    // ERROR_SHAPE.
    EXPECT_EQ(runner.run(EltwiseOp(1), {a.get()}, {out.get()}), Tarn::ERROR_NO_EXECUTION);
    std::unique_ptr<Tensor> shorter(Tensor::create<float>({4}));
    EXPECT_EQ(runner.run(EltwiseOp(1), {a.get(), shorter.get()}, {out.get()}), Tarn::ERROR_SHAPE);
}

// ---- memory that cannot be had ------------------------------------------------------------------

// Each acquisition of each op failing in turn: the op reports it (or is not made), and nothing
// is read or written through memory it did not get.
TEST(CpuChannelOpsTest, EveryFailedAcquisitionIsReported) {
    auto image = tarn_test::RandomPacked({1, 5, 6, 7}, 8);
    // The grid holds a pair of coordinates for each of 4 by 5 output points, which is why the
    // sampled image is 4 by 5 with the image's 5 channels.
    auto grid = std::unique_ptr<Tensor>(Tensor::create<float>({1, 4, 5, 2}));
    std::fill(grid->host<float>(), grid->host<float>() + grid->elementSize(), 0.25f);
    auto resized = tarn_test::Packed({1, 5, 11, 13});
    auto sampled = tarn_test::Packed({1, 5, 4, 5});
    auto mean = tarn_test::Packed({1, 5, 1, 1}), var = tarn_test::Packed({1, 5, 1, 1});
    // A case borrows its tensors through bare pointers. They belong to the locals above, which
    // outlive the list.
    struct Case {
        const char* name;
        Tarn::OpT op;
        std::vector<Tensor*> inputs, outputs;
    };
    std::vector<Case> cases;
    // Each of the four resize types is a case of its own, since each may acquire different memory.
    for (int mode = 1; mode <= 4; ++mode) {
        Tarn::InterpParamT p;
        p.resizeType = mode;
        p.widthScale = p.heightScale = 0.5f;
        cases.push_back(
            {"interp", tarn_test::MakeOp(Tarn::OpType_Interp, p), {image.get()}, {resized.get()}});
    }
    Tarn::GridSampleParamT g;
    cases.push_back({"grid sample",
                     tarn_test::MakeOp(Tarn::OpType_GridSample, g),
                     {image.get(), grid.get()},
                     {sampled.get()}});
    cases.push_back({"moments", MomentsOp(), {image.get()}, {mean.get(), var.get()}});
    cases.push_back({"scale", ScaleOp({1, 2, 3, 4, 5}, {}), {image.get()}, {resized.get()}});
    for (const Case& c : cases) {
        CpuOpRunner runner(2);
        // A run without failures comes first. It shows that the case works at all and counts its
        // acquisitions, which sets how many failures to try.
        ASSERT_EQ(runner.run(c.op, c.inputs, c.outputs), Tarn::ERROR_NONE) << c.name;
        const int acquisitions = runner.backend()->acquisitions;
        // With a count of 0 the loop below would not run and the case would pass without testing
        // anything.
        ASSERT_GT(acquisitions, 0) << c.name;
        for (int i = 0; i < acquisitions; ++i) {
            // A new runner for each failure keeps earlier acquisitions out of the count. It is
            // built with the same 2 as the counting run, so that index i refers to the same
            // acquisition.
            CpuOpRunner failing(2);
            failing.backend()->failAt = i;
            testing::internal::CaptureStdout();
            const Tarn::ErrorCode code = failing.run(c.op, c.inputs, c.outputs);
            const std::string printed = testing::internal::GetCapturedStdout();
            // Scale gets its buffer while it is being made, so a failure there means no execution
            // exists and a message is printed. The other ops are expected to report
            // ERROR_NO_MEMORY whichever acquisition fails.
            if (std::string(c.name) == "scale") {
                EXPECT_EQ(code, Tarn::ERROR_NO_EXECUTION);
                EXPECT_EQ(printed, "Error for alloc buffer for CPUScale\n");
            } else {
                EXPECT_EQ(code, Tarn::ERROR_NO_MEMORY) << c.name << " acquisition " << i;
            }
        }
    }
}

}  // namespace
