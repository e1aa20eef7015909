// A chain of 100 binary ops through the expression layer (build and read; read again after a
// write, which runs the cache without lowering; read again after a resize) beside the same ops
// packed as one net and run through a Session, in one program so the ratios hold.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tarn/express/executor.h"
#include "tarn/express/expr.h"
#include "tarn/schema/model.h"

namespace {

using namespace Tarn::Express;

constexpr int kOps = 100;

// Shared by the expression chain and the session net so that both run the same ops. Each pair maps
// x to (x + 0.999) * 0.999, which takes an input of 1 to about 50 after 100 ops, so the values
// stay finite.
Tarn::BinaryOpKind KindAt(int i) {
    return i % 2 == 0 ? Tarn::BinaryOpKind_Add : Tarn::BinaryOpKind_Multiply;
}

struct Chain {
    VARP input;
    VARP output;
    std::vector<float> constant;

    // The constant is a member set before the body runs, so the pointer passed to Expr::create
    // stays valid for as long as the chain exists.
    explicit Chain(int width) : constant(width, 0.999f) {
        Variable::Info info;
        info.dims = {width};
        input = Variable::create(Expr::create(std::move(info), nullptr, VARP::INPUT));
        Variable::Info constantInfo;
        constantInfo.dims = {width};
        VARP c = Variable::create(
            Expr::create(std::move(constantInfo), constant.data(), VARP::CONSTANT));
        VARP x = input;
        // Each op takes the previous result and the one shared constant, so the graph is a single
        // line with no parallel branches.
        for (int i = 0; i < kOps; ++i) {
            Tarn::OpT op;
            op.type = Tarn::OpType_BinaryOp;
            Tarn::BinaryOpParamT param;
            param.opType = KindAt(i);
            op.param.Set(param);
            // The op is a local that ends with this iteration, so only the returned variable
            // carries the chain on.
            x = Variable::create(Expr::create(&op, {x, c}));
        }
        output = x;
    }

    void Write() {
        auto* data = static_cast<float*>(input->writeInternal());
        // The count is read on every call because BM_ExpressReadAfterResize changes the shape
        // between writes.
        const int count = input->getInfo()->elementCount;
        for (int i = 0; i < count; ++i) data[i] = 1.0f + i * 0.001f;
    }
};

void BM_ExpressBuildAndRead(benchmark::State& state) {
    auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    // Makes the one-thread executor current before the chain is built. Since the scope is declared
    // first, a chain in the same function is destroyed while it is still in force.
    ExecutorScope scope(executor);
    for (auto _ : state) {
        // Construction, write, read and destruction of the chain all fall inside the timed loop.
        Chain chain(static_cast<int>(state.range(0)));
        chain.Write();
        benchmark::DoNotOptimize(chain.output->readInternal());
    }
}

void BM_ExpressReadAfterWrite(benchmark::State& state) {
    auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    ExecutorScope scope(executor);
    Chain chain(static_cast<int>(state.range(0)));
    chain.Write();
    // An untimed first read does the one-time preparation, so the loop measures only repeated
    // reads.
    chain.output->readInternal();
    for (auto _ : state) {
        chain.Write();
        benchmark::DoNotOptimize(chain.output->readInternal());
    }
}

void BM_ExpressReadAfterResize(benchmark::State& state) {
    auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    ExecutorScope scope(executor);
    const int width = static_cast<int>(state.range(0));
    Chain chain(width);
    chain.Write();
    chain.output->readInternal();
    // The setup read ran at full width, so the first iteration must shrink to 1. Alternating from
    // there changes the shape every time, and the reported time averages a narrow and a wide run.
    bool wide = false;
    for (auto _ : state) {
        // Broadcasting against the constant keeps the chain valid at width 1.
        chain.input->resize({wide ? width : 1});
        wide = !wide;
        // Must follow the resize, since Write takes its element count from the current shape.
        chain.Write();
        benchmark::DoNotOptimize(chain.output->readInternal());
    }
}

void BM_SessionRun(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    Tarn::NetT net;
    // The position in tensorName is the tensor's index: x is 0, c is 1 and the result of op i is i
    // + 2.
    net.tensorName.push_back("x");
    net.tensorName.push_back("c");
    auto input = std::make_unique<Tarn::OpT>();
    input->type = Tarn::OpType_Input;
    input->outputIndexes = {0};
    Tarn::InputParamT inputParam;
    inputParam.dims = {width};
    inputParam.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    input->param.Set(inputParam);
    net.oplists.push_back(std::move(input));
    auto constant = std::make_unique<Tarn::OpT>();
    constant->type = Tarn::OpType_Const;
    constant->outputIndexes = {1};
    Tarn::BlobT blob;
    blob.dims = {width};
    blob.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    blob.float32s.assign(width, 0.999f);
    constant->param.Set(blob);
    net.oplists.push_back(std::move(constant));
    for (int i = 0; i < kOps; ++i) {
        auto op = std::make_unique<Tarn::OpT>();
        op->type = Tarn::OpType_BinaryOp;
        Tarn::BinaryOpParamT param;
        param.opType = KindAt(i);
        op->param.Set(param);
        // Op 0 reads the input. Each later op reads index i + 1, the output of the op before it:
        // op 1 reads 2, which op 0 wrote. The second operand is always the constant at index 1.
        op->inputIndexes = {i == 0 ? 0 : i + 1, 1};
        op->outputIndexes = {i + 2};
        net.tensorName.push_back("t" + std::to_string(i));
        net.oplists.push_back(std::move(op));
    }
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Net::Pack(builder, &net));
    std::unique_ptr<Tarn::Interpreter> interpreter(
        Tarn::Interpreter::createFromBuffer(builder.GetBufferPointer(), builder.GetSize()));
    Tarn::ScheduleConfig config;
    config.threadCount = 1;
    Tarn::Session* session = interpreter->createSession(config);
    Tarn::Tensor* x = interpreter->getSessionInput(session, "x");
    // The same values as Chain::Write, but set once before timing, whereas the expression
    // benchmarks include the write in every iteration.
    for (int i = 0; i < width; ++i) x->host<float>()[i] = 1.0f + i * 0.001f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(interpreter->runSession(session));
    }
}

BENCHMARK(BM_ExpressBuildAndRead)->Arg(256)->Arg(4096);
BENCHMARK(BM_ExpressReadAfterWrite)->Arg(256)->Arg(4096);
BENCHMARK(BM_ExpressReadAfterResize)->Arg(256)->Arg(4096);
BENCHMARK(BM_SessionRun)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
