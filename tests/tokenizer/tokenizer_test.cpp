/*
 * Checks a tokenizer's life from files on disk to encoding and decoding: what load() accepts, what
 * it writes on standard error when it refuses, and what a loaded object keeps. The fixture writes
 * a good configuration and a good rank file into a fresh directory before each test. The tests
 * then remove, replace, cut or garble one of them, call load() with standard error captured, and
 * compare the result with the exact text or with known ids. The last test puts a cache between
 * several tokenizers and the same two files.
 */
#include "tokenizer/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using tokenizer_test::WriteFile;

const char kConfig[] =
    "# the test encoding\n"
    "[encodings.multilingual]\n"
    "pattern = '[a-z]+|\\s+|\\p{Han}+'\n"
    "special_tokens = {'<|zh|>' = 100, '<|en|>' = 101}\n"
    "ranks = 'elsewhere.tiktoken'\n";

// "ab" is 2 here but 77 in elsewhere.tiktoken, so an expected id of 2 also proves which rank file
// was read.
const std::map<std::string, uint64_t> kRanks = {{"a", 0}, {"b", 1},        {"ab", 2},
                                                {" ", 3}, {"\xe4\xb8", 4}, {"中", 5}};

class TokenizerLoad : public testing::Test {
  protected:
    void SetUp() override {
        // dir_ has to be set first, since both path helpers build on it.
        dir_ = tokenizer_test::TestDir();
        WriteFile(ConfigPath(), kConfig);
        WriteFile(RanksPath(), tokenizer_test::RankFileText(kRanks));
        // The configuration names this file; it must never be read.
        WriteFile(dir_ / "elsewhere.tiktoken", tokenizer_test::RankFileText({{"ab", 77}}));
    }

    std::string ConfigPath() const { return (dir_ / "tiktoken.toml").string(); }
    std::string RanksPath() const { return (dir_ / "multilingual.tiktoken").string(); }

    // Only constructs the tokenizer; load() is left to the test, which can still change the files
    // in between. The default name is the one encoding that kConfig defines.
    std::unique_ptr<Tokenizer> Make(const std::string& name = "multilingual") const {
        return std::make_unique<TikTokenTokenizer>(RanksPath(), ConfigPath(), name);
    }

    // The result of load() and what it wrote on standard error.
    static std::pair<bool, std::string> Load(Tokenizer& tokenizer) {
        // GoogleTest allows one capture of standard error at a time, and GetCapturedStderr() ends
        // it, so the two calls must stay paired and must not nest around another capture.
        CaptureStderr();
        const bool loaded = tokenizer.load();
        return {loaded, GetCapturedStderr()};
    }

    // Starts from an empty vector, so a tokenizer that is not loaded, and so leaves its output
    // alone, gives an empty result here.
    static std::vector<uint64_t> Encode(Tokenizer& tokenizer, const std::string& text) {
        std::vector<uint64_t> ids;
        tokenizer.encode(text, ids);
        return ids;
    }

    std::filesystem::path dir_;
};

TEST_F(TokenizerLoad, LoadsOnceAndThenReadsNoFile) {
    std::unique_ptr<Tokenizer> tokenizer = Make();
    EXPECT_EQ(Load(*tokenizer), std::make_pair(true, std::string()));
    // "ab" is 2, the special token 100, the Han character 5, the space 3 and the last "ab" 2.
    EXPECT_EQ(Encode(*tokenizer, "ab<|zh|>中 ab"), std::vector<uint64_t>({2, 100, 5, 3, 2}));

    // With both files gone, the second load() can succeed only from what the first one kept.
    std::filesystem::remove(ConfigPath());
    std::filesystem::remove(RanksPath());
    EXPECT_EQ(Load(*tokenizer), std::make_pair(true, std::string()));
    EXPECT_EQ(Encode(*tokenizer, "ab"), std::vector<uint64_t>({2}));
}

// The same object goes through all three loads, so a refusal must not stick. With both files
// missing the configuration is the one reported; the rank file is named only once the
// configuration is back.
TEST_F(TokenizerLoad, FailedLoadReadsBothFilesAgain) {
    std::filesystem::remove(ConfigPath());
    std::filesystem::remove(RanksPath());
    std::unique_ptr<Tokenizer> tokenizer = Make();
    EXPECT_EQ(Load(*tokenizer), std::make_pair(false, "failed to do test: resource file " +
                                                          ConfigPath() + " is missing\n"));

    // Unloaded, encode and decode leave their outputs alone and say nothing.
    std::vector<uint64_t> ids = {7};
    // Both outputs start with some content, because on empty ones a wrongful clearing would not
    // show.
    std::string text = "kept";
    CaptureStderr();
    tokenizer->encode("ab", ids);
    tokenizer->decode({2}, text);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(ids, std::vector<uint64_t>({7}));
    EXPECT_EQ(text, "kept");

    WriteFile(ConfigPath(), kConfig);
    EXPECT_EQ(Load(*tokenizer), std::make_pair(false, "failed to do test: resource file " +
                                                          RanksPath() + " is missing\n"));

    WriteFile(RanksPath(), tokenizer_test::RankFileText(kRanks));
    EXPECT_EQ(Load(*tokenizer), std::make_pair(true, std::string()));
    EXPECT_EQ(Encode(*tokenizer, "ab"), std::vector<uint64_t>({2}));
}

TEST_F(TokenizerLoad, ReportsWhichFileCannotBeUsedAndWhy) {
    enum File { kConfigFile, kRanksFile };
    struct Case {
        std::string config;
        std::string ranks;
        std::string name;
        // The rows differ in this because the message must carry the path of the faulty file, not
        // just of either one.
        File file;  // the file that the refusal names
        std::string why;
    };
    const std::string good_ranks = tokenizer_test::RankFileText(kRanks);
    // A valid encoding that lacks only its pattern; rows use it as it is or append a pattern line.
    const std::string head = "[encodings.multilingual]\nspecial_tokens = {}\n";
    const std::vector<Case> cases = {
        {kConfig, good_ranks, "other", kConfigFile, "has no encoding \"other\""},
        {kConfig, good_ranks, "", kConfigFile, "has no encoding \"\""},
        {kConfig, good_ranks, "Multilingual", kConfigFile, "has no encoding \"Multilingual\""},
        // Files as an interrupted copy or a joining of files leaves them.
        {"", good_ranks, "multilingual", kConfigFile, "is empty"},
        {"\xEF\xBB\xBF\r\n", good_ranks, "multilingual", kConfigFile,
         "holds nothing but blank lines"},
        {kConfig, "", "multilingual", kRanksFile, "is empty"},
        {kConfig, "\n", "multilingual", kRanksFile, "holds nothing but blank lines"},
        {kConfig, "YQ== 1\nYg== 2YQ== 3\xEF\xBB\xBFYg== 4\n", "multilingual", kRanksFile,
         "has bad content at line 2: a byte-order mark inside the line, after its first 12 bytes"},
        {std::string(kConfig) + "ranks = 'x'\xEF\xBB\xBF[encodings.other]\n", good_ranks,
         "multilingual", kConfigFile,
         "has bad content at line 6: a byte-order mark inside the line, after its first 11 bytes"},
        {"# no encodings yet\n", good_ranks, "multilingual", kConfigFile,
         "has bad content: key not exist:encodings"},
        {head, good_ranks, "multilingual", kConfigFile, "has bad content: key not exist:pattern"},
        {head + "pattern = ''\n", good_ranks, "multilingual", kConfigFile,
         "has bad content: no pattern is specified"},
        {head + "pattern = '(a'\n", good_ranks, "multilingual", kConfigFile,
         "has bad content: invalid pattern: missing ): ((a)"},
        {"[encodings.multilingual]\npattern = 'a'\nspecial_tokens = {'<\xff>' = 1}\n", good_ranks,
         "multilingual", kConfigFile, "has bad content: invalid special tokens: invalid UTF-8"},
        {"[encodings.multilingual]\npattern = 'a'\nspecial_tokens = {a = 1, b = 1}\n", good_ranks,
         "multilingual", kConfigFile, "has bad content: duplicate items in encoder"},
        {"\xEF\xBB\xBF# tokens\r\n\r\n[encodings.multilingual]\r\npattern 'a'\r\n", good_ranks,
         "multilingual", kConfigFile, "has bad content at line 4: not a kv pair: pattern 'a'"},
        {"x = " + std::string(100000, '[') + std::string(100000, ']'), good_ranks, "multilingual",
         kConfigFile, "has bad content at line 1: value nested too deeply"},
        {kConfig, "YQ== 1\nYg== 1\n", "multilingual", kRanksFile,
         "has bad content at line 2: duplicate rank: Yg== 1"},
        {kConfig, "YQ== 1\nYQ== 2\n", "multilingual", kRanksFile,
         "has bad content at line 2: duplicate item: YQ== 2"},
        {kConfig, "YQ== 1\nYg==\n", "multilingual", kRanksFile,
         "has bad content at line 2: invalid encoder line: Yg=="},
        {kConfig, "YQ== one\n", "multilingual", kRanksFile,
         "has bad content at line 1: invalid encoder rank: YQ== one"},
        {kConfig, "\xEF\xBB\xBFYQ== 1\r\nYg== 2\rYQ!= 3\n", "multilingual", kRanksFile,
         "has bad content at line 3: invalid char"},
    };
    for (const Case& c : cases) {
        // Both files are written for every row, since the row before may have left either one bad.
        WriteFile(ConfigPath(), c.config);
        WriteFile(RanksPath(), c.ranks);
        std::unique_ptr<Tokenizer> tokenizer = Make(c.name);
        const std::string path = c.file == kConfigFile ? ConfigPath() : RanksPath();
        EXPECT_EQ(Load(*tokenizer), std::make_pair(false, "failed to do test: resource file " +
                                                              path + " " + c.why + "\n"))
            << c.config << c.ranks;
        EXPECT_EQ(Encode(*tokenizer, "ab"), std::vector<uint64_t>());
    }
}

TEST_F(TokenizerLoad, NameChangesAfterLoadKeepTheCore) {
    std::unique_ptr<Tokenizer> tokenizer = Make();
    ASSERT_TRUE(tokenizer->load());
    // kConfig has no encoding "other", so a load() that read the configuration again would now
    // fail.
    tokenizer->set_name("other");
    EXPECT_EQ(tokenizer->get_name(), "other");
    EXPECT_TRUE(tokenizer->load());
    EXPECT_EQ(Encode(*tokenizer, "ab"), std::vector<uint64_t>({2}));
    EXPECT_EQ(tokenizer->constant_query(), 1);
}

TEST_F(TokenizerLoad, EncodeReplacesAndDecodeReportsUnknownIds) {
    std::unique_ptr<Tokenizer> tokenizer = Make();
    ASSERT_TRUE(tokenizer->load());
    std::vector<uint64_t> ids = {9, 9, 9};
    tokenizer->encode("b", ids);
    EXPECT_EQ(ids, std::vector<uint64_t>({1}));
    tokenizer->encode("", ids);
    EXPECT_EQ(ids, std::vector<uint64_t>());

    std::string text = "old";
    tokenizer->decode({}, text);
    EXPECT_EQ(text, "");
    tokenizer->decode({2, 101, 5}, text);
    EXPECT_EQ(text, "ab<|en|>中");

    CaptureStderr();
    // Id 2 is known and comes first, yet the text must stay as it was: a failed decode leaves no
    // partial "ab" behind.
    tokenizer->decode({2, 999}, text);
    EXPECT_EQ(GetCapturedStderr(), "failed to do decode: unknown token: 999\n");
    EXPECT_EQ(text, "ab<|en|>中");
}

// Every cut of a good file either loads or fails with one line on standard error that names
// `path`, the file at fault.
void ExpectLoadOrOneMessage(Tokenizer& tokenizer, const std::string& path,
                            const std::string& what) {
    CaptureStderr();
    const bool loaded = tokenizer.load();
    const std::string error = GetCapturedStderr();
    if (loaded) {
        EXPECT_EQ(error, "") << what;
    } else {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The space after the path makes sure that the path ends there.
        EXPECT_EQ(error.rfind("failed to do test: resource file " + path + " ", 0), 0u)
            << what << ": " << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << what;
    }
}

TEST_F(TokenizerLoad, TruncatedFilesLoadOrFailWithAMessage) {
    std::map<std::string, uint64_t> ranks = kRanks;
    // Ranks of several digits make cuts inside a number matter. The line of "tok0" cut to rank 10
    // or 100 still loads, with a wrong rank, while a cut to 1 repeats the rank of "b" and is
    // refused. So a cut file cannot be expected to fail in general.
    for (int i = 0; i < 20; ++i) ranks.emplace("tok" + std::to_string(i), 1000 + 37 * i);
    const std::string rank_text = tokenizer_test::RankFileText(ranks);
    for (size_t cut = 0; cut <= rank_text.size(); ++cut) {
        const std::string truncated = rank_text.substr(0, cut);
        WriteFile(RanksPath(), truncated);
        std::unique_ptr<Tokenizer> tokenizer = Make();
        ExpectLoadOrOneMessage(*tokenizer, RanksPath(), "rank file cut at " + std::to_string(cut));
        // A cut before the space of its last line leaves a line without a rank.
        const size_t line_start =
            truncated.rfind('\n') == std::string::npos ? 0 : truncated.rfind('\n') + 1;
        // The first condition leaves out an empty last line, as after a cut just behind a newline.
        // Base64 has no spaces, so a last line without one has lost its separator and must be
        // refused.
        if (cut > line_start && truncated.find(' ', line_start) == std::string::npos) {
            EXPECT_FALSE(tokenizer->load()) << cut;
        }
    }

    WriteFile(RanksPath(), rank_text);
    // From here the rank file is whole and only the configuration is cut, so each refusal must
    // name the configuration.
    const std::string config = kConfig;
    for (size_t cut = 0; cut <= config.size(); ++cut) {
        WriteFile(ConfigPath(), config.substr(0, cut));
        std::unique_ptr<Tokenizer> tokenizer = Make();
        ExpectLoadOrOneMessage(*tokenizer, ConfigPath(),
                               "configuration cut at " + std::to_string(cut));
    }
}

TEST_F(TokenizerLoad, GarbageFilesFailWithAMessage) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (size_t size : {1, 7, 100, 4096, 100000}) {
        std::string garbage(size, '\0');
        for (char& byte : garbage) byte = static_cast<char>(random());

        WriteFile(RanksPath(), garbage);
        std::unique_ptr<Tokenizer> tokenizer = Make();
        ExpectLoadOrOneMessage(*tokenizer, RanksPath(), "garbage rank file");
        // The helper accepts success as well, so the refusal itself is checked by a second load().
        EXPECT_FALSE(tokenizer->load());

        // Only one file may be bad at a time, or the path expected in the message would be in
        // doubt.
        WriteFile(RanksPath(), tokenizer_test::RankFileText(kRanks));
        WriteFile(ConfigPath(), garbage);
        tokenizer = Make();
        ExpectLoadOrOneMessage(*tokenizer, ConfigPath(), "garbage configuration");
        EXPECT_FALSE(tokenizer->load());
        // The next size begins with a garbage rank file and expects that path in the message, so
        // the configuration must be good again.
        WriteFile(ConfigPath(), kConfig);
    }
}

TEST_F(TokenizerLoad, CacheSharesTheEncoderUntilAFileChanges) {
    // Declared before the tokenizers that receive its address, so it is destroyed after them.
    TiktokenCache cache;
    TikTokenTokenizer first(RanksPath(), ConfigPath(), "multilingual", &cache);
    ASSERT_TRUE(first.load());
    // The key stands for the files as they are now. It is kept for the whole test, and stops
    // finding anything once the rank file has changed and been loaded again.
    const auto key = TiktokenCache::KeyOf(RanksPath(), ConfigPath(), "multilingual");
    ASSERT_TRUE(key.has_value());
    const auto shared = cache.Find(*key);
    ASSERT_NE(shared, nullptr);

    // Another tokenizer over the same files takes the kept encoder; a different name does not.
    TikTokenTokenizer second(RanksPath(), ConfigPath(), "multilingual", &cache);
    ASSERT_TRUE(second.load());
    // The same pointer as before shows that the second load() did not put a new encoder in place
    // of the kept one.
    EXPECT_EQ(cache.Find(*key), shared);
    EXPECT_EQ(Encode(second, "ab<|zh|>"), std::vector<uint64_t>({2, 100}));
    // The name is part of the key: the files are the same, but nothing was loaded as "other".
    EXPECT_EQ(cache.Find(*TiktokenCache::KeyOf(RanksPath(), ConfigPath(), "other")), nullptr);

    // New ranks of another size are read again, and replace what was kept.
    WriteFile(RanksPath(), tokenizer_test::RankFileText({{"a", 0}, {"b", 1}, {"ab", 9}}));
    TikTokenTokenizer third(RanksPath(), ConfigPath(), "multilingual", &cache);
    ASSERT_TRUE(third.load());
    // The new file gives "ab" rank 9 where the old one gave 2, so the id tells which encoder is in
    // use.
    EXPECT_EQ(Encode(third, "ab"), std::vector<uint64_t>({9}));
    EXPECT_EQ(cache.Find(*key), nullptr);
    EXPECT_EQ(Encode(second, "ab"), std::vector<uint64_t>({2}));  // still its own encoder

    // Files that cannot be examined are never looked up.
    EXPECT_FALSE(TiktokenCache::KeyOf((dir_ / "missing").string(), ConfigPath(), "multilingual"));
    // A path that exists but is a directory gives no key either.
    EXPECT_FALSE(TiktokenCache::KeyOf(RanksPath(), dir_.string(), "multilingual"));
}

}  // namespace
