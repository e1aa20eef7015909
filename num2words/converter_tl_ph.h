// Filipino: groups of three digits under "libo", "milyon", "bilyon" and "trilyon", joined by the
// linker "'t"; "," groups thousands and "." marks the fraction. The quantity reading ends in the
// linked forms said before a noun ("dalawang", "apat na"). Integer parts longer than fifteen
// digits are read digit by digit. The cardinal reads digits of other scripts (Thai, Arabic-Indic)
// by their value. The words are literals of the builders: there are no tables.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"

namespace num2words {

class Num2WordsConverterTlPH final : public INum2WordsConverter {
  public:
    Num2WordsConverterTlPH() = default;

    void setup() override {}

    std::string to_cardinal(std::string number) override;
    // The linked form; the fraction is not read.
    std::string to_cardinal_quantity(std::string number) override;
    // The form "linked": the cardinal, its fraction too, said before a noun, the linker joined to
    // its last word ("dalawang", "apat na", "dalawa punto limang", "isang daang").
    std::string to_cardinal_form(std::string number, std::string_view form) override;
    // The form "linked" of the ordinal, said before a noun likewise ("ikatlong araw").
    std::string to_ordinal_form(std::string number, std::string_view form) override;
    // "una", "ikalawa", "ikatlo", then "ika" joined to the cardinal; a minus sign is not said.
    std::string to_ordinal(std::string number) override;
    std::string to_cardinal_local(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_quantity(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override {
        return to_ordinal(std::move(number));
    }
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // "kalahati" for one half, "dalawang-katlo", "tatlong-kapat", "apat na kalima" up to tenths
    // (the numerator linked to the denominator's word with "ka"), "isa sa labing-anim" beyond;
    // "minus" before a negative numerator. The form "linked" joins the linker to the last word
    // ("kalahating kilo").
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    enum class Form { kPlain, kLinked };

    static std::string cardinal(std::string_view number, Form form);
    // Words of 0 to 999.
    static std::string below_libo(int value, Form form);
    // Words of an integer text of 4 to 15 digits.
    static std::string above_libo(std::string_view digits, Form form);
};

}  // namespace num2words
