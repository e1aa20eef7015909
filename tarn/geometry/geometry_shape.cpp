// Shape, Rank, Size and PriorBox depend on shapes and parameters only: their outputs become
// constants written while lowering, and no region or command is made.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/core/memory.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Both the type code and the width are compared, so an int8 or a float tensor is turned away
// before anything is written through an int32 pointer.
bool holdsInt32(const Tensor* tensor) {
    return tensor->getType().code == halide_type_int && tensor->getType().bits == 32;
}

// Gives the output constant memory and checks that it holds `count` int32 values.
bool int32Output(const Op* op, Tensor* output, int count, GeometryComputer::Context& context) {
    // A larger output passes, and its elements past `count` are left unwritten. The test comes
    // before the allocation, so a refused op asks for no memory.
    if (!holdsInt32(output) || Lowering::elementCount(output) < count) {
        return Lowering::refuse(op, "output too small for its values");
    }
    if (!context.allocTensor(output)) return Lowering::refuse(op, "no memory for the output");
    return true;
}

// Writes the extents of input 0 as values. It reads no element of the input, which is why the
// result can be settled while lowering.
class GeometryShape : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        // Both layouts have to match for the reordering. An NC4HW4 input with any other output
        // layout takes the plain loop at the end, which lists the extents in dimension order.
        const bool nhwc = TensorUtils::getDescribe(input)->layout == TARN_DATA_FORMAT_NC4HW4 &&
                          TensorUtils::getDescribe(output)->layout == TARN_DATA_FORMAT_NHWC;
        if (nhwc && input->dimensions() != 4) {
            return Lowering::refuse(op, "an NHWC shape of an NC4HW4 tensor needs 4 dimensions");
        }
        if (!int32Output(op, output, input->dimensions(), context)) return false;
        int32_t* values = output->host<int32_t>();
        if (nhwc) {
            // The lengths come in the order batch, channel, height, width and leave with the
            // channel last: lengths (1, 3, 20, 30) are written as 1, 20, 30, 3.
            values[0] = input->length(0);
            values[1] = input->length(2);
            values[2] = input->length(3);
            values[3] = input->length(1);
            return true;
        }
        for (int i = 0; i < input->dimensions(); ++i) values[i] = input->length(i);
        return true;
    }
};

// Needs only the number of dimensions, so the extents of the input, zero or not, make no
// difference.
class GeometryRank : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        if (!int32Output(op, outputs[0], 1, context)) return false;
        outputs[0]->host<int32_t>()[0] = inputs[0]->dimensions();
        return true;
    }
};

class GeometrySize : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        // A negative count marks a product that does not fit int32, so the cast below loses
        // nothing. Zero is not refused: an input without elements yields the value 0.
        const int64_t count = Lowering::logicalCount(inputs[0]);
        if (count < 0) return Lowering::refuse(op, "element count past int32");
        if (!int32Output(op, outputs[0], 1, context)) return false;
        outputs[0]->host<int32_t>()[0] = static_cast<int32_t>(count);
        return true;
    }
};

// Width and height of a tensor by its dimension type.
void widthHeight(const Tensor* tensor, int* width, int* height) {
    // Index 3 is read for the channel-first order, so callers check for four dimensions first.
    const bool nhwc = tensor->getDimensionType() == Tensor::TENSORFLOW;
    *height = tensor->length(nhwc ? 1 : 2);
    *width = tensor->length(nhwc ? 2 : 3);
}

// Computes default boxes for each cell of the grid given by the extents of input 0; the values of
// the inputs are not read. Channel 0 of the output receives the corner coordinates as fractions of
// the image size, channel 1 the variances. Both are built as flat planes in a work buffer and
// packed into the output at the end.
class GeometryPriorBox : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer&) const override {
        const PriorBoxParam* param = op->param_as_PriorBoxParam();
        if (param == nullptr) return Lowering::refuse(op, "no PriorBoxParam");
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        const Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        if (input->dimensions() < 4 || output->dimensions() < 4 ||
            output->getType() != halide_type_of<float>()) {
            return Lowering::refuse(op, "input and output need 4 dimensions, the output float");
        }
        const int m = param->minSizes() != nullptr ? param->minSizes()->size() : 0;
        const int maxCount = param->maxSizes() != nullptr ? param->maxSizes()->size() : 0;
        // Entries 0 to 3 are read for each box further down; entries beyond the fourth are
        // ignored.
        if (param->variances() == nullptr || param->variances()->size() < 4) {
            return Lowering::refuse(op, "fewer than four variances");
        }
        // fillBoxes reads the max size at the index of the min size, so the two lists must be
        // equally long. An empty max list is allowed and simply yields no max boxes.
        if (maxCount != 0 && maxCount != m) {
            return Lowering::refuse(op, "max sizes do not pair with the min sizes");
        }
        int layerWidth = 0, layerHeight = 0;
        widthHeight(input, &layerWidth, &layerHeight);
        int imageWidth = param->imageWidth(), imageHeight = param->imageHeight();
        // Each side falls back on its own: with a parameter width of 300 and height of 0, the
        // width stays 300 and only the height is taken from input 1. That input is not needed when
        // the parameter gives both sides.
        if (imageWidth <= 0 || imageHeight <= 0) {
            if (inputs.size() < 2 || inputs[1]->dimensions() < 4) {
                return Lowering::refuse(op, "no image size");
            }
            int width = 0, height = 0;
            widthHeight(inputs[1], &width, &height);
            if (imageWidth <= 0) imageWidth = width;
            if (imageHeight <= 0) imageHeight = height;
        }
        // fillBoxes divides by all four of these sizes, by the layer sizes when no step is given
        // and by the image sizes when scaling.
        if (layerWidth <= 0 || layerHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) {
            return Lowering::refuse(op, "layer and image sizes must be positive");
        }
        // The list starts with ratio 1, which stands for the plain min-size box. Ratios within
        // 1e-6 of a listed one are dropped, along with their inverse. With flip, {2, 3} becomes
        // {1, 2, 0.5, 3, 1/3}, while {2, 0.5} becomes {1, 2, 0.5} because 0.5 is already there as
        // the inverse of 2.
        std::vector<float> ratios = {1.0f};
        if (param->aspectRatios() != nullptr) {
            for (float a : *param->aspectRatios()) {
                bool known = false;
                for (float e : ratios) known = known || std::fabs(double{e - a}) < 1e-6;
                if (known) continue;
                ratios.push_back(a);
                if (param->flip()) ratios.push_back(1.0f / a);
            }
        }
        const int nr = static_cast<int>(ratios.size());
        // Output (1, C, P, 1) by its dimension type; the boxes fill plane 0 exactly.
        int outWidth = 0, planes = 0;
        // For an output of shape (1, C, P, 1) the value count P sits where an image has its
        // height, so it arrives in `planes` and `outWidth` gets the trailing 1.
        widthHeight(output, &outWidth, &planes);
        const int channels = output->getDimensionType() == Tensor::TENSORFLOW ? output->length(3)
                                                                              : output->length(1);
        // Four coordinates per box: a 2 x 2 layer with one min size, one max size and three ratios
        // has 1 * 3 + 1 = 4 boxes per cell, so 2 * 2 * 4 * 4 = 64 values. fillBoxes takes no
        // length and does not check its cursor, so the comparison with `planes` below is what
        // bounds its writes. The product is formed in 64 bits so that it cannot wrap before that
        // comparison in ordinary int arithmetic.
        const int64_t boxes = int64_t{layerHeight} * layerWidth * (int64_t{m} * nr + maxCount) * 4;
        if (channels != 2 || boxes != planes) {
            return Lowering::refuse(op, "output shape disagrees with the boxes");
        }
        // The packed output holds the channels in blocks of four.
        const int64_t packed = int64_t{(channels + 3) / 4} * 4 * planes;
        // Two channels still occupy one whole block of four: 64 planes need 256 floats here, not
        // 128.
        if (Lowering::elementCount(output) < packed) {
            return Lowering::refuse(op, "output too small for the packed boxes");
        }
        if (!context.allocTensor(output)) return Lowering::refuse(op, "no memory for the output");
        // The deleter pairs the aligned allocation with its own free function, so the buffer is
        // released on every return from here on.
        std::unique_ptr<float, void (*)(void*)> work(
            static_cast<float*>(
                TarnMemoryAllocAlign(static_cast<size_t>(channels) * planes * sizeof(float), 64)),
            TarnMemoryFreeAlign);
        if (work == nullptr) return Lowering::refuse(op, "no memory for the work buffer");
        std::memset(work.get(), 0, static_cast<size_t>(channels) * planes * sizeof(float));
        fillBoxes(param, ratios, layerWidth, layerHeight, imageWidth, imageHeight, work.get());
        // Only the first plane is clamped to 0..1. The variances go into the second plane
        // afterwards and keep their values even when above 1.
        if (param->clip()) {
            for (int i = 0; i < planes; ++i)
                work.get()[i] = std::fmin(std::fmax(work.get()[i], 0.0f), 1.0f);
        }
        // Channel 1 starts `planes` floats into the buffer. `planes` equals the box values counted
        // above and is thus a multiple of 4, so planes / 4 is the number of boxes, and each gets
        // the same four variances.
        float* variances = work.get() + planes;
        for (int i = 0; i < planes / 4; ++i) {
            for (int j = 0; j < 4; ++j) variances[4 * i + j] = param->variances()->Get(j);
        }
        TarnPackC4(output->host<float>(), work.get(), planes, channels);
        return true;
    }

  private:
    // Appends boxes row by row and cell by cell. Within a cell each min size gives its square,
    // then its max-size square if there is one, then one box per ratio other than 1. The nesting
    // fixes the position of each box in the output, so reordering the loops changes the result.
    static void fillBoxes(const PriorBoxParam* param, const std::vector<float>& ratios,
                          int layerWidth, int layerHeight, int imageWidth, int imageHeight,
                          float* out) {
        const int m = param->minSizes() != nullptr ? param->minSizes()->size() : 0;
        const bool withMax = param->maxSizes() != nullptr && param->maxSizes()->size() > 0;
        // A positive step from the parameter wins; otherwise the image is spread evenly over the
        // cells, and 300 pixels over 38 cells give about 7.89. The cast keeps this from being an
        // integer division, which would give 7.
        const float stepWidth = param->stepWidth() > 0
                                    ? static_cast<float>(param->stepWidth())
                                    : static_cast<float>(imageWidth) / layerWidth;
        const float stepHeight = param->stepHeight() > 0
                                     ? static_cast<float>(param->stepHeight())
                                     : static_cast<float>(imageHeight) / layerHeight;
        // The offset counts in cells: with 0.5 and a step of 8, the centres lie at 4, 12, 20 and
        // so on.
        const float offset = param->offset();
        const float xScale = 1.0f / imageWidth, yScale = 1.0f / imageHeight;
        // Takes corners in pixels and stores them as fractions of the image. The cursor is passed
        // by reference and moves on by four, so successive calls append.
        auto box = [&](float*& at, float x0, float y0, float x1, float y1) {
            at[0] = x0 * xScale;
            at[1] = y0 * yScale;
            at[2] = x1 * xScale;
            at[3] = y1 * yScale;
            at += 4;
        };
        float* at = out;
        for (int y = 0; y < layerHeight; ++y) {
            const float cy = (y + offset) * stepHeight;
            // The x centre is accumulated along the row while the y centre is computed afresh, so
            // rewriting one in the style of the other can change the last bits of the results.
            float cx = offset * stepWidth;
            for (int x = 0; x < layerWidth; ++x, cx += stepWidth) {
                for (int k = 0; k < m; ++k) {
                    const float size = param->minSizes()->Get(k);
                    const float half = size * 0.5f;
                    box(at, cx - half, cy - half, cx + half, cy + half);
                    if (withMax) {
                        // The side is the geometric mean of the paired sizes: 30 and 60 give
                        // sqrt(1800), about 42.4.
                        const float t = std::sqrt(size * param->maxSizes()->Get(k));
                        box(at, cx - 0.5f * t, cy - 0.5f * t, cx + 0.5f * t, cy + 0.5f * t);
                    }
                    for (float r : ratios) {
                        // The width is size * q and the height size / q, which keeps the area and
                        // makes width over height equal to the ratio. Size 32 with ratio 4 gives q
                        // = 2 and a box of 64 x 16, the same 1024 pixels as the square.
                        const float q = std::sqrt(r);
                        // A ratio of 1 would repeat the square already written for this min size.
                        if (std::fabs(double{q - 1.0f}) < 1e-6) continue;
                        box(at, cx - half * q, cy - 0.5f * (size / q), cx + half * q,
                            cy + 0.5f * (size / q));
                    }
                }
            }
        }
    }
};

}  // namespace

// The classes hold no data and onCompute is const, so one shared instance can serve every op of
// its type.
void registerGeometryShape() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryShape>(), {OpType_Shape});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryRank>(), {OpType_Rank});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryPriorBox>(),
                                               {OpType_PriorBox});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometrySize>(), {OpType_Size});
}

}  // namespace Tarn
