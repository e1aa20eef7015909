// Sentences for the break predictor benchmarks: words of two CJK characters drawn from the
// benchmark tables' 2,000, with part-of-speech tag "t3" and one pronunciation per character.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/text_convert.h"
#include "common/utf_buffer.h"
#include "module/records/word_item.h"

namespace bench {

// Character `index` of the tables (U+4E00 onwards).
inline std::string Character(int index) {
    const char16_t unit[2] = {static_cast<char16_t>(0x4E00 + index), 0};
    char out[8] = {};
    const int bytes = Utf16CharToUtf8(unit, out);
    return std::string(out, bytes > 0 ? bytes : 0);
}

// Words of two characters (a one-character word last when the count is odd), each with one
// pronunciation per character; character 0 (polyphonic) where `polyphone_at` says.
class Sentence {
  public:
    explicit Sentence(int characters, int polyphone_at = -1) {
        std::mt19937 rng(characters);
        for (int c = 0; c < characters;) {
            const int length = characters - c >= 2 ? 2 : 1;
            std::string name;
            for (int k = 0; k < length; ++k, ++c) {
                name += Character(c == polyphone_at ? 0 : 20 + static_cast<int>(rng() % 1900));
            }
            auto word = std::make_unique<WordItem>();
            word->SetName(name.c_str());
            word->SetPos("t3");
            word->Pron = std::make_unique<PronList>();
            word->Pron->Count = length;
            word->Pron->Items = new WordPron[length];
            for (int k = 0; k < length; ++k) {
                int status = 0;
                word->Pron->Items[k].py_text = DupString("a1", &status);
            }
            words.push_back(word.get());
            owned_.push_back(std::move(word));
        }
    }
    void ResetBreaks() {
        for (WordItem* word : words) word->Break = -1;
    }

    std::vector<WordItem*> words;

  private:
    std::vector<std::unique_ptr<WordItem>> owned_;
};

}  // namespace bench
