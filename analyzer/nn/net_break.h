// Prosodic break levels from a small vyr network: one frame per character of the Chinese words
// of a stretch (the character's embedding, its word's part-of-speech one-hot and a word-end
// pair), four scores per frame (no break, break, minor break, phrase break), a refinement that
// limits phrase breaks in long stretches, and the levels 0, 1 and 3 written into the words whose
// level is still open. Also the sentence-level entry that picks the network or the transformer
// model and walks the stretches between English words.
//
// Errors: 0 done, 1 a bad argument or a step that cannot run (nothing changed), 16 no network of
// the asked kind; the transformer path's own are in transf_break.h. Failures inside the runtime
// leave as its exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TransfBreakRuns;
class WordEmbeddingItf;
struct LanguageRecord;
struct NetBreakModel;
struct WordItem;
namespace kavu {
class vyrNet;
}

using FrameVectors = std::vector<std::vector<float>>;

// Appends one frame per character of each word first..last (inclusive) whose LanguageType is 0:
// the character's embedding (or that of "</s>"), the one-hot of the word's tag over `pos_tags`
// ("wj" and "wo" read as "w"), then (0, 1) on the word's last character and (1, 0) elsewhere.
// Error 1, `frames` untouched, for an empty list or tag list, no embedding or a bad range.
void BuildCharFeatures(const std::vector<WordItem*>& words, int first, int last,
                       const std::vector<std::string>& pos_tags, const WordEmbeddingItf* embedding,
                       FrameVectors& frames, int32_t* error);

// One row per frame of `frame_count`: for each block in order, its columns of the network's
// output times the evaluator's scale, or the evaluator's default score outside the frames it has
// input for or past the output. Error 1, `table` untouched, without blocks.
void BuildLikelihoodTable(kavu::vyrNet& net, int frame_count, const std::vector<int32_t>& widths,
                          const std::vector<int32_t>& starts, int32_t* error, FrameVectors& table);

// The block widths and start columns of a network's last layer, or false when the network has no
// layers or its last layer is no block softmax.
bool LastLayerBlocks(const NetBreakModel& model, std::vector<int32_t>* widths,
                     std::vector<int32_t>* starts);
bool LastLayerBlocks(const kavu::vyrNet& net, std::vector<int32_t>* widths,
                     std::vector<int32_t>* starts);

// Predicts the break levels of words first..last with `model` (borrowed: the record owns it).
// `first`/`last` inclusive; the last word of the whole list always ends a phrase.
void PredictBreakWithNet(const LanguageRecord* record, std::vector<WordItem*>& words, int first,
                         int last, int32_t* error, const NetBreakModel& model);

// Whether PredictBreakWithNet reads each word's level from that word's own characters alone
// once it has the input magnitude of the whole stretch: a network of one layer that runs over all
// frames at once and computes frame by frame from float16 weights, without the phrase-break
// refinement. A long list can then be read a part at a time (PredictBreakWithNetPart).
bool BreaksWordByWord(const LanguageRecord& record, const NetBreakModel& model);

// The largest magnitude among the network's input rows of the frames of words first..last,
// not-a-number passed over: what the first layer codes a whole stretch with. Error 1 as
// BuildCharFeatures gives it.
float BreakInputMagnitude(const LanguageRecord& record, const std::vector<WordItem*>& words,
                          int first, int last, const NetBreakModel& model, int32_t* error);

// PredictBreakWithNet on words first..last that are one part of a longer stretch, for a network
// that BreaksWordByWord: `magnitude` is the BreakInputMagnitude of the whole stretch, and
// `more_follow` that words of the stretch come after the list, so that its last word does not end
// a phrase as the last of all does.
void PredictBreakWithNetPart(const LanguageRecord* record, std::vector<WordItem*>& words,
                             int first, int last, int32_t* error, const NetBreakModel& model,
                             float magnitude, bool more_follow);

// The break levels of one sentence: with the record's transformer models,
// PredictBreakWithTransformer with the last model whose id is `break_model_index`, or else the
// first (error 1 without models); otherwise PredictBreakWithNet on each stretch between runs of
// English words, with the first network of `kind` or else the last one of kind 0. `runs`, when
// given, keeps the transformer's clone from sentence to sentence (see transf_break_run.h).
void PredictProsodyBreak(const LanguageRecord* record, int kind, std::vector<WordItem*>& words,
                         int32_t* error, int break_model_index, TransfBreakRuns* runs = nullptr);
