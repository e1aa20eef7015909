// The mark-up stage on a request text (ParseRequestText): every word outside mark-up is kept in
// the segments, whole and in order, unless the reader leaves it out by design, none is lost
// without a line on standard error, and every reference left out is named (markup_words.h). Then
// the same bytes as a document read as it is when refused (MarkupTextOnly): at most 6 bytes for
// each 5 of the document, and unless CDATA or a reference spelt some, no '<' in it opens mark-up
// (an element name, "/", "!" or "?" after it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/markup_words.h"
#include "markup/ssml_helpers.h"
#include "markup/ssml_reader.h"
#include "markup/ssml_text.h"
#include "markup/text_processor.h"

namespace {

bool HoldsMarkup(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('<', at + 1)) {
        const char next = text[at + 1];
        if (StartsElementName(next) || next == '/' || next == '!' || next == '?') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);

    // A request is a C string: it ends at a zero byte.
    const std::string request(document.substr(0, document.find('\0')));
    TextProcessor processor;
    std::string errors;
    {
        kelpie_fuzz::CapturedOutput standard_error(2);
        ParseRequestText(processor, request);
        errors = standard_error.Finish();
    }
    std::string read;
    for (const auto& segment : processor.Segments) read += segment->Text + "\n";
    kelpie_fuzz::CheckWordsKept(request, read, errors);

    const std::string text = MarkupTextOnly(document);
    if (5 * text.size() > 6 * size) std::abort();
    const bool spells_markup = document.find('&') != std::string_view::npos ||
                               document.find("<![CDATA[") != std::string_view::npos;
    if (!spells_markup && HoldsMarkup(text)) std::abort();
    return 0;
}
