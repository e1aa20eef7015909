// Readings of polyphonic Chinese characters chosen by small vyr networks: for each character the
// record's character trie marks as polyphonic, a network scores the classes of its readings over
// the frames of the characters around it, and the reading of the best class (looked up in the
// record's reading trie) replaces the lexicon's through the analyser's SetWordPron.
//
// Modes of the record: 1 one shared network, one-byte class; 2 a network per polyphone, one-byte
// class; 3 and 4 the same with four-byte classes in the reading key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analyzer/nn/net_break.h"

class ILocaleTextAnalyzer;
struct LanguageRecord;
struct WordItem;
namespace kavu {
class vyrNet;
}

// The marks of a context row go in after this many frame values.
constexpr size_t kPolyphoneMarkPosition = 200;

// The context rows of slot `i`: the frames of slots i - context .. i + context that exist, each
// with its marks inserted at kPolyphoneMarkPosition: in modes 2 and 4 (0, 1) on slot i's own row
// and (1, 0) on the others; in modes 1 and 3 a one-hot of 1 + polyphone_count values (first: not
// polyphonic, then one per id). `centre` is the position of slot i's row. False for a frame
// shorter than kPolyphoneMarkPosition.
bool BuildPolyphoneContextRows(const std::vector<int32_t>& ids, const FrameVectors& frames, int i,
                               int32_t context, int32_t mode, int32_t polyphone_count,
                               FrameVectors& rows, int* centre);

// For each of `frame_count` frames: -1 when `only_frame` is not negative and differs from it,
// else the column of first..first + count - 1 with the highest score above 0.0 (the best starts
// at column 0 with score 0.0, so a frame whose scores are all at or below 0.0 gives 0). Scores
// as in BuildLikelihoodTable.
std::vector<int32_t> ArgmaxFrameScores(kavu::vyrNet& net, int frame_count, int count, int first,
                                       int only_frame);

// Predicts and applies the readings of the polyphonic characters of `words`. Errors: 0, 1 a
// missing record, word list, trie, network or model part, or a mode outside 1 to 4; 2 out of
// memory; or the error of the frame builder or of SetWordPron (readings applied before it stay).
void PredictPolyphone(const LanguageRecord* record, ILocaleTextAnalyzer* analyzer,
                      std::vector<WordItem*>& words, int32_t* error);
