/*
 * Scores tags at a text position by summing the CRF weights of the characters around it. The cache
 * is a ring in which slot (p + t) % 5 stands for offset t - 2 from position p, so a step forward
 * replaces one unigram, one pair and the skip pair. The cache's Init comes first, with model and
 * text; Score then has to be called for positions 0, 1, 2 and so on, as Lookup relies on what
 * earlier steps left.
 */
#include "externals/vived_eviv/src/crf_feature_score.h"

#include <cstring>
#include <exception>
#include <string>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/vived_eviv/src/gfile.h"

namespace ws {

namespace {

std::vector<uint16_t> Units(const char* ascii) {
    return std::vector<uint16_t>(ascii, ascii + std::strlen(ascii));
}

// The boundary markers, made once.
const std::vector<uint16_t>& MarkerUnits(int which) {
    // The order must follow WsCache::Marker, whose values index this array: kP1 is 3 and picks
    // "_B+1".
    static const std::vector<uint16_t> markers[] = {
        Units("_B-2"), Units("_B-1"), Units("_B-2_B-1"),
        Units("_B+1"), Units("_B+2"), Units("_B+1_B+2"),
    };
    return markers[which];
}

}  // namespace

// The length is passed in bytes: one unit gives 2, which CrfModel::Match answers from its direct
// table, and two units give 4, which go to the trie.
vex_crf::MatchResult WsCache::MatchUnits(const std::vector<uint16_t>& units) const {
    return model_->Match(reinterpret_cast<const char*>(units.data()), int(units.size() * 2));
}

vex_crf::MatchResult WsCache::MatchPair(const std::vector<uint16_t>& left,
                                        const std::vector<uint16_t>& right) const {
    std::vector<uint16_t> key(left);
    key.insert(key.end(), right.begin(), right.end());
    return MatchUnits(key);
}

// Zeroes the slots first, so that an index with fewer than ten entries leaves 0 in the rest, not
// values of the former model.
void WsCache::SetTemplateIdx(const vex_crf::CrfModel& model) {
    std::memset(templateSlots_, 0, sizeof templateSlots_);
    const int count = std::min<int>(model.templateIndexLength(), 10);
    if (model.templateIndex() != nullptr && count > 0) {
        std::memcpy(templateSlots_, model.templateIndex(), size_t(count));
    }
}

void WsCache::SetDefaultEntries(const vex_crf::CrfModel& model) {
    for (int marker = 0; marker < kMarkers; ++marker)
        defaultRows_[marker] = MatchUnits(MarkerUnits(marker));
    ++defaultRowsComputed_;
}

int WsCache::Init(const vex_crf::CrfModel* model, int windowSize, const uint16_t* text, int length,
                  bool fill) {
    if (model == nullptr) return -1;
    // Marker rows and template slots depend on the model alone, so further texts with the same
    // model pointer reuse them.
    if (model != model_) {
        model_ = model;
        SetDefaultEntries(*model);
        SetTemplateIdx(*model);
    }
    const size_t slots = size_t(std::max(windowSize, 0));
    // One key more than the ring has slots, for the copy of slot 0 that Lookup puts at index
    // windowSize_.
    windowKeys_.assign(std::max<size_t>(slots + 1, kInlineSlots + 1), 0);
    unigramRows_.assign(std::max<size_t>(slots, kInlineSlots), vex_crf::MatchResult());
    bigramRows_.assign(std::max<size_t>(slots, kInlineSlots), vex_crf::MatchResult());
    skipRow_ = vex_crf::MatchResult();
    windowSize_ = uint16_t(windowSize);
    if (fill) InitEntry(text, length);
    return 0;
}

// Sets up what position 0 needs except offset +2, which the first Lookup adds: left markers in
// slots 0 and 1, the first two characters in slots 2 and 3. Only a window of five is filled.
void WsCache::InitEntry(const uint16_t* text, int length) {
    if (windowSize_ != 5 || text == nullptr || length <= 0) return;
    unigramRows_[0] = defaultRows_[kB2];
    unigramRows_[1] = defaultRows_[kB1];
    bigramRows_[0] = defaultRows_[kB2B1];
    bigramRows_[1] = MatchPair(MarkerUnits(kB1), {text[0]});
    windowKeys_[2] = text[0];
    unigramRows_[2] = MatchUnits({text[0]});
    if (length == 1) {
        unigramRows_[3] = defaultRows_[kP1];
        bigramRows_[2] = unigramRows_[2].row != nullptr ? MatchPair({text[0]}, MarkerUnits(kP1))
                                                        : vex_crf::MatchResult();
        return;
    }
    windowKeys_[3] = text[1];
    unigramRows_[3] = MatchUnits({text[1]});
    bigramRows_[2] =
        unigramRows_[2].row != nullptr ? MatchUnits({text[0], text[1]}) : vex_crf::MatchResult();
}

void WsCache::Lookup(uint16_t unit, int p, int length) {
    const int r = windowSize_;
    if (r <= 0 || model_ == nullptr) return;
    // Offset +2 takes over the slot of the oldest character. At p = 3 with r = 5, s is 2, which
    // held text[0] and now gets text[5].
    const int s = (p + r - 1) % r;
    // A pair's row lies in the slot of its left character, so the pair ending in the new unit goes
    // one slot before s.
    const int previous = s == 0 ? r - 1 : s - 1;
    if (p < length - 2) {
        windowKeys_[size_t(s)] = unit;
        if (s == 0) windowKeys_[size_t(r)] = unit;
        unigramRows_[size_t(s)] = MatchUnits({unit});
        bigramRows_[size_t(previous)] = MatchUnits({windowKeys_[size_t(previous)], unit});
    } else if (p == length - 2) {
        unigramRows_[size_t(s)] = defaultRows_[kP1];
        bigramRows_[size_t(previous)] =
            MatchPair({windowKeys_[size_t(previous)]}, MarkerUnits(kP1));
    } else {
        unigramRows_[size_t(s)] = defaultRows_[kP2];
        bigramRows_[size_t(previous)] = defaultRows_[kP1P2];
    }
    // Offsets -1 and +1 lie in slots (p + 1) % r and (p + 3) % r. A marker replaces the left one
    // at the first position and the right one at the last position of a longer text.
    if (p == 0) {
        skipRow_ = MatchPair(MarkerUnits(kB1), {windowKeys_[size_t((p + 3) % r)]});
    } else if (p == length - 1) {
        skipRow_ = MatchPair({windowKeys_[size_t((p + 1) % r)]}, MarkerUnits(kP1));
    } else {
        skipRow_ = MatchUnits({windowKeys_[size_t((p + 1) % r)], windowKeys_[size_t((p + 3) % r)]});
    }
}

// Template t is the character at offset t - 2; its context slot comes from the template index, and
// an unmatched row adds 0.
double WsCache::GetUnigramWeight(int p, int tag) const {
    const int r = windowSize_;
    double sum = 0;
    for (int t = 0; t < r; ++t) {
        const int slot = t < 10 ? templateSlots_[t] : 0;
        sum += unigramRows_[size_t((p + t) % r)].Weight(slot, tag);
    }
    return sum;
}

double WsCache::GetBigramWeight(int p, int tag) const {
    const int r = windowSize_;
    double sum = 0;
    // A window of five has four pairs; pair t is weighed in context slot t itself.
    for (int t = 0; t + 1 < r; ++t) sum += bigramRows_[size_t((p + t) % r)].Weight(t, tag);
    return sum;
}

double WsCache::GetSkipWeight(int tag) const { return skipRow_.Weight(templateSlots_[9], tag); }

// Keeps the caller's pointer, so the text must outlive its use here. The cache needs its own Init.
int WordSegmentInput::Init(const uint16_t* newText, int newLength) {
    if (newText == nullptr || newLength <= 0) return -1;
    text = newText;
    length = newLength;
    work.assign(size_t(newLength), 0);
    candidateEnd.assign(size_t(newLength), 0);
    candidateId.assign(size_t(newLength), 0);
    return 0;
}

int CrfWordSegmentFeatureScore::Init(const char* path, const vex_crf::CrfModel* model) {
    try {
        Gifstream in;
        if (path == nullptr || in.OpenCFileStream(path, kTableBytes) == nullptr) return -1;
        if (in.GetCFileSize() == 0) {
            PrintErrLine(ResourceRefusal(path, "is empty"));
            return -1;
        }
        if (in.GetCFileSize() != long(kTableBytes)) {
            PrintErrLine(ResourceRefusal(path, "has " + std::to_string(in.GetCFileSize()) +
                                                   " bytes, not " + std::to_string(kTableBytes)));
            return -1;
        }
        std::vector<uint16_t> table(kTableBytes / 2);
        if (in.FRead(table.data(), 1, kTableBytes) != kTableBytes) return -1;
        table_ = std::move(table);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int CrfWordSegmentFeatureScore::Score(vex_crf::Input* input, int position,
                                      vex_crf::LatticeNode* nodes, int count, bool activeOnly) {
    // The type number has to match before the static_cast, which checks nothing itself.
    if (input == nullptr || input->GetInputType() != inputType_) return -1;
    auto* segment = static_cast<WordSegmentInput*>(input);
    WsCache& cache = segment->cache;
    const uint16_t unit = position + 2 < segment->length ? segment->text[position + 2] : 0;
    // Runs even when no node is active, because the next position needs the window moved.
    cache.Lookup(unit, position, segment->length);
    for (int i = 0; i < count; ++i) {
        vex_crf::LatticeNode& node = nodes[i];
        if (activeOnly && !node.active) continue;
        node.localScore = cache.GetBigramWeight(position, node.tag) +
                          cache.GetUnigramWeight(position, node.tag) +
                          cache.GetSkipWeight(node.tag);
    }
    return 0;
}

int CrfWordSegmentFeatureScore::GetStateFeatureScore(vex_crf::Input* input, int position,
                                                     vex_crf::LatticeNode* nodes, int count,
                                                     const vex_crf::CrfModel*) {
    return Score(input, position, nodes, count, false);
}

int CrfWordSegmentFeatureScore::GetLocalFeaturesScore(vex_crf::Input* input, int position,
                                                      vex_crf::LatticeNode* nodes, int count,
                                                      const vex_crf::CrfModel*) {
    return Score(input, position, nodes, count, true);
}

}  // namespace ws
