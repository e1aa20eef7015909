/*
 * Turns attribute text into numbers and checks text for strict UTF-8. The percentage readers test
 * the shape of the whole text, then let LeadingDecimal read up to the "%" and clamp the factor;
 * the time readers pick a scale by the unit and saturate. Nothing is kept between calls, and text
 * that does not fit gives a neutral or unset value, not an error.
 */
#include "markup/ssml_values.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "common/utf8_codec.h"
#include "tn/text_segment.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The checks that a percentage passes before its number counts.
bool IsPercentText(std::string_view text, bool allow_sign) {
    if (text.size() < 2 || text.back() != '%') return false;
    const char first = text.front();
    const bool first_ok =
        IsDigit(first) || first == '.' || (allow_sign && (first == '+' || first == '-'));
    if (!first_ok) return false;
    // The middle leaves out the first byte and the "%", so a second sign or an inner blank is
    // refused. "1.2.3%" passes and is then read as 1.2.
    const std::string_view middle = text.substr(1, text.size() - 2);
    if (!std::all_of(middle.begin(), middle.end(), [](char c) { return IsDigit(c) || c == '.'; })) {
        return false;
    }
    return std::count(text.begin(), text.end(), '.') <= 2;
}

// The optionally signed integer at the start of the text, saturating far outside the int32 range
// so that a later scaling cannot overflow.
int64_t LeadingInteger(std::string_view text) {
    // 2^40 times 1000 is about 1.1e15, well inside int64, so ParseTimeMs can scale seconds before
    // it saturates.
    constexpr int64_t kSaturated = int64_t{1} << 40;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kSaturated);
    }
    return negative ? -value : value;
}

int32_t SaturateToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

float LeadingDecimal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The number starts after the sign because from_chars takes no leading "+"; the minus is put
    // back at the end.
    const std::size_t start = i;
    bool has_digits = false;
    bool has_whole_digits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        has_digits = true;
        has_whole_digits |= text[i] != '0';
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) has_digits = true;
    }
    if (!has_digits) return 0.0f;

    float value = 0.0f;
    // Only digits and at most one dot are handed over, so no exponent or "inf" can be read. On a
    // range error from_chars leaves `value` alone, hence the separate case below.
    const auto [end, error] =
        std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too large when the whole part is not zero, else too small to tell from zero.
        value = has_whole_digits ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return negative ? -value : value;
}

float ParsePercent(std::string_view text) {
    if (!IsPercentText(text, /*allow_sign=*/true)) return 1.0f;
    return std::clamp(LeadingDecimal(text) / 100.0f + 1.0f, 0.5f, 2.0f);
}

float ParseRatePercent(std::string_view text) {
    if (!IsPercentText(text, /*allow_sign=*/false)) return 1.0f;
    // A text that passes the check but is small still clamps: "0%" gives 0.5, where a refused text
    // gives 1.0.
    return std::clamp(LeadingDecimal(text) / 100.0f, 0.5f, 2.0f);
}

int32_t ParseTimeMs(std::string_view text) {
    // "ms" is tested before "s", since "250ms" ends in both and would otherwise be scaled to
    // 250000.
    if (text.size() > 2 && EndsWith(text, "ms")) return SaturateToInt32(LeadingInteger(text));
    if (text.size() > 1 && EndsWith(text, "s")) {
        return SaturateToInt32(LeadingInteger(text) * 1000);
    }
    return kUnsetValue;
}

int32_t ParseClipTime(std::string_view text) {
    const int32_t time = ParseTimeMs(text);
    // Tested before the clamp, which could turn the unset marker into a real offset.
    if (time == kUnsetValue) return kUnsetValue;
    return std::clamp(time, -5000, 5000);
}

bool IsWellFormedText(std::string_view text) {
    // A zero byte is valid UTF-8, so it needs a search of its own.
    return text.find('\0') == std::string_view::npos && IsStrictUtf8(text);
}
