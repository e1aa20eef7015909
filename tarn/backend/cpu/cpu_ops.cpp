/*
 * Gathers the registration calls of the CPU executions in one function, so that a single call
 * makes their creators available to the backend. The function only calls the others in turn and
 * keeps no state. In the registrations whose code stands beside this one, the callee owns a static
 * creator and passes its address to CPUBackend::addCreator under an op type.
 */
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_binary.h"
#include "tarn/backend/cpu/cpu_cast.h"
#include "tarn/backend/cpu/cpu_const.h"
#include "tarn/backend/cpu/cpu_conv_int8.h"
#include "tarn/backend/cpu/cpu_convolution_base.h"
#include "tarn/backend/cpu/cpu_deconvolution.h"
#include "tarn/backend/cpu/cpu_depthwise.h"
#include "tarn/backend/cpu/cpu_dequantize.h"
#include "tarn/backend/cpu/cpu_eltwise_int8.h"
#include "tarn/backend/cpu/cpu_generators.h"
#include "tarn/backend/cpu/cpu_image_ops.h"
#include "tarn/backend/cpu/cpu_int8_convert.h"
#include "tarn/backend/cpu/cpu_layer_norm.h"
#include "tarn/backend/cpu/cpu_matmul.h"
#include "tarn/backend/cpu/cpu_pool_int8.h"
#include "tarn/backend/cpu/cpu_quantized_activation.h"
#include "tarn/backend/cpu/cpu_quantized_add.h"
#include "tarn/backend/cpu/cpu_quantized_conv.h"
#include "tarn/backend/cpu/cpu_quantized_pool.h"
#include "tarn/backend/cpu/cpu_raster.h"
#include "tarn/backend/cpu/cpu_reduction.h"
#include "tarn/backend/cpu/cpu_relu.h"
#include "tarn/backend/cpu/cpu_rnn_gru.h"
#include "tarn/backend/cpu/cpu_selection.h"
#include "tarn/backend/cpu/cpu_softmax.h"
#include "tarn/backend/cpu/cpu_unary.h"
// Detection, index, selection and string executions.
#include "tarn/backend/cpu/cpu_argmax.h"
#include "tarn/backend/cpu/cpu_as_string.h"
#include "tarn/backend/cpu/cpu_detection_output.h"
#include "tarn/backend/cpu/cpu_detection_post_process.h"
#include "tarn/backend/cpu/cpu_index.h"
#include "tarn/backend/cpu/cpu_nms.h"
#include "tarn/backend/cpu/cpu_proposal.h"
#include "tarn/backend/cpu/cpu_reduce_join.h"
#include "tarn/backend/cpu/cpu_roi_pooling.h"
#include "tarn/backend/cpu/cpu_topkv2.h"

namespace Tarn {

// One registration function per CPU execution, each entering its op type's creator once. An
// execution appears here when it is built.
void registerCPUOps() {
    // Naming each function here also gives the linker a reference to the object file that defines
    // it. In a static library, an object that nothing refers to is not linked in, and a
    // registration there that relied on a static initialiser would not run. A new execution
    // therefore needs both its header above and its call in this list.
    registerCPUBinaryOpCreator();
    registerCPUCastCreator();
    registerCPUDequantizeCreator();
    registerCPUQuantizedAddCreator();
    registerCPUQuantizedLogisticCreator();
    registerCPUQuantizedSoftmaxCreator();
    registerCPUQuantizedAvgPoolCreator();
    registerCPUQuantizedMaxPoolCreator();
    registerCPUQuantizedDepthwiseConv2DCreator();
    registerCPUTfQuantizedConv2DCreator();
    registerCPURasterCreator();
    // These two cover the MatMul and BatchMatMul op types. CPUMultiDimMatMul, from the same
    // header, has no registration function of its own there; it runs one CPUMatMul over the
    // broadcast batches.
    registerCPUMatMulCreator();
    registerCPUBatchMatMulCreator();
    registerCPULayerNormCreator();
    registerCPUImageOps();
    registerCPUSoftmaxCreator();
    registerCPUUnaryOpCreator();
    registerCPUReLUCreator();
    registerCPUPReLUCreator();
    registerCPUReLU6Creator();
    registerCPUReductionCreator();
    registerCPUSelectionCreators();
    registerCPUGeneratorCreators();
    registerCPUArgMaxCreator();
    registerCPUArgMinCreator();
    registerCPUAsStringCreator();
    // This function returns addCreator's result, which is not looked at here. The suppression
    // routine in the same source is a free function, so its other callers do not depend on this
    // registration.
    registerCPUNonMaxSuppressionV2Creator();
    registerCPUDetectionOutputCreator();
    registerCPUDetectionPostProcessCreator();
    registerCPUProposalCreator();
    registerCPUROIPoolingCreator();
    registerCPUTopKV2Creator();
    registerCPUOneHotCreator();
    registerCPUUnravelIndexCreator();
    registerCPUScatterNdCreator();
    registerCPUPluginCreator();
    registerCPUReduceJoinCreator();
    registerCPUConstCreators();
    registerCPUGatherNDCreator();
    registerCPUGatherCreators();
    registerCPURNNSequenceGRUCreator();
    registerCPUConvolutionCreator();
    registerCPUFloatToInt8Creator();
    registerCPUInt8ToFloatCreator();
    registerCPUEltwiseInt8Creator();
    registerCPUPoolInt8Creator();
    registerCPUConvolutionDepthwiseCreator();
    registerCPUDeconvolutionDepthwiseCreator();
    registerCPUDeconvolutionCreator();
    registerCPUConvInt8Creator();
    registerCPUDepthwiseConvInt8Creator();
}

}  // namespace Tarn
