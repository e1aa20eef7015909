/*
 * Checks how a TN loads rules from a block of bytes, how a second TN is built from a loaded one,
 * and how single rule texts are compiled. Blocks come from FixtureBlock or are put together from
 * an ini part, counts and stored strings. LoadBytes passes them through a real file and returns
 * status, printed text and file position together. Dump turns a rule into one line of text, so
 * whole rule sets compare as strings, while Finds runs the compiled pattern itself. BuildFromRules
 * needs a source that was loaded first, and DoTn is run only after a build that answered 0.
 */
#include "tn/tn.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_util.h"
#include "common/constants.h"
#include "tests/support/captured_output.h"

namespace {

// One line per rule: number, /expanded pattern/ or "-" without one, "rejected" when it has no
// compiled pattern, then its terms ('literal', $group or $group{text}).
std::string Dump(const TnRule& rule) {
    std::string out = std::to_string(rule.number);
    out += rule.source ? " /" + *rule.source + "/" : " -";
    // A missing pattern is the sole test here, so rules loaded with kSourcesOnly would print as
    // rejected too, even when their text is good. Dump those only after BuildFromRules has
    // compiled them into another TN.
    if (rule.pattern == nullptr) out += " rejected";
    for (const auto& [number, term] : rule.terms) {
        // Only -1 marks a literal. Other negative numbers are still printed as groups, as in
        // `$-2{Foo}` of cardinal rule 7.
        if (term.group == -1) {
            out += " '" + term.text + "'";
        } else {
            out += " $" + std::to_string(term.group) +
                   (term.text.empty() ? "" : "{" + term.text + "}");
        }
    }
    return out;
}

// A section gets a key only when it holds a rule, because the key is made inside the inner loop.
// Expected maps therefore leave empty sections out, and a rule that turns up in an unexpected
// section makes the comparison fail.
std::map<std::string, std::vector<std::string>> DumpSections(const TN& tn) {
    std::map<std::string, std::vector<std::string>> out;
    for (TnSection section : kTnCompileOrder) {
        for (const TnRule& rule : tn.Rules(section)) {
            out[std::string(TnSectionName(section))].push_back(Dump(rule));
        }
    }
    return out;
}

struct LoadResult {
    int32_t status;
    std::string out;  // standard output
    long position;    // file position after loading
};

// Standard error is captured but dropped, so tests can compare standard output alone. The position
// is read while the file is still open, since `file` closes on return.
LoadResult LoadBytes(TN& tn, const std::string& bytes, TN::Load load = TN::Load::kCompiled) {
    FilePtr file = FileWith(bytes);
    kelpie_test::CapturedOutput out(STDOUT_FILENO);
    kelpie_test::CapturedOutput err(STDERR_FILENO);
    const int32_t status = tn.LoadFromFile(file.get(), load);
    err.Take();
    return {status, out.Take(), std::ftell(file.get())};
}

// Whether `rule`'s pattern finds a match in `text`.
bool Finds(const TnRule& rule, const std::string& text) {
    // A rejected rule counts as finding nothing, so tests can probe whole sections without
    // skipping such rules.
    if (rule.pattern == nullptr) return false;
    // PCRE uses two thirds of this array for offsets, so 30 ints hold the whole match and nine
    // groups. With more groups pcre_exec still matches but returns 0, which is why the test below
    // is `>= 0` and not `> 0`; no match is negative.
    int offsets[30];
    return pcre_exec(rule.pattern.get(), nullptr, text.data(), static_cast<int>(text.size()), 0, 0,
                     offsets, 30) >= 0;
}

// Rules are listed in the order Rules() gives them, not by number: cardinal runs 1, 12, 3.
// Rejected rules keep their place, so in telephone the index 5 is rule 5 only because four
// rejected ones stand before it. Group numbers are not checked against the pattern: `/v(.)/` has
// one group, yet `$7` is kept.
const std::map<std::string, std::vector<std::string>> kGoodSections = {
    {"general",
     {
         "1 /([0-9]+)(kg|mg|g)/ $1 $2{map:unit}",
         "2 /(March|Jan|Feb|May) ([0-9]+)/ $1{EnSentenceFirstWord} ' ' $2{Num2Cardinal}",
         "12 /(-)([0-9]+)/ 'minus ' $2",
     }},
    {"cardinal",
     {
         "1 /([0-9]+)kg/ $1 ' kilograms'",
         "12 /(-)([0-9]+)/ 'minus ' $2",
         "3 /x/ 'a' '' 'b'",
         "4 /y/ 'a'",
         "5 /z/",
         "6 /w/ $1{Num2Str }",
         "7 /v(.)/ $-2{Foo} $1{map:unit} $7",
     }},
    {"telephone",
     {
         "0 - rejected",
         "0 - rejected",
         "2 /tel([0-9]+)/ $1",
         "3 - rejected",
         "4 - rejected",
         "5 /phone ([0-9]+)/ $1{Num2Str}",
     }},
    {"date", {"2 /([0-9]{4})年/ $1{Num2Year} '年'"}},
};

// Compared as one string, so the order of the messages counts as well as their wording. Loading
// still answers 0 after printing them.
const char kGoodMessages[] =
    "not find ||| in no separator here\n"
    "rule format error a|||b\n"
    "not find set:none\n"
    "not find closing && in (&&map:unit|||$1\n"
    "&& references do not come to an end in &&map:loop&&|||$1\n";

TEST(TnLoadTest, SectionsMapsAndSetsAsWritten) {
    const std::string block = FixtureBlock("good");
    TN tn;
    // The extra bytes make the position check mean something: without them, a loader that read on
    // to the end of the file would stop at the same place.
    const LoadResult loaded = LoadBytes(tn, block + "TAIL");
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(loaded.out, kGoodMessages);
    EXPECT_EQ(loaded.position, static_cast<long>(block.size())) << "stops at the end of the block";

    EXPECT_EQ(DumpSections(tn), kGoodSections);
    EXPECT_EQ(tn.DebugLevel(), 0x1F);

    ASSERT_EQ(tn.Maps().size(), 3u);
    const TnMap& unit = tn.Maps()[0];
    EXPECT_EQ(unit.name, "map:unit");
    EXPECT_EQ(unit.entries,
              (std::map<std::string, std::string>{{"g", "克"}, {"kg", "千克"}, {"mg", "毫克"}}));
    // The brackets belong to the alternation and form a capture group. That is how general rule 1,
    // `([0-9]+)(kg|mg|g)`, can name the unit as `$2`.
    EXPECT_EQ(unit.alternation, "(kg|mg|g)");
    EXPECT_EQ(unit.longest_key, 2);
    EXPECT_EQ(tn.Maps()[1].name, "map:loop");
    // This map's only key refers to the map itself, so expanding it brings back the same
    // reference. It loads as a map; a rule that uses it is what gets refused.
    EXPECT_EQ(tn.Maps()[1].alternation, "(&&map:loop&&)");
    EXPECT_EQ(tn.Maps()[2].name, "map:none_given");
    // A map without entries still has a valid alternation, a group that matches empty text, so
    // patterns that refer to it can be compiled.
    EXPECT_EQ(tn.Maps()[2].alternation, "()");
    // Addresses are compared: the lookup hands out the stored element, not a copy. Names are
    // case-sensitive, so `map:Unit` finds nothing.
    EXPECT_EQ(tn.FindMap("map:unit"), &unit);
    EXPECT_EQ(tn.FindMap("map:Unit"), nullptr);

    ASSERT_EQ(tn.Sets().size(), 2u);
    const TnSet& month = tn.Sets()[0];
    EXPECT_EQ(month.name, "set:month");
    EXPECT_EQ(month.items, (std::vector<std::string>{"Jan", "March", "Feb", "May"}));
    // Longer items come first and equal lengths keep the order of `items`: March (5) moves ahead
    // of Jan, while Jan, Feb and May stay as they were. PCRE takes the first alternative that
    // fits, so a short item placed before a longer one that begins with it would win.
    EXPECT_EQ(month.alternation, "(March|Jan|Feb|May)");
    EXPECT_EQ(month.longest_item, 5);
    EXPECT_EQ(tn.Sets()[1].alternation, "()");
    EXPECT_EQ(tn.FindSet("set:month"), &month);

    const TnNumberWords& words = tn.NumberWords();
    EXPECT_EQ(words.digits.size(), 13u);
    EXPECT_EQ(words.digits[12], "两");
    // The empty first entry shifts the words by one, so 十, 百 and 千 sit at 1, 2 and 3, their powers
    // of ten. `digits` has no such entry.
    EXPECT_EQ(words.small_units, (std::vector<std::string>{"", "十", "百", "千"}));
    EXPECT_EQ(words.large_units, (std::vector<std::string>{"", "万", "亿"}));
    EXPECT_EQ(words.punctuation, (std::vector<std::string>{"", "感叹号", "引号", "井号"}));
    ASSERT_NE(tn.RuleDictionary(), nullptr);
    EXPECT_STREQ(dictionary_get(tn.RuleDictionary(), "zhnum:blowk", nullptr), "十|百|千");
}

TEST(TnLoadTest, RulesMatchWhatTheirSourceSays) {
    TN tn;
    LoadBytes(tn, FixtureBlock("good"));
    const std::vector<TnRule>& general = tn.Rules(TnSection::kGeneral);
    ASSERT_EQ(general.size(), 3u);
    EXPECT_TRUE(Finds(general[0], "5mg"));
    EXPECT_FALSE(Finds(general[0], "5 t"));
    EXPECT_TRUE(Finds(general[1], "March 3"));
    // Without UTF-8 mode a bracket of a Chinese character matches any of its bytes.
    TnRule bytewise;
    // 年 is the bytes E5 B9 B4 in UTF-8; the first and the last of them are probed here.
    ASSERT_EQ(tn.CompileRule("[年]|||$0", 1, bytewise), 0);
    EXPECT_TRUE(Finds(bytewise, "\xE5"));
    EXPECT_TRUE(Finds(bytewise, "\xB4"));
}

TEST(TnLoadTest, BadPatternIsRejectedAndTheRestWorks) {
    TN tn;
    const std::string block = FixtureBlock("bad_pattern");
    const LoadResult loaded = LoadBytes(tn, block + "TAIL");
    // A pattern PCRE refuses does not fail the load. The rule keeps its source, message and
    // offset, and the rule after it is still compiled, unlike in BuildFromRules, which stops
    // there.
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(loaded.out, "missing ) at 7\n");
    EXPECT_EQ(loaded.position, static_cast<long>(block.size()));
    const std::vector<TnRule>& cardinal = tn.Rules(TnSection::kCardinal);
    EXPECT_EQ(DumpSections(tn),
              (std::map<std::string, std::vector<std::string>>{
                  {"cardinal", {"1 /([0-9]+)/ $1", "2 /([0-9]+/ rejected", "3 /([a-z]+)/ $1"}}}));
    EXPECT_STREQ(cardinal[1].error_text, "missing )");
    // The pattern `([0-9]+` is seven characters long, so offset 7 is its end, where the closing
    // bracket was still awaited.
    EXPECT_EQ(cardinal[1].error_offset, 7);
    EXPECT_TRUE(Finds(cardinal[2], "abc"));
    EXPECT_TRUE(tn.Maps().empty());
    EXPECT_TRUE(tn.Sets().empty());
}

TEST(TnLoadTest, EveryTruncationIsReported) {
    const std::string block = FixtureBlock("good");
    // Guards the loop below, which would pass without checking anything if the fixture came back
    // empty.
    ASSERT_GT(block.size(), 100u);
    // The full length is left out because the whole block loads with 0. Each cut gets a fresh TN,
    // so the empty sections checked below cannot be left over from another round.
    for (std::size_t length = 0; length < block.size(); ++length) {
        TN tn;
        const LoadResult loaded = LoadBytes(tn, block.substr(0, length));
        ASSERT_EQ(loaded.status, 16) << "cut at " << length;
        for (TnSection section : kTnCompileOrder) EXPECT_TRUE(tn.Rules(section).empty());
    }
}

TEST(TnLoadTest, CorruptCountsAreReported) {
    const std::string block = FixtureBlock("bad_pattern");
    // Counts of a block with one map and one set: the ini part, the map's, the set's.
    const std::string ini = IniPart(
        {"[map]", "m =", "[set]", "s =", "[general]", "general1 = (&&map:m&&|&&set:s&&)|||x"});
    // After the ini part comes a count with its entries for the map, then the same for the set.
    // `Int32Bytes(0)` right after the ini part thus gives an empty map and makes the next four
    // bytes the set's count.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"line count beyond the data", Int32Bytes(1 << 30) + block.substr(4)},
        {"map count beyond the data",
         ini + Int32Bytes(1 << 30) + StoredString("a") + Int32Bytes(0)},
        {"set count beyond the data",
         ini + Int32Bytes(0) + Int32Bytes(INT32_MAX) + StoredString("b")},
        {"map count missing", ini},
        {"set count cut", ini + Int32Bytes(1) + StoredString("a") + "\x01\x00"},
        {"odd string count",
         ini + Int32Bytes(1) + "\x03" + "a" + std::string(1, '\0') + Int32Bytes(0)},
        {"six count bytes", ini + Int32Bytes(1) + "\x80\x80\x80\x80\x80\x01" + Int32Bytes(0)},
        {"lone surrogate", ini + Int32Bytes(1) + "\x02\x00\xDC" + Int32Bytes(0)},
    };
    for (const auto& c : cases) {
        TN tn;
        const LoadResult loaded = LoadBytes(tn, c.bytes);
        EXPECT_EQ(loaded.status, 16) << c.name;
        // Apart from the first case the ini part is intact and defines general1, yet a load that
        // fails later must not leave that rule behind.
        EXPECT_TRUE(tn.Rules(TnSection::kGeneral).empty()) << c.name;
    }

    // Negative counts mean none; the block then ends early and is whole.
    TN tn;
    const std::string none = ini + Int32Bytes(-5) + Int32Bytes(0);
    const LoadResult loaded = LoadBytes(tn, none);
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(loaded.position, static_cast<long>(none.size()));
    ASSERT_EQ(tn.Rules(TnSection::kGeneral).size(), 1u);
    // Both references expand to `()`, the alternation of an empty list, and the rule's own
    // brackets and bar stay around them.
    EXPECT_EQ(*tn.Rules(TnSection::kGeneral)[0].source, "(()|())");
}

// Every byte of a block overwritten in turn: the load answers 0 or 16 (2, out of memory, would
// mean a corrupt count led to a huge allocation), and a load that answers 0 gives rules that a
// normaliser is built from and runs over text that the block's rules match. ASan watches for the
// rest.
TEST(TnLoadTest, EveryByteCorruptedLoadsSafely) {
    const std::string block = FixtureBlock("good");
    const std::string text = "5kg and 7g on March 3, -12 degrees, tel123 vx";
    int loaded_whole = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        for (char value : {'\x00', '\xFF', '\x80'}) {
            std::string bytes = block;
            bytes[i] = value;
            // As a language record keeps its rules: checked, then compiled by the build.
            TN tn;
            // With kSourcesOnly a bad pattern still leaves its error_text on the rule, which the
            // check further down relies on, but no compiled pattern is kept.
            const LoadResult loaded = LoadBytes(tn, bytes, TN::Load::kSourcesOnly);
            ASSERT_TRUE(loaded.status == 0 || loaded.status == 16)
                << "byte " << i << " set to " << int(static_cast<unsigned char>(value))
                << ": status " << loaded.status;
            if (loaded.status != 0) continue;
            ++loaded_whole;
            tn.SetLanguageName("English");
            TN normaliser;
            int32_t status = -1;
            kelpie_test::CapturedOutput out(STDOUT_FILENO);
            normaliser.BuildFromRules(&tn, &status);
            TextSegment segment;
            segment.State.Action = CommonConstants::kActionSpeak;
            segment.Text = text;
            int32_t run_status = -1;
            // DoTn rewrites the segment in place, and only after a build that answered 0. Starting
            // both statuses at -1 exposes a call that never sets them.
            if (status == 0) normaliser.DoTn({&segment}, &run_status);
            out.Take();
            // Building fails exactly when a rule kept a pattern text that loading could not
            // compile either.
            bool uncompiled = false;
            for (TnSection section : kTnCompileOrder) {
                for (const TnRule& rule : tn.Rules(section)) {
                    // Both conditions are needed. A rule refused for its format has no source and
                    // does not stop a build, as the `0 - rejected` rules of the undamaged block
                    // show; a rule with a source that PCRE refused does.
                    uncompiled = uncompiled || (rule.source && rule.error_text != nullptr);
                }
            }
            EXPECT_EQ(status, uncompiled ? 16 : 0) << "byte " << i;
            if (uncompiled) continue;
            EXPECT_EQ(run_status, 0) << "byte " << i;
            // A run that would leave nothing keeps the text it was given.
            EXPECT_FALSE(segment.Text.empty()) << "byte " << i;
        }
    }
    // Changes inside the stored strings leave a whole block, so the runs above did happen.
    EXPECT_GT(loaded_whole, 0);
}

TEST(TnLoadTest, RejectedIniPartLeavesNoRulesAndIsReported) {
    TN tn;
    const LoadResult loaded = LoadBytes(tn, IniPart({"[cardinal]", "rule1 = a|||b", "broken"}));
    EXPECT_EQ(loaded.status, 16);
    // The line `broken` has no equals sign, and it costs the whole ini part: rule1, which stands
    // before it and is well formed, is gone too.
    EXPECT_EQ(tn.RuleDictionary(), nullptr);
    EXPECT_TRUE(tn.Rules(TnSection::kCardinal).empty());
    // Even after a failed load the list holds its empty first entry, so index 0 exists.
    EXPECT_EQ(tn.NumberWords().small_units, std::vector<std::string>{""});

    TN no_file;
    // A missing file answers 1, which keeps it apart from the 16 of a damaged block.
    EXPECT_EQ(no_file.LoadFromFile(nullptr), 1);
}

TEST(TnLoadTest, DebugLevelNotations) {
    // The key matches in any letter case, and the value follows C prefixes: 0x10 is 16, and the
    // leading zero makes 010 octal, so 8. Text that is no number gives 0, as does a missing key,
    // and neither fails the load.
    const std::pair<const char*, int32_t> cases[] = {
        {"DebugLevel = 12", 12}, {"debuglevel = 0x10", 16}, {"DEBUGLEVEL = 010", 8},
        {"DebugLevel = -2", -2}, {"DebugLevel = abc", 0},   {"Other = 5", 0},
    };
    for (const auto& [line, level] : cases) {
        TN tn;
        EXPECT_EQ(LoadBytes(tn, IniPart({"[tn]", line})).status, 0);
        EXPECT_EQ(tn.DebugLevel(), level) << line;
    }
}

TEST(TnNumberWordsTest, PiecesBetweenBars) {
    // A bar ends a piece, and what follows the last bar counts only if it is not empty. So `a||b|`
    // gives a, an empty piece and b, `||` gives two empty pieces, and empty text gives none.
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a||b|", {"a", "", "b"}}, {"", {}}, {"|", {""}}, {"a", {"a"}}, {"||", {"", ""}},
    };
    for (const auto& c : cases) {
        TN tn;
        tn.BuildNumberWordLists(c.text, c.text, c.text, c.text);
        std::vector<std::string> with_empty_first = {""};
        with_empty_first.insert(with_empty_first.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(tn.NumberWords().digits, c.pieces) << c.text;
        EXPECT_EQ(tn.NumberWords().small_units, with_empty_first) << c.text;
        EXPECT_EQ(tn.NumberWords().large_units, with_empty_first) << c.text;
        EXPECT_EQ(tn.NumberWords().punctuation, with_empty_first) << c.text;
        // Building again replaces the lists.
        tn.BuildNumberWordLists(c.text, c.text, c.text, c.text);
        EXPECT_EQ(tn.NumberWords().punctuation, with_empty_first) << c.text;
    }
}

TEST(TnBuildFromRulesTest, CopiesEverythingAndOwnsIt) {
    // Held by pointer so that the source can be destroyed halfway through, while the copy is still
    // in use.
    auto source = std::make_unique<TN>();
    LoadBytes(*source, FixtureBlock("good"));
    source->SetLanguageName("Chinese");

    TN copy;
    int32_t status = -1;
    testing::internal::CaptureStdout();
    copy.BuildFromRules(source.get(), &status);
    // The messages about rejected rules belong to loading. Those rules carry no source to compile,
    // so the build has nothing to report about them.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 0);

    EXPECT_EQ(DumpSections(copy), kGoodSections);
    EXPECT_EQ(copy.LanguageName(), "Chinese");
    EXPECT_EQ(copy.DebugLevel(), 0x1F);
    ASSERT_EQ(copy.Maps().size(), 3u);
    EXPECT_EQ(copy.Maps()[0].entries, source->Maps()[0].entries);
    EXPECT_EQ(copy.Maps()[0].alternation, "(kg|mg|g)");
    EXPECT_EQ(copy.Sets()[0].items, source->Sets()[0].items);
    EXPECT_EQ(copy.NumberWords().small_units, source->NumberWords().small_units);
    EXPECT_EQ(copy.NumberWords().digits, source->NumberWords().digits);
    ASSERT_NE(copy.RuleDictionary(), nullptr);
    EXPECT_NE(copy.RuleDictionary(), source->RuleDictionary());

    // Every element of the copy matches what the same element of the source matches, also
    // behind the rejected rules at the head of the telephone section.
    const std::vector<std::string> probes = {
        "5kg", "-3", "x", "y", "z", "w", "va", "tel12", "phone 7", "2024年", "March 3", "nothing"};
    // Filled while the source is alive. The second walk finds its entries by a running index, so
    // both loops must visit sections and rules in the same order.
    std::vector<std::vector<bool>> before;
    for (TnSection section : kTnCompileOrder) {
        for (const TnRule& rule : source->Rules(section)) {
            std::vector<bool> found;
            for (const std::string& probe : probes) found.push_back(Finds(rule, probe));
            before.push_back(found);
        }
    }
    source.reset();  // the copy shares nothing with its source
    std::size_t index = 0;
    for (TnSection section : kTnCompileOrder) {
        for (const TnRule& rule : copy.Rules(section)) {
            std::vector<bool> found;
            for (const std::string& probe : probes) found.push_back(Finds(rule, probe));
            EXPECT_EQ(found, before[index++]) << TnSectionName(section) << " " << Dump(rule);
        }
    }
    EXPECT_TRUE(Finds(copy.Rules(TnSection::kTelephone)[2], "tel12"));
    EXPECT_FALSE(Finds(copy.Rules(TnSection::kTelephone)[2], "phone 7"));
    EXPECT_TRUE(Finds(copy.Rules(TnSection::kTelephone)[5], "phone 7"));
}

// The section already has its full size when the build stops: rule 1 is compiled, rule 2 failed,
// and rule 3 was never reached. The empty terms of rule 3 show this, since its pattern alone would
// look just like that of rule 2.
TEST(TnBuildFromRulesTest, FailedPatternStopsTheBuild) {
    TN source;
    LoadBytes(source, FixtureBlock("bad_pattern"));
    TN copy;
    int32_t status = -1;
    testing::internal::CaptureStdout();
    copy.BuildFromRules(&source, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "missing ) at 7\n");
    EXPECT_EQ(status, 16);
    const std::vector<TnRule>& cardinal = copy.Rules(TnSection::kCardinal);
    ASSERT_EQ(cardinal.size(), 3u);
    EXPECT_TRUE(Finds(cardinal[0], "12"));
    EXPECT_EQ(cardinal[1].pattern, nullptr);
    EXPECT_EQ(cardinal[2].pattern, nullptr);
    EXPECT_TRUE(cardinal[2].terms.empty());
}

// A language record keeps its rules only checked: what is built from them, what loading said and
// where it left the file are those of rules compiled whole.
TEST(TnBuildFromRulesTest, RulesOnlyCheckedBuildWhatCompiledRulesBuild) {
    const std::string text = "5kg and 7g on March 3, -12 degrees, tel123 vx, 2024年";
    for (const char* name : {"good", "bad_pattern", "mandarin"}) {
        const std::string block = FixtureBlock(name);
        // One string per way of loading, 0 for kCompiled and 1 for kSourcesOnly, gathers
        // everything that can be observed, so a single comparison covers it all.
        std::string built[2];
        for (const TN::Load load : {TN::Load::kCompiled, TN::Load::kSourcesOnly}) {
            TN source;
            const LoadResult loaded = LoadBytes(source, block, load);
            const int k = load == TN::Load::kCompiled ? 0 : 1;
            if (load == TN::Load::kSourcesOnly) {
                for (TnSection section : kTnCompileOrder) {
                    for (const TnRule& rule : source.Rules(section)) {
                        EXPECT_EQ(rule.pattern, nullptr) << name;
                    }
                }
            }
            source.SetLanguageName("English");
            TN copy;
            int32_t status = -1;
            testing::internal::CaptureStdout();
            copy.BuildFromRules(&source, &status);
            TextSegment segment;
            segment.State.Action = CommonConstants::kActionSpeak;
            segment.Text = text;
            int32_t run_status = -1;
            // When the build fails, the segment keeps its input text, which then goes into the
            // comparison unchanged.
            if (status == 0) copy.DoTn({&segment}, &run_status);
            const std::string said = testing::internal::GetCapturedStdout();
            built[k] = std::to_string(loaded.status) + "|" + loaded.out + "|" +
                       std::to_string(loaded.position) + "|" + std::to_string(status) + "|" +
                       said + "|" + segment.Text;
            // The copy is dumped, not the source: a source that was only checked has no patterns,
            // and its lines would differ from those of a compiled one.
            for (const auto& [section, rules] : DumpSections(copy)) {
                for (const std::string& line : rules) built[k] += "\n" + section + " " + line;
            }
        }
        EXPECT_EQ(built[1], built[0]) << name;
    }
}

TEST(TnBuildFromRulesTest, StatusesOfNoSourceAndNoRules) {
    TN copy;
    int32_t status = -1;
    copy.BuildFromRules(nullptr, &status);
    EXPECT_EQ(status, 1);
    // With no source, the status pointer may be null as well.
    copy.BuildFromRules(nullptr, nullptr);

    TN empty;
    EXPECT_EQ(LoadBytes(empty, IniPart({"[tn]", "DebugLevel = 3"})).status, 0);
    copy.BuildFromRules(&empty, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(copy.DebugLevel(), 3);
    for (TnSection section : kTnCompileOrder) EXPECT_TRUE(copy.Rules(section).empty());

    TN never_loaded;
    // The same `copy` is built once more, so the build has to replace what the earlier one left;
    // from a source that was never loaded, no dictionary remains.
    copy.BuildFromRules(&never_loaded, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(copy.RuleDictionary(), nullptr);
}

TEST(TnCompileRuleTest, ExpansionThatWouldNotEndIsRejected) {
    TN tn;
    LoadBytes(tn, FixtureBlock("good"));
    const struct {
        const char* rule;
        const char* message;
    } cases[] = {
        {"a&&b|||x", "not find closing && in a&&b|||x\n"},
        {"&&map:unit&&&&|||x", "not find closing && in &&map:unit&&&&|||x\n"},
        {"(&&map:loop&&)|||x", "&& references do not come to an end in (&&map:loop&&)|||x\n"},
    };
    // In `&&map:unit&&&&` the first pair after the name closes the reference and the second opens
    // a new one that never closes. A refused rule keeps its number but no source.
    for (const auto& c : cases) {
        TnRule rule;
        testing::internal::CaptureStdout();
        EXPECT_EQ(tn.CompileRule(c.rule, 1, rule), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(Dump(rule), "1 - rejected");
    }
    TnRule rule;
    // Here the four ampersands in the middle are one closing and one opening pair. The rule text
    // has no brackets of its own, so `$1` is the group that the map's alternation brings along.
    EXPECT_EQ(tn.CompileRule("&&map:unit&&&&set:month&&|||$1", 4, rule), 0);
    EXPECT_EQ(Dump(rule), "4 /(kg|mg|g)(March|Jan|Feb|May)/ $1");
}

}  // namespace
