// A text normaliser's rule block (ini part, maps and sets), then every section of the rules that
// compiled applied to a sample text, so that hostile rule terms are used as well as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tn/tn.h"

namespace {

constexpr char kSample[] =
    "Son 25,50 € el 3/4/2021 a las 9:30; 12 kg, 1.234.567 y 0,5 %. Call 555-0199 at 10am! "
    "2021年3月4日 价格¥12.5元 第3名";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FilePtr file = kelpie_fuzz::MemoryFile(data, size);
    TN tn;
    if (tn.LoadFromFile(file.get()) != 0) return 0;
    for (int section = 0; section < kTnSectionCount; ++section) {
        std::vector<TnChange> changes;
        char* result = nullptr;
        tn.ApplyRules(kSample, &result, tn.Rules(static_cast<TnSection>(section)), changes);
        std::free(result);
    }
    return 0;
}
