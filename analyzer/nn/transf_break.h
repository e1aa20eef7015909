// Prosodic break levels from a transformer sequence tagger run on the inference engine.
//
// The sentence becomes a sequence of units: one per character of each Chinese word (LanguageType
// 0; a word without characters has none) and one per other word, keyed by its whole name. A unit's
// row is its character vector, its tag vector ("LWB" on a word's last unit, "LW" before it) and its
// word's part-of-speech vector ("wj" and "wo" read as "w", "n" for every non-Chinese word); a key
// that a character or part-of-speech table lacks falls back to "<unk>". The model gives one row of
// logits per unit: a unit's class is the index of its largest logit (ties keep the earlier one),
// and its class-2 probability is taken among the first three classes. Classes 1, 2 and 3 (four-
// class models) set levels 1, 2 (3 with three classes) and 3 on the words whose level is still
// open, and a phrase of 22 units or more without a level-3 word gets one, at the class-1 word end
// with the highest class-2 probability.
#pragma once

#include <cstdint>
#include <vector>

class TransfBreakRuns;
struct TransfBreakModel;
struct WordItem;

// Sets the break levels of `words` with `model`. Errors: 0 done (also for a sentence without
// units), 1 a model without its module or one of its three tables, 16 units of different widths,
// 0x8000 a run that failed or gave no row of at least three values for every unit. Nothing
// changes on an error. The model runs on `runs` (a caller's kept clone) when given, else on a
// clone made for this call; the levels are the same either way.
void PredictBreakWithTransformer(const TransfBreakModel& model, std::vector<WordItem*>& words,
                                 int32_t* error, TransfBreakRuns* runs = nullptr);
