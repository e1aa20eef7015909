// The two steps that prepare a stretch of Latin text for reading: shared by the pinyin reading
// of Latin letters and the English analysers, and so by the Latin words of every Chinese road.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Latin text as Festival and the Latin-word reading tables know it. Common full-width and CJK
// punctuation folded to ASCII: curly quotes, low and reversed quotes and guillemets to ' and ",
// U+2027 to the middle dot U+00B7, the ideographic comma and full stop to "," and ".", and U+FF01
// to U+FF5E to the ASCII characters "!" to "~". Every character that parts words as a blank does
// (the space separators of any width, the no-break space and the ideographic space among them,
// the line and paragraph separators, the C1 controls) becomes " ", and the soft hyphen, which
// joins a word, nothing. Typographic punctuation: the hyphens and the en dash become "-"; the em
// dash and its kin, and a list's bullets, become "--", which Festival reads as a pause, a run of
// them one "--" (but an em dash between two digits a range, "-"); the ellipsis becomes "...", and
// "... " before a letter or digit, which Festival would otherwise read as part of the word. Each
// Latin letter with marks becomes its plain letters (LatinLetterBase: "é" "e", "ß" "ss"), and a
// combining mark after a Latin letter goes. Every other byte is kept as it is, also in a sequence
// that is cut short or malformed (which is never folded).
std::string FoldWidePunctuation(std::string_view text);

// The characters of one or two UTF-8 bytes; each run of longer characters becomes one space when
// a kept character follows it (a run at the end leaves nothing). Status 16 and the empty text
// when the result is not strict UTF-8; else status 0. `status` may be null. `left_out`, when
// given, receives the runs left out, each quoted after a space (` "中文" "😀"`).
std::string KeepNarrowCharacters(std::string_view text, int32_t* status,
                                 std::string* left_out = nullptr);

// KeepNarrowCharacters for the English analysers, which read no wider character, no sign of
// numbers that Festival has no word for (the cent, currency and yen signs and the degree, which
// also go, as the wider characters do) and, through Festival, no letter, digit or mark beyond
// ASCII (what FoldWidePunctuation leaves: Greek, Cyrillic, ...): the runs of such characters are
// named on standard error ("no reading for ...: left out of the sentence"), or, when the text is
// not UTF-8 and so left out whole, the whole text, escaped.
std::string KeepNarrowCharactersNamingTheRest(std::string_view text, int32_t* status);
