// Ops that print a refusal fail the session's step that reaches them, instead of leaving their
// outputs unwritten (or filled from a mapping the lowering could not compute) behind a success.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/session_fixtures.h"

namespace {

using Tarn::Interpreter;
using Tarn::Schedule;
using Tarn::ScheduleConfig;
using Tarn::Session;

// A packed net with one session on it; the bytes outlive the session.
struct LoadedNet {
    std::vector<uint8_t> bytes;
    std::unique_ptr<Session> session;

    explicit LoadedNet(const Tarn::NetT& net) : bytes(tarn_test::PackNet(net)) {
        ScheduleConfig config;
        auto info = Schedule::schedule(flatbuffers::GetRoot<Tarn::Net>(bytes.data()), {config});
        Tarn::RuntimeSet runtime = Interpreter::createRuntime({config});
        session = std::make_unique<Session>(std::move(info), Interpreter::MODE_CALLBACKS,
                                            Interpreter::MODE_INPUT_OWNED, std::move(runtime));
    }
};

std::unique_ptr<Tarn::OpT> IntConstOf(const char* name, int output, std::vector<int32_t> values) {
    auto op = tarn_test::MakeOp(Tarn::OpType_Const, name, {}, {output});
    Tarn::BlobT blob;
    blob.dims = {static_cast<int32_t>(values.size())};
    blob.dataType = Tarn::DataType_Int32;
    blob.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    blob.int32s = std::move(values);
    op->param.Set(blob);
    return op;
}

// x (uint8 {2, 3}) and k -> TopKV2 -> values, positions.
std::unique_ptr<Tarn::NetT> TopKNet(int k) {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "k", "values", "positions"};
    net->oplists.push_back(
        tarn_test::InputOpOf("x", 0, {2, 3}, Tarn::DataType_UInt8, Tarn::TARN_DATA_FORMAT_NHWC));
    net->oplists.push_back(IntConstOf("k", 1, {k}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_TopKV2, "topk", {0, 1}, {2, 3}));
    net->outputName = {"values", "positions"};
    return net;
}

// x (float NCHW {1, 1, 2, 2}) -> Interp to 4 x 4 in a coordinate mode -> y.
std::unique_ptr<Tarn::NetT> InterpNet(Tarn::CoordinateTransformationMode mode) {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "y"};
    net->oplists.push_back(tarn_test::InputOpOf("x", 0, {1, 1, 2, 2}, Tarn::DataType_Float32,
                                                Tarn::TARN_DATA_FORMAT_NCHW));
    auto interp = tarn_test::MakeOp(Tarn::OpType_Interp, "interp", {0}, {1});
    Tarn::InterpParamT param;
    param.outputWidth = 4;
    param.outputHeight = 4;
    param.resizeType = 2;
    param.coordMode = mode;
    interp->param.Set(param);
    net->oplists.push_back(std::move(interp));
    net->outputName = {"y"};
    return net;
}

struct Row {
    const char* name;
    std::function<std::unique_ptr<Tarn::NetT>()> net;
    Tarn::ErrorCode resize, run;  // what the session's resize and run report
};

TEST(RefusalSessionTest, RefusedOpsFailTheSession) {
    const Row rows[] = {
        // The arg-max path (k = 1) and the general selection both take float32 and int32 only.
        {"TopKV2 uint8, k 1", [] { return TopKNet(1); }, Tarn::ERROR_NONE, Tarn::ERROR_UNSUPPORTED},
        {"TopKV2 uint8, k 2", [] { return TopKNet(2); }, Tarn::ERROR_NONE, Tarn::ERROR_UNSUPPORTED},
        // The crop-and-resize mapping needs boxes the op does not have: no scales to lower to.
        {"Interp in crop-and-resize mode",
         [] { return InterpNet(Tarn::CoordinateTransformationMode_TensorflowCropAndResize); },
         Tarn::ERROR_UNSUPPORTED, Tarn::ERROR_UNSUPPORTED},
        // Control rows: the same nets where the ops can do their work.
        {"Interp in half-pixel mode",
         [] { return InterpNet(Tarn::CoordinateTransformationMode_HalfPixels); }, Tarn::ERROR_NONE,
         Tarn::ERROR_NONE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto net = row.net();
        LoadedNet loaded(*net);
        Session& session = *loaded.session;
        ASSERT_TRUE(session.valid());
        EXPECT_EQ(session.resize(), row.resize);
        if (row.resize != Tarn::ERROR_NONE) continue;
        Tarn::Tensor* x = session.getInput("x");
        ASSERT_NE(x, nullptr);
        std::fill(x->host<uint8_t>(), x->host<uint8_t>() + x->size(), uint8_t{7});
        EXPECT_EQ(session.run(), row.run);
    }
}

}  // namespace
