/*
 * Pins the content of the shared string tables and the two ways of searching them. The expected
 * lists are written out in full, because an entry's position is what Find returns, and so an
 * insertion in the middle of a table moves the result for each later entry. The search tests then
 * try hits and near misses, and the last test makes sure that an entry leads back to its own
 * position. A new table has to be added by hand both to the list of contents and to the list
 * checked for repeats.
 */
#include "common/constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CommonConstants::StringTable;

// Copies a table into a vector, so that one comparison covers the order, the number and the
// spelling of its entries.
std::vector<std::string> Entries(const StringTable& table) { return {table.begin(), table.end()}; }

struct TableCase {
    const char* name;
    // A reference, not a copy: the case reads the shared table itself, which has to outlive it.
    const StringTable& table;
    std::vector<std::string> expected;
};

TEST(CommonConstantsTest, TablesHoldTheirEntriesInTheFixedOrder) {
    const TableCase cases[] = {
        {"SampleRates",
         CommonConstants::SampleRates,
         {"8000", "16000", "22000", "24000", "32000", "48000"}},
        {"AudioFormats", CommonConstants::AudioFormats, {"pcm", "wav", "mp3", "alaw"}},
        {"SsmlTagNames",
         CommonConstants::SsmlTagNames,
         {"audio", "soundEvent", "break", "p", "s", "w", "phoneme", "sub", "say-as", "vhml",
          "voice", "prosody", "emotion", "fp"}},
        {"VoiceEffects",
         CommonConstants::VoiceEffects,
         {"robot", "lolita", "lowpass", "lpfilter", "hpfilter", "echo", "eq"}},
        {"SayAsClasses",
         CommonConstants::SayAsClasses,
         {"address", "name", "nick", "cardinal", "digits", "telephone", "date", "time", "ordinal",
          "characters", "id", "currency", "measure", "duration", "score", "email", "url",
          "fraction", "punctuation"}},
        {"ActionNames",
         CommonConstants::ActionNames,
         {"Speak", "Silence", "Pronounce", "PlayAudio", "StartSentence", "StartParagraph",
          "ParseUnknownTag"}},
        {"EmotionNames",
         CommonConstants::EmotionNames,
         {"neutral",      "angry",     "disgust",      "fear",
          "happy",        "sad",       "surprise",     "calm",
          "gentle",       "relax",     "lyrical",      "serious",
          "disgruntled",  "satisfied", "disappointed", "excited",
          "anxiety",      "jealousy",  "hate",         "pity",
          "pleasure",     "arousal",   "dominance",    "customer-service",
          "embarrassed",  "newscast",  "story",        "frustrated",
          "affectionate", "living"}},
        {"LanguageTokens",
         CommonConstants::LanguageTokens,
         {"<|zh|>", "<|en|>", "<|fr|>", "<|de|>", "<|it|>", "<|ja|>", "<|ko|>", "<|pt|>", "<|ru|>",
          "<|es|>"}},
    };
    for (const auto& c : cases) {
        // The name is printed because a failed comparison shows only the entries, not which table
        // they came from.
        EXPECT_EQ(Entries(c.table), c.expected) << c.name;
    }
}

TEST(CommonConstantsTest, FindIsExactAndCaseSensitive) {
    struct Case {
        const StringTable& table;
        const char* value;
        // Counted from 0, or kNotFound where the value must not match.
        int position;
    };
    // The misses are close to real entries: another case, a trailing blank, a neighbouring rate
    // such as 22050 beside 22000. None may be trimmed, folded or rounded into a match. The last
    // row ties the constant kActionParseUnknownTag to the place of its name, 6 in the list above.
    const Case cases[] = {
        {CommonConstants::SsmlTagNames, "soundEvent", 1},
        {CommonConstants::SsmlTagNames, "soundevent", StringTable::kNotFound},
        {CommonConstants::EmotionNames, "happy", 4},
        {CommonConstants::EmotionNames, "Happy", StringTable::kNotFound},
        {CommonConstants::EmotionNames, "customer-service", 23},
        {CommonConstants::EmotionNames, "living", 29},
        {CommonConstants::SampleRates, "22000", 2},
        {CommonConstants::SampleRates, "22050", StringTable::kNotFound},
        {CommonConstants::SampleRates, "44100", StringTable::kNotFound},
        {CommonConstants::AudioFormats, "mp3", 2},
        {CommonConstants::AudioFormats, "MP3", StringTable::kNotFound},
        {CommonConstants::SayAsClasses, "date", 6},
        {CommonConstants::SayAsClasses, "date ", StringTable::kNotFound},
        {CommonConstants::SayAsClasses, "", StringTable::kNotFound},
        {CommonConstants::ActionNames, "ParseUnknownTag", CommonConstants::kActionParseUnknownTag},
    };
    for (const auto& c : cases) {
        // The quotes make a trailing blank or an empty value visible in the message.
        EXPECT_EQ(c.table.Find(c.value), c.position) << "'" << c.value << "'";
    }
}

TEST(CommonConstantsTest, FindIgnoringAsciiCaseTakesOnlyAsciiLettersOfEitherCaseAsOne) {
    struct Case {
        const char* value;
        int position;
    };
    // "cardina" and "cardinals" lie one letter to either side of "cardinal", so a comparison that
    // stops at the end of the shorter string would fail.
    const Case cases[] = {
        {"cardinal", 3},
        {"CARDINAL", 3},
        {"Digits", 4},
        {"cHaRaCtErS", 9},
        {"PUNCTUATION", 18},
        {"cardinal ", StringTable::kNotFound},
        {"cardina", StringTable::kNotFound},
        {"cardinals", StringTable::kNotFound},
        {"", StringTable::kNotFound},
        // Only ASCII letters fold: not the dotless i (U+0131), which upper-cases to I.
        {"d\xC4\xB1gits", StringTable::kNotFound},
        {"spell-out", StringTable::kNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommonConstants::SayAsClasses.FindIgnoringAsciiCase(c.value), c.position)
            << "'" << c.value << "'";
    }
    // A sign is no letter, even one the case bit alone parts from another ("\r" and "-").
    EXPECT_EQ(CommonConstants::SsmlTagNames.FindIgnoringAsciiCase("SAY-AS"), 8);
    // "\r" is 0x0D and "-" is 0x2D, apart by 0x20 just as "A" (0x41) and "a" (0x61) are. A
    // comparison that ignored that bit for every byte would take this for "say-as" and return 8.
    EXPECT_EQ(CommonConstants::SsmlTagNames.FindIgnoringAsciiCase("say\ras"),
              StringTable::kNotFound);
}

// Looks up each entry and wants its own index back. If a table held an entry twice, Find could
// return only one of the two positions, and the check at the other would fail.
TEST(CommonConstantsTest, NoTableRepeatsAnEntry) {
    const StringTable* tables[] = {
        &CommonConstants::SampleRates,  &CommonConstants::AudioFormats,
        &CommonConstants::SsmlTagNames, &CommonConstants::VoiceEffects,
        &CommonConstants::SayAsClasses, &CommonConstants::ActionNames,
        &CommonConstants::EmotionNames, &CommonConstants::LanguageTokens};
    for (const auto* table : tables) {
        for (std::size_t i = 0; i < table->size(); ++i) {
            // The cast matches the int that Find returns, which also has to carry kNotFound.
            EXPECT_EQ(table->Find((*table)[i]), static_cast<int>(i)) << (*table)[i];
        }
    }
}

}  // namespace
