#include "tarn/backend/cpu/compute/kernel_table.h"

namespace {

Tarn::KernelTable* gKernelTable = nullptr;

}  // namespace

void TarnMatMulTileSizes(int32_t* eP, int32_t* lP, int32_t* hP) {
    *eP = 16;
    *lP = 1;
    *hP = 4;
}

void TarnInitKernelTable() {
    // Owned by the process: executions on any thread read it until the end.
    auto* table = new Tarn::KernelTable;
    table->matmulTileSizes = TarnMatMulTileSizes;
    table->bytes = 4;
    table->pack = 4;
    table->strassenPenalty = 1.5f;
    gKernelTable = table;
}

Tarn::KernelTable* TarnGetKernelTable() { return gKernelTable; }
