// `fast_word_seg`: the language's word segmenter over the raw text, Latin and white-space words
// marked, and the language's prosodic break network for the levels, as JSON. No mark-up,
// normalisation, sentence cutting or pronunciation.
#pragma once

#include <string>

class FrontendTask;

// The answer for `text` on the task's language: {"words":[{"break_level","name","pos"},...]} and a
// line feed. After a failure, its message on standard output and the empty string: "input
// invalid" (null text), "tn or analyzer empty", "language id invalid", and "PreprocessForSentBreak
// failed" when the segmenter or the break network fails, finds no word, or the language has
// neither (a record without a prosodic break network included).
std::string DoFastWordSeg(const FrontendTask& task, const char* text);
