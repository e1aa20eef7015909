// The text of a document that the SSML reader refused (it does not parse, is beyond one of its
// limits or is not SSML it reads): its character data in document order without any mark-up, read
// in one pass without the parser, so that it costs no more than the document's own size however
// deep, large or broken the mark-up is.
#pragma once

#include <string>
#include <string_view>

// Text and CDATA content in document order. Tags (with their attribute values), comments,
// processing instructions and declarations are left out; mark-up that separates two pieces of
// text becomes one space unless either piece has a blank (space, tab, CR, LF) at that edge. A
// "<" that opens no mark-up (not followed by a name, "/", "!" or "?") is text. In text (not in
// CDATA) the references &lt; &gt; &amp; &quot; &apos; and &#N; &#xH; of a character other than
// U+0000 or a surrogate up to U+10FFFF are decoded; any other "&" stays as written. What a "<"
// opens and how far it reaches is ScanMarkup's reading (quotes and brackets inside tags as ScanTag
// takes them; a quoted value or internal subset that is never closed ends at the tag's first ">").
// Mark-up cut off by the end of the document ends it.
// Never longer than `document`; what looks like mark-up in it comes from CDATA or references only.
std::string MarkupTextOnly(std::string_view document);
