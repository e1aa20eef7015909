/*
 * Builds the CPU backend's kernel record on the heap, fills it with the float32, 4-channel
 * kernels, and hands it out through one file-local pointer that callers reach by the getter.
 */
#include "tarn/backend/cpu/compute/kernel_table.h"

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/compute/depthwise_kernels.h"
#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/compute/packed_matmul.h"
#include "tarn/backend/cpu/compute/winograd_transforms.h"

namespace {

// Plain, unsynchronised pointer: the set-up has to finish before another thread calls the getter.
Tarn::KernelTable* gKernelTable = nullptr;

}  // namespace

// These must agree with the packing and tile kernels, which fix 16 rows and 4 columns in their own
// code. With l = 10 and h = 10, a packed A tile takes 16 * 10 floats and B takes three blocks of 4
// * 10, the last one zero-padded.
void TarnMatMulTileSizes(int32_t* eP, int32_t* lP, int32_t* hP) {
    *eP = 16;
    *lP = 1;
    *hP = 4;
}

void TarnInitKernelTable() {
    // Owned by the process: executions on any thread read it until the end.
    auto* table = new Tarn::KernelTable;
    table->matmulTileSizes = TarnMatMulTileSizes;
    table->packMatMulA = TarnPackMatMulA;
    table->packMatMulB = TarnPackMatMulB;
    table->packedMatMul = TarnPackedMatMul;
    table->packedMatMulRemain = TarnPackedMatMulRemain;
    table->strassenMergeC = TarnStrassenMergeC4;
    table->bytes = 4;
    table->pack = 4;
    table->packC4 = TarnPackC4;
    table->unpackC4 = TarnUnpackC4;
    table->packC4FromNHWC = TarnPackC4FromNHWC;
    table->unpackC4ToNHWC = TarnUnpackC4ToNHWC;
    table->strassenPenalty = 1.5f;
    table->addScaledBiasClamp = TarnAddScaledBiasClamp;
    table->matrixAdd = TarnMatrixAddC4;
    table->matrixSub = TarnMatrixSubC4;
    table->scaleAddBias = TarnScaleAddBiasC4;
    table->copyC4WithStride = TarnCopyC4Strided;
    table->addC4WithStride = TarnAddC4Strided;
    table->chooseWinogradSourceTransform = TarnChooseWinogradSourceTransform;
    table->chooseWinogradDestTransform = TarnChooseWinogradDestTransform;
    table->multiplyDestTransform = TarnMultiplyDestTransform;
    table->depthwiseUnit = TarnDepthwiseUnit;
    table->depthwiseLine = TarnDepthwiseLine;
    table->deconvDepthwiseUnit = TarnDeconvDepthwiseUnit;
    table->deconvDepthwiseLine = TarnDeconvDepthwiseLine;
    table->depthwiseF23SourceTransform = TarnDepthwiseF23SourceTransform;
    table->depthwiseF23MulTransform = TarnDepthwiseF23MulTransform;
    // Stored last, once the entries above are set, so the pointer is not published ahead of them
    // in program order.
    gKernelTable = table;
}

// Hands out the shared record itself, not a copy: a write through it changes the kernels for every
// caller.
Tarn::KernelTable* TarnGetKernelTable() { return gKernelTable; }
