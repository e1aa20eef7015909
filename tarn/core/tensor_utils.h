// Shared vocabulary over tensors: shapes, dense strides, layout conversion of shapes, element
// types against model data types, and raster regions (a whole-tensor region, reshaping a region,
// fusing two chained copies into one).
#pragma once

#include <vector>

#include "tarn/core/tensor.h"

namespace Tarn {

class TensorUtils {
  public:
    using Region = Tensor::InsideDescribe::Region;

    static Tensor::InsideDescribe* getDescribe(const Tensor* tensor) { return tensor->describe(); }
    // Dimension count and records (extent, stride, min, flags); with `copyLayout` the layout.
    static void copyShape(const Tensor* source, Tensor* destination, bool copyLayout = false);
    // Extents from `shape`, dense row-major strides (no NC4HW4 rounding). False, with nothing
    // changed, for more than 6 dimensions.
    static bool setShape(Tensor* tensor, const std::vector<int>& shape);
    // Dense strides, dimension 1 of an NC4HW4 tensor counted rounded up to a multiple of 4.
    static void setLinearLayout(Tensor* tensor);
    // The destination takes the source's shape in `format` (channel moved between second and
    // last place across layout families), dense strides and the source's element type.
    static void setupTensorInfo(const Tensor* source, Tensor* destination, TARN_DATA_FORMAT format);
    // Records beyond the dimension count up to the fourth read extent 1.
    static void adjustTensorForCompability(Tensor* tensor);
    static Tensor::DimensionType getDimType(const Tensor* tensor);
    static halide_type_t DataTypeToHalideType(DataType type);
    // The element type of a model data type without a message: false for the unsupported ones
    // (and for strings, which only Tensor::setType handles).
    static bool lookupHalideType(int dataType, halide_type_t* type);
    static DataType HaildeTypeToDataType(halide_type_t type);
    static float getScale(const Tensor* tensor);
    // Frees every element of a handle tensor and sets it to null.
    static void clearHandleData(Tensor* tensor);

    // Whether the tensor's memory is fully defined: always for a tensor that is not virtual.
    static bool regionIsFull(Tensor* tensor);
    // A contiguous copy of the whole tensor.
    static Region makeFullSlice(Tensor* tensor);
    // Turns a (1, 1, outside * inside * axis) copy into (outside, axis, inside); otherwise
    // answers whether the size already is that.
    static bool reshapeSlice(Region& slice, int outside, int inside, int axis);
    // `source` copies into an intermediate tensor that `destination` reads; on success
    // `destination` reads the same elements straight from `source`'s origin. On refusal it is
    // unchanged.
    static bool fuseRegion(const Region& source, Region& destination);

    // Whether `compared` equals `expected` within `tolerance`: relative to each expected value,
    // or with `overall` relative to the largest expected magnitude. Any layout and backend; with
    // `printErrors` the first difference is printed.
    static bool compareTensors(const Tensor* compared, const Tensor* expected, float tolerance,
                               bool overall, bool printErrors, bool unused = false);
};

}  // namespace Tarn
