// The text views of an analysis stage that get_qmx_extra_info returns by stage name. Each takes
// the words of the stage (a null entry is skipped) and changes nothing. In the examples, 我们 has
// the tag r and break 1, 去 v and 0, 学校 n and 4.
#pragma once

#include <string>
#include <vector>

struct WordItem;

// Texts, with "/" and the tag when asked, joined by "##": "我们/r##去/v##学校/n".
std::string FormatStageWords(const std::vector<WordItem*>& words, bool with_tags);

// Texts, each but punctuation and break 0 followed by "#" and its break: "我们#1去学校#4" (an
// unset break gives "#-1").
std::string FormatStageBreaks(const std::vector<WordItem*>& words);

// Texts closed by "/pw " at breaks 1, 3 and 4, bare at break 0, left out otherwise.
std::string FormatStageProsodicWords(const std::vector<WordItem*>& words);

// Texts, "/pp " after break 3, "/ip " after break 4.
std::string FormatStagePhrases(const std::vector<WordItem*>& words);

// Syllables of the main-script words, and the upper-cased pronunciations of English words
// between "/ " and " / ": "ni3 hao3 / HH AH0 . L OW1 / shi4 jie4 ".
std::string FormatStagePronunciations(const std::vector<WordItem*>& words);

// Phones with the tone after each syllable's last, English words as above with " # " between
// syllables, words without pronunciations as their text: "n i3 h ao3 / HH AH0 # L OW1 / ".
std::string FormatStagePronPlus(const std::vector<WordItem*>& words);

// {"wordlist":[{"name":...,"syllables":[...]},...]} and a line feed; {"wordlist":null} for no
// words.
std::string FormatStageWordListJson(const std::vector<WordItem*>& words);

// One unit "{phone$tone$syllable position$word position} " per phone, and after each word with
// a break that has a name a unit "{#N$tone_none$s_none$word_none} ".
std::string FormatStageSymbols(const std::vector<WordItem*>& words);
