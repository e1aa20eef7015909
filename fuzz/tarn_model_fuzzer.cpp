// A Tarn model buffer from outside: verified, and when it verifies, scheduled as the engine
// schedules a whole net, then unpacked into the object API and packed again, and the copy must
// verify too; every op's type is named on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tarn/core/schedule.h"
#include "tarn/schema/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Models are read from aligned storage: copy, so that replayed inputs are aligned as well.
    std::vector<uint64_t> aligned(size / 8 + 1);
    if (size != 0) std::memcpy(aligned.data(), data, size);
    if (!Tarn::verifyNetBuffer(aligned.data(), size)) return 0;
    Tarn::Schedule::schedule(Tarn::GetNet(aligned.data()), {Tarn::ScheduleConfig()});
    const std::unique_ptr<Tarn::NetT> net = Tarn::UnPackNet(aligned.data());
    for (const auto& op : net->oplists) {
        if (op != nullptr) Tarn::opTypeName(static_cast<int32_t>(op->type));
    }
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Net::Pack(builder, net.get()));
    if (!Tarn::verifyNetBuffer(builder.GetBufferPointer(), builder.GetSize())) std::abort();
    return 0;
}
