// The Mandarin analyser tests' records (language_data/mandarin.py and the dictionaries beside it)
// and rule sets, and small helpers to make words and print them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
#include "analyzer/rules/rule_set.h"
#include "common/file_ptr.h"
#include "module/language/language_data.h"
#include "module/records/word_item.h"
#include "tests/support/test_paths.h"
#include "tn/text_segment.h"

namespace mandarin_test {

inline std::string FilesDir() { return kelpie_test::BinaryDir() + "/tests/analyzer/mandarin"; }

// Both records of the fixture with their dictionaries and segmenters: [0] pinyin (type 5), [1] full
// syllable (type 0).
class MandarinData {
  public:
    MandarinData() {
        const std::string path = FilesDir() + "/languagedata_embedded.bin";
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file == nullptr) return;
        EXPECT_EQ(ReadLanguageData(data_, file), 0) << path;
        std::fclose(file);
        for (LanguageRecord& record : data_.Records) {
            record.SegDict = std::make_unique<ws::CoreDict>();
            EXPECT_TRUE(record.SegDict->init(FilesDir() + "/ws/lorvane.dict"));
            record.SegFactory = std::make_unique<ws::VexTokenizerFactory>();
            EXPECT_TRUE(record.SegFactory->Init(
                (FilesDir() + "/ws/VexTokenizer_example.conf").c_str(), record.SegDict.get()));
            record.Segmenter = record.SegFactory->GetVexTokenizer("MARLOW_CHN");
            EXPECT_NE(record.Segmenter, nullptr);
        }
    }

    LanguageRecord& pinyin() { return data_.Records.at(0); }
    LanguageRecord& full_syllable() { return data_.Records.at(1); }

  private:
    LanguageData data_;
};

// A compiled rule set of tests/fixtures/rules/ by its stem.
inline std::unique_ptr<RuleSet> ReadRuleSetFile(const std::string& stem) {
    const std::string path =
        kelpie_test::BinaryDir() + "/tests/analyzer/rule_sets/" + stem + ".ruleset";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    auto rules = std::make_unique<RuleSet>();
    if (file != nullptr) {
        EXPECT_TRUE(ReadRuleSet(rules.get(), file)) << path;
        std::fclose(file);
    }
    return rules;
}

// A segment with the given mark-up.
inline std::unique_ptr<TextSegment> MakeSegment(const std::string& say_as = "",
                                                const std::string& phoneme = "",
                                                int32_t action = 0) {
    auto segment = std::make_unique<TextSegment>();
    segment->State.SayAs.InterpretAs = say_as;
    segment->State.Phoneme = phoneme;
    segment->State.Action = action;
    return segment;
}

// A word with a name, tag and state.
inline WordItem* MakeWord(const std::string& name, const std::string& pos,
                          const TextSegment* segment = nullptr) {
    auto* word = new WordItem();
    word->SetName(name.c_str());
    word->SetPos(pos.c_str());
    word->State = segment != nullptr ? &segment->State : nullptr;
    return word;
}

// Owns the words of a test.
struct Words {
    std::vector<WordItem*> list;
    Words() = default;
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
    ~Words() { Clear(); }
    void Clear() {
        for (WordItem* word : list) delete word;
        list.clear();
    }
};

// The syllables of the words: "word:syl syl|word:..." with "*" after a fixed syllable.
inline std::string Syllables(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        if (!out.empty()) out += '|';
        out += word->Name != nullptr ? word->Name : "<null>";
        out += ':';
        for (int32_t i = 0; word->Pron && i < word->Pron->Count; ++i) {
            const WordPron& pron = word->Pron->Items[i];
            if (i > 0) out += ' ';
            out += pron.py_text != nullptr ? pron.py_text : "-";
            if (pron.fixed != 0) out += '*';
        }
    }
    return out;
}

// The words as "name/pos#break" with "!" for a hard break and "@" for LanguageType 1; a word's
// written form, where it has one, in "<>" after its name.
inline std::string Dump(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        if (!out.empty()) out += ' ';
        out += word->Name != nullptr ? word->Name : "<null>";
        if (word->Written != nullptr) out += std::string("<") + word->Written + ">";
        out += '/';
        out += word->POS != nullptr ? word->POS : "<null>";
        out += '#' + std::to_string(word->Break);
        if (word->HardBreak != 0) out += '!';
        if (word->LanguageType == 1) out += '@';
    }
    return out;
}

// The phone texts of each syllable of a word, "|" between syllables.
inline std::string PronTexts(const WordItem* word) {
    std::string out;
    for (int32_t i = 0; word->Pron && i < word->Pron->Count; ++i) {
        if (i > 0) out += '|';
        const char* text = word->Pron->Items[i].pron_text;
        out += text != nullptr ? text : "-";
    }
    return out;
}

}  // namespace mandarin_test
