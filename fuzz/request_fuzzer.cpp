// A request through the whole engine: mark-up (plain text or SSML), normalisation, the passes,
// sentence cutting, analysis and the output formats. The first byte picks a language and a call;
// the rest is the text. Spanish's view of the analysed text ("byte") keeps runs of ASCII letters
// as they are, so there every word outside mark-up must come out, whole and in order, unless the
// reader leaves it out by design or a line says why, and every reference left out must be named
// (markup_words.h). The words are those of the text as the engine reads it, in its reading form
// once its mark-up is read (common/reading_form.h, whose own property the reading_form target
// checks): a joiner between two letters joins their words, a mark after a letter changes its
// word.
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/engines.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/markup_words.h"
#include "module/engine.h"

namespace {

// Languages of the resource directory that the build writes (tests/general/general_resources.py):
// rules for money, times and symbols, for whole numbers only, English's analyser, and the
// analysers over a segmenter or a MeCab dictionary (Japanese, Mandarin and two dialects).
constexpr const char* kLanguages[] = {"es",   "ru",       "en-us",     "german",
                                      "thai", "korean",   "arabic",    "vietnamese",
                                      "zhcn", "japanese", "cantonese", "sichuan"};
constexpr size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];
constexpr int kCallCount = 4;

// One engine per language, so that no input pays for switching.
std::vector<std::unique_ptr<TtsFrontendEngine>>* engines = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    engines = kelpie_fuzz::StartEngines(
        "request_fuzzer", std::vector<const char*>(std::begin(kLanguages), std::end(kLanguages)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    TtsFrontendEngine& engine = *(*engines)[choice % kLanguageCount];
    // The bound methods take C strings: a zero byte ends the text there, as it does for a caller.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (choice / kLanguageCount % kCallCount) {
        case 0:
            engine.gen_tacotron_symbols(text.c_str());
            break;
        case 1:
            engine.get_qmx_extra_info(text.c_str(), "tn");
            break;
        case 2:
            try {
                engine.do_voicegen_qmx(text.c_str());
            } catch (const std::range_error&) {
                // Its documented answer to malformed UTF-8, which the binding raises as ValueError.
            }
            break;
        default: {
            const std::string request(text.c_str());
            std::string output, errors, failure;
            {
                kelpie_fuzz::CapturedOutput standard_output(1);
                kelpie_fuzz::CapturedOutput standard_error(2);
                output = engine.get_qmx_extra_info(request.c_str(), "byte");
                errors = standard_error.Finish();
                failure = standard_output.Finish();
            }
            // A call that fails says so on standard output and returns nothing.
            if (choice % kLanguageCount == 0 && failure.empty()) {
                kelpie_fuzz::CheckWordsKept(kelpie_fuzz::WithoutVhmlStartTags(request), output,
                                            errors);
            }
            break;
        }
    }
    return 0;
}
