/*
 * Compares the exact text of the stage views with expected strings, using words built by hand. A
 * test writes its sentence as nested spec literals; Words turns them into WordItem records, keeps
 * ownership, and exposes plain pointers in `list`, which the formatters take. Those pointers are
 * valid only while the Words object lives, so each test holds it in a local variable. Expected
 * strings include separators and trailing blanks, so a change of spacing in a view fails here too.
 */
#include "analyzer/stage_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text_convert.h"
#include "module/records/word_item.h"

namespace {

// Tests fill this by position, so the order of the members is part of every literal below; a new
// member belongs at the end. A default leaves the matching text null or the tone at -1, which lets
// a case show how a view treats absent data.
struct SyllableSpec {
    const char* py_text = nullptr;
    const char* pron_text = nullptr;
    int32_t tone = -1;
    std::vector<const char*> phones = {};  // a null name for a phone without one
    const char* text = nullptr;
    uint16_t code = 0;
    // Tells a syllable with no phone array at all from one whose array exists but holds unnamed
    // phones; the JSON view writes the two differently.
    bool no_phone_array = false;
};

// A null name or pos skips its setter, and empty syllables leave the word's Pron unset, which is
// how the tests make punctuation and other words without readings.
struct SyllableWordSpec {
    const char* name;
    const char* pos;
    int32_t break_level;
    int32_t language = 0;
    std::vector<SyllableSpec> syllables = {};
};

// Owns hand-built words; a null entry in the list stands for a missing word.
class Words {
  public:
    explicit Words(const std::vector<SyllableWordSpec>& specs) {
        for (const SyllableWordSpec& spec : specs) {
            auto word = std::make_unique<WordItem>();
            if (spec.name != nullptr) word->SetName(spec.name);
            if (spec.pos != nullptr) word->SetPos(spec.pos);
            word->Break = spec.break_level;
            word->LanguageType = spec.language;
            if (!spec.syllables.empty()) {
                word->Pron = std::make_unique<PronList>();
                word->Pron->Count = static_cast<int32_t>(spec.syllables.size());
                word->Pron->Items = new WordPron[spec.syllables.size()];
                for (std::size_t s = 0; s < spec.syllables.size(); ++s) {
                    Fill(spec.syllables[s], word->Pron->Items[s]);
                }
            }
            // The plain pointer has to be taken before the move, which leaves `word` null. It
            // stays valid afterwards because growth of `owned_` moves the unique_ptrs, not the
            // WordItems they point to.
            list.push_back(word.get());
            owned_.push_back(std::move(word));
        }
    }

    std::vector<WordItem*> list;

  private:
    static void Fill(const SyllableSpec& spec, WordPron& pron) {
        pron.py_text = DupString(spec.py_text, nullptr);
        pron.pron_text = DupString(spec.pron_text, nullptr);
        pron.text = DupString(spec.text, nullptr);
        pron.tone = spec.tone;
        pron.syl_name_u16 = spec.code;
        // Returning here leaves phone_count and phone_list as WordPron initialises them.
        if (spec.no_phone_array) return;
        pron.phone_count = static_cast<int32_t>(spec.phones.size());
        // One element more than phone_count: {"n", "i"} gives a count of 2 and three elements, the
        // last of which gets no name here.
        pron.phone_list = new SyllableItem[spec.phones.size() + 1];
        for (std::size_t p = 0; p < spec.phones.size(); ++p) {
            pron.phone_list[p].Name = DupString(spec.phones[p], nullptr);
        }
    }

    std::vector<std::unique_ptr<WordItem>> owned_;
};

// 我们 r 1, 去 v 0, 学校 n 4.
std::vector<SyllableWordSpec> SchoolSentence() {
    return {{"我们", "r", 1}, {"去", "v", 0}, {"学校", "n", 4}};
}

TEST(StageFormat, WordAndBreakViews) {
    const Words school(SchoolSentence());
    // Break 0 writes no mark and joins its word to the next, so 去 and 学校 form one prosodic word.
    // Break 1 ends a prosodic word but not a phrase, and break 4 ends a phrase marked "ip".
    EXPECT_EQ(FormatStageWords(school.list, true), "我们/r##去/v##学校/n");
    EXPECT_EQ(FormatStageWords(school.list, false), "我们##去##学校");
    EXPECT_EQ(FormatStageBreaks(school.list), "我们#1去学校#4");
    EXPECT_EQ(FormatStageProsodicWords(school.list), "我们/pw 去学校/pw ");
    EXPECT_EQ(FormatStagePhrases(school.list), "我们去学校/ip ");

    // Levels outside the simple pattern: -1 is still printed as "#-1", while the punctuation word
    // shows no "#3". The prosodic-word view leaves out 甲 (-1) and 乙 (2) instead of joining them to
    // the next word. In the phrase view both join it, and break 3 closes with "pp".
    const Words odd({{"甲", "n", -1}, {"，", "w", 3}, {"乙", "n", 2}, {"丙", "n", 3}});
    EXPECT_EQ(FormatStageBreaks(odd.list), "甲#-1，乙#2丙#3");
    EXPECT_EQ(FormatStageProsodicWords(odd.list), "，/pw 丙/pw ");
    EXPECT_EQ(FormatStagePhrases(odd.list), "甲，/pp 乙丙/pp ");
    EXPECT_EQ(FormatStageWords(odd.list, true), "甲/n##，/w##乙/n##丙/n");
}

TEST(StageFormat, EveryViewOfNoWords) {
    const std::vector<WordItem*> none;
    EXPECT_EQ(FormatStageWords(none, true), "");
    EXPECT_EQ(FormatStageBreaks(none), "");
    EXPECT_EQ(FormatStageProsodicWords(none), "");
    EXPECT_EQ(FormatStagePhrases(none), "");
    EXPECT_EQ(FormatStagePronunciations(none), "");
    EXPECT_EQ(FormatStagePronPlus(none), "");
    EXPECT_EQ(FormatStageSymbols(none), "");
    EXPECT_EQ(FormatStageWordListJson(none), "{\"wordlist\":null}\n");
    // A list holding only a missing word gives the same null word list as an empty one, not an
    // empty array.
    EXPECT_EQ(FormatStageWordListJson({nullptr}), "{\"wordlist\":null}\n");
}

// 你好, an English word, 世界.
std::vector<SyllableWordSpec> MixedSentence() {
    return {{"你好",
             "l",
             1,
             0,
             {{"ni3", "n i3", 3, {"n", "i"}, "你", 0x4F60}, {"hao3", "h ao3", 3, {"h", "ao"}}}},
            {"hello", "x", 1, 1, {{"hh ah0", "hh ah0", 0}, {"l ow1", "l ow1", 1}}},
            {"世界",
             "n",
             4,
             0,
             {{"shi4", "sh i4", 4, {"sh", "i"}}, {"jie4", "j ie4", 4, {"j", "ie"}}}}};
}

TEST(StageFormat, PronunciationViews) {
    const Words mixed(MixedSentence());
    // Chinese syllables come from py_text here and from pron_text in the next view. English words
    // use pron_text in capitals, with " . " or " # " between syllables.
    EXPECT_EQ(FormatStagePronunciations(mixed.list), "ni3 hao3 / HH AH0 . L OW1 / shi4 jie4 ");
    EXPECT_EQ(FormatStagePronPlus(mixed.list), "n i3 h ao3 / HH AH0 # L OW1 / sh i4 j ie4 ");

    // An English word first opens with "/ "; two in a row share one; a word without readings
    // is skipped in one view and written as text in the other.
    const Words english({{"ok", "x", 1, 1, {{nullptr, "ow1", 1}}},
                         {"go", "x", 1, 1, {{nullptr, "g ow1", 1}}},
                         {"，", "w", 0},
                         {"hi", "x", 4, 1, {{nullptr, "hh ay1", 1}}}});
    EXPECT_EQ(FormatStagePronunciations(english.list), "/ OW1 / G OW1 / HH AY1 / ");
    EXPECT_EQ(FormatStagePronPlus(english.list), "/ OW1 / G OW1 / ， / HH AY1 / ");
}

TEST(StageFormat, SymbolUnits) {
    const Words nihao({{"你好",
                        "l",
                        1,
                        0,
                        {{"ni3", nullptr, 3, {"n", "i"}}, {"hao3", nullptr, 3, {"h", "ao"}}}}});
    // The s_ position is counted within the syllable and the word_ position across the whole word,
    // so "i" ends its syllable yet is word_middle. The break follows as a unit of its own.
    EXPECT_EQ(FormatStageSymbols(nihao.list),
              "{n$tone3$s_begin$word_begin} {i$tone3$s_end$word_middle} "
              "{h$tone3$s_begin$word_middle} {ao$tone3$s_end$word_end} "
              "{#1$tone_none$s_none$word_none} ");

    struct Case {
        const char* what;
        std::vector<SyllableWordSpec> words;
        const char* symbols;
    };
    // Together the rows fix the limits: levels 2, 3 and 4 add a break unit while -2, -1, 0 and 5
    // add none, and tones -1 and 7 fall back to tone_none.
    const Case cases[] = {
        {"one single-phone syllable, break 0",
         {{"啊", "y", 0, 0, {{"a5", nullptr, 5, {"a"}}}}},
         "{a$tone5$s_both$word_both} "},
        {"unset break",
         {{"啊", "y", -1, 0, {{"a5", nullptr, 5, {"a"}}}}},
         "{a$tone5$s_both$word_both} "},
        {"three phones, tone 6, break 2",
         {{"x", "n", 2, 0, {{nullptr, nullptr, 6, {"p", "q", "r"}}}}},
         "{p$tone6$s_begin$word_begin} {q$tone6$s_middle$word_middle} {r$tone6$s_end$word_end} "
         "{#2$tone_none$s_none$word_none} "},
        {"tones without a name, break 4",
         {{"x", "n", 4, 0, {{nullptr, nullptr, -1, {"p"}}, {nullptr, nullptr, 7, {"q"}}}}},
         "{p$tone_none$s_both$word_begin} {q$tone_none$s_both$word_end} "
         "{#4$tone_none$s_none$word_none} "},
        {"a break level without a name writes no unit",
         {{"x", "n", 5, 0, {{nullptr, nullptr, 1, {"p"}}}},
          {"y", "n", -2, 0, {{nullptr, nullptr, 1, {"q"}}}}},
         "{p$tone1$s_both$word_both} {q$tone1$s_both$word_both} "},
        {"words without readings are skipped, break unit and all",
         {{"，", "w", 3}, {"啊", "y", 3, 0, {{"a5", nullptr, 5, {"a"}}}}},
         "{a$tone5$s_both$word_both} {#3$tone_none$s_none$word_none} "},
    };
    for (const Case& c : cases) {
        const Words words(c.words);
        // Prints the row's label on failure, since all rows share this line.
        EXPECT_EQ(FormatStageSymbols(words.list), c.symbols) << c.what;
    }
}

TEST(StageFormat, WordListJson) {
    // Null strings drop their keys, while a word without readings keeps "syllables" as null. A
    // single unnamed phone counts as 1 but gives a null phone_list; without an array the key is
    // absent. The code 0x4F60 is written in decimal, 20320, and quotes in a name are escaped.
    const Words words(
        {{"你", "r", 1, 0, {{"ni3", "n i3", 3, {"n", "i"}, "你", 0x4F60}}},
         {nullptr, "w", 0},
         {"\"q\"",
          "x",
          4,
          1,
          {{nullptr, nullptr, 1, {nullptr}}, {nullptr, "x", 2, {}, nullptr, 0, true}}}});
    EXPECT_EQ(FormatStageWordListJson(words.list),
              "{\"wordlist\":[{\"name\":\"你\",\"syllables\":[{\"phone_count\":2,\"phone_list\":"
              "[{\"name\":\"n\"},{\"name\":\"i\"}],\"pron_text\":\"n i3\",\"py_text\":\"ni3\","
              "\"syl_name_u16\":20320,\"text\":\"你\",\"tone\":3}]},"
              "{\"syllables\":null},"
              "{\"name\":\"\\\"q\\\"\",\"syllables\":[{\"phone_count\":1,\"phone_list\":null,"
              "\"syl_name_u16\":0,\"tone\":1},{\"phone_count\":0,\"pron_text\":\"x\","
              "\"syl_name_u16\":0,\"tone\":2}]}]}\n");
}

TEST(StageFormat, MissingEntriesAreSkipped) {
    Words school(SchoolSentence());
    // Borrows pointers from `school` and leaves out 去. The null entries, one of them leading, must
    // add no extra "##" or break mark.
    std::vector<WordItem*> with_gaps = {nullptr, school.list[0], nullptr, school.list[2]};
    EXPECT_EQ(FormatStageWords(with_gaps, false), "我们##学校");
    EXPECT_EQ(FormatStageBreaks(with_gaps), "我们#1学校#4");
}

}  // namespace
