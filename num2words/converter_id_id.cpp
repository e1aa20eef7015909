/*
 * Fills the Indonesian word set that the converter passes to the shared malayic functions.
 */
#include "num2words/converter_id_id.h"

namespace num2words {
namespace {

constexpr std::string_view kIndonesianDigitWords[] = {
    "", "satu", "dua", "tiga", "empat", "lima", "enam", "tujuh", "delapan", "sembilan",
};
constexpr std::string_view kIndonesianScaleWords[] = {
    "",           "ribu",       "juta",      "miliar",   "triliun",  "kuadriliun",
    "kuantiliun", "sekstiliun", "septiliun", "oktiliun", "noniliun", "desiliun",
};

}  // namespace

void Num2WordsConverterIdID::setup() {
    // The 36 equals twelve scale words of three digits each; zero has its own word because the
    // digit table leaves that entry empty.
    words_ =
        MalayicWords{kIndonesianDigitWords, kIndonesianScaleWords, "nol", "minus ", " koma", 36, "se"};
}

}  // namespace num2words
