// Sentence building of the voice-generation pass: the cleaned text is cut at sentence ends,
// short pieces are gathered into groups of up to about 80 length units, groups of 150 units or
// more are split again, closing quotes move to the sentence they close, and every sentence ends
// with a mark. A length unit is one UTF-16 unit on the Han side of the text or one token of the
// tokenizer for a Latin run (MeasureTextLength).
//
// The tokenizer may be null or not loaded: Latin runs then measure 0, so Latin text never forces
// a cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module/voicegen/char_passes.h"

class Tokenizer;

// Split points in Chinese mode and otherwise.
inline constexpr UnitSet kZhSentenceEndSet = u"。？！；.?!;";
inline constexpr UnitSet kEnSentenceEndSet = u".?!;";
// Last units that need no added end mark, in Chinese mode and otherwise.
inline constexpr UnitSet kZhFinalMarkSet = u"。？！；.?!;:：";
inline constexpr UnitSet kEnFinalMarkSet = u".?!;:";

// Appends to `out` the pieces of the UTF-8 `text`, each ending after a unit of `delimiters` other
// than a full stop inside a number, a version or an address (IsInnerDot); up to the first cut,
// "," (and "，" when `chinese`) cut as well. The rest after the last cut is the last piece. An
// empty text gives one empty piece.
void SplitAtDelimiters(std::string_view text, std::vector<std::string>& out, UnitSet delimiters,
                       bool chinese);

// The length of the UTF-8 `text`: the text is cut into Han runs and Latin runs (a Han unit or an
// ASCII letter starts a run of its kind, every other unit joins the current run, and leading
// other units open a Han run); a Han run counts its UTF-16 units, a Latin run its tokens.
int32_t MeasureTextLength(std::string_view text, Tokenizer* tokenizer);

// Moves a closing quote that begins an entry to the end of the entry before it, when that entry
// ends a sentence; one quote per boundary.
void AttachClosingQuotes(std::vector<std::string>& entries);

// The sentences of the UTF-8 `text`, in Chinese mode (`chinese`) or not. The growing groups are
// measured incrementally: only the last run of a group is measured again when a piece joins it.
std::vector<std::string> BuildVoicegenSentences(std::string_view text, bool chinese,
                                                Tokenizer* tokenizer);

// The same sentences, built by measuring every concatenation afresh: the plain form, kept beside
// the incremental one as its reference.
std::vector<std::string> BuildVoicegenSentencesPlain(std::string_view text, bool chinese,
                                                     Tokenizer* tokenizer);
