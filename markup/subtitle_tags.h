// The formatting tags that subtitle files put in their plain text (SubRip's <i>, <b>, <u> and
// <font ...> and its override blocks such as {\an8}, WebVTT's voice <v Name>, class <c.name>,
// language <lang en>, <ruby> and <rt>, their end tags, and its time tags <00:01.500>): a player
// shows what they format, never the tags, so they are not read.
#pragma once

#include <string>
#include <string_view>

// `text` without its subtitle tags, each left out whole; what stood on either side meets as a
// player shows it ("<i>Hola</i>" is "Hola"). Returns whether there was one to leave out; `out` is
// written only then.
//
// A tag is "<" or "</" and a name: i, b, u, c, v, lang, ruby, rt or font, or I, B, U and FONT in
// any mix of cases, as SubRip files write them too; for all but font, WebVTT's classes (".loud");
// then, in a start tag of v, lang or font after a blank, the rest of its line up to a ">" with no
// "<" before it (a voice's name, a language, a font's attributes), else blanks and ">". A start tag
// whose name has a capital is one only when the text holds an end tag of that name, in any case:
// in "<Ctrl>+<B>" it is a key. A time tag is "<", [hours:]minutes:seconds.milliseconds (two digits
// or more for the first, two for the others, three for the milliseconds) and ">". Any other "<" is
// text. An override block is "{\" up to the next "}" on its line; any other "{" is text.
bool WithoutSubtitleTags(std::string_view text, std::string& out);
