// The cast wrapper around executions whose inputs carry another element type than the op runs
// in, and the check wrapper, through the CPU backend's own executions on one and four threads.
#include "tarn/backend/cpu/cpu_execution_wrappers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;

// Owns one CPU runtime and its backend for a test. The runtime is built from an Info that points
// at the config member, so config is declared first and destroyed last; the backend, declared
// last, goes before the runtime that created it.
struct Cpu {
    explicit Cpu(int threads, uint64_t flags = 0) {
        Tarn::ensureEngineRegistered();
        config.flags = flags;
        Tarn::Backend::Info info;
        info.threadCount = threads;
        info.config = &config;
        runtime = std::make_unique<Tarn::CPURuntime>(info);
        // onCreate hands back a raw pointer that this struct must own. The downcast gives the
        // tests CPUBackend members such as castTensorCache().
        backend.reset(static_cast<Tarn::CPUBackend*>(runtime->onCreate()));
    }
    // Resize and run one execution.
    Tarn::ErrorCode run(Tarn::Execution* execution, const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) {
        // A failed resize returns before onExecuteBegin, so begin and end stay paired. A failing
        // onExecute still reaches onExecuteEnd, and its code is returned afterwards.
        Tarn::ErrorCode code = execution->onResize(inputs, outputs);
        if (code != Tarn::ERROR_NONE) return code;
        backend->onExecuteBegin();
        code = execution->onExecute(inputs, outputs);
        backend->onExecuteEnd();
        return code;
    }
    Tarn::BackendConfig config;
    std::unique_ptr<Tarn::CPURuntime> runtime;
    std::unique_ptr<Tarn::CPUBackend> backend;
};

// The parameters map a code to a real value as (code - zero) * scale: with scale 0.25 and zero 2,
// code 10 stands for 2.0.
std::shared_ptr<Tarn::TensorQuantParams> QuantParams(float scale, float zero) {
    auto quant = std::make_shared<Tarn::TensorQuantParams>();
    quant->scale = scale;
    quant->zero = zero;
    return quant;
}

// The buffer starts zeroed, so an output element that a kernel fails to write reads as 0 and not
// as leftover memory.
std::unique_ptr<Tensor> Host(halide_type_t type, const std::vector<int>& shape) {
    std::unique_ptr<Tensor> t(Tensor::create(shape, type, nullptr, Tensor::CAFFE));
    std::memset(t->host<void>(), 0, t->size());
    return t;
}

// Rule R of the int8 conversion.
int8_t RoundRInt8(float v) {
    // Clamping happens on the rounded int, before the narrowing cast: 200 becomes 127 and -200
    // becomes -128, where a bare cast would wrap.
    return static_cast<int8_t>(std::min(std::max(tarn_test::RoundR(v), -128), 127));
}

TEST(CastWrapperTest, RasterOfAFloatSourceIntoInt8ReadsAnInt8Copy) {
    // 100 elements: with four threads six units of 16 go to the kernels, the last four to the
    // caller.
    auto source = Host(halide_type_of<float>(), {100});
    // Values run from -37.5 to 36.75. Divided by the scale 0.5 they span -75 to 73.5, inside the
    // int8 range, and every odd i lands on a half (i = 51 gives 1.5), so the rounding of ties is
    // covered.
    for (int i = 0; i < 100; ++i) source->host<float>()[i] = (i - 50) * 0.75f;
    source->describe()->quantInfo = QuantParams(0.5f, 0.0f);
    const tarn_test::PackedOp raster(tarn_test::MakeBareOp(Tarn::OpType_Raster));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        Cpu cpu(threads);
        Tensor view(source.get(), Tensor::CAFFE, false);
        view.describe()->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        // The region spans the whole source, so output element i comes from source element i.
        view.describe()->regions = {Tarn::TensorUtils::makeFullSlice(source.get())};
        view.describe()->quantInfo = QuantParams(0.5f, 0.0f);
        auto out = Host(halide_type_of<int8_t>(), {100});
        out->describe()->quantInfo = QuantParams(0.5f, 0.0f);
        // Declared after cpu, view and out, so it is destroyed before the backend and tensors it
        // was created with.
        std::unique_ptr<Tarn::Execution> execution(
            cpu.backend->onCreate({&view}, {out.get()}, raster.get()));
        ASSERT_NE(dynamic_cast<Tarn::CPUCastExecution*>(execution.get()), nullptr);
        ASSERT_EQ(cpu.run(execution.get(), {&view}, {out.get()}), Tarn::ERROR_NONE);
        for (int i = 0; i < 100; ++i) {
            // With zero point 0, dividing by the scale 0.5 is the same as multiplying by 2: i = 52
            // holds 1.5 and must yield code 3.
            ASSERT_EQ(out->host<int8_t>()[i], RoundRInt8(source->host<float>()[i] * 2.0f))
                << "element " << i;
        }
        // The raster still reads its own source: the copy lives in a wrapper.
        EXPECT_EQ(view.describe()->regions[0].sourceTensor, source.get());
    }
}

// A virtual view of the whole source, as lowering leaves it in front of a raster.
std::unique_ptr<Tensor> ViewOf(Tensor* source) {
    std::unique_ptr<Tensor> view(new Tensor(source, Tensor::CAFFE, false));
    view->buffer().type = source->getType();
    view->describe()->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    view->describe()->regions = {Tarn::TensorUtils::makeFullSlice(source)};
    // The parameters are taken from the source at this moment, so its quantInfo must be set before
    // ViewOf is called.
    view->describe()->quantInfo = source->describe()->quantInfo;
    return view;
}

TEST(CastWrapperTest, AnInt8SourceReadByTwoFloatRastersIsCastOnce) {
    auto codes = Host(halide_type_of<int8_t>(), {2, 50});
    // Past i = 51 the value exceeds 127 and wraps: i = 52 gives 132, stored as -124. The expected
    // results are computed from the stored codes, so the wrap does no harm.
    for (int i = 0; i < 100; ++i) codes->host<int8_t>()[i] = static_cast<int8_t>(i * 5 - 128);
    codes->describe()->quantInfo = QuantParams(0.25f, 2.0f);
    codes->describe()->useCount = 2;  // two ops read it
    const tarn_test::PackedOp raster(tarn_test::MakeBareOp(Tarn::OpType_Raster));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        Cpu cpu(threads);
        auto viewA = ViewOf(codes.get());
        auto viewB = ViewOf(codes.get());
        auto first = Host(halide_type_of<float>(), {2, 50});
        auto second = Host(halide_type_of<float>(), {2, 50});
        std::unique_ptr<Tarn::Execution> a(
            cpu.backend->onCreate({viewA.get()}, {first.get()}, raster.get()));
        std::unique_ptr<Tarn::Execution> b(
            cpu.backend->onCreate({viewB.get()}, {second.get()}, raster.get()));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Both executions are resized before either runs, so the cache can be inspected while both
        // are alive. Cpu::run would finish the first before the second was resized.
        ASSERT_EQ(a->onResize({viewA.get()}, {first.get()}), Tarn::ERROR_NONE);
        ASSERT_EQ(b->onResize({viewB.get()}, {second.get()}), Tarn::ERROR_NONE);
        // The two views are distinct tensors over the same source, yet they must share a single
        // cached cast.
        EXPECT_EQ(cpu.backend->castTensorCache().size(), 1u);
        cpu.backend->onExecuteBegin();
        ASSERT_EQ(a->onExecute({viewA.get()}, {first.get()}), Tarn::ERROR_NONE);
        ASSERT_EQ(b->onExecute({viewB.get()}, {second.get()}), Tarn::ERROR_NONE);
        cpu.backend->onExecuteEnd();
        for (int i = 0; i < 100; ++i) {
            // Every result is a multiple of 0.25 and exact in float, so equality needs no
            // tolerance: code -128 gives (-128 - 2) * 0.25 = -32.5.
            const float expected = static_cast<float>(codes->host<int8_t>()[i] - 2) * 0.25f;
            ASSERT_EQ(first->host<float>()[i], expected) << "element " << i;
            ASSERT_EQ(second->host<float>()[i], expected) << "element " << i;
        }
        // Both must go while the backend is still alive, since its cache is examined next.
        a.reset();
        b.reset();
        // Executions that go take their copies out of the cache.
        EXPECT_TRUE(cpu.backend->castTensorCache().empty());
    }
}

// The input has quantInfo and the output is float, yet int32 must not trigger a cast. Only
// creation is tested; nothing is resized or run.
TEST(CastWrapperTest, Int32InputsPassThroughUncast) {
    auto values = Host(halide_type_of<int32_t>(), {4});
    values->describe()->quantInfo = QuantParams(0.5f, 0.0f);
    auto out = Host(halide_type_of<float>(), {4});
    Tarn::BinaryOpParamT add;
    const tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_BinaryOp, add));
    Cpu cpu(1);
    std::unique_ptr<Tarn::Execution> execution(
        cpu.backend->onCreate({values.get(), values.get()}, {out.get()}, op.get()));
    // Nothing to cast, so no wrapper.
    EXPECT_EQ(dynamic_cast<Tarn::CPUCastExecution*>(execution.get()), nullptr);
}

TEST(CheckWrapperTest, EveryInputKindStillRuns) {
    // The second argument goes into config.flags; with the value 1 the backend wraps its
    // executions in CPUCheckExecution, as asserted below.
    Cpu cpu(1, 1);
    auto a = Host(halide_type_of<int32_t>(), {4});
    auto b = Host(halide_type_of<int32_t>(), {4});
    auto out = Host(halide_type_of<int32_t>(), {4});
    for (int i = 0; i < 4; ++i) {
        a->host<int32_t>()[i] = i;
        b->host<int32_t>()[i] = 10 * i;
    }
    // Left at its defaults, which select addition, as the sums checked at the end rely on.
    Tarn::BinaryOpParamT add;
    const tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_BinaryOp, add));
    std::unique_ptr<Tarn::Execution> execution(
        cpu.backend->onCreate({a.get(), b.get()}, {out.get()}, op.get()));
    ASSERT_NE(dynamic_cast<Tarn::CPUCheckExecution*>(execution.get()), nullptr);
    ASSERT_EQ(cpu.run(execution.get(), {a.get(), b.get()}, {out.get()}), Tarn::ERROR_NONE);
    // The inputs are i and 10 * i, so i = 3 must give 3 + 30 = 33. The wrapper has to leave the
    // op's result unchanged.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out->host<int32_t>()[i], 11 * i);
}

}  // namespace
