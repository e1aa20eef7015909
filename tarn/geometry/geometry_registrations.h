// The registration functions of the per-op geometry computers, in the order registerGeometryOps
// calls them.
#pragma once

namespace Tarn {

void registerGeometryShape();
void registerTransposeGeometry();
void registerGeometryTile();
// Registers two computers: one for Reshape, and one for Squeeze, Unsqueeze, ExpandDims, Flatten
// and QuantizedReshape, which only pass on a view of their input.
void registerGeometryReshape();
void registerGeometryReduction();
void registerGeometryInnerProduct();
void registerGeometryDepthToSpace();
void registerGeometryBroadcastTo();
void registerGeometryConvertTensor();
void registerGeometryCosineSimilarity();
void registerGeometryNC4HW4Wrapper();
void registerGeometryCrop();
void registerGeometryStridedSlice();
void registerGeometrySelect();
void registerGeometryTensorArray();
// Also registers the computer for Reverse, so there is no separate function for that op.
void registerGeometryReverseSequence();
void registerGeometryLSTM();
void registerGeometryConv2DBackPropFilter();
void registerGeometrySpatialProduct();
void registerGeometryConvolution3D();
void registerGeometryConvolution();
void registerGeometryFill();
// Defined in geometry_pool_grad.cpp, where pool types other than max and average are refused.
void registerPoolGradGeometry();
void registerGeometryDilation2D();
void registerGeometrySpaceToBatchND();
// Its computer emits ordinary 2D pooling commands.
void registerGeometryPooling3D();
void registerGeometryELU();
void registerGeometryThreshold();
void registerGeometryLRN();
void registerGeometrySlice();
void registerGeometryConcat();
void registerGeometryTanH();
void registerGeometryBinaryOp();

}  // namespace Tarn
