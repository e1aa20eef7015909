// The computers of the shape rules, one factory per family; the registry in size_computer.cpp
// lists which op types each serves and with which content inputs.
#pragma once

#include "tarn/shape/size_computer.h"

namespace Tarn {
namespace ShapeRules {

// Reshaping and layout.
SizeComputer* makeReshape();
SizeComputer* makeFlatten();
SizeComputer* makeSqueeze();
SizeComputer* makeUnsqueeze();
SizeComputer* makeTranspose();
SizeComputer* makeConvertTensor();
SizeComputer* makeSpaceToDepth();
SizeComputer* makeSpaceToBatchND();
// Slicing, splitting and repetition.
SizeComputer* makeSlice();
SizeComputer* makeSliceTf();
SizeComputer* makeStridedSlice();
SizeComputer* makeUnpack();
SizeComputer* makeTopKV2();
SizeComputer* makeTile();
// Shape queries and index ops.
SizeComputer* makeShape();
SizeComputer* makeSize();
SizeComputer* makeWhere();
SizeComputer* makeUnravelIndex();
SizeComputer* makeScatterNd();
SizeComputer* makeSelect();
SizeComputer* makeResize();
// Convolution, pooling, matrix, recurrent, resize and detection ops.
SizeComputer* makeConvolution();
SizeComputer* makeDilation2D();
SizeComputer* makeConv2DBackPropFilter();
SizeComputer* makeDeconvolution();
SizeComputer* makeConvolution3D();
SizeComputer* makePooling();
SizeComputer* makePooling3D();
SizeComputer* makeQuantizedAvgPool();
SizeComputer* makeQuantizedMaxPool();
SizeComputer* makeInnerProduct();
SizeComputer* makeMatMul();
SizeComputer* makeBatchMatMul();
SizeComputer* makeLSTM();
SizeComputer* makeLSTMBlockCell();
SizeComputer* makeRNNSequenceGRU();
SizeComputer* makeInterp();
SizeComputer* makeGridSample();
SizeComputer* makeCropAndResize();
SizeComputer* makeROIPooling();
SizeComputer* makePriorBox();
SizeComputer* makeProposal();
SizeComputer* makeDetectionOutput();
SizeComputer* makeDetectionPostProcess();
SizeComputer* makeNonMaxSuppressionV2();
// Type, element-wise, reduction, index and layout ops.
SizeComputer* makeArgMax();
SizeComputer* makeAsString();
SizeComputer* makeBatchToSpaceND();
SizeComputer* makeBinaryOp();
SizeComputer* makeBroadcastTo();
SizeComputer* makeCast();
SizeComputer* makeConcat();
SizeComputer* makeConst();
SizeComputer* makeCosineSimilarity();
SizeComputer* makeCrop();
SizeComputer* makeDepthToSpace();
SizeComputer* makeDequantize();
SizeComputer* makeEltwise();
SizeComputer* makeExpandDims();
SizeComputer* makeFill();
SizeComputer* makeGather();
SizeComputer* makeGatherND();
SizeComputer* makeLinSpace();
SizeComputer* makeMoments();
SizeComputer* makeOneHot();
SizeComputer* makePack();
SizeComputer* makePadding();
SizeComputer* makePermute();
SizeComputer* makePlugin();
SizeComputer* makeRandomUniform();
SizeComputer* makeRange();
SizeComputer* makeRank();
SizeComputer* makeReduceJoin();
SizeComputer* makeReduction();
// Tensor arrays.
SizeComputer* makeTensorArray();
SizeComputer* makeTensorArraySize();
SizeComputer* makeTensorArrayRead();
SizeComputer* makeTensorArrayWrite();
SizeComputer* makeTensorArrayScatter();
SizeComputer* makeTensorArraySplit();
SizeComputer* makeTensorArrayGather();
SizeComputer* makeTensorArrayConcat();

}  // namespace ShapeRules
}  // namespace Tarn
