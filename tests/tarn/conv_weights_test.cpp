// Decoding of stored convolution weights, with payloads made by an encoder written from the
// payload layouts: codebooks dense and sparse, float16 and raw int8; the dequantisation rules;
// every truncation and corrupted count refused without reading past the payload.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/schema/model.h"

namespace {

using Tarn::ConvolutionCommon;

// Values of `bits` bits each, most significant bit first, without padding between them.
class BitWriter {
  public:
    void put(uint32_t value, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
            if (mUsed % 8 == 0) mBytes.push_back(0);
            if ((value >> b) & 1u) mBytes.back() |= static_cast<uint8_t>(0x80u >> (mUsed % 8));
            ++mUsed;
        }
    }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

  private:
    std::vector<uint8_t> mBytes;
    int mUsed = 0;
};

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
}

int BitsFor(size_t tableSize) {
    int b = 1;
    while ((size_t{1} << b) < tableSize) ++b;
    return b;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

std::vector<uint8_t> Dense(const std::vector<int>& shape, const std::vector<int8_t>& table,
                           const std::vector<uint32_t>& codes) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(shape.size())};
    for (int e : shape) PutU16(out, e);
    out.push_back(static_cast<uint8_t>(table.size() == 256 ? 0 : table.size()));
    for (int8_t v : table) out.push_back(static_cast<uint8_t>(v));
    BitWriter w;
    for (uint32_t c : codes) w.put(c, BitsFor(table.size()));
    Append(out, w.bytes());
    return out;
}

std::vector<uint8_t> Sparse(const std::vector<int>& shape, const std::vector<uint32_t>& steps,
                            int stepBits, const std::vector<int8_t>& table,
                            const std::vector<uint32_t>& codes) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(shape.size())};
    for (int e : shape) PutU16(out, e);
    PutU32(out, static_cast<uint32_t>(steps.size()));
    out.push_back(static_cast<uint8_t>(stepBits));
    BitWriter s;
    for (uint32_t v : steps) s.put(v, stepBits);
    Append(out, s.bytes());
    out.push_back(static_cast<uint8_t>(table.size() == 256 ? 0 : table.size()));
    for (int8_t v : table) out.push_back(static_cast<uint8_t>(v));
    BitWriter c;
    for (uint32_t v : codes) c.put(v, BitsFor(table.size()));
    Append(out, c.bytes());
    return out;
}

// A record in a buffer of its own.
class Record {
  public:
    explicit Record(const Tarn::VORNQuanT& quant) {
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(Tarn::VORNQuan::Pack(builder, &quant));
        mBytes.assign(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    }
    const Tarn::VORNQuan* get() const {
        return flatbuffers::GetRoot<Tarn::VORNQuan>(mBytes.data());
    }

  private:
    std::vector<uint8_t> mBytes;
};

Tarn::VORNQuanT Quant(int kind, std::vector<uint8_t> payload, std::vector<float> scales) {
    Tarn::VORNQuanT q;
    q.encoding = kind;
    q.buffer.assign(payload.begin(), payload.end());
    q.channelScales = std::move(scales);
    return q;
}

// Loads in int8 form and captures what was printed.
std::shared_ptr<ConvolutionCommon::Int8Common> LoadInt8(const Tarn::VORNQuanT& q,
                                                        std::string* printed = nullptr) {
    Record record(q);
    testing::internal::CaptureStdout();
    auto result = ConvolutionCommon::load(record.get(), false, true);
    const std::string text = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = text;
    return result;
}

std::vector<int8_t> Codes(const std::shared_ptr<ConvolutionCommon::Int8Common>& r) {
    return r == nullptr ? std::vector<int8_t>{} : r->quantWeight;
}

TEST(ConvWeights, DenseCodebooksDecodeAgainstTheSortedTable) {
    // Table 5, -3, 5, 7 sorts to -3, 5, 5, 7.
    auto r = LoadInt8(Quant(1, Dense({4}, {5, -3, 5, 7}, {0, 1, 2, 3}), {1.0f}));
    EXPECT_EQ(Codes(r), (std::vector<int8_t>{-3, 5, 5, 7}));
    // One entry: one bit per code.
    r = LoadInt8(Quant(1, Dense({2, 3}, {9}, {0, 0, 0, 0, 0, 0}), {1.0f}));
    EXPECT_EQ(Codes(r), std::vector<int8_t>(6, 9));
    // A table size byte of 0 means 256 entries and 8-bit codes.
    std::vector<int8_t> full(256);
    for (int i = 0; i < 256; ++i) full[i] = static_cast<int8_t>(127 - i);
    r = LoadInt8(Quant(1, Dense({3}, full, {0, 128, 255}), {1.0f}));
    EXPECT_EQ(Codes(r), (std::vector<int8_t>{-128, 0, 127}));
    // A code past the table drops everything after its message.
    std::string printed;
    r = LoadInt8(Quant(1, Dense({2}, {1, 2, 3}, {0, 3}), {1.0f}), &printed);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(printed,
              "iNeedBits is 2\nRead quan weights error with idx:3\n"
              "Alloc memory error for extract vorn int8\n");
    r = LoadInt8(Quant(1, {5}, {1.0f}), &printed);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(printed, "Read shape error!\nAlloc memory error for extract vorn int8\n");
}

TEST(ConvWeights, SparseCodebooksFillWithEachChannelsZeroCode) {
    // Two channels of 3; scales (min, step) per channel give zero codes -128 + round(-min / s).
    const std::vector<float> scales = {-2.0f, 0.5f, 1.0f, 2.0f};
    auto r = LoadInt8(Quant(2, Sparse({2, 3}, {}, 3, {1}, {}), scales));
    // Channel 1: round(-0.5) = -1 (half away from zero), -129 stored as its low byte 127.
    EXPECT_EQ(Codes(r), (std::vector<int8_t>{-124, -124, -124, 127, 127, 127}));
    // Stored weights at positions 1 and 4; scales not twice the channel count: zeros elsewhere.
    r = LoadInt8(Quant(2, Sparse({2, 3}, {1, 3}, 2, {4, -6}, {1, 0}), {1.0f}));
    EXPECT_EQ(Codes(r), (std::vector<int8_t>{0, 4, 0, 0, -6, 0}));
    // Duplicates: codes index the distinct values; the width still follows the table size.
    r = LoadInt8(Quant(2, Sparse({3}, {0, 1, 1}, 1, {7, 7, 2}, {1, 0, 1}), {1.0f}));
    EXPECT_EQ(Codes(r), (std::vector<int8_t>{7, 2, 7}));
    // A position past the weights, or a code past the distinct values, is refused.
    EXPECT_EQ(LoadInt8(Quant(2, Sparse({3}, {2, 1}, 2, {1, 2}, {0, 1}), {1.0f})), nullptr);
    std::string printed;
    EXPECT_EQ(LoadInt8(Quant(2, Sparse({3}, {0}, 1, {5, 5}, {1}), {1.0f}), &printed), nullptr);
    EXPECT_NE(printed.find("Read quan weights error with idx:1"), std::string::npos);
}

TEST(ConvWeights, Float16DecodesExactlyAndIgnoresATrailingByte) {
    // 1.0, -0.0, smallest subnormal, infinity, then a lone byte.
    const std::vector<uint8_t> payload = {0x00, 0x3c, 0x00, 0x80, 0x01, 0x00, 0x00, 0x7c, 0x55};
    Record record(Quant(3, payload, {}));
    auto r = ConvolutionCommon::load(record.get());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->floatWeight.size(), 4u);
    EXPECT_EQ(r->floatWeight[0], 1.0f);
    EXPECT_TRUE(std::signbit(r->floatWeight[1]) && r->floatWeight[1] == 0.0f);
    EXPECT_EQ(r->floatWeight[2], std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(r->floatWeight[3]));
    EXPECT_TRUE(r->quantWeight.empty() && r->scales.empty() && r->source == nullptr);
}

TEST(ConvWeights, DequantisationFollowsTheScaleTable) {
    const std::vector<uint8_t> raw = {static_cast<uint8_t>(-10), 20, 5, static_cast<uint8_t>(-1)};
    struct Row {
        const char* name;
        int kind;
        int paired, codeMin;
        bool extra;
        float extraScale;
        std::vector<float> scales;
        std::vector<float> expected;
    } rows[] = {
        // Kind 4 without codeMin or extraScale: pairs, zero point -128, factor 1.
        {"raw pairs",
         4,
         0,
         0,
         false,
         0,
         {1.0f, 0.5f, -1.0f, 2.0f},
         {std::fmaf(118, 0.5f, 1.0f), std::fmaf(148, 0.5f, 1.0f), std::fmaf(133, 2.0f, -1.0f),
          std::fmaf(127, 2.0f, -1.0f)}},
        // Kind 4 with a sizeable extraScale and symmetric scales: one scale per channel.
        {"raw scaled", 4, 0, 0, true, 2.0f, {0.5f, 0.25f}, {-10.0f, 20.0f, 2.5f, -0.5f}},
        // Kind 4 with codeMin: like the other kinds, pairs with the factor extraScale.
        {"raw codeMin",
         4,
         1,
         3,
         true,
         2.0f,
         {1.0f, 0.5f, 0.0f, 1.0f},
         {std::fmaf(-13, 0.5f, 1.0f) * 2, std::fmaf(17, 0.5f, 1.0f) * 2, std::fmaf(2, 1.0f, 0) * 2,
          std::fmaf(-4, 1.0f, 0) * 2}},
        // A dense payload without extraScale: factor 0.
        {"dense without factor", 1, 0, 0, false, 0, {1.0f, 1.0f}, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tarn::VORNQuanT q = Quant(
            row.kind, row.kind == 4 ? raw : Dense({4}, {-10, 20, 5, -1}, {0, 1, 2, 3}), row.scales);
        q.pairedScales = row.paired;
        q.intB = row.codeMin;
        if (row.extra) q.scaleHint = row.extraScale;
        Record record(q);
        auto r = ConvolutionCommon::load(record.get());
        ASSERT_NE(r, nullptr);
        if (row.kind == 1) {
            // The dense table sorts, so only the zeros are checked.
            EXPECT_EQ(r->floatWeight, row.expected);
        } else {
            ASSERT_EQ(r->floatWeight.size(), row.expected.size());
            for (size_t i = 0; i < row.expected.size(); ++i) {
                EXPECT_FLOAT_EQ(r->floatWeight[i], row.expected[i]) << i;
            }
        }
        EXPECT_TRUE(r->quantWeight.empty() && r->scales.empty());
    }
    // keepInt8 keeps the codes unless floats are forced.
    Tarn::VORNQuanT kept = Quant(4, raw, {1.0f, 0.5f, -1.0f, 2.0f});
    kept.keepInt8 = true;
    Record record(kept);
    auto codes = ConvolutionCommon::load(record.get());
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->quantWeight.size(), 4u);
    EXPECT_EQ(codes->scales.size(), 4u);
    EXPECT_TRUE(codes->floatWeight.empty());
    auto floats = ConvolutionCommon::load(record.get(), true, false);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(floats->floatWeight.size(), 4u);
}

// Every prefix of a codebook payload is refused; every header byte set to its extremes decodes
// or is refused, never read past (run under the sanitizers).
TEST(ConvWeights, TruncatedAndCorruptedPayloadsAreRefused) {
    const std::vector<std::vector<uint8_t>> payloads = {
        Dense({2, 3}, {4, -1, 9}, {0, 1, 2, 2, 1, 0}),
        Sparse({2, 3}, {0, 2, 3}, 2, {4, -1, 9}, {2, 1, 0}),
    };
    for (size_t p = 0; p < payloads.size(); ++p) {
        const int kind = static_cast<int>(p) + 1;
        const std::vector<uint8_t>& full = payloads[p];
        ASSERT_NE(LoadInt8(Quant(kind, full, {1.0f, 1.0f})), nullptr);
        for (size_t n = 0; n < full.size(); ++n) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " cut at " + std::to_string(n));
            std::vector<uint8_t> cut(full.begin(), full.begin() + n);
            std::string printed;
            EXPECT_EQ(LoadInt8(Quant(kind, cut, {1.0f, 1.0f}), &printed), nullptr);
            EXPECT_NE(printed.find("Alloc memory error for extract vorn int8"), std::string::npos);
        }
        // The header is the dimension count, two extents and (sparse) the value count and step
        // width: the first 6 or 11 bytes.
        const size_t header = kind == 1 ? 5 : 10;
        for (size_t i = 0; i <= header && i < full.size(); ++i) {
            for (uint8_t value : {uint8_t{0}, uint8_t{1}, uint8_t{0x7f}, uint8_t{0xff}}) {
                std::vector<uint8_t> bad = full;
                bad[i] = value;
                LoadInt8(Quant(kind, bad, {1.0f, 1.0f}));
                Record record(Quant(kind, bad, {1.0f, 1.0f}));
                testing::internal::CaptureStdout();
                ConvolutionCommon::load(record.get());
                testing::internal::GetCapturedStdout();
            }
        }
    }
    // A record without payload or scales, or of an unknown kind.
    std::string printed;
    EXPECT_EQ(LoadInt8(Quant(4, {}, {1.0f}), &printed), nullptr);
    EXPECT_EQ(LoadInt8(Quant(4, {1, 2}, {}), &printed), nullptr);
    EXPECT_EQ(LoadInt8(Quant(7, {1, 2}, {1.0f}), &printed), nullptr);
    // Extents whose product is beyond any model's weights are refused before allocating.
    EXPECT_EQ(LoadInt8(Quant(2, Sparse({65535, 65535, 65535}, {}, 0, {1}, {}), {1.0f})), nullptr);
}

TEST(ConvWeights, Int8ParametersCheckTheirListLengths) {
    const auto build = [](int outputCount, size_t weights, size_t biases, size_t scales) {
        Tarn::Convolution2DT conv;
        conv.common.reset(new Tarn::Convolution2DCommonT);
        conv.common->outputCount = outputCount;
        conv.common->inputCount = 2;
        conv.common->kernelX = 3;
        conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
        conv.int8Weights->weight.assign(weights, 1);
        conv.int8Weights->bias.assign(biases, 7);
        conv.int8Weights->scale.assign(scales, 0.5f);
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(Tarn::Convolution2D::Pack(builder, &conv));
        return std::vector<uint8_t>(builder.GetBufferPointer(),
                                    builder.GetBufferPointer() + builder.GetSize());
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        const char* message;
    } rows[] = {
        {"complete", build(4, 4 * 6, 4, 4), true, ""},
        {"short weights", build(4, 4 * 6 - 1, 4, 4), false, "No weight data!"},
        {"short bias", build(4, 24, 3, 4), false, "No bias & scale data!"},
        {"short scales", build(4, 24, 4, 3), false, "No bias & scale data!"},
        {"no outputs", build(0, 24, 4, 4), false, "No weight data!"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto* conv = flatbuffers::GetRoot<Tarn::Convolution2D>(row.bytes.data());
        std::shared_ptr<ConvolutionCommon::Int8Common> holder;
        const int8_t* weights = nullptr;
        std::vector<float> scale(4, 0.0f);
        std::vector<int32_t> bias(4, 0);
        testing::internal::CaptureStdout();
        const bool ok = ConvolutionCommon::getConvInt8Parameters(
            conv, holder, weights, scale.data(), bias.data(), 1.0f, 1.0f, 0, 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, row.ok);
        EXPECT_NE(printed.find(row.message), std::string::npos) << printed;
        if (ok) {
            EXPECT_EQ(bias, std::vector<int32_t>(4, 7));
        }
    }
}

}  // namespace
