#include "tarn/express/module.h"

#include "common/messages.h"

namespace Tarn {
namespace Express {

Module* Module::load(const std::vector<std::string>& inputs,
                     const std::vector<std::string>& outputs, const uint8_t* buffer,
                     std::size_t length, const Config* config) {
    PrintErrLine("Tarn models are not supported yet");
    return nullptr;
}

}  // namespace Express
}  // namespace Tarn
