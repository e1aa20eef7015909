// What every convolution shares: its settings read once, the padding it applies, and the
// decoding of weights stored in a model (plain floats, codebook-compressed int8, float16 or raw
// int8) into what a kernel needs. Stored payloads are outside input: every count and position is
// checked against the bytes present.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "tarn/core/tensor.h"

namespace Tarn {

struct Convolution2D;
struct Convolution2DCommon;
struct VORNQuan;

// The common settings of a convolution, with the defaults of an absent table.
struct ConvSettings {
    int kernelX = 1, kernelY = 1;
    int strideX = 1, strideY = 1;
    int dilateX = 1, dilateY = 1;
    int padX = 0, padY = 0;
    int padMode = 0;
    int group = 1;
    int outputCount = 0;
    int inputCount = 0;
    bool relu = false, relu6 = false;
    bool hasOutputShape = false;
    std::vector<int> pads;  // explicit (top, left, bottom, right) when given

    static ConvSettings read(const Convolution2DCommon* common);
};

class ConvolutionCommon {
  public:
    // Decoded weights of a quantised record: int8 codes with their scales, or floats.
    struct Int8Common {
        std::vector<int8_t> quantWeight;
        std::vector<float> scales;
        std::vector<float> floatWeight;
        const VORNQuan* source = nullptr;  // the record in the model buffer
    };

    // Null (after a line) when the payload is malformed or memory runs out.
    static std::shared_ptr<Int8Common> load(const VORNQuan* record, bool forceFloat = false,
                                            bool forceInt8 = false);
    // The float weights: decoded from the record into *holder when it has one that decodes to
    // floats, else the plain list. Null and 0 when there is neither.
    static void getConvParameters(std::shared_ptr<Int8Common>* holder, const Convolution2D* conv,
                                  const float** weights, int* count);
    // False (after its message) when weights, biases or scales are missing or shorter than the
    // output count needs.
    static bool getConvInt8Parameters(const Convolution2D* conv,
                                      std::shared_ptr<Int8Common>& holder, const int8_t*& weights,
                                      float* scale, int32_t* bias, float inputScale,
                                      float outputScale, int inputZeroPoint, int outputZeroPoint);

    // Positions padded before the first input column and row: (padX, padY).
    static std::pair<int, int> convolutionPad(const Tensor* input, const Tensor* output,
                                              const ConvSettings& settings);
    static std::pair<int, int> convolutionPad(const Tensor* input, const Tensor* output,
                                              const Convolution2DCommon* common);
    // (padX, padY, padRight, padBottom).
    static std::tuple<int, int, int, int> convolutionPadFull(const Tensor* input,
                                                             const Tensor* output,
                                                             const Convolution2DCommon* common);
    // The input is the transposed convolution's (smaller) image.
    static std::pair<int, int> convolutionTransposePad(const Tensor* input, const Tensor* output,
                                                       const ConvSettings& settings);
    static std::pair<int, int> convolutionTransposePad(const Tensor* input, const Tensor* output,
                                                       const Convolution2DCommon* common);
    // Both as worked out, before they are narrowed to int: the geometry lowerings check them
    // against the int32 range of their regions.
    static std::pair<int64_t, int64_t> convolutionPadWide(const Tensor* input, const Tensor* output,
                                                          const ConvSettings& settings);
    static std::pair<int64_t, int64_t> convolutionTransposePadWide(const Tensor* input,
                                                                   const Tensor* output,
                                                                   const ConvSettings& settings);

    // n values of `bits` (0 to 8) bits, most significant first, one per destination byte.
    static void unpackBits(const uint8_t* source, uint8_t* destination, int64_t n, int bits);
};

}  // namespace Tarn
