// Tables of readings for the converter tests: each row names one operation, a number text and the
// words it must give, or the error it must raise.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "num2words/converter.h"

namespace num2words_test {

enum Op {
    kCardinal,
    kCardinalQuantity,
    kOrdinal,
    kCardinalLocal,
    kCardinalQuantityLocal,
    kOrdinalLocal,
    kDigits,
    kDigitsLocal,
    kYear,
    kVerbatim,
};

constexpr int kOpCount = 10;

inline const char* OpName(Op op) {
    static const char* const kNames[kOpCount] = {
        "to_cardinal",
        "to_cardinal_quantity",
        "to_ordinal",
        "to_cardinal_local",
        "to_cardinal_quantity_local",
        "to_ordinal_local",
        "to_digits",
        "to_digits_local",
        "to_year",
        "to_verbatim",
    };
    return kNames[op];
}

inline std::string Read(num2words::INum2WordsConverter& converter, Op op, std::string number) {
    using Reading = std::string (num2words::INum2WordsConverter::*)(std::string);
    static const Reading kReadings[kOpCount] = {
        &num2words::INum2WordsConverter::to_cardinal,
        &num2words::INum2WordsConverter::to_cardinal_quantity,
        &num2words::INum2WordsConverter::to_ordinal,
        &num2words::INum2WordsConverter::to_cardinal_local,
        &num2words::INum2WordsConverter::to_cardinal_quantity_local,
        &num2words::INum2WordsConverter::to_ordinal_local,
        &num2words::INum2WordsConverter::to_digits,
        &num2words::INum2WordsConverter::to_digits_local,
        &num2words::INum2WordsConverter::to_year,
        &num2words::INum2WordsConverter::to_verbatim,
    };
    return (converter.*kReadings[op])(std::move(number));
}

struct ReadingCase {
    Op op;
    const char* number;
    const char* words;
};

enum class Error { kInvalidArgument, kOutOfRange };

struct FailureCase {
    Op op;
    const char* number;
    Error error;
};

// Each case runs on a converter of its own, as the dispatch runs every call.
template <class Converter>
void ExpectReadings(const std::vector<ReadingCase>& cases) {
    for (const ReadingCase& c : cases) {
        Converter converter;
        try {
            EXPECT_EQ(Read(converter, c.op, c.number), c.words)
                << OpName(c.op) << "(\"" << c.number << "\")";
        } catch (const std::exception& e) {
            ADD_FAILURE() << OpName(c.op) << "(\"" << c.number << "\") threw " << e.what();
        }
    }
}

template <class Converter>
void ExpectFailures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        Converter converter;
        const std::string call = std::string(OpName(c.op)) + "(\"" + c.number + "\")";
        if (c.error == Error::kInvalidArgument) {
            try {
                const std::string words = Read(converter, c.op, c.number);
                ADD_FAILURE() << call << " gave \"" << words << "\", expected invalid_argument";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "stoi") << call;
            } catch (const std::exception& e) {
                ADD_FAILURE() << call << " threw another error: " << e.what();
            }
        } else {
            EXPECT_THROW(Read(converter, c.op, c.number), std::out_of_range) << call;
        }
    }
}

}  // namespace num2words_test
