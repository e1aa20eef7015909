// The text of a document refused for a limit: character data only, in one pass, never longer
// than the document, whatever is cut off or broken in it.
#include "markup/ssml_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ssml_dump.h"
#include "tests/support/test_paths.h"

namespace {

TEST(MarkupTextOnlyTest, KeepsCharacterDataOnly) {
    struct Case {
        const char* label;
        std::string document;
        std::string text;
    };
    const Case cases[] = {
        {"no mark-up", "Hola amigo", "Hola amigo"},
        {"empty", "", ""},
        {"tags around text", "<speak><p>Uno</p></speak>", "Uno"},
        // Mark-up between two pieces of text parts them, as separate segments would.
        {"mark-up between words", "<s>Uno</s><s>dos</s><break/>tres", "Uno dos tres"},
        {"mark-up inside a word", "Ho<w>la</w>", "Ho la"},
        {"blank already at the join", "Uno <break/> dos\n<s>\ttres</s>", "Uno  dos\n\ttres"},
        {"Han text", "<s>中文</s><s>日本</s>", "中文 日本"},
        {"quoted values hide '>'", "<prosody rate='1>2' pitch=\"a'>\">x</prosody>y", "x y"},
        // A quote opens a value only where the parser starts one: after '=' and its blanks.
        {"blanks before a quoted value", "<p a = 'x>y' b=\t\n\"z>\">c", "c"},
        {"other blanks the parser skips", "<p a=\f'x>y' b=\xEF\xBB\xBF'z>'>c", "c"},
        {"stray quote in a tag", "<p class=x'y>uno</p> it's <s>dos</s>", "uno it's dos"},
        {"stray quote before a name", "<break 'x/>uno. Don't<s>dos</s>", "uno. Don't dos"},
        {"quote in an end tag", "uno</p'>dos' tres>cuatro", "uno dos' tres>cuatro"},
        // Square brackets enclose an internal subset in declarations only.
        {"brackets in a tag", "a<break x='1' [/>b]<s>c</s>", "a b] c"},
        {"brackets in an end tag", "a</p [>b] c>d", "a b] c>d"},
        {"comment", "a<!-- <p>b</p> -- > -->c", "a c"},
        {"processing instruction", "<?xml version='1.0'?><?pi a > b ?>x", "x"},
        {"declaration with a subset",
         "<!DOCTYPE s [<!ENTITY e 'v>'> <!ELEMENT s ANY>]><speak>a</speak>", "a"},
        // A prolog is mark-up, never text: the declaration, comments and a subset holding '>'.
        {"prolog",
         "<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE s [<!ENTITY e '>'>]>\n<speak>a</speak>",
         "\n\n\na"},
        // Inside a document a '<' before a byte from 0x80 up opens a tag, as the parser reads it.
        {"name from 0x80 up", "a<\xE4\xB8\x89>b", "a b"},
        {"CDATA verbatim", "<s><![CDATA[a<b>&amp;]]></s>", "a<b>&amp;"},
        {"CDATA between text", "x<![CDATA[y]]>z", "x y z"},
        {"empty CDATA", "x<![CDATA[]]>z", "x z"},
        {"named references", "&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"character references", "&#65;&#x42;&#x263A;&#128512;&#x0000000041;", "AB☺😀A"},
        {"references that stay as written",
         "&nbsp; &#0; &#xD800; &#x110000; &#99999999999; &#; &#x; &#12a; &#X41; &amp",
         "&nbsp; &#0; &#xD800; &#x110000; &#99999999999; &#; &#x; &#12a; &#X41; &amp"},
        {"reference cut by mark-up", "&am<b/>p;", "&am p;"},
        {"'<' that opens no mark-up", "a < b <3 <", "a < b <3 <"},
        {"end tag", "a</p>b", "a b"},
        // Mark-up cut off by the end of the document ends it.
        {"cut in a start tag", "a<prosody rate='1", "a"},
        {"cut in a comment", "a<!-- b", "a"},
        {"cut in CDATA", "a<![CDATA[b<c", "a b<c"},
        {"cut in a processing instruction", "a<?x b", "a"},
        {"cut in an end tag", "a</p", "a"},
        // A quoted value or subset that is never closed ends at the tag's first '>'.
        {"quoted value never closed", "a<p x='>b", "a b"},
        {"quoted value never closed, with a later '>'", "Hola <break time=\"1s/> mundo.</s>",
         "Hola  mundo."},
        {"subset never closed", "a<!DOCTYPE [ >b", "a b"},
        {"cut in a reference", "a&#x26", "a&#x26"},
    };
    for (const Case& c : cases) EXPECT_EQ(MarkupTextOnly(c.document), c.text) << c.label;
}

// Every golden document, cut at every offset and with each byte turned into one of the characters
// that steer the reading, in turn: nothing crashes, and the text is never longer than the document,
// so that the reading of a document refused for its size stays within that size.
TEST(MarkupTextOnlyTest, TruncatedAndCorruptedDocumentsStayWithinTheirSize) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(kelpie_test::SourceDir()) / "tests" / "markup";
    for (const char* folder : {"cases", "hostile"}) {
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            if (entry.path().extension() != ".ssml") continue;
            const std::string document =
                DecodeCaseText(ReadFileBytes(entry.path().string()).value_or(""));
            const std::string where = entry.path().filename().string();
            for (std::size_t length = 0; length <= document.size(); ++length) {
                ASSERT_LE(MarkupTextOnly(document.substr(0, length)).size(), length)
                    << where << " cut at " << length;
            }
            static const char kSteers[] = "<>&;\"'[]-?#/!";
            for (std::size_t at = 0; at < document.size(); ++at) {
                std::string corrupted = document;
                corrupted[at] = kSteers[at % (sizeof(kSteers) - 1)];
                ASSERT_LE(MarkupTextOnly(corrupted).size(), corrupted.size())
                    << where << " with '" << corrupted[at] << "' at " << at;
            }
        }
    }
}

}  // namespace
