// The segmenter's user word list (one word a line, read from a path) built into a user
// dictionary; then lookups of a few words, and the dictionary written out and loaded again, which
// must succeed for what the builder made. Bytes that are no text (a NUL, UTF-16) are refused, and
// the plain form of a list (no byte-order mark, line feeds, no blank line) gives the same words.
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
#include "fuzz/saved_text.h"
#include "fuzz/ws_scratch_file.h"

namespace {

constexpr const char* kWords[] = {"中国", "abc", "42", "x1", ""};

// What a built list holds, as far as its readers see: its count and total, and which words.
std::string Held(const ws::DATDict& user) {
    std::string held =
        std::to_string(user.getTotalWordCount()) + " " + std::to_string(user.getTotalFreq());
    for (const char* word : kWords) {
        held += user.getWordId(word, static_cast<uint32_t>(std::strlen(word))) > 0 ? " +" : " -";
    }
    return held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string& path = kelpie_fuzz::WriteScratchFile(data, size);
    const ws::ValueParser parser;
    ws::DATDict user;
    const bool built = ws::UserDictBuilder().buildUserDict(user, path, parser);
    if (kelpie_fuzz::IsNoText(text)) {
        if (built) std::abort();
        return 0;
    }
    if (!built) return 0;
    if (const std::string plain = kelpie_fuzz::PlainText(text);
        plain != text && kelpie_fuzz::HasPlainForm(text)) {
        ws::DATDict plain_user;
        const std::string& plain_path = kelpie_fuzz::WriteScratchFile(
            reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
        if (!ws::UserDictBuilder().buildUserDict(plain_user, plain_path, parser) ||
            Held(plain_user) != Held(user)) {
            std::abort();
        }
    }
    for (const char* word : kWords) {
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
