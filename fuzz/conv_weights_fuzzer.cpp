// A stored convolution weight payload from outside: byte 0 picks the kind (1 to 4), byte 1 the
// flags (keep int8, paired scales, force float, force int8), byte 2 the scale count (0 to 8); the
// rest is the payload. Decoding must refuse what it cannot read and never read past it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/schema/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    Tarn::VORNQuanT quant;
    quant.encoding = data[0] % 4 + 1;
    quant.keepInt8 = (data[1] & 1) != 0;
    quant.pairedScales = (data[1] >> 1) & 1;
    for (int i = 0; i < data[2] % 9; ++i) quant.channelScales.push_back(0.5f * (i + 1));
    quant.buffer.assign(data + 3, data + size);
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::VORNQuan::Pack(builder, &quant));
    const auto* record = flatbuffers::GetRoot<Tarn::VORNQuan>(builder.GetBufferPointer());
    Tarn::ConvolutionCommon::load(record, (data[1] & 4) != 0, (data[1] & 8) != 0);
    return 0;
}
