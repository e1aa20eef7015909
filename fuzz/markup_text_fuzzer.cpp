// A document as the SSML reader reads one that does not parse or is beyond a limit: its text
// without tags (MarkupTextOnly). It is never longer than the document, and unless CDATA or a
// reference spelt some, no '<' in it opens mark-up (an element name, "/", "!" or "?" after it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markup/ssml_helpers.h"
#include "markup/ssml_text.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const std::string text = MarkupTextOnly(document);
    if (text.size() > size) std::abort();
    const bool spells_markup = document.find('&') != std::string_view::npos ||
                               document.find("<![CDATA[") != std::string_view::npos;
    if (!spells_markup && HoldsMarkup(text)) std::abort();
    return 0;
}
