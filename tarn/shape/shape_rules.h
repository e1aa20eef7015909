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
