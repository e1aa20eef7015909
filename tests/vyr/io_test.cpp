// The Kaldi-convention readers and the two error reports, through a table of byte strings.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/messages.h"
#include "tests/support/byte_string.h"
#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace {

using kavu::ExpectToken;
using kavu::ReadBasicType;
using kavu::ReadIntegerVector;
using kavu::ReadToken;

// Builds one stored float64: the size byte 8 and then the value's 8 bytes in the machine's own
// order, which is also how the binary reader takes them.
std::string Float64Bytes(double value) {
    std::string out(9, '\0');
    out[0] = 8;
    std::memcpy(&out[1], &value, 8);
    return out;
}

// What a reader gave: its value printed, or the report's message without function, file and line.
struct Outcome {
    // Stays empty when the read failed, just as `function` and `message` stay empty when it
    // succeeded. The table compares all three fields and so notices a result of the wrong kind.
    std::string value;
    std::string function;  // of an error
    std::string message;
    // Tells which of the two report layouts the exception used; the table does not look at it, but
    // `KaldiReportsCarryTheKaldiPrefix` does.
    bool kaldi_form = false;
};

// Splits "ERROR (f():dir/file:line) message" or "f path line message"; checks that standard
// error got the same text as one line (a byte read that is not UTF-8 written \xHH).
Outcome FromError(const std::runtime_error& error, const std::string& err_output) {
    Outcome outcome;
    std::string text = error.what();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix alone.
    if (text.rfind("ERROR (", 0) == 0) {
        outcome.kaldi_form = true;
        size_t open = std::strlen("ERROR (");
        // Searching for "():" and not for the first bracket keeps names such as
        // ReadBasicType<float> whole.
        size_t paren = text.find("():", open);
        outcome.function = text.substr(open, paren - open);
        // The search begins at the function's brackets, so the first ") " found closes the
        // location. From "ERROR (F():kaldi/io.cc:3) m" the function is F and the message is m; a
        // later ") " inside the message does no harm.
        size_t close = text.find(") ", paren);
        outcome.message = text.substr(close + 2);
        EXPECT_EQ(err_output, OneLine(text) + "\n");
    } else {
        // Function, path and line are each ended by one space, and the message is all that follows
        // the third. This relies on a path without spaces.
        size_t first = text.find(' ');
        size_t second = text.find(' ', first + 1);
        size_t third = text.find(' ', second + 1);
        outcome.function = text.substr(0, first);
        outcome.message = text.substr(third + 1);
        // Standard error carries an "Error: " prefix that the exception text lacks. The Kaldi form
        // above has the same text in both places.
        EXPECT_EQ(err_output, "Error: " + OneLine(text) + "\n");
    }
    return outcome;
}

Outcome RunReader(const std::function<std::string(std::istream&)>& reader,
                  const std::string& bytes) {
    std::istringstream is(bytes);
    // Capturing starts before the read, and each of the two ways out collects the text exactly
    // once, which also ends the capture. Leaving it open would break the next test that captures.
    testing::internal::CaptureStderr();
    try {
        Outcome outcome;
        outcome.value = reader(is);
        // A successful read must be silent; a stray warning fails here even though the value is
        // right.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        return outcome;
    } catch (const std::runtime_error& error) {
        return FromError(error, testing::internal::GetCapturedStderr());
    }
}

std::string Int32Reader(std::istream& is) {
    int32_t v = 0;
    ReadBasicType(is, &v);
    return std::to_string(v);
}

std::string FloatReader(std::istream& is) {
    float v = 0;
    ReadBasicType(is, &v);
    std::ostringstream os;
    // Nine significant digits are enough to tell any two floats apart, so 0.1 narrowed from
    // float64 prints as 0.100000001 and not as 0.1.
    os.precision(9);
    os << v;
    return os.str();
}

std::function<std::string(std::istream&)> VectorReader(bool binary) {
    return [binary](std::istream& is) {
        // The vector starts with a foreign element so that a reader which appends instead of
        // replacing would show it: an empty vector would print as [ 99 ].
        std::vector<int32_t> v = {99};
        ReadIntegerVector(is, binary, &v);
        // The brackets make an empty vector print as "[ ]", which the table can tell from the
        // empty string of a failed read.
        std::string out = "[";
        for (int32_t x : v) out += " " + std::to_string(x);
        return out + " ]";
    };
}

std::string TokenReader(std::istream& is) {
    std::string token;
    ReadToken(is, token);
    // What is left in the stream is printed after the bar. The raw buffer iterator skips no white
    // space, so the output shows exactly how far the reader went.
    return token + "|" + std::string(std::istreambuf_iterator<char>(is), {});
}

std::string ExpectNnet(std::istream& is) {
    // `ExpectToken` hands nothing back, so success is reported as "ok" together with the unread
    // rest.
    ExpectToken(is, "<Nnet>");
    return "ok|" + std::string(std::istreambuf_iterator<char>(is), {});
}

// A case fills in either `value` or both `function` and `message`. The name becomes part of the
// test's name, so it must be unique and use only letters, digits and underscores.
struct ReaderCase {
    const char* name;
    std::function<std::string(std::istream&)> reader;
    std::string bytes;
    std::string value;     // expected value, when the read succeeds
    std::string function;  // else the reporting function and message
    std::string message;
};

class ReaderTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, GivesTheValueOrTheExactMessage) {
    const ReaderCase& c = GetParam();
    // The expectations below do not stop the test, so one failing case shows value, function and
    // message together.
    Outcome outcome = RunReader(c.reader, c.bytes);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_EQ(outcome.function, c.function);
    EXPECT_EQ(outcome.message, c.message);
}

// The byte 0xFC read as a signed char is -4, which is why the message has -4 against the expected
// 4: right width, wrong sign.
const std::string kIntType =
    "ReadBasicType: did not get expected integer type, -4 vs. 4.  You can change this code to "
    "successfully read it later, if needed.";

// Position -1 in a message means the stream had already failed. A negative count is refused right
// after its 5 bytes, so it reports position 5, while a count of 0x7FFFFFFF with 4 bytes behind it
// runs into the end and reports -1. Wrong size bytes report position 0 because they are not
// consumed. "saw 49" is the character code of '1', and \xFF is the end-of-file value cut down to a
// char. A short float64 names ReadBasicType<double> because the float reader passes size 8 on to
// the double one.
INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderTable,
    testing::Values(
        ReaderCase{"int32", Int32Reader, Bytes({4, 0x2A, 0, 0, 0}), "42", "", ""},
        ReaderCase{"int32_negative", Int32Reader, Bytes({4, 0xFF, 0xFF, 0xFF, 0xFF}), "-1", "", ""},
        ReaderCase{"int32_wrong_size", Int32Reader, Bytes({0xFC, 0x2A, 0, 0, 0}), "",
                   "ReadBasicType", kIntType},
        ReaderCase{"int32_empty", Int32Reader, "", "", "ReadBasicType",
                   "ReadBasicType: encountered end of stream."},
        ReaderCase{"int32_short", Int32Reader, Bytes({4, 1, 2}), "", "ReadBasicType",
                   "Read failure in ReadBasicType, file position is -1, next char is -1"},
        ReaderCase{"float32", FloatReader, Bytes({4, 0, 0, 0xC0, 0x3F}), "1.5", "", ""},
        ReaderCase{"float64_narrowed", FloatReader, Float64Bytes(0.1), "0.100000001", "", ""},
        ReaderCase{"float_bad_size", FloatReader, Bytes({5, 0, 0, 0, 0}), "",
                   "ReadBasicType<float>",
                   "ReadBasicType: expected float, saw 5, at file position 0"},
        ReaderCase{"float_empty", FloatReader, "", "", "ReadBasicType<float>",
                   "ReadBasicType: expected float, saw -1, at file position -1"},
        ReaderCase{"float32_short", FloatReader, Bytes({4, 0, 0}), "", "ReadBasicType<float>",
                   "ReadBasicType: failed to read, at file position -1"},
        ReaderCase{"float64_short", FloatReader, Bytes({8, 0, 0, 0, 0}), "",
                   "ReadBasicType<double>", "ReadBasicType: failed to read, at file position -1"},
        ReaderCase{"vector_binary", VectorReader(true),
                   Bytes({4, 3, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}),
                   "[ 1 -2 7 ]", "", ""},
        ReaderCase{"vector_binary_empty", VectorReader(true), Bytes({4, 0, 0, 0, 0}), "[ ]", "",
                   ""},
        ReaderCase{"vector_binary_negative_count", VectorReader(true),
                   Bytes({4, 0xFF, 0xFF, 0xFF, 0xFF}), "", "ReadIntegerVector",
                   "ReadIntegerVector: read failure at file position 5"},
        ReaderCase{"vector_binary_count_beyond_bytes", VectorReader(true),
                   Bytes({4, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}), "", "ReadIntegerVector",
                   "ReadIntegerVector: read failure at file position -1"},
        ReaderCase{"vector_binary_short_body", VectorReader(true),
                   Bytes({4, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0}), "", "ReadIntegerVector",
                   "ReadIntegerVector: read failure at file position -1"},
        ReaderCase{"vector_binary_bad_size", VectorReader(true), Bytes({8, 0, 0, 0, 0}), "",
                   "ReadIntegerVector",
                   "ReadIntegerVector: expected to see type of size 4, saw instead 8, at file "
                   "position 0"},
        ReaderCase{"vector_text", VectorReader(false), " [ 1 2 3 ]", "[ 1 2 3 ]", "", ""},
        ReaderCase{"vector_text_signs", VectorReader(false), "[-5\n+6]", "[ -5 6 ]", "", ""},
        ReaderCase{"vector_text_empty", VectorReader(false), "[ ]", "[ ]", "", ""},
        ReaderCase{"vector_text_no_bracket", VectorReader(false), "1 2 3", "", "ReadIntegerVector",
                   "ReadIntegerVector: expected to see [, saw 49, at file position 0"},
        ReaderCase{"vector_text_bad_element", VectorReader(false), "[ 1 x ]", "",
                   "ReadIntegerVector", "ReadIntegerVector: read failure at file position -1"},
        ReaderCase{"vector_text_unclosed", VectorReader(false), "[ 1 2", "", "ReadIntegerVector",
                   "ReadIntegerVector: read failure at file position -1"},
        ReaderCase{"vector_text_overflow", VectorReader(false), "[ 2147483648 ]", "",
                   "ReadIntegerVector", "ReadIntegerVector: read failure at file position -1"},
        ReaderCase{"token", TokenReader, "<Nnet> <Affine>", "<Nnet>|<Affine>", "", ""},
        ReaderCase{"token_skips_leading_space", TokenReader, "\n <Nnet>\tx", "<Nnet>|x", "", ""},
        ReaderCase{"token_at_end", TokenReader, "<Nnet>", "", "ReadToken",
                   "ReadToken, expected space after token, saw instead \xFF, at file position -1"},
        ReaderCase{"token_empty", TokenReader, "", "", "ReadToken",
                   "ReadToken, failed to read token at file position -1"},
        ReaderCase{"expect_token", ExpectNnet, "<Nnet> rest", "ok|rest", "", ""},
        ReaderCase{"expect_token_mismatch", ExpectNnet, "Nnet> ", "", "ExpectToken",
                   "Expected token \"<Nnet>\", got instead \"Nnet>\"."},
        ReaderCase{"expect_token_past_end", ExpectNnet, "  ", "", "ExpectToken",
                   "Failed to read token [started at file position 0], expected <Nnet>"},
        ReaderCase{"expect_token_no_space_after", ExpectNnet, "<Nnet>", "", "ExpectToken",
                   "Failed to read token [started at file position 0], expected <Nnet>"}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// The two failures come from different reporting paths: an empty stream in the number reader gives
// the Kaldi layout, and a mismatched token gives the plain one.
TEST(ReaderForms, KaldiReportsCarryTheKaldiPrefix) {
    Outcome outcome = RunReader(Int32Reader, "");
    EXPECT_TRUE(outcome.kaldi_form);
    outcome = RunReader(ExpectNnet, "x ");
    EXPECT_FALSE(outcome.kaldi_form);
}

TEST(ReaderForms, ReadTokenLeavesTheStreamAfterTheSpace) {
    std::istringstream is("<Nnet> <Affine> ");
    std::string token;
    ReadToken(is, token);
    // Six characters of token and the single space after it make 7. The next token therefore
    // starts at the read position, which lets records be read one after another.
    EXPECT_EQ(is.tellg(), 7);
    EXPECT_EQ(token, "<Nnet>");
}

TEST(VyrLogLevels, OnlyErrorsThrowAndVerbosePrintsNothing) {
    struct Row {
        const char* level;
        const char* printed;
    };
    // Only a warning gets its prefix and location. A level the logger does not know prints the
    // bare text as Information does, and does not throw.
    for (Row row : {Row{"Verbose", ""}, Row{"Information", "text 7\n"},
                    Row{"Warning", "Warning: F path 12 text 7\n"}, Row{"Other", "text 7\n"}}) {
        testing::internal::CaptureStderr();
        kavu::VyrLog log(row.level, "F", "path", 12);
        log << "text " << 7;
        EXPECT_NO_THROW(log.Emit());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.printed) << row.level;
    }
    testing::internal::CaptureStderr();
    kavu::VyrLog log("Error", "F", "path", 12);
    log << "bad";
    try {
        log.Emit();
        // If `Emit` returned, this fails the test; without it a missing exception would go
        // unnoticed, because the checks on the text sit in the handler.
        FAIL() << "no throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "F path 12 bad");
    }
    // The report was printed before the exception left `Emit`, with the prefix and newline that
    // the exception text does not have.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: F path 12 bad\n");
}

TEST(ErrorMessageStreamForm, ShortFileNameKeepsTheLastDirectory) {
    struct Row {
        const char* path;
        const char* text;
    };
    // The path is cut after its last two parts: "a/b/kaldi/io.cc" becomes "kaldi/io.cc". Paths
    // with one directory or none are already short enough and stay whole.
    for (Row row : {Row{"a/b/kaldi/io.cc", "ERROR (F():kaldi/io.cc:3) m"},
                    Row{"kaldi/io.cc", "ERROR (F():kaldi/io.cc:3) m"},
                    Row{"io.cc", "ERROR (F():io.cc:3) m"}}) {
        testing::internal::CaptureStderr();
        try {
            kavu::KaldiError("F", row.path, 3, "m");
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), row.text);
        }
        // The printed line is the exception text plus a newline, so logs and handlers show the
        // same location.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(row.text) + "\n");
    }
}

}  // namespace
