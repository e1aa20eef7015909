// Configuration files: lines, comments, includes (relative to the working directory), variables
// substituted at read time and typed queries.
#include "externals/vived_eviv/src/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

// A fresh folder that is also the working directory while the test runs.
class ConfigTest : public testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(temp_.path());
    }
    void TearDown() override { fs::current_path(previous_); }
    void Write(const std::string& name, const std::string& text) { temp_.Write(name, text); }

    ws_test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
    fs::path previous_;
};

TEST_F(ConfigTest, LinesGiveEntriesByTheFileRules) {
    Write("a.conf",
          "A = 1 = 2\n"
          " #B = entry\n"
          "#C = comment\n"
          "//D = comment\n"
          "E =\n"
          " = nothing\n"
          "no equals sign\n"
          "F = cr\r\n"
          "I = a\rb\r\r\n"
          "\t G\t=\tspaced \a\n"
          "H = first\n"
          "H = second\n"
          "LAST = unterminated");
    Config config;
    ASSERT_TRUE(config.init("a.conf"));
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"A", "1 = 2"},  {"#B", "entry"},     {"#C", "missing"}, {"//D", "missing"},
        {"E", ""},       {"", "missing"},     {"G", "spaced"},   {"H", "second"},
        // A CR before the line feed ends the line with it; any other stays in the value.
        {"F", "cr"},     {"I", "a\rb\r"},
        // A last line without a line feed is a line.
        {"LAST", "unterminated"},
    };
    for (const auto& c : cases) EXPECT_EQ(config.getString(c.key, "missing"), c.value) << c.key;
}

TEST_F(ConfigTest, VariablesApplyInByteOrderOfTheirNames) {
    Write("v.conf",
          "$data = D\n"
          "$data_dir = /res\n"
          "P = $data_dir/x.dict\n"
          "$a = 1\n"
          "$ab = 2\n"
          "Q = $ab\n"
          "$b = x$a\n"
          "R = $b\n"
          "$self = <$self>\n"
          "S = $self\n");
    Config config;
    ASSERT_TRUE(config.init("v.conf"));
    // "$data" comes first and eats the start of "$data_dir".
    EXPECT_EQ(config.getString("P", ""), "D_dir/x.dict");
    EXPECT_EQ(config.getString("Q", ""), "1b");
    // $a is applied before $b brings it in.
    EXPECT_EQ(config.getString("R", ""), "x$a");
    // A value holding its own name is expanded once.
    EXPECT_EQ(config.getString("S", ""), "<$self>");
    EXPECT_EQ(config.getString("$a", "variables are no entries"), "variables are no entries");

    Config later;
    Write("w.conf", "$a = x$b\n$b = y\nT = $a\n");
    ASSERT_TRUE(later.init("w.conf"));
    EXPECT_EQ(later.getString("T", ""), "xy");
}

TEST_F(ConfigTest, TypedQueriesParseLikeTheCLibrary) {
    Write("t.conf",
          "YES = true\nUPPER = TRUE\nN1 = 12abc\nN2 = abc\nN3 = 4294967297\nN4 =  -7\n"
          "D = 2.5x\n");
    Config config;
    ASSERT_TRUE(config.init("t.conf"));
    EXPECT_TRUE(config.getBool("YES", false));
    EXPECT_FALSE(config.getBool("UPPER", true));
    EXPECT_TRUE(config.getBool("MISSING", true));
    EXPECT_EQ(config.getLong("N1", 5), 12);
    EXPECT_EQ(config.getLong("N2", 5), 0);
    EXPECT_EQ(config.getLong("N3", 5), 1);  // kept to 32 bits
    EXPECT_EQ(config.getLong("N4", 5), -7);
    EXPECT_EQ(config.getLong("MISSING", 4294967298L), 2);
    EXPECT_DOUBLE_EQ(config.getDouble("D", 0), 2.5);
    EXPECT_DOUBLE_EQ(config.getDouble("MISSING", 0.1234567), 0.123457);

    EXPECT_FALSE(config.setString("", "x"));
    EXPECT_TRUE(config.setLong("L", -3));
    EXPECT_TRUE(config.setBool("B", true));
    EXPECT_TRUE(config.setDouble("F", 1.5));
    EXPECT_EQ(config.getString("L", ""), "-3");
    EXPECT_EQ(config.getString("B", ""), "true");
    EXPECT_EQ(config.getString("F", ""), "1.500000");
}

TEST_F(ConfigTest, IncludesLoadAtTheirLineRelativeToTheWorkingDirectory) {
    fs::create_directory(dir_ / "sub");
    Write("sub/inc.conf", "K = included\nM = from include\n");
    Write("sub/main.conf", "K = before\n  #include \"sub/inc.conf\"\nM = after\n");
    Write("bare.conf", "#include sub/inc.conf\n");
    Config config;
    ASSERT_TRUE(config.init("sub/main.conf"));
    EXPECT_EQ(config.getString("K", ""), "included");
    EXPECT_EQ(config.getString("M", ""), "after");
    // Without quotes the name keeps its leading blank, so this include cannot be read.
    Config bare;
    EXPECT_FALSE(bare.init("bare.conf"));
}

TEST_F(ConfigTest, MissingFilesCyclesAndDeepNestingFailTheLoad) {
    Write("missing.conf", "A = 1\n#include \"nowhere.conf\"\nB = 2\n");
    Config missing;
    EXPECT_FALSE(missing.init("missing.conf"));
    EXPECT_EQ(missing.getString("A", ""), "1");  // what came before stays
    EXPECT_FALSE(missing.init("no such file"));
    EXPECT_FALSE(missing.init(nullptr));

    // A refused include is named as the configuration named it, once.
    const auto refusal = [](const char* path, const char* why) {
        return std::string("resource file ") + path + " " + why + "\n";
    };
    const char kCycle[] = "includes itself, directly or through other files";
    Write("self.conf", "#include \"self.conf\"\n");
    Write("x.conf", "#include \"y.conf\"\n");
    Write("y.conf", "#include \"./x.conf\"\n");
    Config cycle;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cycle.init("self.conf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal("self.conf", kCycle));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cycle.init("x.conf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), refusal("./x.conf", kCycle));

    // A chain of 16 files loads; one more level is refused.
    for (int i = 0; i < 17; ++i) {
        Write("n" + std::to_string(i) + ".conf",
              i < 16 ? "#include \"n" + std::to_string(i + 1) + ".conf\"\n" : "END = yes\n");
    }
    Config deep;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(deep.init("n0.conf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              refusal("n16.conf", "is included too deep: at most 16 files may nest"));
    Config shallow;
    EXPECT_TRUE(shallow.init("n1.conf"));
    EXPECT_EQ(shallow.getString("END", ""), "yes");
}

TEST_F(ConfigTest, SegmenterSwitchesReadOnce) {
    Write("ws.conf", "ENABLE_DFA_RECOGNIZER = true\nENABLE_CRF = TRUE\nNUMBER_SPLIT_LEN = 12x\n");
    WsConfig config;
    ASSERT_TRUE(config.init("ws.conf"));
    EXPECT_TRUE(config.enableDfaRecognizer);
    EXPECT_FALSE(config.enableCrf);
    EXPECT_FALSE(config.enableNameRecognizer);
    EXPECT_EQ(config.numberSplitLen, 12);
    EXPECT_DOUBLE_EQ(config.dfaWeight, 1.0);
    WsConfig none;
    EXPECT_FALSE(none.init("absent.conf"));
}

}  // namespace
}  // namespace ws
