#include "tarn/backend/cpu/cpu_cast.h"

namespace Tarn {

// No element-type conversion is part of this build yet: every cast is refused.
ErrorCode CPUCast::castTensor(const Tensor* /*source*/, const Tensor* /*destination*/) {
    return ERROR_UNSUPPORTED;
}

}  // namespace Tarn
