// The element-wise kernels: each AVX2 form against its plain form (bit for bit, except the
// reciprocal estimates of tanh and sigmoid) and against a double-precision reference, at the
// vector-width edges with a fixed seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/elementwise.h"

namespace {

// Chosen around the eight floats of an AVX2 register: 0 asks for nothing, 1 and 7 are all tail, 8,
// 16 and 32 have no tail, and 9, 17 and 33 leave one element over. Some tests use these numbers as
// counts of blocks or units instead of floats.
const int kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33};

// A seed repeats its values with a given standard library, but the distribution's algorithm
// differs between libraries. Expected results are therefore computed from the data and not stored
// as constants.
std::vector<float> RandomFloats(std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// Comparing bits tells -0.0f from 0.0f and can match equal NaNs, neither of which == does. The
// memcpy reads the representation without breaking the aliasing rules.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Distance in units in the last place between two finite floats of the same sign.
int64_t Ulps(float a, float b) {
    // Float bits grow with magnitude, so negating the magnitude of negative values gives integers
    // in numeric order: 1.0f is 0x3f800000 and the next float 0x3f800001, a distance of 1. Both
    // zeros map to 0.
    auto key = [](float v) {
        // Widened to 64 bits because the difference of two keys can exceed the 32-bit range.
        const int64_t b = Bits(v);
        return b & 0x80000000 ? -(b & 0x7fffffff) : b;
    };
    return std::llabs(key(a) - key(b));
}

// The size check returns from this helper alone; the calling test goes on. It also keeps the loop
// from reading past the end of b.
void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(Bits(a[i]), Bits(b[i]))
            << what << " at " << i << " of " << a.size() << ": " << a[i] << " vs " << b[i];
    }
}

using Activation = void (*)(float*, const float*, int);

// One activation with its two forms and its limits. The vector form is held to the reference by
// tolerance, and the plain form to the vector form by ulps. For n = 17 the ulps allowance covers
// elements 0 to 15, and element 16 must match with a distance of 0.
struct ActivationCase {
    const char* name;
    Activation vector, plain;
    double (*reference)(double);
    float lo, hi;
    double tolerance;  // absolute, against the reference
    int ulps;          // vector against plain; 0 is bit for bit
};

// The clamp is on the input, before the exponential, so results stay between exp(-87) and exp(87),
// both of which are normal floats.
double ExpNegReference(double x) { return std::exp(-std::min(std::max(x, -87.0), 87.0)); }
double SigmoidReference(double x) { return 1.0 / (1.0 + std::exp(-x)); }

TEST(ElementwiseKernelTest, ActivationsMatchTheirPlainFormsAndTheReference) {
    // The exponential's degree-5 polynomial is off by up to about 3e-4 of the value.
    const ActivationCase cases[] = {
        {"expneg", TarnExpNeg, TarnScalar::TarnExpNeg, ExpNegReference, -3.0f, 3.0f, 4e-4 * 20.1,
         0},
        {"tanh", TarnTanh, TarnScalar::TarnTanh, [](double x) { return std::tanh(x); }, -5.0f, 5.0f,
         4e-4, 4},
        {"sigmoid", TarnSigmoid, TarnScalar::TarnSigmoid, SigmoidReference, -10.0f, 10.0f, 2e-4, 4},
        {"sigmoid lowp", TarnSigmoidLowp, TarnScalar::TarnSigmoidLowp, SigmoidReference, -10.0f,
         10.0f, 2e-4, 4},
    };
    for (const ActivationCase& c : cases) {
        for (int n : kLengths) {
            const std::vector<float> src = RandomFloats(n, c.lo, c.hi, 7 + n);
            // The two buffers start with different values, so an element that both forms skip
            // shows up as a difference.
            std::vector<float> vector(n, -1.0f), plain(n, -2.0f);
            c.vector(vector.data(), src.data(), n);
            c.plain(plain.data(), src.data(), n);
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(vector[i], c.reference(src[i]), c.tolerance) << c.name << " " << src[i];
                // Only the first 8 * floor(n / 8) use the reciprocal estimate.
                const int allowed = i < n / 8 * 8 ? c.ulps : 0;
                EXPECT_LE(Ulps(vector[i], plain[i]), allowed) << c.name << " n " << n << " i " << i;
            }
        }
    }
}

TEST(ElementwiseKernelTest, ExponentialIsExactAtZeroAndClampsItsRange) {
    // Nine inputs: the first eight fill one vector and the last goes through the tail, which lets
    // index 8 check the same clamp as index 1.
    const std::vector<float> src = {0.0f, 100.0f, 87.0f, -100.0f, -87.0f, 0.0f, 0.0f, 0.0f, 100.0f};
    std::vector<float> dst(src.size());
    TarnExpNeg(dst.data(), src.data(), static_cast<int>(src.size()));
    EXPECT_EQ(dst[0], 1.0f);
    EXPECT_EQ(Bits(dst[1]), Bits(dst[2]));
    // Tested as a ratio, since near 1e-38 an absolute tolerance would accept zero as well.
    // exp(-87) is about 1.6458e-38, just above the smallest normal float.
    EXPECT_NEAR(dst[1] / 1.6458e-38f, 1.0, 1e-3);
    EXPECT_EQ(Bits(dst[3]), Bits(dst[4]));
    EXPECT_NEAR(dst[3] / 6.0760e37f, 1.0, 1e-3);
    EXPECT_EQ(Bits(dst[8]), Bits(dst[1]));  // the tail clamps as the vector body does

    // The C8 entry with the process's record is the body of TarnExpNeg.
    const std::vector<float> many = RandomFloats(24, -20.0f, 20.0f, 3);
    std::vector<float> a(24), b(24);
    // The count is in blocks of eight, 3 for 24 floats, while TarnExpNeg counts floats. With no
    // tail left over, the two can agree over the whole buffer.
    TarnExpNegC8(a.data(), many.data(), TarnExpNegParameters, 3);
    TarnExpNeg(b.data(), many.data(), 24);
    ExpectSameBits(a, b, "C8");
}

TEST(ElementwiseKernelTest, PiecewiseActivationsAreExact) {
    for (int n : kLengths) {
        const std::vector<float> src = RandomFloats(n, -8.0f, 8.0f, 100 + n);
        std::vector<float> vector(n), plain(n);
        TarnHardSwish(vector.data(), src.data(), n);
        TarnScalar::TarnHardSwish(plain.data(), src.data(), n);
        ExpectSameBits(vector, plain, "hard swish");
        for (int i = 0; i < n; ++i) {
            const double x = src[i];
            // The reference in double: 0 up to -3, the input itself from 3 on, and (x + 3) * x / 6
            // between them, where x = -1.5 gives -0.375.
            const double expected = x <= -3 ? 0 : x >= 3 ? x : (x + 3) * x / 6;
            // The bound is absolute near zero and grows with the value further out.
            EXPECT_NEAR(vector[i], expected, 1e-5 * (1 + std::fabs(expected)));
        }

        TarnReluWithSlope(vector.data(), src.data(), n, 0.25f);
        TarnScalar::TarnReluWithSlope(plain.data(), src.data(), n, 0.25f);
        ExpectSameBits(vector, plain, "relu with slope");
        for (int i = 0; i < n; ++i) {
            // The product of two floats is exact in double, so the cast rounds once, just as a
            // float multiplication does. That is why equality can be asked for.
            EXPECT_EQ(vector[i], src[i] < 0 ? float(double(src[i]) * 0.25) : src[i]);
        }

        TarnRelu6(vector.data(), src.data(), n);
        TarnScalar::TarnRelu6(plain.data(), src.data(), n);
        ExpectSameBits(vector, plain, "relu6");
        for (int i = 0; i < n; ++i) EXPECT_EQ(vector[i], std::min(std::max(src[i], 0.0f), 6.0f));

        // The sine has no plain counterpart in this test, so it is held to std::sin alone.
        TarnSin(vector.data(), src.data(), n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(vector[i], std::sin(double(src[i])), 1e-6);
    }
    // Edges of hard swish; slope -1 is the absolute value and keeps the sign of zero.
    const std::vector<float> edges = {-3.0f, 3.0f, 0.0f, 1.0f, -0.0f, -2.5f, 7.0f, -7.0f, 2.0f};
    std::vector<float> out(edges.size());
    // With nine edges the first eight go through the vector body and the last, 2.0f, through the
    // tail.
    TarnHardSwish(out.data(), edges.data(), edges.size());
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[2], 0.0f);
    // At x = 1 the formula is (1 + 3) * 1 / 6. Multiplying the float nearest to a sixth by 4
    // changes just its exponent, so no tolerance is needed.
    EXPECT_EQ(out[3], 4.0f * (1.0f * 0.16666667f));
    TarnReluWithSlope(out.data(), edges.data(), edges.size(), -1.0f);
    for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(out[i], std::fabs(edges[i]));
    // -0.0f is not below zero, so the slope must not be applied to it. The loop above cannot
    // notice a lost sign, because == treats the two zeros as equal.
    EXPECT_TRUE(std::signbit(out[4]));
}

TEST(ElementwiseKernelTest, ChannelPackedActivationsUseTheirBlocksSlopes) {
    // A plane is four floats, half of an AVX2 register, so 1, 3 and 5 planes leave half a vector
    // at the end of a block.
    for (int planes : {1, 2, 3, 5}) {
        const int depth = 3;
        const std::vector<float> src = RandomFloats(4 * planes * depth, -4.0f, 4.0f, planes);
        // One slope per channel: four for each depth block, shared by all planes of that block.
        const std::vector<float> slope = RandomFloats(4 * depth, 0.0f, 1.0f, 50 + planes);
        std::vector<float> vector(src.size()), plain(src.size());
        TarnPReLUC4(vector.data(), src.data(), slope.data(), planes, depth);
        TarnScalar::TarnPReLUC4(plain.data(), src.data(), slope.data(), planes, depth);
        ExpectSameBits(vector, plain, "prelu");
        for (int z = 0; z < depth; ++z) {
            for (int p = 0; p < planes; ++p) {
                for (int k = 0; k < 4; ++k) {
                    // Data runs by block, then plane, then lane. With 3 planes, z = 1, p = 2, k =
                    // 1 is element (3 + 2) * 4 + 1 = 21, and its slope is number 5.
                    const int i = (z * planes + p) * 4 + k;
                    const double s = slope[4 * z + k];
                    EXPECT_EQ(vector[i], src[i] < 0 ? float(src[i] * s) : src[i]);
                }
            }
        }
        // This variant has a single slope and counts groups of four floats, so the blocks can be
        // taken as one run of planes * depth.
        TarnReluWithSlopeC4(vector.data(), src.data(), planes * depth, 0.5f);
        for (std::size_t i = 0; i < src.size(); ++i) {
            EXPECT_EQ(vector[i], src[i] < 0 ? src[i] * 0.5f : src[i]);
        }
    }
}

TEST(ElementwiseKernelTest, Int8ReluAndZeroPointOffsets) {
    // A 256-bit register holds 32 bytes, so these lengths fall just below, on and above one
    // vector, and one past two.
    for (int n : {0, 1, 31, 32, 33, 65}) {
        std::vector<int8_t> src(n), vector(n), plain(n);
        // Starts at -128, the lowest int8, and wraps around. The step of 37 is odd, so no value
        // repeats within the 65 elements.
        for (int i = 0; i < n; ++i) src[i] = static_cast<int8_t>(i * 37 - 128);
        TarnReluInt8(vector.data(), src.data(), n);
        TarnScalar::TarnReluInt8(plain.data(), src.data(), n);
        EXPECT_EQ(vector, plain);
        for (int i = 0; i < n; ++i) EXPECT_EQ(vector[i], std::max<int8_t>(src[i], 0));
    }
    // Two blocks of 4 x sizeQuad bytes with padding between the rows of both sides.
    for (int sizeQuad : {1, 3, 4, 5, 9}) {
        // Both steps are in bytes. For sizeQuad = 3 a source row is 12 bytes plus 3 of padding,
        // and an output row is 34 bytes, or 17 int16, of which 12 are written and 5 are padding.
        const int depth = 2, srcStep = 4 * sizeQuad + 3, dstStep = 2 * (4 * sizeQuad + 5);
        std::vector<uint8_t> src(depth * srcStep);
        for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 53 + 7);
        // The extremes 0 and 255 become -128 and 127, which shows that the bytes are widened as
        // unsigned values before the subtraction.
        src[0] = 0;
        src[1] = 255;
        // A byte minus 128 lies in -128 to 127, so 999 cannot be a result and marks elements that
        // must stay untouched.
        std::vector<int16_t> vector(depth * dstStep / 2, 999), plain(vector);
        TarnUint8SubZeroToInt16(vector.data(), src.data(), 128, sizeQuad, depth, dstStep, srcStep);
        TarnScalar::TarnUint8SubZeroToInt16(plain.data(), src.data(), 128, sizeQuad, depth, dstStep,
                                            srcStep);
        EXPECT_EQ(vector, plain);
        EXPECT_EQ(vector[0], -128);
        EXPECT_EQ(vector[1], 127);
        for (int z = 0; z < depth; ++z) {
            // Runs over the padding too, where the initial 999 is expected.
            for (int i = 0; i < dstStep / 2; ++i) {
                const int expected = i < 4 * sizeQuad ? src[z * srcStep + i] - 128 : 999;
                EXPECT_EQ(vector[z * dstStep / 2 + i], expected)
                    << sizeQuad << " " << z << " " << i;
            }
        }
    }
}

// Rows of `width` floats at strides wider than the rows; what lies between them stays.
struct Rows {
    std::size_t width, height, stride;
    // The padding gets random values like the rows, after the last row as well, so a kernel that
    // reads or writes there disturbs the comparison.
    std::vector<float> data;
    Rows(std::size_t width, std::size_t height, std::size_t pad, unsigned seed)
        : width(width),
          height(height),
          stride(width + pad),
          data(RandomFloats(height * (width + pad), -10.0f, 10.0f, seed)) {}
    // i may go up to stride - 1, which lets the tests look at the padding behind a row.
    float at(std::size_t y, std::size_t i) const { return data[y * stride + i]; }
};

using MatrixKernel = void (*)(float*, const float*, const float*, std::size_t, std::size_t,
                              std::size_t, std::size_t, std::size_t);

TEST(ElementwiseKernelTest, MatrixKernelsOverStridedRows) {
    struct Case {
        const char* name;
        MatrixKernel vector, plain;
        // Set for kernels that count groups of four floats instead of single floats.
        bool c4;
        // The operation in double. For a sum, difference or product of two floats, rounding the
        // double result to float gives the same value as computing in float, so the test can
        // demand equality.
        double (*f)(double, double);
    };
    const Case cases[] = {
        {"add", TarnMatrixAdd, TarnScalar::TarnMatrixAdd, false,
         [](double a, double b) { return a + b; }},
        {"sub", TarnMatrixSub, TarnScalar::TarnMatrixSub, false,
         [](double a, double b) { return a - b; }},
        {"prod", TarnMatrixProd, TarnScalar::TarnMatrixProd, false,
         [](double a, double b) { return a * b; }},
        {"max", TarnMatrixMax, TarnScalar::TarnMatrixMax, false,
         [](double a, double b) { return std::max(a, b); }},
        {"add c4", TarnMatrixAddC4, TarnScalar::TarnMatrixAddC4, true,
         [](double a, double b) { return a + b; }},
        {"sub c4", TarnMatrixSubC4, TarnScalar::TarnMatrixSubC4, true,
         [](double a, double b) { return a - b; }},
        {"prod c4", TarnMatrixProdC4, TarnScalar::TarnMatrixProdC4, true,
         [](double a, double b) { return a * b; }},
        {"max c4", TarnMatrixMaxC4, TarnScalar::TarnMatrixMaxC4, true,
         [](double a, double b) { return std::max(a, b); }},
    };
    for (const Case& c : cases) {
        for (int n : kLengths) {
            // For n = 7 a plain kernel handles rows of 7 floats and a C4 kernel rows of 28, though
            // both are passed 7.
            const std::size_t width = c.c4 ? 4 * n : n;  // floats of a row
            const std::size_t argument = c.c4 ? n : n;
            // The paddings differ, 5 and 2 here and 3 for the output, so a kernel that mixes up
            // its strides reads or writes the wrong row.
            const Rows a(width, 3, 5, n), b(width, 3, 2, 40 + n);
            Rows vector(width, 3, 3, 90 + n);
            // A copy, so that both outputs begin with identical padding and the whole buffers can
            // be compared bit for bit.
            Rows plain = vector;
            // Kept from before the run as the expected content of the gaps.
            const Rows before = vector;
            c.vector(vector.data.data(), a.data.data(), b.data.data(), argument, vector.stride,
                     a.stride, b.stride, 3);
            c.plain(plain.data.data(), a.data.data(), b.data.data(), argument, plain.stride,
                    a.stride, b.stride, 3);
            ExpectSameBits(vector.data, plain.data, c.name);
            for (std::size_t y = 0; y < 3; ++y) {
                for (std::size_t i = 0; i < vector.stride; ++i) {
                    const float expected =
                        i < width ? float(c.f(a.at(y, i), b.at(y, i))) : before.at(y, i);
                    EXPECT_EQ(vector.at(y, i), expected) << c.name << " n " << n;
                }
            }
        }
    }
}

TEST(ElementwiseKernelTest, MatrixKernelsWorkInPlaceAndOnOverlappingRows) {
    const std::vector<float> b = RandomFloats(40, -1.0f, 1.0f, 2);
    // One element more than the kernels process, because the shifted outputs below end at index
    // 40.
    std::vector<float> a = RandomFloats(41, -1.0f, 1.0f, 1);
    std::vector<float> expected(40);
    for (int i = 0; i < 40; ++i) expected[i] = a[i] + b[i];
    std::vector<float> inPlace = a;
    // There is just one row, so the strides have nowhere to lead and can be 0.
    TarnMatrixAdd(inPlace.data(), inPlace.data(), b.data(), 40, 0, 0, 0, 1);
    EXPECT_EQ(std::vector<float>(inPlace.begin(), inPlace.begin() + 40), expected);
    // An output one float ahead of its input reads what it wrote, as the plain loop does.
    std::vector<float> vector = a, plain = a;
    // Here out[1] = a[0] + b[0], and out[2] adds b[1] to that new value: a running sum. Loading
    // eight inputs at once would use the old values, so the overlap has to be handled element by
    // element or with the same effect.
    TarnMatrixAdd(vector.data() + 1, vector.data(), b.data(), 40, 0, 0, 0, 1);
    TarnScalar::TarnMatrixAdd(plain.data() + 1, plain.data(), b.data(), 40, 0, 0, 0, 1);
    ExpectSameBits(vector, plain, "overlap");
    vector = a;
    plain = a;
    // The first element decides the rest: -0.5 becomes 1.0 at index 1, which is not negative and
    // so is passed on unchanged up to index 40.
    TarnReluWithSlope(vector.data() + 1, vector.data(), 40, -2.0f);
    TarnScalar::TarnReluWithSlope(plain.data() + 1, plain.data(), 40, -2.0f);
    ExpectSameBits(vector, plain, "overlap relu");
}

TEST(ElementwiseKernelTest, ScaleAndBiasKernelsFuseOneRounding) {
    for (int n : kLengths) {
        const std::vector<float> src = RandomFloats(n, -100.0f, 100.0f, 200 + n);
        std::vector<float> vector(n), plain(n);
        // The bias comes before the scale in the arguments: each result is src * 1.7 + 0.3.
        TarnScaleAddScalar(vector.data(), src.data(), n, 0.3f, 1.7f);
        TarnScalar::TarnScaleAddScalar(plain.data(), src.data(), n, 0.3f, 1.7f);
        ExpectSameBits(vector, plain, "scale add");
        for (int i = 0; i < n; ++i) {
            // The reference rounds the sum to double and then to float. That second rounding can
            // land one unit away from a single one, hence the allowance of 1.
            EXPECT_LE(Ulps(vector[i], float(double(src[i]) * 1.7f + 0.3f)), 1);
            // This pins the fused form: a separate multiplication and addition would round twice
            // and differ in the last bit for some inputs.
            EXPECT_EQ(vector[i], std::fma(src[i], 1.7f, 0.3f));
        }
    }
    for (int planes : {1, 2, 3, 4, 7}) {
        const std::size_t blocks = 3;
        const std::vector<float> src = RandomFloats(4 * planes * blocks, -5.0f, 5.0f, planes);
        // Bias and scale hold four values per block, one for each lane, and all planes of the
        // block share them.
        const std::vector<float> bias = RandomFloats(4 * blocks, -1.0f, 1.0f, 10 + planes);
        const std::vector<float> alpha = RandomFloats(4 * blocks, 0.5f, 2.0f, 20 + planes);
        std::vector<float> vector(src.size()), plain(src.size());
        TarnScaleAddBiasC4(vector.data(), src.data(), bias.data(), alpha.data(), planes, blocks);
        TarnScalar::TarnScaleAddBiasC4(plain.data(), src.data(), bias.data(), alpha.data(), planes,
                                       blocks);
        ExpectSameBits(vector, plain, "scale add bias");
        for (std::size_t z = 0; z < blocks; ++z) {
            for (int p = 0; p < planes; ++p) {
                for (int k = 0; k < 4; ++k) {
                    const std::size_t i = (z * planes + p) * 4 + k;
                    // The product of two floats is exact in double, so the addition is the first
                    // step here that may round.
                    const double expected = double(src[i]) * alpha[4 * z + k] + bias[4 * z + k];
                    EXPECT_LE(Ulps(vector[i], float(expected)), 1);
                }
            }
        }
    }
}

TEST(ElementwiseKernelTest, BiasAndClampClampsMaximumFirst) {
    struct Case {
        const char* name;
        // As the expected value below uses them: [1] scales the bias, [2] is the minimum and [3]
        // the maximum. [0] takes no part, and the 9.0f in the last case would show if it did.
        float post[4];
    };
    // With minimum 5 above maximum 2, limiting to the maximum first and then raising to the
    // minimum gives 5 for all inputs; the other order would give 2. The last case has the largest
    // finite floats as limits, so its clamp changes nothing.
    const Case cases[] = {
        {"relu6", {1.0f, 1.0f, 0.0f, 6.0f}},
        {"pure clamp", {1.0f, 0.0f, -1.0f, 1.0f}},
        {"minimum above maximum", {1.0f, 1.0f, 5.0f, 2.0f}},
        {"scaled bias", {9.0f, 0.5f, -3.4028235e38f, 3.4028235e38f}},
    };
    for (const Case& c : cases) {
        // Widths are in groups of four floats, so odd ones leave half a vector.
        for (int width : {0, 1, 2, 3, 5}) {
            const std::size_t height = 3;
            const Rows a(4 * width, height, 4, width);
            // Four bias values for each row, repeated along it: element i of row y uses bias[4 * y
            // + i % 4].
            const std::vector<float> bias = RandomFloats(4 * height, -4.0f, 4.0f, 9);
            Rows vector(4 * width, height, 4, 77);
            Rows plain = vector;
            TarnAddScaledBiasClamp(vector.data.data(), a.data.data(), bias.data(), width,
                                   vector.stride, a.stride, height, c.post);
            TarnScalar::TarnAddScaledBiasClamp(plain.data.data(), a.data.data(), bias.data(), width,
                                               plain.stride, a.stride, height, c.post);
            ExpectSameBits(vector.data, plain.data, c.name);
            for (std::size_t y = 0; y < height; ++y) {
                for (int i = 0; i < 4 * width; ++i) {
                    // Computed in double with separate steps, so the comparison below needs a
                    // tolerance; the exact match is between the two forms.
                    double v = double(a.at(y, i)) + double(c.post[1]) * bias[4 * y + i % 4];
                    v = std::max(std::min(v, double(c.post[3])), double(c.post[2]));
                    EXPECT_NEAR(vector.at(y, i), v, 1e-5 * (1 + std::fabs(v))) << c.name;
                }
            }
        }
    }
}

TEST(ElementwiseKernelTest, AxByClampFusesItsTwoPartsDifferently) {
    // Scale of a, scale of b, minimum, maximum.
    const float post[4] = {1.1f, 0.7f, -50.0f, 50.0f};
    // Widths count single floats here, unlike in the bias test, so 1, 3, 6, 9 and 17 leave a
    // remainder after the groups of four.
    for (int width : {0, 1, 3, 4, 6, 8, 9, 17}) {
        const Rows a(width, 2, 1, width), b(width, 2, 3, 30 + width);
        Rows vector(width, 2, 2, 60), plain = vector;
        TarnAxByClampC4(vector.data.data(), a.data.data(), b.data.data(), width, vector.stride,
                        a.stride, b.stride, 2, post);
        TarnScalar::TarnAxByClampC4(plain.data.data(), a.data.data(), b.data.data(), width,
                                    plain.stride, a.stride, b.stride, 2, post);
        ExpectSameBits(vector.data, plain.data, "axby");
        // Elements before this index belong to complete groups of four: 4 for width 6, 16 for
        // width 17, and 0 for width 3.
        const int whole = width > 3 ? width / 4 * 4 : 0;
        for (std::size_t y = 0; y < 2; ++y) {
            for (int i = 0; i < width; ++i) {
                const float x = a.at(y, i), z = b.at(y, i);
                // The two parts round different products. Groups of four round post[0] * a first
                // and fuse in b, while the remainder rounds post[1] * b first and fuses in a.
                // Changing either order alters last bits.
                const float expected = i < whole ? std::fma(z, post[1], post[0] * x)
                                                 : std::fma(x, post[0], post[1] * z);
                EXPECT_EQ(vector.at(y, i), std::max(std::min(expected, post[3]), post[2]));
                // A looser check against the plain formula. It leaves out the clamp, which inputs
                // within 10 cannot reach: 1.1 * 10 + 0.7 * 10 is 18, well inside 50.
                EXPECT_NEAR(vector.at(y, i), double(post[0]) * x + double(post[1]) * z, 1e-4);
            }
        }
    }
    // A pair whose two roundings differ shows which part an element took.
    const float ab[4] = {0.1f, 3.0f, -10.0f, 10.0f};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    float x = 0.0f, z = 0.0f, unit = 0.0f, tail = 0.0f;
    // Most of the work is in finding inputs where the two orders disagree. The search stops at the
    // first such pair, and the cap keeps it finite.
    for (int tries = 0; tries < 10000 && unit == tail; ++tries) {
        x = dist(rng);
        z = dist(rng) * 0.1f;
        unit = std::fma(z, ab[1], ab[0] * x);
        tail = std::fma(x, ab[0], ab[1] * z);
    }
    // If the search ended at the cap, the two values would be equal and the checks below could not
    // tell the parts apart.
    ASSERT_NE(unit, tail);
    const float a[6] = {x, x, x, x, x, x};
    const float b[6] = {z, z, z, z, z, z};
    float c[6];
    // Six equal pairs give one group of four and a remainder of two, so the switch from one order
    // to the other must come exactly at index 4. The limits of 10 stay out of reach, as the sums
    // are below 0.5.
    TarnAxByClampC4(c, a, b, 6, 0, 0, 0, 1, ab);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], unit) << i;
    for (int i = 4; i < 6; ++i) EXPECT_EQ(c[i], tail) << i;
}

TEST(ElementwiseKernelTest, ArgMaxFindsTheFirstLargest) {
    float value;
    int32_t index;
    const float small[4] = {1.0f, 3.0f, 3.0f, 2.0f};
    // The count is in groups of four, so 1 covers the array. The value 3 occurs at indices 1 and
    // 2, and the first of them must win.
    TarnArgMaxFloat(small, &value, &index, 1);
    EXPECT_EQ(value, 3.0f);
    EXPECT_EQ(index, 1);
    const float only[1] = {-5.0f};
    // With a count of 0 the result is still element 0, so the source must hold at least one
    // element. The random data below is sized with that minimum for the same reason.
    TarnArgMaxFloat(only, &value, &index, 0);
    EXPECT_EQ(value, -5.0f);
    EXPECT_EQ(index, 0);
    for (int count : kLengths) {
        // Few distinct values, so that the largest repeats across lanes.
        std::mt19937 rng(count);
        std::vector<float> src(std::max(4 * count, 1));
        std::vector<int32_t> ints(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) {
            // Integers from -4 to 4, halved for the float array. Halving is exact and keeps the
            // order, so one expected index serves both types.
            ints[i] = static_cast<int32_t>(rng() % 9) - 4;
            src[i] = ints[i] * 0.5f;
        }
        int expected = 0;
        for (int i = 1; i < 4 * count; ++i) {
            // The strict comparison keeps the earliest of equal values.
            if (src[i] > src[expected]) expected = i;
        }
        float plainValue;
        int32_t plainIndex;
        TarnArgMaxFloat(src.data(), &value, &index, count);
        TarnScalar::TarnArgMaxFloat(src.data(), &plainValue, &plainIndex, count);
        EXPECT_EQ(index, expected) << count;
        EXPECT_EQ(value, src[expected]);
        EXPECT_EQ(plainIndex, expected);
        int32_t intValue, intIndex;
        TarnArgMaxInt32(ints.data(), &intValue, &intIndex, count);
        EXPECT_EQ(intIndex, expected);
        EXPECT_EQ(intValue, ints[expected]);
        TarnScalar::TarnArgMaxInt32(ints.data(), &intValue, &intIndex, count);
        EXPECT_EQ(intIndex, expected);
    }
    // The sign of a zero maximum is that of its first occurrence.
    std::vector<float> zeros(16, -1.0f);
    // The two zeros compare equal, so index 3 has to win and its negative sign has to survive,
    // although index 12 holds a positive zero in a later vector.
    zeros[3] = -0.0f;
    zeros[12] = 0.0f;
    TarnArgMaxFloat(zeros.data(), &value, &index, 4);
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(std::signbit(value));
}

TEST(ElementwiseKernelTest, ReduceC4TakesPairsIntoLanes) {
    std::vector<float> src(16);
    for (int i = 0; i < 16; ++i) src[i] = static_cast<float>(i);
    const float inf = std::numeric_limits<float>::infinity();
    // The accumulator is input as well as output. Starting from infinity lets the data alone
    // decide the result.
    float acc[4] = {-inf, -inf, -inf, -inf};
    // The count is in blocks of eight floats, and lane k takes elements 2k and 2k + 1 of each
    // block. Lane 0 sees 0, 1, 8 and 9, so its maximum is 9; lane 3 sees 6, 7, 14 and 15.
    TarnReduceMaxC4(src.data(), acc, 2);
    EXPECT_EQ(std::vector<float>(acc, acc + 4), (std::vector<float>{9, 11, 13, 15}));
    float low[4] = {inf, inf, inf, inf};
    TarnReduceMinC4(src.data(), low, 2);
    EXPECT_EQ(std::vector<float>(low, low + 4), (std::vector<float>{0, 2, 4, 6}));
    float untouched[4] = {1, 2, 3, 4};
    // Counts of zero and below must leave the accumulator as it was.
    TarnReduceMaxC4(src.data(), untouched, 0);
    TarnReduceMaxC4(src.data(), untouched, -3);
    EXPECT_EQ(std::vector<float>(untouched, untouched + 4), (std::vector<float>{1, 2, 3, 4}));
    for (int blocks : {1, 2, 3, 5}) {
        const std::vector<float> data = RandomFloats(8 * blocks, -9.0f, 9.0f, blocks);
        // Starting from 0 makes the old content take part: a lane whose data is all negative keeps
        // 0 as its maximum. The reference loop starts from 0 for the same reason.
        float vector[4] = {0, 0, 0, 0}, plain[4] = {0, 0, 0, 0}, vMin[4] = {0, 0, 0, 0},
              pMin[4] = {0, 0, 0, 0};
        TarnReduceMaxC4(data.data(), vector, blocks);
        TarnScalar::TarnReduceMaxC4(data.data(), plain, blocks);
        TarnReduceMinC4(data.data(), vMin, blocks);
        TarnScalar::TarnReduceMinC4(data.data(), pMin, blocks);
        for (int k = 0; k < 4; ++k) {
            double hi = 0, lo = 0;
            for (int b = 0; b < blocks; ++b) {
                for (int j : {2 * k, 2 * k + 1}) {
                    hi = std::max(hi, double(data[8 * b + j]));
                    lo = std::min(lo, double(data[8 * b + j]));
                }
            }
            EXPECT_EQ(vector[k], hi);
            EXPECT_EQ(plain[k], hi);
            EXPECT_EQ(vMin[k], lo);
            EXPECT_EQ(pMin[k], lo);
        }
    }
}

TEST(ElementwiseKernelTest, StridedZeroPointOffsetsReadAndWriteByByteStrides) {
    // Strides are in bytes on both sides. A unit reads 4 of its 7 source bytes and writes 4 of the
    // 6 int16 that 12 bytes hold.
    const std::size_t units = 3, srcStride = 7, dstStride = 12;
    std::vector<uint8_t> src(units * srcStride);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 29 + 3);
    std::vector<int16_t> dst(units * dstStride / 2, 999);
    // With an offset of 100 the results span -100 to 155, beyond int8 and still clear of the
    // filler 999.
    TarnUint8SubZeroToInt16Strided(dst.data(), src.data(), 100, units, dstStride, srcStride);
    for (std::size_t u = 0; u < units; ++u) {
        for (std::size_t k = 0; k < dstStride / 2; ++k) {
            const int expected = k < 4 ? src[u * srcStride + k] - 100 : 999;
            EXPECT_EQ(dst[u * dstStride / 2 + k], expected) << u << " " << k;
        }
    }
}

// Lanes that need different numbers of range-reduction steps sit side by side, with the
// inputs that end the reduction at once (below 1.25, infinity, NaN, negatives).
TEST(ElementwiseKernelTest, PowerMatchesItsPlainFormBitForBit) {
    // Coefficients with full mantissas, so that a fused step would round differently.
    const float q[7] = {0.9812345f,  0.4731f,    -0.1371113f, 0.0712311f,
                        -0.0311177f, 0.0123457f, 1.4142135f};
    const float inf = std::numeric_limits<float>::infinity();
    // 1.25 is the smallest input that takes a reduction step, and 1.2499999f lies just below it.
    // 3.0e38f needs over two hundred steps by two thirds, so its neighbours in the vector must
    // hold their finished results for a long time.
    const float specials[] = {0.0f,       -0.0f, -2.0f, 1.25f,
                              1.2499999f, inf,   -inf,  std::numeric_limits<float>::quiet_NaN(),
                              3.0e38f,    1e-30f};
    for (int beta : {0, 1, 3}) {
        for (int countC8 : kLengths) {
            std::vector<float> src = RandomFloats(8 * countC8, 0.01f, 200.0f, 31 + countC8);
            // Specials go into every third place, which spreads them over changing lanes with
            // ordinary values between them.
            for (std::size_t i = 0; i < src.size(); i += 3) {
                src[i] = specials[(i / 3) % (sizeof specials / sizeof *specials)];
            }
            std::vector<float> vector(src.size(), -1.0f), plain(src.size(), -2.0f);
            // The count is in blocks of eight floats, matching the size of src.
            TarnPowC8(vector.data(), src.data(), q, beta, countC8);
            TarnScalar::TarnPowC8(plain.data(), src.data(), q, beta, countC8);
            for (std::size_t i = 0; i < src.size(); ++i) {
                // A NaN's payload may come from either operand of a product.
                if (std::isnan(plain[i]) && std::isnan(vector[i])) continue;
                EXPECT_EQ(Bits(vector[i]), Bits(plain[i]))
                    << "beta " << beta << " count " << countC8 << " x " << src[i];
            }
            // In place gives the same values.
            std::vector<float> inPlace = src;
            // Compared with the plain result of the separate buffers, because the source is
            // overwritten here.
            TarnPowC8(inPlace.data(), inPlace.data(), q, beta, countC8);
            for (std::size_t i = 0; i < src.size(); ++i) {
                if (std::isnan(plain[i]) && std::isnan(inPlace[i])) continue;
                EXPECT_EQ(Bits(inPlace[i]), Bits(plain[i])) << "in place, x " << src[i];
            }
        }
    }
}

// Units of four bytes at a byte stride into units of four int16 at a byte stride: the vector
// form takes four units at a time, so the unit counts straddle multiples of four; the gaps of
// both sides must stay untouched.
TEST(ElementwiseKernelTest, StridedOffsetsMatchTheirPlainFormAtVectorEdges) {
    struct Layout {
        std::size_t srcStride, dstStride;
    };
    // The first layout is packed on both sides, and the others put gaps in the source, the output
    // or both. An output stride of 9 bytes counts as 4 whole int16, so those units are adjacent.
    for (const Layout layout : {Layout{4, 8}, Layout{7, 12}, Layout{16, 10}, Layout{5, 9}}) {
        for (int units : kLengths) {
            // Four spare bytes keep the buffer from being empty when there are no units.
            std::vector<uint8_t> src(units * layout.srcStride + 4);
            std::mt19937 rng(units * 97 + layout.srcStride);
            for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
            if (units > 0) {
                src[0] = 0;
                src[1] = 255;
            }
            const std::size_t step = layout.dstStride / 2;
            // Four extra elements follow the last unit and must keep 999, which catches a vector
            // write that runs over the end.
            std::vector<int16_t> vector(units * step + 4, 999), plain(vector);
            TarnUint8SubZeroToInt16Strided(vector.data(), src.data(), 128, units, layout.dstStride,
                                           layout.srcStride);
            TarnScalar::TarnUint8SubZeroToInt16Strided(plain.data(), src.data(), 128, units,
                                                       layout.dstStride, layout.srcStride);
            EXPECT_EQ(vector, plain)
                << units << " units, strides " << layout.srcStride << " " << layout.dstStride;
            for (std::size_t i = 0; i < vector.size(); ++i) {
                // Finds the unit and the place in it for an output element. With strides 7 and 12
                // the step is 6, so element 13 is place 1 of unit 2 and comes from source byte 2 *
                // 7 + 1 = 15.
                const std::size_t u = i / step, k = i % step;
                const int expected =
                    u < std::size_t(units) && k < 4 ? src[u * layout.srcStride + k] - 128 : 999;
                EXPECT_EQ(vector[i], expected) << units << " units, element " << i;
            }
        }
    }
    // Written over its own source (the bytes of the int16 buffer): the plain order.
    std::vector<int16_t> vector(40), plain;
    // Fills both bytes of the elements with varied values; the products pass the int16 range from
    // i = 15 on and wrap.
    for (std::size_t i = 0; i < vector.size(); ++i) vector[i] = static_cast<int16_t>(i * 2311);
    plain = vector;
    // Output advances 8 bytes per unit and input 4, so writing unit 0 already replaces the source
    // bytes of unit 1. Reading four units ahead would see the old bytes, and the result would
    // differ from the plain loop.
    TarnUint8SubZeroToInt16Strided(vector.data(), reinterpret_cast<const uint8_t*>(vector.data()),
                                   3, 9, 8, 4);
    TarnScalar::TarnUint8SubZeroToInt16Strided(
        plain.data(), reinterpret_cast<const uint8_t*>(plain.data()), 3, 9, 8, 4);
    EXPECT_EQ(vector, plain);
}

TEST(ElementwiseKernelTest, PowerFollowsItsRangeReduction) {
    // q[0] to q[5] are the coefficients of a polynomial in m - 1, lowest power first, and q[6] is
    // the factor applied for each reduction step.
    const float q[7] = {1.0f, 0.5f, -0.125f, 0.0625f, 0.0f, 0.01f, 1.5f};
    for (int beta : {0, 1, 3}) {
        // Up to 6, inputs need between zero and four steps: 6 goes to 4, 2.67, 1.78 and then 1.19.
        const std::vector<float> src = RandomFloats(16, 0.5f, 6.0f, beta);
        std::vector<float> dst(16);
        TarnPowC8(dst.data(), src.data(), q, beta, 2);
        for (int i = 0; i < 16; ++i) {
            // The power uses the original input, and just m is reduced. For 2.0 the loop takes two
            // steps, to 1.33 and 0.89, so r ends as (1 / 2)^beta * q[6]^2.
            double r = std::pow(1.0 / src[i], beta), m = src[i];
            while (m >= 1.25) {
                m *= 0.6666667;
                r *= q[6];
            }
            const double h = m - 1;
            const double expected =
                r * (q[0] + h * (q[1] + h * (q[2] + h * (q[3] + h * (q[4] + h * q[5])))));
            // Relative to the result, as the reference works in double while the kernel rounds to
            // float at its steps.
            EXPECT_NEAR(dst[i], expected, 1e-5 * std::fabs(expected)) << beta << " " << src[i];
        }
    }
}

TEST(ElementwiseKernelTest, PowerEndsOnAnInfiniteInput) {
    const float q[7] = {1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f};
    const float inf = std::numeric_limits<float>::infinity();
    // One vector mixes inputs that need no step, one step or several with an infinity, so the
    // endless case shares the loop with lanes that have ordinary results.
    const float src[8] = {1.0f, 1.2f, 1.3f, 2.0f, 4.0f, inf, 0.5f, 1.0f};
    float dst[8];
    TarnPowC8(dst, src, q, 1, 1);
    EXPECT_EQ(dst[0], 1.0f);  // (1/1)^1 * q0
    // 1.3: one step to 0.86666..., r = (1 / 1.3) * 2.
    const float m = 1.3f * 0.6666667f;
    // Spelled in float and in this order on purpose: the comparison is exact, and another grouping
    // could round differently.
    EXPECT_EQ(dst[2], ((1.0f / 1.3f) * 2.0f) * (1.0f + (m - 1.0f) * 0.5f));
    // Two thirds of infinity is still infinity, so waiting for m to fall below 1.25 would not end
    // by itself. The value matters less than that the call comes back.
    EXPECT_TRUE(std::isnan(dst[5]) || std::isinf(dst[5]));  // and the call returned
}

}  // namespace
