/*
 * Applies the fixed transforms of a Winograd convolution with two outputs and a three-tap kernel
 * per dimension, using the points 0, 1, -1 and infinity. Source and weights are transformed first,
 * the caller multiplies them position by position, and a dest transform turns the products into
 * outputs. Weight and dest transforms must be paired: the byte weights leave out the factors of
 * one half, which FractionsInA restores, while the float weights already contain them and need
 * FractionsInG. Each lane is worked out separately through local arrays, and no state is kept
 * between calls.
 */
#include "tarn/backend/cpu/compute/winograd_int8_helpers.h"

namespace Tarn {
namespace WinogradHelper {
namespace {

// Two's complement byte of an int sum: the transforms wrap like byte additions.
inline int8_t Byte(int value) { return static_cast<int8_t>(static_cast<uint8_t>(value)); }

// The one-dimensional pieces, on any arithmetic type.
template <typename V>
inline void SourceLine(V s0, V s1, V s2, V s3, V* d) {
    // A source of 1, 2, 3, 4 becomes -2, 5, 1, 2.
    d[0] = s0 - s2;
    d[1] = s1 + s2;
    d[2] = s2 - s1;
    d[3] = s3 - s1;
}

template <typename V>
inline void WeightLine(V g0, V g1, V g2, V* w) {
    // The middle two values are twice those of HalfWeightLine, which keeps integer weights whole.
    // Weights 1, 1, 1 become 1, 3, 1, 1.
    w[0] = g0;
    w[1] = g0 + g1 + g2;
    w[2] = g0 - g1 + g2;
    w[3] = g2;
}

// Float weights can hold the halves directly, so the matching dest transform needs only additions
// and subtractions.
inline void HalfWeightLine(float g0, float g1, float g2, float* w) {
    w[0] = g0;
    w[1] = 0.5f * (g0 + g1 + g2);
    w[2] = 0.5f * (g0 - g1 + g2);
    w[3] = g2;
}

template <WinogradFractionEnum kFraction>
inline void DestLine(float s0, float s1, float s2, float s3, float* o) {
    // Multiplying the source -2, 5, 1, 2 by the weights 1, 3, 1, 1 gives -2, 15, 1, 2. Then o[0] =
    // -2 + 0.5 * 16 = 6 and o[1] = 2 + 0.5 * 14 = 9, the direct sums 1 + 2 + 3 and 2 + 3 + 4.
    if (kFraction == FractionsInA) {
        o[0] = s0 + 0.5f * (s1 + s2);
        o[1] = s3 + 0.5f * (s1 - s2);
    } else {
        o[0] = s0 + s1 + s2;
        o[1] = s1 - s2 + s3;
    }
}

// Lane groups lie side by side with equal steps, so `count` groups of `lanes` are count * lanes
// independent lanes.
template <typename Body>
inline void ForLanes(std::size_t lanes, Body body) {
    for (std::size_t lane = 0; lane < lanes; ++lane) body(lane);
}

}  // namespace

// Steps count elements between consecutive positions, and a group has 8 lanes. dstStep must be at
// least count * 8, or one position overwrites the tail of the previous one.
void L2K3::sourceTransform1D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                             std::size_t dstStep, std::size_t count) {
    ForLanes(count * 8, [&](std::size_t l) {
        int d[4];
        SourceLine<int>(src[l], src[srcStep + l], src[2 * srcStep + l], src[3 * srcStep + l], d);
        for (int j = 0; j < 4; ++j) dst[j * dstStep + l] = Byte(d[j]);
    });
}

// Each result adds or subtracts four inputs and keeps only the low byte, so 200 would be stored as
// -56. Inputs within -32..31 cannot wrap, since the extreme sum is 4 * -32 = -128.
void L2K3::sourceTransform2D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                             std::size_t dstStep, std::size_t count) {
    ForLanes(count * 8, [&](std::size_t l) {
        int rows[4][4];
        for (int y = 0; y < 4; ++y) {
            const int8_t* s = src + 4 * y * srcStep + l;
            SourceLine<int>(s[0], s[srcStep], s[2 * srcStep], s[3 * srcStep], rows[y]);
        }
        // The second pass combines the four row results of column v, so u is the vertical index
        // and v the horizontal one in the output order 4 * u + v.
        for (int v = 0; v < 4; ++v) {
            int d[4];
            SourceLine<int>(rows[0][v], rows[1][v], rows[2][v], rows[3][v], d);
            for (int u = 0; u < 4; ++u) dst[(4 * u + v) * dstStep + l] = Byte(d[u]);
        }
    });
}

// Follows the same two passes and position order as the byte version, but with 4 lanes to a group
// and no wrapping.
void L2K3::sourceTransform2D(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep,
                             std::size_t count) {
    ForLanes(count * 4, [&](std::size_t l) {
        float rows[4][4];
        for (int y = 0; y < 4; ++y) {
            const float* s = src + 4 * y * srcStep + l;
            SourceLine<float>(s[0], s[srcStep], s[2 * srcStep], s[3 * srcStep], rows[y]);
        }
        for (int v = 0; v < 4; ++v) {
            float d[4];
            SourceLine<float>(rows[0][v], rows[1][v], rows[2][v], rows[3][v], d);
            for (int u = 0; u < 4; ++u) dst[(4 * u + v) * dstStep + l] = d[u];
        }
    });
}

// Three taps expand to four positions, with 16 lanes to a group. Inputs within -42..42 cannot
// wrap, as three of them reach at most 126.
void L2K3::weightTransform1D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                             std::size_t dstStep, std::size_t count) {
    ForLanes(count * 16, [&](std::size_t l) {
        int w[4];
        WeightLine<int>(src[l], src[srcStep + l], src[2 * srcStep + l], w);
        for (int j = 0; j < 4; ++j) dst[j * dstStep + l] = Byte(w[j]);
    });
}

// The source holds nine positions, 3 * y + x, and the result sixteen. One result sums all nine
// weights, so only magnitudes up to 14 are sure to fit a byte: 9 * 14 = 126.
void L2K3::weightTransform2D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                             std::size_t dstStep, std::size_t count) {
    ForLanes(count * 16, [&](std::size_t l) {
        int rows[3][4];
        for (int y = 0; y < 3; ++y) {
            const int8_t* g = src + 3 * y * srcStep + l;
            WeightLine<int>(g[0], g[srcStep], g[2 * srcStep], rows[y]);
        }
        for (int v = 0; v < 4; ++v) {
            int w[4];
            WeightLine<int>(rows[0][v], rows[1][v], rows[2][v], w);
            for (int u = 0; u < 4; ++u) dst[(4 * u + v) * dstStep + l] = Byte(w[u]);
        }
    });
}

// Both passes halve the middle values, so position (1, 1) holds a quarter of the sum of the nine
// weights.
void L2K3::weightTransform2D(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep,
                             std::size_t count) {
    ForLanes(count * 4, [&](std::size_t l) {
        float rows[3][4];
        for (int y = 0; y < 3; ++y) {
            const float* g = src + 3 * y * srcStep + l;
            HalfWeightLine(g[0], g[srcStep], g[2 * srcStep], rows[y]);
        }
        for (int v = 0; v < 4; ++v) {
            float w[4];
            HalfWeightLine(rows[0][v], rows[1][v], rows[2][v], w);
            for (int u = 0; u < 4; ++u) dst[(4 * u + v) * dstStep + l] = w[u];
        }
    });
}

// Reduces sixteen positions to four: each row of four becomes two values, then each of the two
// columns does the same. With FractionsInA the halves apply in both passes, giving the quarter
// that the byte weights omit.
template <WinogradFractionEnum kFraction>
void L2K3::destTransform2D(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep,
                           std::size_t count) {
    ForLanes(count * 4, [&](std::size_t l) {
        float rows[4][2];
        for (int r = 0; r < 4; ++r) {
            const float* s = src + 4 * r * srcStep + l;
            DestLine<kFraction>(s[0], s[srcStep], s[2 * srcStep], s[3 * srcStep], rows[r]);
        }
        for (int v = 0; v < 2; ++v) {
            float o[2];
            DestLine<kFraction>(rows[0][v], rows[1][v], rows[2][v], rows[3][v], o);
            for (int u = 0; u < 2; ++u) dst[(2 * u + v) * dstStep + l] = o[u];
        }
    });
}

template <WinogradFractionEnum kFraction>
void L2K3::destTransform1D(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep,
                           std::size_t count) {
    ForLanes(count * 4, [&](std::size_t l) {
        float o[2];
        DestLine<kFraction>(src[l], src[srcStep + l], src[2 * srcStep + l], src[3 * srcStep + l],
                            o);
        // Both outputs are computed before either is stored, so the lane's inputs have all been
        // read by then.
        dst[l] = o[0];
        dst[dstStep + l] = o[1];
    });
}

// The template bodies are visible only here, so other sources can link only to the variants
// instantiated below. A new fraction mode needs its own lines.
template void L2K3::destTransform2D<FractionsInG>(const float*, float*, std::size_t, std::size_t,
                                                  std::size_t);
template void L2K3::destTransform2D<FractionsInA>(const float*, float*, std::size_t, std::size_t,
                                                  std::size_t);
template void L2K3::destTransform1D<FractionsInG>(const float*, float*, std::size_t, std::size_t,
                                                  std::size_t);
template void L2K3::destTransform1D<FractionsInA>(const float*, float*, std::size_t, std::size_t,
                                                  std::size_t);

}  // namespace WinogradHelper
}  // namespace Tarn
