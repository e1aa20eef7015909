// The symbol sequence on hand-built sentences. Expected lines are written out unit by unit, and
// the position tags are also checked against a reference that derives them from where a phone
// stands in its whole word rather than from syllable codes.
#include "module/symbol_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records_builder.h"

namespace {

using general_test::MakeWord;
using general_test::Phone;
using general_test::Syllable;

// The tag expected when a test never calls SetEmotion. A fresh segment's emotion is not category
// 0, because that one is written as emotion_none.
constexpr char kNeutral[] = "emotion_neutral";

// Every unit ends with a space after its closing brace, the last one of a line included, so
// expected lines are built by plain concatenation. `tone`, `s_tag` and `w_tag` are complete tags
// such as "tone3", "s_begin" and "word_end".
std::string PhoneUnit(const std::string& name, const std::string& tone, const std::string& s_tag,
                      const std::string& w_tag, const std::string& emotion = kNeutral) {
    return "{" + name + "$" + tone + "$" + s_tag + "$" + w_tag + "$" + emotion + "$F7} ";
}

// A break unit has the same six fields as a phone unit, but only the level varies. Its emotion is
// fixed, so a sentence's emotion must not show up here.
std::string BreakUnit(int level) {
    return "{#" + std::to_string(level) + "$tone_none$s_none$word_none$emotion_none$F7} ";
}

// The byte layout has three fields and writes the byte as a decimal number: 0xC3 becomes
// "{195$emotion_neutral$F7} ".
std::string ByteUnit(int value, const std::string& emotion = kNeutral) {
    return "{" + std::to_string(value) + "$" + emotion + "$F7} ";
}

TEST(SymbolFormatTest, LanguagesSplitIntoByteAndPhoneLayouts) {
    const std::vector<int32_t> byte_ids = {11, 12, 13, 15, 16, 18, 19, 20, 21, 22, 23, 25, 30};
    // The range runs past both ends of the list, so negative ids and ids above the largest listed
    // one must also come out as phone languages.
    for (int32_t id = -1; id <= 40; ++id) {
        const bool listed = std::find(byte_ids.begin(), byte_ids.end(), id) != byte_ids.end();
        EXPECT_EQ(IsByteLanguage(id), listed) << id;
    }
}

TEST(SymbolFormatTest, WorkedPhoneExampleWithAndWithoutEmotion) {
    general_test::Request request({"ab"});
    // Syllable tags restart with each syllable while word tags run over all four phones. P2
    // therefore ends its syllable yet is in the middle of the word, and P3 begins a syllable in
    // the middle of the word.
    auto word = MakeWord(4, {Syllable(3, {"P1", "P2"}), Syllable(3, {"P3", "P4"})});
    request.AddSentence({word.get()});

    const std::string body = PhoneUnit("P1", "tone3", "s_begin", "word_begin") +
                             PhoneUnit("P2", "tone3", "s_end", "word_middle") +
                             PhoneUnit("P3", "tone3", "s_begin", "word_middle") +
                             PhoneUnit("P4", "tone3", "s_end", "word_end") + BreakUnit(4);
    EXPECT_EQ(FormatSymbolSequence(5, request.sentences), "0\t" + body);

    // The sentence already exists when the category changes, so this also shows that the emotion
    // is looked up on the segment at each formatting call.
    request.SetEmotion(0, 5);  // happy; the break unit keeps emotion_none
    const std::string happy = "emotion_happy";
    EXPECT_EQ(FormatSymbolSequence(5, request.sentences),
              "0\t" + PhoneUnit("P1", "tone3", "s_begin", "word_begin", happy) +
                  PhoneUnit("P2", "tone3", "s_end", "word_middle", happy) +
                  PhoneUnit("P3", "tone3", "s_begin", "word_middle", happy) +
                  PhoneUnit("P4", "tone3", "s_end", "word_end", happy) + BreakUnit(4));
}

TEST(SymbolFormatTest, PositionTagsOfWordShapes) {
    struct Case {
        const char* label;
        std::vector<Syllable> syllables;
        std::vector<std::pair<const char*, const char*>> tags;  // per written phone
    };
    const Case cases[] = {
        {"one phone", {Syllable(1, {"a"})}, {{"s_both", "word_both"}}},
        {"one syllable of three phones",
         {Syllable(1, {"a", "b", "c"})},
         {{"s_begin", "word_begin"}, {"s_middle", "word_middle"}, {"s_end", "word_end"}}},
        {"two syllables of two and one phones",
         {Syllable(1, {"a", "b"}), Syllable(2, {"c"})},
         {{"s_begin", "word_begin"}, {"s_end", "word_middle"}, {"s_both", "word_end"}}},
        {"three syllables of one phone each",
         {Syllable(1, {"a"}), Syllable(2, {"b"}), Syllable(3, {"c"})},
         {{"s_both", "word_begin"}, {"s_both", "word_middle"}, {"s_both", "word_end"}}},
    };
    for (const Case& c : cases) {
        general_test::Request request({"x"});
        // Break level 0 writes no break unit, and copying the words as they are keeps that level.
        // Going through SetWords would raise it to 4 and add a unit to every expected line.
        auto word = MakeWord(0, c.syllables);
        request.AddSentence({word.get()}, /*build_prosody=*/false);
        std::string expected = "0\t";
        // Counts phones across the syllables, because `tags` is one flat list for the whole word.
        // In the two-and-one shape, "c" takes entry 2.
        std::size_t k = 0;
        for (const Syllable& syllable : c.syllables) {
            for (const Phone& phone : syllable.phones) {
                expected += PhoneUnit(phone.name, "tone" + std::to_string(syllable.tone),
                                      c.tags[k].first, c.tags[k].second);
                ++k;
            }
        }
        EXPECT_EQ(FormatSymbolSequence(5, request.sentences), expected) << c.label;
    }
}

// Tags come from a phone's place among all phones, written or not. The first word has five: h, a,
// n, d, x. With h left out no unit carries word_begin, and "a" stays s_middle as the second of
// three in its syllable.
TEST(SymbolFormatTest, UnwrittenPhonesKeepTheirPlaces) {
    general_test::Request request({"x"});
    // The first phone and the very last one are not in the phone set.
    auto word = MakeWord(3, {Syllable(2, {Phone{"h", -1}, Phone{"a"}, Phone{"n"}}),
                             Syllable(4, {Phone{"d"}, Phone{"x", -1}})});
    auto next = MakeWord(4, {Syllable(0, {"e"})});
    request.AddSentence({word.get(), next.get()}, /*build_prosody=*/false);
    // "a" is the inner phone of the word; with the word's last phone unwritten, its break unit
    // goes too.
    EXPECT_EQ(FormatSymbolSequence(5, request.sentences),
              "0\t" + PhoneUnit("a", "tone2", "s_middle", "word_middle") +
                  PhoneUnit("n", "tone2", "s_end", "word_middle") +
                  PhoneUnit("d", "tone4", "s_begin", "word_middle") +
                  PhoneUnit("e", "tone0", "s_both", "word_both") + BreakUnit(4));
}

TEST(SymbolFormatTest, BreakUnitsFollowLevelsOneToFourUnchanged) {
    struct Case {
        int32_t level;
        std::string after_word;
    };
    const Case cases[] = {
        {-1, ""},          {0, ""}, {1, BreakUnit(1)}, {2, BreakUnit(2)}, {3, BreakUnit(3)},
        {4, BreakUnit(4)}, {5, ""}};  // no tag exists above 4
    for (const Case& c : cases) {
        general_test::Request request({"x"});
        auto word = MakeWord(c.level, {Syllable(1, {"a", "b"})});
        // The level under test sits on the first of two words, since SetWords overwrites the break
        // of the last word with 4.
        auto last = MakeWord(4, {Syllable(1, {"c"})});
        request.AddSentence({word.get(), last.get()});
        EXPECT_EQ(FormatSymbolSequence(5, request.sentences),
                  "0\t" + PhoneUnit("a", "tone1", "s_begin", "word_begin") +
                      PhoneUnit("b", "tone1", "s_end", "word_end") + c.after_word +
                      PhoneUnit("c", "tone1", "s_both", "word_both") + BreakUnit(4))
            << c.level;
    }
}

TEST(SymbolFormatTest, LastWordAlwaysClosesWithTheFourthLevel) {
    general_test::Request request({"x"});
    // A level of -1 writes no break unit when it stands inside a sentence, so the unit expected
    // here can only come from the forced closing level. Language 0 also shows a second id that
    // uses the phone layout.
    auto word = MakeWord(-1, {Syllable(5, {"a"})});
    request.AddSentence({word.get()});  // BuildProsodyStructure forces 4
    EXPECT_EQ(FormatSymbolSequence(0, request.sentences),
              "0\t" + PhoneUnit("a", "tone5", "s_both", "word_both") + BreakUnit(4));
}

TEST(SymbolFormatTest, UnlistedTonesEmotionsAndBracesStayWellFormed) {
    general_test::Request request({"x"});
    // Tones -1 and 7 lie on either side of 0 to 6, which the random test below expects to be
    // written with their number. A closing brace inside a phone name comes out as "$F7}", so "b}"
    // is written "b$F7}".
    auto word = MakeWord(4, {Syllable(-1, {"a"}), Syllable(7, {"b}"})});
    request.AddSentence({word.get()});
    // Category 30 still has a tag and 31 does not; zero and negative categories also fall back to
    // emotion_none.
    const struct {
        int32_t category;
        std::string tag;
    } emotions[] = {{0, "emotion_none"},
                    {-3, "emotion_none"},
                    {30, "emotion_living"},
                    {31, "emotion_none"},
                    {24, "emotion_customer-service"}};
    for (const auto& e : emotions) {
        request.SetEmotion(0, e.category);
        EXPECT_EQ(FormatSymbolSequence(5, request.sentences),
                  "0\t" + PhoneUnit("a", "tone_none", "s_both", "word_begin", e.tag) +
                      PhoneUnit("b$F7}", "tone_none", "s_both", "word_end", e.tag) + BreakUnit(4))
            << e.category;
    }
}

// A sentence with nothing to read (no Utterance, or one that writes no unit) takes no line and
// no number, and says nothing: the lines stay numbered one after another, parted by line feeds,
// wherever such a sentence stands.
TEST(SymbolFormatTest, SentencesWithNothingToReadTakeNoLineAndNoNumber) {
    auto a = MakeWord(4, {Syllable(1, {"a"})});
    auto c = MakeWord(4, {Syllable(1, {"c"})});
    auto silent = MakeWord(4, {Syllable(1, {})});  // a word without phones writes no unit
    const std::string line_a = PhoneUnit("a", "tone1", "s_both", "word_both") + BreakUnit(4);
    const std::string line_c = PhoneUnit("c", "tone1", "s_both", "word_both") + BreakUnit(4);
    // The line feed stands between lines and not after the last one. Numbers count written lines,
    // so in "u a c" the sentence of `a` still gets 0.
    const std::string both = "0\t" + line_a + "\n1\t" + line_c;
    // The sentences in order: a and c read; u has no Utterance, s one of a word without phones.
    const struct {
        const char* layout;
        std::string expected;
    } cases[] = {
        {"u a c", both},   {"a u c", both}, {"a c u", both}, {"a s c", both},
        {"s a c s", both}, {"u u", ""},     {"s", ""},
    };
    for (const auto& c_ : cases) {
        general_test::Request request({"x"});
        for (const char* at = c_.layout; *at != '\0'; ++at) {
            // With no words AddSentence leaves Utt null, which differs from `s`, where an
            // Utterance exists but yields no units.
            if (*at == 'u') request.AddSentence({});
            if (*at == 'a') request.AddSentence({a.get()});
            if (*at == 'c') request.AddSentence({c.get()});
            if (*at == 's') request.AddSentence({silent.get()});
        }
        // Capturing starts after the request is built, so only the formatter's own output counts.
        // GoogleTest allows one stdout capture at a time, so each must be collected before the
        // next pass begins.
        testing::internal::CaptureStdout();
        EXPECT_EQ(FormatSymbolSequence(5, request.sentences), c_.expected) << c_.layout;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c_.layout;
    }
    // No sentences at all gives an empty string, without even a leading "0\t".
    general_test::Request empty({"x"});
    EXPECT_EQ(FormatSymbolSequence(5, empty.sentences), "");
}

TEST(SymbolFormatTest, WorkedByteExampleAndMultiByteCharacters) {
    general_test::Request request({"x"});
    // A text without a letter, number or mark has nothing to read: empty, white space,
    // punctuation, symbols and emoji alone.
    for (const char* text : {"", "\xC3\xA9", " \t", "?!.", "ok!", "\xF0\x9F\x98\x80 \xE2\x82\xAC",
                             "\xE3\x80\x82", "\xFF"}) {
        request.AddSentence({});
        request.sentences.back()->ByteText = text;
    }
    EXPECT_EQ(FormatSymbolSequence(19, request.sentences), "0\t" + ByteUnit(195) + ByteUnit(169) +
                                                               "\n1\t" + ByteUnit(111) +
                                                               ByteUnit(107) + ByteUnit(33));
}

TEST(SymbolFormatTest, ByteUnitsCoverEveryByteValue) {
    std::string text;
    std::string expected = "0\t";
    for (int value = 1; value < 256; ++value) {
        // Where char is signed, values from 128 up are stored as negative numbers, so the
        // formatter has to read them as unsigned to write 128 to 255.
        text += static_cast<char>(value);
        expected += ByteUnit(value, "emotion_sad");
    }
    // The zero byte goes last and must still be written, so the text's length decides where it
    // ends, not a terminator.
    text += '\0';
    expected += ByteUnit(0, "emotion_sad");
    general_test::Request request({"x"});
    request.SetEmotion(0, 6);
    request.AddSentence({});
    request.sentences.back()->ByteText = text;
    EXPECT_EQ(FormatSymbolSequence(30, request.sentences), expected);
}

// The three segments have different categories and both sentences touch segment 1. Taking the
// emotion from the start would give the first sentence category 2 and the second one fear.
TEST(SymbolFormatTest, EmotionComesFromTheSentencesLastSegment) {
    general_test::Request request({"ab", "cd", "ef"});
    request.SetEmotion(0, 2);
    request.SetEmotion(1, 4);
    request.SetEmotion(2, 0);
    request.AddSentence({}, true, {0, 0}, {1, 1});  // ends in segment 1: fear
    request.sentences.back()->ByteText = "a";
    request.AddSentence({}, true, {1, 1}, {2, 2});  // ends in segment 2: no category
    request.sentences.back()->ByteText = "b";
    EXPECT_EQ(FormatSymbolSequence(20, request.sentences),
              "0\t" + ByteUnit(97, "emotion_fear") + "\n1\t" + ByteUnit(98, "emotion_none"));
    // An end outside the segment list has no emotion either.
    request.sentences.back()->EndIndex = 7;
    EXPECT_EQ(SentenceEmotionTag(*request.sentences.back()), "emotion_none");
}

// Reference of the position tags: the syllable tag from the phone's place in its syllable, the
// word tag from its place among all phones of the word.
std::string ReferenceUnits(const std::vector<Syllable>& syllables, int32_t break_level) {
    // Counts unwritten phones too, since they hold their places in the word.
    std::size_t total = 0;
    for (const Syllable& s : syllables) total += s.phones.size();
    static const char* kPlace[] = {"both", "begin", "middle", "end"};
    // Returns an index into kPlace. The single-phone case has to come first, or it would be taken
    // for a beginning. For n = 3 the places 0, 1, 2 give 1, 2, 3: begin, middle, end.
    const auto place = [](std::size_t i, std::size_t n) {
        return n == 1 ? 0 : i == 0 ? 1 : i + 1 == n ? 3 : 2;
    };
    std::string out;
    std::size_t k = 0;
    for (const Syllable& s : syllables) {
        // Both counters advance in the loop header, so the `continue` for an unwritten phone still
        // moves `k` on and later phones keep their word tags.
        for (std::size_t p = 0; p < s.phones.size(); ++p, ++k) {
            if (s.phones[p].id < 0) continue;
            const int w = place(k, total);
            out += PhoneUnit(s.phones[p].name, "tone" + std::to_string(s.tone),
                             std::string("s_") + kPlace[place(p, s.phones.size())],
                             std::string("word_") + kPlace[w]);
            // The break unit hangs on the word's last phone, at place "end" or "both". If that
            // phone is unwritten the loop has already skipped it, and the break is dropped with
            // it.
            if ((w == 0 || w == 3) && break_level >= 1 && break_level <= 4) {
                out += BreakUnit(break_level);
            }
        }
    }
    return out;
}

TEST(SymbolFormatTest, RandomWordsMatchTheWholeWordReference) {
    // The fixed seed, with remainders instead of library distributions, gives the same words on
    // every run and platform, so a failing round can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        general_test::Request request({"x"});
        std::vector<std::unique_ptr<WordItem>> words;
        // Plain pointers for AddSentence; `words` owns the items. They stay valid when `words`
        // grows, because only the unique_ptrs move.
        std::vector<WordItem*> list;
        std::string expected = "0\t";
        const int word_count = 1 + random() % 4;
        for (int w = 0; w < word_count; ++w) {
            std::vector<Syllable> syllables;
            const int syllable_count = 1 + random() % 4;
            for (int s = 0; s < syllable_count; ++s) {
                Syllable syllable(static_cast<int32_t>(random() % 7), {});
                const int phone_count = 1 + random() % 4;
                for (int p = 0; p < phone_count; ++p) {
                    // About one phone in five gets a negative id and is left unwritten.
                    const int32_t id = random() % 5 == 0 ? -1 : p;
                    // The name spells word, syllable and phone index, each a single digit: "p012"
                    // is phone 2 of syllable 1 in word 0. A swapped or lost phone is thus visible
                    // in the failure text.
                    syllable.phones.push_back(
                        Phone{"p" + std::to_string(w) + std::to_string(s) + std::to_string(p), id});
                }
                syllables.push_back(syllable);
            }
            // Gives -1 to 4. The cast comes before the subtraction because the generator returns
            // an unsigned value, which would wrap at 0.
            int32_t level = static_cast<int32_t>(random() % 6) - 1;
            // Matches what SetWords does to the last word, so that the reference expects the same
            // closing break.
            if (w + 1 == word_count) level = 4;
            words.push_back(MakeWord(level, syllables));
            list.push_back(words.back().get());
            expected += ReferenceUnits(syllables, level);
        }
        request.AddSentence(list);
        // A sentence all of whose phones have negative ids writes no unit: no line at all.
        if (expected == "0\t") expected.clear();
        ASSERT_EQ(FormatSymbolSequence(5, request.sentences), expected) << round;
    }
}

}  // namespace
