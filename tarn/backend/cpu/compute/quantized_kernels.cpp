#include "tarn/backend/cpu/compute/quantized_kernels.h"

#include "tarn/backend/cpu/compute/quantized_arith.h"

void TarnQuantizedLogisticUint8(const uint8_t* input, const std::vector<int>& inputDims,
                                int32_t zeroPoint, int32_t rangeRadius, int32_t multiplier,
                                int32_t leftShift, uint8_t* output, const std::vector<int>&) {
    int64_t count = 1;
    for (int d : inputDims) count *= d;
    if (count <= 0) return;
    const unsigned shift = static_cast<unsigned>(leftShift) % 32u;
    for (int64_t i = 0; i < count; ++i) {
        const int32_t d = static_cast<int32_t>(input[i]) - zeroPoint;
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
            const int32_t h =
                Tarn::fixedPointOneOverOnePlusX(Tarn::fixedPointExpNegative(m < 0 ? m : -m));
            r = m > 0 ? h : 2147483647 - h;
        }
        const int32_t o = Tarn::roundingDivideByPOT(r, 23);
        output[i] = static_cast<uint8_t>(o == 256 ? 255 : o);
    }
}
