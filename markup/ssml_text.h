// The text of a document that the SSML reader refused (it does not parse, is beyond one of its
// limits or is not SSML it reads): its character data in document order without any mark-up, read
// in one pass without the parser, so that it costs no more than the document's own size however
// deep, large or broken the mark-up is.
#pragma once

#include <string>
#include <string_view>

class LeftOutReferences;

// Text and CDATA content in document order. Tags (with their attribute values), comments,
// processing instructions and declarations are left out, each as far as MarkupTextReach reaches:
// mark-up that is not closed where it should be never takes the words after it. The content of
// "desc", "lexicon", "meta" and "metadata" (information about the document, which the parse leaves
// out too) is left out from a start tag closed where it should be to the first end tag of its
// name; without one it is read. Mark-up that separates two pieces of text becomes one space unless
// either piece has a blank (space, tab, CR, LF) at that edge. A "<" that opens no mark-up (not
// followed by a name, "/", "!" or "?") is text. In text (not in CDATA) references are read by
// ReadReference, as in a document that is read: a reference becomes the characters HTML reads it
// as; a name nobody defines is left out, noted in `left_out` when given, leaving a blank where the
// words on both sides would otherwise meet (LeftOutReferenceLeavesBlank); an '&' that begins no
// reference stays as written. Mark-up cut off by the end of the document ends it. At most 6 bytes
// for each 5 of `document` (a reference may stand for a little more than it takes: "&nGt;"); what
// looks like mark-up in it comes from CDATA or references only.
std::string MarkupTextOnly(std::string_view document, LeftOutReferences* left_out = nullptr);
