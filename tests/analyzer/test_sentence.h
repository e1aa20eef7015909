// A request's text segments and one sentence cut over them, and the words that a sentence stores,
// for the analysers' tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module/records/utt_fragment.h"

// A request's segments and one sentence over them.
class Sentence {
  public:
    explicit Sentence(std::vector<std::string> texts) {
        for (std::string& text : texts) {
            segments_.push_back(std::make_unique<TextSegment>());
            segments_.back()->Text = std::move(text);
            pointers_.push_back(segments_.back().get());
        }
    }

    // From (first, start) to (last, end); the end is a byte offset into the last segment.
    UttFragment* Cut(int32_t first, int32_t start, int32_t last, int32_t end) {
        fragment_.Init({first, start}, {last, end}, pointers_, false);
        return &fragment_;
    }
    // The whole of every segment.
    UttFragment* Whole() {
        const auto last = static_cast<int32_t>(pointers_.size()) - 1;
        return Cut(0, 0, last, static_cast<int32_t>(pointers_[last]->Text.size()));
    }

  private:
    std::vector<std::unique_ptr<TextSegment>> segments_;
    std::vector<TextSegment*> pointers_;
    UttFragment fragment_;
};

// The words that the sentence stores, "<none>" without an utterance: "name#break[syllables]" each,
// with "@" after the name of an English word (LanguageType 1). A Chinese syllable is its pinyin,
// followed by "=character" where it keeps its character's text; an English one its phones and
// ":stress"; "|" between syllables.
inline std::string DumpStoredWords(const UttFragment& fragment) {
    if (!fragment.Utt) return "<none>";
    std::string out;
    const WordList& words = fragment.Utt->Words;
    for (int32_t w = 0; w < words.Count; ++w) {
        const WordItem& word = words.Items[w];
        if (!out.empty()) out += ' ';
        out += std::string(word.Name) + (word.LanguageType == 1 ? "@" : "") + '#' +
               std::to_string(word.Break) + '[';
        for (int32_t s = 0; word.Pron && s < word.Pron->Count; ++s) {
            const WordPron& pron = word.Pron->Items[s];
            if (s > 0) out += '|';
            if (pron.py_text != nullptr) {
                out += pron.py_text;
                if (pron.text != nullptr) out += std::string("=") + pron.text;
            } else {
                out += std::string(pron.pron_text != nullptr ? pron.pron_text : "?") + ':' +
                       std::to_string(pron.tone);
            }
        }
        out += ']';
    }
    return out;
}
