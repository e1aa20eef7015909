// The form in which the front end reads every text: the text as its writer saw it, whatever
// equivalent form its characters take. Canonical composition (NFC); the default-ignorable code
// points (joiners, the soft hyphen, the word joiner, byte-order marks, variation selectors, bidi
// marks) removed; the compatibility ligatures written as their letters (ﬁ, ĳ, ǆ, և, ...).
// Other compatibility forms stay as written: full-width forms, the ellipsis, Thai sara am, the
// Hangul compatibility jamo are read by the roads as they are. Unicode's data is utf8proc's.
#pragma once

#include <string>
#include <string_view>

// The reading form of `text`. Bytes that are not UTF-8 are kept as they are, in place; the text
// between them is normalised on its own. A text already in the form comes back unchanged.
std::string ReadingForm(std::string_view text);

// The same without a copy for a text already in the form: writes the reading form of `text` to
// `form` and returns true, or returns false, `form` untouched, when `text` is in it already.
bool MakeReadingForm(std::string_view text, std::string& form);

// Whether `cp` stays as it is in the reading form of any text, wherever it stands: a starter
// that no mark follows into and no earlier character composes with, neither ignorable nor a
// ligature. The quick check of the common scripts, not the whole set of such code points.
bool KeepsReadingForm(char32_t cp);

// Whether `cp` is a compatibility ligature that the reading form writes as its letters: a letter
// whose compatibility decomposition, marks aside, is two or more letters.
bool IsLetterLigature(char32_t cp);
