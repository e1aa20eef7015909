// The engine's message helper: literal formats, names and values as arguments.
#include "tarn/core/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Captures standard output around the print macro and compares the text exactly. Percent sequences
// inside an argument must come out unchanged, which fails if formatted text is used as a format
// again.
TEST(TarnMessagesTest, FormatsArgumentsAndKeepsPercentSignsInThemAsText) {
    const std::string name = "conv%s%n";
    testing::internal::CaptureStdout();
    TARN_PRINT("Don't support type [%s], %s\n", "Convolution", name.c_str());
    TARN_PRINT("Acquire buffer size = %d\n", -5);
    TARN_PRINT("plain line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Don't support type [Convolution], conv%s%n\nAcquire buffer size = -5\nplain line\n");
}

TEST(TarnMessagesTest, LongMessagesAreNotCut) {
    // With the two brackets the message is 5002 characters, so any smaller fixed buffer would
    // show.
    const std::string name(5000, 'x');
    testing::internal::CaptureStdout();
    TARN_PRINT("<%s>", name.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<" + name + ">");
}

}  // namespace
