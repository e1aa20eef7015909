// The raster's copies in bytes per second beside memcpy of the same bytes: a whole-tensor linear
// copy, a 32-bit matrix transposition, and packing and unpacking 64 channels to NC4HW4, at
// 64 KB, 1 MB and 16 MB of float data on one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_raster.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"

namespace {

using Tarn::Tensor;

// Measures how fast the raster and the C4 packing routines move floats, with memcpy as the
// yardstick. Each benchmark takes its size in bytes from the argument, converts it with FloatsOf,
// allocates its buffers before the timed loop and reports through Report. The raster cases
// describe their copy as one region of sizes and strides and hand it to RasterRun, which prepares
// everything once and then only executes.
constexpr int kChannels = 64;

int FloatsOf(const benchmark::State& state) { return static_cast<int>(state.range(0) / 4); }

void Report(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// A raster of one region over a 1-thread CPU backend.
class RasterRun {
  public:
    // The raster's input holds no data of its own: it is marked virtual, and its region names
    // mSource as the place to read from. It therefore has the output's shape, not the source's.
    RasterRun(const std::vector<int>& inShape, const std::vector<int>& outShape,
              const Tensor::InsideDescribe::Region& region) {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = 1;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend.reset(static_cast<Tarn::CPUBackend*>(mRuntime->onCreate()));
        mSource.reset(Tensor::create<float>(inShape, nullptr, Tensor::CAFFE));
        mOutput.reset(Tensor::create<float>(outShape, nullptr, Tensor::CAFFE));
        std::memset(mSource->host<uint8_t>(), 1, mSource->size());
        mInput.reset(Tensor::createDevice(outShape, halide_type_of<float>(), Tensor::CAFFE));
        mInput->describe()->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        mInput->describe()->regions.push_back(region);
        // Set on the stored copy, as a raw pointer; mSource must live as long as the raster may
        // run.
        mInput->describe()->regions.back().sourceTensor = mSource.get();
        mRaster = std::make_unique<Tarn::CPURaster>(mBackend.get());
        mRaster->onResize({mInput.get()}, {mOutput.get()});
    }
    void run() { mRaster->onExecute({mInput.get()}, {mOutput.get()}); }

  private:
    // Reverse destruction takes the raster first, then the tensors, then the backend and last the
    // runtime.
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::CPUBackend> mBackend;
    std::unique_ptr<Tensor> mSource, mOutput, mInput;
    std::unique_ptr<Tarn::CPURaster> mRaster;
};

void BM_Memcpy(benchmark::State& state) {
    std::vector<float> source(FloatsOf(state), 1.0f), destination(FloatsOf(state));
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), state.range(0));
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_RasterLinear(benchmark::State& state) {
    const int n = FloatsOf(state);
    Tensor::InsideDescribe::Region region;
    // A single run of n floats with stride 1 on both sides, so source and destination are
    // contiguous.
    region.size[2] = n;
    region.srcView = {0, {n, n, 1}};
    region.dstView = {0, {n, n, 1}};
    RasterRun raster({1, 1, 1, n}, {1, 1, 1, n}, region);
    for (auto _ : state) {
        raster.run();
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_RasterTranspose(benchmark::State& state) {
    const int n = FloatsOf(state);
    const int rows = kChannels;
    const int columns = n / rows;
    Tensor::InsideDescribe::Region region;
    region.size[1] = rows;
    region.size[2] = columns;
    // Element (i, j) is read at i * columns + j and written at j * rows + i. At 64 KB, columns is
    // 256, so element (1, 2) goes from 258 to 129.
    region.srcView = {0, {n, columns, 1}};
    region.dstView = {0, {n, 1, rows}};
    RasterRun raster({1, 1, rows, columns}, {1, 1, columns, rows}, region);
    for (auto _ : state) {
        raster.run();
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_PackC4(benchmark::State& state) {
    const int n = FloatsOf(state);
    std::vector<float> source(n, 1.0f), destination(n);
    for (auto _ : state) {
        // Arguments are the area per channel, then the channel count: 256 and 64 at 64 KB. As 64
        // is a multiple of 4, the packed form needs no padding and n floats are enough.
        TarnPackC4(destination.data(), source.data(), n / kChannels, kChannels);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_UnpackC4(benchmark::State& state) {
    const int n = FloatsOf(state);
    std::vector<float> source(n, 1.0f), destination(n);
    for (auto _ : state) {
        TarnUnpackC4(destination.data(), source.data(), n / kChannels, kChannels);
        benchmark::ClobberMemory();
    }
    Report(state);
}

// Sizes are bytes and must stay multiples of 256, that is 64 channels of 4-byte floats, or n /
// kChannels drops elements. Rates use wall-clock time.
#define SIZES ->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime()
BENCHMARK(BM_Memcpy) SIZES;
BENCHMARK(BM_RasterLinear) SIZES;
BENCHMARK(BM_RasterTranspose) SIZES;
BENCHMARK(BM_PackC4) SIZES;
BENCHMARK(BM_UnpackC4) SIZES;

}  // namespace

BENCHMARK_MAIN();
