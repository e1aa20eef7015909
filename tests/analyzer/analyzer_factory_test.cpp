/*
 * Checks which concrete class the factory returns for each type id, which base classes those
 * results share, and that an analyser gives back the settings stored in it. The first test
 * compares exact dynamic types against a table; the second accepts any class derived from the
 * expected base. The last one builds its analyser directly, without the factory or an Init call.
 */
#include "analyzer/analyzer_factory.h"

#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>

#include "analyzer/byte_analyzer.h"
#include "analyzer/cantonese_analyzer.h"
#include "analyzer/english_analyzer.h"
#include "analyzer/japanese_analyzer.h"
#include "analyzer/mandarin_analyzer.h"
#include "analyzer/mixed_analyzer.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"

namespace {

// Holds a std::type_index because std::type_info cannot be copied into a table.
struct ClassCase {
    int32_t type_id;
    std::type_index type;
};

// Several ids share a class, such as 5, 24, 26 and 28. The last two rows, 1000 and -1, lie outside
// the run 0 to 32 and expect the same class as id 0, so such an id must still give an analyser and
// not null.
const ClassCase kClassCases[] = {
    {0, typeid(LocaleTextAnalyzerPhone97)},     {1, typeid(LocaleTextAnalyzerEnUS)},
    {2, typeid(LocaleTextAnalyzerPhone97)},     {3, typeid(LocaleTextAnalyzerEnGB)},
    {4, typeid(LocaleTextAnalyzerZhHK)},        {5, typeid(LocaleTextAnalyzerPinYin)},
    {6, typeid(LocaleTextAnalyzerZhSC)},        {7, typeid(LocaleTextAnalyzerEngbCnMix)},
    {8, typeid(LocaleTextAnalyzerJaJP)},        {9, typeid(LocaleTextAnalyzerZhSH)},
    {10, typeid(LocaleTextAnalyzerZhHKNeural)}, {11, typeid(LocaleTextAnalyzerIdID)},
    {12, typeid(LocaleTextAnalyzerMsMY)},       {13, typeid(LocaleTextAnalyzerTlPH)},
    {14, typeid(LocaleTextAnalyzerHKNeural)},   {15, typeid(LocaleTextAnalyzerViVN)},
    {16, typeid(LocaleTextAnalyzerThTH)},       {17, typeid(LocaleTextAnalyzerPhone97)},
    {18, typeid(LocaleTextAnalyzerKoKR)},       {19, typeid(LocaleTextAnalyzerRuRU)},
    {20, typeid(LocaleTextAnalyzerEsES)},       {21, typeid(LocaleTextAnalyzerItIT)},
    {22, typeid(LocaleTextAnalyzerFrFR)},       {23, typeid(LocaleTextAnalyzerDeDE)},
    {24, typeid(LocaleTextAnalyzerPinYin)},     {25, typeid(LocaleTextAnalyzerArSA)},
    {26, typeid(LocaleTextAnalyzerPinYin)},     {27, typeid(LocaleTextAnalyzerEnUS)},
    {28, typeid(LocaleTextAnalyzerPinYin)},     {29, typeid(LocaleTextAnalyzerEnUS)},
    {30, typeid(LocaleTextAnalyzerPtPT)},       {31, typeid(LocaleTextAnalyzerEnusCnMix)},
    {32, typeid(LocaleTextAnalyzerPhone97)},    {1000, typeid(LocaleTextAnalyzerPhone97)},
    {-1, typeid(LocaleTextAnalyzerPhone97)},
};

TEST(CreateLocaleTextAnalyzer, GivesEachTypeItsClass) {
    for (const ClassCase& c : kClassCases) {
        const auto analyzer = CreateLocaleTextAnalyzer(c.type_id);
        // Stops before the dereference below, as typeid on a dereferenced null pointer throws. The
        // class check is an EXPECT, so one run reports every mismatch.
        ASSERT_NE(analyzer, nullptr);
        EXPECT_EQ(std::type_index(typeid(*analyzer)), c.type) << "type " << c.type_id;
    }
}

TEST(CreateLocaleTextAnalyzer, MandarinAndByteBranchesShareTheirBases) {
    for (int32_t type_id : {0, 5, 6, 9, 10, 14, 31}) {
        const auto analyzer = CreateLocaleTextAnalyzer(type_id);
        // A null analyser fails here too, because dynamic_cast of a null pointer gives null.
        EXPECT_NE(dynamic_cast<LocaleTextAnalyzerZhCN*>(analyzer.get()), nullptr) << type_id;
    }
    for (int32_t type_id : {11, 12, 13, 15, 16, 18, 19, 20, 21, 22, 23, 25, 30}) {
        const auto analyzer = CreateLocaleTextAnalyzer(type_id);
        EXPECT_NE(dynamic_cast<LocaleTextAnalyzerByte*>(analyzer.get()), nullptr) << type_id;
    }
}

TEST(MandarinAnalyzer, StoresTheSettingsThatItsPipelineReads) {
    LocaleTextAnalyzerPinYin analyzer;
    // The defaults are checked first, and the values set below differ from them, so the later
    // checks can pass only if the setters took effect.
    EXPECT_FALSE(analyzer.erhua());
    EXPECT_FALSE(analyzer.pinyin_mix());
    EXPECT_EQ(analyzer.break_model_index(), 0);
    analyzer.SetErhua(true);
    analyzer.SetPinyinMix(true);
    analyzer.SetBreakModelIndex(7);
    analyzer.SetRecordStages(true);
    analyzer.SetCustomPronRules({CustomPronRule{u"行", 0, 0, {"hang2"}}});
    EXPECT_TRUE(analyzer.erhua());
    EXPECT_TRUE(analyzer.pinyin_mix());
    EXPECT_EQ(analyzer.break_model_index(), 7);
    EXPECT_TRUE(analyzer.record_stages());
    // An ASSERT, since the next line indexes element 0.
    ASSERT_EQ(analyzer.custom_pron_rules().size(), 1u);
    EXPECT_EQ(analyzer.custom_pron_rules()[0].pronunciations[0], "hang2");
    // Recording is switched on but nothing has been analysed, so there are no stage texts yet.
    EXPECT_TRUE(analyzer.GetStageTexts().empty());
}

}  // namespace
