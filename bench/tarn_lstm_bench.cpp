// An LSTM layer through its lowering (the unrolled commands on the CPU executions), split into
// the resize (lowering, raster step, executions and their onResize) and the run, beside a plain
// float loop of the same cell; and the GRU sequence execution at the same sizes. Arguments:
// batch, directions. T = 32, I = H = 256.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;

constexpr int kSteps = 32, kInput = 256, kHidden = 256;

// Fills a float tensor in the plain CAFFE layout with values between -0.1 and 0.1. The caller's
// generator advances with each call, so the order of the calls decides which values a tensor gets.
std::unique_ptr<Tensor> RandomTensor(const std::vector<int>& shape, std::mt19937& rng) {
    std::unique_ptr<Tensor> tensor(Tensor::create<float>(shape, nullptr, Tensor::CAFFE));
    std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
    int64_t n = 1;
    for (int d : shape) n *= d;
    for (int64_t i = 0; i < n; ++i) tensor->host<float>()[i] = uniform(rng);
    return tensor;
}

// The runtime is declared before the backend it creates, so it is built first and destroyed last.
// Swapping the two members would break the initializer of backend.
struct Cpu {
    Cpu() : runtime(Info()), backend(runtime.onCreate()) {}
    static Backend::Info Info() {
        // Info() is evaluated as the argument of the runtime's constructor, so the engine is
        // registered before the runtime exists.
        ensureEngineRegistered();
        Backend::Info info;
        info.threadCount = 1;
        return info;
    }
    CPURuntime runtime;
    std::shared_ptr<Backend> backend;
};

// Owns the inputs of one layer and its packed op. The weights hold one block per direction with
// the rows of the four gates stacked, so w is {D, 1024, 256}. Prepared borrows raw pointers to
// these tensors, and the layer has to outlive it.
struct LstmLayer {
    LstmLayer(int batch, int directions) : B(batch), D(directions) {
        std::mt19937 rng(7);
        x = RandomTensor({kSteps, B, kInput}, rng);
        w = RandomTensor({D, 4 * kHidden, kInput}, rng);
        r = RandomTensor({D, 4 * kHidden, kHidden}, rng);
        bias = RandomTensor({D, 4 * kHidden}, rng);
        LSTMParamT param;
        op = std::make_unique<tarn_test::PackedOp>(tarn_test::MakeOp(OpType_LSTM, param));
    }
    int B, D;
    std::unique_ptr<Tensor> x, w, r, bias;
    std::unique_ptr<tarn_test::PackedOp> op;
};

// One resize of the layer: lowering, the raster step, executions with memory and onResize.
struct Prepared {
    Prepared(LstmLayer& layer, Backend* backend) : mBackend(backend), context(nullptr, true) {
        output.reset(new Tensor(4, Tensor::CAFFE));
        // The shape is set by hand as steps, directions, batch, hidden; the plain loop below
        // stores its results in the same order.
        TensorUtils::setShape(output.get(), {kSteps, layer.D, layer.B, kHidden});
        output->buffer().type = halide_type_of<float>();
        output->describe()->usage = Tensor::InsideDescribe::OUTPUT;
        std::vector<Tensor*> inputs = {layer.x.get(), layer.w.get(), layer.r.get(),
                                       layer.bias.get()};
        // The lowering writes to raw, and makeRaster turns that into the commands that are kept
        // and run. raw ends with the constructor.
        CommandBuffer raw;
        GeometryComputer::search(OpType_LSTM)
            ->compute(layer.op->get(), inputs, {output.get()}, context, raw);
        GeometryComputerUtils::makeRaster(raw, commands, context);
        for (const Command& command : commands.commands) {
            for (Tensor* out : command.outputs) {
                // An output that already has memory is passed over, so a tensor written by several
                // commands is acquired once and released once.
                if (out->host<void>() != nullptr) continue;
                backend->onAcquireBuffer(out, Backend::STATIC);
                acquired.push_back(out);
            }
            // One execution is added per command, in command order, and run() relies on equal
            // indices in the two lists. The outputs have their memory by now, so onCreate and
            // onResize can see real addresses.
            executions.emplace_back(backend->onCreate(command.inputs, command.outputs, command.op));
            executions.back()->onResize(command.inputs, command.outputs);
        }
    }
    // The executions go first, while the buffers they were resized on still exist. The tensors
    // themselves are destroyed after this body, with the members, so the pointers in acquired are
    // still valid here.
    ~Prepared() {
        executions.clear();
        for (Tensor* tensor : acquired) mBackend->onReleaseBuffer(tensor, Backend::STATIC);
    }
    void run() {
        mBackend->onExecuteBegin();
        for (size_t i = 0; i < executions.size(); ++i) {
            executions[i]->onExecute(commands.commands[i].inputs, commands.commands[i].outputs);
        }
        mBackend->onExecuteEnd();
    }

    // Borrowed from the caller; it must outlive this object because the destructor gives the
    // buffers back to it.
    Backend* mBackend;
    GeometryComputer::Context context;
    std::unique_ptr<Tensor> output;
    CommandBuffer commands;
    std::vector<std::unique_ptr<Execution>> executions;
    std::vector<Tensor*> acquired;
};

// Prepared is both built and destroyed inside the loop, so the time includes releasing the
// executions and buffers. The command count is copied out because the object is gone after each
// pass.
void BM_LstmLoweredResize(benchmark::State& state) {
    Cpu cpu;
    LstmLayer layer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    size_t commands = 0;
    for (auto _ : state) {
        Prepared prepared(layer, cpu.backend.get());
        commands = prepared.commands.commands.size();
    }
    state.counters["commands"] = static_cast<double>(commands);
}

void BM_LstmLoweredRun(benchmark::State& state) {
    Cpu cpu;
    LstmLayer layer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Lowering and resizing happen once here, outside the timed loop, so the loop measures
    // execution alone.
    Prepared prepared(layer, cpu.backend.get());
    for (auto _ : state) {
        prepared.run();
        benchmark::DoNotOptimize(prepared.output.get());
    }
}

float Sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// The same cell as plain float loops, one batch entry and one gate row at a time.
void BM_LstmPlainLoop(benchmark::State& state) {
    LstmLayer layer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int B = layer.B, D = layer.D, H = kHidden, I = kInput;
    // y is laid out as step, direction, batch, hidden. For batch 16 and two directions it holds 32
    // * 2 * 16 * 256 = 262144 floats.
    std::vector<float> y(static_cast<size_t>(kSteps) * D * B * H), gates(4 * H), h(H), c(H);
    for (auto _ : state) {
        for (int d = 0; d < D; ++d) {
            const float* w = layer.w->host<float>() + static_cast<size_t>(d) * 4 * H * I;
            const float* r = layer.r->host<float>() + static_cast<size_t>(d) * 4 * H * H;
            const float* bias = layer.bias->host<float>() + d * 4 * H;
            for (int b = 0; b < B; ++b) {
                // The hidden and cell states start from zero for each batch entry and each
                // direction.
                std::fill(h.begin(), h.end(), 0.0f);
                std::fill(c.begin(), c.end(), 0.0f);
                for (int s = 0; s < kSteps; ++s) {
                    // The second direction walks backwards: s = 0 reads step 31 and s = 31 reads
                    // step 0. Its result is stored under the same t, so both directions line up in
                    // y.
                    const int t = d == 0 ? s : kSteps - 1 - s;
                    const float* x = layer.x->host<float>() + (static_cast<size_t>(t) * B + b) * I;
                    // All 1024 gate sums are formed from the previous step's h before the next
                    // loop overwrites it. Merging the two loops would mix old and new state.
                    for (int row = 0; row < 4 * H; ++row) {
                        float sum = bias[row];
                        for (int i = 0; i < I; ++i) sum += w[row * I + i] * x[i];
                        for (int j = 0; j < H; ++j) sum += r[row * H + j] * h[j];
                        gates[row] = sum;
                    }
                    for (int k = 0; k < H; ++k) {
                        // The stacked rows are, in order, input gate (0 to 255), output gate (256
                        // to 511), forget gate (512 to 767) and cell candidate (768 to 1023).
                        const float ig = Sigmoid(gates[k]), og = Sigmoid(gates[H + k]);
                        const float fg = Sigmoid(gates[2 * H + k]), g = std::tanh(gates[3 * H + k]);
                        // The cell state must be updated first, since the new h is taken from the
                        // new c.
                        c[k] = fg * c[k] + ig * g;
                        h[k] = og * std::tanh(c[k]);
                        y[((static_cast<size_t>(t) * D + d) * B + b) * H + k] = h[k];
                    }
                }
            }
        }
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_GruSequence(benchmark::State& state) {
    Cpu cpu;
    const int B = static_cast<int>(state.range(0)), D = static_cast<int>(state.range(1));
    const int N = kHidden, I = kInput;
    std::mt19937 rng(9);
    std::vector<std::unique_ptr<Tensor>> owned;
    // Here the batch comes first, {B, steps, input}, whereas the LSTM input above starts with the
    // steps.
    owned.push_back(RandomTensor({B, kSteps, I}, rng));
    // Each direction adds five tensors in this order, so the execution gets 6 inputs for one
    // direction and 11 for two. The I + N = 512 rows of the weights cover the input and the state
    // together.
    for (int d = 0; d < D; ++d) {
        owned.push_back(RandomTensor({I + N, 2 * N}, rng));
        owned.push_back(RandomTensor({2 * N}, rng));
        owned.push_back(RandomTensor({I + N, N}, rng));
        owned.push_back(RandomTensor({N}, rng));
        owned.push_back(RandomTensor({3 * N}, rng));
    }
    std::vector<Tensor*> inputs;
    for (auto& t : owned) inputs.push_back(t.get());
    std::unique_ptr<Tensor> out0(Tensor::create<float>({B, D, kSteps, N}, nullptr, Tensor::CAFFE));
    std::unique_ptr<Tensor> out1(Tensor::create<float>({B, kSteps, N}, nullptr, Tensor::CAFFE));
    std::vector<Tensor*> outputs = {out0.get()};
    // The second output is passed only for two directions, in step with isBidirectionalRNN below.
    if (D > 1) outputs.push_back(out1.get());
    RNNSequenceGRUParamT param;
    param.numUnits = N;
    param.isBidirectionalRNN = D > 1;
    param.keepAllOutputs = true;
    tarn_test::PackedOp op(tarn_test::MakeOp(OpType_RNNSequenceGRU, param));
    std::unique_ptr<Execution> execution(cpu.backend->onCreate(inputs, outputs, op.get()));
    execution->onResize(inputs, outputs);
    // The execution prints the weight shapes at every run; keep them out of the report.
    std::fflush(stdout);
    // Keeps a second descriptor for the real standard output, so that it can be put back after
    // descriptor 1 has been pointed at /dev/null.
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (auto _ : state) execution->onExecute(inputs, outputs);
    // Text may still sit in the stdio buffer; flushing before the descriptor is restored sends it
    // to /dev/null instead of into the report. Formatting that text during the loop remains part
    // of the measured time.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    benchmark::DoNotOptimize(out0.get());
}

// Registers the four pairs (1, 1), (1, 2), (16, 1) and (16, 2), which the benchmarks read as
// range(0) for the batch and range(1) for the directions.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int batch : {1, 16}) {
        for (int directions : {1, 2}) b->Args({batch, directions});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LstmLoweredResize)->Apply(Sizes);
BENCHMARK(BM_LstmLoweredRun)->Apply(Sizes);
BENCHMARK(BM_LstmPlainLoop)->Apply(Sizes);
BENCHMARK(BM_GruSequence)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
