#include "tarn/backend/cpu/cpu_backend.h"

namespace Tarn {

// One registration function per CPU execution, each entering its op type's creator once. An
// execution appears here when it is built.
void registerCPUOps() {}

}  // namespace Tarn
