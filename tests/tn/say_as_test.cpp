/*
 * Checks how a normaliser picks rules for a text segment from its say-as class and action. Each
 * test loads a small rule set whose sections leave visible marks, runs segments through DoTn or
 * DoTnExcept, and reads from the resulting text which rules ran and in what order. The segments
 * are passed by pointer and changed in place, so the tests inspect the same objects afterwards:
 * the text, the untouched source text and the list of change records.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/constants.h"
#include "tn_util.h"

namespace {

// Every section marks the numbers it reads with its own letter; the general rules put the
// numbers that are left in angle brackets and clean up a full stop.
std::unique_ptr<TN> MarkingTn(const std::string& language) {
    std::vector<std::string> ini = {"[general]", "general1 = ([0-9]+)|||<+$1+>",
                                    "general2 = (\u3002)|||ClearupEnPunct($1)"};
    const std::pair<const char*, const char*> sections[] = {
        {"telephone", "T"}, {"address", "A"},   {"cardinal", "C"}, {"digits", "D"},
        {"nick", "N"},      {"chartable", "H"}, {"date", "Y"},     {"time", "M"},
        {"currency", "U"},  {"measure", "E"},   {"extract", "X"},  {"remove", "R"},
    };
    for (const auto& [section, mark] : sections) {
        ini.push_back(std::string("[") + section + "]");
        // The pattern needs a full stop after the digits and drops it, so a section's run differs
        // from the general one. With telephone, "7. 8" first becomes "T7 8", the 8 having no stop,
        // and the general rules then make "T<7> <8>". Without a section the result is "<7>. <8>".
        ini.push_back(std::string("rule1 = ([0-9]+)\\.|||") + mark + "+$1");
    }
    return LoadTn(ini, {}, language);
}

// Text and SourceText start equal, so a later difference between them comes from normalising.
TextSegment Segment(const std::string& text, const std::string& say_as,
                    int32_t action = CommonConstants::kActionSpeak) {
    TextSegment segment;
    segment.State.Action = action;
    segment.State.SayAs.InterpretAs = say_as;
    segment.Text = text;
    segment.SourceText = text;
    return segment;
}

struct DispatchCase {
    const char* language;
    const char* say_as;
    const char* text;  // after normalising "7. 8"
};

// The class name is matched by its exact case: "Telephone" falls through to the general rules,
// while "telephone" reaches its section. The id, punctuation and characters classes share the
// chartable section, hence the H.
TEST(DoTnTest, SayAsClassesByLanguage) {
    const DispatchCase cases[] = {
        // A class with a handler reads its section, then the general rules, in every language:
        // the dispatch knows classes, not languages.
        {"Chinese", "telephone", "T<7> <8>"},
        {"Thai", "telephone", "T<7> <8>"},
        {"EnusCnMix", "cardinal", "C<7> <8>"},
        {"German", "digits", "D<7> <8>"},
        {"Korean", "id", "H<7> <8>"},
        {"Korean", "punctuation", "H<7> <8>"},
        {"Arabic", "characters", "H<7> <8>"},
        {"Portuguese", "measure", "E<7> <8>"},
        {"British", "date", "Y<7> <8>"},
        {"PinYinVGML", "time", "M<7> <8>"},
        {"EnglishCharPhone", "currency", "U<7> <8>"},
        {"Thai", "date", "Y<7> <8>"},
        {"Spanish", "currency", "U<7> <8>"},
        {"Cantonese", "address", "A<7> <8>"},
        {"ChEnMix", "nick", "N<7> <8>"},
        {"English", "nick", "N<7> <8>"},
        {"EnglishVG", "address", "A<7> <8>"},
        {"Japanese", "telephone", "T<7> <8>"},
        {"Sichuan", "cardinal", "C<7> <8>"},
        {"HKCantoneseNeural", "digits", "D<7> <8>"},
        {"", "measure", "E<7> <8>"},
        // Any other class, or none, goes through the general rules for every language.
        {"Japanese", "ordinal", "<7>. <8>"},
        {"Chinese", "", "<7>. <8>"},
        {"WuuShangHai", "Telephone", "<7>. <8>"},
    };
    for (const DispatchCase& c : cases) {
        const auto tn = MarkingTn(c.language);
        TextSegment segment = Segment("7. 8", c.say_as);
        segment.TnChanges.resize(3);  // records of an earlier run are dropped
        // Starts at a value other than success, so the 0 expected below must have been written by
        // the call.
        int32_t status = -1;
        tn->DoTn({&segment}, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(segment.Text, c.text) << c.language << " " << c.say_as;
        EXPECT_EQ(segment.SourceText, "7. 8");
        EXPECT_FALSE(segment.TnChanges.empty()) << c.language << " " << c.say_as;
    }
}

// The digits of a class whose section a language's rules lack are read as its plain text reads
// them, never kept as written.
TEST(DoTnTest, AClassWithoutItsSectionReadsAsPlainText) {
    // Only the general section is given, so a class with a handler finds no rules of its own and
    // the general run alone must wrap the digits.
    const auto tn = LoadTn({"[general]", "general1 = ([0-9]+)|||<+$1+>"}, {}, "HKCantoneseNeural");
    for (const char* say_as : {"cardinal", "telephone", "date", "digits", "characters", ""}) {
        TextSegment segment = Segment("42", say_as);
        tn->DoTn({&segment}, nullptr);
        EXPECT_EQ(segment.Text, "<42>") << say_as;
    }
}

TEST(DoTnTest, HandlerRecordsBothRunsEachOnItsOwnText) {
    const auto tn = MarkingTn("Chinese");
    TextSegment segment = Segment("call 12. now 3", "telephone");
    tn->DoTn({&segment}, nullptr);
    EXPECT_EQ(segment.Text, "call T<12> now <3>");
    // Offsets are half-open and each run counts in the text it was given. The telephone run drops
    // the stop but adds the T, so "12." and "T12" both fill 5-8. In "call T12 now 3" the digits
    // stand at 6-8, and wrapping them adds two bytes, which moves the 3 from 13 to 15 in the new
    // text.
    EXPECT_EQ(DumpChanges(segment.TnChanges),
              (std::vector<std::string>{
                  "5-8 \"12.\" -> 5-8 \"T12\"",   // in the segment's text
                  "6-8 \"12\" -> 6-10 \"<12>\"",  // in the text the telephone rules made
                  "13-14 \"3\" -> 15-18 \"<3>\"",
              }));
}

TEST(DoTnTest, OnlySpokenSegmentsWithTextAreTouched) {
    const auto tn = MarkingTn("English");
    TextSegment speak = Segment("1", "");
    TextSegment pronounce = Segment("2", "", CommonConstants::kActionPronounce);
    TextSegment silence = Segment("3", "", CommonConstants::kActionSilence);
    TextSegment audio = Segment("4", "", CommonConstants::kActionPlayAudio);
    TextSegment empty = Segment("", "");
    empty.TnChanges.resize(1);
    int32_t status = -1;
    // The null entry must be passed over without stopping the segments after it or changing the
    // status.
    tn->DoTn({&speak, nullptr, &pronounce, &silence, &audio, &empty}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(speak.Text, "<1>");
    EXPECT_EQ(pronounce.Text, "<2>");
    EXPECT_EQ(silence.Text, "3");
    EXPECT_EQ(audio.Text, "4");
    EXPECT_TRUE(silence.TnChanges.empty());
    EXPECT_EQ(empty.TnChanges.size(), 1u) << "a segment without text keeps its records";

    // Running again normalises the normalised text and keeps only the new records.
    tn->DoTn({&speak}, &status);
    // The general rule matches digits only, so the brackets of the first run stay and the 1 inside
    // them is wrapped again, at 1-2.
    EXPECT_EQ(speak.Text, "<<1>>");
    EXPECT_EQ(DumpChanges(speak.TnChanges), std::vector<std::string>{"1-2 \"1\" -> 1-4 \"<1>\""});
}

TEST(DoTnExceptTest, SkipsActionsOfTheGeneralRulesOnlyWithoutHandler) {
    const auto tn = MarkingTn("Chinese");
    // Of these names the rules here use only ClearupEnPunct.
    const std::set<std::string> skipped = {"ClearupEnPunct", "ClearupStartEnPunct",
                                           "ClearupEndEnPunct"};
    TextSegment plain = Segment("1\u3002", "");
    // The cardinal rule wants an ASCII full stop and so leaves this text alone. The general run
    // that follows a handler is not given the skipped set, so the punctuation is still cleaned up.
    TextSegment cardinal = Segment("1\u3002", "cardinal");
    TextSegment nick = Segment("1\u3002", "nick");
    int32_t status = -1;
    tn->DoTnExcept({&plain, &cardinal, &nick}, &status, skipped);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(plain.Text, "<1>\u3002");
    // A rule whose action is skipped still matches and leaves a record, with its text unchanged.
    // Offsets count bytes: the mark takes three in UTF-8, so 1-4 becomes 3-6 behind the three
    // bytes of "<1>".
    EXPECT_EQ(
        DumpChanges(plain.TnChanges),
        (std::vector<std::string>{"0-1 \"1\" -> 0-3 \"<1>\"", "1-4 \"\u3002\" -> 3-6 \"\u3002\""}));
    EXPECT_EQ(cardinal.Text, "<1>. ");
    EXPECT_EQ(nick.Text, "<1>. ");

    // The skipped set holds for one call only: the same normaliser applies the action again here.
    TextSegment again = Segment("1\u3002", "");
    tn->DoTn({&again}, &status);
    EXPECT_EQ(again.Text, "<1>. ");
}

TEST(DoTnTest, ExtractAndRemoveSectionsAreNeverApplied) {
    const auto tn = MarkingTn("Chinese");
    for (const char* say_as : {"extract", "remove"}) {
        TextSegment segment = Segment("7. 8", say_as);
        tn->DoTn({&segment}, nullptr);
        EXPECT_EQ(segment.Text, "<7>. <8>") << say_as;
    }
    // Both sections did load their rule, so the missing X and R above come from the dispatch and
    // not from an empty section.
    EXPECT_EQ(tn->Rules(TnSection::kExtract).size(), 1u);
    EXPECT_EQ(tn->Rules(TnSection::kRemove).size(), 1u);
}

}  // namespace
