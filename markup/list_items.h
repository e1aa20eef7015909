// The numbers of a list's items: "1." at the start of a line, or after the line's bullet, is the
// number of the item that follows on the line, and its dot ends no sentence; so is a number inside
// a line after an end mark or a colon where the numbers count on ("Pasos: 1. Descarga. 2.
// Ejecuta.").
#pragma once

#include <vector>

#include "tn/text_segment.h"

// Marks in each text segment's ItemDots the dots of the items' numbers of its SourceText that are
// still full stops of its Text once normalised, found through its TnChanges (a dot that a rule
// read or replaced is gone). A line starts at the start of the text, after a line end (LF, CR,
// U+0085, U+2028, U+2029), and at the start of a segment after a paragraph or sentence start or
// after a segment whose text ends a line. A number is one to three digits, or such numbers with
// dots between them (2.1.); a bullet is one of - * + • ‣ ◦ ▪ ● ○ ■ □ · — ⁃ ► ▸ ➢ ➤ ✓ ✔ → and a
// blank; blanks (space, tab, no-break space) may stand before them, and at least one blank and
// something to read on the same line after the dot. Inside a line, a number of one to three digits
// after an end mark or a colon and blanks, with a dot, blanks and something to read after it, is an
// item's where the number before it in the line (the line's item or another such) is one less, or
// the one after it one more: a lone "2." after a sentence stays as written. A segment of a say-as
// class is left alone: its text is normalised twice.
void MarkListItemDots(const std::vector<TextSegment*>& segments);
