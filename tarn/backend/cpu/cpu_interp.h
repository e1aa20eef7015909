// Spatial resizing of a channel-packed (NC4HW4) float tensor: nearest (floor or rounded),
// bilinear or cubic. Output column x reads around source column fma(scaleX, x, offsetX), and
// rows likewise; the scales and offsets come from the op. The column and row tables are built
// at resize, and the row buffers of the bilinear and cubic walks are planned there as scratch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace Tarn {

class CPUInterp : public Execution {
  public:
    enum ResizeType { kNearest = 1, kBilinear = 2, kCubic = 3, kNearestRound = 4 };

    CPUInterp(Backend* backend, int resizeType, float scaleX, float scaleY, float offsetX,
              float offsetY);
    ~CPUInterp() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    void resizeNearest(const Tensor* input, Tensor* output) const;
    // Bilinear (2 taps) and cubic (4): each part resamples a source row of its channel blocks
    // into one of its row buffers once and blends whole buffers per output row.
    void resizeWithRowCache(const Tensor* input, Tensor* output, int taps) const;
    // Replaces a static table with one of `count` elements; false when memory cannot be had.
    bool makeTable(std::unique_ptr<Tensor>& table, int count, halide_type_t type);
    void releaseTables();

    int mResizeType;
    float mScaleX, mScaleY, mOffsetX, mOffsetY;
    // Per output column (and row): source indices and weights, by resize type.
    std::unique_ptr<Tensor> mColumnIndex, mColumnWeight, mRowIndex, mRowWeight;
    // Row buffers: for each thread, 2 (bilinear) or 4 (cubic) rows of the output width.
    std::unique_ptr<Tensor> mRowBuffers;
    int mThreadCount = 1;
};

void registerCPUInterpCreator();

}  // namespace Tarn
