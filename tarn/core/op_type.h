// An op's type as an int, 0 for no op.
#pragma once

#include "tarn/schema/model.h"

namespace Tarn {

inline int typeOf(const Op* op) { return op == nullptr ? 0 : static_cast<int>(op->type()); }

}  // namespace Tarn
