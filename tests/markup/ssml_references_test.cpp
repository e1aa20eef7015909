// What an '&' stands for in a document, and the document as the parser is given it.
#include "markup/ssml_references.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/reading_form.h"
#include "markup/ssml_helpers.h"
#include "markup/ssml_reader.h"
#include "markup/ssml_text.h"
#include "markup/text_processor.h"
#include "tests/support/test_paths.h"

namespace {

std::string Characters(const Reference& reference) {
    std::string out;
    AppendReferenced(reference, out);
    return out;
}

// Every name of HTML's list, as Python's html.entities.html5 gives it (written by
// tests/fixtures/html_entities.py into the build tree), with its ';' and, for a legacy name,
// without it, is a reference to its characters.
TEST(ReadReferenceTest, ReadsEveryNameOfHtmlsListAsItsCharacters) {
    std::ifstream in(kelpie_test::BinaryDir() + "/tests/markup/html_entities.txt");
    ASSERT_TRUE(in) << "html_entities.txt is missing";
    std::string line;
    std::size_t with_semicolon = 0;
    std::size_t legacy = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<char32_t> points;
        for (std::string hex; fields >> hex;) {
            std::uint32_t point = 0;
            std::from_chars(hex.data(), hex.data() + hex.size(), point, 16);
            points.push_back(point);
        }
        (name.back() == ';' ? with_semicolon : legacy) += 1;
        const std::string written = "&" + name;
        const Reference reference = ReadReference(written + " x", 0);
        ASSERT_EQ(reference.kind, ReferenceKind::kCharacters) << written;
        ASSERT_EQ(reference.end, written.size()) << written;
        ASSERT_EQ(
            std::vector<char32_t>(reference.code_points, reference.code_points + reference.count),
            points)
            << written;
    }
    EXPECT_EQ(with_semicolon, 2125u);
    EXPECT_EQ(legacy, 106u);
}

// Texts full of references, with what Python's html.unescape reads them as (written by
// tests/fixtures/html_references.py into the build tree): numbers where HTML's rules change, every
// name of HTML's list with what may follow it, random mixtures. The text-only reading of a refused
// document and the parse of a document read each alike; the parse puts the text, once its
// references are read, into its reading form (a soft hyphen goes, "&#x65;&#x301;" is é).
TEST(ReadReferenceTest, ReadsReferencesAsHtmlDoes) {
    std::ifstream in(kelpie_test::BinaryDir() + "/tests/markup/html_references.txt");
    ASSERT_TRUE(in) << "html_references.txt is missing";
    const auto bytes = [](const std::string& hex) {
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            unsigned value = 0;
            std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
            out += static_cast<char>(value);
        }
        return out;
    };
    std::size_t count = 0;
    for (std::string text_hex, reading_hex; in >> text_hex >> reading_hex;) {
        const std::string text = bytes(text_hex);
        const std::string reading = bytes(reading_hex);
        ++count;
        ASSERT_EQ(MarkupTextOnly(text), reading) << text;
        TextProcessor processor;
        std::string read;
        if (!ParseRequestText(processor, "<speak>" + text + "</speak>").has_value()) {
            for (const TextSegment* segment : processor.SegmentList()) read += segment->Text;
            ASSERT_EQ(read, ReadingForm(reading)) << text;
        } else {
            // Refused only when nothing is left to read.
            ASSERT_EQ(reading.find_first_not_of(" "), std::string::npos) << text;
        }
    }
    EXPECT_GT(count, 20000u);
}

TEST(ReadReferenceTest, ReadsEachKindOfReference) {
    using K = ReferenceKind;
    struct Case {
        std::string text;
        K kind;
        std::size_t end;
        std::string characters;
        bool read_by_parser;
    };
    const Case cases[] = {
        // XML's five names and numeric references, which the parser reads as written.
        {"&lt;", K::kCharacters, 4, "<", true},
        {"&apos;x", K::kCharacters, 6, "'", true},
        {"&#65;", K::kCharacters, 5, "A", true},
        {"&#x263a;", K::kCharacters, 8, "☺", true},
        {"&#x0000000041;", K::kCharacters, 14, "A", true},
        {"&#9;&#10;&#13;", K::kCharacters, 4, "\t", true},
        {"&#x10FFFD;", K::kCharacters, 10, "\xF4\x8F\xBF\xBD", true},
        {"&#xE000;", K::kCharacters, 8, "\xEE\x80\x80", true},
        // Numeric references that HTML reads otherwise than their number, or without ';' or with
        // a capital X.
        {"&#39s", K::kCharacters, 4, "'", false},
        {"&#38 Roll", K::kCharacters, 4, "&", false},
        {"&#x41", K::kCharacters, 5, "A", false},
        {"&#XA9;", K::kCharacters, 6, "©", false},
        {"&#65 ;", K::kCharacters, 4, "A", false},
        {"&#x4G;", K::kCharacters, 4, "", false},
        {"&#146;", K::kCharacters, 6, "\xE2\x80\x99", false},  // Windows-1252's ’
        {"&#x80;", K::kCharacters, 6, "€", false},
        // No character of Windows-1252 there: a C1 control, left out as the others are.
        {"&#x81;", K::kCharacters, 6, "", false},
        {"&#157", K::kCharacters, 5, "", false},
        {"&#x8d;&#x8f;&#x90;", K::kCharacters, 6, "", false},
        {"&#0;", K::kCharacters, 4, "\xEF\xBF\xBD", false},
        {"&#xD800;", K::kCharacters, 8, "\xEF\xBF\xBD", false},
        {"&#x110000;", K::kCharacters, 10, "\xEF\xBF\xBD", false},
        {"&#99999999999999999999;", K::kCharacters, 23, "\xEF\xBF\xBD", false},
        {"&#7;", K::kCharacters, 4, "", false},
        {"&#x7F;", K::kCharacters, 6, "", false},
        {"&#xFFFE;", K::kCharacters, 8, "", false},
        {"&#xFDD0;", K::kCharacters, 8, "", false},
        {"&#x10FFFD", K::kCharacters, 9, "\xF4\x8F\xBF\xBD", false},
        {"&#x10FFFF;", K::kCharacters, 10, "", false},
        {"&#12;", K::kCharacters, 5, "\x0C", true},
        // HTML's names, which the parser does not know.
        {"&eacute;", K::kCharacters, 8, "é", false},
        {"&AMP;", K::kCharacters, 5, "&", false},
        {"&fjlig;", K::kCharacters, 7, "fj", false},
        // Legacy names without ';': the longest the text spells.
        {"&amp Johnson", K::kCharacters, 4, "&", false},
        {"&eacute", K::kCharacters, 7, "é", false},
        {"&amp-x", K::kCharacters, 4, "&", false},
        {"&copy2024", K::kCharacters, 5, "©", false},
        {"&ampx", K::kCharacters, 4, "&", false},
        {"&notit;", K::kCharacters, 4, "¬", false},
        {"&notin;", K::kCharacters, 7, "∉", false},
        {"&copyright;", K::kCharacters, 5, "©", false},
        {"&Eacute2;", K::kCharacters, 7, "É", false},
        {"&lt", K::kCharacters, 3, "<", false},
        // Names nobody defines, not even in part, and names of XML that only differ in case.
        {"&co;", K::kUndefined, 4, "", false},
        {"&a.b-c:d_e;", K::kUndefined, 11, "", false},
        {"&\xC3\xA9;", K::kUndefined, 4, "", false},
        {"&Amp;", K::kUndefined, 5, "", false},
        {"&Quot;", K::kUndefined, 6, "", false},
        // An '&' that begins no reference.
        {"&mdash ", K::kNone, 1, "", false},  // no legacy form
        {"& b", K::kNone, 1, "", false},
        {"&", K::kNone, 1, "", false},
        {"&;", K::kNone, 1, "", false},
        {"&D", K::kNone, 1, "", false},
        {"&&amp;", K::kNone, 1, "", false},
        {"&#", K::kNone, 1, "", false},
        {"&#;", K::kNone, 1, "", false},
        {"&#x;", K::kNone, 1, "", false},
        {"&#xg", K::kNone, 1, "", false},
    };
    for (const Case& c : cases) {
        const Reference reference = ReadReference(c.text, 0);
        EXPECT_EQ(static_cast<int>(reference.kind), static_cast<int>(c.kind)) << c.text;
        EXPECT_EQ(reference.end, c.end) << c.text;
        if (c.kind == K::kCharacters) {
            EXPECT_EQ(Characters(reference), c.characters) << c.text;
            EXPECT_EQ(reference.read_by_parser, c.read_by_parser) << c.text;
        }
    }
    // In an attribute value, a legacy name without ';' before an '=' or a letter or digit is no
    // reference, as in a link.
    EXPECT_EQ(ReadReference("&copy=2", 0, /*in_value=*/true).kind, K::kNone);
    EXPECT_EQ(ReadReference("&copy2", 0, /*in_value=*/true).kind, K::kNone);
    // With a ';' after more letters it stays as written too: HTML's list spells part of it.
    EXPECT_EQ(ReadReference("&copyx;", 0, /*in_value=*/true).kind, K::kNone);
    EXPECT_EQ(ReadReference("&notit;", 0, /*in_value=*/true).kind, K::kNone);
    EXPECT_EQ(ReadReference("&copyx;", 0).kind, K::kCharacters);
    EXPECT_EQ(ReadReference("&co;", 0, /*in_value=*/true).kind, K::kUndefined);
    EXPECT_EQ(ReadReference("&copy=2", 0).kind, K::kCharacters);
    EXPECT_EQ(ReadReference("&copy 2", 0, /*in_value=*/true).kind, K::kCharacters);
    EXPECT_EQ(ReadReference("&copy;=2", 0, /*in_value=*/true).kind, K::kCharacters);
    EXPECT_EQ(ReadReference("&#65=", 0, /*in_value=*/true).kind, K::kCharacters);
    // The reference is read within the text given: a ';' beyond it does not end it.
    EXPECT_EQ(ReadReference(std::string_view("&#65;").substr(0, 4), 0).read_by_parser, false);
    EXPECT_EQ(ReadReference(std::string_view("&co;").substr(0, 3), 0).kind, K::kNone);
}

// The parser is given each reference in a form it reads as ReadReference does, in text and in
// quoted attribute values only; everything else stays byte for byte.
TEST(ResolvedDocumentTest, GivesTheParserReferencesItReadsAlike) {
    struct Case {
        std::string document;
        std::string parsed;
        std::vector<std::string> left_out;
    };
    const Case cases[] = {
        {"<speak>Hola &lt;&#65;&#x42;&quot;</speak>",
         "<speak>Hola &lt;&#65;&#x42;&quot;</speak>",
         {}},
        {"<speak>Caf&eacute; &AMP; &nGt;</speak>",
         "<speak>Caf&#233; &#38; &#8811;&#8402;</speak>",
         {}},
        {"<speak>R&D &co; x&co;y &amp z &#39s &#XA9; &#146;&#0;&#7;</speak>",
         "<speak>R&amp;D  x y &#38; z &#39;s &#169; &#8217;&#65533;</speak>",
         {"SSML reference \"&co;\" names no character: left out of the text"}},
        {"<sub alias='Caf&eacute; &foo;' x=a&eacute;b>y</sub>",
         "<sub alias='Caf&#233; ' x=a&eacute;b>y</sub>",
         {"SSML reference \"&foo;\" names no character: left out of the text"}},
        {"<audio src='x?a=1&copy=2&amp b&copy2'/>",
         "<audio src='x?a=1&amp;copy=2&#38; b&amp;copy2'/>",
         {}},
        // A legacy name in a value before more letters and a ';' stays as written.
        {"<sub alias='&copyx; &notin;&notit;'>y</sub>",
         "<sub alias='&amp;copyx; &#8713;&amp;notit;'>y</sub>",
         {}},
        // Outside the root element a format character is given as a space, a byte-order mark as
        // it is; inside, it is text.
        {"\u200B<?pi x?>\u200E\uFEFF<s>a\u200Bb<c/>\u00AD</s>\u2060\n",
         " <?pi x?> \uFEFF<s>a\u200Bb<c/>\u00AD</s> \n",
         {}},
        // Comments, CDATA, processing instructions, declarations and end tags stay as written.
        {"<!DOCTYPE s [<!ENTITY e '&co;'>]><?pi &co;?><s><!-- &co; --><![CDATA[&co;]]></s &co;>",
         "<!DOCTYPE s [<!ENTITY e '&co;'>]><?pi &co;?><s><!-- &co; --><![CDATA[&co;]]></s &co;>",
         {}},
    };
    for (const Case& c : cases) {
        const ResolvedDocument resolved(c.document);
        EXPECT_EQ(resolved.Text(), c.parsed) << c.document;
        EXPECT_EQ(resolved.LeftOut().Lines(), c.left_out) << c.document;
    }
    const std::string unchanged = "<speak>nothing to rewrite &amp; here</speak>";
    EXPECT_EQ(ResolvedDocument(unchanged).Text().data(), unchanged.data()) << "not copied";
}

// A place the parser finds in the rewritten document is put back where it stands as written, on
// the same row, tabs counted to their stops as the parser counts them.
TEST(ResolvedDocumentTest, PutsThePlacesOfTheParserBackWhereTheyStandAsWritten) {
    const std::string document = "<s>&eacute;x\t&mdash;<b/>\n&hellip;\t&co;<c/> \xEF\xBB\xBFy</s>";
    const ResolvedDocument resolved(document);
    ASSERT_EQ(resolved.Text(), "<s>&#233;x\t&#8212;<b/>\n&#8230;\t<c/> \xEF\xBB\xBFy</s>");
    struct Case {
        int row, column;  // in the rewritten document
        int original_row, original_column;
    };
    const Case cases[] = {
        {1, 1, 1, 1},    // before any rewrite
        {1, 4, 1, 4},    // the first reference
        {1, 6, 1, 4},    // inside it
        {1, 10, 1, 12},  // the 'x' after it
        {1, 11, 1, 13},  // the tab
        {1, 13, 1, 17},  // the second reference, after the tab's stop
        {1, 20, 1, 24},  // the '<' after it
        {2, 1, 2, 1},    // the next row starts again
        {2, 8, 2, 9},    // the tab after "&#8230;" (7 columns; "&hellip;" 8)
        {2, 9, 2, 17},   // "<c/>", after the tab's stop and the "&co;" left out
        {2, 14, 2, 22},  // 'y': the byte-order mark takes no column
    };
    for (const Case& c : cases) {
        const auto [row, column] = resolved.OriginalPlace(c.row, c.column);
        EXPECT_EQ(row, c.original_row) << c.row << ":" << c.column;
        EXPECT_EQ(column, c.original_column) << c.row << ":" << c.column;
    }
}

}  // namespace
