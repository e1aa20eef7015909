#include "analyzer/nn/net_break.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>

#include "analyzer/nn/nn_status.h"
#include "analyzer/nn/transf_break.h"
#include "analyzer/nn/word_embedding.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"

namespace {

constexpr int32_t kNoModel = 16;

bool IsPunctuationTag(std::string_view tag) { return tag == "w" || tag == "wj" || tag == "wo"; }

std::string_view TagOf(const WordItem* word) {
    return word->POS != nullptr ? std::string_view(word->POS) : std::string_view();
}

// Candidates of one frame: a = 0 no break or 1 break, b = 2 minor or 3 phrase break.
struct Candidates {
    int a = 0;
    int b = 2;
};

// The phrase-break refinement over the frames of a stretch (see PredictBreakWithNet).
class PhraseBreakRefiner {
  public:
    // `scores` holds four scores a frame.
    PhraseBreakRefiner(const BreakPostProcess& params, const std::vector<std::string_view>& tags,
                       const std::vector<float>& scores, std::vector<Candidates>& candidates)
        : params_(params), tags_(tags), scores_(scores), candidates_(candidates) {}

    void Run() {
        std::vector<int> segment;
        for (int f = 0; f < static_cast<int>(candidates_.size()); ++f) {
            segment.push_back(f);
            if (Score(f) > params_.ScoreThreshold) {
                ProcessSegment(segment);
                segment.clear();
            }
        }
        // Frames after the last trigger keep their candidates.
    }

  private:
    float Score(int f) const { return scores_[4 * static_cast<std::size_t>(f) + 3]; }

    // A frame before punctuation keeps its phrase break.
    void Demote(int f) {
        if (f + 1 < static_cast<int>(tags_.size()) && !IsPunctuationTag(tags_[f + 1])) {
            candidates_[f].b = 2;
        }
    }

    void ProcessSegment(const std::vector<int>& segment) {
        const int n = static_cast<int>(segment.size());
        const int trigger = segment.back();
        if (n <= params_.MinWords) {
            for (int f : segment) {
                if (f != trigger) Demote(f);
            }
            return;
        }
        const int keep_at_most = static_cast<int>(
            static_cast<float>(n) / static_cast<float>(params_.WordsPerBreak) + 0.5f);
        std::vector<int> order(segment.begin(), segment.end() - 1);
        std::stable_sort(order.begin(), order.end(),
                         [this](int x, int y) { return Score(x) > Score(y); });
        order.insert(order.begin(), trigger);
        std::set<int> kept = {trigger};
        const int s0 = segment.front();
        int position = 1;
        for (; position <= keep_at_most && position < n &&
               Score(order[position]) > params_.StopThreshold;
             ++position) {
            const int f = order[position];
            const auto after = kept.upper_bound(f);  // the trigger ends the segment: never end()
            const int distance_after = *after - f;
            int distance_before = f - s0 + 1;
            if (after != kept.begin())
                distance_before = std::min(distance_before, f - *std::prev(after) + 1);
            const bool close = std::min(distance_before, distance_after) < params_.MinGap;
            const bool before_punctuation =
                f + 1 < static_cast<int>(tags_.size()) && IsPunctuationTag(tags_[f + 1]);
            if (close && !before_punctuation) {
                Demote(f);
            } else {
                kept.insert(f);
            }
        }
        for (; position < n; ++position) Demote(order[position]);
    }

    const BreakPostProcess& params_;
    const std::vector<std::string_view>& tags_;
    const std::vector<float>& scores_;
    std::vector<Candidates>& candidates_;
};

// One tag per frame: punctuation words once, other words once per pronunciation.
std::vector<std::string_view> FrameTags(const std::vector<WordItem*>& words, int first, int last) {
    std::vector<std::string_view> tags;
    for (int i = first; i <= last; ++i) {
        const WordItem* word = words[i];
        if (word == nullptr || word->LanguageType != 0) continue;
        const std::string_view tag = TagOf(word);
        if (IsPunctuationTag(tag)) {
            tags.push_back(tag);
        } else if (word->Pron) {
            tags.insert(tags.end(), std::max(word->Pron->Count, 0), tag);
        }
    }
    return tags;
}

template <class W>
const kavu::vyrBlockSoftmaxLayer<W>* AsBlockSoftmax(const kavu::vyrLayer& layer) {
    return dynamic_cast<const kavu::vyrBlockSoftmaxLayer<W>*>(&layer);
}

bool BlocksOf(const kavu::vyrLayerList* layers, std::vector<int32_t>* widths,
              std::vector<int32_t>* starts) {
    if (layers == nullptr || layers->empty()) return false;
    const kavu::vyrLayer& last = (*layers)[layers->size() - 1];
    if (const auto* f32 = AsBlockSoftmax<kavu::vyrFloatRuntimeMatrix>(last)) {
        *widths = f32->block_dims_;
        *starts = f32->block_offsets_;
    } else if (const auto* f16 = AsBlockSoftmax<kavu::vyrFloat16RuntimeMatrix>(last)) {
        *widths = f16->block_dims_;
        *starts = f16->block_offsets_;
    } else {
        return false;
    }
    starts->resize(widths->size());  // the start list may carry the end of the last block too
    return true;
}

// Frames fed at a time to a network that takes chunks: a multiple of the evaluator's window and
// of the product's column groups, so that both fall where they would over the whole stretch.
constexpr std::size_t kChunkFrames = 4096;
constexpr int kWordsPerStep = 256;

// Layer types that compute each frame's output from that frame's input alone.
bool ComputesFrameByFrame(const kavu::vyrLayer& layer) {
    switch (layer.GetLayerType()) {
        case kavu::kLinearLayer:
        case kavu::kSigmoidLayer:
        case kavu::kReLULayer:
        case kavu::kLogSoftmaxLayer:
        case kavu::kSoftmaxLayer:
        case kavu::kBlockSoftmaxLayer:
        case kavu::kRescaleLayer:
        case kavu::kAddShiftLayer:
        case kavu::kPureReLULayer:
            return true;
        default:
            return false;
    }
}

enum class FeedPlan {
    kWhole,               // all frames at once
    kChunks,              // a chunk at a time
    kChunksAndMagnitude,  // a chunk at a time, the first layer coding with the whole magnitude
};

// Whether the frames can be fed a chunk at a time with the same results. Windowed layers see only
// the window they compute. A layer that runs over all frames at once gives the same columns a
// chunk at a time when it computes frame by frame and the chunks keep the product's grouping of
// columns; it must come before every windowed layer, and code its input as the whole would be
// coded: float weights do not code it, float16 weights of the first layer do so with the whole
// input's largest magnitude, any other not at all.
FeedPlan PlanFeeding(const kavu::vyrLayerList& layers) {
    FeedPlan plan = FeedPlan::kChunks;
    bool windowed_seen = false;
    for (size_t i = 0; i < layers.size(); ++i) {
        const kavu::vyrLayer& layer = layers[i];
        if (layer.windowed) {
            windowed_seen = true;
            continue;
        }
        if (windowed_seen || !ComputesFrameByFrame(layer)) return FeedPlan::kWhole;
        if (layer.GetWeightType() == kavu::kFloat16Weights && i == 0) {
            plan = FeedPlan::kChunksAndMagnitude;
        } else if (layer.GetWeightType() != kavu::kFloatWeights) {
            return FeedPlan::kWhole;
        }
    }
    return plan;
}

// The largest magnitude among the first `rows` values of the frames of words first..last,
// not-a-number passed over, as the float16 coding of an input matrix of all of them finds it.
float LargestFrameMagnitude(const LanguageRecord& record, const std::vector<WordItem*>& words,
                            int first, int last, int32_t rows, int32_t* status) {
    float largest = 0.0f;
    FrameVectors frames;
    for (int next = first; next <= last; next += kWordsPerStep) {
        frames.clear();
        BuildCharFeatures(words, next, std::min(last, next + kWordsPerStep - 1), record.PosTags,
                          record.Embedding.get(), frames, status);
        if (*status != 0) return 0.0f;
        for (const std::vector<float>& frame : frames) {
            const std::size_t n = std::min(frame.size(), static_cast<std::size_t>(rows));
            for (std::size_t r = 0; r < n; ++r) largest = std::max(largest, std::fabs(frame[r]));
        }
    }
    return largest;
}

void PredictBreaks(const LanguageRecord* record, std::vector<WordItem*>& words, int first,
                   int last, int32_t* error, const NetBreakModel& model, float magnitude,
                   bool more_follow);

// Appends at most `keep` scores of frame `i` to `row`: for each block in order, its columns of
// the network's output times the evaluator's scale, or the default score outside the frames the
// evaluator has input for or past the output.
void AppendLikelihoods(kavu::vyrNet& net, int i, const std::vector<int32_t>& widths,
                       const std::vector<int32_t>& starts, std::size_t keep,
                       std::vector<float>& row) {
    const size_t output_dim =
        net.layers_->empty() ? 0 : (*net.layers_)[net.layers_->size() - 1].GetOutputDim();
    const int64_t begin = net.frame_offset_;
    const int64_t end = begin + static_cast<int64_t>(net.input_.cols_);
    const size_t blocks = std::min(widths.size(), starts.size());
    const bool inside = i >= begin && i < end;
    const float* output = inside ? net.logLikelihood(i) : nullptr;
    std::size_t written = 0;
    for (size_t b = 0; b < blocks; ++b) {
        for (int64_t j = starts[b]; j < int64_t{starts[b]} + widths[b]; ++j) {
            if (written++ == keep) return;
            const bool known = output != nullptr && j >= 0 && static_cast<size_t>(j) < output_dim;
            row.push_back(known ? output[j] * net.score_scale_ : net.default_score_);
        }
    }
}

}  // namespace

bool LastLayerBlocks(const NetBreakModel& model, std::vector<int32_t>* widths,
                     std::vector<int32_t>* starts) {
    return BlocksOf(model.layers.get(), widths, starts);
}

bool LastLayerBlocks(const kavu::vyrNet& net, std::vector<int32_t>* widths,
                     std::vector<int32_t>* starts) {
    return BlocksOf(net.layers_, widths, starts);
}

void BuildCharFeatures(const std::vector<WordItem*>& words, int first, int last,
                       const std::vector<std::string>& pos_tags, const WordEmbeddingItf* embedding,
                       FrameVectors& frames, int32_t* error) {
    int32_t ignored = 0;
    int32_t& status = error != nullptr ? *error : ignored;
    if (words.empty() || pos_tags.empty() || embedding == nullptr || first < 0 ||
        last >= static_cast<int>(words.size()) || first > last) {
        status = kBadArgument;
        return;
    }
    std::vector<float> one_hot(pos_tags.size());
    std::vector<float> vector;
    size_t frame_count = frames.size();
    for (int i = first; i <= last; ++i) {
        const WordItem* word = words[i];
        if (word != nullptr && word->LanguageType == 0 && word->CharCount > 0) {
            frame_count += static_cast<size_t>(word->CharCount);
        }
    }
    frames.reserve(frame_count);
    for (int i = first; i <= last; ++i) {
        const WordItem* word = words[i];
        if (word == nullptr || word->LanguageType != 0) continue;
        std::string_view tag = TagOf(word);
        if (tag == "wj" || tag == "wo") tag = "w";
        for (size_t t = 0; t < pos_tags.size(); ++t) one_hot[t] = pos_tags[t] == tag ? 1.0f : 0.0f;
        for (int32_t k = 0; k < word->CharCount; ++k) {
            const char* character = word->GetChar(k);
            embedding->Lookup(character != nullptr ? character : "", vector);
            if (vector.empty()) embedding->Lookup("</s>", vector);
            std::vector<float>& frame = frames.emplace_back();
            frame.reserve(vector.size() + one_hot.size() + 2);
            frame.assign(vector.begin(), vector.end());
            frame.insert(frame.end(), one_hot.begin(), one_hot.end());
            const bool word_end = k + 1 == word->CharCount;
            frame.push_back(word_end ? 0.0f : 1.0f);
            frame.push_back(word_end ? 1.0f : 0.0f);
        }
    }
    status = 0;
}

void BuildLikelihoodTable(kavu::vyrNet& net, int frame_count, const std::vector<int32_t>& widths,
                          const std::vector<int32_t>& starts, int32_t* error, FrameVectors& table) {
    int32_t ignored = 0;
    int32_t& status = error != nullptr ? *error : ignored;
    if (starts.empty()) {
        status = kBadArgument;
        return;
    }
    table.clear();
    size_t row_size = 0;
    for (size_t b = 0; b < std::min(widths.size(), starts.size()); ++b) {
        row_size += static_cast<size_t>(std::max(widths[b], 0));
    }
    table.reserve(static_cast<size_t>(std::max(frame_count, 0)));
    for (int i = 0; i < frame_count; ++i) {
        std::vector<float>& row = table.emplace_back();
        row.reserve(row_size);
        AppendLikelihoods(net, i, widths, starts, SIZE_MAX, row);
    }
    status = 0;
}

void PredictBreakWithNet(const LanguageRecord* record, std::vector<WordItem*>& words, int first,
                         int last, int32_t* error, const NetBreakModel& model) {
    PredictBreaks(record, words, first, last, error, model, -1.0f, false);
}

bool BreaksWordByWord(const LanguageRecord& record, const NetBreakModel& model) {
    if (!model.layers || model.layers->size() != 1) return false;
    const kavu::vyrLayer& layer = (*model.layers)[0];
    return !layer.windowed && layer.GetWeightType() == kavu::kFloat16Weights &&
           ComputesFrameByFrame(layer) && layer.GetLookAhead() == 0 &&
           !(model.kind == kProsodicBreakModel && record.BreakPostProcess);
}

float BreakInputMagnitude(const LanguageRecord& record, const std::vector<WordItem*>& words,
                          int first, int last, const NetBreakModel& model, int32_t* error) {
    int32_t ignored = 0;
    int32_t& status = error != nullptr ? *error : ignored;
    status = 0;
    return LargestFrameMagnitude(record, words, first, last, model.feature_dim, &status);
}

void PredictBreakWithNetPart(const LanguageRecord* record, std::vector<WordItem*>& words,
                             int first, int last, int32_t* error, const NetBreakModel& model,
                             float magnitude, bool more_follow) {
    PredictBreaks(record, words, first, last, error, model, magnitude, more_follow);
}

namespace {

void PredictBreaks(const LanguageRecord* record, std::vector<WordItem*>& words, int first,
                   int last, int32_t* error, const NetBreakModel& model, float magnitude,
                   bool more_follow) {
    int32_t ignored = 0;
    int32_t& status = error != nullptr ? *error : ignored;
    if (record == nullptr || !model.layers || first < 0 || words.empty() ||
        last >= static_cast<int>(words.size()) || first > last) {
        status = kBadArgument;
        return;
    }
    kavu::vyrNet net(model.layers.get());
    for (size_t i = 0; i < model.layers->size(); ++i) {
        const int32_t type = (*model.layers)[i].GetLayerType();
        if (type == kavu::kBLSTMLayer || type == kavu::kProjectedBLSTMLayer) {
            (*model.layers)[i].ResetState(&net.states_[i]);
        }
    }
    const int32_t rows = model.feature_dim;
    const int32_t boundary = model.flag_feature;
    // A network that takes chunks gets its frames made and fed a chunk at a time, so that a long
    // stretch holds no feature vector for each of its characters; any other takes all at once.
    // A stretch of one chunk or less is fed whole.
    std::size_t frame_total = 0;
    for (int i = first; i <= last; ++i) {
        const WordItem* word = words[i];
        if (word != nullptr && word->LanguageType == 0 && word->CharCount > 0) {
            frame_total += static_cast<std::size_t>(word->CharCount);
        }
    }
    const FeedPlan plan = PlanFeeding(*model.layers);
    const bool by_chunks = plan != FeedPlan::kWhole && frame_total > kChunkFrames;
    const int words_per_step = by_chunks ? kWordsPerStep : last - first + 1;
    const std::size_t chunk_frames = by_chunks ? kChunkFrames : SIZE_MAX;
    if (plan == FeedPlan::kChunksAndMagnitude && magnitude >= 0.0f) {
        net.input_magnitude_ = magnitude;  // a part of a longer stretch
    } else if (plan == FeedPlan::kChunksAndMagnitude && by_chunks && rows >= 1) {
        net.input_magnitude_ = LargestFrameMagnitude(*record, words, first, last, rows, &status);
        if (status != 0) return;
    }

    std::vector<int32_t> widths, starts;
    bool blocks_read = false;
    FrameVectors pending;            // frames made and not yet fed
    std::vector<uint8_t> word_ends;  // per frame made: it ends its word
    std::vector<float> scores;       // per frame fed: its first four likelihoods
    std::vector<float> row;
    // Feeds the first `count` frames of `pending`.
    const auto feed = [&](std::size_t count) {
        if (!blocks_read) {
            std::size_t row_size = 0;
            if (LastLayerBlocks(model, &widths, &starts)) {
                for (std::size_t b = 0; b < std::min(widths.size(), starts.size()); ++b) {
                    row_size += static_cast<std::size_t>(std::max(widths[b], 0));
                }
            }
            // The four scores are the first four columns of the blocks.
            if (widths.empty() || row_size < 4) return false;
            blocks_read = true;
        }
        net.input_.Resize(rows, count);
        for (std::size_t k = 0; k < count; ++k) {
            std::copy_n(pending[k].begin(), rows, net.input_.Col(k));
        }
        // The chunk's frames count from 0; the layers' states go on from the chunk before.
        net.frame_offset_ = 0;
        net.window_start_ = -1;
        for (std::size_t k = 0; k < count; ++k) {
            row.clear();
            AppendLikelihoods(net, static_cast<int>(k), widths, starts, 4, row);
            scores.insert(scores.end(), row.begin(), row.end());
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
        return true;
    };
    for (int next = first; next <= last || !pending.empty();) {
        if (next <= last && pending.size() < chunk_frames) {
            const int to = std::min(last, next + words_per_step - 1);
            const std::size_t made = pending.size();
            BuildCharFeatures(words, next, to, record->PosTags, record->Embedding.get(), pending,
                              &status);
            if (status != 0) return;
            next = to + 1;
            // Every frame must feed the network its rows and carry the word-end flag.
            for (std::size_t k = made; k < pending.size(); ++k) {
                const std::vector<float>& frame = pending[k];
                if (rows < 1 || boundary < 0 || static_cast<size_t>(rows) > frame.size() ||
                    static_cast<size_t>(boundary) >= frame.size()) {
                    status = kBadArgument;
                    return;
                }
                word_ends.push_back(frame[boundary] == 1.0f);
            }
            continue;
        }
        if (!feed(std::min(pending.size(), chunk_frames))) {
            status = kBadArgument;
            return;
        }
    }
    const int frame_count = static_cast<int>(word_ends.size());
    if (frame_count == 0) return;

    std::vector<Candidates> candidates(frame_count);
    for (int f = 0; f < frame_count; ++f) {
        const float* s = &scores[4 * static_cast<std::size_t>(f)];
        candidates[f].a = s[0] > s[1] ? 0 : 1;
        candidates[f].b = s[2] > s[3] ? 2 : 3;
    }

    if (model.kind == kProsodicBreakModel && record->BreakPostProcess) {
        const std::vector<std::string_view> tags = FrameTags(words, first, last);
        if (static_cast<int>(tags.size()) == frame_count) {
            PhraseBreakRefiner(*record->BreakPostProcess, tags, scores, candidates).Run();
        }
    }

    // Words after the list's end: its last word is not the last of all.
    const int last_of_list = more_follow ? -1 : static_cast<int>(words.size()) - 1;
    int cursor = 0;
    for (int i = first; i <= last; ++i) {
        WordItem* word = words[i];
        if (word == nullptr || word->LanguageType != 0) continue;
        int frame = cursor;
        while (frame < frame_count && !word_ends[frame]) ++frame;
        if (frame == frame_count) break;  // no word end left: the rest keep their levels
        cursor = frame + 1;
        if (word->DomainBreak != 0 || (word->Break != -1 && word->Break != 1)) continue;
        const Candidates c = candidates[frame];
        const bool is_last = i == last_of_list;
        if (c.a == 1) {
            word->Break = c.b == 3 || is_last ? 3 : 1;
        } else if (is_last) {
            word->Break = 3;
        } else if (word->Break == -1) {
            word->Break = 0;
        }
    }
    status = 0;
}

}  // namespace

void PredictProsodyBreak(const LanguageRecord* record, int kind, std::vector<WordItem*>& words,
                         int32_t* error, int break_model_index, TransfBreakRuns* runs) {
    int32_t ignored = 0;
    int32_t& status = error != nullptr ? *error : ignored;
    if (record == nullptr || words.empty()) {
        status = kBadArgument;
        return;
    }
    if (record->HasTransfBreakModels) {
        const std::vector<TransfBreakModel>& models = record->TransfBreakModels;
        if (models.empty()) {
            status = kBadArgument;
            return;
        }
        // The last entry of the asked id, else the first entry.
        const TransfBreakModel* chosen = &models.front();
        for (const TransfBreakModel& model : models) {
            if (model.Id == break_model_index) chosen = &model;
        }
        PredictBreakWithTransformer(*chosen, words, &status, runs);
        return;
    }

    const NetBreakModel* chosen = nullptr;
    const NetBreakModel* fallback = nullptr;
    for (const NetBreakModel& model : record->NetBreakModels) {
        if (model.kind == kind) {
            chosen = &model;
            break;
        }
        if (model.kind == kProsodicBreakModel) fallback = &model;
    }
    if (chosen == nullptr) chosen = fallback;
    if (chosen == nullptr) {
        status = kNoModel;
        return;
    }

    // The stretches between maximal runs of English words.
    const int count = static_cast<int>(words.size());
    status = 0;
    for (int i = 0; i < count;) {
        if (words[i] != nullptr && words[i]->LanguageType == 1) {
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < count &&
               !(words[end + 1] != nullptr && words[end + 1]->LanguageType == 1)) {
            ++end;
        }
        PredictBreakWithNet(record, words, i, end, &status, *chosen);
        if (status != 0) return;
        i = end + 1;
    }
}
