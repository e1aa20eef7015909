// The engine's messages: printf formats of this program with names and values as arguments,
// printed on standard output through the project's flushing helper.
#pragma once

namespace Tarn {

// Formats and prints one message. Use TARN_PRINT, which accepts literal formats only.
void printFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Tarn

// The empty literal in front makes anything but a string literal a compile error, so outside text
// can never become a format.
#define TARN_PRINT(format, ...) ::Tarn::printFormatted("" format, ##__VA_ARGS__)
