// A document as the SSML reader reads one it refused for a limit: its text without tags
// (MarkupTextOnly), which must never be longer than the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "markup/ssml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    if (MarkupTextOnly(document).size() > size) std::abort();
    return 0;
}
