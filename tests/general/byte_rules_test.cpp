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
#include "tests/support/test_paths.h"
#include "tn/tn.h"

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
        // Whole millions take "de" before the currency; other amounts do not.
        {"Son 1.000.000 € o 2000000 €.", "Son un millón de euros o dos millones de euros."},
        {"Son €3.000.000 y $1.000.000.", "Son tres millones de euros y un millón de dólares."},
        {"Son 1.500.000.000 €.", "Son mil quinientos millones de euros."},
        {"Son 1.500.000 € y €1.000.000,50.",
         "Son un millón quinientos mil euros y un millón coma cinco cero euros."},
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
        // Thousands grouped by a space, a no-break space or a narrow no-break space.
        {"Было 10 000, стало -2\u00A0500\u202F000.",
         "Было десять тысяч, стало минус два миллиона пятьсот тысяч."},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Normalize(*tn, text), expected) << text;
}

// Each language's number rules: the sign, its thousands separator and its decimal mark.
TEST(ByteRulesTest, NumbersInTheNormalisersLanguage) {
    const struct {
        const char *source, *language, *text, *expected;
    } cases[] = {
        {"numbers_local", "Indonesian", "Ada 21 orang.", "Ada dua puluh satu orang."},
        {"numbers_local", "Indonesian", "Suhu -3, lalu 1.000 atau 2,5.",
         "Suhu minus tiga, lalu seribu atau dua koma lima."},
        {"numbers_local", "Vietnamese", "Có -3 và 1.000.", "Có âm ba và một nghìn."},
        {"numbers_point_comma", "German", "Es sind 21 Leute.", "Es sind einundzwanzig Leute."},
        {"numbers_point_comma", "German", "Es sind -3 Grad, 1.000 oder 2,5 Leute.",
         "Es sind minus drei Grad, eintausend oder zwei komma fünf Leute."},
        {"numbers_point_comma", "Italian", "Sono 21 persone.", "Sono ventuno persone."},
        {"numbers_point_comma", "Italian", "Sono -3 e 1.000.000.", "Sono meno tre e un milione."},
        {"numbers_point_comma", "Portuguese", "Há -3 e 1.000,5.",
         "Há negativo três e mil vírgula cinco."},
        {"french", "French", "Il y a 21 personnes.", "Il y a vingt-et-un personnes."},
        {"french", "French", "Il fait -3, puis 1.000, 10 000 ou 2,5.",
         "Il fait moins trois, puis mille, dix mille ou deux virgule cinq."},
        {"french", "French", "Il y a 1\u202F000\u202F000 et 3\u00A0000 personnes.",
         "Il y a un million et trois mille personnes."},
        {"numbers", "Malay", "Ada -3 dan 1,000 atau 2.5.",
         "Ada tolak tiga dan seribu atau dua perpuluhan lima."},
        {"numbers", "Filipino", "May -3 at 1,000.", "May minus tatlo at isang libo."},
        {"numbers", "Thai", "มี -3 และ 1,000", "มี ลบสาม และ หนึ่งพัน"},
        // A hyphen after a letter or digit is no sign.
        {"numbers_point_comma", "German", "A-3 und 2-3.", "A-drei und zwei-drei."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Normalize(*LoadRules(c.source, c.language), c.text), c.expected)
            << c.language << ": " << c.text;
    }
}

}  // namespace
