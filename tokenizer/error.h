// The tokenizer's one exception. Readers and the encoder throw it; the three entry points of
// TikTokenTokenizer catch it and print its message.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace zq::tokenizer {

class Error : public std::exception {
  public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

}  // namespace zq::tokenizer
