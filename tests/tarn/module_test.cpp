// Modules: the break model loaded with the front end's options and run on clones against a
// naive x W + b, the work a second forward pass skips, the module base's parameters and clones,
// and the load refusals, with every packed fixture truncated or corrupted.
#include "tarn/express/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/session.h"
#include "tarn/express/executor.h"
#include "tarn/express/static_module.h"
#include "tests/support/test_paths.h"
#include "tests/tarn/express_helpers.h"
#include "tests/tarn/session_fixtures.h"

namespace {

using namespace Tarn::Express;
using tarn_test::ReadFloats;
using tarn_test::Sentence;

const std::vector<std::string> kInputs = {"tensor", "length"};
const std::vector<std::string> kOutputs = {"seqtagger/generator/dense/BiasAdd"};

Module::Config FrontEndConfig() {
    Module::Config config;
    config.forceSplit = false;
    config.mutableShapes = true;
    config.prepareWeights = true;
    return config;
}

std::unique_ptr<Module> Load(const std::vector<uint8_t>& bytes,
                             const Module::Config& config = FrontEndConfig()) {
    return std::unique_ptr<Module>(
        Module::load(kInputs, kOutputs, bytes.data(), bytes.size(), &config));
}

// The front end's per-sentence calls, on a module clone made under a fresh executor.
std::vector<VARP> Inputs(const std::vector<float>& x, int n, int width) {
    VARP tensor = _Input({1, n, width}, NHWC, halide_type_of<float>());
    VARP length = _Input({1}, NHWC, halide_type_of<int32_t>());
    std::copy(x.begin(), x.end(), static_cast<float*>(tensor->writeInternal(true)));
    *static_cast<int32_t*>(length->writeInternal(true)) = n;
    return {tensor, length};
}

void ExpectClose(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f * (1.0f + std::fabs(expected[i]))) << i;
    }
}

TEST(ModuleRoadTest, BreakModelOnClonesEqualsNaiveAffine) {
    for (int classes : {3, 4}) {
        const tarn_test::BreakNet model(8, classes);
        std::unique_ptr<Module> loaded = Load(model.Pack());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->type(), "StaticModule");
        for (int n : {1, 5, 17}) {
            SCOPED_TRACE(n);
            Sentence sentence;
            std::unique_ptr<Module> clone(Module::clone(loaded.get()));
            ASSERT_NE(clone, nullptr);
            const std::vector<float> x = tarn_test::RandomValues(n * 8, n);
            std::vector<VARP> outputs = clone->onForward(Inputs(x, n, 8));
            ASSERT_EQ(outputs.size(), 1u);
            EXPECT_EQ(outputs[0]->getInfo()->dims, (std::vector<int>{1, n, classes}));
            ExpectClose(ReadFloats(outputs[0]), model.Naive(x, n));
        }
    }
}

TEST(ModuleRoadTest, ClonesAreIndependentAndSkipWorkThatDidNotChange) {
    const tarn_test::BreakNet model(4, 3);
    std::unique_ptr<Module> loaded = Load(model.Pack());
    ASSERT_NE(loaded, nullptr);
    Sentence sentence;
    std::unique_ptr<Module> first(Module::clone(loaded.get()));
    std::unique_ptr<Module> second(Module::clone(loaded.get()));
    auto* a = static_cast<StaticModule*>(first.get());
    auto* b = static_cast<StaticModule*>(second.get());
    ASSERT_NE(a->session(), b->session());

    const std::vector<float> x = tarn_test::RandomValues(5 * 4, 1);
    std::vector<VARP> inputs = Inputs(x, 5, 4);
    ExpectClose(ReadFloats(a->onForward(inputs)[0]), model.Naive(x, 5));
    const auto executions = a->session()->pipelines()[0]->executions();
    // The same inputs again: no new shapes, no new memory, the same executions.
    std::vector<VARP> again = a->onForward(inputs);
    EXPECT_FALSE(a->session()->getNeedResize());
    EXPECT_EQ(a->session()->pipelines()[0]->executions(), executions);
    ExpectClose(ReadFloats(again[0]), model.Naive(x, 5));
    // A new length resizes.
    const std::vector<float> longer = tarn_test::RandomValues(9 * 4, 2);
    ExpectClose(ReadFloats(a->onForward(Inputs(longer, 9, 4))[0]), model.Naive(longer, 9));
    // The other clone was untouched and runs on its own.
    EXPECT_TRUE(b->session()->getNeedResize());
    ExpectClose(ReadFloats(b->onForward(Inputs(x, 5, 4))[0]), model.Naive(x, 5));
}

TEST(ModuleBaseTest, ChildrenParametersAndTraining) {
    const std::vector<float> one = {1}, two = {2, 3};
    auto data = [](const std::vector<float>& v, VARP::InputType type) {
        Variable::Info info;
        info.dims = {static_cast<int>(v.size())};
        return Variable::create(Expr::create(std::move(info), v.data(), type));
    };
    VARP p = data(one, VARP::TRAINABLE), q = data(two, VARP::TRAINABLE);
    VARP c = data(one, VARP::CONSTANT);
    std::shared_ptr<Module> parent(Module::createEmpty({p}));
    std::shared_ptr<Module> childA(Module::createEmpty({q}));
    std::shared_ptr<Module> childB(Module::createEmpty({c}));
    parent->registerModel({childA});
    parent->registerModel({childB});
    EXPECT_EQ(parent->getChildren(), (std::vector<std::shared_ptr<Module>>{childB, childA}));
    EXPECT_EQ(parent->parameters(), (std::vector<VARP>{p, c, q}));
    parent->setIsTraining(false);
    EXPECT_FALSE(childA->getIsTraining());
    testing::internal::CaptureStdout();
    parent->setParameter(q, -1);
    parent->setParameter(q, 1);
    EXPECT_FALSE(parent->loadParameters({}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Module error: index out of range: -1 - 1:\n"
              "Module error: index out of range: 1 - 1:\n"
              "Error parameters, empty or parameter size not match \n");
    EXPECT_TRUE(parent->onForward({p}).empty());
    EXPECT_EQ(parent->forward(p), nullptr);

    // A clone has parameters of its own: a trainable is copied, a constant shared.
    std::unique_ptr<Module> copy(Module::clone(childA.get()));
    ASSERT_NE(copy, nullptr);
    VARP cloned = copy->parameters()[0];
    EXPECT_NE(cloned->readInternal(), q->readInternal());
    static_cast<float*>(cloned->writeInternal())[0] = 9;
    EXPECT_EQ(static_cast<const float*>(q->readInternal())[0], 2.0f);
    std::unique_ptr<Module> constantCopy(Module::clone(childB.get()));
    EXPECT_EQ(constantCopy->parameters()[0]->readInternal(), c->readInternal());

    // Loading parameters: same count, rank, layout, element count and type.
    const std::vector<float> other = {7, 8};
    VARP replacement = data(other, VARP::TRAINABLE);
    EXPECT_TRUE(childA->loadParameters({replacement}));
    EXPECT_EQ(ReadFloats(childA->parameters()[0]), other);
    EXPECT_EQ(ReadFloats(q), other);  // every handle reads the new value
    testing::internal::CaptureStdout();
    EXPECT_FALSE(childA->loadParameters({data(one, VARP::TRAINABLE)}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error parameters 0, size or type not match \n");
}

TEST(ModuleLoadTest, RefusalsSayWhy) {
    tarn_test::BreakNet shortConst(3, 2);
    shortConst.net->oplists[2]->param.AsBlob()->float32s.pop_back();
    tarn_test::BreakNet badIndex(3, 2);
    badIndex.net->oplists[3]->inputIndexes[1] = 40;
    tarn_test::BreakNet whileNet(3, 2);
    whileNet.net->oplists[3]->type = Tarn::OpType_While;
    tarn_test::BreakNet noNames(3, 2);
    noNames.net->tensorName.clear();
    // The bias constant also writes a tensor that nothing else gives a shape: it would be left
    // without memory, and the bias read through a null pointer.
    tarn_test::BreakNet twoOutputConst(3, 2);
    twoOutputConst.net->tensorName.push_back("extra");
    twoOutputConst.net->oplists[4]->outputIndexes.push_back(6);
    const std::vector<uint8_t> good = tarn_test::BreakNet(3, 2).Pack();
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<std::string> outputs;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 4}, kOutputs, "Invalidate buffer to create module\n"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, kOutputs, "Invalidate buffer to create module\n"},
        {shortConst.Pack(), kOutputs, "Invalid net, op 2 holds fewer values than its dims\n"},
        {badIndex.Pack(), kOutputs, "Invalid net, op 3 refers to a tensor outside the 6 tensors\n"},
        {noNames.Pack(), kOutputs, "Invalid net, for null oplist or tensorName\n"},
        {good, {"nowhere"}, "Invalid net, no tensor is named nowhere\n"},
        {whileNet.Pack(), kOutputs,
         "While op seqtagger/generator/dense/MatMul has no While parameter table\n"},
        {twoOutputConst.Pack(), kOutputs,
         "Can't compute shape of Const: more than one output\nInvalid Const shape for b\n"},
    };
    const Module::Config config = FrontEndConfig();
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        std::unique_ptr<Module> module(
            Module::load(kInputs, c.outputs, c.bytes.data(), c.bytes.size(), &config));
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    // The net's input "tensor" is not among the module's inputs: nothing would feed it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Module::load({"other", "length"}, kOutputs, good.data(), good.size(), &config),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid net, its input tensor is not among the module's inputs\n");

    const std::string missing = kelpie_test::BinaryDir() + "/no_such_model.tarn";
    testing::internal::CaptureStdout();
    EXPECT_EQ(Module::load(kInputs, kOutputs, missing.c_str(), &config), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error for open " + missing + "\n");
    // The file form of a good model.
    const std::string path =
        kelpie_test::BinaryDir() + "/module_test_" + std::to_string(getpid()) + ".tarn";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(good.data()), good.size());
    }
    std::unique_ptr<Module> fromFile(Module::load(kInputs, kOutputs, path.c_str(), &config));
    std::remove(path.c_str());
    EXPECT_NE(fromFile, nullptr);
}

TEST(ModuleLoadTest, OutputNamedLikeAnInputPassesThrough) {
    const std::vector<uint8_t> bytes = tarn_test::BreakNet(3, 2).Pack();
    const Module::Config config = FrontEndConfig();
    std::unique_ptr<Module> module(
        Module::load({"tensor"}, {"tensor"}, bytes.data(), bytes.size(), &config));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(static_cast<StaticModule*>(module.get())->session(), nullptr);
    VARP input = _Input({1, 2, 3}, NHWC);
    EXPECT_EQ(module->onForward({input})[0], input);
}

// Every prefix, and each byte of the header, root table and its vtable set to hostile values,
// through the loader with the front end's options: null, or a module that runs or refuses.
TEST(ModuleLoadTest, TruncatedAndCorruptedModelsGiveNullWithoutACrash) {
    const std::vector<uint8_t> bytes = tarn_test::BreakNet(3, 2).Pack();
    auto loadQuietly = [](const std::vector<uint8_t>& model) {
        testing::internal::CaptureStdout();
        std::unique_ptr<Module> module = Load(model);
        const std::string out = testing::internal::GetCapturedStdout();
        // A refusal says why in whole lines: the module's reason, after the failing step's own
        // line where it has one ("Error net for schedule").
        if (module == nullptr) {
            const auto lines = std::count(out.begin(), out.end(), '\n');
            EXPECT_TRUE(lines == 1 || lines == 2) << out;
            EXPECT_TRUE(!out.empty() && out.back() == '\n') << out;
        }
        return module;
    };
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
        EXPECT_EQ(loadQuietly(prefix), nullptr) << length;
    }
    const uint32_t root = flatbuffers::ReadScalar<uint32_t>(bytes.data());
    const size_t vtable = root - flatbuffers::ReadScalar<int32_t>(bytes.data() + root);
    const uint16_t vtableSize = flatbuffers::ReadScalar<uint16_t>(bytes.data() + vtable);
    std::vector<size_t> fields = {0, 1, 2, 3, root, root + 1, root + 2, root + 3};
    for (size_t offset = vtable; offset < vtable + vtableSize; ++offset) fields.push_back(offset);
    // The index lists of every op: each value set out of range.
    for (size_t offset = 0; offset + 4 <= bytes.size(); offset += 4) fields.push_back(offset);
    for (size_t field : fields) {
        for (uint8_t value : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
            std::vector<uint8_t> corrupt = bytes;
            corrupt[field] = value;
            std::unique_ptr<Module> module = loadQuietly(corrupt);
            if (module == nullptr) continue;
            testing::internal::CaptureStdout();
            Sentence sentence;
            std::unique_ptr<Module> clone(Module::clone(module.get()));
            if (clone != nullptr) clone->onForward(Inputs(std::vector<float>(6, 1.0f), 2, 3));
            testing::internal::GetCapturedStdout();
        }
    }
}

}  // namespace
