#include "tarn/backend/cpu/cpu_tensor_converter.h"

#include <cstring>

#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/format.h"

namespace Tarn {
namespace {

bool KnownLayout(int layout) {
    return layout == TARN_DATA_FORMAT_NCHW || layout == TARN_DATA_FORMAT_NHWC ||
           layout == TARN_DATA_FORMAT_NC4HW4;
}

}  // namespace

ErrorCode CPUTensorConverter::convert(const Tensor* source, const Tensor* destination) {
    const int sourceLayout = source->describe()->layout;
    const int destinationLayout = destination->describe()->layout;
    if (sourceLayout == destinationLayout || source->dimensions() < 2) {
        const int bytes = source->size();
        // Never write past the destination.
        if (bytes < 0 || bytes > destination->size()) {
            TARN_PRINT("Error in CPUTensorConver");
            return ERROR_BAD_FORMAT;
        }
        std::memcpy(destination->buffer().host, source->buffer().host, bytes);
        return ERROR_NONE;
    }
    if (!KnownLayout(sourceLayout) || !KnownLayout(destinationLayout)) {
        TARN_PRINT("unknown data format!\nsrc: %s, dst: %s\n", dataFormatName(sourceLayout),
                   dataFormatName(destinationLayout));
        return ERROR_BAD_FORMAT;
    }
    // The packing conversions between layouts are not part of this build yet.
    TARN_PRINT("Error in CPUTensorConver");
    return ERROR_UNSUPPORTED;
}

}  // namespace Tarn
