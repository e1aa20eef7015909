/*
 * Walks the crop grid of each box, maps every grid point back to image coordinates and writes a
 * blended pixel, a nearest pixel or the fill value. All shape checks come before the sampling
 * loops, which then index the buffers without further tests. The output is cleared first, so
 * whatever the loops skip reads as zero, not as the fill value. The creator supplies the method
 * and the fill value from the op's parameters.
 */
#include "tarn/backend/cpu/cpu_crop_and_resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

ErrorCode CPUCropAndResize::onExecute(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    const Tensor* images = inputs[0];
    const Tensor* boxes = inputs[1];
    const Tensor* indices = inputs[2];
    Tensor* output = outputs[0];
    if (images->dimensions() != 4 || output->dimensions() != 4) return ERROR_SHAPE;
    const int numBoxes = output->length(0), cropH = output->length(1);
    const int cropW = output->length(2), depth = output->length(3);
    const int batch = images->length(0), imageH = images->length(1), imageW = images->length(2);
    const int bytes = output->size();
    if (bytes < 0) return ERROR_SHAPE;
    // Must come before the loops: a box whose image index is out of range is skipped there and
    // keeps these zeros.
    std::memset(output->host<float>(), 0, bytes);
    if (numBoxes <= 0) return ERROR_NONE;
    // Every box reads four coordinates and an index; every sample a pixel of `depth` values.
    if (int64_t{numBoxes} * 4 > boxes->elementSize() || numBoxes > indices->elementSize() ||
        images->length(3) < depth ||
        int64_t{numBoxes} * cropH * cropW * depth > output->elementSize()) {
        return ERROR_SHAPE;
    }
    const float* image = images->host<float>();
    const float* box = boxes->host<float>();
    const int32_t* index = indices->host<int32_t>();
    float* out = output->host<float>();
    const int imageDepth = images->length(3);
    // Source pixels per crop step for a box that spans the whole image. With imageH = 5 and cropH
    // = 3 this is 4 * 0.5 = 2, so a box from 0 to 1 samples rows 0, 2 and 4. A crop of one row has
    // no step, and the test also avoids dividing by zero.
    const float hf = cropH > 1 ? (imageH - 1) * (1.0f / (cropH - 1)) : 0.0f;
    const float wf = cropW > 1 ? (imageW - 1) * (1.0f / (cropW - 1)) : 0.0f;
    // Steps by the image's own depth, which may exceed the output's; the copies below then take
    // the first `depth` channels of the pixel.
    auto pixel = [&](int n, int r, int s) {
        return image + ((int64_t{n} * imageH + r) * imageW + s) * imageDepth;
    };
    for (int b = 0; b < numBoxes; ++b) {
        const int n = index[b];
        if (n < 0 || n >= batch || cropH < 1) continue;
        const float y1 = box[b * 4], x1 = box[b * 4 + 1], y2 = box[b * 4 + 2], x2 = box[b * 4 + 3];
        // Scales the full-image step by the box's extent. A box with y2 < y1 gives a negative
        // step, so the crop comes out flipped.
        const float hs = cropH > 1 ? (y2 - y1) * hf : 0.0f;
        const float ws = cropW > 1 ? (x2 - x1) * wf : 0.0f;
        for (int y = 0; y < cropH; ++y) {
            // A crop of one row or column samples the box's centre, taken in double.
            const float inY = cropH > 1
                                  ? y1 * (imageH - 1) + y * hs
                                  : static_cast<float>((double{y1} + y2) * ((imageH - 1) * 0.5));
            float* row = out + (int64_t{b} * cropH + y) * cropW * depth;
            // Written as a negated range test so that a NaN coordinate also takes the fill value
            // and does not reach the integer casts below.
            if (!(inY >= 0 && inY <= imageH - 1)) {
                std::fill(row, row + int64_t{cropW} * depth, mFillValue);
                continue;
            }
            const int top = static_cast<int>(std::floor(inY));
            // For a whole coordinate ceil equals floor and dy is 0, so a sample on the last row
            // does not read past the image. At inY = 2.25 the rows are 2 and 3 with dy = 0.25.
            const int bottom = static_cast<int>(std::ceil(inY));
            const float dy = inY - top;
            for (int x = 0; x < cropW; ++x) {
                const float inX =
                    cropW > 1 ? x1 * (imageW - 1) + x * ws
                              : static_cast<float>((double{x1} + x2) * ((imageW - 1) * 0.5));
                float* dst = row + int64_t{x} * depth;
                if (!(inX >= 0 && inX <= imageW - 1)) {
                    std::fill(dst, dst + depth, mFillValue);
                    continue;
                }
                if (mMethod == CropAndResizeMethod_Bilinear) {
                    const int left = static_cast<int>(std::floor(inX));
                    const int right = static_cast<int>(std::ceil(inX));
                    const float dx = inX - left;
                    const float* tl = pixel(n, top, left);
                    const float* tr = pixel(n, top, right);
                    const float* bl = pixel(n, bottom, left);
                    const float* br = pixel(n, bottom, right);
                    for (int c = 0; c < depth; ++c) {
                        // Blends along x in both rows first, then along y. With dx = 0.5, dy =
                        // 0.25, an upper pair 0 and 4 and a lower pair 8 and 12, upper is 2, lower
                        // is 10 and the result is 4.
                        const float upper = tl[c] + (tr[c] - tl[c]) * dx;
                        const float lower = bl[c] + (br[c] - bl[c]) * dx;
                        dst[c] = upper + (lower - upper) * dy;
                    }
                } else if (mMethod == CropAndResizeMethod_Nearest) {
                    // std::round takes halves away from zero.
                    const float* p = pixel(n, static_cast<int>(std::round(inY)),
                                           static_cast<int>(std::round(inX)));
                    std::copy(p, p + depth, dst);
                }
            }
        }
    }
    return ERROR_NONE;
}

namespace {

class CPUCropAndResizeCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const CropAndResizeParam* parameter = op->param_as_CropAndResizeParam();
        // onExecute reads three inputs and one output without checking their number, so shorter
        // lists are refused here.
        if (parameter == nullptr || inputs.size() < 3 || outputs.empty()) return nullptr;
        return new CPUCropAndResize(backend, parameter->method(), parameter->extrapolationValue());
    }
};

}  // namespace

void registerCPUCropAndResizeCreator() {
    static CPUCropAndResizeCreator creator;
    CPUBackend::addCreator(OpType_CropAndResize, &creator);
}

}  // namespace Tarn
