// One op lowered the way a session lowers it (shape inference, the op's geometry computer, the
// raster step) and run either by the naive runners or by the CPU backend's executions, so each
// lowering's test can hold both against a direct computation of the op.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tests/tarn/geometry_helpers.h"
#include "tests/tarn/shape_fixtures.h"

namespace tarn_test {

using TensorPtr = std::unique_ptr<Tarn::Tensor>;

// A one-thread CPU runtime and a backend on it.
struct CpuBackend {
    CpuBackend() : runtime(Info()), backend(runtime.onCreate()) {}
    static Tarn::Backend::Info Info() {
        Tarn::Backend::Info info;
        info.threadCount = 1;
        return info;
    }
    Tarn::Backend* get() const { return backend.get(); }
    Tarn::CPURuntime runtime;
    std::shared_ptr<Tarn::Backend> backend;
};

// A float tensor holding first, first + 1, ...
inline TensorPtr Counting(const std::vector<int>& shape, float first = 1.0f) {
    TensorPtr tensor(Tarn::Tensor::create<float>(shape, nullptr, Tarn::Tensor::CAFFE));
    const int n = ElementCount(tensor.get());
    for (int i = 0; i < n; ++i) tensor->host<float>()[i] = first + static_cast<float>(i);
    return tensor;
}

inline TensorPtr FloatsOf(const std::vector<int>& shape, const std::vector<float>& values) {
    TensorPtr tensor(Tarn::Tensor::create<float>(shape, nullptr, Tarn::Tensor::CAFFE));
    std::copy(values.begin(), values.end(), tensor->host<float>());
    return tensor;
}

inline TensorPtr IntsOf(const std::vector<int>& shape, const std::vector<int>& values) {
    TensorPtr tensor(Tarn::Tensor::create<int32_t>(shape, nullptr, Tarn::Tensor::CAFFE));
    std::copy(values.begin(), values.end(), tensor->host<int32_t>());
    return tensor;
}

// A control vector: an int32 tensor of shape (n).
inline TensorPtr Vector(const std::vector<int>& values) {
    return IntsOf({static_cast<int>(values.size())}, values);
}

// A tensor's values in channel-first order: a real float NC4HW4 tensor is unpacked from its
// blocks of four channels, any other is read as it stands.
inline std::vector<double> PlainValues(const Tarn::Tensor* tensor) {
    if (tensor->describe()->layout != Tarn::TARN_DATA_FORMAT_NC4HW4 ||
        tensor->describe()->memoryType == Tarn::Tensor::InsideDescribe::MEMORY_VIRTUAL ||
        tensor->dimensions() < 2 || tensor->getType().code != halide_type_float) {
        return Values(tensor);
    }
    const int batch = tensor->length(0), channels = tensor->length(1);
    int area = 1;
    for (int i = 2; i < tensor->dimensions(); ++i) area *= tensor->length(i);
    const int blocks = (channels + 3) / 4;
    const float* host = tensor->host<float>();
    std::vector<double> values;
    for (int n = 0; n < batch; ++n)
        for (int c = 0; c < channels; ++c)
            for (int a = 0; a < area; ++a)
                values.push_back(
                    host[((static_cast<size_t>(n) * blocks + c / 4) * area + a) * 4 + c % 4]);
    return values;
}

struct Lowered {
    bool ok = false;
    std::string printed;  // what lowering printed
    std::vector<TensorPtr> outputs;
    std::vector<std::vector<int>> shapes;
    // As the computer left them, before the raster step.
    std::vector<std::vector<Tarn::Tensor::InsideDescribe::Region>> regions;
    std::vector<int> commandTypes;
    size_t heldTensors = 0;
    // Each output's contents after the run.
    std::vector<std::vector<double>> values;
};

// Lowers `op` over `inputs`, makes every output real and runs the commands: with `cpu` null by
// the naive runners, else by that backend's executions. Outputs take their shapes from shape
// inference unless `shapes` gives them; then they take the element type and layout of `like`
// (input 0 when null). Constants come from a CPU backend of the harness's. With `run` false the
// lowering alone is made: inputs may then be headers without memory, however large.
inline Lowered LowerAndRun(const Tarn::OpT& opT, const std::vector<Tarn::Tensor*>& inputs,
                           int outputCount, Tarn::Backend* cpu,
                           const std::vector<std::vector<int>>* shapes = nullptr,
                           const Tarn::Tensor* like = nullptr, bool run = true) {
    static CpuBackend constants;
    PackedOp op(opT);
    Lowered result;
    std::vector<Tarn::Tensor*> outputs;
    for (int i = 0; i < outputCount; ++i) {
        result.outputs.emplace_back(new Tarn::Tensor(4, Tarn::Tensor::CAFFE));
        outputs.push_back(result.outputs.back().get());
    }
    if (shapes != nullptr) {
        for (int i = 0; i < outputCount; ++i) {
            Tarn::TensorUtils::setShape(outputs[i], (*shapes)[i]);
            const Tarn::Tensor* model = like != nullptr ? like : inputs[0];
            outputs[i]->buffer().type = model->getType();
            outputs[i]->describe()->layout = model->describe()->layout;
            Tarn::TensorUtils::setLinearLayout(outputs[i]);
        }
    } else if (!Tarn::SizeComputer::computeOutputSize(op.get(), inputs, outputs)) {
        ADD_FAILURE() << "shape inference refused the op";
        return result;
    }
    for (Tarn::Tensor* output : outputs) {
        result.shapes.push_back(output->shape());
        output->describe()->usage = Tarn::Tensor::InsideDescribe::OUTPUT;
    }
    Tarn::GeometryComputer::Context context(constants.backend, true);
    Tarn::CommandBuffer raw, final;
    testing::internal::CaptureStdout();
    result.ok =
        Tarn::GeometryComputer::search(opT.type)->compute(op.get(), inputs, outputs, context, raw);
    result.printed = testing::internal::GetCapturedStdout();
    if (!result.ok) return result;
    for (Tarn::Tensor* output : outputs) result.regions.push_back(output->describe()->regions);
    for (const Tarn::Command& command : raw.commands) {
        result.commandTypes.push_back(command.op->type());
    }
    result.heldTensors = raw.heldTensors.size();
    if (!run) return result;
    Tarn::GeometryComputerUtils::makeRaster(raw, final, context);
    if (cpu == nullptr) {
        NaiveRunner runner;
        runner.run(final);
        for (Tarn::Tensor* output : outputs) result.values.push_back(runner.values(output));
        return result;
    }
    BackendRunner runner(cpu);
    EXPECT_TRUE(runner.run(final));
    for (Tarn::Tensor* output : outputs) result.values.push_back(PlainValues(output));
    // The runner gives its memory back when it goes; the values are copied by then.
    return result;
}

// Equal element for element within `tolerance` relative to max(1, |expected|); NaN matches NaN.
inline void ExpectClose(const std::vector<double>& actual, const std::vector<double>& expected,
                        double tolerance = 0.0) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "element " << i;
            continue;
        }
        const double bound = tolerance * std::max(1.0, std::fabs(expected[i]));
        EXPECT_LE(std::fabs(actual[i] - expected[i]), bound)
            << "element " << i << ": " << actual[i] << " vs " << expected[i];
    }
}

// The row-major coordinates of `index` in `shape`.
inline std::vector<int> Coordinates(const std::vector<int>& shape, int index) {
    std::vector<int> c(shape.size());
    for (int i = static_cast<int>(shape.size()) - 1; i >= 0; --i) {
        c[i] = index % shape[i];
        index /= shape[i];
    }
    return c;
}

inline int Flat(const std::vector<int>& shape, const std::vector<int>& c) {
    int index = 0;
    for (size_t i = 0; i < shape.size(); ++i) index = index * shape[i] + c[i];
    return index;
}

inline int Product(const std::vector<int>& shape) {
    int n = 1;
    for (int d : shape) n *= d;
    return n;
}

}  // namespace tarn_test
