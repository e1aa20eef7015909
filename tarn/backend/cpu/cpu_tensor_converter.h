// Writes a tensor's elements into another tensor of the same shape and element type in another
// layout: NCHW, NHWC or NC4HW4 (channels in blocks of four, the lanes past the last channel zero).
// Bytes are moved, never values.
#pragma once

#include <tuple>

#include "tarn/core/error_code.h"
#include "tarn/schema/tarn_enums_generated.h"

namespace Tarn {

class Tensor;

class CPUTensorConverter {
  public:
    // Both tensors have host memory and the same shape. Equal layouts, or a source of fewer than
    // 2 dimensions, copy the source's bytes. An unknown layout prints both names and gives
    // ERROR_BAD_FORMAT; a pair with NHWC4 prints a line and gives ERROR_UNSUPPORTED.
    static ErrorCode convert(const Tensor* source, const Tensor* destination);
    // The same on raw buffers of `batch` images of `plane` positions and `channel` channels of
    // `bytes` bytes each; a packed image holds plane * ceil(channel/4)*4 elements. Any element
    // width is moved whole. ERROR_UNSUPPORTED, with nothing written, for a pair with NHWC4 or an
    // unknown layout.
    static ErrorCode convert(const void* source, void* destination, TARN_DATA_FORMAT sourceLayout,
                             TARN_DATA_FORMAT destinationLayout, int batch, int plane, int channel,
                             int bytes);
    // (channel, plane, batch) of a tensor seen in `layout`: the channel is dimension 1 for NCHW
    // and NC4HW4, the last dimension otherwise; the plane is the product of the extents between
    // the batch and the channel (after the channel for NCHW and NC4HW4).
    static std::tuple<int, int, int> channelPlaneBatch(const Tensor* tensor,
                                                       TARN_DATA_FORMAT layout);
};

}  // namespace Tarn
