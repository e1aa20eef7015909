// No word of letters is cut or loses a letter on the letters road. The first byte picks the
// language; the rest is the text, read as plain text. A word's letters here are those the road
// reads: ASCII letters, the other Latin letters (U+00C0-U+024F, U+1E00-U+1EFF), and the letters
// of the language's own script (Cyrillic for Russian, Hangul syllables and compatibility jamo for
// Korean, the Thai consonants, the Arabic letters).
//
// - Every letter reaches the reading: with one letter of the text changed to another of its kind
//   that reads otherwise, the "byte" reading changes. An ASCII letter becomes the letter 13 places
//   on (z to m, so that no two spellings of one abbreviation meet), another Latin letter the first
//   letter with marks whose plain letter is 13 places on from its own (é to ŕ: a letter left out
//   would read the same as the one put for it), a letter of the own script the letter 7 places on
//   in the script's list. Letters inside a vhml start tag, a subtitle formatting tag
//   (markup_words.h) or on a code fence's line, which the engine removes as mark-up, are not
//   changed. Up to six letters of each input are changed.
// - A word is never cut: a run of one letter, 5 to 64 long (but for the letters of Roman numerals,
//   which the rules may read as a number), comes out as a run of at least as many equal letters
//   ("sooooo" never "sooo oo").
#include <utf8proc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/engines.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/markup_words.h"
#include "module/engine.h"

namespace {

// The languages of the letters road, as the seeds number them (fuzz/make_corpora.py).
constexpr const char* kLanguages[] = {"indonesian", "malay",  "filipino",  "vietnamese", "thai",
                                      "korean",     "ru",     "es",        "it",         "french",
                                      "german",     "arabic", "portuguese"};
constexpr std::size_t kLanguageCount = std::size(kLanguages);
constexpr std::size_t kChangesPerInput = 6;

std::vector<std::unique_ptr<TtsFrontendEngine>>* engines = nullptr;

struct Range {
    char32_t first, last;
};

// The letters of each language's own script beside the Latin ones, as ranges.
std::vector<Range> OwnScript(std::string_view language) {
    if (language == "ru") return {{0x0410, 0x044F}};
    if (language == "korean") return {{0xAC00, 0xD7A3}, {0x3131, 0x318E}};
    if (language == "thai") return {{0x0E01, 0x0E2E}};
    if (language == "arabic") return {{0x0621, 0x063A}, {0x0641, 0x064A}};
    return {};
}

bool IsLetterCategory(char32_t cp) {
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

bool IsAsciiLetter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

bool IsOtherLatin(char32_t cp) {
    return ((cp >= 0xC0 && cp <= 0x24F) || (cp >= 0x1E00 && cp <= 0x1EFF)) && IsLetterCategory(cp);
}

// The ASCII letter that `cp` decomposes to, with marks after it, or 0.
char32_t PlainLetter(char32_t cp) {
    utf8proc_int32_t parts[8];
    int last = 0;
    const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), parts, 8,
                                                       UTF8PROC_DECOMPOSE, &last);
    if (n < 2 || n > 8 || !IsAsciiLetter(static_cast<char32_t>(parts[0]))) return 0;
    return static_cast<char32_t>(parts[0]);
}

char32_t Rot13(char32_t cp) {
    const char32_t a = cp >= 'a' ? 'a' : 'A';
    return a + (cp - a + 13) % 26;
}

// The letters of a language's text and what each is changed to.
struct Letters {
    std::vector<Range> own;
    std::vector<char32_t> own_list;                // the own script's letters, in order
    std::map<char32_t, char32_t> marked_by_plain;  // plain letter -> first letter with marks

    explicit Letters(std::string_view language) : own(OwnScript(language)) {
        for (const Range& range : own) {
            for (char32_t cp = range.first; cp <= range.last; ++cp) {
                if (IsLetterCategory(cp)) own_list.push_back(cp);
            }
        }
        for (const Range& range : {Range{0xC0, 0x24F}, Range{0x1E00, 0x1EFF}}) {
            for (char32_t cp = range.first; cp <= range.last; ++cp) {
                const char32_t plain = IsLetterCategory(cp) ? PlainLetter(cp) : 0;
                if (plain != 0) marked_by_plain.emplace(plain, cp);
            }
        }
    }

    bool IsOwn(char32_t cp) const {
        for (const Range& range : own) {
            if (cp >= range.first && cp <= range.last && IsLetterCategory(cp)) return true;
        }
        return false;
    }

    bool IsRead(char32_t cp) const { return IsAsciiLetter(cp) || IsOtherLatin(cp) || IsOwn(cp); }

    // What the letter `cp` is changed to, or 0 when it is not changed.
    char32_t ChangeOf(char32_t cp) const {
        if (IsAsciiLetter(cp)) return Rot13(cp);
        if (IsOtherLatin(cp)) {
            const char32_t plain = PlainLetter(cp);
            if (plain == 0) return 0;
            const auto found = marked_by_plain.find(Rot13(plain));
            return found == marked_by_plain.end() ? 0 : found->second;
        }
        for (std::size_t i = 0; i < own_list.size(); ++i) {
            if (own_list[i] == cp) return own_list[(i + 7) % own_list.size()];
        }
        return 0;
    }
};

std::vector<Letters>* letters = nullptr;

struct Character {
    std::size_t at, length;
    char32_t cp;
};

// The characters of strict UTF-8 text; bytes that begin none are left out.
std::vector<Character> Characters(std::string_view text) {
    std::vector<Character> out;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
        if (length <= 0) {
            ++at;
            continue;
        }
        out.push_back({at, static_cast<std::size_t>(length), static_cast<char32_t>(cp)});
        at += static_cast<std::size_t>(length);
    }
    return out;
}

std::string Encode(char32_t cp) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

struct Reading {
    std::string text, failure;
};

Reading Read(TtsFrontendEngine& engine, const std::string& text) {
    Reading reading;
    kelpie_fuzz::CapturedOutput standard_output(1);
    kelpie_fuzz::CapturedOutput standard_error(2);
    reading.text = engine.get_qmx_extra_info(text.c_str(), "byte");
    standard_error.Finish();
    reading.failure = standard_output.Finish();
    return reading;
}

[[noreturn]] void Fail(const char* language, const std::string& text, const std::string& what) {
    kelpie_fuzz::Report(std::string("letters_read: ") + language + " " + what + ": \"" + text +
                        "\"");
    std::abort();
}

// The longest run of one letter in the reading.
std::size_t LongestRun(std::string_view reading) {
    std::size_t longest = 0, run = 0;
    char32_t previous = 0;
    for (const Character& c : Characters(reading)) {
        run = IsLetterCategory(c.cp) && c.cp == previous ? run + 1 : 1;
        previous = c.cp;
        if (IsLetterCategory(c.cp) && run > longest) longest = run;
    }
    return longest;
}

bool IsRomanLetter(char32_t cp) {
    return cp < 128 &&
           std::string_view("IVXLCDMivxlcdm").find(static_cast<char>(cp)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    engines = kelpie_fuzz::StartEngines(
        "letters_read_fuzzer",
        std::vector<const char*>(std::begin(kLanguages), std::end(kLanguages)));
    letters = new std::vector<Letters>();
    for (const char* language : kLanguages) letters->emplace_back(language);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t language = data[0] % kLanguageCount;
    TtsFrontendEngine& engine = *(*engines)[language];
    const Letters& own = (*letters)[language];
    // The bound methods take C strings: the text ends at a zero byte, as it does for a caller.
    const std::string text(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str());
    // Plain text only: the letters of mark-up's names and values are not the text's.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] == '<' || text.find("\xEF\xBB\xBF") == first) {
        return 0;
    }
    // The bytes that mark-up the engine removes takes: vhml start tags, subtitle tags.
    std::vector<bool> markup(text.size(), false);
    for (std::size_t at = text.find_first_of("<{"); at != std::string::npos;
         at = text.find_first_of("<{", at + 1)) {
        std::size_t end = at + kelpie_fuzz::SubtitleTagLength(text, at);
        if (text.compare(at, 5, "<vhml") == 0) {
            const std::size_t close = text.find('>', at);
            if (close != std::string::npos) end = close + 1;
        }
        for (std::size_t k = at; k < end; ++k) markup[k] = true;
    }
    // A code fence's line (``` or ~~~ after blanks at a line's start, with its language's name).
    for (std::size_t line = 0; line < text.size();) {
        std::size_t end = text.find_first_of("\r\n", line);
        if (end == std::string::npos) end = text.size();
        const std::size_t first = text.find_first_not_of(" \t", line);
        if (first < end &&
            (text.compare(first, 3, "```") == 0 || text.compare(first, 3, "~~~") == 0)) {
            for (std::size_t k = line; k < end; ++k) markup[k] = true;
        }
        line = end + 1;
    }
    const std::vector<Character> characters = Characters(text);
    std::vector<std::size_t> changeable;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Character& c = characters[i];
        if (!markup[c.at] && own.IsRead(c.cp) && own.ChangeOf(c.cp) != 0) changeable.push_back(i);
    }
    if (changeable.empty()) return 0;
    const Reading original = Read(engine, text);
    // A call that fails says so and reads nothing; what it reads of no letter is not asked here.
    if (!original.failure.empty() || original.text.empty()) return 0;

    // Runs of one letter come out whole.
    for (std::size_t i = 0; i < characters.size();) {
        std::size_t end = i + 1;
        while (end < characters.size() && characters[end].cp == characters[i].cp &&
               characters[end].at == characters[end - 1].at + characters[end - 1].length) {
            ++end;
        }
        const std::size_t run = end - i;
        if (run >= 5 && run <= 64 && !markup[characters[i].at] && own.IsRead(characters[i].cp) &&
            !IsRomanLetter(characters[i].cp) && LongestRun(original.text) < run) {
            Fail(kLanguages[language], text,
                 "cuts a run of " + std::to_string(run) + " letters: \"" + original.text + "\"");
        }
        i = end;
    }

    const std::size_t step = (changeable.size() + kChangesPerInput - 1) / kChangesPerInput;
    for (std::size_t k = 0; k < changeable.size(); k += step) {
        const Character& c = characters[changeable[k]];
        std::string changed = text;
        changed.replace(c.at, c.length, Encode(own.ChangeOf(c.cp)));
        const Reading reading = Read(engine, changed);
        if (reading.failure.empty() && reading.text == original.text) {
            Fail(kLanguages[language], text,
                 "reads the text the same with the letter at byte " + std::to_string(c.at) +
                     " changed: \"" + original.text + "\"");
        }
    }
    return 0;
}
