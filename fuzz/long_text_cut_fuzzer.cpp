// A long text on the Chinese and Japanese roads is never cut inside a word or a number. The first
// byte picks the road (zhcn, japanese, cantonese); the rest is the text, read as plain text. Its
// sentences are those of the "sentbreak" view (the sentences joined by "##": a text that holds a
// '#' is not asked). No cut parts a number: a run of decimal digits of any script with single
// separators (, . : ' and their full-width forms, 、) between two digits, or of the numerals that
// Han text writes numbers with (〇零一二三四五六七八九十百千万亿億兆两兩萬, 点 and 點 between two
// of them), at most 64 units long. A cut between two characters of words (letters, digits or
// marks, by their Unicode category) is a cut for length, and there:
//
// - no word of Latin, Greek or Cyrillic letters (with its digits and marks) is parted, at most 64
//   units long;
// - the cut falls between two words of the road's own reading of the text it was cut from (the
//   rest of the text from the sentence on): MeCab's words over the Japanese road's dictionary,
//   the road's segmenter's words over the Chinese roads, where they cover the rest (a character
//   beyond U+FFFF is in no word) and that rest is at most 256 units (the words of a longer rest
//   are sought in a window of it) and, on Mandarin, holds no run of more than 40 Latin letters
//   (which the road reads as a text of its own).
#include <mecab.h>
#include <utf8proc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/mandarin_segment.h"
#include "common/text_convert.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "fuzz/engines.h"
#include "fuzz/fuzz_support.h"
#include "module/engine.h"
#include "module/language/mecab_dictionary.h"
#include "module/records/word_item.h"

namespace {

constexpr const char* kLanguages[] = {"zhcn", "japanese", "cantonese"};
constexpr std::size_t kLanguageCount = std::size(kLanguages);
// The segmenter of each Chinese road, below the resource directory.
constexpr const char* kSegmenterDirs[] = {"/ws", nullptr, "/ws_chhk"};
constexpr std::size_t kLongest = 64;
constexpr std::size_t kWholeSearch = 256;

std::vector<std::unique_ptr<TtsFrontendEngine>>* engines = nullptr;

struct Segmenter {
    ws::CoreDict dict;
    ws::VexTokenizerFactory factory;
    ws::VexTokenizer* tokenizer = nullptr;
    ws::SegResult* result = nullptr;
};
Segmenter* segmenters[kLanguageCount] = {};
MeCab::Model* mecab = nullptr;

// The UTF-16 form of the engine's own (well-formed) output.
std::u16string Units(std::string_view text) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    return units;
}

[[noreturn]] void Fail(std::size_t language, const std::string& text, const std::string& what) {
    kelpie_fuzz::Report(std::string("long_text_cut: ") + kLanguages[language] + " " + what +
                        ": \"" + text + "\"");
    std::abort();
}

char32_t CodePoint(std::u16string_view text, std::size_t at) {
    const char16_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && at > 0 && text[at - 1] >= 0xD800 &&
        text[at - 1] <= 0xDBFF) {
        return CodePoint(text, at - 1);
    }
    return unit;
}

utf8proc_category_t Category(char32_t cp) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

bool IsWordCharacter(char32_t cp) {
    const utf8proc_category_t c = Category(cp);
    return (c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO) ||
           (c >= UTF8PROC_CATEGORY_MN && c <= UTF8PROC_CATEGORY_NO);
}

bool IsDigit(char16_t unit) { return Category(unit) == UTF8PROC_CATEGORY_ND; }

bool IsIn(std::u16string_view set, char16_t unit) {
    return set.find(unit) != std::u16string_view::npos;
}

constexpr std::u16string_view kNumerals = u"〇零一二三四五六七八九十百千万亿億兆两兩萬";

// Whether the unit at `at` is part of a number.
bool InNumber(std::u16string_view text, std::size_t at) {
    const char16_t unit = text[at];
    if (IsDigit(unit) || IsIn(kNumerals, unit)) return true;
    if (at == 0 || at + 1 >= text.size()) return false;
    if (IsIn(u",.:'\uFF0C\uFF0E\uFF1A\u3001", unit)) {
        return IsDigit(text[at - 1]) && IsDigit(text[at + 1]);
    }
    return IsIn(u"点點", unit) && IsIn(kNumerals, text[at - 1]) && IsIn(kNumerals, text[at + 1]);
}

// Whether the unit at `at` is part of a word of Latin, Greek or Cyrillic letters (with the digits
// and marks written in it).
bool InSpacedWord(std::u16string_view text, std::size_t at) {
    const char16_t unit = text[at];
    if (unit >= 0x0590 && !(unit >= 0x1E00 && unit <= 0x1FFF)) return false;
    return IsWordCharacter(unit);
}

// Whether the cut at `cut` parts a run of units that `in` holds of at most kLongest units.
template <class In>
bool PartsRun(std::u16string_view text, std::size_t cut, In in) {
    if (!in(text, cut - 1) || !in(text, cut)) return false;
    std::size_t begin = cut - 1, end = cut + 1;
    while (begin > 0 && in(text, begin - 1)) --begin;
    while (end < text.size() && in(text, end)) ++end;
    return end - begin <= kLongest;
}

// The ends of the road's words of `text`, in UTF-16 units; empty when the road cannot read it
// into words that cover it.
std::set<std::size_t> WordEnds(std::size_t language, const std::string& text) {
    std::set<std::size_t> ends;
    if (mecab != nullptr && segmenters[language] == nullptr) {
        const std::unique_ptr<MeCab::Tagger> tagger(mecab->createTagger());
        const std::unique_ptr<MeCab::Lattice> lattice(mecab->createLattice());
        lattice->set_sentence(text.c_str(), text.size());
        if (!tagger->parse(lattice.get())) return {};
        std::size_t at = 0;
        for (const MeCab::Node* node = lattice->bos_node(); node != nullptr; node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
            at += node->rlength;
            ends.insert(Units(std::string_view(text).substr(0, at)).size());
        }
        return ends;
    }
    Segmenter* segmenter = segmenters[language];
    std::vector<WordItem*> words;
    int32_t status = 0;
    LiteWordBreakerSegment(text.c_str(), segmenter->tokenizer, nullptr, nullptr, words, &status,
                           segmenter->result, false);
    std::size_t at = 0;
    for (WordItem* word : words) {
        at += static_cast<std::size_t>(word->CharCount);
        ends.insert(at);
        delete word;
    }
    // Words that do not cover the text (a character the segmenter holds no word for) are no
    // reading of it.
    if (status != 0 || at != Units(text).size()) return {};
    return ends;
}

bool HasLongLatinRun(std::u16string_view text) {
    std::size_t run = 0;
    for (const char16_t unit : text) {
        run = unit < 128 && ((unit | 0x20) >= 'a' && (unit | 0x20) <= 'z') ? run + 1 : 0;
        if (run > 40) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    engines = kelpie_fuzz::StartEngines(
        "long_text_cut_fuzzer",
        std::vector<const char*>(std::begin(kLanguages), std::end(kLanguages)));
    const std::string resources = kelpie_fuzz::ProgramDir() + "/resources";
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (kSegmenterDirs[i] == nullptr) continue;
        const std::string dir = resources + kSegmenterDirs[i];
        auto* segmenter = new Segmenter;
        if (!segmenter->dict.init(dir + "/lorvane.dict") ||
            !segmenter->factory.Init((dir + "/VexTokenizer_example.conf").c_str(),
                                     &segmenter->dict) ||
            (segmenter->tokenizer = segmenter->factory.GetVexTokenizer("")) == nullptr ||
            (segmenter->result = segmenter->tokenizer->CreateSegResult()) == nullptr) {
            std::fprintf(stderr, "long_text_cut_fuzzer: cannot start the segmenter of %s\n",
                         dir.c_str());
            std::abort();
        }
        segmenters[i] = segmenter;
    }
    std::string refusal;
    mecab = CreateCheckedMecabModel(resources + "/jprsc", &refusal);
    if (mecab == nullptr) {
        std::fprintf(stderr, "long_text_cut_fuzzer: cannot start MeCab: %s\n", refusal.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t language = data[0] % kLanguageCount;
    TtsFrontendEngine& engine = *(*engines)[language];
    // The bound methods take C strings: the text ends at a zero byte, as it does for a caller.
    const std::string text(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str());
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] == '<' || text.find('#') != std::string::npos) {
        return 0;
    }
    std::string joined, failure;
    {
        kelpie_fuzz::CapturedOutput standard_output(1);
        kelpie_fuzz::CapturedOutput standard_error(2);
        joined = engine.get_qmx_extra_info(text.c_str(), "sentbreak");
        standard_error.Finish();
        failure = standard_output.Finish();
    }
    if (!failure.empty()) return 0;
    std::vector<std::string> sentences;
    for (std::size_t at = 0;;) {
        const std::size_t next = joined.find("##", at);
        sentences.push_back(joined.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 2;
    }
    std::string rest;
    for (const std::string& sentence : sentences) rest += sentence;
    for (std::size_t i = 0; i + 1 < sentences.size(); ++i) {
        const std::u16string units = Units(rest);
        const std::size_t cut = Units(sentences[i]).size();
        if (cut > 0 && cut < units.size() && PartsRun(units, cut, InNumber)) {
            Fail(language, text, "cuts inside a number: \"" + joined + "\"");
        }
        if (cut > 0 && cut < units.size() && IsWordCharacter(CodePoint(units, cut - 1)) &&
            IsWordCharacter(CodePoint(units, cut))) {
            if (PartsRun(units, cut, InSpacedWord)) {
                Fail(language, text, "cuts inside a word of letters: \"" + joined + "\"");
            }
            if (units.size() <= kWholeSearch && !(language == 0 && HasLongLatinRun(units))) {
                const std::set<std::size_t> ends = WordEnds(language, rest);
                if (!ends.empty() && ends.count(cut) == 0) {
                    Fail(language, text, "cuts inside a word of the road: \"" + joined + "\"");
                }
            }
        }
        rest.erase(0, sentences[i].size());
    }
    return 0;
}
