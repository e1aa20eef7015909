// The word property of the mark-up fuzz targets (fuzz/markup_words.h) catches the faults it is
// there for: each row is a request, what reading it wrote, and whether the property holds.
#include "fuzz/markup_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests the check itself, not a reader of requests: the readings are literals in the table, so a
// row can hold a faulty one that must be rejected. WordsToKeep takes a request and whether it was
// refused, and gives the words that a reading has to contain and the references that have to be
// named. SpelledInOrder then looks for those words in the reading and reports one that is missing.
// The first test runs each row through both calls and compares the verdict with the row's own; the
// second looks only at the list of references.
struct PropertyCase {
    const char* label;
    // Plain text or a document, as written. No field says which of the two it is, so WordsToKeep
    // has to tell from the text alone.
    std::string request;
    // An input to WordsToKeep, not a result that is compared. It changes what may be left out: a
    // document that was read may lose the content of sub ("gone" in one row), while a refused one
    // is judged by its text without tags.
    bool refused;
    // Blanks, commas and line ends added inside a word do no harm: "abcdefghi" is found in "abc
    // def, ghi.". Two words run together are not accepted: "t he" is not found in "the".
    std::string output;
    // Rows with false keep the property from accepting everything, and rows with true keep it from
    // rejecting readings that are right. A change to the property needs both kinds.
    bool holds;
};

// Many requests stand in the table twice, once with a reading that keeps their words and once with
// one that loses some: "<bob> hi all" holds for "bob hi all" and fails for "hi all". When a rule
// changes, look at both rows of such a pair.
TEST(MarkupWordsTest, HoldsOnlyWhenEveryWordComesOutWholeAndInOrder) {
    // Rows fill PropertyCase by position, so a field added in the middle shifts the values after
    // it. In the literals a hex escape takes in every hex digit that follows, so the byte-order
    // mark ending in \xBF may not stand right before a digit or a letter from a to f; here a blank
    // or "sub" follows it.
    const PropertyCase cases[] = {
        {"plain text read whole", "the he said", false, "the he said", true},
        {"a word lost inside another", "the he said", false, "the said", false},
        {"a word lost inside another, glued", "t he", false, "the", false},
        {"words out of their order", "uno dos", false, "dos uno", false},
        {"a long word cut by the passes", "abcdefghi", false, "abc def, ghi.", true},
        {"a word the normaliser joined to a symbol", "R&D, 5x", false, "RyD, cincox", true},
        {"a word with blanks on both sides joined", "a x b", false, "a yxz b", false},
        // Units after a number, a letter before its full stop and a century's numeral may be read
        // as the words they stand for; other words may not.
        {"units after a number read as words", "Son 1.234 km y 5\u00A0kg, 3 km/h a 2 \u00B0C",
         false, "Son mil kilómetros y cinco kilogramos, tres kilómetros por hora a dos grados",
         true},
        {"a long word after a number is no unit", "Hay 5 casas", false, "Hay cinco", false},
        {"a word after a number and two blanks is no unit", "Hay 5  kg", false, "Hay cinco",
         false},
        {"a word after a word is no unit", "Hay km", false, "Hay kilómetros", false},
        {"letters of an abbreviation read as words", "En 44 a. C. nada", false,
         "En cuarenta y cuatro antes de Cristo nada", true},
        {"a title read as its word", "La Sra. García llegó", false, "La señora García llegó",
         true},
        {"a longer word before a dot is no title", "Vamos Todos. Ya", false, "Vamos Ya", false},
        {"a word in capitals before a dot is no title", "Es la ONU. Ya", false, "Es la Ya",
         false},
        {"a century's numeral read as a number", "el siglo XXI y XXI", false,
         "el siglo veintiuno y XXI", true},
        {"a numeral elsewhere is a word", "el siglo XXI y XXI", false, "el siglo veintiuno y",
         false},
        // Plain text that opens with '<': its words are all words, the names in brackets too.
        {"an IRC log", "<bob> hi all", false, "bob hi all", true},
        {"an IRC log losing its nick", "<bob> hi all", false, "hi all", false},
        {"a licence's placeholders", "<program> Copyright (C) <year>", false,
         "program Copyright C year", true},
        {"a licence losing its placeholders", "<program> Copyright (C) <year>", false,
         "Copyright C", false},
        // The formatting tags of subtitles are no words, and part none.
        {"subtitle tags are no words", "<i>Hola</i>\n<font color=red>rojo</font> <v Ana>si", false,
         "Hola rojo si", true},
        {"a subtitle tag parts no word", "wo<b>r</b>d", false, "word", true},
        {"a word inside subtitle tags lost", "<i>Hola</i> <u>amigo</u>", false, "Hola", false},
        {"a name that is no subtitle tag's is a word", "<ib>x</ib> <vo>", false, "x", false},
        {"a key in capitals is a word", "<Ctrl>+<B>", false, "Ctrl", false},
        {"a tag in capitals closed later", "<B>x</b> <Ctrl>", false, "x Ctrl", true},
        {"\"<speak\" and a letter opens no document", "<speakers are loud", false, "are loud",
         false},
        {"a comment first, then plain text", "<!-- c --> Hola", false, "Hola", false},
        {"a closed processing instruction first, then plain text", "<?php x ?> Hola", false,
         "php x Hola", true},
        {"a '<' in a declaration's subset leaves it closed, before plain text",
         "<!x [<]> hi <speak>y</speak>", false, "hi y", false},
        // A document read: mark-up is no word, some content is left out by design.
        {"tags are no words", "<speak>Hola <break time='1s'/>amigo</speak>", false, "Hola\namigo\n",
         true},
        {"a word between tags lost", "<speak>Hola <s>amigo</s> mundo</speak>", false,
         "Hola\nmundo\n", false},
        {"a document after each kind of prolog",
         "\xEF\xBB\xBF <!-- c --><?pi x?><!DOCTYPE speak [<!ENTITY a 'b'>]>\n<speak>Hola</speak>",
         false, "Hola", true},
        {"a document after a prolog loses its word",
         "<!-- c --><!DOCTYPE speak><SPEAK>Hola</SPEAK>", true, "", false},
        {"sub's content left out", "<speak><sub alias='x'>gone</sub> kept</speak>", false,
         "x\n kept\n", true},
        {"a byte-order mark before an element's name, which the parser passes over",
         "<speak>a<\xEF\xBB\xBFsub alias='q'>b</sub>c</speak>", false, "a q c", true},
        {"information about the document left out",
         "<speak><metadata><desc>a</desc>b</metadata>c<audio text='d'>e</audio></speak>", false,
         "c d", true},
        {"references read as HTML reads them",
         "<speak>Caf&eacute;s &#65;B x&fjlig;y &amp;c d&#7;e f&#0;g&copyh</speak>", false,
         "Cafés AB xfjy &c de f g ©h", true},
        // A reference to nothing or to a letter joins the letters on both sides into one word.
        {"a reference to nothing joins its words", "<speak>d&#7;e</speak>", false, "de", true},
        {"a reference to a letter joins its words", "<speak>a&#98;c</speak>", false, "abc", true},
        {"a reference to a letter read as nothing", "<speak>a&#98;c</speak>", false, "ac", false},
        // A document refused: its text without tags; mark-up never closed excuses no word after.
        {"a refused document's words", "<speak>Hola <s>amigo</x></speak>", true, "Hola amigo",
         true},
        {"a refused document loses a word", "<speak>Hola <s>amigo</x></speak>", true, "Hola",
         false},
        {"a comment never closed", "<speak>Hola <!-- nota -> mundo bonito</speak>", true,
         "Hola mundo bonito", true},
        {"a comment never closed takes the rest", "<speak>Hola <!-- nota -> mundo</speak>", true,
         "Hola", false},
        {"a comment never closed before speak", "<!-- cabecera <speak>Hola mundo bonito</speak>",
         true, "cabecera Hola mundo bonito", true},
        {"a comment never closed before speak, read as tags",
         "<!-- cabecera <speak>Hola mundo bonito</speak>", true, "Hola mundo bonito", false},
        {"a tag never closed takes the rest", "<speak version=\"1.0\" Hola mundo</speak>", true, "",
         false},
        {"a declaration without its '?' takes the rest",
         "<?xml version=\"1.0\"><speak>Hola mundo</speak>", true, "", false},
        {"a subset never closed takes the rest", "<speak>uno <!DOCTYPE [ dos tres</speak>", true,
         "uno", false},
        {"a subset never closed", "<speak>uno <!DOCTYPE [ dos tres</speak>", true, "uno dos tres",
         true},
        {"a value left open takes the rest", "<speak>uno <foo a=\"x dos tres</speak>", true, "uno",
         false},
        {"a value left open", "<speak>uno <foo a=\"x dos tres</speak>", true, "uno dos tres", true},
        {"information about the document left out when refused",
         "<speak><audio src='x'><desc>a kitten</desc>purr</audio></speak>", true, "purr", true},
        {"information never ended is read", "<speak><desc>a kitten</speak>", true, "", false},
        {"information ended by a malformed end tag of its name",
         "<speak><desc>a kitten</desc\"x>purr</speak>", true, "purr", true},
        {"information not ended by an end tag of a longer name",
         "<speak><desc>a kitten</descx>purr</speak>", true, "purr", false},
        {"mark-up that a reach passes over may reach farther",
         "<speak>a<!D [b ?>c<!D] [d ?>e</speak>", true, "a c e", true},
        {"information opened inside what a reach passes over",
         "<speak>a<!D [ >b<desc>c]=\"d>e</desc>f</speak>", true, "a b f", true},
        {"CDATA that a reach passes over may be read as written",
         "<speak><![a>b<c<![CDATA[]=\">&fjlig;d]]></speak>", true, "b ]=\">&fjlig;d", true},
        {"sub's content read when refused", "<speak><sub alias='x'>kept</sub></x>", true, "kept",
         true},
        {"references read when refused", "<speak>cat&#39s &amp Roll</speak></x>", true,
         "cat's & Roll", true},
    };
    // EXPECT_EQ does not stop the test, so one run reports every row that fails, each by its
    // label.
    for (const PropertyCase& c : cases) {
        // Declared inside the loop, so the message of one row cannot show a word left over from
        // the row before.
        std::string missing;
        // The verdict is compared with the row's, so a reading that is wrongly accepted fails just
        // as one wrongly rejected does. How a word stands in the request matters: the x of "5x"
        // touches a digit and may be found in "cincox", while the x of "a x b" has a blank on each
        // side and is not accepted inside "yxz". The message is put together after the comparison,
        // when missing has already been filled.
        EXPECT_EQ(kelpie_fuzz::SpelledInOrder(kelpie_fuzz::WordsToKeep(c.request, c.refused).words,
                                              c.output, &missing),
                  c.holds)
            << c.label << " (missing \"" << missing << "\")";
    }
}

// A reference that stands for nothing known cannot be read as a word, so it is listed instead. The
// lists are compared whole: order and repeats count.
TEST(MarkupWordsTest, ReferencesLeftOutMustBeNamed) {
    // Keeps only the list of references; the words of the same result are the business of the test
    // above.
    const auto named = [](const std::string& request, bool refused) {
        // The lambda's deduced return type is a value, so the caller gets a list of its own and
        // not a reference into a result that ends here.
        return kelpie_fuzz::WordsToKeep(request, refused).named;
    };
    EXPECT_EQ(named("<speak>AT&co; &amp Johnson &co;x &eacute; &#7; &copyright;</speak>", false),
              (std::vector<std::string>{"&co;", "&co;"}));
    // A refused document has its unknown references listed too, here one in the text before the
    // stray tag.
    EXPECT_EQ(named("<speak>a &foo; b</speak><x>", true), std::vector<std::string>{"&foo;"});
    // A reference inside an attribute's value is not listed, even though the name is the unknown
    // one of the line above.
    EXPECT_EQ(named("<speak><p a='&foo;'>x</p></speak>", false), std::vector<std::string>{});
    // Outside a document "&co;" is not listed: the same characters that count twice in the first
    // expectation give an empty list here.
    EXPECT_EQ(named("plain &co; text", false), std::vector<std::string>{});
}

}  // namespace
