/*
 * Joins all strings of a handle tensor into one heap string held by the output. The creator turns
 * the op's parameters into an execution and returns null when something it needs is absent. Each
 * run clears the output, measures the result, then fills a single buffer of exactly that size.
 */
#include "tarn/backend/cpu/cpu_reduce_join.h"

#include <cstdlib>
#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

ErrorCode CPUReduceJoin::onExecute(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    if (input->getType().code != halide_type_handle ||
        output->getType().code != halide_type_handle) {
        return ERROR_UNSUPPORTED;
    }
    if (output->elementSize() < 1) return static_cast<ErrorCode>(10);
    TensorUtils::clearHandleData(output);

    // An element never set reads as the empty string; an input without elements joins to one.
    const int count = input->elementSize();
    const char* const* strings = input->host<const char*>();
    auto text = [&](int i) { return strings[i] != nullptr ? strings[i] : ""; };
    // Measuring first lets one allocation hold everything: "a", "" and "bc" with the separator ",
    // " need 3 + 2 * 2 = 7 bytes, plus one for the terminator.
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += std::strlen(text(i));
    // Without the guard an empty input would turn count - 1 into a huge unsigned value.
    if (count > 1) total += (count - 1) * mSeparator.size();

    // The output frees its strings with free().
    char* joined = static_cast<char*>(std::malloc(total + 1));
    if (joined == nullptr) return ERROR_NO_MEMORY;
    char* at = joined;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            std::memcpy(at, mSeparator.data(), mSeparator.size());
            at += mSeparator.size();
        }
        const std::size_t length = std::strlen(text(i));
        std::memcpy(at, text(i), length);
        at += length;
    }
    *at = '\0';
    // Ownership of the buffer passes to the output here, so nothing in this method frees it.
    output->host<char*>()[0] = joined;
    return ERROR_NONE;
}

namespace {

class CPUReduceJoinCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const ReduceJoinParam* p = op->param_as_ReduceJoinParam();
        if (p == nullptr || inputs.empty() || outputs.empty()) {
            TARN_PRINT("ReduceJoin needs its parameters, an input and an output\n");
            return nullptr;
        }
        std::string separator = p->separator() != nullptr ? p->separator()->str() : std::string();
        return new CPUReduceJoin(backend, std::move(separator), p->keepDims());
    }
};

}  // namespace

// The creator is static because its address is handed on and must stay valid after this call.
bool registerCPUReduceJoinCreator() {
    static const CPUReduceJoinCreator creator;
    return CPUBackend::addCreator(OpType_ReduceJoin, &creator);
}

}  // namespace Tarn
