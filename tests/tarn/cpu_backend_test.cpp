// The CPU runtime and backend: thread counts and work slots, buffers of the three storage types,
// the run-type choice and creator lookup of onCreate, copies, thread splits and the kernel table.
#include "tarn/backend/cpu/cpu_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_conv_int8.h"
#include "tarn/backend/cpu/cpu_execution_wrappers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using Tarn::Backend;
using Tarn::CPUBackend;
using Tarn::CPURuntime;
using Tarn::Tensor;
using Tarn::ThreadPool;

// The Info is a local that dies when the function returns, so a runtime has to take what it needs
// from it while it is being constructed. The config pointer is passed through as given, and null
// asks for the runtime's defaults.
std::unique_ptr<CPURuntime> MakeRuntime(int threads, const Tarn::BackendConfig* config = nullptr) {
    Tarn::ensureEngineRegistered();
    Backend::Info info;
    info.threadCount = threads;
    info.config = config;
    return std::make_unique<CPURuntime>(info);
}

// onCreate hands back a raw pointer that the caller owns. The cast is unchecked and relies on a
// CPURuntime making CPUBackend objects. The tests declare the runtime before its backend, so the
// backend is destroyed first.
std::unique_ptr<CPUBackend> MakeBackend(const CPURuntime& runtime) {
    return std::unique_ptr<CPUBackend>(static_cast<CPUBackend*>(runtime.onCreate()));
}

// Starts without a pool so that thread counts and work slots are those of a fresh process.
class CPURuntimeTest : public ::testing::Test {
  protected:
    // The pool belongs to the process, not to a runtime, so one left by an earlier test would
    // still hold its threads and slots. Destroying it on both sides also keeps this test's pool
    // from reaching the next one.
    void SetUp() override { ThreadPool::destroy(); }
    void TearDown() override { ThreadPool::destroy(); }
};

TEST_F(CPURuntimeTest, ThreadCountsAreClampedAndTakeWorkSlots) {
    struct Case {
        int asked;
        int threads;
        int workIndex;
    };
    // Requests below 1 become one thread: 0 and -2 both give 1. A single-threaded runtime needs no
    // pool and reports slot -1, while 4 threads keep their count and take slot 0.
    for (const Case& c : {Case{0, 1, -1}, Case{-2, 1, -1}, Case{1, 1, -1}, Case{4, 4, 0}}) {
        // The runtime of the previous round has already gone out of scope here, so the pool is
        // destroyed with no runtime of this test left on it, and the 4-thread case finds slot 0
        // free.
        ThreadPool::destroy();
        auto runtime = MakeRuntime(c.asked);
        EXPECT_EQ(runtime->threadCount(), c.threads) << c.asked;
        EXPECT_EQ(runtime->workIndex(), c.workIndex) << c.asked;
    }
}

// 33 threads would build a 32-thread pool that stays for the process: look in a process of its
// own.
TEST_F(CPURuntimeTest, ThirtyThreeThreadsGiveThirtyTwo) {
    // In this style the child runs the test program afresh up to this statement, so it does not
    // depend on the state of threads copied by a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports its finding through its exit code, 0 when 33 was cut to 32. It leaves by
    // _exit, which skips destructors and exit handlers, so the 32-thread pool is not taken down on
    // the way out.
    EXPECT_EXIT(
        {
            auto runtime = MakeRuntime(33);
            _exit(runtime->threadCount() == 32 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The pool has two work slots, 0 and 1. A third runtime is still built and keeps its thread count
// of 2, but its slot is -1, so the thread count alone does not tell whether a runtime holds a
// slot.
TEST_F(CPURuntimeTest, AThirdRuntimeFindsNoFreeWorkSlot) {
    auto first = MakeRuntime(2);
    auto second = MakeRuntime(2);
    auto third = MakeRuntime(2);
    EXPECT_EQ(first->workIndex(), 0);
    EXPECT_EQ(second->workIndex(), 1);
    EXPECT_EQ(third->workIndex(), -1);
    EXPECT_EQ(third->threadCount(), 2);
    // Destroying the first runtime gives slot 0 back while the second still holds slot 1, so the
    // next runtime must get 0. That runtime is a temporary and lives until the end of the
    // comparison.
    first.reset();
    EXPECT_EQ(MakeRuntime(2)->workIndex(), 0);
}

// Which threads ran the two parts of a task enqueued outside any execution bracket.
std::set<std::thread::id> ThreadsOfUnbracketedTask(const CPURuntime& runtime) {
    // Each part writes its own element, so the array needs no lock. It is captured by reference
    // and read straight after enqueue, which therefore has to return after both parts have run.
    std::thread::id ids[2];
    ThreadPool::enqueue({[&ids](int part) { ids[part] = std::this_thread::get_id(); }, 2},
                        runtime.workIndex());
    // The set drops duplicates, so its size is the answer: 2 when two threads shared the task, 1
    // when a single thread ran both parts.
    return {ids[0], ids[1]};
}

// Compares a runtime with power 1 to one with default settings by counting the threads that serve
// a two-part task. The first gets two threads with no execution bracket open; the second gets them
// between onExecuteBegin and onExecuteEnd.
TEST_F(CPURuntimeTest, PowerModeOneKeepsThePoolActiveForTheRuntimesLife) {
    Tarn::BackendConfig high;
    high.power = 1;
    {
        auto runtime = MakeRuntime(2, &high);
        EXPECT_EQ(ThreadsOfUnbracketedTask(*runtime).size(), 2u);
        // Its backends leave the pool to the runtime.
        auto backend = MakeBackend(*runtime);
        // An onExecuteEnd that put the pool to rest here would take it away from the runtime as
        // well, and the count on the next line would fall to 1.
        backend->onExecuteBegin();
        backend->onExecuteEnd();
        EXPECT_EQ(ThreadsOfUnbracketedTask(*runtime).size(), 2u);
    }
    // The block above has ended the high-power runtime by now. The count of 1 below shows that its
    // hold on the pool ended with it.
    auto normal = MakeRuntime(2);
    EXPECT_EQ(ThreadsOfUnbracketedTask(*normal).size(), 1u);
    auto backend = MakeBackend(*normal);
    // The bracket opens and closes the use of the pool for a normal runtime: one thread before it,
    // two inside it and one again after it.
    backend->onExecuteBegin();
    EXPECT_EQ(ThreadsOfUnbracketedTask(*normal).size(), 2u);
    backend->onExecuteEnd();
    EXPECT_EQ(ThreadsOfUnbracketedTask(*normal).size(), 1u);
}

TEST_F(CPURuntimeTest, TwoRuntimesRunTasksOnTheTwoSlotsAtOnce) {
    auto first = MakeRuntime(2);
    auto second = MakeRuntime(2);
    // Both user threads and the pool's workers add to this counter at the same time, so it has to
    // be atomic.
    std::atomic<int> total{0};
    // Each user thread makes its own backend on its own runtime and keeps one bracket open over
    // its 100 tasks. A task has 4 parts for 2 threads, so parts outnumber threads and still have
    // to run exactly once.
    auto user = [&total](const CPURuntime* runtime) {
        auto backend = MakeBackend(*runtime);
        backend->onExecuteBegin();
        for (int round = 0; round < 100; ++round) {
            ThreadPool::enqueue({[&total](int) { ++total; }, 4}, runtime->workIndex());
        }
        backend->onExecuteEnd();
    };
    // The threads borrow the runtimes and the counter. Both joins come before the end of the test,
    // so these outlive their users, and the total is read when nothing writes to it any more.
    std::thread a(user, first.get());
    std::thread b(user, second.get());
    a.join();
    b.join();
    // A lost or repeated part shows in the sum: 2 users times 100 rounds times 4 parts is 800.
    EXPECT_EQ(total, 2 * 100 * 4);
}

TEST_F(CPURuntimeTest, ConfigurationIsCopiedAndOnlyFlagsOneAsksForChecks) {
    // Without a config the runtime falls back to flags 0, precision 0 and 2048 flops, and its
    // backends make no checks.
    auto plain = MakeRuntime(1);
    EXPECT_EQ(plain->flags(), 0u);
    EXPECT_EQ(plain->precisionMode(), 0);
    EXPECT_FLOAT_EQ(plain->flops(), 2048.0f);
    EXPECT_FALSE(MakeBackend(*plain)->checkEnabled());

    Tarn::BackendConfig config;
    config.memory = 1;
    config.power = 2;
    config.precision = 2;
    config.flags = 1;
    auto checked = MakeRuntime(1, &config);
    EXPECT_EQ(checked->memoryMode(), 1);
    EXPECT_EQ(checked->powerMode(), 2);
    auto backend = MakeBackend(*checked);
    EXPECT_TRUE(backend->checkEnabled());
    EXPECT_EQ(backend->precisionMode(), 2);
    // A config given to onCreate overrides the runtime's own for that backend: the runtime was
    // built with precision 2, and this backend reports 1.
    Tarn::BackendConfig other;
    other.precision = 1;
    EXPECT_EQ(std::unique_ptr<CPUBackend>(static_cast<CPUBackend*>(checked->onCreate(&other)))
                  ->precisionMode(),
              1);
    // A nonzero flag is not enough to turn the checks on: 1 does so above and 2 does not.
    config.flags = 2;
    // The runtime here is a temporary that lasts until the end of the full expression, so the
    // backend still has it while checkEnabled runs.
    EXPECT_FALSE(MakeBackend(*MakeRuntime(1, &config))->checkEnabled());
}

TEST(CPURuntimeCreatorTest, ValidatesEveryRequestAndResetsItsMode) {
    Tarn::ensureEngineRegistered();
    // The lookup yields a null pointer for a type without a creator, and the test would then crash
    // on the calls below; hence the registration first and the ASSERT after it.
    const Tarn::RuntimeCreator* creator = Tarn::TarnGetExtraRuntimeCreator(FORWARD_CPU);
    ASSERT_NE(creator, nullptr);
    Backend::Info info;
    // onValid takes the Info by reference and changes it: mode 7 is accepted, yet it comes back as
    // 0. A caller that needs the mode it asked for has to keep its own copy.
    info.mode = 7;
    EXPECT_TRUE(creator->onValid(info));
    EXPECT_EQ(info.mode, 0);
    info.threadCount = 1;
    std::unique_ptr<Tarn::Runtime> runtime(creator->onCreate(info));
    EXPECT_NE(dynamic_cast<CPURuntime*>(runtime.get()), nullptr);
}

// Buffers -------------------------------------------------------------------------------------

std::unique_ptr<Tensor> EmptyFloatTensor(std::vector<int> shape) {
    // createDevice sets shape, type and layout but gives the tensor no memory: its host pointer
    // stays null until a backend's onAcquireBuffer fills it in.
    return std::unique_ptr<Tensor>(
        Tensor::createDevice(shape, halide_type_of<float>(), Tensor::CAFFE));
}

TEST(CPUBackendBufferTest, EveryStorageTypeGivesAlignedMemoryThatCanBeReleased) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    // Acquire and release have to name the same storage type, which is why one loop variable
    // serves both calls.
    for (auto storage : {Backend::STATIC, Backend::DYNAMIC, Backend::DYNAMIC_EXCLUSIVE}) {
        auto tensor = EmptyFloatTensor({2, 3, 5});
        ASSERT_TRUE(backend->onAcquireBuffer(tensor.get(), storage)) << storage;
        uint8_t* host = tensor->buffer().host;
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(host) % 64, 0u);
        // Writes the whole extent, 2 * 3 * 5 floats or 120 bytes, so that a block smaller than the
        // tensor's size has a chance to show, above all under a memory checker.
        std::memset(host, 0x5a, tensor->size());
        EXPECT_TRUE(backend->onReleaseBuffer(tensor.get(), storage)) << storage;
    }
}

TEST(CPUBackendBufferTest, RefusalsPrintTheirMessages) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    // An extent of 0 makes the whole size 0 bytes, which is refused as a failure and not treated
    // as an allocation with nothing in it.
    auto empty = EmptyFloatTensor({2, 0, 3});
    auto tensor = EmptyFloatTensor({4});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(backend->onAcquireBuffer(empty.get(), Backend::DYNAMIC));
    // The value 3 is forced into the enum and matches none of the three storage types that the
    // buffer tests use.
    EXPECT_FALSE(backend->onAcquireBuffer(tensor.get(), static_cast<Backend::StorageType>(3)));
    EXPECT_FALSE(backend->onAcquireBuffer(nullptr, Backend::DYNAMIC));
    // Three refusals leave two lines, so one of them is silent. A caller has to go by the return
    // value and not by the output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Acquire buffer size = 0\nAlloc buffer error for cpu backend\n");
    EXPECT_EQ(tensor->buffer().host, nullptr);
    EXPECT_FALSE(backend->onReleaseBuffer(nullptr, Backend::DYNAMIC));
    // This tensor's acquisition failed above, so there is no static block to give back, and the
    // release reports that instead of passing quietly.
    EXPECT_FALSE(backend->onReleaseBuffer(tensor.get(), Backend::STATIC));
}

TEST(CPUBackendBufferTest, SeparateChunksStayUntilTheDynamicPoolIsCleared) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    EXPECT_EQ(runtime->onGetMemoryInMB(), 0.0f);
    // 1024 * 1024 floats are exactly 4 MB, the bound used below. The checks ask for at least that
    // much, as an allocator may add room for alignment.
    auto tensor = EmptyFloatTensor({1024, 1024});
    ASSERT_TRUE(backend->onAcquireBuffer(tensor.get(), Backend::DYNAMIC_EXCLUSIVE));
    EXPECT_GE(runtime->onGetMemoryInMB(), 4.0f);
    EXPECT_TRUE(backend->onReleaseBuffer(tensor.get(), Backend::DYNAMIC_EXCLUSIVE));
    // Collecting garbage does not shrink the total yet, because the released chunk is kept for
    // reuse. It takes onClearBuffer first and then the same collection to bring the figure back to
    // 0, so the order of the two calls matters.
    runtime->onGarbageCollect(0);
    EXPECT_GE(runtime->onGetMemoryInMB(), 4.0f);
    EXPECT_TRUE(backend->onClearBuffer());
    runtime->onGarbageCollect(0);
    EXPECT_EQ(runtime->onGetMemoryInMB(), 0.0f);
}

TEST(CPUBackendBufferTest, HandleTensorsStartWithNullElements) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    // 32 floats take 128 bytes, as many as the 16 handles of 8 bytes below. The equal size lets
    // the dynamic pool give the same block out again, now full of 0xab.
    auto used = EmptyFloatTensor({32});
    ASSERT_TRUE(backend->onAcquireBuffer(used.get(), Backend::DYNAMIC));
    std::memset(used->buffer().host, 0xab, used->size());
    const uint8_t* reused = used->buffer().host;
    ASSERT_TRUE(backend->onReleaseBuffer(used.get(), Backend::DYNAMIC));

    std::unique_ptr<Tensor> strings(
        Tensor::createDevice({16}, halide_type_t(halide_type_handle, 64), Tensor::CAFFE));
    ASSERT_TRUE(backend->onAcquireBuffer(strings.get(), Backend::DYNAMIC));
    // Without the same address the null check would prove little, since fresh memory may happen to
    // be zero. With it, the nulls can only come from clearing the block at acquisition.
    ASSERT_EQ(strings->buffer().host, reused);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(strings->host<void*>()[i], nullptr);
    // The elements are pointers to be released with std::free, which accepts null but not leftover
    // bytes. That is why a handle tensor has to start cleared.
    EXPECT_EQ(strings->describe()->handleFree, &std::free);
}

TEST(CPUBackendBufferTest, ThreadSplitsAreMultiplesOfThePackUnit) {
    ThreadPool::destroy();
    auto four = MakeRuntime(4);
    auto one = MakeRuntime(1);
    struct Case {
        const CPURuntime* runtime;
        int count;
        std::pair<int, int> split;
    };
    // The pair is the size of a part and the number of parts. For 10 elements on 4 threads the
    // size is 4, and 3 parts cover 12, so the last part reaches past the count and its user has to
    // clip it. One thread gets 10 rounded up to 12. Size 0 with one part comes back for 3 elements
    // on 4 threads and for none at all.
    for (const Case& c :
         {Case{four.get(), 10, {4, 3}}, Case{four.get(), 3, {0, 1}}, Case{four.get(), 64, {16, 4}},
          Case{one.get(), 10, {12, 1}}, Case{one.get(), 1, {4, 1}}, Case{one.get(), 0, {0, 1}}}) {
        EXPECT_EQ(MakeBackend(*c.runtime)->splitForThreads(c.count), c.split)
            << c.runtime->threadCount() << " threads, " << c.count;
    }
    // The runtime that holds a work slot goes first, then the pool it used. This test has no
    // fixture to clean up after it, so it does so itself.
    four.reset();
    ThreadPool::destroy();
}

TEST(CPUBackendCopyTest, EqualLayoutsCopyAndAnUnknownLayoutIsReported) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    std::unique_ptr<Tensor> source(Tensor::create<float>({2, 3}, nullptr, Tensor::CAFFE));
    std::unique_ptr<Tensor> destination(Tensor::create<float>({2, 3}, nullptr, Tensor::CAFFE));
    for (int i = 0; i < 6; ++i) source->host<float>()[i] = i * 1.5f;
    EXPECT_EQ(backend->onCopyBuffer(source.get(), destination.get()), Tarn::ERROR_NONE);
    // 24 bytes are the 2 * 3 floats. Comparing bytes is enough because type and layout are the
    // same on both sides.
    EXPECT_EQ(std::memcmp(source->host<float>(), destination->host<float>(), 24), 0);

    std::unique_ptr<Tensor> unknown(Tensor::create<float>({2, 3}, nullptr, Tensor::CAFFE));
    unknown->describe()->layout = Tarn::TARN_DATA_FORMAT_UNKNOWN;
    // The failure prints from the inside out: first the conversion names the two layouts, then
    // onCopyBuffer names the step that failed. The code returned is the conversion's own.
    testing::internal::CaptureStdout();
    EXPECT_EQ(backend->onCopyBuffer(source.get(), unknown.get()), Tarn::ERROR_BAD_FORMAT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "unknown data format!\nsrc: NCHW, dst: UNKNOWN\n"
              "Error in CPUBackend::onCopyBuffer:convert\n");
    // A tensor without memory is left alone, and the copy says it made none; an empty source
    // has nothing to copy.
    auto device = EmptyFloatTensor({2, 3});
    EXPECT_EQ(backend->onCopyBuffer(source.get(), device.get()), Tarn::ERROR_UNSUPPORTED);
    EXPECT_EQ(backend->onCopyBuffer(device.get(), destination.get()), Tarn::ERROR_UNSUPPORTED);
    auto none = EmptyFloatTensor({2, 0});
    EXPECT_EQ(backend->onCopyBuffer(none.get(), destination.get()), Tarn::ERROR_NONE);
}

// Copies between types that the cast cannot convert, with and without a change of layout: each
// returns the cast's code and leaves the destination as it was.
TEST(CPUBackendCopyTest, ACastTheCopyCannotMakeReturnsItsCodeAndWritesNothing) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    struct Case {
        const char* name;
        halide_type_t from, to;
        Tensor::DimensionType fromLayout, toLayout;
        bool quantised;  // the source has quantisation parameters
        Tarn::ErrorCode code;
        const char* printed;
    };
    // The two expected outputs tell the causes apart. A conversion between float and another type
    // without quantisation parameters stops before a cast is tried; with parameters present, the
    // cast itself finds no routine for the pair of types.
    const char* const kNoQuant = "No quant info for Cast\nError in CPUBackend::onCopyBuffer:cast\n";
    const char* const kNoPair =
        "Don't support cast type\nError in CPUCast\nError in CPUBackend::onCopyBuffer:cast\n";
    const Case cases[] = {
        {"int32 to float", halide_type_of<int32_t>(), halide_type_of<float>(), Tensor::CAFFE,
         Tensor::CAFFE, false, Tarn::ERROR_BAD_FORMAT, kNoQuant},
        {"int32 to int8, quantised", halide_type_of<int32_t>(), halide_type_of<int8_t>(),
         Tensor::CAFFE, Tensor::CAFFE, true, Tarn::ERROR_UNSUPPORTED, kNoPair},
        {"packed int32 to planar float", halide_type_of<int32_t>(), halide_type_of<float>(),
         Tensor::CAFFE_C4, Tensor::CAFFE, false, Tarn::ERROR_BAD_FORMAT, kNoQuant},
        {"planar float to packed int32, quantised", halide_type_of<float>(),
         halide_type_of<int32_t>(), Tensor::CAFFE, Tensor::CAFFE_C4, true, Tarn::ERROR_UNSUPPORTED,
         kNoPair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Six channels do not fill whole groups of four, so the packed and planar layouts differ
        // here and a case with both needs a real change of layout.
        std::unique_ptr<Tensor> source(Tensor::create({1, 6, 1, 2}, c.from, nullptr, c.fromLayout));
        // Source bytes are 1 and destination bytes 0x5a, so a stray write is visible wherever it
        // lands.
        std::memset(source->host<void>(), 1, source->size());
        if (c.quantised) {
            source->describe()->quantInfo = std::make_shared<Tarn::TensorQuantParams>();
            source->describe()->quantInfo->scale = 1.0f;
        }
        std::unique_ptr<Tensor> destination(
            Tensor::create({1, 6, 1, 2}, c.to, nullptr, c.toLayout));
        std::memset(destination->host<void>(), 0x5a, destination->size());
        testing::internal::CaptureStdout();
        EXPECT_EQ(backend->onCopyBuffer(source.get(), destination.get()), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // Looks at the full extent of the destination and not just its first elements: a copy that
        // changed the layout first and then failed in the cast must not have stored a partial
        // result.
        const std::vector<uint8_t> untouched(std::size_t(destination->size()), 0x5a);
        EXPECT_EQ(std::vector<uint8_t>(destination->host<uint8_t>(),
                                       destination->host<uint8_t>() + destination->size()),
                  untouched);
    }
}

// Executions ----------------------------------------------------------------------------------

// Op types that no CPU execution serves; the tests enter creators for some of them.
constexpr Tarn::OpType kUnservedType = Tarn::OpType_LSTM;
constexpr Tarn::OpType kTestCreatorType = Tarn::OpType_Dropout;

// Succeeds without touching its tensors. It gives the recording creator something to return that
// is not null, so that creation can be tested apart from any kernel.
class NullExecution : public Tarn::Execution {
  public:
    using Tarn::Execution::Execution;
    Tarn::ErrorCode onExecute(const std::vector<Tensor*>&, const std::vector<Tensor*>&) override {
        return Tarn::ERROR_NONE;
    }
};

// Remembers which op type it was asked for.
class RecordingCreator : public CPUBackend::Creator {
  public:
    explicit RecordingCreator(int type) : mType(type) {}
    Tarn::Execution* onCreate(const std::vector<Tensor*>&, const std::vector<Tensor*>&,
                              const Tarn::Op*, Backend* backend) const override {
        calls.push_back(mType);
        return new NullExecution(backend);
    }
    // Shared by all creators of this class because onCreate is const and the tests look at the
    // record without going through a particular creator. It keeps growing between tests unless it
    // is cleared.
    static std::vector<int> calls;

  private:
    int mType;
};
std::vector<int> RecordingCreator::calls;

// What makes a tensor quantised is the presence of quantInfo, not its int8 type. No memory is
// attached, since the tests that use it create executions and do not run them.
std::unique_ptr<Tensor> Int8Tensor(bool quantised) {
    std::unique_ptr<Tensor> tensor(
        Tensor::createDevice({1, 4, 2, 2}, halide_type_of<int8_t>(), Tensor::CAFFE));
    if (quantised) tensor->describe()->quantInfo = std::make_shared<Tarn::TensorQuantParams>();
    return tensor;
}

// The creator the tests enter for kTestCreatorType, entered on first use.
const RecordingCreator* TestTypeCreator() {
    // The initialiser of a function-local static runs once, so the creator is entered a single
    // time whichever test comes first. The creator is static too, because the table keeps its
    // address and hands it out by getCreator.
    static const RecordingCreator* creator = [] {
        Tarn::ensureEngineRegistered();
        static RecordingCreator first(kTestCreatorType);
        CPUBackend::addCreator(kTestCreatorType, &first);
        return &first;
    }();
    return creator;
}

TEST(CPUBackendCreateTest, ASecondCreatorForATypeIsRefused) {
    // Makes sure that the type is already taken, so the test does not depend on the order in which
    // the tests run.
    const RecordingCreator* first = TestTypeCreator();
    static RecordingCreator second(kTestCreatorType);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CPUBackend::addCreator(kTestCreatorType, &second));
    // The message carries the op type as a number; 21 is the value of kTestCreatorType. A change
    // to the numbering of the op types would change this text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: 21 type has be added\n");
    EXPECT_EQ(CPUBackend::getCreator(kTestCreatorType), first);
}

// A backend and an op of the type that the test creator serves.
class TestTypeOpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestTypeCreator();
        runtime = MakeRuntime(1);
        backend = MakeBackend(*runtime);
        // The record is static and may hold entries from an earlier test; the tests below compare
        // it with a list of exactly one.
        RecordingCreator::calls.clear();
    }
    // Members are destroyed in reverse order, so the backend declared after the runtime goes
    // before it.
    std::unique_ptr<CPURuntime> runtime;
    std::unique_ptr<CPUBackend> backend;
    tarn_test::PackedOp op{tarn_test::MakeBareOp(kTestCreatorType, "drop")};
};

TEST_F(TestTypeOpTest, WithoutQuantisationNothingIsCastAndTypesStay) {
    // An int8 tensor without quantInfo counts as plain integer data. Neither it nor the int32
    // output may be rewritten to the run type, and the creator is still asked once.
    auto input = Int8Tensor(false);
    std::unique_ptr<Tensor> output(
        Tensor::createDevice({4}, halide_type_of<int32_t>(), Tensor::CAFFE));
    std::unique_ptr<Tarn::Execution> execution(
        backend->onCreate({input.get()}, {output.get()}, op.get()));
    EXPECT_NE(execution, nullptr);
    EXPECT_EQ(RecordingCreator::calls, std::vector<int>{kTestCreatorType});
    EXPECT_EQ(input->getType(), halide_type_of<int8_t>());
    EXPECT_EQ(output->getType(), halide_type_of<int32_t>());
}

// A quantised input of an op that runs in float gets its execution inside the cast wrapper.
TEST_F(TestTypeOpTest, AnOpThatNeedsACastIsWrapped) {
    auto input = Int8Tensor(true);
    auto output = EmptyFloatTensor({1, 4, 2, 2});
    std::unique_ptr<Tarn::Execution> execution(
        backend->onCreate({input.get()}, {output.get()}, op.get()));
    ASSERT_NE(execution, nullptr);
    EXPECT_NE(dynamic_cast<Tarn::CPUCastExecution*>(execution.get()), nullptr);
    // The wrapper does not replace the lookup: the creator of the op's own type is still asked,
    // and just once.
    EXPECT_EQ(RecordingCreator::calls, std::vector<int>{kTestCreatorType});
}

TEST(CPUBackendCreateTest, BatchNormGetsNothingAndUnservedTypesAreNamed) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    tarn_test::PackedOp batchNorm(tarn_test::MakeBareOp(Tarn::OpType_BatchNorm, "bn"));
    tarn_test::PackedOp lstm(tarn_test::MakeBareOp(kUnservedType, "lstm"));
    testing::internal::CaptureStdout();
    // BatchNorm is turned down without a word, whereas the LSTM request below prints. The separate
    // capture keeps the two apart.
    EXPECT_EQ(backend->onCreate({}, {}, batchNorm.get()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(backend->onCreate({}, {}, lstm.get()), nullptr);
    // Measuring an unserved type also prints, in a slightly different form: onCreate puts the type
    // in brackets and onMeasure does not. The result is cost 0 with supported false, so the cost
    // has no meaning unless the flag is read too.
    const Backend::MeasureResult measure = backend->onMeasure({}, {}, lstm.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Don't support type [LSTM], lstm\nDon't support type LSTM, lstm\n");
    EXPECT_EQ(measure.cost, 0.0f);
    EXPECT_FALSE(measure.supported);
}

// Without the parameter table the slope argument is ignored, which gives an op whose parameters
// are absent rather than zero.
Tarn::OpT ReluOp(float slope, bool withParam) {
    if (!withParam) return tarn_test::MakeBareOp(Tarn::OpType_ReLU, "relu");
    Tarn::ReLUParamT param;
    param.slope = slope;
    return tarn_test::MakeOp(Tarn::OpType_ReLU, param, "relu");
}

TEST(CPUBackendCreateTest, QuantisableOpsRunInTheQuantisedType) {
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    const halide_type_t quantized = halide_type_of<int8_t>();
    const halide_type_t real = halide_type_of<float>();
    struct Case {
        Tarn::OpT op;
        bool quantised;
    };
    std::vector<Case> cases;
    for (auto type : {Tarn::OpType_Convolution, Tarn::OpType_ConvolutionDepthwise,
                      Tarn::OpType_Raster, Tarn::OpType_ConvInt8, Tarn::OpType_DepthwiseConvInt8}) {
        // These ops carry no parameters, so the type alone is enough to choose the quantised run.
        cases.push_back({tarn_test::MakeBareOp(type), true});
    }
    // A ReLU depends on its slope: absent parameters and a slope of 0 both allow int8, while 0.1
    // makes it a leaky one that runs in float.
    cases.push_back({ReluOp(0.0f, false), true});
    cases.push_back({ReluOp(0.0f, true), true});
    cases.push_back({ReluOp(0.1f, true), false});
    cases.push_back({tarn_test::MakeBareOp(Tarn::OpType_BinaryOp), false});
    cases.push_back({tarn_test::MakeBareOp(Tarn::OpType_PReLU), false});
    for (const Case& c : cases) {
        tarn_test::PackedOp op(c.op);
        EXPECT_EQ(backend->chooseRunType(op.get(), quantized, real), c.quantised ? quantized : real)
            << Tarn::EnumNameOpType(c.op.type);
    }
}

// A quantised input turns a convolution into the int8 op of its kind, served by the int8
// creators that the engine registers; a float one keeps the float creators. One op table with
// both weight forms, 4 channels, 1 x 1 kernel (dense) or one kernel per channel (depthwise).
Tarn::OpT BothWeightForms(Tarn::OpType type) {
    Tarn::Convolution2DT conv;
    conv.common = std::make_unique<Tarn::Convolution2DCommonT>();
    conv.common->outputCount = conv.common->inputCount = 4;
    const bool depthwise = type == Tarn::OpType_ConvolutionDepthwise;
    if (depthwise) conv.common->group = 4;
    // A dense 1 x 1 kernel needs 4 outputs times 4 inputs, or 16 weights; depthwise has one weight
    // for each of its 4 channels. Both weight forms must use the same count, and bias and scale
    // have one entry per output channel.
    const size_t weights = depthwise ? 4 : 16;
    conv.weight.assign(weights, 0.5f);
    conv.bias.assign(4, 0.0f);
    conv.int8Weights = std::make_unique<Tarn::Int8ScaleParamT>();
    conv.int8Weights->weight.assign(weights, 1);
    conv.int8Weights->bias.assign(4, 0);
    conv.int8Weights->scale.assign(4, 1.0f);
    return tarn_test::MakeOp(type, std::move(conv), "conv");
}

TEST(CPUBackendCreateTest, QuantisedConvolutionsGoToTheInt8Creators) {
    Tarn::ensureEngineRegistered();
    auto runtime = MakeRuntime(1);
    auto backend = MakeBackend(*runtime);
    // Changes the layout in the description alone. That is sound because these tensors have no
    // memory yet, so there is no data to rearrange.
    auto packed = [](std::unique_ptr<Tensor> tensor) {
        tensor->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
        return tensor;
    };
    for (auto type : {Tarn::OpType_Convolution, Tarn::OpType_ConvolutionDepthwise}) {
        SCOPED_TRACE(type);
        const bool depthwise = type == Tarn::OpType_ConvolutionDepthwise;
        tarn_test::PackedOp op(BothWeightForms(type));
        auto input = packed(Int8Tensor(true));
        auto output = packed(Int8Tensor(true));
        std::unique_ptr<Tarn::Execution> quantised(
            backend->onCreate({input.get()}, {output.get()}, op.get()));
        ASSERT_NE(quantised, nullptr);
        // The two casts are checked against opposite conditions, so an execution that matched both
        // classes or neither would fail.
        EXPECT_EQ(dynamic_cast<Tarn::CPUDepthwiseConvInt8*>(quantised.get()) != nullptr, depthwise);
        EXPECT_EQ(dynamic_cast<Tarn::CPUConvInt8*>(quantised.get()) != nullptr, !depthwise);
        // Nothing had to be cast, so no type changed.
        EXPECT_EQ(output->getType(), halide_type_of<int8_t>());

        // The same op serves both runs, so the tensors' quantisation is what separates the int8
        // creators from the float ones.
        auto floatInput = packed(EmptyFloatTensor({1, 4, 2, 2}));
        auto floatOutput = packed(EmptyFloatTensor({1, 4, 2, 2}));
        std::unique_ptr<Tarn::Execution> plain(
            backend->onCreate({floatInput.get()}, {floatOutput.get()}, op.get()));
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(dynamic_cast<Tarn::CPUDepthwiseConvInt8*>(plain.get()), nullptr);
        EXPECT_EQ(dynamic_cast<Tarn::CPUConvInt8*>(plain.get()), nullptr);
        EXPECT_EQ(floatOutput->getType(), halide_type_of<float>());

        // A float image beside a quantised input, into a quantised output: the int8 execution
        // behind a cast.
        auto quantisedOutput = packed(Int8Tensor(true));
        std::unique_ptr<Tarn::Execution> cast(
            backend->onCreate({floatInput.get(), input.get()}, {quantisedOutput.get()}, op.get()));
        EXPECT_NE(dynamic_cast<Tarn::CPUCastExecution*>(cast.get()), nullptr);
    }
}

// Kernel table --------------------------------------------------------------------------------

TEST(KernelTableTest, HoldsTheConstantsOfTheFloatKernelSet) {
    Tarn::ensureEngineRegistered();
    Tarn::KernelTable* table = TarnGetKernelTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(TarnGetKernelTable(), table);
    EXPECT_EQ(table->bytes, 4);
    EXPECT_EQ(table->pack, 4);
    EXPECT_EQ(table->strassenPenalty, 1.5f);
    EXPECT_EQ(table->floatToLowp, nullptr);
    EXPECT_EQ(table->lowpToFloat, nullptr);
    ASSERT_NE(table->matmulTileSizes, nullptr);
    // Zero is not a valid answer for these three sizes, so starting from it shows that the
    // function wrote each of them.
    int32_t eP = 0, lP = 0, hP = 0;
    table->matmulTileSizes(&eP, &lP, &hP);
    EXPECT_EQ(eP, 16);
    EXPECT_EQ(lP, 1);
    EXPECT_EQ(hP, 4);
    auto runtime = MakeRuntime(1);
    // The backend points to the shared table and not to a copy, so a change to the table is seen
    // through the backend as well.
    EXPECT_EQ(MakeBackend(*runtime)->functions(), table);
}

}  // namespace
