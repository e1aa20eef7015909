// Running one op on a CPU backend as a pipeline would: creation, resize, execution, with what the
// op printed; and tensors in the plain, channel-packed and string forms the ops read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"

namespace tarn_test {

using TensorPtr = std::unique_ptr<Tarn::Tensor>;

// What the CPU executions return for inputs that disagree in size: 10, which has no name of its
// own among the error codes.
const auto kSizeMismatch = static_cast<Tarn::ErrorCode>(10);

class CpuEngine {
  public:
    explicit CpuEngine(int threads = 1) {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = threads;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend.reset(static_cast<Tarn::CPUBackend*>(mRuntime->onCreate()));
    }
    Tarn::CPUBackend* backend() const { return mBackend.get(); }

  private:
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::CPUBackend> mBackend;
};

struct OpRun {
    Tarn::ErrorCode code = Tarn::ERROR_NONE;
    std::string printed;
};

// The status of the first step that fails (ERROR_NO_EXECUTION when the creator refuses), else of
// the run.
inline OpRun RunCpuOp(CpuEngine& engine, const Tarn::OpT& opObject,
                      const std::vector<Tarn::Tensor*>& inputs,
                      const std::vector<Tarn::Tensor*>& outputs) {
    PackedOp op(opObject);
    OpRun run;
    testing::internal::CaptureStdout();
    std::unique_ptr<Tarn::Execution> exe(engine.backend()->onCreate(inputs, outputs, op.get()));
    if (exe == nullptr) {
        run.code = Tarn::ERROR_NO_EXECUTION;
    } else {
        run.code = exe->onResize(inputs, outputs);
        if (run.code == Tarn::ERROR_NONE) {
            engine.backend()->onExecuteBegin();
            run.code = exe->onExecute(inputs, outputs);
            engine.backend()->onExecuteEnd();
        }
    }
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

// A host tensor of the shape in NCHW (or NHWC) order, filled from `values` when given, else with
// the byte 0x7f, so that places an op does not write are recognisable.
template <typename T>
TensorPtr HostTensor(const std::vector<int>& shape, const std::vector<T>& values = {},
                     Tarn::Tensor::DimensionType type = Tarn::Tensor::CAFFE) {
    TensorPtr t(Tarn::Tensor::create<T>(shape, nullptr, type));
    if (t->size() > 0) std::memset(t->host<void>(), 0x7f, t->size());
    const std::size_t count = std::min<std::size_t>(values.size(), t->elementSize());
    if (count > 0) std::memcpy(t->host<T>(), values.data(), count * sizeof(T));
    return t;
}

inline TensorPtr Floats(const std::vector<int>& shape, const std::vector<float>& values = {}) {
    return HostTensor<float>(shape, values);
}
inline TensorPtr Ints(const std::vector<int>& shape, const std::vector<int32_t>& values = {}) {
    return HostTensor<int32_t>(shape, values);
}

// A four-dimensional NC4HW4 float tensor holding the NCHW `values`.
inline TensorPtr Packed(const std::vector<int>& nchw, const std::vector<float>& values = {}) {
    TensorPtr t(Tarn::Tensor::create<float>(nchw, nullptr, Tarn::Tensor::CAFFE_C4));
    if (t->size() > 0) std::memset(t->host<void>(), 0x7f, t->size());
    if (values.empty()) return t;
    const int batch = nchw[0], channel = nchw[1];
    const std::size_t plane = std::size_t(nchw[2]) * nchw[3];
    const std::size_t packedImage = std::size_t((channel + 3) / 4 * 4) * plane;
    for (int b = 0; b < batch; ++b) {
        TarnPackC4(t->host<float>() + b * packedImage, values.data() + b * channel * plane, plane,
                   channel);
    }
    return t;
}

// The NCHW values of an NC4HW4 tensor.
inline std::vector<float> Unpacked(const Tarn::Tensor* t) {
    const int batch = t->length(0), channel = t->length(1);
    const std::size_t plane = std::size_t(t->length(2)) * t->length(3);
    const std::size_t packedImage = std::size_t((channel + 3) / 4 * 4) * plane;
    std::vector<float> out(batch * channel * plane);
    for (int b = 0; b < batch; ++b) {
        TarnUnpackC4(out.data() + b * channel * plane, t->host<float>() + b * packedImage, plane,
                     channel);
    }
    return out;
}

template <typename T>
std::vector<T> Values(const Tarn::Tensor* t) {
    const T* p = t->host<T>();
    return std::vector<T>(p, p + t->elementSize());
}

// A string tensor owning heap copies of `texts`; null entries stay null.
inline TensorPtr Strings(const std::vector<int>& shape, const std::vector<const char*>& texts) {
    TensorPtr t(Tarn::Tensor::create(shape, halide_type_t(halide_type_handle, 64)));
    if (t->size() > 0) std::memset(t->host<void>(), 0, t->size());
    t->describe()->handleFree = std::free;
    char** elements = t->host<char*>();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == nullptr) continue;
        elements[i] = static_cast<char*>(std::malloc(std::strlen(texts[i]) + 1));
        std::strcpy(elements[i], texts[i]);
    }
    return t;
}

// The texts of a string tensor, "<null>" for an element never set.
inline std::vector<std::string> Texts(const Tarn::Tensor* t) {
    std::vector<std::string> out;
    char* const* elements = t->host<char*>();
    for (int i = 0; i < t->elementSize(); ++i) {
        out.push_back(elements[i] != nullptr ? elements[i] : "<null>");
    }
    return out;
}

}  // namespace tarn_test
