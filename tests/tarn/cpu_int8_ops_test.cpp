// The int8 conversions, the int8 eltwise sum and int8 pooling against integer references, byte
// for byte, on one and four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/int8_gemm.h"
#include "tarn/backend/cpu/cpu_conv_int8.h"
#include "tarn/backend/cpu/cpu_execution_wrappers.h"
#include "tests/tarn/image_op_fixture.h"
#include "tests/tarn/lowering_harness.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using tarn_test::CpuOpRunner;
using tarn_test::PackedIndex;
using tarn_test::RoundR;

// Creates a packed tensor and clears all its bytes. With channel counts that are not multiples of
// four, the last block has spare lanes; the tests index those lanes or compare whole buffers with
// memcmp, so they must start from a defined value.
std::unique_ptr<Tensor> PackedOf(halide_type_t type, const std::vector<int>& shape) {
    std::unique_ptr<Tensor> t(Tensor::create(shape, type, nullptr, Tensor::CAFFE_C4));
    std::memset(t->host<void>(), 0, t->size());
    return t;
}

// Builds the parameter table shared by the two conversion ops. The zero point and bounds are
// narrowed to int8, so callers must pass values within -128 to 127; the default bounds leave the
// full int8 range open.
Tarn::OpT QuantOp(Tarn::OpType type, std::vector<float> scales, int zeroPoint, int lower = -128,
                  int upper = 127) {
    Tarn::Int8ScaleParamT param;
    param.tensorScale = std::move(scales);
    param.zeroPoint = static_cast<int8_t>(zeroPoint);
    param.clampMin = static_cast<int8_t>(lower);
    param.clampMax = static_cast<int8_t>(upper);
    return tarn_test::MakeOp(type, param);
}

// gtest builds a new fixture for each test, so the generator restarts from seed 60 and a test's
// data does not depend on which tests ran before it. Within a test the order of draws matters: an
// added draw changes the data that follows.
class Int8OpsTest : public testing::Test {
  protected:
    CpuOpRunner one{1};
    CpuOpRunner four{4};
    std::mt19937 rng{60};
};

// Converts random floats to codes, checks each code against a scalar formula, then feeds the codes
// of the one-thread run back through the reverse op. Both directions cover the spare lanes as well
// as the real channels.
TEST_F(Int8OpsTest, FloatToInt8AndBackFollowThePerChannelScales) {
    // The first two dimensions of the shape are batch and channels. The scale list has either one
    // entry for all channels or at least one per channel; the third case has a fifth entry, 99,
    // for four channels, which the expected values never use.
    struct Case {
        std::vector<int> shape;
        std::vector<float> scales;
        int zeroPoint, lower, upper;
    };
    const Case cases[] = {
        {{2, 6, 3, 2}, {4.0f, 8.5f, 0.25f, 30.0f, 1.0f, 2.0f}, 3, -100, 100},
        {{1, 5, 1, 7}, {0.5f}, -2, -128, 127},
        {{3, 4, 2, 2}, {1.0f, 2.0f, 3.0f, 4.0f, 99.0f}, 0, -127, 127},
        {{2, 9}, {10.0f}, 5, -128, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.shape[1] << " channels, " << c.scales.size() << " scales");
        const int N = c.shape[0], C = c.shape[1];
        // The plane is the product of the dimensions after the channels. It stays 1 for the
        // two-dimensional shape {2, 9}, so the same index arithmetic serves that case too.
        int plane = 1;
        for (size_t i = 2; i < c.shape.size(); ++i) plane *= c.shape[i];
        auto x = PackedOf(halide_type_of<float>(), c.shape);
        std::uniform_real_distribution<float> value(-8.0f, 8.0f);
        for (int i = 0; i < x->elementSize(); ++i) x->host<float>()[i] = value(rng);
        // Halves round away from zero.
        x->host<float>()[0] = 2.5f / c.scales[0];
        // In the packed layout elements 0 to 3 are channels 0 to 3 of the first position, so
        // element 1 takes the second scale when the list has one per channel.
        x->host<float>()[1] = -2.5f / c.scales[c.scales.size() > 1 ? 1 : 0];
        std::vector<std::unique_ptr<Tensor>> results;
        for (CpuOpRunner* runner : {&one, &four}) {
            // Each runner writes to its own zeroed tensor, which is kept so that the two runs can
            // be compared as whole buffers afterwards.
            auto q = PackedOf(halide_type_of<int8_t>(), c.shape);
            ASSERT_EQ(runner->run(QuantOp(Tarn::OpType_FloatToInt8, c.scales, c.zeroPoint, c.lower,
                                          c.upper),
                                  {x.get()}, {q.get()}),
                      Tarn::ERROR_NONE);
            results.push_back(std::move(q));
        }
        // Rounds the channel count up to whole blocks of four: 6 channels take 2 blocks and 9 take
        // 3.
        const int blocks = (C + 3) / 4;
        for (int i = 0; i < N * blocks * plane * 4; ++i) {
            // Recovers the channel from a flat packed index ordered batch, block, position, lane.
            // With 2 blocks and a plane of 6, index 29 gives 29 / 24 = 1, so channel 1 * 4 + 1 =
            // 5; index 53 gives 2 % 2 = 0, so channel 1 of the second batch.
            const int ch = (i / (plane * 4)) % blocks * 4 + i % 4;
            // A single scale also applies to the spare lanes, while with a per-channel list they
            // count as scale 0. Their expected code is then the bounded zero point, whatever the
            // float in them.
            const float scale = c.scales.size() == 1 ? c.scales[0] : (ch < C ? c.scales[ch] : 0.0f);
            // The order is round, add the zero point, then bound. In the first case element 0 is
            // 2.5 / 4 = 0.625, which scales back to 2.5, rounds to 3 and becomes 6 with the zero
            // point 3.
            const int32_t code = std::min(
                std::max(RoundR(x->host<float>()[i] * scale) + c.zeroPoint, c.lower), c.upper);
            ASSERT_EQ(results[0]->host<int8_t>()[i], code) << "element " << i;
        }
        // Compares the full buffers, so both thread counts must agree in the spare lanes as well.
        EXPECT_EQ(
            0, std::memcmp(results[0]->host<void>(), results[1]->host<void>(), results[0]->size()));
        // Pins the rounding with a literal 3 in place of RoundR, so a helper and an op that
        // rounded 2.5 the same wrong way could not hide each other.
        EXPECT_EQ(results[0]->host<int8_t>()[0],
                  std::min(std::max(3 + c.zeroPoint, c.lower), c.upper));

        // Back to float: bit for bit float(q - zero point) * scale; the zero point gives 0.
        results[0]->host<int8_t>()[2] = static_cast<int8_t>(c.zeroPoint);
        for (CpuOpRunner* runner : {&one, &four}) {
            auto y = PackedOf(halide_type_of<float>(), c.shape);
            // The op is built without the case's bounds, so it gets the default -128 to 127; the
            // expected value below has no clamping either.
            ASSERT_EQ(runner->run(QuantOp(Tarn::OpType_Int8ToFloat, c.scales, c.zeroPoint),
                                  {results[0].get()}, {y.get()}),
                      Tarn::ERROR_NONE);
            for (int i = 0; i < N * blocks * plane * 4; ++i) {
                const int ch = (i / (plane * 4)) % blocks * 4 + i % 4;
                const float scale =
                    c.scales.size() == 1 ? c.scales[0] : (ch < C ? c.scales[ch] : 0.0f);
                // The subtraction happens in int, so a code of -100 with a zero point of 3 gives
                // -103 and a difference below -128 would not wrap before the conversion to float.
                const float expected =
                    static_cast<float>(results[0]->host<int8_t>()[i] - c.zeroPoint) * scale;
                // Comparing the four bytes is stricter than ==, which takes -0 and 0 as equal. The
                // sign of zero matters here: a negative difference times the spare lanes' scale 0
                // gives -0.
                ASSERT_EQ(std::memcmp(&y->host<float>()[i], &expected, 4), 0) << "element " << i;
            }
            EXPECT_EQ(y->host<float>()[2], 0.0f);
        }
    }
}

// Two scales for six channels fit neither accepted form, and both conversion directions must say
// so. The tensors only need valid shapes, since the ops are expected to stop with an error.
TEST_F(Int8OpsTest, ConversionsRefuseScaleListsShorterThanTheChannels) {
    auto x = PackedOf(halide_type_of<float>(), {1, 6, 2, 2});
    auto q = PackedOf(halide_type_of<int8_t>(), {1, 6, 2, 2});
    for (Tarn::OpType type : {Tarn::OpType_FloatToInt8, Tarn::OpType_Int8ToFloat}) {
        // gtest allows one stdout capture at a time, so each CaptureStdout needs its
        // GetCapturedStdout before the next one starts. The run has to sit between the two for its
        // message to be caught.
        testing::internal::CaptureStdout();
        // The reverse direction swaps the two tensors, so one pair serves both ops with the float
        // and int8 sides in the right places.
        const Tarn::ErrorCode code =
            type == Tarn::OpType_FloatToInt8
                ? one.run(QuantOp(type, {1.0f, 2.0f}, 0), {x.get()}, {q.get()})
                : one.run(QuantOp(type, {1.0f, 2.0f}, 0), {q.get()}, {x.get()});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, Tarn::ERROR_UNSUPPORTED);
        EXPECT_NE(printed.find("6 channels but scales for neither one nor every channel"),
                  std::string::npos);
    }
    // The scale list is left empty here. That is reported with another error code than a list of
    // the wrong length: no execution comes into being, against unsupported for the short list
    // above.
    Tarn::Int8ScaleParamT bare;
    testing::internal::CaptureStdout();
    EXPECT_EQ(one.run(tarn_test::MakeOp(Tarn::OpType_FloatToInt8, bare), {x.get()}, {q.get()}),
              Tarn::ERROR_NO_EXECUTION);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FloatToInt8 without its scales\n");
}

// Builds the op from three scale lists taken by value and moved into their tables. The two inputs
// and the output each have their own table, and a list may hold one scale or one per channel.
Tarn::OpT EltwiseOp(std::vector<float> a, std::vector<float> b, std::vector<float> out) {
    Tarn::EltwiseInt8ParamT param;
    param.type = Tarn::EltwiseType_Prod;  // never read: the sum is always taken
    // Each call returns a separately owned table, which the parameter object then takes over.
    auto table = [](std::vector<float> scales) {
        auto t = std::make_unique<Tarn::Int8ScaleParamT>();
        t->tensorScale = std::move(scales);
        return t;
    };
    param.input0Scales = table(std::move(a));
    param.input1Scales = table(std::move(b));
    param.outputScales = table(std::move(out));
    return tarn_test::MakeOp(Tarn::OpType_EltwiseInt8, param);
}

// Works in three parts: random data against a scalar formula on both runners, three hand-picked
// values that show clamping and truncation, and a scale list of the wrong length.
TEST_F(Int8OpsTest, EltwiseInt8SumsRequantisesClampsAndTruncates) {
    // Seven channels fill one block and three lanes of a second, which leaves a spare lane to
    // check.
    const std::vector<int> shape = {2, 7, 3, 3};
    const std::vector<float> sa = {0.5f, 0.25f, 1.0f, 0.75f, 0.1f, 2.0f, 0.3f};
    // One scale for the second input is mixed with per-channel lists for the first input and the
    // output, so both forms meet in a single op.
    const std::vector<float> sb = {0.2f};
    // There are eight entries for seven channels. The last one, 7.0, lines up with the spare lane,
    // but the expected values give that lane scale 0, so it must come out as 0.
    const std::vector<float> so = {1.5f, 1.0f, 0.5f, 2.0f, 3.0f, 0.9f, 1.1f, 7.0f};
    auto p = PackedOf(halide_type_of<int8_t>(), shape);
    auto q = PackedOf(halide_type_of<int8_t>(), shape);
    std::uniform_int_distribution<int> byte(-128, 127);
    for (int i = 0; i < p->elementSize(); ++i) {
        p->host<int8_t>()[i] = static_cast<int8_t>(byte(rng));
        q->host<int8_t>()[i] = static_cast<int8_t>(byte(rng));
    }
    std::vector<std::unique_ptr<Tensor>> results;
    for (CpuOpRunner* runner : {&one, &four}) {
        auto out = PackedOf(halide_type_of<int8_t>(), shape);
        ASSERT_EQ(runner->run(EltwiseOp(sa, sb, so), {p.get(), q.get()}, {out.get()}),
                  Tarn::ERROR_NONE);
        results.push_back(std::move(out));
    }
    // These follow from the shape: a plane of 3 * 3 = 9 positions and (7 + 3) / 4 = 2 blocks.
    const int plane = 9, blocks = 2;
    for (int i = 0; i < p->elementSize(); ++i) {
        const int ch = (i / (plane * 4)) % blocks * 4 + i % 4;
        // The spare lane gets 0 for the per-channel lists, while the single scale of the second
        // input still applies to it; the output scale of 0 then cancels the sum.
        const float a = ch < 7 ? sa[ch] : 0.0f, b = sb[0], o = ch < 7 ? so[ch] : 0.0f;
        // The second product is rounded to float first, and fma adds the first product to it with
        // one rounding. Two separate roundings could move a sum across an integer, and the
        // truncation below would turn that into a different byte.
        const float s = std::fma(float(p->host<int8_t>()[i]), a, q->host<int8_t>()[i] * b);
        // The bounds are symmetric, so -128 is never expected here. Clamping before the cast also
        // keeps the conversion to int8 in range.
        const float v = std::min(std::max(s * o, -127.0f), 127.0f);
        ASSERT_EQ(results[0]->host<int8_t>()[i], static_cast<int8_t>(v)) << "element " << i;
    }
    EXPECT_EQ(0,
              std::memcmp(results[0]->host<void>(), results[1]->host<void>(), results[0]->size()));
    // -128 + -128 at unit scales clamps to -127; 1.9 and -1.9 truncate toward zero.
    auto edge = PackedOf(halide_type_of<int8_t>(), {1, 1, 1, 3});
    auto zero = PackedOf(halide_type_of<int8_t>(), {1, 1, 1, 3});
    auto out = PackedOf(halide_type_of<int8_t>(), {1, 1, 1, 3});
    // With one channel in a packed tensor, the three positions lie at bytes 0, 4 and 8; the bytes
    // between them are spare lanes.
    edge->host<int8_t>()[0] = -128;
    zero->host<int8_t>()[0] = -128;
    edge->host<int8_t>()[4] = 19;
    edge->host<int8_t>()[8] = -19;
    // Shows that the raw sum is not bounded before the output scale: -256 * 0.1 = -25.6, cut to
    // -25. Clamping the sum to -127 first would have given -12.
    ASSERT_EQ(one.run(EltwiseOp({1.0f}, {1.0f}, {0.1f}), {edge.get(), zero.get()}, {out.get()}),
              Tarn::ERROR_NONE);
    EXPECT_EQ(out->host<int8_t>()[0], -25);  // -256 * 0.1
    // With an output scale of 1 the sum -256 reaches the clamp and ends at -127.
    ASSERT_EQ(one.run(EltwiseOp({1.0f}, {1.0f}, {1.0f}), {edge.get(), zero.get()}, {out.get()}),
              Tarn::ERROR_NONE);
    EXPECT_EQ(out->host<int8_t>()[0], -127);
    // The first input's scale 0.1 turns 19 and -19 into 1.9 and -1.9, and the second input is 0 at
    // those positions. Rounding would give 2 and -2, so 1 and -1 prove the truncation.
    ASSERT_EQ(one.run(EltwiseOp({0.1f}, {1.0f}, {1.0f}), {edge.get(), zero.get()}, {out.get()}),
              Tarn::ERROR_NONE);
    EXPECT_EQ(out->host<int8_t>()[4], 1);
    EXPECT_EQ(out->host<int8_t>()[8], -1);
    // The message is captured only to keep it out of the test log; its text is not compared. Two
    // scales for seven channels fit neither accepted form.
    testing::internal::CaptureStdout();
    EXPECT_EQ(one.run(EltwiseOp({1.0f, 1.0f}, {1.0f}, {1.0f}), {p.get(), q.get()}, {p.get()}),
              Tarn::ERROR_UNSUPPORTED);
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------------
// PoolInt8

struct PoolCase {
    const char* name;
    // The output size is stated with each case, not derived, and sizes both the output tensor and
    // the reference loops. It has to fit the kernel, stride and padding given beside it.
    int batch, channels, ih, iw, oh, ow;
    int kernel, stride, pad;
    Tarn::PoolType type;
    Tarn::PoolPadType padType;
    // When set, the window and the step both become the full input plane in the reference, and the
    // kernel and stride of the case go unused there; the table gives them as 0.
    bool global;
};

// The window's inside positions: max from -128, average with halves away from zero, 0 for a
// window with none.
std::vector<int8_t> NaivePool(const PoolCase& c, const std::vector<int8_t>& x, int kernel,
                              int stride, int pad) {
    // Results are appended in the order batch, channel, row, column, so the vector is dense NCHW
    // and can be indexed that way by the caller.
    std::vector<int8_t> y;
    for (int n = 0; n < c.batch; ++n)
        for (int ch = 0; ch < c.channels; ++ch)
            for (int oy = 0; oy < c.oh; ++oy)
                for (int ox = 0; ox < c.ow; ++ox) {
                    // The sum is an int because a 20 x 20 window of -128 reaches 400 * -128 =
                    // -51200.
                    int best = -128, sum = 0, count = 0;
                    const int kx = c.global ? c.iw : kernel, ky = c.global ? c.ih : kernel;
                    const int sx = c.global ? c.iw : stride, sy = c.global ? c.ih : stride;
                    for (int a = 0; a < ky; ++a)
                        for (int b = 0; b < kx; ++b) {
                            // Maps a tap to an input position, which may be negative or past the
                            // edge. With stride 2 and padding 1, output row 0 starts at input row
                            // -1, and output row 1 at row 1.
                            const int iy = oy * sy - pad + a, ix = ox * sx - pad + b;
                            // Padding positions are left out of the count as well as the sum, so
                            // an average divides by the inside taps only. A corner of a 3 x 3
                            // window with padding 1 divides by 4, not 9.
                            if (iy < 0 || iy >= c.ih || ix < 0 || ix >= c.iw) continue;
                            const int v = x[((n * c.channels + ch) * c.ih + iy) * c.iw + ix];
                            best = std::max(best, v);
                            sum += v;
                            ++count;
                        }
                    if (c.type == Tarn::PoolType_MaxPool) {
                        y.push_back(static_cast<int8_t>(best));
                    } else if (count == 0) {
                        // Reached by the emptyWindow case: its single output row reads input row 0
                        // * 2 - 1 = -1, so no tap is inside and dividing by the count must be
                        // avoided.
                        y.push_back(0);
                    } else {
                        // Adding or subtracting a half before floor or ceil moves halves away from
                        // zero: 1.5 gives floor(2.0) = 2, and -1.5 gives ceil(-2.0) = -2.
                        const double mean = static_cast<double>(sum) / count;
                        y.push_back(static_cast<int8_t>(mean >= 0 ? std::floor(mean + 0.5)
                                                                  : std::ceil(mean - 0.5)));
                    }
                }
    return y;
}

// The expected output is computed once per case in dense order, then the same op runs on a plain
// and on a packed tensor holding the same values. Only the one-thread runner is used.
TEST_F(Int8OpsTest, PoolInt8MatchesANaivePoolingInEveryLayout) {
    const PoolCase cases[] = {
        {"max3x3", 2, 5, 6, 6, 3, 3, 3, 2, 1, Tarn::PoolType_MaxPool, Tarn::PoolPadType_Explicit,
         false},
        {"averagePartial", 1, 6, 5, 7, 3, 4, 3, 2, 1, Tarn::PoolType_AvePool,
         Tarn::PoolPadType_Explicit, false},
        {"averageSame", 2, 3, 5, 5, 3, 3, 3, 2, 0, Tarn::PoolType_AvePool, Tarn::PoolPadType_Same,
         false},
        {"manyChannels", 1, 130, 3, 3, 2, 2, 2, 1, 0, Tarn::PoolType_AvePool,
         Tarn::PoolPadType_Valid, false},
        {"global", 2, 4, 3, 5, 1, 1, 0, 0, 0, Tarn::PoolType_AvePool, Tarn::PoolPadType_Valid,
         true},
        // A 20 x 20 window sums past the 16-bit range.
        {"largeWindow", 1, 2, 20, 20, 1, 1, 20, 1, 0, Tarn::PoolType_AvePool,
         Tarn::PoolPadType_Valid, false},
        // Every window lies entirely in the padding.
        {"emptyWindow", 1, 2, 2, 2, 1, 3, 1, 2, 1, Tarn::PoolType_AvePool,
         Tarn::PoolPadType_Explicit, false},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tarn::PoolParamT param;
        param.kernelX = param.kernelY = c.kernel;
        param.strideX = param.strideY = c.stride;
        param.padX = param.padY = c.pad;
        param.type = c.type;
        param.padType = c.padType;
        param.isGlobal = c.global;
        const Tarn::OpT op = tarn_test::MakeOp(Tarn::OpType_PoolInt8, param);
        std::vector<int8_t> x(c.batch * c.channels * c.ih * c.iw);
        std::uniform_int_distribution<int> byte(-128, 127);
        for (int8_t& v : x) v = static_cast<int8_t>(byte(rng));
        // Random bytes would mostly cancel and keep the sum small. With -128 throughout, the sum
        // is -51200, which does not fit in 16 bits, and the average must still be exactly -128.
        if (std::string(c.name) == "largeWindow") std::fill(x.begin(), x.end(), -128);
        int pad = c.pad;
        if (c.padType == Tarn::PoolPadType_Same) {
            // Half of the total padding needed goes before the input. For averageSame this is ((3
            // - 1) * 2 + 3 - 5) / 2 = 1. It is worked out from the rows and used for both axes,
            // which holds because that case is square in input, output and kernel.
            pad = std::max(0, ((c.oh - 1) * c.stride + std::min(c.kernel, c.ih) - c.ih) / 2);
        }
        // The kernel is bounded by the input width before the reference uses it; none of the
        // listed kernels is larger than its input, so the bound leaves them unchanged.
        const std::vector<int8_t> expected =
            NaivePool(c, x, std::min(c.kernel, c.iw), c.stride, pad);
        for (auto layout : {Tarn::TARN_DATA_FORMAT_NCHW, Tarn::TARN_DATA_FORMAT_NC4HW4}) {
            SCOPED_TRACE(layout == Tarn::TARN_DATA_FORMAT_NCHW ? "NCHW" : "NC4HW4");
            const bool packed = layout == Tarn::TARN_DATA_FORMAT_NC4HW4;
            const auto dims = packed ? Tensor::CAFFE_C4 : Tensor::CAFFE;
            std::unique_ptr<Tensor> in(Tensor::create({c.batch, c.channels, c.ih, c.iw},
                                                      halide_type_of<int8_t>(), nullptr, dims));
            std::unique_ptr<Tensor> out(Tensor::create({c.batch, c.channels, c.oh, c.ow},
                                                       halide_type_of<int8_t>(), nullptr, dims));
            // Clears the spare lanes of the packed input, which the copy loop below does not
            // visit.
            std::memset(in->host<void>(), 0, in->size());
            for (int n = 0; n < c.batch; ++n)
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int y = 0; y < c.ih; ++y)
                        for (int xx = 0; xx < c.iw; ++xx) {
                            // The dense index addresses the source vector in both layouts; only
                            // the position in the tensor changes when it is packed.
                            const int dense = ((n * c.channels + ch) * c.ih + y) * c.iw + xx;
                            in->host<int8_t>()[packed ? PackedIndex(n, ch, y, xx, c.channels, c.ih,
                                                                    c.iw)
                                                      : dense] = x[dense];
                        }
            ASSERT_EQ(one.run(op, {in.get()}, {out.get()}), Tarn::ERROR_NONE);
            for (int n = 0; n < c.batch; ++n)
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int y = 0; y < c.oh; ++y)
                        for (int xx = 0; xx < c.ow; ++xx) {
                            // Only real channels are visited here, so the contents of spare output
                            // lanes are not checked for pooling.
                            const int dense = ((n * c.channels + ch) * c.oh + y) * c.ow + xx;
                            const int8_t got =
                                out->host<int8_t>()[packed ? PackedIndex(n, ch, y, xx, c.channels,
                                                                         c.oh, c.ow)
                                                           : dense];
                            ASSERT_EQ(got, expected[dense]) << "output " << dense;
                        }
        }
    }
}

// Each case averages two neighbouring values: 1 and 2 give 1.5 and so 2, -1 and -2 give -1.5 and
// so -2. The pair 1 and -1 covers an exact zero, and two -128 values cover the low end of the
// range.
TEST_F(Int8OpsTest, PoolInt8AverageRoundsHalvesAwayFromZero) {
    struct Case {
        int8_t a, b, expected;
    };
    const Case cases[] = {{1, 2, 2}, {-1, -2, -2}, {1, -1, 0}, {-128, -128, -128}};
    Tarn::PoolParamT param;
    // The window is two wide and one tall, so on a 1 x 2 input there is exactly one output and
    // both values fall inside it.
    param.kernelX = 2;
    param.kernelY = 1;
    param.strideX = param.strideY = 1;
    param.type = Tarn::PoolType_AvePool;
    for (const Case& c : cases) {
        std::unique_ptr<Tensor> in(
            Tensor::create({1, 1, 1, 2}, halide_type_of<int8_t>(), nullptr, Tensor::CAFFE));
        std::unique_ptr<Tensor> out(
            Tensor::create({1, 1, 1, 1}, halide_type_of<int8_t>(), nullptr, Tensor::CAFFE));
        in->host<int8_t>()[0] = c.a;
        in->host<int8_t>()[1] = c.b;
        ASSERT_EQ(one.run(tarn_test::MakeOp(Tarn::OpType_PoolInt8, param), {in.get()}, {out.get()}),
                  Tarn::ERROR_NONE);
        EXPECT_EQ(out->host<int8_t>()[0], c.expected) << int(c.a) << ", " << int(c.b);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ConvInt8

namespace {

// Describes one convolution. The same stride, dilation and padding are used on both axes, while
// the kernel has its own height and width; the bounds and zero points must fit int8 because the op
// stores them that way.
struct ConvInt8Case {
    const char* name;
    int batch, ic, ih, iw, oc, kh, kw, stride, dilate, pad;
    bool relu;
    int inZero, outZero, lower, upper;
};

// The counts 3, 5, 6 and 9 leave spare lanes in the last channel block. In fiveByOne the padding
// of 2 also applies to the width, where the kernel is 1: input width 5 gives output width 9, and
// output columns 0, 1, 7 and 8 read nothing but padding. A later test takes entry 2 by its index.
const ConvInt8Case kConvInt8[] = {
    {"pointwiseEvenBlocks", 1, 8, 3, 4, 5, 1, 1, 1, 1, 0, false, 0, 0, -128, 127},
    {"pointwiseOddBlocks", 2, 5, 3, 3, 4, 1, 1, 1, 1, 0, false, -3, 2, -128, 127},
    {"padded3x3Relu", 1, 6, 5, 5, 5, 3, 3, 1, 1, 1, true, 3, -5, -128, 127},
    {"stridedDilatedOddPlane", 2, 3, 7, 7, 6, 3, 3, 2, 2, 2, false, -7, 4, -100, 110},
    {"fiveByOne", 1, 4, 6, 5, 3, 5, 1, 1, 1, 2, true, 1, 0, -128, 127},
    // Four and five channel blocks: whole line slots per tap, and taps that start mid-line.
    {"padded3x3FourBlocks", 1, 16, 4, 5, 6, 3, 3, 1, 1, 1, false, 2, -1, -128, 127},
    {"strided3x3FiveBlocks", 1, 20, 5, 4, 9, 3, 3, 2, 1, 1, true, -4, 3, -128, 127},
};

// Turns a case into an op. Weights are dense in the order output channel, input channel, kernel
// row, kernel column, the same order NaiveConvInt8 reads, with one bias and one scale per output
// channel.
Tarn::OpT ConvInt8Op(const ConvInt8Case& c, const std::vector<int8_t>& w,
                     const std::vector<int32_t>& bias, const std::vector<float>& scale) {
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    auto& common = *conv.common;
    // X is the width and Y the height, so the order is the reverse of the kh, kw order in the
    // case.
    common.kernelX = c.kw;
    common.kernelY = c.kh;
    common.strideX = common.strideY = c.stride;
    common.dilateX = common.dilateY = c.dilate;
    common.pads = {c.pad, c.pad, c.pad, c.pad};
    common.outputCount = c.oc;
    common.inputCount = c.ic;
    common.relu = c.relu;
    conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
    auto& q = *conv.int8Weights;
    q.weight = w;
    q.bias = bias;
    q.scale = scale;
    q.zeroPoint = static_cast<int8_t>(c.inZero);
    // The output zero point travels in the field int8A, while zeroPoint holds that of the input.
    q.int8A = static_cast<int8_t>(c.outZero);
    q.clampMin = static_cast<int8_t>(c.lower);
    q.clampMax = static_cast<int8_t>(c.upper);
    return tarn_test::MakeOp(Tarn::OpType_ConvInt8, conv);
}

// Sums in int64, padding reading the input zero point, then the requantisation of the kernels:
// float(acc + bias) * scale in single precision, bounded in float, rounded by R.
std::vector<int8_t> NaiveConvInt8(const ConvInt8Case& c, const std::vector<int8_t>& x,
                                  const std::vector<int8_t>& w, const std::vector<int32_t>& bias,
                                  const std::vector<float>& scale, int oh, int ow) {
    // Filled in dense NCHW order, so callers find an output at ((n * oc + o) * oh + y) * ow + x.
    std::vector<int8_t> y;
    for (int n = 0; n < c.batch; ++n)
        for (int o = 0; o < c.oc; ++o)
            for (int oy = 0; oy < oh; ++oy)
                for (int ox = 0; ox < ow; ++ox) {
                    int64_t acc = 0;
                    for (int i = 0; i < c.ic; ++i)
                        for (int ky = 0; ky < c.kh; ++ky)
                            for (int kx = 0; kx < c.kw; ++kx) {
                                // In the stridedDilatedOddPlane case the taps of output row 0 read
                                // input rows -2, 0 and 2; the first of these lies in the padding.
                                const int iy = oy * c.stride + ky * c.dilate - c.pad;
                                const int ix = ox * c.stride + kx * c.dilate - c.pad;
                                const bool inside = iy >= 0 && iy < c.ih && ix >= 0 && ix < c.iw;
                                // The input zero point is not subtracted from inside values; they
                                // enter the sum as stored. A padding tap therefore adds zero point
                                // times weight, and treating it as 0 would change the result
                                // wherever the zero point is not 0.
                                const int v =
                                    inside ? x[((n * c.ic + i) * c.ih + iy) * c.iw + ix] : c.inZero;
                                acc += int64_t{v} * w[((o * c.ic + i) * c.kh + ky) * c.kw + kx];
                            }
                    // The largest case sums 20 * 9 = 180 products of at most 16384 each, about
                    // 2.95 million. With the bias this stays below 2^24, so the conversion to
                    // float is exact and the multiplication is the first step that can round.
                    float v = static_cast<float>(static_cast<int32_t>(acc) + bias[o]) * scale[o];
                    // With relu the floor is the output zero point and the case's lower bound is
                    // ignored. The output zero point has no other part in the result: it is not
                    // added to the scaled value.
                    v = std::max(v, static_cast<float>(c.relu ? c.outZero : c.lower));
                    v = std::min(v, static_cast<float>(c.upper));
                    // Bounding comes before rounding. The bounds are whole numbers within the int8
                    // range, so the rounded value cannot leave it and the cast loses nothing.
                    y.push_back(static_cast<int8_t>(RoundR(v)));
                }
    return y;
}

// For each case the reference is computed once from dense vectors, then both runners get the same
// values repacked into blocks of four. Each run is checked against the reference before the two
// are compared with each other.
TEST_F(Int8OpsTest, ConvInt8MatchesAnIntegerReferenceByteForByte) {
    for (const ConvInt8Case& c : kConvInt8) {
        SCOPED_TRACE(c.name);
        // The dilated kernel spans (kh - 1) * dilate + 1 rows. For 7 rows, padding 2, stride 2 and
        // a kernel of 3 with dilation 2, this gives (7 + 4 - 4 - 1) / 2 + 1 = 4.
        const int oh = (c.ih + 2 * c.pad - (c.kh - 1) * c.dilate - 1) / c.stride + 1;
        const int ow = (c.iw + 2 * c.pad - (c.kw - 1) * c.dilate - 1) / c.stride + 1;
        std::uniform_int_distribution<int> byte(-128, 127);
        std::uniform_int_distribution<int> small(-500, 500);
        std::uniform_real_distribution<float> factor(0.001f, 0.02f);
        std::vector<int8_t> x(c.batch * c.ic * c.ih * c.iw), w(c.oc * c.ic * c.kh * c.kw);
        for (int8_t& v : x) v = static_cast<int8_t>(byte(rng));
        for (int8_t& v : w) v = static_cast<int8_t>(byte(rng));
        std::vector<int32_t> bias(c.oc);
        std::vector<float> scale(c.oc);
        for (int o = 0; o < c.oc; ++o) {
            bias[o] = small(rng);
            scale[o] = factor(rng);
        }
        const std::vector<int8_t> expected = NaiveConvInt8(c, x, w, bias, scale, oh, ow);
        const Tarn::OpT op = ConvInt8Op(c, w, bias, scale);
        std::vector<std::unique_ptr<Tensor>> results;
        for (CpuOpRunner* runner : {&one, &four}) {
            // The input is rebuilt for each runner, so the second run does not depend on what the
            // first one did with its tensor.
            auto in = PackedOf(halide_type_of<int8_t>(), {c.batch, c.ic, c.ih, c.iw});
            for (int n = 0; n < c.batch; ++n)
                for (int i = 0; i < c.ic; ++i)
                    for (int y = 0; y < c.ih; ++y)
                        for (int xx = 0; xx < c.iw; ++xx) {
                            in->host<int8_t>()[PackedIndex(n, i, y, xx, c.ic, c.ih, c.iw)] =
                                x[((n * c.ic + i) * c.ih + y) * c.iw + xx];
                        }
            auto out = PackedOf(halide_type_of<int8_t>(), {c.batch, c.oc, oh, ow});
            ASSERT_EQ(runner->run(op, {in.get()}, {out.get()}), Tarn::ERROR_NONE);
            for (int n = 0; n < c.batch; ++n)
                for (int o = 0; o < c.oc; ++o)
                    for (int y = 0; y < oh; ++y)
                        for (int xx = 0; xx < ow; ++xx) {
                            ASSERT_EQ(out->host<int8_t>()[PackedIndex(n, o, y, xx, c.oc, oh, ow)],
                                      expected[((n * c.oc + o) * oh + y) * ow + xx])
                                << "output " << n << "," << o << "," << y << "," << xx;
                        }
            results.push_back(std::move(out));
        }
        // The loops above visit real channels only. This comparison takes in the spare lanes too,
        // which must therefore hold the same bytes with one thread and with four.
        EXPECT_EQ(
            0, std::memcmp(results[0]->host<void>(), results[1]->host<void>(), results[0]->size()));
    }
}

// A depthwise-shaped op (group = input = output channels) carries one kernel per channel; the
// dense path would read output x input x kernel weights past the list.
TEST_F(Int8OpsTest, ConvInt8WithADepthwiseLengthWeightListIsRefused) {
    // Four input and four output channels with a 1 x 1 kernel would need 16 weights on the dense
    // path, while the op is given 4.
    ConvInt8Case c{"depthwiseShaped", 1, 4, 3, 3, 4, 1, 1, 1, 1, 0, false, 0, 0, -128, 127};
    Tarn::OpT op = ConvInt8Op(c, std::vector<int8_t>(4, 1), std::vector<int32_t>(4, 0),
                              std::vector<float>(4, 1.0f));
    // ConvInt8Op leaves the group at its default, so it is set on the finished op. The pointer
    // leads into the op's own parameters, and the change is in place before the run.
    op.param.AsConvolution2D()->common->group = 4;
    auto in = PackedOf(halide_type_of<int8_t>(), {1, 4, 3, 3});
    auto out = PackedOf(halide_type_of<int8_t>(), {1, 4, 3, 3});
    testing::internal::CaptureStdout();
    EXPECT_EQ(one.run(op, {in.get()}, {out.get()}), Tarn::ERROR_NO_EXECUTION);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("do not cover"), std::string::npos);
}

// The op has its common part but no int8Weights table, so there are no weights, bias or scales to
// build from. The captured output must equal the expected line in full, so one more printed word
// would fail the test.
TEST_F(Int8OpsTest, ConvInt8WithoutItsInt8TableIsRefused) {
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    conv.common->outputCount = conv.common->inputCount = 4;
    auto in = PackedOf(halide_type_of<int8_t>(), {1, 4, 2, 2});
    auto out = PackedOf(halide_type_of<int8_t>(), {1, 4, 2, 2});
    testing::internal::CaptureStdout();
    EXPECT_EQ(one.run(tarn_test::MakeOp(Tarn::OpType_ConvInt8, conv), {in.get()}, {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error for alloc memory when create CPUConvInt8\n");
}

}  // namespace

namespace {

// Here the reference sums are worked out inside the check loop instead of in a helper: each output
// channel reads only the input channel of the same number. A last part gives the op an output with
// fewer channel blocks than its input.
TEST_F(Int8OpsTest, DepthwiseConvInt8MatchesAnIntegerReferenceByteForByte) {
    // There are no bounds in these cases. The op's table keeps its default clamp values, and the
    // reference assumes that these are the full range of -128 to 127.
    struct Case {
        const char* name;
        int batch, channels, ih, iw, kh, kw, stride, dilate, pad;
        bool relu;
        int inZero, outZero;
    };
    const Case cases[] = {
        {"padded3x3", 1, 6, 5, 6, 3, 3, 1, 1, 1, false, 3, -2},
        {"stride2Relu", 2, 4, 7, 5, 3, 2, 2, 1, 1, true, -4, 5},
        {"dilated", 1, 9, 6, 6, 2, 3, 1, 2, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int oh = (c.ih + 2 * c.pad - (c.kh - 1) * c.dilate - 1) / c.stride + 1;
        const int ow = (c.iw + 2 * c.pad - (c.kw - 1) * c.dilate - 1) / c.stride + 1;
        std::uniform_int_distribution<int> byte(-128, 127);
        // One kernel per channel makes channels * kh * kw weights, without the factor for input
        // channels that a dense convolution has.
        std::vector<int8_t> x(c.batch * c.channels * c.ih * c.iw), w(c.channels * c.kh * c.kw);
        for (int8_t& v : x) v = static_cast<int8_t>(byte(rng));
        for (int8_t& v : w) v = static_cast<int8_t>(byte(rng));
        std::vector<int32_t> bias(c.channels);
        std::vector<float> scale(c.channels);
        for (int o = 0; o < c.channels; ++o) {
            // Gives multiples of 7 from -896 to 889.
            bias[o] = byte(rng) * 7;
            // Each channel gets a different scale, from 0.004 up to 0.012 for the ninth, so a
            // kernel that mixed up its lanes or blocks would not match.
            scale[o] = 0.004f + 0.001f * o;
        }
        Tarn::Convolution2DT conv;
        conv.common.reset(new Tarn::Convolution2DCommonT);
        conv.common->kernelX = c.kw;
        conv.common->kernelY = c.kh;
        conv.common->strideX = conv.common->strideY = c.stride;
        conv.common->dilateX = conv.common->dilateY = c.dilate;
        conv.common->pads = {c.pad, c.pad, c.pad, c.pad};
        // Equal input, output and group counts are what make the op depthwise.
        conv.common->outputCount = conv.common->inputCount = conv.common->group = c.channels;
        conv.common->relu = c.relu;
        conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
        conv.int8Weights->weight = w;
        conv.int8Weights->bias = bias;
        conv.int8Weights->scale = scale;
        conv.int8Weights->zeroPoint = static_cast<int8_t>(c.inZero);
        conv.int8Weights->int8A = static_cast<int8_t>(c.outZero);
        const Tarn::OpT op = tarn_test::MakeOp(Tarn::OpType_DepthwiseConvInt8, conv);
        std::vector<std::unique_ptr<Tensor>> results;
        for (CpuOpRunner* runner : {&one, &four}) {
            auto in = PackedOf(halide_type_of<int8_t>(), {c.batch, c.channels, c.ih, c.iw});
            for (int n = 0; n < c.batch; ++n)
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int y = 0; y < c.ih; ++y)
                        for (int xx = 0; xx < c.iw; ++xx) {
                            in->host<int8_t>()[PackedIndex(n, ch, y, xx, c.channels, c.ih, c.iw)] =
                                x[((n * c.channels + ch) * c.ih + y) * c.iw + xx];
                        }
            auto out = PackedOf(halide_type_of<int8_t>(), {c.batch, c.channels, oh, ow});
            ASSERT_EQ(runner->run(op, {in.get()}, {out.get()}), Tarn::ERROR_NONE);
            for (int n = 0; n < c.batch; ++n)
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int oy = 0; oy < oh; ++oy)
                        for (int ox = 0; ox < ow; ++ox) {
                            // An int32 is enough: the largest window has 9 taps, at most 9 * 16384
                            // = 147456 in size, which float also holds exactly.
                            int32_t acc = 0;
                            for (int ky = 0; ky < c.kh; ++ky)
                                for (int kx = 0; kx < c.kw; ++kx) {
                                    const int iy = oy * c.stride + ky * c.dilate - c.pad;
                                    const int ix = ox * c.stride + kx * c.dilate - c.pad;
                                    const bool inside =
                                        iy >= 0 && iy < c.ih && ix >= 0 && ix < c.iw;
                                    // Padding reads the input zero point, as in the dense
                                    // reference, so border outputs depend on it whenever it is not
                                    // 0.
                                    const int v =
                                        inside ? x[((n * c.channels + ch) * c.ih + iy) * c.iw + ix]
                                               : c.inZero;
                                    acc += v * w[(ch * c.kh + ky) * c.kw + kx];
                                }
                            float v = static_cast<float>(acc + bias[ch]) * scale[ch];
                            // Relu raises the floor from -128 to the output zero point, which is
                            // not added to the value itself.
                            v = std::max(v, static_cast<float>(c.relu ? c.outZero : -128));
                            v = std::min(v, 127.0f);
                            ASSERT_EQ(
                                out->host<int8_t>()[PackedIndex(n, ch, oy, ox, c.channels, oh, ow)],
                                RoundR(v))
                                << n << "," << ch << "," << oy << "," << ox;
                        }
            results.push_back(std::move(out));
        }
        // Extends the check to the spare lanes, which the element loop skips.
        EXPECT_EQ(
            0, std::memcmp(results[0]->host<void>(), results[1]->host<void>(), results[0]->size()));
    }
    // Input and output of different channel blocks are refused.
    auto in = PackedOf(halide_type_of<int8_t>(), {1, 8, 3, 3});
    // Eight channels take two blocks and four take one. The weight, bias and scale lists each have
    // eight entries, one per channel, so the output shape is what disagrees with the rest.
    auto out = PackedOf(halide_type_of<int8_t>(), {1, 4, 3, 3});
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    conv.common->outputCount = conv.common->inputCount = conv.common->group = 8;
    conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
    conv.int8Weights->weight.assign(8, 1);
    conv.int8Weights->bias.assign(8, 0);
    conv.int8Weights->scale.assign(8, 1.0f);
    EXPECT_EQ(
        one.run(tarn_test::MakeOp(Tarn::OpType_DepthwiseConvInt8, conv), {in.get()}, {out.get()}),
        Tarn::ERROR_SHAPE);
}

}  // namespace

namespace {

// An NHWC int8 input goes through the layout wrapper of the image ops and gives the bytes of the
// packed run.
TEST_F(Int8OpsTest, ConvInt8OnAChannelLastInputGivesTheSameBytes) {
    // Takes the padded 3 x 3 entry by position, so a new entry placed before it in the table would
    // change this test. The loops below have no batch index and rely on the entry's batch of 1.
    const ConvInt8Case& c = kConvInt8[2];
    // Input and output planes are equal because (5 + 2 - 2 - 1) / 1 + 1 = 5 for both axes.
    const int oh = c.ih, ow = c.iw;  // 3 x 3, padding 1, stride 1
    std::uniform_int_distribution<int> byte(-128, 127);
    std::vector<int8_t> x(c.batch * c.ic * c.ih * c.iw), w(c.oc * c.ic * c.kh * c.kw);
    for (int8_t& v : x) v = static_cast<int8_t>(byte(rng));
    for (int8_t& v : w) v = static_cast<int8_t>(byte(rng));
    const std::vector<int32_t> bias(c.oc, 17);
    const std::vector<float> scale(c.oc, 0.01f);
    const std::vector<int8_t> expected = NaiveConvInt8(c, x, w, bias, scale, oh, ow);
    std::unique_ptr<Tensor> in(Tensor::create({c.batch, c.ih, c.iw, c.ic}, halide_type_of<int8_t>(),
                                              nullptr, Tensor::TENSORFLOW));
    // The layout is also written into the tensor's description, to mark the input as channel-last
    // for the lowering.
    in->describe()->layout = Tarn::TARN_DATA_FORMAT_NHWC;
    for (int ch = 0; ch < c.ic; ++ch)
        for (int y = 0; y < c.ih; ++y)
            for (int xx = 0; xx < c.iw; ++xx) {
                // Moves the dense NCHW value to its channel-last place, where the channel varies
                // fastest.
                in->host<int8_t>()[(y * c.iw + xx) * c.ic + ch] = x[(ch * c.ih + y) * c.iw + xx];
            }
    // The output shape is handed over in NHWC order as well, so the results below are indexed with
    // the channel last, while the expected values stay in NCHW order.
    const std::vector<std::vector<int>> shapes = {{c.batch, oh, ow, c.oc}};
    tarn_test::CpuBackend cpu;
    tarn_test::Lowered lowered =
        tarn_test::LowerAndRun(ConvInt8Op(c, w, bias, scale), {in.get()}, 1, cpu.get(), &shapes);
    ASSERT_TRUE(lowered.ok) << lowered.printed;
    for (int o = 0; o < c.oc; ++o)
        for (int y = 0; y < oh; ++y)
            for (int xx = 0; xx < ow; ++xx) {
                ASSERT_EQ(lowered.values[0][(y * ow + xx) * c.oc + o],
                          expected[(o * oh + y) * ow + xx])
                    << o << "," << y << "," << xx;
            }
}

}  // namespace

namespace {

// A float convolution whose tensors carry int8 quantisation attributes runs as ConvInt8 on an
// int8 copy of its input that the cast wrapper makes.
TEST_F(Int8OpsTest, AQuantisedFloatConvolutionRunsThroughTheCastWrapper) {
    // The case has batch 1 and a 3 x 3 input that padding 1 keeps at 3 x 3, which is why the code
    // below writes the output size as plain 3s.
    const ConvInt8Case c = {"castFloat", 1, 4, 3, 3, 3, 3, 3, 1, 1, 1, false, 0, 0, -128, 127};
    std::uniform_int_distribution<int> byte(-128, 127);
    std::uniform_real_distribution<float> real(-6.0f, 6.0f);
    std::vector<float> xf(c.ic * c.ih * c.iw);
    for (float& v : xf) v = real(rng);
    std::vector<int8_t> w(c.oc * c.ic * c.kh * c.kw);
    for (int8_t& v : w) v = static_cast<int8_t>(byte(rng));
    const std::vector<int32_t> bias = {40, -300, 7};
    const std::vector<float> scale = {0.004f, 0.01f, 0.002f};
    // The wrapper's copy: R(x * (1 / 0.05)), bounded to [-128, 127].
    std::vector<int8_t> xq;
    // Multiplies by the reciprocal instead of dividing by 0.05, because the two can differ in the
    // last float bit and change the code near a half. Inputs of at most 6 in size give codes of at
    // most 120 in size, so the bounds are not reached with this data.
    for (float v : xf) {
        xq.push_back(
            static_cast<int8_t>(std::min(std::max(RoundR(v * (1.0f / 0.05f)), -128), 127)));
    }
    // The expected bytes depend on the op's own bias and scales. The output tensor's scale of 0.1,
    // set below, has no part in them.
    const std::vector<int8_t> expected = NaiveConvInt8(c, xq, w, bias, scale, 3, 3);
    Tarn::OpT op = ConvInt8Op(c, w, bias, scale);
    // The op is presented as an ordinary convolution, but it keeps the int8 table that ConvInt8Op
    // filled.
    op.type = Tarn::OpType_Convolution;
    for (CpuOpRunner* runner : {&one, &four}) {
        auto in = PackedOf(halide_type_of<float>(), {1, c.ic, c.ih, c.iw});
        for (int ch = 0; ch < c.ic; ++ch)
            for (int y = 0; y < c.ih; ++y)
                for (int xx = 0; xx < c.iw; ++xx) {
                    in->host<float>()[PackedIndex(0, ch, y, xx, c.ic, c.ih, c.iw)] =
                        xf[(ch * c.ih + y) * c.iw + xx];
                }
        // Both the input and the output get quantisation attributes. The input still holds floats,
        // whereas the output tensor is allocated as int8 and is read back as bytes without a cast
        // to float.
        in->describe()->quantInfo = std::make_shared<Tarn::TensorQuantParams>();
        in->describe()->quantInfo->scale = 0.05f;
        auto out = PackedOf(halide_type_of<int8_t>(), {1, c.oc, 3, 3});
        out->describe()->quantInfo = std::make_shared<Tarn::TensorQuantParams>();
        out->describe()->quantInfo->scale = 0.1f;
        // Creation and execution are split here, where the other tests call run, so that the type
        // of the execution can be looked at in between.
        std::unique_ptr<Tarn::Execution> execution = runner->create(op, {in.get()}, {out.get()});
        // Matching bytes alone would not show which route was taken; this cast proves that the
        // wrapper is in place.
        ASSERT_NE(dynamic_cast<Tarn::CPUCastExecution*>(execution.get()), nullptr);
        ASSERT_EQ(runner->resizeAndExecute(execution.get(), {in.get()}, {out.get()}),
                  Tarn::ERROR_NONE);
        for (int o = 0; o < c.oc; ++o)
            for (int y = 0; y < 3; ++y)
                for (int xx = 0; xx < 3; ++xx) {
                    ASSERT_EQ(out->host<int8_t>()[PackedIndex(0, o, y, xx, c.oc, 3, 3)],
                              expected[(o * 3 + y) * 3 + xx])
                        << o << "," << y << "," << xx;
                }
    }
}

}  // namespace

namespace {

// The vector unit against its plain form and an int64 reference, at depths around the vector
// edges, one and two columns; the second column's bytes stay untouched with one.
TEST(Int8GemmUnitTest, VectorUnitEqualsThePlainLoopsAndAnInt64Reference) {
    std::mt19937 rng(60);
    std::uniform_int_distribution<int> byte(-128, 127);
    // The depths include 0, where the result comes from the bias alone, and values on both sides
    // of 8, 16 and 32.
    for (std::size_t steps : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        for (std::size_t columns : {1, 2}) {
            SCOPED_TRACE(testing::Message() << steps << " steps, " << columns << " columns");
            const std::size_t quads = 3;
            // A step holds 16 bytes for each of two columns in the source, and 16 weights for each
            // of four output channels. The extra byte keeps the vectors from being empty when
            // there are no steps.
            std::vector<int8_t> source(steps * 32 + 1), weights(quads * steps * 64 + 1);
            for (auto& v : source) v = static_cast<int8_t>(byte(rng));
            for (auto& v : weights) v = static_cast<int8_t>(byte(rng));
            std::vector<float> scale(quads * 4);
            std::vector<int32_t> bias(quads * 4);
            for (std::size_t c = 0; c < scale.size(); ++c) {
                // The scales alternate in sign and grow from 0.0001 to 0.0012, so each lane has
                // its own and negative factors are covered.
                scale[c] = 0.0001f * static_cast<float>(c + 1) * (c % 2 ? -1.0f : 1.0f);
                bias[c] = byte(rng) * 100;
            }
            Tarn::Int8PostParameters post;
            post.scale = scale.data();
            post.bias = bias.data();
            post.lowerBound = -127;
            post.upperBound = 120;
            // Each group of four outputs has a row of 12 bytes: two columns of four and a gap of
            // four. The filler 99 shows writes to the gap or to an unused second column, since the
            // full buffers are compared.
            std::vector<int8_t> vector(quads * 12, 99), plain(quads * 12, 99);
            TarnGemmInt8Unit(vector.data(), source.data(), weights.data(), steps, 12, quads, &post,
                             columns);
            Tarn::Scalar::gemmInt8Unit(plain.data(), source.data(), weights.data(), steps, 12,
                                       quads, &post, columns);
            EXPECT_EQ(vector, plain);
            // Both vector forms, whichever the processor gets.
            std::vector<int8_t> avx2(quads * 12, 99);
            Tarn::Avx2::gemmInt8Unit(avx2.data(), source.data(), weights.data(), steps, 12, quads,
                                     &post, columns);
            EXPECT_EQ(avx2, plain);
            // The AVX-VNNI form may only be called where the processor has the instructions;
            // elsewhere running it would be an illegal instruction.
            if (Tarn::AvxVnni::available()) {
                std::vector<int8_t> vnni(quads * 12, 99);
                Tarn::AvxVnni::gemmInt8Unit(vnni.data(), source.data(), weights.data(), steps, 12,
                                            quads, &post, columns);
                EXPECT_EQ(vnni, plain);
            }
            for (std::size_t d = 0; d < quads; ++d)
                for (std::size_t x = 0; x < 2; ++x)
                    for (int k = 0; k < 4; ++k) {
                        const int8_t got = vector[d * 12 + 4 * x + k];
                        if (x >= columns) {
                            EXPECT_EQ(got, 99);
                            continue;
                        }
                        int64_t acc = 0;
                        for (std::size_t s = 0; s < steps; ++s)
                            for (int i = 0; i < 16; ++i) {
                                // The source always steps by 32 bytes, so the second column's
                                // bytes are present and must be passed over even when only one
                                // column is computed.
                                acc += int64_t{weights[d * steps * 64 + s * 64 + k * 16 + i]} *
                                       source[s * 32 + x * 16 + i];
                            }
                        // At most 33 * 16 * 16384 = 8650752 plus a bias of up to 12800, so the sum
                        // fits int32 and converts to float exactly.
                        float v = static_cast<float>(static_cast<int32_t>(acc) + bias[4 * d + k]) *
                                  scale[4 * d + k];
                        v = std::min(std::max(v, -127.0f), 120.0f);
                        EXPECT_EQ(got, RoundR(v)) << d << "," << x << "," << k;
                    }
        }
    }
}

}  // namespace

namespace {

// These units return raw sums as float, with no bias, scale or bounds, so the comparison can be
// exact equality. Two columns go to one routine, and one or three go to the remainder routine.
TEST(Int8KernelsTest, FloatSumUnitsEqualTheExactIntegerSums) {
    std::mt19937 rng(61);
    std::uniform_int_distribution<int> byte(-128, 127);
    // Random partial sums stay far below 2^24, so every order gives the exact sum; 128 and 129
    // steps sit on both sides of the vector path's limit.
    for (std::size_t steps : {0, 1, 7, 8, 9, 16, 33, 128, 129}) {
        for (std::size_t columns : {1, 2, 3}) {
            const std::size_t quads = 2;
            std::vector<int8_t> source(steps * columns * 8 + 1), weights(quads * steps * 32 + 1);
            for (auto& v : source) v = static_cast<int8_t>(byte(rng));
            for (auto& v : weights) v = static_cast<int8_t>(byte(rng));
            // The filler -1 makes a missing write visible at 0 steps, where the routine has to
            // store 0.
            std::vector<float> out(quads * columns * 4, -1.0f);
            if (columns == 2) {
                TarnGemmInt8ToFloatUnit(out.data(), source.data(), weights.data(), steps, 8, quads);
            } else {
                // The output step is four values per column, so the groups lie next to each other
                // without gaps, as they do with the fixed step of 8 above.
                TarnGemmInt8ToFloatRemain(out.data(), source.data(), weights.data(), steps, columns,
                                          4 * columns, quads);
            }
            for (std::size_t d = 0; d < quads; ++d)
                for (std::size_t x = 0; x < columns; ++x)
                    for (int k = 0; k < 4; ++k) {
                        int64_t sum = 0;
                        for (std::size_t s = 0; s < steps; ++s)
                            for (int i = 0; i < 8; ++i) {
                                sum += int64_t{weights[d * steps * 32 + s * 32 + k * 8 + i]} *
                                       source[s * columns * 8 + x * 8 + i];
                            }
                        EXPECT_EQ(out[d * 4 * columns + 4 * x + k], static_cast<float>(sum))
                            << steps << " steps, column " << x;
                    }
        }
    }
}

// The first part joins pairs of four-lane blocks into eight-lane blocks; the second clamps a byte
// array in place.
TEST(Int8KernelsTest, PackC4ToC8AndClamp) {
    for (std::size_t quads : {1, 2, 3, 4}) {
        const std::size_t area = 5;
        std::vector<int8_t> source(quads * area * 4);
        // The values pass 127 and wrap: the last index with four blocks is 79, and 237 is stored
        // as -19. Neighbouring values stay different, so a misplaced lane is noticed.
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int8_t>(i * 3);
        // An odd block count is rounded up to a full pair. The filler 77 shows whether the routine
        // itself writes zeros to the missing half.
        std::vector<int8_t> packed((quads + 1) / 2 * area * 8, 77);
        TarnPackC4ToC8Int8(packed.data(), source.data(), area, quads);
        for (std::size_t p = 0; p < (quads + 1) / 2; ++p)
            for (std::size_t i = 0; i < area; ++i)
                for (int k = 0; k < 8; ++k) {
                    // Lanes 0 to 3 come from the even block of the pair and 4 to 7 from the odd
                    // one. With 3 blocks, pair 1 and lane 5 ask for block 3, which does not exist,
                    // so 0 is expected.
                    const std::size_t quad = 2 * p + k / 4;
                    const int8_t expected =
                        quad < quads ? source[quad * area * 4 + i * 4 + k % 4] : int8_t{0};
                    EXPECT_EQ(packed[p * area * 8 + i * 8 + k], expected) << quads << " quads";
                }
    }
    std::vector<int8_t> data = {-128, -127, 0, 127, 5, -6, 100};
    TarnClampInt8(data.data(), data.size(), -127, 127);
    EXPECT_EQ(data, (std::vector<int8_t>{-127, -127, 0, 127, 5, -6, 100}));
    // Only the first three values are in the given count; 127 and 100 lie outside the new bounds
    // but must stay as they are.
    TarnClampInt8(data.data(), 3, -5, 5);
    EXPECT_EQ(data, (std::vector<int8_t>{-5, -5, 0, 127, 5, -6, 100}));
}

}  // namespace

namespace {

// Bounds too wide for the vector truncation and NaN or huge scales go the plain way, or match it.
TEST(Int8GemmUnitTest, WideBoundsAndNonFiniteScalesMatchThePlainLoops) {
    std::mt19937 rng(62);
    std::uniform_int_distribution<int> byte(-128, 127);
    const std::size_t steps = 5, quads = 2;
    std::vector<int8_t> source(steps * 32), weights(quads * steps * 64);
    for (auto& v : source) v = static_cast<int8_t>(byte(rng));
    for (auto& v : weights) v = static_cast<int8_t>(byte(rng));
    const float nan = std::nanf("");
    // Each of the eight lanes has its own scale: NaN, very large factors of both signs, ordinary
    // values, zero and a small one. A vector form thus meets the odd values next to normal ones in
    // the same group of four.
    const std::vector<float> scale = {nan, 1e30f, -1e30f, 0.5f, 1.0f, -1.0f, 0.0f, 1e-3f};
    // The two biases near the ends of the int32 range add to a sum that can itself be up to 5 * 16
    // * 16384 = 1310720 in size. The expected bytes therefore come from the plain unit and not
    // from a separate formula.
    const std::vector<int32_t> bias = {0, 1, -1, 2147483000, -2147483000, 5, 0, 0};
    // The bounds run from the int8 range over 2^24, where float stops holding every integer, to
    // the full int32 range; the last pair has an upper bound that int8 cannot hold.
    const struct {
        int32_t lower, upper;
    } cases[] = {{-128, 127}, {-(1 << 24), 1 << 24}, {-2147483647 - 1, 2147483647}, {0, 300}};
    for (const auto& c : cases) {
        Tarn::Int8PostParameters post;
        post.scale = scale.data();
        post.bias = bias.data();
        post.lowerBound = c.lower;
        post.upperBound = c.upper;
        for (std::size_t columns : {1, 2}) {
            std::vector<int8_t> vector(quads * 8, 99), plain(quads * 8, 99);
            Tarn::Scalar::gemmInt8Unit(plain.data(), source.data(), weights.data(), steps, 8, quads,
                                       &post, columns);
            for (auto unit : {Tarn::Avx2::gemmInt8Unit, Tarn::AvxVnni::gemmInt8Unit}) {
                // The list holds both vector forms, so the one that needs special instructions is
                // left out on processors without them.
                if (unit == Tarn::AvxVnni::gemmInt8Unit && !Tarn::AvxVnni::available()) continue;
                // The buffer is shared between the forms, and resetting it keeps one form's bytes
                // from standing in for bytes that the next one fails to write.
                std::fill(vector.begin(), vector.end(), 99);
                unit(vector.data(), source.data(), weights.data(), steps, 8, quads, &post, columns);
                EXPECT_EQ(vector, plain) << c.lower << ".." << c.upper << ", " << columns;
            }
        }
    }
}

// The im2col routine for one channel block and the 1x1 copy give the bytes of the general one.
TEST(Int8Im2ColTest, FastRoutinesEqualTheGeneralOne) {
    std::mt19937 rng(63);
    std::uniform_int_distribution<int> byte(-128, 127);
    struct Case {
        const char* name;
        Tarn::Int8Im2ColRoutine routine;
        int kernel, blocks, stride, pad, dilate, iw, ih;
    };
    const Case cases[] = {
        {"one block 3x3 padded", Tarn::Int8Im2ColOneBlock, 3, 1, 1, 1, 1, 5, 4},
        {"one block 5x5 stride 2", Tarn::Int8Im2ColOneBlock, 5, 1, 2, 2, 1, 7, 6},
        {"one block 3x3 dilated", Tarn::Int8Im2ColOneBlock, 3, 1, 1, 2, 2, 6, 5},
        {"one block 1x1", Tarn::Int8Im2ColOneBlock, 1, 1, 1, 0, 1, 3, 3},
        {"1x1 two blocks", Tarn::Int8Im2ColFast1x1, 1, 2, 1, 0, 1, 3, 3},
        {"1x1 six blocks", Tarn::Int8Im2ColFast1x1, 1, 6, 1, 0, 1, 5, 1},
        {"1x1 sixteen blocks", Tarn::Int8Im2ColFast1x1, 1, 16, 1, 0, 1, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tarn::Int8Im2ColParameters p{};
        p.padX = p.padY = c.pad;
        p.dilateX = p.dilateY = c.dilate;
        p.strideX = p.strideY = c.stride;
        p.kernelX = p.kernelY = c.kernel;
        p.inputBlocks = c.blocks;
        // Halving twice, rounding up each time, gives the count of 16-byte lines per pixel, each
        // holding four blocks of four bytes. A 3 x 3 kernel on one block has 9 taps: (9 + 1) / 2 =
        // 5, then (5 + 1) / 2 = 3 lines, the last one partly filled.
        p.lines = ((c.blocks * c.kernel * c.kernel + 1) / 2 + 1) / 2;
        p.iw = c.iw;
        p.ih = c.ih;
        // The same size formula as for the convolutions: width 7, kernel 5, stride 2 and padding 2
        // give (7 + 4 - 4 - 1) / 2 + 1 = 4.
        p.ow = (c.iw + 2 * c.pad - c.dilate * (c.kernel - 1) - 1) / c.stride + 1;
        p.oh = (c.ih + 2 * c.pad - c.dilate * (c.kernel - 1) - 1) / c.stride + 1;
        std::vector<int8_t> input(static_cast<size_t>(c.blocks) * c.iw * c.ih * 4);
        for (auto& v : input) v = static_cast<int8_t>(byte(rng));
        const int pixels = p.ow * p.oh;
        // The routines take up to two output pixels per call. A 3 x 3 output has 9, so its last
        // call starts at pixel 8 with a count of 1.
        for (int first = 0; first < pixels; first += 2) {
            const int count = std::min(pixels - first, 2);
            // Room for two pixels of 16 bytes per line. Both buffers start filled with 1 and are
            // compared whole, so the routines must also agree on which bytes they clear and which
            // they leave alone.
            std::vector<int8_t> general(static_cast<size_t>(p.lines) * 32, 1), fast(general);
            Tarn::Int8Im2ColGeneral(general.data(), input.data(), -3, p, first, count);
            c.routine(fast.data(), input.data(), -3, p, first, count);
            ASSERT_EQ(fast, general) << "pixel " << first;
        }
    }
}

// The 16-bit unit wraps its products' sum and sign-extends it; with small sums it equals the
// 32-bit unit.
TEST(Int8KernelsTest, SixteenBitUnitWrapsItsSums) {
    const std::size_t steps = 3;
    std::vector<int8_t> source(steps * 32, -128), weights(steps * 64, -128);
    std::vector<float> scale(4, 1.0f);
    std::vector<int32_t> bias = {0, 1, -1, 7};
    Tarn::Int8PostParameters post;
    post.scale = scale.data();
    post.bias = bias.data();
    // Bounds this wide keep the clamp from hiding a sum that did not wrap.
    post.lowerBound = -100000;
    post.upperBound = 100000;
    std::vector<int8_t> out(8, 99);
    // 48 products of 16384 each: 786432 = 12 * 65536, which wraps to 0 in 16 bits.
    TarnGemmInt8UnitAcc16(out.data(), source.data(), weights.data(), steps, 8, 1, &post, 1);
    EXPECT_EQ(out, (std::vector<int8_t>{0, 1, -1, 7, 99, 99, 99, 99}));
    // One step: 16 * 16384 = 262144 wraps to 0 too; 15 such products and one of 2 * -128 give
    // 245760 - 256 = 245504, which is 0xBF00 low: -16640 sign-extended, -65 after a scale of
    // 1/256 (the unwrapped sum would give 959).
    weights[15] = 2;
    // The parameters point at this vector's storage, so the new scale takes effect without setting
    // them again. The changed weight belongs to lane 0, and only that lane is checked.
    scale[0] = 1.0f / 256;
    TarnGemmInt8UnitAcc16(out.data(), source.data(), weights.data(), 1, 8, 1, &post, 1);
    EXPECT_EQ(out[0], -65);
    scale[0] = 1.0f;

    std::mt19937 rng(64);
    // Products are at most 9 in size, so 3 * 16 of them reach 432, well inside 16 bits. The wrap
    // then has no effect and the two units must agree in both columns.
    std::uniform_int_distribution<int> small(-3, 3);
    for (auto& v : source) v = static_cast<int8_t>(small(rng));
    for (auto& v : weights) v = static_cast<int8_t>(small(rng));
    post.lowerBound = -128;
    post.upperBound = 127;
    std::vector<int8_t> narrow(8, 99), wide(8, 99);
    TarnGemmInt8UnitAcc16(narrow.data(), source.data(), weights.data(), steps, 8, 1, &post, 2);
    Tarn::Scalar::gemmInt8Unit(wide.data(), source.data(), weights.data(), steps, 8, 1, &post, 2);
    EXPECT_EQ(narrow, wide);
}

// Four small routines are checked in turn against values worked out by hand: the depthwise float
// unit, the widening to 16 bits, the 32-bit matrix sum and the scalar requantisation.
TEST(Int8KernelsTest, SmallKernelsOfTheSet) {
    // A 2x2 depthwise window with a weight row step wider than the row, then the scale.
    const int8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // A row has two taps of four lanes, so 8 bytes, but rows start 12 bytes apart. The four zeros
    // are the gap; a routine that read rows without it would use them as weights.
    const int8_t weights[] = {1, 1, 1, 1, -1, -1, -1, -1, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 3, 3};
    const float scale[] = {1.0f, 0.5f, -1.0f, 0.25f};
    float out[4];
    // Taps (0,0) (1,0) (0,1) (1,1) read source at 0, 4, 8, 12 plus k; weights at 0, 4, 12, 16.
    TarnDepthwiseInt8ToFloatUnit(out, source, weights, 2, 2, 12, 4, 8, scale);
    for (int k = 0; k < 4; ++k) {
        // Lane 0 gives 1 - 5 + 18 + 39 = 53 with scale 1, and lane 3 gives 4 - 8 + 24 + 48 = 68,
        // which becomes 17 with scale 0.25.
        const float sum = (1 + k) - (5 + k) + 2 * (9 + k) + 3 * (13 + k);
        EXPECT_EQ(out[k], sum * scale[k]) << k;
    }
    // With no taps across, the sum is empty and the routine still has to store a result. Lane 2
    // has scale -1, and == accepts zero of either sign.
    TarnDepthwiseInt8ToFloatUnit(out, source, weights, 0, 2, 12, 4, 8, scale);
    EXPECT_EQ(out[2], 0.0f);

    const int8_t bytes[] = {-128, -1, 0, 1, 127, 2, -2, 3};
    int16_t wide[9];
    // A guard behind the eight widened values: two groups of four must not write a ninth.
    wide[8] = 99;
    TarnInt8ToInt16C4(bytes, wide, 2);
    EXPECT_EQ(std::vector<int16_t>(wide, wide + 9),
              (std::vector<int16_t>{-128, -1, 0, 1, 127, 2, -2, 3, 99}));

    // Two rows of one quad, each input with its own stride; the sum wraps.
    const int32_t a[] = {2147483647, 1, 2, 3, 0, 10, 20, 30, 40};
    const int32_t b[] = {1, -1, -2, -3, 100, 200, 300, 400};
    int32_t c[10];
    std::fill(c, c + 10, 7);
    TarnMatrixAddInt32C4(c, a, b, 1, 5, 5, 4, 2);
    EXPECT_EQ(std::vector<int32_t>(c, c + 10),
              (std::vector<int32_t>{-2147483647 - 1, 0, 0, 0, 7, 110, 220, 330, 440, 7}));

    // The upper bound comes before the lower one, in the order in which TarnRequantizeScalar takes
    // them.
    const struct {
        int32_t sum, bias;
        float scale, upper, lower;
        int32_t expected;
    } rows[] = {
        {5, 0, 0.5f, 127.0f, -128.0f, 3},       // 2.5 rounds away from zero
        {-5, 0, 0.5f, 127.0f, -128.0f, -3},     // and -2.5 too
        {3, 0, 0.5f, 127.0f, -128.0f, 2},       // 1.5
        {1000, 1, 1.0f, 127.0f, -128.0f, 127},  // bounded before rounding
        {-1000, 0, 1.0f, 127.0f, -5.0f, -5},   {10, -20, 0.1f, 127.0f, -128.0f, -1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(TarnRequantizeScalar(r.sum, r.bias, r.scale, r.upper, r.lower), r.expected)
            << r.sum << " + " << r.bias;
    }
}

}  // namespace

namespace {

// The depthwise line on its own, with strides between positions, taps and tap rows, widths around
// the vector edges and a kernel with no taps.
TEST(Int8KernelsTest, DepthwiseLineMatchesAnInt64Reference) {
    std::mt19937 rng(65);
    std::uniform_int_distribution<int> byte(-128, 127);
    // The steps between positions, taps and tap rows are separate, so the cases can have gaps
    // between positions or use dilated taps. The last case has zero taps across, which leaves only
    // the bias.
    const struct {
        std::size_t width, step, tapsWide, tapsHigh, tapX, tapY;
    } cases[] = {{1, 4, 3, 3, 4, 40}, {7, 8, 3, 3, 8, 64},   {8, 4, 5, 1, 4, 0},
                 {9, 4, 1, 5, 4, 36}, {17, 4, 3, 3, 8, 100}, {3, 4, 0, 3, 4, 20}};
    const float scale[] = {0.001f, -0.002f, 0.01f, 0.0005f};
    const int32_t bias[] = {5, -300, 0, 1000};
    Tarn::Int8PostParameters post;
    post.scale = scale;
    post.bias = bias;
    post.lowerBound = -100;
    post.upperBound = 127;
    for (const auto& c : cases) {
        // The exact source size: the start of the last position, plus its last tap row and last
        // tap, plus four lanes. The second case needs 48 + 128 + 16 + 4 = 196 bytes. The tap
        // counts are tested first because 0 - 1 would wrap in an unsigned type.
        const std::size_t span = (c.width - 1) * c.step +
                                 (c.tapsHigh ? c.tapsHigh - 1 : 0) * c.tapY +
                                 (c.tapsWide ? c.tapsWide - 1 : 0) * c.tapX + 4;
        std::vector<int8_t> source(span), weights(c.tapsWide * c.tapsHigh * 4 + 1);
        for (auto& v : source) v = static_cast<int8_t>(byte(rng));
        for (auto& v : weights) v = static_cast<int8_t>(byte(rng));
        // The extra byte at the end stays 99 unless the routine writes past the width it was
        // given.
        std::vector<int8_t> out(c.width * 4 + 1, 99);
        TarnDepthwiseInt8Line(out.data(), source.data(), weights.data(), &post, c.width, c.step,
                              c.tapsWide, c.tapsHigh, c.tapX, c.tapY);
        for (std::size_t j = 0; j < c.width; ++j)
            for (int k = 0; k < 4; ++k) {
                int64_t acc = 0;
                for (std::size_t fy = 0; fy < c.tapsHigh; ++fy)
                    for (std::size_t fx = 0; fx < c.tapsWide; ++fx) {
                        // Source positions use the three steps, while the weights are dense, with
                        // four lanes per tap and no gap between rows.
                        acc += int64_t{source[j * c.step + fy * c.tapY + fx * c.tapX + k]} *
                               weights[(fy * c.tapsWide + fx) * 4 + k];
                    }
                // Without taps the sum is 0 and the bias alone is scaled: lane 1 gives -300 *
                // -0.002 = 0.6, which rounds to 1.
                float v = static_cast<float>(static_cast<int32_t>(acc) + bias[k]) * scale[k];
                v = std::min(std::max(v, -100.0f), 127.0f);
                EXPECT_EQ(out[4 * j + k], RoundR(v)) << c.width << ": " << j << "," << k;
            }
        EXPECT_EQ(out.back(), 99);
    }
}

}  // namespace
