#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_binary.h"
#include "tarn/backend/cpu/cpu_cast.h"
#include "tarn/backend/cpu/cpu_dequantize.h"
#include "tarn/backend/cpu/cpu_quantized_activation.h"
#include "tarn/backend/cpu/cpu_quantized_add.h"
#include "tarn/backend/cpu/cpu_quantized_conv.h"
#include "tarn/backend/cpu/cpu_quantized_pool.h"
#include "tarn/backend/cpu/cpu_raster.h"
#include "tarn/backend/cpu/cpu_matmul.h"

namespace Tarn {

// One registration function per CPU execution, each entering its op type's creator once. An
// execution appears here when it is built.
void registerCPUOps() {
    registerCPUBinaryOpCreator();
    registerCPUCastCreator();
    registerCPUDequantizeCreator();
    registerCPUQuantizedAddCreator();
    registerCPUQuantizedLogisticCreator();
    registerCPUQuantizedSoftmaxCreator();
    registerCPUQuantizedAvgPoolCreator();
    registerCPUQuantizedMaxPoolCreator();
    registerCPUQuantizedDepthwiseConv2DCreator();
    registerCPURasterCreator();
    registerCPUMatMulCreator();
    registerCPUBatchMatMulCreator();
}

}  // namespace Tarn
