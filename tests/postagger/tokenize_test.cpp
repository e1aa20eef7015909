// The tagger's text tokenizer and the feature strings of tokens.
#include "postagger/tokenize.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "postagger/crf_drivers.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The separator is chosen by whether anything has been written yet, so two words give one bar and
// an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : "|") + w;
    return out;
}

struct TokenizeCase {
    const char* text;
    const char* words;  // separated by |
};

// A full stop is split off at the end of the text, before closing quotes too, but the one in "Mr.
// Smith" stays with its word. Contractions split for small letters or a capital first letter only:
// "Cannot" gives "Can" and "not", while "CANNOT" stays whole. In "Gonna Gonna" the second of two
// adjacent contractions also stays whole.
TEST(Tokenize, FollowsTheTreebankConventions) {
    const std::vector<TokenizeCase> cases = {
        {"He said, \"Don't go.\"", "He|said|,|``|Do|n't|go|.|''"},
        {"\"Hello,\" she said.", "``|Hello|,|''|she|said|."},
        {"1,000,000", "1,000,000"},
        {"a,b", "a|,|b"},
        {",5", ",|5"},
        {"Mr. Smith left.", "Mr.|Smith|left|."},
        {"He left. ", "He|left|."},
        {"He left.\")", "He|left|.|''|)"},
        {"wait...", "wait|..."},
        {"I can't", "I|ca|n't"},
        {"cannot", "can|not"},
        {"Cannot", "Can|not"},
        {"CANNOT", "CANNOT"},
        {"Gonna Gonna", "Gon|na|Gonna"},
        {"gimme that, lemme see", "gim|me|that|,|lem|me|see"},
        {"'Tis true", "'T|is|true"},
        {"d'ye more'n", "d'|ye|more|'n"},
        {"The dogs' bones", "The|dogs|'|bones"},
        {"it''s", "it|''|s"},
        {"I'm sure you'll see they've WON'T", "I|'m|sure|you|'ll|see|they|'ve|WO|N'T"},
        {"She's here; we're @home #1 $5 50% A&B:",
         "She|'s|here|;|we|'re|@|home|#|1|$|5|50|%|A|&|B|:"},
        {"(\"x\") [y] {z} <w>?!", "(|``|x|''|)|[|y|]|{|z|}|<|w|>|?|!"},
        {"a--b", "a|--|b"},
        {"``quoted''", "``|quoted|''"},
        {"`single", "`|single"},
        {"é, ü.", "é|,|ü|."},
        {"   ", ""},
    };
    for (const TokenizeCase& c : cases) {
        // The stale word shows that tokenize replaces the list. In the case of three blanks no
        // word is found, yet "old" must still go.
        std::vector<std::string> words = {"old"};
        tokenize(c.text, words);
        EXPECT_EQ(Joined(words), c.words) << c.text;
    }
}

// Unlike a text of blanks, an empty text does not clear the list, so a caller that reuses its
// vector still holds the earlier words.
TEST(Tokenize, AnEmptyTextLeavesTheListAlone) {
    std::vector<std::string> words = {"kept"};
    tokenize("", words);
    EXPECT_EQ(words, std::vector<std::string>{"kept"});
}

TEST(Tokenize, SubstitutionsResumeAfterTheirReplacement) {
    std::string text = "aaa";
    // The replacement contains the pattern. The search has to go on behind the inserted text: each
    // of the three letters is doubled once, giving six, where a search that looked at its own
    // output would never end.
    substituteAll(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
    text = "x' y'' z";
    // The quote after x is replaced because x comes before it. The second quote of the pair after
    // y has a quote before it, so that match is left as it was.
    substituteUnlessAfter(text, "' ", " ' ", '\'');
    EXPECT_EQ(text, "x ' y'' z");
    text = "'' ' ";
    // The match at byte 1 is skipped because byte 0 is a quote, and the one at byte 3 is still
    // found. Its replacement brings its own leading blank, hence two blanks in the result.
    substituteUnlessAfter(text, "' ", " ' ", '\'');
    EXPECT_EQ(text, "''  ' ");
}

struct OffsetCase {
    const char* text;
    bool treebank;
    // Word, first byte, and the byte after the last one.
    std::vector<std::tuple<std::string, int32_t, int32_t>> tokens;
};

TEST(Tokenize, TokensKnowWhereTheirWordsLie) {
    // Offsets count bytes of the original text, not of the normalised word: the opening quote at
    // byte 9 becomes a word of two bytes but spans only 9 to 10, whereas a pair of backquotes
    // typed in the text spans two. The two Chinese characters take three bytes each, so the comma
    // starts at 6.
    const std::vector<OffsetCase> cases = {
        {"He said, \"Don't go.\"",
         true,
         {{"He", 0, 2},
          {"said", 3, 7},
          {",", 7, 8},
          {"``", 9, 10},
          {"Do", 10, 12},
          {"n't", 12, 15},
          {"go", 16, 18},
          {".", 18, 19},
          {"''", 19, 20}}},
        {"a,b c", false, {{"a,b", 0, 3}, {"c", 4, 5}}},
        {"``Yes''", true, {{"``", 0, 2}, {"Yes", 2, 5}, {"''", 5, 7}}},
        {"I cannot (really).",
         true,
         {{"I", 0, 1},
          {"can", 2, 5},
          {"not", 5, 8},
          {"(", 9, 10},
          {"really", 10, 16},
          {")", 16, 17},
          {".", 17, 18}}},
        {"中文, ok", true, {{"中文", 0, 6}, {",", 6, 7}, {"ok", 8, 10}}},
    };
    for (const OffsetCase& c : cases) {
        std::vector<Token> tokens(1);  // appended to, not replaced
        tokenize(c.text, tokens, c.treebank);
        // This must stop the case on a mismatch, since the loop below indexes tokens by the
        // expected count.
        ASSERT_EQ(tokens.size(), c.tokens.size() + 1) << c.text;
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            const Token& t = tokens[i + 1];
            EXPECT_EQ(std::make_tuple(t.word, t.begin, t.end), c.tokens[i]) << c.text << " " << i;
            EXPECT_TRUE(t.tag.empty() && t.predictedTag.empty());
        }
    }
}

// Random texts of the bytes the rules look at: every word is found, in order, and spells the
// text between its offsets (a quote token may stand for one double-quote byte).
TEST(Tokenize, EveryWordOfRandomTextsLiesAtItsOffsets) {
    // The last two bytes form one UTF-8 letter but are drawn one at a time, so the texts also
    // contain broken sequences, which must not make the tokenizer throw.
    const std::string alphabet = "aAnt's\"`'.,;:!?()[]{}<>-0 9\t\xc3\xa9";
    // A fixed seed and plain remainders, without a library distribution, give the same texts on
    // every platform, so a failure can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        std::vector<Token> tokens;
        ASSERT_NO_THROW(tokenize(text, tokens)) << text;
        int32_t previous_end = 0;
        for (const Token& t : tokens) {
            // Words may touch but not overlap or go backwards. Both bounds are asserted before
            // substr, which throws when the start lies past the end of the text.
            ASSERT_GE(t.begin, previous_end) << text;
            ASSERT_LE(t.end, static_cast<int32_t>(text.size())) << text;
            const std::string span = text.substr(t.begin, t.end - t.begin);
            if (span != t.word) {
                EXPECT_TRUE((t.word == "``" || t.word == "''") && span == "\"") << text;
            }
            previous_end = t.end;
        }
    }
}

// The tag is derived from the word so that a test can see which token a label was taken from.
std::vector<Token> Words(const std::vector<std::string>& words) {
    std::vector<Token> tokens;
    for (const std::string& w : words) tokens.push_back(Token{w, "T" + w, "", 0, 0});
    return tokens;
}

TEST(TokenFeatures, DescribeTheWordItsNeighboursAndItsBytes) {
    const CRF_State state = buildTokenState(Words({"I", "saw", "it"}), 1);
    EXPECT_EQ(state.label, "Tsaw");
    // The order is fixed: nine context features, then a suffix and a prefix for each length, then
    // the classes. Missing neighbours are named BOS or EOS, so the nine are there for a sentence
    // of one word too.
    EXPECT_EQ(state.features, (std::vector<std::string>{
                                  "W0_saw", "NW0_saw", "W-1_I", "W+1_it", "W-2_BOS", "W+2_EOS",
                                  "W-10_I_saw", "W0+1_saw_it", "W-1+1_I_it", "SUF1_w", "PRE1_s",
                                  "SUF2_aw", "PRE2_sa", "SUF3_saw", "PRE3_saw"}));
    const CRF_State alone = buildTokenState(Words({"Go"}), 0);
    EXPECT_EQ(alone.features,
              (std::vector<std::string>{"W0_Go", "NW0_go", "W-1_BOS", "W+1_EOS", "W-2_BOS",
                                        "W+2_EOS", "W-10_BOS_Go", "W0+1_Go_EOS", "W-1+1_BOS_EOS",
                                        "SUF1_o", "PRE1_G", "SUF2_Go", "PRE2_Go", "CTN_UPP"}));
    const CRF_State far = buildTokenState(Words({"a", "b", "c", "d", "e"}), 2);
    // Skips the two features of the word itself and compares the seven that depend on neighbours,
    // here with real words on both sides.
    EXPECT_EQ(std::vector<std::string>(far.features.begin() + 2, far.features.begin() + 9),
              (std::vector<std::string>{"W-1_b", "W+1_d", "W-2_a", "W+2_e", "W-10_b_c", "W0+1_c_d",
                                        "W-1+1_b_d"}));
}

TEST(TokenFeatures, ClassesAndAffixes) {
    struct Case {
        std::string word;
        std::string normalised;
        std::vector<std::string> classes;
        size_t affixes;  // SUF and PRE features
    };
    // Affixes are counted in bytes up to length 10, two for each length: "B52" gives 6, and
    // thirteen letters give 20, as ten do. The accented word has three letters but five bytes,
    // hence 10. A hyphen or a digit keeps a word from being ALL_UPP, while the empty word counts
    // as such.
    const std::vector<Case> cases = {
        {"1990s", "NW0_####s", {"CTN_NUM"}, 10},
        {"CO-OP", "NW0_co-op", {"CTN_UPP", "CTN_HPN"}, 10},
        {"NASA", "NW0_nasa", {"CTN_UPP", "ALL_UPP"}, 8},
        {"B52", "NW0_b##", {"CTN_NUM", "CTN_UPP"}, 6},
        {"", "NW0_", {"ALL_UPP"}, 0},
        {"\xc3\x89t\xc3\xa9", "NW0_\xc3\x89t\xc3\xa9", {}, 10},  // no ASCII capital
        {"abcdefghij", "NW0_abcdefghij", {}, 20},
        {"abcdefghijklm", "NW0_abcdefghijklm", {}, 20},
    };
    for (const Case& c : cases) {
        const CRF_State state = buildTokenState(Words({c.word}), 0);
        EXPECT_EQ(state.features[1], c.normalised);
        EXPECT_EQ(state.features.size(), 9 + c.affixes + c.classes.size()) << c.word;
        EXPECT_EQ(
            std::vector<std::string>(state.features.end() - c.classes.size(), state.features.end()),
            c.classes)
            << c.word;
    }
    const CRF_State ten = buildTokenState(Words({"abcdefghijklm"}), 0);
    // The pair for length n starts at 9 + 2 * (n - 1), suffix first, so length 10 is found at 27
    // and 28.
    EXPECT_EQ(ten.features[9 + 18], "SUF10_defghijklm");
    EXPECT_EQ(ten.features[9 + 19], "PRE10_abcdefghij");
}

TEST(TokenFeatures, ATabInAFeatureStringIsRefused) {
    CaptureStderr();
    // The tab is in the next word, not in the token asked for, so the refusal covers context
    // features as well.
    EXPECT_THROW(buildTokenState(Words({"a", "b\tc"}), 0), std::runtime_error);
    EXPECT_EQ(GetCapturedStderr(), "error: illegal characters in a feature string\n");
}

TEST(NormalizeFeatureWord, LowersAsciiLettersAndHidesDigits) {
    // Each digit becomes its own mark, so the length of a number remains visible. The accented
    // capital below is kept because only ASCII letters are lowered.
    EXPECT_EQ(normalize_feature_word("A12"), "a##");
    EXPECT_EQ(normalize_feature_word("Ünter-3"), "Ünter-#");
}

}  // namespace
