// The rule interpreters: they walk an analysed sentence, look up the rule group whose key is the
// current word or character, evaluate it with features computed on demand and apply the result:
//   PolyRuleInterpreter   words     new readings for the characters of a polyphonic word
//   BreakRuleInterpreter  words     break levels for a window of words
//   ToneRuleInterpreter   characters, phrase by phrase   a new reading with another tone
//   ErhuaRuleInterpreter  characters   the previous character's r-coloured reading; the word goes
//
// Each is built over its language's main rule set (borrowed from the record) and may have a
// further set attached, whose groups override the main set's for the keys that both hold when one
// of their rules matches. Pronunciations are applied through the owner's SetWordPron. The
// interpreters keep only per-run state; Apply refills it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/rules/rule_set.h"

class ILocaleTextAnalyzer;
struct WordItem;
struct WordPron;

// The main and attached sets of an interpreter and the search and evaluation of a key in them.
class RuleSetLookup {
  public:
    explicit RuleSetLookup(const RuleSet* main) : main_(main) {}

    void Attach(const RuleSet* rules) { attached_ = rules; }
    void Detach() { attached_ = nullptr; }
    const RuleSet* main() const { return main_; }
    const RuleSet* attached() const { return attached_; }

    // Evaluates the groups of `key`: the attached set's first, then the main set's when that
    // did not match. Features come from `features`, each fetched at most once. True with the
    // matched result (and rule, when asked for) when a rule held.
    bool Evaluate(std::string_view key, RuleCallbackBase* features, RuleValue* result,
                  const Rule** matched = nullptr);

  private:
    const RuleSet* main_;
    const RuleSet* attached_ = nullptr;
    std::vector<RuleValue> values_;  // one slot per feature id, reused between evaluations
};

// The features of the word interpreters, over the words of one run and the current word:
//   0 text, 1 previous text, 2 next text, 3 POS, 4 previous POS, 5 next POS, 6 the sentence,
//   7 the words before joined (none at the first word), 8 the words after joined (none at the
//   last word), 9 text two before, 10 text two after.
// A missing neighbour, text or POS is the empty string.
class WordFeatures {
  public:
    void Start(const std::vector<WordItem*>& words);
    void SetCurrent(int32_t index);
    void Clear();
    bool Get(int feature_id, RuleValue* out);

    const std::vector<WordItem*>& words() const { return words_; }
    int32_t current() const { return current_; }

  private:
    std::string_view TextAt(int32_t index) const;
    std::string_view PosAt(int32_t index) const;
    // Appends the texts of words first..last to `out`, a space after each English word but the
    // last; false for an empty or out-of-range span or a missing word.
    bool JoinWords(int32_t first, int32_t last, std::string& out) const;

    std::vector<WordItem*> words_;
    int32_t current_ = -1;
    std::string sentence_;
    bool sentence_joined_ = false;  // sentence_ holds the run's sentence
    bool sentence_ok_ = false;
    std::string before_;
    std::string after_;
};

// What the four interpreters share: their rule sets and the owner that applies readings. The
// analyser owns each interpreter and deletes it through its own class.
class RuleInterpreter : public RuleCallbackBase {
  public:
    RuleInterpreter(const RuleSet* rules, ILocaleTextAnalyzer* owner)
        : lookup_(rules), owner_(owner) {}

    void AttachRuleSet(const RuleSet* rules) { lookup_.Attach(rules); }
    void DetachRuleSet() { lookup_.Detach(); }

  protected:
    ~RuleInterpreter() = default;

    RuleSetLookup lookup_;
    ILocaleTextAnalyzer* owner_;
};

class PolyRuleInterpreter final : public RuleInterpreter {
  public:
    using RuleInterpreter::RuleInterpreter;

    void Reset() { features_.Clear(); }

    // Gives each polyphonic word the readings of its matched rule, one per character. False at
    // the first word that is missing or whose result does not fit it (the words before keep
    // their changes); true for an empty list.
    bool Apply(const std::vector<WordItem*>& words);
    // The same over `count` contiguous words; false when there are none.
    bool ApplyArray(int count, WordItem* words);

    bool GetFeature(int feature_id, RuleValue* out) override {
        return features_.Get(feature_id, out);
    }

  private:
    WordFeatures features_;
};

class BreakRuleInterpreter final : public RuleInterpreter {
  public:
    using RuleInterpreter::RuleInterpreter;

    void Reset() { features_.Clear(); }

    // Sets break levels from the matched rules; a window reaching past either end of the list
    // skips the words that are not there. False only for an empty list.
    bool Apply(const std::vector<WordItem*>& words);

    bool GetFeature(int feature_id, RuleValue* out) override {
        return features_.Get(feature_id, out);
    }

  private:
    void ApplyWindow(const Rule& rule, std::string_view marks);

    WordFeatures features_;
};

// One character of a sentence for the character interpreters: its reading, its word and its
// index in that word; a placeholder (index -1, no reading) stands for a whole word that has no
// readings of its own (English, from SSML, or without pronunciations).
struct RuleCharItem {
    WordPron* pron = nullptr;
    WordItem* word = nullptr;
    int32_t index = -1;
};

class ToneRuleInterpreter final : public RuleInterpreter {
  public:
    using RuleInterpreter::RuleInterpreter;

    void Reset();

    // Phrase by phrase (a phrase ends at a break of 3 or 4 or at the last word), gives each
    // character that is neither fixed nor a dictionary "yi" its matched reading. False for a
    // missing word, a character that cannot be read, or a reading the owner refuses.
    bool Apply(const std::vector<WordItem*>& words);

    // 0 character, 1 its tone, 2 its word's POS, 3 previous character, 4 its tone, 5 next
    // character, 6 its tone, 7 character two before, 8 two after, 9 its word's text; all within
    // the phrase.
    bool GetFeature(int feature_id, RuleValue* out) override;

  private:
    std::vector<WordItem*> words_;
    std::vector<RuleCharItem> items_;
    int32_t current_ = -1;
};

class ErhuaRuleInterpreter final : public RuleInterpreter {
  public:
    using RuleInterpreter::RuleInterpreter;

    void Reset();

    // For each character whose word's group matches, gives the character before it the matched
    // reading, marks its word removed and hands its breaks to the previous character's word;
    // then deletes the marked words from `words`. False for an empty list, a missing word or
    // text, or a reading the owner refuses (the marked words then stay).
    bool Apply(std::vector<WordItem*>& words);

    // 0 the word's text, 1 previous character, 2 next character, 3 character two before, 4 two
    // after, 5 the next character's word's text, 6 that word's POS; over the whole sentence.
    bool GetFeature(int feature_id, RuleValue* out) override;

  private:
    std::vector<WordItem*> words_;
    std::vector<RuleCharItem> items_;
    int32_t current_ = -1;
};
