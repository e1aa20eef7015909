/*
 * Gathers the registration of eight groups of CPU executions behind one call, so that a caller
 * need not know their separate headers; another group joins by adding its include and its call
 * here.
 */
#include "tarn/backend/cpu/cpu_image_ops.h"

#include "tarn/backend/cpu/cpu_crop_and_resize.h"
#include "tarn/backend/cpu/cpu_eltwise.h"
#include "tarn/backend/cpu/cpu_grid_sample.h"
#include "tarn/backend/cpu/cpu_instance_norm.h"
#include "tarn/backend/cpu/cpu_interp.h"
#include "tarn/backend/cpu/cpu_moments.h"
#include "tarn/backend/cpu/cpu_pool.h"
#include "tarn/backend/cpu/cpu_scale.h"

namespace Tarn {

void registerCPUImageOps() {
    registerCPUPoolingCreator();
    registerCPUEltwiseCreator();
    registerCPUScaleCreator();
    registerCPUInterpCreator();
    registerCPUCropAndResizeCreator();
    registerCPUGridSampleCreator();
    registerCPUMomentsCreator();
    registerCPUInstanceNormCreator();
}

}  // namespace Tarn
