#include "analyzer/nn/polyphone.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "analyzer/locale_text_analyzer.h"
#include "analyzer/nn/net_break.h"
#include "analyzer/nn/nn_status.h"
#include "analyzer/shared_helpers.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"

namespace {

constexpr int32_t kNoMemory = 2;

// One character of the Chinese words, in word and character order.
struct PolyphoneSlot {
    const char* character = nullptr;  // its UTF-8 text, owned by the word
    int32_t id = -1;                  // polyphone id, -1 when not predicted
    std::string reading;              // the chosen reading, empty when none
};

// The class of slot `i`: 0 keeps the lexicon's reading. Error 1 for a missing network or part.
int32_t PredictClass(const LanguageRecord& record, const std::vector<int32_t>& ids,
                     const FrameVectors& frames, int i, FrameVectors& rows, int32_t* klass) {
    const PolyphoneModel& model = *record.PolyphoneModel;
    const int32_t mode = record.PolyKind;
    const int32_t id = ids[i];
    int centre = 0;
    if (!BuildPolyphoneContextRows(ids, frames, i, record.PolyContext, mode, model.CharCount, rows,
                                   &centre)) {
        return kBadArgument;
    }
    const bool per_polyphone = mode == 2 || mode == 4;
    kavu::vyrLayerList* layers = nullptr;
    if (per_polyphone) {
        if (static_cast<size_t>(id) < model.CharNets.size()) layers = model.CharNets[id].get();
    } else {
        layers = record.PolyNet.get();
    }
    if (layers == nullptr || layers->empty()) return kBadArgument;

    const int32_t dim = record.PolyFeatureDim;
    for (const std::vector<float>& row : rows) {
        if (dim < 1 || row.size() < static_cast<size_t>(dim)) return kBadArgument;
    }
    int first = 0;
    int count = 0;
    if (per_polyphone) {
        if (static_cast<size_t>(id) >= record.PolyClassCounts.size()) return kBadArgument;
        const std::string& text = record.PolyClassCounts[id];
        int classes = 0;
        const auto [end, problem] =
            std::from_chars(text.data(), text.data() + text.size(), classes);
        if (problem != std::errc() || end == text.data() || classes < 0) return kBadArgument;
        count = classes + 1;
    }

    kavu::vyrNet net(layers);
    if (!per_polyphone) {
        std::vector<int32_t> widths, starts;
        if (!LastLayerBlocks(net, &widths, &starts) ||
            static_cast<size_t>(id) + 1 >= widths.size()) {
            return kBadArgument;
        }
        first = starts[id + 1];
        count = widths[id + 1];
    }
    net.input_.Resize(dim, rows.size());
    for (size_t k = 0; k < rows.size(); ++k) std::copy_n(rows[k].begin(), dim, net.input_.Col(k));
    net.frame_offset_ = 0;
    net.window_start_ = -1;
    *klass = ArgmaxFrameScores(net, static_cast<int>(rows.size()), count, first, centre)[centre];
    return 0;
}

// The reading of class `klass` of the slot's character, or empty when the reading trie has none.
int32_t FindReading(const LanguageRecord& record, const PolyphoneSlot& slot, int32_t klass,
                    std::string* reading) {
    const PolyphoneModel& model = *record.PolyphoneModel;
    std::string key(slot.character);
    if (record.PolyKind == 3 || record.PolyKind == 4) {
        for (int shift = 0; shift < 32; shift += 8) {
            key.push_back(static_cast<char>((static_cast<uint32_t>(klass) >> shift) & 0xFF));
        }
    } else {
        key.push_back(static_cast<char>(klass & 0xFF));
    }
    const int32_t width = std::max(model.PronTrie->UnitWidth(), 1);
    int32_t status = 0;
    const int32_t index =
        model.PronTrie->Find(key.data(), static_cast<int32_t>(key.size()) / width, &status);
    if (status != 0) return status;
    if (index >= 0 && static_cast<size_t>(index) < model.Prons.size()) {
        *reading = model.Prons[index];
    }
    return 0;
}

int32_t Predict(const LanguageRecord* record, ILocaleTextAnalyzer* analyzer,
                std::vector<WordItem*>& words) {
    if (record == nullptr || words.empty()) return kBadArgument;
    const PolyphoneModel* model = record->PolyphoneModel.get();
    if (model == nullptr || !model->CharTrie) return kBadArgument;

    std::vector<PolyphoneSlot> slots;
    std::vector<int> slot_words;  // the word each slot belongs to
    int first_predicted = -1;
    int last_predicted = -1;
    for (size_t w = 0; w < words.size(); ++w) {
        const WordItem* word = words[w];
        if (word == nullptr || word->LanguageType != 0) continue;
        for (int32_t k = 0; k < word->CharCount; ++k) {
            PolyphoneSlot& slot = slots.emplace_back();
            slot_words.push_back(static_cast<int>(w));
            slot.character = word->GetChar(k);
            if (!HasProns(word) || word->FromDict != 0 || slot.character == nullptr) continue;
            int32_t status = 0;
            slot.id = model->CharTrie->Find(slot.character,
                                            static_cast<int32_t>(std::strlen(slot.character)) /
                                                std::max(model->CharTrie->UnitWidth(), 1),
                                            &status);
            if (slot.id < 0) continue;
            const int index = static_cast<int>(slots.size()) - 1;
            if (first_predicted < 0) first_predicted = index;
            last_predicted = index;
        }
    }
    if (first_predicted < 0) return 0;

    // Frames are needed only for the words whose characters some context row reads: the frames
    // of a word do not depend on the words around it.
    const int context = std::max(record->PolyContext, 0);
    const int count = static_cast<int>(slots.size());
    const int first_word = slot_words[std::max(0, first_predicted - context)];
    const int last_word = slot_words[std::min(count - 1, last_predicted + context)];
    const int offset = static_cast<int>(
        std::lower_bound(slot_words.begin(), slot_words.end(), first_word) - slot_words.begin());
    const int end = static_cast<int>(
        std::upper_bound(slot_words.begin(), slot_words.end(), last_word) - slot_words.begin());
    FrameVectors frames;
    int32_t status = 0;
    BuildCharFeatures(words, first_word, last_word, record->PosTags, record->Embedding.get(),
                      frames, &status);
    if (status != 0) return status;
    if (static_cast<int>(frames.size()) != end - offset) return kBadArgument;

    // Kept across the slots, so that their storage is made once per call.
    std::vector<int32_t> ids(end - offset);
    for (int k = offset; k < end; ++k) ids[k - offset] = slots[k].id;
    FrameVectors rows;
    for (int i = first_predicted; i <= last_predicted; ++i) {
        if (slots[i].id < 0) continue;
        if (record->PolyKind < 1 || record->PolyKind > 4 || !model->PronTrie) return kBadArgument;
        int32_t klass = 0;
        if ((status = PredictClass(*record, ids, frames, i - offset, rows, &klass)) != 0) {
            return status;
        }
        if (klass == 0) continue;
        if ((status = FindReading(*record, slots[i], klass, &slots[i].reading)) != 0) {
            return status;
        }
    }

    size_t cursor = 0;
    for (WordItem* word : words) {
        if (word == nullptr || word->LanguageType != 0) continue;
        const size_t first_slot = cursor;
        cursor += std::max(word->CharCount, 0);
        // One pronunciation per character is what lets a reading find its syllable.
        if (!HasProns(word) || word->Pron->Count < word->CharCount) continue;
        for (int32_t k = 0; k < word->CharCount; ++k) {
            const std::string& reading = slots[first_slot + k].reading;
            WordPron& pron = word->Pron->Items[k];
            if (reading.empty() || pron.fixed != 0) continue;
            if (pron.py_text != nullptr && reading == pron.py_text) continue;
            if (analyzer == nullptr) return kBadArgument;
            analyzer->SetWordPron(reading.c_str(), &pron, &status);
            if (status != 0) return status;
        }
    }
    return 0;
}

}  // namespace

bool BuildPolyphoneContextRows(const std::vector<int32_t>& ids, const FrameVectors& frames, int i,
                               int32_t context, int32_t mode, int32_t polyphone_count,
                               FrameVectors& rows, int* centre) {
    const int count = static_cast<int>(std::min(ids.size(), frames.size()));
    const int begin = std::max(0, i - std::max(context, 0));
    const int end = std::min(count - 1, i + std::max(context, 0));
    const bool own_row_marks = mode == 2 || mode == 4;
    const size_t mark_count =
        own_row_marks ? 2 : 1 + static_cast<size_t>(std::max(polyphone_count, 0));
    rows.resize(std::max(end - begin + 1, 0));  // rows keep their storage from earlier calls
    *centre = i - begin;
    for (int p = begin; p <= end; ++p) {
        const std::vector<float>& frame = frames[p];
        if (frame.size() < kPolyphoneMarkPosition) return false;
        std::vector<float>& row = rows[p - begin];
        row.assign(frame.size() + mark_count, 0.0f);
        std::copy_n(frame.begin(), kPolyphoneMarkPosition, row.begin());
        float* marks = row.data() + kPolyphoneMarkPosition;
        if (own_row_marks) {
            marks[p == i ? 1 : 0] = 1.0f;
        } else if (ids[p] < 0) {
            marks[0] = 1.0f;
        } else if (ids[p] < polyphone_count) {
            marks[1 + ids[p]] = 1.0f;
        }
        std::copy(frame.begin() + kPolyphoneMarkPosition, frame.end(), marks + mark_count);
    }
    return true;
}

std::vector<int32_t> ArgmaxFrameScores(kavu::vyrNet& net, int frame_count, int count, int first,
                                       int only_frame) {
    std::vector<int32_t> best(std::max(frame_count, 0), -1);
    const size_t output_dim =
        net.layers_->empty() ? 0 : (*net.layers_)[net.layers_->size() - 1].GetOutputDim();
    const int64_t begin = net.frame_offset_;
    const int64_t end = begin + static_cast<int64_t>(net.input_.cols_);
    for (int i = 0; i < frame_count; ++i) {
        if (only_frame >= 0 && only_frame != i) continue;
        const float* output = i >= begin && i < end ? net.logLikelihood(i) : nullptr;
        int32_t best_column = 0;
        float best_score = 0.0f;
        for (int64_t j = first; j < int64_t{first} + count; ++j) {
            const bool known = output != nullptr && j >= 0 && static_cast<size_t>(j) < output_dim;
            const float score = known ? output[j] * net.score_scale_ : net.default_score_;
            if (score > best_score) {
                best_score = score;
                best_column = static_cast<int32_t>(j);
            }
        }
        best[i] = best_column;
    }
    return best;
}

void PredictPolyphone(const LanguageRecord* record, ILocaleTextAnalyzer* analyzer,
                      std::vector<WordItem*>& words, int32_t* error) {
    int32_t status = kNoMemory;
    try {
        status = Predict(record, analyzer, words);
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
    if (error != nullptr) *error = status;
}
