// The stretches of the character-class table, generated at build time by
// tools/gen_char_classes.py: stretch i runs from kCharClassStarts[i] to the code point before
// kCharClassStarts[i + 1] (the last to U+10FFFF) and has class kCharClassValues[i]. The starts
// rise from U+0000. Read them through common/char_classes.h.
#pragma once

#include <cstddef>

#include "common/char_classes.h"

extern const char kCharClassUnicodeVersion[];
extern const std::size_t kCharClassStretchCount;
extern const char32_t kCharClassStarts[];
extern const CharClass kCharClassValues[];
extern const std::size_t kDecimalZeroCount;
extern const char32_t kDecimalZeros[];
