// The rule sources that the demo and the end-to-end tests give the letter-reading languages,
// written into TN blocks by the fixture writer and run over sentences as the general pass does.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/file_ptr.h"
#include "tests/support/test_paths.h"
#include "tn/tn.h"

namespace {

// The normaliser that language selection builds from a record's rules, as a language record
// keeps them. A normaliser is read-only once built: the cases of a source share one.
const TN* LoadRules(const std::string& source, const std::string& language) {
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<TN>> built;
    std::unique_ptr<TN>& tn = built[{source, language}];
    if (tn != nullptr) return tn.get();
    const std::string path =
        kelpie_test::BinaryDir() + "/tests/general/blocks/" + source + ".tnblock";
    FilePtr file(std::fopen(path.c_str(), "rb"));
    EXPECT_NE(file, nullptr) << path;
    TN record;
    testing::internal::CaptureStdout();
    EXPECT_EQ(record.LoadFromFile(file.get(), TN::Load::kSourcesOnly), 0);
    record.SetLanguageName(language);
    tn = std::make_unique<TN>();
    int32_t status = -1;
    tn->BuildFromRules(&record, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "every rule compiles";
    return tn.get();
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
         "Son un millón quinientos mil euros y un millón de euros con cincuenta céntimos."},
        // One euro, one cent and a count before its noun agree with it.
        {"Son 21 €, 1,50 €, 31,01 € y €1 o $1, $21.",
         "Son veintiún euros, un euro con cincuenta céntimos, treinta y un euros con un céntimo y "
         "un euro o un dólar, veintiún dólares."},
        // Glued to the number or after a no-break space; a minus sign and thousands read with it.
        {"Baja -2\u00A0% o un 3%, 1.000\u202F€ y -1 €.",
         "Baja menos dos por ciento o un tres por ciento, mil euros y menos un euro."},
        // A count before "mil" or a scale noun written out takes its short form.
        {"Hay 21 millones, 1 millón, 31 mil y 21 billones; 21 milagros.",
         "Hay veintiún millones, un millón, treinta y un mil y veintiún billones; veintiún "
         "milagros."},
        // A count agrees with its noun; the hour is feminine; a sign read as a word stands apart.
        {"A la 1:05 llegaron 21 personas y 1 perro; x=2.",
         "A la una y cinco llegaron veintiuna personas y un perro; x igual a dos."},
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
        // The noun of a percentage agrees with the number's last word, and after a fraction.
        {"Рост 1%, 3 %, 11 %, 12 %, 25\u00A0%, 101 %, 1 000 % и 0,5 %.",
         "Рост один процент, три процента, одиннадцать процентов, двенадцать процентов, двадцать "
         "пять процентов, сто один процент, одна тысяча процентов и ноль целых пять десятых "
         "процента."},
        // "евро" does not change; cents agree; none are read when there are no cents, nor euros
        // when there are none.
        {"Цена 1 €, 2 €, 5,00 €, €3,21, 4,03 € и 0,15\u202F€, 2 500 € и 1,5 €.",
         "Цена один евро, два евро, пять евро, три евро двадцать один цент, четыре евро три "
         "цента и пятнадцать центов, две тысячи пятьсот евро и одна целая пять десятых евро."},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Normalize(*tn, text), expected) << text;
}

// The letters-road languages whose sources read numbers in their own words: a few classes each.
TEST(ByteRulesTest, LanguagesWithSourcesOfTheirOwn) {
    const struct {
        const char *source, *language, *text, *expected;
    } cases[] = {
        {"korean", "Korean", "학생 5명이 10:30에 왔다.", "학생 다섯 명이 열 시 삼십 분에 왔다."},
        {"korean", "Korean", "010-9876-5432로 연락 주세요.",
         "공일공 구팔칠육 오사삼이로 연락 주세요."},
        {"thai", "Thai", "เวลา ๙:๓๐ น. ราคา ฿1,250",
         "เวลา เก้านาฬิกาสามสิบนาที ราคา หนึ่งพันสองร้อยห้าสิบบาท"},
        {"vietnamese", "Vietnamese", "Lúc 9:45 ngày 30/4, giá 15.000đ.",
         "Lúc chín giờ bốn mươi lăm ngày ba mươi tháng tư, giá mười lăm nghìn đồng."},
        {"indonesian", "Indonesian", "Pukul 09.45 juara ke-2 dapat Rp10.000.",
         "Pukul sembilan empat puluh lima juara kedua dapat sepuluh ribu rupiah."},
        {"malay", "Malay", "Harga RM2.50, suhu −3°C.",
         "Harga dua ringgit lima puluh sen, suhu negatif tiga darjah Celsius."},
        {"filipino", "Filipino", "Mga 3–4 araw, ₱150 at ika-3.",
         "Mga tatlo hanggang apat na araw, isang daa't limampung piso at ikatlo."},
        {"arabic", "Arabic", "عام ٢٠٢٥ دفع ٢٠٠ ر.س و٣ $.",
         "عام ألفين وخمسة وعشرين دفع مائتا ريال وثلاثة دولارات."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Normalize(*LoadRules(c.source, c.language), c.text), c.expected) << c.text;
    }
}

// Each language's number rules: the sign, its thousands separator and its decimal mark; and the
// percentages and euros of those that read them, the sign glued to the number or after a blank.
TEST(ByteRulesTest, NumbersInTheNormalisersLanguage) {
    const struct {
        const char *source, *language, *text, *expected;
    } cases[] = {
        {"numbers_local", "Indonesian", "Ada 21 orang.", "Ada dua puluh satu orang."},
        {"numbers_local", "Indonesian", "Suhu -3, lalu 1.000 atau 2,5.",
         "Suhu minus tiga, lalu seribu atau dua koma lima."},
        {"numbers_local", "Vietnamese", "Có -3 và 1.000.", "Có âm ba và một nghìn."},
        {"german", "German", "Es sind 21 Leute.", "Es sind einundzwanzig Leute."},
        {"german", "German", "Es sind -3 Grad, 1.000 oder 2,5 Leute.",
         "Es sind minus drei Grad, eintausend oder zwei komma fünf Leute."},
        {"italian", "Italian", "Sono 21 persone.", "Sono ventuno persone."},
        {"italian", "Italian", "Sono -3 e 1.000.000.", "Sono meno tre e un milione."},
        {"portuguese", "Portuguese", "Há -3 e 1.000,5.", "Há negativo três e mil vírgula cinco."},
        {"french", "French", "Il y a 21 personnes.", "Il y a vingt-et-une personnes."},
        {"french", "French", "Il fait -3, puis 1.000, 10 000 ou 2,5.",
         "Il fait moins trois, puis mille, dix mille ou deux virgule cinq."},
        {"french", "French", "Il y a 1\u202F000\u202F000 et 3\u00A0000 personnes.",
         "Il y a un million et trois mille personnes."},
        {"numbers", "Malay", "Ada -3 dan 1,000 atau 2.5.",
         "Ada negatif tiga dan seribu atau dua perpuluhan lima."},
        {"numbers", "Filipino", "May -3 at 1,000.", "May minus tatlo at isang libo."},
        {"numbers", "Thai", "มี -3 และ 1,000", "มี ลบสาม และ หนึ่งพัน"},
        // A hyphen after a letter or digit is no sign; between two numbers it is a range.
        {"german", "German", "A-3 und 2-3.", "A-drei und zwei bis drei."},
        // A thin space, as web pages write it, is a blank as the others are.
        {"french", "French", "Remise de 5\u2009% sur 1\u2009000\u2009€.",
         "Remise de cinq pour cent sur mille euros."},
        {"russian", "Russian", "Скидка 2\u2009% и 10\u2009000\u2009€.",
         "Скидка два процента и десять тысяч евро."},
        {"french", "French", "Hausse de 2,5\u202F%, 1 % et -4%, soit 12 000 %.",
         "Hausse de deux virgule cinq pour cent, un pour cent et moins quatre pour cent, soit "
         "douze mille pour cent."},
        // Below two the noun is singular; cents are centimes, read alone when there are no euros
        // and left out when they are 00; whole millions take "d'".
        {"french", "French", "Prix : 1 €, 21€, €3, 1,01 €, 7,50\u00A0€, 0,99 €, 4,00 €.",
         "Prix : un euro, vingt-et-un euros, trois euros, un euro et un centime, sept euros et "
         "cinquante centimes, quatre-vingt-dix-neuf centimes, quatre euros."},
        {"french", "French", "Budget : 3 000 000 €, 1 500 000 €, 2.000.000,10 € ou € 2,5.",
         "Budget : trois millions d'euros, un million cinq cent mille euros, deux millions "
         "d'euros et dix centimes ou deux virgule cinq euros."},
        // "ein" before the noun; Euro, Cent and Prozent do not change.
        {"german", "German", "Es sind 1 %, -1 % oder 1,5\u00A0% von 1.000 €.",
         "Es sind ein Prozent, minus ein Prozent oder eins komma fünf Prozent von eintausend "
         "Euro."},
        {"german", "German", "Er zahlt 1 €, €1,01, 2,50 €, 0,01\u202F€, 0,40 € und 7,00€.",
         "Er zahlt ein Euro, ein Euro und ein Cent, zwei Euro und fünfzig Cent, ein Cent, "
         "vierzig Cent und sieben Euro."},
        {"italian", "Italian", "Costa 1 €, -1 €, € 21, 1,50 €, 0,01 € o 3.000.000 €.",
         "Costa un euro, meno un euro, ventuno euro, un euro e cinquanta centesimi, un centesimo "
         "o tre milioni di euro."},
        // Millions: apart, with a plural, and one before the noun agrees with it.
        {"german", "German", "Es sind 1.000.000 €, 3.500.000,50 € und 2,5 Millionen.",
         "Es sind eine Million Euro, drei Millionen fünfhunderttausend Euro und fünfzig Cent und "
         "zwei komma fünf Millionen."},
        {"german", "German", "Es sind 1 Million, -1 Milliarde und 2.300 Leute.",
         "Es sind eine Million, minus eine Milliarde und zweitausenddreihundert Leute."},
        {"italian", "Italian", "Sono 1 milione e 1 miliardo.", "Sono un milione e un miliardo."},
        {"italian", "Italian", "Sconto del 30%, dell'1 % e del 2,5\u202F%.",
         "Sconto del trenta per cento, dell'uno per cento e del due virgola cinque per cento."},
        {"portuguese", "Portuguese", "Custa 1 €, 2 €, 2.000,01 €, €0,50 ou 1.000.000 €.",
         "Custa um euro, dois euros, dois mil euros e um cêntimo, cinquenta cêntimos ou um "
         "milhão de euros."},
        {"portuguese", "Portuguese", "Custa 1.250 €, 1.200 € ou 1.200.000 €.",
         "Custa mil duzentos e cinquenta euros, mil e duzentos euros ou um milhão e duzentos mil "
         "euros."},
        {"portuguese", "Portuguese", "Subiu 1 %, 21\u00A0% e 0,5%.",
         "Subiu um por cento, vinte e um por cento e zero vírgula cinco por cento."},
        // Dates, times, ordinals, scores, telephone numbers, units and agreement as each language
        // writes them; the point of an ordinal or a date is read with it.
        {"german", "German", "Am 2.1.2026 um 7:05 Uhr stand es 2:1 nach 90 min.",
         "Am zweiten Januar zweitausendsechsundzwanzig um sieben Uhr fünf stand es zwei zu eins "
         "nach neunzig Minuten."},
        {"german", "German", "Es sind 12'000 Fans, \u22125 % und 0171 1234567.",
         "Es sind zwölftausend Fans, minus fünf Prozent und null eins sieben eins eins zwei drei "
         "vier fünf sechs sieben."},
        {"french", "French", "Le 2e, le 1er et la 1re, à 8h30, 3-1 et 21 voitures.",
         "Le deuxième, le premier et la première, à huit heures trente, trois à un et "
         "vingt-et-une voitures."},
        {"italian", "Italian", "Il 3° posto, alle 9.15, 1 casa e 1 ora, 2,5 km.",
         "Il terzo posto, alle nove e quindici, una casa e un'ora, due virgola cinque "
         "chilometri."},
        {"portuguese", "Portuguese", "Às 21h, 2 pessoas, 1 t e o 1.º lugar a 1/2/2027.",
         "Às vinte e uma horas, duas pessoas, uma tonelada e o primeiro lugar a um de fevereiro "
         "de dois mil e vinte e sete."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Normalize(*LoadRules(c.source, c.language), c.text), c.expected)
            << c.language << ": " << c.text;
    }
}

}  // namespace
