// The process-wide registry of runtime creators by backend kind, and the engine's once-only
// start-up: the first lookup registers the CPU runtime with its executions and kernels, the shape
// rules and the geometry computers.
#pragma once

#include "tarn/core/backend.h"

namespace Tarn {

class Tensor;

// The creator for the kind, or null. A creator inserted with needCheck is returned only when it
// makes a runtime (destroyed at once) for a request of 4 threads.
const RuntimeCreator* TarnGetExtraRuntimeCreator(TarnForwardType type);
// False, keeping the first entry, when the kind already has a creator. The registry keeps the
// pointer for the life of the process and never deletes it.
bool TarnInsertExtraRuntimeCreator(TarnForwardType type, const RuntimeCreator* creator,
                                   bool needCheck = false);
// A new runtime owned by the caller, or null after a message.
Runtime* makeRuntime(const Backend::Info& info);
// Host-to-host copy converting between the two tensors' layouts. False when either has no host
// memory or the conversion fails.
bool TarnCPUCopyBuffer(const Tensor* source, const Tensor* destination);

// Runs the engine's one-time registration (once per process; later calls return at once).
void ensureEngineRegistered();

}  // namespace Tarn
