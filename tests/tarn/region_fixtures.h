// Raster regions written out in full, for the tests of region fusion and of the raster.
#pragma once

#include <vector>

#include "tarn/core/tensor.h"

namespace tarn_test {

inline Tarn::Tensor::InsideDescribe::Region MakeRegion(std::vector<int> size, int srcOffset,
                                                       std::vector<int> srcStride, int dstOffset,
                                                       std::vector<int> dstStride,
                                                       Tarn::Tensor* source = nullptr) {
    Tarn::Tensor::InsideDescribe::Region region;
    for (int k = 0; k < 3; ++k) {
        region.size[k] = size[k];
        region.srcView.stride[k] = srcStride[k];
        region.dstView.stride[k] = dstStride[k];
    }
    region.srcView.offset = srcOffset;
    region.dstView.offset = dstOffset;
    region.sourceTensor = source;
    return region;
}

}  // namespace tarn_test
