// The tensor-array ops as flat copies over array tensors: every element lives at the offset its
// array's record gives it, and reads, writes, gathers and scatters become regions; elements that
// a write leaves alone are copied from the old array or read a zero constant.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// A borrowed pointer, still owned by the tensor's describe. Null marks a tensor that is not a
// tensor array, so callers test for it before they read a length.
const TensorArrayInfo* recordOf(const Tensor* tensor) {
    return TensorUtils::getDescribe(tensor)->tensorArrayInfo.get();
}

// Element counts and offsets of a record, held at +-2^31 once they pass int32: the regions made
// from them then fail the index check, and nothing here passes 64 bits.
constexpr int64_t kCountPastInt32 = int64_t{1} << 31;

// Clamps on both sides because an extent below zero can make a product negative. With one factor
// held to 2^31 and the other an int, a product stays within 2^62, so the multiplication before a
// clamp cannot overflow.
int64_t boundedCount(int64_t value) {
    return std::min(std::max(value, -kCountPastInt32), kCountPastInt32);
}

// Clamping at each step rather than at the end keeps long shapes within 64 bits: {70000, 70000}
// gives 2147483648, not 4900000000. An empty shape gives 1, and a zero extent gives 0 even after
// clamping.
int64_t shapeProduct(const std::vector<int>& shape) {
    int64_t product = 1;
    for (int extent : shape) product = boundedCount(product * extent);
    return product;
}

// (offset, size) in elements of element `index` of the array tensor.
std::pair<int64_t, int64_t> tensorArrayElementRange(const Tensor* array, int index) {
    const TensorArrayInfo* info = recordOf(array);
    if (info == nullptr || info->elementShapes.empty()) return {0, 0};
    const auto& shapes = info->elementShapes;
    // With one size for all elements the offset is a multiplication: shape {2, 3} and index 2 give
    // (12, 6). An index past the list of shapes is measured with the first shape too, which keeps
    // shapes[index] below in bounds.
    if (info->sameShape || index >= static_cast<int>(shapes.size())) {
        const int64_t size = shapeProduct(shapes[0]);
        return {boundedCount(index * size), size};
    }
    // Elements of differing shapes are packed back to back, so the offset is the sum of the sizes
    // before it: shapes {2, 3} and {4} put element 1 at (6, 4).
    int64_t offset = 0;
    for (int i = 0; i < index; ++i) offset = boundedCount(offset + shapeProduct(shapes[i]));
    return {offset, shapeProduct(shapes[index])};
}

// n elements from `from` of the source to `to`; a zero source (fill) reads its one element.
Region flatCopy(Lowering::IndexCheck& check, Tensor* source, int64_t from, int64_t n, int64_t to,
                bool fill = false) {
    // A source stride of 0 stays on the same element for all n steps, so a single constant can
    // fill a long run. The two other sizes are 1, which lets place() judge a region by size[0]
    // alone.
    return check.region(source, n, 1, 1, {fill ? 0 : from, {fill ? 0 : 1, 1, 1}}, {to, {1, 1, 1}});
}

// Whether [offset, offset + n) lies inside the tensor's elements.
bool inside(const Tensor* tensor, int64_t offset, int64_t n) {
    // The end is exclusive, so an empty run at the very end passes, as with offset 12, n 0 and 12
    // elements. A negative count from logicalCount lets nothing through.
    return offset >= 0 && n >= 0 && offset + n <= Lowering::logicalCount(tensor);
}

// Checks every region against its source and the output before the output takes them.
bool place(const Op* op, const Lowering::IndexCheck& check, Tensor* output,
           std::vector<Region> regions, const std::vector<bool>& fills) {
    if (!check.fits()) return check.refuse(op);
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        // The fills list runs parallel to the regions, so a caller must push to both in the same
        // order. A fill skips the source test because its n may exceed the one element it reads;
        // its destination is still tested.
        if (!inside(output, r.dstView.offset, r.size[0]) ||
            (!fills[i] && !inside(r.sourceTensor, r.srcView.offset, r.size[0]))) {
            return Lowering::refuse(op, "an element lies outside its array");
        }
    }
    Lowering::setRegions(output, std::move(regions));
    return true;
}

// A one-element zero of the array's element type, made once per op and type.
Tensor* zeroConstant(const Op* op, const Tensor* array, GeometryComputer::Context& context) {
    const halide_type_t type = array->getType();
    // Searching the op's constants by type and zero rank before allocating lets several calls for
    // one op share a zero. The pointer returned is borrowed.
    for (const auto& made : context.searchConst(op)) {
        if (made->getType() == type && made->dimensions() == 0) return made.get();
    }
    auto zero = context.allocConst(op, {}, type, Tensor::TENSORFLOW);
    if (zero == nullptr) return nullptr;
    std::memset(zero->host<void>(), 0, (type.bits + 7) / 8);
    return zero.get();
}

// Elements a write leaves alone are copied when the old array's element shape is known.
bool keepsByCopy(const TensorArrayInfo& info) {
    if (info.elementShapes.empty()) return false;
    // Only the first shape is looked at, standing for the rest. A negative extent means it is not
    // known, and then, as with no shapes at all, callers write zeros where the old elements were.
    // The empty shape of a scalar counts as known.
    for (int extent : info.elementShapes[0]) {
        if (extent < 0) return false;
    }
    return true;
}

// Starts an array out as zeros: outputs 0 and 1 each get one fill region from the same constant,
// and the record is taken from output 1. A length of 0 succeeds without a constant or a region.
class GeometryTensorArray : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>&, const std::vector<Tensor*>& outputs,
                   Context& context, CommandBuffer&) const override {
        if (outputs.size() < 2 || recordOf(outputs[1]) == nullptr) return false;
        if (recordOf(outputs[1])->arrayLength == 0) return true;
        Tensor* zero = zeroConstant(op, outputs[1], context);
        if (zero == nullptr) return Lowering::refuse(op, "no memory for a constant");
        // Each output is filled to its own size, so a handle smaller than the array is safe.
        Lowering::IndexCheck check;
        for (int i = 0; i < 2; ++i) {
            Lowering::setRegions(
                outputs[i],
                {flatCopy(check, zero, 0, Lowering::logicalCount(outputs[i]), 0, true)});
        }
        return true;
    }
};

// Answers during lowering instead of through regions: the length is already in the record, so
// output 0 gets memory here and the number is written straight into it.
class GeometryTensorArraySize : public GeometryComputer {
  public:
    bool onCompute(const Op*, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty() || recordOf(inputs[1]) == nullptr) return false;
        if (!context.allocTensor(outputs[0])) return false;
        outputs[0]->host<int32_t>()[0] = recordOf(inputs[1])->arrayLength;
        return true;
    }
};

// The first int32 of an index input, checked against the array's length.
bool readIndex(const Op* op, const Tensor* indexInput, int length, int* index) {
    std::vector<int> value;
    if (!Lowering::readInts(indexInput, 1, &value)) return Lowering::refuse(op, "no index");
    // The length is exclusive, so a length of 0 refuses every index.
    if (value[0] < 0 || value[0] >= length) return Lowering::refuse(op, "index out of range");
    *index = value[0];
    return true;
}

// Every int32 of an index list; an empty list reads nothing.
bool readIndices(const Op* op, const Tensor* input, std::vector<int>* indices) {
    const int64_t count = Lowering::logicalCount(input);
    if (count < 0 || (count > 0 && !Lowering::readInts(input, static_cast<int>(count), indices))) {
        return Lowering::refuse(op, "no indices");
    }
    return true;
}

class GeometryTensorArrayRead : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 3 || outputs.empty() || recordOf(inputs[2]) == nullptr) return false;
        int index = 0;
        if (!readIndex(op, inputs[1], recordOf(inputs[2])->arrayLength, &index)) return false;
        // The element's range in the array becomes one copy to offset 0 of the output; place()
        // refuses when the output holds fewer elements than that.
        const auto range = tensorArrayElementRange(inputs[2], index);
        Lowering::IndexCheck check;
        Region element = flatCopy(check, inputs[2], range.first, range.second, 0);
        return place(op, check, outputs[0], {element}, {false});
    }
};

// Builds the output array from up to four runs: the new value, the old elements before it, a zero
// gap when the write lands past the old end, and the old elements after it. With elements of size
// 4 and an old length of 3, writing index 1 puts the value at 4..7 and keeps 0..3 and 8..11.
class GeometryTensorArrayWrite : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer&) const override {
        if (inputs.size() < 4 || outputs.empty()) return false;
        Tensor* array = inputs[3];
        Tensor* value = inputs[2];
        Tensor* out = outputs[0];
        const TensorArrayInfo* info = recordOf(array);
        if (info == nullptr || recordOf(out) == nullptr) return false;
        const int length = info->arrayLength;
        // A growing array may be written past its end; the elements between read as zero.
        const int limit = info->dynamicLength ? recordOf(out)->arrayLength : length;
        int index = 0;
        if (!readIndex(op, inputs[1], limit, &index)) return false;
        // Measured on the output's record, since a growing array may be written at an index its
        // old length does not cover.
        const auto range = tensorArrayElementRange(out, index);
        Lowering::IndexCheck check;
        std::vector<Region> regions = {flatCopy(check, value, 0, range.second, range.first)};
        std::vector<bool> fills = {false};
        const bool copy = keepsByCopy(*info);
        Tensor* zero = nullptr;
        // The same offset serves as source and destination, so a copied run stays where it was.
        // Runs of zero or negative length are dropped, which lets the calls below pass plain
        // differences. The zero is fetched at first need, and false means that it could not be
        // made.
        auto keep = [&](int64_t from, int64_t n, bool byCopy) {
            if (n <= 0) return true;
            if (!byCopy && zero == nullptr) zero = zeroConstant(op, array, context);
            if (!byCopy && zero == nullptr) return false;
            regions.push_back(flatCopy(check, byCopy ? array : zero, from, n, from, !byCopy));
            fills.push_back(!byCopy);
            return true;
        };
        // The old elements end where element length - 1 ends.
        int64_t oldEnd = 0;
        if (length > 0) {
            const auto last = tensorArrayElementRange(out, length - 1);
            oldEnd = last.first + last.second;
        }
        // With an old length of 2, elements of size 4 and index 4, the value goes to 16..19 and
        // oldEnd is 8: 0..7 is kept, 8..15 becomes zero, and the last run has length -12 and is
        // dropped. For a write inside the old array the middle run is dropped instead.
        bool ok = keep(0, std::min<int64_t>(range.first, oldEnd), copy) &&
                  keep(oldEnd, range.first - oldEnd, false) &&
                  keep(range.first + range.second, oldEnd - range.first - range.second, copy);
        if (!ok) return Lowering::refuse(op, "no memory for a constant");
        return place(op, check, out, std::move(regions), fills);
    }
};

class GeometryTensorArrayGather : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 3 || outputs.empty() || recordOf(inputs[2]) == nullptr) return false;
        Tensor* array = inputs[2];
        std::vector<int> indices;
        if (!readIndices(op, inputs[1], &indices)) return false;
        Lowering::IndexCheck check;
        std::vector<Region> regions;
        int64_t to = 0;
        // Elements are packed in the order of the index list, and a repeated index is copied
        // again. With elements of size 4, indices {2, 0, 2} read from 8, 0 and 8 and write to 0, 4
        // and 8.
        for (int index : indices) {
            if (index < 0 || index >= recordOf(array)->arrayLength) {
                return Lowering::refuse(op, "index out of range");
            }
            const auto range = tensorArrayElementRange(array, index);
            regions.push_back(flatCopy(check, array, range.first, range.second, to));
            to += range.second;
        }
        return place(op, check, outputs[0], std::move(regions),
                     std::vector<bool>(indices.size(), false));
    }
};

// Slice h of the value goes to element indices[h], and old elements that no index names are kept
// or zeroed. With elements of size 4, an old length of 3 and indices {2, 0}, value 0..3 goes to
// 8..11, value 4..7 goes to 0..3, and 4..7 of the array is kept.
class GeometryTensorArrayScatter : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer&) const override {
        if (inputs.size() < 4 || outputs.empty()) return false;
        Tensor* array = inputs[3];
        Tensor* value = inputs[2];
        Tensor* out = outputs[0];
        const TensorArrayInfo* info = recordOf(array);
        if (info == nullptr || recordOf(out) == nullptr) return false;
        const int length = info->arrayLength;
        const auto& shapes = recordOf(out)->elementShapes;
        // The first shape's size is used for each element, so offsets are plain multiples of c.
        // Without shapes c is 0 and the copies are empty.
        const int64_t c = shapes.empty() ? 0 : shapeProduct(shapes[0]);
        std::vector<int> indices;
        if (!readIndices(op, inputs[1], &indices)) return false;
        const int limit = info->dynamicLength ? recordOf(out)->arrayLength : length;
        std::vector<bool> written(std::max(length, 0), false);
        Lowering::IndexCheck check;
        std::vector<Region> regions;
        for (size_t h = 0; h < indices.size(); ++h) {
            const int index = indices[h];
            if (index < 0 || index >= limit) return Lowering::refuse(op, "index out of range");
            // A growing array accepts indices past its old length, while written covers only the
            // old one, so this test keeps the access in bounds.
            if (index < length) written[index] = true;
            regions.push_back(flatCopy(check, value, c * static_cast<int64_t>(h), c, c * index));
        }
        std::vector<bool> fills(regions.size(), false);
        const bool copy = keepsByCopy(*info);
        Tensor* zero = nullptr;
        for (int w = 0; w < length; ++w) {
            if (written[w]) continue;
            if (!copy && zero == nullptr) {
                zero = zeroConstant(op, array, context);
                if (zero == nullptr) return Lowering::refuse(op, "no memory for a constant");
            }
            regions.push_back(flatCopy(check, copy ? array : zero, c * w, c, c * w, !copy));
            fills.push_back(!copy);
        }
        return place(op, check, out, std::move(regions), fills);
    }
};

class GeometryTensorArraySplit : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty()) return false;
        Lowering::IndexCheck check;
        // Elements lie back to back in an array, so splitting moves nothing within the data: the
        // value is copied whole, and the lengths of the pieces are not read here.
        Region whole = flatCopy(check, inputs[1], 0, Lowering::logicalCount(inputs[1]), 0);
        return place(op, check, outputs[0], {whole}, {false});
    }
};

class GeometryTensorArrayConcat : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty() || recordOf(inputs[1]) == nullptr) return false;
        Lowering::IndexCheck check;
        // Packed elements already form the joined value, so one copy of the array's full count is
        // enough, without looking at single elements.
        Region whole = flatCopy(check, inputs[1], 0, Lowering::logicalCount(inputs[1]), 0);
        return place(op, check, outputs[0], {whole}, {false});
    }
};

}  // namespace

void registerGeometryTensorArray() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArray>(),
                                               {OpType_TensorArray});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArraySize>(),
                                               {OpType_TensorArraySize});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArrayRead>(),
                                               {OpType_TensorArrayRead});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArrayWrite>(),
                                               {OpType_TensorArrayWrite});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArrayGather>(),
                                               {OpType_TensorArrayGather});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArrayScatter>(),
                                               {OpType_TensorArrayScatter});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArraySplit>(),
                                               {OpType_TensorArraySplit});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTensorArrayConcat>(),
                                               {OpType_TensorArrayConcat});
}

}  // namespace Tarn
