// The text of a document refused for a limit: character data only, in one pass, never longer
// than the document, whatever is cut off or broken in it.
#include "markup/ssml_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "markup/ssml_references.h"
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
        // HTML's names, as SSML made from web pages holds them.
        {"HTML's names", "Caf&eacute; au lait&nbsp;please &mdash; &pound;5&hellip; &yen;&AMP;",
         "Café au lait\xC2\xA0please — £5… ¥&"},
        {"HTML's name of two characters", "&nGt; &fjlig;", "\xE2\x89\xAB\xE2\x83\x92 fj"},
        // Names nobody defines are left out, each leaving a blank where the words on both sides
        // would meet.
        {"names nobody defines", "AT&co;x &foo; y&Foo;", "AT x  y"},
        // As HTML reads them: legacy names without ';', the longest that the text spells; numbers
        // without ';' or with a capital X; Windows-1252's characters; U+FFFD for zero,
        // surrogates and beyond U+10FFFF; nothing for other controls and noncharacters.
        {"legacy names without ';'", "&amp Johnson, x&nbsp&copy y &eacute &copy2024 &notit;",
         "& Johnson, x\xC2\xA0© y é ©2024 ¬it;"},
        {"numbers as HTML reads them", "cat&#39s &#38 Roll &#XA9; &#x41 Don&#146;t",
         "cat's & Roll © A Don’t"},
        {"numbers HTML reads otherwise", "a&#0;b &#xD800; &#x110000;c&#99999999999;d&#7;e&#xFFFE;f",
         "a\xEF\xBF\xBD"
         "b \xEF\xBF\xBD \xEF\xBF\xBD"
         "c\xEF\xBF\xBD"
         "def"},
        // Not references: they stay as written.
        {"'&' that begins no reference", "R&D, AT&T, Tom & Jerry, &c. &mdash &#; &#x; a&",
         "R&D, AT&T, Tom & Jerry, &c. &mdash &#; &#x; a&"},
        {"reference cut by mark-up", "&am<b/>p;", "&am p;"},
        {"reference in a value is not read", "<sub alias='&co;'>x&amp;y</sub>", "x&y"},
        {"'<' that opens no mark-up", "a < b <3 <", "a < b <3 <"},
        {"end tag", "a</p>b", "a b"},
        // Mark-up cut off by the end of the document removes its opening, never the words after:
        // a tag its name and the attributes written in full, a comment its "<!--".
        {"cut in a start tag", "a<prosody rate='1", "a"},
        {"cut in a start tag, in a value of words", "a<p alt='b c", "a c"},
        {"cut in a start tag after its attributes", "a<prosody rate='1' b", "a b"},
        {"cut in a comment", "a<!-- b", "a b"},
        {"cut in CDATA", "a<![CDATA[b<c", "a b<c"},
        {"cut in a processing instruction", "a<?x y='1' b", "a b"},
        {"cut in an end tag", "a</p", "a"},
        {"cut in a declaration", "a<!DOCTYPE speak", "a"},
        // A quoted value or subset that is never closed ends at the tag's first '>'.
        {"quoted value never closed", "a<p x='>b", "a b"},
        {"quoted value never closed, with a later '>'", "Hola <break time=\"1s/> mundo.</s>",
         "Hola  mundo."},
        // A quote that no quote closes before the next '<' leaves its value open: it ends where a
        // value without quotes would, and the words after it are read.
        {"quoted value never closed before a tag", "a<p x='b c<s>d</s>", "a c d"},
        {"quoted value closed only after a tag", "a<p x='b c<s>d</s>' e>f", "a c d ' e>f"},
        {"value left open in a tag nobody knows", "<speak>uno <foo a=\"dos tres</speak>",
         "uno  tres"},
        {"subset never closed", "a<!DOCTYPE [ >b", "a b"},
        {"cut in a reference", "a&#x26", "a&"},
        // Mark-up whose closing is missing or comes only after other mark-up ends at its first
        // '>' when no '<' comes before it, else where its opening ends.
        {"'?' of a declaration forgotten",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"><speak>Hola mundo bonito</speak>",
         "Hola mundo bonito"},
        {"processing instruction closed only after other mark-up",
         "<?xml version='1.0'><s>Hola</s><?pi x?>", "Hola"},
        {"processing instruction holding a tag", "<?xml version='1.0' <s>Hola</s>", " Hola"},
        // A comment's "-->" and an instruction's "?>" come after their opening: the "->" of
        // "<!--->" and the "?>" of "<?>" end nothing, and what follows up to the true end goes.
        {"comment opened by \"<!--->\"", "a<!---> b --> c", "a c"},
        {"comment opened by \"<!-->\"", "a<!--> b --> c", "a c"},
        {"processing instruction opened by \"<?>\"", "a<?> b ?> c", "a c"},
        {"processing instruction of \"<?" "?>\"", "a<?" "?>b", "a b"},
        {"comment closed by '->'", "<speak>Hola <!-- nota -> mundo bonito</speak>",
         "Hola  mundo bonito"},
        {"comment closed only by a later comment's \"-->\"",
         "<s>Hola <!-- nota -> mundo</s><!-- fin -->", "Hola  mundo"},
        {"comment holding a tag, never closed", "a<!-- b <break/> c", "a b  c"},
        {"comment holding a tag", "a<!-- b <break/> c -->d", "a d"},
        {"start tag never closed", "<speak version=\"1.0\" Hola mundo bonito</speak>",
         " Hola mundo bonito"},
        {"start tag never closed, unquoted value", "<p a=1 b c=2 Hola</p>", " b c=2 Hola"},
        {"end tag never closed", "<s>uno</s dos <s>tres</s>", "uno dos tres"},
        {"declaration never closed", "<!DOCTYPE speak PUBLIC \"-//x\" <speak>Hola</speak>", "Hola"},
        {"subset never closed, holding declarations",
         "<!DOCTYPE x [ <!ENTITY a 'b'> Hola <speak>hi</speak>", "  Hola hi"},
        {"subset never closed inside speak", "<speak>uno <!DOCTYPE [ dos tres</speak>",
         "uno  dos tres"},
        {"value left open in a declaration", "a<!DOCTYPE x SYSTEM='y b c<s>d", "a b c d"},
        // What the parse leaves out, information about the document, is left out up to the end
        // tag of its element; without one, or in an element of another name, it is read.
        {"unspoken content",
         "<speak><audio src='x.mp3'><desc>a purring kitten</desc>purr purr</audio>"
         "<meta name='a'/>x<metadata><dc>b</dc></metadata >y<lexicon>c</lexicon>z</speak>",
         "purr purr x y z"},
        {"unspoken content never ended", "<desc>uno</descx> dos <desc/>tres", "uno dos tres"},
        {"unspoken content ended by its name", "<desc>uno</desc\"x>dos<meta>y</metadata>z",
         "dos y z"},
        {"unspoken content opened by a broken tag", "<desc a='1>uno</desc>", "uno"},
        {"unspoken content of names alike", "<Desc>uno</Desc><describe>dos</describe>", "uno dos"},
    };
    for (const Case& c : cases) EXPECT_EQ(MarkupTextOnly(c.document), c.text) << c.label;
}

// Every golden document, cut at every offset and with each byte turned into one of the characters
// that steer the reading, in turn: nothing crashes, and the text is never much longer than the
// document, so that the reading of a document refused for its size stays within that size.
TEST(MarkupTextOnlyTest, TruncatedAndCorruptedDocumentsStayWithinTheirSize) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(kelpie_test::SourceDir()) / "tests" / "markup";
    for (const char* folder : {"cases", "hostile"}) {
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            if (entry.path().extension() != ".ssml") continue;
            const std::string document =
                DecodeCaseText(ReadFileBytes(entry.path().string()).value_or(""));
            const std::string where = entry.path().filename().string();
            // A reference may stand for 6 bytes where it takes 5 ("&nGt;"), never more.
            for (std::size_t length = 0; length <= document.size(); ++length) {
                ASSERT_LE(5 * MarkupTextOnly(document.substr(0, length)).size(), 6 * length)
                    << where << " cut at " << length;
            }
            static const char kSteers[] = "<>&;\"'[]-?#/!";
            for (std::size_t at = 0; at < document.size(); ++at) {
                std::string corrupted = document;
                corrupted[at] = kSteers[at % (sizeof(kSteers) - 1)];
                ASSERT_LE(5 * MarkupTextOnly(corrupted).size(), 6 * corrupted.size())
                    << where << " with '" << corrupted[at] << "' at " << at;
            }
        }
    }
}

// A reference left out of the text is named once, whatever its number; one the document is
// refused for goes with the refusal, and one in an attribute value is never read here.
TEST(MarkupTextOnlyTest, NamesEachReferenceItLeavesOutOnce) {
    LeftOutReferences left_out;
    const std::string text =
        MarkupTextOnly("&co; a &amp b &co;<x a='&zz;'/>&#0; &foo; &amp;", &left_out);
    EXPECT_EQ(text, " a & b \xEF\xBF\xBD  &");
    EXPECT_EQ(left_out.Lines(),
              (std::vector<std::string>{
                  "SSML reference \"&co;\" names no character: left out of the text",
                  "SSML reference \"&foo;\" names no character: left out of the text"}));
}

// Broken mark-up repeated over megabytes is read in one pass: each piece of mark-up that is not
// closed starts no search that runs on to the end of the text again. Read twice over, such a
// document takes hours, and the test never ends within ctest's time; in one pass, a fraction of a
// second. No time is asserted here: on a loaded machine a bound would fail a sound reader.
TEST(MarkupTextOnlyTest, ReadsBrokenMarkupInOnePass) {
    const char* const pieces[] = {
        "<a ",
        "<a b c=\"",
        "<a b c='x ",
        "<!--",
        "<!-- a -> ",
        "<?x ",
        "<?x a='1' ",
        "<!DOCTYPE [",
        "<!DOCTYPE ",
        "</a b ",
        "<a b='<c d=\"",
        "&co;",
        "<![CDATA[",
        "]]>",
        "<a>",
        "<!-- <a> ",
        "<a b= ",
        "-->",
        "<desc>",
        "<a b='c d ",
        "<desc>x</d",
        "&#x41",
        "&copy2",
        "<!DOCTYPE a='b ",
        "<desc>x</descx>",
        "<meta>x</metadata>",
    };
    constexpr std::size_t kBytes = std::size_t{2} << 20;
    for (const char* piece : pieces) {
        std::string document;
        while (document.size() < kBytes) document += piece;
        const std::string text = MarkupTextOnly(document);
        EXPECT_LE(5 * text.size(), 6 * document.size()) << piece;
    }
}

}  // namespace
