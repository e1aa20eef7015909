// The symbols that mark plain text up are taken out, and everything else stays as written.
#include "markup/plain_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* text;
    const char* read;
};

// {text as written, the text read}
const Case kCases[] = {
    // Emphasis: paired runs that open before a word and close after one.
    {"This is **very** important.", "This is very important."},
    {"_Note_ the ~~old~~ *new* price.", "Note the old new price."},
    {"**重要**的事", "重要的事"},
    {"**a** and ***b***", "a and b"},
    // What is no emphasis stays: a sum, a product of letters or digits, names, a lone mark, runs
    // that do not pair, blanks inside the stretch.
    {"5 * 3 = 15, a*b*c, 2*3*4", "5 * 3 = 15, a*b*c, 2*3*4"},
    {"snake_case_name and __init", "snake_case_name and __init"},
    {"a * alone", "a * alone"},
    {"** not bold **", "** not bold **"},
    {"**open and *close", "**open and *close"},
    {"a ~~~x~~~ and ~single~", "a ~~~x~~~ and ~single~"},
    // Line starts: headings (with closing hashes), quotes, bullets.
    {"# Heading\nText.", "Heading\nText."},
    {"### Title ###", "Title"},
    {"#hashtag and #5", "#hashtag and #5"},
    {"> quoted\n> > nested", "quoted\nnested"},
    {"- eggs\n* milk\n+ tea\n\xE2\x80\xA2 jam", "eggs\nmilk\ntea\njam"},
    {"  - indented", "  indented"},
    {"-5 degrees\n*note", "-5 degrees\n*note"},
    {"> - quoted item", "quoted item"},
    // Tables: cells parted by a pause, rule rows gone with their line ends.
    {"| Name | Age |\n|---|:--:|\n| Ann | 30 |", "Name, Age\nAnn, 30"},
    {"|a|b|", "a, b"},
    {"a | b", "a | b"},
    // Code: backticks and fence lines.
    {"Run `make` now.\n```sh\nls\n```\nDone.", "Run make now.\nls\nDone."},
    // Rules between paragraphs.
    {"One.\r\n---\r\nTwo.", "One.\r\nTwo."},
    {"* * *\nEnd", "End"},
    // Tags are no plain-text mark-up (a subtitle's are left out before, subtitle_tags.h).
    {"a <b and c> d, x < y, {not a tag}", "a <b and c> d, x < y, {not a tag}"},
    // Line ends as written.
    {"a\r\nb\rc\n", "a\r\nb\rc\n"},
    {"", ""},
};

TEST(PlainMarkup, SymbolsThatMarkTextUpAreNotRead) {
    for (const Case& c : kCases) {
        EXPECT_EQ(WithoutPlainTextMarkup(c.text), c.read) << c.text;
    }
}

// Bytes that are not UTF-8, cut sequences and zero bytes pass as they are.
TEST(PlainMarkup, OtherBytesPassUnchanged) {
    const std::string bytes("a\xC3 \xFF\x00 **b** \xE2\x80", 14);
    EXPECT_EQ(WithoutPlainTextMarkup(bytes), std::string("a\xC3 \xFF\x00 b \xE2\x80", 10));
}

}  // namespace
