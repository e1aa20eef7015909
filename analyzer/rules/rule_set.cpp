/*
 * Loads rule groups from a binary block and finds the first rule of a group whose conditions hold.
 * ReadRuleSet reads the feature kinds first, since conditions are checked against their number,
 * then the groups, and last sorts these by key, which the binary search of FindRuleGroup depends
 * on. Evaluation takes a group index and an array of value slots indexed by feature id. A pending
 * slot is filled through its callback when a condition needs it and then serves later conditions
 * and rules. The set owns the texts read, so it must outlive the values taken from it.
 */
#include "analyzer/rules/rule_set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/messages.h"
#include "common/stored_read.h"
#include "common/utf8_codec.h"

namespace {

// The smallest stored forms, for checking a count against the bytes left before anything is sized
// by it: a value is its kind and one int32; a condition two int32 and a value; a rule its count,
// result and one condition; a group its count, key and one rule.
constexpr int64_t kValueBytes = 8;
// The sizes come to 16 bytes for a condition, 28 for a rule and 40 for a group. They must stay
// lower bounds: a figure set too high would make Count refuse valid blocks.
constexpr int64_t kConditionBytes = 8 + kValueBytes;
constexpr int64_t kRuleBytes = 4 + kValueBytes + kConditionBytes;
constexpr int64_t kGroupBytes = 4 + kValueBytes + kRuleBytes;
// A stream that cannot tell its length has its texts read in pieces of this size, so that memory
// grows only with the bytes actually there.
constexpr std::size_t kTextChunk = 64 * 1024;

// The block's fields, each checked against the bytes that are left.
class BlockReader {
  public:
    BlockReader(std::FILE* file, RuleSet* set)
        : file_(file), set_(set), left_(StoredBytesLeft(file)) {}

    // `left_` is counted down only when the length is known. At -1 a short stream shows up in the
    // read itself.
    bool Int(int32_t* value) {
        if (left_ >= 0 && left_ < 4) return false;
        if (ReadInt32LE(file_, value) != 0) return false;
        if (left_ >= 0) left_ -= 4;
        return true;
    }

    // A count of 1 or more that `min_item_bytes`-byte items can fill.
    bool Count(int32_t* count, int64_t min_item_bytes) {
        if (!Int(count) || *count <= 0) return false;
        // With 100 bytes left and 40 per group, 2 groups can fit, so a count of 3 is refused
        // before anything is reserved for it.
        return left_ < 0 || *count <= left_ / min_item_bytes;
    }

    // Stored as a kind, then either the integer or a byte length and the bytes. Other kinds are
    // refused, so a loaded value is never pending.
    bool Value(RuleValue* value) {
        int32_t kind = -1;
        if (!Int(&kind)) return false;
        if (kind == static_cast<int32_t>(RuleValueKind::kInteger)) {
            int32_t integer = 0;
            if (!Int(&integer)) return false;
            *value = RuleValue::Integer(integer);
            return true;
        }
        if (kind != static_cast<int32_t>(RuleValueKind::kString)) return false;
        int32_t length = -1;
        // Length 0 is allowed and gives an empty text. A negative one has to be refused here, as
        // the cast to size_t below would make it huge.
        if (!Int(&length) || length < 0) return false;
        if (left_ >= 0 && length > left_) return false;
        std::string_view text;
        if (!Text(static_cast<std::size_t>(length), &text)) return false;
        *value = RuleValue::String(text);
        return true;
    }

  private:
    // Reads `length` bytes into a new NUL-terminated text of the set; `text` ends at its first NUL.
    bool Text(std::size_t length, std::string_view* text) {
        std::unique_ptr<char[]> stored;
        if (left_ >= 0) {
            // One byte more than stored, for the closing NUL. The nothrow form turns a failed
            // allocation into a false return.
            stored.reset(new (std::nothrow) char[length + 1]);
            if (!stored) return false;
            if (std::fread(stored.get(), 1, length, file_) != length) return false;
            left_ -= static_cast<int64_t>(length);
        } else {
            std::string bytes;
            for (std::size_t done = 0; done < length;) {
                // A length of 150,000 is read as 65,536, 65,536 and 18,928 bytes.
                const std::size_t piece = std::min(kTextChunk, length - done);
                bytes.resize(done + piece);
                if (std::fread(bytes.data() + done, 1, piece, file_) != piece) return false;
                done += piece;
            }
            stored.reset(new (std::nothrow) char[length + 1]);
            if (!stored) return false;
            std::memcpy(stored.get(), bytes.data(), length);
        }
        // The strlen below relies on this byte. For the stored bytes a, b, NUL, c the view is
        // "ab", yet the file has moved past all four.
        stored[length] = '\0';
        *text = std::string_view(stored.get(), std::strlen(stored.get()));
        // Moving the owner does not move the buffer, so this view and earlier ones stay valid
        // while the vector grows.
        set_->texts.push_back(std::move(stored));
        return true;
    }

    std::FILE* file_;
    RuleSet* set_;
    int64_t left_;  // -1 when the stream cannot tell
};

bool ReadCondition(BlockReader& in, int32_t feature_count, RuleCondition* condition) {
    if (!in.Int(&condition->feature_id) || !in.Int(&condition->operator_code)) return false;
    if (condition->feature_id < 0 || condition->feature_id >= feature_count) return false;
    if (condition->operator_code < 0 || condition->operator_code >= kRuleOperatorCount) {
        return false;
    }
    if (!in.Value(&condition->operand)) return false;
    // The operators read the integer or the text without looking at the kind, so an operand of the
    // wrong kind has to be turned away here.
    return condition->operand.kind == OperandKindOf(condition->operator_code);
}

bool ReadRule(BlockReader& in, int32_t feature_count, Rule* rule) {
    int32_t condition_count = 0;
    if (!in.Count(&condition_count, kConditionBytes)) return false;
    if (!in.Value(&rule->result)) return false;
    // Count has refused 0, so a rule loaded here has at least one condition.
    rule->conditions.reserve(static_cast<std::size_t>(condition_count));
    for (int32_t c = 0; c < condition_count; ++c) {
        if (!ReadCondition(in, feature_count, &rule->conditions.emplace_back())) return false;
    }
    return true;
}

bool ReadGroup(BlockReader& in, const RuleSet& set, RuleGroup* group) {
    int32_t rule_count = 0;
    if (!in.Count(&rule_count, kRuleBytes)) return false;
    // This group is not in the set yet, so front() below is an earlier one. The first group read
    // has nothing to agree with and fixes the kind for the rest.
    if (!in.Value(&group->key)) return false;
    // Every key is compared as the first one is.
    if (!set.groups.empty() && group->key.kind != set.groups.front().key.kind) return false;
    group->rules.reserve(static_cast<std::size_t>(rule_count));
    for (int32_t r = 0; r < rule_count; ++r) {
        if (!ReadRule(in, set.FeatureCount(), &group->rules.emplace_back())) return false;
    }
    return true;
}

// Testing the kind of one key is enough, as ReadGroup lets a single kind into a set. Texts must
// sort in the same order that FindRuleGroup compares them in, or its search would miss keys.
bool KeyLess(const RuleGroup& a, const RuleGroup& b) {
    if (a.key.kind == RuleValueKind::kInteger) return a.key.integer < b.key.integer;
    return a.key.text < b.key.text;
}

bool KeyEqual(const RuleGroup& a, const RuleGroup& b) {
    if (a.key.kind == RuleValueKind::kInteger) return a.key.integer == b.key.integer;
    return a.key.text == b.key.text;
}

void ReportDuplicate(const RuleValue& key) {
    std::string line;
    if (key.kind == RuleValueKind::kInteger) {
        line = "Duplicated int key \"" + std::to_string(key.integer) + "\"!\n";
    } else {
        line = "Duplicated string key \"" + std::string(key.text) + "\"!\n";
    }
    PrintOut(line);
}

// The operators.

bool IntEqual(const RuleValue& f, const RuleValue& o) { return f.integer == o.integer; }
bool IntNotEqual(const RuleValue& f, const RuleValue& o) { return f.integer != o.integer; }
bool IntLess(const RuleValue& f, const RuleValue& o) { return f.integer < o.integer; }
bool IntLessEqual(const RuleValue& f, const RuleValue& o) { return f.integer <= o.integer; }
bool IntGreater(const RuleValue& f, const RuleValue& o) { return f.integer > o.integer; }
bool IntGreaterEqual(const RuleValue& f, const RuleValue& o) { return f.integer >= o.integer; }

// An empty prefix starts any text, which matters to the list and negated operators below.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The size test has to come first: for a text shorter than the suffix the subtraction would wrap
// round.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether `test` holds for one of the operand's words: the pieces between single spaces, empty
// pieces included.
template <typename Test>
bool AnyListWord(std::string_view list, Test test) {
    // The list "a  b", with two spaces, gives the pieces "a", "" and "b"; an empty list gives one
    // empty piece. When no space is left, substr takes the rest, which is tested before the loop
    // ends.
    for (;;) {
        const std::size_t space = list.find(' ');
        if (test(list.substr(0, space))) return true;
        if (space == std::string_view::npos) return false;
        list.remove_prefix(space + 1);
    }
}

// Compares whole pieces: "ab" is not in the list "abc d". An empty text is in an empty list,
// through its one empty piece.
bool InWordList(const RuleValue& f, const RuleValue& o) {
    return AnyListWord(o.text, [&](std::string_view word) { return f.text == word; });
}

// An operand with two spaces in a row, or with one at either end, has an empty piece and therefore
// holds for any feature text. The suffix form below behaves the same way.
bool StartsWithListWord(const RuleValue& f, const RuleValue& o) {
    return AnyListWord(o.text, [&](std::string_view word) { return StartsWith(f.text, word); });
}

bool EndsWithListWord(const RuleValue& f, const RuleValue& o) {
    return AnyListWord(o.text, [&](std::string_view word) { return EndsWith(f.text, word); });
}

// These three take the operand as one text and not as a list: "a b" is a text with a space in it.
bool TextNotEqual(const RuleValue& f, const RuleValue& o) { return f.text != o.text; }
bool LacksPrefix(const RuleValue& f, const RuleValue& o) { return !StartsWith(f.text, o.text); }
bool LacksSuffix(const RuleValue& f, const RuleValue& o) { return !EndsWith(f.text, o.text); }

// The one search of codes 12 to 15: two empty texts match at 0, one empty text matches nowhere.
bool Occurs(std::string_view needle, std::string_view haystack) {
    // Needed because string_view's own find reports an empty needle at position 0 of any text.
    if (needle.empty() || haystack.empty()) return needle.empty() && haystack.empty();
    return haystack.find(needle) != std::string_view::npos;
}

// The two forms swap the roles: here the feature "abc" contains the operand "b", while
// ContainedInText holds for the feature "b" and the operand "abc".
bool ContainsText(const RuleValue& f, const RuleValue& o) { return Occurs(o.text, f.text); }
bool ContainedInText(const RuleValue& f, const RuleValue& o) { return Occurs(f.text, o.text); }
// Exact opposites of the two above, so both hold for a non-empty feature and an empty operand.
bool LacksText(const RuleValue& f, const RuleValue& o) { return !Occurs(o.text, f.text); }
bool NotContainedInText(const RuleValue& f, const RuleValue& o) { return !Occurs(f.text, o.text); }

// The UTF-16 units of strict UTF-8 `text`, sorted ascending; false for malformed text.
bool SortedUnits(std::string_view text, std::u16string& units) {
    units.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const int length = Utf8SequenceLength(bytes[i]);
        // Comes before any look at bytes[i + 1], so a sequence cut off by the end of the text is
        // refused without reading past it.
        if (length == 0 || text.size() - i < static_cast<std::size_t>(length)) return false;
        if (length > 1 && !Utf8SecondByteAllowed(bytes[i], bytes[i + 1])) return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
        // E4 B8 AD the value goes from 4 to 0x138 to 0x4E2D.
        char32_t cp = length == 1 ? bytes[i] : bytes[i] & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if (!IsUtf8Continuation(bytes[i + k])) return false;
            cp = cp << 6 | (bytes[i + k] & 0x3F);
        }
        if (cp < 0x10000) {
            units.push_back(static_cast<char16_t>(cp));
        } else {
            // U+20000 becomes 0xD840 and 0xDC00. The halves are sorted as separate units, so the
            // operators built on this compare units and not whole characters.
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        i += static_cast<std::size_t>(length);
    }
    // Sorted for the callers: unique, includes and the use of front() and back() as lowest and
    // highest unit depend on it.
    std::sort(units.begin(), units.end());
    // An empty text counts as a failure, so front() and back() in CharRangesApart have a unit to
    // return, and both callers are false for the empty text of a missing neighbour.
    return !units.empty();
}

// The order and number of the characters do not matter: "aab" and "cba" reduce to ab and abc, so
// the test holds. With repeats left in, std::includes would ask the operand for two a's.
bool CharsWithin(const RuleValue& f, const RuleValue& o) {
    std::u16string feature;
    std::u16string operand;
    if (!SortedUnits(f.text, feature) || !SortedUnits(o.text, operand)) return false;
    // Repeated units count once.
    feature.erase(std::unique(feature.begin(), feature.end()), feature.end());
    operand.erase(std::unique(operand.begin(), operand.end()), operand.end());
    return std::includes(operand.begin(), operand.end(), feature.begin(), feature.end());
}

// Compares the spans between lowest and highest unit: "ab" and "cd" are apart, while "ac" and "b"
// are not, although they share no unit.
bool CharRangesApart(const RuleValue& f, const RuleValue& o) {
    std::u16string feature;
    std::u16string operand;
    if (!SortedUnits(f.text, feature) || !SortedUnits(o.text, operand)) return false;
    return feature.back() < operand.front() || operand.back() < feature.front();
}

}  // namespace

// The position is the stored operator code, so entries must not be reordered. Codes 0 to 5 read
// integers and 6 to 17 texts, and OperandKindOf has to agree with that split.
const std::array<RuleOperator, kRuleOperatorCount> RuleOperatorTable = {
    IntEqual,         IntNotEqual,     IntLess,     IntLessEqual,
    IntGreater,       IntGreaterEqual, InWordList,  StartsWithListWord,
    EndsWithListWord, TextNotEqual,    LacksPrefix, LacksSuffix,
    ContainsText,     ContainedInText, LacksText,   NotContainedInText,
    CharsWithin,      CharRangesApart,
};

bool ReadRuleSet(RuleSet* set, std::FILE* file) {
    if (set == nullptr || file == nullptr) return false;
    BlockReader in(file, set);
    int32_t feature_count = 0;
    if (!in.Count(&feature_count, 4)) return false;
    set->feature_kinds.reserve(static_cast<std::size_t>(feature_count));
    for (int32_t i = 0; i < feature_count; ++i) {
        int32_t kind = -1;
        if (!in.Int(&kind)) return false;
        if (kind != static_cast<int32_t>(RuleValueKind::kInteger) &&
            kind != static_cast<int32_t>(RuleValueKind::kString)) {
            return false;
        }
        set->feature_kinds.push_back(static_cast<RuleValueKind>(kind));
    }
    int32_t group_count = 0;
    if (!in.Count(&group_count, kGroupBytes)) return false;
    set->groups.reserve(static_cast<std::size_t>(group_count));
    for (int32_t g = 0; g < group_count; ++g) {
        RuleGroup group;
        const bool read = ReadGroup(in, *set, &group);
        // Stored even when its read failed, so after false the set may end in a partial group and
        // is not sorted. It must not be searched in that state.
        set->groups.push_back(std::move(group));
        if (!read) return false;
    }
    std::sort(set->groups.begin(), set->groups.end(), KeyLess);
    // Equal keys are neighbours after the sort. They are reported but kept, and the load still
    // succeeds; the search returns whichever of them it probes first.
    for (std::size_t g = 1; g < set->groups.size(); ++g) {
        if (KeyEqual(set->groups[g - 1], set->groups[g])) ReportDuplicate(set->groups[g].key);
    }
    return true;
}

int32_t FindRuleGroup(const RuleSet& set, std::string_view key) {
    // The first key speaks for the whole set, as the loader admits one kind only. A set with
    // integer keys gives -1 for any text.
    if (set.groups.empty() || set.groups.front().key.kind != RuleValueKind::kString) return -1;
    int32_t low = 0;
    int32_t high = set.GroupCount() - 1;
    while (low <= high) {
        // With 5 groups the first probe is 2 and the next 0 or 3. An absent key ends the loop when
        // `low` passes `high`.
        const int32_t middle = low + (high - low) / 2;
        const int order = key.compare(set.groups[static_cast<std::size_t>(middle)].key.text);
        if (order < 0) {
            high = middle - 1;
        } else if (order > 0) {
            low = middle + 1;
        } else {
            return middle;
        }
    }
    return -1;
}

namespace {

bool ConditionHolds(const RuleSet& set, RuleValue* values, int32_t value_count,
                    const RuleCondition& condition) {
    const int32_t id = condition.feature_id;
    // Both bounds are needed: the slots may be sized by another set, as when an attached set is
    // evaluated with the main set's count.
    if (id < 0 || id >= value_count || id >= set.FeatureCount()) return false;
    RuleValue& slot = values[id];
    // `slot` refers into the caller's array, so a fetched value is kept for the conditions and
    // rules that follow. A failed fetch leaves it pending, and a later condition asks again.
    if (slot.kind == RuleValueKind::kPending) {
        RuleValue fetched;
        // A feature that cannot be had makes the condition false whatever the operator, so a "not
        // equal" test does not hold for it either.
        if (slot.callback == nullptr || !slot.callback->GetFeature(id, &fetched)) return false;
        if (fetched.kind == RuleValueKind::kPending) return false;
        slot = fetched;
    }
    // Checked against this set's own declaration, since two sets may be evaluated on the same
    // slots.
    if (slot.kind != set.feature_kinds[static_cast<std::size_t>(id)]) return false;
    const int32_t code = condition.operator_code;
    // Keeps the table index below in range for a condition that did not come through
    // ReadCondition.
    if (code < 0 || code >= kRuleOperatorCount || condition.operand.kind != OperandKindOf(code)) {
        return false;
    }
    return RuleOperatorTable[static_cast<std::size_t>(code)](slot, condition.operand);
}

}  // namespace

int32_t MatchRule(const RuleSet& set, RuleValue* values, int32_t value_count, const Rule* rules,
                  int32_t rule_count) {
    if (values == nullptr || rules == nullptr) return -1;
    // The stored order is the priority: the first rule whose conditions all hold wins, and
    // features needed only by later rules are not fetched.
    for (int32_t r = 0; r < rule_count; ++r) {
        const Rule& rule = rules[r];
        // Without this, a rule with no conditions would hold at once and hide those after it.
        if (rule.conditions.empty()) continue;
        bool holds = true;
        for (const RuleCondition& condition : rule.conditions) {
            if (!ConditionHolds(set, values, value_count, condition)) {
                holds = false;
                break;
            }
        }
        if (holds) return r;
    }
    return -1;
}

bool EvaluateRuleGroupWithRule(const RuleSet& set, int32_t group_index, RuleValue* values,
                               int32_t value_count, RuleValue* result, const Rule** matched) {
    if (values == nullptr || value_count <= 0) return false;
    if (group_index < 0 || group_index >= set.GroupCount()) return false;
    const RuleGroup& group = set.groups[static_cast<std::size_t>(group_index)];
    if (group.rules.empty()) return false;
    const int32_t index = MatchRule(set, values, value_count, group.rules.data(),
                                    static_cast<int32_t>(group.rules.size()));
    if (index < 0) return false;
    const Rule& rule = group.rules[static_cast<std::size_t>(index)];
    // Both outputs are written on a match alone, so after false they still hold what the caller
    // put there. The rule pointer leads into the set and is good only while its groups stay
    // unchanged.
    if (result != nullptr) *result = rule.result;
    if (matched != nullptr) *matched = &rule;
    return true;
}

bool EvaluateRuleGroup(const RuleSet& set, int32_t group_index, RuleValue* values,
                       int32_t value_count, RuleValue* result) {
    return EvaluateRuleGroupWithRule(set, group_index, values, value_count, result, nullptr);
}
