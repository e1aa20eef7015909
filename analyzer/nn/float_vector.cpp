/*
 * Turns number text into float vectors regardless of locale: text is cut at blanks, each piece is
 * parsed as a double, then narrowed to float. The functions share no state, and an element is
 * stored only after its piece passes every check.
 */
#include "analyzer/nn/float_vector.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

NumberText ParseNumberText(std::string_view text, double* value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && IsAsciiSpace(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a sign of its own; one sign is all a number may have.
    if (p == end || *p == '+' || *p == '-') return NumberText::kNoNumber;

    double number = 0;
    // Preset to a failure so that text without a hexadecimal prefix falls through to the decimal
    // parse below.
    std::from_chars_result parsed{p, std::errc::invalid_argument};
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // from_chars does not accept the "0x" prefix, so it is skipped here; "0x1p4" gives 16.
        parsed = std::from_chars(p + 2, end, number, std::chars_format::hex);
    }
    // "0x" without hexadecimal digits reads as the number 0 followed by text.
    if (parsed.ec == std::errc::invalid_argument) {
        parsed = std::from_chars(p, end, number, std::chars_format::general);
    }
    if (parsed.ec == std::errc::invalid_argument) return NumberText::kNoNumber;
    // The C library also counts a result too small for a normal double as out of range.
    if (parsed.ec == std::errc::result_out_of_range || std::fpclassify(number) == FP_SUBNORMAL) {
        return NumberText::kOutOfRange;
    }
    for (const char* rest = parsed.ptr; rest != end; ++rest) {
        if (!IsAsciiSpace(*rest)) return NumberText::kTrailing;
    }
    *value = negative ? -number : number;
    return NumberText::kNumber;
}

float NarrowToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Casting a finite double beyond float's range is undefined, hence the comparisons first. NaN
    // fails both and stays NaN through the cast.
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

void SplitByBlank(std::string_view text, bool drop_empty, std::vector<std::string>& pieces) {
    for (;;) {
        const std::size_t blank = text.find(' ');
        const std::string_view piece = text.substr(0, blank);
        if (!(drop_empty && piece.empty())) pieces.emplace_back(piece);
        // Must come before remove_prefix: npos + 1 wraps to 0, so the loop would never end.
        if (blank == std::string_view::npos) return;
        text.remove_prefix(blank + 1);
    }
}

bool ParseFloatVector(std::string_view text, bool drop_empty, std::vector<float>& values) {
    if (text.empty()) {
        values.clear();
        return true;
    }
    std::vector<std::string> pieces;
    SplitByBlank(text, drop_empty, pieces);
    // Blanks alone with drop_empty leave no pieces, so the result is an empty vector and true.
    values.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        double number = 0;
        // Without drop_empty, "1  2" has an empty middle piece, which gives kNoNumber and fails
        // the parse.
        if (ParseNumberText(pieces[i], &number) != NumberText::kNumber) return false;
        values[i] = NarrowToFloat(number);
    }
    return true;
}
