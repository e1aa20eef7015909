// The buffer pool in the pattern of one resize: a few hundred tensors acquired in order and
// released after their last reader, with groups of scratch memory for parallel work between
// barriers, then the dynamic pool cleared. The same sizes through malloc and free run beside it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "tarn/core/buffer_allocator.h"

namespace {

struct Step {
    enum Kind { Acquire, Release, BeginGroup, EndGroup, BarrierBegin, BarrierEnd } kind;
    int size = 0;   // Acquire
    int index = 0;  // which acquisition a Release gives back
};

// One resize of a model of `tensors` tensors: each is read by the next few ops, and every tenth op
// takes scratch memory in four groups.
std::vector<Step> ResizePattern(int tensors) {
    std::mt19937 random(42);
    std::vector<Step> steps;
    std::vector<int> pending;  // acquisitions not yet released, oldest first
    int acquired = 0;
    for (int op = 0; op < tensors; ++op) {
        const int size = 64 << (random() % 10);  // 64 bytes to 32 KiB
        steps.push_back({Step::Acquire, size, acquired});
        pending.push_back(acquired++);
        if (op % 10 == 9) {
            steps.push_back({Step::BarrierBegin});
            for (int g = 0; g < 4; ++g) {
                steps.push_back({Step::BeginGroup});
                steps.push_back({Step::Acquire, 4096, acquired});
                steps.push_back({Step::Release, 0, acquired++});
                steps.push_back({Step::EndGroup});
            }
            steps.push_back({Step::BarrierEnd});
        }
        while (pending.size() > 3) {
            steps.push_back({Step::Release, 0, pending.front()});
            pending.erase(pending.begin());
        }
    }
    return steps;
}

void BM_PoolResize(benchmark::State& state) {
    const std::vector<Step> steps = ResizePattern(state.range(0));
    Tarn::BufferAllocator staticPool(Tarn::BufferAllocator::Allocator::createDefault(), 64);
    Tarn::BufferAllocator dynamicPool(Tarn::BufferAllocator::Allocator::createRecurse(&staticPool),
                                      64);
    std::vector<Tarn::BufferAllocator::Chunk> chunks(steps.size());
    for (auto _ : state) {
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::Acquire:
                    chunks[step.index] = dynamicPool.alloc(step.size);
                    break;
                case Step::Release:
                    dynamicPool.free(chunks[step.index]);
                    break;
                case Step::BeginGroup:
                    dynamicPool.beginGroup();
                    break;
                case Step::EndGroup:
                    dynamicPool.endGroup();
                    break;
                case Step::BarrierBegin:
                    dynamicPool.barrierBegin();
                    break;
                case Step::BarrierEnd:
                    dynamicPool.barrierEnd();
                    break;
            }
        }
        dynamicPool.release(true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MallocResize(benchmark::State& state) {
    const std::vector<Step> steps = ResizePattern(state.range(0));
    std::vector<void*> blocks(steps.size(), nullptr);
    for (auto _ : state) {
        for (const Step& step : steps) {
            if (step.kind == Step::Acquire) {
                blocks[step.index] = std::malloc(step.size);
                benchmark::DoNotOptimize(blocks[step.index]);
            } else if (step.kind == Step::Release) {
                std::free(blocks[step.index]);
                blocks[step.index] = nullptr;
            }
        }
        for (void*& block : blocks) {
            std::free(block);
            block = nullptr;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PoolResize)->Arg(100)->Arg(400);
BENCHMARK(BM_MallocResize)->Arg(100)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
