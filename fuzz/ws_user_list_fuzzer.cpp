// The segmenter's user word list (one word a line, read from a path) built into a user
// dictionary; then lookups of a few words, and the dictionary written out and loaded again, which
// must succeed for what the builder made.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "fuzz/ws_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = kelpie_fuzz::WriteScratchFile(data, size);
    const ws::ValueParser parser;
    ws::DATDict user;
    if (!ws::UserDictBuilder().buildUserDict(user, path, parser)) return 0;
    for (const char* word : {"中国", "abc", "42", "x1", ""}) {
        const int id = user.getWordId(word, static_cast<uint32_t>(std::strlen(word)));
        ws::CoreDictWord decoded;
        if (id > 0) parser.parse(id, user.wordRecord(id), &decoded);
    }
    user.setVersion("fuzz");
    char* image = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&image, &length);
    if (out == nullptr) return 0;
    const int written = user.writeDict(out);
    std::fclose(out);
    const std::unique_ptr<char, decltype(&std::free)> owned(image, &std::free);
    if (written != 0) return 0;
    ws::DATDict reloaded;
    // A dictionary that the builder made and the writer wrote is one the reader takes.
    if (reloaded.loadDict(image, static_cast<uint32_t>(length)) != 0) std::abort();
    return 0;
}
