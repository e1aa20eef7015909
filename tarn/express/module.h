// Loadable model modules of the inference engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tarn {
namespace Express {

class Module {
  public:
    struct BackendChoice;

    // Load options.
    struct Config {
        bool forceSplit = false;
        bool mutableShapes = true;
        bool prepareWeights = false;
        const BackendChoice* backendInfo = nullptr;
    };

    virtual ~Module() = default;

    // Builds a module from the model in `buffer` with the given input and output names; the module
    // keeps no reference to the buffer. Returns a new module owned by the caller, or null when the
    // buffer holds no valid model. A null `config` stands for the defaults.
    static Module* load(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs, const uint8_t* buffer,
                        std::size_t length, const Config* config = nullptr);
};

}  // namespace Express
}  // namespace Tarn
