// AsString: every element of the input as text in a string tensor. Float elements are printed
// through a printf-style format built from the op's parameters; bool elements (int32) become
// "true" or "false".
#pragma once

#include <string>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct AsStringSettings {
    int width = 0;
    int precision = 0;
    bool scientific = false;
    bool shortest = false;
    std::string fill;
    int dataType = 0;
};

class CPUAsString : public Execution {
  public:
    CPUAsString(Backend* backend, AsStringSettings settings)
        : Execution(backend), mSettings(std::move(settings)) {}
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // The format for the settings. The fill is used only when it is made of the printf flags
    // "0", "-", "+", " " and "#", each at most once; any other fill is dropped.
    static std::string makeFormat(const AsStringSettings& settings);

  private:
    AsStringSettings mSettings;
};

bool registerCPUAsStringCreator();

}  // namespace Tarn
