// Small model buffers for the format tests, built through the object API so that every kind of
// field (strings, scalar and table vectors, nested tables, unions, recursive attributes) appears.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/schema/model.h"

namespace tarn_test {

// Generated tables inherit the raw field access of flatbuffers::Table privately; the tests look
// at fields through it to find the bytes they mutate and to see which fields were written.
template <typename T>
const flatbuffers::Table* AsTable(const T* table) {
    // A static_cast cannot reach a private base, hence the reinterpret_cast. Nothing checks T, so
    // pass only generated tables, whose address is also that of their flatbuffers::Table base.
    return reinterpret_cast<const flatbuffers::Table*>(table);
}

inline std::vector<uint8_t> PackNet(const Tarn::NetT& net) {
    // The builder owns the finished bytes and dies on return, so they are copied into the vector.
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Net::Pack(builder, &net));
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// Copies the bytes into an allocation of exactly their length, so that a read past the end is
// caught by the address sanitiser.
inline bool VerifyExact(const std::vector<uint8_t>& bytes, std::size_t length) {
    // A length of 0 still allocates one byte, but the verifier is told 0. The length must not
    // exceed bytes.size(), since the copy below reads that many; a smaller one tests a truncated
    // buffer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length > 0 ? length : 1]);
    std::copy(bytes.begin(), bytes.begin() + length, copy.get());
    return Tarn::verifyNetBuffer(copy.get(), length);
}

inline bool VerifyExact(const std::vector<uint8_t>& bytes) {
    return VerifyExact(bytes, bytes.size());
}

// The dimensions are not checked against the number of values, so a blob can carry a shape with no
// data.
inline std::unique_ptr<Tarn::BlobT> MakeBlob(std::vector<int32_t> dims, std::vector<float> values) {
    auto blob = std::make_unique<Tarn::BlobT>();
    blob->dims = std::move(dims);
    blob->float32s = std::move(values);
    return blob;
}

// Leaves the parameter union unset; the caller fills it when the op needs one.
inline std::unique_ptr<Tarn::OpT> MakeOp(Tarn::OpType type, const char* name,
                                         std::vector<int32_t> inputs,
                                         std::vector<int32_t> outputs) {
    auto op = std::make_unique<Tarn::OpT>();
    op->type = type;
    op->name = name;
    op->inputIndexes = std::move(inputs);
    op->outputIndexes = std::move(outputs);
    return op;
}

// A net that touches every kind of field the format has.
inline std::unique_ptr<Tarn::NetT> RichNet() {
    using namespace Tarn;
    auto net = std::make_unique<NetT>();
    net->bizCode = "kelpie break model";
    // One name per tensor index, 0 to 5, matching tensorNumber below. The six ops each write one
    // of these indexes in order, so a new op needs a name and a higher count.
    net->tensorName = {"input", "weights", "conv", "attrs", "loop", "extra"};
    net->outputName = {"conv"};
    net->usage = NetUsage_Train;
    net->tensorNumber = 6;

    auto input = MakeOp(OpType_Input, "input", {}, {0});
    InputParamT inputParam;
    inputParam.dims = {1, 3, 8, 8};
    inputParam.dataFormat = TARN_DATA_FORMAT_NCHW;
    // Set takes the union's type from the argument's type, independently of op->type, so the two
    // must be chosen together. The local object is moved from and must not be used afterwards.
    input->param.Set(std::move(inputParam));
    net->oplists.push_back(std::move(input));

    auto weights = MakeOp(OpType_Const, "weights", {}, {1});
    BlobT blob;
    blob.dims = {2, 2};
    blob.dataType = DataType_Int32;
    blob.int32s = {1, -2, 3, -4};
    // Needs more than 32 bits, so a field narrowed to 32 bits would lose it. The LL suffix is
    // required because shifting a plain int by 40 is undefined.
    blob.int64s = {1LL << 40};
    // The empty string covers a vector element of zero length.
    blob.strings = {"a", ""};
    weights->param.Set(std::move(blob));
    net->oplists.push_back(std::move(weights));

    // Reads tensors 0 and 1, the outputs of the two ops above.
    auto conv = MakeOp(OpType_Convolution, "conv", {0, 1}, {2});
    Convolution2DT convParam;
    convParam.common = std::make_unique<Convolution2DCommonT>();
    convParam.common->kernelX = 3;
    convParam.common->kernelY = 3;
    convParam.common->padMode = PadMode_Same;
    convParam.common->pads = {1, 1, 1, 1};
    convParam.common->outputCount = 4;
    convParam.weight = {0.5f, -0.25f, 1.0f};
    convParam.bias = {0.125f};
    convParam.quantizedWeights = std::make_unique<VORNQuanT>();
    convParam.quantizedWeights->buffer = {1, -1, 7};
    convParam.quantizedWeights->encoding = 4;
    convParam.int8Weights = std::make_unique<Int8ScaleParamT>();
    // The two ends of the signed 8-bit range.
    convParam.int8Weights->weight = {-128, 127};
    convParam.int8Weights->clampMin = -100;
    conv->param.Set(std::move(convParam));
    conv->defaultFormat = TARN_DATA_FORMAT_NCHW;
    net->oplists.push_back(std::move(conv));

    auto attrs = MakeOp(OpType_Plugin, "", {2}, {3});
    NamedAttributeListT list;
    list.name = "plugin";
    auto attribute = std::make_unique<AttributeT>();
    attribute->stringA = "key";
    attribute->intValue = 7;
    attribute->tensor = MakeBlob({1}, {2.5f});
    attribute->list = std::make_unique<AttributeListT>();
    attribute->list->str = {"x", "y"};
    attribute->list->boolValues = {true, false, true};
    attribute->list->dataTypes = {DataType_Float32, DataType_Int8};
    // Closes the recursion: a list holds an attribute, which holds a list, which holds an
    // attribute left at its defaults.
    attribute->nested = std::make_unique<NamedAttributeListT>();
    attribute->nested->attributes.push_back(std::make_unique<AttributeT>());
    // The local pointer is null after this move, so every field has to be set before it.
    list.attributes.push_back(std::move(attribute));
    attrs->param.Set(std::move(list));
    net->oplists.push_back(std::move(attrs));

    auto loop = MakeOp(OpType_While, "loop", {3}, {4});
    WhileParamT whileParam;
    whileParam.condGraph = "cond";
    whileParam.bodyGraph = "body";
    // FlatBuffers has no vectors of vectors, so each inner list is wrapped in a table of its own.
    whileParam.inputAliases.push_back(std::make_unique<StringListT>());
    whileParam.inputAliases.back()->data = {"i", "j"};
    whileParam.outputAliases = {"o"};
    whileParam.updateAliases.push_back(std::make_unique<StringListT>());
    whileParam.updateAliases.back()->data = {"o", "i"};
    loop->param.Set(std::move(whileParam));
    net->oplists.push_back(std::move(loop));

    auto extra = MakeOp(OpType_Where, "extra", {4}, {5});
    ExtraParamT extraParam;
    extraParam.bytesA = {1, 2, 3};
    extraParam.attributes.push_back(std::make_unique<AttributeT>());
    extra->param.Set(std::move(extraParam));
    net->oplists.push_back(std::move(extra));

    auto describe = std::make_unique<TensorDescribeT>();
    describe->blob = MakeBlob({1, 4}, {});
    // Index 2 is the tensor named conv in tensorName, and the name below agrees with it.
    describe->index = 2;
    describe->name = "conv";
    auto region = std::make_unique<RegionT>();
    region->src = std::make_unique<ViewT>();
    region->src->offset = 3;
    region->src->stride = {60, 15, 1};
    region->dst = std::make_unique<ViewT>();
    region->dst->stride = {4, 4, 1};
    // Covers 1 * 1 * 4 = 4 elements, as many as the described shape of 1 by 4.
    region->size = {1, 1, 4};
    region->origin = 0;
    describe->regions.push_back(std::move(region));
    describe->quantInfo = std::make_unique<TensorQuantInfoT>();
    describe->quantInfo->scale = 0.5f;
    net->tensorDescribes.push_back(std::move(describe));

    auto subgraph = std::make_unique<NetSubGraphT>();
    // The same name as bodyGraph in the loop op above.
    subgraph->name = "body";
    subgraph->inputs = {0};
    subgraph->outputs = {1};
    // The subgraph has its own tensor names, so its indexes 0 and 1, also in the relu node, mean i
    // and o here and not the net's input and weights.
    subgraph->tensors = {"i", "o"};
    subgraph->nodes.push_back(MakeOp(OpType_ReLU, "relu", {0}, {1}));
    net->subgraphs.push_back(std::move(subgraph));

    net->auxLibrary = std::make_unique<AuxLibraryT>();
    net->auxLibrary->name = "aux";
    auto group = std::make_unique<AuxGroupT>();
    auto stage = std::make_unique<AuxStageT>();
    stage->valuesA = {1};
    stage->tensorsA.push_back(std::make_unique<AuxTensorT>());
    stage->tensorsA.back()->blob = MakeBlob({2}, {1.0f, 2.0f});
    stage->flag = true;
    // Ownership moves from the inside out: the stage is complete before it enters the group, and
    // the group before it enters the library.
    group->stages.push_back(std::move(stage));
    net->auxLibrary->groups.push_back(std::move(group));
    auto program = std::make_unique<AuxProgramT>();
    program->bytesA = {9, 8};
    program->textA = "text";
    net->auxLibrary->programs.push_back(std::move(program));
    return net;
}

// A net whose single op carries a chain of attribute lists: Net, Op, then `tables` - 2 tables
// alternating between a named list and an attribute, so that `tables` is the nesting depth the
// verifier sees.
inline std::vector<uint8_t> AttributeChainNet(int tables) {
    using namespace Tarn;
    flatbuffers::FlatBufferBuilder builder;
    // The net and the op take two levels. Pass at least 3: with less the loop does not run, and
    // the op names a union type but has no table.
    const int below = tables - 2;
    // Offset 0 stands for no child, so the deepest table is written without one.
    flatbuffers::uoffset_t child = 0;
    // Runs from the deepest table outwards, because FlatBuffers needs a child's offset before its
    // parent is written. Even levels are named lists, so level 0 always matches the union type
    // given to the op. With tables = 5, level 2 is an empty list, level 1 an attribute holding it,
    // and level 0 a list holding that attribute.
    for (int i = below - 1; i >= 0; --i) {
        if (i % 2 == 0) {
            flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<Attribute>>> attributes;
            if (child != 0) {
                // The braces make a vector of one element; parentheses would take child as a
                // count.
                std::vector<flatbuffers::Offset<Attribute>> one{child};
                attributes = builder.CreateVector(one);
            }
            // Keeps the raw offset, since the table type changes from level to level and the next
            // one wraps it in the type it expects.
            child = CreateNamedAttributeList(builder, 0, attributes).o;
        } else {
            child = CreateAttribute(builder, 0, 0, false, 0, DataType_Invalid, 0.0f, 0, 0,
                                    flatbuffers::Offset<NamedAttributeList>(child))
                        .o;
        }
    }
    // The index vector is an argument, so it is finished before CreateOp starts its table;
    // FlatBuffers does not allow building one inside the other.
    auto op = CreateOp(builder, 0, OpParameter_NamedAttributeList, flatbuffers::Offset<void>(child),
                       0, builder.CreateVector(std::vector<int32_t>{0}), OpType_Plugin);
    auto ops = builder.CreateVector(std::vector<flatbuffers::Offset<Op>>{op});
    builder.Finish(CreateNet(builder, 0, 0, 0, ops));
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

}  // namespace tarn_test
