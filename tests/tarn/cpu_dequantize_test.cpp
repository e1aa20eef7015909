// The Dequantize op: the zero-point form and the three range modes for all five integer types,
// bit for bit against the float formulas, the table's edge values and the creator's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using tarn_test::FloatBits;

// Setting holds what the op itself carries, apart from the tensors. The defaults select uint8 in
// range mode 0, so a test resets with `s = Setting()` before changing the form it exercises.
struct Setting {
    // A plain int rather than the enum, so that the refusal cases can pass codes for which the
    // creator has no instance.
    int type = Tarn::DataType_UInt8B;
    int mode = 0;
    bool useZeroPoint = false;
    int32_t zeroPoint = 0;
    float scale = 0.0f;
};

class DequantizeTest : public ::testing::Test {
  public:
    void SetUp() override {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = 1;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend.reset(static_cast<Tarn::CPUBackend*>(mRuntime->onCreate()));
    }

    // Runs the op; empty when the creator refuses. The output starts as -7 everywhere.
    template <typename T>
    std::vector<float> Run(const Setting& s, const std::vector<T>& q, float lower, float upper,
                           bool* created = nullptr, std::vector<int> shape = {}) {
        // The template argument T fixes the element type of the input tensor, while `s.type` is
        // what the op declares. The two are independent here, and the last refusal case depends on
        // that.
        Tarn::DequantizeParamT param;
        param.inputQuantizedParam = std::make_unique<Tarn::QuantizedParamT>();
        param.inputQuantizedParam->zeroPoint = s.zeroPoint;
        param.inputQuantizedParam->scale = s.scale;
        param.mode = static_cast<int8_t>(s.mode);
        // `byteA` selects the form: 1 takes scale and zero point from `inputQuantizedParam`, 0
        // takes the range form with `mode` and the two bound tensors.
        param.byteA = s.useZeroPoint ? 1 : 0;
        param.type = static_cast<Tarn::DataType>(s.type);
        tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_Dequantize, std::move(param)));
        // A single code with no shape given keeps the empty shape and so makes a tensor without
        // dimensions. Any other count becomes one dimension. A caller that passes its own shape
        // must make its element count match `q`, because the copy below uses the size of `q`.
        if (shape.empty() && q.size() != 1) shape = {static_cast<int>(q.size())};
        std::unique_ptr<Tensor> input(Tensor::create<T>(shape));
        std::memcpy(input->host<T>(), q.data(), q.size() * sizeof(T));
        std::unique_ptr<Tensor> lo(Tensor::create<float>({1}));
        std::unique_ptr<Tensor> hi(Tensor::create<float>({1}));
        lo->host<float>()[0] = lower;
        hi->host<float>()[0] = upper;
        std::unique_ptr<Tensor> output(Tensor::create<float>(shape));
        // No expected table contains -7, so an element the op fails to write shows up as a
        // mismatch.
        for (int i = 0; i < output->elementSize(); ++i) output->host<float>()[i] = -7.0f;
        const std::vector<Tensor*> inputs = {input.get(), lo.get(), hi.get()};
        std::unique_ptr<Tarn::Execution> execution(
            mBackend->onCreate(inputs, {output.get()}, op.get()));
        if (created != nullptr) *created = execution != nullptr;
        if (execution == nullptr) return {};
        // This has to be EXPECT rather than ASSERT, since the ASSERT macros can only be used in
        // functions returning void.
        EXPECT_EQ(execution->onExecute(inputs, {output.get()}), Tarn::ERROR_NONE);
        return std::vector<float>(output->host<float>(),
                                  output->host<float>() + output->elementSize());
    }

    // Members are destroyed in reverse order of declaration, so the backend goes before the
    // runtime that created it. Keep this order.
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::CPUBackend> mBackend;
};

// Rounds to the nearest integer with halves going away from zero. The constant is the largest
// float below 0.5: adding 0.5 itself to 0.49999997 would round up to 1.0 and truncate to 1, while
// this sum stays below 1 and gives 0. An exact 0.5 still sums to 1.0 and gives 1.
float RoundHalfAwayFloat(float x) {
    return std::trunc(x + (x >= 0.0f ? 0.49999997f : -0.49999997f));
}

// The table's constants per type, and a reference written from the formulas.
template <typename T>
struct Ref {
    // The amount that moves the lowest code to zero: 128 for int8, 0 for the unsigned types.
    float halfRange;
    // One over the number of steps between the lowest and highest code, such as 1/255 for both
    // 8-bit types. It is a double so that the step size is rounded to float only once, after the
    // multiplication.
    double inverseSpan;
    float (*factor)(float, float);

    std::vector<float> Expected(int mode, const std::vector<T>& q, float lower, float upper) const {
        // The bounds are subtracted in float, and only then does the product run in double.
        // Changing either precision can alter the last bit, which the comparison would report. For
        // uint8 and bounds 0 to 255 the step is exactly 1.
        const float rangeScale =
            static_cast<float>(static_cast<double>(upper - lower) * inverseSpan);
        std::vector<float> out;
        for (T v : q) {
            const float x = static_cast<float>(v);
            if (mode == 0) {
                // Fused, so the product is not rounded before `lower` is added. For int8 and
                // bounds -128 to 127, code 127 becomes (127 + 128) * 1 - 128 = 127.
                out.push_back(std::fma(x + halfRange, rangeScale, lower));
            } else if (mode == 1) {
                // With equal bounds the step is 0 and the division below would have no usable
                // result. The offset then stays at `upper`, and every code yields that bound.
                float offset = upper;
                if (!(lower == upper) && !std::isnan(lower) && !std::isnan(upper)) {
                    // Moves the lower bound to a whole number of steps, so that zero falls on a
                    // step. For uint8 and bounds 0.1 to 6 the step is about 0.02314; 0.1 is 4.32
                    // steps, rounds to 4, and the base becomes about 0.0925.
                    const float base = RoundHalfAwayFloat(lower / rangeScale) * rangeScale;
                    offset = std::numeric_limits<T>::is_signed
                                 ? std::fma(halfRange, rangeScale, base)
                                 : base;
                }
                out.push_back(std::fma(x, rangeScale, offset));
            } else {
                // Mode 2 only scales, so code 0 always yields zero and the range need not start at
                // `lower`.
                out.push_back(x * factor(lower, upper));
            }
        }
        return out;
    }
};

// An ASSERT that fails in here leaves only this helper; the calling test goes on with the next
// type.
template <typename T>
void CheckAllModes(DequantizeTest* test, int type, const Ref<T>& ref) {
    std::mt19937 rng(62 + type);
    // Drawn as int64_t because the standard distribution is not defined for 8-bit integer types,
    // and because this width holds the limits of all five types.
    std::uniform_int_distribution<int64_t> code(std::numeric_limits<T>::min(),
                                                std::numeric_limits<T>::max());
    std::vector<T> q = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), 0, 1};
    for (int i = 0; i < 37; ++i) q.push_back(static_cast<T>(code(rng)));
    const float bounds[][2] = {{-1.0f, 2.0f}, {0.0f, 255.0f}, {-3.25f, 0.5f}, {0.1f, 6.0f}};
    for (int mode = 0; mode < 3; ++mode) {
        for (const auto& b : bounds) {
            Setting s;
            s.type = type;
            s.mode = mode;
            const std::vector<float> got = test->template Run<T>(s, q, b[0], b[1]);
            const std::vector<float> want = ref.Expected(mode, q, b[0], b[1]);
            // A refused op returns an empty vector, so the sizes must agree before the loop
            // indexes `got`.
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(FloatBits(got[i]), FloatBits(want[i]))
                    << "type " << type << " mode " << mode << " q " << +q[i];
            }
        }
    }
    Setting s;
    s.type = type;
    s.useZeroPoint = true;
    s.zeroPoint = 3;
    s.scale = 0.37f;
    const std::vector<float> got = test->template Run<T>(s, q, 0, 0);
    for (std::size_t i = 0; i < q.size(); ++i) {
        // Widening to 64 bits first keeps the lowest int32 code from overflowing: -2147483648 - 3
        // does not fit in 32 bits.
        ASSERT_EQ(FloatBits(got[i]), FloatBits(static_cast<float>(int64_t{q[i]} - 3) * 0.37f));
    }
}

TEST_F(DequantizeTest, EveryTypeAndModeBitForBit) {
    // The mode 2 factor is the larger of upper/127 and lower/-128, so the bound that needs the
    // wider step decides. For bounds -1 and 2 that is 2/127, about 0.01575, against 1/128.
    CheckAllModes<int8_t>(this, Tarn::DataType_Int8B,
                          {128.0f, 0.00392156862745098, [](float lo, float hi) {
                               return std::fmax(hi * 0.007874016f, lo * -0.0078125f);
                           }});
    CheckAllModes<uint8_t>(
        this, Tarn::DataType_UInt8B,
        {0.0f, 0.00392156862745098, [](float, float hi) { return hi * 0.003921569f; }});
    CheckAllModes<int32_t>(this, Tarn::DataType_Int32B,
                           {2147483648.0f, 2.3283064370807974e-10, [](float lo, float hi) {
                                return std::fmax(hi * 4.656613e-10f, lo * -4.656613e-10f);
                            }});
    CheckAllModes<int16_t>(this, Tarn::DataType_Int16B,
                           {32768.0f, 1.5259021896696422e-05, [](float lo, float hi) {
                                return std::fmax(hi * 3.051851e-05f, lo * -3.0517578e-05f);
                            }});
    CheckAllModes<uint16_t>(
        this, Tarn::DataType_UInt16B,
        {0.0f, 1.5259021896696422e-05, [](float, float hi) { return hi * 1.5259022e-05f; }});
}

TEST_F(DequantizeTest, TableValues) {
    Setting s;
    s.type = Tarn::DataType_UInt8B;
    EXPECT_EQ(Run<uint8_t>(s, {0, 1, 200, 255}, 0.0f, 255.0f),
              (std::vector<float>{0, 1, 200, 255}));
    s.mode = 1;
    EXPECT_EQ(Run<uint8_t>(s, {0, 1, 200, 255}, 0.0f, 255.0f),
              (std::vector<float>{0, 1, 200, 255}));
    EXPECT_EQ(Run<uint8_t>(s, {0, 9, 255}, 2.5f, 2.5f), (std::vector<float>{2.5f, 2.5f, 2.5f}));
    s.type = Tarn::DataType_Int8B;
    EXPECT_EQ(Run<int8_t>(s, {-128, -1, 127}, -128.0f, 127.0f),
              (std::vector<float>{-128, -1, 127}));
    s.mode = 0;
    EXPECT_EQ(Run<int8_t>(s, {-128, 0, 127}, -128.0f, 127.0f), (std::vector<float>{-128, 0, 127}));
    s.mode = 2;
    // The upper bound wins here, so 127 maps to 2 while -128 maps to -128 * 2/127, about -2.0157,
    // well below the lower bound of -1.
    const std::vector<float> bound = Run<int8_t>(s, {127, -128}, -1.0f, 2.0f);
    EXPECT_NEAR(bound[0], 2.0f, 1e-6);
    EXPECT_NEAR(bound[1], -2.0157f, 1e-4);
    s.type = Tarn::DataType_UInt16B;
    EXPECT_EQ(Run<uint16_t>(s, {0, 1, 65535}, 0.0f, 65535.0f)[2], 65535.0f);
    // The zero-point form does not read the bounds.
    s = Setting();
    s.useZeroPoint = true;
    s.zeroPoint = 128;
    s.scale = 0.5f;
    EXPECT_EQ(Run<uint8_t>(s, {0, 128, 255}, NAN, NAN), (std::vector<float>{-64.0f, 0.0f, 63.5f}));
    // A tensor without dimensions is one element in the range form.
    s = Setting();
    EXPECT_EQ(Run<uint8_t>(s, {7}, 0.0f, 255.0f), (std::vector<float>{7.0f}));
}

TEST_F(DequantizeTest, CreatorRefusals) {
    struct Case {
        int type;
        int mode;
        bool useZeroPoint;
    };
    // Types without an instance, and a range mode that would write nothing.
    const Case cases[] = {{14, 0, false},
                          {1, 0, true},
                          {0, 0, true},
                          {Tarn::DataType_UInt8B, 3, false},
                          {Tarn::DataType_UInt8B, -1, false}};
    for (const Case& c : cases) {
        Setting s;
        s.type = c.type;
        s.mode = c.mode;
        s.useZeroPoint = c.useZeroPoint;
        // Starts as true, so the check passes only if Run actually reports a refusal.
        bool created = true;
        Run<uint8_t>(s, {1, 2}, 0.0f, 1.0f, &created);
        EXPECT_FALSE(created) << c.type << " " << c.mode;
    }
    // An unknown mode is harmless in the zero-point form, which ignores it.
    Setting s;
    s.mode = 3;
    s.useZeroPoint = true;
    s.scale = 1.0f;
    EXPECT_EQ(Run<uint8_t>(s, {1, 2}, 0.0f, 1.0f), (std::vector<float>{1.0f, 2.0f}));
    // An input whose element width differs from the declared type is refused, not over-read.
    s = Setting();
    s.type = Tarn::DataType_Int32B;
    bool created = true;
    // Four one-byte elements are passed where the op declares int32, which would need 16 bytes for
    // the same element count.
    Run<uint8_t>(s, {1, 2, 3, 4}, 0.0f, 1.0f, &created);
    EXPECT_FALSE(created);
}

}  // namespace
