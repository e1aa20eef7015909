// The Japanese analyser. Each piece of a sentence, its Kangxi radicals and compatibility
// ideographs read as the unified ideographs they stand for (and never simplified), goes through
// MeCab (with the record's dictionary model) and Open JTalk (pronunciations, digits, accent phrases
// and types, devoiced and long vowels, the JPCommon label); every label word becomes a WordItem
// with its surface text, its part-of-speech code, one pronunciation per mora (the mora's phones and
// its pitch, 0 low or 1 high) and a break level that marks Open JTalk's pauses.
//
// The MeCab model belongs to the record and is shared by every analyser of it. The tagger and
// lattice of a piece, and everything Open JTalk makes for it, live only while that piece is
// analysed, so nothing passes from one piece or sentence to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

struct _JPCommonLabelWord;  // Open JTalk's label word

class LocaleTextAnalyzerJaJP final : public ILocaleTextAnalyzer {
  public:
    LocaleTextAnalyzerJaJP();
    ~LocaleTextAnalyzerJaJP() override;

    // 1 for a null record, which changes nothing. Otherwise binds the record and makes the
    // MeCab handle; 0x8000 when the record has no MeCab model (then no Open JTalk handle is
    // made), else the Open JTalk handles too and 0.
    void Init(const LanguageRecord* record, int32_t* status) override;
    // Releases the per-text contents of the handles that exist and clears the user dictionary.
    void Reset() override;
    // Analyses the sentence's pieces and stores their words in it, the last with Break 4. 1 for
    // a null sentence, 16 for a start segment after the end segment; otherwise the error of a
    // sentence whose last piece failed with no earlier piece succeeding.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    // Appends the words of one piece. 0x8000 without a model, tagger or lattice, 2 when memory
    // runs out, 1 when the text yields no label word, 16 when MeCab gives a word a field longer
    // than Open JTalk's buffers take (a damaged dictionary); then nothing is appended. The
    // letters, numbers and combining marks of the piece that no appended word holds (those MeCab
    // and Open JTalk give no reading, those of a label word that cannot be made into a word, and
    // all of a failed piece's) are named on standard error, as the text writes them, one line for
    // the piece: `no reading for "<run>" "<run>": left out of the sentence`.
    void AnalyzeSegment(std::string text, const TextSegment* segment, std::vector<WordItem*>& words,
                        int32_t* status) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    // Gives `word` one pronunciation per mora of `label_word`: the mora's phones from the
    // record's phone set (a devoiced vowel as "ax" ... "ux", the moraic nasal as "nn") and its
    // pitch from the accent value. 1 for a null label word or a missing word, 16 for a broken
    // mora or phone chain, a negative accent or a phone the set does not have, 2 when memory
    // runs out; on failure the word is not changed.
    int32_t BuildMoraProns(WordItem* word, const _JPCommonLabelWord* label_word,
                           int32_t* status) const;

    const LanguageRecord* record() const { return record_; }
    bool record_stages() const { return record_stages_; }
    // Which Open JTalk handles exist: the MeCab one after any Init with a record, the other two
    // only with a model.
    bool has_mecab_handle() const;
    bool has_text_handles() const;

  private:
    struct Handles;

    // The piece's words; `words` is empty on entry and left empty on failure. Names what it
    // leaves out, as AnalyzeSegment says. `opens_with_pause`, when given, tells whether the
    // piece begins with punctuation that Open JTalk reads as a pause (a comma, a quote, a
    // bracket): the pause of the word before it, in the piece before.
    int32_t AnalyzePiece(const std::string& text, const TextSegment* segment,
                         std::vector<WordItem*>& words, bool* opens_with_pause = nullptr);
    void ReleaseHandles();

    const LanguageRecord* record_ = nullptr;  // supplies the MeCab model and the phones; borrowed
    bool record_stages_ = false;
    StageTexts stage_texts_;
    std::unique_ptr<Handles> handles_;
    void* user_dict_ = nullptr;  // borrowed; not read
};

// The pitch of mora `index` (1-based) of a word whose accent value is `accent`: 0 low, 1 high.
int32_t JapaneseMoraPitch(int32_t accent, int32_t index);
