// Nets for the session, pipeline and interpreter tests, built through the object API: the break
// model in miniature (x W + b over a sequence), a chain of element-wise ops, and the naive
// results they are checked against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tarn/schema/model.h"
#include "tests/tarn/model_fixtures.h"

namespace tarn_test {

inline std::unique_ptr<Tarn::OpT> InputOpOf(const char* name, int output, std::vector<int32_t> dims,
                                            Tarn::DataType type, Tarn::TARN_DATA_FORMAT format) {
    auto op = MakeOp(Tarn::OpType_Input, name, {}, {output});
    Tarn::InputParamT param;
    param.dims = std::move(dims);
    param.dataType = type;
    param.dataFormat = format;
    op->param.Set(param);
    return op;
}

inline std::unique_ptr<Tarn::OpT> ConstOpOf(const char* name, int output, std::vector<int32_t> dims,
                                            std::vector<float> values) {
    auto op = MakeOp(Tarn::OpType_Const, name, {}, {output});
    Tarn::BlobT blob;
    blob.dims = std::move(dims);
    blob.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    blob.float32s = std::move(values);
    op->param.Set(blob);
    return op;
}

inline std::unique_ptr<Tarn::OpT> BinaryOpOf(const char* name, int kind, int a, int b, int out) {
    auto op = MakeOp(Tarn::OpType_BinaryOp, name, {a, b}, {out});
    Tarn::BinaryOpParamT param;
    param.opType = static_cast<Tarn::BinaryOpKind>(kind);
    op->param.Set(param);
    return op;
}

// The break model's shape: inputs "tensor" {1, -1, w} (NHWC float) and "length" {1} (int32, read
// by no op), MatMul with a Const W {w, c}, BinaryOp add of a Const b {c}.
struct BreakNet {
    int width;
    int classes;
    std::vector<float> weights;
    std::vector<float> bias;
    std::unique_ptr<Tarn::NetT> net;

    BreakNet(int w, int c, unsigned seed = 7) : width(w), classes(c) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int i = 0; i < w * c; ++i) weights.push_back(value(random));
        for (int i = 0; i < c; ++i) bias.push_back(value(random));
        net = std::make_unique<Tarn::NetT>();
        net->tensorName = {"tensor", "length",
                           "W",      "seqtagger/generator/dense/MatMul",
                           "b",      "seqtagger/generator/dense/BiasAdd"};
        net->oplists.push_back(InputOpOf("tensor", 0, {1, -1, w}, Tarn::DataType_Float32,
                                         Tarn::TARN_DATA_FORMAT_NHWC));
        net->oplists.push_back(
            InputOpOf("length", 1, {1}, Tarn::DataType_Int32, Tarn::TARN_DATA_FORMAT_NHWC));
        net->oplists.push_back(ConstOpOf("W", 2, {w, c}, weights));
        auto matmul = MakeOp(Tarn::OpType_MatMul, "seqtagger/generator/dense/MatMul", {0, 2}, {3});
        matmul->param.Set(Tarn::MatMulParamT());
        net->oplists.push_back(std::move(matmul));
        net->oplists.push_back(ConstOpOf("b", 4, {c}, bias));
        net->oplists.push_back(
            BinaryOpOf("seqtagger/generator/dense/BiasAdd", Tarn::BinaryOpKind_Add, 3, 4, 5));
        net->outputName = {"seqtagger/generator/dense/BiasAdd"};
    }

    std::vector<uint8_t> Pack() const { return PackNet(*net); }

    // x W + b in double, rounded once.
    std::vector<float> Naive(const std::vector<float>& x, int n) const {
        std::vector<float> out(static_cast<size_t>(n) * classes);
        for (int r = 0; r < n; ++r) {
            for (int j = 0; j < classes; ++j) {
                double sum = bias[j];
                for (int k = 0; k < width; ++k) {
                    sum += static_cast<double>(x[r * width + k]) * weights[k * classes + j];
                }
                out[r * classes + j] = static_cast<float>(sum);
            }
        }
        return out;
    }
};

// x {1, 4} -> relu -> y.
inline std::unique_ptr<Tarn::NetT> ReLUNet() {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "y"};
    net->oplists.push_back(
        InputOpOf("x", 0, {1, 4}, Tarn::DataType_Float32, Tarn::TARN_DATA_FORMAT_NHWC));
    net->oplists.push_back(MakeOp(Tarn::OpType_ReLU, "relu", {0}, {1}));
    return net;
}

inline std::vector<float> RandomValues(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<float> values(count);
    for (float& v : values) v = value(random);
    return values;
}

// Outputs of the break model and the like: equal within a relative 1e-5.
inline void ExpectClose(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f * (1.0f + std::fabs(expected[i]))) << i;
    }
}

}  // namespace tarn_test
