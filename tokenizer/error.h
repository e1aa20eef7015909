// The tokenizer's one exception. Readers and the encoder throw it; the three entry points of
// TikTokenTokenizer catch it and print its message.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

namespace zq::tokenizer {

class Error : public std::exception {
  public:
    explicit Error(std::string message, size_t line = 0)
        : message_(std::move(message)), line_(line) {}
    const char* what() const noexcept override { return message_.c_str(); }
    // The line of the text that holds the fault, counted from 1; 0 when the thrower cannot tell.
    size_t line() const noexcept { return line_; }

  private:
    std::string message_;
    size_t line_;
};

}  // namespace zq::tokenizer
