// Japanese, in hiragana: groups of four digits under "まん", "おく" and "ちょう", the words written
// together; "," groups thousands and "." marks the fraction, which is read digit by digit. Integer
// parts longer than sixteen digits are read digit by digit too.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterJaJP final : public INum2WordsConverter {
  public:
    Num2WordsConverterJaJP() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    // The cardinal followed by "ばんめ".
    std::string to_ordinal(std::string number) override;
    std::string to_cardinal_local(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_local(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override {
        return to_ordinal(std::move(number));
    }
    // Every ASCII digit as its word, written together; other bytes are skipped.
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }

  private:
    // Words of an integer text of 1 to 16 digits without leading zeros.
    std::string japanese_number(std::string_view digits) const;
    std::string convert_nnnn(int value) const;
    std::string convert_nnn(int value) const;
    std::string convert_nn(int value) const;

    WordTable digit_words_;
    WordTable hundreds_;   // by the hundreds digit, with the sound changes of 300, 600 and 800
    WordTable thousands_;  // by the thousands digit, with those of 3000 and 8000
};

}  // namespace num2words
