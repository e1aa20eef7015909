// The word property of the mark-up fuzz targets (fuzz/markup_words.h) catches the faults it is
// there for: each row is a request, what reading it wrote, and whether the property holds.
#include "fuzz/markup_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PropertyCase {
    const char* label;
    std::string request;
    bool refused;
    std::string output;
    bool holds;
};

TEST(MarkupWordsTest, HoldsOnlyWhenEveryWordComesOutWholeAndInOrder) {
    const PropertyCase cases[] = {
        {"plain text read whole", "the he said", false, "the he said", true},
        {"a word lost inside another", "the he said", false, "the said", false},
        {"a word lost inside another, glued", "t he", false, "the", false},
        {"words out of their order", "uno dos", false, "dos uno", false},
        {"a long word cut by the passes", "abcdefghi", false, "abc def, ghi.", true},
        {"a word the normaliser joined to a symbol", "R&D, 5x", false, "RyD, cincox", true},
        {"a word with blanks on both sides joined", "a x b", false, "a yxz b", false},
        // A document read: mark-up is no word, some content is left out by design.
        {"tags are no words", "<speak>Hola <break time='1s'/>amigo</speak>", false, "Hola\namigo\n",
         true},
        {"a word between tags lost", "<speak>Hola <s>amigo</s> mundo</speak>", false,
         "Hola\nmundo\n", false},
        {"sub's content left out", "<speak><sub alias='x'>gone</sub> kept</speak>", false,
         "x\n kept\n", true},
        {"references read", "<speak>Caf&eacute;s &#65;B x&fjlig;y</speak>", false, "Cafés AB xfjy",
         true},
        // A document refused: its text without tags; mark-up never closed excuses no word after.
        {"a refused document's words", "<speak>Hola <s>amigo</x></speak>", true, "Hola amigo",
         true},
        {"a refused document loses a word", "<speak>Hola <s>amigo</x></speak>", true, "Hola",
         false},
        {"a comment never closed", "<speak>Hola <!-- nota -> mundo bonito</speak>", true,
         "Hola mundo bonito", true},
        {"a comment never closed takes the rest", "<speak>Hola <!-- nota -> mundo</speak>", true,
         "Hola", false},
        {"a tag never closed takes the rest", "<speak version=\"1.0\" Hola mundo</speak>", true, "",
         false},
        {"a declaration without its '?' takes the rest",
         "<?xml version=\"1.0\"><speak>Hola mundo</speak>", true, "", false},
        {"sub's content read when refused", "<speak><sub alias='x'>kept</sub></x>", true, "kept",
         true},
    };
    for (const PropertyCase& c : cases) {
        std::string missing;
        EXPECT_EQ(kelpie_fuzz::SpelledInOrder(kelpie_fuzz::WordsToKeep(c.request, c.refused).words,
                                              c.output, &missing),
                  c.holds)
            << c.label << " (missing \"" << missing << "\")";
    }
}

TEST(MarkupWordsTest, ReferencesLeftOutMustBeNamed) {
    const auto named = [](const std::string& request, bool refused) {
        return kelpie_fuzz::WordsToKeep(request, refused).named;
    };
    EXPECT_EQ(named("<speak>AT&co; &amp Johnson &co;x &eacute; &#7;</speak>", false),
              (std::vector<std::string>{"&co;", "&amp", "&co;"}));
    EXPECT_EQ(named("<speak><p a='&foo;'>x</p></speak>", false), std::vector<std::string>{});
    EXPECT_EQ(named("plain &co; text", false), std::vector<std::string>{});
}

}  // namespace
