/*
 * Checks the word and syllable records of the text front end by filling them by hand, running one
 * operation and comparing the fields left behind. The helpers build syllables straight into the
 * raw arrays and turn them back into short strings, so that a deep structure is compared in one
 * line. The first tests cover a single word: its reset, its split into characters and its
 * punctuation test. Later ones cover copying, taking and merging, with weight on who owns each
 * string and on what a failed call leaves. The last ones work on syllables alone and on building
 * them from a phone table. Apart from the phone table, the tests hold no common state, so they can
 * run in any order.
 */
#include "module/records/word_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tn/text_segment.h"

namespace {

// A syllable as the analysers fill it: its texts and phones (name, carries-tone) by hand.
struct SyllableSpec {
    // Null is allowed and leaves the syllable without pinyin, which Syllables shows as "?".
    const char* py_text;
    int32_t tone;
    std::vector<std::pair<const char*, int32_t>> phones;
};

// Overwrites the pointers without releasing what they held, so it expects a syllable that has just
// been constructed. Strings come from strdup and the phone array from new[]; a test that replaces
// one of them by hand has to keep to the same pairing.
void FillSyllable(WordPron& syllable, const SyllableSpec& spec) {
    syllable.tone = spec.tone;
    syllable.py_text = spec.py_text ? strdup(spec.py_text) : nullptr;
    syllable.phone_count = static_cast<int32_t>(spec.phones.size());
    // With no phones this is still a non-null array of length zero, so a syllable without phones
    // differs from one whose phones are counted but absent.
    syllable.phone_list = new SyllableItem[spec.phones.size()];
    for (std::size_t i = 0; i < spec.phones.size(); ++i) {
        // Ids start at 10 to differ from the positions: the second phone of a syllable has id 11,
        // which the copy tests look for.
        syllable.phone_list[i].PhoneId = static_cast<int32_t>(i) + 10;
        syllable.phone_list[i].Name = strdup(spec.phones[i].first);
        syllable.phone_list[i].CarriesTone = spec.phones[i].second;
    }
}

// An empty list gives a word a Pron with Count 0, which is not the same as no Pron: Merge accepts
// the first and refuses the second with status 1.
void GivePron(WordItem& word, const std::vector<SyllableSpec>& syllables) {
    word.Pron = std::make_unique<PronList>();
    word.Pron->Count = static_cast<int32_t>(syllables.size());
    word.Pron->Items = new WordPron[syllables.size()];
    for (std::size_t i = 0; i < syllables.size(); ++i)
        FillSyllable(word.Pron->Items[i], syllables[i]);
}

// The pinyin of a word's syllables, joined by blanks; "-" when the word has no Pron.
std::string Syllables(const WordItem& word) {
    if (!word.Pron) return "-";
    std::string out;
    for (int32_t i = 0; i < word.Pron->Count; ++i) {
        if (i > 0) out += ' ';
        const WordPron& syllable = word.Pron->Items[i];
        out += syllable.py_text ? syllable.py_text : "?";
        // Phones follow in brackets, as in "zhong1(zh,ong)". The opening bracket is written with
        // the first phone and the closing one with the last, so a count of zero or below leaves
        // the bare pinyin, as in "a1".
        for (int32_t p = 0; p < syllable.phone_count; ++p) {
            out += p == 0 ? "(" : ",";
            out += syllable.phone_list[p].Name;
            if (p + 1 == syllable.phone_count) out += ")";
        }
    }
    return out;
}

// Makes absent text visible and comparable: a std::string must not be built from a null pointer,
// and "<null>" stays distinct from an empty text.
std::string TextOf(const char* text) { return text ? text : "<null>"; }

// The per-character entries of a word: its UTF-8 texts ("<null>" for absent ones).
std::vector<std::string> CharTexts(const WordItem& word) {
    std::vector<std::string> out;
    // CharCount alone is no guide here: after a malformed name it keeps its old value while the
    // array is gone, and the loop would then read through null.
    if (word.CharTexts == nullptr) return out;
    for (int32_t i = 0; i < word.CharCount; ++i) out.push_back(TextOf(word.CharTexts[i]));
    return out;
}

// Each field first gets a value other than the one expected after Init, so a field that Init skips
// shows up. LanguageType is the exception that must survive.
TEST(WordItemTest, InitGivesUndecidedBreakAndNothingElse) {
    WordItem word;
    word.SetName("x");
    word.SetPos("n");
    GivePron(word, {{"a1", 1, {}}});
    word.Break = 3;
    word.HardBreak = word.DomainBreak = word.FromDict = word.FromSsml = word.Removed = 1;
    word.SAYAS_FIRST = 1;
    word.LanguageType = 1;
    word.Init();
    EXPECT_EQ(word.Break, -1);
    EXPECT_EQ(word.Name, nullptr);
    EXPECT_EQ(word.POS, nullptr);
    EXPECT_FALSE(word.Pron);
    // All five flags were set to 1 above, so one that was left over would make the sum nonzero.
    EXPECT_EQ(word.Removed + word.HardBreak + word.DomainBreak + word.FromDict + word.FromSsml, 0);
    EXPECT_EQ(word.SAYAS_FIRST, 0);
    EXPECT_EQ(word.CharCount, 0);
    EXPECT_EQ(word.CharTexts, nullptr);
    EXPECT_EQ(word.Text16, nullptr);
    EXPECT_EQ(word.Chars16, nullptr);
    EXPECT_EQ(word.State, nullptr);
    EXPECT_EQ(word.LanguageType, 1) << "every creator sets the script itself";
}

// CharCount counts UTF-16 units, not code points or bytes: the six bytes of the first row give 2,
// while the single emoji in the last row adds 2 on its own.
TEST(WordItemTest, SplitCharsGivesOneEntryPerUtf16Unit) {
    struct Case {
        const char* name;
        int32_t status;
        int32_t char_count;
        std::u16string text16;                // expected Text16 on success
        std::vector<std::string> char_texts;  // expected CharTexts
    };
    // In the last row the units are a, D83D, DE00 and z. Only the first gets an entry; even z,
    // which could stand alone, stays null because the split does not go on after a failure. The
    // count still covers all four.
    const Case cases[] = {
        {"\xE4\xB8\xAD\xE5\x9B\xBD", 0, 2, u"\u4E2D\u56FD", {"\xE4\xB8\xAD", "\xE5\x9B\xBD"}},
        {"ab", 0, 2, u"ab", {"a", "b"}},
        {"\xC3\xA9!", 0, 2, u"\u00E9!", {"\xC3\xA9", "!"}},
        {"", 0, 0, u"", {}},
        // U+1F600 is two units whose halves cannot stand alone: the split stops at the first.
        {"a\xF0\x9F\x98\x80z", 16, 4, u"a\U0001F600z", {"a", "<null>", "<null>", "<null>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordItem word;
        // No call returns -7, so finding the expected status here proves that the call wrote
        // through the pointer, success included.
        int32_t status = -7;
        EXPECT_EQ(word.SetName(c.name, &status), c.status);
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(word.Name, c.name);
        EXPECT_EQ(word.CharCount, c.char_count);
        ASSERT_NE(word.Text16, nullptr);
        // Reads up to the terminator, so the comparison also shows that Text16 ends right after
        // the last unit.
        EXPECT_EQ(std::u16string(word.Text16), c.text16);
        ASSERT_NE(word.CharTexts, nullptr) << "present even when empty";
        ASSERT_NE(word.Chars16, nullptr);
        EXPECT_EQ(CharTexts(word), c.char_texts);
        for (int32_t i = 0; i < word.CharCount; ++i) {
            // Entries from the failed unit onwards are null in both arrays and have nothing to
            // compare.
            if (word.Chars16[i] == nullptr) continue;
            EXPECT_EQ(word.Chars16[i][0], c.text16[i]);
            EXPECT_EQ(word.Chars16[i][1], 0);
            EXPECT_STREQ(word.GetChar(i), word.CharTexts[i]);
        }
        // GetChar checks its index at both ends: -1 and CharCount itself give null instead of
        // reaching outside the array.
        EXPECT_EQ(word.GetChar(-1), nullptr);
        EXPECT_EQ(word.GetChar(word.CharCount), nullptr);
    }
}

// Unlike the emoji case, where the text converts but cannot be split, these names do not convert
// at all. The name is stored all the same, and the arrays of the old name are dropped.
TEST(WordItemTest, MalformedNameKeepsOldCountWithoutCharacterArrays) {
    // In order: an overlong form of NUL, a continuation byte with no lead, a three-byte sequence
    // cut after two, and the surrogate U+D800 written as UTF-8.
    const char* malformed[] = {"\xC0\x80", "a\x80", "\xE4\xB8", "\xED\xA0\x80"};
    for (const char* name : malformed) {
        WordItem word;
        ASSERT_EQ(word.SetName("abc"), 0);
        int32_t status = -7;
        EXPECT_EQ(word.SetName(name, &status), 16);
        EXPECT_EQ(status, 16);
        EXPECT_STREQ(word.Name, name);
        // The 3 comes from "abc". Code that loops up to CharCount must therefore check the arrays
        // first, as CharTexts above does.
        EXPECT_EQ(word.CharCount, 3);
        EXPECT_EQ(word.CharTexts, nullptr);
        EXPECT_EQ(word.Chars16, nullptr);
        EXPECT_EQ(word.Text16, nullptr);
        EXPECT_EQ(word.GetChar(0), nullptr);
    }
}

// The Set calls report null with status 1, while the Assign calls have no result to report it
// with; in both forms the old text stays.
TEST(WordItemTest, NullTextIsRefusedAndChangesNothing) {
    WordItem word;
    word.SetName("ab");
    word.SetPos("n");
    int32_t status = -7;
    EXPECT_EQ(word.SetName(nullptr, &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(word.SetPos(nullptr, &status), 1);
    word.AssignName(nullptr);
    word.AssignPos(nullptr);
    EXPECT_STREQ(word.Name, "ab");
    EXPECT_STREQ(word.POS, "n");
    EXPECT_EQ(word.CharCount, 2);

    word.AssignName(word.Name);  // its own name: copied before the old one goes
    word.AssignPos("v");
    EXPECT_STREQ(word.Name, "ab");
    EXPECT_STREQ(word.GetChar(1), "b");
    EXPECT_STREQ(word.POS, "v");
}

TEST(WordItemTest, PunctuationByTagOrFullwidthTilde) {
    struct Case {
        const char* name;
        const char* pos;
        bool expected;
    };
    // The rows fix the rule: the tag is "w" alone or "w" with one more letter, where "ww" does not
    // count and case matters. Otherwise the whole name must be the one character U+FF5E; two of
    // them or the ASCII tilde do not count. With either name or tag absent the answer is false.
    const Case cases[] = {
        {"a", "w", true},
        {"a", "wj", true},
        {"a", "wo", true},
        {"a", "ww", false},
        {"a", "W", false},
        {"\xEF\xBD\x9E", "n", true},
        {"\xEF\xBD\x9E\xEF\xBD\x9E", "n", false},
        {"~", "n", false},
        {"\xEF\xBD\x9E", nullptr, false},
        {nullptr, "w", false},
    };
    for (const Case& c : cases) {
        WordItem word;
        // On a new word a null leaves the field null, so the last two rows really test an absent
        // tag and an absent name.
        word.AssignName(c.name);
        word.AssignPos(c.pos);
        EXPECT_EQ(word.IsPunctuation(), c.expected) << TextOf(c.name) << " " << TextOf(c.pos);
    }
}

// A word with every field set, as an analyser leaves it.
void MakeFullWord(WordItem& word, const SsmlState* state) {
    word.SetName("\xE4\xB8\xAD\xE5\x9B\xBD");
    word.SetPos("ns");
    GivePron(word, {{"zhong1", 1, {{"zh", 0}, {"ong", 1}}}, {"guo2", 2, {{"g", 0}, {"uo", 1}}}});
    word.Break = 3;
    word.Removed = 1;
    word.HardBreak = 1;
    word.DomainBreak = 1;
    word.FromDict = 1;
    word.FromSsml = 1;
    word.LanguageType = 1;
    // The tests pass the address of a local object, so the word only borrows it and must not free
    // it.
    word.State = state;
    word.SAYAS_FIRST = 1;
}

// SAYAS_FIRST is left out on purpose, since neither a copy nor a merge takes it from the source.
// State is compared as a pointer: both words must refer to the same object.
void ExpectSettingsOf(const WordItem& copy, const WordItem& source) {
    EXPECT_EQ(copy.Break, source.Break);
    EXPECT_EQ(copy.Removed, source.Removed);
    EXPECT_EQ(copy.HardBreak, source.HardBreak);
    EXPECT_EQ(copy.DomainBreak, source.DomainBreak);
    EXPECT_EQ(copy.FromDict, source.FromDict);
    EXPECT_EQ(copy.FromSsml, source.FromSsml);
    EXPECT_EQ(copy.LanguageType, source.LanguageType);
    EXPECT_EQ(copy.State, source.State);
}

TEST(WordItemCopyTest, DeepCopySharesOnlyTheState) {
    SsmlState state;
    WordItem source;
    MakeFullWord(source, &state);
    WordItem copy;
    int32_t status = -7;
    ASSERT_EQ(copy.CopyFrom(&source, &status, false), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(copy.Name, source.Name);
    // Equal text at a different address is what makes the copy deep; the same pair of checks is
    // repeated below for the tag, the syllables and the phone names.
    EXPECT_NE(copy.Name, source.Name);
    EXPECT_STREQ(copy.POS, "ns");
    EXPECT_NE(copy.POS, source.POS);
    EXPECT_EQ(Syllables(copy), "zhong1(zh,ong) guo2(g,uo)");
    EXPECT_NE(copy.Pron->Items, source.Pron->Items);
    EXPECT_NE(copy.Pron->Items[0].phone_list[1].Name, source.Pron->Items[0].phone_list[1].Name);
    EXPECT_EQ(copy.Pron->Items[1].phone_list[1].PhoneId, 11);
    EXPECT_EQ(copy.Pron->Items[1].tone, 2);
    EXPECT_EQ(CharTexts(copy), CharTexts(source));
    EXPECT_NE(copy.CharTexts, source.CharTexts) << "the copy splits its own name";
    ExpectSettingsOf(copy, source);
    EXPECT_EQ(copy.SAYAS_FIRST, 0) << "never copied";

    // The copy stands alone: changing the source does not reach it.
    source.SetName("x");
    source.Pron.reset();
    EXPECT_EQ(Syllables(copy), "zhong1(zh,ong) guo2(g,uo)");
    EXPECT_STREQ(copy.GetChar(1), "\xE5\x9B\xBD");
}

// Strict copying reports the failure and leaves a new word as it was. Lenient copying returns 0,
// keeps what was copied before the failure and still takes the settings, so a status of 0 there
// does not promise a complete word.
TEST(WordItemCopyTest, FailuresAreStrictOrLenient) {
    struct Case {
        const char* label;
        const char* name;  // source name
        bool with_pron;
        bool lenient;
        int32_t status;
        const char* copied_name;  // null: absent
        const char* copied_pos;
        bool settings_taken;
    };
    const Case cases[] = {
        {"no pron, strict", "ab", false, false, 1, nullptr, nullptr, false},
        {"no pron, lenient", "ab", false, true, 0, "ab", "n", true},
        {"non-BMP name, strict", "a\xF0\x9F\x98\x80", true, false, 16, nullptr, nullptr, false},
        // The split failed before the tag was reached, so the tag is not copied.
        {"non-BMP name, lenient", "a\xF0\x9F\x98\x80", true, true, 0, "a\xF0\x9F\x98\x80", nullptr,
         true},
    };
    SsmlState state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WordItem source;
        source.SetName(c.name);
        source.SetPos("n");
        if (c.with_pron) GivePron(source, {{"a1", 1, {{"a", 1}}}});
        source.Break = 2;
        source.FromDict = 1;
        source.State = &state;

        WordItem copy;
        int32_t status = -7;
        EXPECT_EQ(copy.CopyFrom(&source, &status, c.lenient), c.status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(TextOf(copy.Name), TextOf(c.copied_name));
        EXPECT_EQ(TextOf(copy.POS), TextOf(c.copied_pos));
        // Holds for every row, though for two reasons: the source has no syllables, or the failed
        // split ended the copy before it came to them.
        EXPECT_FALSE(copy.Pron);
        if (c.settings_taken) {
            ExpectSettingsOf(copy, source);
        } else {
            // These are the values of a new word: nothing of the source, not even its Break of 2,
            // has come across.
            EXPECT_EQ(copy.Break, -1);
            EXPECT_EQ(copy.State, nullptr);
            EXPECT_EQ(copy.CharCount, 0);
            EXPECT_EQ(copy.CharTexts, nullptr);
        }
    }
}

TEST(WordItemCopyTest, CopyIntoAUsedWordReplacesEverything) {
    SsmlState state;
    WordItem source;
    MakeFullWord(source, &state);
    WordItem target;
    // The target is larger than the source at each level: eight characters against two, three
    // syllables against two, three phones against two in the first syllable. Anything left over
    // would show in the results.
    target.SetName("abcdefgh");
    target.SetPos("x");
    GivePron(target, {{"a", 1, {{"p", 1}, {"q", 0}, {"r", 0}}}, {"b", 1, {}}, {"c", 1, {}}});
    ASSERT_EQ(target.CopyFrom(&source, nullptr, false), 0);
    EXPECT_STREQ(target.Name, source.Name);
    EXPECT_EQ(target.CharCount, 2);
    EXPECT_EQ(Syllables(target), "zhong1(zh,ong) guo2(g,uo)");

    int32_t status = -7;
    EXPECT_EQ(target.CopyFrom(nullptr, &status, false), 1);
    EXPECT_STREQ(target.Name, source.Name) << "a missing source changes nothing";
}

// Name, characters and syllables are joined in order, while the tag and the settings come from the
// following word. Here the count becomes 1 + 1 = 2, the tag "m" gives way to "q", and Break ends
// at 1.
TEST(WordItemMergeTest, AppendsTheFollowingWord) {
    SsmlState state;
    WordItem word;
    word.SetName("\xE4\xB8\x80");  // U+4E00
    word.SetPos("m");
    GivePron(word, {{"yi1", 1, {{"i", 1}}}});
    word.SAYAS_FIRST = 1;
    WordItem following;
    following.SetName("\xE4\xB8\xAA");  // U+4E2A
    following.SetPos("q");
    GivePron(following, {{"ge4", 4, {{"g", 0}, {"e", 1}}}});
    following.Break = 1;
    following.HardBreak = 1;
    following.State = &state;

    int32_t status = -7;
    ASSERT_EQ(word.Merge(&following, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(word.Name, "\xE4\xB8\x80\xE4\xB8\xAA");
    EXPECT_EQ(word.CharCount, 2);
    EXPECT_EQ(CharTexts(word), (std::vector<std::string>{"\xE4\xB8\x80", "\xE4\xB8\xAA"}));
    // The units the characters were joined from are those a split of the joined name makes.
    ASSERT_NE(word.Text16, nullptr);
    EXPECT_EQ(std::u16string(word.Text16), u"\u4E00\u4E2A");
    EXPECT_EQ(word.Chars16[1][0], u'\u4E2A');
    EXPECT_EQ(word.Chars16[1][1], u'\0');
    EXPECT_STREQ(word.POS, "q");
    EXPECT_EQ(Syllables(word), "yi1(i) ge4(g,e)");
    ExpectSettingsOf(word, following);
    EXPECT_EQ(word.SAYAS_FIRST, 1) << "stays the word's own";
    EXPECT_EQ(Syllables(following), "ge4(g,e)") << "the following word is only read";

    WordItem untagged;
    untagged.SetName("b");
    // An empty Pron is needed because a following word without one is refused; this way the
    // missing tag is the only thing being tested.
    GivePron(untagged, {});
    ASSERT_EQ(word.Merge(&untagged, &status), 0);
    EXPECT_STREQ(word.POS, "q") << "a following word without tag keeps ours";
    EXPECT_EQ(word.CharCount, 3);
}

// The written form goes with the name: copied, taken, joined by a merge (a word without one
// giving its name), and dropped with a new name.
TEST(WordItemWrittenTest, GoesWithTheName) {
    // The name has to be set before the written form, because setting a name drops the written
    // form.
    const auto word = [](const char* name, const char* written) {
        auto made = std::make_unique<WordItem>();
        made->SetName(name);
        made->SetPos("n");
        GivePron(*made, {{"a1", 1, {{"a", 1}}}});
        if (written != nullptr) EXPECT_EQ(made->SetWritten(written), 0);
        return made;
    };
    const auto source = word("\xE5\x9B\xBD", "\xE5\x9C\x8B");  // 国, written 國
    WordItem copy;
    ASSERT_EQ(copy.CopyFrom(source.get(), nullptr, false), 0);
    EXPECT_STREQ(copy.Written, "\xE5\x9C\x8B");
    EXPECT_NE(copy.Written, source->Written);
    // WrittenName prefers the written form and falls back to the name, as the check after the new
    // name "x" shows.
    EXPECT_STREQ(copy.WrittenName(), "\xE5\x9C\x8B");

    WordItem taken;
    ASSERT_EQ(taken.TakeFrom(&copy, nullptr), 0);
    EXPECT_STREQ(taken.Written, "\xE5\x9C\x8B");
    // TakeFrom moves the string instead of duplicating it, so the word it was taken from no longer
    // has one.
    EXPECT_EQ(copy.Written, nullptr);

    const struct {
        const char* first_written;
        const char* second_written;
        const char* merged;  // null: none
    } merges[] = {
        {"\xE5\x9C\x8B", nullptr, "\xE5\x9C\x8B\xE4\xBA\xBA"},
        {nullptr, "\xEF\xA4\x80", "\xE5\x9B\xBD\xEF\xA4\x80"},
        {nullptr, nullptr, nullptr},
    };
    // In the first row 國 is joined with the plain name 人, in the second the plain name 国 with the
    // other word's written U+F900. If neither word has a written form, none is made, rather than a
    // duplicate of the joined name.
    for (const auto& m : merges) {
        const auto first = word("\xE5\x9B\xBD", m.first_written);
        const auto second = word("\xE4\xBA\xBA", m.second_written);  // 人
        ASSERT_EQ(first->Merge(second.get(), nullptr), 0);
        EXPECT_EQ(TextOf(first->Written), TextOf(m.merged));
    }

    ASSERT_EQ(taken.SetName("x"), 0);
    EXPECT_EQ(taken.Written, nullptr);
    EXPECT_STREQ(taken.WrittenName(), "x");
    // Null is a valid argument here and removes the written form, whereas SetName refuses null
    // with status 1.
    EXPECT_EQ(source->SetWritten(nullptr), 0);
    EXPECT_EQ(source->Written, nullptr);
}

// Taking the following word's syllables makes the word a copying merge makes; the following word
// keeps its count and name with its syllables emptied; a merge that fails, for a syllable of
// either word that a copy would refuse, leaves both as they were.
TEST(WordItemMergeTest, TakingMakesTheWordThatCopyingMakes) {
    // Builds the same pair twice, so that the copying and the taking merge start from equal words
    // and their results can be compared field by field.
    const auto make = [](WordItem& word, WordItem& following) {
        word.SetName("\xE4\xB8\x80");  // U+4E00
        word.SetPos("m");
        GivePron(word, {{"yi1", 1, {{"i", 1}}}});
        following.SetName("\xE4\xB8\xAA\xE4\xBA\xBA");  // U+4E2A U+4EBA
        following.SetPos("q");
        GivePron(following, {{"ge4", 4, {{"g", 0}, {"e", 1}}}, {"ren2", 2, {{"r", 0}, {"en", 1}}}});
        following.Break = 3;
    };
    WordItem copied, copied_following, taken, taken_following;
    make(copied, copied_following);
    make(taken, taken_following);
    ASSERT_EQ(copied.Merge(&copied_following, nullptr), 0);
    int32_t status = -7;
    ASSERT_EQ(taken.MergeTaking(&taken_following, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(taken.Name, copied.Name);
    EXPECT_EQ(CharTexts(taken), CharTexts(copied));
    EXPECT_STREQ(taken.POS, copied.POS);
    EXPECT_EQ(Syllables(taken), "yi1(i) ge4(g,e) ren2(r,en)");
    EXPECT_EQ(Syllables(taken), Syllables(copied));
    EXPECT_EQ(taken.Break, copied.Break);
    // Count stays 2 although both syllables are hollow, so code that reads the following word
    // after a taking merge has to expect null pinyin and null phone lists.
    ASSERT_EQ(taken_following.Pron->Count, 2);
    EXPECT_EQ(taken_following.Pron->Items[0].py_text, nullptr);
    EXPECT_EQ(taken_following.Pron->Items[1].phone_list, nullptr);

    for (const bool broken_is_ours : {true, false}) {
        SCOPED_TRACE(broken_is_ours ? "ours" : "theirs");
        WordItem word, following;
        make(word, following);
        WordPron& broken = (broken_is_ours ? word : following).Pron->Items[0];
        // The count is put back before the comparisons: with -1 in place Syllables would print
        // "yi1" instead of "yi1(i)", and the check could not tell whether the phones had survived.
        const int32_t phones = broken.phone_count;
        broken.phone_count = -1;
        EXPECT_EQ(word.MergeTaking(&following, &status), 16);
        EXPECT_EQ(status, 16);
        broken.phone_count = phones;
        EXPECT_STREQ(word.Name, "\xE4\xB8\x80");
        EXPECT_EQ(Syllables(word), "yi1(i)");
        EXPECT_EQ(Syllables(following), "ge4(g,e) ren2(r,en)");
    }
}

TEST(WordItemMergeTest, FailureLeavesTheWordAsItWas) {
    struct Case {
        const char* label;
        bool word_has_pron;
        const char* following_name;
        bool following_has_pron;
        int32_t status;
    };
    // Status 1 stands for a part that is absent, 16 for a name that is present but cannot be
    // divided into characters.
    const Case cases[] = {
        {"word without pron", false, "b", true, 1},
        {"following without name", true, nullptr, true, 1},
        {"following without pron", true, "b", false, 1},
        {"following name cannot be split", true, "\xF0\x9F\x98\x80", true, 16},
        {"following name malformed", true, "\xC0\x80", true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WordItem word;
        word.SetName("a");
        word.SetPos("n");
        if (c.word_has_pron) GivePron(word, {{"a1", 1, {{"a", 1}}}});
        word.Break = 0;
        WordItem following;
        // AssignName accepts the null of the second row and returns nothing to check, so a single
        // call serves all rows, including the names that do not split.
        following.AssignName(c.following_name);
        following.SetPos("v");
        if (c.following_has_pron) GivePron(following, {{"b2", 2, {{"b", 1}}}});
        // Differs from the word's own 0, so settings taken before the failure was noticed would
        // show.
        following.Break = 4;

        int32_t status = -7;
        EXPECT_EQ(word.Merge(&following, &status), c.status);
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(word.Name, "a");
        EXPECT_EQ(CharTexts(word), std::vector<std::string>{"a"});
        EXPECT_STREQ(word.POS, "n");
        EXPECT_EQ(Syllables(word), c.word_has_pron ? "a1(a)" : "-");
        EXPECT_EQ(word.Break, 0);
    }
    WordItem word;
    word.SetName("a");
    // Gives the word an empty Pron, so that status 1 can only come from the null argument and not
    // from missing syllables of its own.
    GivePron(word, {});
    int32_t status = -7;
    EXPECT_EQ(word.Merge(nullptr, &status), 1);
    EXPECT_STREQ(word.Name, "a");
}

// The word's own syllables move into the merged word instead of being copied: one that a copy
// would refuse still fails the merge with the copy's status, and the word keeps it.
TEST(WordItemMergeTest, OwnSyllableThatCannotBeCopiedFailsTheMerge) {
    struct Case {
        const char* label;
        int32_t phone_count;
        bool drop_phones;
        int32_t status;
    };
    const Case cases[] = {
        {"negative phone count", -1, false, 16},
        {"phones counted but absent", 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WordItem word;
        word.SetName("ab");
        GivePron(word, {{"a1", 1, {{"a", 1}}}, {"b2", 2, {{"b", 1}}}});
        // The second syllable is the bad one, so a merge that moved syllables one at a time before
        // checking them all would already have emptied the first. The reference also serves below
        // to show that the array itself was not replaced.
        WordPron& broken = word.Pron->Items[1];
        if (c.drop_phones) {
            // Freed by hand because the pointer is cleared next; this gives a syllable that counts
            // one phone and has no list.
            delete[] broken.phone_list;
            broken.phone_list = nullptr;
        }
        broken.phone_count = c.phone_count;
        WordItem following;
        following.SetName("c");
        GivePron(following, {{"c3", 3, {{"c", 1}}}});

        int32_t status = -7;
        EXPECT_EQ(word.Merge(&following, &status), c.status);
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(word.Name, "ab");
        ASSERT_EQ(word.Pron->Count, 2);
        EXPECT_STREQ(word.Pron->Items[0].py_text, "a1");
        EXPECT_EQ(word.Pron->Items[0].phone_count, 1);
        EXPECT_EQ(&word.Pron->Items[1], &broken) << "the syllables stay where they were";
        EXPECT_EQ(broken.phone_count, c.phone_count);
    }
}

// Clear has to drop the phones and all three texts and reset the marks. Tone goes back to -1 and
// not to 0, since 0 is a tone that gets written out, as in "n i0".
TEST(WordPronTest, ClearAndSetText) {
    WordPron syllable;
    FillSyllable(syllable, {"ma3", 3, {{"m", 0}, {"a", 1}}});
    syllable.text = strdup("x");
    syllable.tone_fixed = 1;
    syllable.fixed = 1;
    int32_t status = -7;
    EXPECT_EQ(syllable.SetText(nullptr, &status), 1);
    EXPECT_EQ(syllable.SetText("m a3", &status), 0);
    EXPECT_STREQ(syllable.pron_text, "m a3");
    syllable.Clear();
    EXPECT_EQ(syllable.phone_count, 0);
    EXPECT_EQ(syllable.phone_list, nullptr);
    EXPECT_EQ(syllable.tone, -1);
    EXPECT_EQ(syllable.pron_text, nullptr);
    EXPECT_EQ(syllable.py_text, nullptr);
    EXPECT_EQ(syllable.text, nullptr);
    EXPECT_EQ(syllable.tone_fixed + syllable.fixed, 0);
}

TEST(WordPronTest, CopyIsDeepAndTakesEveryField) {
    WordPron source;
    FillSyllable(source, {"ma3", 3, {{"m", 0}, {"a", 1}}});
    source.SetText("m a3", nullptr);
    source.text = strdup("\xE9\xA9\xAC");
    // The same character as the UTF-8 text set just above: E9 A9 AC decodes to 9A6C.
    source.syl_name_u16 = 0x9A6C;
    source.tone_fixed = 1;
    source.fixed = 1;
    // The four values differ from one another, so attributes swapped in the copy would be noticed.
    source.phone_list[1].PhoneAttr1 = 5;
    source.phone_list[1].PhoneAttr2 = 0;
    source.phone_list[1].PhoneAttr3 = 7;
    source.phone_list[1].PhoneAttr4 = 8;

    WordPron copy;
    // The copy starts with three phones and other texts; a count of 2 afterwards shows that the
    // old list was replaced and not added to.
    FillSyllable(copy, {"old", 1, {{"x", 1}, {"y", 1}, {"z", 1}}});
    int32_t status = -7;
    ASSERT_EQ(copy.CopyFrom(&source, &status), 0);
    EXPECT_STREQ(copy.pron_text, "m a3");
    EXPECT_STREQ(copy.py_text, "ma3");
    EXPECT_STREQ(copy.text, "\xE9\xA9\xAC");
    EXPECT_NE(copy.text, source.text);
    EXPECT_EQ(copy.tone, 3);
    EXPECT_EQ(copy.syl_name_u16, 0x9A6C);
    EXPECT_EQ(copy.tone_fixed, 1);
    EXPECT_EQ(copy.fixed, 1);
    ASSERT_EQ(copy.phone_count, 2);
    const SyllableItem& phone = copy.phone_list[1];
    EXPECT_STREQ(phone.Name, "a");
    EXPECT_NE(phone.Name, source.phone_list[1].Name);
    EXPECT_EQ(phone.PhoneId, 11);
    EXPECT_EQ(phone.CarriesTone, 1);
    EXPECT_EQ(phone.PhoneAttr1, 5);
    EXPECT_EQ(phone.PhoneAttr2, 0);
    EXPECT_EQ(phone.PhoneAttr3, 7);
    EXPECT_EQ(phone.PhoneAttr4, 8);

    EXPECT_EQ(copy.CopyFrom(nullptr, &status), 1);
    SyllableItem lone;
    EXPECT_EQ(lone.CopyFrom(nullptr, &status), 1);
    EXPECT_EQ(status, 1);
}

// A phone set of (name, carries-tone) entries, ids by position.
struct TestPhoneSet {
    explicit TestPhoneSet(const std::vector<std::pair<const char*, int32_t>>& phones) {
        set.Count = static_cast<int32_t>(phones.size());
        set.Phones = new SyllableItem[phones.size()];
        for (std::size_t i = 0; i < phones.size(); ++i) {
            set.Phones[i].PhoneId = static_cast<int32_t>(i);
            set.Phones[i].Name = strdup(phones[i].first);
            set.Phones[i].CarriesTone = phones[i].second;
        }
    }
    LanguagePhoneSet set;
};

// A null result has two meanings that only the status separates: 0 when the search ran and found
// nothing, 1 when an argument was null. An empty set counts as a search that found nothing.
TEST(FindSyllableTest, FirstExactMatchInTableOrder) {
    const TestPhoneSet phones({{"a", 1}, {"b", 0}, {"a", 0}});
    int32_t status = -7;
    const SyllableItem* found = FindSyllable(&phones.set, "a", &status);
    EXPECT_EQ(found, &phones.set.Phones[0]) << "the entry itself, the first of two";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FindSyllable(&phones.set, "B", &status), nullptr) << "case matters";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FindSyllable(&phones.set, "", &status), nullptr);
    EXPECT_EQ(FindSyllable(&phones.set, nullptr, &status), nullptr);
    EXPECT_EQ(status, 1);
    const LanguagePhoneSet empty;
    EXPECT_EQ(FindSyllable(&empty, "a", &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FindSyllable(&phones.set, "b", nullptr), &phones.set.Phones[1]);
}

TEST(MakePronFromSyllablesTest, CopiesTheRangeAndWritesTheToneAfterItsCarrier) {
    const TestPhoneSet phones({{"sil", 0}, {"n", 0}, {"i", 1}, {"ang", 1}, {"er", -1}});
    struct Case {
        int32_t tone, first, last, status;
        // Keeps two outcomes apart: an empty range sets an empty text, while a refused range
        // leaves the pointer null.
        std::optional<std::string> pron_text;  // nothing: not set
        int32_t phone_count;
    };
    // Both ends are inclusive. With tone 3 and range 1..2, "n" does not carry the tone and "i"
    // does, which gives "n i3"; with two carriers the tone is written twice. A last index one
    // below the first is the empty range, but two below is refused, as is a negative first index.
    const Case cases[] = {
        {3, 1, 2, 0, "n i3", 2},
        {-1, 2, 2, 0, "i-1", 1},  // an unset tone is written as it is
        {0, 1, 3, 0, "n i0 ang0", 3},
        {5, 0, 0, 0, "sil", 1},
        {2, 3, 4, 0, "ang2 er2", 2},  // any nonzero mark carries the tone
        {3, 2, 1, 0, "", 0},          // an empty range
        {3, 2, 0, 1, std::nullopt, 0},
        {3, -1, 0, 1, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        WordPron syllable;
        syllable.tone = c.tone;
        int32_t status = -7;
        EXPECT_EQ(MakePronFromSyllables(&syllable, phones.set.Phones, c.first, c.last, &status),
                  c.status);
        EXPECT_EQ(status, c.status);
        if (c.pron_text) {
            // Must stop the test here, because the next line builds a string from the pointer.
            ASSERT_NE(syllable.pron_text, nullptr);
            EXPECT_EQ(std::string(syllable.pron_text), *c.pron_text);
        } else {
            EXPECT_EQ(syllable.pron_text, nullptr);
        }
        ASSERT_EQ(syllable.phone_count, c.phone_count);
        for (int32_t i = 0; i < c.phone_count; ++i) {
            // Phone i of the syllable comes from table position first + i and keeps the table's
            // id: the range 1..2 gives ids 1 and 2, not 0 and 1.
            const SyllableItem& entry = phones.set.Phones[c.first + i];
            EXPECT_STREQ(syllable.phone_list[i].Name, entry.Name);
            EXPECT_NE(syllable.phone_list[i].Name, entry.Name);
            EXPECT_EQ(syllable.phone_list[i].PhoneId, entry.PhoneId);
        }
    }
    int32_t status = -7;
    EXPECT_EQ(MakePronFromSyllables(nullptr, phones.set.Phones, 0, 0, &status), 1);
    WordPron syllable;
    EXPECT_EQ(MakePronFromSyllables(&syllable, nullptr, 0, 0, &status), 1);
}

// The first call gives three phones, the second only "i". Had it added to the list there would be
// four; the text "i2" also shows that the tone set beforehand survives the remake.
TEST(MakePronFromSyllablesTest, RemakingASyllableReplacesItsPhones) {
    const TestPhoneSet phones({{"n", 0}, {"i", 1}, {"ang", 1}});
    WordPron syllable;
    syllable.tone = 2;
    ASSERT_EQ(MakePronFromSyllables(&syllable, phones.set.Phones, 0, 2, nullptr), 0);
    ASSERT_EQ(MakePronFromSyllables(&syllable, phones.set.Phones, 1, 1, nullptr), 0);
    EXPECT_EQ(syllable.phone_count, 1);
    EXPECT_STREQ(syllable.pron_text, "i2");
}

}  // namespace
