/*
 * Turns tensor elements into separately allocated C strings whose pointers fill the output tensor.
 * Execution first drops the strings the output held, then branches on the data type in the
 * settings. Floats are formatted with a printf format assembled from the model's parameters;
 * booleans become fixed words. The format builder knows more types than execution accepts, and the
 * creator copies the parameters into the settings once.
 */
#include "tarn/backend/cpu/cpu_as_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// The fill comes from the model and becomes part of a format: only printf flags may pass.
bool isFlagSet(const std::string& fill) {
    const char* const flags = "0-+ #";
    for (std::size_t i = 0; i < fill.size(); ++i) {
        // strchr also matches the terminator of the flag list, so a zero byte inside the fill has
        // to be rejected on its own.
        if (fill[i] == '\0' || std::strchr(flags, fill[i]) == nullptr) return false;
        // Looks for the same character further on, so "0-" passes and "00" does not.
        if (fill.find(fill[i], i + 1) != std::string::npos) return false;
    }
    return true;
}

// A heap copy that the output tensor frees with free().
char* heapCopy(const char* text) {
    const std::size_t length = std::strlen(text);
    // The extra byte holds the terminator. malloc is required because CPUBackend sets std::free as
    // the release function of string tensors.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// printf with a format built from checked parts only: flags, digits and one conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int formatDouble(char* out, std::size_t size, const std::string& format, double value) {
    // With a null buffer and size 0 this only measures the text and returns its length without the
    // terminator.
    return std::snprintf(out, size, format.c_str(), value);
}
#pragma GCC diagnostic pop

}  // namespace

// Builds the parts in the order printf demands: flags, width, precision, conversion. Fill "0",
// width 8 and precision 2 for a plain float give "%08.2f".
std::string CPUAsString::makeFormat(const AsStringSettings& s) {
    std::string format = "%";
    // A negative width means none, and the fill is then ignored too, because flags are added only
    // together with a width.
    if (s.width >= 0) {
        if (isFlagSet(s.fill)) format += s.fill;
        format += std::to_string(s.width);
    }
    // A negative precision leaves the part out, and printf falls back to its default of six.
    if (s.precision >= 0) format += "." + std::to_string(s.precision);
    switch (s.dataType) {
        case DataType_Int32:
        case DataType_Int8:
            format += "d";
            break;
        case DataType_Float32:
        case DataType_Float64:
        case DataType_Unsupported8:
            // The shortest setting takes precedence over the scientific one when both are on.
            format += s.shortest ? "g" : (s.scientific ? "e" : "f");
            break;
        case DataType_Int64:
            format += "lld";
            break;
        default:
            break;
    }
    // This type is printed as a pair, so one format serves twice: "%.2f" becomes "(%.2f,%.2f)" and
    // would need two arguments.
    if (s.dataType == DataType_Unsupported8) format = "(" + format + "," + format + ")";
    return format;
}

ErrorCode CPUAsString::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    if (output->getType().code != halide_type_handle) return ERROR_UNSUPPORTED;
    // Must precede the stores below, which overwrite the pointers to the earlier texts.
    TensorUtils::clearHandleData(output);
    const int count = input->elementSize();
    if (output->elementSize() < count) return static_cast<ErrorCode>(10);
    char** texts = output->host<char*>();

    if (mSettings.dataType == DataType_Float32) {
        // Only Float32 gets here, so the format has exactly one conversion and takes the one
        // double that formatDouble passes.
        const std::string format = makeFormat(mSettings);
        const float* values = input->host<float>();
        for (int i = 0; i < count; ++i) {
            // The whole text, however long the width or the value makes it.
            const int length = formatDouble(nullptr, 0, format, double(values[i]));
            if (length < 0) return ERROR_UNSUPPORTED;
            // Two passes give an exact allocation: 3.14159 with "%8.2f" measures 8 characters and
            // takes 9 bytes. The text is stored in the tensor only after it is complete.
            char* text = static_cast<char*>(std::malloc(std::size_t(length) + 1));
            if (text == nullptr) return ERROR_NO_MEMORY;
            formatDouble(text, std::size_t(length) + 1, format, double(values[i]));
            texts[i] = text;
        }
        return ERROR_NONE;
    }
    if (mSettings.dataType == DataType_Bool) {
        const int32_t* values = input->host<int32_t>();
        for (int i = 0; i < count; ++i) {
            // Only values above zero count as true; a negative one gives "false".
            texts[i] = heapCopy(values[i] > 0 ? "true" : "false");
            if (texts[i] == nullptr) return ERROR_NO_MEMORY;
        }
        return ERROR_NONE;
    }
    // Other data types fail here, after the old texts have already been cleared.
    return ERROR_UNSUPPORTED;
}

namespace {

class CPUAsStringCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const AsStringParam* p = op->param_as_AsStringParam();
        if (p == nullptr || inputs.empty() || outputs.empty()) {
            TARN_PRINT("AsString needs its parameters, an input and an output\n");
            return nullptr;
        }
        AsStringSettings s;
        s.width = p->width();
        s.precision = p->precision();
        s.scientific = p->scientific();
        s.shortest = p->shortest();
        // The fill is optional in the model, so its pointer is checked before the string is
        // copied.
        if (p->fill() != nullptr) s.fill = p->fill()->str();
        s.dataType = p->dataType();
        return new CPUAsString(backend, std::move(s));
    }
};

}  // namespace

bool registerCPUAsStringCreator() {
    static const CPUAsStringCreator creator;
    return CPUBackend::addCreator(OpType_AsString, &creator);
}

}  // namespace Tarn
