// Tables of readings for the converter tests: each row names one operation, a number text and the
// words it must give, or the error it must raise.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "num2words/converter.h"
#include "num2words/refusal.h"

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

// A switch rather than a table of member pointers: GCC's sanitizer build warned that the table
// index "may be used uninitialized" in every test that includes this.
inline std::string Read(num2words::INum2WordsConverter& converter, Op op, std::string number) {
    switch (op) {
        case kCardinal:
            return converter.to_cardinal(std::move(number));
        case kCardinalQuantity:
            return converter.to_cardinal_quantity(std::move(number));
        case kOrdinal:
            return converter.to_ordinal(std::move(number));
        case kCardinalLocal:
            return converter.to_cardinal_local(std::move(number));
        case kCardinalQuantityLocal:
            return converter.to_cardinal_quantity_local(std::move(number));
        case kOrdinalLocal:
            return converter.to_ordinal_local(std::move(number));
        case kDigits:
            return converter.to_digits(std::move(number));
        case kDigitsLocal:
            return converter.to_digits_local(std::move(number));
        case kYear:
            return converter.to_year(std::move(number));
        case kVerbatim:
            return converter.to_verbatim(std::move(number));
    }
    throw std::logic_error("no such reading");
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
            } catch (const num2words::NotANumber& e) {
                EXPECT_STREQ(e.what(), "stoi") << call;
            } catch (const std::exception& e) {
                ADD_FAILURE() << call << " threw another error: " << e.what();
            }
        } else {
            EXPECT_THROW(Read(converter, c.op, c.number), num2words::NumberOutOfRange) << call;
        }
    }
}

}  // namespace num2words_test
