// The voice-generation pass behind `do_voicegen_qmx`: normalise characters and text, clean
// punctuation and spacing, cut the text into sentences regrouped by length, and list each
// sentence with its language tag ("zh" or "en") and its token ids, as JSON.
#pragma once

#include <string>
#include <string_view>

class FrontendTask;
class TN;
class Tokenizer;

// `do_voicegen_qmx` on the engine's task, after the bound method's own checks. Checks the text and
// the task in order, printing the first failure on standard output and returning an empty string:
// "input invalid" (null text), "tn or analyzer empty", "language id invalid" (no language
// installed), "text processor empty". Then runs RunVoicegenPass with the task's normalisers and
// tokenizer. Reads the task and writes nothing back.
std::string DoVoicegenProcess(const FrontendTask& task, const char* text);

// The pass on explicit tools. `main_normaliser` normalises texts with Han units and texts with
// neither Han units nor Latin letters; `auxiliary_normaliser` those with Latin letters and no Han
// unit, and the main one serves when there is none. `tokenizer` may be null or not loaded: Latin
// text then measures 0 and sentences get no tokens. Returns the JSON document, or an empty string
// after "TN Failed" on standard output. The bytes that are not UTF-8 are left out first, named on
// standard error (`not UTF-8: "\xF3" left out of the text`); the text between the tags and
// bracket spans is then read in its reading form (common/reading_form.h), the spans as written.
// The letters, numbers and combining marks that the character filter removes are named on
// standard error, one line per call: `no reading for "<run>" "<run>": left out of the sentence`.
std::string RunVoicegenPass(std::string_view text, const TN& main_normaliser,
                            const TN* auxiliary_normaliser, Tokenizer* tokenizer);
