#include "num2words/dispatch.h"

#include <memory>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/converter_ar_sa.h"
#include "num2words/converter_de_de.h"
#include "num2words/converter_es_es.h"
#include "num2words/converter_fr_fr.h"
#include "num2words/converter_id_id.h"
#include "num2words/converter_it_it.h"

namespace num2words {
namespace {

using Factory = std::unique_ptr<INum2WordsConverter> (*)();

template <class Converter>
std::unique_ptr<INum2WordsConverter> Make() {
    return std::make_unique<Converter>();
}

struct Language {
    std::string_view name;
    Factory make;  // null: no converter yet, the number comes back unchanged
};

// In the order the names are tested.
constexpr Language kLanguages[] = {
    {"Indonesian", &Make<Num2WordsConverterIdID>},
    {"Malay", nullptr},
    {"Filipino", nullptr},
    {"Vietnamese", nullptr},
    {"Thai", nullptr},
    {"Korean", nullptr},
    {"Russian", nullptr},
    {"Spanish", &Make<Num2WordsConverterEsES>},
    {"Italian", &Make<Num2WordsConverterItIT>},
    {"French", &Make<Num2WordsConverterFrFR>},
    {"German", &Make<Num2WordsConverterDeDE>},
    {"Japanese", nullptr},
    {"Arabic", &Make<Num2WordsConverterArSA>},
    {"Portuguese", nullptr},
};

using Reading = std::string (INum2WordsConverter::*)(std::string);

std::string Read(std::string number, std::string_view language, Reading reading) {
    for (const Language& entry : kLanguages) {
        if (entry.name != language) continue;
        if (entry.make == nullptr) break;
        const std::unique_ptr<INum2WordsConverter> converter = entry.make();
        return (converter.get()->*reading)(std::move(number));
    }
    return number;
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
std::string number2Cardinal_local(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_cardinal_local);
}
std::string number2CardinalQuantity_local(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_cardinal_quantity_local);
}
std::string number2Ordinal_local(std::string number, std::string language) {
    return Read(std::move(number), language, &INum2WordsConverter::to_ordinal_local);
}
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

}  // namespace num2words
