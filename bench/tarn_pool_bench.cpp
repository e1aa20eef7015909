// Max and average pooling 3x3 stride 2 (pad 1) and bilinear and cubic resizing by 2 (half-pixel
// offsets) of a 1 x 64 x 56 x 56 channel-packed input, through the CPU executions, each beside a
// plain loop of the same computation in this program (same flags). One thread; throughput is
// counted in bytes of input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace {

using Tarn::Tensor;

// Times pooling and resizing twice over: once through an execution that the shared CPU backend
// creates, once through PlainPool or PlainResize. RunExecution turns an op description into
// flatbuffer bytes, lets the backend build and resize the execution, and times onExecute alone.
// RunPlain times a loop on tensors from the same generator and seeds, so both sides read identical
// input. The plain loops index the packed layout directly and rely on the size constants here, so
// a change of kernel, stride, scale or size must be made in the op builders and in the loops.
constexpr int kChannels = 64, kSize = 56, kPooled = 28, kResized = 112;

struct Engine {
    Engine() {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = 1;
        runtime = std::make_unique<Tarn::CPURuntime>(info);
        backend.reset(static_cast<Tarn::CPUBackend*>(runtime->onCreate()));
    }
    // Members are destroyed in reverse order, so the backend goes before the runtime that created
    // it; keep this order.
    std::unique_ptr<Tarn::CPURuntime> runtime;
    std::unique_ptr<Tarn::CPUBackend> backend;
};

// Built on the first call, which RunExecution makes before its timed loop; later benchmarks reuse
// the same backend.
Engine& SharedEngine() {
    static Engine engine;
    return engine;
}

// Fills the tensor with seeded values in [-1, 1), so equal seeds and sizes give equal data.
// Outputs are filled too, which writes their memory before timing starts.
std::unique_ptr<Tensor> Packed(int size, unsigned seed) {
    std::unique_ptr<Tensor> t(
        Tensor::create<float>({1, kChannels, size, size}, nullptr, Tensor::CAFFE_C4));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < t->elementSize(); ++i) t->host<float>()[i] = dist(rng);
    return t;
}

// The op's bytes, kept for the execution's life.
struct BuiltOp {
    explicit BuiltOp(const Tarn::OpT& op) {
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(Tarn::Op::Pack(builder, &op));
        bytes.assign(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    }
    // Points into bytes, so the result is valid only while this object lives and bytes is
    // unchanged.
    const Tarn::Op* get() const { return flatbuffers::GetRoot<Tarn::Op>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

// With size 56, pad 1, kernel 3 and stride 2 the output side is (56 + 2 - 3) / 2 + 1 = 28,
// rounding the division down, which is kPooled.
Tarn::OpT PoolOp(bool average) {
    Tarn::PoolParamT p;
    p.kernelX = p.kernelY = 3;
    p.strideX = p.strideY = 2;
    p.padX = p.padY = 1;
    p.type = average ? Tarn::PoolType_AvePool : Tarn::PoolType_MaxPool;
    Tarn::OpT op;
    op.type = Tarn::OpType_Pooling;
    op.param.Set(std::move(p));
    return op;
}

Tarn::OpT InterpOp(int mode) {
    Tarn::InterpParamT p;
    p.resizeType = mode;
    p.widthScale = p.heightScale = 0.5f;
    // Half-pixel mapping for a doubling: (x + 0.5) * 0.5 - 0.5 = 0.5 * x - 0.25. Output 0 reads
    // position -0.25 and output 111 reads 55.25, so both edges need clamping.
    p.widthOffset = p.heightOffset = -0.25f;
    Tarn::OpT op;
    op.type = Tarn::OpType_Interp;
    op.param.Set(std::move(p));
    return op;
}

void RunExecution(benchmark::State& state, const Tarn::OpT& description, int outSize) {
    auto in = Packed(kSize, 1), out = Packed(outSize, 2);
    // Declared before the execution so that it is destroyed after it; the execution may keep
    // pointers into the op.
    const BuiltOp op(description);
    std::vector<Tensor*> inputs = {in.get()}, outputs = {out.get()};
    Tarn::CPUBackend* backend = SharedEngine().backend.get();
    std::unique_ptr<Tarn::Execution> execution(backend->onCreate(inputs, outputs, op.get()));
    if (execution == nullptr || execution->onResize(inputs, outputs) != Tarn::ERROR_NONE) {
        state.SkipWithError("no execution");
        return;
    }
    for (auto _ : state) {
        execution->onExecute(inputs, outputs);
        benchmark::DoNotOptimize(out->host<float>());
        benchmark::ClobberMemory();
    }
    // Input is 64 * 56 * 56 floats, 802816 bytes per iteration, for pooling and resizing alike, so
    // the rates compare across output sizes.
    state.SetBytesProcessed(int64_t(state.iterations()) * in->size());
}

// ---- the plain loops ----------------------------------------------------------------------------

void PlainPool(const float* in, float* out, bool average) {
    const int quads = kChannels / 4;
    for (int q = 0; q < quads; ++q) {
        // Four channels are interleaved per pixel, so a group of four takes kSize * kSize * 4
        // floats and channel k of a pixel sits at offset k.
        const float* plane = in + q * kSize * kSize * 4;
        for (int y = 0; y < kPooled; ++y)
            for (int x = 0; x < kPooled; ++x)
                for (int k = 0; k < 4; ++k) {
                    float m = -FLT_MAX, sum = 0.0f;
                    for (int ky = 0; ky < 3; ++ky)
                        for (int kx = 0; kx < 3; ++kx) {
                            // The pad shifts the window back by one: output 0 covers -1 to 1 and
                            // output 27 covers 53 to 55. Only the top and left edges lose samples
                            // here.
                            const int iy = y * 2 - 1 + ky, ix = x * 2 - 1 + kx;
                            if (iy < 0 || iy >= kSize || ix < 0 || ix >= kSize) continue;
                            const float v = plane[(iy * kSize + ix) * 4 + k];
                            m = std::max(m, v);
                            sum += v;
                        }
                    // The average divides by 9 even where samples were skipped, so padding counts
                    // as zeros: a corner window sums 4 values and still divides by 9.
                    out[((q * kPooled + y) * kPooled + x) * 4 + k] = average ? sum / 9.0f : m;
                }
    }
}

// Callers pass floored values, so the cast is exact; -2 becomes 0 and 57 becomes 55, which repeats
// the edge pixel.
int ClampIndex(float v) { return std::min(std::max(int(v), 0), kSize - 1); }

// Cubic convolution kernel with a = -0.75. Both pieces reach 0 at distance 1, and the outer one
// returns to 0 at 2. Nothing cuts it off beyond 2, so callers must keep the distance within 2.
float CubicWeight(float d) {
    d = std::fabs(d);
    if (d <= 1.0f) return ((1.25f * d - 2.25f) * d) * d + 1.0f;
    return ((-0.75f * d + 3.75f) * d - 6.0f) * d + 3.0f;
}

void PlainResize(const float* in, float* out, bool cubic) {
    const int quads = kChannels / 4;
    for (int q = 0; q < quads; ++q) {
        const float* plane = in + q * kSize * kSize * 4;
        for (int y = 0; y < kResized; ++y) {
            // For y = 0, sy is -0.25, by is -1 and fy is 0.75; for y = 1, sy is 0.25, by is 0 and
            // fy is 0.25. Floor, not truncation, keeps the fraction non-negative.
            const float sy = std::fma(0.5f, float(y), -0.25f), by = std::floor(sy), fy = sy - by;
            for (int x = 0; x < kResized; ++x) {
                const float sx = std::fma(0.5f, float(x), -0.25f), bx = std::floor(sx),
                            fx = sx - bx;
                float* o = out + ((q * kResized + y) * kResized + x) * 4;
                if (cubic) {
                    int rows[4], columns[4];
                    float wy[4], wx[4];
                    for (int t = 0; t < 4; ++t) {
                        rows[t] = ClampIndex(by + t - 1);
                        columns[t] = ClampIndex(bx + t - 1);
                        // Taps lie at -1, 0, 1 and 2 from the base. For fy = 0.75 the distances
                        // are 1.75, 0.75, 0.25 and 1.25, and the weights, about -0.035, 0.262,
                        // 0.879 and -0.105, sum to 1.
                        wy[t] = CubicWeight(t - 1 - fy);
                        wx[t] = CubicWeight(t - 1 - fx);
                    }
                    for (int k = 0; k < 4; ++k) {
                        float v = 0.0f;
                        for (int i = 0; i < 4; ++i)
                            for (int j = 0; j < 4; ++j)
                                v += wy[i] * wx[j] * plane[(rows[i] * kSize + columns[j]) * 4 + k];
                        o[k] = v;
                    }
                } else {
                    // At the first row by is -1, so r0 and r1 both clamp to 0 and the blend
                    // returns row 0 unchanged.
                    const int r0 = ClampIndex(by), r1 = ClampIndex(by + 1);
                    const int c0 = ClampIndex(bx), c1 = ClampIndex(bx + 1);
                    for (int k = 0; k < 4; ++k) {
                        const float top = (1 - fx) * plane[(r0 * kSize + c0) * 4 + k] +
                                          fx * plane[(r0 * kSize + c1) * 4 + k];
                        const float bottom = (1 - fx) * plane[(r1 * kSize + c0) * 4 + k] +
                                             fx * plane[(r1 * kSize + c1) * 4 + k];
                        o[k] = (1 - fy) * top + fy * bottom;
                    }
                }
            }
        }
    }
}

void BM_MaxPool3x3s2(benchmark::State& state) { RunExecution(state, PoolOp(false), kPooled); }
void BM_AvgPool3x3s2(benchmark::State& state) { RunExecution(state, PoolOp(true), kPooled); }
void BM_BilinearX2(benchmark::State& state) { RunExecution(state, InterpOp(2), kResized); }
void BM_CubicX2(benchmark::State& state) { RunExecution(state, InterpOp(3), kResized); }

// The loop writes a fixed number of floats, so outSize must match it: kPooled for PlainPool,
// kResized for PlainResize.
template <typename Loop>
void RunPlain(benchmark::State& state, int outSize, Loop loop) {
    auto in = Packed(kSize, 1), out = Packed(outSize, 2);
    for (auto _ : state) {
        loop(in->host<float>(), out->host<float>());
        benchmark::DoNotOptimize(out->host<float>());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in->size());
}

void BM_PlainMaxPool3x3s2(benchmark::State& state) {
    RunPlain(state, kPooled, [](const float* i, float* o) { PlainPool(i, o, false); });
}
void BM_PlainAvgPool3x3s2(benchmark::State& state) {
    RunPlain(state, kPooled, [](const float* i, float* o) { PlainPool(i, o, true); });
}
void BM_PlainBilinearX2(benchmark::State& state) {
    RunPlain(state, kResized, [](const float* i, float* o) { PlainResize(i, o, false); });
}
void BM_PlainCubicX2(benchmark::State& state) {
    RunPlain(state, kResized, [](const float* i, float* o) { PlainResize(i, o, true); });
}

BENCHMARK(BM_MaxPool3x3s2);
BENCHMARK(BM_PlainMaxPool3x3s2);
BENCHMARK(BM_AvgPool3x3s2);
BENCHMARK(BM_PlainAvgPool3x3s2);
BENCHMARK(BM_BilinearX2);
BENCHMARK(BM_PlainBilinearX2);
BENCHMARK(BM_CubicX2);
BENCHMARK(BM_PlainCubicX2);

}  // namespace

BENCHMARK_MAIN();
