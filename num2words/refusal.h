// What the converters throw for a number text they cannot read. Catch UnreadableNumber to tell
// such a refusal from a fault: an indexing or conversion error anywhere else is no refusal, even
// where it has the same standard type. Each refusal is also the standard exception that the
// library's own conversion raises for such a text, so code that catches those keeps working.
#pragma once

#include <stdexcept>

namespace num2words {

class UnreadableNumber {
  public:
    virtual ~UnreadableNumber() = default;
    virtual const char* what() const noexcept = 0;
};

// No number where one must be: no digit, a sign in the wrong place, a byte that is no digit.
class NotANumber final : public std::invalid_argument, public UnreadableNumber {
  public:
    NotANumber() : std::invalid_argument("stoi") {}
    const char* what() const noexcept override { return std::invalid_argument::what(); }
};

// A number beyond what the reading covers, or no digit at all for a digit-by-digit reading.
class NumberOutOfRange final : public std::out_of_range, public UnreadableNumber {
  public:
    explicit NumberOutOfRange(const char* message) : std::out_of_range(message) {}
    const char* what() const noexcept override { return std::out_of_range::what(); }
};

}  // namespace num2words
