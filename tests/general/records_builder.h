// Hand-built requests for the formatter's tests: segments, analysed words and the sentences that
// hold them, as the separator and the analysers would leave them.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module/records/utt_fragment.h"

namespace general_test {

struct Phone {
    Phone(const char* name, int32_t id = 0) : name(name), id(id) {}
    Phone(std::string name, int32_t id = 0) : name(std::move(name)), id(id) {}
    std::string name;
    int32_t id;
};

struct Syllable {
    Syllable(int32_t tone, std::vector<Phone> phones) : tone(tone), phones(std::move(phones)) {}
    int32_t tone;
    std::vector<Phone> phones;
};

// A word "w" tagged "n" with one WordPron per syllable.
inline std::unique_ptr<WordItem> MakeWord(int32_t break_level,
                                          const std::vector<Syllable>& syllables) {
    auto word = std::make_unique<WordItem>();
    word->SetName("w");
    word->SetPos("n");
    word->Break = break_level;
    word->Pron = std::make_unique<PronList>();
    word->Pron->Count = static_cast<int32_t>(syllables.size());
    word->Pron->Items = new WordPron[syllables.size()];
    for (std::size_t s = 0; s < syllables.size(); ++s) {
        WordPron& pron = word->Pron->Items[s];
        pron.tone = syllables[s].tone;
        pron.phone_count = static_cast<int32_t>(syllables[s].phones.size());
        pron.phone_list = new SyllableItem[syllables[s].phones.size()];
        for (std::size_t p = 0; p < syllables[s].phones.size(); ++p) {
            pron.phone_list[p].Name = strdup(syllables[s].phones[p].name.c_str());
            pron.phone_list[p].PhoneId = syllables[s].phones[p].id;
        }
    }
    return word;
}

// Segments owned by the request and the sentences cut from them.
struct Request {
    explicit Request(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            owned.push_back(std::make_unique<TextSegment>());
            owned.back()->Text = text;
            segments.push_back(owned.back().get());
        }
    }

    void SetEmotion(std::size_t segment, int32_t category) {
        owned[segment]->State.Emotion.Category = category;
    }

    // A sentence over the first segment unless a range is given. With words it gets an
    // Utterance: through SetWords, which closes the last word with a break of 4, or with the
    // words copied as they are. Without words it has none.
    void AddSentence(const std::vector<WordItem*>& words, bool build_prosody = true,
                     SegmentPosition start = {0, 0}, SegmentPosition end = {-1, -1}) {
        if (end.Index < 0) end = {0, static_cast<int32_t>(owned[0]->Text.size())};
        auto sentence = std::make_unique<UttFragment>();
        sentence->Init(start, end, segments, false);
        if (!words.empty() && build_prosody) {
            int32_t status = 0;
            sentence->SetWords(words, &status);
        } else if (!words.empty()) {
            sentence->Utt = std::make_unique<Utterance>();
            WordList& list = sentence->Utt->Words;
            list.Items = new WordItem[words.size()];
            list.Count = static_cast<int32_t>(words.size());
            for (std::size_t i = 0; i < words.size(); ++i) {
                list.Items[i].CopyFrom(words[i], nullptr, false);
            }
        }
        sentences.push_back(std::move(sentence));
    }

    std::vector<std::unique_ptr<TextSegment>> owned;
    std::vector<TextSegment*> segments;
    FragmentList sentences;
};

}  // namespace general_test
