/*
 * Chooses one part-of-speech tag for each word of a segmented text by a Viterbi search over start,
 * transition and emission scores. The model is parsed from text into plain tables, from which
 * padded and transposed copies are derived for the vector code. Tagging then fills a row of scores
 * and back pointers per word, follows the pointers back from the best last tag, and writes the ids
 * into the segmentation nodes. kFloor marks an impossible score throughout, and a sum with it
 * stays exactly kFloor. Tagging returns -1 until a model has loaded, and its working arrays live
 * in the result's context, not in the tagger.
 */
#include "externals/vived_eviv/src/pos_tagger.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <istream>
#include <optional>
#include <sstream>
#include <utility>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/seg_result.h"

namespace ws {

namespace {

// Formatted reading of the model: whitespace-separated fields, each bounded.
class ModelReader {
  public:
    // Keeps only a reference, so the stream must outlive the reader.
    explicit ModelReader(std::istream& in) : in_(in) {}
    bool Name(std::string& out) {
        return Field(out) && !out.empty() && out.size() <= PosTagger::kMaxName;
    }
    // The whole field must be a number: "12x" is refused because parsing stops before its end.
    bool Int(long& out) {
        std::string field;
        if (!Field(field)) return false;
        char* end = nullptr;
        out = std::strtol(field.c_str(), &end, 10);
        return end != field.c_str() && *end == '\0';
    }
    // Parses in a fixed "C" locale, so the decimal point is a full stop whatever locale the
    // process has set. strtod also accepts "inf" and "nan", which is why Derive checks whether the
    // transitions are finite.
    bool Float(float& out) {
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        std::string field;
        if (!Field(field)) return false;
        char* end = nullptr;
        out = float(strtod_l(field.c_str(), &end, c_locale));
        return end != field.c_str() && *end == '\0';
    }
    // The range is checked while the value is still a long, so narrowing to int cannot turn a huge
    // number into a valid index.
    bool Index(int tags, int& out) {
        long value = 0;
        if (!Int(value) || value < 0 || value >= tags) return false;
        out = int(value);
        return true;
    }
    // There is no upper limit, but no table is sized from a count; one that is too large fails at
    // the first entry that cannot be read.
    bool Count(long& out) { return Int(out) && out >= 0; }

    // The byte where the last field read begins, or where the text ended before it: found only
    // when a refusal asks, as the reading stops right after a field.
    size_t At() const {
        // Asks the buffer rather than the stream, because tellg gives -1 once the stream has
        // failed. If a 3-byte field ends at byte 10, the result is 7.
        const auto at = in_.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        return size_t(at) - fieldBytes_;
    }
    // Whether the text ended before the last field.
    bool Ended() const { return ended_; }

  private:
    // The length is 0 when the text has ended, so At then gives the end of the text instead of a
    // place before it.
    bool Field(std::string& out) {
        ended_ = !(in_ >> out);
        fieldBytes_ = ended_ ? 0 : out.size();
        return !ended_;
    }

    std::istream& in_;
    size_t fieldBytes_ = 0;
    bool ended_ = false;
};

// Plain addition would move a floor score to a nearby value, and the equality tests against kFloor
// would no longer recognise it.
float Add(float score, float addend) {
    return score == PosTagger::kFloor || addend == PosTagger::kFloor ? PosTagger::kFloor
                                                                     : score + addend;
}

// The index of the highest score, the lowest index on ties, 0 when all are at the floor.
int Best(const float* row, int count) {
    float best = PosTagger::kFloor;
    int index = 0;
    for (int i = 0; i < count; ++i) {
        if (row[i] > best) {
            best = row[i];
            index = i;
        }
    }
    return index;
}

// Exact comparison is enough, because Add returns the constant itself and the tables are filled
// with it.
bool AllFloor(const float* row, int count) {
    for (int i = 0; i < count; ++i) {
        if (row[i] != PosTagger::kFloor) return false;
    }
    return true;
}

}  // namespace

// Setting the tag count to 0 is enough to make tag_pos refuse to run. The emission tables and
// derived rows are left alone; initFromModel clears or rebuilds them. The dictionary is only
// forgotten, not deleted.
void PosTagger::release() {
    startScores_.clear();
    transScores_.clear();
    tagNames_.clear();
    tagCount_ = 0;
    dict_ = nullptr;
}

int PosTagger::init(CoreDict* dict, const char* path) {
    if (dict == nullptr) {
        PrintOutLine("dict null");
        return -1;
    }
    std::optional<std::string> model = ReadSegmenterFile(path, kMaxPosModelBytes);
    if (!model) {
        PrintOutLine("file null");
        return -1;
    }
    return initFromModel(dict, path, std::move(*model));
}

// Reads the sections in a fixed order: tag count, tag names, transitions, start scores,
// unknown-word emissions, fixed words, fixed-word emissions. A null dictionary or an empty model
// returns before anything is released, so an earlier model stays in use. Any later failure leaves
// the tagger without a model.
int PosTagger::initFromModel(CoreDict* dict, const char* path, std::string model) {
    if (dict == nullptr) {
        PrintOutLine("dict null");
        return -1;
    }
    // A model holds at least its tag count.
    if (model.empty()) {
        PrintErrLine(ResourceRefusal(path, "is empty"));
        return -1;
    }
    // The text is moved into the stream, so `model` must not be read after this.
    std::istringstream in(std::move(model));
    release();
    dict_ = dict;
    unknownEmissions_.clear();
    fixedEmissions_.clear();
    fixedWords_.clear();
    ModelReader read(in);
    // Names the field that could not be read and where, once, for the whole start.
    auto refuse = [&read, path](const std::string& what) {
        RefuseContent(path, read.At(),
                      read.Ended() ? "the model ends before " + what : what + " should be there");
    };
    long tags = 0;
    // A tag count below 1, or one that would ask for a huge table, is no model.
    if (!read.Int(tags) || tags < 1 || tags > kMaxTags) {
        refuse("the tag count (1 to " + std::to_string(kMaxTags) + ")");
        release();
        return -1;
    }
    const int n = int(tags);
    // The model lists only some scores. Whatever it does not mention stays at the floor and counts
    // as impossible.
    startScores_.assign(size_t(n), kFloor);
    transScores_.assign(size_t(n) * size_t(n), kFloor);
    tagNames_.assign(size_t(n), std::string());
    const std::string below = " below " + std::to_string(n);
    // Clears what release leaves behind, and returns -1 so that a caller can report and leave in
    // one statement.
    auto fail = [this, &refuse](const std::string& what) {
        refuse(what);
        release();
        unknownEmissions_.clear();
        fixedEmissions_.clear();
        fixedWords_.clear();
        return -1;
    };
    const std::string name = " (a name of 1 to " + std::to_string(kMaxName) + " bytes)";
    for (int i = 0; i < n; ++i) {
        std::string tagName;
        int index = 0;
        if (!read.Name(tagName)) return fail("the name of tag line " + std::to_string(i) + name);
        if (!read.Index(n, index)) {
            return fail("the index of tag line " + std::to_string(i) + " (" + below.substr(1) +
                        ")");
        }
        // The index comes from the line, not from its position, so tags may be listed in any
        // order.
        tagNames_[size_t(index)] = tagName;
    }
    long count = 0;
    if (!read.Count(count)) return fail("the count of transitions");
    for (long i = 0; i < count; ++i) {
        int from = 0;
        int to = 0;
        float score = 0;
        if (!read.Index(n, from) || !read.Index(n, to) || !read.Float(score)) {
            return fail("transition " + std::to_string(i) + " (two tag indexes" + below +
                        " and a score)");
        }
        // The row is the tag left and the column the tag entered: with 3 tags, a move from 2 to 1
        // is stored at 2 x 3 + 1 = 7. A pair given twice keeps its later score.
        transScores_[size_t(from) * size_t(n) + size_t(to)] = score;
    }
    if (!read.Count(count)) return fail("the count of start scores");
    for (long i = 0; i < count; ++i) {
        int index = 0;
        float score = 0;
        if (!read.Index(n, index) || !read.Float(score)) {
            return fail("start score " + std::to_string(i) + " (a tag index" + below +
                        " and a score)");
        }
        startScores_[size_t(index)] = score;
    }
    const char* const tableNames[] = {"unknown-word emissions", "fixed words",
                                      "fixed-word emissions"};
    const char* const* tableName = tableNames;
    // The null pointer stands for the middle section, whose entries are names without scores and
    // go into a set. The order must match both the file and tableNames.
    for (auto* table : {&unknownEmissions_, static_cast<std::map<std::string, float>*>(nullptr),
                        &fixedEmissions_}) {
        const char* entries = *tableName++;
        if (!read.Count(count)) return fail(std::string("the count of ") + entries);
        const auto entry = [entries](long i) {
            return "entry " + std::to_string(i) + " of the " + entries;
        };
        for (long i = 0; i < count; ++i) {
            std::string word;
            if (!read.Name(word)) return fail(entry(i) + name);
            if (table == nullptr) {
                fixedWords_.insert(word);
                continue;
            }
            float score = 0;
            if (!read.Float(score)) return fail("the score of " + entry(i));
            table->emplace(word, score);  // the first line for a name wins
        }
    }
    // Set only after the last section has been read, and before Derive, which takes its sizes from
    // it.
    tagCount_ = n;
    Derive();
    return 0;
}

// The scalar search, and the rule the vector versions must reproduce. Sums of -6 and -5, both
// above the floor, give index 1 and a best of -5. On a tie the lower index stays, and if nothing
// exceeds the floor the result is 0 with *best at the floor.
int BestPreviousTag(const float* previous, const float* into, int n, float* best) {
    *best = PosTagger::kFloor;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        const float candidate = Add(previous[i], into[i]);
        if (candidate > *best) {
            *best = candidate;
            index = i;
        }
    }
    return index;
}

// Does the same as BestPreviousTag, eight tags at a time. Both arrays must have paddedCount
// readable entries, with the padding at the floor so that it cannot win. The CPU must support AVX.
// A count that is no multiple of 8, or too large for the buffer on the stack, goes to the scalar
// search.
int BestPreviousTagAvx2(const float* previous, const float* into, int paddedCount, float* best) {
    // kMaxTags rounded up to a multiple of 8, as 45 would become 48.
    constexpr int kMostSums = (PosTagger::kMaxTags + 7) / 8 * 8;
    if (paddedCount > kMostSums || paddedCount % 8 != 0)
        return BestPreviousTag(previous, into, paddedCount, best);
    const __m256 floor = _mm256_set1_ps(PosTagger::kFloor);
    __m256 highest = floor;
    alignas(32) float sums[kMostSums];
    for (int i = 0; i < paddedCount; i += 8) {
        const __m256 a = _mm256_loadu_ps(previous + i);
        const __m256 b = _mm256_loadu_ps(into + i);
        // The vector form of Add: where either operand is the floor, the lane gets the floor and
        // not the sum.
        const __m256 absorbed =
            _mm256_or_ps(_mm256_cmp_ps(a, floor, _CMP_EQ_OQ), _mm256_cmp_ps(b, floor, _CMP_EQ_OQ));
        const __m256 sum = _mm256_blendv_ps(_mm256_add_ps(a, b), floor, absorbed);
        _mm256_store_ps(sums + i, sum);
        highest = _mm256_max_ps(highest, sum);
    }
    // The highest sum in every lane, then the first block and lane that holds it.
    __m256 folded = _mm256_max_ps(highest, _mm256_permute2f128_ps(highest, highest, 1));
    // The line above swapped the two 128-bit halves. This one swaps pairs within each half and the
    // next swaps neighbours, so after three steps each lane has been compared with all eight.
    folded = _mm256_max_ps(folded, _mm256_shuffle_ps(folded, folded, _MM_SHUFFLE(1, 0, 3, 2)));
    folded = _mm256_max_ps(folded, _mm256_shuffle_ps(folded, folded, _MM_SHUFFLE(2, 3, 0, 1)));
    *best = PosTagger::kFloor;
    // Nothing rose above the floor, so the answer is index 0, as in the scalar search.
    if (!(_mm256_cvtss_f32(folded) > PosTagger::kFloor)) return 0;
    for (int i = 0; i < paddedCount; i += 8) {
        // Equality is reliable here because the maximum is a copy of one of the stored sums, not a
        // value computed again.
        const int mask =
            _mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(sums + i), folded, _CMP_EQ_OQ));
        if (mask != 0) {
            // The lowest set bit is the lowest lane, which keeps the lower index on a tie. Lanes 2
            // and 4 matching in the block at 8 give 8 + 2 = 10.
            const int index = i + __builtin_ctz(unsigned(mask));
            *best = sums[index];
            return index;
        }
    }
    return 0;
}

// Finds the best previous tag for all target tags in one sweep, taking one previous tag at a time.
// Row i of bySource holds the scores from tag i to each target. best and index need room for
// paddedCount entries, a multiple of 8, because whole blocks are written. The CPU must support
// AVX.
void BestPreviousTagsAvx2(const float* previous, int n, const float* bySource, int paddedCount,
                          float* best, int* index) {
    const __m256 floor = _mm256_set1_ps(PosTagger::kFloor);
    for (int j = 0; j < paddedCount; ++j) {
        best[j] = PosTagger::kFloor;
        index[j] = 0;
    }
    for (int i = 0; i < n; ++i) {
        // A previous score at the floor absorbs every sum: it can never be the best.
        if (previous[i] == PosTagger::kFloor) continue;
        const __m256 a = _mm256_set1_ps(previous[i]);
        const __m256i tag = _mm256_set1_epi32(i);
        const float* row = bySource + size_t(i) * size_t(paddedCount);
        for (int j = 0; j < paddedCount; j += 8) {
            const __m256 b = _mm256_loadu_ps(row + j);
            // Only the transition is tested for the floor; a previous score at the floor has
            // already been skipped.
            const __m256 sum =
                _mm256_blendv_ps(_mm256_add_ps(a, b), floor, _mm256_cmp_ps(b, floor, _CMP_EQ_OQ));
            const __m256 held = _mm256_loadu_ps(best + j);
            // Strictly higher only: the lowest index keeps a tie.
            const __m256 higher = _mm256_cmp_ps(sum, held, _CMP_GT_OQ);
            _mm256_storeu_ps(best + j, _mm256_blendv_ps(held, sum, higher));
            // The indexes pass through a float blend. The casts change no bits, and the blend
            // copies whole lanes, so the integers arrive intact.
            const __m256 indexes = _mm256_castsi256_ps(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + j)));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(index + j),
                _mm256_castps_si256(_mm256_blendv_ps(indexes, _mm256_castsi256_ps(tag), higher)));
        }
    }
}

// Rebuilds everything computed from the parsed tables. It must run after any change to them, since
// tag_pos reads transitions and fallback emissions only from these copies.
void PosTagger::Derive() {
    const int n = tagCount_;
    tagsByName_.clear();
    // Several tags may share a name, so a name maps to a list, and an emission for that name
    // reaches each of them.
    for (int k = 0; k < n; ++k) tagsByName_[tagNames_[size_t(k)]].push_back(k);
    unknownRow_.assign(size_t(n), kFloor);
    fixedRow_.assign(size_t(n), kFloor);
    for (int k = 0; k < n; ++k) {
        // These two rows are the same for every unknown word and every fixed word, so the name
        // lookups are done once here and not per word.
        unknownRow_[size_t(k)] = Emission(unknownEmissions_, false, k);
        fixedRow_[size_t(k)] = Emission(fixedEmissions_, true, k);
    }
    // With 45 tags the rows are 48 wide; the 3 extra entries stay at the floor.
    paddedCount_ = (n + 7) / 8 * 8;
    // Transposed, so that the scores leading into one tag lie side by side and can be loaded eight
    // at a time.
    transByTarget_.assign(size_t(n) * size_t(paddedCount_), kFloor);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            transByTarget_[size_t(j) * size_t(paddedCount_) + size_t(i)] =
                transScores_[size_t(i) * size_t(n) + size_t(j)];
    transBySource_.assign(size_t(n) * size_t(paddedCount_), kFloor);
    for (int i = 0; i < n; ++i)
        std::copy_n(&transScores_[size_t(i) * size_t(n)], n,
                    &transBySource_[size_t(i) * size_t(paddedCount_)]);
    // One infinite or not-a-number transition is enough to make tag_pos use the search per tag
    // instead of the sweep.
    transFinite_ = std::all_of(transScores_.begin(), transScores_.end(),
                               [](float score) { return std::isfinite(score); });
    // Ids are looked up once by name and kept in one byte each, the form in which tag_pos writes
    // them.
    const PosTrans names;
    posIds_.assign(size_t(n), 0);
    for (int k = 0; k < n; ++k) posIds_[size_t(k)] = uint8_t(names.getPosId(tagNames_[size_t(k)]));
}

// With hasTags false the table passed in is ignored and the unknown-word emissions are read. A tag
// name without an entry gets the floor.
float PosTagger::Emission(const std::map<std::string, float>& table, bool hasTags, int tag) const {
    const std::map<std::string, float>& source = hasTags ? table : unknownEmissions_;
    const auto found = source.find(tagNames_[size_t(tag)]);
    return found == source.end() ? kFloor : found->second;
}

// Runs in three stages: collect the words, fill one score row per word from the row before, then
// trace the best path back. It returns -1, leaving the nodes as they were, when there is no model,
// context, text or word.
int PosTagger::tag_pos(SegResultImp* result) {
    if (tagCount_ < 1 || startScores_.empty() || dict_ == nullptr || result == nullptr ||
        result->context() == nullptr) {
        return -1;
    }
    TokenizeContext& state = *result->context();
    if (state.length == 0 || state.text == nullptr) return -1;
    TaggerScratch& scratch = state.taggerScratch();
    std::vector<uint32_t>& starts = scratch.starts;
    std::vector<uint32_t>& lengths = scratch.lengths;
    starts.clear();
    lengths.clear();
    // A word is described by the node at its first unit, and its length leads to the next word. A
    // node of length 0 starts no word and is stepped over by one unit.
    for (uint32_t at = 0; at < state.length;) {
        const uint32_t length = state.segmentResult.nodes[at].length;
        if (length == 0) {
            ++at;
            continue;
        }
        starts.push_back(at);
        // Cuts a word that would run past the end of the text, so the conversion below stays
        // within it.
        lengths.push_back(std::min(length, state.length - at));
        at += length;
    }
    if (starts.empty()) return -1;
    const int n = tagCount_;
    const size_t words = starts.size();
    std::vector<float>& score = scratch.score;
    std::vector<int>& back = scratch.back;
    std::vector<int>& path = scratch.path;
    std::vector<float>& em = scratch.em;
    // One row of n entries per word. The arrays belong to the context and keep their capacity from
    // one text to the next, so repeated calls seldom allocate.
    score.assign(words * size_t(n), kFloor);
    back.assign(words * size_t(n), 0);
    path.assign(words, 0);
    em.assign(size_t(n), 0.0f);
    // Names the model does not know are ignored. A word whose dictionary tags are all of that kind
    // keeps a row at the floor and is handled by the fallbacks.
    const std::function<void(std::string_view, float)> setEmission = [&](std::string_view name,
                                                                         float value) {
        const auto tags = tagsByName_.find(name);
        if (tags == tagsByName_.end()) return;
        for (const int k : tags->second) em[size_t(k)] = value;
    };
    std::vector<float>& padded = scratch.padded;
    std::vector<float>& bestScores = scratch.bestScores;
    std::vector<int>& bestTags = scratch.bestTags;
    // Only the first n entries are overwritten for each word, so the padding set here stays at the
    // floor throughout.
    padded.assign(size_t(paddedCount_), kFloor);
    bestScores.assign(size_t(paddedCount_), kFloor);
    bestTags.assign(size_t(paddedCount_), 0);
    for (size_t t = 0; t < words; ++t) {
        // The word as UTF-8 text, whole: UTF-16 input is converted too.
        const uint16_t* units = state.text + starts[t];
        std::string& text = scratch.text;
        // Three bytes per unit always suffice: a single UTF-16 unit needs at most 3 bytes in
        // UTF-8, and a surrogate pair needs 4 for its two units.
        text.assign(3 * size_t(lengths[t]), '\0');
        const int written = result->encoder() != nullptr
                                ? result->encoder()->utf16ToEncode(units, int(lengths[t]),
                                                                   text.data(), int(text.size()))
                                : EncodeConverter::utf16ToUtf8(units, int(lengths[t]), text.data(),
                                                               int(text.size()));
        // Shrinks the buffer to what was written; a negative result counts as an empty word.
        text.resize(size_t(std::max(written, 0)));
        // Fixed words are tested first, so their emissions replace whatever the dictionary holds
        // for the same text.
        if (fixedWords_.count(text) != 0) {
            em = fixedRow_;
        } else {
            // The dictionary's tags in its order; a tag given twice keeps its later value.
            std::fill(em.begin(), em.end(), kFloor);
            // A false result selects the unknown-word row.
            if (!dict_->forEachPosProp(text, setEmission)) em = unknownRow_;
        }
        float* row = &score[t * size_t(n)];
        int* backRow = &back[t * size_t(n)];
        if (t == 0) {
            // The first word has no predecessor, so the start score takes the place of a
            // transition. If no tag has both a start score and an emission, the emissions alone
            // are used, and if those are at the floor too, the start scores alone.
            for (int k = 0; k < n; ++k) row[k] = Add(startScores_[size_t(k)], em[size_t(k)]);
            if (AllFloor(row, n)) {
                for (int k = 0; k < n; ++k) row[k] = em[size_t(k)];
            }
            if (AllFloor(row, n)) std::copy(startScores_.begin(), startScores_.end(), row);
            continue;
        }
        // Points into the score table, which is not resized within this loop, so the pointer stays
        // valid while the current row is written.
        const float* previous = &score[(t - 1) * size_t(n)];
        std::copy(previous, previous + n, padded.begin());
        // The best previous tag for each tag, by candidate score (lowest index on ties).
        auto bestInto = [&](int j, float& best) {
            const float* into = &transByTarget_[size_t(j) * size_t(paddedCount_)];
            return BestPreviousTagAvx2(padded.data(), into, paddedCount_, &best);
        };
        // All tags in one sweep over the transitions when no score can make a sum that is not a
        // number, where the sweep and the search per tag could pick differently.
        const bool sweep = transFinite_ && std::all_of(previous, previous + n, [](float score) {
                               return std::isfinite(score);
                           });
        if (sweep) {
            BestPreviousTagsAvx2(previous, n, transBySource_.data(), paddedCount_,
                                 bestScores.data(), bestTags.data());
        }
        bool allFloor = true;
        for (int j = 0; j < n; ++j) {
            float best = kFloor;
            if (sweep) {
                best = bestScores[size_t(j)];
                backRow[j] = bestTags[size_t(j)];
            } else {
                backRow[j] = bestInto(j, best);
            }
            // The emission is the same whichever tag came before, so it can be added after the
            // best predecessor has been chosen.
            row[j] = Add(best, em[size_t(j)]);
            allFloor = allFloor && row[j] == kFloor;
        }
        // One tag above the floor is enough to keep the row; the other tags may stay impossible.
        if (!allFloor) continue;
        // Rows at the floor: the fallbacks, each while the row stays there.
        const int bestPrevious = Best(previous, n);
        for (int j = 0; j < n; ++j) {
            backRow[j] = bestPrevious;
            // First fallback: the emission alone, without transition or earlier score. The earlier
            // words then influence the path only through the back pointer.
            row[j] = em[size_t(j)];
        }
        // Second fallback: the word offers no usable emission, so the best transition alone
        // decides, and the back pointers are set again to match.
        if (AllFloor(row, n)) {
            for (int j = 0; j < n; ++j) {
                float best = kFloor;
                backRow[j] = bestInto(j, best);
                row[j] = best;
            }
        }
        // Last fallback: the row is filled as if a text began here, while the back pointers still
        // join it to the best previous tag.
        if (AllFloor(row, n)) {
            for (int j = 0; j < n; ++j) {
                row[j] = startScores_[size_t(j)];
                backRow[j] = bestPrevious;
            }
        }
    }
    // `words` is at least 1, as an empty list has returned above, so the subtraction cannot wrap.
    path[words - 1] = Best(&score[(words - 1) * size_t(n)], n);
    for (size_t t = words - 1; t > 0; --t) {
        // The back pointer for word t names the tag of word t - 1. With 3 tags, t = 2 and tag 1
        // chosen, entry 2 x 3 + 1 = 7 gives the tag of word 1.
        path[t - 1] = back[t * size_t(n) + size_t(path[t])];
    }
    for (size_t t = 0; t < words; ++t) {
        // Only the node at the word's first unit receives the tag.
        state.segmentResult.nodes[starts[t]].posTag = posIds_[size_t(path[t])];
    }
    return 0;
}

}  // namespace ws
