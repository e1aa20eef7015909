// The analysers of the thirteen languages that reach the acoustic model as the bytes of their
// UTF-8 text rather than as phones. One sentence becomes a clean letter sequence: the sentence's
// pieces joined, rewritten by the language's general normalisation rules, filtered down to the
// language's letters, ASCII letters and a fixed set of punctuation marks, closed by a
// sentence-final mark, trimmed and stripped of doubled spaces. The result is stored as the
// fragment's ByteText; no words are made.
//
// The classes differ only in which characters count as letters; each override of Analyze passes
// its language's letters to the shared pipeline.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

// A set of UTF-16 code units, held as sorted, disjoint ranges.
class LetterSet {
  public:
    struct Range {
        char16_t first;
        char16_t last;  // inclusive
    };

    // The units of `singles` and of `ranges`, in any order.
    explicit LetterSet(std::u16string_view singles, std::initializer_list<Range> ranges = {});

    bool Contains(char16_t unit) const;

  private:
    std::vector<Range> ranges_;
    // The ASCII units of the set (unit u: bit u % 64 of word u / 64), told without a search: the
    // blank and the marks are asked about at every one of them.
    uint64_t ascii_[2] = {0, 0};
};

// A Latin letter that a language does not write and reads as another letter than its base letter
// (German reads the ø of a Danish name as ö).
struct BorrowedLetter {
    char16_t written;
    std::string_view read;  // UTF-8
};

// What one byte language counts as a letter besides A to Z and a to z, which mark besides ".",
// "!" and "?" already closes a sentence, and the letters it reads for Latin letters it borrows
// (any other borrowed Latin letter is read as its base letters: é as e, ß as ss).
struct ByteLanguageLetters {
    LetterSet letters;
    std::string_view final_mark;  // UTF-8; empty for none
    const BorrowedLetter* borrowed = nullptr;
    std::size_t borrowed_count = 0;
};

class LocaleTextAnalyzerByte : public ILocaleTextAnalyzer {
  public:
    // A null record gives 1 and changes nothing.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override {}
    // The pipeline with ASCII letters only.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetTextNormalizer(const TN* normalizer) override { normalizer_ = normalizer; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    // Drops leading and trailing ASCII white space.
    virtual void TrimText(std::string& text) const;
    // Every run of spaces (U+0020 only) becomes one space.
    virtual std::string CollapseSpaces(std::string text) const;
    // The sentence's text across its segments, the pieces separated by one space. 1 for a null
    // fragment, 16 for a start segment after the end segment.
    virtual std::string JoinSentenceText(const UttFragment* fragment, int32_t* status) const;
    // A hook between the filter and the trimming; returns its argument.
    virtual std::string PostProcessText(std::string text, int32_t* status) const;
    // Keeps letters (`letters`, when given, and ASCII letters) and the units of `punctuation`; a
    // Latin letter the language does not write is read as the letter it reads for it, else as its
    // base letters (ByteLanguageLetters), never dropped; a run of dropped units between kept ones
    // becomes one space. Empty when no letter is kept;
    // otherwise trimmed and closed by "." unless it ends in a final mark. The letters, numbers,
    // combining marks and number signs ($ £ € % ‰ ...) it drops are named on standard error, one
    // line per call (LeftOutRuns of common/char_classes.h: `no reading for "<run>" "<run>": left
    // out of the sentence`): the normaliser before it read the signs it has words for. A run of
    // decimal digits (of any script) that the rules left is said digit by digit in the language's
    // words, apart from its neighbours. 2 when the UTF-16 buffer cannot be had, 16 for text that
    // is not UTF-8.
    virtual std::string ReplaceCharacters(std::string text, const ByteLanguageLetters* letters,
                                          const LetterSet* punctuation, int32_t* status) const;
    // The length in units of the run of decimal digits at `unit` (0 when none stands there), and
    // the language's words for those digits one by one (empty without a normaliser or words).
    static std::size_t DigitRun(const char16_t* unit);
    std::string DigitWords(const char16_t* unit, std::size_t length) const;
    // The normaliser's general rules over the text. 1 without a normaliser, 0x8000 when the rules
    // fail.
    virtual std::string ApplyTextNormalizer(std::string text, int32_t* status) const;
    // One unit per byte: "{", the byte's unsigned decimal value, "$voice} ".
    virtual std::string FormatByteSymbols(const std::string& text) const;

    const LanguageRecord* record() const { return record_; }
    const TN* text_normalizer() const { return normalizer_; }
    bool record_stages() const { return record_stages_; }

    // Space, ! " ' ( ) , - . : ; ?
    static const LetterSet& Punctuation();

  protected:
    LocaleTextAnalyzerByte() = default;
    // The analysis of one sentence with `letters` (null: ASCII letters only).
    void AnalyzeWith(UttFragment* fragment, int32_t* status, const ByteLanguageLetters* letters);

  private:
    const LanguageRecord* record_ = nullptr;  // borrowed; not read by the analysis
    const TN* normalizer_ = nullptr;          // borrowed from the task
    bool record_stages_ = false;
    StageTexts stage_texts_;
    void* user_dict_ = nullptr;  // borrowed; not read
};

// Indonesian and Malay: ASCII letters only.
class LocaleTextAnalyzerIdID final : public LocaleTextAnalyzerByte {};
class LocaleTextAnalyzerMsMY final : public LocaleTextAnalyzerByte {};

// Filipino.
class LocaleTextAnalyzerTlPH final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Vietnamese.
class LocaleTextAnalyzerViVN final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Thai.
class LocaleTextAnalyzerThTH final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Korean.
class LocaleTextAnalyzerKoKR final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Russian.
class LocaleTextAnalyzerRuRU final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Spanish.
class LocaleTextAnalyzerEsES final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Italian.
class LocaleTextAnalyzerItIT final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// French.
class LocaleTextAnalyzerFrFR final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// German.
class LocaleTextAnalyzerDeDE final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Arabic.
class LocaleTextAnalyzerArSA final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};

// Portuguese.
class LocaleTextAnalyzerPtPT final : public LocaleTextAnalyzerByte {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;
    static const ByteLanguageLetters& Letters();
};
