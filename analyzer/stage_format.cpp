/*
 * Turns a stage's word list into display strings, one walk over the list per view, building the
 * result in a local string or JSON tree. The plain text views need just the name, tag and break of
 * a word, while the pronunciation, JSON and symbol views go down through syllables to phones,
 * guarded by one shared check. The two pronunciation views also carry a flag from word to word, so
 * that neighbouring English words share a slash. The views keep no state between calls and can be
 * called in any order.
 */
#include "analyzer/stage_format.h"

#include <json/value.h>

#include "analyzer/shared_helpers.h"
#include "common/hanzi_norm.h"
#include "common/json_writer.h"
#include "common/lang_alias.h"
#include "module/records/word_item.h"

namespace {

// A word's name as the stages show it: a stand-in as the ideograph beyond U+FFFF it stands in for.
std::string NameShown(const WordItem& word) { return ShowStandIns(TextOf(word.Name)); }

// Callers index Items up to Count right after this check, so both the null tests and the count
// test must stay.
bool HasPronItems(const WordItem& word) {
    return word.Pron != nullptr && word.Pron->Count > 0 && word.Pron->Items != nullptr;
}

// ASCII letters only, whatever locale the host has set.
void AppendUpper(std::string& out, std::string_view text) {
    // Bytes outside a to z, such as digits, spaces and the bytes of multi-byte UTF-8 characters,
    // pass through unchanged.
    for (char c : text) out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An English word as both pronunciation views write it: "/ " when the word before was not
// English, the pronunciations upper-cased and joined by `separator`, then " / ".
void AppendEnglishWord(std::string& out, const WordItem& word, std::string_view separator,
                       bool after_other) {
    // The closing slash of one English word also opens the next, so two in a row give "/ A / B / "
    // and not a doubled slash. The caller must have checked HasPronItems, since Pron is read here
    // without a test.
    if (after_other) out += "/ ";
    for (int32_t s = 0; s < word.Pron->Count; ++s) {
        if (s > 0) out += separator;
        AppendUpper(out, TextOf(word.Pron->Items[s].pron_text));
    }
    out += " / ";
}

// The trailing space is part of the unit, so units can be appended one after another without a
// separator.
void AppendSymbolUnit(std::string& out, std::string_view name, std::string_view tone,
                      std::string_view syllable_position, std::string_view word_position) {
    out += '{';
    out += name;
    out += '$';
    out += tone;
    out += '$';
    out += syllable_position;
    out += '$';
    out += word_position;
    out += "} ";
}

// The single-phone test comes first because phone 0 of 1 is both first and last. With three phones
// the results are s_begin, s_middle, s_end.
std::string_view SyllablePosition(int32_t phone, int32_t phone_count) {
    if (phone_count == 1) return "s_both";
    if (phone == 0) return "s_begin";
    if (phone == phone_count - 1) return "s_end";
    return "s_middle";
}

// Positions count across the whole word: with two syllables of two phones, only syllable 0 phone 0
// begins the word and only syllable 1 phone 1 ends it, the two between being word_middle.
// `word_phones` is the total over all syllables, so a word of one phone is caught before the begin
// test.
std::string_view WordPosition(int32_t syllable, int32_t syllable_count, int32_t phone,
                              int32_t phone_count, int32_t word_phones) {
    if (word_phones == 1) return "word_both";
    if (syllable == 0 && phone == 0) return "word_begin";
    if (syllable == syllable_count - 1 && phone == phone_count - 1) return "word_end";
    return "word_middle";
}

// A null text leaves its member out of the object, and a null phone list leaves out "phone_list".
Json::Value SyllableJson(const WordPron& pron) {
    Json::Value syllable(Json::objectValue);
    syllable["tone"] = pron.tone;
    if (pron.pron_text != nullptr) syllable["pron_text"] = pron.pron_text;
    if (pron.py_text != nullptr) syllable["py_text"] = pron.py_text;
    if (pron.text != nullptr) syllable["text"] = pron.text;
    syllable["syl_name_u16"] = pron.syl_name_u16;
    syllable["phone_count"] = pron.phone_count;
    if (pron.phone_list != nullptr) {
        Json::Value phones;  // null unless a phone has a name
        for (int32_t p = 0; p < pron.phone_count; ++p) {
            const char* name = pron.phone_list[p].Name;
            if (name == nullptr) continue;
            Json::Value phone(Json::objectValue);
            phone["name"] = name;
            phones.append(phone);
        }
        syllable["phone_list"] = phones;
    }
    return syllable;
}

}  // namespace

std::string FormatStageWords(const std::vector<WordItem*>& words, bool with_tags) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const WordItem* word = words[i];
        if (word == nullptr) continue;
        out += NameShown(*word);
        if (with_tags) {
            out += '/';
            out += TextOf(word->POS);
        }
        // The separator depends on the position in the list, hence the index loop: of three words,
        // 0 and 1 are followed by "##" and 2 is not.
        if (i + 1 != words.size()) out += "##";
    }
    return out;
}

std::string FormatStageBreaks(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        if (word == nullptr) continue;
        out += NameShown(*word);
        if (word->IsPunctuation() || word->Break == 0) continue;
        out += '#';
        out += std::to_string(word->Break);
    }
    return out;
}

std::string FormatStageProsodicWords(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        if (word == nullptr) continue;
        // A word with break 0 adds its bare text, so it runs into the next closed word: breaks 1,
        // 0, 4 on 我们, 去, 学校 give "我们/pw 去学校/pw ".
        if (word->Break == 1 || word->Break == 3 || word->Break == 4) {
            out += NameShown(*word);
            out += "/pw ";
        } else if (word->Break == 0) {
            out += NameShown(*word);
        }
    }
    return out;
}

std::string FormatStagePhrases(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        if (word == nullptr) continue;
        out += NameShown(*word);
        if (word->Break == 3) out += "/pp ";
        if (word->Break == 4) out += "/ip ";
    }
    return out;
}

std::string FormatStagePronunciations(const std::vector<WordItem*>& words) {
    std::string out;
    // Starts true so that an English word at the head of the text gets its opening slash.
    bool after_other = true;  // the last word written was not English
    for (const WordItem* word : words) {
        // A word skipped here leaves the flag as it was, so English words on either side of it
        // still share one slash.
        if (word == nullptr || !HasPronItems(*word)) continue;
        if (word->LanguageType == 0) {
            for (int32_t s = 0; s < word->Pron->Count; ++s) {
                if (s > 0) out += ' ';
                out += TextOf(word->Pron->Items[s].py_text);
            }
            out += ' ';
            after_other = true;
        } else if (word->LanguageType == 1) {
            AppendEnglishWord(out, *word, " . ", after_other);
            after_other = false;
        }
    }
    return out;
}

std::string FormatStagePronPlus(const std::vector<WordItem*>& words) {
    std::string out;
    bool after_other = true;
    for (const WordItem* word : words) {
        if (word == nullptr) continue;
        // Unlike the view above, a word without pronunciations is written as text, so it must set
        // the flag for a following English word to open its own slash.
        if (!HasPronItems(*word)) {
            out += NameShown(*word);
            out += ' ';
            after_other = true;
        } else if (word->LanguageType == 0) {
            for (int32_t s = 0; s < word->Pron->Count; ++s) {
                const WordPron& pron = word->Pron->Items[s];
                if (pron.phone_list == nullptr) continue;
                for (int32_t p = 0; p < pron.phone_count; ++p) {
                    out += TextOf(pron.phone_list[p].Name);
                    // The tone is glued to the last phone before the space: phones n and i with
                    // tone 3 give "n i3 ".
                    if (p + 1 == pron.phone_count) out += std::to_string(pron.tone);
                    out += ' ';
                }
            }
            after_other = true;
        } else if (word->LanguageType == 1) {
            AppendEnglishWord(out, *word, " # ", after_other);
            after_other = false;
        }
    }
    return out;
}

std::string FormatStageWordListJson(const std::vector<WordItem*>& words) {
    // The first append turns the null value into an array.
    Json::Value list;  // null unless there is a word
    for (const WordItem* word : words) {
        if (word == nullptr) continue;
        Json::Value entry(Json::objectValue);
        if (word->Name != nullptr) entry["name"] = NameShown(*word);
        Json::Value syllables;  // null for a word without pronunciations
        if (HasPronItems(*word)) {
            for (int32_t s = 0; s < word->Pron->Count; ++s) {
                syllables.append(SyllableJson(word->Pron->Items[s]));
            }
        }
        entry["syllables"] = syllables;
        list.append(entry);
    }
    Json::Value root(Json::objectValue);
    root["wordlist"] = list;
    return WriteJson(root);
}

std::string FormatStageSymbols(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        if (word == nullptr || !HasPronItems(*word)) continue;
        const PronList& prons = *word->Pron;
        // The phone total must be complete before the first unit is written, because WordPosition
        // needs it to tell a one-phone word from the start of a longer one. Syllables without a
        // phone list add nothing, matching the loop below that skips them.
        int32_t word_phones = 0;
        for (int32_t s = 0; s < prons.Count; ++s) {
            if (prons.Items[s].phone_list != nullptr) word_phones += prons.Items[s].phone_count;
        }
        for (int32_t s = 0; s < prons.Count; ++s) {
            const WordPron& pron = prons.Items[s];
            if (pron.phone_list == nullptr) continue;
            for (int32_t p = 0; p < pron.phone_count; ++p) {
                AppendSymbolUnit(out, TextOf(pron.phone_list[p].Name), ToneTag(pron.tone),
                                 SyllablePosition(p, pron.phone_count),
                                 WordPosition(s, prons.Count, p, pron.phone_count, word_phones));
            }
        }
        // This comes after all syllables, so the break unit follows the word's last phone. Words
        // skipped above for lack of pronunciations write no break unit either.
        const std::string_view break_name = BreakTag(word->Break);
        if (word->Break != 0 && !break_name.empty()) {
            AppendSymbolUnit(out, break_name, "tone_none", "s_none", "word_none");
        }
    }
    return out;
}
