/*
 * Supplies the Malay digit, scale, zero, sign and point words that `setup` stores in `words_`,
 * from which the class's inline methods have the shared Malayic functions read.
 */
#include "num2words/converter_ms_my.h"

namespace num2words {
namespace {

constexpr std::string_view kMalayDigitWords[] = {
    "", "satu", "dua", "tiga", "empat", "lima", "enam", "tujuh", "lapan", "sembilan",
};
constexpr std::string_view kMalayScaleWords[] = {"", "ribu", "juta", "bilion", "trilion"};

}  // namespace

void Num2WordsConverterMsMY::setup() {
    words_ =
        MalayicWords{kMalayDigitWords, kMalayScaleWords, "kosong", "negatif ", " perpuluhan", 15,
                         "satu "};
}

}  // namespace num2words
