// Runs one lowered op three ways (naive runners, CPU executions on one thread and on four) and
// holds the two CPU runs to the same bits, for the convolution-family and recurrent lowerings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tests/tarn/lowering_harness.h"

namespace tarn_test {

struct ThreadedCpu {
    explicit ThreadedCpu(int threads) : runtime(Info(threads)), backend(runtime.onCreate()) {}
    // The kernel table must be filled before a backend is made.
    static Tarn::Backend::Info Info(int threads) {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = threads;
        return info;
    }
    Tarn::CPURuntime runtime;
    std::shared_ptr<Tarn::Backend> backend;
};

class LoweringRunTest : public testing::Test {
  protected:
    void SetUp() override { Tarn::ensureEngineRegistered(); }

    // Random floats in [-1, 1).
    TensorPtr Random(const std::vector<int>& shape) {
        TensorPtr tensor(Tarn::Tensor::create<float>(shape, nullptr, Tarn::Tensor::CAFFE));
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (int i = 0; i < ElementCount(tensor.get()); ++i)
            tensor->host<float>()[i] = uniform(rng);
        return tensor;
    }

    // Lowers and runs the op by the naive runners and the CPU executions; every output must be
    // within `tolerance` of `expected` (one list per output checked), and the one- and
    // four-thread runs equal. Returns the naive run.
    Lowered Check(const Tarn::OpT& op, const std::vector<Tarn::Tensor*>& inputs, int outputCount,
                  const std::vector<std::vector<double>>& expected, double tolerance,
                  const std::vector<std::vector<int>>* shapes = nullptr) {
        Lowered naive = LowerAndRun(op, inputs, outputCount, nullptr, shapes);
        EXPECT_TRUE(naive.ok) << naive.printed;
        if (!naive.ok) return naive;
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("naive output " + std::to_string(i));
            ExpectClose(naive.values[i], expected[i], tolerance);
        }
        Lowered one = LowerAndRun(op, inputs, outputCount, single.backend.get(), shapes);
        Lowered four = LowerAndRun(op, inputs, outputCount, quad.backend.get(), shapes);
        EXPECT_TRUE(one.ok && four.ok);
        if (!one.ok || !four.ok) return naive;
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("cpu output " + std::to_string(i));
            ExpectClose(one.values[i], expected[i], tolerance);
            EXPECT_EQ(one.values[i], four.values[i]) << "one and four threads differ";
        }
        return naive;
    }

    ThreadedCpu single{1};
    ThreadedCpu quad{4};
    std::mt19937 rng{54};
};

}  // namespace tarn_test
