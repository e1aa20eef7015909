#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_binary.h"
#include "tarn/backend/cpu/cpu_cast.h"
#include "tarn/backend/cpu/cpu_generators.h"
#include "tarn/backend/cpu/cpu_layer_norm.h"
#include "tarn/backend/cpu/cpu_matmul.h"
#include "tarn/backend/cpu/cpu_raster.h"
#include "tarn/backend/cpu/cpu_reduction.h"
#include "tarn/backend/cpu/cpu_relu.h"
#include "tarn/backend/cpu/cpu_selection.h"
#include "tarn/backend/cpu/cpu_softmax.h"
#include "tarn/backend/cpu/cpu_unary.h"

namespace Tarn {

// One registration function per CPU execution, each entering its op type's creator once. An
// execution appears here when it is built.
void registerCPUOps() {
    registerCPUBinaryOpCreator();
    registerCPUCastCreator();
    registerCPURasterCreator();
    registerCPUMatMulCreator();
    registerCPUBatchMatMulCreator();
    registerCPULayerNormCreator();
    registerCPUSoftmaxCreator();
    registerCPUUnaryOpCreator();
    registerCPUReLUCreator();
    registerCPUPReLUCreator();
    registerCPUReLU6Creator();
    registerCPUReductionCreator();
    registerCPUSelectionCreators();
    registerCPUGeneratorCreators();
}

}  // namespace Tarn
