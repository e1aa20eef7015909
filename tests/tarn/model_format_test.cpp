// The model format's layout, defaults, names and object API.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarn/schema/model.h"
#include "tests/tarn/model_fixtures.h"

namespace {

using namespace Tarn;
using tarn_test::AsTable;
using tarn_test::PackNet;
using tarn_test::RichNet;
using tarn_test::VerifyExact;

// A buffer whose root is a table with no fields: every parameter table read from it gives its
// defaults.
const flatbuffers::Table* EmptyTable() {
    // Built once, on the first call, and kept until the program ends, so the returned pointer
    // stays valid in each test that uses it. The bytes are copied out because the builder frees
    // its own buffer when the lambda returns.
    static const std::vector<uint8_t> bytes = [] {
        flatbuffers::FlatBufferBuilder builder;
        // StartTable gives the start position that EndTable needs to close the table. With no
        // field added in between, the vtable holds just its two 2-byte header entries, 4 bytes in
        // all. EndTable returns a bare offset, which is wrapped because Finish takes a typed one.
        builder.Finish(
            flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(builder.StartTable())));
        return std::vector<uint8_t>(builder.GetBufferPointer(),
                                    builder.GetBufferPointer() + builder.GetSize());
    }();
    return flatbuffers::GetRoot<flatbuffers::Table>(bytes.data());
}

// Views the one empty table as any generated table type. A generated table class has no data
// members and looks each field up through the vtable, so on this table an accessor finds no slot
// and returns the default compiled into it.
template <typename T>
const T* Empty() {
    return reinterpret_cast<const T*>(EmptyTable());
}

// Number of fields present in a table (slots whose vtable entry is non-zero).
int PresentFields(const flatbuffers::Table* table) {
    // A vtable starts with two 16-bit values, its own size in bytes and the table's inline size.
    // The field entries follow from byte 4, two bytes each, which is why the slot numbers start at
    // 4 and step by 2. A size of 10 means slots 4, 6 and 8; a size of 4 means no slot, and the
    // loop does not run.
    const uint8_t* vtable = table->GetVTable();
    const auto size = flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable);
    int present = 0;
    for (flatbuffers::voffset_t slot = 4; slot < size; slot += 2) {
        present += table->CheckField(slot) ? 1 : 0;
    }
    return present;
}

// Takes ownership of the op and makes it the net's only one, so callers find it at index 0 after
// packing.
std::unique_ptr<NetT> NetWithOp(std::unique_ptr<OpT> op) {
    auto net = std::make_unique<NetT>();
    net->tensorName = {"t"};
    net->oplists.push_back(std::move(op));
    return net;
}

TEST(ModelFormatTest, EveryUnionTypePacksVerifiesAndUnpacksItsDefaultRecord) {
    // Starts at 1 because 0 is NONE, which has no record, and runs through OpParameter_MAX so that
    // a type added to the union is covered without a change here.
    for (int type = 1; type <= OpParameter_MAX; ++type) {
        SCOPED_TRACE(EnumNameOpParameter(static_cast<OpParameter>(type)));
        auto op = std::make_unique<OpT>();
        op->outputIndexes = {0};
        op->param.type = static_cast<OpParameter>(type);
        // Unpacking the empty table is a way to create a record from a type number alone: each
        // field takes its accessor's default. The union holds the result as an untyped pointer, so
        // param.type must match the type passed here, or the value would be packed and freed as
        // the wrong record.
        op->param.value = OpParameterUnion::UnPack(EmptyTable(), op->param.type, nullptr);
        ASSERT_NE(op->param.value, nullptr);

        const auto bytes = PackNet(*NetWithOp(std::move(op)));
        // Verification has to come before the reads below, since the generated accessors follow
        // stored offsets without bounds checks.
        ASSERT_TRUE(VerifyExact(bytes));
        const Op* packed = GetNet(bytes.data())->oplists()->Get(0);
        EXPECT_EQ(packed->param_type(), type);
        ASSERT_NE(packed->param(), nullptr);
        // A record that holds only defaults is written as a table without fields.
        EXPECT_EQ(PresentFields(reinterpret_cast<const flatbuffers::Table*>(packed->param())), 0);

        auto unpacked = UnPackNet(bytes.data());
        ASSERT_EQ(unpacked->oplists.size(), 1u);
        EXPECT_EQ(unpacked->oplists[0]->param.type, type);
        EXPECT_NE(unpacked->oplists[0]->param.value, nullptr);
    }
}

// The union's type is stored in the buffer as a number. Inserting or reordering members would make
// existing models read a parameter as another type, so these sampled values are fixed; new types
// belong after 91, and the check on OpParameter_MAX then has to move with them.
TEST(ModelFormatTest, UnionValuesFollowTheStoredOrder) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "NONE"},
        {1, "QuantizedAddParam"},
        {7, "Blob"},
        {9, "Convolution2D"},
        {21, "InputParam"},
        {29, "PermuteParam"},
        {30, "NamedAttributeList"},
        {31, "PoolParam"},
        {43, "QuantizedReshapeParam"},
        {50, "ReductionParam"},
        {55, "ReshapeParam"},
        {60, "SizeParam"},
        {61, "SliceParam"},
        {67, "QuantizedConvParam"},
        {72, "RNNSequenceGRUParam"},
        {74, "Int8ScaleParam"},
        {78, "ExtraParam"},
        {85, "WhileParam"},
        {89, "TensorArrayParam"},
        {91, "GridSampleParam"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(EnumNameOpParameter(static_cast<OpParameter>(value)), name) << value;
    }
    EXPECT_EQ(OpParameter_MAX, 91);
}

// A default exists in two places: the table accessor returns it when the field is absent, and the
// record's member initialiser sets it on construction. Packing leaves out a value equal to the
// accessor's default, so both sides are compared with the same expected number.
TEST(ModelFormatTest, AbsentFieldsReadTheirNonZeroDefaults) {
    struct Case {
        const char* field;
        double fromTable;
        double fromRecord;
        double expected;
    };
    // Enums, bools and integers compare as doubles in one table.
    auto Row = [](const char* field, auto fromTable, auto fromRecord, double expected) {
        // Widening to double is exact for the floats and small integers used here, so the rows can
        // be compared with plain equality. A float default needs a float literal when it has no
        // exact binary form: 0.001f widened equals the stored value, while 0.001 would not. A
        // value such as -0.75 is exact either way.
        return Case{field, static_cast<double>(fromTable), static_cast<double>(fromRecord),
                    expected};
    };
    // Fields with the same name need not share a default: a data format is 0 in Blob, NHWC in Op
    // and NC4HW4 in InputParam. Each table therefore gets its own row.
    const std::vector<Case> cases = {
        Row("Blob.dataType", Empty<Blob>()->dataType(), BlobT().dataType, DataType_Float32),
        Row("Blob.dataFormat", Empty<Blob>()->dataFormat(), BlobT().dataFormat, 0),
        Row("Op.defaultFormat", Empty<Op>()->defaultFormat(), OpT().defaultFormat,
            TARN_DATA_FORMAT_NHWC),
        Row("InputParam.dataFormat", Empty<InputParam>()->dataFormat(), InputParamT().dataFormat,
            TARN_DATA_FORMAT_NC4HW4),
        Row("InputParam.dataType", Empty<InputParam>()->dataType(), InputParamT().dataType,
            DataType_Float32),
        Row("PoolParam.roundUp", Empty<PoolParam>()->roundUp(), PoolParamT().roundUp, 1),
        Row("PoolParam.intA", Empty<PoolParam>()->intA(), PoolParamT().intA, 1),
        Row("Int8ScaleParam.clampMin", Empty<Int8ScaleParam>()->clampMin(),
            Int8ScaleParamT().clampMin, -128),
        Row("Int8ScaleParam.clampMax", Empty<Int8ScaleParam>()->clampMax(),
            Int8ScaleParamT().clampMax, 127),
        Row("Int8ScaleParam.bits", Empty<Int8ScaleParam>()->bits(), Int8ScaleParamT().bits, 8),
        Row("TensorQuantInfo.min", Empty<TensorQuantInfo>()->min(), TensorQuantInfoT().min, -128.0),
        Row("TensorQuantInfo.max", Empty<TensorQuantInfo>()->max(), TensorQuantInfoT().max, 127.0),
        Row("Convolution2DCommon.kernelX", Empty<Convolution2DCommon>()->kernelX(),
            Convolution2DCommonT().kernelX, 1),
        Row("Convolution2DCommon.dilateY", Empty<Convolution2DCommon>()->dilateY(),
            Convolution2DCommonT().dilateY, 1),
        Row("Convolution2DCommon.group", Empty<Convolution2DCommon>()->group(),
            Convolution2DCommonT().group, 1),
        Row("CropParam.axis", Empty<CropParam>()->axis(), CropParamT().axis, 2),
        Row("InstanceNormParam.epsilon", Empty<InstanceNormParam>()->epsilon(),
            InstanceNormParamT().epsilon, 0.001f),
        Row("DetectionOutputParam.objectnessScore",
            Empty<DetectionOutputParam>()->objectnessScore(),
            DetectionOutputParamT().objectnessScore, 0.01f),
        Row("InterpParam.cubicCoeffA", Empty<InterpParam>()->cubicCoeffA(),
            InterpParamT().cubicCoeffA, -0.75),
        Row("BinaryOpParam.dataType", Empty<BinaryOpParam>()->dataType(), BinaryOpParamT().dataType,
            1),
        Row("ReLU6Param.maxValue", Empty<ReLU6Param>()->maxValue(), ReLU6ParamT().maxValue, 6.0),
        Row("ReductionParam.intA", Empty<ReductionParam>()->intA(), ReductionParamT().intA, 1),
        Row("TopKV2Param.intA", Empty<TopKV2Param>()->intA(), TopKV2ParamT().intA, 1),
        Row("OneHotParam.axis", Empty<OneHotParam>()->axis(), OneHotParamT().axis, -1),
        Row("OneHotParam.dataType", Empty<OneHotParam>()->dataType(), OneHotParamT().dataType, 1),
        Row("MomentsParam.keepDims", Empty<MomentsParam>()->keepDims(), MomentsParamT().keepDims,
            1),
        Row("LSTMBlockCellParam.cellClip", Empty<LSTMBlockCellParam>()->cellClip(),
            LSTMBlockCellParamT().cellClip, 3.0),
        Row("LSTMBlockCellParam.forgetBias", Empty<LSTMBlockCellParam>()->forgetBias(),
            LSTMBlockCellParamT().forgetBias, 1.0),
        Row("RandomUniformParam.high", Empty<RandomUniformParam>()->high(),
            RandomUniformParamT().high, 1.0),
        Row("RandomUniformParam.dataType", Empty<RandomUniformParam>()->dataType(),
            RandomUniformParamT().dataType, 1),
        Row("TensorArrayParam.dataType", Empty<TensorArrayParam>()->dataType(),
            TensorArrayParamT().dataType, 1),
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fromTable, c.expected) << c.field;
        EXPECT_EQ(c.fromRecord, c.expected) << c.field;
    }
}

TEST(ModelFormatTest, FieldsEqualToTheirDefaultAreNotWritten) {
    // Tables outside the union, packed from default records, carry no field.
    flatbuffers::FlatBufferBuilder builder;
    // The default min and max are -128 and 127, so this also shows that a field is dropped for
    // equalling its default, not for being zero.
    TensorQuantInfoT quant;
    builder.Finish(TensorQuantInfo::Pack(builder, &quant));
    EXPECT_EQ(PresentFields(flatbuffers::GetRoot<flatbuffers::Table>(builder.GetBufferPointer())),
              0);

    // Discards the first buffer so that the second root is built in an empty one. Pointers taken
    // from the builder before this call are no longer usable.
    builder.Clear();
    Convolution2DCommonT common;
    builder.Finish(Convolution2DCommon::Pack(builder, &common));
    EXPECT_EQ(PresentFields(flatbuffers::GetRoot<flatbuffers::Table>(builder.GetBufferPointer())),
              0);
}

TEST(ModelFormatTest, OpDefaultFormatIsWrittenOnlyWhenNotNhwc) {
    // NHWC is the accessor's default and leaves no slot; the other two are written. The reader
    // gets the right format in all three cases, because the accessor supplies NHWC when the slot
    // is missing.
    for (auto format : {TARN_DATA_FORMAT_NHWC, TARN_DATA_FORMAT_NCHW, TARN_DATA_FORMAT_NC4HW4}) {
        auto op = tarn_test::MakeOp(OpType_ReLU, "", {0}, {1});
        op->defaultFormat = format;
        const auto bytes = PackNet(*NetWithOp(std::move(op)));
        const Op* packed = GetNet(bytes.data())->oplists()->Get(0);
        EXPECT_EQ(AsTable(packed)->CheckField(Op::VT_DEFAULTFORMAT),
                  format != TARN_DATA_FORMAT_NHWC);
        EXPECT_EQ(packed->defaultFormat(), format);
        // An empty name leaves the field out and reads back as the empty string.
        EXPECT_FALSE(AsTable(packed)->CheckField(Op::VT_NAME));
        // The unpacked net is a temporary that lives until the end of this statement, so the name
        // must be compared here and not kept by reference.
        EXPECT_EQ(UnPackNet(bytes.data())->oplists[0]->name, "");
    }
}

TEST(ModelFormatTest, OpTypeNameTableCoversEveryValueUpTo604) {
    int entries = 0;
    int named = 0;
    // The name array is indexed by value and ends with a null pointer, while a number without an
    // op type holds an empty string. Testing the pointer for the end and the first character for a
    // name keeps gaps from stopping the count: values 0 to 604 give 605 entries, 161 of them named
    // and 444 empty.
    for (const char* const* name = EnumNamesOpType(); *name != nullptr; ++name) {
        ++entries;
        named += **name != '\0' ? 1 : 0;
    }
    EXPECT_EQ(entries, 605);
    EXPECT_EQ(named, 161);

    // The samples sit on both sides of gaps, such as 121 and 128 around the unnamed 122 and 127.
    // The values 605, -1 and the two int32 limits lie outside the array and must give an empty
    // name without indexing it.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "AbsVal"},   {34, "Input"},     {121, "Dilation2D"}, {122, ""},
        {127, ""},       {128, "Raster"},   {142, "Reverse"},    {143, ""},
        {256, "Plugin"}, {268, "ZeroGrad"}, {512, "Extra"},      {518, "EltwiseInt8"},
        {600, "While"},  {602, ""},         {604, "GridSample"}, {605, ""},
        {-1, ""},        {INT32_MAX, ""},   {INT32_MIN, ""},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(opTypeName(type), name) << type;
    }
}

TEST(ModelFormatTest, DataFormatNames) {
    // UNKNOWN is the name of the real value 4; a number outside 0 to 4 gives an empty string
    // instead.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "NCHW"}, {1, "NHWC"}, {2, "NC4HW4"}, {3, "NHWC4"}, {4, "UNKNOWN"}, {5, ""}, {-1, ""},
    };
    for (const auto& [format, name] : cases) {
        EXPECT_EQ(dataFormatName(format), name) << format;
    }
}

TEST(ModelFormatTest, RichNetRoundTripsThroughTheObjectApiByteForByte) {
    // Equal bytes show that unpacking lost nothing the first buffer held and that packing is
    // repeatable. A field that packing itself forgot would be missing from both buffers and still
    // compare equal, which is why single values are checked afterwards.
    const auto first = PackNet(*RichNet());
    ASSERT_TRUE(VerifyExact(first));
    auto unpacked = UnPackNet(first.data());
    const auto second = PackNet(*unpacked);
    EXPECT_EQ(first, second);

    // Spot checks that the record holds what the buffer holds.
    EXPECT_EQ(unpacked->bizCode, "kelpie break model");
    EXPECT_EQ(unpacked->usage, NetUsage_Train);
    ASSERT_EQ(unpacked->oplists.size(), 6u);
    const Convolution2DT* conv = unpacked->oplists[2]->param.AsConvolution2D();
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->common->padMode, PadMode_Same);
    EXPECT_EQ(conv->common->pads, (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(conv->int8Weights->clampMin, -100);
    EXPECT_EQ(conv->int8Weights->clampMax, 127);
    EXPECT_EQ(unpacked->oplists[2]->defaultFormat, TARN_DATA_FORMAT_NCHW);
    // The typed getters return null when the union holds another type, so a caller has to check
    // the result before using it.
    EXPECT_EQ(unpacked->oplists[0]->param.AsConvolution2D(), nullptr);
    const BlobT* blob = unpacked->oplists[1]->param.AsBlob();
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->int32s, (std::vector<int32_t>{1, -2, 3, -4}));
    // An empty string inside a vector keeps its place as an element, unlike an empty name field,
    // which is left out.
    EXPECT_EQ(blob->strings, (std::vector<std::string>{"a", ""}));
    const auto& region = *unpacked->tensorDescribes[0]->regions[0];
    EXPECT_EQ(region.src->stride, (std::vector<int32_t>{60, 15, 1}));
    EXPECT_EQ(unpacked->tensorDescribes[0]->quantInfo->min, -128.0f);
    EXPECT_EQ(unpacked->subgraphs[0]->nodes[0]->type, OpType_ReLU);
    EXPECT_TRUE(unpacked->auxLibrary->groups[0]->stages[0]->flag);
}

TEST(ModelFormatTest, AttributeBoolValuesAreStoredAsOneByteEach) {
    const auto bytes = PackNet(*RichNet());
    const auto* list = GetNet(bytes.data())->oplists()->Get(3)->param_as_NamedAttributeList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name()->str(), "plugin");
    const auto* values = list->attributes()->Get(0)->list()->boolValues();
    ASSERT_EQ(values->size(), 3u);
    // Reads three raw bytes from the vector, which the size assertion above makes valid.
    EXPECT_EQ(std::vector<uint8_t>(values->data(), values->data() + 3),
              (std::vector<uint8_t>{1, 0, 1}));
    // The nested list without a name has no name field and reads back empty.
    const auto* nested = list->attributes()->Get(0)->nested();
    EXPECT_FALSE(AsTable(nested)->CheckField(NamedAttributeList::VT_NAME));
    EXPECT_EQ(UnPackNet(bytes.data())
                  ->oplists[3]
                  ->param.AsNamedAttributeList()
                  ->attributes[0]
                  ->nested->name,
              "");
}

TEST(ModelFormatTest, OpWithoutParameterKeepsTypeZeroThroughARoundTrip) {
    const auto bytes = PackNet(*NetWithOp(tarn_test::MakeOp(OpType_ReLU, "r", {0}, {1})));
    const Op* op = GetNet(bytes.data())->oplists()->Get(0);
    // Type 0 is the field's default and a null offset is not stored, so an op without a parameter
    // takes up neither slot.
    EXPECT_FALSE(AsTable(op)->CheckField(Op::VT_PARAM_TYPE));
    EXPECT_FALSE(AsTable(op)->CheckField(Op::VT_PARAM));
    auto unpacked = UnPackNet(bytes.data());
    EXPECT_EQ(unpacked->oplists[0]->param.type, OpParameter_NONE);
    EXPECT_EQ(unpacked->oplists[0]->param.value, nullptr);
}

TEST(ModelFormatTest, ParameterTypeWithoutTablePacksAndCopiesAsItself) {
    // An op that names a parameter type but carries no table unpacks to a holder without record;
    // packing and copying it keep the type and add no table.
    flatbuffers::FlatBufferBuilder builder;
    // Children are finished before the table that refers to them, since the builder cannot start a
    // vector while a table is open: first the outputs, then the op, the op vector and the net. An
    // offset of 0 passed to CreateOp or CreateNet leaves that field out.
    auto outputs = builder.CreateVector(std::vector<int32_t>{0});
    auto bare = CreateOp(builder, 0, OpParameter_InstanceNormParam, 0, 0, outputs);
    auto ops = builder.CreateVector(std::vector<flatbuffers::Offset<Op>>{bare});
    builder.Finish(CreateNet(builder, 0, 0, 0, ops));
    auto net = UnPackNet(builder.GetBufferPointer());
    ASSERT_EQ(net->oplists[0]->param.type, OpParameter_InstanceNormParam);
    EXPECT_EQ(net->oplists[0]->param.value, nullptr);

    // The copy has to carry the type over without dereferencing the null value.
    const OpParameterUnion copy(net->oplists[0]->param);
    EXPECT_EQ(copy.type, OpParameter_InstanceNormParam);
    EXPECT_EQ(copy.value, nullptr);
    const auto repacked = PackNet(*net);
    ASSERT_TRUE(VerifyExact(repacked));
    const Op* op = GetNet(repacked.data())->oplists()->Get(0);
    EXPECT_EQ(op->param_type(), OpParameter_InstanceNormParam);
    EXPECT_EQ(op->param(), nullptr);
}

TEST(ModelFormatTest, UnpackingIntoANetReplacesItsOps) {
    auto twoOps = std::make_unique<NetT>();
    twoOps->oplists.push_back(tarn_test::MakeOp(OpType_ReLU, "a", {0}, {1}));
    twoOps->oplists.push_back(tarn_test::MakeOp(OpType_Sigmoid, "b", {1}, {2}));
    const auto bytes = PackNet(*twoOps);

    auto target = RichNet();
    // Leaves three ops in the target, more than the two in the buffer, so a stale op would show up
    // in the size. The second one held a Blob in the rich net's round trip above; the NONE check
    // at the end shows that this old parameter does not outlive the unpacking.
    target->oplists.resize(3);
    GetNet(bytes.data())->UnPackTo(target.get());
    ASSERT_EQ(target->oplists.size(), 2u);
    EXPECT_EQ(target->oplists[0]->name, "a");
    EXPECT_EQ(target->oplists[1]->type, OpType_Sigmoid);
    EXPECT_EQ(target->oplists[1]->param.type, OpParameter_NONE);
}

TEST(ModelFormatTest, UnknownUnionTypesUnpackToNothingAndPackToNoTable) {
    // 92 is the first number past the last known type, and 255 is the largest that the one-byte
    // type field can hold.
    for (int type : {92, 200, 255}) {
        EXPECT_EQ(OpParameterUnion::UnPack(EmptyTable(), static_cast<OpParameter>(type), nullptr),
                  nullptr);
        OpParameterUnion holder;
        holder.type = static_cast<OpParameter>(type);
        flatbuffers::FlatBufferBuilder builder;
        // A null offset makes an enclosing op leave its parameter field out, so an unknown type
        // adds no table.
        EXPECT_TRUE(holder.Pack(builder).IsNull());
        holder.Reset();
        EXPECT_EQ(holder.type, OpParameter_NONE);
    }
}

TEST(ModelFormatTest, ResettingAnAttributeHolderReleasesTheWholeTree) {
    auto net = RichNet();
    // A reference, so the reset acts on the op inside the net. The net is destroyed at the end of
    // the test, and the null value checked below is what keeps the tree from being freed a second
    // time.
    OpParameterUnion& holder = net->oplists[3]->param;
    ASSERT_EQ(holder.type, OpParameter_NamedAttributeList);
    holder.Reset();  // the sanitiser build reports anything the tree kept
    EXPECT_EQ(holder.type, OpParameter_NONE);
    EXPECT_EQ(holder.value, nullptr);
}

TEST(ModelFormatTest, CreatePoolParameterBuildsAPoolingOpWithoutFinishing) {
    flatbuffers::FlatBufferBuilder builder;
    // The x and y values differ in each pair, kernel 3 by 2, stride 2 by 1 and padding 1 by 0, so
    // exchanging x and y inside the helper would fail the checks below.
    auto op = CreatePoolParameter(builder, 3, 2, 2, 1, PoolType_AvePool, PoolPadType_Same, 1, 0,
                                  false, AvgPoolCountType_ExcludePadding);
    EXPECT_FALSE(op.IsNull());
    // The helper returns only an offset, leaving the caller free to put the op into a net or, as
    // here, to finish the buffer with the op itself as root. The verifier and GetRoot must then be
    // given Op as the root type, not Net.
    builder.Finish(op);
    flatbuffers::Verifier verifier(builder.GetBufferPointer(), builder.GetSize());
    ASSERT_TRUE(verifier.VerifyBuffer<Op>(nullptr));

    const Op* packed = flatbuffers::GetRoot<Op>(builder.GetBufferPointer());
    EXPECT_EQ(packed->type(), OpType_Pooling);
    const PoolParam* pool = packed->param_as_PoolParam();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->kernelX(), 3);
    EXPECT_EQ(pool->kernelY(), 2);
    EXPECT_EQ(pool->strideX(), 2);
    EXPECT_EQ(pool->strideY(), 1);
    EXPECT_EQ(pool->padX(), 1);
    EXPECT_EQ(pool->padY(), 0);
    EXPECT_EQ(pool->type(), PoolType_AvePool);
    EXPECT_EQ(pool->padType(), PoolPadType_Same);
    EXPECT_FALSE(pool->isGlobal());
    EXPECT_EQ(pool->countType(), AvgPoolCountType_ExcludePadding);
    // The helper has no argument for this field; true comes from the accessor's default of 1.
    EXPECT_TRUE(pool->roundUp());
    // Defaults stay unwritten: pad y, global flag, the two fields the helper does not take.
    for (auto slot : {PoolParam::VT_PADY, PoolParam::VT_ISGLOBAL, PoolParam::VT_INTA,
                      PoolParam::VT_ROUNDUP, PoolParam::VT_PADS}) {
        EXPECT_FALSE(AsTable(pool)->CheckField(slot)) << slot;
    }
}

}  // namespace
