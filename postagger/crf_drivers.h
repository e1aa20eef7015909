// The tagger's text-level entry points: the feature strings of a token, and training and decoding
// on sentences of tokens.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "postagger/crf_model.h"
#include "postagger/tokenize.h"

// The state of token `i`: its reference tag as label and its feature strings. The strings are
// part of the model format. Throws when one holds a tab.
CRF_State buildTokenState(const std::vector<Token>& tokens, int32_t i);

// Adds every sentence to `model` and trains it; with `useL1` (method 0 only) the Gaussian width
// is 0 and the width factor 1.0. Throws on bad data.
int32_t crftrain(CRF_Model::OptimizationMethod method, CRF_Model& model,
                 const std::vector<std::vector<Token>>& sentences, double gaussianWidth,
                 bool useL1);

// Each tags one sentence, writing `predictedTag`.
void crf_decode_forward_backward(std::vector<Token>& sentence, CRF_Model& model,
                                 std::vector<std::map<std::string, double>>& tagProbabilities);
void crf_decode_nbest(std::vector<Token>& sentence, CRF_Model& model,
                      std::vector<std::pair<double, std::vector<std::string>>>& nbest, int32_t n);
void crf_decode_lookahead(std::vector<Token>& sentence, CRF_Model& model,
                          std::vector<std::map<std::string, double>>& tagProbabilities);
