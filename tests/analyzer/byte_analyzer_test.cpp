#include "analyzer/byte_analyzer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/analyzer_factory.h"
#include "common/file_ptr.h"
#include "common/lang_alias.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"
#include "tests/analyzer/test_sentence.h"
#include "tests/support/test_paths.h"
#include "tn/tn.h"

namespace {

// The task's normaliser for a language: the rules of language_data/tn/byte_languages.tnrules,
// loaded as the language-data reader loads them and rebuilt as language selection builds them.
std::unique_ptr<TN> ByteLanguageNormalizer(int32_t type_id) {
    const std::string path =
        kelpie_test::BinaryDir() + "/tests/analyzer/blocks/byte_languages.tnblock";
    FilePtr file(std::fopen(path.c_str(), "rb"));
    EXPECT_NE(file, nullptr) << "missing fixture " << path;
    if (!file) return nullptr;
    TN rules;
    EXPECT_EQ(rules.LoadFromFile(file.get()), 0);
    rules.SetLanguageName(LanguageNameOfType(type_id));
    auto built = std::make_unique<TN>();
    int32_t status = -1;
    built->BuildFromRules(&rules, &status);
    EXPECT_EQ(status, 0);
    return built;
}

// An initialised analyser of a type id with its language's normaliser, recording stages.
class ByteLanguage {
  public:
    explicit ByteLanguage(int32_t type_id)
        : analyzer_(CreateLocaleTextAnalyzer(type_id)),
          normalizer_(ByteLanguageNormalizer(type_id)) {
        record_.TypeId = type_id;
        int32_t status = -1;
        analyzer_->Init(&record_, &status);
        EXPECT_EQ(status, 0);
        analyzer_->SetTextNormalizer(normalizer_.get());
        analyzer_->EnablePhrasing(true);
        analyzer_->SetRecordStages(true);
    }

    ILocaleTextAnalyzer& analyzer() { return *analyzer_; }

  private:
    LanguageRecord record_;
    std::unique_ptr<ILocaleTextAnalyzer> analyzer_;
    std::unique_ptr<TN> normalizer_;
};

// The bytes that a "symbolseq" text describes, read back unit by unit.
std::string BytesOfSymbols(const std::string& symbols) {
    std::string bytes;
    std::size_t at = 0;
    while (at < symbols.size()) {
        EXPECT_EQ(symbols[at], '{') << symbols;
        const std::size_t end = symbols.find("$voice} ", at);
        if (symbols[at] != '{' || end == std::string::npos) return bytes;
        bytes += static_cast<char>(std::stoi(symbols.substr(at + 1, end - at - 1)));
        at = end + 8;
    }
    return bytes;
}

struct AnalysisCase {
    const char* name;
    int32_t type_id;
    std::vector<std::string> segments;  // the sentence covers all of them
    std::string stored;                 // the fragment's ByteText afterwards
    std::string err = "";               // standard error: the letters and numbers left out
};

class ByteAnalysis : public testing::TestWithParam<AnalysisCase> {};

TEST_P(ByteAnalysis, StoresTheFilteredTextAndRecordsItsStages) {
    const AnalysisCase& c = GetParam();
    ByteLanguage language(c.type_id);
    Sentence sentence(c.segments);
    UttFragment* fragment = sentence.Whole();
    int32_t status = -1;
    testing::internal::CaptureStderr();
    language.analyzer().Analyze(fragment, &status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fragment->ByteText, c.stored);
    EXPECT_EQ(fragment->Utt, nullptr);

    std::string input;
    for (const std::string& segment : c.segments) input += segment;
    const StageTexts stages = language.analyzer().GetStageTexts();
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages.at("input"), input);
    EXPECT_EQ(stages.at("byte"), c.stored);
    EXPECT_EQ(BytesOfSymbols(stages.at("symbolseq")), c.stored);
}

const AnalysisCase kAnalysisCases[] = {
    // Numbers become words of the record's language; a sentence without a final mark gets ".".
    {"RussianNumber", 19, {"У меня 2 кошки"}, "У меня два кошки."},
    {"RussianPiecesJoinedBySpaces", 19, {"Привет,", "мир", "3!"}, "Привет, мир три!"},
    // Only U+0400 to U+04FF: the Komi letter U+0500 splits the word.
    {"RussianKeepsOnlyCyrillic",
     19,
     {"один\u0500два"},
     "один два.",
     "no reading for \"\u0500\": left out of the sentence\n"},
    {"RussianDropsArabicQuestionMark", 19, {"Да\u061F"}, "Да."},
    {"KoreanSyllables", 18, {"안녕하세요 3번"}, "안녕하세요 삼번."},
    // Compatibility (U+3131, ㅋㅋㅋ) and conjoining (U+1100) jamo are Korean's own: kept for the
    // model.
    {"KoreanKeepsJamo", 18, {"가\u3131나\u1100다 ㅋㅋㅋ"}, "가\u3131나\u1100다 ㅋㅋㅋ."},
    {"ThaiLetters", 16, {"สวัสดี 5 ครั้ง"}, "สวัสดี ห้า ครั้ง."},
    // The repetition mark says its word again and the abbreviation mark shortens one: both are
    // read with their words.
    {"ThaiKeepsRepetitionAndAbbreviationMarks", 16, {"เด็กๆ ไปกรุงเทพฯ"}, "เด็กๆ ไปกรุงเทพฯ."},
    // No rule reads Thai digits or the baht sign here: the digits are said one by one, the
    // sign is left out.
    {"ThaiDigitsTheRulesLeftAreSaidOneByOne",
     16,
     {"ราคา ๕๐ ฿"},
     "ราคา ห้า ศูนย์.",
     "no reading for \"฿\": left out of the sentence\n"},
    // Digits of any script, beyond what the rules read (nine digits), one by one in words.
    {"DigitsTheRulesLeftNeverVanish",
     20,
     {"Ref 1234567890, \u0663\u0660x y\U0001D7D7."},
     "Ref uno dos tres cuatro cinco seis siete ocho nueve cero, tres cero x y nueve."},
    // The Arabic question mark counts as a letter and closes the sentence.
    {"ArabicQuestionMarkCloses", 25, {"مرحبا 7؟"}, "مرحبا سبعة؟"},
    {"ArabicWithoutMark", 25, {"مرحبا", "بكم"}, "مرحبا بكم."},
    {"SpanishInvertedMarks",
     20,
     {"¿Cómo estás? Tengo 21 años"},
     "¿Cómo estás? Tengo veintiuno años."},
    // A Latin letter the language does not write is read as the letter it reads for it, else as
    // its base letters; never left out.
    {"GermanReadsBorrowedLettersAsItsOwn",
     23,
     {"Café Søren, Ærø, Crème brûlée"},
     "Cafe Sören, Ärö, Creme brulee."},
    {"SpanishReadsTheCedillaAsS",
     20,
     {"Barça, Vlahović, Gyökeres, Łódź"},
     "Barsa, Vlahovic, Gyokeres, Lódz."},
    {"ItalianReadsTheTildeNAsGn", 21, {"Núñez, Müller, Barça"}, "Núgnez, Muller, Barsa."},
    {"PortugueseReadsTheTildeNAsNh", 30, {"Peña, Straße"}, "Penha, Strasse."},
    {"RussianReadsBorrowedLatinAsBase", 19, {"кафе Café"}, "кафе Cafe."},
    {"FrenchKeepsAccents", 22, {"Ève, Élise, Ëlle"}, "Ève, Élise, Ëlle."},
    {"ItalianGraves", 21, {"Però è così"}, "Però è così."},
    // The typeset apostrophe inside a word is the apostrophe; as a quote it goes, as quotes do.
    {"FrenchTypesetApostrophe",
     22,
     {"L\u2019été d\u02BCici \u2018oui\u2019 \u2019a"},
     "L'été d'ici oui a."},
    {"ItalianTypesetApostropheBetweenPieces", 21, {"dell\u2019", "anno"}, "dell anno."},
    {"PortugueseOrdinalSign", 30, {"1º andar, São Paulo"}, "umº andar, São Paulo."},
    {"VietnameseTones", 15, {"Tiếng Việt rất hay"}, "Tiếng Việt rất hay."},
    {"FilipinoTilde", 13, {"Señor Niño"}, "Señor Niño."},
    {"IndonesianReadsAccentsAsBaseLetters",
     11,
     {"Saya makan nasi é à Bogotá"},
     "Saya makan nasi e a Bogota."},
    // Runs as they stood, a character beyond U+FFFF as one, every piece of the sentence on one
    // line; a number sign that no rule read as a run of its own, other symbols and emoji
    // silently.
    {"ForeignWordsOnOneLine",
     20,
     {"hola Ελλάδα\U0001D49C€,", "ж😀 mundo ‰£ → ©"},
     "hola , mundo.",
     "no reading for \"Ελλάδα\U0001D49C\" \"€\" \"ж\" \"‰\" \"£\": left out of the "
     "sentence\n"},
    // The signs of the other languages' rules, after a number that the rules read.
    {"SignsWithoutWords",
     22,
     {"Il a 5 %, 3\u202F€, 2 $, 4¥ et 20 °C."},
     "Il a cinq , trois , deux , quatre et vingt C.",
     "no reading for \"%\" \"€\" \"$\" \"¥\" \"°\": left out of the sentence\n"},
    {"MalayAsciiOnly", 12, {"Apa khabar?"}, "Apa khabar?"},
    // Emoji (outside the Basic Multilingual Plane) and tabs separate words.
    {"EmojiAndTabSeparate", 20, {"hola\U0001F600mundo\tadiós"}, "hola mundo adiós."},
    // Dropped characters at either end leave no space; doubled spaces collapse.
    {"DroppedAtTheEnds", 19, {"«  Да   нет  »"}, "Да нет."},
    {"QuotesAndBracketsAreKept", 19, {"(\"Да\")"}, "(\"Да\")."},
    // No letter kept: nothing stored and no final mark.
    {"PunctuationOnly", 19, {"?!", "..."}, ""},
    {"EmptySentence", 19, {""}, ""},
};

INSTANTIATE_TEST_SUITE_P(Languages, ByteAnalysis, testing::ValuesIn(kAnalysisCases),
                         [](const testing::TestParamInfo<AnalysisCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ByteAnalysis, CutsTheSentenceOutOfItsSegments) {
    ByteLanguage russian(19);
    // The sentence starts after "xx" and ends after "мир" (six bytes).
    Sentence sentence({"xxПривет", "большой", "мир yy"});
    UttFragment* fragment = sentence.Cut(0, 2, 2, 6);
    int32_t status = -1;
    russian.analyzer().Analyze(fragment, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fragment->ByteText, "Привет большой мир.");
    EXPECT_EQ(russian.analyzer().GetStageTexts().at("input"), "Приветбольшоймир");

    fragment = sentence.Cut(1, 2, 1, 10);
    russian.analyzer().Analyze(fragment, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fragment->ByteText, "ольш.");
}

TEST(ByteAnalysis, RangesOutsideTheSegmentsCutNothing) {
    ByteLanguage russian(19);
    // The "input" stage walks every index of the range; these ranges are about the stored text.
    russian.analyzer().SetRecordStages(false);
    Sentence sentence({"Да", "нет"});
    struct {
        int32_t first, start, last, end;
        std::string stored;
    } cases[] = {
        {0, 0, 5, 3, "Да нет."},  // segments past the list are empty pieces
        {0, 0, 1, 99, "Да."},     // an end past the text cuts nothing of that segment
        {-3, 0, 1, 6, "Да нет."},
        {0, 3, 0, 2, ""},  // a start after the end within one segment
        {0, INT32_MIN, 0, INT32_MAX, ""},
        {0, INT32_MAX, 1, INT32_MAX, ""},
        {0, INT32_MAX, 0, INT32_MIN, ""},  // a length below the 32-bit range
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, "Да нет."},
    };
    for (const auto& c : cases) {
        UttFragment* fragment = sentence.Cut(c.first, c.start, c.last, c.end);
        int32_t status = -1;
        russian.analyzer().Analyze(fragment, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fragment->ByteText, c.stored) << c.first << " " << c.last;
    }
}

TEST(ByteAnalysis, FailuresLeaveNoStagesAndTouchTheTextAsDocumented) {
    ByteLanguage russian(19);
    Sentence sentence({"Да", "нет"});

    int32_t status = 0;
    russian.analyzer().Analyze(nullptr, &status);
    EXPECT_EQ(status, 1);

    // A start segment after the end segment.
    UttFragment* fragment = sentence.Cut(1, 0, 0, 2);
    fragment->ByteText = "old";
    russian.analyzer().Analyze(fragment, &status);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(fragment->ByteText, "old");
    EXPECT_TRUE(russian.analyzer().GetStageTexts().empty());

    // Text that is not UTF-8 fails the filter, which empties the stored text.
    Sentence broken({"Да \xff нет"});
    fragment = broken.Whole();
    fragment->ByteText = "old";
    russian.analyzer().Analyze(fragment, &status);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(fragment->ByteText, "");
    EXPECT_TRUE(russian.analyzer().GetStageTexts().empty());
}

TEST(ByteAnalysis, WithoutNormalizerTheFragmentIsUntouched) {
    auto analyzer = CreateLocaleTextAnalyzer(18);
    LanguageRecord record;
    int32_t status = -1;
    analyzer->Init(&record, &status);
    ASSERT_EQ(status, 0);
    analyzer->SetRecordStages(true);
    Sentence sentence({"가나다"});
    UttFragment* fragment = sentence.Whole();
    fragment->ByteText = "old";
    analyzer->Analyze(fragment, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fragment->ByteText, "old");
    EXPECT_TRUE(analyzer->GetStageTexts().empty());
}

TEST(ByteAnalysis, RecordsNoStagesUnlessAsked) {
    ByteLanguage russian(19);
    russian.analyzer().SetRecordStages(false);
    Sentence sentence({"Да"});
    int32_t status = -1;
    russian.analyzer().Analyze(sentence.Whole(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(russian.analyzer().GetStageTexts().empty());
}

TEST(ByteAnalyzerInit, NeedsARecord) {
    auto analyzer = CreateLocaleTextAnalyzer(19);
    int32_t status = 0;
    analyzer->Init(nullptr, &status);
    EXPECT_EQ(status, 1);
    auto* byte = dynamic_cast<LocaleTextAnalyzerByte*>(analyzer.get());
    ASSERT_NE(byte, nullptr);
    EXPECT_EQ(byte->record(), nullptr);
    LanguageRecord record;
    analyzer->Init(&record, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(byte->record(), &record);
}

TEST(ByteAnalyzerSettings, AreStoredOrIgnoredAsTheFamilyDoes) {
    auto analyzer = CreateLocaleTextAnalyzer(16);
    auto* byte = dynamic_cast<LocaleTextAnalyzerByte*>(analyzer.get());
    ASSERT_NE(byte, nullptr);
    EXPECT_FALSE(byte->phrasing());
    analyzer->EnablePhrasing(true);
    EXPECT_TRUE(byte->phrasing());
    int context = 0;
    analyzer->SetUserDict(&context);
    EXPECT_EQ(analyzer->GetUserDict(), &context);
    analyzer->ClearUserDict();
    EXPECT_EQ(analyzer->GetUserDict(), nullptr);
    // No words and no rules: the defaults of the interface.
    std::string pronunciation = "kept";
    int32_t status = -1;
    EXPECT_TRUE(analyzer->LookupPronunciation(nullptr, &pronunciation, &status));
    EXPECT_EQ(pronunciation, "kept");
    EXPECT_EQ(analyzer->ApplyPolyRules(0, nullptr), 1);
    EXPECT_EQ(analyzer->ApplyToneRules(0, nullptr), 1);
}

TEST(ByteAnalyzerTexts, TrimCollapseAndFormat) {
    LocaleTextAnalyzerIdID analyzer;
    struct {
        std::string text, trimmed, collapsed;
    } cases[] = {
        {"", "", ""},
        {" \t\n\v\f\r", "", " \t\n\v\f\r"},
        {"  a  b  ", "a  b", " a b "},
        {"\ta\u00a0b\n", "a\u00a0b", "\ta\u00a0b\n"},
        {"a\t\tb", "a\t\tb", "a\t\tb"},
    };
    for (const auto& c : cases) {
        std::string trimmed = c.text;
        analyzer.TrimText(trimmed);
        EXPECT_EQ(trimmed, c.trimmed) << c.text;
        EXPECT_EQ(analyzer.CollapseSpaces(c.text), c.collapsed) << c.text;
    }
    EXPECT_EQ(analyzer.FormatByteSymbols(""), "");
    EXPECT_EQ(analyzer.FormatByteSymbols("H\xc3\xa9\x01"),
              "{72$voice} {195$voice} {169$voice} {1$voice} ");
    int32_t status = -1;
    EXPECT_EQ(analyzer.PostProcessText("as it is", &status), "as it is");
    EXPECT_EQ(status, -1);
}

// Counts every BMP unit that a class takes as a letter besides A-Z and a-z.
int CountLetters(const ByteLanguageLetters& letters) {
    int count = 0;
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const bool ascii = (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
        if (!ascii && letters.letters.Contains(static_cast<char16_t>(unit))) ++count;
    }
    return count;
}

TEST(ByteLanguageLetters, HaveTheSizesOfTheirAlphabets) {
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerTlPH::Letters()), 32);
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerViVN::Letters()), 134);
    // Thai: 71 letters and marks, ฯ, ๆ and the ten digits.
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerThTH::Letters()), 71 + 2 + 10);
    // Korean: the syllables and extended jamo, the conjoining jamo, the compatibility jamo and the
    // extended-A jamo.
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerKoKR::Letters()),
              (0xD7FF - 0xAC00 + 1) + (0x11FF - 0x1100 + 1) + (0x318E - 0x3131 + 1) +
                  (0xA97C - 0xA960 + 1));
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerRuRU::Letters()), 256);
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerEsES::Letters()), 19);
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerItIT::Letters()), 22);
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerFrFR::Letters()), 32);
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerDeDE::Letters()), 8);
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerArSA::Letters()), 256);
    EXPECT_EQ(CountLetters(LocaleTextAnalyzerPtPT::Letters()), 32);
}

TEST(ByteLanguageLetters, EdgesOfTheRangesAndLists) {
    const LetterSet& thai = LocaleTextAnalyzerThTH::Letters().letters;
    for (char16_t in : {u'\u0E01', u'\u0E2E', u'\u0E2F', u'\u0E30', u'\u0E3A', u'\u0E40', u'\u0E46',
                        u'\u0E4E', u'\u0E50', u'\u0E59'}) {
        EXPECT_TRUE(thai.Contains(in)) << std::hex << int{in};
    }
    for (char16_t out : {u'\u0E00', u'\u0E3B', u'\u0E3F', u'\u0E4F', u'\u0E5A'}) {
        EXPECT_FALSE(thai.Contains(out)) << std::hex << int{out};
    }
    const LetterSet& korean = LocaleTextAnalyzerKoKR::Letters().letters;
    for (char16_t in : {u'\u1100', u'\u11FF', u'\u3131', u'\u318E', u'\uA960', u'\uAC00'}) {
        EXPECT_TRUE(korean.Contains(in)) << std::hex << int{in};
    }
    for (char16_t out : {u'\u3130', u'\u318F', u'\u3200', u'\uA97D'}) {
        EXPECT_FALSE(korean.Contains(out)) << std::hex << int{out};
    }
    const LetterSet& spanish = LocaleTextAnalyzerEsES::Letters().letters;
    EXPECT_TRUE(spanish.Contains(u'ï'));
    EXPECT_FALSE(spanish.Contains(u'Ï'));
    EXPECT_TRUE(spanish.Contains(u'¡'));
    EXPECT_FALSE(LocaleTextAnalyzerFrFR::Letters().letters.Contains(u'¿'));
    EXPECT_TRUE(LocaleTextAnalyzerDeDE::Letters().letters.Contains(u'\u1E9E'));
    const LetterSet& punctuation = LocaleTextAnalyzerByte::Punctuation();
    int marks = 0;
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        marks += punctuation.Contains(static_cast<char16_t>(unit)) ? 1 : 0;
    }
    EXPECT_EQ(marks, 12);
}

// Units below 128 are answered from a bit mask, the rest by a search of the ranges: both answer
// alike at every unit, across the edge between them and at each word of the mask.
TEST(ByteLanguageLetters, AsciiAndOtherUnitsAnswerAlike) {
    const LetterSet set(u" !?\x3F\u00E9", {{u'0', u'9'}, {u'\x7E', u'\x85'}, {u'\x40', u'\x41'}});
    const auto expected = [](char32_t u) {
        return u == ' ' || u == '!' || u == '?' || u == 0xE9 || (u >= '0' && u <= '9') ||
               (u >= 0x7E && u <= 0x85) || u == 0x40 || u == 0x41;
    };
    for (char32_t unit = 0; unit <= 0x200; ++unit) {
        EXPECT_EQ(set.Contains(static_cast<char16_t>(unit)), expected(unit)) << std::hex << unit;
    }
}

}  // namespace
