// A text reads as its writer saw it, whatever equivalent form its characters take. The first byte
// picks a language (letters, English, Chinese, Japanese), a call and one of two properties; the
// text is what follows, up to a zero byte; the bytes after that zero choose where format
// characters go.
// - canonical: the text written decomposed (NFD, utf8proc's, over each run of valid UTF-8; a byte
//   that is not UTF-8 stays in place) reads as the text;
// - format characters: the text with invisible format characters (joiners, the word joiner, the
//   soft hyphen, a byte-order mark, a bidi mark, variation selectors) put between two letters of
//   a word reads as the text without them.
// Only the text changes, never what may be mark-up, which is read as written: nothing from a '<'
// to the next '>' (or to the end, when none comes), from a '[' to the next ']' (the spans that
// do_voicegen_qmx keeps), or of an '&' and the letters, digits and '#' after it with their ';'
// (a reference) changes, and "≮" (U+226E) stays whole, as its decomposition begins with a '<'.
// "Reads the same": the call returns the same answer and prints the same lines on standard output
// and standard error (or throws the same for both), but for the column of a refusal, which counts
// the characters of the text as written.
#include <utf8proc.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/engines.h"
#include "fuzz/fuzz_support.h"
#include "module/engine.h"

namespace {

struct Language {
    const char* alias;
    const char* stage;  // what get_qmx_extra_info is asked for
};

// Languages of the resource directory that the build writes (tests/general/general_resources.py).
constexpr Language kLanguages[] = {
    {"es", "byte"},     {"french", "byte"},     {"german", "byte"},    {"vietnamese", "byte"},
    {"korean", "byte"}, {"en-us", "finalpron"}, {"zhcn", "finalpron"}, {"japanese", "finalpron"},
};
constexpr size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];
constexpr unsigned kCallCount = 4;

// The invisible format characters that a writer's tools put inside words.
constexpr const char* kFormats[] = {
    "\u200D",      // zero width joiner
    "\u200C",      // zero width non-joiner
    "\u2060",      // word joiner
    "\u00AD",      // soft hyphen
    "\uFEFF",      // byte-order mark
    "\u200E",      // left-to-right mark
    "\u200F",      // right-to-left mark
    "\uFE00",      // variation selector 1
    "\uFE0F",      // variation selector 16
    "\U000E0100",  // variation selector 17
};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

std::vector<std::unique_ptr<TtsFrontendEngine>>* engines = nullptr;

// A character of a text: its bytes, and its code point, or -1 for a byte that is not UTF-8.
struct Piece {
    std::string bytes;
    int32_t cp;
};

std::vector<Piece> Pieces(const std::string& text) {
    std::vector<Piece> pieces;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size();) {
        int32_t cp = -1;
        utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
        if (length <= 0) {
            length = 1;
            cp = -1;
        }
        pieces.push_back({text.substr(at, static_cast<size_t>(length)), cp});
        at += static_cast<size_t>(length);
    }
    return pieces;
}

bool IsLetter(int32_t cp) {
    if (cp < 0) return false;
    const utf8proc_category_t category = utf8proc_category(cp);
    return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

// For each piece of the text, whether it may be mark-up (see the top of this file).
std::vector<bool> MayBeMarkup(const std::vector<Piece>& pieces) {
    std::vector<bool> markup(pieces.size(), false);
    const auto mark_to = [&](size_t from, char close) {
        size_t i = from;
        while (i < pieces.size() && pieces[i].bytes != std::string(1, close)) ++i;
        for (size_t k = from; k < pieces.size() && k <= i; ++k) markup[k] = true;
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& bytes = pieces[i].bytes;
        if (bytes == "<") mark_to(i, '>');
        if (bytes == "[") mark_to(i, ']');
        if (bytes == "&") {
            size_t k = i + 1;
            while (k < pieces.size() && pieces[k].bytes.size() == 1 &&
                   (std::isalnum(static_cast<unsigned char>(pieces[k].bytes[0])) ||
                    pieces[k].bytes == "#")) {
                ++k;
            }
            if (k < pieces.size() && pieces[k].bytes == ";") ++k;
            for (size_t m = i; m < k; ++m) markup[m] = true;
        }
    }
    return markup;
}

// The text decomposed: each run of valid UTF-8 outside what may be mark-up by utf8proc's NFD,
// each other byte kept.
std::string Decomposed(const std::string& text) {
    std::string out;
    std::string run;
    const auto flush = [&] {
        if (run.empty()) return;
        utf8proc_uint8_t* mapped = nullptr;
        const utf8proc_ssize_t length =
            utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(run.data()),
                         static_cast<utf8proc_ssize_t>(run.size()), &mapped,
                         static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
        if (length < 0) {
            kelpie_fuzz::Report("reading_form_fuzzer: utf8proc refuses a run of valid UTF-8");
            std::abort();
        }
        out.append(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
        std::free(mapped);
        run.clear();
    };
    const std::vector<Piece> pieces = Pieces(text);
    const std::vector<bool> markup = MayBeMarkup(pieces);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.cp < 0 || markup[i] || piece.cp == 0x226E) {
            flush();
            out += piece.bytes;
        } else {
            run += piece.bytes;
        }
    }
    flush();
    return out;
}

// The text with format characters between two letters: at each such place, in order, the next
// choice byte (they repeat) says whether one goes there (its low bit) and which (the rest). With
// no choice bytes, one goes everywhere, each kind in turn.
std::string WithFormats(const std::string& text, const std::string& choices) {
    const std::vector<Piece> pieces = Pieces(text);
    const std::vector<bool> markup = MayBeMarkup(pieces);
    std::string out;
    size_t place = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        out += pieces[i].bytes;
        if (i + 1 == pieces.size() || !IsLetter(pieces[i].cp) || !IsLetter(pieces[i + 1].cp) ||
            markup[i] || markup[i + 1]) {
            continue;
        }
        if (choices.empty()) {
            out += kFormats[place % kFormatCount];
        } else {
            const auto choice = static_cast<unsigned char>(choices[place % choices.size()]);
            if (choice & 1) out += kFormats[(choice >> 1) % kFormatCount];
        }
        ++place;
    }
    return out;
}

// The lines with the column of each place a refusal names taken out: "(row 1, column 37)".
std::string WithoutColumns(const std::string& lines) {
    static const std::string kColumn = ", column ";
    std::string out;
    size_t copied = 0;
    for (size_t at = lines.find(kColumn); at != std::string::npos;
         at = lines.find(kColumn, at + 1)) {
        size_t end = at + kColumn.size();
        while (end < lines.size() && std::isdigit(static_cast<unsigned char>(lines[end]))) ++end;
        out.append(lines, copied, at + kColumn.size() - copied);
        copied = end;
    }
    out.append(lines, copied, std::string::npos);
    return out;
}

struct Reading {
    std::string answer;
    std::string output;
    std::string errors;
    bool threw = false;
};

Reading Read(TtsFrontendEngine& engine, const Language& language, unsigned call,
             const std::string& text) {
    Reading reading;
    kelpie_fuzz::CapturedOutput standard_output(1);
    kelpie_fuzz::CapturedOutput standard_error(2);
    try {
        switch (call) {
            case 0:
                reading.answer = engine.gen_tacotron_symbols(text.c_str());
                break;
            case 1:
                reading.answer = engine.get_qmx_extra_info(text.c_str(), language.stage);
                break;
            case 2:
                reading.answer = engine.fast_word_seg(text.c_str());
                break;
            default:
                reading.answer = engine.do_voicegen_qmx(text.c_str());
                break;
        }
    } catch (const std::range_error&) {
        // do_voicegen_qmx's answer to bytes that are not UTF-8, which the binding raises.
        reading.threw = true;
    }
    reading.errors = WithoutColumns(standard_error.Finish());
    reading.output = standard_output.Finish();
    return reading;
}

void ReportDifference(const char* what, const std::string& of_text, const std::string& of_other) {
    kelpie_fuzz::Report(std::string("  ") + what + " of the text:  \"" + of_text + "\"");
    kelpie_fuzz::Report(std::string("  ") + what + " of the other: \"" + of_other + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    std::vector<const char*> aliases;
    for (const Language& language : kLanguages) aliases.push_back(language.alias);
    engines = kelpie_fuzz::StartEngines("reading_form_fuzzer", aliases);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const Language& language = kLanguages[choice % kLanguageCount];
    TtsFrontendEngine& engine = *(*engines)[choice % kLanguageCount];
    const unsigned call = choice / kLanguageCount % kCallCount;
    const bool canonical = choice / kLanguageCount / kCallCount % 2 == 0;

    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t end = rest.find('\0');
    const std::string text = rest.substr(0, end);
    const std::string choices = end == std::string::npos ? std::string() : rest.substr(end + 1);
    const std::string other = canonical ? Decomposed(text) : WithFormats(text, choices);
    if (other == text) return 0;

    const Reading of_text = Read(engine, language, call, text);
    const Reading of_other = Read(engine, language, call, other);
    if (of_text.answer == of_other.answer && of_text.output == of_other.output &&
        of_text.errors == of_other.errors && of_text.threw == of_other.threw) {
        return 0;
    }
    kelpie_fuzz::Report(std::string("reading_form_fuzzer: ") + language.alias + ", call " +
                        std::to_string(call) + ": the text " +
                        (canonical ? "decomposed" : "with format characters inside its words") +
                        " reads otherwise than the text");
    ReportDifference("text", text, other);
    ReportDifference("answer", of_text.answer, of_other.answer);
    ReportDifference("standard output", of_text.output, of_other.output);
    ReportDifference("standard error", of_text.errors, of_other.errors);
    if (of_text.threw != of_other.threw) kelpie_fuzz::Report("  only one of them throws");
    std::abort();
}
