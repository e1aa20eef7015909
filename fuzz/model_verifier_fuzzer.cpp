// A Tarn model buffer from outside: the verifier, then everything a loader does with a buffer
// that passed it (unpacking every table into records and packing them back).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tarn/schema/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The verifier judges alignment relative to the buffer start; a model lives in an aligned
    // block, so the input is copied into one of exactly its size.
    std::unique_ptr<uint64_t[]> block(new uint64_t[size / 8 + 1]);
    auto* bytes = reinterpret_cast<uint8_t*>(block.get());
    for (size_t i = 0; i < size; ++i) bytes[i] = data[i];
    if (!Tarn::verifyNetBuffer(bytes, size)) {
        return 0;
    }
    std::unique_ptr<Tarn::NetT> net = Tarn::UnPackNet(bytes);
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Net::Pack(builder, net.get()));
    // What was packed from a verified model verifies again.
    if (!Tarn::verifyNetBuffer(builder.GetBufferPointer(), builder.GetSize())) {
        __builtin_trap();
    }
    return 0;
}
