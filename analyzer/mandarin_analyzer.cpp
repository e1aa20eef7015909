/*
 * Sets up the object that the Chinese analysers share and turns runs of Latin letters into words.
 * Init must come first: it binds the record from which the lookups take their tables, and makes
 * the English analyser, the rule interpreters and the consonant pattern. Pronunciation calls go to
 * shared helpers, with the class's Form() choosing the variant. For Latin text with pinyin mixing
 * on, AnalyzeLatinRun first tries AnalyzePinyinText, which reads each letter run through
 * LookupTrieDict, whole or letter by letter, and builds the phones from the phone set; text that
 * it cannot read goes to the English analyser.
 */
#include "analyzer/mandarin_analyzer.h"

#include <cctype>
#include <cstring>
#include <new>

#include "analyzer/english_analyzer.h"
#include "analyzer/latin_text_prep.h"
#include "analyzer/mandarin_lexicon.h"
#include "analyzer/mandarin_pipeline.h"
#include "analyzer/mandarin_segment.h"
#include "analyzer/rules/rule_interpreters.h"
#include "analyzer/shared_helpers.h"
#include "common/messages.h"
#include "common/string_helpers.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"

namespace {

// Two or more consonant letters (Y among them) ending in one other than Y, or consonant letters
// ending in "YY".
constexpr char kConsonantOnlyPattern[] =
    "^([BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz]+[BCDFGHJKLMNPQRSTVWXZbcdfghjklmnpqrstvwxz]|"
    "[BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz]*[Yy][Yy])$";

// Explicit ranges keep the test independent of the locale, and no byte of a multi-byte UTF-8
// character passes it.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A word for the text around the letter runs, kept when phrasing is on.
WordItem* NewPhrasingWord(const std::string& text, const SsmlState* state) {
    WordItem* word = NewWordItem(text.c_str(), "w", state, nullptr);
    if (word != nullptr) {
        word->LanguageType = 1;
        // The break level belongs to the letter run, which takes it from BreakAfterRun, so the
        // text word beside it carries 0.
        word->Break = 0;
    }
    return word;
}

// The break level that the text after a letter run gives the run.
int32_t BreakAfterRun(const std::string& after) {
    // The strongest mark wins wherever it stands: ",." gives 4 although the comma comes first,
    // while a plain space or an empty text gives 1.
    if (after.find_first_of(".?!") != std::string::npos) return 4;
    if (after.find_first_of(",;:(\")") != std::string::npos) return 3;
    return 1;
}

// One syllable of a Latin-word reading ("k ei1"): its phones copied from the phone set, its
// tone from the last phone written with a digit 0 to 5.
int32_t ReadPinyinSyllable(const LanguagePhoneSet* phones, const std::string& syllable,
                           WordPron* pron) {
    // Stays -1 when no phone carries a tone digit. For "k ei1" the loop looks up "k" and then "ei"
    // and leaves the tone at 1; with several digits the last one wins.
    pron->tone = -1;
    if (int32_t set = pron->SetText(syllable.c_str(), nullptr); set != 0) return set;
    const std::vector<std::string> names = SplitString(syllable, " ");
    pron->phone_list = new (std::nothrow) SyllableItem[names.size()];
    if (pron->phone_list == nullptr) return kAnalyzerNoMemory;
    pron->phone_count = static_cast<int32_t>(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string name = names[k];
        const char last = name.back();
        // A final 6 to 9 is no tone and stays part of the name that is looked up.
        if (last >= '0' && last <= '5') {
            pron->tone = last - '0';
            name.pop_back();
        }
        int32_t found = 0;
        const SyllableItem* entry = FindSyllable(phones, name.c_str(), &found);
        if (entry == nullptr) {
            // A non-zero code is a failure of the lookup itself and is passed on; zero without an
            // entry means that the set lacks the phone, which counts as bad data.
            if (found != 0) return found;
            PrintOut("\nCouldn't get phone " + names[k] + " from phoneset\n");
            return kAnalyzerBadValue;
        }
        if (int32_t copied = pron->phone_list[k].CopyFrom(entry, nullptr); copied != 0) {
            return copied;
        }
    }
    return kAnalyzerOk;
}

}  // namespace

LocaleTextAnalyzerZhCN::LocaleTextAnalyzerZhCN() = default;

LocaleTextAnalyzerZhCN::~LocaleTextAnalyzerZhCN() {
    // The result goes back to the segmenter through the borrowed record, so the record must still
    // be alive here.
    if (seg_result_ != nullptr && record_ != nullptr && record_->Segmenter != nullptr) {
        record_->Segmenter->ReleaseSegResult(seg_result_);
    }
    // Released in the body, while the remaining members still exist, because the interpreters were
    // handed a pointer to this object.
    english_.reset();
    poly_rules_.reset();
    break_rules_.reset();
    tone_rules_.reset();
    erhua_rules_.reset();
    consonant_pattern_.reset();
}

void LocaleTextAnalyzerZhCN::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // A result of the segmenter of a record bound before goes with that record.
    if (seg_result_ != nullptr && record_ != nullptr && record_->Segmenter != nullptr) {
        record_->Segmenter->ReleaseSegResult(seg_result_);
    }
    // Cleared before the new record is stored, so that the destructor cannot hand the old result
    // to the new record's segmenter.
    seg_result_ = nullptr;
    record_ = record;
    english_ = std::make_unique<LocaleTextAnalyzerEnUS>();
    int32_t english_status = kAnalyzerOk;
    english_->Init(record, &english_status);
    // An English analyser without Festival has said so and gives Latin runs no words; the
    // Chinese analysis does not need it.
    if (english_status != kAnalyzerOk && english_status != kAnalyzerStepFailed) {
        // Stops with the record and the new English analyser already in place, but before this
        // call makes any interpreter or the pattern.
        SetAnalyzerStatus(status, english_status);
        return;
    }
    // An interpreter is made only when the record has its rule set, so each of the four pointers
    // may be null, and code that uses them has to allow for it.
    if (record->PolyRules) {
        poly_rules_ = std::make_unique<PolyRuleInterpreter>(record->PolyRules.get(), this);
    }
    if (record->BreakRules) {
        break_rules_ = std::make_unique<BreakRuleInterpreter>(record->BreakRules.get(), this);
    }
    if (record->ToneRules) {
        tone_rules_ = std::make_unique<ToneRuleInterpreter>(record->ToneRules.get(), this);
    }
    if (record->ErhuaRules) {
        erhua_rules_ = std::make_unique<ErhuaRuleInterpreter>(record->ErhuaRules.get(), this);
    }
    const char* error_text = nullptr;
    int error_offset = 0;
    consonant_pattern_.reset(
        pcre_compile(kConsonantOnlyPattern, 0, &error_text, &error_offset, nullptr));
    // pcre_compile returns null on failure, so the empty holder is the whole error check.
    SetAnalyzerStatus(status, consonant_pattern_ ? kAnalyzerOk : kAnalyzerStepFailed);
}

void LocaleTextAnalyzerZhCN::Reset() {
    if (poly_rules_) poly_rules_->Reset();
    if (break_rules_) break_rules_->Reset();
    if (tone_rules_) tone_rules_->Reset();
    if (erhua_rules_) erhua_rules_->Reset();
    // A user dictionary lasts only until the next Reset; it has to be set again afterwards, or
    // lookups run without one.
    user_dict_ = nullptr;
}

void LocaleTextAnalyzerZhCN::AnalyzeLatinRun(std::string text, const TextSegment* segment,
                                             std::vector<WordItem*>& words, int32_t* status) {
    if (segment == nullptr || !english_) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    if (pinyin_mix_) {
        int32_t pinyin_status = kAnalyzerOk;
        // Handled text ends here with its status, and so does a failed table lookup. Only false
        // with status 0 goes on to English; by then the words read so far have been released, so
        // nothing appears twice.
        const bool handled = AnalyzePinyinText(text, &segment->State, words, &pinyin_status);
        if (handled || pinyin_status != kAnalyzerOk) {
            SetAnalyzerStatus(status, pinyin_status);
            return;
        }
    }
    // What English makes of the run is kept as it is; its failures do not fail the segment.
    AnalyzeRunInEnglish(english_.get(), std::move(text), segment, words, status);
}

bool LocaleTextAnalyzerZhCN::LookupPronunciation(WordItem* word, std::string* pronunciation,
                                                 int32_t* status) {
    // Form() is virtual: this one body serves the dialect classes too, which change only the
    // flags.
    const LookupForm form = Form();
    PronunciationLookup lookup;
    lookup.pinyin_phoneme = form.phoneme == PhonemeForm::kPinyin;
    lookup.name_reading = form.name_reading;
    return LookupChinesePronunciation(record_, user_dict_, word, pronunciation, status, lookup);
}

void LocaleTextAnalyzerZhCN::FillWordProns(WordItem* word, std::string pronunciation,
                                           int32_t* status) {
    int32_t built = kAnalyzerOk;
    BuildWordProns(this, word, pronunciation, &built);
    // Character data is added only to a word whose pronunciations were built; the local code makes
    // this test work even when `status` is null.
    if (built != kAnalyzerOk) {
        SetAnalyzerStatus(status, built);
        return;
    }
    const LookupForm form = Form();
    // Sichuanese is the form that ends here, with pronunciations but no character data.
    if (!form.character_code) {
        SetAnalyzerStatus(status, kAnalyzerOk);
        return;
    }
    SetCharacterData(word, form.character_text, form.yi_flag, status);
}

void LocaleTextAnalyzerZhCN::SetWordPron(const char* syllable, WordPron* pron, int32_t* status) {
    SetPinyinSyllable(record_, syllable, pron, Form().full_syllable, status);
}

int LocaleTextAnalyzerZhCN::ApplyPolyRules(int count, WordItem* words) {
    // The interpreter is null when the record has no rules of this kind; the helper receives that
    // null as it is.
    return ApplyPolyRulesToArray(poly_rules_.get(), count, words);
}

int LocaleTextAnalyzerZhCN::ApplyToneRules(int count, WordItem* words) {
    return ApplyToneRulesToArray(tone_rules_.get(), count, words);
}

void LocaleTextAnalyzerZhCN::SetExternalContext(void* context) {
    external_context_ = context;
    // Forwarded only to an English analyser that exists. Init makes a new one without passing this
    // on, so the context has to be set after Init; the same holds for EnablePhrasing.
    if (english_) english_->SetExternalContext(context);
}

void LocaleTextAnalyzerZhCN::SetCustomPronRules(const std::vector<CustomPronRule>& rules) {
    custom_pron_rules_ = rules;
}

void LocaleTextAnalyzerZhCN::AttachRuleSet(const RuleSet* rules, const char* interpreter_name) {
    AttachNamedRuleSet(ChineseRuleInterpreters{poly_rules_.get(), tone_rules_.get(),
                                               erhua_rules_.get(), break_rules_.get()},
                       rules, interpreter_name);
}

void LocaleTextAnalyzerZhCN::DetachRuleSet(const char* interpreter_name) {
    // Detaching takes the same route as attaching, with null in place of the rules.
    AttachNamedRuleSet(ChineseRuleInterpreters{poly_rules_.get(), tone_rules_.get(),
                                               erhua_rules_.get(), break_rules_.get()},
                       nullptr, interpreter_name, true);
}

void LocaleTextAnalyzerZhCN::EnablePhrasing(bool enabled) {
    phrasing_ = enabled;
    if (english_) english_->EnablePhrasing(enabled);
}

bool LocaleTextAnalyzerZhCN::IsConsonantOnlyWord(const std::string& word) const {
    if (!consonant_pattern_) return false;
    // PCRE wants a vector size that is a multiple of 3. Thirty is ample for the pattern's single
    // group, so a match returns a positive count and no match a negative code. "BMW" matches; "B"
    // is too short, and "MY" ends in a single Y.
    int vector[30];
    return pcre_exec(consonant_pattern_.get(), nullptr, word.data(), static_cast<int>(word.size()),
                     0, 0, vector, 30) > 0;
}

std::string LocaleTextAnalyzerZhCN::LookupTrieDict(const std::string& word,
                                                   const TrieStringTable* table,
                                                   int32_t* status) const {
    if (word.empty() || table == nullptr || !table->Index) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return "";
    }
    std::string lower = word;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The keys are bytes; a trie of wider units is asked for whole units of the text only.
    const int32_t width = table->Index->UnitWidth() > 0 ? table->Index->UnitWidth() : 1;
    int32_t found_status = kAnalyzerOk;
    // The lower-cased key is tried first and the first hit wins, so the spelling as given matters
    // only when the lower-cased one is absent. With units of 2 bytes, a key of 5 bytes is looked
    // up as 2 units.
    for (const std::string* key : {static_cast<const std::string*>(&lower), &word}) {
        const int32_t units = static_cast<int32_t>(key->size()) / width;
        const int32_t value = table->Index->Find(key->data(), units, &found_status);
        // -1 means not found; the upper bound keeps an index value beyond the string list from
        // being used as a subscript.
        if (value != -1 && value < table->Count()) {
            SetAnalyzerStatus(status, found_status);
            return table->Items[static_cast<std::size_t>(value)];
        }
    }
    SetAnalyzerStatus(status, found_status);
    return "";
}

bool LocaleTextAnalyzerZhCN::AnalyzePinyinText(const std::string& text, const SsmlState* state,
                                               std::vector<WordItem*>& words, int32_t* status) {
    // Ends the reading early: no partial list is left behind.
    auto fail = [&](bool handled, int32_t code) {
        // The caller's list is emptied whole, so words that stood in it before the call go too:
        // pass a list of its own for each run.
        ReleaseWords(words);
        SetAnalyzerStatus(status, code);
        return handled;
    };
    if (text.empty()) {
        SetAnalyzerStatus(status, kAnalyzerOk);
        return false;
    }
    if (state == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return true;
    }
    int32_t prepared_status = kAnalyzerOk;
    // Folding has to come first: a full-width comma takes three UTF-8 bytes and would be dropped
    // as a wide character, whereas folded to "," it survives and later gives its run break level
    // 3.
    const std::string prepared = KeepNarrowCharacters(FoldWidePunctuation(text), &prepared_status);
    if (prepared_status != kAnalyzerOk) return fail(true, prepared_status);
    if (prepared.empty()) return fail(false, kAnalyzerOk);

    const TrieStringTable* table = record_ != nullptr ? record_->TrieDictB.get() : nullptr;
    const LanguagePhoneSet* phones = record_ != nullptr ? record_->PhoneSet.get() : nullptr;
    const std::size_t size = prepared.size();
    std::size_t position = 0;
    while (position < size && !IsAsciiLetter(prepared[position])) ++position;
    if (position == size) return fail(false, kAnalyzerOk);
    // Text before the first letter becomes a word only with phrasing on; otherwise it is dropped.
    if (phrasing_ && position > 0) {
        WordItem* prefix = NewPhrasingWord(prepared.substr(0, position), state);
        if (prefix == nullptr) return fail(true, kAnalyzerNoMemory);
        words.push_back(prefix);
    }
    // At the top of each pass `position` stands on a letter. In "ni, hao" the first pass has end 2
    // and next 4, so the run is "ni" and the text after it ", ".
    while (position < size) {
        std::size_t end = position;
        while (end < size && IsAsciiLetter(prepared[end])) ++end;
        std::size_t next = end;
        while (next < size && !IsAsciiLetter(prepared[next])) ++next;
        const std::string run = prepared.substr(position, end - position);
        const std::string after = prepared.substr(end, next - end);

        int32_t looked_up = kAnalyzerOk;
        std::string reading = LookupTrieDict(run, table, &looked_up);
        // A table failure, a missing table included, returns false with its code, which
        // AnalyzeLatinRun reports instead of trying English.
        if (looked_up != kAnalyzerOk) return fail(false, looked_up);
        if (reading.empty()) {
            // One run that has no reading and cannot be spelled gives up the whole stretch, also
            // the runs already read, so that English gets it in one piece.
            if (!IsConsonantOnlyWord(run)) return fail(false, kAnalyzerOk);
            std::string spelled;
            for (char letter : run) {
                const std::string one = LookupTrieDict(std::string(1, letter), table, &looked_up);
                if (looked_up != kAnalyzerOk) return fail(true, looked_up);
                // Once spelling has begun, a letter without a reading is bad table data and an
                // error, not a reason to try English.
                if (one.empty()) return fail(true, kAnalyzerBadValue);
                spelled += " . " + one;
            }
            // Drops the leading separator: " . x . y" becomes "x . y". The pattern admits only
            // runs of two or more letters, so there are always at least three characters to drop.
            reading = spelled.substr(3);
            if (reading.empty()) return fail(true, kAnalyzerBadValue);
        }

        // Held by a unique_ptr until it joins the list, so every early return below frees the
        // unfinished word, which `fail` does not know about.
        auto word = std::make_unique<WordItem>();
        if (word->SetName(run.c_str()) != 0 || word->SetPos("g") != 0) {
            return fail(true, kAnalyzerNoMemory);
        }
        word->Break = BreakAfterRun(after);
        // Levels 3 and 4, those that come from punctuation, are also marked as hard breaks.
        if (word->Break >= 3) word->HardBreak = 1;
        // " . " parts syllables and a single space parts phones: "k ei1 . k ei1" gives two
        // syllables of two phones each.
        const std::vector<std::string> syllables = SplitString(reading, " . ");
        auto prons = std::make_unique<PronList>();
        prons->Items = new (std::nothrow) WordPron[syllables.size()];
        if (prons->Items == nullptr) return fail(true, kAnalyzerNoMemory);
        prons->Count = static_cast<int32_t>(syllables.size());
        for (std::size_t s = 0; s < syllables.size(); ++s) {
            if (int32_t read = ReadPinyinSyllable(phones, syllables[s], &prons->Items[s]);
                read != kAnalyzerOk) {
                // The run does have a reading here, so a phone missing from the set is an error of
                // the data and does not lead to English.
                return fail(true, read);
            }
        }
        word->Pron = std::move(prons);
        // AnalyzeLatinRun passes the address of the segment's own state, so the segment has to
        // outlive the words.
        word->State = state;
        words.push_back(word.release());
        // With phrasing on, the words together cover the whole prepared text: "ni, hao!" gives
        // "ni", ", ", "hao" and "!".
        if (phrasing_ && !after.empty()) {
            WordItem* tail = NewPhrasingWord(after, state);
            if (tail == nullptr) return fail(true, kAnalyzerNoMemory);
            words.push_back(tail);
        }
        position = next;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
    return true;
}
