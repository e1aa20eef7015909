// The convolutions that keep weights in the backend's static pool and scratch in its dynamic pool,
// with each of their acquisitions failed in turn: every failure either leaves no execution,
// or makes the resize report ERROR_NO_MEMORY, or falls back to a path that still computes the
// same output; nothing crashes and nothing is left held (see `make asan`).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/conv_int8_weight.h"
#include "tarn/backend/cpu/compute/deconv_stride.h"
#include "tarn/backend/cpu/cpu_conv_int8.h"
#include "tarn/backend/cpu/cpu_conv_int8_winograd.h"
#include "tests/tarn/image_op_fixture.h"

namespace {

using Tarn::Tensor;

std::unique_ptr<Tensor> RandomPackedOf(halide_type_t type, const std::vector<int>& shape,
                                       uint32_t seed, int limit) {
    std::unique_ptr<Tensor> t(Tensor::create(shape, type, nullptr, Tensor::CAFFE_C4));
    std::mt19937 rng(seed);
    if (type == halide_type_of<float>()) {
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        for (int i = 0; i < t->elementSize(); ++i) t->host<float>()[i] = value(rng);
    } else {
        std::uniform_int_distribution<int> value(-limit, limit - 1);
        for (int i = 0; i < t->size(); ++i) t->host<int8_t>()[i] = static_cast<int8_t>(value(rng));
    }
    return t;
}

Tarn::Convolution2DCommonT* Common(Tarn::Convolution2DT& conv, int ic, int oc, int kh, int kw,
                                   int stride, int pad) {
    conv.common.reset(new Tarn::Convolution2DCommonT);
    auto& c = *conv.common;
    c.kernelX = kw;
    c.kernelY = kh;
    c.strideX = c.strideY = stride;
    c.pads = {pad, pad, pad, pad};
    c.inputCount = ic;
    c.outputCount = oc;
    return &c;
}

// An int8 convolution of small weights (so that the Winograd transforms stay exact) and `nbits`.
Tarn::OpT Int8Op(Tarn::OpType type, int ic, int oc, int kh, int kw, int stride, int pad,
                 int nbits) {
    Tarn::Convolution2DT conv;
    Common(conv, ic, oc, kh, kw, stride, pad);
    const bool depthwise = type == Tarn::OpType_DepthwiseConvInt8;
    if (depthwise) conv.common->group = oc;
    conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
    auto& q = *conv.int8Weights;
    std::mt19937 rng(81);
    std::uniform_int_distribution<int> w(-7, 7), b(-300, 300);
    const int inputs = depthwise ? 1 : ic;
    q.weight.resize(static_cast<size_t>(oc) * inputs * kh * kw);
    for (int8_t& v : q.weight) v = static_cast<int8_t>(w(rng));
    for (int o = 0; o < oc; ++o) {
        q.bias.push_back(b(rng));
        q.scale.push_back(0.01f + 0.001f * o);
    }
    q.bits = nbits;
    return tarn_test::MakeOp(type, std::move(conv));
}

// A float convolution on int8 weight codes.
Tarn::OpT SmallInt8WeightOp(int ic, int oc) {
    Tarn::Convolution2DT conv;
    Common(conv, ic, oc, 3, 3, 1, 1);
    auto* quant = new Tarn::VORNQuanT;
    quant->encoding = 4;
    quant->keepInt8 = true;
    quant->scaleHint = 20.0f;
    quant->intB = -127;
    quant->intA = 127;
    quant->buffer.resize(static_cast<size_t>(oc) * ic * 9);
    for (size_t i = 0; i < quant->buffer.size(); ++i) quant->buffer[i] = int8_t(i * 37 % 200 - 100);
    quant->channelScales.assign(oc, 0.001f);
    conv.quantizedWeights.reset(quant);
    conv.bias.assign(oc, 0.25f);
    return tarn_test::MakeOp(Tarn::OpType_Convolution, std::move(conv));
}

// A 7 x 7 transposed convolution at stride 2: the strided executor.
Tarn::OpT StridedDeconvOp(int ic, int oc) {
    Tarn::Convolution2DT conv;
    Common(conv, ic, oc, 7, 7, 2, 0);
    conv.weight.resize(static_cast<size_t>(ic) * oc * 49);
    for (size_t i = 0; i < conv.weight.size(); ++i) conv.weight[i] = float(i % 13) / 13 - 0.5f;
    conv.bias.assign(oc, 0.5f);
    return tarn_test::MakeOp(Tarn::OpType_Deconvolution, std::move(conv));
}

struct Row {
    const char* name;
    std::function<Tarn::OpT()> op;
    halide_type_t type;
    std::vector<int> in, out;
    int memoryMode;      // 1: the int8 Winograd executor chooses its mode at resize
    bool staticWeights;  // false: the weights live in the execution's own memory
    bool (*made)(const Tarn::Execution*);  // the execution the creator makes without failures
};

template <typename T>
bool Is(const Tarn::Execution* e) {
    return dynamic_cast<const T*>(e) != nullptr;
}

// The backend of a runtime with a memory mode, failing its acquisition number `failAt`.
struct PoolEngine {
    explicit PoolEngine(int memoryMode) {
        Tarn::ensureEngineRegistered();
        config.memory = memoryMode;
        Tarn::Backend::Info info;
        info.threadCount = 1;
        info.config = &config;
        runtime = std::make_unique<Tarn::CPURuntime>(info);
        backend = std::make_unique<tarn_test::CountingBackend>(runtime.get(), 0);
    }
    Tarn::BackendConfig config;
    std::unique_ptr<Tarn::CPURuntime> runtime;
    std::unique_ptr<tarn_test::CountingBackend> backend;
};

enum Outcome { kRan, kNoExecution, kNoMemory };

// Bytes each pool of a backend has taken from the heap.
struct PoolBytes {
    std::size_t staticPool = 0;
    std::size_t dynamicPool = 0;
};

// Creates, resizes and runs; the output is written only when the outcome is kRan.
Outcome Attempt(const Row& row, int failAt, Tensor* in, Tensor* out, int* acquisitions,
                bool* expectedKind = nullptr, PoolBytes* afterCreation = nullptr) {
    PoolEngine engine(row.memoryMode);
    engine.backend->failAt = failAt;
    tarn_test::PackedOp op(row.op());
    std::unique_ptr<Tarn::Execution> e(engine.backend->onCreate({in}, {out}, op.get()));
    if (expectedKind != nullptr) *expectedKind = row.made(e.get());
    if (afterCreation != nullptr) {
        afterCreation->staticPool = engine.backend->staticAllocator()->totalSize();
        afterCreation->dynamicPool = engine.backend->dynamicAllocator()->totalSize();
    }
    Outcome outcome = kRan;
    if (e == nullptr || !e->valid()) {
        outcome = kNoExecution;
    } else {
        const Tarn::ErrorCode code = e->onResize({in}, {out});
        if (code != Tarn::ERROR_NONE) {
            EXPECT_EQ(code, Tarn::ERROR_NO_MEMORY);
            outcome = kNoMemory;
        } else {
            engine.backend->onExecuteBegin();
            EXPECT_EQ(e->onExecute({in}, {out}), Tarn::ERROR_NONE);
            engine.backend->onExecuteEnd();
        }
    }
    *acquisitions = engine.backend->acquisitions;
    return outcome;
}

TEST(PoolMemoryFailureTest, EachFailedAcquisitionIsRefusedOrReportedOrHarmless) {
    const Row rows[] = {
        {"general int8, stride 2",
         [] { return Int8Op(Tarn::OpType_ConvInt8, 6, 5, 3, 3, 2, 1, 8); },
         halide_type_of<int8_t>(),
         {1, 6, 7, 7},
         {1, 5, 4, 4},
         0,
         true,
         Is<Tarn::CPUConvInt8>},
        {"int8 depthwise",
         [] { return Int8Op(Tarn::OpType_DepthwiseConvInt8, 8, 8, 3, 3, 1, 1, 8); },
         halide_type_of<int8_t>(),
         {1, 8, 5, 6},
         {1, 8, 5, 6},
         0,
         true,
         Is<Tarn::CPUDepthwiseConvInt8>},
        {"int8 Winograd 3x3 in border mode",
         [] { return Int8Op(Tarn::OpType_ConvInt8, 9, 6, 3, 3, 1, 1, 6); },
         halide_type_of<int8_t>(),
         {1, 9, 9, 9},
         {1, 6, 9, 9},
         1,
         true,
         Is<Tarn::ConvInt8Winograd>},
        {"int8 Winograd 1x5",
         [] { return Int8Op(Tarn::OpType_ConvInt8, 5, 4, 1, 5, 1, 2, 7); },
         halide_type_of<int8_t>(),
         {1, 5, 4, 7},
         {1, 4, 4, 7},
         0,
         true,
         Is<Tarn::ConvInt8Winograd1D>},
        {"int8 weight codes",
         [] { return SmallInt8WeightOp(6, 5); },
         halide_type_of<float>(),
         {1, 6, 5, 5},
         {1, 5, 5, 5},
         0,
         false,
         Is<Tarn::ConvInt8WeightExecution>},
        {"strided deconvolution",
         [] { return StridedDeconvOp(3, 5); },
         halide_type_of<float>(),
         {1, 3, 4, 5},
         {1, 5, 13, 15},
         0,
         true,
         Is<Tarn::DeconvolutionWithStride>},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Inputs inside the 6-bit range: the Winograd executors and their fallback agree exactly.
        auto in = RandomPackedOf(row.type, row.in, 82, 32);
        auto want = RandomPackedOf(row.type, row.out, 83, 32);
        int total = 0;
        bool expectedKind = false;
        PoolBytes created;
        ASSERT_EQ(Attempt(row, -1, in.get(), want.get(), &total, &expectedKind, &created), kRan);
        EXPECT_TRUE(expectedKind);
        ASSERT_GT(total, 0);
        // Creation takes weights from the static pool and nothing from the dynamic one, whose
        // memory the session's plan hands to other executions.
        EXPECT_EQ(created.staticPool > 0, row.staticWeights);
        EXPECT_EQ(created.dynamicPool, 0u);
        int refused = 0, reported = 0;
        for (int failAt = 0; failAt < total; ++failAt) {
            SCOPED_TRACE(failAt);
            auto out = RandomPackedOf(row.type, row.out, 84, 32);
            int acquisitions = 0;
            switch (Attempt(row, failAt, in.get(), out.get(), &acquisitions)) {
                case kNoExecution:
                    ++refused;
                    break;
                case kNoMemory:
                    ++reported;
                    break;
                case kRan:
                    EXPECT_EQ(0, std::memcmp(out->host<void>(), want->host<void>(), out->size()));
                    break;
            }
        }
        // The weights come from the static pool at creation, the scratch from the dynamic pool at
        // resize.
        EXPECT_EQ(refused > 0, row.staticWeights);
        EXPECT_GT(reported, 0);
    }
}

}  // namespace
