// Messages to the user: one helper per stream, each flushing so that lines from C++ and from the
// host interleave in the order they were written. The text is always data, never a format.
#pragma once

#include <string_view>

void PrintOut(std::string_view text);
void PrintErr(std::string_view text);

// The same with a line feed after the text.
void PrintOutLine(std::string_view line);
void PrintErrLine(std::string_view line);
