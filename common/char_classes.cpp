#include "common/char_classes.h"

#include <algorithm>

#include "common/char_class_table.h"

CharClass ClassOfCharacter(char32_t code_point) {
    // The first stretch starts at U+0000, so the one found is never before it; the last one, of
    // the noncharacters U+10FFFE and U+10FFFF, also takes everything beyond.
    const char32_t* const end = kCharClassStarts + kCharClassStretchCount;
    const char32_t* const after = std::upper_bound(kCharClassStarts, end, code_point);
    return kCharClassValues[after - kCharClassStarts - 1];
}

const char* CharClassUnicodeVersion() { return kCharClassUnicodeVersion; }
