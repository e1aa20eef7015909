// The network runtime's matrix products: float16 codes, float8 codes, the float product and a
// plain float triple loop on the same shapes, each as a fraction of one core's AVX2 FMA peak,
// which this program measures first. Also the throughput of the two activation coders.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_kernels.h"

namespace {

using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloat8RuntimeMatrix;
using kavu::vyrFloatRuntimeMatrix;

// CPU time of this thread, the clock the benchmark library's rates use too.
double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // CPU time stands still while the thread sleeps or is preempted, so a difference of two
    // readings counts only work done on this thread.
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Flop/s of one core running independent fused multiply-add chains: 12 chains hide the latency.
double MeasurePeak() {
    std::vector<double> rates;
    // Seven runs are timed and the median is returned: after the sort, index 7 / 2 = 3 is the
    // middle one, so a few disturbed runs at either end do not move the result.
    for (int run = 0; run < 7; ++run) {
        // Twelve named accumulators, so that all of them stay in registers.
        __m256 a0 = _mm256_set1_ps(0.0f), a1 = _mm256_set1_ps(0.1f), a2 = _mm256_set1_ps(0.2f);
        __m256 a3 = _mm256_set1_ps(0.3f), a4 = _mm256_set1_ps(0.4f), a5 = _mm256_set1_ps(0.5f);
        __m256 a6 = _mm256_set1_ps(0.6f), a7 = _mm256_set1_ps(0.7f), a8 = _mm256_set1_ps(0.8f);
        __m256 a9 = _mm256_set1_ps(0.9f), a10 = _mm256_set1_ps(1.0f), a11 = _mm256_set1_ps(1.1f);
        // Each chain computes a = a * m + b, which drifts towards b / (1 - m), about 0.1. The
        // values therefore stay between 0 and 1.1 for all steps and never overflow or decay into
        // denormals, which could slow the arithmetic.
        const __m256 m = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
        const long steps = 20'000'000;
        const double start = ThreadSeconds();
        for (long s = 0; s < steps; ++s) {
            a0 = _mm256_fmadd_ps(a0, m, b);
            a1 = _mm256_fmadd_ps(a1, m, b);
            a2 = _mm256_fmadd_ps(a2, m, b);
            a3 = _mm256_fmadd_ps(a3, m, b);
            a4 = _mm256_fmadd_ps(a4, m, b);
            a5 = _mm256_fmadd_ps(a5, m, b);
            a6 = _mm256_fmadd_ps(a6, m, b);
            a7 = _mm256_fmadd_ps(a7, m, b);
            a8 = _mm256_fmadd_ps(a8, m, b);
            a9 = _mm256_fmadd_ps(a9, m, b);
            a10 = _mm256_fmadd_ps(a10, m, b);
            a11 = _mm256_fmadd_ps(a11, m, b);
        }
        const double seconds = ThreadSeconds() - start;
        // All twelve accumulators are folded into one value that DoNotOptimize marks as used.
        // Without that the compiler could drop any chain whose result is not read, and the rate
        // would be too high. The clock has already been read, so these additions are not counted.
        __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)),
                                   _mm256_add_ps(_mm256_add_ps(a4, a5), _mm256_add_ps(a6, a7)));
        sum = _mm256_add_ps(sum, _mm256_add_ps(_mm256_add_ps(a8, a9), _mm256_add_ps(a10, a11)));
        benchmark::DoNotOptimize(sum);
        // One step is 12 chains of 8 floats with 2 operations each, 192 flops. 20 million steps
        // make 3.84e9 flops, so a run of 0.04 s would give 96 GFLOP/s.
        rates.push_back(double(steps) * 12 * 8 * 2 / seconds);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// In flop/s. main must store the measured value before any benchmark runs, because SetRates
// divides by it; with the initial 1.0, of_peak would be a raw flop rate.
double g_peak = 1.0;

// The generator is seeded on each call, so the same shape and seed give the same matrix and the
// product kinds are compared on equal data.
vyrFloatRuntimeMatrix Random(size_t rows, size_t cols, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    vyrFloatRuntimeMatrix m(rows, cols);
    for (size_t c = 0; c < cols; ++c)
        for (size_t r = 0; r < rows; ++r) m.At(r, c) = dist(rng);
    return m;
}

// Each of the n * t outputs takes k multiplications and k additions. For K=256, N=128, T=8 that is
// 524,288 flops per iteration; at 10 microseconds each it shows as 52.4 GFLOPS, and as 0.55 of a
// 96 GFLOP/s peak.
void SetRates(benchmark::State& state, size_t k, size_t n, size_t t) {
    const double flops = 2.0 * k * n * t;
    state.counters["GFLOPS"] =
        benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    // The flops of one iteration are divided by the peak first; the library then multiplies by the
    // iterations and divides by the time, which leaves a plain fraction.
    state.counters["of_peak"] =
        benchmark::Counter(flops / g_peak, benchmark::Counter::kIsIterationInvariantRate);
}

enum class Kind { kFloat16, kFloat8, kFloat, kTripleLoop };

// K is the inner dimension and runs down the columns of both operands: w is K x N, x is K x T, and
// out(i, j) gathers the dot product of column i of w and column j of x.
void BM_Product(benchmark::State& state, Kind kind) {
    const size_t k = state.range(0), n = state.range(1), t = state.range(2);
    vyrFloatRuntimeMatrix w = Random(k, n, 1), x = Random(k, t, 2), out(n, t);
    vyrFloat16RuntimeMatrix w16, x16;
    // Every coded form is built whichever kind is asked for, but before the timed loop, so the
    // cost of coding stays out of the product rates.
    w16.QuantizeFrom(w, 4);
    x16.QuantizeFrom(x, 3);
    vyrFloat8RuntimeMatrix w8, x8;
    kavu::QuantizeFrom(w8, w);
    kavu::QuantizeFrom(x8, x);
    for (auto _ : state) {
        switch (kind) {
            case Kind::kFloat16:
                kavu::AddMatMulFloat16(out, w16, x16);
                break;
            case Kind::kFloat8:
                kavu::AddMatMulFloat8(out, w8, x8);
                break;
            case Kind::kFloat:
                kavu::AddMatMul(out, w, x);
                break;
            case Kind::kTripleLoop:
                for (size_t j = 0; j < t; ++j) {
                    for (size_t i = 0; i < n; ++i) {
                        const float* wc = w.Col(i);
                        const float* xc = x.Col(j);
                        float sum = 0.0f;
                        // Unless the build lets the compiler reorder float additions, it has to
                        // add these terms one after another and cannot spread the sum over vector
                        // lanes.
                        for (size_t q = 0; q < k; ++q) sum += wc[q] * xc[q];
                        // The product is added to out, which is not cleared between iterations, so
                        // the values there depend on the iteration count and are no result to
                        // check.
                        out.At(i, j) += sum;
                    }
                }
                break;
        }
        // Together with ClobberMemory this makes the stored output count as read, so the writes
        // cannot be removed.
        benchmark::DoNotOptimize(out.data_);
        benchmark::ClobberMemory();
    }
    SetRates(state, k, n, t);
}

// 3 * 2 * 4 = 24 shapes for each kind. The order of Args must match the range(0), range(1),
// range(2) that BM_Product reads as K, N and T.
void ProductShapes(benchmark::internal::Benchmark* b) {
    for (int64_t k : {64, 256, 1024})
        for (int64_t n : {128, 512})
            for (int64_t t : {1, 8, 32, 100}) b->Args({k, n, t});
    b->ArgNames({"K", "N", "T"})->MinTime(0.05);
}

BENCHMARK_CAPTURE(BM_Product, float16, Kind::kFloat16)->Apply(ProductShapes);
BENCHMARK_CAPTURE(BM_Product, float8, Kind::kFloat8)->Apply(ProductShapes);
BENCHMARK_CAPTURE(BM_Product, float, Kind::kFloat)->Apply(ProductShapes);
BENCHMARK_CAPTURE(BM_Product, triple_loop, Kind::kTripleLoop)->Apply(ProductShapes);

// The coders of activations: elements per second.
void BM_QuantizeFloat16(benchmark::State& state) {
    vyrFloatRuntimeMatrix x = Random(state.range(0), state.range(1), 3);
    vyrFloat16RuntimeMatrix q;
    for (auto _ : state) {
        q.QuantizeFrom(x, 3);
        benchmark::DoNotOptimize(q.data_);
    }
    // One item is one matrix element: the 256 x 32 case counts 8,192 items per iteration, the 1024
    // x 100 case 102,400.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_QuantizeFloat8(benchmark::State& state) {
    vyrFloatRuntimeMatrix x = Random(state.range(0), state.range(1), 4);
    vyrFloat8RuntimeMatrix q;
    for (auto _ : state) {
        kavu::QuantizeFrom(q, x);
        benchmark::DoNotOptimize(q.data_);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

BENCHMARK(BM_QuantizeFloat16)->Args({256, 32})->Args({1024, 100})->MinTime(0.05);
BENCHMARK(BM_QuantizeFloat8)->Args({256, 32})->Args({1024, 100})->MinTime(0.05);

}  // namespace

int main(int argc, char** argv) {
    // The peak is measured before the flags are read, so every start of the program pays for it,
    // even one that only lists benchmarks.
    g_peak = MeasurePeak();
    std::printf("one core's AVX2 FMA peak: %.1f GFLOP/s\n", g_peak * 1e-9);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
