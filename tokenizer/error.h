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
    // A fault of the whole file rather than of its content, such as "is empty": the message is
    // the phrase that follows the file's name.
    static Error OfFile(std::string phrase) {
        Error error(std::move(phrase));
        error.of_file_ = true;
        return error;
    }
    const char* what() const noexcept override { return message_.c_str(); }
    // The line of the text that holds the fault, counted from 1; 0 when the thrower cannot tell.
    size_t line() const noexcept { return line_; }
    bool of_file() const noexcept { return of_file_; }

  private:
    std::string message_;
    size_t line_;
    bool of_file_ = false;
};

}  // namespace zq::tokenizer
