// What handing a task to the thread pool costs: an empty task of 4 parts on a 4-thread pool while
// the pool is active (workers spinning) and while it is idle (the parts run on the caller), beside
// the plain loop that calls the same parts.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>

#include "tarn/backend/cpu/thread_pool.h"

namespace {

constexpr int kParts = 4;

struct Pool {
    Pool() {
        Tarn::ThreadPool::init(kParts);
        index = Tarn::ThreadPool::acquireWorkIndex();
    }
    int index;
};

Pool& SharedPool() {
    static Pool pool;
    return pool;
}

void EmptyPart(int part) { benchmark::DoNotOptimize(part); }

void BM_EnqueueActive(benchmark::State& state) {
    const int index = SharedPool().index;
    Tarn::ThreadPool::active();
    for (auto _ : state) {
        Tarn::ThreadPool::enqueue({EmptyPart, kParts}, index);
    }
    Tarn::ThreadPool::deactive();
}

void BM_EnqueueInactive(benchmark::State& state) {
    const int index = SharedPool().index;
    for (auto _ : state) {
        Tarn::ThreadPool::enqueue({EmptyPart, kParts}, index);
    }
}

void BM_PlainLoop(benchmark::State& state) {
    const std::function<void(int)> task = EmptyPart;
    for (auto _ : state) {
        for (int part = 0; part < kParts; ++part) task(part);
    }
}

BENCHMARK(BM_EnqueueActive)->UseRealTime();
BENCHMARK(BM_EnqueueInactive)->UseRealTime();
BENCHMARK(BM_PlainLoop)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
