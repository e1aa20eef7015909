#include "num2words/converter_ms_my.h"

namespace num2words {
namespace {

constexpr std::string_view kDigitWords[] = {
    "", "satu", "dua", "tiga", "empat", "lima", "enam", "tujuh", "lapan", "sembilan",
};
constexpr std::string_view kScaleWords[] = {"", "ribu", "juta", "bilion", "trilion"};

}  // namespace

void Num2WordsConverterMsMY::setup() {
    words_ = MalayicWords{kDigitWords, kScaleWords, "kosong", "tolak ", " perpuluhan", 15};
}

}  // namespace num2words
