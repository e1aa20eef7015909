// Shared steps of the op builders: an op record turned into an expression, and an op serialised
// straight into a FlatBuffers buffer that the expression takes over without a copy.
#pragma once

#include <utility>
#include <vector>

#include "tarn/express/expr.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace Express {
namespace detail {

// The outputs of a new expression made from the record, which the caller still owns.
VARPS fromRecord(const OpT& op, VARPS inputs, int outputCount);

// Output 0 of a new expression of `type` holding `param` (or no parameter).
template <typename Param>
VARP fromParam(OpType type, Param&& param, VARPS inputs) {
    OpT op;
    op.type = type;
    op.param.Set(std::forward<Param>(param));
    return fromRecord(op, std::move(inputs), 1)[0];
}
VARP fromType(OpType type, VARPS inputs);

// Finishes `builder` with an op of `type` whose parameter table is `param` and makes output 0 of
// an expression that owns the builder's memory.
VARP fromBuilder(flatbuffers::FlatBufferBuilder& builder, OpType type, OpParameter paramType,
                 flatbuffers::Offset<void> param, VARPS inputs);

// Stored forms of the builders' enumerations: unknown values become 0.
inline int8_t padModeValue(int mode) { return mode == 1 || mode == 2 ? mode : 0; }

}  // namespace detail
}  // namespace Express
}  // namespace Tarn
