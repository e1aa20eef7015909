#include "analyzer/nn/transf_break.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "analyzer/nn/nn_status.h"
#include "analyzer/nn/word_embedding.h"
#include "module/language/language_record.h"
#include "module/language/transf_break_run.h"
#include "module/records/word_item.h"

namespace {

constexpr int32_t kBadWidth = 16;
constexpr int32_t kModelFailed = 0x8000;
constexpr std::string_view kUnknownKey = "<unk>";
// A phrase of more units than this gets a break of its own.
constexpr int kMaxPhraseUnits = 21;
// The class whose word ends are the phrase rule's candidates, and the one whose probability ranks
// them.
constexpr int kBreakClass = 1;

struct Units {
    std::vector<float> rows;      // unit i: values i*width .. i*width + width - 1
    std::vector<int> word;        // per unit, its word's index
    std::vector<bool> boundary;   // per unit, whether it ends its word
    std::vector<int> first_unit;  // per word, its first unit, or -1 when it has none
    std::vector<int> last_unit;   // per word, its last unit, or -1
    int width = 0;

    int count() const { return static_cast<int>(word.size()); }
};

struct UnitClass {
    int klass = 0;
    float p = 0;  // probability of class 2 among the first three
};

void LookupOrUnknown(const WordEmbeddingItf& table, std::string_view key, std::vector<float>& out) {
    table.Lookup(key, out);
    if (out.empty()) table.Lookup(kUnknownKey, out);
}

std::string_view PosKey(const WordItem& word) {
    if (word.LanguageType != 0) return "n";
    const std::string_view pos = word.POS != nullptr ? word.POS : "";
    return pos == "wj" || pos == "wo" ? "w" : pos;
}

// Units of a word: one for a non-Chinese word, one per character of a Chinese one.
int UnitCount(const WordItem& word) {
    if (word.LanguageType != 0) return 1;
    return word.CharTexts != nullptr ? word.CharCount : 0;
}

// False when a unit's width differs from unit 0's.
bool BuildUnits(const TransfBreakModel& model, const std::vector<WordItem*>& words, Units& units) {
    const int word_count = static_cast<int>(words.size());
    units.first_unit.assign(word_count, -1);
    units.last_unit.assign(word_count, -1);
    std::vector<float> pos;
    std::vector<float> character;
    std::vector<float> tag;
    for (int w = 0; w < word_count; ++w) {
        const WordItem* word = words[w];
        if (word == nullptr) continue;
        const int count = UnitCount(*word);
        if (count <= 0) continue;
        LookupOrUnknown(*model.PosEmbedding, PosKey(*word), pos);
        for (int c = 0; c < count; ++c) {
            const char* key = word->LanguageType != 0 ? word->Name : word->CharTexts[c];
            LookupOrUnknown(*model.CharEmbedding, key != nullptr ? key : "", character);
            const bool boundary = c == count - 1;
            model.TagEmbedding->Lookup(boundary ? "LWB" : "LW", tag);
            const int width = static_cast<int>(character.size() + tag.size() + pos.size());
            if (units.count() == 0) {
                units.width = width;
            } else if (width != units.width) {
                return false;
            }
            units.rows.insert(units.rows.end(), character.begin(), character.end());
            units.rows.insert(units.rows.end(), tag.begin(), tag.end());
            units.rows.insert(units.rows.end(), pos.begin(), pos.end());
            units.word.push_back(w);
            units.boundary.push_back(boundary);
        }
        units.last_unit[w] = units.count() - 1;
        units.first_unit[w] = units.count() - count;
    }
    return true;
}

// The class and probability of each unit, from rows of `columns` logits.
std::vector<UnitClass> Classify(const std::vector<float>& logits, int columns, int units) {
    std::vector<UnitClass> classes(units);
    for (int i = 0; i < units; ++i) {
        const float* row = logits.data() + static_cast<std::size_t>(i) * columns;
        int best = 0;
        for (int k = 1; k < columns; ++k) {
            if (row[k] > row[best]) best = k;
        }
        const float e0 = std::exp(row[0]);
        const float e1 = std::exp(row[1]);
        const float e2 = std::exp(row[2]);
        classes[i] = {best, e2 / ((e0 + e1) + e2)};
    }
    return classes;
}

// The levels of the Chinese words whose level is still open.
void AssignLevels(const Units& units, const std::vector<UnitClass>& classes, bool four_classes,
                  std::vector<WordItem*>& words) {
    const int last_word = static_cast<int>(words.size()) - 1;
    for (int w = 0; w <= last_word; ++w) {
        WordItem* word = words[w];
        if (word == nullptr || word->LanguageType != 0 || units.last_unit[w] < 0) continue;
        if (word->DomainBreak != 0 || (word->Break != -1 && word->Break != 1)) continue;
        const int klass = classes[units.last_unit[w]].klass;
        if (w == last_word) {
            word->Break = 3;
        } else if (klass == 2) {
            word->Break = four_classes ? 2 : 3;
        } else if (klass == 1) {
            word->Break = 1;
        } else if (klass == 3 && four_classes) {
            word->Break = 3;
        } else if (klass == 0 && word->Break == -1) {
            word->Break = 0;
        }
    }
}

// Breaks up phrases of more than kMaxPhraseUnits units that no Chinese word of level 3 ends.
void LimitPhraseLength(const Units& units, const std::vector<UnitClass>& classes,
                       std::vector<WordItem*>& words) {
    int phrase_start = 0;
    int phrase_units = 0;
    for (int w = 0; w < static_cast<int>(words.size()); ++w) {
        WordItem* word = words[w];
        if (word == nullptr || units.last_unit[w] < 0) continue;
        const int last = units.last_unit[w];
        phrase_units += last - units.first_unit[w] + 1;
        // Other words count their unit but neither close nor trigger a phrase.
        if (word->LanguageType != 0) continue;
        if (word->Break == 3) {
            phrase_start = last + 1;
            phrase_units = 0;
            continue;
        }
        if (phrase_units <= kMaxPhraseUnits) continue;
        int chosen = -1;
        float best = -100.0f;
        for (int u = phrase_start; u < phrase_start + phrase_units; ++u) {
            if (units.boundary[u] && classes[u].klass == kBreakClass && classes[u].p > best) {
                chosen = u;
                best = classes[u].p;
            }
        }
        if (chosen < 0) continue;  // tried again at the next word end, over the longer phrase
        const int chosen_word = units.word[chosen];
        words[chosen_word]->Break = 3;
        phrase_start = chosen + 1;
        phrase_units = 0;
        w = chosen_word;  // the walk resumes after the chosen word
    }
}

}  // namespace

void PredictBreakWithTransformer(const TransfBreakModel& model, std::vector<WordItem*>& words,
                                 int32_t* error, TransfBreakRuns* runs) {
    int32_t ignored = 0;
    int32_t& status = error != nullptr ? *error : ignored;
    if (model.Module == nullptr || model.CharEmbedding == nullptr ||
        model.PosEmbedding == nullptr || model.TagEmbedding == nullptr) {
        status = kBadArgument;
        return;
    }
    Units units;
    if (!BuildUnits(model, words, units)) {
        status = kBadWidth;
        return;
    }
    const int n = units.count();
    if (n == 0) {
        status = 0;
        return;
    }

    const std::optional<TransfBreakOutput> output =
        runs != nullptr ? runs->Run(model.Module, units.rows.data(), n, units.width)
                        : RunTransfBreakModel(*model.Module, units.rows.data(), n, units.width);
    // One row of at least three logits per unit, or the model failed.
    const int columns = output && !output->Dims.empty() ? output->Dims.back() : 0;
    if (columns < 3 || output->Values.size() / columns < static_cast<std::size_t>(n)) {
        status = kModelFailed;
        return;
    }
    const std::vector<UnitClass> classes = Classify(output->Values, columns, n);
    AssignLevels(units, classes, columns == 4, words);
    LimitPhraseLength(units, classes, words);
    status = 0;
}
