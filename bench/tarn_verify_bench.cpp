// Verification of a model buffer of several megabytes, beside a plain copy of the same bytes: the
// language data's break models are verified at start-up, so this is a cost paid per model load.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarn/schema/model.h"

namespace {

std::vector<uint8_t> Pack(const Tarn::NetT& net) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Net::Pack(builder, &net));
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// Many small ops with names, index lists and convolution settings: the verifier's cost grows with
// the number of tables, vectors and strings, not with the bytes of weight vectors.
std::vector<uint8_t> TableHeavyNet(int ops) {
    Tarn::NetT net;
    for (int i = 0; i <= ops; ++i) {
        net.tensorName.push_back("tensor_" + std::to_string(i));
    }
    for (int i = 0; i < ops; ++i) {
        auto op = std::make_unique<Tarn::OpT>();
        op->type = Tarn::OpType_Convolution;
        op->name = "conv_" + std::to_string(i);
        op->inputIndexes = {i};
        op->outputIndexes = {i + 1};
        Tarn::Convolution2DT conv;
        conv.common = std::make_unique<Tarn::Convolution2DCommonT>();
        conv.common->kernelX = 3;
        conv.common->kernelY = 1;
        conv.common->outputCount = 4;
        conv.common->pads = {0, 1, 0, 1};
        conv.weight.assign(12, 0.5f + i);
        conv.bias.assign(4, 0.25f);
        op->param.Set(std::move(conv));
        net.oplists.push_back(std::move(op));
    }
    return Pack(net);
}

// A few ops with large weight vectors: each vector is checked once, whatever its length.
std::vector<uint8_t> WeightHeavyNet(int ops, int weights) {
    Tarn::NetT net;
    for (int i = 0; i <= ops; ++i) {
        net.tensorName.push_back("t" + std::to_string(i));
    }
    for (int i = 0; i < ops; ++i) {
        auto op = std::make_unique<Tarn::OpT>();
        op->type = Tarn::OpType_InnerProduct;
        op->inputIndexes = {i};
        op->outputIndexes = {i + 1};
        Tarn::InnerProductParamT inner;
        inner.outputCount = 64;
        inner.weight.assign(weights, 0.125f);
        op->param.Set(std::move(inner));
        net.oplists.push_back(std::move(op));
    }
    return Pack(net);
}

const std::vector<uint8_t>& Model(int kind) {
    static const std::vector<uint8_t> tables = TableHeavyNet(25000);
    static const std::vector<uint8_t> weights = WeightHeavyNet(16, 65536);
    return kind == 0 ? tables : weights;
}

void BM_VerifyNet(benchmark::State& state) {
    const std::vector<uint8_t>& model = Model(state.range(0));
    if (!Tarn::verifyNetBuffer(model.data(), model.size())) {
        state.SkipWithError("the generated model does not verify");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tarn::verifyNetBuffer(model.data(), model.size()));
    }
    state.SetBytesProcessed(state.iterations() * model.size());
    state.counters["bytes"] = model.size();
}

void BM_CopyNet(benchmark::State& state) {
    const std::vector<uint8_t>& model = Model(state.range(0));
    std::vector<uint8_t> copy(model.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), model.data(), model.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * model.size());
    state.counters["bytes"] = model.size();
}

// 0: many small tables; 1: a few large weight vectors.
BENCHMARK(BM_VerifyNet)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyNet)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
