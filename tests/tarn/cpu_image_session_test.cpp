// Pooling then bilinear resizing of a channel-packed input through the interpreter and a CPU
// session: the executions' resize-time planning under the pipeline's memory plan, against a
// naive pooling and a double bilinear blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/session_fixtures.h"

namespace {

using Tarn::Tensor;

TEST(CpuImageSessionTest, PoolingThenResizingRunsInASession) {
    // Planes whose pooled size is the same with or without rounding up: 4 x 4.
    const int c = 5, h = 7, w = 7, ph = 4, pw = 4, oh = 8, ow = 8;
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "pool", "y"};
    net->oplists.push_back(tarn_test::InputOpOf("x", 0, {1, c, h, w}, Tarn::DataType_Float32,
                                                Tarn::TARN_DATA_FORMAT_NC4HW4));
    auto pool = tarn_test::MakeOp(Tarn::OpType_Pooling, "pool", {0}, {1});
    // A plane of 7 padded by 1 on both sides gives (7 + 2 - 3) / 2 + 1 = 4 with no remainder,
    // which is why the rounding mode does not matter.
    Tarn::PoolParamT p;
    p.kernelX = p.kernelY = 3;
    p.strideX = p.strideY = 2;
    p.padX = p.padY = 1;
    pool->param.Set(p);
    net->oplists.push_back(std::move(pool));
    auto interp = tarn_test::MakeOp(Tarn::OpType_Interp, "y", {1}, {2});
    Tarn::InterpParamT q;
    q.resizeType = 2;
    q.outputWidth = ow;
    q.outputHeight = oh;
    // The scale is the source distance per output step: 8 outputs at 0.5 cover the 4 pooled
    // positions.
    q.widthScale = q.heightScale = 0.5f;
    interp->param.Set(q);
    net->oplists.push_back(std::move(interp));
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*net);
    std::unique_ptr<Tarn::Interpreter> interpreter(
        Tarn::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(interpreter, nullptr);
    Tarn::Session* session = interpreter->createSession(Tarn::ScheduleConfig());
    ASSERT_NE(session, nullptr);
    // Creating the session has already planned sizes and memory, so the input can be filled and
    // the session run without a separate resize.
    ASSERT_FALSE(session->getNeedResize());
    const std::vector<float> x = tarn_test::RandomValues(c * h * w, 58);
    Tensor* input = interpreter->getSessionInput(session, "x");
    // Channels are stored in blocks of four, interleaved per pixel. Channel 4 at pixel 10 goes to
    // ((4 / 4) * 49 + 10) * 4 + 0 = 236. Five channels make a second block with a single used
    // lane.
    for (int ch = 0; ch < c; ++ch)
        for (int k = 0; k < h * w; ++k)
            input->host<float>()[((ch / 4) * h * w + k) * 4 + ch % 4] = x[ch * h * w + k];
    ASSERT_EQ(interpreter->runSession(session), Tarn::ERROR_NONE);
    const Tensor* output = interpreter->getSessionOutput(session, "y");
    ASSERT_EQ(output->shape(), (std::vector<int>{1, c, oh, ow}));
    std::vector<float> pooled(c * ph * pw);
    for (int ch = 0; ch < c; ++ch)
        for (int y = 0; y < ph; ++y)
            for (int z = 0; z < pw; ++z) {
                float m = -FLT_MAX;
                for (int ky = 0; ky < 3; ++ky)
                    for (int kx = 0; kx < 3; ++kx) {
                        // Window positions in the padding are clamped to the border. This cannot
                        // change a maximum, since the border pixel is already inside the window:
                        // at y = 0 the rows -1, 0, 1 become 0, 0, 1.
                        const int iy = std::min(std::max(y * 2 - 1 + ky, 0), h - 1);
                        const int ix = std::min(std::max(z * 2 - 1 + kx, 0), w - 1);
                        m = std::max(m, x[(ch * h + iy) * w + ix]);
                    }
                pooled[(ch * ph + y) * pw + z] = m;
            }
    for (int ch = 0; ch < c; ++ch)
        for (int y = 0; y < oh; ++y)
            for (int z = 0; z < ow; ++z) {
                // Source positions are the output index times the scale, with no half-pixel shift.
                // Output row 5 maps to 2.5 and averages pooled rows 2 and 3.
                const double sy = y * 0.5, sx = z * 0.5;
                const int y0 = int(sy), x0 = int(sx);
                // The lower neighbour stops at the last row. Output row 7 maps to 3.5, where both
                // neighbours are row 3 and the blend returns that row unchanged.
                const int y1 = std::min(y0 + 1, ph - 1), x1 = std::min(x0 + 1, pw - 1);
                const double fy = sy - y0, fx = sx - x0;
                auto at = [&](int r, int s) { return double(pooled[(ch * ph + r) * pw + s]); };
                const double want = (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x1)) +
                                    fy * ((1 - fx) * at(y1, x0) + fx * at(y1, x1));
                // The output is still channel-packed, so it is read with the same block and lane
                // arithmetic as the input, while the reference stays in plain order.
                EXPECT_NEAR(output->host<float>()[((ch / 4) * oh * ow + y * ow + z) * 4 + ch % 4],
                            want, 1e-5)
                    << ch << " at " << y << "," << z;
            }
}

}  // namespace

namespace {

// A resize whose size is computed from a net input: the size is folded while the session is
// resized, before the input has memory, so the resize is refused instead of reading through null.
TEST(CpuImageSessionTest, SizeComputedFromANetInputIsRefusedAtResize) {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "size", "doubled", "y"};
    net->oplists.push_back(tarn_test::InputOpOf("x", 0, {1, 1, 4, 4}, Tarn::DataType_Float32,
                                                Tarn::TARN_DATA_FORMAT_NCHW));
    net->oplists.push_back(
        tarn_test::InputOpOf("size", 1, {2}, Tarn::DataType_Float32, Tarn::TARN_DATA_FORMAT_NCHW));
    // The sum takes tensor 1 twice and writes tensor 2, which the resize then reads as its size.
    // That puts a computed value between the net input and the size.
    net->oplists.push_back(tarn_test::BinaryOpOf("doubled", Tarn::BinaryOpKind_Add, 1, 1, 2));
    auto interp = tarn_test::MakeOp(Tarn::OpType_Interp, "y", {0, 2}, {3});
    Tarn::InterpParamT q;
    q.resizeType = 1;
    interp->param.Set(q);
    net->oplists.push_back(std::move(interp));
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*net);
    std::unique_ptr<Tarn::Interpreter> interpreter(
        Tarn::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(interpreter, nullptr);
    // The capture surrounds session creation because the resize, and with it the message, happens
    // there.
    testing::internal::CaptureStdout();
    Tarn::Session* session = interpreter->createSession(Tarn::ScheduleConfig());
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(session, nullptr);
    // A refused resize does not make creation fail: the caller gets a session that still asks to
    // be resized. That flag is how the failure shows.
    EXPECT_TRUE(session->getNeedResize());
    // The message names the op whose input has no content, not the resize that wanted the size.
    EXPECT_NE(printed.find("input without content for doubled"), std::string::npos) << printed;
}

}  // namespace
