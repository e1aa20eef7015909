// The rule sources that the demo and the end-to-end tests give the letter-reading languages,
// written into TN blocks by the fixture writer and run over sentences as the general pass does.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/file_ptr.h"
#include "tn/tn.h"
#include "tests/support/test_paths.h"

namespace {

// The normaliser that language selection builds from a record's rules.
std::unique_ptr<TN> LoadRules(const std::string& source, const std::string& language) {
    const std::string path =
        kelpie_test::BinaryDir() + "/tests/general/blocks/" + source + ".tnblock";
    FilePtr file(std::fopen(path.c_str(), "rb"));
    EXPECT_NE(file, nullptr) << path;
    TN record;
    testing::internal::CaptureStdout();
    EXPECT_EQ(record.LoadFromFile(file.get()), 0);
    record.SetLanguageName(language);
    auto tn = std::make_unique<TN>();
    int32_t status = -1;
    tn->BuildFromRules(&record, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "every rule compiles";
    return tn;
}

std::string Normalize(const TN& tn, const std::string& text) {
    TextSegment segment;
    segment.State.Action = CommonConstants::kActionSpeak;
    segment.Text = text;
    int32_t status = -1;
    tn.DoTn({&segment}, &status);
    EXPECT_EQ(status, 0);
    return segment.Text;
}

TEST(ByteRulesTest, Spanish) {
    const auto tn = LoadRules("spanish", "Spanish");
    const std::pair<const char*, const char*> cases[] = {
        {"Cuesta 1 € y no 25,50 €.",
         "Cuesta un euro y no veinticinco euros con cincuenta céntimos."},
        {"Pagó 1.250 € y €3 de propina, $40 en total.",
         "Pagó mil doscientos cincuenta euros y tres euros de propina, cuarenta dólares en total."},
        {"El 15 % de 200 libros llegó a las 14:05.",
         "El quince por ciento de doscientos libros llegó a las catorce y cinco."},
        {"Quedó 1.º y Juan 2º en la ronda 3.", "Quedó primero y Juan segundo en la ronda tres."},
        {"Hace -3 grados; 2,5 + 2,5 = 5.",
         "Hace menos tres grados; dos coma cinco más dos coma cinco igual a cinco."},
        {"Tom & Jerry @ casa #1.", "Tom y Jerry arroba casa número uno."},
        {"Hay 1.000.000,5 granos.", "Hay un millón coma cinco granos."},
        {"Sin números.", "Sin números."},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Normalize(*tn, text), expected) << text;
}

TEST(ByteRulesTest, Russian) {
    const auto tn = LoadRules("russian", "Russian");
    const std::pair<const char*, const char*> cases[] = {
        {"Поезд № 7 уходит в 9:45.", "Поезд номер семь уходит в девять сорок пять."},
        {"Было -12, стало 3,5; 2 + 2 = 4.",
         "Было минус двенадцать, стало три целых пять десятых; два плюс два равно четыре."},
        {"Кошки & собаки.", "Кошки и собаки."},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Normalize(*tn, text), expected) << text;
}

TEST(ByteRulesTest, NumbersInTheNormalisersLanguage) {
    const struct {
        const char *language, *text, *expected;
    } cases[] = {
        {"Indonesian", "Ada 21 orang.", "Ada dua puluh satu orang."},
        {"German", "Es sind 21 Leute.", "Es sind einundzwanzig Leute."},
        {"French", "Il y a 21 personnes.", "Il y a vingt-et-un personnes."},
        {"Italian", "Sono 21 persone.", "Sono ventuno persone."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Normalize(*LoadRules("numbers", c.language), c.text), c.expected) << c.language;
    }
}

}  // namespace
