/*
 * Decodes stored convolution weights into int8 codes or floats and works out convolution paddings.
 * ConvolutionCommon::load selects a decoder by the record's encoding; the codebook decoders pull
 * their fields in payload order from one bounds-checked reader, and dequantise then turns codes
 * into floats unless int8 is to be kept. getConvParameters and getConvInt8Parameters build on load
 * and hand out pointers into its result, so the holder must stay alive as long as the weights are
 * used. The padding functions work on a ConvSettings snapshot, compute in 64 bits and narrow to
 * int at the end.
 */
#include "tarn/backend/cpu/compute/convolution_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tarn/backend/cpu/cpu_const.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// The largest weight count a payload may declare: a quarter of a gigabyte of floats.
constexpr int64_t kMaxWeightCount = int64_t{1} << 26;

// A missing dimension counts as 1, so tensors of lower rank still have a width and a height.
int extentOr1(const Tensor* tensor, int i) {
    return i < tensor->dimensions() ? tensor->length(i) : 1;
}

int widthOf(const Tensor* tensor) {
    // The TENSORFLOW layout keeps height and width at indices 1 and 2, the others at 2 and 3.
    return TensorUtils::getDimType(tensor) == Tensor::TENSORFLOW ? extentOr1(tensor, 2)
                                                                 : extentOr1(tensor, 3);
}

int heightOf(const Tensor* tensor) {
    return TensorUtils::getDimType(tensor) == Tensor::TENSORFLOW ? extentOr1(tensor, 1)
                                                                 : extentOr1(tensor, 2);
}

// The pads list is ordered y before x, while the result is x before y. A list of {1, 2} therefore
// returns {2, 1}; with fewer than two entries padX and padY apply.
std::pair<int, int> explicitPads(const ConvSettings& settings) {
    if (settings.pads.size() >= 2) return {settings.pads[1], settings.pads[0]};
    return {settings.padX, settings.padY};
}

// Reads a payload front to back; every read checks the bytes left and fails from then on.
class PayloadReader {
  public:
    // The data is borrowed, and pointers returned by bytes() point into it.
    PayloadReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool ok() const { return mOk; }
    // A failed read yields 0, which looks like a stored 0, so callers must look at ok() or let a
    // later bytes() call fail.
    uint32_t u8() { return static_cast<uint32_t>(read(1)[0]); }
    uint32_t u16() {
        const uint8_t* p = read(2);
        return p[0] | (uint32_t{p[1]} << 8);
    }
    uint32_t u32() {
        const uint8_t* p = read(4);
        return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
    // Null when fewer than n bytes are left.
    const uint8_t* bytes(uint64_t n) {
        // mPos never passes mSize, so the subtraction cannot wrap, whereas mPos + n could for a
        // huge n.
        if (!mOk || n > mSize - mPos) {
            mOk = false;
            return nullptr;
        }
        const uint8_t* p = mData + mPos;
        mPos += static_cast<size_t>(n);
        return p;
    }

  private:
    const uint8_t* read(size_t n) {
        // Four zeros cover the widest fixed read, u32, so the callers can index the result without
        // a null check.
        static const uint8_t kZeros[4] = {0, 0, 0, 0};
        const uint8_t* p = bytes(n);
        return p != nullptr ? p : kZeros;
    }
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    bool mOk = true;
};

// The smallest b >= 1 with 2^b >= tableSize.
int codeBits(int tableSize) {
    // At least one bit is used even for a single entry. Sizes 1 and 2 give 1, size 5 gives 3 and
    // size 256 gives 8.
    int bits = 1;
    while ((1 << bits) < tableSize) ++bits;
    return bits;
}

// The shape of a codebook payload: extents as uint16, their product, bounded.
bool readShape(PayloadReader& reader, int dims, int64_t* count, int* firstExtent) {
    int64_t n = 1;
    *firstExtent = 0;
    for (int i = 0; i < dims; ++i) {
        const int extent = static_cast<int>(reader.u16());
        if (i == 0) *firstExtent = extent;
        n *= extent;
        // Checked after every factor: n is at most 2^26 before a multiplication by at most 65535,
        // so the product stays far inside 64 bits.
        if (n > kMaxWeightCount) return false;
    }
    *count = n;
    // Extents missing from a short payload were read as 0, which only this check tells apart from
    // stored zeros.
    return reader.ok();
}

// Bit stream of n values of `bits` bits, unpacked; false when the payload is shorter.
bool readStream(PayloadReader& reader, int64_t n, int bits, std::vector<uint8_t>* values) {
    // The length is rounded up to whole bytes: 10 values of 3 bits are 30 bits and take 4 bytes.
    // Taking the bytes before sizing the output keeps a short payload from causing a large
    // allocation when bits is above 0.
    const uint8_t* stream = reader.bytes((static_cast<uint64_t>(n) * bits + 7) / 8);
    if (stream == nullptr) return false;
    values->assign(static_cast<size_t>(n), 0);
    ConvolutionCommon::unpackBits(stream, values->data(), n, bits);
    return true;
}

// Reads the number of dimensions, the extents, the table size, the table and one code per weight,
// in that order. Each weight is the table entry its code selects.
bool decodeDense(PayloadReader& reader, std::vector<int8_t>* weights) {
    const int dims = static_cast<int>(reader.u8());
    if (dims > 4) {
        TARN_PRINT("Read shape error!\n");
        return false;
    }
    int64_t n = 0;
    int first = 0;
    if (dims == 0 || !readShape(reader, dims, &n, &first) || n == 0) return false;
    int tableSize = static_cast<int>(reader.u8());
    // One byte cannot hold 256, so 0 stands for a full table.
    if (tableSize == 0) tableSize = 256;
    const uint8_t* table = reader.bytes(tableSize);
    if (table == nullptr) return false;
    std::vector<int8_t> sorted(table, table + tableSize);
    // Codes index the table in ascending signed order, not in stored order. With stored values 5,
    // -3, 0, code 0 means -3 and code 2 means 5.
    std::sort(sorted.begin(), sorted.end());
    const int bits = codeBits(tableSize);
    std::vector<uint8_t> codes;
    if (!readStream(reader, n, bits, &codes)) return false;
    weights->assign(static_cast<size_t>(n), 0);
    for (int64_t i = 0; i < n; ++i) {
        // The bit width can express more codes than there are entries: 5 entries need 3 bits, so
        // codes 5 to 7 can occur and are refused.
        if (codes[i] >= tableSize) {
            TARN_PRINT("iNeedBits is %u\nRead quan weights error with idx:%d\n",
                       static_cast<unsigned>(bits), static_cast<int>(codes[i]));
            weights->clear();
            return false;
        }
        (*weights)[i] = sorted[codes[i]];
    }
    return true;
}

// Reads a shape, the number of stored weights, their position steps, a value table and their
// codes. Weights that are not stored get a background value, so the array is filled first and the
// stored entries are written over it.
bool decodeSparse(PayloadReader& reader, const flatbuffers::Vector<float>* scales,
                  std::vector<int8_t>* weights) {
    const int dims = static_cast<int>(reader.u8());
    if (dims > 4) {
        TARN_PRINT("Read shape error!\n");
        return false;
    }
    int64_t n = 1;
    int first = 0;
    // Without dimensions the payload describes a single weight.
    if (dims > 0 && !readShape(reader, dims, &n, &first)) return false;
    const int64_t stored = reader.u32();
    const int stepBits = static_cast<int>(reader.u8());
    // Steps are unpacked into bytes, hence at most 8 bits. Bounding stored by n also limits the
    // buffers allocated below.
    if (!reader.ok() || stepBits > 8 || stored > n) return false;
    std::vector<uint8_t> steps;
    if (!readStream(reader, stored, stepBits, &steps)) return false;
    int tableSize = static_cast<int>(reader.u8());
    if (tableSize == 0) tableSize = 256;
    const uint8_t* table = reader.bytes(tableSize);
    if (table == nullptr) return false;
    std::vector<uint8_t> codes;
    if (!readStream(reader, stored, codeBits(tableSize), &codes)) return false;
    if (n == 0) return false;
    weights->assign(static_cast<size_t>(n), 0);
    const size_t scaleCount = scales == nullptr ? 0 : scales->size();
    // This applies only when there is one pair of minimum and step per channel; otherwise the
    // background stays at code 0.
    if (dims > 0 && first > 0 && scaleCount == 2 * static_cast<size_t>(first)) {
        // Positions not stored hold their channel's zero code.
        const int64_t run = n / first;
        for (int c = 0; c < first; ++c) {
            const float minimum = scales->Get(2 * c), step = scales->Get(2 * c + 1);
            int zero = -128;
            if (step > 1e-6f) {
                // Solves (code + 128) * step + minimum = 0 for the code. A minimum of -1 with step
                // 0.01 gives 100 - 128 = -28, which dequantises back to 0.
                const float code = std::round(-minimum / step);
                // The range check comes before the cast, because converting a float that does not
                // fit an int is undefined.
                zero = std::isfinite(code) && std::fabs(code) < 1e9f ? static_cast<int>(code) - 128
                                                                     : -128;
            }
            std::fill(weights->begin() + c * run, weights->begin() + (c + 1) * run,
                      static_cast<int8_t>(zero & 0xff));
        }
    }
    std::vector<int8_t> distinct(table, table + tableSize);
    std::sort(distinct.begin(), distinct.end());
    // Unlike in the dense form, codes count distinct values only, while their bit width still
    // follows the stored table size. A table of 3, 3, 7, 9 uses 2 bits; code 2 means 9, and code 3
    // is refused.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    int64_t position = 0;
    for (int64_t k = 0; k < stored; ++k) {
        // Steps are relative to the previous stored position, starting from 0, so steps 2 and 3
        // address positions 2 and 5. A step holds at most 255, so a longer gap needs an entry in
        // between.
        position += steps[k];
        if (position >= n) return false;
        if (codes[k] >= distinct.size()) {
            TARN_PRINT("Read quan weights error with idx:%d\n", static_cast<int>(codes[k]));
            weights->clear();
            return false;
        }
        (*weights)[position] = distinct[codes[k]];
    }
    return true;
}

// Truncation toward zero that saturates instead of overflowing, NaN to 0.
int32_t truncToInt32(float value) {
    if (std::isnan(value)) return 0;
    // As a float this constant rounds to 2^31, the first value that no longer fits, so the
    // comparison must include equality.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Derives the channel count C and a common factor F from the record, then converts the codes
// channel by channel. The scales are either one factor per channel or pairs of minimum and step.
bool dequantise(const VORNQuan* record, ConvolutionCommon::Int8Common* result) {
    const std::vector<float>& scales = result->scales;
    const int64_t L = static_cast<int64_t>(scales.size());
    const bool asymmetric = record->pairedScales() != 0;
    const bool extraPresent =
        reinterpret_cast<const flatbuffers::Table*>(record)->CheckField(VORNQuan::VT_SCALEHINT);
    const float Q = record->scaleHint();
    const int codeMin = record->intB();
    int64_t C = asymmetric ? L / 2 : L;
    float F = Q;
    // For encoding 4 with intB at 0, pairs are the default: 8 scales mean 4 channels with F = 1. A
    // stored scaleHint that is not near zero becomes F, and without pairedScales it also switches
    // to one scale per channel.
    if (record->encoding() == 4 && codeMin == 0) {
        C = L / 2;
        F = 1.0f;
        if (extraPresent) {
            if (asymmetric) {
                F = std::fabs(Q) < 1e-6f ? 1.0f : Q;
            } else if (std::fabs(Q) >= 1e-6f) {
                C = L;
                F = Q;
            }
        }
    }
    // Stops an empty scale list before the division by C.
    if (C <= 0) return false;
    const std::vector<int8_t>& codes = result->quantWeight;
    const int64_t N = static_cast<int64_t>(codes.size());
    const int64_t P = N / C;
    result->floatWeight.assign(static_cast<size_t>(N), 0.0f);
    // From here on the layout is told by the counts alone: two scales per channel mean pairs.
    const bool pairs = L == 2 * C;
    const int zeroPoint = codeMin != 0 ? codeMin : -128;
    for (int64_t o = 0; o < C; ++o) {
        for (int64_t i = o * P; i < (o + 1) * P; ++i) {
            const float w = codes[i];
            float value;
            if (pairs) {
                const float minimum = scales[2 * o], step = scales[2 * o + 1];
                // The code is first moved by the zero point. Code -103 with zero point -128, step
                // 0.5, minimum -10 and F = 1 gives 25 * 0.5 - 10 = 2.5.
                value = std::fmaf(w - static_cast<float>(zeroPoint), step, minimum) * F;
            } else {
                value = w * (F * scales[o]);
            }
            result->floatWeight[i] = value;
        }
    }
    return true;
}

}  // namespace

// Copies the fields so that the padding code does not depend on the schema object; a null common
// yields the default settings.
ConvSettings ConvSettings::read(const Convolution2DCommon* common) {
    ConvSettings settings;
    if (common == nullptr) return settings;
    settings.kernelX = common->kernelX();
    settings.kernelY = common->kernelY();
    settings.strideX = common->strideX();
    settings.strideY = common->strideY();
    settings.dilateX = common->dilateX();
    settings.dilateY = common->dilateY();
    settings.padX = common->padX();
    settings.padY = common->padY();
    settings.padMode = common->padMode();
    settings.group = common->group();
    settings.outputCount = common->outputCount();
    settings.inputCount = common->inputCount();
    settings.relu = common->relu();
    settings.relu6 = common->relu6();
    settings.hasOutputShape = common->hasOutputShape();
    if (common->pads() != nullptr) {
        settings.pads.assign(common->pads()->begin(), common->pads()->end());
    }
    return settings;
}

void ConvolutionCommon::unpackBits(const uint8_t* source, uint8_t* destination, int64_t n,
                                   int bits) {
    // With no bits every value is 0 and the source is not read, so it may be empty.
    if (bits <= 0) {
        std::fill(destination, destination + n, 0);
        return;
    }
    // Values are packed from the highest bit down. A width may be at most 8, since a value is
    // stored in one byte and gathered from at most two.
    const uint32_t mask = (1u << bits) - 1;
    int position = 0;
    for (int64_t i = 0; i < n; ++i) {
        // A negative shift means that the value runs into the next byte. With 3 bits at position
        // 6, shift is -1: two bits come from this byte and one from the top of the next.
        const int shift = 8 - bits - position;
        uint32_t value;
        if (shift >= 0) {
            value = (uint32_t{source[0]} >> shift) & mask;
        } else {
            // The next byte is read only in this case, so the last value does not read past the
            // stream.
            value = ((uint32_t{source[0]} << -shift) | (uint32_t{source[1]} >> (8 + shift))) & mask;
        }
        destination[i] = static_cast<uint8_t>(value);
        position += bits;
        if (position >= 8) {
            source += position / 8;
            position %= 8;
        }
    }
}

// Returns null when the payload cannot be decoded or its scales are absent. On success the filled
// vector tells the form: quantWeight for int8, floatWeight for floats.
std::shared_ptr<ConvolutionCommon::Int8Common> ConvolutionCommon::load(const VORNQuan* record,
                                                                       bool forceFloat,
                                                                       bool forceInt8) {
    auto result = std::make_shared<Int8Common>();
    const int kind = record == nullptr ? 0 : record->encoding();
    const auto* payload = record == nullptr ? nullptr : record->buffer();
    bool decoded = false;
    if (payload != nullptr && kind >= 1 && kind <= 4) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(payload->data());
        PayloadReader reader(data, payload->size());
        switch (kind) {
            case 1:
                decoded = decodeDense(reader, &result->quantWeight);
                break;
            case 2:
                decoded = decodeSparse(reader, record->channelScales(), &result->quantWeight);
                break;
            case 3: {
                // Half floats are stored low byte first, and an odd last byte is ignored. They
                // need no scales, so this case returns early with floats whatever the force flags
                // say.
                const size_t count = payload->size() / 2;
                result->floatWeight.resize(count);
                for (size_t i = 0; i < count; ++i) {
                    result->floatWeight[i] =
                        halfToFloat(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
                }
                return result;
            }
            case 4:
                result->quantWeight.assign(payload->data(), payload->data() + payload->size());
                decoded = !result->quantWeight.empty();
                break;
        }
    }
    if (!decoded || record->channelScales() == nullptr) {
        TARN_PRINT("Alloc memory error for extract vorn int8\n");
        return nullptr;
    }
    // Only the pointer is kept, so the record must outlive the result if source is used.
    result->source = record;
    result->scales.assign(record->channelScales()->begin(), record->channelScales()->end());
    // forceInt8 is tested first and therefore wins over forceFloat, which in turn overrides the
    // record's keepInt8.
    if (forceInt8) return result;
    if (record->keepInt8() && !forceFloat) return result;
    if (!dequantise(record, result.get())) {
        TARN_PRINT("Alloc memory error for extract vorn int8\n");
        return nullptr;
    }
    // The codes are dropped so that only one form of the weights remains filled.
    result->quantWeight.clear();
    result->scales.clear();
    return result;
}

// Prefers the quantised record and falls back to the plain float weights. When neither gives
// floats, weights is null and count is 0.
void ConvolutionCommon::getConvParameters(std::shared_ptr<Int8Common>* holder,
                                          const Convolution2D* conv, const float** weights,
                                          int* count) {
    *weights = nullptr;
    *count = 0;
    if (conv->quantizedWeights() != nullptr) {
        *holder = load(conv->quantizedWeights(), false, false);
        // An int8 result that load kept has no floats, so it also leads to the fallback while
        // staying in the holder.
        if (*holder != nullptr && !(*holder)->floatWeight.empty()) {
            *weights = (*holder)->floatWeight.data();
            *count = static_cast<int>((*holder)->floatWeight.size());
            return;
        }
    }
    if (conv->weight() != nullptr) {
        *weights = conv->weight()->data();
        *count = static_cast<int>(conv->weight()->size());
    }
}

// Delivers int8 weights with one scale and one bias per output channel. The caller's scale and
// bias arrays must have room for outputCount entries.
bool ConvolutionCommon::getConvInt8Parameters(const Convolution2D* conv,
                                              std::shared_ptr<Int8Common>& holder,
                                              const int8_t*& weights, float* scale, int32_t* bias,
                                              float inputScale, float outputScale,
                                              int inputZeroPoint, int outputZeroPoint) {
    const Convolution2DCommon* common = conv->common();
    const Int8ScaleParam* int8 = conv->int8Weights();
    const int C = common == nullptr ? 0 : common->outputCount();
    weights = nullptr;
    int64_t weightCount = 0;
    if (int8 != nullptr && int8->weight() != nullptr) {
        weights = int8->weight()->data();
        weightCount = int8->weight()->size();
    }
    const VORNQuan* quant = conv->quantizedWeights();
    if (quant != nullptr && quant->buffer() != nullptr) {
        holder = load(quant, false, true);
        // A quantised record replaces the int8 weights found above even when it fails to load;
        // there is no way back to them.
        weights = nullptr;
        weightCount = 0;
        if (holder != nullptr && !holder->quantWeight.empty()) {
            weights = holder->quantWeight.data();
            weightCount = static_cast<int64_t>(holder->quantWeight.size());
        }
    }
    const int inputCount = common == nullptr ? 0 : common->inputCount();
    // K is the number of weights per output channel. A 3 x 3 depthwise convolution has 9; one with
    // 16 inputs and 32 outputs has 144 and needs 4608 weights in all.
    const int64_t K = int64_t{C == inputCount && common->group() == inputCount ? 1 : inputCount} *
                      (common == nullptr ? 0 : common->kernelX() * int64_t{common->kernelY()});
    if (weights == nullptr || C <= 0 || (K > 0 && weightCount < C * K)) {
        TARN_PRINT("ConvolutionCommon::getConvInt8Parameters: No weight data!\n");
        return false;
    }
    // Stored bias and scale are taken as they are; the scales and zero points passed in play no
    // part then.
    if (int8 != nullptr && int8->bias() != nullptr && int8->scale() != nullptr) {
        if (int8->bias()->size() < static_cast<size_t>(C) ||
            int8->scale()->size() < static_cast<size_t>(C)) {
            TARN_PRINT("ConvolutionCommon::getConvInt8Parameters: No bias & scale data!\n");
            return false;
        }
        std::copy(int8->bias()->begin(), int8->bias()->begin() + C, bias);
        std::copy(int8->scale()->begin(), int8->scale()->begin() + C, scale);
        return true;
    }
    if (conv->bias() == nullptr || quant == nullptr || quant->channelScales() == nullptr ||
        conv->bias()->size() < static_cast<size_t>(C) ||
        quant->channelScales()->size() < static_cast<size_t>(C)) {
        TARN_PRINT("ConvolutionCommon::getConvInt8Parameters: No bias & scale data!\n");
        return false;
    }
    // A scale of 0 asks for the value kept in the record.
    if (inputScale == 0.0f) inputScale = quant->floatA();
    if (outputScale == 0.0f) outputScale = quant->floatB();
    for (int i = 0; i < C; ++i) {
        int32_t sum = 0;
        for (int64_t k = 0; k < K; ++k) sum += weights[i * K + k];
        const int32_t zeroSum = K > 0 ? inputZeroPoint * sum : 0;
        const float a = quant->channelScales()->Get(i);
        const float b = conv->bias()->Get(i);
        scale[i] = (inputScale / outputScale) * a;
        // Both zero points are folded into the bias, ahead of the output scaling. With input scale
        // 0.5, output scale 0.25, a = 0.125 and b = 1, scale is 0.25 and the first term 16; an
        // input zero point of 2 with weight sum 10 takes off 20, and an output zero point of 3
        // adds 12, giving 8.
        bias[i] = truncToInt32(b / (inputScale * a)) - zeroSum +
                  truncToInt32(static_cast<float>(outputZeroPoint) / scale[i]);
    }
    return true;
}

// Returns the padding at the left and top, as x then y.
std::pair<int64_t, int64_t> ConvolutionCommon::convolutionPadWide(const Tensor* input,
                                                                  const Tensor* output,
                                                                  const ConvSettings& s) {
    if (s.padMode == PadMode_Same) {
        // Dilation spreads the kernel: 3 taps with dilation 2 cover 5 pixels.
        const int64_t kernelW = (int64_t{s.kernelX} - 1) * s.dilateX + 1;
        const int64_t kernelH = (int64_t{s.kernelY} - 1) * s.dilateY + 1;
        // Half of the missing pixels go in front, rounded toward zero. An input of 224 with output
        // 112, stride 2 and kernel 3 lacks 222 + 3 - 224 = 1 pixel, so the left padding is 0 and
        // the odd pixel falls to the right.
        const int64_t padX =
            ((int64_t{widthOf(output)} - 1) * s.strideX + kernelW - widthOf(input)) / 2;
        const int64_t padY =
            ((int64_t{heightOf(output)} - 1) * s.strideY + kernelH - heightOf(input)) / 2;
        return {padX, padY};
    }
    return explicitPads(s);
}

std::pair<int, int> ConvolutionCommon::convolutionPad(const Tensor* input, const Tensor* output,
                                                      const ConvSettings& s) {
    const auto pads = convolutionPadWide(input, output, s);
    return {static_cast<int>(pads.first), static_cast<int>(pads.second)};
}

std::pair<int, int> ConvolutionCommon::convolutionPad(const Tensor* input, const Tensor* output,
                                                      const Convolution2DCommon* common) {
    return convolutionPad(input, output, ConvSettings::read(common));
}

// Returns left, top, right and bottom. The far sides are derived from how far the last kernel
// window reaches, not from the settings' pads.
std::tuple<int, int, int, int> ConvolutionCommon::convolutionPadFull(
    const Tensor* input, const Tensor* output, const Convolution2DCommon* common) {
    const ConvSettings s = ConvSettings::read(common);
    const auto pads = convolutionPad(input, output, s);
    // This is the index of the last input column the kernel touches. In the 224 to 112 case above
    // it is 111 * 2 + 2 - 0 = 224, one past the last column 223, so padRight is 1.
    const int64_t right = (int64_t{widthOf(output)} - 1) * s.strideX +
                          (int64_t{s.kernelX} - 1) * s.dilateX - pads.first;
    const int64_t bottom = (int64_t{heightOf(output)} - 1) * s.strideY +
                           (int64_t{s.kernelY} - 1) * s.dilateY - pads.second;
    const int padRight = right >= widthOf(input) ? static_cast<int>(right - widthOf(input) + 1) : 0;
    const int padBottom =
        bottom >= heightOf(input) ? static_cast<int>(bottom - heightOf(input) + 1) : 0;
    return {pads.first, pads.second, padRight, padBottom};
}

// Input and output trade places against the forward case, because here the stride spreads the
// input over the output. An input of 4 with stride 2, kernel 4 and output 8 gives (6 + 4 - 8) / 2
// = 1.
std::pair<int64_t, int64_t> ConvolutionCommon::convolutionTransposePadWide(const Tensor* input,
                                                                           const Tensor* output,
                                                                           const ConvSettings& s) {
    if (s.padMode == PadMode_Same) {
        const int64_t padX =
            ((int64_t{widthOf(input)} - 1) * s.strideX + s.kernelX - widthOf(output)) / 2;
        const int64_t padY =
            ((int64_t{heightOf(input)} - 1) * s.strideY + s.kernelY - heightOf(output)) / 2;
        return {padX, padY};
    }
    return explicitPads(s);
}

std::pair<int, int> ConvolutionCommon::convolutionTransposePad(const Tensor* input,
                                                               const Tensor* output,
                                                               const ConvSettings& s) {
    const auto pads = convolutionTransposePadWide(input, output, s);
    return {static_cast<int>(pads.first), static_cast<int>(pads.second)};
}

std::pair<int, int> ConvolutionCommon::convolutionTransposePad(const Tensor* input,
                                                               const Tensor* output,
                                                               const Convolution2DCommon* common) {
    return convolutionTransposePad(input, output, ConvSettings::read(common));
}

}  // namespace Tarn
