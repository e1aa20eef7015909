// The fixed order in which the per-op computers register.
#include "tarn/geometry/geometry_registrations.h"

#include "tarn/geometry/geometry_computer.h"

namespace Tarn {

namespace {
// Two places in the order that register nothing.
void registerNoGeometryFirst() {}
void registerNoGeometrySecond() {}
}  // namespace

// The computer classes seen here sit in unnamed namespaces, so their registration function is the
// only way to reach them: a new one needs a declaration in the header and a call in this list.
void registerGeometryOps() {
    registerGeometryShape();
    registerTransposeGeometry();
    registerGeometryTile();
    registerGeometryReshape();
    // Ties Reduction to a computer that emits one command per run of adjacent axes.
    registerGeometryReduction();
    registerGeometryInnerProduct();
    registerGeometryDepthToSpace();
    registerGeometryBroadcastTo();
    registerGeometryConvertTensor();
    registerGeometryCosineSimilarity();
    registerGeometryNC4HW4Wrapper();
    registerGeometryCrop();
    registerGeometryStridedSlice();
    registerGeometrySelect();
    registerGeometryTensorArray();
    // Covers Reverse too, which therefore has no entry of its own.
    registerGeometryReverseSequence();
    registerGeometryLSTM();
    registerGeometryConv2DBackPropFilter();
    registerGeometrySpatialProduct();
    registerGeometryConvolution3D();
    registerGeometryConvolution();
    registerGeometryFill();
    registerNoGeometryFirst();
    registerNoGeometrySecond();
    // One computer serves both the max and the average gradient.
    registerPoolGradGeometry();
    registerGeometryDilation2D();
    registerGeometrySpaceToBatchND();
    registerGeometryPooling3D();
    registerGeometryELU();
    registerGeometryThreshold();
    registerGeometryLRN();
    registerGeometrySlice();
    registerGeometryConcat();
    registerGeometryTanH();
    registerGeometryBinaryOp();
}

}  // namespace Tarn
