// A text through the segmenter: the first byte picks the segmenter directory (bit 0: the CRF
// lattice's, else the dictionary walk's, both written by make_corpora.py from
// tools/ws_dir.py) and the encoding (bit 1: UTF-16, else UTF-8); the rest is the text.
// Every text of at least one unit must be segmented; the tokens must follow one another over the
// whole text, and over strict UTF-8 each must be strict UTF-8 itself: no token ends inside a
// character.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/utf8_codec.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Segmenter {
    ws::CoreDict dict;
    ws::VexTokenizerFactory factory;
    ws::VexTokenizer* tokenizer = nullptr;
    ws::SegResult* result = nullptr;
};

Segmenter* segmenters[2] = {nullptr, nullptr};

Segmenter* Load(const std::string& dir) {
    auto* segmenter = new Segmenter;
    if (!segmenter->dict.init(dir + "/lorvane.dict") ||
        !segmenter->factory.Init((dir + "/VexTokenizer_example.conf").c_str(), &segmenter->dict) ||
        (segmenter->tokenizer = segmenter->factory.GetVexTokenizer("")) == nullptr ||
        (segmenter->result = segmenter->tokenizer->CreateSegResult()) == nullptr) {
        std::fprintf(stderr, "ws_text_fuzzer: cannot start the segmenter of %s\n", dir.c_str());
        std::abort();
    }
    return segmenter;
}

void Fail(const char* what) {
    std::fprintf(stderr, "ws_text_fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dirs = kelpie_fuzz::ProgramDir() + "/ws_dirs/";
    segmenters[0] = Load(dirs + "dict");
    segmenters[1] = Load(dirs + "crf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Segmenter& segmenter = *segmenters[data[0] & 1];
    const bool utf16 = (data[0] & 2) != 0;
    // A copy of exactly the text's size, so that a read past its end is caught.
    const size_t length = size - 1;
    const std::unique_ptr<char[]> text(new char[length == 0 ? 1 : length]);
    std::copy(data + 1, data + size, text.get());
    const int code = segmenter.tokenizer->Segment(text.get(), uint32_t(length),
                                                  utf16 ? ws::kEncodingUtf16 : ws::kEncodingUtf8,
                                                  0x20000, segmenter.result);
    const size_t covered = utf16 ? length / 2 * 2 : length;
    if (code != 0) {
        if (covered > 0) Fail("a text was refused");
        return 0;
    }
    auto* result = static_cast<ws::SegResultImp*>(segmenter.result);
    const bool strict = !utf16 && IsStrictUtf8(std::string_view(text.get(), length));
    size_t at = 0;
    for (const ws::SegToken* token = result->GetFirstToken(1); token != nullptr;
         token = token->next) {
        if (token->text != result->bytes() + at) Fail("a token does not follow the one before");
        at += token->length;
        if (at > covered) Fail("a token reaches past the text");
        if (strict && !IsStrictUtf8(std::string_view(token->text, token->length))) {
            Fail("a token ends inside a character");
        }
    }
    if (length > 0 && at != covered) Fail("the tokens do not cover the text");
    return 0;
}
