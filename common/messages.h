// Messages to the user: one helper per stream, each flushing so that lines from C++ and from the
// host interleave in the order they were written. The text is always data, never a format, and a
// line stays one line whatever it quotes: OneLine writes what would break or hide it escaped.
#pragma once

#include <string>
#include <string_view>

// `line` made one line of UTF-8: control characters (C0 but the tab, DEL, C1, U+2028, U+2029)
// are written \n, \r, \xHH or \uHHHH, and bytes that are not UTF-8 \xHH, wherever they come from
// (a text read, a name, a message of a library). A tab stays: it neither ends nor hides a line.
std::string OneLine(std::string_view line);

// The text as it stands, each of its lines (up to each line feed) made one line by OneLine.
void PrintOut(std::string_view text);
void PrintErr(std::string_view text);

// OneLine(line) and a line feed.
void PrintOutLine(std::string_view line);
void PrintErrLine(std::string_view line);
