#include "common/reading_form.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "common/string_helpers.h"
#include "common/utf8_codec.h"

namespace {

// Ranges of code points that keep their form wherever they stand (checked against ICU's
// data by the tests): the scripts of the roads, their punctuation and symbols. Anything else
// takes the slow road through utf8proc, which is right for every code point.
struct Range {
    char32_t first;
    char32_t last;
};
constexpr Range kKeptRanges[] = {
    {0x00A0, 0x00AC}, {0x00AE, 0x0131}, {0x0134, 0x0148},   {0x014A, 0x01C3},   {0x01CD, 0x01F0},
    {0x01F4, 0x024F}, {0x0375, 0x037D}, {0x037F, 0x0386},   {0x0388, 0x03FF},   {0x0400, 0x0482},
    {0x048A, 0x052F}, {0x05D0, 0x05EA}, {0x0620, 0x064A},   {0x0660, 0x0669},   {0x0E01, 0x0E30},
    {0x0E32, 0x0E33}, {0x0E3F, 0x0E46}, {0x0E4F, 0x0E5B},   {0x1E00, 0x1E99},   {0x1E9B, 0x1EFF},
    {0x2002, 0x200A}, {0x2010, 0x2029}, {0x202F, 0x205F},   {0x2070, 0x20CF},   {0x2100, 0x2125},
    {0x2127, 0x2129}, {0x212C, 0x218F}, {0x2190, 0x2328},   {0x232B, 0x2ADB},   {0x2ADD, 0x2BFF},
    {0x2E80, 0x2FDF}, {0x3000, 0x3029}, {0x3030, 0x3098},   {0x309B, 0x30FF},   {0x3105, 0x3163},
    {0x3165, 0x318E}, {0x3190, 0x9FFF}, {0xAC00, 0xD7A3},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF9F}, {0xFFA1, 0xFFEF}, {0x1F000, 0x1FAFF}, {0x20000, 0x2F7FF}, {0x2FA20, 0x3FFFF},
};

// The ranges as one bit per code point of the Basic Multilingual Plane, where nearly all text is.
using BmpBits = std::array<uint64_t, 0x10000 / 64>;

const BmpBits& KeptBmp() {
    static const BmpBits bits = [] {
        BmpBits made{};
        made[0] = made[1] = ~uint64_t{0};  // ASCII
        for (const Range& range : kKeptRanges) {
            for (char32_t cp = range.first; cp <= range.last && cp < 0x10000; ++cp) {
                made[cp / 64] |= uint64_t{1} << (cp % 64);
            }
        }
        return made;
    }();
    return bits;
}

bool Kept(char32_t cp) {
    if (cp < 0x10000) return (KeptBmp()[cp / 64] >> (cp % 64)) & 1;
    // The first range that ends at or after `cp`.
    const Range* range =
        std::lower_bound(std::begin(kKeptRanges), std::end(kKeptRanges), cp,
                         [](const Range& r, char32_t value) { return r.last < value; });
    return range != std::end(kKeptRanges) && range->first <= cp;
}

bool IsLetter(const utf8proc_property_t* property) {
    return property->category >= UTF8PROC_CATEGORY_LU && property->category <= UTF8PROC_CATEGORY_LO;
}

bool IsMark(const utf8proc_property_t* property) {
    return property->category >= UTF8PROC_CATEGORY_MN && property->category <= UTF8PROC_CATEGORY_ME;
}

// Appends the decomposition of `cp` under `options` to `out`.
void AppendDecomposition(int32_t cp, utf8proc_option_t options, std::vector<int32_t>& out) {
    // No code point decomposes into more than 18 (U+FDFA, compatibly); canonically into 4.
    int32_t buffer[32];
    int boundclass = 0;
    const utf8proc_ssize_t length = utf8proc_decompose_char(cp, buffer, 32, options, &boundclass);
    if (length > 0) out.insert(out.end(), buffer, buffer + length);
}

// Normalises one run of valid UTF-8 onto `out`: ligatures to their letters, then NFC with the
// ignorable code points removed.
void AppendNormalisedRun(const uint8_t* run, size_t size, std::vector<int32_t>& scratch,
                         std::string& out) {
    constexpr auto kNfcIgnoring =
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_IGNORE);
    scratch.clear();
    for (size_t at = 0; at < size;) {
        int32_t cp = 0;
        at += static_cast<size_t>(
            utf8proc_iterate(run + at, static_cast<utf8proc_ssize_t>(size - at), &cp));
        const auto c = static_cast<char32_t>(cp);
        // The presentation forms as the letters they show, as the ligatures.
        AppendDecomposition(cp,
                            IsLetterLigature(c) || IsArabicPresentationForm(c)
                                ? static_cast<utf8proc_option_t>(kNfcIgnoring | UTF8PROC_COMPAT)
                                : kNfcIgnoring,
                            scratch);
    }
    if (scratch.empty()) return;
    // The decompositions of neighbours may interleave their marks: put each run of marks in
    // canonical order, as utf8proc's own decomposition of a whole string does, before composing.
    // A stable sort, so that a long run costs no more than its length times its logarithm.
    const auto ccc = [](int32_t cp) { return utf8proc_get_property(cp)->combining_class; };
    for (auto mark = scratch.begin(); mark != scratch.end();) {
        if (ccc(*mark) == 0) {
            ++mark;
            continue;
        }
        auto end = mark;
        while (end != scratch.end() && ccc(*end) != 0) ++end;
        std::stable_sort(mark, end, [&](int32_t a, int32_t b) { return ccc(a) < ccc(b); });
        mark = end;
    }
    const utf8proc_ssize_t length = utf8proc_normalize_utf32(
        scratch.data(), static_cast<utf8proc_ssize_t>(scratch.size()), kNfcIgnoring);
    char bytes[4];
    for (utf8proc_ssize_t i = 0; i < length; ++i) {
        out.append(bytes,
                   static_cast<size_t>(EncodeUtf8(static_cast<char32_t>(scratch[i]), bytes)));
    }
}

// The reading form of a stretch that holds what the quick check does not pass: the runs of valid
// UTF-8 normalised, each byte that is not UTF-8 kept between them.
void AppendSlowForm(std::string_view text, std::vector<int32_t>& scratch, std::string& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t run = 0;
    for (size_t at = 0; at < text.size();) {
        int32_t cp = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
        if (length > 0) {
            at += static_cast<size_t>(length);
            continue;
        }
        AppendNormalisedRun(bytes + run, at - run, scratch, out);
        out.push_back(text[at]);
        run = ++at;
    }
    AppendNormalisedRun(bytes + run, text.size() - run, scratch, out);
}

// Length of the UTF-8 sequence at `at` and its code point; 0 for a byte that begins none. Strict,
// as utf8proc_iterate is: the quick check and the slow road agree on what is not UTF-8.
size_t DecodeAt(std::string_view text, size_t at, char32_t* cp) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const int length = Utf8SequenceLength(bytes[0]);
    if (length == 0 || text.size() - at < static_cast<size_t>(length)) return 0;
    if (length == 1) {
        *cp = bytes[0];
        return 1;
    }
    if (!Utf8SecondByteAllowed(bytes[0], bytes[1])) return 0;
    char32_t value = bytes[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if (k >= 2 && !IsUtf8Continuation(bytes[k])) return 0;
        value = value << 6 | (bytes[k] & 0x3F);
    }
    *cp = value;
    return static_cast<size_t>(length);
}

// The end of the run of ASCII bytes at `at`, eight at a time where it can.
size_t SkipAscii(std::string_view text, size_t at) {
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    while (text.size() - at >= 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & kHighBits) break;
        at += 8;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

}  // namespace

bool KeepsReadingForm(char32_t cp) { return Kept(cp); }

bool IsLetterLigature(char32_t cp) {
    if (cp >= 0x110000) return false;
    const utf8proc_property_t* property = utf8proc_get_property(static_cast<int32_t>(cp));
    if (!IsLetter(property) || property->decomp_type != UTF8PROC_DECOMP_TYPE_COMPAT) return false;
    int32_t parts[32];
    int boundclass = 0;
    const utf8proc_ssize_t length = utf8proc_decompose_char(
        static_cast<int32_t>(cp), parts, 32,
        static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT), &boundclass);
    if (length <= 0 || length > 32) return false;
    int letters = 0;
    for (utf8proc_ssize_t i = 0; i < length; ++i) {
        const utf8proc_property_t* part = utf8proc_get_property(parts[i]);
        if (IsLetter(part)) {
            ++letters;
        } else if (!IsMark(part)) {
            return false;
        }
    }
    return letters >= 2;
}

size_t IgnorableLength(std::string_view text, size_t at) {
    if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return 0;
    int32_t cp = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const uint8_t*>(text.data()) + at,
                         static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    return length > 0 && utf8proc_get_property(cp)->ignorable ? static_cast<size_t>(length) : 0;
}

bool IsArabicPresentationForm(char32_t cp) {
    return (cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
}

std::string ReadingForm(std::string_view text) {
    std::string form;
    return MakeReadingForm(text, form) ? form : std::string(text);
}

bool MakeReadingForm(std::string_view text, std::string& form) {
    std::string out;
    std::vector<int32_t> scratch;
    // `copied`: where the text not yet in `out` begins. `kept`: the start of the last character
    // the quick check passed, or npos; a stretch that needs the slow road starts there, since a
    // mark after it may compose with it.
    size_t copied = 0;
    size_t kept = std::string_view::npos;
    for (size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            at = SkipAscii(text, at + 1);
            kept = at - 1;
            continue;
        }
        // The rest of the Basic Multilingual Plane (Han, kana, Hangul, punctuation) without a
        // call: three bytes, strict.
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
        if (bytes[0] >= 0xE0 && bytes[0] <= 0xEF && text.size() - at >= 3 &&
            Utf8SecondByteAllowed(bytes[0], bytes[1]) && IsUtf8Continuation(bytes[2])) {
            const char32_t cp =
                (bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
            if (Kept(cp)) {
                kept = at;
                at += 3;
                continue;
            }
        }
        // Two bytes (Latin, Greek, Cyrillic, Hebrew, Arabic) likewise.
        if (bytes[0] >= 0xC2 && bytes[0] <= 0xDF && text.size() - at >= 2 &&
            IsUtf8Continuation(bytes[1])) {
            const char32_t cp = (bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F);
            if (Kept(cp)) {
                kept = at;
                at += 2;
                continue;
            }
        }
        char32_t cp = 0;
        size_t length = DecodeAt(text, at, &cp);
        if (length != 0 && Kept(cp)) {
            kept = at;
            at += length;
            continue;
        }
        // A stretch for the slow road: from the kept character before it, if it is right before,
        // to the next character that keeps its form.
        const size_t start = kept != std::string_view::npos ? kept : at;
        size_t end = at + (length != 0 ? length : 1);
        while (end < text.size()) {
            length = DecodeAt(text, end, &cp);
            if (length != 0 && Kept(cp)) break;
            end += length != 0 ? length : 1;
        }
        if (out.empty()) out.reserve(text.size() + text.size() / 8);
        out.append(text.data() + copied, start - copied);
        AppendSlowForm(text.substr(start, end - start), scratch, out);
        copied = end;
        kept = std::string_view::npos;
        at = end;
    }
    if (copied == 0) return false;
    out.append(text.data() + copied, text.size() - copied);
    // A stretch that needed the slow road may have been in the form already (Thai, Arabic marks).
    if (out == text) return false;
    form = std::move(out);
    return true;
}

bool LeaveOutNonUtf8(std::string_view text, std::string& kept, std::string& left_out) {
    size_t copied = 0;
    for (size_t at = SkipAscii(text, 0); at < text.size(); at = SkipAscii(text, at)) {
        const size_t length = Utf8CharacterLength(text, at);
        if (length > 1) {
            at += length;
            continue;
        }
        size_t end = at + 1;
        while (end < text.size() && Utf8CharacterLength(text, end) == 1 &&
               static_cast<unsigned char>(text[end]) >= 0x80) {
            ++end;
        }
        if (copied == 0) kept.clear();
        kept.append(text, copied, at - copied);
        left_out += " \"" + EscapedBytes(text.substr(at, end - at)) + "\"";
        copied = at = end;
    }
    if (copied == 0) return false;
    kept.append(text, copied, std::string_view::npos);
    return true;
}

bool MakeReadableText(std::string_view text, std::string& form, std::string& left_out) {
    std::string kept;
    if (!LeaveOutNonUtf8(text, kept, left_out)) return MakeReadingForm(text, form);
    if (!MakeReadingForm(kept, form)) form = std::move(kept);
    return true;
}
