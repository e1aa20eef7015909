// The uint8 average and max pools byte for byte against naive window references, over odd
// sizes, borders, the three padding modes and channel counts around four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "tarn/backend/cpu/compute/quantized_kernels.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using tarn_test::PackedIndex;

// The tables below fill the fields by position, with X before Y. So {3, 3, 2, 2, 1, 0, 0, 10, 200}
// is a 3 x 3 kernel at stride 2 with padX 1, padY 0, padType 0 and clamp bounds 10 and 200.
// Entries that stop after padType keep the full 0 to 255 range.
struct Pool {
    int kernelX, kernelY, strideX, strideY, padX, padY, padType;
    int lo = 0, hi = 255;
};

// outH and outW are chosen by hand and stay the same for each pool, not derived from kernel and
// stride. Some windows therefore run past the input or miss it entirely, which the references have
// to handle.
struct Geometry {
    int n, c, h, w, outH, outW;
};

// Gives the padding before the first row or column, the only side needed to place the windows.
// Samples past the far edge are dropped by the bounds checks in the reference loops.
int PadFor(int padType, int explicitPad, int out, int stride, int kernel, int in) {
    if (padType == 1) return 0;
    // Half of what the windows need beyond the input, rounded down, so an odd leftover falls at
    // the far end. For out 3, stride 2, kernel 4 and in 5 it is (4 + 4 - 5) >> 1 = 1. When the
    // windows need less than the input the value would be negative, and max makes it 0.
    if (padType == 2) return std::max(((out - 1) * stride + kernel - in) >> 1, 0);
    return explicitPad;
}

class QuantizedPoolTest : public ::testing::Test {
  public:
    void SetUp() override {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend.reset(static_cast<Tarn::CPUBackend*>(mRuntime->onCreate()));
    }

    // Templated because the average and max ops take different parameter types that share these
    // field names. A failed creation or resize comes back as an error code before anything
    // executes, which lets a test check for a refusal.
    template <typename ParamT>
    Tarn::ErrorCode Execute(Tarn::OpType type, const Pool& p, Tensor* in, Tensor* out) {
        ParamT param;
        param.kernelX = p.kernelX;
        param.kernelY = p.kernelY;
        param.strideX = p.strideX;
        param.strideY = p.strideY;
        param.padX = p.padX;
        param.padY = p.padY;
        // The number is cast straight to the enum, so the 0, 1 and 2 tested in PadFor must stay in
        // step with the enum's values.
        param.padType = static_cast<Tarn::PoolPadType>(p.padType);
        param.activationMin = p.lo;
        param.activationMax = p.hi;
        // Declared before the execution, so it is destroyed after it and the execution never
        // outlives its op.
        tarn_test::PackedOp op(tarn_test::MakeOp(type, std::move(param)));
        std::unique_ptr<Tarn::Execution> execution(mBackend->onCreate({in}, {out}, op.get()));
        if (execution == nullptr) return Tarn::ERROR_NO_EXECUTION;
        const Tarn::ErrorCode code = execution->onResize({in}, {out});
        if (code != Tarn::ERROR_NONE) return code;
        return execution->onExecute({in}, {out});
    }

    // Members are destroyed in reverse order, so the backend goes before the runtime that created
    // it. Keep this declaration order.
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::CPUBackend> mBackend;
};

// The channel counts 3, 4, 5, 8 and 17 give a partly filled quad, exactly one, one plus a single
// channel, two full ones, and four plus a single channel.
const Geometry kGeometries[] = {{1, 3, 5, 7, 5, 7},
                                {2, 4, 6, 5, 3, 3},
                                {1, 5, 9, 4, 4, 2},
                                {1, 8, 3, 3, 3, 3},
                                {1, 17, 4, 6, 2, 3}};
const Pool kPools[] = {{3, 3, 1, 1, 0, 0, 2}, {2, 2, 2, 2, 0, 0, 1},
                       {3, 2, 2, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 0, 1},
                       {4, 3, 2, 2, 0, 0, 2}, {3, 3, 2, 2, 1, 0, 0, 10, 200}};

TEST_F(QuantizedPoolTest, AveragePoolMatchesTheWindowReference) {
    // A fixed seed makes a failing case repeat with the same input values.
    std::mt19937 rng(62);
    std::uniform_int_distribution<int> code(0, 255);
    for (const Geometry& g : kGeometries) {
        for (const Pool& p : kPools) {
            std::unique_ptr<Tensor> in(
                Tensor::create<uint8_t>({g.n, g.c, g.h, g.w}, nullptr, Tensor::CAFFE_C4));
            std::unique_ptr<Tensor> out(
                Tensor::create<uint8_t>({g.n, g.c, g.outH, g.outW}, nullptr, Tensor::CAFFE_C4));
            // The loop covers the whole storage, so with 3 channels the unused fourth lane also
            // holds random bytes. The reference reads only channels below g.c.
            for (int i = 0; i < in->size(); ++i)
                in->host<uint8_t>()[i] = static_cast<uint8_t>(code(rng));
            ASSERT_EQ(Execute<Tarn::QuantizedAvgPoolParamT>(Tarn::OpType_QuantizedAvgPool, p,
                                                            in.get(), out.get()),
                      Tarn::ERROR_NONE);
            // Padding type 2 depends on the output size, so the padding is worked out again for
            // each pair of geometry and pool.
            const int padX = PadFor(p.padType, p.padX, g.outW, p.strideX, p.kernelX, g.w);
            const int padY = PadFor(p.padType, p.padY, g.outH, p.strideY, p.kernelY, g.h);
            for (int b = 0; b < g.n; ++b)
                for (int ch = 0; ch < g.c; ++ch)
                    for (int oy = 0; oy < g.outH; ++oy)
                        for (int ox = 0; ox < g.outW; ++ox) {
                            // m counts the samples that lie inside the input. It is the divisor,
                            // so padding neither adds to the sum nor dilutes the average.
                            int sum = 0, m = 0;
                            for (int ky = 0; ky < p.kernelY; ++ky)
                                for (int kx = 0; kx < p.kernelX; ++kx) {
                                    const int iy = oy * p.strideY - padY + ky,
                                              ix = ox * p.strideX - padX + kx;
                                    if (iy < 0 || iy >= g.h || ix < 0 || ix >= g.w) continue;
                                    sum += in->host<uint8_t>()[PackedIndex(b, ch, iy, ix, g.c, g.h,
                                                                           g.w)];
                                    ++m;
                                }
                            // Adding m / 2 before the integer division rounds to nearest with
                            // halves up: for 1 and 2 it is (3 + 1) / 2 = 2. An empty window takes
                            // 0 instead of dividing by zero.
                            const int avg = m > 0 ? (sum + m / 2) / m : 0;
                            // The clamp comes after the rounding and also applies to empty
                            // windows, so the pool with bounds 10 and 200 expects 10 there.
                            const int want = std::min(std::max(avg, p.lo), p.hi);
                            ASSERT_EQ(out->host<uint8_t>()[PackedIndex(b, ch, oy, ox, g.c, g.outH,
                                                                       g.outW)],
                                      want)
                                << g.c << "x" << g.h << "x" << g.w << " kernel " << p.kernelX
                                << " at " << oy << "," << ox << " ch " << ch;
                        }
        }
    }
}

TEST_F(QuantizedPoolTest, AveragePoolEdgeValues) {
    // Halves round up; a window wholly in the padding writes the clamped 0; an all-zero input
    // with a lower bound of 10 gives 10.
    std::unique_ptr<Tensor> in(Tensor::create<uint8_t>({1, 1, 1, 2}, nullptr, Tensor::CAFFE_C4));
    // With kernel width 2 and stride 2 the three windows start at x = 0, 2 and 4. The input is 2
    // wide, so only the first window holds samples.
    std::unique_ptr<Tensor> out(Tensor::create<uint8_t>({1, 1, 1, 3}, nullptr, Tensor::CAFFE_C4));
    in->host<uint8_t>()[0] = 1;
    // A packed pixel takes four bytes even with one channel, so x = 1 sits at byte 4. The outputs
    // are read at bytes 0, 4 and 8 for the same reason.
    in->host<uint8_t>()[4] = 2;
    ASSERT_EQ(Execute<Tarn::QuantizedAvgPoolParamT>(Tarn::OpType_QuantizedAvgPool,
                                                    {2, 1, 2, 1, 0, 0, 0}, in.get(), out.get()),
              Tarn::ERROR_NONE);
    EXPECT_EQ(out->host<uint8_t>()[0], 2);
    EXPECT_EQ(out->host<uint8_t>()[4], 0);
    EXPECT_EQ(out->host<uint8_t>()[8], 0);
    in->host<uint8_t>()[0] = in->host<uint8_t>()[4] = 0;
    ASSERT_EQ(
        Execute<Tarn::QuantizedAvgPoolParamT>(Tarn::OpType_QuantizedAvgPool,
                                              {2, 1, 2, 1, 0, 0, 0, 10, 255}, in.get(), out.get()),
        Tarn::ERROR_NONE);
    EXPECT_EQ(out->host<uint8_t>()[0], 10);
    EXPECT_EQ(out->host<uint8_t>()[8], 10);
    // Windows above 257 values: 32-bit sums, so 300 values of 255 average to 255.
    std::unique_ptr<Tensor> wide(
        Tensor::create<uint8_t>({1, 1, 15, 20}, nullptr, Tensor::CAFFE_C4));
    std::unique_ptr<Tensor> one(Tensor::create<uint8_t>({1, 1, 1, 1}, nullptr, Tensor::CAFFE_C4));
    // 300 values of 255 sum to 76500, above the 65535 that 16 bits can hold. 257 values give
    // exactly 65535, the largest sum that would still fit.
    std::fill(wide->host<uint8_t>(), wide->host<uint8_t>() + wide->size(), 255);
    ASSERT_EQ(Execute<Tarn::QuantizedAvgPoolParamT>(Tarn::OpType_QuantizedAvgPool,
                                                    {20, 15, 1, 1, 0, 0, 1}, wide.get(), one.get()),
              Tarn::ERROR_NONE);
    EXPECT_EQ(one->host<uint8_t>()[0], 255);
    // Too few dimensions: refused at resize, not thrown by the kernel.
    std::unique_ptr<Tensor> flat(Tensor::create<uint8_t>({4, 4}));
    // The same tensor can serve as input and output because the resize is expected to fail, so
    // nothing is executed.
    EXPECT_EQ(Execute<Tarn::QuantizedAvgPoolParamT>(Tarn::OpType_QuantizedAvgPool,
                                                    {1, 1, 1, 1, 0, 0, 1}, flat.get(), flat.get()),
              Tarn::ERROR_SHAPE);
    // Calls the kernel directly, past the resize check, with an input shape of three entries. Both
    // data pointers are null, so the exception has to come before any sample is read or written.
    EXPECT_THROW(TarnQuantizedAvgPoolUint8(nullptr, {1, 1, 1}, 1, 1, 0, 0, 1, 1, 0, 255, nullptr,
                                           {1, 1, 1, 1}),
                 std::out_of_range);
}

TEST_F(QuantizedPoolTest, MaxPoolMatchesTheWindowReference) {
    std::mt19937 rng(63);
    std::uniform_int_distribution<int> code(0, 255);
    for (const Geometry& g : kGeometries) {
        for (const Pool& p : kPools) {
            // Unlike the average pool, the max pool is run on plain N, H, W, C tensors, so the
            // indices below need no packing helper.
            std::unique_ptr<Tensor> in(Tensor::create<uint8_t>({g.n, g.h, g.w, g.c}));
            std::unique_ptr<Tensor> out(Tensor::create<uint8_t>({g.n, g.outH, g.outW, g.c}));
            for (int i = 0; i < in->size(); ++i)
                in->host<uint8_t>()[i] = static_cast<uint8_t>(code(rng));
            ASSERT_EQ(Execute<Tarn::QuantizedMaxPoolParamT>(Tarn::OpType_QuantizedMaxPool, p,
                                                            in.get(), out.get()),
                      Tarn::ERROR_NONE);
            const int padX = PadFor(p.padType, p.padX, g.outW, p.strideX, p.kernelX, g.w);
            const int padY = PadFor(p.padType, p.padY, g.outH, p.strideY, p.kernelY, g.h);
            for (int b = 0; b < g.n; ++b)
                for (int oy = 0; oy < g.outH; ++oy)
                    for (int ox = 0; ox < g.outW; ++ox)
                        for (int ch = 0; ch < g.c; ++ch) {
                            // 0 is the smallest uint8 value, so it never hides a sample, and it is
                            // also the expected result of a window with no samples.
                            int best = 0;
                            for (int ky = 0; ky < p.kernelY; ++ky)
                                for (int kx = 0; kx < p.kernelX; ++kx) {
                                    const int iy = oy * p.strideY - padY + ky,
                                              ix = ox * p.strideX - padX + kx;
                                    if (iy < 0 || iy >= g.h || ix < 0 || ix >= g.w) continue;
                                    // Channels vary fastest. In the 5 x 7 input with 3 channels,
                                    // batch 0, row 1, column 2, channel 1 is at (1 * 7 + 2) * 3 +
                                    // 1 = 28.
                                    best = std::max<int>(
                                        best,
                                        in->host<uint8_t>()[((b * g.h + iy) * g.w + ix) * g.c +
                                                            ch]);
                                }
                            // The plain maximum is expected without a clamp, even for the pool
                            // that carries bounds 10 and 200.
                            ASSERT_EQ(
                                out->host<uint8_t>()[((b * g.outH + oy) * g.outW + ox) * g.c + ch],
                                best);
                        }
        }
    }
}

}  // namespace
