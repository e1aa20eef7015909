// Graphs as model files (saving the graph behind some variables, loading a net back as
// variables, hostile bytes) and the module that re-creates one expression on new inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarn/express/module.h"
#include "tarn/express/ops.h"
#include "tarn/express/single_expr_module.h"
#include "tarn/schema/model.h"
#include "tests/support/test_paths.h"
#include "tests/tarn/express_helpers.h"
#include "tests/tarn/model_fixtures.h"

namespace {

using namespace Tarn::Express;
using tarn_test::FloatConst;
using tarn_test::ReadFloats;

// The path lies under the build folder. Nothing here creates the folder or deletes the file, so
// tests that save should each use a file name of their own; two tests sharing one could overwrite
// each other when run in parallel.
std::string TempFile(const std::string& name) {
    return kelpie_test::BinaryDir() + "/tests/tarn/" + name;
}

// Binary mode keeps the bytes as they are on disk. A file that does not open yields an empty
// vector instead of an error, so the caller has to check the size.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A small graph: relu(x . w + b) and the two halves of x; x is an input, w a constant, b
// trainable, and an int8 constant rides along as its own output.
struct SavedGraph {
    VARP x, product, halves0, halves1, bytes;
    SavedGraph() {
        x = _Input({2, 3}, NHWC);
        x->setName("x");
        // Three rows of two, stored row by row. With kX as x, the matrix product is {-4, 6, -8.75,
        // 6}; adding b gives {-3.75, 5.5, -8.5, 5.5}, and relu leaves {0, 5.5, 0, 5.5}. Both the
        // clamped and the passing side of relu are therefore exercised.
        VARP w = FloatConst({3, 2}, {1, -1, 0.5f, 2, -2, 1});
        const float bias[2] = {0.25f, -0.5f};
        VARP b = _TrainableParam(bias, {2}, NHWC);
        product = _Relu(_MatMul(x, w) + b);
        product->setName("product");
        // Cuts x into its two rows, each 1 x 3. Both halves are outputs of one Split expression,
        // which the round trip has to preserve.
        VARPS halves = _Split(x, {1, 1}, 0);
        halves0 = halves[0];
        halves1 = halves[1];
        const int8_t raw[3] = {-1, 2, 7};
        bytes = _Const(raw, {3}, NHWC, halide_type_of<int8_t>());
    }
    // The order matters: the tests index the loaded list by position, and it follows the order in
    // which these outputs are reached. Moving an entry shifts indexes such as loaded[6] and
    // loaded[8].
    std::vector<VARP> outputs() const { return {product, halves0, halves1, bytes}; }
};

const std::vector<float> kX = {1, 2, 3, -1, 0.5f, 4};

// Copies six floats without checking the size, so x must hold at least the 2 x 3 elements of
// SavedGraph. An input has no contents until it is written, so this comes before any read that
// depends on it.
void WriteX(VARP x) {
    auto* data = static_cast<float*>(x->writeInternal());
    std::copy(kX.begin(), kX.end(), data);
}

TEST(GraphFileTest, SaveThenLoadComputesTheSameResults) {
    SavedGraph g;
    WriteX(g.x);
    const std::string path = TempFile("graph_round_trip.tarn");
    Variable::save(g.outputs(), path.c_str());

    auto map = Variable::loadMap(path.c_str());
    auto io = Variable::getInputAndOutput(map);
    ASSERT_EQ(io.first.size(), 1u);
    ASSERT_EQ(io.first.count("x"), 1u);
    EXPECT_EQ(io.first["x"]->getInfo()->dims, (std::vector<int>{2, 3}));
    // Outputs: the variables that feed nothing, by their own names.
    ASSERT_EQ(io.second.count("product"), 1u);
    // The loaded graph has an input of its own; what was written to g.x does not reach it. The
    // same values go in here so that both graphs can be compared.
    WriteX(io.first["x"]);
    EXPECT_EQ(ReadFloats(io.second["product"]), ReadFloats(g.product));
    // Two failed reads would both be empty and compare equal above, so this makes sure that real
    // values were compared.
    EXPECT_FALSE(ReadFloats(g.product).empty());

    std::vector<VARP> loaded = Variable::load(path.c_str());
    // One variable per tensor, in execution order: x, w, matmul, b, add, relu, the two halves
    // and the bytes.
    ASSERT_EQ(loaded.size(), 9u);
    // The list gives the position, the map gives the variable to compute with. This load is
    // separate from the one behind the map, and only the map's x has been written, so reading
    // loaded[6] directly would run on an unwritten input.
    VARP split0 = map.at(loaded[6]->name()), split1 = map.at(loaded[7]->name());
    EXPECT_EQ(split0->expr().first, split1->expr().first);
    // The second output of an expression takes the first one's name with its output index
    // appended, which keeps the names unique in the map.
    EXPECT_EQ(split1->name(), split0->name() + "1");
    EXPECT_EQ(ReadFloats(split0), ReadFloats(g.halves0));
    EXPECT_EQ(ReadFloats(split1), ReadFloats(g.halves1));
    VARP bytes = loaded[8];
    EXPECT_EQ(bytes->getInfo()->elementType, halide_type_of<int8_t>());
    EXPECT_EQ(static_cast<const int8_t*>(bytes->readInternal())[2], 7);
    // Index 3 is b. It must come back as trainable and not as a plain constant, or a reloaded net
    // could no longer be told which values to train.
    EXPECT_EQ(loaded[3]->expr().first->inputType(), VARP::TRAINABLE);
    // Ordering the map's variables must neither drop nor repeat one.
    EXPECT_EQ(Variable::mapToSequence(map).size(), map.size());
}

TEST(GraphFileTest, SavedOpsAreNamedAndDescribed) {
    VARP x = _Input({1, 4, 2, 2}, NCHW);
    // The ops nest, so they are saved from the inside out: input, relu, relu6, convolution. The
    // separate constant makes the fifth.
    VARP conv = _Conv(0.5f, 0.0f, _Relu6(_Relu(x)), {4, 8}, {1, 1}, VALID, {1, 1}, {1, 1}, 1);
    const int8_t raw[2] = {1, 2};
    VARP bytes = _Const(raw, {2}, NC4HW4, halide_type_of<int8_t>());
    Tarn::NetT net;
    Variable::save({conv, bytes}, &net);
    ASSERT_EQ(net.oplists.size(), 5u);
    const Tarn::OpT& input = *net.oplists[0];
    EXPECT_EQ(input.type, Tarn::OpType_Input);
    // An unnamed op gets its type name followed by its position counted from one: index 0 becomes
    // Input1 and index 3 becomes Convolution4.
    EXPECT_EQ(input.name, "Input1");
    ASSERT_NE(input.param.AsInputParam(), nullptr);
    EXPECT_EQ(input.param.AsInputParam()->dims, (std::vector<int>{1, 4, 2, 2}));
    EXPECT_EQ(input.param.AsInputParam()->dataFormat, Tarn::TARN_DATA_FORMAT_NCHW);
    EXPECT_EQ(input.param.AsInputParam()->dataType, Tarn::DataType_Float32);
    EXPECT_EQ(net.oplists[3]->name, "Convolution4");
    // Tensor 2 is the output of the relu6, the third op. Each op here has one output, so op and
    // tensor indexes coincide.
    EXPECT_EQ(net.oplists[3]->inputIndexes, (std::vector<int>{2}));
    EXPECT_EQ(net.tensorName[3], "Convolution4");
    const Tarn::OpT& constant = *net.oplists[4];
    EXPECT_EQ(constant.type, Tarn::OpType_Const);
    ASSERT_NE(constant.param.AsBlob(), nullptr);
    EXPECT_EQ(constant.param.AsBlob()->dataType, Tarn::DataType_Int8);
    EXPECT_EQ(constant.param.AsBlob()->int8s, (std::vector<int8_t>{1, 2}));
    EXPECT_EQ(constant.param.AsBlob()->dataFormat, Tarn::TARN_DATA_FORMAT_NC4HW4);

    // A constant without data writes no values.
    Tarn::NetT empty;
    Variable::save({_Const(1.0f, {0}, NHWC)}, &empty);
    ASSERT_EQ(empty.oplists.size(), 1u);
    EXPECT_TRUE(empty.oplists[0]->param.AsBlob()->float32s.empty());
}

TEST(GraphFileTest, LoadRefusesWhatIsNoModel) {
    // Tensor names but no ops: a well-formed buffer that still describes no net. It passes the
    // buffer check and is refused by the later one, hence its different message.
    Tarn::NetT net;
    net.tensorName = {"a", "b"};
    std::vector<uint8_t> noOps = tarn_test::PackNet(net);
    std::vector<uint8_t> rootZero = noOps, rootBeyond = noOps;
    // The first four bytes hold the offset of the root table, low byte first. Zero points the root
    // at the offset itself; 0xff, 0x7f in the low bytes make at least 32767, far past the end of
    // this small buffer.
    rootZero[0] = rootZero[1] = rootZero[2] = rootZero[3] = 0;
    rootBeyond[0] = 0xff;
    rootBeyond[1] = 0x7f;
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{{{1, 2, 3, 4}, "Invalidate buffer to create variable\n"},
                                           {rootZero, "Invalidate buffer to create variable\n"},
                                           {rootBeyond, "Invalidate buffer to create variable\n"},
                                           {noOps, "Invalid net\n"}}) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(Variable::load(c.bytes.data(), c.bytes.size()).empty());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    // One capture spans both failed loads, so the expected text is their two messages in call
    // order.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Variable::load("/nonexistent/graph.tarn").empty());
    // A folder opens but cannot be read: the read error ends the load.
    EXPECT_TRUE(Variable::load(kelpie_test::BinaryDir().c_str()).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error for open /nonexistent/graph.tarn\nRead file Error\n");
}

TEST(GraphFileTest, AnInputWithMoreDimensionsThanATensorHoldsMakesNoVariable) {
    Tarn::NetT net;
    net.tensorName = {"x"};
    std::unique_ptr<Tarn::OpT> input(new Tarn::OpT);
    input->type = Tarn::OpType_Input;
    input->name = "x";
    input->outputIndexes = {0};
    Tarn::InputParamT param;
    // Seven dimensions of size one hold a single element, so it is the number of dimensions that
    // is refused and not the amount of memory.
    param.dims = {1, 1, 1, 1, 1, 1, 1};
    input->param.Set(param);
    net.oplists.push_back(std::move(input));
    const std::vector<uint8_t> bytes = tarn_test::PackNet(net);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Variable::load(bytes.data(), bytes.size()).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x has 7 dimensions, more than 6\n");
}

TEST(GraphFileTest, FirstDefinitionWinsAndUnnamedTensorsStayUnnamed) {
    Tarn::NetT net;
    // Six tensors, of which only 0 and 5 have names. The last op writes to tensor 9, past the end
    // of this list, and its variable has to stay unnamed.
    net.tensorName = {"in", "", "", "", "", "five"};
    auto input = std::make_unique<Tarn::OpT>();
    input->type = Tarn::OpType_Input;
    Tarn::InputParamT param;
    param.dims = {2};
    param.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    input->param.Set(param);
    input->outputIndexes = {0};
    net.oplists.push_back(std::move(input));
    // Both ops write tensor 5. The second definition must add no variable, which is why three
    // variables come back from four ops.
    for (const char* name : {"first", "second"}) {
        auto relu = std::make_unique<Tarn::OpT>();
        relu->type = Tarn::OpType_ReLU;
        relu->name = name;
        relu->inputIndexes = {0};
        relu->outputIndexes = {5};
        net.oplists.push_back(std::move(relu));
    }
    auto beyond = std::make_unique<Tarn::OpT>();
    beyond->type = Tarn::OpType_ReLU;
    beyond->inputIndexes = {5, 3};  // 3 is defined by no op
    beyond->outputIndexes = {9};
    net.oplists.push_back(std::move(beyond));
    std::vector<uint8_t> bytes = tarn_test::PackNet(net);
    testing::internal::CaptureStdout();
    std::vector<VARP> loaded = Variable::load(bytes.data(), bytes.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't find variable for , the graph is error\n");
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[1]->expr().first->name(), "first");
    EXPECT_EQ(loaded[1]->name(), "five");
    EXPECT_EQ(loaded[2]->name(), "");
    // The undefined input 3 is dropped with the message above, whose name is blank because tensor
    // 3 has none. Input 5 remains.
    EXPECT_EQ(loaded[2]->expr().first->inputs().size(), 1u);
}

TEST(GraphFileTest, TruncatedAndCorruptedFilesAreRefusedWithoutACrash) {
    SavedGraph g;
    const std::string path = TempFile("graph_hostile.tarn");
    Variable::save(g.outputs(), path.c_str());
    const std::vector<uint8_t> bytes = FileBytes(path);
    // The loops below load the file once per byte, and the second also copies it each time, so the
    // work grows with the square of the size. The upper bound keeps that small, the lower one
    // makes sure there is a real file to damage.
    ASSERT_GT(bytes.size(), 200u);
    ASSERT_LT(bytes.size(), 8192u);
    testing::internal::CaptureStdout();
    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_TRUE(Variable::load(bytes.data(), length).empty()) << length;
    }
    // Every byte flipped in turn: refused or loaded, never a crash or a huge allocation.
    size_t refused = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::vector<uint8_t> corrupt = bytes;
        // The mask is not zero, so the byte is certain to change.
        corrupt[i] ^= 0xa5;
        refused += Variable::load(corrupt.data(), corrupt.size()).empty();
    }
    testing::internal::GetCapturedStdout();
    // Not all flips need to be refused: one inside a stored number can leave a valid model with
    // another value.
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(Variable::load(bytes.data(), bytes.size()).size(), 9u);
}

TEST(GraphFileTest, SaveReportsFilesItCannotWrite) {
    SavedGraph g;
    testing::internal::CaptureStdout();
    Variable::save(g.outputs(), "/nonexistent/graph.tarn");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open /nonexistent/graph.tarn error\n");
    // On Linux this device opens normally but fails writes for lack of space. Where it cannot be
    // opened, this half of the test is skipped.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        // 3000 floats are 12,000 bytes, more than a usual stream buffer of 4096 or 8192, so a
        // buffered writer meets the error while writing and not just on closing.
        VARP big = _Const(1.0f, {3000}, NHWC);
        testing::internal::CaptureStdout();
        Variable::save({big}, "/dev/full");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write /dev/full error\n");
    }
}

TEST(ModuleFileTest, ReadErrorsEndTheLoad) {
    testing::internal::CaptureStdout();
    // A folder opens but cannot be read, and the load must end in null with one line printed.
    EXPECT_EQ(Module::load({}, {}, kelpie_test::BinaryDir().c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read file Error\n");
}

TEST(SingleExprModuleTest, WrapsOneExpression) {
    VARP in = _Input({2}, NHWC);
    VARP constant = FloatConst({2}, {10, 20});
    VARP sum = _Add(in, constant);
    sum->setName("sum");
    // The module turns the placeholder operand into an input to be supplied and keeps the constant
    // inside, so the input indexes hold position 0 but not position 1.
    SingleExprModule module(sum->expr().first);
    EXPECT_EQ(module.name(), "sum");
    EXPECT_EQ(module.type(), "BinaryOp");
    EXPECT_EQ(module.inputIndexes(), (std::vector<int>{0}));
    std::vector<VARP> out = module.onForward({FloatConst({2}, {1, 2})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ReadFloats(out[0]), (std::vector<float>{11, 22}));
    EXPECT_EQ(out[0]->expr().first->name(), "sum");
    // Each forward builds a new expression around the given inputs and leaves the wrapped one
    // alone, while both share the same op description.
    EXPECT_NE(out[0]->expr().first, sum->expr().first);
    EXPECT_EQ(out[0]->expr().first->storage(), sum->expr().first->storage());
    // Surplus inputs are ignored; a missing one stays empty and the result has no info.
    EXPECT_EQ(ReadFloats(module.onForward({FloatConst({2}, {1, 2}), FloatConst({1}, {5})})[0]),
              (std::vector<float>{11, 22}));
    EXPECT_EQ(module.onForward({})[0]->getInfo(), nullptr);

    // Abs packs code 0, which is the default: an op without a type field reads as AbsVal.
    VARP abs = _Abs(in);
    Tarn::OpT noType;
    noType.type = Tarn::OpType_AbsVal;
    VARP plain = Variable::create(Expr::create(&noType, {in}));
    EXPECT_EQ(SingleExprModule(plain->expr().first).type(), "AbsVal");

    const float weights[2] = {3, 4};
    VARP trainable = _TrainableParam(weights, {2}, NHWC);
    // A trainable operand is neither an input nor a fixed constant: it is registered as the
    // module's parameter, and position 0 alone is left to supply.
    SingleExprModule scaled((in * trainable)->expr().first);
    EXPECT_EQ(scaled.inputIndexes(), (std::vector<int>{0}));
    ASSERT_EQ(scaled.parameters().size(), 1u);
    EXPECT_EQ(scaled.parameters()[0], trainable);
    std::unique_ptr<Module> copy(Module::clone(&scaled));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<SingleExprModule*>(copy.get())->inputIndexes(), (std::vector<int>{0}));
    ASSERT_EQ(copy->parameters().size(), 1u);
    // The clone owns a separate parameter with equal values, so training one module does not move
    // the other. Forward on the clone gives {1 * 3, 2 * 4} = {3, 8}.
    EXPECT_NE(copy->parameters()[0], trainable);
    EXPECT_EQ(ReadFloats(copy->onForward({FloatConst({2}, {1, 2})})[0]),
              (std::vector<float>{3, 8}));
    EXPECT_EQ(ReadFloats(copy->parameters()[0]), (std::vector<float>{3, 4}));

    // A placeholder itself: no type, no inputs, and its own output whatever it is given.
    SingleExprModule holder(in->expr().first);
    EXPECT_EQ(holder.type(), "");
    EXPECT_TRUE(holder.inputIndexes().empty());
    std::vector<VARP> same = holder.onForward({constant});
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0]->expr().first, in->expr().first);

    // Two outputs: two variables of one new expression.
    VARPS parts = _Split(in, {1, 1}, 0);
    // Built from the first part alone, yet it yields both, because a module wraps the whole
    // expression and not one of its outputs.
    SingleExprModule split(parts[0]->expr().first);
    std::vector<VARP> halves = split.onForward({FloatConst({2}, {7, 8})});
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[0]->expr().first, halves[1]->expr().first);
    EXPECT_EQ(ReadFloats(halves[1]), (std::vector<float>{8}));
    EXPECT_EQ(abs->expr().first->inputs().size(), 1u);
}

}  // namespace
