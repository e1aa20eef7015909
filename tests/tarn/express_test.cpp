// The expression layer: records and conversions, executors and their per-thread scopes, compute
// caches built from data expressions and packed BinaryOp and MatMul ops, and the dirty rules that
// decide what is inferred and computed again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "tarn/core/memory.h"
#include "tarn/core/tensor.h"
#include "tarn/express/executor.h"
#include "tarn/express/expr.h"
#include "tarn/schema/model.h"
#include "tests/tarn/express_helpers.h"
#include "tests/tarn/test_kind_executor.h"
#include "tests/tarn/test_runtime.h"

namespace {

using namespace Tarn::Express;
using Tarn::Tensor;
using tarn_test::ReadFloats;

// Wraps values in an NHWC data expression. Nothing compares the number of values with the dims, so
// a caller must pass at least as many floats as the dims call for; extra ones go unread. A null
// values pointer makes a variable that has a shape but no content, which reads as null until it is
// written.
VARP Data(std::vector<int> dims, const std::vector<float>* values,
          VARP::InputType type = VARP::INPUT) {
    Variable::Info info;
    info.dims = std::move(dims);
    info.layout = NHWC;
    return Variable::create(Expr::create(std::move(info), values ? values->data() : nullptr, type));
}

// Builds a two-input op expression without computing anything; inference and execution wait until
// getInfo or a read asks for them. The op record lives only for this call, so Expr::create has to
// take what it needs from it before returning.
VARP Binary(VARP a, VARP b, Tarn::BinaryOpKind kind) {
    Tarn::OpT op;
    op.type = Tarn::OpType_BinaryOp;
    op.name = "binary";
    Tarn::BinaryOpParamT param;
    param.opType = kind;
    op.param.Set(param);
    return Variable::create(Expr::create(&op, {a, b}));
}

// Uses default parameters, under which neither input is transposed: {2, 3} times {3, 2} gives {2,
// 2}.
VARP MatMul(VARP a, VARP b) {
    Tarn::OpT op;
    op.type = Tarn::OpType_MatMul;
    op.param.Set(Tarn::MatMulParamT());
    return Variable::create(Expr::create(&op, {a, b}));
}

VARP ReLU(VARP a) {
    Tarn::OpT op;
    op.type = Tarn::OpType_ReLU;
    return Variable::create(Expr::create(&op, {a}));
}

// Copies into the memory that writeInternal hands out, without a size or null check. The variable
// must be a data expression with room for all the values, since an op expression gives null here.
void Write(VARP v, const std::vector<float>& values) {
    // Ask for the pointer again on each write: this call is also what tells the caches reading the
    // variable that its content is new.
    auto* data = static_cast<float*>(v->writeInternal());
    std::copy(values.begin(), values.end(), data);
}

TEST(ExprRecordsTest, SyncSizeAndConversions) {
    struct Case {
        std::vector<int> dims;
        int layout;
        int count;
    };
    // No dims means a scalar, hence 1 element, while a zero or negative extent gives 0 rather than
    // a negative product. NC4HW4 rounds channels up to a multiple of four, so {1, 5, 2, 2} counts
    // 1 * 8 * 2 * 2 = 32, against 1 * 5 * 2 * 2 = 20 in NCHW.
    for (const Case& c : std::vector<Case>{{{}, NHWC, 1},
                                           {{2, 0, 3}, NHWC, 0},
                                           {{1, 5, 2, 2}, NC4HW4, 32},
                                           {{1, 5, 2, 2}, NCHW, 20},
                                           {{3, -1}, NHWC, 0}}) {
        Variable::Info info;
        info.dims = c.dims;
        info.layout = c.layout;
        info.syncSize();
        EXPECT_EQ(info.elementCount, c.count);
    }
    EXPECT_EQ(toTensorLayout(NCHW), Tarn::TARN_DATA_FORMAT_NCHW);
    EXPECT_EQ(toTensorLayout(NHWC), Tarn::TARN_DATA_FORMAT_NHWC);
    EXPECT_EQ(toTensorLayout(NC4HW4), Tarn::TARN_DATA_FORMAT_NC4HW4);
    EXPECT_EQ(toTensorLayout(7), Tarn::TARN_DATA_FORMAT_UNKNOWN);
    // The conversions are not inverses of each other: a tensor layout with no counterpart in the
    // expression layer comes back as NCHW.
    EXPECT_EQ(fromTensorLayout(Tarn::TARN_DATA_FORMAT_NHWC4), NCHW);
    EXPECT_EQ(fromTensorLayout(Tarn::TARN_DATA_FORMAT_NC4HW4), NC4HW4);
    // A 16 bit float still maps to Float32, but a 16 bit integer is refused as Invalid instead of
    // being widened.
    EXPECT_EQ(toDataType(halide_type_t(halide_type_float, 16)), Tarn::DataType_Float32);
    EXPECT_EQ(toDataType(halide_type_t(halide_type_int, 16)), Tarn::DataType_Invalid);
    EXPECT_EQ(toDataType(halide_type_of<uint8_t>()), Tarn::DataType_UInt8);
    // The 64 bit types narrow on the way back: Int64 becomes int32_t and, below, Float64 becomes
    // float. Code that sizes memory from the result must count the narrow type.
    EXPECT_EQ(fromDataType(Tarn::DataType_Int64), halide_type_of<int32_t>());
    EXPECT_EQ(fromDataType(Tarn::DataType_Int8), halide_type_of<int8_t>());
    EXPECT_EQ(fromDataType(Tarn::DataType_Float64), halide_type_of<float>());
}

TEST(ExprRecordsTest, HostMemoryBelongsOnlyToHostTensors) {
    Tensor host(2, Tensor::CAFFE);
    host.setLength(0, 2);
    host.setLength(1, 3);
    // This mark is what lets allocHostMemory and releaseHostMemory act on the tensor. The second
    // tensor below never gets it, and both calls refuse it.
    host.describe()->memoryType = Tensor::InsideDescribe::MEMORY_HOST;
    ASSERT_TRUE(allocHostMemory(&host));
    uint8_t* memory = host.buffer().host;
    EXPECT_TRUE(allocHostMemory(&host));  // already has some
    // A repeated allocation succeeds but keeps the first block, so pointers taken earlier stay
    // valid.
    EXPECT_EQ(host.buffer().host, memory);
    EXPECT_TRUE(releaseHostMemory(&host));
    EXPECT_EQ(host.buffer().host, nullptr);
    Tensor backend(2, Tensor::CAFFE);
    backend.setLength(0, 2);
    EXPECT_FALSE(allocHostMemory(&backend));
    // Stack memory stands for memory that someone else owns. Releasing it would free an array that
    // never came from the allocator, so the call must return false.
    uint8_t outside[4];
    backend.buffer().host = outside;
    EXPECT_FALSE(releaseHostMemory(&backend));
    // The array is declared after the tensor and so is destroyed before it; clearing the pointer
    // keeps the tensor from holding a dangling address.
    backend.buffer().host = nullptr;
}

TEST(ExprRecordsTest, ConstantAroundATensorAndInsideOwnership) {
    auto* tensor = Tensor::create<float>({2}, nullptr);
    tensor->host<float>()[1] = 4.5f;
    {
        // With false the expression borrows the tensor instead of taking it over. The inner block
        // destroys the variable and its expression first, so the check after it reads memory that
        // only this test still owns, and the delete is the only one.
        VARP constant = Variable::create(Expr::create(tensor, false));
        // The constant reads straight from the tensor's own memory, not from a copy, so the tensor
        // must outlive the expression.
        EXPECT_EQ(constant->readInternal(), tensor->buffer().host);
        EXPECT_EQ(constant->getInfo()->elementCount, 2);
    }
    EXPECT_EQ(tensor->host<float>()[1], 4.5f);  // still alive
    delete tensor;
    EXPECT_EQ(Variable::create(nullptr), nullptr);
    const std::vector<float> one = {1.0f};
    VARP input = Data({1}, &one);
    // A data expression has one output, so index 0 alone is valid; an index past the end or below
    // zero gives a null variable.
    EXPECT_EQ(Variable::create(input->expr().first, 1), nullptr);
    EXPECT_EQ(Variable::create(input->expr().first, -1), nullptr);
}

TEST(ExecutorScopeTest, ScopesNestPerThreadAndFallBackToTheGlobalExecutor) {
    const auto global = Executor::getGlobalExecutor();
    EXPECT_EQ(ExecutorScope::Current(), global);
    Tarn::BackendConfig config;
    auto a = Executor::newExecutor(FORWARD_CPU, config, 1);
    auto b = Executor::newExecutor(FORWARD_CPU, config, 1);
    EXPECT_NE(a->runtime(), b->runtime());
    EXPECT_NE(a->backupRuntime(), a->runtime());
    {
        ExecutorScope first(a);
        EXPECT_EQ(ExecutorScope::Current(), a);
        std::shared_ptr<Executor> seenElsewhere;
        std::vector<std::string> namesElsewhere;
        // Scopes are kept per thread: the worker installs b while this thread stays on a, and its
        // scope is numbered from 0 again because its own stack is empty.
        std::thread other([&] {
            ExecutorScope there("worker", b);
            seenElsewhere = ExecutorScope::Current();
            namesElsewhere = ExecutorScope::CurrentNames();
        });
        // The join must come before the checks, as the worker writes both captured variables.
        other.join();
        EXPECT_EQ(seenElsewhere, b);
        EXPECT_EQ(namesElsewhere, std::vector<std::string>{"worker/0"});
        {
            ExecutorScope second(b);
            EXPECT_EQ(ExecutorScope::Current(), b);
            // A scope holding no executor still takes a place on the stack. Current then answers
            // with the global executor and does not look further down to b.
            ExecutorScope named("named", nullptr);
            EXPECT_EQ(ExecutorScope::Current(), global);  // an empty handle
            // Each name is the given prefix, or "scope" without one, followed by the position in
            // this thread's stack, counted from the outermost.
            EXPECT_EQ(ExecutorScope::CurrentNames(),
                      (std::vector<std::string>{"scope/0", "scope/1", "named/2"}));
        }
        EXPECT_EQ(ExecutorScope::Current(), a);
        EXPECT_EQ(a->getRuntime().first.at(FORWARD_CPU), a->runtime());
    }
    EXPECT_EQ(ExecutorScope::Current(), global);
}

TEST(ExecutorTest, UnknownKindsFallBackToTheCPU) {
    Tarn::BackendConfig config;
    testing::internal::CaptureStdout();
    auto executor = Executor::newExecutor(static_cast<TarnForwardType>(40), config, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error to find creator of 40, set CPU default\n");
    ASSERT_NE(executor, nullptr);
    EXPECT_EQ(executor->forwardType(), FORWARD_CPU);
    testing::internal::CaptureStdout();
    // Reconfiguring an existing executor takes the same fallback as creating one, so an
    // unregistered kind never sticks.
    executor->setGlobalExecutorConfig(static_cast<TarnForwardType>(41), config, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error to find creator of 41, set CPU default\n");
    EXPECT_EQ(executor->forwardType(), FORWARD_CPU);
}

// Records the levels it is asked to collect at.
class RecordingRuntime : public tarn_test::TestRuntime {
  public:
    void onGarbageCollect(int level) override { levels.push_back(level); }
    std::vector<int> levels;
};

TEST(ExecutorTest, GarbageCollectionLevels) {
    auto runtime = std::make_shared<RecordingRuntime>();
    // The executor is built directly around the runtime so that the test keeps a handle to the
    // object that receives the collect calls. FULL arrives there as level 100 and PART as 0.
    Executor executor(runtime, tarn_test::kTestKind);
    executor.gc(Executor::FULL);
    executor.gc(Executor::PART);
    EXPECT_EQ(runtime->levels, (std::vector<int>{100, 0}));
}

TEST(ExprTest, OpExpressionsFromPackedOpsEqualNaiveResults) {
    const std::vector<float> x = {1, 2, 3, 4, 5, 6}, w = {1, 0, -1, 2, 0.5f, 3}, bias = {0.5f, -1};
    VARP a = Data({2, 3}, &x, VARP::CONSTANT);
    VARP b = Data({3, 2}, &w, VARP::CONSTANT);
    VARP c = Data({2}, &bias, VARP::CONSTANT);
    VARP y = Binary(MatMul(a, b), c, Tarn::BinaryOpKind_Add);
    const Variable::Info* info = y->getInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dims, (std::vector<int>{2, 2}));
    // Plain row by column sums, with the bias broadcast over the rows. The first entry is 1*1 +
    // 2*(-1) + 3*0.5 + 0.5 = 1, and the whole result is {1, 12, 2.5, 27}. These values are exact
    // in float, so the comparison needs no tolerance.
    std::vector<float> expected(4);
    for (int r = 0; r < 2; ++r) {
        for (int j = 0; j < 2; ++j) {
            double sum = bias[j];
            for (int k = 0; k < 3; ++k) sum += double(x[r * 3 + k]) * w[k * 2 + j];
            expected[r * 2 + j] = static_cast<float>(sum);
        }
    }
    EXPECT_EQ(ReadFloats(y), expected);
    EXPECT_EQ(y->writeInternal(), nullptr);  // an op expression
}

TEST(ExprTest, InputOpsAndConstBlobsBecomeDataExpressions) {
    Tarn::OpT input;
    input.type = Tarn::OpType_Input;
    Tarn::InputParamT param;
    // An unknown extent, written as -1, is taken as 1 until a resize says otherwise, which gives
    // {1, 3}.
    param.dims = {-1, 3};
    param.dataType = Tarn::DataType_Int32;
    param.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    input.param.Set(param);
    VARP in = Variable::create(Expr::create(&input, {}));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->getInfo()->dims, (std::vector<int>{1, 3}));
    EXPECT_EQ(in->getInfo()->elementType, halide_type_of<int32_t>());
    EXPECT_EQ(in->readInternal(), nullptr);  // not written yet
    EXPECT_NE(in->writeInternal(), nullptr);
    EXPECT_NE(in->readInternal(), nullptr);
    // More dims than a tensor holds: refused with one line, never written past the tensor.
    input.param.AsInputParam()->dims = {1, 1, 1, 1, 1, 1, 1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(Expr::create(&input, {}), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " has 7 dimensions, more than 6\n");

    Tarn::OpT constant;
    constant.type = Tarn::OpType_TrainableParam;
    Tarn::BlobT blob;
    blob.dims = {2, 2};
    blob.float32s = {1, 2, 3, 4};
    constant.param.Set(blob);
    VARP trainable = Variable::create(Expr::create(&constant, {}));
    ASSERT_NE(trainable, nullptr);
    EXPECT_EQ(trainable->expr().first->inputType(), VARP::TRAINABLE);
    EXPECT_EQ(ReadFloats(trainable), (std::vector<float>{1, 2, 3, 4}));
    // Fewer values than the dims: refused.
    constant.param.AsBlob()->float32s.pop_back();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Expr::create(&constant, {}), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    // A type it cannot read: a constant without contents.
    constant.param.AsBlob()->dataType = Tarn::DataType_Float64;
    // The blob is still one value short, yet it is accepted: the count is only enforced for a type
    // whose contents get read.
    EXPECT_NE(Expr::create(&constant, {}), nullptr);
}

TEST(ComputeCacheTest, AChainIsOneCacheAndReadingInsideItMakesAnother) {
    const std::vector<float> x = {1, -2, 3}, y = {4, 5, -6};
    VARP p = Data({3}, &x, VARP::CONSTANT), q = Data({3}, &y, VARP::CONSTANT);
    VARP a = Binary(p, q, Tarn::BinaryOpKind_Add);
    VARP b = Binary(a, q, Tarn::BinaryOpKind_Multiply);
    VARP c = Binary(b, p, Tarn::BinaryOpKind_Subtract);
    std::vector<float> expected(3);
    // For the first element this is (1 + 4) * 4 - 1 = 19; the whole result is {19, 17, 15}.
    for (int i = 0; i < 3; ++i) expected[i] = (x[i] + y[i]) * y[i] - x[i];
    EXPECT_EQ(ReadFloats(c), expected);
    auto cache = c->expr().first->inside()->cache;
    ASSERT_NE(cache, nullptr);
    // Reading the last variable pulls its unread inputs into the same cache: one unit for each op,
    // but only the requested variable as an output.
    EXPECT_EQ(cache->units().size(), 3u);
    EXPECT_EQ(cache->outputs().size(), 1u);
    // An op in the middle of a chain is not given the cache that computed it. Its value can't be
    // fetched from there, so the read of a below has to build a cache of its own.
    EXPECT_EQ(a->expr().first->inside()->cache, nullptr);
    EXPECT_EQ(a->expr().first->inside()->unit, nullptr);
    EXPECT_EQ(ReadFloats(a), (std::vector<float>{5, 3, -3}));
    ASSERT_NE(a->expr().first->inside()->cache, nullptr);
    EXPECT_NE(a->expr().first->inside()->cache, cache);

    // Two outputs computed together share one cache at offsets 0 and 1.
    VARP d = Binary(p, q, Tarn::BinaryOpKind_Maximum);
    VARP e = Binary(p, q, Tarn::BinaryOpKind_Minimum);
    // Both must be requested in one call before either is read; reading d alone first would give
    // it a cache without e. The offsets follow the order of the list.
    Variable::compute({d, e});
    auto shared = d->expr().first->inside()->cache;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(e->expr().first->inside()->cache, shared);
    EXPECT_EQ(d->expr().first->inside()->cacheOffset, 0);
    EXPECT_EQ(e->expr().first->inside()->cacheOffset, 1);
    EXPECT_EQ(ReadFloats(d), (std::vector<float>{4, 5, 3}));
    EXPECT_EQ(ReadFloats(e), (std::vector<float>{1, -2, -6}));
    // Nothing but data: no cache.
    ExecutorScope::Current()->makeCache({p->expr().first});
    EXPECT_EQ(p->expr().first->inside()->cache, nullptr);
    // A missing variable is refused with one line before anything is prepared.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Variable::compute({d, nullptr}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't compute a variable that is missing\n");
}

TEST(ComputeCacheTest, UnwrittenInputsAndNegativeExtentsAreReported) {
    VARP input = Data({2}, nullptr);
    const std::vector<float> one = {1, 1};
    VARP sum = Binary(input, Data({2}, &one, VARP::CONSTANT), Tarn::BinaryOpKind_Add);
    EXPECT_EQ(sum->readInternal(), nullptr);
    auto cache = sum->expr().first->inside()->cache;
    ASSERT_NE(cache, nullptr);
    // Inference works without content, so the cache exists, but compute refuses with 11 as long as
    // an input is unwritten. Nothing has to be rebuilt afterwards: the write alone makes the same
    // sum readable.
    EXPECT_EQ(cache->compute(), 11);
    Write(input, {2, 3});
    EXPECT_EQ(ReadFloats(sum), (std::vector<float>{3, 4}));

    // A shape gone negative under the cache: 10, and the cache stays in need of a resize.
    sum->expr().first->inside()->outputTensors[0]->setLength(0, -2);
    cache->setShapeDirty();
    EXPECT_EQ(cache->compute(), 10);
    EXPECT_TRUE(cache->shapeDirty());
    // Because the failure left the dirty mark set, a second call reports 10 again instead of
    // treating the cache as done.
    EXPECT_EQ(cache->compute(), 10);
}

// Adds only a suite name. The tests read the counters and set the failures kept in TestState, and
// compare counts against a value taken earlier rather than against fixed totals.
class CountingExecutorTest : public tarn_test::TestKindExecutorTest {};

TEST_F(CountingExecutorTest, SecondComputeRunsNothing) {
    const std::vector<float> x = {1, 2}, y = {10, 20};
    VARP a = Data({2}, &x);
    VARP sum = Binary(a, Data({2}, &y, VARP::CONSTANT), Tarn::BinaryOpKind_Add);
    EXPECT_EQ(ReadFloats(sum), (std::vector<float>{11, 22}));
    const int executes = tarn_test::TestState().executes;
    EXPECT_EQ(ReadFloats(sum), (std::vector<float>{11, 22}));
    EXPECT_EQ(tarn_test::TestState().executes, executes);
    // Writing the input makes the cache run again, and only run.
    Write(a, {3, 4});
    const int created = tarn_test::TestState().created;
    EXPECT_EQ(ReadFloats(sum), (std::vector<float>{13, 24}));
    EXPECT_EQ(tarn_test::TestState().executes, executes + 1);
    // An unchanged creation count shows that new content reuses the existing execution; one more
    // execute matches the single op in the graph.
    EXPECT_EQ(tarn_test::TestState().created, created);
}

TEST_F(CountingExecutorTest, SingleInputConvolutionExecutionSurvivesAShapeChange) {
    Variable::Info info;
    info.dims = {1, 2, 3, 3};
    info.layout = NCHW;
    VARP image = Variable::create(Expr::create(std::move(info), nullptr, VARP::INPUT));
    Tarn::OpT op;
    op.type = Tarn::OpType_Convolution;
    Tarn::Convolution2DT conv;
    conv.common = std::make_unique<Tarn::Convolution2DCommonT>();
    conv.common->outputCount = 2;
    conv.common->inputCount = 2;
    conv.common->pads = {0, 0, 0, 0};
    // An identity matrix over two channels. Four weights for 2 inputs and 2 outputs leave one per
    // channel pair, a 1x1 kernel, so with zero pads the output keeps the height and width of the
    // image.
    conv.weight = {1, 0, 0, 1};
    conv.bias = {0, 0};
    op.param.Set(std::move(conv));
    VARP output = Variable::create(Expr::create(&op, {image}));
    // Called only for its effect of marking the input as written. The contents stay unset, which
    // is fine because the test checks shapes and pointers, not values.
    image->writeInternal();
    ASSERT_NE(output->readInternal(), nullptr);
    auto cache = output->expr().first->inside()->cache;
    ASSERT_NE(cache, nullptr);
    // Searches by op type because the convolution's position among the commands isn't fixed.
    // Commands and executions run in parallel, so the same index serves both. The pointer returned
    // is borrowed from the cache.
    auto convExecution = [&cache]() -> Tarn::Execution* {
        for (size_t i = 0; i < cache->commands().size(); ++i) {
            if (cache->commands()[i].op->type() == Tarn::OpType_Convolution) {
                return cache->executions()[i].get();
            }
        }
        return nullptr;
    };
    Tarn::Execution* first = convExecution();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(image->resize({1, 2, 4, 4}));
    // A resize drops the old content, so the input must be written again or the read below would
    // give null.
    image->writeInternal();
    ASSERT_NE(output->readInternal(), nullptr);
    EXPECT_EQ(output->getInfo()->dims[2], 4);
    // The same address means the execution was kept and merely resized for 4x4, not created again.
    EXPECT_EQ(convExecution(), first);
}

TEST_F(CountingExecutorTest, FailedResizeIsReportedAgainInsteadOfRunning) {
    const std::vector<float> x = {-1, 2};
    VARP relu = ReLU(Data({2}, &x, VARP::CONSTANT));
    tarn_test::TestState().failResize = Tarn::ERROR_SHAPE;
    EXPECT_EQ(relu->readInternal(), nullptr);
    auto cache = relu->expr().first->inside()->cache;
    ASSERT_NE(cache, nullptr);
    // Taken after the failed read, so the check below covers the repeated compute alone: it must
    // return the stored trouble without executing on memory that was never set up.
    const int executes = tarn_test::TestState().executes;
    EXPECT_EQ(cache->compute(), Tarn::ERROR_SHAPE);
    EXPECT_EQ(tarn_test::TestState().executes, executes);
    tarn_test::TestState().failResize = 0;
    // Clearing the failure is enough to recover. The input is a constant and nothing is written,
    // so the resize must have stayed pending.
    EXPECT_EQ(ReadFloats(relu), (std::vector<float>{0, 2}));
}

TEST(DirtyRulesTest, WritesResizesAndInfoDirt) {
    VARP input = Data({2}, nullptr);
    // Only the first two values are used, as the constant's dims are {2}.
    const std::vector<float> offsets = {1, 2, 3, 4};
    VARP constant = Data({2}, &offsets, VARP::CONSTANT);
    VARP sum = Binary(input, constant, Tarn::BinaryOpKind_Add);
    VARP doubled = Binary(sum, sum, Tarn::BinaryOpKind_Add);
    Write(input, {1, 1});
    // Each step can be traced by hand: {1, 1} + {1, 2} = {2, 3}, and doubling gives {4, 6}.
    EXPECT_EQ(ReadFloats(doubled), (std::vector<float>{4, 6}));
    // A write reaches the readers' caches as new content.
    Write(input, {2, 2});
    EXPECT_EQ(ReadFloats(doubled), (std::vector<float>{6, 8}));
    // The same dims change nothing.
    const float* before = static_cast<const float*>(input->readInternal());
    EXPECT_TRUE(input->resize({2}));
    EXPECT_EQ(input->readInternal(), before);
    // New dims: downstream shapes are inferred again; the new memory must be written.
    EXPECT_TRUE(input->resize({1}));
    EXPECT_EQ(input->readInternal(), nullptr);
    EXPECT_EQ(doubled->readInternal(), nullptr);
    Write(input, {5});
    // The output stays at two elements although the input shrank to one, because {1} broadcasts
    // against {2}: 5 + 1 and 5 + 2, doubled, give {12, 14}.
    EXPECT_EQ(doubled->getInfo()->dims, std::vector<int>{2});
    EXPECT_EQ(ReadFloats(doubled), (std::vector<float>{12, 14}));
    // An extent of zero is refused, and the input keeps the shape and content it had.
    EXPECT_FALSE(input->resize({0}));
    // resize of an op expression.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sum->resize({3}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't resize variable not from input\n");
    // setInfoDirty: false when already dirty, true when it dirtied something.
    auto expr = doubled->expr().first;
    // The reads above left this expression clean and the two refused resizes did not dirty it, so
    // the first call has something to mark and the second has not.
    EXPECT_TRUE(expr->setInfoDirty());
    EXPECT_FALSE(expr->setInfoDirty());
}

TEST(ExprTest, ExecuteOrderAndUsers) {
    const std::vector<float> v = {1};
    VARP a = Data({1}, &v, VARP::CONSTANT);
    VARP twice = Binary(a, a, Tarn::BinaryOpKind_Add);
    VARP other = Binary(a, twice, Tarn::BinaryOpKind_Multiply);
    EXPECT_EQ(a->linkNumber(), 3u);  // twice takes it twice
    // Inputs come before the ops that use them, and an expression reached along several paths is
    // listed once: a feeds both ops, and twice is both requested and an input of other.
    const auto order = Variable::getExecuteOrder({twice, other});
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], a->expr().first);
    EXPECT_EQ(order[1], twice->expr().first);
    EXPECT_EQ(order[2], other->expr().first);
    EXPECT_EQ(ReadFloats(other), std::vector<float>{2});
}

}  // namespace
