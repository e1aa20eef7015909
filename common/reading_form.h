// The form in which the front end reads every text: the text as its writer saw it, whatever
// equivalent form its characters take. Canonical composition (NFC); the default-ignorable code
// points (joiners, the soft hyphen, the word joiner, byte-order marks, variation selectors, bidi
// marks) removed; the compatibility ligatures and the Arabic presentation forms written as their
// letters (ﬁ, ĳ, ǆ, և, ﻻ, ...). Other compatibility forms stay as written: full-width forms, the
// ellipsis, Thai sara am, the Hangul compatibility jamo are read by the roads as they are.
// Unicode's data is utf8proc's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The reading form of `text`. Bytes that are not UTF-8 are kept as they are, in place; the text
// between them is normalised on its own. A text already in the form comes back unchanged.
std::string ReadingForm(std::string_view text);

// The same without a copy for a text already in the form: writes the reading form of `text` to
// `form` and returns true, or returns false, `form` untouched, when `text` is in it already.
bool MakeReadingForm(std::string_view text, std::string& form);

// `text` without the bytes that are not strict UTF-8, which its writer meant as characters that no
// one can now tell: each run of them is appended to `left_out` as a line quotes it (` "\xF3"`,
// escaped), for the caller to name. Writes the rest to `kept` and returns true, or returns false,
// `kept` untouched, when `text` holds no such byte.
bool LeaveOutNonUtf8(std::string_view text, std::string& kept, std::string& left_out);

// The text that the front end reads of `text`: its reading form, without the bytes that are not
// UTF-8 (LeaveOutNonUtf8, which names them in `left_out`). Writes it to `form` and returns true,
// or returns false, `form` untouched, when it is `text` itself.
bool MakeReadableText(std::string_view text, std::string& form, std::string& left_out);

// Whether `cp` stays as it is in the reading form of any text, wherever it stands: a starter
// that no mark follows into and no earlier character composes with, neither ignorable nor a
// ligature. The quick check of the common scripts, not the whole set of such code points.
bool KeepsReadingForm(char32_t cp);

// The length of the default-ignorable code point (an invisible format character that the reading
// form removes: a joiner, a bidi mark, a byte-order mark, ...) that begins at `text[at]`, or 0.
size_t IgnorableLength(std::string_view text, size_t at);

// Whether `cp` is one of the Arabic presentation forms (U+FB50..U+FDFF, U+FE70..U+FEFF), the
// shapes a letter takes in its word, which text copied from a PDF holds: the reading form writes
// each as the letters it shows (its compatibility decomposition).
bool IsArabicPresentationForm(char32_t cp);

// Whether `cp` is a compatibility ligature that the reading form writes as its letters: a letter
// whose compatibility decomposition, marks aside, is two or more letters.
bool IsLetterLigature(char32_t cp);
