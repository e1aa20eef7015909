// The symbols with which plain text is marked up in chat and notes, which a reader does not say: a
// heading's hashes, a quote's ">", a list's bullet at the start of a line, the pipes of a table and
// its rule rows, the asterisks, underscores and tildes around an emphasised stretch, code's
// backticks and its fence lines (a subtitle's tags are subtitle_tags.h's). The same on every road:
// the words they mark stay as written, and whatever is no such mark-up (5 * 3, a snake_case name, a
// lone "*", "-5") is left for the reading.
#pragma once

#include <string>
#include <string_view>

// `text` without its plain-text mark-up. Line ends stay where they were; a table row's cells are
// parted by a comma, which is read as a pause, and a line of nothing but mark-up (a table's rule
// row, a code fence, a horizontal rule) goes with its line end. Bytes that are not UTF-8 are
// passed on.
std::string WithoutPlainTextMarkup(std::string_view text);
