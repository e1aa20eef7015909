// Language records made by nn_langdata.py and words built by hand, for the tests of the
// embeddings and the network predictors.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "common/text_convert.h"
#include "module/language/language_data.h"
#include "module/records/word_item.h"
#include "tests/support/test_paths.h"

namespace nn_test {

// The one record of DIR/<name>/languagedata_embedded.bin made by nn_langdata.py (or by the
// writer of `folder`).
inline std::unique_ptr<LanguageData> LoadData(const std::string& name,
                                              const std::string& folder = "nn_langdata") {
    auto data = std::make_unique<LanguageData>();
    const std::string path = kelpie_test::BinaryDir() + "/tests/analyzer/" + folder + "/" + name +
                             "/" + kLanguageDataFileName;
    FilePtr file = OpenFile(path, "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return data;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadLanguageData(*data, file.get()), 0) << path;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(data->Records.size(), 1u);
    return data;
}

// Words of a sentence, owned by the list.
class Sentence {
  public:
    // A word with its tag, LanguageType and, unless `prons` is empty, one pronunciation per
    // entry (its syllable text).
    WordItem* Add(const std::string& name, const char* pos, int language = 0,
                  const std::vector<std::string>& prons = {}, int break_level = -1) {
        auto word = std::make_unique<WordItem>();
        word->LanguageType = language;
        word->SetName(name.c_str());
        word->SetPos(pos);
        word->Break = break_level;
        if (!prons.empty()) {
            word->Pron = std::make_unique<PronList>();
            word->Pron->Count = static_cast<int32_t>(prons.size());
            word->Pron->Items = new WordPron[prons.size()];
            for (size_t i = 0; i < prons.size(); ++i) {
                int status = 0;
                word->Pron->Items[i].py_text = DupString(prons[i].c_str(), &status);
            }
        }
        owned_.push_back(std::move(word));
        words.push_back(owned_.back().get());
        return words.back();
    }

    std::vector<int> Breaks() const {
        std::vector<int> out;
        for (const WordItem* word : words) out.push_back(word->Break);
        return out;
    }

    std::vector<WordItem*> words;

  private:
    std::vector<std::unique_ptr<WordItem>> owned_;
};

}  // namespace nn_test
