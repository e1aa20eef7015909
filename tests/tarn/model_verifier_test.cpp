// Verification of model buffers from outside: hostile layouts, depth limits, truncation and
// corruption.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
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

using Bytes = std::vector<uint8_t>;

// Little-endian, as the format stores it.
void Put32(Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Positions by address arithmetic, so that the compiler does not take a table accessor's pointer
// for the bounds of what is written.
std::size_t OffsetOf(const Bytes& bytes, const void* inside) {
    return reinterpret_cast<uintptr_t>(inside) - reinterpret_cast<uintptr_t>(bytes.data());
}

const Op* OpAt(const Bytes& bytes, int index) {
    return GetNet(bytes.data())->oplists()->Get(index);
}

TEST(ModelVerifierTest, RefusesBuffersTooShortForARootAndTheVerifiersMinimum) {
    const Bytes rich = PackNet(*RichNet());
    ASSERT_TRUE(VerifyExact(rich));
    EXPECT_FALSE(verifyNetBuffer(nullptr, rich.size()));
    // Four bytes or fewer cannot hold a root; the verifier also needs 12 bytes for any table.
    for (std::size_t length = 0; length < 12; ++length) {
        EXPECT_FALSE(VerifyExact(rich, length)) << length;
    }
}

TEST(ModelVerifierTest, RefusesSizesTheVerifierCannotAddress) {
    const Bytes rich = PackNet(*RichNet());
    // The size alone decides: nothing past the real bytes is read.
    EXPECT_FALSE(verifyNetBuffer(rich.data(), std::size_t{1} << 31));
    EXPECT_FALSE(verifyNetBuffer(rich.data(), SIZE_MAX));
}

TEST(ModelVerifierTest, MutatedBuffersFail) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
    };
    const std::vector<Case> cases = {
        {"root offset 0", [](Bytes& b) { Put32(b, 0, 0); }},
        {"root offset past the end", [](Bytes& b) { Put32(b, 0, b.size()); }},
        {"root offset on the last byte", [](Bytes& b) { Put32(b, 0, b.size() - 1); }},
        {"root offset negative", [](Bytes& b) { Put32(b, 0, 0x80000000u); }},
        {"param_type 92",
         [](Bytes& b) {
             b[OffsetOf(b, AsTable(OpAt(b, 2))->GetAddressOf(Op::VT_PARAM_TYPE))] = 92;
         }},
        {"param_type 255",
         [](Bytes& b) {
             b[OffsetOf(b, AsTable(OpAt(b, 2))->GetAddressOf(Op::VT_PARAM_TYPE))] = 255;
         }},
        {"string without terminator",
         [](Bytes& b) {
             const auto* biz = GetNet(b.data())->bizCode();
             b[OffsetOf(b, biz->c_str()) + biz->size()] = 'x';
         }},
        {"vector count 536,870,911",
         [](Bytes& b) { Put32(b, OffsetOf(b, OpAt(b, 2)->outputIndexes()), 536870911u); }},
        {"vector running past the end",
         [](Bytes& b) { Put32(b, OffsetOf(b, OpAt(b, 2)->outputIndexes()), b.size() / 4); }},
        {"vtable one byte off",
         [](Bytes& b) {
             const std::size_t table = OffsetOf(b, OpAt(b, 2));
             int32_t back;
             std::memcpy(&back, b.data() + table, sizeof back);
             Put32(b, table, static_cast<uint32_t>(back + 1));
         }},
        {"vtable outside the buffer",
         [](Bytes& b) { Put32(b, OffsetOf(b, OpAt(b, 2)), 0x7ffffff0u); }},
        {"odd vtable size",
         [](Bytes& b) {
             const uint8_t* vtable = AsTable(OpAt(b, 2))->GetVTable();
             b[OffsetOf(b, vtable)] |= 1;
         }},
        {"parameter offset past the end",
         [](Bytes& b) {
             const uint8_t* field = AsTable(OpAt(b, 2))->GetAddressOf(Op::VT_PARAM);
             Put32(b, OffsetOf(b, field), b.size());
         }},
        {"nested table offset zero",
         [](Bytes& b) {
             const auto* conv = OpAt(b, 2)->param_as_Convolution2D();
             Put32(b, OffsetOf(b, AsTable(conv)->GetAddressOf(Convolution2D::VT_COMMON)), 0);
         }},
        {"string in a string vector past the end",
         [](Bytes& b) {
             const auto* names = GetNet(b.data())->tensorName();
             const uint8_t* slot = reinterpret_cast<const uint8_t*>(names->data());
             Put32(b, OffsetOf(b, slot), b.size());
         }},
    };
    const Bytes original = PackNet(*RichNet());
    ASSERT_TRUE(VerifyExact(original));
    for (const Case& c : cases) {
        Bytes bytes = original;
        c.mutate(bytes);
        EXPECT_NE(bytes, original) << c.name;
        EXPECT_FALSE(VerifyExact(bytes)) << c.name;
    }
}

// A Const op whose Blob holds one int64 value, with the int32 vector {1} built just before it so
// that moving the Blob's vector offset back by 4 or 8 bytes still finds a well-formed vector of one
// element: at 4 bytes its value straddles an 8-byte boundary, at 8 bytes it is aligned again.
Bytes Int64BlobNet(int32_t shift) {
    flatbuffers::FlatBufferBuilder builder;
    auto int64s = builder.CreateVector(std::vector<int64_t>{0x0102030405060708});
    builder.CreateVector(std::vector<int32_t>{1});
    auto blob = CreateBlob(builder, 0, TARN_DATA_FORMAT_NCHW, DataType_Float32, 0, 0, 0, int64s);
    auto op = CreateOp(builder, 0, OpParameter_Blob, blob.Union(), 0,
                       builder.CreateVector(std::vector<int32_t>{0}), OpType_Const);
    auto ops = builder.CreateVector(std::vector<flatbuffers::Offset<Op>>{op});
    builder.Finish(CreateNet(builder, 0, 0, 0, ops));
    Bytes bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    const auto* field = AsTable(OpAt(bytes, 0)->param_as_Blob())->GetAddressOf(Blob::VT_INT64S);
    const std::size_t at = OffsetOf(bytes, field);
    uint32_t relative;
    std::memcpy(&relative, bytes.data() + at, sizeof relative);
    Put32(bytes, at, relative - shift);
    return bytes;
}

TEST(ModelVerifierTest, Int64ValuesMustBeEightByteAligned) {
    EXPECT_TRUE(VerifyExact(Int64BlobNet(0)));
    EXPECT_FALSE(VerifyExact(Int64BlobNet(4)));
    EXPECT_TRUE(VerifyExact(Int64BlobNet(8)));
}

TEST(ModelVerifierTest, KnownParameterTypeWithoutTableVerifies) {
    flatbuffers::FlatBufferBuilder builder;
    auto outputs = builder.CreateVector(std::vector<int32_t>{0});
    auto op = CreateOp(builder, 0, OpParameter_InstanceNormParam, 0, 0, outputs);
    auto ops = builder.CreateVector(std::vector<flatbuffers::Offset<Op>>{op});
    builder.Finish(CreateNet(builder, 0, 0, 0, ops));
    const Bytes bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    EXPECT_TRUE(VerifyExact(bytes));
    EXPECT_EQ(OpAt(bytes, 0)->param(), nullptr);
    // Unpacked, the parameter has its type and no value; packed again it is absent again.
    const auto unpacked = UnPackNet(bytes.data());
    EXPECT_EQ(unpacked->oplists[0]->param.type, OpParameter_InstanceNormParam);
    EXPECT_EQ(unpacked->oplists[0]->param.value, nullptr);
    const Bytes again = PackNet(*unpacked);
    EXPECT_TRUE(VerifyExact(again));
    EXPECT_EQ(OpAt(again, 0)->param_type(), OpParameter_InstanceNormParam);
    EXPECT_EQ(OpAt(again, 0)->param(), nullptr);
}

TEST(ModelVerifierTest, NestingIsLimitedTo64Tables) {
    // Depth counts every table from the root down: Net, Op, then the attribute chain.
    const std::vector<std::pair<int, bool>> cases = {
        {3, true}, {63, true}, {64, true}, {65, false}, {80, false},
    };
    for (const auto& [tables, verifies] : cases) {
        EXPECT_EQ(VerifyExact(tarn_test::AttributeChainNet(tables)), verifies) << tables;
    }
}

TEST(ModelVerifierTest, VerifiesAlikeWhereverTheBufferLies) {
    // Alignment is judged relative to the buffer start; a model copied at another 8-byte boundary
    // verifies the same.
    const Bytes bytes = PackNet(*RichNet());
    std::vector<uint64_t> storage(bytes.size() / 8 + 4);
    for (std::size_t shift : {8u, 16u, 24u}) {
        uint8_t* at = reinterpret_cast<uint8_t*>(storage.data()) + shift;
        std::memcpy(at, bytes.data(), bytes.size());
        EXPECT_TRUE(verifyNetBuffer(at, bytes.size())) << shift;
    }
}

// Every truncation fails without reading past the end. Only trailing alignment padding, which
// no field covers, may be cut from a buffer that still verifies.
void ExpectTruncationsFail(const Bytes& bytes) {
    ASSERT_TRUE(VerifyExact(bytes));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        if (!VerifyExact(bytes, length)) {
            continue;
        }
        EXPECT_LT(bytes.size() - length, 8u) << length;
        for (std::size_t i = length; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i << " dropped from a buffer that verified";
        }
    }
}

TEST(ModelVerifierTest, TruncatedFixturesFail) {
    ExpectTruncationsFail(PackNet(*RichNet()));
    ExpectTruncationsFail(tarn_test::AttributeChainNet(12));
    flatbuffers::FlatBufferBuilder builder;
    auto pool = CreatePoolParameter(builder, 2, 2, 2, 2, PoolType_MaxPool, PoolPadType_Valid, 0, 0,
                                    false, AvgPoolCountType_Default);
    auto ops = builder.CreateVector(std::vector<flatbuffers::Offset<Op>>{pool});
    builder.Finish(CreateNet(builder, 0, 0, 0, ops));
    ExpectTruncationsFail(
        Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()));
}

TEST(ModelVerifierTest, CorruptedBuffersThatVerifyCanBeReadWhole) {
    // Seeded byte flips: whatever the verifier accepts must unpack without a read outside the
    // buffer (the sanitiser build checks this).
    const Bytes original = PackNet(*RichNet());
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> position(0, original.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes = original;
        const int flips = 1 + round % 3;
        for (int i = 0; i < flips; ++i) {
            bytes[position(random)] = static_cast<uint8_t>(value(random));
        }
        if (!VerifyExact(bytes)) {
            continue;
        }
        ++accepted;
        auto net = UnPackNet(bytes.data());
        ASSERT_NE(net, nullptr);
        PackNet(*net);
    }
    // Most flips land in values (names, weights) that stay well formed.
    EXPECT_GT(accepted, 0);
}

}  // namespace
