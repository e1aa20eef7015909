// The American and British English analysers. Festival tokenises, tags, phrases and looks up
// each piece of a sentence under the Festival lock; the analysers turn its words, syllables and
// phones into word records with part-of-speech codes, break levels and pronunciations from the
// language record's phone set. The American analyser keeps Festival's syllables; the British one
// rebuilds them from the phones, and keeps Festival's where the counts differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "common/lru_map.h"
#include "externals/festival_frontend/festival_frontend.h"

struct SsmlState;
struct WordItem;

// The words that Festival made of short pieces of text, for one analyser. A piece reads the same
// whatever was read before it: each piece is an utterance of its own, and every Festival call
// selects its language afresh. So what a piece gave is kept, keyed by the piece and the phrasing
// flag, and a piece read again is copied from here; Latin runs in Chinese text repeat often. The
// least recently used entry goes once kCapacity are kept. Scheme evaluated from outside may change
// Festival's setup: what was kept before it is dropped.
class EnglishReadingCache {
  public:
    static constexpr std::size_t kCapacity = 1024;
    // Longer pieces (whole English sentences) are not kept.
    static constexpr std::size_t kMaxKeyBytes = 256;

    EnglishReadingCache();
    ~EnglishReadingCache();
    EnglishReadingCache(const EnglishReadingCache&) = delete;
    EnglishReadingCache& operator=(const EnglishReadingCache&) = delete;

    // Appends copies of the words kept for `piece`, each with `state`; false when none are kept.
    bool Find(const std::string& piece, bool phrasing, const SsmlState* state,
              std::vector<WordItem*>& words);
    // Keeps copies of `words` for `piece`, read under the setup count `setup`
    // (festival_frontend::frontend_setup_generation()); a piece too long to keep, or read under
    // another count than the present one, is left out.
    void Store(const std::string& piece, bool phrasing, const std::vector<WordItem*>& words,
               uint64_t setup = festival_frontend::frontend_setup_generation());
    void Clear();
    std::size_t size() const { return kept_.size(); }

  private:
    // Empties what is kept when the setup count has changed since.
    void FollowSetup();

    LruMap<std::vector<std::unique_ptr<WordItem>>> kept_;
    uint64_t setup_;
};

// American English (1, 27, 29); also the inner analyser of the Mandarin and Cantonese branches.
class LocaleTextAnalyzerEnUS : public ILocaleTextAnalyzer {
  public:
    // 1 for a null record, which changes nothing. 0x8000 when Festival cannot analyse American
    // English, with the reason on standard error: the record is kept and every piece then fails
    // with 0x8000 as it would for Festival returning nothing.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override {}
    void Analyze(UttFragment* fragment, int32_t* status) override;
    void AnalyzeSegment(std::string text, const TextSegment* segment, std::vector<WordItem*>& words,
                        int32_t* status) override;
    void SetExternalContext(void* context) override { external_context_ = context; }
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    const LanguageRecord* record() const { return record_; }
    const EnglishReadingCache& cache() const { return cache_; }

  private:
    const LanguageRecord* record_ = nullptr;
    bool festival_ready_ = false;
    EnglishReadingCache cache_;
    void* external_context_ = nullptr;  // stored; nothing reads it
    bool record_stages_ = false;
    StageTexts stage_texts_;
    void* user_dict_ = nullptr;  // stored; nothing reads it
};

// British English (3); also the inner analyser of the British mixed analyser. It records no
// stages and never reads the phrasing flag. A word whose syllables the rebuild counts otherwise
// than Festival is said on standard error once for the analyser, the first time it is read.
class LocaleTextAnalyzerEnGB : public ILocaleTextAnalyzer {
  public:
    // As the American analyser's, for British English.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override {}
    void Analyze(UttFragment* fragment, int32_t* status) override;
    void AnalyzeSegment(std::string text, const TextSegment* segment, std::vector<WordItem*>& words,
                        int32_t* status) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool) override {}
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    const LanguageRecord* record() const { return record_; }
    const EnglishReadingCache& cache() const { return cache_; }

  private:
    const LanguageRecord* record_ = nullptr;
    bool festival_ready_ = false;
    EnglishReadingCache cache_;
    // The words said to keep Festival's syllables, which the rebuild counts otherwise: each is
    // said once.
    std::unordered_set<std::string> recounted_;
    StageTexts stage_texts_;
    void* user_dict_ = nullptr;  // stored; nothing reads it
};

// The sentence driver of both analysers: each piece of the sentence through the analyser's
// AnalyzeSegment, punctuation words dropped with phrasing on, break 4 on the last word, the stage
// texts when recording, the words stored in the sentence.
void AnalyzeEnglishFragment(ILocaleTextAnalyzer* analyzer, UttFragment* fragment,
                            bool record_stages, StageTexts& stages, int32_t* status, bool phrasing);

// The words of Festival's reading, without pronunciations, each paired with its Festival word;
// punctuation raises the break of the word before it.
std::vector<std::pair<const festival_frontend::FestivalWord*, WordItem*>> CollectFestivalWords(
    const std::vector<festival_frontend::FestivalWord>& festival_words, int32_t* status,
    bool phrasing);

// The British rebuild of a phone sequence into syllables: for each syllable its first and last
// index. `vowels[i]` tells whether phone i is a vowel, `names[i]` its name and `ids[i]` its
// identifier (-1 ends a syllable).
std::vector<std::pair<int32_t, int32_t>> RebuildBritishSyllables(
    const std::vector<std::string>& names, const std::vector<bool>& vowels,
    const std::vector<int32_t>& ids);
