#include "markup/ssml_values.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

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
    const std::string_view middle = text.substr(1, text.size() - 2);
    if (!std::all_of(middle.begin(), middle.end(), [](char c) { return IsDigit(c) || c == '.'; })) {
        return false;
    }
    return std::count(text.begin(), text.end(), '.') <= 2;
}

// The optionally signed integer at the start of the text, saturating far outside the int32 range
// so that a later scaling cannot overflow.
int64_t LeadingInteger(std::string_view text) {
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
    return std::clamp(LeadingDecimal(text) / 100.0f, 0.5f, 2.0f);
}

int32_t ParseTimeMs(std::string_view text) {
    if (text.size() > 2 && EndsWith(text, "ms")) return SaturateToInt32(LeadingInteger(text));
    if (text.size() > 1 && EndsWith(text, "s")) {
        return SaturateToInt32(LeadingInteger(text) * 1000);
    }
    return kUnsetValue;
}

int32_t ParseClipTime(std::string_view text) {
    const int32_t time = ParseTimeMs(text);
    if (time == kUnsetValue) return kUnsetValue;
    return std::clamp(time, -5000, 5000);
}

bool IsWellFormedText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The range of the first continuation byte excludes overlong forms, surrogates and
        // values above U+10FFFF; later continuation bytes are 80..BF.
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (size - i < static_cast<std::size_t>(length)) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (int k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}
