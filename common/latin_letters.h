// Latin letters with marks as the plain letters that English writes borrowed words with: Festival's
// lexicon holds "cafe", "naive" and "fiance", and spells a word holding "é" letter by letter.
#pragma once

#include <string_view>

// The ASCII letters that the Latin letter `cp` with marks stands for: its canonical decomposition
// without the marks ("é" gives "e", "Ǣ" gives "Ae"), and for the letters that do not decompose
// their usual spelling in English (æ ae, œ oe, ø o, ß ss, ł l, đ d, þ th, ð d, and their
// capitals: Æ Ae, Œ Oe, Ø O, ẞ SS, Ł L, Đ D, Þ Th, Ð D). Empty for every other code point: ASCII,
// Greek, Cyrillic, and the Latin letters that neither decompose nor are named here (ı, ŋ).
std::string_view LatinLetterBase(char32_t cp);

// Whether `cp` is a combining mark (general categories Mn, Mc and Me).
bool IsCombiningMark(char32_t cp);
