// Pronunciations of the Chinese branch's words: the lexicon pass that gives every Chinese word
// one toned syllable per character with its phones, the lookups behind it (mark-up phoneme, name
// reading, the word segmenter's core dictionaries), custom pronunciations and third-tone sandhi.
//
// A pronunciation text is toned syllables separated by single spaces, one per character
// ("ni3 hao3"). Statuses are the analysers' (locale_text_analyzer.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

namespace ws {
class CoreDict;
}
struct LanguagePhoneSet;

// Looks up and fills the pronunciation of every Chinese, non-punctuation word. A dictionary
// reading that cannot be built (not one syllable of the record a character) gives way to the
// word's characters read alone, with a line on standard error naming the word and both
// readings; a word without a reading, or whose reading (a mark-up phoneme, or its characters'
// too) cannot be built, is released and removed, with a line naming it. The status is that of
// the last word looked up (0 when it was simply not found).
void LookupLexicon(ILocaleTextAnalyzer* analyzer, std::vector<WordItem*>& words, int32_t* status);

// How a mark-up phoneme is taken and which dictionaries are asked.
struct PronunciationLookup {
    bool pinyin_phoneme = true;  // "u:" and "ju", "qu", "xu", "yu" become "v", "jv", ...
    bool name_reading = true;    // a say-as "name" word is tried through the name reading first
};

// The word's pronunciation: its mark-up phoneme (FromSsml 1), else its name reading, else the
// second and then the main dictionary (FromDict 1 for a dictionary word of several characters).
// False when none has it. Status 1 for a null word.
bool LookupChinesePronunciation(const LanguageRecord* record, void* user_dict, WordItem* word,
                                std::string* pronunciation, int32_t* status,
                                PronunciationLookup form = {});

// For the first word of a say-as "name" run: the dictionary reading of the word, with POS "g"
// and FromSsml 1. A word that has none keeps the tag it had.
bool LookupNameReading(const ws::CoreDict* dict, void* user_dict, WordItem* word,
                       std::string* pronunciation);

// The word whole (with its tag, then without), else character by character; `several` tells
// whether a whole word of more than one character was found.
bool LookupWordInCoreDict(const ws::CoreDict* dict, void* user_dict, const WordItem* word,
                          std::string* pronunciation, bool* several);

// One dictionary reading of `text`: for the tag when one is given, else the reading of the
// smallest key.
bool CoreDictGetPinyin(const ws::CoreDict* dict, void* user_dict, const std::string& text,
                       const char* pos, std::string* out);

// Splits the pronunciation into syllables and gives the word one WordPron per character through
// the analyser's SetWordPron. 1 for a null word or empty text, 16 when the syllables do not match
// the characters, else the first SetWordPron failure.
void BuildWordProns(ILocaleTextAnalyzer* analyzer, WordItem* word, const std::string& pronunciation,
                    int32_t* status);

// Sets each syllable's character code, with `yi_flag` the dictionary "yi" flag, and with
// `character_text` a copy of its character.
void SetCharacterData(WordItem* word, bool character_text, bool yi_flag, int32_t* status);

// One toned syllable into `target`: its tone, the syllable text and its phones from the record's
// syllable-to-phones map, keyed by the syllable without its tone (or the whole syllable with
// `full_syllable`). 1 for a missing argument or a tone digit outside 0 to 6; 16 for a syllable
// without an entry or a phone missing from the phone set. On failure `target` is unchanged.
void SetPinyinSyllable(const LanguageRecord* record, const char* syllable, WordPron* target,
                       bool full_syllable, int32_t* status);

// Gives runs of characters the configured pronunciations and marks them fixed. A run may reach
// across words; a rule's previous and next characters, when set, must stand around it. 1 for no
// rules or no words.
void ApplyCustomPronRules(ILocaleTextAnalyzer* analyzer, const std::vector<CustomPronRule>& rules,
                          std::vector<WordItem*>& words, int32_t* status);

// A third tone before another third tone becomes a second tone, left to right (3 3 3 gives
// 2 2 3). The tone that follows a word's last syllable is the next word's first one only when the
// word's break is at most 2 and the next word is a Chinese word with syllables. English words,
// fixed syllables and mark-up phonemes (outside say-as "name") are left alone.
void ThirdToneSandhi(ILocaleTextAnalyzer* analyzer, std::vector<WordItem*>& words, int32_t* status);
