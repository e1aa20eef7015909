// A read-only list of words indexed by number, viewing words that live for the whole program.
#pragma once

#include <cstddef>
#include <string_view>

#include "num2words/refusal.h"

namespace num2words {

class WordTable {
  public:
    constexpr WordTable() = default;
    template <std::size_t N>
    constexpr WordTable(const std::string_view (&words)[N]) : words_(words), size_(N) {}

    constexpr std::size_t size() const { return size_; }

    // An index outside the table comes from a number text that holds no readable number (a second
    // minus sign, for instance); it is reported as the integer conversion reports such a text.
    std::string_view operator[](long long index) const {
        if (index < 0 || static_cast<unsigned long long>(index) >= size_) {
            throw NotANumber();
        }
        return words_[index];
    }

  private:
    const std::string_view* words_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace num2words
