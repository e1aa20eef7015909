/*
 * Maps backend kinds to runtime creators for the whole process and starts the engine on the first
 * lookup. A lookup runs the one-time engine registration before it reads the map, while an insert
 * touches only the map, so creators can be added before or during that registration. makeRuntime
 * goes through the lookup and then asks the creator for the runtime it hands out. The host copy at
 * the end uses none of this state and wraps the CPU converter.
 */
#include "tarn/core/runtime_registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/cpu_tensor_converter.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/geometry/geometry_computer.h"
#include "tarn/shape/size_computer.h"

namespace Tarn {
namespace {

using CreatorMap = std::map<TarnForwardType, std::pair<const RuntimeCreator*, bool>>;

// Made once and kept to the end of the process, like the creators in it.
CreatorMap* gExtraCreators = nullptr;
// Two flags are needed because registerEngine runs inside the engine flag and reaches Registry()
// from there. Entering call_once again on the same flag from its own callback would deadlock.
std::once_flag gRegistryOnce;
std::once_flag gEngineOnce;

CreatorMap& Registry() {
    std::call_once(gRegistryOnce, [] { gExtraCreators = new CreatorMap; });
    return *gExtraCreators;
}

void registerEngine() {
    registerCPURuntimeCreator();
    SizeComputerSuite::init();
    GeometryComputer::init();
}

}  // namespace

void ensureEngineRegistered() { std::call_once(gEngineOnce, registerEngine); }

const RuntimeCreator* TarnGetExtraRuntimeCreator(TarnForwardType type) {
    ensureEngineRegistered();
    CreatorMap& registry = Registry();
    auto found = registry.find(type);
    if (found == registry.end()) {
        return nullptr;
    }
    const RuntimeCreator* creator = found->second.first;
    if (!found->second.second) {
        return creator;
    }
    // A checked kind is probed again on every lookup, and makeRuntime then calls onCreate once
    // more, so a creator must tolerate being asked repeatedly.
    Backend::Info info;
    info.type = type;
    info.threadCount = 4;
    std::unique_ptr<Runtime> runtime(creator->onCreate(info));
    return runtime != nullptr ? creator : nullptr;
}

bool TarnInsertExtraRuntimeCreator(TarnForwardType type, const RuntimeCreator* creator,
                                   bool needCheck) {
    // Not the engine flag: the engine registration itself inserts the CPU creator here.
    CreatorMap& registry = Registry();
    return registry.emplace(type, std::make_pair(creator, needCheck)).second;
}

Runtime* makeRuntime(const Backend::Info& info) {
    const RuntimeCreator* creator = TarnGetExtraRuntimeCreator(info.type);
    if (creator == nullptr) {
        TARN_PRINT("Create Runtime Failed because no creator for %d\n", info.type);
        return nullptr;
    }
    Runtime* runtime = creator->onCreate(info);
    if (runtime == nullptr) {
        TARN_PRINT("Create Runtime failed, the creator return nullptr, type = %d\n", info.type);
    }
    return runtime;
}

bool TarnCPUCopyBuffer(const Tensor* source, const Tensor* destination) {
    if (source == nullptr || destination == nullptr || source->buffer().host == nullptr ||
        destination->buffer().host == nullptr) {
        return false;
    }
    if (CPUTensorConverter::convert(source, destination) != ERROR_NONE) {
        TARN_PRINT("Error in CPUBackend::onCopyBuffer\n");
        // A failed conversion leaves the destination unwritten or partly written: not a copy.
        return false;
    }
    return true;
}

}  // namespace Tarn
