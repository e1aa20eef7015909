// The break-model road per sentence on a stack of four MatMul and add layers (widths 256 and 512,
// written by tarn_model.py at build time): the whole run function and its phases (executor and
// scope, clone, first forward pass, teardown), repeated forward passes on one clone, and beside
// them the same layers as bare MatMul executions with a bias input, in one program. Then the
// transformer-shaped break model per sentence (clone, resize, run) beside its matrix products
// alone.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "module/language/transf_break_run.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/express/executor.h"
#include "tarn/express/module.h"
#include "tarn/schema/model.h"

namespace {

using namespace Tarn::Express;

constexpr int kLayers = 4;
// Both models are loaded with these names. Their order is the order of the vector that
// SentenceInputs returns, so the two have to change together.
const std::vector<std::string> kInputs = {"tensor", "length"};
const std::vector<std::string> kOutputs = {"seqtagger/generator/dense/BiasAdd"};

// Reads a whole model file; width 512 gives bench/tarn/stack_512.tarn under the build directory. A
// file that cannot be opened yields an empty vector and no error here.
std::vector<uint8_t> ModelBytes(int width) {
    const std::string path =
        std::string(KELPIE_BINARY_DIR) + "/bench/tarn/stack_" + std::to_string(width) + ".tarn";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Loads the model of a width on first use and keeps it until the program ends; the caller must not
// delete it. There are two slots, 256 and everything else, so a third width would share the slot
// of 512 and get whichever model was loaded first. The slots are filled without a lock.
Module* Loaded(int width) {
    static std::unique_ptr<Module> modules[2];
    std::unique_ptr<Module>& slot = modules[width == 256 ? 0 : 1];
    if (slot == nullptr) {
        const std::vector<uint8_t> bytes = ModelBytes(width);
        Module::Config config;
        config.prepareWeights = true;
        slot.reset(Module::load(kInputs, kOutputs, bytes.data(), bytes.size(), &config));
    }
    return slot.get();
}

// The fixed seed gives equal rows for equal n and width, so the benchmarks that take the same
// sizes work on the same numbers.
std::vector<float> Rows(int n, int width) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> rows(static_cast<size_t>(n) * width);
    for (float& v : rows) v = value(random);
    return rows;
}

// The run function's two inputs: the rows as {1, n, width} and the length n.
std::vector<VARP> SentenceInputs(const std::vector<float>& rows, int n, int width) {
    VARP tensor = _Input({1, n, width}, NHWC, halide_type_of<float>());
    // The length is a single int32 holding n, while the rows are floats.
    VARP length = _Input({1}, NHWC, halide_type_of<int32_t>());
    std::copy(rows.begin(), rows.end(), static_cast<float*>(tensor->writeInternal(true)));
    *static_cast<int32_t*>(length->writeInternal(true)) = n;
    return {tensor, length};
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The run function's calls, timed phase by phase (counters are mean seconds per sentence).
void BM_Sentence(benchmark::State& state) {
    // The module is loaded and the rows are made before the loop, so neither is part of any phase.
    const int width = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    Module* module = Loaded(width);
    const std::vector<float> rows = Rows(n, width);
    double setup = 0, clone = 0, forward = 0, teardown = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
        // The scope is held by pointer so that it can be ended by hand inside the teardown phase,
        // before t4 is taken.
        auto scope = std::make_unique<ExecutorScope>(executor);
        const auto t1 = Clock::now();
        std::unique_ptr<Module> copy(Module::clone(module, false));
        const auto t2 = Clock::now();
        // Creating and filling the input variables falls between t2 and t3 and is counted as
        // forward.
        std::vector<VARP> inputs = SentenceInputs(rows, n, width);
        std::vector<VARP> outputs = copy->onForward(inputs);
        // The output is read before t3, so work that is put off until the result is needed still
        // counts as forward.
        benchmark::DoNotOptimize(outputs[0]->readInternal());
        const auto t3 = Clock::now();
        // Everything is released in the reverse order of its creation: the variables, the clone,
        // the scope, and last the executor the scope was opened on.
        outputs.clear();
        inputs.clear();
        copy.reset();
        scope.reset();
        executor.reset();
        const auto t4 = Clock::now();
        setup += Seconds(t0, t1);
        clone += Seconds(t1, t2);
        forward += Seconds(t2, t3);
        teardown += Seconds(t3, t4);
    }
    // The sums are divided by the number of iterations: 0.05 s gathered over 1000 iterations shows
    // as 50 microseconds.
    state.counters["executor_scope"] =
        benchmark::Counter(setup, benchmark::Counter::kAvgIterations);
    state.counters["clone"] = benchmark::Counter(clone, benchmark::Counter::kAvgIterations);
    state.counters["forward"] = benchmark::Counter(forward, benchmark::Counter::kAvgIterations);
    state.counters["teardown"] = benchmark::Counter(teardown, benchmark::Counter::kAvgIterations);
}

// The run function itself, and the heap in use after 10,000 sentences.
void BM_RunFunctionHeap(benchmark::State& state) {
    Module* module = Loaded(256);
    const std::vector<float> rows = Rows(8, 256);
    // One call runs before the first reading, so memory that is allocated once and kept, by the
    // model or by a first run, does not count as growth.
    RunTransfBreakModel(*module, rows.data(), 8, 256);
    const size_t before = mallinfo2().uordblks;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            benchmark::DoNotOptimize(RunTransfBreakModel(*module, rows.data(), 8, 256));
        }
    }
    // Both readings become double before the subtraction, because the unsigned difference would
    // wrap if the heap had shrunk. A result of 160000 would mean 16 bytes kept per sentence.
    state.counters["heap_growth_bytes"] =
        static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
}

// Executor, clone and inputs are shared by all passes. There is no pass before the loop, so the
// one-off cost of the first forward is spread over the iterations.
void BM_RepeatedForward(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    // Declared before the clone, so that the clone is destroyed while the scope is still open.
    ExecutorScope scope(executor);
    std::unique_ptr<Module> copy(Module::clone(Loaded(width), false));
    const std::vector<float> rows = Rows(n, width);
    const std::vector<VARP> inputs = SentenceInputs(rows, n, width);
    for (auto _ : state) {
        std::vector<VARP> outputs = copy->onForward(inputs);
        benchmark::DoNotOptimize(outputs[0]->readInternal());
    }
}

// The same arithmetic: per layer one MatMul execution with the bias as third input.
void BM_BareMatMulLayers(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    info.threadCount = 1;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::Backend> backend(runtime.onCreate());
    // Holds the bytes that op points into, and is shared by the executions of all four layers; it
    // has to stay alive while op is in use.
    flatbuffers::FlatBufferBuilder builder;
    Tarn::OpT opT;
    opT.type = Tarn::OpType_MatMul;
    opT.param.Set(Tarn::MatMulParamT());
    builder.Finish(Tarn::Op::Pack(builder, &opT));
    const auto* op = flatbuffers::GetRoot<Tarn::Op>(builder.GetBufferPointer());
    const std::vector<float> rows = Rows(n, width);
    // Owns the tensors, while the other lists hold raw pointers. Growing this vector moves the
    // owning pointers and not the tensors, so addresses handed out earlier stay valid.
    std::vector<std::unique_ptr<Tarn::Tensor>> tensors;
    std::vector<std::unique_ptr<Tarn::Execution>> executions;
    std::vector<std::vector<Tarn::Tensor*>> inputs, outputs;
    // Makes a tensor filled with 0.01. The weights are plain tensors that are not marked CONSTANT,
    // unlike the constant B in tarn_matmul_bench.cpp.
    auto host = [&](std::vector<int> shape) {
        tensors.emplace_back(Tarn::Tensor::create<float>(shape, nullptr, Tarn::Tensor::CAFFE));
        std::fill(tensors.back()->host<float>(),
                  tensors.back()->host<float>() + tensors.back()->elementSize(), 0.01f);
        return tensors.back().get();
    };
    Tarn::Tensor* x = host({n, width});
    std::copy(rows.begin(), rows.end(), x->host<float>());
    for (int layer = 0; layer < kLayers; ++layer) {
        Tarn::Tensor* w = host({width, width});
        Tarn::Tensor* b = host({width});
        Tarn::Tensor* y = host({n, width});
        inputs.push_back({x, w, b});
        outputs.push_back({y});
        executions.emplace_back(Tarn::CPUBackend::getCreator(Tarn::OpType_MatMul)
                                    ->onCreate(inputs.back(), outputs.back(), op, backend.get()));
        executions.back()->onResize(inputs.back(), outputs.back());
        // The output of this layer is the input of the next. After the loop x is the last output,
        // the one that is read in the timed part.
        x = y;
    }
    for (auto _ : state) {
        backend->onExecuteBegin();
        // The layers must run in this order, since each reads what the one before it wrote.
        for (int layer = 0; layer < kLayers; ++layer) {
            executions[layer]->onExecute(inputs[layer], outputs[layer]);
        }
        backend->onExecuteEnd();
        benchmark::DoNotOptimize(x->host<float>());
    }
}

// The transformer-shaped break model (tarn_model.py --transformer 256 1024 4 7).
constexpr int kModelWidth = 256, kModelHidden = 1024, kModelClasses = 4;

// Loads the model once and keeps ownership in the static pointer, as Loaded does for the stack
// models.
Module* LoadedTransformer() {
    static std::unique_ptr<Module> module;
    if (module == nullptr) {
        const std::string path = std::string(KELPIE_BINARY_DIR) + "/bench/tarn/transformer.tarn";
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        Module::Config config;
        config.prepareWeights = true;
        module.reset(Module::load(kInputs, kOutputs, bytes.data(), bytes.size(), &config));
    }
    return module.get();
}

// Per sentence: clone, the first forward pass less a second one (shape inference, lowering and
// memory planning: "resize"), and the second forward pass alone ("run"); counters are mean
// seconds per sentence.
void BM_TransformerSentence(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Module* module = LoadedTransformer();
    const std::vector<float> rows = Rows(n, kModelWidth);
    double clone = 0, resize = 0, run = 0;
    for (auto _ : state) {
        // The executor and scope are made before t0, so they appear in the benchmark's own time
        // but in none of the three counters.
        auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
        ExecutorScope scope(executor);
        const auto t0 = Clock::now();
        std::unique_ptr<Module> copy(Module::clone(module, false));
        const auto t1 = Clock::now();
        // Making the inputs lies between t1 and t2, so it ends up in the resize counter.
        const std::vector<VARP> inputs = SentenceInputs(rows, n, kModelWidth);
        std::vector<VARP> outputs = copy->onForward(inputs);
        benchmark::DoNotOptimize(outputs[0]->readInternal());
        const auto t2 = Clock::now();
        // The second pass takes the same variables, and so the same shapes. The outputs of the
        // first pass live until this assignment, and releasing them is counted in the run.
        outputs = copy->onForward(inputs);
        benchmark::DoNotOptimize(outputs[0]->readInternal());
        const auto t3 = Clock::now();
        clone += Seconds(t0, t1);
        // If the first pass takes 3 ms and the second 2 ms, this adds 1 ms to resize and 2 ms to
        // run. Timing noise can make the difference of a single iteration negative.
        resize += Seconds(t1, t2) - Seconds(t2, t3);
        run += Seconds(t2, t3);
    }
    state.counters["clone"] = benchmark::Counter(clone, benchmark::Counter::kAvgIterations);
    state.counters["resize"] = benchmark::Counter(resize, benchmark::Counter::kAvgIterations);
    state.counters["run"] = benchmark::Counter(run, benchmark::Counter::kAvgIterations);
}

// The run function on the same model: what a sentence costs the front end.
void BM_TransformerRunFunction(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Module* module = LoadedTransformer();
    const std::vector<float> rows = Rows(n, kModelWidth);
    for (auto _ : state) {
        // Unlike the benchmark above, this times the complete call and does not split it into
        // phases.
        benchmark::DoNotOptimize(RunTransfBreakModel(*module, rows.data(), n, kModelWidth));
    }
}

// Its six matrix products alone, as MatMul executions over the packed kernels: the QKV
// projection (with bias), Q K^T, attention times V, the feed-forward pair (with biases) and the
// dense output (with bias).
void BM_TransformerBareMatMuls(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int w = kModelWidth, h = kModelHidden;
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    info.threadCount = 1;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::Backend> backend(runtime.onCreate());
    // Keeps a copy of the bytes of each op, because the builder in matmulOp ends with the call.
    // When the outer vector grows, the inner vectors are moved with their storage, so the returned
    // op pointers stay valid.
    std::vector<std::vector<uint8_t>> opBytes;
    auto matmulOp = [&](bool transposeB) {
        flatbuffers::FlatBufferBuilder builder;
        Tarn::OpT opT;
        opT.type = Tarn::OpType_MatMul;
        Tarn::MatMulParamT param;
        param.transposeB = transposeB;
        opT.param.Set(param);
        builder.Finish(Tarn::Op::Pack(builder, &opT));
        opBytes.emplace_back(builder.GetBufferPointer(),
                             builder.GetBufferPointer() + builder.GetSize());
        return flatbuffers::GetRoot<Tarn::Op>(opBytes.back().data());
    };
    std::vector<std::unique_ptr<Tarn::Tensor>> tensors;
    auto host = [&](std::vector<int> shape) {
        tensors.emplace_back(Tarn::Tensor::create<float>(shape, nullptr, Tarn::Tensor::CAFFE));
        std::fill(tensors.back()->host<float>(),
                  tensors.back()->host<float>() + tensors.back()->elementSize(), 0.01f);
        return tensors.back().get();
    };
    // Keeps an execution together with the tensor lists it is run on. The tensors belong to the
    // vector above.
    struct Product {
        std::vector<Tarn::Tensor*> inputs, outputs;
        std::unique_ptr<Tarn::Execution> execution;
    };
    std::vector<Product> products;
    // Creates and resizes the execution at once, so the tensors passed in must already have their
    // final shapes. Moving p into the list leaves the execution object at its address.
    auto add = [&](std::vector<Tarn::Tensor*> in, Tarn::Tensor* out, bool transposeB) {
        Product p;
        p.inputs = std::move(in);
        p.outputs = {out};
        p.execution.reset(Tarn::CPUBackend::getCreator(Tarn::OpType_MatMul)
                              ->onCreate(p.inputs, p.outputs, matmulOp(transposeB), backend.get()));
        p.execution->onResize(p.inputs, p.outputs);
        products.push_back(std::move(p));
    };
    Tarn::Tensor* x = host({n, w});
    Tarn::Tensor* q = host({n, w});
    Tarn::Tensor* attention = host({n, n});
    Tarn::Tensor* inner = host({n, h});
    // The QKV product is {n, 256} by {256, 768}. Its result is not passed on: the products below
    // get their own filled tensors, so only the shapes follow the model, not the values.
    add({x, host({w, 3 * w}), host({3 * w})}, host({n, 3 * w}), false);
    // Both operands are {n, 256}; transposing the second gives the {n, n} scores.
    add({q, host({n, w})}, host({n, n}), true);
    add({attention, host({n, w})}, host({n, w}), false);
    // inner is written here and read by the next product, the one link between products, so these
    // two have to keep their order.
    add({x, host({w, h}), host({h})}, inner, false);
    add({inner, host({h, w}), host({w})}, host({n, w}), false);
    // For n = 8 the six products come to 1572864 + 2 * 16384 + 2 * 2097152 + 8192 = 5808128
    // multiply-adds, most of them in the feed-forward pair.
    add({x, host({w, kModelClasses}), host({kModelClasses})}, host({n, kModelClasses}), false);
    for (auto _ : state) {
        backend->onExecuteBegin();
        for (Product& p : products) p.execution->onExecute(p.inputs, p.outputs);
        backend->onExecuteEnd();
        benchmark::DoNotOptimize(x->host<float>());
    }
}

BENCHMARK(BM_TransformerSentence)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(BM_TransformerRunFunction)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(BM_TransformerBareMatMuls)->Arg(8)->Arg(32)->Arg(128);

// Gives six pairs of width and row count. The widths must be ones that Loaded has a slot and a
// model file for.
void Shapes(benchmark::internal::Benchmark* b) {
    for (int width : {256, 512}) {
        for (int n : {8, 32, 128}) b->Args({width, n});
    }
}

BENCHMARK(BM_Sentence)->Apply(Shapes);
BENCHMARK(BM_RepeatedForward)->Apply(Shapes);
BENCHMARK(BM_BareMatMulLayers)->Apply(Shapes);
// A single iteration already makes 10000 calls; more would add their growth to the same counter.
BENCHMARK(BM_RunFunctionHeap)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
