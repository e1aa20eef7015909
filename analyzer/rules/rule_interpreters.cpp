/*
 * Runs rule sets over the words of one sentence and writes the outcome back into them as character
 * readings, break levels and removals. A run copies the word pointers, moves a current index along
 * them and asks RuleSetLookup for the group keyed by the word's or character's text. Conditions of
 * that group call back through GetFeature, which reads around the current index, so the index must
 * be set before a lookup. The word runs share WordFeatures, the character runs a flat list of
 * RuleCharItem. Changes are made in place while walking, so a run that returns false keeps those
 * already made.
 */
#include "analyzer/rules/rule_interpreters.h"

#include <algorithm>

#include "analyzer/locale_text_analyzer.h"
#include "analyzer/shared_helpers.h"
#include "common/string_helpers.h"
#include "module/records/word_item.h"

namespace {

// The null test matters to the lookups too: Name is passed to Evaluate as a string view, which may
// not be built from a null pointer.
bool HasText(const WordItem* word) { return word->Name != nullptr && word->Name[0] != '\0'; }

// Words that the word interpreters leave alone: English, from SSML, or without text.
bool SkippedWord(const WordItem* word) {
    return word->LanguageType == 1 || word->FromSsml != 0 || !HasText(word);
}

// Appends the character items of words[first..last] to `items`.
void AppendCharItems(const std::vector<WordItem*>& words, std::size_t first, std::size_t last,
                     std::vector<RuleCharItem>& items) {
    // `last` is inclusive. The words must not be null here; both callers check their list first.
    for (std::size_t w = first; w <= last; ++w) {
        WordItem* word = words[w];
        const PronList* prons = word->Pron.get();
        if (word->LanguageType == 1 || word->FromSsml != 0 || prons == nullptr ||
            prons->Count <= 0 || prons->Items == nullptr) {
            // A placeholder keeps the word's place, so an offset counts it as one neighbour: a
            // two-character word, an English word and a one-character word give the indexes 0, 1,
            // -1, 0. The null reading and index -1 go together, which lets callers test the index
            // alone before they use `pron`.
            items.push_back({nullptr, word, -1});
            continue;
        }
        for (int32_t j = 0; j < prons->Count; ++j) items.push_back({&prons->Items[j], word, j});
    }
}

// The character of an item: its word's own text of that character, or the empty string for a
// placeholder, a missing item or a character the word cannot give.
std::string_view CharOf(const std::vector<RuleCharItem>& items, int64_t i) {
    if (i < 0 || i >= static_cast<int64_t>(items.size())) return {};
    const RuleCharItem& item = items[static_cast<std::size_t>(i)];
    if (item.index < 0 || item.word == nullptr) return {};
    return TextOf(item.word->GetChar(item.index));
}

// Reads the reading as it stands now, not as it was when the list was built. -1 covers both a
// missing item and a placeholder.
int32_t ToneOf(const std::vector<RuleCharItem>& items, int64_t i) {
    if (i < 0 || i >= static_cast<int64_t>(items.size())) return -1;
    const WordPron* pron = items[static_cast<std::size_t>(i)].pron;
    return pron == nullptr ? -1 : pron->tone;
}

// Unlike CharOf and ToneOf, this answers for a placeholder as well, so the POS and text of an
// English neighbour can be tested although its character is empty.
const WordItem* WordOf(const std::vector<RuleCharItem>& items, int64_t i) {
    if (i < 0 || i >= static_cast<int64_t>(items.size())) return nullptr;
    return items[static_cast<std::size_t>(i)].word;
}

// A feature of the character interpreters: what it reads of the item at `offset` from the current
// one. A missing item gives the empty text, or tone -1.
struct CharFeature {
    enum What { kCharacter, kTone, kPos, kWordText } what;
    int offset;
};

// The shared body of the two GetFeature methods. The feature id is the row of the caller's table,
// so moving a row changes what stored rules mean.
template <std::size_t N>
bool CharItemFeature(const CharFeature (&table)[N], int feature_id,
                     const std::vector<RuleCharItem>& items, int32_t current, RuleValue* out) {
    if (feature_id < 0 || static_cast<std::size_t>(feature_id) >= N) return false;
    if (current < 0 || current >= static_cast<int32_t>(items.size())) return false;
    const CharFeature& feature = table[feature_id];
    // May lie before 0 or past the end: current 0 with offset -2 gives -2, which the helpers turn
    // into an empty text, tone -1 or a null word.
    const int64_t i = int64_t{current} + feature.offset;
    const WordItem* word = WordOf(items, i);
    switch (feature.what) {
        case CharFeature::kCharacter:
            *out = RuleValue::String(CharOf(items, i));
            break;
        case CharFeature::kTone:
            *out = RuleValue::Integer(ToneOf(items, i));
            break;
        case CharFeature::kPos:
            *out = RuleValue::String(word == nullptr ? std::string_view() : TextOf(word->POS));
            break;
        case CharFeature::kWordText:
            *out = RuleValue::String(word == nullptr ? std::string_view() : TextOf(word->Name));
            break;
    }
    // True for a missing neighbour as well: the condition is then judged on the empty text or -1
    // instead of failing outright.
    return true;
}

// Hands `reading` to the owner for `pron`; false when the owner refuses it or there is no
// reading to change.
bool SetReading(ILocaleTextAnalyzer* owner, std::string_view reading, WordPron* pron) {
    if (owner == nullptr || pron == nullptr) return false;
    // Copied because SetWordPron is given a C string, and a view need not end in a NUL.
    const std::string text(reading);
    int32_t status = 0;
    owner->SetWordPron(text.c_str(), pron, &status);
    return status == 0;
}

// Break levels that a break rule's mark names; -1 for marks that leave the break alone.
int32_t BreakOfMark(const std::string& mark) {
    // Level 2 has no mark: "#2" gives -1 like any other text not listed here, and ApplyWindow then
    // keeps the word's present break.
    if (mark == "#0") return 0;
    if (mark == "#1") return 1;
    if (mark == "#3") return 3;
    if (mark == "#4") return 4;
    return -1;
}

}  // namespace

// RuleSetLookup

bool RuleSetLookup::Evaluate(std::string_view key, RuleCallbackBase* features, RuleValue* result,
                             const Rule** matched) {
    // Both searches come before any slot is prepared, so a text without rules costs no feature
    // work. A group index is valid only for the set it was found in.
    const int32_t main_group = main_ != nullptr ? FindRuleGroup(*main_, key) : -1;
    const int32_t attached_group =
        attached_ != nullptr && attached_->GroupCount() > 0 ? FindRuleGroup(*attached_, key) : -1;
    if (main_group < 0 && attached_group < 0) return false;
    // The value slots follow the main set's features, whichever set is evaluated.
    const RuleSet* sized_by = main_ != nullptr ? main_ : attached_;
    // The slots start pending again because the previous word's values are stale. With 11 features
    // there are 11 slots, and an attached set's condition on id 11 or above does not hold.
    values_.assign(static_cast<std::size_t>(sized_by->FeatureCount()),
                   RuleValue::Pending(features));
    const auto count = static_cast<int32_t>(values_.size());
    // A key found in the attached set without a matching rule still falls through to the main set.
    // Values fetched on the way stay in the slots and serve the second evaluation.
    if (attached_group >= 0 && EvaluateRuleGroupWithRule(*attached_, attached_group, values_.data(),
                                                         count, result, matched)) {
        return true;
    }
    return main_group >= 0 &&
           EvaluateRuleGroupWithRule(*main_, main_group, values_.data(), count, result, matched);
}

// WordFeatures

void WordFeatures::Start(const std::vector<WordItem*>& words) {
    // Copies the pointers, not the words, which must outlive the run. The joined strings are not
    // emptied here: dropping the flag forces a new sentence, and the other two are rebuilt at each
    // fetch.
    words_ = words;
    current_ = -1;
    sentence_joined_ = false;
}

void WordFeatures::SetCurrent(int32_t index) { current_ = index; }

void WordFeatures::Clear() {
    words_.clear();
    current_ = -1;
    sentence_joined_ = false;
    sentence_.clear();
    before_.clear();
    after_.clear();
}

// Takes any index, so Get can pass current - 2 or current + 2 unchecked at either end of the list.
std::string_view WordFeatures::TextAt(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(words_.size())) return {};
    const WordItem* word = words_[static_cast<std::size_t>(index)];
    return word == nullptr ? std::string_view() : TextOf(word->Name);
}

std::string_view WordFeatures::PosAt(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(words_.size())) return {};
    const WordItem* word = words_[static_cast<std::size_t>(index)];
    return word == nullptr ? std::string_view() : TextOf(word->POS);
}

bool WordFeatures::JoinWords(int32_t first, int32_t last, std::string& out) const {
    // Emptied before the span is checked, so a refused join does not leave the previous word's
    // text behind.
    out.clear();
    // An empty span is refused: at the first word the words before are 0..-1, and at the last of
    // five words the words after are 5..4.
    if (first < 0 || last < first || last >= static_cast<int32_t>(words_.size())) return false;
    for (int32_t i = first; i <= last; ++i) {
        const WordItem* word = words_[static_cast<std::size_t>(i)];
        if (word == nullptr) return false;
        out += TextOf(word->Name);
        // The space follows an English word and never precedes one: X (not English), Y (English),
        // Z (not English) join to "XY Z".
        if (word->LanguageType == 1 && i != last) out += ' ';
    }
    return true;
}

// A missing neighbour answers with the empty text and true, while a failed join or an unknown id
// gives false. At the first word a test that the previous text differs from "x" therefore holds,
// but no condition on the joined words before it can.
bool WordFeatures::Get(int feature_id, RuleValue* out) {
    const int32_t last = static_cast<int32_t>(words_.size()) - 1;
    std::string_view text;
    switch (feature_id) {
        case 0:
            text = TextAt(current_);
            break;
        case 1:
            text = TextAt(current_ - 1);
            break;
        case 2:
            text = TextAt(current_ + 1);
            break;
        case 3:
            text = PosAt(current_);
            break;
        case 4:
            text = PosAt(current_ - 1);
            break;
        case 5:
            text = PosAt(current_ + 1);
            break;
        case 6:
            // The same for every word of the run: joined once.
            if (!sentence_joined_) {
                // The outcome is kept with the text, so a sentence that cannot be joined is not
                // tried again for the next word.
                sentence_ok_ = JoinWords(0, last, sentence_);
                sentence_joined_ = true;
            }
            if (!sentence_ok_) return false;
            text = sentence_;
            break;
        case 7:
            // Depends on the current word, so it is rebuilt at each fetch. It is joined into a
            // member because `text` views it and has to stay backed after this call.
            if (!JoinWords(0, current_ - 1, before_)) return false;
            text = before_;
            break;
        case 8:
            if (!JoinWords(current_ + 1, last, after_)) return false;
            text = after_;
            break;
        case 9:
            text = TextAt(current_ - 2);
            break;
        case 10:
            text = TextAt(current_ + 2);
            break;
        default:
            return false;
    }
    *out = RuleValue::String(text);
    return true;
}

// PolyRuleInterpreter

bool PolyRuleInterpreter::Apply(const std::vector<WordItem*>& words) {
    features_.Start(words);
    for (std::size_t w = 0; w < words.size(); ++w) {
        WordItem* word = words[w];
        if (word == nullptr) return false;
        if (SkippedWord(word)) continue;
        features_.SetCurrent(static_cast<int32_t>(w));
        RuleValue result;
        if (!lookup_.Evaluate(word->Name, this, &result)) continue;
        if (result.kind != RuleValueKind::kString) continue;
        const std::vector<std::string> readings = SplitString(std::string(result.text), " ");
        PronList* prons = word->Pron.get();
        if (prons == nullptr) {
            if (!readings.empty()) return false;
            continue;
        }
        // A result "a b" fits a word with two readings and no other. The check comes before the
        // first change, so a mismatch leaves this word as it was.
        if (static_cast<int32_t>(readings.size()) != prons->Count) return false;
        bool applied = true;
        for (std::size_t j = 0; j < readings.size(); ++j) {
            // A refusal does not end the loop: the word's other characters still get their
            // readings before the run stops.
            if (!SetReading(owner_, readings[j], &prons->Items[j])) applied = false;
        }
        if (!applied) return false;
    }
    // The copied pointers stay in features_ until Reset or the next Apply, so features must not be
    // asked for once the words are gone.
    return true;
}

bool PolyRuleInterpreter::ApplyArray(int count, WordItem* words) {
    if (words == nullptr || count <= 0) return false;
    std::vector<WordItem*> list(static_cast<std::size_t>(count));
    // The list points into the caller's array, so the changes land in the caller's own words.
    for (int i = 0; i < count; ++i) list[static_cast<std::size_t>(i)] = &words[i];
    return Apply(list);
}

// BreakRuleInterpreter

bool BreakRuleInterpreter::Apply(const std::vector<WordItem*>& words) {
    if (words.empty()) return false;
    features_.Start(words);
    for (std::size_t w = 0; w < words.size(); ++w) {
        const WordItem* word = words[w];
        // A null word is passed over here, where the polyphone run stops. Joined features fail for
        // a span that contains it.
        if (word == nullptr || SkippedWord(word)) continue;
        features_.SetCurrent(static_cast<int32_t>(w));
        RuleValue result;
        const Rule* rule = nullptr;
        if (!lookup_.Evaluate(word->Name, this, &result, &rule) || rule == nullptr) continue;
        // Features read texts and POS, not breaks, so a level set by one window does not affect
        // later matches. Where windows overlap, the later one replaces the level.
        if (result.kind == RuleValueKind::kString) ApplyWindow(*rule, result.text);
    }
    return true;
}

void BreakRuleInterpreter::ApplyWindow(const Rule& rule, std::string_view marks) {
    // The window is placed by the first condition on the previous or the next word: its marks
    // start one word before the current word for each condition before it, plus one more when it
    // tests the previous word.
    int64_t offset = -1;
    // Conditions on ids 9 and 1 give j = 1 and offset 2, so three marks fall on the words two
    // before, one before and the current one. A single condition on id 2 gives offset 0, and its
    // two marks fall on the current and the next word.
    for (std::size_t j = 0; j < rule.conditions.size(); ++j) {
        const int32_t id = rule.conditions[j].feature_id;
        if (id == 1 || id == 2) {
            offset = static_cast<int64_t>(j) + (id == 1 ? 1 : 0);
            break;
        }
    }
    if (offset < 0) return;
    const std::vector<std::string> pieces = SplitString(std::string(marks), " ");
    // A rule with n conditions must bring n + 1 marks. Otherwise none is applied, as the levels
    // could land on the wrong words.
    if (pieces.size() != rule.conditions.size() + 1) return;
    const std::vector<WordItem*>& words = features_.words();
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // Signed, as a window may start before the list: current 0 with offset 2 gives -2, -1 and
        // 0, and only the last is used.
        const int64_t index = features_.current() - offset + static_cast<int64_t>(k);
        if (index < 0 || index >= static_cast<int64_t>(words.size())) continue;
        WordItem* target = words[static_cast<std::size_t>(index)];
        const int32_t level = BreakOfMark(pieces[k]);
        if (target != nullptr && level >= 0) target->Break = level;
    }
}

// ToneRuleInterpreter

void ToneRuleInterpreter::Reset() {
    words_.clear();
    items_.clear();
    current_ = -1;
}

bool ToneRuleInterpreter::Apply(const std::vector<WordItem*>& words) {
    Reset();
    words_ = words;
    // Done for the whole list before anything changes, because the walk below and AppendCharItems
    // follow the pointers unchecked.
    if (std::find(words_.begin(), words_.end(), nullptr) != words_.end()) return false;
    std::size_t first = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
        const int32_t level = words_[w]->Break;
        // Breaks 0, 3, 1, 1 give the phrases 0..1 and 2..3: the last word closes a phrase whatever
        // its own break is.
        if (level != 3 && level != 4 && w + 1 != words_.size()) continue;
        items_.clear();
        AppendCharItems(words_, first, w, items_);
        first = w + 1;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const RuleCharItem& item = items_[i];
            if (item.index < 0) continue;
            // `pron` needs no null test, since an index of 0 or more comes with a reading.
            if (item.pron->fixed != 0 || item.pron->tone_fixed != 0) continue;
            // Readings come from Pron but the lookup key from CharTexts, and nothing here makes
            // their counts agree, so the index is held against CharCount as well.
            if (item.word->CharTexts == nullptr || item.index >= item.word->CharCount) {
                Reset();
                return false;
            }
            const char* character = item.word->GetChar(item.index);
            if (character == nullptr) {
                Reset();
                return false;
            }
            current_ = static_cast<int32_t>(i);
            RuleValue result;
            if (!lookup_.Evaluate(character, this, &result)) continue;
            if (result.kind != RuleValueKind::kString) continue;
            // Applied before the next character is evaluated, so that character's previous-tone
            // feature reads this reading as changed. The left-to-right order is part of the
            // result.
            if (!SetReading(owner_, result.text, item.pron)) {
                Reset();
                return false;
            }
        }
    }
    Reset();
    return true;
}

bool ToneRuleInterpreter::GetFeature(int feature_id, RuleValue* out) {
    static constexpr CharFeature kFeatures[] = {
        {CharFeature::kCharacter, 0},  {CharFeature::kTone, 0},       {CharFeature::kPos, 0},
        {CharFeature::kCharacter, -1}, {CharFeature::kTone, -1},      {CharFeature::kCharacter, 1},
        {CharFeature::kTone, 1},       {CharFeature::kCharacter, -2}, {CharFeature::kCharacter, 2},
        {CharFeature::kWordText, 0},
    };
    return CharItemFeature(kFeatures, feature_id, items_, current_, out);
}

// ErhuaRuleInterpreter

void ErhuaRuleInterpreter::Reset() {
    words_.clear();
    items_.clear();
    current_ = -1;
}

bool ErhuaRuleInterpreter::Apply(std::vector<WordItem*>& words) {
    Reset();
    if (words.empty()) return false;
    if (std::find(words.begin(), words.end(), nullptr) != words.end()) return false;
    words_ = words;
    // Breaks do not cut neighbours off here as they do in the tone run. The list is known not to
    // be empty, or size() - 1 would wrap round.
    AppendCharItems(words_, 0, words_.size() - 1, items_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const RuleCharItem& item = items_[i];
        if (item.index < 0) continue;
        if (!HasText(item.word)) {
            Reset();
            return false;
        }
        current_ = static_cast<int32_t>(i);
        RuleValue result;
        // The key is the word's text, so the characters of a longer word look up the same group
        // and differ only in their neighbour features.
        if (!lookup_.Evaluate(item.word->Name, this, &result)) continue;
        // The first character of the sentence has nothing before it to take the r-colouring.
        if (result.kind != RuleValueKind::kString || i == 0) continue;
        const RuleCharItem& previous = items_[i - 1];
        // The previous item may be a placeholder, which has no reading: SetReading then gives
        // false and the run ends before any word is deleted.
        if (!SetReading(owner_, result.text, previous.pron)) {
            Reset();
            return false;
        }
        item.word->Removed = 1;
        // The sentence now pauses where the removed word ended: a word with break 1 before a
        // removed word with break 3 ends up with 3.
        previous.word->Break = item.word->Break;
        previous.word->HardBreak = item.word->HardBreak;
        previous.word->DomainBreak = item.word->DomainBreak;
    }
    // Drops the copied pointers before the deletes below, so that none to a freed word stays in
    // the object.
    Reset();
    std::vector<WordItem*> kept;
    kept.reserve(words.size());
    // The list owns its words: removed ones are freed with delete, so they must come from new, and
    // pointers to them held elsewhere become invalid. The rest keep their order.
    for (WordItem* word : words) {
        if (word->Removed != 0) {
            delete word;
        } else {
            kept.push_back(word);
        }
    }
    words.swap(kept);
    return true;
}

bool ErhuaRuleInterpreter::GetFeature(int feature_id, RuleValue* out) {
    static constexpr CharFeature kFeatures[] = {
        {CharFeature::kWordText, 0},   {CharFeature::kCharacter, -1}, {CharFeature::kCharacter, 1},
        {CharFeature::kCharacter, -2}, {CharFeature::kCharacter, 2},  {CharFeature::kWordText, 1},
        {CharFeature::kPos, 1},
    };
    return CharItemFeature(kFeatures, feature_id, items_, current_, out);
}
