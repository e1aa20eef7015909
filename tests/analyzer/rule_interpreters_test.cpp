/*
 * Runs the polyphone, tone, erhua and break interpreters over small hand-built sentences and
 * compares the words they leave behind with expected strings. A test loads a rule set, builds a
 * Sentence from WordSpec rows, gives the set and a FakeOwner to an interpreter, calls Apply and
 * reads the result back through Readings, Names or Breaks. Apply changes the words in place, so
 * the table tests build a new Sentence for each row and share just the rule set.
 */
#include "analyzer/rules/rule_interpreters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "common/text_convert.h"
#include "module/records/word_item.h"
#include "tests/analyzer/rule_blocks.h"
#include "tests/support/stub_analyzer.h"

namespace {

using kelpie_test::LoadRuleSet;

// An owner that writes a reading as the syllable text and its last digit as the tone, refuses
// the reading "bad" with 16 and a missing syllable with 1, and counts its calls.
class FakeOwner final : public kelpie_test::StubAnalyzer {
  public:
    // A status of 0 means the reading was written. On a refusal the old text and tone stay, which
    // is why the row with the refused reading still expects "?".
    void SetWordPron(const char* syllable, WordPron* pron, int32_t* status) override {
        // Counted before the checks, so a refused call counts too and 0 means that no write was
        // tried.
        ++calls;
        if (pron == nullptr || syllable == nullptr) {
            *status = 1;
            return;
        }
        if (std::strcmp(syllable, "bad") == 0) {
            *status = 16;
            return;
        }
        std::free(pron->py_text);
        pron->py_text = DupString(syllable, nullptr);
        const std::size_t length = std::strlen(syllable);
        // A digit at the end sets the tone: "hang2" gives 2, while a syllable without one leaves
        // the old tone. The length check keeps an empty syllable from reading the byte before the
        // text.
        if (length > 0 && syllable[length - 1] >= '0' && syllable[length - 1] <= '9') {
            pron->tone = syllable[length - 1] - '0';
        }
        *status = 0;
    }

    int calls = 0;
};

// One word of a sentence: its text, tag and break; Chinese words get one reading per character,
// "reading:tone" each, unless `readings` says otherwise (-1 for no PronList at all).
struct WordSpec {
    const char* name;
    const char* pos = "n";
    // The break tests start from -1, so another level in their results comes from a rule.
    int32_t break_level = -1;
    std::vector<std::string> readings = {};  // "xing2"; empty: "?" with tone -1 per character
    int32_t language = 0;
    bool no_prons = false;
};

// Owns the words of a sentence, as an analysis does.
class Sentence {
  public:
    // SetName has to come before CharCount is read for the number of readings: "银行家" without
    // readings gets three "?" entries, one per character and not per byte.
    explicit Sentence(const std::vector<WordSpec>& specs) {
        for (const WordSpec& spec : specs) {
            auto* word = new WordItem();
            word->SetName(spec.name);
            word->SetPos(spec.pos);
            word->Break = spec.break_level;
            word->LanguageType = spec.language;
            if (!spec.no_prons) {
                word->Pron = std::make_unique<PronList>();
                // A given list fixes the count even against the text, so a test can give a
                // one-character word two readings.
                const int32_t count = spec.readings.empty()
                                          ? word->CharCount
                                          : static_cast<int32_t>(spec.readings.size());
                word->Pron->Count = count;
                word->Pron->Items = new WordPron[static_cast<std::size_t>(count)];
                for (int32_t i = 0; i < count; ++i) {
                    WordPron& pron = word->Pron->Items[i];
                    const std::string reading =
                        spec.readings.empty() ? "?" : spec.readings[static_cast<std::size_t>(i)];
                    pron.py_text = DupString(reading.c_str(), nullptr);
                    // back() needs at least one character, so a given reading must not be empty.
                    // "xing2" yields tone 2, "?" yields -1.
                    const char last = reading.back();
                    pron.tone = last >= '0' && last <= '9' ? last - '0' : -1;
                }
            }
            words.push_back(word);
        }
    }
    // Deletes the words still in the list. The erhua run takes words out of this same vector, and
    // those are not deleted here.
    ~Sentence() {
        for (WordItem* word : words) delete word;
    }
    Sentence(const Sentence&) = delete;
    Sentence& operator=(const Sentence&) = delete;

    // The readings of every word, "|" between words: "xing2 hang2|ye4".
    std::string Readings() const {
        std::string out;
        for (const WordItem* word : words) {
            // Compares with the first word instead of testing `out` for emptiness: a first word
            // without a PronList adds no text, yet its bar must appear, as in "|?".
            if (word != words.front()) out += '|';
            if (word->Pron == nullptr) continue;
            for (int32_t i = 0; i < word->Pron->Count; ++i) {
                if (i > 0) out += ' ';
                const char* text = word->Pron->Items[i].py_text;
                out += text ? text : "";
            }
        }
        return out;
    }
    std::string Names() const {
        std::string out;
        for (const WordItem* word : words) out += std::string(out.empty() ? "" : "|") + word->Name;
        return out;
    }
    std::string Breaks() const {
        std::string out;
        for (const WordItem* word : words) {
            out += std::string(out.empty() ? "" : " ") + std::to_string(word->Break);
        }
        return out;
    }

    std::vector<WordItem*> words;
};

// Polyphone rules.

struct PolyCase {
    const char* what;
    std::vector<WordSpec> words;
    // What Apply must return. True does not mean that a reading changed: the row where no rule
    // holds expects it too.
    bool applied;
    const char* readings;
};

// 行 goes from xing2 to hang2 before 业, from hang2 to xing2 at the start before 人, and keeps hang2
// with 走 in front. A result needs one reading per character, so 行行 takes "hang2 xing2", while 银行家
// keeps its three "?" and fails the run.
TEST(PolyRules, RewriteTheReadingsOfMatchedWords) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("poly");
    const PolyCase cases[] = {
        {"next word in the list", {{"行", "n", -1, {"xing2"}}, {"业"}}, true, "hang2|?"},
        {"first word sees an empty previous word",
         {{"行", "n", -1, {"hang2"}}, {"人"}},
         true,
         "xing2|?"},
        {"no rule holds", {{"走"}, {"行", "n", -1, {"hang2"}}, {"人"}}, true, "?|hang2|?"},
        {"two characters", {{"行行", "n", -1, {"x1", "x2"}}}, true, "hang2 xing2"},
        {"a result of two readings for three characters fails", {{"银行家"}}, false, "? ? ?"},
        {"the words before end in 成, feature 7", {{"成"}, {"长"}}, true, "?|zhang3"},
        {"at the first word feature 7 has no value, the next rule holds", {{"长"}}, true, "chang2"},
        {"the whole sentence and the POS", {{"音"}, {"乐", "n"}, {"会"}}, true, "?|yue4|?"},
        {"the POS differs", {{"音"}, {"乐", "v"}, {"会"}}, true, "?|?|?"},
        {"English and SSML words are skipped", {{"行", "n", -1, {"a"}, 1}, {"业"}}, true, "a|?"},
        {"a refused reading fails the run", {{"得"}, {"行"}}, false, "?|?"},
        {"a word without readings takes no result",
         {{"行", "n", -1, {}, 0, true}, {"业"}},
         false,
         "|?"},
    };
    // The rows that expect false also check that a failed run left the readings as they were.
    for (const PolyCase& c : cases) {
        Sentence sentence(c.words);
        FakeOwner owner;
        PolyRuleInterpreter poly(rules.get(), &owner);
        EXPECT_EQ(poly.Apply(sentence.words), c.applied) << c.what;
        EXPECT_EQ(sentence.Readings(), c.readings) << c.what;
    }
}

TEST(PolyRules, SkipSsmlWordsAndStopAtAMissingWord) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("poly");
    FakeOwner owner;
    PolyRuleInterpreter poly(rules.get(), &owner);
    Sentence sentence({{"行", "n", -1, {"a"}}, {"业"}});
    sentence.words[0]->FromSsml = 1;
    EXPECT_TRUE(poly.Apply(sentence.words));
    EXPECT_EQ(sentence.Readings(), "a|?");

    // Borrows the second word, which the Sentence still deletes. A null entry fails the run, while
    // the empty list below succeeds.
    std::vector<WordItem*> with_gap = {sentence.words[1], nullptr};
    EXPECT_FALSE(poly.Apply(with_gap));
    EXPECT_TRUE(poly.Apply({}));
}

// The fallback goes by rule, not by key: an attached group without a holding rule must not hide
// the main set's group for the same key. The rows share one interpreter, so the attachment has to
// last over several Apply calls.
TEST(PolyRules, TheAttachedSetOverridesOnlyWhereOneOfItsRulesHolds) {
    const std::unique_ptr<RuleSet> main = LoadRuleSet("poly");
    const std::unique_ptr<RuleSet> attached = LoadRuleSet("poly_attached");
    FakeOwner owner;
    PolyRuleInterpreter poly(main.get(), &owner);
    poly.AttachRuleSet(attached.get());
    struct Case {
        std::vector<WordSpec> words;
        const char* readings;
    };
    const Case cases[] = {
        {{{"行"}, {"当"}}, "heng2|?"},   // both sets hold the key; the attached rule holds
        {{{"行"}, {"业"}}, "hang2|?"},   // the attached group does not match: the main set's
        {{{"重"}, {"复"}}, "chong2|?"},  // only in the attached set
    };
    for (const Case& c : cases) {
        Sentence sentence(c.words);
        EXPECT_TRUE(poly.Apply(sentence.words));
        EXPECT_EQ(sentence.Readings(), c.readings);
    }
    // The same two words got chong2 above; without the attached set they keep "?" and the run
    // still succeeds.
    poly.DetachRuleSet();
    Sentence sentence({{"重"}, {"复"}});
    EXPECT_TRUE(poly.Apply(sentence.words));
    EXPECT_EQ(sentence.Readings(), "?|?");
}

TEST(PolyRules, ApplyArrayRunsOverContiguousWords) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("poly");
    FakeOwner owner;
    PolyRuleInterpreter poly(rules.get(), &owner);
    WordItem array[2];
    array[0].SetName("行");
    array[1].SetName("业");
    // 业 goes without a PronList, which does no harm here because no result is written to it.
    array[0].Pron = std::make_unique<PronList>();
    array[0].Pron->Count = 1;
    array[0].Pron->Items = new WordPron[1];
    EXPECT_TRUE(poly.ApplyArray(2, array));
    EXPECT_STREQ(array[0].Pron->Items[0].py_text, "hang2");
    // A count of 0 is refused, although Apply returns true for an empty list.
    EXPECT_FALSE(poly.ApplyArray(0, array));
    EXPECT_FALSE(poly.ApplyArray(2, nullptr));
}

// Tone rules.

TEST(ToneRules, SeeOnlyTheirPhrase) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("tone");
    struct Case {
        const char* what;
        std::vector<WordSpec> words;
        const char* readings;
    };
    const Case cases[] = {
        {"不 before a fourth tone",
         {{"不", "d", 0, {"bu4"}}, {"是", "v", 4, {"shi4"}}},
         "bu2|shi4"},
        {"the phrase ends at 不", {{"不", "d", 3, {"bu4"}}, {"是", "v", 4, {"shi4"}}}, "bu4|shi4"},
        {"一 by the next tone",
         {{"一个", "m", 1, {"yi1", "ge4"}}, {"一天", "m", 4, {"yi1", "tian1"}}},
         "yi2 ge4|yi4 tian1"},
        {"first character of the second phrase: no previous character, tone -1",
         {{"很", "d", 3, {"hen3"}}, {"好", "a", 4, {"hao3"}}},
         "hen3|hao4"},
        {"within a phrase 好 has a previous character",
         {{"很", "d", 1, {"hen3"}}, {"好", "a", 4, {"hao3"}}},
         "hen3|hao3"},
        {"an English word is a placeholder with an empty character",
         {{"OK", "x", 0, {"ow1"}, 1}, {"不", "d", 0, {"bu4"}}, {"是", "v", 4, {"shi4"}}},
         "ow1|bu2|shi4"},
    };
    for (const Case& c : cases) {
        Sentence sentence(c.words);
        FakeOwner owner;
        ToneRuleInterpreter tone(rules.get(), &owner);
        EXPECT_TRUE(tone.Apply(sentence.words)) << c.what;
        EXPECT_EQ(sentence.Readings(), c.readings) << c.what;
    }
}

// `fixed` protects 不 and `tone_fixed` protects 一. Unchanged text alone would not prove it, since a
// rule could write the same syllable again; the call count of 0 shows that the owner was not
// asked.
TEST(ToneRules, KeepFixedAndDictionaryYiReadings) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("tone");
    FakeOwner owner;
    ToneRuleInterpreter tone(rules.get(), &owner);
    Sentence sentence({{"不", "d", 0, {"bu4"}}, {"一", "m", 0, {"yi1"}}, {"是", "v", 4, {"shi4"}}});
    sentence.words[0]->Pron->Items[0].fixed = 1;
    sentence.words[1]->Pron->Items[0].tone_fixed = 1;
    EXPECT_TRUE(tone.Apply(sentence.words));
    EXPECT_EQ(sentence.Readings(), "bu4|yi1|shi4");
    EXPECT_EQ(owner.calls, 0);
}

TEST(ToneRules, FailOnWordsTheyCannotRead) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("tone");
    FakeOwner owner;
    ToneRuleInterpreter tone(rules.get(), &owner);
    EXPECT_TRUE(tone.Apply({}));
    // 不 is one character, so the second reading has no character to belong to.
    Sentence more_readings_than_characters({{"不", "d", 4, {"bu4", "x1"}}});
    EXPECT_FALSE(tone.Apply(more_readings_than_characters.words));
    Sentence fine({{"不", "d", 4, {"bu4"}}});
    EXPECT_FALSE(tone.Apply({fine.words[0], nullptr}));
}

// Erhua rules.

TEST(ErhuaRules, AbsorbTheWordAndPassOnItsBreaks) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("erhua");
    FakeOwner owner;
    ErhuaRuleInterpreter erhua(rules.get(), &owner);
    Sentence sentence({{"去", "v", 0, {"qu4"}},
                       {"玩", "v", 0, {"wan2"}},
                       {"儿", "k", 3, {"er2"}},
                       {"吧", "y", 4, {"ba5"}}});
    sentence.words[2]->HardBreak = 1;
    sentence.words[2]->DomainBreak = 2;
    ASSERT_TRUE(erhua.Apply(sentence.words));
    EXPECT_EQ(sentence.Names(), "去|玩|吧");
    EXPECT_EQ(sentence.Readings(), "qu4|wanr2|ba5");
    EXPECT_EQ(sentence.words[1]->Break, 3);
    EXPECT_EQ(sentence.words[1]->HardBreak, 1);
    EXPECT_EQ(sentence.words[1]->DomainBreak, 2);
}

// The first 儿 has no character before it to merge into, so its result is dropped without failing
// the run. The last one merges into 花. FakeOwner writes what it is given, so huar4 is the syllable
// the interpreter handed over.
TEST(ErhuaRules, AResultOnTheFirstCharacterChangesNothing) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("erhua");
    FakeOwner owner;
    ErhuaRuleInterpreter erhua(rules.get(), &owner);
    Sentence sentence({{"儿", "n", 0, {"er2"}}, {"花", "n", 0, {"hua1"}}, {"儿", "k", 4, {"er2"}}});
    ASSERT_TRUE(erhua.Apply(sentence.words));
    EXPECT_EQ(sentence.Names(), "儿|花");
    EXPECT_EQ(sentence.Readings(), "er2|huar4");
    EXPECT_EQ(sentence.words[1]->Break, 4);
}

// The English word cannot take the merged reading, so the run returns false with 儿 still in the
// list.
TEST(ErhuaRules, APlaceholderBeforeTheWordFailsTheRunAndKeepsTheWords) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("erhua");
    FakeOwner owner;
    ErhuaRuleInterpreter erhua(rules.get(), &owner);
    Sentence sentence({{"OK", "x", 0, {"ow1"}, 1}, {"儿", "k", 4, {"er2"}}});
    EXPECT_FALSE(erhua.Apply(sentence.words));
    EXPECT_EQ(sentence.Names(), "OK|儿");
    // Empty input is a failure here, while the polyphone and tone runs accept it.
    std::vector<WordItem*> none;
    EXPECT_FALSE(erhua.Apply(none));
}

// Break rules.

struct BreakCase {
    const char* what;
    std::vector<WordSpec> words;
    const char* breaks;
};

// A rule needs one mark more than it has conditions, laid over the words around the key. Two
// conditions give three marks: the word before 的 gets 1, 的 stays at -1 and 时候 gets 3. One
// condition gives two: 我 gets 4 and 的 gets 0. Marks outside the sentence are dropped, so with 的
// first 时候 still gets its 3.
TEST(BreakRules, SetAWindowOfBreaksAroundTheMatchedWord) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("break");
    const BreakCase cases[] = {
        {"conditions on features 0 and 2: the word before, this one and the next",
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"的"}, {"时候"}, {"f"}},
         "-1 -1 -1 -1 1 -1 3 -1"},
        {"a condition on feature 1 first: the word before and this one",
         {{"我"}, {"的"}, {"书"}},
         "4 0 -1"},
        {"the window reaches before the first word", {{"的"}, {"时候"}}, "-1 3"},
        {"the window reaches past the last word", {{"x"}, {"了"}, {"吧"}}, "-1 0 1"},
        {"the window reaches past both ends", {{"呢"}, {"y"}}, "1 0"},
        {"marks of another count than the conditions and one: nothing", {{"吗"}, {"z"}}, "-1 -1"},
        {"no condition on a neighbour: nothing", {{"x"}, {"啊"}, {"y"}}, "-1 -1 -1"},
        {"English words are not keys", {{"的", "u", -1, {}, 1}, {"时候"}}, "-1 -1"},
    };
    for (const BreakCase& c : cases) {
        Sentence sentence(c.words);
        FakeOwner owner;
        BreakRuleInterpreter breaks(rules.get(), &owner);
        EXPECT_TRUE(breaks.Apply(sentence.words)) << c.what;
        EXPECT_EQ(sentence.Breaks(), c.breaks) << c.what;
    }
}

TEST(BreakRules, AnEmptyListIsReportedAndMissingWordsAreSkipped) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("break");
    FakeOwner owner;
    BreakRuleInterpreter breaks(rules.get(), &owner);
    EXPECT_FALSE(breaks.Apply({}));
    Sentence sentence({{"的"}, {"时候"}});
    // The levels must match those of the list without the null entry. The polyphone and tone runs
    // refuse such a list.
    std::vector<WordItem*> with_gap = {nullptr, sentence.words[0], sentence.words[1]};
    EXPECT_TRUE(breaks.Apply(with_gap));
    EXPECT_EQ(sentence.Breaks(), "-1 3");
}

// The rule sets of the Mandarin resources built from public word lists (language_data/word_lists/mandarin/): one
// row per reading that a context chooses.

TEST(MandarinRules, PolyphonesTakeTheirReadingFromTheContext) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("mandarin_poly");
    struct Case {
        std::vector<WordSpec> words;
        const char* readings;
    };
    const Case cases[] = {
        {{{"我", "r"}, {"得", "ud"}, {"走", "v"}}, "?|dei3|?"},
        {{{"跑", "v"}, {"得", "ud"}, {"快", "a"}}, "?|de5|?"},
        {{{"他", "r"}, {"得", "ud"}, {"奖", "n"}}, "?|de2|?"},
        {{{"认真", "ad"}, {"地", "uv"}, {"学习", "v"}}, "? ?|de5|? ?"},
        {{{"在", "p"}, {"地", "uv"}, {"上", "f"}}, "?|di4|?"},
        {{{"吃", "v"}, {"不", "d"}, {"了", "ul"}}, "?|?|liao3"},
        {{{"吃", "v"}, {"了", "ul"}, {"饭", "n"}}, "?|le5|?"},
        {{{"睡", "v"}, {"着", "uz"}}, "?|zhao2"},
        {{{"看", "v"}, {"着", "uz"}, {"我", "r"}}, "?|zhe5|?"},
        {{{"两", "m"}, {"行", "zg"}, {"字", "n"}}, "?|hang2|?"},
        {{{"不", "d"}, {"行", "zg"}}, "?|xing2"},
        {{{"长", "a"}, {"得", "ud"}}, "zhang3|de5"},
        {{{"校", "n"}, {"长", "a"}}, "?|zhang3"},
        {{{"很", "d"}, {"长", "a"}}, "?|chang2"},
        {{{"重", "a"}, {"写", "v"}}, "chong2|?"},
        {{{"很", "d"}, {"重", "a"}}, "?|zhong4"},
        {{{"还", "d"}, {"钱", "n"}}, "huan2|?"},
        {{{"还", "d"}, {"是", "v"}}, "hai2|?"},
        {{{"视", "v"}, {"为", "p"}, {"朋友", "n"}}, "?|wei2|? ?"},
        {{{"以", "p"}, {"他", "r"}, {"为", "p"}, {"荣", "n"}}, "?|?|wei2|?"},
        {{{"为", "p"}, {"人民", "n"}, {"服务", "vn"}}, "wei4|? ?|? ?"},
        {{{"我", "r"}, {"的", "uj"}, {"书", "n"}}, "?|de5|?"},
    };
    for (const Case& c : cases) {
        Sentence sentence(c.words);
        FakeOwner owner;
        PolyRuleInterpreter poly(rules.get(), &owner);
        EXPECT_TRUE(poly.Apply(sentence.words)) << sentence.Names();
        EXPECT_EQ(sentence.Readings(), c.readings) << sentence.Names();
    }
}

// 一 turns to yi2 before ge4 and to yi4 before tian1 or nian2. The exceptions matter as much: yue4
// has the fourth tone like ge4, yet yi1 stays before it.
TEST(MandarinRules, YiAndBuChangeBeforeTheNextTone) {
    const std::unique_ptr<RuleSet> rules = LoadRuleSet("mandarin_tone");
    struct Case {
        std::vector<WordSpec> words;
        const char* readings;
    };
    // The readings are spelled out because the rules look at tones, which Sentence takes from the
    // last digit.
    const Case cases[] = {
        {{{"不", "d", 0, {"bu4"}}, {"是", "v", 4, {"shi4"}}}, "bu2|shi4"},
        {{{"不", "d", 0, {"bu4"}}, {"好", "a", 4, {"hao3"}}}, "bu4|hao3"},
        {{{"对", "p", 0, {"dui4"}}, {"不", "d", 0, {"bu5"}}, {"住", "v", 4, {"zhu4"}}},
         "dui4|bu5|zhu4"},  // a neutral 不 stays neutral
        {{{"不", "d", 3, {"bu4"}}, {"是", "v", 4, {"shi4"}}}, "bu4|shi4"},  // the phrase ends
        {{{"一", "m", 0, {"yi1"}}, {"个", "q", 4, {"ge4"}}}, "yi2|ge4"},
        {{{"一", "m", 0, {"yi1"}}, {"天", "q", 4, {"tian1"}}}, "yi4|tian1"},
        {{{"一", "m", 0, {"yi1"}}, {"年", "q", 4, {"nian2"}}}, "yi4|nian2"},
        {{{"一", "m", 0, {"yi1"}}, {"月", "t", 4, {"yue4"}}}, "yi1|yue4"},  // a date
        {{{"第", "m", 0, {"di4"}}, {"一", "m", 0, {"yi1"}}, {"次", "q", 4, {"ci4"}}},
         "di4|yi1|ci4"},  // an ordinal
        {{{"一", "m", 0, {"yi1"}}, {"二", "m", 0, {"er4"}}, {"三", "m", 4, {"san1"}}},
         "yi1|er4|san1"},                                                   // digits
        {{{"十", "m", 0, {"shi2"}}, {"一", "m", 4, {"yi1"}}}, "shi2|yi1"},  // at the end
    };
    for (const Case& c : cases) {
        Sentence sentence(c.words);
        FakeOwner owner;
        ToneRuleInterpreter tone(rules.get(), &owner);
        EXPECT_TRUE(tone.Apply(sentence.words)) << sentence.Names();
        EXPECT_EQ(sentence.Readings(), c.readings) << sentence.Names();
    }
}

}  // namespace
