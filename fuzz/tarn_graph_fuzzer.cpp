// A Tarn model buffer from outside loaded as an expression graph: its inputs and outputs picked,
// their shapes inferred, and the graph saved back into a net.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tarn/express/expr.h"
#include "tarn/schema/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarn::Express;
    const std::map<std::string, VARP> all = Variable::loadMap(data, size);
    if (all.empty()) return 0;
    const auto io = Variable::getInputAndOutput(all);
    std::vector<VARP> outputs;
    for (const auto& entry : io.second) {
        entry.second->getInfo();
        outputs.push_back(entry.second);
    }
    Tarn::NetT net;
    Variable::save(outputs, &net);
    return 0;
}
