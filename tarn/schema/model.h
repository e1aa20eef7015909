// The model format's generated tables, builders, verifier and object API, and the hand-written
// builders beside them. The generated header is large: include this only where tables are read or
// built.
#pragma once

#include "tarn/schema/format.h"
#include "tarn/schema/tarn_generated.h"

namespace Tarn {

// Builds, without finishing the builder, a Pooling op whose parameter is a PoolParam with these
// values; fields equal to their defaults are not written.
flatbuffers::Offset<Op> CreatePoolParameter(flatbuffers::FlatBufferBuilder& builder, int kernelX,
                                            int kernelY, int strideX, int strideY, PoolType type,
                                            PoolPadType padType, int padX, int padY, bool isGlobal,
                                            AvgPoolCountType countType);

}  // namespace Tarn
