/*
 * Resamples each image in two passes: the normalised grid is first turned into pixel coordinates,
 * then the threads read four packed channels at a time at those positions. The resize step checks
 * the sizes that the loops rely on without further tests and reserves the coordinate buffer. That
 * buffer holds one image's coordinates, so images are handled one after another; within an image
 * the threads only read it and write separate output rows.
 */
#include "tarn/backend/cpu/cpu_grid_sample.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// A view of one block of four channels of one image; it does not own the pixels. Rows and columns
// are 64 bits wide, so the far-off values from Index can be compared and clamped without overflow.
struct GridPlane {
    const float* data;  // IH x IW units of four floats
    int h, w;
    bool clampBorder;

    // The four lanes at (r, c), or zeros or the clamped border pixel outside.
    __m128 at(int64_t r, int64_t c) const {
        if (r < 0 || r >= h || c < 0 || c >= w) {
            if (!clampBorder) return _mm_setzero_ps();
            r = std::min<int64_t>(std::max<int64_t>(r, 0), h - 1);
            c = std::min<int64_t>(std::max<int64_t>(c, 0), w - 1);
        }
        return _mm_loadu_ps(data + (r * w + c) * 4);
    }
};

// Coordinates beyond any image are brought into a range where the integer conversion is
// defined; they sample outside either way.
int64_t Index(float v) {
    // Written as a negated comparison so that NaN, which fails every comparison, is caught here
    // too and counts as far outside on the low side.
    if (!(v > -1e9f)) return -(int64_t{1} << 40);
    if (!(v < 1e9f)) return int64_t{1} << 40;
    return static_cast<int64_t>(v);
}

// Halves go to the higher pixel: 1.5 reads pixel 2 and 1.49 pixel 1. -0.4 still reads pixel 0,
// while -0.6 gives -1 and falls to the border rule.
__m128 Nearest(const GridPlane& p, float x, float y) {
    return p.at(Index(std::floor(y + 0.5f)), Index(std::floor(x + 0.5f)));
}

// Blends the four pixels around (x, y), applying the border rule to each one separately. At x =
// -0.25 the columns are -1 and 0 with weights 0.25 and 0.75, so with a zero border three quarters
// of pixel 0 remain.
__m128 Bilinear(const GridPlane& p, float x, float y) {
    // Ceil is used instead of floor + 1 so that a whole coordinate reads one pixel twice, with
    // weights 0 and 1, and does not reach past the last row or column.
    const float r0f = std::floor(y), r1f = std::ceil(y), c0f = std::floor(x), c1f = std::ceil(x);
    const int64_t r0 = Index(r0f), r1 = Index(r1f), c0 = Index(c0f), c1 = Index(c1f);
    const float wc0 = c1f - x, wc1 = 1.0f - wc0;
    // The lower row's weight is y - r1 + 1, which is 1 at an integer y where r0 = r1.
    const float wr0 = r1f - y, wr1 = y - r1f + 1.0f;
    const __m128 a = _mm_set1_ps(wc0), b = _mm_set1_ps(wc1);
    const __m128 top = _mm_add_ps(_mm_mul_ps(p.at(r0, c0), a), _mm_mul_ps(p.at(r0, c1), b));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(p.at(r1, c0), a), _mm_mul_ps(p.at(r1, c1), b));
    return _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(wr0)), _mm_mul_ps(bottom, _mm_set1_ps(wr1)));
}

}  // namespace

CPUGridSample::~CPUGridSample() = default;

ErrorCode CPUGridSample::onResize(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    const Tensor* image = inputs[0];
    const Tensor* grid = inputs[1];
    const Tensor* output = outputs[0];
    if (image->dimensions() != 4 || grid->dimensions() != 4 || output->dimensions() != 4) {
        return ERROR_SHAPE;
    }
    const int n = image->length(0), oh = output->length(2), ow = output->length(3);
    // Channels rounded up to whole blocks: 6 channels take 2. The 64-bit type also carries the
    // size products below without int overflow.
    const int64_t quads = (int64_t{image->length(1)} + 3) / 4;
    // The walk reads every grid pair and writes whole channel blocks of every image.
    if (grid->length(0) < n || grid->length(1) < oh || grid->length(2) < ow ||
        grid->length(3) < 2 || output->length(0) < n ||
        int64_t{output->stride(0)} < quads * oh * ow * 4 ||
        int64_t{image->stride(0)} < quads * image->length(2) * image->length(3) * 4 ||
        (n > 0 && (int64_t{n} * output->stride(0) > output->elementSize() ||
                   int64_t{n} * image->stride(0) > image->elementSize()))) {
        return ERROR_SHAPE;
    }
    mGrid.reset(
        Tensor::createDevice({1, oh * ow * 2}, halide_type_of<float>(), Tensor::TENSORFLOW));
    // An empty output needs no buffer; onExecute tests for a null host pointer and returns.
    if (int64_t{oh} * ow == 0) return ERROR_NONE;
    if (!backend()->onAcquireBuffer(mGrid.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    // Released within the resize so that later executions may share the memory; the coordinates
    // are valid only during one onExecute.
    backend()->onReleaseBuffer(mGrid.get(), Backend::DYNAMIC);
    return ERROR_NONE;
}

ErrorCode CPUGridSample::onExecute(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    const Tensor* image = inputs[0];
    const Tensor* grid = inputs[1];
    Tensor* output = outputs[0];
    const int n = image->length(0), ih = image->length(2), iw = image->length(3);
    const int oh = output->length(2), ow = output->length(3);
    const int quads = (image->length(1) + 3) / 4;
    if (mGrid == nullptr || mGrid->host<float>() == nullptr || quads <= 0) return ERROR_NONE;
    const auto* cpu = static_cast<CPUBackend*>(backend());
    const int threads = cpu->runtime()->threadCount();
    // -1 and 1 are the corner pixels' centres, or their outer edges.
    const float a = mCornerAligned ? 1.0f : 0.0f, b = mCornerAligned ? 0.0f : 1.0f;
    float* coords = mGrid->host<float>();
    // The coordinates are overwritten for each image, so the threads must be done with one before
    // the next begins.
    for (int b0 = 0; b0 < n; ++b0) {
        const float* g = grid->host<float>() + int64_t{b0} * grid->stride(0);
        for (int i = 0; i < oh; ++i) {
            const float* line = g + int64_t{i} * grid->stride(1);
            for (int j = 0; j < ow; ++j) {
                const float gx = line[j * 2], gy = line[j * 2 + 1];
                // For a width of 4, -1 and 1 map to 0 and 3 with aligned corners, and to -0.5 and
                // 3.5 without.
                coords[(i * ow + j) * 2] = ((gx + 1) * (iw - a) - b) * 0.5f;
                coords[(i * ow + j) * 2 + 1] = ((gy + 1) * (ih - a) - b) * 0.5f;
            }
        }
        const float* source = image->host<float>() + int64_t{b0} * image->stride(0);
        float* destination = output->host<float>() + int64_t{b0} * output->stride(0);
        // A unit of work is one output row of one channel block. With oh = 3, unit 4 is row 1 of
        // block 1.
        const int units = quads * oh;
        ThreadPool::enqueue(
            {[&](int t) {
                 // Thread t takes units t, t + threads and so on, so no two threads write the same
                 // row and no lock is needed.
                 for (int u = t; u < units; u += threads) {
                     const int block = u / oh, row = u % oh;
                     const GridPlane plane{source + int64_t{block} * ih * iw * 4, ih, iw,
                                           mBorderRule != 0};
                     float* out = destination + (int64_t{block} * oh + row) * ow * 4;
                     const float* c = coords + int64_t{row} * ow * 2;
                     for (int j = 0; j < ow; ++j) {
                         const float x = c[j * 2], y = c[j * 2 + 1];
                         // Kind 1 picks the nearest pixel; every other value means bilinear.
                         _mm_storeu_ps(out + j * 4, mSamplingKind == 1 ? Nearest(plane, x, y)
                                                                       : Bilinear(plane, x, y));
                     }
                 }
             },
             threads},
            cpu->runtime()->workIndex());
    }
    return ERROR_NONE;
}

namespace {

class CPUGridSampleCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const GridSampleParam* parameter = op->param_as_GridSampleParam();
        // Both inputs and the parameter are needed: the execution indexes inputs[1] untested, and
        // its settings come from the parameter.
        if (parameter == nullptr || inputs.size() < 2 || outputs.empty()) return nullptr;
        return new CPUGridSample(backend, parameter->mode(), parameter->paddingMode(),
                                 parameter->alignCorners());
    }
};

}  // namespace

void registerCPUGridSampleCreator() {
    // Static because the backend is given its address, which must stay valid after this call.
    static CPUGridSampleCreator creator;
    CPUBackend::addCreator(OpType_GridSample, &creator);
}

}  // namespace Tarn
