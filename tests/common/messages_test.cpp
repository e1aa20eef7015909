// The message helpers: a line stays one line of UTF-8 whatever it quotes, and the text helpers
// keep the line feeds their text holds.
#include "common/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessagesTest, ALineStaysOneLineWhateverItQuotes) {
    struct Case {
        std::string line, written;
    };
    const Case cases[] = {
        {"plain, and é 中 😀", "plain, and é 中 😀"},
        // A terminal colour code, and every other control character but the tab.
        {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
        {"a\nb\rc\td", "a\\nb\\rc\td"},
        {std::string("a\0b\x01\x1F\x7F", 6), "a\\x00b\\x01\\x1F\\x7F"},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         "a\\u0085b\\u2028c\\u2029d"},
        {"bad \xC3 \xFF \xE4\xB8", "bad \\xC3 \\xFF \\xE4\\xB8"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},             // a surrogate
        {"\xC2\x9B[31m\xC2\x80", "\\u009B[31m\\u0080"},  // C1: the terminal's CSI
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OneLine(c.line), c.written) << c.written;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PrintOutLine(c.line);
        PrintErrLine(c.line);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written + "\n") << c.written;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written + "\n") << c.written;
    }
}

TEST(MessagesTest, TextKeepsItsOwnLineFeedsAndEscapesTheRest) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PrintOut("one\x1B\ntwo\r\n\nthree");
    PrintErr("\nfour\x07\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\\x1B\ntwo\\r\n\nthree");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nfour\\x07\n");
}

}  // namespace
