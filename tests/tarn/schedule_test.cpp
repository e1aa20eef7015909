// Scheduling of nets built through the object API: tensors and their first shapes, usages, the op
// lists of whole nets and routes, the name maps, and malformed nets refused without a crash.
#include "tarn/core/schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarn/core/tensor.h"
#include "tests/tarn/model_fixtures.h"

namespace {

using Tarn::Schedule;
using Tarn::ScheduleConfig;
using Tarn::Tensor;
using Usage = Tarn::Tensor::InsideDescribe::Usage;

// Sets only the extents and the type; the data format stays at the default of InputParamT. The
// first test expects the layout NC4HW4 on a tensor described this way.
std::unique_ptr<Tarn::OpT> InputOp(const char* name, int output, std::vector<int32_t> dims,
                                   Tarn::DataType type = Tarn::DataType_Float32) {
    auto op = tarn_test::MakeOp(Tarn::OpType_Input, name, {}, {output});
    Tarn::InputParamT param;
    param.dims = std::move(dims);
    param.dataType = type;
    op->param.Set(param);
    return op;
}

// in -> relu -> mid -> sigmoid -> out, with a tensor no op touches.
std::unique_ptr<Tarn::NetT> ChainNet(std::vector<int32_t> inputDims = {-1, 3, 224, 224}) {
    // Ops refer to tensors by position in tensorName: in is 0, mid 1, out 2 and unused 3. The op
    // list holds the Input op at 0, relu at 1 and sigmoid at 2, and the tests that alter this net
    // rely on those positions.
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"in", "mid", "out", "unused"};
    net->oplists.push_back(InputOp("input", 0, std::move(inputDims)));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "relu", {0}, {1}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_Sigmoid, "sigmoid", {1}, {2}));
    return net;
}

// A packed net and its schedule; the buffer outlives the op pointers of the result.
struct Scheduled {
    Scheduled(const Tarn::NetT& net, std::vector<ScheduleConfig> configs = {ScheduleConfig()})
        : bytes(tarn_test::PackNet(net)) {
        info = Schedule::schedule(flatbuffers::GetRoot<Tarn::Net>(bytes.data()), configs);
    }
    // Uses at(), so asking for a tensor of a refused, empty schedule throws instead of reading out
    // of bounds. The schedule keeps ownership of the tensor returned.
    Tensor* tensor(int index) const { return info.tensors.at(index).second.get(); }
    int usage(int index) const { return tensor(index)->describe()->usage; }
    std::vector<std::string> opNames(int pipeline = 0) const {
        std::vector<std::string> names;
        // Each entry's op points into the packed bytes, so the names can be read only while this
        // object holds its buffer.
        for (const auto& op : info.pipelines.at(pipeline).second)
            names.push_back(op.op->name()->str());
        return names;
    }
    // A std::map is walked in key order, so expected lists compared with this result must be
    // alphabetical, not in the order of the net.
    static std::vector<std::string> keys(const std::map<std::string, Tensor*>& map) {
        std::vector<std::string> names;
        for (const auto& entry : map) names.push_back(entry.first);
        return names;
    }

    // Declared before info, which matters twice: the bytes are packed before the constructor body
    // schedules them, and they are destroyed after the schedule that points into them.
    std::vector<uint8_t> bytes;
    Schedule::ScheduleInfo info;
};

using Names = std::vector<std::string>;

TEST(ScheduleTest, AWholeNonStaticNetGetsItsInputShapeAndUsages) {
    ScheduleConfig config;
    config.threadCount = 2;
    Scheduled s(*ChainNet(), {config});
    ASSERT_EQ(s.info.tensors.size(), 4u);
    EXPECT_TRUE(s.info.shapesValid);
    // The leading -1 of {-1, 3, 224, 224} is replaced by 1, which is why the shapes count as valid
    // although the net left that extent open.
    EXPECT_EQ(s.tensor(0)->shape(), (std::vector<int>{1, 3, 224, 224}));
    EXPECT_EQ(s.tensor(0)->describe()->layout, Tarn::TARN_DATA_FORMAT_NC4HW4);
    EXPECT_EQ(s.tensor(1)->dimensions(), 4);
    EXPECT_EQ(s.tensor(1)->getType(), halide_type_of<float>());
    // Usage follows from who reads and who writes. in is read but produced by no scheduled op, mid
    // is both written and read, out is written and never read, and unused is neither, so it stays
    // NORMAL like mid.
    EXPECT_EQ(s.usage(0), Usage::INPUT);
    EXPECT_EQ(s.usage(1), Usage::NORMAL);
    EXPECT_EQ(s.usage(2), Usage::OUTPUT);
    EXPECT_EQ(s.usage(3), Usage::NORMAL);
    EXPECT_EQ(Scheduled::keys(s.info.inputs), Names{"in"});
    EXPECT_EQ(Scheduled::keys(s.info.outputs), Names{"out"});
    EXPECT_EQ(s.info.inputs.at("in"), s.tensor(0));

    ASSERT_EQ(s.info.pipelines.size(), 1u);
    const auto& pipeline = s.info.pipelines[0];
    EXPECT_EQ(pipeline.first.type, FORWARD_CPU);
    EXPECT_EQ(pipeline.first.threadCount, 2);
    // The Input op is left out of the pipeline; it only describes its tensor. The relu op is
    // therefore entry 0 and sigmoid entry 1 in the checks that follow.
    EXPECT_EQ(s.opNames(), (Names{"relu", "sigmoid"}));
    EXPECT_EQ(pipeline.second[1].inputs, std::vector<Tensor*>{s.tensor(1)});
    EXPECT_EQ(pipeline.second[1].outputs, std::vector<Tensor*>{s.tensor(2)});
}

TEST(ScheduleTest, InputExtentsBeyondALeadingMinusOneMakeShapesInvalid) {
    struct Case {
        std::vector<int32_t> dims;
        std::vector<int> shape;
        bool valid;
    };
    // Only a -1 in first place is replaced: {-1} becomes {1}, while the -1 in {1, -1, 224} and the
    // leading -2 in {-2, 5} are kept as they are and make the shapes invalid. Empty extents are
    // valid and give an empty shape. An invalid shape does not refuse the net, since its tensors
    // can still be read here.
    for (const Case& c :
         {Case{{1, -1, 224}, {1, -1, 224}, false}, Case{{-1}, {1}, true},
          Case{{2, 3}, {2, 3}, true}, Case{{}, {}, true}, Case{{-2, 5}, {-2, 5}, false}}) {
        Scheduled s(*ChainNet(c.dims));
        EXPECT_EQ(s.info.shapesValid, c.valid);
        EXPECT_EQ(s.tensor(0)->shape(), c.shape);
    }
}

TEST(ScheduleTest, InputOpsSetTypeAndLayoutAndQuantInfoIsKept) {
    auto net = ChainNet();
    auto& param = *net->oplists[0]->param.AsInputParam();
    param.dataType = Tarn::DataType_Int32;
    param.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    // This describe has quantization info but no blob, so in a non-static net a describe can add
    // to a tensor without giving it a shape.
    auto describe = std::make_unique<Tarn::TensorDescribeT>();
    describe->index = 1;
    describe->quantInfo = std::make_unique<Tarn::TensorQuantInfoT>();
    describe->quantInfo->scale = 0.5f;
    describe->quantInfo->zero = 3.0f;
    net->tensorDescribes.push_back(std::move(describe));
    Scheduled s(*net);
    EXPECT_EQ(s.tensor(0)->getType(), halide_type_of<int32_t>());
    EXPECT_EQ(s.tensor(0)->describe()->layout, Tarn::TARN_DATA_FORMAT_NHWC);
    const auto& quant = s.tensor(1)->describe()->quantInfo;
    ASSERT_NE(quant, nullptr);
    EXPECT_EQ(quant->scale, 0.5f);
    EXPECT_EQ(quant->zero, 3.0f);
    // The range and the type are not set above, so these three checks pin the defaults that a
    // describe with only a scale and a zero point ends up with.
    EXPECT_EQ(quant->min, -128.0f);
    EXPECT_EQ(quant->max, 127.0f);
    EXPECT_EQ(quant->type, Tarn::DataType_Int8);
    EXPECT_EQ(s.tensor(0)->describe()->quantInfo, nullptr);
}

std::unique_ptr<Tarn::TensorDescribeT> Describe(int index, std::vector<int32_t> dims,
                                                Tarn::DataType type = Tarn::DataType_Float32) {
    auto describe = std::make_unique<Tarn::TensorDescribeT>();
    describe->index = index;
    describe->blob = std::make_unique<Tarn::BlobT>();
    describe->blob->dims = std::move(dims);
    describe->blob->dataType = type;
    return describe;
}

std::unique_ptr<Tarn::ViewT> MakeView(int offset, std::vector<int32_t> stride) {
    auto view = std::make_unique<Tarn::ViewT>();
    view->offset = offset;
    view->stride = std::move(stride);
    return view;
}

// The two views have different offsets and strides, so a mix-up of source and destination would
// show in the comparisons. The origin is the index of the tensor the region reads; callers also
// pass values out of range to get a refusal.
std::unique_ptr<Tarn::RegionT> MakeRegion(int origin) {
    auto region = std::make_unique<Tarn::RegionT>();
    region->src = MakeView(2, {6, 3, 1});
    region->dst = MakeView(1, {9, 4, 1});
    region->size = {1, 2, 3};
    region->origin = origin;
    return region;
}

// weights (Const) and x feed add; view reads x through a region; nothing reads view.
std::unique_ptr<Tarn::NetT> StaticNet() {
    auto net = std::make_unique<Tarn::NetT>();
    net->usage = Tarn::NetUsage_InferenceStatic;
    // The describes below give each of the five tensors an entry whose index is its position here.
    // The op list holds weights at 0 and add at 1. The tests for malformed nets depend on these
    // positions and on view being describe 3.
    net->tensorName = {"x", "weights", "sum", "view", "spare"};
    net->tensorDescribes.push_back(Describe(0, {2, 3}));
    net->tensorDescribes.push_back(Describe(1, {2, 3}));
    // Int32 differs from the float default of the helper, so the test can tell that the type was
    // really taken from the describe.
    net->tensorDescribes.push_back(Describe(2, {2, 3}, Tarn::DataType_Int32));
    auto view = Describe(3, {6});
    view->blob->dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    view->regions.push_back(MakeRegion(0));
    net->tensorDescribes.push_back(std::move(view));
    net->tensorDescribes.push_back(Describe(4, {}));
    // The Const op has no parameter of its own; the extents of its output come from describe 1.
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_Const, "weights", {}, {1}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_BinaryOp, "add", {0, 1}, {2}));
    return net;
}

TEST(ScheduleTest, AStaticNetTakesItsTensorsFromTheDescribes) {
    Scheduled s(*StaticNet());
    EXPECT_TRUE(s.info.shapesValid);
    EXPECT_EQ(s.tensor(0)->shape(), (std::vector<int>{2, 3}));
    EXPECT_EQ(s.tensor(2)->getType(), halide_type_of<int32_t>());
    // Empty blob extents in a describe give a tensor of one dimension. This differs from an Input
    // op with empty extents, whose tensor has an empty shape.
    EXPECT_EQ(s.tensor(4)->dimensions(), 1);
    const auto* view = s.tensor(3)->describe();
    EXPECT_EQ(view->layout, Tarn::TARN_DATA_FORMAT_NHWC);
    // A tensor whose describe has regions is marked virtual: its content is defined by views of
    // other tensors. Below, the region's origin 0 must have been turned into a pointer to tensor
    // 0.
    EXPECT_EQ(view->memoryType, Tensor::InsideDescribe::MEMORY_VIRTUAL);
    ASSERT_EQ(view->regions.size(), 1u);
    const auto& region = view->regions[0];
    EXPECT_EQ(region.sourceTensor, s.tensor(0));
    EXPECT_EQ(region.srcView.offset, 2);
    EXPECT_EQ(region.dstView.offset, 1);
    EXPECT_EQ(std::vector<int>(region.srcView.stride, region.srcView.stride + 3),
              (std::vector<int>{6, 3, 1}));
    EXPECT_EQ(std::vector<int>(region.dstView.stride, region.dstView.stride + 3),
              (std::vector<int>{9, 4, 1}));
    EXPECT_EQ(std::vector<int>(region.size, region.size + 3), (std::vector<int>{1, 2, 3}));

    // The Const op is scheduled and produces its own output; x is read by add and by view's
    // region; view is produced by its regions and read by no one.
    EXPECT_EQ(s.opNames(), (Names{"weights", "add"}));
    EXPECT_EQ(s.usage(0), Usage::INPUT);
    EXPECT_EQ(s.usage(1), Usage::CONSTANT);
    EXPECT_EQ(s.usage(2), Usage::OUTPUT);
    EXPECT_EQ(s.usage(3), Usage::OUTPUT);
    EXPECT_EQ(s.usage(4), Usage::NORMAL);
    EXPECT_EQ(Scheduled::keys(s.info.outputs), (Names{"sum", "view"}));
}

TEST(ScheduleTest, AConstantThatNoScheduledOpProducesStaysConstant) {
    auto net = StaticNet();
    ScheduleConfig config;
    config.route.mode = ScheduleConfig::ROUTE_BY_OP;
    config.route.outputs = {"add"};
    config.route.inputs = {"weights"};
    Scheduled s(*net, {config});
    // The route input op is chosen too; its output stays a constant though it is an input here.
    EXPECT_EQ(s.opNames(), (Names{"weights", "add"}));

    net->oplists.erase(net->oplists.begin());
    net->oplists.insert(net->oplists.begin(),
                        tarn_test::MakeOp(Tarn::OpType_Const, "weights", {}, {1}));
    // Clears the whole route first, so that the op names of the first request do not stay behind
    // and get read as tensor names.
    config.route = {};
    config.route.mode = ScheduleConfig::ROUTE_BY_TENSOR;
    config.route.inputs = {"weights", "x"};
    config.route.outputs = {"sum"};
    Scheduled routed(*net, {config});
    // Naming the tensor weights as an input cuts the route there, so its Const op is not
    // scheduled. The tensor still counts as a constant and is not entered among the inputs, which
    // leaves x as the only one.
    EXPECT_EQ(routed.opNames(), (Names{"add"}));
    EXPECT_EQ(routed.usage(1), Usage::CONSTANT);
    EXPECT_EQ(Scheduled::keys(routed.info.inputs), Names{"x"});
}

TEST(ScheduleTest, KeptNamesBecomeOutputs) {
    auto net = StaticNet();
    // The two sources of names treat unknown ones differently: "not there" from the net is passed
    // over in silence, while "nope" from the request is reported. That is why exactly one line of
    // output is expected.
    net->outputName = {"spare", "not there"};
    ScheduleConfig config;
    config.keepTensors = {"x", "weights", "nope"};
    testing::internal::CaptureStdout();
    Scheduled s(*net, {config});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad outputname: nope\n");
    // An input stays an input and is entered as an output too; a constant is entered with its
    // usage unchanged; a usage-0 tensor named by the net becomes an output.
    EXPECT_EQ(s.usage(0), Usage::INPUT);
    EXPECT_EQ(s.usage(1), Usage::CONSTANT);
    EXPECT_EQ(s.usage(4), Usage::OUTPUT);
    EXPECT_EQ(Scheduled::keys(s.info.inputs), Names{"x"});
    EXPECT_EQ(Scheduled::keys(s.info.outputs), (Names{"spare", "sum", "view", "weights", "x"}));
}

TEST(ScheduleTest, DuplicateNamesFindTheLaterTensorButTheMapsKeepTheEarlier) {
    auto net = std::make_unique<Tarn::NetT>();
    // The ops write tensors 1 and 3, and none touches the second "dup" at index 2. Only the kept
    // name can turn that tensor into an output, so its usage reveals which of the two the name
    // lookup found.
    net->tensorName = {"a", "dup", "dup", "b"};
    net->oplists.push_back(InputOp("input", 0, {2}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "first", {0}, {1}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "second", {0}, {3}));
    ScheduleConfig config;
    config.keepTensors = {"dup"};
    Scheduled s(*net, {config});
    // Both tensors named "dup" end as outputs: the first as a produced, unread tensor, the second
    // by the kept name; the map holds the first.
    EXPECT_EQ(s.usage(1), Usage::OUTPUT);
    EXPECT_EQ(s.usage(2), Usage::OUTPUT);
    EXPECT_EQ(s.info.outputs.at("dup"), s.tensor(1));
    EXPECT_EQ(Scheduled::keys(s.info.outputs), (Names{"b", "dup"}));
}

// in -> A -> t1 -> B -> t2 -> C -> t3, and D: in -> t4.
std::unique_ptr<Tarn::NetT> RouteNet() {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"in", "t1", "t2", "t3", "t4"};
    net->oplists.push_back(InputOp("input", 0, {4}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "A", {0}, {1}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "B", {1}, {2}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "C", {2}, {3}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "D", {0}, {4}));
    return net;
}

TEST(ScheduleTest, RoutesSelectTheOpsBetweenTheirInputsAndOutputs) {
    struct Case {
        ScheduleConfig::RouteMode mode;
        Names inputs;
        Names outputs;
        Names ops;
    };
    // Going back from the outputs, a tensor route stops at its input tensors, so {"t1"} to {"t2"}
    // leaves out A, which writes t1. An op route includes the ops named as inputs, so "B" to "C"
    // gives both. Without inputs the walk runs back to the start of the net. The last row is empty
    // because an Input op is not scheduled even when it is named as an output.
    const std::vector<Case> cases = {
        {ScheduleConfig::ROUTE_BY_TENSOR, {"t1"}, {"t2"}, {"B"}},
        {ScheduleConfig::ROUTE_BY_TENSOR, {"in"}, {"t3"}, {"A", "B", "C"}},
        {ScheduleConfig::ROUTE_BY_TENSOR, {}, {"t2", "t4"}, {"A", "B", "D"}},
        // A tensor named as both is an input: nothing upstream of it runs.
        {ScheduleConfig::ROUTE_BY_TENSOR, {"t2"}, {"t2"}, {}},
        {ScheduleConfig::ROUTE_BY_OP, {"B"}, {"C"}, {"B", "C"}},
        {ScheduleConfig::ROUTE_BY_OP, {}, {"B"}, {"A", "B"}},
        {ScheduleConfig::ROUTE_BY_OP, {"missing"}, {"input"}, {}},
    };
    for (const Case& c : cases) {
        ScheduleConfig config;
        config.route.mode = c.mode;
        config.route.inputs = c.inputs;
        config.route.outputs = c.outputs;
        // Each request gets its own pipeline, in request order. Pairing every route with a plain
        // request shows that the ops chosen for one do not narrow the other.
        Scheduled s(*RouteNet(), {config, ScheduleConfig()});
        EXPECT_EQ(s.opNames(0), c.ops) << c.mode << " " << ::testing::PrintToString(c.outputs);
        // The second request schedules the whole net.
        EXPECT_EQ(s.opNames(1), (Names{"A", "B", "C", "D"}));
    }
}

TEST(ScheduleTest, EmptyOpListsAndNoRequests) {
    // The object API leaves an empty list out, so this net is built by hand.
    flatbuffers::FlatBufferBuilder builder;
    // FlatBuffers does not allow a vector to be built while a table is open, so both vectors are
    // finished before the NetBuilder starts.
    auto names = builder.CreateVectorOfStrings({"a", "b"});
    auto ops = builder.CreateVector(std::vector<flatbuffers::Offset<Tarn::Op>>());
    Tarn::NetBuilder netBuilder(builder);
    netBuilder.add_oplists(ops);
    netBuilder.add_tensorName(names);
    builder.Finish(netBuilder.Finish());
    // This pointer looks into the builder's own memory, so the builder must stay alive and
    // unchanged while the net is in use.
    const Tarn::Net* net = flatbuffers::GetRoot<Tarn::Net>(builder.GetBufferPointer());
    const Schedule::ScheduleInfo empty =
        Schedule::schedule(net, {ScheduleConfig(), ScheduleConfig()});
    // Two requests give two pipelines even with no ops to put in them. The tensors come from the
    // name list alone, and with nothing reading or writing them their usage stays NORMAL.
    EXPECT_EQ(empty.pipelines.size(), 2u);
    EXPECT_TRUE(empty.pipelines[0].second.empty());
    EXPECT_TRUE(empty.inputs.empty());
    EXPECT_TRUE(empty.outputs.empty());
    ASSERT_EQ(empty.tensors.size(), 2u);
    EXPECT_EQ(empty.tensors[0].second->describe()->usage, Usage::NORMAL);

    // The opposite case: without requests there are no pipelines, but the four tensors are still
    // built.
    Scheduled none(*ChainNet(), {});
    EXPECT_TRUE(none.info.pipelines.empty());
    EXPECT_EQ(none.info.tensors.size(), 4u);
}

TEST(ScheduleTest, UnknownKindsFallBack) {
    ScheduleConfig config;
    config.forwardType = FORWARD_AUTO;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Schedule::getApprociateType(config), FORWARD_CPU);
    // Kind 9 is unknown, so the configured fallback 3 is returned in place of the default 0 seen
    // in the first call. The last call asks for the CPU kind, which is found, and so adds no line
    // to the captured text.
    config.forwardType = static_cast<TarnForwardType>(9);
    config.fallbackType = static_cast<TarnForwardType>(3);
    EXPECT_EQ(Schedule::getApprociateType(config), 3);
    config.forwardType = FORWARD_CPU;
    EXPECT_EQ(Schedule::getApprociateType(config), FORWARD_CPU);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Can't Find type=4 backend, use 0 instead\nCan't Find type=9 backend, use 3 instead\n");
}

// Every malformed net is refused with one line and an invalid, empty schedule.
TEST(ScheduleTest, MalformedNetsAreRefused) {
    using Mutation = std::function<void(Tarn::NetT&)>;
    struct Case {
        const char* what;
        bool isStatic;
        Mutation mutate;
    };
    // The flag decides what the positions mean: ops 0, 1 and 2 are Input, relu and sigmoid in the
    // chain net, while ops 0 and 1 are weights and add in the static one. Several values sit right
    // at a limit: index 4 is the first invalid one among the chain net's 4 tensors, origin 5 the
    // first among the static net's 5, and seven extents are one more than the 6 allowed.
    const std::vector<Case> cases = {
        {"no op list", false, [](Tarn::NetT& n) { n.oplists.clear(); }},
        {"no tensor names", false, [](Tarn::NetT& n) { n.tensorName.clear(); }},
        {"input index too large", false, [](Tarn::NetT& n) { n.oplists[1]->inputIndexes = {99}; }},
        {"negative output index", false, [](Tarn::NetT& n) { n.oplists[1]->outputIndexes = {-1}; }},
        {"output index just past the end", false,
         [](Tarn::NetT& n) { n.oplists[1]->outputIndexes = {4}; }},
        {"Input dims beyond 6", false,
         [](Tarn::NetT& n) { n.oplists[0]->param.AsInputParam()->dims = {1, 1, 1, 1, 1, 1, 1}; }},
        {"Input without outputs", false, [](Tarn::NetT& n) { n.oplists[0]->outputIndexes = {}; }},
        {"Const without outputs", true, [](Tarn::NetT& n) { n.oplists[0]->outputIndexes = {}; }},
        {"describe index too large", false,
         [](Tarn::NetT& n) { n.tensorDescribes.push_back(Describe(4, {1})); }},
        {"negative describe index", true, [](Tarn::NetT& n) { n.tensorDescribes[0]->index = -1; }},
        {"region origin too large", true,
         [](Tarn::NetT& n) { n.tensorDescribes[3]->regions[0]->origin = 5; }},
        {"region with two sizes", true,
         [](Tarn::NetT& n) {
             // A region needs three sizes, and each of its views three strides. Since the lists in
             // the model can have any length, a shorter one has to be noticed before three entries
             // are read.
             n.tensorDescribes[3]->regions[0]->size = {2, 3};
         }},
        {"view with two strides", true,
         [](Tarn::NetT& n) {
             n.tensorDescribes[3]->regions[0]->dst->stride = {1, 1};
         }},
        {"region without source view", true,
         [](Tarn::NetT& n) { n.tensorDescribes[3]->regions[0]->src.reset(); }},
        {"a tensor that two ops write", false,
         [](Tarn::NetT& n) { n.oplists[2]->outputIndexes = {1}; }},
        {"an op that reads what a later op writes", false,
         [](Tarn::NetT& n) { n.oplists[1]->inputIndexes = {2}; }},
        {"blob dims beyond 6", true,
         [](Tarn::NetT& n) { n.tensorDescribes[0]->blob->dims = {1, 1, 1, 1, 1, 1, 1}; }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the mutation edits the net in place and must not carry
        // over into the next case.
        auto net = c.isStatic ? StaticNet() : ChainNet();
        c.mutate(*net);
        ScheduleConfig config;
        // Each net lacks one of these names: the chain net has no x and the static net has no out.
        // An unknown kept name prints a line of its own, so the exact match below also shows that
        // a refused net never gets as far as the kept names.
        config.keepTensors = {"x", "out"};
        testing::internal::CaptureStdout();
        Scheduled s(*net, {config});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error net for schedule\n") << c.what;
        EXPECT_FALSE(s.info.shapesValid) << c.what;
        EXPECT_TRUE(s.info.tensors.empty()) << c.what;
        EXPECT_TRUE(s.info.pipelines.empty()) << c.what;
    }
}

TEST(ScheduleTest, NonStaticNetsIgnoreRegionsTheyDoNotRead) {
    auto net = ChainNet();
    // Eight extents and a region with origin 77 would each get a static net refused. Here they
    // must do no harm, because a non-static net does not take its shapes or regions from
    // describes. The index 1 has to be valid all the same, as it is checked for both kinds of net.
    auto describe = Describe(1, {1, 1, 1, 1, 1, 1, 1, 1});
    describe->regions.push_back(MakeRegion(77));
    net->tensorDescribes.push_back(std::move(describe));
    Scheduled s(*net);
    EXPECT_TRUE(s.info.shapesValid);
    EXPECT_TRUE(s.tensor(1)->describe()->regions.empty());
}

TEST(ScheduleTest, ANullNetIsRefused) {
    testing::internal::CaptureStdout();
    const Schedule::ScheduleInfo info = Schedule::schedule(nullptr, {ScheduleConfig()});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error net for schedule\n");
    EXPECT_FALSE(info.shapesValid);
}

// Corrupted model bytes that still pass the verifier reach scheduling with any values in their
// indexes, counts and views: every such net is scheduled or refused, never read out of bounds.
TEST(ScheduleCorruptionTest, VerifiedCorruptNetsScheduleOrAreRefused) {
    // One request serves all three nets, so it mixes names from them. Each net lacks some of these
    // names, which brings unknown route and kept names into the trials as well.
    ScheduleConfig routed;
    routed.route.mode = ScheduleConfig::ROUTE_BY_TENSOR;
    routed.route.inputs = {"in", "x"};
    routed.route.outputs = {"out", "sum"};
    routed.keepTensors = {"mid", "view"};
    const std::vector<ScheduleConfig> configs = {ScheduleConfig(), routed};
    int scheduled = 0;
    for (const auto& net : {ChainNet(), StaticNet(), RouteNet()}) {
        const std::vector<uint8_t> bytes = tarn_test::PackNet(*net);
        // A fixed seed makes each run try the same corruptions, so a failure can be repeated.
        // Seeding again for each net keeps its trials independent of how many numbers the nets
        // before it drew.
        std::mt19937 random(7);
        for (int trial = 0; trial < 400; ++trial) {
            std::vector<uint8_t> corrupt = bytes;
            // Cycles through 1, 2 and 3 overwritten bytes as the trial number goes 0, 1, 2 and
            // round again. A draw may hit the same place twice or write the value already there,
            // so these are upper limits on what changes.
            const int flips = 1 + trial % 3;
            for (int f = 0; f < flips; ++f) {
                corrupt[random() % corrupt.size()] = static_cast<uint8_t>(random());
            }
            // Exactly as long as the bytes, so that a read past them is caught.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[corrupt.size()]);
            std::copy(corrupt.begin(), corrupt.end(), exact.get());
            // GetRoot only reinterprets the bytes, so a buffer whose offsets fail the verifier
            // must not reach it. Such trials are skipped and not counted.
            if (!Tarn::verifyNetBuffer(exact.get(), corrupt.size())) continue;
            // Refusals and unknown names print lines. The text is captured only to keep it out of
            // the test output, and it is dropped without being compared.
            testing::internal::CaptureStdout();
            // Holds op pointers into the exact copy. It is declared later in the loop body, so it
            // is destroyed before those bytes are released.
            const Schedule::ScheduleInfo info =
                Schedule::schedule(flatbuffers::GetRoot<Tarn::Net>(exact.get()), configs);
            testing::internal::GetCapturedStdout();
            // A refused net comes back with no tensors, so this counts only the nets that were
            // scheduled. The final check on the count guards against a run in which every trial
            // was rejected and scheduling itself was never exercised.
            if (!info.tensors.empty()) ++scheduled;
        }
    }
    // Most flips land in places the verifier accepts; some of those still schedule.
    EXPECT_GT(scheduled, 0);
}

}  // namespace
