// The status that a kernel answers for inputs or outputs whose sizes or values it cannot use.
#pragma once

#include "tarn/core/error_code.h"

namespace Tarn {

constexpr ErrorCode kBadValue = static_cast<ErrorCode>(10);
constexpr ErrorCode kSizeMismatch = kBadValue;

}  // namespace Tarn
