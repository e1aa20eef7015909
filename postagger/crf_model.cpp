/*
 * Holds the numbering and the tables that training and decoding rest on. Feature strings, labels
 * and (feature, label) pairs each get consecutive numbers, and a pair's number is also the index
 * of its weight. From the pairs come two views: the lists of pairs by feature, which the state
 * scores use, and the tables of transition ids by label. The tables must be sized before the ids
 * are entered, and the transition factors computed after the weights are set.
 */
#include "postagger/crf_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/messages.h"
#include "postagger/shared_helpers.h"
#include "postagger/tagger_error.h"

// Counts the position being decided, so 2 means that label and the one after it. The search grows
// with the number of labels to this power.
int LOOKAHEAD_DEPTH = 2;

namespace postagger {

// Does not return. Line feeds at the end are taken off, so "error: x\n" is printed and thrown as
// "error: x".
void Fail(const std::string& message) {
    std::string text = message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    PrintErrLine(text);
    throw std::runtime_error(text);
}

}  // namespace postagger

// Pair codes.

int32_t CRF_Model::CodeIndex::Find(uint32_t code) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    // Ends at the first free slot. There always is one, because FindOrInsert keeps the table at
    // most half full.
    for (size_t i = SlotOf(code, shift_);; i = (i + 1) & mask) {
        if (slots_[i].number < 0) return -1;
        if (slots_[i].code == code) return slots_[i].number;
    }
}

// Returns the number already stored for `code`, or -1 after storing `number`. So -1 means "new"
// here, while in Find it means "absent".
int32_t CRF_Model::CodeIndex::FindOrInsert(uint32_t code, int32_t number) {
    // With 64 slots the 33rd code makes 66 > 64 and doubles the table; the test comes before the
    // probing because growing moves the slots.
    if (2 * (count_ + 1) > slots_.size()) Rehash(std::max<size_t>(64, slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    size_t i = SlotOf(code, shift_);
    for (; slots_[i].number >= 0; i = (i + 1) & mask) {
        if (slots_[i].code == code) return slots_[i].number;
    }
    slots_[i] = Slot{code, number};
    ++count_;
    return -1;
}

void CRF_Model::CodeIndex::Prefetch(uint32_t code) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[SlotOf(code, shift_)]);
}

// `count` is the total the table shall hold, not the number to be added. For 100 codes the size
// goes from 64 over 128 to 256.
void CRF_Model::CodeIndex::Reserve(size_t count) {
    size_t size = 64;
    while (size < 2 * count) size *= 2;
    if (size > slots_.size()) Rehash(size);
}

// `slot_count` must be a power of two, as the probing wraps with a mask. shift_ becomes 64 less
// its binary logarithm, 58 for 64 slots. The count restarts at 0 because FindOrInsert counts each
// code again.
void CRF_Model::CodeIndex::Rehash(size_t slot_count) {
    std::vector<Slot> old(slot_count, Slot{0, -1});
    old.swap(slots_);
    shift_ = 64;
    for (size_t s = slot_count; s > 1; s >>= 1) --shift_;
    count_ = 0;
    for (const Slot& slot : old) {
        if (slot.number >= 0) FindOrInsert(slot.code, slot.number);
    }
}

void CRF_Model::CodeIndex::Clear() {
    slots_.clear();
    count_ = 0;
}

// The number of a pair is its place in `features`, so entries may be added at the end but not
// moved or removed while the index refers to them.
int32_t CRF_Model::ME_FeatureBag::Put(const ME_Feature& f) {
    const int32_t number = static_cast<int32_t>(features.size());
    const int32_t id = index.FindOrInsert(f.code, number);
    if (id >= 0) return id;
    features.push_back(f);
    return number;
}

// Label names.

size_t CRF_Model::hashfun_str::operator()(const std::string& s) const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return static_cast<size_t>(h);
}

int32_t CRF_Model::StringBag::Put(const std::string& name) {
    const auto it = index.find(name);
    if (it != index.end()) return it->second;
    const int32_t number = static_cast<int32_t>(names.size());
    index.emplace(name, number);
    names.push_back(name);
    return number;
}

int32_t CRF_Model::StringBag::Id(const std::string& name) const {
    const auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

// The model.

namespace {

int32_t InsertTransition(StrDic& dic, const std::string& key) {
    // Offers the current entry count as the number, so that new keys continue the numbering
    // without a gap.
    const int32_t feature = dic.Insert(key, static_cast<int32_t>(dic.entry_count));
    if (feature < 0) postagger::Fail("error: a label name is too long for a transition feature.\n");
    if (feature >= CRF_Model::kMaxFeatures) postagger::Fail("error: too many features.\n");
    return feature;
}

}  // namespace

CRF_Model::CRF_Model() : nbest_path(kMaxPositions + 1, 0) { size_tables(kMinLabelSlots); }

CRF_Model::~CRF_Model() = default;

// A change of width discards the contents of all these tables, because `slots_` is the row stride
// and old entries would land in other cells. An unchanged width keeps them.
void CRF_Model::size_tables(int label_name_count) {
    const int slots = std::max(kMinLabelSlots, label_name_count);
    if (slots == slots_) return;
    const size_t square = static_cast<size_t>(slots) * slots;
    const size_t rows = static_cast<size_t>(kMaxPositions) * slots;
    edge_feature_id.assign(square, -1);
    edge2_feature_id.assign(square * slots, -1);
    edge_weight.assign(square, 0.0);
    state_weight.assign(rows, 0.0);
    forward_cache.assign(rows, 0.0);
    backward_cache.assign(rows, 0.0);
    back_pointer.assign(rows, 0);
    slots_ = slots;
}

// The grouping comes first, so the lists cover the strings known before the transition keys are
// added. Passing no weight vector means that pairs added here get no weight entry.
void CRF_Model::init_feature2mef() {
    group_feature_pairs();
    std::vector<int32_t> first, second;
    transition_features(feature_dic, label_names, first, second);
    put_transitions(feature_bag, first, second, nullptr);
}

void CRF_Model::group_feature_pairs() {
    // The pairs of ordinary labels grouped by feature: the same lists as asking the bag for every
    // (feature, label). Taking the pairs label by label fills each list in increasing label.
    const size_t feature_count = feature_dic.entry_count;
    const std::vector<ME_Feature>& pairs = feature_bag.features;
    std::vector<size_t> label_start(static_cast<size_t>(std::max(label_count, 0)) + 1, 0);
    feature2mef.start.assign(feature_count + 1, 0);
    for (const ME_Feature& f : pairs) {
        const size_t feature = static_cast<size_t>(f.feature());
        if (f.label() < label_count && feature < feature_count) {
            ++feature2mef.start[feature + 1];
            ++label_start[f.label() + 1];
        }
    }
    // Counts were stored one place up, so the running sum turns them into starts: 0, 2, 1 becomes
    // 0, 2, 3, and feature 0 owns places 0 and 1, feature 1 place 2.
    for (size_t i = 0; i < feature_count; ++i) feature2mef.start[i + 1] += feature2mef.start[i];
    for (size_t y = 0; y + 1 < label_start.size(); ++y) label_start[y + 1] += label_start[y];
    std::vector<int32_t> by_label(label_start.back());
    for (size_t k = 0; k < pairs.size(); ++k) {
        const size_t feature = static_cast<size_t>(pairs[k].feature());
        if (pairs[k].label() < label_count && feature < feature_count) {
            by_label[label_start[pairs[k].label()]++] = static_cast<int32_t>(k);
        }
    }
    feature2mef.pairs.assign(feature2mef.start[feature_count], 0);
    // A copy serves as the write positions, since `start` must survive; label_start was used up in
    // the same role above.
    std::vector<size_t> fill(feature2mef.start.begin(), feature2mef.start.end() - 1);
    for (const int32_t k : by_label) feature2mef.pairs[fill[pairs[k].feature()]++] = k;
}

// Enters the pair for each transition from a to b, and from a through b to c, and stores its
// number in the id tables. The pair joins the key of the labels that follow with a as its label.
// For 4 names that makes 16 + 64 = 80 codes.
void CRF_Model::put_transitions(ME_FeatureBag& bag, const std::vector<int32_t>& first,
                                const std::vector<int32_t>& second,
                                std::vector<double>* new_weights) {
    const int n = static_cast<int>(first.size());
    size_tables(n);
    std::vector<uint32_t> codes;
    codes.reserve(static_cast<size_t>(n) * n * (n + 1));
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) codes.push_back(ME_Feature(first[b], a).code);
    }
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            for (int c = 0; c < n; ++c) codes.push_back(ME_Feature(second[b * n + c], a).code);
        }
    }
    // The index is far larger than the caches: ask for slots a little ahead.
    constexpr size_t kAhead = 16;
    // Making room for all codes now means no rehash moves the slots during the loops, which would
    // waste the prefetches.
    bag.index.Reserve(bag.Size() + codes.size());
    size_t i = 0;
    auto put = [&] {
        if (i + kAhead < codes.size()) bag.index.Prefetch(codes[i + kAhead]);
        ME_Feature pair;
        pair.code = codes[i++];
        const int32_t before = static_cast<int32_t>(bag.Size());
        const int32_t number = bag.Put(pair);
        // Each new pair gets a weight of 0, which keeps the weights aligned with the pair numbers.
        if (number == before && new_weights != nullptr) new_weights->push_back(0);
        return number;
    };
    // put() takes the codes strictly in sequence, so these loops must run in the same order as
    // those that built the list.
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) edge_feature_id[a * slots_ + b] = put();
    }
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            for (int c = 0; c < n; ++c) edge2_feature_id[(a * slots_ + b) * slots_ + c] = put();
        }
    }
}

void CRF_Model::transition_features(StrDic& dic, const StringBag& names,
                                    std::vector<int32_t>& first, std::vector<int32_t>& second) {
    // Every a meets the same keys, so they are all new (if ever) while a is 0: inserting them once
    // in (b, c) order numbers them as the loops over (a, b, c) would.
    const size_t n = names.Size();
    first.resize(n);
    second.resize(n * n);
    std::string key;
    for (size_t b = 0; b < n; ++b) {
        key = "->\t" + names.Str(b);
        first[b] = InsertTransition(dic, key);
    }
    for (size_t b = 0; b < n; ++b) {
        key = "->\t" + names.Str(b) + "\t->\t";
        const size_t prefix = key.size();
        for (size_t c = 0; c < n; ++c) {
            // Cuts the key back to its common front, such as "->\tNN\t->\t", before the next name
            // is added.
            key.resize(prefix);
            key += names.Str(c);
            second[b * n + c] = InsertTransition(dic, key);
        }
    }
}

// Stores exponentials because the forward, backward and Viterbi passes multiply transitions. It
// has to run again after a change of the weights; the lookahead search reads `weights` directly
// and does not depend on it.
void CRF_Model::initialize_edge_weights() {
    const int n = static_cast<int>(label_names.Size());
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            const int32_t k = edge_feature_id[a * slots_ + b];
            edge_weight[a * slots_ + b] = std::exp(weights[k]);
        }
    }
}

// Folds words that differ just in ASCII case or digits into one: "Route-66" gives "route-##".
// Bytes of other letters stay as they are.
std::string normalize_feature_word(const std::string& word) {
    std::string out = word;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c >= '0' && c <= '9') c = '#';
    }
    return out;
}

void feature_string_fatal() { postagger::Fail("error: illegal characters in a feature string\n"); }
