// No digit of a text vanishes on the letters road or on the English road: every digit reaches the
// reading, as a number word, a digit word or the digit itself. So the reading depends on every
// digit: with one digit of the text changed to another of its script, the "byte" reading changes,
// and for English the words Festival is given (the "sentbreak" stage). A reading that drops a
// digit ("1,5" read as "one", "09.01.2027" read as ". . ." with a line that names what it left
// out, "$5.00" read as "five dollars" whatever its cents) reads the same whatever that digit is.
// The first byte picks the language; the rest is the text, read as plain text.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/engines.h"
#include "fuzz/fuzz_support.h"
#include "module/engine.h"

namespace {

// The languages of the letters road and English, as the seeds number them (fuzz/make_corpora.py).
constexpr const char* kLanguages[] = {"indonesian", "malay",  "filipino",   "vietnamese", "thai",
                                      "korean",     "ru",     "es",         "it",         "french",
                                      "german",     "arabic", "portuguese", "enus",       "engb"};
constexpr std::size_t kLanguageCount = std::size(kLanguages);
// From this index on, the languages are read through Festival: their reading is the text Festival
// is given.
constexpr std::size_t kFirstFestivalLanguage = 13;
// Digits changed per input, spread over the text: each costs one more reading.
constexpr std::size_t kChangesPerInput = 6;

std::vector<std::unique_ptr<TtsFrontendEngine>>* engines = nullptr;

// A decimal digit at `at`: its length in bytes and the bytes of the digit after it in its script
// (9 goes to 0); 0 when none stands there. The scripts whose digits the rules read: ASCII,
// Arabic-Indic, Extended Arabic-Indic and Thai.
std::size_t DigitAt(std::string_view text, std::size_t at, std::string* next) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (byte(0) >= '0' && byte(0) <= '9') {
        *next = std::string(1, byte(0) == '9' ? '0' : static_cast<char>(byte(0) + 1));
        return 1;
    }
    struct Script {
        unsigned char lead, second, zero;  // the first two bytes and the last byte of its zero
    };
    // U+0660, U+06F0 (D9 A0, DB B0) and U+0E50 (E0 B9 90).
    if (at + 2 <= text.size()) {
        for (const Script script : {Script{0xD9, 0, 0xA0}, Script{0xDB, 0, 0xB0}}) {
            if (byte(0) == script.lead && byte(1) >= script.zero && byte(1) <= script.zero + 9) {
                const int digit = (byte(1) - script.zero + 1) % 10;
                *next = {static_cast<char>(script.lead), static_cast<char>(script.zero + digit)};
                return 2;
            }
        }
    }
    if (at + 3 <= text.size() && byte(0) == 0xE0 && byte(1) == 0xB9 && byte(2) >= 0x90 &&
        byte(2) <= 0x99) {
        const int digit = (byte(2) - 0x90 + 1) % 10;
        *next = {static_cast<char>(0xE0), static_cast<char>(0xB9), static_cast<char>(0x90 + digit)};
        return 3;
    }
    return 0;
}

// The end of mark-up that the engine removes with its digits, starting at `at`, or 0: a vhml
// start tag, a subtitle's tag ({\an8}, <font color="#FF0000">) or a line that opens with a code
// fence's ``` or ~~~ (up to its line end).
std::size_t MarkupEnd(const std::string& text, std::size_t at) {
    const auto to = [&](char last, std::size_t from) -> std::size_t {
        const std::size_t end = text.find(last, from);
        return end == std::string::npos ? 0 : end + 1;
    };
    if (text.compare(at, 5, "<vhml") == 0) return to('>', at);
    if (text.compare(at, 2, "{\\") == 0) return to('}', at);
    if (text.compare(at, 5, "<font") == 0) return to('>', at);
    const bool line_start = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
    if (line_start) {
        std::size_t first = at;
        while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
        if (text.compare(first, 3, "```") == 0 || text.compare(first, 3, "~~~") == 0) {
            const std::size_t end = text.find_first_of("\r\n", first);
            return end == std::string::npos ? text.size() : end;
        }
    }
    return 0;
}

struct Reading {
    std::string text, failure;
};

Reading Read(TtsFrontendEngine& engine, std::size_t language, const std::string& text) {
    Reading reading;
    kelpie_fuzz::CapturedOutput standard_output(1);
    kelpie_fuzz::CapturedOutput standard_error(2);
    reading.text = engine.get_qmx_extra_info(
        text.c_str(), language >= kFirstFestivalLanguage ? "sentbreak" : "byte");
    standard_error.Finish();
    reading.failure = standard_output.Finish();
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    engines = kelpie_fuzz::StartEngines(
        "digits_read_fuzzer",
        std::vector<const char*>(std::begin(kLanguages), std::end(kLanguages)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t language = data[0] % kLanguageCount;
    TtsFrontendEngine& engine = *(*engines)[language];
    // The bound methods take C strings: the text ends at a zero byte, as it does for a caller.
    const std::string text(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str());
    // Plain text only: the digits of mark-up's names and values are not the text's.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] == '<' || text.find("\xEF\xBB\xBF") == first) {
        return 0;
    }
    std::vector<std::size_t> digits;
    std::string next;
    for (std::size_t at = 0; at < text.size();) {
        // A vhml start tag, from "<vhml" to the next ">", a subtitle's tag ({\an8}, <font
        // color=...>) and a code fence's line are mark-up the engine removes: their digits are
        // not the text's.
        if (const std::size_t end = MarkupEnd(text, at); end != 0) {
            at = end;
            continue;
        }
        const std::size_t length = DigitAt(text, at, &next);
        if (length != 0) digits.push_back(at);
        at += length != 0 ? length : 1;
    }
    if (digits.empty()) return 0;
    const Reading original = Read(engine, language, text);
    // A call that fails says so and reads nothing; what it reads of no digit is not asked here.
    if (!original.failure.empty() || original.text.empty()) return 0;
    const std::size_t step = (digits.size() + kChangesPerInput - 1) / kChangesPerInput;
    for (std::size_t i = 0; i < digits.size(); i += step) {
        std::string changed = text;
        const std::size_t length = DigitAt(text, digits[i], &next);
        changed.replace(digits[i], length, next);
        const Reading reading = Read(engine, language, changed);
        if (reading.failure.empty() && reading.text == original.text) {
            std::fprintf(stderr,
                         "digits_read: %s reads %s the same with the digit at byte %zu "
                         "changed: \"%s\"\n",
                         kLanguages[language], text.c_str(), digits[i],
                         original.text.c_str());
            std::abort();
        }
    }
    return 0;
}
