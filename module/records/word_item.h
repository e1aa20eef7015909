// The word model that every text pass shares: a word, its pronunciations (one entry per
// syllable) and the phones of each syllable.
//
// The records are plain C-style structures because the segmenter wrapper, the analysers, the
// language-data reader and the formatter all fill and read their fields directly. Each record
// owns its members and releases them in its destructor; copies are explicit and deep, with a
// status instead of an exception:
//   0 success, 1 a required argument or member is missing, 2 out of memory,
//   16 a text is not well-formed (or, for counts, a value that cannot be right).
// Where an operation takes `int32_t* status`, a null pointer is allowed; the status is also the
// result.
//
// Allocation: zero-terminated texts (UTF-8 and UTF-16) are malloc'd blocks (DupString) released
// with free(); arrays of records and of text pointers are new[] (nothrow) arrays released with
// delete[], so an array is destroyed element by element, last element first. The per-character
// arrays of a word (CharTexts, Chars16 and their entries) are one malloc'd block headed by
// CharTexts, made and released only by the word itself.
#pragma once

#include <cstdint>
#include <memory>

struct SsmlState;

// One phone of a syllable, and also one entry of a language's phone set.
struct SyllableItem {
    int32_t PhoneId = -1;      // number in the language's phone set
    char* Name = nullptr;      // the phone's symbol
    int32_t CarriesTone = -1;  // nonzero: the syllable's tone is written after this phone
    int32_t PhoneAttr1 = -1;   // phone-set attributes, copied and never interpreted here
    int32_t PhoneAttr2 = -1;
    int32_t PhoneAttr3 = -1;
    int32_t PhoneAttr4 = -1;

    SyllableItem() = default;
    ~SyllableItem();
    SyllableItem(const SyllableItem&) = delete;
    SyllableItem& operator=(const SyllableItem&) = delete;

    // Makes this phone a copy of `source` (its old name is released).
    int32_t CopyFrom(const SyllableItem* source, int32_t* status);
};

// A language's phone set: the phones in table order. (Festival's library has a class PhoneSet of
// its own, and both are linked into one module.)
struct LanguagePhoneSet {
    SyllableItem* Phones = nullptr;  // new[] array of Count phones
    int32_t Count = 0;

    LanguagePhoneSet() = default;
    ~LanguagePhoneSet();
    LanguagePhoneSet(const LanguagePhoneSet&) = delete;
    LanguagePhoneSet& operator=(const LanguagePhoneSet&) = delete;
};

// One syllable of a word's pronunciation: its phones, tone and texts.
struct WordPron {
    int32_t phone_count = 0;
    SyllableItem* phone_list = nullptr;  // new[] array of phone_count phones
    int32_t tone = -1;                   // -1 unset
    char* pron_text = nullptr;           // phones joined by blanks, tone digits after the carrier
    char* py_text = nullptr;             // pinyin with its tone digit
    char* text = nullptr;                // the character that the syllable reads (UTF-8)
    uint16_t syl_name_u16 = 0;           // that character's UTF-16 unit
    uint8_t tone_fixed = 0;              // the tone rules leave the tone alone
    uint8_t fixed = 0;                   // set by a custom pronunciation; later passes keep it

    WordPron() = default;
    ~WordPron();
    WordPron(const WordPron&) = delete;
    WordPron& operator=(const WordPron&) = delete;

    // Releases phones and texts; phone_count 0, tone -1, both flags 0.
    void Clear();
    // Replaces pron_text by a copy of `text`; status 1 for a null text.
    int32_t SetText(const char* text, int32_t* status);
    // Makes this syllable a deep copy of `source`, releasing what it held.
    int32_t CopyFrom(const WordPron* source, int32_t* status);
};

// The pronunciations of a word, one WordPron per syllable (per character for Chinese).
struct PronList {
    int32_t Count = 0;
    WordPron* Items = nullptr;  // new[] array of Count syllables

    PronList() = default;
    ~PronList();
    PronList(const PronList&) = delete;
    PronList& operator=(const PronList&) = delete;

    // Releases every syllable, last first, then the array; Count 0.
    void Clear();
};

// One word with its text, tag, pronunciations, break level and mark-up state.
struct WordItem {
    char* Name = nullptr;            // UTF-8 text
    char* POS = nullptr;             // part-of-speech tag ("n", "w", ...)
    std::unique_ptr<PronList> Pron;  // one WordPron per syllable, or none
    int32_t Break = -1;              // -1 undecided, 0..4 the levels "#0".."#4"
    int32_t Removed = 0;             // merged into a neighbour; to be dropped from its list
    int32_t HardBreak = 0;
    int32_t DomainBreak = 0;
    int32_t FromDict = 0;
    int32_t FromSsml = 0;
    int32_t LanguageType = 0;          // 0 the sentence's main script, 1 Latin read as English
    const SsmlState* State = nullptr;  // borrowed from the TextSegment the word came from
    uint8_t SAYAS_FIRST = 0;           // first word of a say-as "name" span
    int32_t CharCount = 0;             // characters of Name, in UTF-16 units
    char** CharTexts = nullptr;        // per unit, its UTF-8 text alone
    char16_t* Text16 = nullptr;        // Name in UTF-16
    char16_t** Chars16 = nullptr;      // per unit, the unit and a zero
    // The word as the text wrote it, where the Han character maps changed it (a radical, a
    // compatibility or a traditional ideograph); null where Name is what the text wrote. A line
    // that names a word left out names this.
    char* Written = nullptr;

    WordItem() = default;
    ~WordItem();
    WordItem(const WordItem&) = delete;
    WordItem& operator=(const WordItem&) = delete;

    // Releases every member and gives every field its initial value; LanguageType is kept,
    // since every creator sets it.
    void Init();
    // Releases Name, Written and the character arrays; CharCount keeps its value.
    void ReleaseText();
    // ReleaseText, then POS and Pron.
    void Release();

    // Rebuilds Text16, CharCount, Chars16 and CharTexts from Name. A character outside the Basic
    // Multilingual Plane takes two units whose halves have no UTF-8 form of their own: the split
    // stops there with 16, leaving the entries from that unit on absent. Malformed UTF-8 gives
    // 16 with CharCount unchanged and no per-character arrays.
    int32_t SplitChars(int32_t* status);
    // The word's own text of character `index`, or null when out of range or not split.
    const char* GetChar(int32_t index) const;
    // True for the tags "w", "wj" and "wo", and for a word that is exactly U+FF5E.
    bool IsPunctuation() const;

    // Stores a copy of `text` as Name and splits it; Written is released. A null text gives 1 and
    // changes nothing; a failed copy keeps the old name.
    int32_t SetName(const char* text, int32_t* status = nullptr);
    // Stores a copy of `text` as Written (null releases it). 2 when the copy fails, which keeps
    // the old one.
    int32_t SetWritten(const char* text, int32_t* status = nullptr);
    // Written, or Name where the maps changed nothing.
    const char* WrittenName() const { return Written != nullptr ? Written : Name; }
    void AssignName(const char* text);
    // Stores a copy of `text` as POS. A null text gives 1 and changes nothing.
    int32_t SetPos(const char* text, int32_t* status = nullptr);
    void AssignPos(const char* text);

    // Makes this word a deep copy of `source` (State is shared, SAYAS_FIRST becomes 0); what the
    // word held before is released first. A source without Pron fails with 1. On failure a
    // strict copy leaves an empty word; a lenient one keeps the name, characters and tag copied
    // so far, takes the flags, break and state, drops Pron and reports 0.
    int32_t CopyFrom(const WordItem* source, int32_t* status, bool lenient);
    // What a strict CopyFrom gives, the same word or the same status, but taking the name, tag
    // and pronunciations from `source` instead of copying them (the characters are split
    // again). On success `source` is left empty; on failure it is left as it was.
    int32_t TakeFrom(WordItem* source, int32_t* status);

    // Appends `following` to this word: names joined and split again (and the written forms, where
    // either word has one), its tag (when it has one)
    // replacing ours, its syllables after ours, and its flags, break and state taken over
    // (SAYAS_FIRST stays ours). Both words need a Name and a Pron (else 1). Every part is built
    // before anything is changed, so on failure the word is exactly as it was.
    int32_t Merge(const WordItem* following, int32_t* status);
    // As Merge, but `following`'s syllables move into this word instead of being copied: on
    // success they are left empty (their count stays), for a word that is deleted next; on
    // failure both words are as they were.
    int32_t MergeTaking(WordItem* following, int32_t* status);

  private:
    int32_t MergeWith(const WordItem* following, WordPron* movable, int32_t* status);
    // Text16, Chars16 and CharTexts, entries counted with CharCount.
    void ReleaseCharArrays();
};

// The first phone of `set` whose name equals `name` byte for byte, or null (status 0). A null
// name gives null with status 1. The entry itself is returned, not a copy.
const SyllableItem* FindSyllable(const LanguagePhoneSet* set, const char* name, int32_t* status);

// Fills `syllable` with copies of entries[first..last] (last may be first - 1 for none) and sets
// its pron_text: the phone names joined by single blanks, each tone-carrying phone followed by
// the syllable's tone in decimal, unchanged even when unset ("i-1"). A phone array the syllable
// already had is released first. A failed phone copy ends the operation before pron_text is set.
// A null syllable, null entries or a range that is not first >= 0, last >= first - 1 give 1.
int32_t MakePronFromSyllables(WordPron* syllable, const SyllableItem* entries, int32_t first,
                              int32_t last, int32_t* status);
