// The op builders: what each one packs (read back from the verified op), their inputs in order,
// samples of each family computed through the expression layer against naive loops, and the
// graph edits (input, replace, fix, clone, layout changes) that keep every handle valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tarn/express/executor.h"
#include "tarn/express/ops.h"
#include "tarn/schema/model.h"
#include "tests/tarn/express_helpers.h"

namespace {

using namespace Tarn::Express;
using Tarn::Op;
using tarn_test::FloatConst;
using tarn_test::ReadFloats;

// Hands _Const a bare pointer, so the number of values is not passed on: values must hold at least
// as many ints as the product of dims. Empty dims make a scalar, as in Ints({}, {4}), which still
// needs its one value.
VARP Ints(std::vector<int> dims, std::vector<int> values) {
    return _Const(values.data(), std::move(dims), NHWC, halide_type_of<int32_t>());
}

// The packed op behind v, after verifying its buffer.
const Op* PackedOp(const VARP& v) {
    // The returned pointer lies inside the expression's own storage, so it is good only while some
    // handle keeps that expression alive. Null comes back both when there is no storage and when
    // the buffer does not verify.
    const auto& storage = v->expr().first->storage();
    if (storage == nullptr) return nullptr;
    // The last two arguments limit the nesting depth to 64 and the number of tables to 1000000,
    // which stops the walk on a malformed buffer.
    flatbuffers::Verifier verifier(storage->buffer(), storage->size(), 64, 1000000);
    // A null identifier turns off the file identifier check; offsets, vectors and nested tables
    // are still checked against the buffer bounds.
    if (!verifier.VerifyBuffer<Op>(nullptr)) return nullptr;
    return v->expr().first->get();
}

// The fields, by number, that a table holds.
std::vector<int> Fields(const void* table) {
    // An op without a parameter has a null param(), which gives an empty list here. The table
    // cases can therefore compare parameterless ops and ops with an all-default parameter in the
    // same way.
    std::vector<int> present;
    if (table == nullptr) return present;
    const auto* t = static_cast<const flatbuffers::Table*>(table);
    // Covers field numbers 0 to 23. A table with a field numbered 24 or more needs a larger bound,
    // or that field goes unnoticed.
    for (int k = 0; k < 24; ++k) {
        // A flatbuffers vtable starts with two 16-bit sizes, so the slot of field k lies at byte 4
        // + 2k: field 5 is at 14. CheckField answers false for a slot past the end of the vtable,
        // so asking a small table about high numbers is fine. A scalar equal to its schema default
        // is normally not written, so the result lists the fields that differ from their defaults,
        // plus the vectors and tables that were set.
        if (t->CheckField(static_cast<flatbuffers::voffset_t>(4 + 2 * k))) present.push_back(k);
    }
    return present;
}

// A variable whose shape inference fails (shapes that do not broadcast); the engine's line
// about it is swallowed.
VARP WithoutInfo(Dimensionformat layout = NHWC) {
    // Lengths 2 and 3 cannot be broadcast together. Building the expression still succeeds,
    // because the shapes are looked at when getInfo is called; that is why the capture starts
    // after this line. The layout argument lets a test ask for an unknown variable that was made
    // from NC4HW4 inputs.
    VARP v = _Add(_Input({2}, layout), FloatConst({3}, {1, 2, 3}, layout));
    testing::internal::CaptureStdout();
    const bool known = v->getInfo() != nullptr;
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(known);
    return v;
}

// The parameter table of v's op. The tests often pass a builder's result straight in and read
// the table afterwards, so the variable is kept alive for the rest of the run.
template <typename T>
const T* Param(const VARP& v) {
    // Being static in a template, this vector exists once per T and keeps growing until the
    // process ends. The returned table lies in the buffer of v's op, so dropping the handle of a
    // temporary would leave the caller with a dangling pointer.
    static std::vector<VARP> kept;
    kept.push_back(v);
    // The cast does not look at param_type, so T must be the table the builder really packs.
    // PackedOp's result is used without a null check: v has to be an op expression whose buffer
    // verifies.
    return static_cast<const T*>(PackedOp(v)->param());
}

// One row of the builder table. paramFields compares presence and not values: a field whose value
// equals the schema default must be left out of the list. The values themselves are checked in the
// tests further down.
struct BuilderCase {
    // Becomes the suffix of the test name once characters other than letters and digits are
    // dropped, so names must still differ after that.
    std::string name;
    std::function<VARP(VARPS&)> build;  // given the input handles, returns the result
    int inputs;                         // how many inputs the expression has
    Tarn::OpType type;
    Tarn::OpParameter paramType;
    std::vector<int> paramFields;  // fields written into the parameter table
    // An entry of -1 leaves that input uncompared, for builders that are given variables made
    // inside the lambda and not the shared handles.
    std::vector<int> order = {};   // which handles the inputs are; empty: the first `inputs`
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BuilderCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

class BuilderTableTest : public testing::TestWithParam<BuilderCase> {};

TEST_P(BuilderTableTest, PacksTypeParameterFieldsAndInputs) {
    const BuilderCase& c = GetParam();
    // The indices used by the lambdas and by BuilderCase::order: 0 and 1 are 2 x 2 floats, 2 is an
    // int32 pair, 3 a single float and 4 a single int32. Many rows pass shapes or types the op
    // could not compute with; this works because the test reads the packed table and does not ask
    // for the result's shape or contents.
    VARPS in = {FloatConst({2, 2}, {1, 2, 3, 4}), FloatConst({2, 2}, {5, 6, 7, 8}),
                Ints({2}, {1, 1}), FloatConst({1}, {0}), Ints({1}, {0})};
    VARP v = c.build(in);
    ASSERT_NE(v, nullptr);
    // Points into v's expression, so v has to stay in scope until the last check of this test.
    const Op* op = PackedOp(v);
    ASSERT_NE(op, nullptr) << "the packed op does not verify";
    EXPECT_EQ(op->type(), c.type);
    EXPECT_EQ(op->param_type(), c.paramType);
    // Only the parameter type, the parameter and the op type: no names, no index lists and the
    // default dimension format left to its default.
    std::vector<int> opFields = {5};
    // A flatbuffers union takes two slots, here 1 for the type tag and 2 for the table; field 5 is
    // the op type. With OpParameter_NONE both union slots stay absent, so {5} alone remains.
    if (c.paramType != Tarn::OpParameter_NONE) opFields = {1, 2, 5};
    EXPECT_EQ(Fields(op), opFields);
    EXPECT_EQ(Fields(op->param()), c.paramFields);
    const VARPS& inputs = v->expr().first->inputs();
    ASSERT_EQ(static_cast<int>(inputs.size()), c.inputs);
    std::vector<int> order = c.order;
    for (int i = 0; order.empty() && i < c.inputs; ++i) order.push_back(i);
    for (size_t i = 0; i < order.size(); ++i) {
        // A negative entry means the builder was given inputs created inside the lambda, and there
        // is no shared handle to compare with.
        if (order[i] >= 0) {
            EXPECT_EQ(inputs[i], in[order[i]]) << "input " << i;
        }
    }
}

std::vector<BuilderCase> BuilderCases() {
    using namespace Tarn;
    // When adding a row, work out paramFields from the defaults. _Add has code 0 and writes
    // nothing, so its list is {}; _Pow has code 6 and writes field 0. A flag passed as false or a
    // number passed as 0 likewise tends to leave no field.
    return {
        {"Abs",
         [](VARPS& a) { return _Abs(a[0]); },
         1,
         OpType_UnaryOp,
         OpParameter_UnaryOpParam,
         {}},
        {"Round",
         [](VARPS& a) { return _Round(a[0]); },
         1,
         OpType_UnaryOp,
         OpParameter_UnaryOpParam,
         {0}},
        {"Expm1",
         [](VARPS& a) { return _Expm1(a[0]); },
         1,
         OpType_UnaryOp,
         OpParameter_UnaryOpParam,
         {0}},
        {"Add",
         [](VARPS& a) { return _Add(a[0], a[1]); },
         2,
         OpType_BinaryOp,
         OpParameter_BinaryOpParam,
         {}},
        {"BiasAdd",
         [](VARPS& a) { return _BiasAdd(a[0], a[1]); },
         2,
         OpType_BinaryOp,
         OpParameter_BinaryOpParam,
         {}},
        {"OperatorPlus",
         [](VARPS& a) { return a[0] + a[1]; },
         2,
         OpType_BinaryOp,
         OpParameter_BinaryOpParam,
         {}},
        {"OperatorDivide",
         [](VARPS& a) { return a[0] / a[1]; },
         2,
         OpType_BinaryOp,
         OpParameter_BinaryOpParam,
         {0}},
        {"Pow",
         [](VARPS& a) { return _Pow(a[0], a[1]); },
         2,
         OpType_BinaryOp,
         OpParameter_BinaryOpParam,
         {0}},
        {"ReduceSumNoAxes",
         [](VARPS& a) { return _ReduceSum(a[0], {}, false); },
         1,
         OpType_Reduction,
         OpParameter_ReductionParam,
         {}},
        {"ReduceMean",
         [](VARPS& a) {
             // The mean kind, the axes list and keepDims fill fields 0, 1 and 3. The sum cases
             // leave field 0 out because sum is kind 0. Axis 2 does not exist in a 2 x 2 value,
             // which is harmless here since no shape is inferred.
             return _ReduceMean(a[0], {1, 2}, true);
         },
         1,
         OpType_Reduction,
         OpParameter_ReductionParam,
         {0, 1, 3}},
        {"VarpSum",
         [](VARPS& a) { return a[0].sum({1}); },
         1,
         OpType_Reduction,
         OpParameter_ReductionParam,
         {1}},
        {"ReduceMaxMutable",
         [](VARPS& a) { return _ReduceMaxMutable(a[0], a[1], true); },
         2,
         OpType_Reduction,
         OpParameter_ReductionParam,
         {0, 3}},
        {"ReduceSumMutable",
         [](VARPS& a) { return _ReduceSumMutable(a[0], a[1]); },
         2,
         OpType_Reduction,
         OpParameter_ReductionParam,
         {}},
        {"Sub",
         [](VARPS& a) {
             // Stored as type 3 with a coefficient list, hence fields 0 and 1. _Prod with an empty
             // list has type 0 and no coefficients, so the next case expects no fields at all.
             return _Sub(a[0], a[1], {1, -1});
         },
         2,
         OpType_Eltwise,
         OpParameter_EltwiseParam,
         {0, 1}},
        {"ProdNoCoefficients",
         [](VARPS& a) { return _Prod(a[0], a[1], {}); },
         2,
         OpType_Eltwise,
         OpParameter_EltwiseParam,
         {}},
        {"EltwiseMaxInt8",
         [](VARPS& a) {
             // Fields 1 to 3 are the quantisation records of the two inputs and the output. The
             // last two are written even though all their vectors are empty; field 0 holds the
             // type, 2 for max.
             return _EltwiseMaxInt8(a[0], a[1], {1}, {2}, {0.5f}, {0.25f}, {}, {}, {}, {}, {}, {},
                                    {}, {});
         },
         2,
         OpType_EltwiseInt8,
         OpParameter_EltwiseInt8Param,
         {0, 1, 2, 3}},
        {"Sigmoid",
         [](VARPS& a) { return _Sigmoid(a[0]); },
         1,
         OpType_Sigmoid,
         OpParameter_NONE,
         {}},
        {"Tanh", [](VARPS& a) { return _Tanh(a[0]); }, 1, OpType_TanH, OpParameter_NONE, {}},
        {"BroadcastTo",
         [](VARPS& a) { return _BroadcastTo(a[0], a[2]); },
         2,
         OpType_BroadcastTo,
         OpParameter_NONE,
         {},
         {0, 2}},
        {"LinSpace",
         [](VARPS& a) { return _LinSpace(a[0], a[1], a[2]); },
         3,
         OpType_LinSpace,
         OpParameter_NONE,
         {}},
        {"ScatterNd",
         [](VARPS& a) { return _ScatterNd(a[0], a[1], a[2]); },
         3,
         OpType_ScatterNd,
         OpParameter_NONE,
         {}},
        {"UnravelIndex",
         [](VARPS& a) { return _UnravelIndex(a[0], a[1]); },
         2,
         OpType_UnravelIndex,
         OpParameter_NONE,
         {}},
        {"MatMul",
         [](VARPS& a) { return _MatMul(a[0], a[1], false, true); },
         2,
         OpType_MatMul,
         OpParameter_MatMulParam,
         {2}},
        {"BatchMatMul",
         [](VARPS& a) { return _BatchMatMul(a[0], a[1], true); },
         2,
         OpType_BatchMatMul,
         OpParameter_BatchMatMulParam,
         {0}},
        {"Normalize",
         [](VARPS& a) { return _Normalize(a[0], 1, 1, 0.5f, {2}); },
         1,
         OpType_Normalize,
         OpParameter_NormalizeParam,
         {0, 1, 2, 3}},
        {"CastInt32",
         [](VARPS& a) { return _Cast(a[0], halide_type_of<int32_t>()); },
         1,
         OpType_Cast,
         OpParameter_CastParam,
         {1}},
        {"OneHot",
         [](VARPS& a) { return _OneHot(a[0], a[1], a[2], a[3], 1); },
         4,
         OpType_OneHot,
         OpParameter_OneHotParam,
         {1}},
        {"ArgMax",
         [](VARPS& a) { return _ArgMax(a[0], 1); },
         1,
         OpType_ArgMax,
         OpParameter_ArgMaxParam,
         {2}},
        {"ArgMin",
         [](VARPS& a) { return _ArgMin(a[0], 1); },
         1,
         OpType_ArgMin,
         OpParameter_ArgMaxParam,
         {2}},
        {"FloatToInt8",
         [](VARPS&) {
             // Makes its own inputs because the builder refuses a value that is not float in
             // NC4HW4 layout. The single field is the scale list: this form leaves -100 and 100
             // out of the table.
             return _FloatToInt8(FloatConst({1, 4, 1, 1}, {1, 2, 3, 4}, NC4HW4),
                                 FloatConst({1}, {0.5f}), -100, 100);
         },
         1,
         OpType_FloatToInt8,
         OpParameter_Int8ScaleParam,
         {3},
         {-1}},
        {"FloatToInt8ZeroPoint",
         [](VARPS&) {
             // The extra zero point selects the form that also stores the range, so three more
             // fields appear: 6 for the zero point 3, and 8 and 9 for the bounds.
             return _FloatToInt8(FloatConst({1, 4, 1, 1}, {1, 2, 3, 4}, NC4HW4),
                                 FloatConst({1}, {0.5f}), -100, 100, 3);
         },
         1,
         OpType_FloatToInt8,
         OpParameter_Int8ScaleParam,
         {3, 6, 8, 9},
         {-1}},
        {"Int8ToFloat",
         [](VARPS&) {
             const int8_t q[4] = {1, 2, 3, 4};
             // The builder takes int8 data in NC4HW4 layout only, so none of the shared handles
             // fits. Scale and zero point 2 fill fields 3 and 6; this direction has no range to
             // store.
             return _Int8ToFloat(_Const(q, {1, 4, 1, 1}, NC4HW4, halide_type_of<int8_t>()),
                                 FloatConst({1}, {0.5f}), 2);
         },
         1,
         OpType_Int8ToFloat,
         OpParameter_Int8ScaleParam,
         {3, 6},
         {-1}},
        {"Reshape",
         [](VARPS& a) {
             // Field 0 is the dims list. NCHW is the table's default dimension type and so leaves
             // no trace, while the variable form below has no list and stores the layout of its
             // input in field 1.
             return _Reshape(a[0], {0, -1}, NCHW);
         },
         1,
         OpType_Reshape,
         OpParameter_ReshapeParam,
         {0}},
        {"ReshapeVariable",
         [](VARPS& a) { return _Reshape(a[0], a[1]); },
         2,
         OpType_Reshape,
         OpParameter_ReshapeParam,
         {1}},
        {"ConvertToNC4HW4",
         [](VARPS& a) { return _Convert(a[0], NC4HW4); },
         1,
         OpType_ConvertTensor,
         OpParameter_ConvertTensorParam,
         {1}},
        {"TransposeVariable",
         [](VARPS& a) { return _Transpose(a[0], a[1]); },
         2,
         OpType_Transpose,
         OpParameter_TransposeParam,
         {0}},
        {"Permute",
         [](VARPS& a) {
             // The permutation goes into the parameter table and the op keeps one input.
             // _Transpose, just above, carries it as a second input instead.
             return _Permute(a[0], {1, 0});
         },
         1,
         OpType_Permute,
         OpParameter_PermuteParam,
         {0}},
        {"Squeeze",
         [](VARPS& a) { return _Squeeze(a[0], {0}); },
         1,
         OpType_Squeeze,
         OpParameter_SqueezeParam,
         {0}},
        {"Unsqueeze",
         [](VARPS& a) { return _Unsqueeze(a[0], {0}); },
         1,
         OpType_Unsqueeze,
         OpParameter_SqueezeParam,
         {0}},
        {"ExpandDims",
         [](VARPS& a) { return _ExpandDims(a[0], 1); },
         1,
         OpType_ExpandDims,
         OpParameter_ExpandDimsParam,
         {2}},
        {"ExpandDimsVariable",
         [](VARPS& a) { return _ExpandDims(a[0], a[1]); },
         2,
         OpType_ExpandDims,
         OpParameter_ExpandDimsParam,
         {}},
        {"Rank", [](VARPS& a) { return _Rank(a[0]); }, 1, OpType_Rank, OpParameter_NONE, {}},
        {"Size", [](VARPS& a) { return _Size(a[0]); }, 1, OpType_Size, OpParameter_NONE, {}},
        {"Concat",
         [](VARPS& a) {
             return _Concat({a[0], a[1]}, 1);
         },
         2,
         OpType_Concat,
         OpParameter_AxisParam,
         {0}},
        {"Stack",
         [](VARPS& a) {
             // Packed under the op type Pack, with the axis in field 1 and not in field 0 as for
             // Concat. The three inputs have different shapes and types, which matters to
             // inference but not to packing.
             return _Stack({a[0], a[1], a[2]}, 1);
         },
         3,
         OpType_Pack,
         OpParameter_PackParam,
         {1}},
        {"Slice",
         [](VARPS& a) { return _Slice(a[0], a[1], a[2]); },
         3,
         OpType_SliceTf,
         OpParameter_NONE,
         {}},
        {"StridedSlice",
         [](VARPS& a) { return _StridedSlice(a[0], a[1], a[2], a[3], 1, 2, 0, 0, 4); },
         4,
         OpType_StridedSlice,
         OpParameter_StridedSliceParam,
         {1, 2, 3, 6}},
        {"Crop",
         [](VARPS& a) {
             return _Crop(a[0], a[1], 1, {1, 1});
         },
         2,
         OpType_Crop,
         OpParameter_CropParam,
         {0, 1}},
        {"PadReflect",
         [](VARPS& a) { return _Pad(a[0], a[1], REFLECT); },
         2,
         OpType_Padding,
         OpParameter_PaddingParam,
         {0}},
        {"PadUnknownMode",
         [](VARPS& a) { return _Pad(a[0], a[1], static_cast<PadValueMode>(5)); },
         2,
         OpType_Padding,
         OpParameter_PaddingParam,
         {}},
        {"SpaceToDepth",
         [](VARPS& a) { return _SpaceToDepth(a[0], 2); },
         1,
         OpType_SpaceToDepth,
         OpParameter_BlockSizeParam,
         {0}},
        {"DepthToSpace",
         [](VARPS& a) { return _DepthToSpace(a[0], 2); },
         1,
         OpType_DepthToSpace,
         OpParameter_BlockSizeParam,
         {0}},
        {"Tile", [](VARPS& a) { return _Tile(a[0], a[1]); }, 2, OpType_Tile, OpParameter_NONE, {}},
        {"Fill",
         [](VARPS& a) { return _Fill(a[0], a[1]); },
         2,
         OpType_Fill,
         OpParameter_FillParam,
         {}},
        {"ZerosLike",
         [](VARPS& a) { return _ZerosLike(a[0]); },
         1,
         OpType_ZerosLike,
         OpParameter_NONE,
         {}},
        {"ZeroGrad",
         [](VARPS& a) { return _ZeroGrad(a[0]); },
         1,
         OpType_ZeroGrad,
         OpParameter_NONE,
         {}},
        {"Gather",
         [](VARPS& a) { return _Gather(a[0], a[1]); },
         2,
         OpType_Gather,
         OpParameter_NONE,
         {}},
        {"GatherV2NoAxis",
         [](VARPS& a) { return _GatherV2(a[0], a[1]); },
         2,
         OpType_GatherV2,
         OpParameter_GatherV2Param,
         {}},
        {"GatherV2Axis",
         [](VARPS& a) { return _GatherV2(a[0], a[1], a[2]); },
         3,
         OpType_GatherV2,
         OpParameter_GatherV2Param,
         {}},
        {"GatherND",
         [](VARPS& a) { return _GatherND(a[0], a[1]); },
         2,
         OpType_GatherND,
         OpParameter_NONE,
         {}},
        {"Select",
         [](VARPS& a) { return _Select(a[0], a[1], a[2]); },
         3,
         OpType_Select,
         OpParameter_NONE,
         {}},
        {"SetDiff1D",
         [](VARPS& a) { return _SetDiff1D(a[0], a[1]); },
         2,
         OpType_SetDiff1D,
         OpParameter_NONE,
         {}},
        {"MatrixBandPart",
         [](VARPS& a) { return _MatrixBandPart(a[0], a[1], a[2]); },
         3,
         OpType_MatrixBandPart,
         OpParameter_NONE,
         {}},
        {"CosineSimilarity",
         [](VARPS& a) { return _CosineSimilarity(a[0], a[1], a[2]); },
         3,
         OpType_CosineSimilarity,
         OpParameter_NONE,
         {}},
        {"ReverseSequence",
         [](VARPS& a) { return _ReverseSequence(a[0], a[1], 0, 1); },
         2,
         OpType_ReverseSequence,
         OpParameter_ReverseSequenceParam,
         {1}},
        {"RangeInt",
         [](VARPS& a) { return _Range(a[2], a[4], a[2]); },
         3,
         OpType_Range,
         OpParameter_RangeParam,
         {0},
         {2, 4, 2}},
        {"Relu",
         [](VARPS& a) { return _Relu(a[0], 0.1f); },
         1,
         OpType_ReLU,
         OpParameter_ReLUParam,
         {0}},
        {"Relu6",
         [](VARPS& a) { return _Relu6(a[0]); },
         1,
         OpType_ReLU6,
         OpParameter_ReLU6Param,
         {}},
        {"PRelu",
         [](VARPS& a) {
             // Both the number of slopes and the slopes themselves are stored, so the two fields
             // have to agree; the count is taken from the list and is not an argument.
             return _PRelu(a[0], {0.1f, 0.2f});
         },
         1,
         OpType_PReLU,
         OpParameter_PReLUParam,
         {0, 1}},
        {"Softmax",
         [](VARPS& a) { return _Softmax(a[0], 1); },
         1,
         OpType_Softmax,
         OpParameter_AxisParam,
         {0}},
        {"Elu",
         [](VARPS& a) { return _Elu(a[0], 0.5f); },
         1,
         OpType_ELU,
         OpParameter_FloatValueParam,
         {0}},
        {"Threshold",
         [](VARPS& a) { return _Threshold(a[0], 0.5f); },
         1,
         OpType_Threshold,
         OpParameter_FloatValueParam,
         {0}},
        {"Selu",
         [](VARPS& a) { return _Selu(a[0], 1.5f, 0.5f); },
         1,
         OpType_Selu,
         OpParameter_SeluParam,
         {0, 1}},
        {"Scale",
         [](VARPS& a) {
             // The number 2 and the two lists take one field apiece. The lists have two entries to
             // match that number.
             return _Scale(a[0], 2, {1, 2}, {0, 1});
         },
         1,
         OpType_Scale,
         OpParameter_ScaleParam,
         {0, 1, 2}},
        {"Resize",
         [](VARPS& a) { return _Resize(a[0], 2, 3); },
         1,
         OpType_Resize,
         OpParameter_ResizeParam,
         {0, 1}},
        {"Interp",
         [](VARPS& a) {
             // The two output sizes passed as 0 equal their defaults and leave no field. What
             // remains are the two scale factors, the resize type 2 and the half pixel flag.
             return _Interp({a[0], a[1]}, 2, 2, 0, 0, 2, true);
         },
         2,
         OpType_Interp,
         OpParameter_InterpParam,
         {0, 1, 4, 5}},
        {"CropAndResizeNearest",
         [](VARPS& a) { return _CropAndResize(a[0], a[1], a[2], a[3], NEAREST, 0.5f); },
         4,
         OpType_CropAndResize,
         OpParameter_CropAndResizeParam,
         {0, 1}},
        {"GridSampleReflection",
         [](VARPS& a) { return _GridSample(a[0], a[1], BILINEAR, REFLECTION, false); },
         2,
         OpType_GridSample,
         OpParameter_GridSampleParam,
         {1}},
        {"GridSampleUnknownPadding",
         [](VARPS& a) {
             // A padding mode outside the enum falls back to the default and is not stored as 9,
             // so just the NEAREST sampling mode shows up. PadUnknownMode above pins the same rule
             // for _Pad.
             return _GridSample(a[0], a[1], NEAREST, static_cast<GridSamplePaddingMode>(9));
         },
         2,
         OpType_GridSample,
         OpParameter_GridSampleParam,
         {0}},
        {"PriorBox",
         [](VARPS& a) {
             // Ten of the eleven values after the two inputs leave a field. The one passed as
             // false equals its default, which accounts for the gap at field 5.
             return _PriorBox(a[0], a[1], {1}, {2}, {3}, true, false, {0.1f}, 300, 200, 8.7f, 16.2f,
                              0.5f);
         },
         2,
         OpType_PriorBox,
         OpParameter_PriorBoxParam,
         {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}},
        {"DetectionOutput",
         [](VARPS& a) {
             // Of the ten values after the inputs, the 0 and the false equal their defaults and
             // leave no field, so eight fields are expected.
             return _DetectionOutput(a[0], a[1], a[2], 3, true, 0, 0.45f, 100, 2, false, 50, 0.3f,
                                     0.6f);
         },
         3,
         OpType_DetectionOutput,
         OpParameter_DetectionOutputParam,
         {0, 1, 2, 3, 4, 5, 8, 9}},
        {"InnerProduct",
         [](VARPS& a) {
             // The fields present are the output count, taken from the second entry of {1, 2}, the
             // weight count 4 and the weights. The empty bias adds neither its flag nor a vector.
             return _InnerProduct({1, 2, 3, 4}, {}, a[0], {1, 2});
         },
         1,
         OpType_InnerProduct,
         OpParameter_InnerProductParam,
         {0, 2, 3}},
        {"MaxPool",
         [](VARPS& a) {
             // Kernel and stride give fields 3 to 6, and VALID is stored as pad type 1 in field 8.
             // Max is the default pool type, so field 7 is absent.
             return _MaxPool(a[0], {2, 2}, {2, 2});
         },
         1,
         OpType_Pooling,
         OpParameter_PoolParam,
         {3, 4, 5, 6, 8}},
        {"PoolGrad",
         [](VARPS& a) {
             // Shares PoolParam with the forward pools. AVERAGE_POOLING differs from the default
             // type and adds field 7, and strides of 1 are still written, so 1 is not their
             // default.
             return _PoolGrad(a[0], a[1], a[2], {2, 2}, {1, 1}, AVERAGE_POOLING, SAME);
         },
         3,
         OpType_PoolGrad,
         OpParameter_PoolParam,
         {3, 4, 5, 6, 7, 8}},
    };
}

// BuilderCases() runs while the tests are being registered, before any of them executes. The rows
// hold lambdas, so no variables are built at that point.
INSTANTIATE_TEST_SUITE_P(AllBuilders, BuilderTableTest, testing::ValuesIn(BuilderCases()),
                         [](const testing::TestParamInfo<BuilderCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameterised test name, so anything else is dropped.
                             std::string name;
                             for (char ch : info.param.name) {
                                 // The cast is needed because std::isalnum has undefined behaviour
                                 // for a negative char.
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             }
                             return name;
                         });

// Checks the values behind the fields of the table test. They are part of the serialized format,
// so changing a number here means that ops already stored would be read differently.
TEST(MathBuildersTest, StoredCodesAndValues) {
    VARP x = FloatConst({2}, {1, 2}), y = FloatConst({2}, {3, 4});
    struct Unary {
        // A plain function pointer picks the overload with exactly this signature and does not
        // carry default arguments, so a builder that takes extra parameters cannot be listed here.
        VARP (*build)(VARP);
        int code;
    };
    for (const Unary& u : std::vector<Unary>{{_Abs, 0},
                                             {_Negative, 1},
                                             {_Sqrt, 5},
                                             {_Exp, 7},
                                             {_Reciprocal, 15},
                                             {_Log1p, 16},
                                             {_Acosh, 18},
                                             {_Sign, 22},
                                             {_Round, 23},
                                             {_Cosh, 24},
                                             {_Erfinv, 27},
                                             {_Expm1, 28}}) {
        // A code of 0 is not written to the buffer, but the accessor returns the schema default,
        // so _Abs still reads back as 0.
        EXPECT_EQ(Param<Tarn::UnaryOpParam>(u.build(x))->opType(), u.code);
    }
    struct Binary {
        VARP (*build)(VARP, VARP);
        int code;
    };
    for (const Binary& b : std::vector<Binary>{{_Add, 0},
                                               {_Subtract, 1},
                                               {_Multiply, 2},
                                               {_Pow, 6},
                                               {_Divide, 7},
                                               {_Minimum, 8},
                                               {_GreaterEqual, 11},
                                               {_FloorDiv, 13},
                                               {_FloorMod, 17},
                                               {_Atan2, 20},
                                               {_NotEqual, 22}}) {
        EXPECT_EQ(Param<Tarn::BinaryOpParam>(b.build(x, y))->opType(), b.code);
    }
    // The operators must yield the same codes as _Subtract and _Multiply in the table above.
    EXPECT_EQ(Param<Tarn::BinaryOpParam>(x - y)->opType(), 1);
    EXPECT_EQ(Param<Tarn::BinaryOpParam>(x * y)->opType(), 2);

    const auto* mean = Param<Tarn::ReductionParam>(_ReduceMean(x, {1, 2}, true));
    EXPECT_EQ(mean->operation(), Tarn::ReductionType_Mean);
    EXPECT_EQ(std::vector<int>(mean->axes()->begin(), mean->axes()->end()),
              (std::vector<int>{1, 2}));
    EXPECT_TRUE(mean->keepDims());
    // Pairs the two forms of a reduction. The fixed form stores its axes in the table, the mutable
    // form takes them from a second input; both must store the same kind.
    struct Reduce {
        VARP (*fixed)(VARP, INTS, bool);
        VARP (*mutableForm)(VARP, VARP, bool);
        int kind;
    };
    for (const Reduce& r : std::vector<Reduce>{{_ReduceSum, _ReduceSumMutable, 0},
                                               {_ReduceMean, _ReduceMeanMutable, 3},
                                               {_ReduceMax, _ReduceMaxMutable, 4},
                                               {_ReduceMin, _ReduceMinMutable, 5},
                                               {_ReduceProd, _ReduceProdMutable, 6},
                                               {_ReduceAny, _ReduceAnyMutable, 7},
                                               {_ReduceAll, _ReduceAllMutable, 8}}) {
        EXPECT_EQ(Param<Tarn::ReductionParam>(r.fixed(x, {0}, false))->operation(), r.kind);
        // The axes input here is a constant whose contents are known at build time, the one case
        // where a builder could be tempted to fold them into the table.
        const auto* m = Param<Tarn::ReductionParam>(r.mutableForm(x, Ints({1}, {0}), false));
        EXPECT_EQ(m->operation(), r.kind);
        EXPECT_EQ(m->axes(), nullptr);  // even with a constant axes input
    }

    // Empty coefficient lists are accepted, and the type is still stored. The four types checked
    // here run from 0 to 3 in the order product, sum, max, subtraction.
    EXPECT_EQ(Param<Tarn::EltwiseParam>(_Prod(x, y, {}))->type(), 0);
    EXPECT_EQ(Param<Tarn::EltwiseParam>(_Sum(x, y, {}))->type(), 1);
    EXPECT_EQ(Param<Tarn::EltwiseParam>(_Max(x, y, {}))->type(), 2);
    const auto* sub = Param<Tarn::EltwiseParam>(_Sub(x, y, {1, -1}));
    EXPECT_EQ(sub->type(), 3);
    EXPECT_EQ(sub->coeff()->Get(1), -1.0f);

    // Each int8 record takes its own four vectors and keeps its scalars at their defaults.
    const auto* q = Param<Tarn::EltwiseInt8Param>(_EltwiseSubInt8(
        x, y, {1}, {2}, {0.5f}, {0.25f}, {3}, {4}, {0.75f}, {}, {}, {}, {2.0f}, {}));
    EXPECT_EQ(q->type(), 3);
    // The fourth list of a group is the tensor scale. The twelve lists are read as three groups of
    // four: first input, second input, output.
    EXPECT_EQ(q->input0Scales()->tensorScale()->Get(0), 0.25f);
    // An empty list leaves the vector out of the record, so the accessor returns null and not an
    // empty vector. Code that reads these records has to test for that.
    EXPECT_EQ(q->input1Scales()->tensorScale(), nullptr);
    EXPECT_EQ(q->input1Scales()->weight()->Get(0), 3);
    // The output group is {}, {}, {2.0f}, {}, so the value belongs to scale, the third list, and
    // not to the tensor scale.
    EXPECT_EQ(q->outputScales()->scale()->Get(0), 2.0f);
    // The builder has no argument for the bit count or the clamp range; 8 and -128 are what the
    // record gives when nothing is written.
    EXPECT_EQ(q->outputScales()->bits(), 8);
    EXPECT_EQ(q->outputScales()->clampMin(), -128);
    EXPECT_EQ(Param<Tarn::EltwiseInt8Param>(
                  _EltwiseMaxInt8(x, y, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}))
                  ->type(),
              2);

    // Both float widths share code 1, since the code does not separate them. Integer types are
    // told apart by width and sign, and those without a code of their own here (int64, int16,
    // uint16) end as 0.
    struct CastCase {
        halide_type_t type;
        int stored;
    };
    for (const CastCase& c : std::vector<CastCase>{{halide_type_of<float>(), 1},
                                                   {halide_type_t(halide_type_float, 16), 1},
                                                   {halide_type_of<uint8_t>(), 4},
                                                   {halide_type_of<int8_t>(), 6},
                                                   {halide_type_of<int32_t>(), 3},
                                                   {halide_type_of<int64_t>(), 0},
                                                   {halide_type_of<int16_t>(), 0},
                                                   {halide_type_of<uint16_t>(), 0}}) {
        const auto* cast = Param<Tarn::CastParam>(_Cast(x, c.type));
        EXPECT_EQ(cast->dstType(), c.stored);
        // The source type stays at its default even though x is float, so a reader must take the
        // source type from the input and not from this field.
        EXPECT_EQ(cast->srcType(), 0);
    }
    const auto* hot = Param<Tarn::OneHotParam>(_OneHot(x, y, x, y, 2));
    EXPECT_EQ(hot->dataType(), 1);  // field 0 left at 1 whatever the inputs
    EXPECT_EQ(hot->axis(), 2);

    // ArgMax and ArgMin differ only in their op type.
    VARP argMax = _ArgMax(x, 3), argMin = _ArgMin(x, 3);
    // References to the expressions' own storage handles; argMax and argMin must stay in scope
    // while these are used.
    const auto& maxStorage = argMax->expr().first->storage();
    const auto& minStorage = argMin->expr().first->storage();
    EXPECT_EQ(Param<Tarn::ArgMaxParam>(argMax)->axis(), 3);
    EXPECT_EQ(Param<Tarn::ArgMaxParam>(argMin)->axis(), 3);
    EXPECT_EQ(PackedOp(argMax)->type(), Tarn::OpType_ArgMax);
    EXPECT_EQ(PackedOp(argMin)->type(), Tarn::OpType_ArgMin);
    // Equal sizes back up the claim that the two buffers have the same layout and that nothing
    // extra is written for one of them.
    EXPECT_EQ(maxStorage->size(), minStorage->size());

    const auto* matmul = Param<Tarn::MatMulParam>(_MatMul(x, y, true, false));
    EXPECT_TRUE(matmul->transposeA());
    EXPECT_FALSE(matmul->transposeB());
    // Left at 0 although both inputs are float, so the element type cannot be read from this
    // table.
    EXPECT_EQ(matmul->dataType(), 0);

    // Two calls make two expressions.
    EXPECT_NE(_Add(x, y)->expr().first, _Add(x, y)->expr().first);
}

// The executions of these families have landed: each sample equals a naive loop.
TEST(BuilderComputeTest, SamplesPerFamilyEqualNaiveResults) {
    // Mixed signs on purpose: they make _Abs matter before the square root, give _Relu something
    // to cut off and let the maximum come from either operand. The values are halves and small
    // integers, so sums and products are exact in float and can be compared with EXPECT_EQ.
    const std::vector<float> a = {1, -2, 3, 4, -5, 6}, b = {0.5f, 2, -1, 3, 1, -2};
    VARP x = FloatConst({2, 3}, a), y = FloatConst({2, 3}, b);
    std::vector<float> sum(6), product(6), root(6), relu(6), larger(6);
    for (int i = 0; i < 6; ++i) {
        sum[i] = a[i] + b[i];
        product[i] = a[i] * b[i];
        // The root is taken in double and then rounded to float, which gives the same value as a
        // correctly rounded float square root; the comparison below is therefore exact.
        root[i] = static_cast<float>(std::sqrt(std::fabs(double(a[i]))));
        relu[i] = a[i] > 0 ? a[i] : 0;
        larger[i] = std::max(a[i], b[i]);
    }
    EXPECT_EQ(ReadFloats(x + y), sum);
    EXPECT_EQ(ReadFloats(x * y), product);
    EXPECT_EQ(ReadFloats(_Sqrt(_Abs(x))), root);
    EXPECT_EQ(ReadFloats(_Relu(x)), relu);
    EXPECT_EQ(ReadFloats(_Sum(x, y, {})), sum);
    EXPECT_EQ(ReadFloats(_Max(x, y, {})), larger);

    // Reductions: mean over rows, kept dims; through the operator method without.
    std::vector<float> rowMean(2), colSum(3);
    for (int r = 0; r < 2; ++r) {
        double s = 0;
        for (int c = 0; c < 3; ++c) s += a[r * 3 + c];
        // The row sums are 2 and 5, so the means 0.667 and 1.667 have no exact float form and are
        // compared with a small tolerance further down.
        rowMean[r] = static_cast<float>(s / 3);
    }
    for (int c = 0; c < 3; ++c) colSum[c] = a[c] + a[3 + c];
    VARP mean = _ReduceMean(x, {1}, true);
    // Keeping the reduced dimension turns {2, 3} into {2, 1}; dropping it would give {2}.
    EXPECT_EQ(mean->getInfo()->dims, (std::vector<int>{2, 1}));
    const std::vector<float> means = ReadFloats(mean);
    // A fatal check, because the loop after it indexes means without looking at its length.
    ASSERT_EQ(means.size(), 2u);
    for (int r = 0; r < 2; ++r) EXPECT_NEAR(means[r], rowMean[r], 1e-6);
    // Summing over axis 0 adds the two rows: 1 + 4, -2 - 5 and 3 + 6 give {5, -7, 9}.
    EXPECT_EQ(ReadFloats(x.sum({0})), colSum);

    // Matrix product with the second input transposed.
    std::vector<float> mm(4);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            double s = 0;
            // With the second input transposed, entry (i, j) is row i of a times row j of b, so
            // both index the same k. Entry (0, 0) is 1 * 0.5 - 2 * 2 + 3 * -1 = -6.5, and the
            // whole result is {-6.5, -5, -14, -5}.
            for (int k = 0; k < 3; ++k) s += double(a[i * 3 + k]) * b[j * 3 + k];
            mm[i * 2 + j] = static_cast<float>(s);
        }
    }
    EXPECT_EQ(ReadFloats(_MatMul(x, y, false, true)), mm);

    // Softmax over the last axis, within the kernel's exponential approximation.
    const std::vector<float> soft = ReadFloats(_Softmax(x, -1));
    ASSERT_EQ(soft.size(), 6u);
    for (int r = 0; r < 2; ++r) {
        // The sum is taken per row because the last axis is the one normalised. The first row
        // gives about 2.718 + 0.135 + 20.086 = 22.939, so its third entry is near 0.876.
        double total = 0;
        for (int c = 0; c < 3; ++c) total += std::exp(double(a[r * 3 + c]));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(soft[r * 3 + c], std::exp(double(a[r * 3 + c])) / total, 5e-5);
        }
    }

    // Shape family: transpose by a list, then reshape, then concatenate.
    VARP t = _Transpose(x, INTS{1, 0});
    EXPECT_EQ(t->getInfo()->dims, (std::vector<int>{3, 2}));
    // Reading the columns of x in turn: column 0 is 1, 4, column 1 is -2, -5 and column 2 is 3, 6.
    EXPECT_EQ(ReadFloats(t), (std::vector<float>{1, 4, -2, -5, 3, 6}));
    // Flattening changes the shape alone, so the transposed order has to survive. An
    // implementation that went back to the untransposed contents would show up here.
    EXPECT_EQ(ReadFloats(_Reshape(t, {-1}, NHWC)), (std::vector<float>{1, 4, -2, -5, 3, 6}));
    // Joining along axis 0 puts the rows of y after those of x, which in row-major order is simply
    // one buffer after the other.
    VARP joined = _Concat({x, y}, 0);
    EXPECT_EQ(joined->getInfo()->dims, (std::vector<int>{4, 3}));
    std::vector<float> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(ReadFloats(joined), both);

    // Several outputs: split along the columns.
    VARPS parts = _Split(x, {1, 2}, 1);
    // The list {1, 2} gives section sizes along axis 1: the first part gets column 0 and the
    // second columns 1 and 2, still row by row.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(ReadFloats(parts[0]), (std::vector<float>{1, 4}));
    EXPECT_EQ(ReadFloats(parts[1]), (std::vector<float>{-2, 3, -5, 6}));

    // Composites: softplus and softsign.
    const std::vector<float> plus = ReadFloats(_Softplus(x)), sign = ReadFloats(_Softsign(x));
    ASSERT_EQ(plus.size(), 6u);
    ASSERT_EQ(sign.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        // The softplus tolerance is wider than that of softsign because it passes through the
        // exponential and a logarithm; softsign needs just an absolute value, an addition and a
        // division.
        EXPECT_NEAR(plus[i], std::log(std::exp(double(a[i])) + 1.0), 5e-5);
        EXPECT_NEAR(sign[i], a[i] / (std::fabs(double(a[i])) + 1.0), 1e-6);
    }
}

TEST(BuilderComputeTest, ConvolutionAndPoolingEqualNaiveLoops) {
    // One image of 2 channels, 4 x 4, NCHW, converted to the convolution layout and back.
    std::vector<float> image(32);
    // Small whole numbers from -5 to 5 without an obvious pattern, so swapped rows, columns or
    // channels would change the result.
    for (int i = 0; i < 32; ++i) image[i] = static_cast<float>((i * 7) % 11) - 5.0f;
    // The convolution and the pooling below work on NC4HW4 data. The results are converted back to
    // NCHW so that the loops can index them by plain channel, row and column.
    VARP x = _Convert(FloatConst({1, 2, 4, 4}, image, NCHW), NC4HW4);
    std::vector<float> weights(3 * 2 * 3 * 3);
    // Subtracting 2.0f converts the unsigned remainder to float first, so negative weights come
    // out right: the values cycle through -0.5, -0.25, 0, 0.25 and 0.5.
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = 0.25f * ((i % 5) - 2.0f);
    const std::vector<float> bias = {0.5f, -1.0f, 0.0f};
    // _Conv takes these vectors over and leaves them empty, so copies are passed and the originals
    // stay available for the naive loop.
    std::vector<float> w = weights, bcopy = bias;
    // The channel pair is {input, output}, so {2, 3} turns 2 channels into 3. SAME with a 3 x 3
    // kernel at stride 1 keeps the 4 x 4 size.
    VARP conv = _Convert(_Conv(std::move(w), std::move(bcopy), x, {2, 3}, {3, 3}, SAME), NCHW);
    std::vector<float> expected(3 * 16);
    for (int o = 0; o < 3; ++o) {
        for (int oy = 0; oy < 4; ++oy) {
            for (int ox = 0; ox < 4; ++ox) {
                double s = bias[o];
                for (int c = 0; c < 2; ++c) {
                    for (int ky = 0; ky < 3; ++ky) {
                        for (int kx = 0; kx < 3; ++kx) {
                            // The kernel is centred on the output position, which amounts to one
                            // cell of padding on every side. For oy = 0 and ky = 0 the row is -1,
                            // outside the image, and counts as zero by being skipped.
                            const int iy = oy + ky - 1, ix = ox + kx - 1;
                            if (iy < 0 || iy >= 4 || ix < 0 || ix >= 4) continue;
                            // Weights are ordered output channel, input channel, row, column. The
                            // first weight of output 1 and input 1 is at ((1 * 2 + 1) * 3 + 0) * 3
                            // + 0 = 27.
                            s += double(weights[((o * 2 + c) * 3 + ky) * 3 + kx]) *
                                 image[(c * 4 + iy) * 4 + ix];
                        }
                    }
                }
                expected[(o * 4 + oy) * 4 + ox] = static_cast<float>(s);
            }
        }
    }
    const std::vector<float> got = ReadFloats(conv);
    ASSERT_EQ(got.size(), expected.size());
    // A tolerance is used because a kernel may add the 18 products in another order than this loop
    // does, and float rounding depends on that order.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-4) << i;

    // A 2 x 2 window moved by 2 covers each input cell once and halves both sides, giving 2
    // channels of 2 x 2.
    VARP pooled = _Convert(_MaxPool(x, {2, 2}, {2, 2}), NCHW);
    std::vector<float> maxima(2 * 4);
    for (int c = 0; c < 2; ++c) {
        for (int py = 0; py < 2; ++py) {
            for (int px = 0; px < 2; ++px) {
                // Starts below any image value, the smallest of which is -5, so the first cell of
                // a window replaces it.
                float m = -1e30f;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        m = std::max(m, image[(c * 4 + py * 2 + dy) * 4 + px * 2 + dx]);
                    }
                }
                maxima[(c * 2 + py) * 2 + px] = m;
            }
        }
    }
    // Exact comparison is right here: a maximum is one of the inputs and is not rounded.
    EXPECT_EQ(ReadFloats(pooled), maxima);
}

TEST(VariableCreatorsTest, InputsConstantsScalarsAndTrainables) {
    VARP in = _Input({1, 5, 8}, NHWC, halide_type_of<float>());
    const Variable::Info* info = in->getInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->layout, NHWC);
    EXPECT_EQ(info->dims, (std::vector<int>{1, 5, 8}));
    // The product of the dimensions, 1 * 5 * 8, with no padding counted.
    EXPECT_EQ(info->elementCount, 40);
    EXPECT_EQ(in->readInternal(), nullptr);  // not written yet

    int seven = 7;
    VARP scalar = _Scalar(&seven, halide_type_of<int32_t>());
    // Changing the source after the call shows that _Scalar took its own copy: the value read
    // below is still 7.
    seven = 8;
    EXPECT_TRUE(scalar->getInfo()->dims.empty());
    // A scalar has no dimensions but one element. An empty dims list alone therefore does not mean
    // that there is no data; the element count tells the two apart.
    EXPECT_EQ(scalar->getInfo()->elementCount, 1);
    EXPECT_EQ(*static_cast<const int*>(scalar->readInternal()), 7);
    EXPECT_EQ(scalar->expr().first->inputType(), VARP::CONSTANT);

    VARP filled = _Const(2.5f, {2, 3}, NCHW);
    EXPECT_EQ(ReadFloats(filled), std::vector<float>(6, 2.5f));
    VARP empty = _Const(1.0f, {0}, NHWC);
    EXPECT_EQ(empty->getInfo()->elementCount, 0);
    // With no elements there is nothing to point at, so null is a normal answer for this valid
    // constant. A reader that takes null to mean failure has to look at the element count first.
    EXPECT_EQ(empty->readInternal(), nullptr);

    const float values[3] = {1, 2, 3};
    VARP trainable = _TrainableParam(values, {3}, NHWC);
    EXPECT_EQ(trainable->expr().first->inputType(), VARP::TRAINABLE);
    EXPECT_EQ(ReadFloats(trainable), (std::vector<float>{1, 2, 3}));
    // The single-value overload must give the same kind as the one that takes a pointer.
    EXPECT_EQ(_TrainableParam(0.5f, {2}, NHWC)->expr().first->inputType(), VARP::TRAINABLE);
}

// fix() computes the value, stores it as data and cuts the variable off from the graph that made
// it. The change happens in the shared producer, so other holders and existing users see it too.
TEST(GraphEditTest, FixTurnsAComputedVariableIntoData) {
    VARP x = FloatConst({3}, {1, 2, 3}), y = FloatConst({3}, {4, 5, 6});
    VARP sum = x + y;
    VARP copy = sum;  // a second holder of the same variable
    // Built before the call to fix(), so it shows that a user linked to the old producer still
    // computes afterwards.
    VARP user = _Negative(sum);
    ASSERT_TRUE(sum.fix(VARP::CONSTANT));
    // A null op is how a data expression is recognised: the addition is gone and the stored result
    // 5, 7, 9 is what remains.
    EXPECT_EQ(copy->expr().first->get(), nullptr);  // seen through every copy
    EXPECT_EQ(copy->expr().first->inputType(), VARP::CONSTANT);
    EXPECT_EQ(ReadFloats(copy), (std::vector<float>{5, 7, 9}));
    EXPECT_EQ(ReadFloats(user), (std::vector<float>{-5, -7, -9}));
    // On a data expression only the kind changes.
    const void* before = x->readInternal();
    ASSERT_TRUE(x.fix(VARP::TRAINABLE));
    EXPECT_EQ(x->expr().first->inputType(), VARP::TRAINABLE);
    // The same pointer as before, so switching between kinds of data neither copies nor moves the
    // contents.
    EXPECT_EQ(x->readInternal(), before);

    VARP asInput = x * y;
    ASSERT_TRUE(asInput.fix(VARP::INPUT));
    EXPECT_EQ(asInput->expr().first->inputType(), VARP::INPUT);
    EXPECT_EQ(ReadFloats(asInput), (std::vector<float>{4, 10, 18}));
    // A kind outside the enum is refused with false.
    EXPECT_FALSE((x + y).fix(static_cast<VARP::InputType>(7)));
    // Nothing to read: an input that was never written.
    VARP unwritten = _Negative(_Input({2}, NHWC));
    // The value has to be computed before it can be stored. That fails here, so fix() reports
    // false and does not leave a constant without contents.
    EXPECT_FALSE(unwritten.fix(VARP::CONSTANT));
}

// A shallow clone is a second variable on the same expression and output index. A deep clone
// computes the value and holds it as new data, which is why it needs both shape and contents.
TEST(GraphEditTest, ClonesShallowAndDeep) {
    VARP x = FloatConst({2}, {1, 2}), y = FloatConst({2}, {3, 4});
    VARP v = x + y;
    VARP shallow = _Clone(v);
    EXPECT_NE(shallow.get(), v.get());
    EXPECT_EQ(shallow->expr(), v->expr());
    VARP deep = _Clone(v, true);
    // No op is left and the kind is INPUT, whatever v was made from, so the deep copy can later be
    // refilled through input().
    EXPECT_EQ(deep->expr().first->get(), nullptr);
    EXPECT_EQ(deep->expr().first->inputType(), VARP::INPUT);
    EXPECT_EQ(deep->getInfo()->dims, v->getInfo()->dims);
    EXPECT_EQ(ReadFloats(deep), (std::vector<float>{4, 6}));
    // Later changes of v's graph do not reach the deep copy.
    Variable::replace(v, FloatConst({2}, {9, 9}));
    EXPECT_EQ(ReadFloats(v), (std::vector<float>{9, 9}));
    // Still 1 + 3 and 2 + 4: the deep copy has its own contents, so replacing the producer of v
    // does not touch it.
    EXPECT_EQ(ReadFloats(deep), (std::vector<float>{4, 6}));
    EXPECT_EQ(_Clone(nullptr), nullptr);
    EXPECT_EQ(_Clone(nullptr, true), nullptr);
    // Must come before the capture below: WithoutInfo captures the output itself, and GoogleTest
    // allows one stdout capture at a time. The inference message is swallowed there, so the
    // clone's own line is the whole output expected here.
    VARP unknown = WithoutInfo();
    testing::internal::CaptureStdout();
    EXPECT_EQ(_Clone(unknown, true), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Source buffer info is not available.\n");
}

TEST(GraphEditTest, InputRefillsDataVariablesAndTellsTheirUsers) {
    VARP in = _Input({2}, NHWC);
    // The returned memory belongs to the input variable. Both elements are filled before anything
    // downstream is read, since the contents of a new input are not set.
    float* data = static_cast<float*>(in->writeInternal());
    data[0] = 1;
    data[1] = 2;
    VARP doubled = in + in;
    // Depends on the dimensions of its input and not on the values, which makes it the probe for
    // whether a refill invalidates shapes or just contents.
    VARP shape = _Shape(in);
    EXPECT_EQ(ReadFloats(doubled), (std::vector<float>{2, 4}));
    // A raw pointer, kept good by shape, which must stay in scope for as long as the flags are
    // inspected.
    auto* shapeExpr = shape->expr().first.get();
    // Forces the first inference, so that the flag is clear before the refill. Without it, the
    // infoDirty check after the refill would not tell anything about input().
    ASSERT_NE(shape->getInfo(), nullptr);

    // Same shape: the bytes are copied, the info stays, only content readers recompute.
    ASSERT_TRUE(in->input(FloatConst({2}, {5, 6})));
    EXPECT_EQ(ReadFloats(in), (std::vector<float>{5, 6}));
    EXPECT_FALSE(shapeExpr->inside()->infoDirty);
    EXPECT_EQ(ReadFloats(doubled), (std::vector<float>{10, 12}));

    // Another shape: the target takes it and everything downstream is inferred again.
    ASSERT_TRUE(in->input(FloatConst({3}, {1, 2, 3})));
    EXPECT_EQ(in->getInfo()->dims, (std::vector<int>{3}));
    // Both flags are looked at before any read, because reading the variable infers it again and
    // would clear them.
    EXPECT_TRUE(doubled->expr().first->inside()->infoDirty);
    EXPECT_TRUE(shapeExpr->inside()->infoDirty);
    EXPECT_EQ(ReadFloats(doubled), (std::vector<float>{2, 4, 6}));

    // A source without info: an empty float info, nothing copied.
    VARP broken = WithoutInfo();
    // Accepted with true even though nothing can be copied; the target ends up with no dimensions
    // and no elements, unlike a scalar, which has one element.
    ASSERT_TRUE(in->input(broken));
    EXPECT_EQ(in->getInfo()->dims, std::vector<int>{});
    EXPECT_EQ(in->getInfo()->elementCount, 0);

    // Refusals: a constant and an op expression.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FloatConst({1}, {1})->input(FloatConst({1}, {2})));
    // doubled is computed by an op and has no buffer of its own to refill. The earlier result is
    // therefore refused and keeps its producer.
    EXPECT_FALSE(doubled->input(FloatConst({1}, {2})));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't input to no-input op\nCan't input to no-input op\n");

    // A trainable variable accepts input.
    VARP trainable = _TrainableParam(1.0f, {2}, NHWC);
    ASSERT_TRUE(trainable->input(FloatConst({2}, {3, 4})));
    EXPECT_EQ(ReadFloats(trainable), (std::vector<float>{3, 4}));

    // An empty source invalidates the target and its users; a later input revives them.
    VARP fresh = _Input({2}, NHWC);
    VARP user = _Negative(fresh);
    // False does not mean that nothing happened: the call also marks the target and the variables
    // built on it as invalid, which the next two checks rely on.
    EXPECT_FALSE(fresh->input(nullptr));
    EXPECT_FALSE(fresh->expr().first->valid());
    EXPECT_FALSE(user->expr().first->valid());
    // The refill also changes the length from 2 to 3, so user has to be made valid again and
    // inferred with the new shape before it can be read.
    ASSERT_TRUE(fresh->input(FloatConst({3}, {1, 2, 3})));
    EXPECT_EQ(ReadFloats(user), (std::vector<float>{-1, -2, -3}));
}

TEST(GraphEditTest, ReplaceKeepsEveryHandleValid) {
    VARP x = FloatConst({2}, {1, 2}), y = FloatConst({2}, {3, 4});
    VARP a = x + y;
    VARP user = _Negative(a);
    // Reading first fills the caches of a and user. The checks that follow would otherwise not
    // show that a replacement throws old results away.
    EXPECT_EQ(ReadFloats(user), (std::vector<float>{-4, -6}));

    // Expr::replace with itself changes nothing; with another expression both share one record.
    Expr::replace(a->expr().first, a->expr().first);
    EXPECT_EQ(ReadFloats(user), (std::vector<float>{-4, -6}));
    VARP b = x * y;
    Expr::replace(a->expr().first, b->expr().first);
    // Compares addresses: after the replacement both expressions point at the same output record,
    // so a result computed through one is seen through the other.
    EXPECT_EQ(a->expr().first->outputInfo(0), b->expr().first->outputInfo(0));
    EXPECT_EQ(ReadFloats(a), (std::vector<float>{3, 8}));
    // user was linked to the expression behind a, and reads the product 3, 8 without being
    // rebuilt.
    EXPECT_EQ(ReadFloats(user), (std::vector<float>{-3, -8}));

    // Same output count: the producer is replaced in place.
    VARP holder = a;
    // Both producers have one output, so the swap can be done inside the expression. The new value
    // has three elements instead of two, which forces user to be inferred again.
    Variable::replace(a, FloatConst({3}, {7, 8, 9}));
    EXPECT_EQ(ReadFloats(holder), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(ReadFloats(user), (std::vector<float>{-7, -8, -9}));

    // Another output of the same producer: only the index changes.
    VARPS parts = _Split(FloatConst({4}, {1, 2, 3, 4}), {2, 2}, 0);
    VARP first = parts[0];
    // Both variables name the same producer, so swapping expressions would achieve nothing; what
    // has to change is the output index, from 0 to 1.
    Variable::replace(first, parts[1]);
    EXPECT_EQ(first->expr().second, 1);
    EXPECT_EQ(ReadFloats(first), (std::vector<float>{3, 4}));

    // Different output counts: users of dst read src.
    VARPS halves = _Split(FloatConst({4}, {1, 2, 3, 4}), {2, 2}, 0);
    VARP consumer = _Negative(halves[0]);
    // The split has two outputs and the constant one, so the producer cannot be taken over in
    // place without breaking halves[1]. The users of the old variable are relinked instead.
    Variable::replace(halves[0], FloatConst({2}, {5, 5}));
    EXPECT_EQ(ReadFloats(consumer), (std::vector<float>{-5, -5}));
    EXPECT_EQ(ReadFloats(halves[0]), (std::vector<float>{5, 5}));

    // An empty source leaves dst without a producer.
    VARP lone = x + y;
    Variable::replace(lone, nullptr);
    // The handle itself stays non-null while its producer is gone, so code that follows
    // expr().first must be ready for null after such a replacement.
    EXPECT_EQ(lone->expr().first, nullptr);
}

TEST(QuantBuildersTest, RefusalsSayWhy) {
    // Sixteen channels, the number that the scale lists below are compared with.
    VARP nc4 = FloatConst({1, 16, 1, 1}, std::vector<float>(16, 1.0f), NC4HW4);
    struct Case {
        // The call is wrapped so that it runs inside the capture of the loop and its message can
        // be told apart from those of the other cases.
        std::function<VARP()> build;
        std::string message;  // empty: it builds
    };
    // The lambdas capture nc4 by reference, so they must run while it is in scope, as they do in
    // the loop below.
    const std::vector<Case> cases = {
        {[&] {
             return _FloatToInt8(FloatConst({1, 16}, std::vector<float>(16)), FloatConst({1}, {1}),
                                 -127, 127);
         },
         "Not Support Input for FloatToInt8 because var not NC4HW4 or not float\n"},
        {[&] {
             // One scale per channel is accepted, as is a single scale for all channels. Any other
             // length is refused, as the 8 against 16 case shows.
             return _FloatToInt8(nc4, FloatConst({16}, std::vector<float>(16, 0.5f)), -127, 127);
         },
         ""},
        {[&] { return _FloatToInt8(nc4, FloatConst({8}, std::vector<float>(8, 0.5f)), -127, 127); },
         "Scale's size not match input's channel: 8 - 16\n"},
        {[&] { return _FloatToInt8(nc4, FloatConst({1}, {0.5f}), -127, 127, 0); }, ""},
        {[&] { return _FloatToInt8(nc4, _Input({1}, NHWC), -127, 127); },
         "Error for FloatToInt8 because var not ready\n"},
        {[&] { return _Int8ToFloat(nc4, FloatConst({1}, {0.5f})); },
         "Not Support Input for _Int8ToFloat because var not NC4HW4 or not int8\n"},
        {[&] { return _Int8ToFloat(nullptr, FloatConst({1}, {0.5f})); },
         "Error for _Int8ToFloat because var not ready\n"},
        {[&] {
             std::vector<int8_t> q(16, 1);
             return _Int8ToFloat(_Const(q.data(), {1, 16, 1, 1}, NC4HW4, halide_type_of<int8_t>()),
                                 FloatConst({3}, {1, 2, 3}), 0);
         },
         "_Int8ToFloat Scale's size not match input's channel\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        testing::internal::CaptureStdout();
        VARP v = cases[i].build();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), cases[i].message) << i;
        // A message and a null result go together: a case that is expected to print something must
        // not return a variable, and a silent one must.
        EXPECT_EQ(v == nullptr, !cases[i].message.empty()) << i;
    }
    // The four-argument form does not store its minimum and maximum; the five-argument one
    // does.
    const auto* plain =
        Param<Tarn::Int8ScaleParam>(_FloatToInt8(nc4, FloatConst({1}, {0.5f}), -100, 100));
    // -100 was passed but the schema default is read back, so a caller who needs a narrower range
    // has to use the form with a zero point.
    EXPECT_EQ(plain->clampMin(), -128);
    EXPECT_EQ(plain->clampMax(), 127);
    const auto* zero =
        Param<Tarn::Int8ScaleParam>(_FloatToInt8(nc4, FloatConst({1}, {0.5f}), -100, 100, 3));
    EXPECT_EQ(zero->clampMin(), -100);
    EXPECT_EQ(zero->clampMax(), 100);
    EXPECT_EQ(zero->zeroPoint(), 3);
    EXPECT_EQ(zero->tensorScale()->Get(0), 0.5f);
}

TEST(SeveralOutputsTest, SplitUnstackMomentsAndOthers) {
    VARP v = FloatConst({2, 3, 4}, std::vector<float>(24, 1.0f));
    // A list with one value is a count of equal parts, so {3} means three outputs and not one part
    // of size 3.
    EXPECT_EQ(_Split(v, {3}, 0).size(), 3u);
    // With several values each is a size and gives one output. The sizes add up to 8 along a
    // dimension of 2: the builder does not compare them, that is left to inference.
    EXPECT_EQ(_Split(v, {2, 5, 1}, 0).size(), 3u);
    EXPECT_EQ(_Split(v, {}, 0).size(), 0u);
    const auto* slice = Param<Tarn::SliceParam>(_Split(v, {2, 5, 1}, 1)[0]);
    EXPECT_EQ(slice->sliceMode(), Tarn::SliceMode_Sizes);
    EXPECT_EQ(slice->axis(), 1);

    // The axis as passed, the number of outputs, which is the size of that dimension, and the axis
    // as stored. With rank 3, the axis wraps around into 0 to 2: -1 becomes 2, 4 becomes 1 and -4
    // becomes 2.
    struct UnstackCase {
        int axis, outputs, stored;
    };
    for (const UnstackCase& c : std::vector<UnstackCase>{
             {-1, 4, 2}, {1, 3, 1}, {-2, 3, 1}, {0, 2, 0}, {4, 3, 1}, {-4, 4, 2}}) {
        VARPS parts = _Unstack(v, c.axis);
        ASSERT_EQ(static_cast<int>(parts.size()), c.outputs) << c.axis;
        EXPECT_EQ(Param<Tarn::AxisParam>(parts[0])->axis(), c.stored);
        // The parts are outputs of one expression and differ in index alone, so computing one of
        // them serves the others as well.
        EXPECT_EQ(parts.back()->expr().first, parts[0]->expr().first);
    }
    testing::internal::CaptureStdout();
    // Rank 0 has no axis to unstack along, and the number of outputs must be known when the op is
    // built; both calls return an empty list, not a null entry.
    EXPECT_TRUE(_Unstack(_Scalar(1.0f), 0).empty());
    EXPECT_TRUE(_Unstack(nullptr, 0).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unstack needs a value of rank 1 or more with a known shape\n"
              "Unstack needs a value of rank 1 or more with a known shape\n");

    VARPS moments = _Moments(v, {0}, nullptr, false);
    ASSERT_EQ(moments.size(), 2u);
    const auto* m = Param<Tarn::MomentsParam>(moments[0]);
    // The stored axes are 2 and 3 and keepDims is true, although {0} and false were passed: the
    // table does not carry these two arguments.
    EXPECT_EQ(std::vector<int>(m->dims()->begin(), m->dims()->end()), (std::vector<int>{2, 3}));
    EXPECT_TRUE(m->keepDims());

    VARPS detections = _DetectionPostProcess(v, v, v, 3, 10, 2, 5, 0.5f, 0.6f, true, {1, 2});
    // The number of outputs is fixed at four and does not depend on the limits passed in.
    ASSERT_EQ(detections.size(), 4u);
    const auto* d = Param<Tarn::DetectionPostProcessParam>(detections[0]);
    EXPECT_EQ(d->maxDetections(), 10);
    EXPECT_EQ(d->maxClassesPerDetection(), 2);
    EXPECT_EQ(d->intA(), 5);
    EXPECT_EQ(d->numClasses(), 3);
    EXPECT_TRUE(d->boolA());
    EXPECT_EQ(d->centerSizeEncoding()->size(), 2u);
    EXPECT_EQ(_TopKV2(v, Ints({1}, {2})).size(), 2u);
}

TEST(ShapeBuildersTest, StoredValues) {
    VARP nc4 = FloatConst({1, 4, 1, 1}, {1, 2, 3, 4}, NC4HW4);
    // The very same handle comes back, so no op is added for a conversion that has nothing to do.
    // Callers must not count on getting a new variable.
    EXPECT_EQ(_Convert(nc4, NC4HW4), nc4);  // already in that layout
    const auto* convert = Param<Tarn::ConvertTensorParam>(_Convert(nc4, NHWC));
    // The source layout is not recorded and reads as the default, although nc4 is NC4HW4. It has
    // to be taken from the input when the op runs.
    EXPECT_EQ(convert->source(), 0);
    EXPECT_EQ(convert->dest(), Tarn::TARN_DATA_FORMAT_NHWC);
    // Without shape information a conversion is always built.
    VARP unknown = WithoutInfo(NC4HW4);
    // The layout of an unknown variable cannot be compared with the target, so the shortcut for
    // equal layouts is not taken even when NC4HW4 is asked for.
    EXPECT_EQ(PackedOp(_Convert(unknown, NC4HW4))->type(), Tarn::OpType_ConvertTensor);

    const auto* reshape = Param<Tarn::ReshapeParam>(_Reshape(nc4, {0, -1}, NCHW));
    EXPECT_EQ(std::vector<int>(reshape->dims()->begin(), reshape->dims()->end()),
              (std::vector<int>{0, -1}));
    EXPECT_EQ(reshape->dimType(), Tarn::TARN_DATA_FORMAT_NCHW);
    // With the shape given as a variable there is no layout argument, so the layout of the input
    // is stored. When the input has no info, as in the next check, NHWC is used.
    EXPECT_EQ(Param<Tarn::ReshapeParam>(_Reshape(nc4, Ints({1}, {4})))->dimType(),
              Tarn::TARN_DATA_FORMAT_NC4HW4);
    EXPECT_EQ(Param<Tarn::ReshapeParam>(_Reshape(unknown, Ints({1}, {4})))->dimType(),
              Tarn::TARN_DATA_FORMAT_NHWC);

    VARP transposed = _Transpose(nc4, INTS{0, 2, 1});
    // The builder turns the list into an int32 constant and links it as the second input. The 3
    // matches the code that _Cast stores for int32.
    EXPECT_EQ(Param<Tarn::TransposeParam>(transposed)->intA(), 3);
    const VARP& permutation = transposed->expr().first->inputs()[1];
    EXPECT_EQ(permutation->getInfo()->dims, (std::vector<int>{3}));
    EXPECT_EQ(permutation->getInfo()->elementType, halide_type_of<int32_t>());
    const auto* perm = static_cast<const int*>(permutation->readInternal());
    EXPECT_EQ(std::vector<int>(perm, perm + 3), (std::vector<int>{0, 2, 1}));

    EXPECT_EQ(PackedOp(_Shape(nc4, true))->defaultFormat(), Tarn::TARN_DATA_FORMAT_NCHW);
    // Field 6 is the op's own dimension format. It is written when the NCHW answer is asked for
    // and absent otherwise, as NHWC is the default.
    EXPECT_EQ(Fields(PackedOp(_Shape(nc4, true))), (std::vector<int>{5, 6}));
    EXPECT_EQ(PackedOp(_Shape(nc4))->defaultFormat(), Tarn::TARN_DATA_FORMAT_NHWC);

    EXPECT_EQ(
        Param<Tarn::RangeParam>(_Range(Ints({}, {0}), Ints({}, {4}), Ints({}, {1})))->dataType(),
        Tarn::DataType_Int32);
    EXPECT_EQ(Param<Tarn::RangeParam>(
                  _Range(FloatConst({}, {0}), FloatConst({}, {4}), FloatConst({}, {1})))
                  ->dataType(),
              Tarn::DataType_Float32);

    const auto* strided =
        Param<Tarn::StridedSliceParam>(_StridedSlice(nc4, nc4, nc4, nc4, 1, 2, 3, 4, 5));
    // Five different numbers are passed so that swapped arguments would show: the first ends in
    // intB and the last in shrinkAxisMask.
    EXPECT_EQ(strided->intB(), 1);
    EXPECT_EQ(strided->shrinkAxisMask(), 5);
    EXPECT_EQ(
        Param<Tarn::GridSampleParam>(_GridSample(nc4, nc4, BILINEAR, REFLECTION))->paddingMode(),
        2);
    EXPECT_EQ(
        Param<Tarn::CropAndResizeParam>(_CropAndResize(nc4, nc4, nc4, nc4, BILINEAR))->method(), 0);
    const auto* prior = Param<Tarn::PriorBoxParam>(
        _PriorBox(nc4, nc4, {1}, {2}, {3}, false, true, {0.1f}, 300, 200, 8.7f, 16.2f));
    // The steps are passed as floats but stored as whole numbers with the fraction cut off: 8.7
    // becomes 8, where rounding would give 9.
    EXPECT_EQ(prior->stepHeight(), 8);
    EXPECT_EQ(prior->stepWidth(), 16);
    EXPECT_EQ(prior->imageHeight(), 300);
    EXPECT_EQ(prior->imageWidth(), 200);
    const auto* interp = Param<Tarn::InterpParam>(_Interp({nc4}, 2, 3, 4, 5, 1, false));
    // No argument sets this coefficient, so -0.75 is the value the table has by itself.
    EXPECT_EQ(interp->cubicCoeffA(), -0.75f);
    EXPECT_FALSE(interp->halfPixelCenters());
    // The numbers after the input list are two scales and then width and height, so the fourth
    // one, 5, is the height.
    EXPECT_EQ(interp->outputHeight(), 5);
    std::vector<float> slopes = {0.1f, 0.2f};
    // In spite of std::move the caller's vector keeps its two slopes, unlike the weights given to
    // _Conv, which are taken over.
    const auto* prelu = Param<Tarn::PReLUParam>(_PRelu(nc4, std::move(slopes)));
    EXPECT_EQ(prelu->slopeCount(), 2);
    EXPECT_EQ(slopes.size(), 2u);  // copied, not moved
    const auto* detection = Param<Tarn::DetectionOutputParam>(
        _DetectionOutput(nc4, nc4, nc4, 3, true, 1, 0.45f, 100, 2, true, 50, 0.3f, 0.6f));
    EXPECT_EQ(detection->intB(), 1);
    EXPECT_EQ(detection->intD(), 1);
    EXPECT_EQ(detection->intE(), 2);
    EXPECT_EQ(detection->objectnessScore(), 0.6f);
}

TEST(ShapeBuildersTest, SpaceBatchTablesCarryInt32Blobs) {
    VARP input = FloatConst({1, 4, 2, 2}, std::vector<float>(16, 1.0f), NC4HW4);
    VARP block = Ints({2}, {2, 2}), paddings = Ints({2, 2}, {0, 0, 1, 1});
    VARP v = _SpaceToBatchND(input, block, paddings);
    ASSERT_NE(v, nullptr);
    // The block shape and paddings are read while building and copied into the table, so they are
    // not linked as inputs. Refilling those variables later does not change this op.
    EXPECT_EQ(v->expr().first->inputs().size(), 1u);
    const auto* param = Param<Tarn::SpaceToBatchParam>(v);
    EXPECT_EQ(
        std::vector<int>(param->blockShape()->dims()->begin(), param->blockShape()->dims()->end()),
        (std::vector<int>{2}));
    EXPECT_EQ(std::vector<int>(param->blockShape()->int32s()->begin(),
                               param->blockShape()->int32s()->end()),
              (std::vector<int>{2, 2}));
    EXPECT_EQ(param->blockShape()->dataType(), Tarn::DataType_Int32);
    // The 2 x 2 paddings are stored flat in row order, with their shape in a separate dims list.
    EXPECT_EQ(
        std::vector<int>(param->padding()->int32s()->begin(), param->padding()->int32s()->end()),
        (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<int>(param->padding()->dims()->begin(), param->padding()->dims()->end()),
              (std::vector<int>{2, 2}));
    EXPECT_EQ(PackedOp(_BatchToSpaceND(input, block, paddings))->type(),
              Tarn::OpType_BatchToSpaceND);

    // Float, unreadable or missing shape inputs are refused instead of being read as int32.
    testing::internal::CaptureStdout();
    EXPECT_EQ(_SpaceToBatchND(input, FloatConst({2}, {2, 2}), paddings), nullptr);
    // The type is right, but the variable was never written, so there are no contents to copy into
    // the table.
    EXPECT_EQ(_BatchToSpaceND(input, block, _Input({2, 2}, NHWC, halide_type_of<int32_t>())),
              nullptr);
    EXPECT_EQ(_BatchToSpaceND(input, nullptr, paddings), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SpaceToBatchND needs int32 block shape and paddings variables with contents\n"
              "BatchToSpaceND needs int32 block shape and crops variables with contents\n"
              "BatchToSpaceND needs int32 block shape and crops variables with contents\n");
}

// The op types along a chain of single-input expressions ending at v, newest first.
std::vector<int> OpChain(VARP v, int steps) {
    std::vector<int> types;
    // The step limit bounds the walk, so a chain that is longer than expected gives a different
    // list and not an endless loop.
    for (int i = 0; i < steps && v != nullptr; ++i) {
        const EXPRP& e = v->expr().first;
        // A data variable has no op and ends the chain.
        if (e->get() == nullptr) break;
        types.push_back(e->get()->type());
        // Follows the first input alone. For Transpose, whose second input is the permutation,
        // this stays on the data path.
        v = e->inputs()[0];
    }
    return types;
}

TEST(LayoutCompositesTest, ChannelShuffleAndChangeInputFormat) {
    VARP nc4 = FloatConst({1, 4, 2, 2}, std::vector<float>(16, 1.0f), NC4HW4);
    // Shuffling works on the last axis, so the value goes to NHWC, is split into groups, has the
    // two group axes swapped and is flattened again. With 4 channels in 2 groups, (0, 1), (2, 3)
    // becomes (0, 2), (1, 3), giving the order 0, 2, 1, 3.
    VARP shuffled = _ChannelShuffle(nc4, 2);
    EXPECT_EQ(
        OpChain(shuffled, 8),
        (std::vector<int>{Tarn::OpType_ConvertTensor, Tarn::OpType_Reshape, Tarn::OpType_Transpose,
                          Tarn::OpType_Reshape, Tarn::OpType_ConvertTensor}));
    // Read oldest first: the reshapes and the permutation constant.
    const EXPRP& outer = shuffled->expr().first->inputs()[0]->expr().first;
    // Reached by stepping from the final conversion to its input. The references used here stay
    // good because shuffled holds the whole chain.
    const auto* last = static_cast<const Tarn::ReshapeParam*>(outer->get()->param());
    EXPECT_EQ(std::vector<int>(last->dims()->begin(), last->dims()->end()),
              (std::vector<int>{0, 0, 0, -1}));
    const EXPRP& transpose = outer->inputs()[0]->expr().first;
    const auto* perm = static_cast<const int*>(transpose->inputs()[1]->readInternal());
    // Swaps the last two of five axes, group and channel within the group, and leaves batch,
    // height and width where they are.
    EXPECT_EQ(std::vector<int>(perm, perm + 5), (std::vector<int>{0, 1, 2, 4, 3}));
    const EXPRP& first = transpose->inputs()[0]->expr().first;
    // The first three zeros keep the batch, height and width. The channel axis is split into 2
    // groups and -1 works out the rest, 4 / 2 = 2 here.
    const auto* firstDims = static_cast<const Tarn::ReshapeParam*>(first->get()->param());
    EXPECT_EQ(std::vector<int>(firstDims->dims()->begin(), firstDims->dims()->end()),
              (std::vector<int>{0, 0, 0, 2, -1}));
    const auto* back = Param<Tarn::ConvertTensorParam>(shuffled);
    EXPECT_EQ(back->dest(), Tarn::TARN_DATA_FORMAT_NC4HW4);
    // Already NHWC: no leading conversion.
    EXPECT_EQ(
        OpChain(_ChannelShuffle(FloatConst({1, 2, 2, 4}, std::vector<float>(16)), 2), 8).size(),
        4u);

    // Changing an input's layout: consumers read the new input converted back.
    VARP in = _Input({1, 2, 1, 3}, NCHW);
    // Linked before the layout changes, so it can show that existing consumers are moved over to
    // the converted value.
    VARP user = _Negative(in);
    VARP handle = in;
    // Asking for the layout it already has gives back the same handle and leaves the graph alone.
    EXPECT_EQ(_ChangeInputFormat(in, NCHW), in);
    VARP fresh = _ChangeInputFormat(in, NHWC);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, in);
    EXPECT_EQ(fresh->getInfo()->layout, NHWC);
    // The dimension numbers are carried over as they stand and not permuted, so after the change
    // they are read as height 2, width 1 and 3 channels.
    EXPECT_EQ(fresh->getInfo()->dims, (std::vector<int>{1, 2, 1, 3}));
    const EXPRP& converted = user->expr().first->inputs()[0]->expr().first;
    ASSERT_NE(converted->get(), nullptr);
    EXPECT_EQ(converted->get()->type(), Tarn::OpType_ConvertTensor);
    // The order is new input, conversion, consumer. The consumer keeps receiving NCHW data, while
    // the caller fills fresh in NHWC.
    EXPECT_EQ(converted->inputs()[0], fresh);
    EXPECT_EQ(handle->expr().first, converted);  // the old handle names the conversion
    EXPECT_EQ(_ChangeInputFormat(nullptr, NHWC), nullptr);
}

TEST(ConvBuildersTest, ChannelsPadsAndDepthwiseRules) {
    VARP x = _Input({1, 16, 8, 8}, NC4HW4);
    // Weights and bias are empty because these checks look at the common settings; the builder
    // accepts that and still fills the table. Stride and dilation stay at 1.
    auto conv = [&](INTS channel, int group, INTS pads, PaddingMode mode = VALID) {
        return _Conv(std::vector<float>{}, std::vector<float>{}, x, channel, {3, 3}, mode, {1, 1},
                     {1, 1}, group, pads);
    };
    // Depthwise is chosen when the group count equals both channel counts, here 16, 16 and 16. The
    // case with group 1 becomes an ordinary convolution.
    EXPECT_EQ(PackedOp(conv({16, 16}, 16, {0, 0}))->type(), Tarn::OpType_ConvolutionDepthwise);
    const VARP plain = conv({16, 32}, 1, {0, 0});
    EXPECT_EQ(PackedOp(plain)->type(), Tarn::OpType_Convolution);
    EXPECT_EQ(Param<Tarn::Convolution2D>(plain)->common()->outputCount(), 32);
    EXPECT_EQ(Param<Tarn::Convolution2D>(plain)->common()->inputCount(), 16);

    // Two pads are taken as x and y. Four are stored as a list, with padX and padY left at 0, and
    // an empty list gives zeros and no stored list.
    struct PadCase {
        INTS pads;
        int padX, padY;
        INTS list;
    };
    for (const PadCase& c : std::vector<PadCase>{
             {{1, 2}, 1, 2, {}}, {{0, 1, 0, 1}, 0, 0, {0, 1, 0, 1}}, {{}, 0, 0, {}}}) {
        const auto* common = Param<Tarn::Convolution2D>(conv({16, 32}, 1, c.pads))->common();
        EXPECT_EQ(common->padX(), c.padX);
        EXPECT_EQ(common->padY(), c.padY);
        const INTS list = common->pads() == nullptr
                              ? INTS{}
                              : INTS(common->pads()->begin(), common->pads()->end());
        EXPECT_EQ(list, c.list);
    }
    // A padding mode outside the enum is stored as 0, while SAME in the next check is stored as 2.
    EXPECT_EQ(Param<Tarn::Convolution2D>(conv({16, 32}, 1, {}, static_cast<PaddingMode>(7)))
                  ->common()
                  ->padMode(),
              0);
    EXPECT_EQ(Param<Tarn::Convolution2D>(conv({16, 32}, 1, {}, SAME))->common()->padMode(), 2);

    // Weights and biases are moved into the table.
    std::vector<float> weights(4, 1.0f), bias(2, 0.5f);
    // Four weights do not match 16 input and 2 output channels; the builder stores what it is
    // given without comparing the sizes.
    VARP moved = _Conv(std::move(weights), std::move(bias), x, {16, 2}, {1, 1}, VALID, {2, 1},
                       {1, 3}, 1, {0, 0}, true, true);
    EXPECT_TRUE(weights.empty());
    EXPECT_TRUE(bias.empty());
    const auto* table = Param<Tarn::Convolution2D>(moved);
    EXPECT_EQ(table->weight()->size(), 4u);
    EXPECT_EQ(table->bias()->size(), 2u);
    // Pairs are given x first: stride {2, 1} puts 2 in strideX and dilation {1, 3} puts 3 in
    // dilateY.
    EXPECT_EQ(table->common()->strideX(), 2);
    EXPECT_EQ(table->common()->dilateY(), 3);
    EXPECT_TRUE(table->common()->relu());
    EXPECT_TRUE(table->common()->relu6());

    // Shape-driven: an NHWC weight is transposed first.
    VARP nhwcWeight = FloatConst({16, 3, 5, 8}, std::vector<float>(16 * 3 * 5 * 8, 0.1f), NHWC);
    // The channel counts and the kernel size come from the weight's dimensions. In NHWC {16, 3, 5,
    // 8} the channels are last, so it has to become NCHW {16, 8, 3, 5} before 16 is read as
    // outputs, 8 as inputs, 3 as kernel height and 5 as kernel width.
    VARP shaped = _Conv(nhwcWeight, nullptr, x);
    const VARPS& shapedInputs = shaped->expr().first->inputs();
    // A null bias is left out and not linked as an empty input, so just the data and the weight
    // remain; with a bias there are three inputs, as below.
    ASSERT_EQ(shapedInputs.size(), 2u);
    EXPECT_EQ(shapedInputs[1]->getInfo()->dims, (std::vector<int>{16, 8, 3, 5}));
    const auto* shapedCommon = Param<Tarn::Convolution2D>(shaped)->common();
    EXPECT_EQ(shapedCommon->outputCount(), 16);
    EXPECT_EQ(shapedCommon->inputCount(), 8);
    EXPECT_EQ(shapedCommon->kernelX(), 5);
    EXPECT_EQ(shapedCommon->kernelY(), 3);
    VARP depthWeight = FloatConst({32, 1, 3, 3}, std::vector<float>(32 * 9, 0.1f), NCHW);
    VARP depthwise =
        _Conv(depthWeight, FloatConst({32}, std::vector<float>(32)), x, VALID, {1, 1}, {1, 1}, 32);
    EXPECT_EQ(PackedOp(depthwise)->type(), Tarn::OpType_ConvolutionDepthwise);
    // The weight holds one input channel per group, so the count is 1 * 32.
    EXPECT_EQ(Param<Tarn::Convolution2D>(depthwise)->common()->inputCount(), 32);
    EXPECT_EQ(depthwise->expr().first->inputs().size(), 3u);
    // In this form the weight is an input of the op, and the table carries none.
    EXPECT_EQ(Param<Tarn::Convolution2D>(depthwise)->weight(), nullptr);

    // Shape-driven deconvolution: rule D3.
    const auto* deconv = Param<Tarn::Convolution2D>(
        _Deconv(FloatConst({8, 4, 3, 5}, std::vector<float>(8 * 4 * 15), NCHW), nullptr, x));
    // The weight of a deconvolution is read the other way round: the first dimension, 8, is the
    // input count and the second, 4, the output count.
    EXPECT_EQ(deconv->common()->outputCount(), 4);
    EXPECT_EQ(deconv->common()->inputCount(), 8);
    EXPECT_EQ(deconv->common()->kernelX(), 5);
    EXPECT_EQ(deconv->common()->kernelY(), 3);
    VARP deconvDepth = _Deconv(FloatConst({8, 1, 3, 3}, std::vector<float>(72), NCHW), nullptr, x,
                               VALID, {1, 1}, {1, 1}, 8);
    EXPECT_EQ(PackedOp(deconvDepth)->type(), Tarn::OpType_DeconvolutionDepthwise);
    // The second dimension is per group, so the output count is 1 * 8.
    EXPECT_EQ(Param<Tarn::Convolution2D>(deconvDepth)->common()->outputCount(), 8);
    EXPECT_EQ(Param<Tarn::Convolution2D>(deconvDepth)->common()->inputCount(), 8);
    EXPECT_EQ(PackedOp(_Deconv(std::vector<float>{}, std::vector<float>{}, x, {4, 4}, {3, 3}, VALID,
                               {1, 1}, {1, 1}, 4))
                  ->type(),
              Tarn::OpType_DeconvolutionDepthwise);

    // Constant weights: channel[1] x channel[0] / group x kernel elements.
    const auto* constant =
        Param<Tarn::Convolution2D>(_Conv(0.5f, 0.1f, x, {4, 8}, {3, 3}, VALID, {1, 1}, {1, 1}, 2));
    // 8 outputs times 4 / 2 inputs per group times 9 kernel cells gives 144. The bias has one
    // value per output channel, so 8.
    ASSERT_EQ(constant->weight()->size(), 144u);
    EXPECT_EQ(constant->weight()->Get(143), 0.5f);
    ASSERT_EQ(constant->bias()->size(), 8u);
    EXPECT_EQ(constant->bias()->Get(0), 0.1f);
    testing::internal::CaptureStdout();
    // The group count is a divisor in the weight size, so 0 has to be refused before that size is
    // worked out.
    EXPECT_EQ(_Conv(0.5f, 0.1f, x, {4, 8}, {3, 3}, VALID, {1, 1}, {1, 1}, 0), nullptr);
    // The channel pair needs both an input and an output count; a list with one entry is refused
    // before its second element would be read.
    EXPECT_EQ(_Conv(std::vector<float>{}, std::vector<float>{}, x, {4}, {3, 3}), nullptr);
    EXPECT_EQ(_Conv(nullptr, nullptr, x), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Conv needs a group count other than 0\n"
              "Conv needs two values in each pair argument\n"
              "Conv needs a weight of four dimensions with a known shape\n");

    const auto* gradient = Param<Tarn::Convolution2D>(
        _Conv2DBackPropFilter(x, FloatConst({1, 6, 6, 6}, std::vector<float>(216), NCHW), {3, 3},
                              VALID, {1, 1}, {1, 1}, 1, {1, 2}));
    // The channel counts are taken from the two values: x has 16 channels, and the NCHW gradient
    // {1, 6, 6, 6} has 6.
    EXPECT_EQ(gradient->common()->inputCount(), 16);
    EXPECT_EQ(gradient->common()->outputCount(), 6);
    EXPECT_EQ(gradient->common()->padY(), 2);
}

TEST(ConvBuildersTest, Int8FormsAndTheirQuantisationRecords) {
    VARP x = _Input({1, 4, 4, 4}, NC4HW4, halide_type_of<int8_t>());
    // Float bias: the weights go into the quantised record with storage type 3, the bit count
    // nowhere.
    const auto* floatBias = Param<Tarn::Convolution2D>(
        _Conv(std::vector<int8_t>(8, 1), std::vector<float>{1, 2}, x, {4, 2}, {1, 1}, VALID, {1, 1},
              {1, 1}, 1, {0, 0}, false, false, 5));
    EXPECT_EQ(floatBias->quantizedWeights()->encoding(), 3);
    // Eight bytes for 4 inputs, 2 outputs and a 1 x 1 kernel. The float weight vector stays
    // absent, so a reader has to look in the quantised record first.
    EXPECT_EQ(floatBias->quantizedWeights()->buffer()->size(), 8u);
    EXPECT_EQ(floatBias->weight(), nullptr);
    EXPECT_EQ(floatBias->bias()->size(), 2u);
    EXPECT_EQ(floatBias->int8Weights(), nullptr);

    VARP scaled = _Conv(std::vector<int8_t>(8, 1), std::vector<int>{3, 4}, std::vector<float>{1, 1},
                        x, {4, 4}, {1, 1}, VALID, {1, 1}, {1, 1}, 4, {1, 2}, true, 6);
    // Group 4 with 4 inputs and 4 outputs selects the depthwise type by the same rule as for float
    // weights, but from the int8 op types.
    EXPECT_EQ(PackedOp(scaled)->type(), Tarn::OpType_DepthwiseConvInt8);
    const auto* scaledTable = Param<Tarn::Convolution2D>(scaled);
    // Here the bit count passed in is stored, in contrast to the form with a float bias above.
    EXPECT_EQ(scaledTable->int8Weights()->bits(), 6);
    EXPECT_EQ(scaledTable->int8Weights()->bias()->Get(1), 4);
    EXPECT_EQ(scaledTable->common()->padY(), 2);
    EXPECT_TRUE(scaledTable->common()->relu());
    EXPECT_FALSE(scaledTable->common()->relu6());

    // Zero points: an empty bias becomes channel[1] zeros.
    VARP zeroPoint =
        _Conv(std::vector<int8_t>(8, 1), std::vector<int>{}, std::vector<float>{1}, x, {4, 2},
              {1, 1}, VALID, {1, 1}, {1, 1}, 1, {0, 0}, false, 1, 2, -100, 100, true);
    EXPECT_EQ(PackedOp(zeroPoint)->type(), Tarn::OpType_ConvInt8);
    const auto* zp = Param<Tarn::Convolution2D>(zeroPoint)->int8Weights();
    // channel[1] is 2, so two zeros are stored. The bias is always present in this form, and a
    // reader does not need to handle a missing one.
    EXPECT_EQ(std::vector<int>(zp->bias()->begin(), zp->bias()->end()), (std::vector<int>{0, 0}));
    EXPECT_EQ(zp->zeroPoint(), 1);
    EXPECT_EQ(zp->int8A(), 2);
    EXPECT_EQ(zp->clampMin(), -100);
    EXPECT_EQ(zp->clampMax(), 100);
    EXPECT_EQ(zp->modeA(), 1);
    // This form has no argument for the bit count, so the default of 8 is read back.
    EXPECT_EQ(zp->bits(), 8);

    // Scales and clamp: the bit count from the clamp value in single precision.
    struct BitsCase {
        float clamp;
        int bits;
    };
    // The three samples fit log2(clamp + 1) + 1, the extra bit being the sign: 127 gives 7 + 1 =
    // 8, 63 gives 6 + 1 = 7 and 255 gives 8 + 1 = 9.
    for (const BitsCase& c : std::vector<BitsCase>{{127, 8}, {63, 7}, {255, 9}}) {
        VARP v = _Conv(std::vector<int8_t>(8, 1), std::vector<float>{}, std::vector<float>{0.5f}, x,
                       {4, 2}, {1, 1}, VALID, {1, 1}, {1, 1}, 1, {0, 0}, false, 0.25f, 0.125f, 0, 0,
                       -127, 127, c.clamp, false);
        const auto* t = Param<Tarn::Convolution2D>(v);
        EXPECT_EQ(t->int8Weights()->bits(), c.bits) << c.clamp;
        // The lower bound is the negated clamp value converted to int, so the stored range is
        // symmetric: 127 gives -127 and not -128.
        EXPECT_EQ(t->quantizedWeights()->intB(), -static_cast<int>(c.clamp));
        EXPECT_EQ(t->quantizedWeights()->floatA(), 0.25f);
        EXPECT_EQ(t->quantizedWeights()->floatB(), 0.125f);
        EXPECT_EQ(t->quantizedWeights()->channelScales()->Get(0), 0.5f);
        EXPECT_EQ(std::vector<float>(t->bias()->begin(), t->bias()->end()),
                  (std::vector<float>{0, 0}));
        EXPECT_EQ(t->int8Weights()->modeA(), 0);
    }
}

TEST(PoolBuildersTest, TableFill) {
    VARP x = _Input({1, 4, 4, 4}, NC4HW4);
    // A kernel of -1 by -1 asks for pooling over the whole image and sets isGlobal. The single pad
    // value cannot be read as an x and y pair, so both pads stay 0.
    const auto* global = Param<Tarn::PoolParam>(_MaxPool(x, {-1, -1}, {1, 1}, VALID, {1}));
    EXPECT_TRUE(global->isGlobal());
    EXPECT_EQ(global->kernelX(), -1);
    EXPECT_EQ(global->kernelY(), -1);
    EXPECT_EQ(global->padX(), 0);
    EXPECT_EQ(global->padY(), 0);
    EXPECT_EQ(global->padType(), 1);
    EXPECT_TRUE(global->roundUp());
    const auto* average = Param<Tarn::PoolParam>(_AvePool(x, {2, 3}, {1, 2}, SAME, {1, 2, 3}));
    EXPECT_EQ(average->type(), Tarn::PoolType_AvePool);
    // Of three pad values the first two are used as x and y, the third is dropped and no list is
    // stored.
    EXPECT_EQ(average->padX(), 1);
    EXPECT_EQ(average->padY(), 2);
    EXPECT_EQ(average->pads(), nullptr);
    EXPECT_EQ(average->kernelY(), 3);
    EXPECT_EQ(average->strideY(), 2);
    // Uses the same table as the forward pool, but takes three inputs and stores the max type for
    // MAX_POOLING.
    VARP grad = _PoolGrad(x, x, x, {2, 2}, {2, 2}, MAX_POOLING);
    EXPECT_EQ(Param<Tarn::PoolParam>(grad)->type(), Tarn::PoolType_MaxPool);
    EXPECT_EQ(grad->expr().first->inputs().size(), 3u);
    const auto* inner = Param<Tarn::InnerProductParam>(
        _InnerProduct(std::vector<float>(20, 1.0f), std::vector<float>{}, x, {1, 10}));
    // The output count is the second entry of {1, 10}. intB holds the number of weights, 20, and
    // intA stays 0 because the bias is empty.
    EXPECT_EQ(inner->outputCount(), 10);
    EXPECT_EQ(inner->intA(), 0);
    EXPECT_EQ(inner->intB(), 20);
}

TEST(NullInputsTest, AreSkippedWhenLinkingAndFailInference) {
    VARP x = FloatConst({2}, {1, 2});
    // Counted before the addition, since the check is about how many links the new expression adds
    // and not about the total.
    const size_t before = x->linkNumber();
    VARP sum = _Add(x, nullptr);
    ASSERT_NE(sum, nullptr);
    // One new link for x; the null operand is passed over while linking and does not stop the
    // expression from being built.
    EXPECT_EQ(x->linkNumber(), before + 1);
    // The failure shows up when the result is asked for: both shape and contents come back null,
    // so callers of a builder should check getInfo and not just the returned handle.
    EXPECT_EQ(sum->getInfo(), nullptr);
    EXPECT_EQ(sum->readInternal(), nullptr);
    VARP ints = _Relu(nullptr);
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(ints->getInfo(), nullptr);
}

}  // namespace
