/*
 * Wraps the generated flatbuffers code to check a model buffer, turn enum numbers into names and
 * build a Pooling op.
 */
#include "tarn/schema/model.h"

namespace Tarn {

bool verifyNetBuffer(const void* data, std::size_t size) {
    // The verifier asserts on sizes it cannot address; such a buffer is simply not a model.
    if (data == nullptr || size <= sizeof(flatbuffers::uoffset_t) ||
        size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        return false;
    }
    flatbuffers::Verifier verifier(static_cast<const uint8_t*>(data), size, kVerifyMaxDepth,
                                   kVerifyMaxTables, /*check_alignment=*/true);
    return VerifyNetBuffer(verifier);
}

const char* opTypeName(int32_t type) {
    // Tested as a plain integer before the cast, so the generated lookup sees only values between
    // the enum's bounds.
    if (type < OpType_MIN || type > OpType_MAX) {
        return "";
    }
    return EnumNameOpType(static_cast<OpType>(type));
}

const char* dataFormatName(int32_t format) {
    if (format < TARN_DATA_FORMAT_MIN || format > TARN_DATA_FORMAT_MAX) {
        return "";
    }
    return EnumNameTARN_DATA_FORMAT(static_cast<TARN_DATA_FORMAT>(format));
}

flatbuffers::Offset<Op> CreatePoolParameter(flatbuffers::FlatBufferBuilder& builder, int kernelX,
                                            int kernelY, int strideX, int strideY, PoolType type,
                                            PoolPadType padType, int padX, int padY, bool isGlobal,
                                            AvgPoolCountType countType) {
    // The parameter table must be finished before OpBuilder starts, because flatbuffers cannot
    // build one table inside another. A pads offset of 0 leaves that field out.
    auto pool = CreatePoolParam(builder, padX, padY, isGlobal, kernelX, kernelY, strideX, strideY,
                                type, padType, /*intA=*/1, /*roundUp=*/true, /*pads=*/0, countType);
    OpBuilder op(builder);
    op.add_type(OpType_Pooling);
    // The union's type tag has to match the table stored in param, since readers choose the table
    // type by it.
    op.add_param_type(OpParameter_PoolParam);
    op.add_param(pool.Union());
    return op.Finish();
}

}  // namespace Tarn
