// The Cast op's members and refusals, the quantising tensor cast, and the backend's copy that
// changes element type and layout at once.
#include "tarn/backend/cpu/cpu_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using Tarn::Tensor;

// The fixture keeps one runtime and one backend, made with a thread count of 1, for the tests that
// go through an op or a backend copy. Tests of castTensor use a plain suite instead, as that
// function is static and needs neither.
class CastTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = 1;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        // onCreate hands back a base pointer, so the downcast is unchecked and relies on this
        // runtime making CPU backends. From here mBackend owns the object.
        mBackend.reset(static_cast<Tarn::CPUBackend*>(mRuntime->onCreate()));
    }

    // Runs the Cast op on `input` into a fresh output of `outputType`; null when refused.
    std::unique_ptr<Tensor> Cast(Tensor* input, halide_type_t outputType, int dstType,
                                 std::string* printed = nullptr) {
        // The op's target type and the output tensor's element type are passed separately because
        // they need not match: Bool and Int64 are tested with int32 outputs, and Float64 with a
        // float output.
        Tarn::CastParamT param;
        param.dstType = static_cast<Tarn::DataType>(dstType);
        tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_Cast, param));
        std::unique_ptr<Tensor> output(Tensor::create(input->shape(), outputType));
        ::testing::internal::CaptureStdout();
        // Only creation runs under the capture, so `printed` holds what a refusal writes and
        // nothing that onExecute may print.
        std::unique_ptr<Tarn::Execution> execution(
            mBackend->onCreate({input}, {output.get()}, op.get()));
        // The capture has to end before the early return below. gtest allows one stdout capture at
        // a time, and a refused cast would otherwise leave it open for the next call.
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (printed != nullptr) *printed = out;
        if (execution == nullptr) return nullptr;
        // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
        // returns a value.
        EXPECT_EQ(execution->onExecute({input}, {output.get()}), Tarn::ERROR_NONE);
        return output;
    }

    // Members are destroyed in reverse order, so the backend goes before the runtime that created
    // it. Keep this order when adding members.
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::CPUBackend> mBackend;
};

// Builds a one-dimensional tensor and copies the values in, so the vector may be a temporary. The
// caller owns the result.
template <typename T>
std::unique_ptr<Tensor> TensorOf(const std::vector<T>& values) {
    std::unique_ptr<Tensor> tensor(Tensor::create<T>({static_cast<int>(values.size())}));
    std::memcpy(tensor->host<T>(), values.data(), values.size() * sizeof(T));
    return tensor;
}

template <typename T>
std::vector<T> Read(const Tensor* tensor) {
    return std::vector<T>(tensor->host<T>(), tensor->host<T>() + tensor->elementSize());
}

TEST_F(CastTest, MembersFollowTheTable) {
    const float nan = std::nanf("");
    // The value expected for a float that int32 cannot hold, whether it is NaN or too large in
    // either direction.
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    auto boolFromFloat = Cast(TensorOf<float>({-0.0f, nan, 0.0f, 2.5f}).get(),
                              halide_type_of<int32_t>(), Tarn::DataType_Bool);
    // The float test looks at bits, not at the numeric value: -0.0f has its sign bit set and so
    // gives 1 although it equals 0, and NaN gives 1 too. Only +0.0f gives 0.
    EXPECT_EQ(Read<int32_t>(boolFromFloat.get()), (std::vector<int32_t>{1, 1, 0, 1}));
    // A uint8 input is widened, not normalised to 0 and 1.
    auto boolFromBytes =
        Cast(TensorOf<uint8_t>({0, 7, 255}).get(), halide_type_of<int32_t>(), Tarn::DataType_Bool);
    EXPECT_EQ(Read<int32_t>(boolFromBytes.get()), (std::vector<int32_t>{0, 7, 255}));
    auto fromDouble = Cast(TensorOf<int32_t>({3, -4, 16777217}).get(), halide_type_of<float>(),
                           Tarn::DataType_Float64);
    // The output holds floats even for a Float64 target. 16777217 is 2^24 + 1, which a float
    // cannot represent, and the tie rounds to the even neighbour 16777216.
    EXPECT_EQ(Read<float>(fromDouble.get()), (std::vector<float>{3.0f, -4.0f, 16777216.0f}));
    // Truncation, then the low byte: 300.7 gives 44. TensorOf no int32 holds give its lowest.
    auto toInt8 = Cast(TensorOf<float>({300.7f, -1.9f, 1e10f, nan, -129.5f}).get(),
                       halide_type_of<int8_t>(), Tarn::DataType_Int8);
    // 1e10 and NaN first become the lowest int32, 0x80000000, whose low byte is 0. -129.5
    // truncates to -129, whose low byte is 0x7f, so it wraps to 127 and is not clamped to -128.
    EXPECT_EQ(Read<int8_t>(toInt8.get()), (std::vector<int8_t>{44, -1, 0, 0, 127}));
    auto toInt32 = Cast(TensorOf<float>({2.9f, -2.9f, 3e9f, -3e9f, nan}).get(),
                        halide_type_of<int32_t>(), Tarn::DataType_Int32);
    // Truncation goes toward zero, so -2.9 gives -2. Both 3e9 and -3e9 lie outside the int32
    // range, and the positive one also becomes the lowest value, not the highest.
    EXPECT_EQ(Read<int32_t>(toInt32.get()), (std::vector<int32_t>{2, -2, lowest, lowest, lowest}));
    auto toUint8 = Cast(TensorOf<float>({300.7f, -1.0f}).get(), halide_type_of<uint8_t>(),
                        Tarn::DataType_UInt8);
    // The unsigned cast wraps as well: -1 is all ones in two's complement, so its low byte is 255.
    EXPECT_EQ(Read<uint8_t>(toUint8.get()), (std::vector<uint8_t>{44, 255}));
    auto int32ToUint8 =
        Cast(TensorOf<int32_t>({261, -1}).get(), halide_type_of<uint8_t>(), Tarn::DataType_UInt8);
    // 261 is 256 + 5, so 5 remains.
    EXPECT_EQ(Read<uint8_t>(int32ToUint8.get()), (std::vector<uint8_t>{5, 255}));
    auto int8ToInt32 =
        Cast(TensorOf<int8_t>({-128, 127}).get(), halide_type_of<int32_t>(), Tarn::DataType_Int32);
    EXPECT_EQ(Read<int32_t>(int8ToInt32.get()), (std::vector<int32_t>{-128, 127}));
    auto uint8ToFloat =
        Cast(TensorOf<uint8_t>({200, 1}).get(), halide_type_of<float>(), Tarn::DataType_Float32);
    // 200 has its top bit set and would come out as -56 if the byte were widened as signed.
    EXPECT_EQ(Read<float>(uint8ToFloat.get()), (std::vector<float>{200.0f, 1.0f}));
    auto int8ToFloat =
        Cast(TensorOf<int8_t>({-3, 1}).get(), halide_type_of<float>(), Tarn::DataType_Float32);
    EXPECT_EQ(Read<float>(int8ToFloat.get()), (std::vector<float>{-3.0f, 1.0f}));
    // Equal types copy the bits.
    auto copy =
        Cast(TensorOf<float>({nan, 1.5f}).get(), halide_type_of<float>(), Tarn::DataType_Float32);
    // NaN compares unequal to itself, so a vector comparison could not show that it was copied.
    EXPECT_TRUE(std::isnan(Read<float>(copy.get())[0]));
    auto int64Copy =
        Cast(TensorOf<int32_t>({-9, 9}).get(), halide_type_of<int32_t>(), Tarn::DataType_Int64);
    EXPECT_EQ(Read<int32_t>(int64Copy.get()), (std::vector<int32_t>{-9, 9}));
}

// Wraps a value to its low byte, as the 8-bit casts do.
int64_t LowByteOf(int64_t v, bool isSigned) {
    // The mask works on negative values because of two's complement: -129 & 0xff is 127. With
    // isSigned, bytes from 128 up move down by 256, so 200 becomes -56.
    const int64_t b = v & 0xff;
    return isSigned && b >= 128 ? b - 256 : b;
}

int64_t TruncatedOrLowest(double x) {
    // Both range comparisons are false for NaN, so it needs its own test before the conversion to
    // an integer. The bounds are exact in double: 2^31 is already out of range, while -2^31 still
    // fits.
    if (std::isnan(x) || x >= 2147483648.0 || x < -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int64_t>(std::trunc(x));
}

// Every member over counts at the vector-width edges, against a reference on doubles.
TEST_F(CastTest, VectorStepsAndSingleElementsAgreeAtEveryCount) {
    // Every fifth position takes a special value, starting with NaN at index 0, so even a count of
    // 1 meets a value that int32 cannot hold.
    const float specials[] = {NAN, INFINITY, -INFINITY, 3e9f, -3e9f, -0.0f, 300.7f, 255.9f};
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> floats(-1000.0f, 1000.0f);
    for (int count : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        SCOPED_TRACE(count);
        std::vector<float> f(count);
        std::vector<int32_t> words(count);
        std::vector<int8_t> signedBytes(count);
        std::vector<uint8_t> bytes(count);
        for (int i = 0; i < count; ++i) {
            f[i] = i % 5 == 0 ? specials[(i / 5) % 8] : floats(rng);
            // Random words are almost never 0, so every sixth is set to 0 to reach the false
            // result of the Bool cast.
            words[i] = i % 6 == 0 ? 0 : static_cast<int32_t>(rng());
            signedBytes[i] = static_cast<int8_t>(rng() & 0xff);
            bytes[i] = static_cast<uint8_t>(rng() & 0xff);
        }
        auto fromFloat = [&](halide_type_t type, int dstType) {
            return Cast(TensorOf<float>(f).get(), type, dstType);
        };
        auto toInt32 = fromFloat(halide_type_of<int32_t>(), Tarn::DataType_Int32);
        auto toInt8 = fromFloat(halide_type_of<int8_t>(), Tarn::DataType_Int8);
        auto toUint8 = fromFloat(halide_type_of<uint8_t>(), Tarn::DataType_UInt8);
        auto toBool = fromFloat(halide_type_of<int32_t>(), Tarn::DataType_Bool);
        auto wordsToFloat =
            Cast(TensorOf<int32_t>(words).get(), halide_type_of<float>(), Tarn::DataType_Float32);
        auto wordsToUint8 =
            Cast(TensorOf<int32_t>(words).get(), halide_type_of<uint8_t>(), Tarn::DataType_UInt8);
        auto wordsToBool =
            Cast(TensorOf<int32_t>(words).get(), halide_type_of<int32_t>(), Tarn::DataType_Bool);
        auto int8ToInt32 = Cast(TensorOf<int8_t>(signedBytes).get(), halide_type_of<int32_t>(),
                                Tarn::DataType_Int32);
        auto int8ToFloat = Cast(TensorOf<int8_t>(signedBytes).get(), halide_type_of<float>(),
                                Tarn::DataType_Float32);
        auto uint8ToInt32 =
            Cast(TensorOf<uint8_t>(bytes).get(), halide_type_of<int32_t>(), Tarn::DataType_Int32);
        auto uint8ToFloat =
            Cast(TensorOf<uint8_t>(bytes).get(), halide_type_of<float>(), Tarn::DataType_Float32);
        for (int i = 0; i < count; ++i) {
            // The reference for the 8-bit casts starts from this same value, which fixes the order
            // as truncation to int32 first and the low byte second.
            const int64_t t = TruncatedOrLowest(f[i]);
            ASSERT_EQ(toInt32->host<int32_t>()[i], t) << f[i];
            ASSERT_EQ(toInt8->host<int8_t>()[i], LowByteOf(t, true)) << f[i];
            ASSERT_EQ(toUint8->host<uint8_t>()[i], LowByteOf(t, false)) << f[i];
            uint32_t bits;
            // The expected Bool result is taken from the bit pattern, because comparing f[i] with
            // 0 would give the wrong answer for -0.0f.
            std::memcpy(&bits, &f[i], 4);
            ASSERT_EQ(toBool->host<int32_t>()[i], bits != 0 ? 1 : 0) << f[i];
            // A double holds any int32 exactly, so the reference rounds once, on the way to float.
            ASSERT_EQ(wordsToFloat->host<float>()[i], static_cast<float>(double(words[i])));
            ASSERT_EQ(wordsToUint8->host<uint8_t>()[i], LowByteOf(words[i], false));
            ASSERT_EQ(wordsToBool->host<int32_t>()[i], words[i] != 0 ? 1 : 0);
            ASSERT_EQ(int8ToInt32->host<int32_t>()[i], signedBytes[i]);
            ASSERT_EQ(int8ToFloat->host<float>()[i], float(signedBytes[i]));
            ASSERT_EQ(uint8ToInt32->host<int32_t>()[i], bytes[i]);
            ASSERT_EQ(uint8ToFloat->host<float>()[i], float(bytes[i]));
        }
    }
}

TEST_F(CastTest, UnsupportedCastsAreRefusedWithTheStoredTypes) {
    std::string printed;
    EXPECT_EQ(Cast(TensorOf<int8_t>({1}).get(), halide_type_of<uint8_t>(), Tarn::DataType_UInt8,
                   &printed),
              nullptr);
    // The helper returns null only when onCreate does, so the refusal comes before any data is
    // touched. The source number is 0 both for this int8 input and for the int16 one below.
    EXPECT_EQ(printed, "Don't support cast form 0 to 4\n");
    EXPECT_EQ(Cast(TensorOf<int16_t>({1}).get(), halide_type_of<float>(), Tarn::DataType_Float64,
                   &printed),
              nullptr);
    EXPECT_EQ(printed, "Don't support cast form 0 to 2\n");
}

// The sizes are checked on execution and not on creation: the op is made, then 12 bytes of input
// against 8 of output give code 10. The Cast helper cannot show this, as it shapes the output like
// the input and expects success.
TEST_F(CastTest, TheCopyMemberRefusesBuffersOfDifferentSizes) {
    auto input = TensorOf<float>({1, 2, 3});
    Tarn::CastParamT param;
    param.dstType = Tarn::DataType_Float32;
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_Cast, param));
    std::unique_ptr<Tensor> output(Tensor::create<float>({2}));
    std::unique_ptr<Tarn::Execution> execution(
        mBackend->onCreate({input.get()}, {output.get()}, op.get()));
    ASSERT_NE(execution, nullptr);
    EXPECT_EQ(execution->onExecute({input.get()}, {output.get()}), 10);
}

// The quantised value is the rounded x / scale plus zero, clamped to min and max. The way back is
// (code - zero) * scale.
std::shared_ptr<Tarn::TensorQuantParams> Int8QuantParams(float scale, float zero) {
    auto quant = std::make_shared<Tarn::TensorQuantParams>();
    quant->scale = scale;
    quant->zero = zero;
    quant->min = -128;
    quant->max = 127;
    return quant;
}

TEST(CastTensorTest, QuantisesHalvesAwayFromZeroInTheKernelAndTheTail) {
    // 9 values: 8 through the kernel, 1 in the tail; 7 values: 4 and 3.
    for (int count : {7, 9}) {
        std::vector<float> values = {1.25f,   -1.25f, 0.75f, -0.75f, 100.0f,
                                     -100.0f, 0.0f,   1.25f, -1.25f};
        values.resize(count);
        auto source = TensorOf<float>(values);
        // The parameters sit on the source tensor in both directions. The destination gets none.
        source->describe()->quantInfo = Int8QuantParams(0.5f, 1.0f);
        std::unique_ptr<Tensor> destination(Tensor::create<int8_t>({count}));
        ASSERT_EQ(Tarn::CPUCast::castTensor(source.get(), destination.get()), Tarn::ERROR_NONE);
        // x / 0.5: 2.5 -> 3, -2.5 -> -3, 1.5 -> 2, -1.5 -> -2, then + 1, clamped.
        std::vector<int8_t> expected = {4, -2, 3, -1, 127, -128, 1, 4, -2};
        // 100 / 0.5 + 1 is 201 and clamps to 127, and -100 gives -199, which clamps to -128. For a
        // count of 7 the last two expected values are dropped along with their inputs.
        expected.resize(count);
        EXPECT_EQ(Read<int8_t>(destination.get()), expected) << count;
    }
    auto codes = TensorOf<int8_t>({-128, 0, 5, 127, 1});
    codes->describe()->quantInfo = Int8QuantParams(0.5f, 2.0f);
    std::unique_ptr<Tensor> reals(Tensor::create<float>({5}));
    ASSERT_EQ(Tarn::CPUCast::castTensor(codes.get(), reals.get()), Tarn::ERROR_NONE);
    // With scale 0.5 and zero 2, code -128 gives (-128 - 2) * 0.5 = -65, and code 1 gives -0.5.
    EXPECT_EQ(Read<float>(reals.get()), (std::vector<float>{-65.0f, -1.0f, 1.5f, 62.5f, -0.5f}));
}

TEST(CastTensorTest, SameTypesCopyAndOtherPairsAreRefused) {
    auto source = TensorOf<int32_t>({1, 2});
    std::unique_ptr<Tensor> same(Tensor::create<int32_t>({2}));
    // Neither tensor has quantisation parameters, so equal types must be copied without asking for
    // them.
    EXPECT_EQ(Tarn::CPUCast::castTensor(source.get(), same.get()), Tarn::ERROR_NONE);
    EXPECT_EQ(Read<int32_t>(same.get()), (std::vector<int32_t>{1, 2}));

    std::unique_ptr<Tensor> bytes(Tensor::create<int8_t>({2}));
    // A marker that differs from the source's first value, 1, so the last check shows that neither
    // refusal wrote here.
    bytes->host<int8_t>()[0] = 9;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Tarn::CPUCast::castTensor(source.get(), bytes.get()), Tarn::ERROR_BAD_FORMAT);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No quant info for Cast\n");
    // With parameters present the call gets past the first refusal and reaches the one for the
    // type pair, hence the different code and message.
    source->describe()->quantInfo = Int8QuantParams(1.0f, 0.0f);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Tarn::CPUCast::castTensor(source.get(), bytes.get()), Tarn::ERROR_UNSUPPORTED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Don't support cast type\nError in CPUCast\n");
    EXPECT_EQ(bytes->host<int8_t>()[0], 9);
}

TEST_F(CastTest, ACopyThatChangesTypeAndLayoutGoesThroughATemporary) {
    std::unique_ptr<Tensor> source(Tensor::create<float>({1, 6, 1, 2}, nullptr, Tensor::CAFFE));
    // The values run from -5.5 to 5.5 in steps of 1, so each is a half and rounds away from zero.
    // None rounds to 0, which leaves 0 in the result to mean padding.
    for (int i = 0; i < 12; ++i) source->host<float>()[i] = float(i) - 5.5f;
    source->describe()->quantInfo = Int8QuantParams(1.0f, 0.0f);
    std::unique_ptr<Tensor> destination(
        Tensor::create<int8_t>({1, 6, 1, 2}, nullptr, Tensor::CAFFE_C4));
    // Six channels fill two blocks of four, so two lanes are padding. The fill makes sure the
    // zeros expected there were written by the copy.
    std::memset(destination->host<int8_t>(), 0x55, destination->size());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(mBackend->onCopyBuffer(source.get(), destination.get()), Tarn::ERROR_NONE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Channel c of position p at ((c/4)*2 + p)*4 + c%4; values c*2 + p - 5.5 rounded away.
    const std::vector<int8_t> expected = {-6, -4, -2, 1, -5, -3, -1, 2, 3, 5, 0, 0, 4, 6, 0, 0};
    EXPECT_EQ(std::vector<int8_t>(destination->host<int8_t>(), destination->host<int8_t>() + 16),
              expected);
}

}  // namespace
