// A rule pattern and a text (the pattern, a zero byte, the text): the bytes that the pattern is
// reckoned to require are in every text PCRE finds a match in, and so is one byte of the set of
// which it is reckoned to require one, and one of the strings of which it is reckoned to require
// one; every match consists of the bytes it is reckoned to consist of, leads up to each required
// byte with the bytes reckoned to lead to it and follows a byte reckoned to stand before it; the
// quick look for those strings says a text lacks them only where none of them is in it; and a rule
// that skips the texts without the required bytes, without any byte of that set, without any byte
// a match can start with or without any of those strings, and begins each search where those
// reckonings let a match start, finds exactly what PCRE finds without skipping (unless PCRE gives
// up on a limit), compiled with its search made at once or at its first search alike.
#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tn/tn_rule.h"

namespace {

// Long patterns and texts only slow the search down; what they could show, short ones show.
constexpr std::size_t kMaxPatternBytes = 512;
constexpr std::size_t kMaxTextBytes = 2048;

[[noreturn]] void Fail(const std::string& what, const std::string& pattern) {
    kelpie_fuzz::Report("required_bytes_fuzzer: " + what + " for the pattern \"" + pattern + '"');
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string pattern(input.substr(0, zero));
    const std::string text(zero == std::string_view::npos ? pattern : input.substr(zero + 1));
    if (pattern.size() > kMaxPatternBytes || text.size() > kMaxTextBytes) return 0;

    TnRule rule;
    if (!CompilePattern(pattern, rule)) return 0;
    TextBytes text_bytes(text);
    TnMatchList skipping;
    const int found_skipping = FindMatches(rule, 0, text, skipping, &text_bytes);
    TnRule later;
    if (!CompilePattern(pattern, later, SearchPrep::kOnFirstSearch)) {
        Fail("a pattern compiled at once that does not compile for a later search", pattern);
    }
    TnMatchList later_found;
    if (FindMatches(later, 0, text, later_found) != found_skipping ||
        later_found.pairs != skipping.pairs || later_found.cut_short != skipping.cut_short) {
        Fail("the search made at its first search finds otherwise than the one made at once",
             pattern);
    }
    const std::string required = std::exchange(rule.required_bytes, std::string());
    const std::string one_of = std::exchange(rule.required_one_of, std::string());
    rule.required_one_of_set.reset();
    rule.required_set.reset();
    rule.required_strings = TnStringSet();
    rule.start_bytes.set();
    rule.match_bytes.set();
    TnMatchList searching;
    const int found = FindMatches(rule, 0, text, searching);
    // Where PCRE gives up on its limits the search ends there, and one that skipped places may
    // have passed them by: nothing to compare.
    if (!searching.cut_short && !skipping.cut_short &&
        (found != found_skipping || skipping.pairs != searching.pairs)) {
        Fail("the search that skips finds otherwise (required \"" + required + "\", one of \"" +
                 one_of + "\")",
             pattern);
    }
    const std::vector<std::string> strings = RequiredStrings(pattern);
    auto holds = [&text](const std::string& s) { return text.find(s) != std::string::npos; };
    if (!TnStringSet(strings).MayBeIn(text) && std::any_of(strings.begin(), strings.end(), holds)) {
        Fail("a text said to lack every required string holds one", pattern);
    }
    if (found > 0) {
        if (!strings.empty() && std::none_of(strings.begin(), strings.end(), holds)) {
            Fail("a match in a text without any of the strings it needs one of", pattern);
        }
        const std::bitset<256> consisting = MatchBytes(pattern);
        for (std::size_t k = 0; k < searching.matches.size(); ++k) {
            const TnMatch& match = searching.matches[k];
            for (int32_t at = match.start; at < match.end; ++at) {
                if (!consisting.test(static_cast<unsigned char>(text[at]))) {
                    Fail("a match holding the byte " +
                             std::to_string(static_cast<unsigned char>(text[at])) +
                             " it is reckoned not to consist of",
                         pattern);
                }
            }
        }
        // Before the first place it holds a byte that every match holds, a match holds only the
        // bytes reckoned to lead up to it.
        for (const char anchor : required) {
            const std::bitset<256> lead = LeadBytes(pattern, anchor);
            for (const TnMatch& match : searching.matches) {
                for (int32_t at = match.start; at < match.end && text[at] != anchor; ++at) {
                    if (!lead.test(static_cast<unsigned char>(text[at]))) {
                        Fail("a match holding the byte " +
                                 std::to_string(static_cast<unsigned char>(text[at])) +
                                 " before the first " +
                                 std::to_string(static_cast<unsigned char>(anchor)) +
                                 ", which it is reckoned not to lead with",
                             pattern);
                    }
                }
            }
        }
        // Just before a match stands a byte reckoned to stand there, or the start of the text
        // where a match is reckoned to be able to start there.
        bool at_start = false;
        const std::bitset<256> preceding = PrecedingBytes(pattern, &at_start);
        for (const TnMatch& match : searching.matches) {
            if (match.start == 0
                    ? !at_start
                    : !preceding.test(static_cast<unsigned char>(text[match.start - 1]))) {
                Fail("a match after a byte or place reckoned not to stand before one", pattern);
            }
        }
        const std::bitset<256> reckoned = RequiredBytes(pattern);
        for (std::size_t b = 0; b < 256; ++b) {
            if (reckoned.test(b) && text.find(static_cast<char>(b)) == std::string::npos) {
                Fail("a match in a text without the required byte " + std::to_string(b), pattern);
            }
        }
        const std::bitset<256> one_of_reckoned = RequiredOneOf(pattern);
        if (one_of_reckoned.any()) {
            bool held = false;
            for (const char c : text)
                held = held || one_of_reckoned.test(static_cast<unsigned char>(c));
            if (!held)
                Fail("a match in a text without any byte of the set it needs one of", pattern);
        }
    }
    return 0;
}
