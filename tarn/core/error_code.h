// Status codes of executions, pipelines, sessions and geometry steps: 0 is success, anything else
// a failure that callers hand up unchanged.
#pragma once

#include <cstdint>

namespace Tarn {

enum ErrorCode : int32_t {
    ERROR_NONE = 0,
    ERROR_NO_MEMORY = 1,
    ERROR_UNSUPPORTED = 2,
    ERROR_SHAPE = 3,
    ERROR_NO_EXECUTION = 4,
    ERROR_BAD_FORMAT = 5,
    ERROR_MODEL_RELEASED = 10,
    ERROR_CALLBACK_STOP = 11,
};

}  // namespace Tarn
