// Long texts made by repeating a piece, for the length limits of the markup passes.
#pragma once

#include <cstddef>
#include <string>

inline std::string Repeat(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// `n` Chinese characters (中, three bytes each).
inline std::string Han(std::size_t n) { return Repeat("\xE4\xB8\xAD", n); }
