/*
 * Pools rectangular regions of a feature map into a fixed grid by taking maxima. onResize checks
 * that all three tensors hold what the loops will touch and plans a scratch tensor for the
 * regions; onExecute unpacks the regions into it, then works region by region, channel block by
 * channel block, on the calling thread. Each region begins with the index of its feature image,
 * followed by two corners in unscaled coordinates. onResize must have succeeded first, because
 * onExecute takes the region count and strides from the scratch tensor and repeats no size check.
 */
#include "tarn/backend/cpu/cpu_roi_pooling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_plane_dims.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

// Only the descriptor of the scratch tensor is made here; its shape and memory come with onResize.
CPUROIPooling::CPUROIPooling(Backend* backend, int gridWidth, int gridHeight, float roiScale)
    : Execution(backend),
      mGridWidth(gridWidth),
      mGridHeight(gridHeight),
      mRoiScale(roiScale),
      mRegions(new Tensor(4, Tensor::CAFFE)) {
    mRegions->buffer().type = halide_type_of<float>();
}

CPUROIPooling::~CPUROIPooling() = default;

ErrorCode CPUROIPooling::onResize(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    const PlaneDims feature = planeDimsOf(inputs[0]);
    const PlaneDims regions = planeDimsOf(inputs[1]);
    const PlaneDims out = planeDimsOf(outputs[0]);
    // Five values per region, and an output of one grid per region and channel, all where the
    // packed strides put them.
    if (inputs[1]->dimensions() < 1 || regions.channel * regions.plane() < 5 ||
        out.batch < regions.batch || out.channel != feature.channel || out.height != mGridHeight ||
        out.width != mGridWidth ||
        !holdsImages(inputs[0], feature.batch, feature.packedImageValues()) ||
        !holdsImages(inputs[1], regions.batch, regions.packedImageValues()) ||
        !holdsImages(outputs[0], regions.batch, out.packedImageValues())) {
        return static_cast<ErrorCode>(10);
    }
    // The scratch takes the regions' shape but a plain layout, so its strides are worked out
    // afresh, without channel padding.
    TensorUtils::copyShape(inputs[1], mRegions.get());
    mRegions->describe()->layout = TARN_DATA_FORMAT_NCHW;
    TensorUtils::setLinearLayout(mRegions.get());
    // Cleared first so that the early return for zero regions leaves no pointer from an earlier
    // resize.
    mRegions->buffer().host = nullptr;
    if (mRegions->size() == 0) return ERROR_NONE;
    if (!backend()->onAcquireBuffer(mRegions.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    // Released during resize although onExecute still uses the memory, so nothing in it may be
    // expected to last from one execution to the next.
    backend()->onReleaseBuffer(mRegions.get(), Backend::DYNAMIC);
    return ERROR_NONE;
}

ErrorCode CPUROIPooling::onExecute(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    const Tensor* feature = inputs[0];
    const Tensor* regionInput = inputs[1];
    Tensor* output = outputs[0];
    const PlaneDims regionDims = planeDimsOf(regionInput);
    const int R = mRegions->dimensions() > 0 ? mRegions->length(0) : 0;
    float* regions = mRegions->host<float>();
    for (int r = 0; r < R; ++r) {
        // With a plane of 1, a packed region of 5 channels takes 8 floats and a plain one 5, so
        // source and destination each advance by their own stride.
        TarnUnpackC4(regions + std::size_t(r) * mRegions->stride(0),
                     regionInput->host<float>() + std::size_t(r) * regionInput->stride(0),
                     regionDims.plane(), regionDims.channel);
    }
    const PlaneDims dims = planeDimsOf(feature);
    const int C = dims.channel, ih = dims.height, iw = dims.width;
    if (R < 1 || C < 1 || mGridWidth < 1 || mGridHeight < 1) return ERROR_NONE;

    // Rounds up to whole blocks: 5 channels give 2 blocks, and the padding lanes of the last one
    // are pooled like the others.
    const int blocks = (C + 3) / 4;
    const std::size_t inBlock = std::size_t(ih) * iw * 4;
    const std::size_t outBlock = std::size_t(mGridHeight) * mGridWidth * 4;
    for (int r = 0; r < R; ++r) {
        const float* region = regions + std::size_t(r) * mRegions->stride(0);
        float* out = output->host<float>() + std::size_t(r) * output->stride(0);
        // A region must name an image of the feature map; any other gives zeros.
        const float batch = region[0];
        // Written as a negated range test so that NaN also lands here. Fractions truncate toward
        // zero below, so -0.5 selects image 0 and 1.9 selects image 1.
        if (!(batch > -1.0f && batch < static_cast<float>(dims.batch))) {
            std::fill(out, out + blocks * outBlock, 0.0f);
            continue;
        }
        const int xs = roundHalfAway(region[1] * mRoiScale);
        const int ys = roundHalfAway(region[2] * mRoiScale);
        const int xe = roundHalfAway(region[3] * mRoiScale);
        const int ye = roundHalfAway(region[4] * mRoiScale);
        // The end corner is inclusive, hence the + 1; the lower bound of 1 keeps a region with
        // swapped corners from getting a zero or negative size. At scale 0.0625, x from 0 to 111
        // becomes 0 to 7, a width of 8.
        const int roiW = std::max(xe - xs + 1, 1);
        const int roiH = std::max(ye - ys + 1, 1);
        const float binW = static_cast<float>(roiW) / static_cast<float>(mGridWidth);
        const float binH = static_cast<float>(roiH) / static_cast<float>(mGridHeight);
        const float* image =
            feature->host<float>() + std::size_t(static_cast<int>(batch)) * feature->stride(0);
        for (int b = 0; b < blocks; ++b) {
            const float* in = image + b * inBlock;
            float* dst = out + b * outBlock;
            float rowStart = 0.0f;
            for (int ph = 0; ph < mGridHeight; ++ph) {
                const float rowEnd = rowStart + binH;
                // The start is floored and the end is ceiled, so neighbouring bins can share a
                // row. A height of 8 over 7 bins gives binH of about 1.143: bin 0 covers rows 0
                // and 1, bin 1 rows 1 and 2. Clamping cuts off whatever lies outside the map.
                const int hstart = std::clamp(ys + static_cast<int>(std::floor(rowStart)), 0, ih);
                const int hend = std::clamp(ys + static_cast<int>(std::ceil(rowEnd)), 0, ih);
                // Edges are summed up rather than computed as ph * binH; the two can round
                // differently, which could move a floor or ceil by one row.
                rowStart = rowEnd;
                float* line = dst + std::size_t(ph) * mGridWidth * 4;
                // After clamping, a bin row entirely outside the map is empty and reads as zeros,
                // not as the starting value of the maximum.
                if (hend <= hstart) {
                    std::fill(line, line + std::size_t(mGridWidth) * 4, 0.0f);
                    continue;
                }
                float colStart = 0.0f;
                for (int pw = 0; pw < mGridWidth; ++pw) {
                    const float colEnd = colStart + binW;
                    const int wstart =
                        std::clamp(xs + static_cast<int>(std::floor(colStart)), 0, iw);
                    const int wend = std::clamp(xs + static_cast<int>(std::ceil(colEnd)), 0, iw);
                    colStart = colEnd;
                    float* bin = line + std::size_t(pw) * 4;
                    if (wend <= wstart) {
                        std::fill(bin, bin + 4, 0.0f);
                        continue;
                    }
                    // One running maximum per lane. A NaN never compares greater, so it is passed
                    // over.
                    float best[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
                    for (int h = hstart; h < hend; ++h) {
                        for (int w = wstart; w < wend; ++w) {
                            const float* v = in + (std::size_t(h) * iw + w) * 4;
                            for (int l = 0; l < 4; ++l) {
                                if (v[l] > best[l]) best[l] = v[l];
                            }
                        }
                    }
                    std::copy(best, best + 4, bin);
                }
            }
        }
    }
    return ERROR_NONE;
}

namespace {

class CPUROIPoolingCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const ROIPoolingParam* p = op->param_as_ROIPoolingParam();
        // The second input holds the regions. Returning null here keeps the constructor from
        // reading absent parameters.
        if (p == nullptr || inputs.size() < 2 || outputs.empty()) {
            TARN_PRINT("ROIPooling needs its parameters and two inputs\n");
            return nullptr;
        }
        return new CPUROIPooling(backend, p->pooledWidth(), p->pooledHeight(), p->spatialScale());
    }
};

}  // namespace

bool registerCPUROIPoolingCreator() {
    // Static because addCreator is handed its address, which has to outlive this call.
    static const CPUROIPoolingCreator creator;
    return CPUBackend::addCreator(OpType_ROIPooling, &creator);
}

}  // namespace Tarn
