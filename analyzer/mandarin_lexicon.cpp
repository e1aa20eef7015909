/*
 * Turns the words of a segmented sentence into toned syllables with phones, then adjusts those
 * syllables. LookupLexicon drives the first half: it asks the analyser for a reading and has it
 * built into the word, and words that end up without one are deleted. The Chinese lookups try
 * mark-up first and then the dictionaries, down to reading a word character by character.
 * BuildWordProns and SetPinyinSyllable turn a reading such as "ni3 hao3" into syllable records.
 * Custom rules and third-tone sandhi work on those records, so they have to run after the lexicon
 * pass, and custom rules before sandhi, which respects the `fixed` mark they leave.
 */
#include "analyzer/mandarin_lexicon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "analyzer/shared_helpers.h"
#include "common/messages.h"
#include "common/string_helpers.h"
#include "common/text_convert.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"
#include "tn/text_segment.h"

namespace {

// The user dictionary travels through the analyser as an untyped pointer. The cast checks nothing,
// so whatever is passed as `user_dict` must be a ws::DATDict or null.
const ws::DATDict* Context(void* user_dict) { return static_cast<const ws::DATDict*>(user_dict); }

bool SaysAs(const WordItem* word, const char* say_as) {
    return word->State != nullptr && word->State->SayAs.InterpretAs == say_as;
}

// Whether a word is made of white space only (Unicode's White_Space: the ASCII blanks and line
// ends, U+0085, the no-break space, the space separators of every width, the line and paragraph
// separators): a blank between words, which has nothing to read and is no word left out.
bool IsBlankWord(std::string_view name) {
    static constexpr std::string_view kWideBlanks[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    // An empty name does not count as blank, so LookupLexicon still reports a word without a name,
    // as "".
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            ++i;
            continue;
        }
        // U+2000 to U+200A
        if (name.substr(i, 2) == "\xE2\x80" && i + 2 < name.size() &&
            static_cast<unsigned char>(name[i + 2]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 2]) <= 0x8A) {
            i += 3;
            continue;
        }
        // substr stops at the end of the name, so a sequence cut short there compares unequal
        // instead of being read past its end.
        const auto* const wide = std::find_if(
            std::begin(kWideBlanks), std::end(kWideBlanks),
            [&](std::string_view blank) { return name.substr(i, blank.size()) == blank; });
        if (wide == std::end(kWideBlanks)) return false;
        i += wide->size();
    }
    return true;
}

// The word's reading made of its characters' own, as the analyser reads each character alone;
// empty when a character has none.
std::string CharacterReading(ILocaleTextAnalyzer* analyzer, const WordItem* word) {
    std::string joined;
    for (int32_t i = 0; i < word->CharCount; ++i) {
        const char* character = word->GetChar(i);
        // Each character is looked up as a word of its own, carrying the language and tag of the
        // whole word so that a tagged reading can still be chosen.
        WordItem single;
        single.LanguageType = word->LanguageType;
        // One character without a reading voids the whole result: a partial text would have fewer
        // syllables than the word has characters, and BuildWordProns refuses that.
        if (character == nullptr || single.SetName(character) != 0) return std::string();
        if (word->POS != nullptr) single.SetPos(word->POS);
        std::string one;
        int32_t status = kAnalyzerOk;
        if (!analyzer->LookupPronunciation(&single, &one, &status) || status != kAnalyzerOk ||
            one.empty()) {
            return std::string();
        }
        joined += (i > 0 ? " " : "") + one;
    }
    return joined;
}

}  // namespace

// The list owns its words: a word that is dropped is deleted here, so pointers to it kept
// elsewhere must not be followed afterwards. The words that stay keep their order, which
// KeptSegments in the pipeline needs to match them with their segments.
void LookupLexicon(ILocaleTextAnalyzer* analyzer, std::vector<WordItem*>& words, int32_t* status) {
    int32_t last = kAnalyzerOk;
    std::vector<WordItem*> kept;
    kept.reserve(words.size());
    std::string unread;
    for (WordItem* word : words) {
        // Null entries, words of other languages and punctuation pass through untouched and do not
        // affect the returned status.
        if (word == nullptr || word->LanguageType != 0 || word->IsPunctuation()) {
            kept.push_back(word);
            continue;
        }
        std::string pronunciation;
        last = kAnalyzerOk;
        const bool found = analyzer->LookupPronunciation(word, &pronunciation, &last) && last == 0;
        bool keep = found;
        if (keep) {
            analyzer->FillWordProns(word, pronunciation, &last);
            keep = last == kAnalyzerOk;
        }
        // A word leaves the sentence, but never silently; it is named as the text wrote it.
        const char* name = word->WrittenName() != nullptr ? word->WrittenName() : "";
        if (!found && last == kAnalyzerOk) {
            if (!IsBlankWord(name)) unread += " \"" + std::string(name) + "\"";
        } else if (found && !keep) {
            // A stored reading that does not fit (hand-edited, of another syllable count or
            // spelling) costs the word its reading, not the word: it is read by its characters.
            // A mark-up phoneme is the author's own and is not replaced.
            std::string by_characters;
            if (word->State == nullptr || word->State->Phoneme.empty()) {
                by_characters = CharacterReading(analyzer, word);
            }
            // Characters that give the same text again would fail the same way, so the second
            // attempt is made only with a different reading.
            if (!by_characters.empty() && by_characters != pronunciation) {
                int32_t again = kAnalyzerOk;
                // The new reading is no longer that of a whole dictionary word. The flag is
                // cleared before the refill because SetCharacterData uses it to decide whether a
                // tone is fixed.
                word->FromDict = 0;
                analyzer->FillWordProns(word, by_characters, &again);
                keep = again == kAnalyzerOk;
                // A word rescued by its characters must not leave the first failure behind as the
                // status of the pass; the pipelines stop at a status other than 0.
                if (keep) last = kAnalyzerOk;
            }
            PrintErrLine("reading \"" + pronunciation + "\" of \"" + name + "\" cannot be used: " +
                         (keep ? "read by its characters, \"" + by_characters + "\""
                               : std::string("left out of the sentence")));
        }
        if (keep) {
            kept.push_back(word);
            continue;
        }
        // The breaks stay as they would be without the word: the pause that the punctuation or
        // the end of the run after it gave it goes to the word before.
        if (!kept.empty() && kept.back() != nullptr) {
            WordItem* before = kept.back();
            // Taking the larger value never shortens a pause: a dropped word with Break 3 after a
            // word with Break 1 leaves 3 on the earlier word. When nothing has been kept yet, the
            // dropped word's break goes with it.
            before->Break = std::max(before->Break, word->Break);
            before->HardBreak = std::max(before->HardBreak, word->HardBreak);
        }
        delete word;
    }
    if (!unread.empty()) PrintErrLine("no reading for" + unread + ": left out of the sentence");
    words.swap(kept);
    SetAnalyzerStatus(status, last);
}

// False with status 0 means that no source had a reading, which LookupLexicon treats as an unread
// word and not as an error. The first source that answers wins, and FromSsml or FromDict records
// where the reading came from for the later steps.
bool LookupChinesePronunciation(const LanguageRecord* record, void* user_dict, WordItem* word,
                                std::string* pronunciation, int32_t* status,
                                PronunciationLookup form) {
    if (word == nullptr || pronunciation == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return false;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
    if (word->State != nullptr && !word->State->Phoneme.empty()) {
        std::string phoneme = word->State->Phoneme;
        if (form.pinyin_phoneme) {
            // This replacement has to come first. "ju:4" becomes "jv4" here; were "ju" replaced
            // before it, the result would be "jv:4" with a stray colon. The loop below then
            // handles the plain spelling, as in "yuan2" to "yvan2".
            ReplaceAll(phoneme, "u:", "v");
            for (const char* initial : {"j", "q", "x", "y"}) {
                ReplaceAll(phoneme, std::string(initial) + "u", std::string(initial) + "v");
            }
        }
        *pronunciation = phoneme;
        // ThirdToneSandhi skips words with this flag unless they are say-as names, so the tones
        // written in the mark-up stay.
        word->FromSsml = 1;
        return true;
    }
    if (record == nullptr) return false;
    const ws::CoreDict* main = record->SegDict.get();
    if (form.name_reading && LookupNameReading(main, user_dict, word, pronunciation)) return true;
    // The extra dictionary overrides the main one even with a reading joined from single
    // characters, since LookupWordInCoreDict falls back to characters before the main dictionary
    // is asked for the whole word. A dictionary that is null is passed over.
    for (const ws::CoreDict* dict :
         {static_cast<const ws::CoreDict*>(record->ExtraDict.get()), main}) {
        bool several = false;
        if (LookupWordInCoreDict(dict, user_dict, word, pronunciation, &several)) {
            if (several) word->FromDict = 1;
            return true;
        }
    }
    return false;
}

bool LookupNameReading(const ws::CoreDict* dict, void* user_dict, WordItem* word,
                       std::string* pronunciation) {
    if (dict == nullptr || word == nullptr || word->State == nullptr) return false;
    // Only the first word of a say-as "name" run qualifies; the other words of the run go on to
    // the ordinary lookup.
    if (word->SAYAS_FIRST == 0 || !SaysAs(word, "name")) return false;
    // A name word is looked up as a word of no class; without a reading it gets its tag back, so
    // that it is not taken for punctuation later.
    const std::string previous_pos = word->POS != nullptr ? word->POS : "";
    // A missing tag and an empty one are both saved as empty text above, so this flag tells them
    // apart when the tag is restored.
    const bool had_pos = word->POS != nullptr;
    // LookupWordInCoreDict reads the tag from the word itself, so the tag has to be changed on the
    // word before the call. It asks for a reading under "w" first and for the untagged one next.
    word->SetPos("w");
    bool several = false;
    if (LookupWordInCoreDict(dict, user_dict, word, pronunciation, &several)) {
        word->SetPos("g");
        word->FromSsml = 1;
        return true;
    }
    if (had_pos) {
        word->SetPos(previous_pos.c_str());
    } else {
        std::free(word->POS);
        word->POS = nullptr;
    }
    return false;
}

bool LookupWordInCoreDict(const ws::CoreDict* dict, void* user_dict, const WordItem* word,
                          std::string* pronunciation, bool* several) {
    if (dict == nullptr || word == nullptr || word->Name == nullptr) return false;
    const std::string name = word->Name;
    std::string reading;
    // When the word has no tag, both calls ask for the reading of the lowest tag, and the second
    // merely repeats the first.
    if (CoreDictGetPinyin(dict, user_dict, name, word->POS, &reading) ||
        CoreDictGetPinyin(dict, user_dict, name, nullptr, &reading)) {
        *pronunciation = reading;
        // LookupChinesePronunciation turns this into FromDict. A single character does not count,
        // although it is found whole.
        if (several != nullptr) *several = word->CharCount > 1;
        return true;
    }
    if (word->CharCount < 1) return false;
    std::string joined;
    // Every character needs a reading, or the lookup fails with `pronunciation` and `several` left
    // as they were.
    for (int32_t i = 0; i < word->CharCount; ++i) {
        const char* character = word->GetChar(i);
        if (character == nullptr) return false;
        std::string one;
        if (!CoreDictGetPinyin(dict, user_dict, character, word->POS, &one) &&
            !CoreDictGetPinyin(dict, user_dict, character, nullptr, &one)) {
            return false;
        }
        if (i > 0) joined += ' ';
        joined += one;
    }
    *pronunciation = joined;
    if (several != nullptr) *several = false;
    return true;
}

bool CoreDictGetPinyin(const ws::CoreDict* dict, void* user_dict, const std::string& text,
                       const char* pos, std::string* out) {
    if (dict == nullptr || out == nullptr) return false;
    // Null, not empty text, asks for the lowest tag: an empty tag is passed on to getPinyin as a
    // tag.
    if (pos != nullptr) return dict->getPinyin(text, std::string(pos), *out, Context(user_dict));
    return dict->getPinyinOfLowestTag(text, *out, Context(user_dict));
}

void BuildWordProns(ILocaleTextAnalyzer* analyzer, WordItem* word, const std::string& pronunciation,
                    int32_t* status) {
    if (word == nullptr || pronunciation.empty()) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    const std::vector<std::string> syllables = SplitString(pronunciation, " ");
    // The split must give exactly one syllable per character: "ni3 hao3" fits a word of two
    // characters and no other. Later steps pair syllable i with character i. A mismatch is found
    // before the word's present list is touched.
    if (static_cast<int64_t>(syllables.size()) != word->CharCount) {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return;
    }
    auto list = std::make_unique<PronList>();
    list->Items = new (std::nothrow) WordPron[syllables.size()];
    if (list->Items == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    list->Count = static_cast<int32_t>(syllables.size());
    // The list belongs to the word before its syllables are filled. If one of them fails below,
    // the word keeps a partly filled list whose Count is already the full number, so a caller must
    // refill or discard it, as LookupLexicon does.
    word->Pron = std::move(list);
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        int32_t set = kAnalyzerOk;
        analyzer->SetWordPron(syllables[i].c_str(), &word->Pron->Items[i], &set);
        if (set != kAnalyzerOk) {
            SetAnalyzerStatus(status, set);
            return;
        }
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

// Works on the list that BuildWordProns gave the word, so it has to run after it; a word without a
// list is refused with status 1.
void SetCharacterData(WordItem* word, bool character_text, bool yi_flag, int32_t* status) {
    if (word == nullptr || !word->Pron) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    for (int32_t i = 0; i < word->Pron->Count; ++i) {
        WordPron& pron = word->Pron->Items[i];
        const bool has_unit =
            word->Chars16 != nullptr && i < word->CharCount && word->Chars16[i] != nullptr;
        // Only the first unit of the character is kept. A character without one gets 0, the value
        // custom rules use for "no condition" on a neighbour.
        pron.syl_name_u16 = has_unit ? word->Chars16[i][0] : 0;
        if (character_text) {
            int copied = 0;
            // The copy is made before the old text is released, so running out of memory leaves
            // this syllable's text intact. Syllables handled earlier in the loop keep their new
            // data.
            char* text = DupString(word->GetChar(i), &copied);
            if (copied != 0) {
                SetAnalyzerStatus(status, kAnalyzerNoMemory);
                return;
            }
            std::free(pron.text);
            pron.text = text;
        }
        // U+4E00 is 一, whose tone changes with its surroundings. The flag is 1 only for that
        // character in a word with FromDict set, and any other syllable is reset to 0.
        if (yi_flag) pron.tone_fixed = pron.syl_name_u16 == 0x4E00 && word->FromDict != 0 ? 1 : 0;
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void SetPinyinSyllable(const LanguageRecord* record, const char* syllable, WordPron* target,
                       bool full_syllable, int32_t* status) {
    if (syllable == nullptr || target == nullptr || record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    const std::string_view text = syllable;
    // "hao3" is looked up as "hao", or as "hao3" with `full_syllable`.
    const std::string key(full_syllable || text.empty() ? text : text.substr(0, text.size() - 1));
    const auto found = record->Lexicon.find(key);
    // An absent syllable and an entry that says "0" are treated alike: neither has phones. The
    // view points into the record's own text, so nothing may change the map while it is in use.
    std::string_view phones =
        found == record->Lexicon.end() ? std::string_view("0") : std::string_view(found->second);
    // Line ends left on an entry would become part of its last phone name and make FindSyllable
    // miss it, and "0" followed by a line end would not be recognised as having no phones.
    while (!phones.empty() &&
           (phones.back() == ' ' || phones.back() == '\r' || phones.back() == '\n')) {
        phones.remove_suffix(1);
    }
    if (phones == "0") {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return;
    }
    // The last byte is the tone: '3' gives 3. A syllable without a digit falls outside the range,
    // as "hao" does with 'o' - '0' = 63, and empty text gives -1.
    const int tone = text.empty() ? -1 : text.back() - '0';
    if (tone < 0 || tone > 6) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // Every phone is found before the syllable changes, and it holds exactly as many phones as
    // it has. The names are cut as SplitString(phones, " ") cuts them: a name runs from its
    // first byte, whatever it is, to the next blank after it.
    std::vector<const SyllableItem*> entries;
    entries.reserve(8);
    std::string name;
    for (std::size_t at = 0; at < phones.size();) {
        // With "h ao" the first blank is at 1, so the name is "h" and `at` moves to 2. The next
        // search finds no blank, min turns that into the length 4, the name is "ao", and `at`
        // becomes 5, which ends the loop.
        const std::size_t end = std::min(phones.find(' ', at + 1), phones.size());
        name.assign(phones.substr(at, end - at));
        const SyllableItem* entry = FindSyllable(record->PhoneSet.get(), name.c_str(), nullptr);
        if (entry == nullptr) {
            SetAnalyzerStatus(status, kAnalyzerBadValue);
            return;
        }
        entries.push_back(entry);
        at = end + 1;
    }
    // Owned by a smart pointer until the end, so each early return below releases it. An entry
    // without phones asks for zero elements, which still gives a pointer that is not null.
    std::unique_ptr<SyllableItem[]> list(new (std::nothrow) SyllableItem[entries.size()]);
    if (list == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (int32_t copied = list[k].CopyFrom(entries[k], nullptr); copied != 0) {
            SetAnalyzerStatus(status, copied);
            return;
        }
    }
    int copied = 0;
    char* py_text = DupString(syllable, &copied);
    if (copied != 0) {
        SetAnalyzerStatus(status, kAnalyzerNoMemory);
        return;
    }
    // The last step that can fail; after it come plain assignments, which is how a failure leaves
    // `target` unchanged. The phones are copied into a string because the trimmed view need not
    // end in a zero byte.
    if (int32_t set = target->SetText(std::string(phones).c_str(), nullptr); set != 0) {
        std::free(py_text);
        SetAnalyzerStatus(status, set);
        return;
    }
    target->tone = tone;
    // The old syllable text is released with free, matching DupString's, and the old phone list
    // with delete[], matching the new[] above. The list and its count are replaced together, since
    // the count is the list's only length.
    std::free(target->py_text);
    target->py_text = py_text;
    delete[] target->phone_list;
    target->phone_list = list.release();
    target->phone_count = static_cast<int32_t>(entries.size());
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void ApplyCustomPronRules(ILocaleTextAnalyzer* analyzer, const std::vector<CustomPronRule>& rules,
                          std::vector<WordItem*>& words, int32_t* status) {
    if (rules.empty() || words.empty()) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // The sentence's characters, word after word.
    std::vector<WordPron*> chars;
    for (WordItem* word : words) {
        // Words without syllables drop out of the row, so the characters on either side of one
        // count as neighbours and a rule can match across it.
        if (word == nullptr || !word->Pron) continue;
        for (int32_t i = 0; i < word->Pron->Count; ++i) chars.push_back(&word->Pron->Items[i]);
    }
    const std::size_t count = chars.size();
    // Every rule is tried at every position and a match does not end the search. Where matches
    // overlap, the one applied later overwrites the earlier: a later rule at the same start, or
    // any rule at a later start.
    for (std::size_t start = 0; start < count; ++start) {
        for (const CustomPronRule& rule : rules) {
            const std::size_t length = rule.characters.size();
            // An empty rule would match everywhere. `start` is below `count`, so the subtraction
            // cannot wrap.
            if (length == 0 || length > count - start) continue;
            if (rule.previous != 0 &&
                (start == 0 || chars[start - 1]->syl_name_u16 != rule.previous)) {
                continue;
            }
            bool match = true;
            for (std::size_t k = 0; k < length && match; ++k) {
                match = chars[start + k]->syl_name_u16 == rule.characters[k];
            }
            if (!match) continue;
            const std::size_t after = start + length;
            if (rule.next != 0 && (after >= count || chars[after]->syl_name_u16 != rule.next)) {
                continue;
            }
            for (std::size_t k = 0; k < length; ++k) {
                // A rule may list fewer pronunciations than characters; the characters beyond them
                // keep the reading they had.
                if (k >= rule.pronunciations.size()) break;
                int32_t set = kAnalyzerOk;
                analyzer->SetWordPron(rule.pronunciations[k].c_str(), chars[start + k], &set);
                if (set != kAnalyzerOk) break;
                // Set only after the new reading is in place, this keeps ThirdToneSandhi from
                // changing the syllable again.
                chars[start + k]->fixed = 1;
            }
        }
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

void ThirdToneSandhi(ILocaleTextAnalyzer* analyzer, std::vector<WordItem*>& words,
                     int32_t* status) {
    const std::size_t count = words.size();
    for (std::size_t w = 0; w < count; ++w) {
        WordItem* word = words[w];
        if (word == nullptr || word->LanguageType == 1 || !HasProns(word)) continue;
        if (word->FromSsml != 0 && !SaysAs(word, "name")) continue;
        const int32_t syllables = word->Pron->Count;
        // Each syllable looks only to its right, at a tone not yet changed. In 3 3 3 the first
        // sees 3 and becomes 2, the second still sees the third's 3 and becomes 2, and the last
        // has no third tone after it and stays. Going right to left would give 3 2 3.
        for (int32_t i = 0; i < syllables; ++i) {
            WordPron& pron = word->Pron->Items[i];
            if (pron.tone != 3) continue;
            // -1 equals no tone, so a syllable with nothing usable after it is left alone.
            int following = -1;
            if (i + 1 < syllables) {
                following = word->Pron->Items[i + 1].tone;
            } else if (w + 1 < count && word->Break <= 2) {
                const WordItem* next = words[w + 1];
                if (next != nullptr && next->LanguageType != 1 && HasProns(next)) {
                    following = next->Pron->Items[0].tone;
                }
            }
            // `fixed` protects only the syllable itself: a fixed third tone still changes the one
            // before it.
            if (following != 3 || pron.fixed != 0 || pron.py_text == nullptr ||
                pron.py_text[0] == '\0') {
                continue;
            }
            std::string second = pron.py_text;
            // The stored syllable ends in its tone digit, so "ni3" becomes "ni2". The check above
            // rules out empty text, for which back() would be undefined. The whole syllable is
            // then set again, so that its phones follow the new tone.
            second.back() = '2';
            int32_t set = kAnalyzerOk;
            analyzer->SetWordPron(second.c_str(), &pron, &set);
            if (set != kAnalyzerOk) {
                SetAnalyzerStatus(status, set);
                return;
            }
        }
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}
