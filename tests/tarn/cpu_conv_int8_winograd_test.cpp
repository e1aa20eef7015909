// The F(2, 3) transforms, and the int8 Winograd executors against the general int8 convolution,
// byte for byte, where the Winograd arithmetic is exact.
#include "tarn/backend/cpu/cpu_conv_int8_winograd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/winograd_int8_helpers.h"
#include "tarn/backend/cpu/cpu_conv_int8.h"
#include "tests/tarn/image_op_fixture.h"

namespace {

using Tarn::Tensor;
using Tarn::WinogradHelper::FractionsInA;
using Tarn::WinogradHelper::FractionsInG;
using Tarn::WinogradHelper::L2K3;
using tarn_test::PackedIndex;

// Checks the small Winograd transforms and the int8 convolution executors built on them. The
// transforms are compared with plain matrix products, and then with a direct correlation after a
// full round trip. For the executors, a Fixture draws random weights and input and describes the
// same convolution twice, once with 8 bits for the general executor and once with the case's nbits
// for Winograd. Both run through a WinogradEngine and their real output channels must agree
// exactly. The last tests check which weights are refused and which executor the creator picks.
const int kBt[4][4] = {{1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, 0, 1}};
// The source transform applies kBt, and the weight transform kG, along one axis or along both. A
// row of kBt adds or subtracts two values, while a row of kG combines up to three; these counts
// decide how many bits an int8 input and weight may use. The factors 1/2 of the algorithm are
// absent from kG, so they have to be applied in the transform back.
const int kG[4][3] = {{1, 0, 0}, {1, 1, 1}, {1, -1, 1}, {0, 0, 1}};

// Keeps the low eight bits as a signed value: 300 becomes 300 - 256 = 44, and 200 becomes -56.
int8_t Wrap(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

// ---------------------------------------------------------------------------------------------
// Transforms

TEST(WinogradInt8HelpersTest, IntegerTransformsAreTheMatricesAndWrapLikeBytes) {
    std::mt19937 rng(61);
    std::uniform_int_distribution<int> any(-128, 127);
    // Two lane groups side by side: source groups of 8 bytes, weight groups of 16.
    std::vector<int8_t> s(16 * 16), w(9 * 32);
    for (int8_t& v : s) v = static_cast<int8_t>(any(rng));
    for (int8_t& v : w) v = static_cast<int8_t>(any(rng));
    std::vector<int8_t> d(16 * 16, 0), d1(4 * 16, 0), g(16 * 32, 0), g1(4 * 32, 0);
    // Points are 16 bytes apart in source and destination, which is two groups of 8 lanes; the
    // final 2 is the number of groups.
    L2K3::sourceTransform2D(s.data(), d.data(), 16, 16, 2);
    L2K3::sourceTransform1D(s.data(), d1.data(), 16, 16, 2);
    L2K3::weightTransform2D(w.data(), g.data(), 32, 32, 2);
    L2K3::weightTransform1D(w.data(), g1.data(), 32, 32, 2);
    for (int lane = 0; lane < 16; ++lane) {
        for (int u = 0; u < 4; ++u) {
            int line = 0;
            // The one-dimensional transform reads only the first four points of the same buffer.
            for (int y = 0; y < 4; ++y) line += kBt[u][y] * s[y * 16 + lane];
            EXPECT_EQ(d1[u * 16 + lane], Wrap(line));
            for (int v = 0; v < 4; ++v) {
                int sum = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        sum += kBt[u][y] * s[(4 * y + x) * 16 + lane] * kBt[v][x];
                // Wrapping once at the end matches arithmetic that wraps at every step, because
                // additions and subtractions agree modulo 256 in either order.
                EXPECT_EQ(d[(4 * u + v) * 16 + lane], Wrap(sum)) << lane << " " << u << v;
            }
        }
    }
    for (int lane = 0; lane < 32; ++lane) {
        for (int u = 0; u < 4; ++u) {
            int line = 0;
            // Only the first three of the nine weight points take part in the one-dimensional
            // transform.
            for (int y = 0; y < 3; ++y) line += kG[u][y] * w[y * 32 + lane];
            EXPECT_EQ(g1[u * 32 + lane], Wrap(line));
            for (int v = 0; v < 4; ++v) {
                int sum = 0;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x)
                        sum += kG[u][y] * w[(3 * y + x) * 32 + lane] * kG[v][x];
                EXPECT_EQ(g[(4 * u + v) * 32 + lane], Wrap(sum));
            }
        }
    }
    // (100, 100, 100): w1 = 300 wraps to 44.
    int8_t hundred[3 * 16], out[4 * 16];
    std::memset(hundred, 100, sizeof hundred);
    L2K3::weightTransform1D(hundred, out, 16, 16, 1);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[16], 44);
    // The third row subtracts the middle weight, 100 - 100 + 100, so it stays in range where the
    // sum of all three did not.
    EXPECT_EQ(out[32], 100);
    EXPECT_EQ(out[48], 100);
    // A count of 0 writes nothing.
    std::memset(out, 7, sizeof out);
    // The buffer was refilled with 7 just before, so a single written byte would show in the check
    // of all 64.
    L2K3::weightTransform1D(hundred, out, 16, 16, 0);
    L2K3::sourceTransform1D(hundred, out, 8, 8, 0);
    EXPECT_TRUE(std::all_of(out, out + 64, [](int8_t v) { return v == 7; }));
}

// Transform, multiply point by point, transform back: the 2x2 correlation of a 4x4 tile with a
// 3x3 kernel, in both arrangements of the factors 1/2.
TEST(WinogradInt8HelpersTest, BothFractionArrangementsGiveTheCorrelation) {
    std::mt19937 rng(62);
    // Small enough for int8: a transformed source value reaches at most 4 * 8 = 32 and a weight 9
    // * 8 = 72. The float steps with their halves and quarters are exact too, so the results can
    // be compared without a tolerance.
    std::uniform_int_distribution<int> small(-8, 8);
    for (int round = 0; round < 20; ++round) {
        float tile[16 * 4], kernel[9 * 4];
        int8_t tile8[16 * 8], kernel8[9 * 16];
        for (int p = 0; p < 16; ++p)
            for (int l = 0; l < 8; ++l) {
                tile8[p * 8 + l] = static_cast<int8_t>(small(rng));
                // The first four of the eight int8 lanes are copied to floats, so the int8 and the
                // float route work on identical numbers.
                if (l < 4) tile[p * 4 + l] = tile8[p * 8 + l];
            }
        for (int p = 0; p < 9; ++p)
            for (int l = 0; l < 16; ++l) {
                kernel8[p * 16 + l] = static_cast<int8_t>(small(rng));
                if (l < 4) kernel[p * 4 + l] = kernel8[p * 16 + l];
            }
        // Integer G with the 1/2 in A (the executors' pair).
        int8_t ts[16 * 8], tk[16 * 16];
        L2K3::sourceTransform2D(tile8, ts, 8, 8, 1);
        L2K3::weightTransform2D(kernel8, tk, 16, 16, 1);
        float product[16 * 4], outA[4 * 4];
        // The same point has different strides in the two inputs, 8 lanes for the source and 16
        // for the weights; only the four lanes shared with the float data are multiplied.
        for (int p = 0; p < 16; ++p)
            for (int l = 0; l < 4; ++l) product[p * 4 + l] = float(ts[p * 8 + l]) * tk[p * 16 + l];
        // The weights were transformed with the integer matrix, so this variant must bring in the
        // factors 1/2. Pairing it with weights that already contain them would scale the result
        // wrongly.
        L2K3::destTransform2D<FractionsInA>(product, outA, 4, 4, 1);
        // Float, 1/2 in G.
        float fs[16 * 4], fk[16 * 4], outG[4 * 4];
        L2K3::sourceTransform2D(tile, fs, 4, 4, 1);
        L2K3::weightTransform2D(kernel, fk, 4, 4, 1);
        for (int p = 0; p < 16; ++p)
            for (int l = 0; l < 4; ++l) product[p * 4 + l] = fs[p * 4 + l] * fk[p * 4 + l];
        L2K3::destTransform2D<FractionsInG>(product, outG, 4, 4, 1);
        for (int u = 0; u < 2; ++u)
            for (int v = 0; v < 2; ++v)
                for (int l = 0; l < 4; ++l) {
                    // Output (u, v) sums the 3x3 window of the tile that starts at (u, v); the
                    // kernel is not flipped.
                    float direct = 0;
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < 3; ++x)
                            direct +=
                                tile[(4 * (u + y) + v + x) * 4 + l] * kernel[(3 * y + x) * 4 + l];
                    EXPECT_EQ(outA[(2 * u + v) * 4 + l], direct);
                    EXPECT_EQ(outG[(2 * u + v) * 4 + l], direct);
                }
        // One dimension: the two outputs of a 4-line with 3 taps.
        int8_t ls[4 * 8], lk[4 * 16];
        // Takes the first four points of the tile and the first three of the kernel as a line,
        // giving outputs that start at points 0 and 1.
        L2K3::sourceTransform1D(tile8, ls, 8, 8, 1);
        L2K3::weightTransform1D(kernel8, lk, 16, 16, 1);
        float line[4 * 4], two[2 * 4];
        for (int p = 0; p < 4; ++p)
            for (int l = 0; l < 4; ++l) line[p * 4 + l] = float(ls[p * 8 + l]) * lk[p * 16 + l];
        L2K3::destTransform1D<FractionsInA>(line, two, 4, 4, 1);
        for (int o = 0; o < 2; ++o)
            for (int l = 0; l < 4; ++l) {
                float direct = 0;
                for (int t = 0; t < 3; ++t) direct += tile[(o + t) * 4 + l] * kernel[t * 4 + l];
                EXPECT_EQ(two[o * 4 + l], direct);
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Executors

struct WinogradCase {
    const char* name;
    // The same pad applies to all four sides, even for kernels that are one row or one column.
    // nbits is the width of the input values: 6 means -32 to 31.
    int batch, ic, ih, iw, oc, kh, kw, pad, nbits;
    bool relu;
};

// The width is passed apart from the case so that a Fixture can describe one convolution with two
// widths. The plane size in c is not written to the op.
Tarn::OpT WinogradConvOp(const WinogradCase& c, const std::vector<int8_t>& w,
                         const std::vector<int32_t>& bias, const std::vector<float>& scale,
                         int nbits, int stride = 1, int dilate = 1) {
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    auto& common = *conv.common;
    common.kernelX = c.kw;
    common.kernelY = c.kh;
    common.strideX = common.strideY = stride;
    common.dilateX = common.dilateY = dilate;
    common.pads = {c.pad, c.pad, c.pad, c.pad};
    common.outputCount = c.oc;
    common.inputCount = c.ic;
    common.relu6 = c.relu;
    conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
    auto& q = *conv.int8Weights;
    q.weight = w;
    q.bias = bias;
    q.scale = scale;
    q.bits = nbits;
    return tarn_test::MakeOp(Tarn::OpType_ConvInt8, conv);
}

// Makes an int8 tensor with channels packed in fours and clears it, so padding lanes start from a
// known value.
std::unique_ptr<Tensor> PackedTensor(const std::vector<int>& shape) {
    std::unique_ptr<Tensor> t(
        Tensor::create(shape, halide_type_of<int8_t>(), nullptr, Tensor::CAFFE_C4));
    std::memset(t->host<void>(), 0, t->size());
    return t;
}

// A runtime of a thread count and memory mode, and a backend on it.
struct WinogradEngine {
    // The memory mode has to be stored before the runtime is built, since the runtime receives it
    // only through the pointer in info.
    WinogradEngine(int threads, int memory) {
        Tarn::ensureEngineRegistered();
        config.memory = memory;
        Tarn::Backend::Info info;
        info.threadCount = threads;
        info.config = &config;
        runtime = std::make_unique<Tarn::CPURuntime>(info);
        // The executors built directly by the tests take a CPUBackend, hence the downcast from the
        // base pointer.
        backend.reset(static_cast<Tarn::CPUBackend*>(runtime->onCreate()));
    }
    Tarn::ErrorCode run(Tarn::Execution* e, Tensor* in, Tensor* out) {
        const Tarn::ErrorCode code = e->onResize({in}, {out});
        if (code != Tarn::ERROR_NONE) return code;
        backend->onExecuteBegin();
        const Tarn::ErrorCode result = e->onExecute({in}, {out});
        backend->onExecuteEnd();
        return result;
    }
    // What the ConvInt8 creator makes.
    std::unique_ptr<Tarn::Execution> create(const Tarn::Op* op, Tensor* in, Tensor* out) {
        return std::unique_ptr<Tarn::Execution>(backend->onCreate({in}, {out}, op));
    }
    // Declared first so that it is destroyed last, after the backend and the runtime that was
    // given its address.
    Tarn::BackendConfig config;
    std::unique_ptr<Tarn::CPURuntime> runtime;
    std::unique_ptr<Tarn::CPUBackend> backend;
};

struct Fixture {
    // Draws weights from -weightLimit to weightLimit and inputs from -inputLimit to inputLimit -
    // 1; a limit of 128 thus covers the whole int8 range. The generator is shared by reference, so
    // each new fixture continues the random sequence.
    Fixture(const WinogradCase& c, int weightLimit, int inputLimit, std::mt19937& rng) : c(c) {
        // Output size for stride 1 and dilation 1: a height of 4 with pad 4 and kernel 3 gives 4 +
        // 8 - 3 + 1 = 10.
        oh = c.ih + 2 * c.pad - c.kh + 1;
        ow = c.iw + 2 * c.pad - c.kw + 1;
        std::uniform_int_distribution<int> wd(-weightLimit, weightLimit),
            xd(-inputLimit, inputLimit - 1);
        std::uniform_int_distribution<int> bd(-300, 300);
        std::uniform_real_distribution<float> sd(0.002f, 0.05f);
        w.resize(static_cast<size_t>(c.oc) * c.ic * c.kh * c.kw);
        for (int8_t& v : w) v = static_cast<int8_t>(wd(rng));
        for (int o = 0; o < c.oc; ++o) {
            bias.push_back(bd(rng));
            scale.push_back(sd(rng));
        }
        input = PackedTensor({c.batch, c.ic, c.ih, c.iw});
        // Padding lanes hold values too: they must contribute nothing.
        for (int i = 0; i < static_cast<int>(input->size()); ++i)
            input->host<int8_t>()[i] = static_cast<int8_t>(xd(rng));
        // The general convolution's input: clamped to the nbits range.
        clamped = PackedTensor({c.batch, c.ic, c.ih, c.iw});
        // For nbits 6 the range is -32 to 31, so an input of 100 becomes 31 and -128 becomes -32.
        // The Winograd executors get the unclamped input and must arrive at the same result.
        const int lo = -(1 << (c.nbits - 1)), hi = (1 << (c.nbits - 1)) - 1;
        for (int i = 0; i < static_cast<int>(input->size()); ++i)
            clamped->host<int8_t>()[i] =
                static_cast<int8_t>(std::min(hi, std::max(lo, int{input->host<int8_t>()[i]})));
        // Eight bits rule out both Winograd variants in the creator, so this op yields the general
        // convolution.
        general = WinogradConvOp(c, w, bias, scale, 8);
        winograd = WinogradConvOp(c, w, bias, scale, c.nbits);
    }
    std::unique_ptr<Tensor> Output() const { return PackedTensor({c.batch, c.oc, oh, ow}); }
    // The general convolution on the clamped input.
    std::unique_ptr<Tensor> Expected() {
        WinogradEngine engine(1, 0);
        tarn_test::PackedOp op(general);
        auto out = Output();
        auto e = engine.create(op.get(), clamped.get(), out.get());
        // Makes sure the reference really is the general executor; otherwise Winograd could end up
        // being compared with itself.
        EXPECT_NE(dynamic_cast<Tarn::CPUConvInt8*>(e.get()), nullptr);
        EXPECT_EQ(engine.run(e.get(), clamped.get(), out.get()), Tarn::ERROR_NONE);
        return out;
    }
    // Compares every real channel of the output (padding lanes are not the general path's
    // business).
    void ExpectSame(const Tensor* a, const Tensor* b) const {
        for (int n = 0; n < c.batch; ++n)
            for (int o = 0; o < c.oc; ++o)
                for (int y = 0; y < oh; ++y)
                    for (int x = 0; x < ow; ++x) {
                        // A mismatch leaves this method at the first differing element, but the
                        // calling test goes on.
                        const int64_t at = PackedIndex(n, o, y, x, c.oc, oh, ow);
                        ASSERT_EQ(a->host<int8_t>()[at], b->host<int8_t>()[at])
                            << n << "," << o << "," << y << "," << x;
                    }
    }
    WinogradCase c;
    int oh, ow;
    std::vector<int8_t> w;
    std::vector<int32_t> bias;
    std::vector<float> scale;
    std::unique_ptr<Tensor> input, clamped;
    Tarn::OpT general, winograd;
};

// Runs an executor made by `make` on 1 and 4 threads; both equal the general convolution on the
// clamped input, and the caller's input is unchanged.
template <typename Make>
void ExpectEqualsGeneral(Fixture& f, int memory, Make make, int expectedBorderMode = -1) {
    auto expected = f.Expected();
    // Snapshot of the unclamped input, used below to show that the executor did not clamp it in
    // place.
    std::vector<int8_t> before(f.input->host<int8_t>(), f.input->host<int8_t>() + f.input->size());
    // Lives outside the loop because the convolution table handed to make points into its bytes.
    tarn_test::PackedOp op(f.winograd);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        WinogradEngine engine(threads, memory);
        auto out = f.Output();
        // Declared after the engine and the output, so the executor is destroyed before the
        // backend it was built on.
        std::unique_ptr<Tarn::ConvInt8WinogradBase> e(
            make(engine, op.get()->param_as_Convolution2D(), f.input.get(), out.get()));
        ASSERT_TRUE(e->valid());
        ASSERT_EQ(engine.run(e.get(), f.input.get(), out.get()), Tarn::ERROR_NONE);
        // The cast is unchecked, so a mode may be passed only together with a make that returns a
        // ConvInt8Winograd. The default of -1 skips this step.
        if (expectedBorderMode >= 0) {
            EXPECT_EQ(static_cast<Tarn::ConvInt8Winograd*>(e.get())->borderMode(),
                      expectedBorderMode);
        }
        f.ExpectSame(out.get(), expected.get());
        EXPECT_EQ(0, std::memcmp(before.data(), f.input->host<int8_t>(), before.size()));
    }
}

// Builds the two-dimensional executor directly, without the creator's choice, so that planes too
// small to be worth it are tested as well. The caller owns the result.
Tarn::ConvInt8WinogradBase* Make2D(WinogradEngine& e, const Tarn::Convolution2D* conv, Tensor* in,
                                   Tensor* out) {
    return new Tarn::ConvInt8Winograd(e.backend.get(), conv, {in}, {out});
}

class Int8WinogradTest : public testing::Test {
  protected:
    // Every test gets a new fixture object and so starts from the same seed; adding or reordering
    // cases changes the data of those that follow within a test.
    std::mt19937 rng{63};
};

TEST_F(Int8WinogradTest, TwoDimensionalExecutorEqualsTheGeneralConvolution) {
    // The planes give odd and even output sizes, 7x5 and 4x6 for the first two. With pad 4 the
    // outermost windows cover only padding, and 17 input channels leave one channel in the last
    // group of four.
    const WinogradCase cases[] = {
        {"oddPlanePad1", 1, 6, 7, 5, 5, 3, 3, 1, 6, false},
        {"evenPlaneNoPad", 2, 8, 6, 8, 8, 3, 3, 0, 6, true},
        {"padBeyondReach", 1, 9, 4, 3, 3, 3, 3, 4, 5, false},
        {"singlePixel", 1, 3, 1, 1, 6, 3, 3, 1, 6, true},
        {"wideChannels", 1, 17, 5, 6, 13, 3, 3, 1, 4, false},
    };
    for (const WinogradCase& c : cases) {
        SCOPED_TRACE(c.name);
        // In range: exact. Out of range: equal to the general convolution on the clamped input.
        for (int inputLimit : {1 << (c.nbits - 1), 128}) {
            // Weights up to 7 sum to at most 9 * 7 = 63, so no transformed weight wraps. Inputs of
            // 6 bits combine four at a time and reach at most 4 * 32 = 128 in magnitude, and that
            // only as -128, which still fits.
            Fixture f(c, 7, inputLimit, rng);
            ExpectEqualsGeneral(f, 0, Make2D);
        }
    }
}

TEST_F(Int8WinogradTest, BorderModeOnlyForStripsThatSeeTwoLines) {
    struct Case {
        WinogradCase c;
        int mode;
    };
    // An odd output leaves one line over after tiles of two. With 7 rows and pad 1, the last
    // output row covers input rows 5 to 7, of which only 5 and 6 exist, so mode 1 applies. With 9
    // rows and no pad it covers rows 6 to 8, all real, giving mode 0. With 5 rows and pad 2 only
    // row 4 is real.
    const Case cases[] = {
        {{"sameSizeOdd", 1, 6, 7, 9, 5, 3, 3, 1, 6, true}, 1},
        {{"sameSizeOddRowsOnly", 2, 9, 7, 16, 4, 3, 3, 1, 6, false}, 1},
        {{"sameSizeEven", 1, 4, 8, 6, 4, 3, 3, 1, 6, false}, 0},
        // The last column and row see three input lines: the strips would be wrong.
        {{"validOdd", 1, 5, 9, 9, 3, 3, 3, 0, 6, false}, 0},
        {{"widePadOneLine", 1, 5, 5, 5, 3, 3, 3, 2, 6, false}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c.name);
        Fixture f(k.c, 7, 128, rng);
        // The memory mode is 1 here, unlike the 0 of the other executor tests, and results must
        // still match the general convolution.
        ExpectEqualsGeneral(f, 1, Make2D, k.mode);
    }
}

TEST_F(Int8WinogradTest, OneDimensionalExecutorEqualsTheGeneralConvolution) {
    // Covers kernel lengths 2 to 5 lying in a row, and 2, 4 and 5 in a column. The pad also
    // applies across the kernel: for oneByTwo, 4 input rows become 6 output rows, the first and
    // last of which see only padding.
    const WinogradCase cases[] = {
        {"oneByTwo", 1, 5, 4, 7, 3, 1, 2, 1, 7, false},
        {"oneByThree", 2, 8, 3, 6, 4, 1, 3, 1, 7, true},
        {"oneByFour", 1, 9, 2, 9, 5, 1, 4, 2, 6, false},
        {"oneByFive", 1, 4, 3, 11, 6, 1, 5, 2, 7, false},
        {"twoByOne", 1, 5, 7, 4, 3, 2, 1, 1, 7, false},
        {"fiveByOne", 2, 12, 9, 3, 7, 5, 1, 3, 7, true},
        {"fourByOneOneColumn", 1, 3, 6, 1, 2, 4, 1, 0, 7, false},
    };
    for (const WinogradCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int inputLimit : {1 << (c.nbits - 1), 128}) {
            // Three weights of up to 40 sum to at most 120, and two 7-bit inputs to no less than
            // -128, so the transforms along one axis stay within int8.
            Fixture f(c, 40, inputLimit, rng);
            ExpectEqualsGeneral(
                f, 0,
                [](WinogradEngine& e, const Tarn::Convolution2D* conv, Tensor* in, Tensor* out) {
                    return new Tarn::ConvInt8Winograd1D(e.backend.get(), conv, 0.0f, 0.0f);
                });
        }
    }
}

TEST_F(Int8WinogradTest, WeightsThatWouldWrapAreRefused) {
    std::vector<int8_t> w(9, 0);
    EXPECT_TRUE(Tarn::ConvInt8Winograd::weightsFit(w.data(), 1, 1));
    // The row of ones applied in both directions adds all nine weights, and 8 * 14 + 15 = 127 is
    // the largest sum that fits.
    w = {14, 14, 14, 14, 15, 14, 14, 14, 14};  // the sum of all nine is 127
    EXPECT_TRUE(Tarn::ConvInt8Winograd::weightsFit(w.data(), 1, 1));
    w[4] = 16;  // 128
    EXPECT_FALSE(Tarn::ConvInt8Winograd::weightsFit(w.data(), 1, 1));
    // Each weight fits by itself, but both enter the full sum, which at -200 would wrap to 56.
    w = {-100, 0, 0, 0, 0, 0, 0, 0, -100};  // corners: w10 = -200
    EXPECT_FALSE(Tarn::ConvInt8Winograd::weightsFit(w.data(), 1, 1));
    // The plain sum is only 100, so this case fails solely through the row that subtracts the
    // middle tap.
    const std::vector<int8_t> line = {100, -100, 100, 1, 1};  // g0 - g1 + g2 = 300
    EXPECT_FALSE(Tarn::ConvInt8Winograd1D::weightsFit(line.data(), 1, 1, 5));
    // With the middle tap subtracted, 100 + 50 - 23 = 127 lies exactly on the limit. The last two
    // taps are outside the transform, so their extreme values do no harm.
    const std::vector<int8_t> fits = {100, 50, -23, 127, -128};  // two leftover taps untouched
    EXPECT_TRUE(Tarn::ConvInt8Winograd1D::weightsFit(fits.data(), 1, 1, 5));
}

// The creator: strides and dilations, then 3x3 with nbits <= 6 and a cost estimate of at least 1,
// then one-dimensional kernels with nbits <= 7, else the general convolution.
TEST_F(Int8WinogradTest, CreatorChoosesInOrder) {
    struct Case {
        const char* name;
        int kh, kw, stride, dilate, nbits, ow, oh, oc, ic, threads;
        // 0 stands for the general convolution, 1 for the two-dimensional Winograd executor and 2
        // for the one-dimensional one.
        int expected;
    };
    // Each group changes one condition of a case that is accepted. The 3x3 kernel loses its place
    // at 7 bits because four inputs of -64 would add up to -256. The 5x1 case on a 3x3 plane is
    // still chosen, so the cost estimate does not hold back one-dimensional kernels.
    const Case cases[] = {
        {"3x3 large", 3, 3, 1, 1, 6, 56, 56, 64, 64, 4, 1},
        {"3x3 nbits 7", 3, 3, 1, 1, 7, 56, 56, 64, 64, 4, 0},
        {"3x3 stride 2", 3, 3, 2, 1, 6, 56, 56, 64, 64, 4, 0},
        {"3x3 dilation 2", 3, 3, 1, 2, 6, 56, 56, 64, 64, 4, 0},
        {"3x3 too small to pay", 3, 3, 1, 1, 6, 5, 5, 5, 6, 4, 0},
        {"3x3 few channels", 3, 3, 1, 1, 6, 56, 56, 1, 1, 1, 0},
        {"1x5", 1, 5, 1, 1, 7, 30, 30, 8, 8, 4, 2},
        {"5x1 nbits 6", 5, 1, 1, 1, 6, 3, 3, 8, 8, 4, 2},
        {"1x5 nbits 8", 1, 5, 1, 1, 8, 30, 30, 8, 8, 4, 0},
        {"1x3 stride 2", 1, 3, 2, 1, 7, 30, 30, 8, 8, 4, 0},
        {"3x1 with nbits 6 is 1-D", 3, 1, 1, 1, 6, 30, 30, 8, 8, 4, 2},
        {"1x1", 1, 1, 1, 1, 6, 30, 30, 8, 8, 4, 0},
        {"3x5", 3, 5, 1, 1, 6, 30, 30, 8, 8, 4, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Output sizes stand in for the input plane here without effect, as the op does not store
        // them; the chooser receives them as separate arguments.
        const WinogradCase c = {k.name, 1, k.ic, k.oh, k.ow, k.oc, k.kh, k.kw, 0, k.nbits, false};
        std::vector<int8_t> w(static_cast<size_t>(k.oc) * k.ic * k.kh * k.kw, 1);
        const Tarn::OpT opT =
            WinogradConvOp(c, w, std::vector<int32_t>(k.oc, 0), std::vector<float>(k.oc, 1.0f),
                           k.nbits, k.stride, k.dilate);
        tarn_test::PackedOp op(opT);
        EXPECT_EQ(Tarn::chooseConvInt8Algorithm(op.get()->param_as_Convolution2D(), k.ow, k.oh,
                                                k.threads),
                  k.expected);
    }
    // The estimate is the float Winograd one, unit 6 included.
    EXPECT_GT(Tarn::ConvInt8Winograd::costRate(56, 56, 64, 64, 4), 1.0f);
    // These are the sizes and threads of the case above that is too small to pay: an estimate
    // below 1 means the general convolution is expected to be cheaper.
    EXPECT_LT(Tarn::ConvInt8Winograd::costRate(5, 5, 5, 6, 4), 1.0f);
}

// Through the backend's creator: the executor it picks, and the general convolution when the
// weights would wrap; the results equal the general convolution either way.
TEST_F(Int8WinogradTest, CreatorMakesTheChosenExecutorOrFallsBack) {
    struct Case {
        WinogradCase c;
        // With 7 for 3x3 and 40 for the 1x4 kernel no transformed weight can wrap. With 100 and
        // 127 the sums can go far beyond 127, and these cases expect the fallback.
        int weightLimit;
        int kind;  // 0 general, 1 2-D, 2 1-D
    };
    const Case cases[] = {
        {{"3x3", 1, 16, 16, 16, 16, 3, 3, 1, 6, false}, 7, 1},
        {{"3x3 wrapping", 1, 16, 16, 16, 16, 3, 3, 1, 6, false}, 100, 0},
        {{"1x4", 1, 8, 5, 9, 6, 1, 4, 1, 7, true}, 40, 2},
        {{"4x1 wrapping", 1, 8, 9, 5, 6, 4, 1, 1, 7, true}, 127, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c.name);
        // The input stays within nbits, so clamping changes nothing and the fallback can be
        // compared with the reference whether or not it clamps.
        Fixture f(k.c, k.weightLimit, 1 << (k.c.nbits - 1), rng);
        auto expected = f.Expected();
        tarn_test::PackedOp op(f.winograd);
        WinogradEngine engine(1, 0);
        auto out = f.Output();
        auto e = engine.create(op.get(), f.input.get(), out.get());
        ASSERT_NE(e, nullptr);
        // The three casts together require exactly the expected executor type, which equal results
        // alone would not reveal.
        EXPECT_EQ(dynamic_cast<Tarn::CPUConvInt8*>(e.get()) != nullptr, k.kind == 0);
        EXPECT_EQ(dynamic_cast<Tarn::ConvInt8Winograd*>(e.get()) != nullptr, k.kind == 1);
        EXPECT_EQ(dynamic_cast<Tarn::ConvInt8Winograd1D*>(e.get()) != nullptr, k.kind == 2);
        ASSERT_EQ(engine.run(e.get(), f.input.get(), out.get()), Tarn::ERROR_NONE);
        f.ExpectSame(out.get(), expected.get());
    }
}

}  // namespace
