// The reader of "languagedata_embedded.bin" over the input as the whole file, with every block
// that a record embeds handed to its own reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "module/language/language_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FilePtr file = kelpie_fuzz::MemoryFile(data, size);
    LanguageData languages;
    ReadLanguageData(languages, file.get());
    languages.Release();
    return 0;
}
