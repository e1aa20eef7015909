// The general pass: one request text through the mark-up stage, character and text
// normalisation, break and comma insertion and sentence cutting into analysed sentences, on the
// objects of the task's selected language. gen_tacotron_symbols runs it to format the sentences;
// get_qmx_extra_info runs it to return one intermediate result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "markup/text_processor.h"
#include "module/records/utt_fragment.h"
#include "tn/text_segment.h"

class FrontendTask;

enum class GeneralPassMode {
    kSymbols = 0,    // the sentences are analysed for the symbol sequence
    kExtraInfo = 1,  // one intermediate result is asked for by name
};

// Given each sentence once its analysis is over (failed or not) and its stage text taken, in
// order; `last` marks the list's last sentence. It may release what the sentence holds, so that
// a long request does not keep every sentence's analysis until the end.
using AnalysedSentenceSink = std::function<void(UttFragment& sentence, bool last)>;

// Lets go of what the analysis left in `sentence` (its Utterance and byte text); its range and
// pauses stay.
void ReleaseAnalysis(UttFragment& sentence);

// Runs the pass on the task's language. `sentences` (empty on entry) receives the cut sentences,
// which the caller owns; in extra-information mode `result` receives the answer to `info_type`:
// "tn" the normaliser's changes as JSON (nothing is cut), "sentbreak" the sentence texts joined
// by "##" (nothing is analysed), any other name that stage's text of each analysed sentence, one
// per line. False after a failed check or step, whose message is printed on standard output; a
// sentence whose analysis fails is reported and skipped, and stays in the list. `sink`, when
// given, receives every sentence after its analysis. A pass that its caller interrupts
// (common/interrupt.h) stops between two steps or two sentences and returns false silently.
bool DoGeneralQmxProcess(FrontendTask& task, const char* text, FragmentList* sentences,
                         GeneralPassMode mode, const std::string& info_type, std::string* result,
                         const AnalysedSentenceSink& sink = {});

// Removes every opening vhml tag, from "<vhml" to the next ">", leaving a blank where it parted
// two characters that are neither blanks nor mark-up ('>' before it, '<' after it). Closing tags
// and the text between the tags stay; a "<vhml" without a ">" after it stays with everything after
// it.
std::string RemoveVhmlStartTags(const std::string& text);

// The mark-up stage on a reset processor: SSML is read as mark-up, anything else (and SSML that
// is refused) as plain text. False, after "text invalid" on standard output, only when reading
// fails otherwise (no memory).
bool ReadRequestText(TextProcessor& processor, const std::string& text);

// The languages whose last sentence gains an ideographic full stop after a letter or an
// ideograph.
bool TakesSentenceFinalStop(int32_t type_id);

// Appends "。" to the last segment when it is spoken text ending in an ASCII letter or in
// U+4E00..U+9FFF. A last segment that is a mark (a pause, an audio clip) is left alone even when
// text comes before it. Status 0; 16 when that segment's text is not well-formed UTF-8, which
// leaves it unchanged. `status` may be null; it is also the result.
int32_t AppendSentenceFinalStop(const std::vector<TextSegment*>& segments, int32_t* status);

// The "tn" answer: {"tn":[{"new_word":...,"origin_word":...},...]} with every segment's changes
// in order, or {"tn":null} when no segment has one; one line feed after it.
std::string TnChangesJson(const std::vector<TextSegment*>& segments);
