// What an '&' stands for in a document, and the document as the parser is given it.
#include "markup/ssml_references.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markup/ssml_helpers.h"
#include "tests/support/test_paths.h"

namespace {

std::string Characters(const Reference& reference) {
    std::string out;
    AppendReferenced(reference, out);
    return out;
}

// Every name of HTML's list, as Python's html.entities.html5 gives it (written by
// tests/fixtures/html_entities.py into the build tree): with its ';' a reference to its
// characters, without it (a legacy form) one left out; and the name with a '_' added (which no
// name of HTML's holds) is one nobody defines.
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
        const std::string written = "&" + name;
        const Reference reference = ReadReference(written + " x", 0);
        ASSERT_EQ(reference.end, written.size()) << written;
        if (name.back() == ';') {
            ++with_semicolon;
            ASSERT_EQ(reference.kind, ReferenceKind::kCharacters) << written;
            ASSERT_EQ(std::vector<char32_t>(reference.code_points,
                                            reference.code_points + reference.count),
                      points)
                << written;
            const std::string longer = "&" + name.substr(0, name.size() - 1) + "_;";
            EXPECT_EQ(ReadReference(longer, 0).kind, ReferenceKind::kUndefined) << longer;
        } else {
            ++legacy;
            ASSERT_EQ(reference.kind, ReferenceKind::kWithoutSemicolon) << written;
        }
    }
    EXPECT_EQ(with_semicolon, 2125u);
    EXPECT_EQ(legacy, 106u);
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
        {"&#x10FFFF;", K::kCharacters, 10, "\xF4\x8F\xBF\xBF", true},
        {"&#xE000;", K::kCharacters, 8, "\xEE\x80\x80", true},
        // HTML's names, which the parser does not know.
        {"&eacute;", K::kCharacters, 8, "é", false},
        {"&AMP;", K::kCharacters, 5, "&", false},
        {"&fjlig;", K::kCharacters, 7, "fj", false},
        // Names nobody defines, and names of XML that only differ in case.
        {"&co;", K::kUndefined, 4, "", false},
        {"&Eacute2;", K::kUndefined, 9, "", false},
        {"&a.b-c:d_e;", K::kUndefined, 11, "", false},
        {"&\xC3\xA9;", K::kUndefined, 4, "", false},
        {"&Amp;", K::kUndefined, 5, "", false},
        {"&Quot;", K::kUndefined, 6, "", false},
        // HTML's legacy names written without ';': only whole.
        {"&amp Johnson", K::kWithoutSemicolon, 4, "", false},
        {"&eacute", K::kWithoutSemicolon, 7, "", false},
        {"&amp-x", K::kWithoutSemicolon, 4, "", false},
        {"&copy2024", K::kNone, 1, "", false},
        {"&ampx", K::kNone, 1, "", false},
        {"&mdash ", K::kNone, 1, "", false},  // no legacy form
        // Characters XML does not allow.
        {"&#0;", K::kNotAllowed, 4, "", false},
        {"&#7;", K::kNotAllowed, 4, "", false},
        {"&#x1F;", K::kNotAllowed, 6, "", false},
        {"&#xD800;", K::kNotAllowed, 8, "", false},
        {"&#xDFFF;", K::kNotAllowed, 8, "", false},
        {"&#xFFFE;", K::kNotAllowed, 8, "", false},
        {"&#65535;", K::kNotAllowed, 8, "", false},
        {"&#x110000;", K::kNotAllowed, 10, "", false},
        {"&#x200000;", K::kNotAllowed, 10, "", false},
        {"&#99999999999999999999;", K::kNotAllowed, 23, "", false},
        {"&#;", K::kNotAllowed, 3, "", false},
        {"&#x;", K::kNotAllowed, 4, "", false},
        // Digits that no ';' follows.
        {"&#65", K::kUnended, 4, "", false},
        {"&#65 ;", K::kUnended, 4, "", false},
        {"&#X41;", K::kUnended, 2, "", false},
        {"&#x4G;", K::kUnended, 4, "", false},
        {"&#", K::kUnended, 2, "", false},
        // An '&' that begins no reference.
        {"& b", K::kNone, 1, "", false},
        {"&", K::kNone, 1, "", false},
        {"&;", K::kNone, 1, "", false},
        {"&D", K::kNone, 1, "", false},
        {"&&amp;", K::kNone, 1, "", false},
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
    // In an attribute value, a legacy name before an '=' is no reference, as in a link.
    EXPECT_EQ(ReadReference("&copy=2", 0, /*in_value=*/true).kind, K::kNone);
    EXPECT_EQ(ReadReference("&copy=2", 0).kind, K::kWithoutSemicolon);
    EXPECT_EQ(ReadReference("&copy 2", 0, /*in_value=*/true).kind, K::kWithoutSemicolon);
    // The reference is read within the text given: a ';' beyond it does not end it.
    EXPECT_EQ(ReadReference(std::string_view("&#65;").substr(0, 4), 0).kind, K::kUnended);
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
        {"<speak>R&D &co; x&co;y &amp z</speak>",
         "<speak>R&amp;D  x y  z</speak>",
         {"SSML reference \"&co;\" names no character: left out of the text",
          "SSML reference \"&amp\" lacks its \";\": left out of the text"}},
        {"<sub alias='Caf&eacute; &foo;' x=a&eacute;b>y</sub>",
         "<sub alias='Caf&#233; ' x=a&eacute;b>y</sub>",
         {"SSML reference \"&foo;\" names no character: left out of the text"}},
        {"<audio src='x?a=1&copy=2&amp b'/>",
         "<audio src='x?a=1&amp;copy=2 b'/>",
         {"SSML reference \"&amp\" lacks its \";\": left out of the text"}},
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

TEST(ResolvedDocumentTest, RefusesReferencesToCharactersXmlDoesNotAllow) {
    const char* const documents[] = {
        "<speak>a&#7;b</speak>",
        "<speak>Precio&#x200000;fijo</speak>",
        "<speak><break time=\"&#xFFFF;1s\"/>a</speak>",
        "<speak>a&#65</speak>",
    };
    for (const char* document : documents) {
        EXPECT_THROW(ResolvedDocument{document}, MarkupError) << document;
    }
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
