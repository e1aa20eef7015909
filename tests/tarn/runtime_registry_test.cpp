// The runtime-creator registry, runtime creation and the host-to-host tensor copy. The tests
// register creators only for kinds of 100 and above, so kinds 1 to 11 stay free for scheduling.
#include "tarn/core/runtime_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/tarn_enums_generated.h"

namespace {

using Tarn::Backend;

// Keeps a tally in an int owned by whoever made it: construction adds one and destruction takes
// one away, so a tally back at zero shows that every runtime counted there has been destroyed. The
// int has to outlive the runtime, because the destructor writes through the pointer.
class TestRuntime : public Tarn::Runtime {
  public:
    explicit TestRuntime(int* live) : mLive(live) { ++*mLive; }
    ~TestRuntime() override { --*mLive; }
    Backend* onCreate(const Tarn::BackendConfig*) const override { return nullptr; }
    void onGarbageCollect(int) override {}

  private:
    int* mLive;
};

// Makes runtimes when `works`, and remembers the last request it saw.
class TestCreator : public Tarn::RuntimeCreator {
  public:
    explicit TestCreator(bool works) : mWorks(works) {}
    Tarn::Runtime* onCreate(const Backend::Info& info) const override {
        // Recorded before mWorks is looked at, so a creator that makes nothing still shows that it
        // was asked, and with how many threads.
        lastThreads = info.threadCount;
        return mWorks ? new TestRuntime(&live) : nullptr;
    }
    // Both fields are mutable because onCreate is const, yet it has to note the request and hand
    // out a non-const pointer to the tally.
    mutable int lastThreads = 0;
    mutable int live = 0;

  private:
    bool mWorks;
};

TarnForwardType Kind(int value) { return static_cast<TarnForwardType>(value); }

TEST(RuntimeRegistryTest, OnlyTheCPUKindIsRegistered) {
    const Tarn::RuntimeCreator* cpu = Tarn::TarnGetExtraRuntimeCreator(FORWARD_CPU);
    // A dynamic_cast of a null pointer gives null, so this one check fails both for a missing
    // creator and for one of another type.
    EXPECT_NE(dynamic_cast<const Tarn::CPURuntimeCreator*>(cpu), nullptr);
    for (int kind = 1; kind <= 11; ++kind) {
        EXPECT_EQ(Tarn::TarnGetExtraRuntimeCreator(Kind(kind)), nullptr) << kind;
    }
    // Capturing starts after the loop, so the compared text comes from makeRuntime alone. The 7 in
    // the message is the kind passed in.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tarn::makeRuntime(Backend::Info{Kind(7), 1, nullptr, 0}), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Create Runtime Failed because no creator for 7\n");
}

TEST(RuntimeRegistryTest, ASecondCreatorForAKindIsNotTaken) {
    // The creators in these tests are static because the registry hands back the very pointer it
    // was given. A local object would leave a dangling entry once the test body ends.
    static TestCreator other(true);
    const Tarn::RuntimeCreator* cpu = Tarn::TarnGetExtraRuntimeCreator(FORWARD_CPU);
    EXPECT_FALSE(Tarn::TarnInsertExtraRuntimeCreator(FORWARD_CPU, &other, false));
    EXPECT_EQ(Tarn::TarnGetExtraRuntimeCreator(FORWARD_CPU), cpu);
}

// With the last argument true, the insert succeeds even for a creator that makes nothing, and it
// is the lookup that then hides it. Kind 101 therefore reads as null although its insert returned
// true, while kind 102 gives back the creator itself.
TEST(RuntimeRegistryTest, CheckedCreatorsAreVisibleOnlyWhenTheyMakeARuntime) {
    static TestCreator broken(false), working(true);
    ASSERT_TRUE(Tarn::TarnInsertExtraRuntimeCreator(Kind(101), &broken, true));
    ASSERT_TRUE(Tarn::TarnInsertExtraRuntimeCreator(Kind(102), &working, true));
    EXPECT_EQ(Tarn::TarnGetExtraRuntimeCreator(Kind(101)), nullptr);
    // The check asks for a runtime with 4 threads. The field starts at 0, so a 4 proves that
    // onCreate was really called for the broken creator too.
    EXPECT_EQ(broken.lastThreads, 4);
    EXPECT_EQ(Tarn::TarnGetExtraRuntimeCreator(Kind(102)), &working);
    EXPECT_EQ(working.lastThreads, 4);
    // The thread count of 4 shows that a runtime was made during the check, so a tally of 0 means
    // it was destroyed again and not leaked.
    EXPECT_EQ(working.live, 0);
}

TEST(RuntimeRegistryTest, ACreatorThatMakesNothingIsReported) {
    static TestCreator broken(false);
    // Inserted unchecked, so the lookup does not hide the creator. That lets makeRuntime get past
    // the "no creator" case tested for kind 7 and reach the separate message for a creator that
    // returns null.
    ASSERT_TRUE(Tarn::TarnInsertExtraRuntimeCreator(Kind(103), &broken, false));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tarn::makeRuntime(Backend::Info{Kind(103), 2, nullptr, 0}), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Create Runtime failed, the creator return nullptr, type = 103\n");
    // The 2 is the count from the request above, so makeRuntime passes the caller's thread count
    // on to the creator.
    EXPECT_EQ(broken.lastThreads, 2);
}

TEST(RuntimeRegistryTest, MakeRuntimeGivesACPURuntime) {
    std::unique_ptr<Tarn::Runtime> runtime(Tarn::makeRuntime(Backend::Info{FORWARD_CPU, 1}));
    ASSERT_NE(dynamic_cast<Tarn::CPURuntime*>(runtime.get()), nullptr);
    // Declared after the runtime, so it is destroyed first: locals go in reverse order, and the
    // backend never outlives the runtime that made it.
    std::unique_ptr<Backend> backend(runtime->onCreate());
    EXPECT_NE(dynamic_cast<Tarn::CPUBackend*>(backend.get()), nullptr);
    EXPECT_EQ(backend->type(), FORWARD_CPU);
}

// The CPU backend serves exactly its 65 op types: each has a creator, and no other type has one.
TEST(RuntimeRegistryTest, CPUCreatorsServeExactlyTheCPUOpTypes) {
    using namespace Tarn;
    // Nothing in this test creates a runtime or a session, so the registration is requested
    // explicitly before the creator table is read.
    Tarn::ensureEngineRegistered();
    const std::set<int> served = {OpType_CropAndResize,
                                  OpType_ConvInt8,
                                  OpType_ArgMax,
                                  OpType_ArgMin,
                                  OpType_Scale,
                                  OpType_Select,
                                  OpType_Softmax,
                                  OpType_DetectionPostProcess,
                                  OpType_Cast,
                                  OpType_Proposal,
                                  OpType_Interp,
                                  OpType_GridSample,
                                  OpType_Const,
                                  OpType_TrainableParam,
                                  OpType_DetectionOutput,
                                  OpType_UnravelIndex,
                                  OpType_MatMul,
                                  OpType_Moments,
                                  OpType_InstanceNorm,
                                  OpType_QuantizedLogistic,
                                  OpType_Where,
                                  OpType_QuantizedMaxPool,
                                  OpType_Deconvolution,
                                  OpType_BinaryOp,
                                  OpType_QuantizedDepthwiseConv2D,
                                  OpType_QuantizedSoftmax,
                                  OpType_Pooling,
                                  OpType_ScatterNd,
                                  OpType_Plugin,
                                  OpType_Int8ToFloat,
                                  OpType_ROIPooling,
                                  OpType_TopKV2,
                                  OpType_UnaryOp,
                                  OpType_Reduction,
                                  OpType_GatherND,
                                  OpType_ReLU,
                                  OpType_PReLU,
                                  OpType_ReLU6,
                                  OpType_DepthwiseConvInt8,
                                  OpType_OneHot,
                                  OpType_PoolInt8,
                                  OpType_MatrixBandPart,
                                  OpType_QuantizedAdd,
                                  OpType_DeconvolutionDepthwise,
                                  OpType_FloatToInt8,
                                  OpType_LinSpace,
                                  OpType_NonMaxSuppressionV2,
                                  OpType_GatherV2,
                                  OpType_Gather,
                                  OpType_Dequantize,
                                  OpType_Raster,
                                  OpType_ConvolutionDepthwise,
                                  OpType_Range,
                                  OpType_TfQuantizedConv2D,
                                  OpType_QuantizedAvgPool,
                                  OpType_Convolution,
                                  OpType_RNNSequenceGRU,
                                  OpType_Eltwise,
                                  OpType_AsString,
                                  OpType_RandomUniform,
                                  OpType_SetDiff1D,
                                  OpType_ReduceJoin,
                                  OpType_EltwiseInt8,
                                  OpType_BatchMatMul,
                                  OpType_LayerNorm};
    // A set drops duplicates, so a type entered twice in the list shows up here as a count below
    // 65 instead of passing unnoticed.
    ASSERT_EQ(served.size(), 65u);
    for (int type : served) {
        EXPECT_NE(Tarn::CPUBackend::getCreator(type), nullptr)
            << Tarn::EnumNameOpType(OpType(type));
    }
    // Types the backend tests enter creators for.
    const std::set<int> testTypes = {OpType_Dropout};
    // Walks the whole numeric range of the enum, so a creator entered for a type missing from the
    // list is found as well. Types in testTypes are skipped, neither required nor forbidden, which
    // keeps the result independent of whether the backend tests ran earlier in the same process.
    for (int type = OpType_MIN; type <= OpType_MAX; ++type) {
        if (served.count(type) != 0 || testTypes.count(type) != 0) continue;
        EXPECT_EQ(Tarn::CPUBackend::getCreator(type), nullptr)
            << Tarn::EnumNameOpType(OpType(type));
    }
}

TEST(CPUCopyBufferTest, CopiesBetweenHostTensorsAndRefusesFailures) {
    std::unique_ptr<Tarn::Tensor> source(
        Tarn::Tensor::create<int32_t>({2, 2}, nullptr, Tarn::Tensor::CAFFE));
    std::unique_ptr<Tarn::Tensor> destination(
        Tarn::Tensor::create<int32_t>({2, 2}, nullptr, Tarn::Tensor::CAFFE));
    // Fills in 1, 11, 21 and 31. All are distinct and non-zero, so the comparison cannot pass on
    // the zeroed destination or on shuffled elements. The 16 used below is the byte size of four
    // int32 values.
    for (int i = 0; i < 4; ++i) source->host<int32_t>()[i] = 10 * i + 1;
    std::memset(destination->host<int32_t>(), 0, 16);
    EXPECT_TRUE(Tarn::TarnCPUCopyBuffer(source.get(), destination.get()));
    EXPECT_EQ(std::memcmp(source->host<int32_t>(), destination->host<int32_t>(), 16), 0);

    // A device tensor is created without host memory, so the copy has to be refused with it on
    // either side. Both calls come before the capture starts, so their output is not part of the
    // text compared later.
    std::unique_ptr<Tarn::Tensor> device(
        Tarn::Tensor::createDevice({2, 2}, halide_type_of<int32_t>(), Tarn::Tensor::CAFFE));
    EXPECT_FALSE(Tarn::TarnCPUCopyBuffer(source.get(), device.get()));
    EXPECT_FALSE(Tarn::TarnCPUCopyBuffer(device.get(), destination.get()));

    // A destination smaller than the source is never written past.
    std::unique_ptr<Tarn::Tensor> small(
        Tarn::Tensor::create<int32_t>({3}, nullptr, Tarn::Tensor::CAFFE));
    // One capture spans both refusals below, and the expected text is their messages in call
    // order: two lines for the 3-element destination that cannot take 4 elements, then three for
    // the unknown layout.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Tarn::TarnCPUCopyBuffer(source.get(), small.get()));
    // Spoils the destination in place, so this has to stay after the successful copy. The extents
    // still match the source, which leaves the layout as the only cause of the refusal.
    destination->describe()->layout = Tarn::TARN_DATA_FORMAT_UNKNOWN;
    EXPECT_FALSE(Tarn::TarnCPUCopyBuffer(source.get(), destination.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in CPUTensorConver\nError in CPUBackend::onCopyBuffer\n"
              "unknown data format!\nsrc: NCHW, dst: UNKNOWN\nError in CPUBackend::onCopyBuffer\n");
}

}  // namespace
