/*
 * Measures a printf-style message, formats it into a string of exactly that length and passes it
 * to PrintOut.
 */
#include "tarn/core/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/messages.h"

namespace Tarn {

void printFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring consumes a va_list, so it works on a copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, args);
        PrintOut(text);
    }
    va_end(args);
}

}  // namespace Tarn
