/*
 * Finds the converter for a language name and passes a number text to one of its readings. Most
 * public functions differ only in the member pointer they hand to Read or ReadForm, which get the
 * object from ConverterFor and call it through that pointer, so the converter's own override runs.
 * Converters are built at first use and kept per thread, so looking one up needs no lock.
 * number2Fraction does its own lookup because it has two texts and another fallback.
 */
#include "num2words/dispatch.h"

#include <iterator>
#include <memory>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/converter_ar_sa.h"
#include "num2words/converter_de_de.h"
#include "num2words/converter_es_es.h"
#include "num2words/converter_fr_fr.h"
#include "num2words/converter_id_id.h"
#include "num2words/converter_it_it.h"
#include "num2words/converter_ja_jp.h"
#include "num2words/converter_ko_kr.h"
#include "num2words/converter_ms_my.h"
#include "num2words/converter_pt_pt.h"
#include "num2words/converter_ru_ru.h"
#include "num2words/converter_th_th.h"
#include "num2words/converter_tl_ph.h"
#include "num2words/converter_vi_vn.h"

namespace num2words {
namespace {

using Factory = std::unique_ptr<INum2WordsConverter> (*)();

// One such function per converter class, all of the same type, lets the constexpr table below hold
// them as plain pointers.
template <class Converter>
std::unique_ptr<INum2WordsConverter> Make() {
    return std::make_unique<Converter>();
}

struct Language {
    std::string_view name;
    Factory make;
};

// In the order the names are tested.
constexpr Language kLanguages[] = {
    {"Indonesian", &Make<Num2WordsConverterIdID>}, {"Malay", &Make<Num2WordsConverterMsMY>},
    {"Filipino", &Make<Num2WordsConverterTlPH>},   {"Vietnamese", &Make<Num2WordsConverterViVN>},
    {"Thai", &Make<Num2WordsConverterThTH>},       {"Korean", &Make<Num2WordsConverterKoKR>},
    {"Russian", &Make<Num2WordsConverterRuRU>},    {"Spanish", &Make<Num2WordsConverterEsES>},
    {"Italian", &Make<Num2WordsConverterItIT>},    {"French", &Make<Num2WordsConverterFrFR>},
    {"German", &Make<Num2WordsConverterDeDE>},     {"Japanese", &Make<Num2WordsConverterJaJP>},
    {"Arabic", &Make<Num2WordsConverterArSA>},     {"Portuguese", &Make<Num2WordsConverterPtPT>},
};

using Reading = std::string (INum2WordsConverter::*)(std::string);

// The converter of `language`, or null. A converter holds nothing but the tables its constructor
// fills and no reading changes them, so each thread makes one of each language once and keeps it
// for all its calls; the normaliser reads a number at every match.
INum2WordsConverter* ConverterFor(std::string_view language) {
    // Slot i belongs to kLanguages[i], so both arrays share one size. The objects are destroyed
    // when their thread ends, so a pointer from here must not be kept for another thread.
    thread_local std::unique_ptr<INum2WordsConverter> made[std::size(kLanguages)];
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        if (kLanguages[i].name != language) continue;
        // Built only when first asked for; if the constructor throws, the slot stays null and the
        // next call tries again.
        if (!made[i]) made[i] = kLanguages[i].make();
        return made[i].get();
    }
    return nullptr;
}

std::string Read(std::string number, std::string_view language, Reading reading) {
    INum2WordsConverter* converter = ConverterFor(language);
    // The lookup comes before the move, so for an unknown language the whole text is still there
    // to give back.
    if (converter == nullptr) return number;
    return (converter->*reading)(std::move(number));
}

using FormReading = std::string (INum2WordsConverter::*)(std::string, std::string_view);

// `form` is only a view of the public function's argument, which lives until the reading returns.
// An unknown language returns before the form is looked at, so no form is refused there.
std::string ReadForm(std::string number, std::string_view language, std::string_view form,
                     FormReading reading) {
    INum2WordsConverter* converter = ConverterFor(language);
    if (converter == nullptr) return number;
    return (converter->*reading)(std::move(number), form);
}

}  // namespace

std::string number2Cardinal(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_cardinal);
}
std::string number2CardinalQuantity(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_cardinal_quantity);
}
std::string number2Ordinal(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_ordinal);
}
// The local readings swap the two marks. In Vietnamese "1,5" is fifteen to number2Cardinal, which
// drops the comma as a group separator, but here it is one with a fraction of five.
std::string number2Cardinal_local(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_cardinal_local);
}
std::string number2CardinalQuantity_local(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_cardinal_quantity_local);
}
std::string number2Ordinal_local(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_ordinal_local);
}
// Vietnamese skips all bytes but digits here, so "1,5" gives "một năm" in either notation, and a
// text without a digit throws NumberOutOfRange.
std::string number2Digits(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_digits);
}
std::string number2Digits_local(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_digits_local);
}
std::string number2Year(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_year);
}
std::string number2Verbatim(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_verbatim);
}

std::string number2CardinalForm(std::string number, std::string language, std::string form) {
    return ReadForm(std::move(number), language, form, &INum2WordsConverter::to_cardinal_form);
}
std::string number2OrdinalForm(std::string number, std::string language, std::string form) {
    return ReadForm(std::move(number), language, form, &INum2WordsConverter::to_ordinal_form);
}

std::string number2Fraction(std::string numerator, std::string denominator, std::string language,
                            std::string form) {
    INum2WordsConverter* converter = ConverterFor(language);
    if (converter == nullptr) return numerator + "/" + denominator;
    // Vietnamese knows no form and throws NotANumber for any `form` but an empty one.
    return converter->to_fraction(std::move(numerator), std::move(denominator), form);
}

}  // namespace num2words
