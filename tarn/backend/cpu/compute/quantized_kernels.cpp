/*
 * Runs the logistic function and average pooling directly on uint8 codes. The logistic scales each
 * centred code to fixed point, takes the exponential of its negated magnitude and the reciprocal
 * from the arithmetic helpers, and mirrors the result for negative inputs. Pooling clips each
 * window to the input once per output pixel and reuses that clip for each 4-channel plane. Both
 * write straight into the caller's buffer and trust its size.
 */
#include "tarn/backend/cpu/compute/quantized_kernels.h"

#include <algorithm>

#include "tarn/backend/cpu/compute/quantized_arith.h"

void TarnQuantizedLogisticUint8(const uint8_t* input, const std::vector<int>& inputDims,
                                int32_t zeroPoint, int32_t rangeRadius, int32_t multiplier,
                                int32_t leftShift, uint8_t* output, const std::vector<int>&) {
    int64_t count = 1;
    // An empty dimension vector leaves the product at 1, so one element is processed.
    for (int d : inputDims) count *= d;
    if (count <= 0) return;
    const unsigned shift = static_cast<unsigned>(leftShift) % 32u;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t d = static_cast<int32_t>(input[i]) - zeroPoint;
        // Differences beyond the radius saturate here, before the shift below could push their
        // bits out of 32.
        if (d < -rangeRadius) {
            output[i] = 0;
            continue;
        }
        if (d > rangeRadius) {
            output[i] = 255;
            continue;
        }
        const int32_t m = Tarn::saturatingRoundingDoublingHighMul(
            static_cast<int32_t>(static_cast<uint32_t>(d) << shift), multiplier);
        int32_t r = 1073741824;  // one half
        if (m != 0) {
            // The argument is -|m|, formed without ever negating the lowest int32. h is therefore
            // the logistic of |m|, and negative inputs take 1 - h.
            const int32_t h =
                Tarn::fixedPointOneOverOnePlusX(Tarn::fixedPointExpNegative(m < 0 ? m : -m));
            r = m > 0 ? h : 2147483647 - h;
        }
        // 23 bits take Q0.31 to units of 1/256: one half gives 128. Results close to 1 round to
        // 256, which does not fit a byte.
        const int32_t o = Tarn::roundingDivideByPOT(r, 23);
        output[i] = static_cast<uint8_t>(o == 256 ? 255 : o);
    }
}

void TarnQuantizedAvgPoolUint8(const uint8_t* input, const std::vector<int>& inputDims,
                               int32_t strideX, int32_t strideY, int32_t padX, int32_t padY,
                               int32_t kernelX, int32_t kernelY, int32_t lo, int32_t hi,
                               uint8_t* output, const std::vector<int>& outputDims) {
    const int batch = inputDims.at(0);
    const int channels = inputDims.at(3);
    const int inH = inputDims.at(1);
    const int inW = inputDims.at(2);
    const int outH = outputDims.at(1);
    const int outW = outputDims.at(2);
    // Channels are padded to whole blocks, 6 channels giving 2 planes, and the padding lanes are
    // averaged too.
    const int quads = (channels + 3) / 4;
    const uint16_t low = static_cast<uint16_t>(lo);
    const uint16_t high = static_cast<uint16_t>(hi);
    for (int b = 0; b < batch; ++b) {
        for (int oy = 0; oy < outH; ++oy) {
            const int yStart = oy * strideY - padY;
            // Window rows fy0 to fy1 - 1 fall inside the input. With kernel 3, pad 1, stride 2 and
            // height 5, the first window starts at -1 and keeps rows 1 and 2; the last starts at 3
            // and keeps 0 and 1.
            const int fy0 = std::max(0, -yStart);
            const int fy1 = std::min(kernelY, inH - yStart);
            for (int ox = 0; ox < outW; ++ox) {
                const int xStart = ox * strideX - padX;
                const int fx0 = std::max(0, -xStart);
                const int fx1 = std::min(kernelX, inW - xStart);
                // Tested separately because two negative extents would multiply to a positive
                // count.
                const bool empty = fy1 <= fy0 || fx1 <= fx0;
                const int32_t count = empty ? 0 : (fy1 - fy0) * (fx1 - fx0);
                for (int q = 0; q < quads; ++q) {
                    const uint8_t* plane =
                        input + (static_cast<int64_t>(b) * quads + q) * inH * inW * 4;
                    uint32_t sum[4] = {0, 0, 0, 0};
                    for (int fy = fy0; fy < fy1 && !empty; ++fy) {
                        // Points at the window's column 0, which may lie left of the row; starting
                        // at fx0 brings the reads back inside.
                        const uint8_t* row =
                            plane + (static_cast<int64_t>(yStart + fy) * inW + xStart) * 4;
                        for (int fx = fx0; fx < fx1; ++fx) {
                            for (int k = 0; k < 4; ++k) sum[k] += row[fx * 4 + k];
                        }
                    }
                    uint8_t* out =
                        output +
                        (((static_cast<int64_t>(b) * quads + q) * outH + oy) * outW + ox) * 4;
                    for (int k = 0; k < 4; ++k) {
                        // Halves round up: a sum of 7 over 2 positions gives (7 + 1) / 2 = 4.
                        uint16_t v =
                            count > 0 ? static_cast<uint16_t>((sum[k] + count / 2) / count) : 0;
                        // The upper bound is applied last, so it wins if the two bounds cross.
                        v = std::max(v, low);
                        v = std::min(v, high);
                        out[k] = static_cast<uint8_t>(v);
                    }
                }
            }
        }
    }
}
