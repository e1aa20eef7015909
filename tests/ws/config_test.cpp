// Configuration files: lines as editors save them, comments, includes (beside the file that names
// them), variables substituted at read time and typed queries.
#include "externals/vived_eviv/src/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/saved_text.h"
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
    // Writes a file, making its folders.
    void Write(const std::string& name, const std::string& text) {
        fs::create_directories((dir_ / name).parent_path());
        temp_.Write(name, text);
    }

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
          "I = a\rJ = b\r\r\n"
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
        {"A", "1 = 2"},
        {"#B", "entry"},
        {"#C", "missing"},
        {"//D", "missing"},
        {"E", ""},
        {"", "missing"},
        {"G", "spaced"},
        {"H", "second"},
        // A CR ends a line, alone or before a line feed.
        {"F", "cr"},
        {"I", "a"},
        {"J", "b"},
        // A last line without a line feed is a line.
        {"LAST", "unterminated"},
    };
    for (const auto& c : cases) EXPECT_EQ(config.getString(c.key, "missing"), c.value) << c.key;
}

// The same configuration as editors save it: a byte-order mark before the first line, whatever
// that line is, lines ended by LF, CR or CRLF in any mix, with or without a last line end, and
// blank lines anywhere, in the file and in the file it includes. Every form gives the plain
// form's settings.
TEST_F(ConfigTest, EverySavedFormOfAConfigurationReadsAlike) {
    const std::string kBom = "\xEF\xBB\xBF";
    const char* const keys[] = {
        "ENABLE_DFA_RECOGNIZER", "DFA_RULE_FILE", "POS_HMM_FILE", "EXTRA", "LAST", "# comment"};
    // Every key's value, the segmenter's switch, and any key that kept a mark or a CR.
    const auto dump = [&](const std::string& main, const std::string& extra) {
        Write("forms/extra.conf", extra);
        Write("forms/main.conf", main);
        WsConfig config;
        if (!config.init("forms/main.conf")) return std::string("refused");
        std::string out = config.enableDfaRecognizer ? "dfa;" : "no dfa;";
        for (const char* key : keys) {
            out += std::string(key) + "=" + config.getString(key, "<none>") + ";";
            if (config.has(kBom + key)) out += "BOM " + std::string(key) + ";";
        }
        return out;
    };
    const std::string plain = dump(
        "ENABLE_DFA_RECOGNIZER = true\n# comment = x\nDFA_RULE_FILE = $data_dir/rules.dfa\n"
        "#include \"extra.conf\"\nPOS_HMM_FILE = pos.hmm\nLAST = end\n",
        "EXTRA = yes\n");
    ASSERT_EQ(plain,
              "dfa;ENABLE_DFA_RECOGNIZER=true;DFA_RULE_FILE=$data_dir/rules.dfa;"
              "POS_HMM_FILE=pos.hmm;EXTRA=yes;LAST=end;# comment=<none>;");
    struct Form {
        const char* name;
        std::string main;
        std::string extra;
    } forms[] = {
        {"BOM before a key line",
         kBom + "ENABLE_DFA_RECOGNIZER = true\n# comment = x\nDFA_RULE_FILE = $data_dir/rules.dfa\n"
                "#include \"extra.conf\"\nPOS_HMM_FILE = pos.hmm\nLAST = end\n",
         "EXTRA = yes\n"},
        {"BOM before the rule file's line",
         kBom + "DFA_RULE_FILE = $data_dir/rules.dfa\nENABLE_DFA_RECOGNIZER = true\n"
                "# comment = x\n#include \"extra.conf\"\nPOS_HMM_FILE = pos.hmm\nLAST = end\n",
         "EXTRA = yes\n"},
        {"BOM before #include",
         kBom + "#include \"extra.conf\"\nENABLE_DFA_RECOGNIZER = true\n# comment = x\n"
                "DFA_RULE_FILE = $data_dir/rules.dfa\nPOS_HMM_FILE = pos.hmm\nLAST = end\n",
         "EXTRA = yes\n"},
        {"BOM before a comment",
         kBom + "# comment = x\nENABLE_DFA_RECOGNIZER = true\nDFA_RULE_FILE = $data_dir/rules.dfa\n"
                "#include \"extra.conf\"\nPOS_HMM_FILE = pos.hmm\nLAST = end\n",
         "EXTRA = yes\n"},
        {"BOM in the included file",
         "ENABLE_DFA_RECOGNIZER = true\n# comment = x\nDFA_RULE_FILE = $data_dir/rules.dfa\n"
         "#include \"extra.conf\"\nPOS_HMM_FILE = pos.hmm\nLAST = end\n",
         kBom + "EXTRA = yes\n"},
        {"CR only",
         "ENABLE_DFA_RECOGNIZER = true\r# comment = x\rDFA_RULE_FILE = $data_dir/rules.dfa\r"
         "#include \"extra.conf\"\rPOS_HMM_FILE = pos.hmm\rLAST = end\r",
         "EXTRA = yes\r"},
        {"CRLF",
         "ENABLE_DFA_RECOGNIZER = true\r\n# comment = x\r\nDFA_RULE_FILE = $data_dir/rules.dfa\r\n"
         "#include \"extra.conf\"\r\nPOS_HMM_FILE = pos.hmm\r\nLAST = end\r\n",
         "EXTRA = yes\r\n"},
        {"CRLF with a lone CR",
         "ENABLE_DFA_RECOGNIZER = true\r\n# comment = x\r\nDFA_RULE_FILE = $data_dir/rules.dfa\r\n"
         "#include \"extra.conf\"\r\nPOS_HMM_FILE = pos.hmm\rLAST = end\r\n",
         "EXTRA = yes\r\n"},
        {"LF without a last line end",
         "ENABLE_DFA_RECOGNIZER = true\n# comment = x\nDFA_RULE_FILE = $data_dir/rules.dfa\n"
         "#include \"extra.conf\"\nPOS_HMM_FILE = pos.hmm\nLAST = end",
         "EXTRA = yes"},
        {"mixed, BOM and CR only together",
         kBom + "ENABLE_DFA_RECOGNIZER = true\r# comment = x\nDFA_RULE_FILE = $data_dir/rules.dfa"
                "\r\n#include \"extra.conf\"\rPOS_HMM_FILE = pos.hmm\n\r\nLAST = end",
         kBom + "\rEXTRA = yes\r\n"},
        {"blank lines at the start, between and at the end",
         "\n\nENABLE_DFA_RECOGNIZER = true\n\n# comment = x\nDFA_RULE_FILE = $data_dir/rules.dfa\n"
         "#include \"extra.conf\"\n\nPOS_HMM_FILE = pos.hmm\nLAST = end\n\n\n",
         "\nEXTRA = yes\n\n"},
        {"lines of blanks and tabs, CRLF",
         " \r\nENABLE_DFA_RECOGNIZER = true\r\n\t\r\n# comment = x\r\n"
         "DFA_RULE_FILE = $data_dir/rules.dfa\r\n#include \"extra.conf\"\r\n   \t \r\n"
         "POS_HMM_FILE = pos.hmm\r\nLAST = end\r\n  ",
         "\t\r\nEXTRA = yes\r\n \r\n"},
        {"blank lines, CR only, after a BOM",
         kBom +
             "\r\rENABLE_DFA_RECOGNIZER = true\r# comment = x\r \r"
             "DFA_RULE_FILE = $data_dir/rules.dfa\r#include \"extra.conf\"\rPOS_HMM_FILE = pos.hmm"
             "\r\t\rLAST = end\r\r",
         kBom + "\r \rEXTRA = yes\r\r"},
        // Files joined with `cat`: each part's mark at the start of a later line.
        {"BOMs at the start of every line",
         kBom + "ENABLE_DFA_RECOGNIZER = true\n" + kBom + "# comment = x\n" + kBom +
             "DFA_RULE_FILE = $data_dir/rules.dfa\n" + kBom + "#include \"extra.conf\"\n" + kBom +
             "POS_HMM_FILE = pos.hmm\n" + kBom + "LAST = end\n" + kBom,
         kBom + "EXTRA = yes\n" + kBom},
        {"two BOMs on the 2nd line, BOMs before blank lines and the last line, CRLF",
         "ENABLE_DFA_RECOGNIZER = true\r\n" + kBom + kBom + "# comment = x\r\n" + kBom +
             "\r\nDFA_RULE_FILE = $data_dir/rules.dfa\r\n#include \"extra.conf\"\r\n" + kBom +
             " \t\r\nPOS_HMM_FILE = pos.hmm\r\n" + kBom + "LAST = end",
         "\r\n" + kBom + "\r\n" + kBom + kBom + "EXTRA = yes"},
    };
    for (const Form& form : forms) EXPECT_EQ(dump(form.main, form.extra), plain) << form.name;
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

// A relative include is found in the folder of the file that names it, never in the working
// directory, which here holds a decoy of every file; an absolute one is taken as it is.
TEST_F(ConfigTest, IncludesLoadAtTheirLineBesideTheFileThatNamesThem) {
    Write("conf/main.conf",
          "K = before\n  #include \"extra.conf\"\nM = after\n#include \"inner/mid.conf\"\n");
    Write("conf/extra.conf", "K = beside\nM = from include\n");
    Write("conf/inner/mid.conf", "#include \"deep/leaf.conf\"\n#include \"../up.conf\"\n");
    Write("conf/inner/deep/leaf.conf", "LEAF = nested\n");
    Write("conf/up.conf", "UP = parent\n");
    for (const char* decoy : {"extra.conf", "inner/mid.conf", "deep/leaf.conf", "up.conf",
                              "conf/deep/leaf.conf", "conf/inner/up.conf"}) {
        Write(decoy, "K = decoy\nLEAF = decoy\nUP = decoy\n");
    }
    Write("abs.conf", "ABS = absolute\n");
    Write("conf/abs.conf", "ABS = decoy\n");
    Write("conf/absolute.conf", "#include \"" + (dir_ / "abs.conf").string() + "\"\n");
    // A file named without a folder lies in the working directory: so do its includes.
    Write("bare.conf", "#include \"conf/extra.conf\"\n");
    // Without quotes the name is the rest of the line, without the blanks around it.
    Write("unquoted.conf", "#include conf/extra.conf\n");
    Write("unquoted_padded.conf", "#include \t conf/extra.conf \t\r\n");
    Write("unquoted_tight.conf", "#includeconf/extra.conf\n");
    // Files included twice, by one file or by two (a diamond), are no cycle.
    Write("diamond/top.conf", "#include \"left.conf\"\n#include \"right.conf\"\n");
    Write("diamond/left.conf", "LEFT = l\n#include \"shared.conf\"\n");
    Write("diamond/right.conf", "#include \"shared.conf\"\nRIGHT = r\n");
    Write("diamond/shared.conf", "SHARED = s\nLEFT = from shared\n");
    Write("diamond/twice.conf",
          "#include \"shared.conf\"\nSHARED = between\n#include \"./shared.conf\"\n");
    struct Case {
        std::string path;  // as given to init
        std::string key;
        std::string value;
    } cases[] = {
        {"conf/main.conf", "K", "beside"},
        {"conf/main.conf", "M", "after"},
        {"conf/main.conf", "LEAF", "nested"},
        {"conf/main.conf", "UP", "parent"},
        {(dir_ / "conf/main.conf").string(), "LEAF", "nested"},
        {"./conf/../conf/main.conf", "UP", "parent"},
        {"conf/absolute.conf", "ABS", "absolute"},
        {"bare.conf", "K", "beside"},
        {"unquoted.conf", "K", "beside"},
        {"unquoted_padded.conf", "M", "from include"},
        {"unquoted_tight.conf", "K", "beside"},
        {"diamond/top.conf", "SHARED", "s"},
        {"diamond/top.conf", "LEFT", "from shared"},
        {"diamond/top.conf", "RIGHT", "r"},
        {"diamond/twice.conf", "SHARED", "s"},
    };
    for (const Case& c : cases) {
        Config config;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(config.init(c.path.c_str())) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
        EXPECT_EQ(config.getString(c.key, "missing"), c.value) << c.path << " " << c.key;
    }
}

TEST_F(ConfigTest, MissingFilesCyclesAndDeepNestingFailTheLoad) {
    Write("missing.conf", "A = 1\n#include \"nowhere.conf\"\nB = 2\n");
    Config missing;
    EXPECT_FALSE(missing.init("missing.conf"));
    EXPECT_EQ(missing.getString("A", ""), "1");  // what came before stays
    EXPECT_FALSE(missing.init("no such file"));
    EXPECT_FALSE(missing.init(nullptr));

    // A refused include is named once, by its path beside the file that names it; a cycle is
    // caught whatever names lead back, from any folder.
    const auto refusal = [](const std::string& path, const char* why) {
        return "resource file " + path + " " + why + "\n";
    };
    const char kCycle[] = "includes itself, directly or through other files";
    Write("self.conf", "#include \"self.conf\"\n");
    Write("x.conf", "#include \"y.conf\"\n");
    Write("y.conf", "#include \"./x.conf\"\n");
    Write("a/top.conf", "#include \"b/mid.conf\"\n");
    Write("a/b/mid.conf", "#include \"../top.conf\"\n");
    Write("a/loop.conf", "#include \"loop.conf\"\n");
    Write("a/absolute_loop.conf", "#include \"" + (dir_ / "a/top.conf").string() + "\"\n");
    Write("sub/missing.conf", "#include \"nowhere.conf\"\n");
    Write("empty_name.conf", "A = 1\n#include \"\"\n");
    Write("sub/no_name.conf", "#include\n");
    const char kNoName[] = "has an #include line that names no file";
    const struct {
        const char* path;
        std::string stderr_text;
    } refusals[] = {
        {"self.conf", refusal("self.conf", kCycle)},
        {"x.conf", refusal("./x.conf", kCycle)},
        {"a/top.conf", refusal("a/b/../top.conf", kCycle)},
        {"a/loop.conf", refusal("a/loop.conf", kCycle)},
        {"a/absolute_loop.conf", refusal((dir_ / "a/b/../top.conf").string(), kCycle)},
        {"sub/missing.conf", refusal("sub/nowhere.conf", "is missing")},
        {"empty_name.conf", refusal("empty_name.conf", kNoName)},
        {"sub/no_name.conf", refusal("sub/no_name.conf", kNoName)},
    };
    for (const auto& c : refusals) {
        Config config;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.init(c.path)) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.path;
    }

    // A chain of 16 files loads; one more level is refused, whether the files share a folder or
    // each lies one folder below the one that includes it.
    for (const std::string step : {"", "s/"}) {
        std::string folder;
        for (int i = 0; i < 17; ++i) {
            Write(folder + "n" + std::to_string(i) + ".conf",
                  i < 16 ? "#include \"" + step + "n" + std::to_string(i + 1) + ".conf\"\n"
                         : "END = yes\n");
            if (i < 16) folder += step;
        }
        Config deep;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(deep.init("n0.conf"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  refusal(folder + "n16.conf", "is included too deep: at most 16 files may nest"))
            << step;
        Config shallow;
        EXPECT_TRUE(shallow.init((step + "n1.conf").c_str())) << step;
        EXPECT_EQ(shallow.getString("END", ""), "yes") << step;
    }
}

// A file in UTF-16 or holding a NUL byte, at the top or included, would read as other settings:
// it is refused, named with the reason and the line.
TEST_F(ConfigTest, FilesThatAreNoTextAreRefusedByName) {
    using namespace std::string_literals;
    const std::string plain = "ENABLE_DFA_RECOGNIZER = true\nPOS_HMM_FILE = pos.hmm\n";
    struct Case {
        std::string name;
        std::string main;
        std::string extra;
        std::string stderr_text;  // the refused file's path as PATH
    };
    std::vector<Case> cases = {
        {"NUL after a value", "ENABLE_DFA_RECOGNIZER = true\0\nPOS_HMM_FILE = pos.hmm\n"s, "",
         "resource file PATH has bad content at line 1: a NUL byte, which no text holds\n"},
        {"NUL in an included file", "A = 1\n#include \"extra.conf\"\n", "B = 2\r\n\r\nC = 3\0\r\n"s,
         "resource file PATH has bad content at line 3: a NUL byte, which no text holds\n"},
        // Two files joined where the first lacked its last line end: the mark inside the line is
        // named, not a setting lost after it.
        {"BOM inside a line", "ENABLE_DFA_RECOGNIZER = true\xEF\xBB\xBFPOS_HMM_FILE = pos.hmm\n", "",
         "resource file PATH has bad content at line 1: a byte-order mark inside the line, after "
         "its first 28 bytes\n"},
        {"BOM inside a line of an included file", "A = 1\n#include \"extra.conf\"\n",
         "\xEF\xBB\xBF" "B = 2\r\n\r\n\xEF\xBB\xBF" "C = 3\xEF\xBB\xBF\r\n",
         "resource file PATH has bad content at line 3: a byte-order mark inside the line, after "
         "its first 5 bytes\n"},
    };
    for (const saved_text::Utf16Form& form : saved_text::kUtf16Forms) {
        const std::string refusal =
            "resource file PATH has bad content at line 1: " + saved_text::Utf16Reason(form) + "\n";
        cases.push_back({std::string("the whole file in ") + form.name,
                         saved_text::Utf16(plain, form.big_endian, form.byte_order_mark), "",
                         refusal});
        cases.push_back({std::string("an included file in ") + form.name,
                         "A = 1\n#include \"extra.conf\"\n",
                         saved_text::Utf16(plain, form.big_endian, form.byte_order_mark), refusal});
    }
    for (const Case& c : cases) {
        Write("text/main.conf", c.main);
        Write("text/extra.conf", c.extra);
        const std::string refused = c.extra.empty() ? "text/main.conf" : "text/extra.conf";
        std::string expected = c.stderr_text;
        expected.replace(expected.find("PATH"), 4, refused);
        WsConfig config;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.init("text/main.conf")) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.name;
    }
}

// A configuration without a line names no file the segmenter needs: refused by name; an included
// file without one only adds nothing.
TEST_F(ConfigTest, AConfigurationWithoutALineIsRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "is empty"},
        {"\n", "holds nothing but blank lines"},
        {"\r\n\r\n", "holds nothing but blank lines"},
        {"\xEF\xBB\xBF", "holds nothing but blank lines"},
        {"\xEF\xBB\xBF\r\n\xEF\xBB\xBF \t\r\n", "holds nothing but blank lines"},
    };
    for (const auto& [text, why] : cases) {
        Write("lineless/main.conf", text);
        Write("lineless/top.conf", "DATA_DIR = 1\n#include \"main.conf\"\n");
        WsConfig top;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(top.init("lineless/main.conf")) << testing::PrintToString(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file lineless/main.conf " + why + "\n");
        WsConfig including;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(including.init("lineless/top.conf")) << testing::PrintToString(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(including.getString("DATA_DIR", ""), "1");
    }
}

TEST_F(ConfigTest, SegmenterSwitchesReadOnce) {
    Write("ws.conf", "ENABLE_DFA_RECOGNIZER = true\nENABLE_CRF = TRUE\nNUMBER_SPLIT_LEN = 12x\n");
    WsConfig config;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(config.init("ws.conf"));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(config.enableDfaRecognizer);
    EXPECT_FALSE(config.enableCrf);
    EXPECT_FALSE(config.enableNameRecognizer);
    EXPECT_EQ(config.numberSplitLen, 12);
    EXPECT_DOUBLE_EQ(config.dfaWeight, 1.0);
    WsConfig none;
    EXPECT_FALSE(none.init("absent.conf"));
}

// Only "true" switches a component on. Any other value leaves it off, and unless it is "false" a
// line names the file that set it, the key and the value.
TEST_F(ConfigTest, ASwitchThatIsNotABooleanIsOffAndSaidSo) {
    const std::string said = "resource file sw.conf sets ENABLE_DFA_RECOGNIZER to ";
    const std::string off = ", which is not true or false; the setting is off\n";
    const struct {
        std::string line;
        bool on;
        std::string stderr_text;
    } cases[] = {
        {"ENABLE_DFA_RECOGNIZER = true", true, ""},
        {"ENABLE_DFA_RECOGNIZER = false", false, ""},
        {"ENABLE_DFA_RECOGNIZER = \t true \t", true, ""},
        {"ENABLE_DFA_RECOGNIZER = $on", true, ""},
        {"ENABLE_DFA_RECOGNIZER = true  # on", false, said + "\"true  # on\"" + off},
        {"ENABLE_DFA_RECOGNIZER = TRUE", false, said + "\"TRUE\"" + off},
        {"ENABLE_DFA_RECOGNIZER = 1", false, said + "\"1\"" + off},
        {"ENABLE_DFA_RECOGNIZER =", false, said + "\"\"" + off},
        {"ENABLE_DFA_RECOGNIZER = $off", false, said + "\"yes\"" + off},
        {"ENABLE_DFA_RECOGNIZER = 'true'", false, said + "\"'true'\"" + off},
    };
    for (const auto& c : cases) {
        Write("sw.conf", "$on = true\n$off = yes\n" + c.line + "\n");
        WsConfig config;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.init("sw.conf")) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.line;
        EXPECT_EQ(config.enableDfaRecognizer, c.on) << c.line;
    }
    // The line names the file whose line set the switch, and each switch once.
    Write("sw/main.conf", "#include \"more.conf\"\nENABLE_NAME_RECOGNIZER = on\n");
    Write("sw/more.conf", "ENABLE_CRF = yes please\nENABLE_DFA_RECOGNIZER = true\n");
    WsConfig config;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(config.init("sw/main.conf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "resource file sw/more.conf sets ENABLE_CRF to \"yes please\"" + off +
                  "resource file sw/main.conf sets ENABLE_NAME_RECOGNIZER to \"on\"" + off);
    EXPECT_TRUE(config.enableDfaRecognizer);
    EXPECT_FALSE(config.enableCrf);
    EXPECT_FALSE(config.enableNameRecognizer);
}

// A configuration edited by hand says, by file and line, what the segmenter would not read as
// its author meant: a key it does not read (misspelt, in lower case), a line that is no setting,
// a number that is none. Each such line is read as before; only the line on standard error is new.
TEST_F(ConfigTest, SettingsReadAsSomethingElseAreSaidByTheirLine) {
    const struct {
        const char* name;
        std::string text;
        std::string said;  // after "resource file ed.conf line "
        bool dfa;
        int64_t split;
    } cases[] = {
        {"British spelling", "ENABLE_DFA_RECOGNISER = true\n",
         "1 sets \"ENABLE_DFA_RECOGNISER\", which the segmenter does not read (it reads "
         "ENABLE_DFA_RECOGNIZER): the line does nothing",
         false, 0},
        {"lower case", "\n# switches\nenable_crf = true\n",
         "3 sets \"enable_crf\", which the segmenter does not read (it reads ENABLE_CRF): the line "
         "does nothing",
         false, 0},
        {"a letter left out", "POS_HMM_FIL = $data_dir/pos.hmm\r\n",
         "1 sets \"POS_HMM_FIL\", which the segmenter does not read (it reads POS_HMM_FILE): the "
         "line does nothing",
         false, 0},
        {"a key like none", "DICTIONARY = lorvane.dict\n",
         "1 sets \"DICTIONARY\", which the segmenter does not read: the line does nothing", false,
         0},
        {"no equals sign", "ENABLE_DFA_RECOGNIZER true\n",
         "1 holds no \"=\": \"ENABLE_DFA_RECOGNIZER true\" is no setting, and is not read", false,
         0},
        {"a colon for the equals sign", "DATA_DIR = .\nENABLE_DFA_RECOGNIZER: true\n",
         "2 holds no \"=\": \"ENABLE_DFA_RECOGNIZER: true\" is no setting, and is not read", false,
         0},
        {"a comment mark after a blank", "ENABLE_DFA_RECOGNIZER = true\n  # the recogniser\n",
         "2 holds no \"=\": \"# the recogniser\" is no setting, and is not read", true, 0},
        {"no key", "= true\n", "1 sets no key: \"= true\" is no setting, and is not read", false,
         0},
        {"a number in words", "NUMBER_SPLIT_LEN = twelve\n",
         "1 sets NUMBER_SPLIT_LEN to \"twelve\", which is not a whole number; it reads as 0", false,
         0},
        {"a number with its unit", "NUMBER_SPLIT_LEN = 12 chars\n",
         "1 sets NUMBER_SPLIT_LEN to \"12 chars\", which is not a whole number; it reads as 12",
         false, 12},
        {"a fraction", "NUMBER_SPLIT_LEN = 1.5\n",
         "1 sets NUMBER_SPLIT_LEN to \"1.5\", which is not a whole number; it reads as 1", false,
         1},
        {"beyond 32 bits", "NUMBER_SPLIT_LEN = 4294967297\n",
         "1 sets NUMBER_SPLIT_LEN to \"4294967297\", which is not a whole number; it reads as 1",
         false, 1},
    };
    for (const auto& c : cases) {
        Write("ed.conf", c.text);
        WsConfig config;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.init("ed.conf")) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file ed.conf line " + c.said + "\n")
            << c.name;
        EXPECT_EQ(config.notes(), std::vector<std::string>{"resource file ed.conf line " + c.said})
            << c.name;
        EXPECT_EQ(config.enableDfaRecognizer, c.dfa) << c.name;
        EXPECT_EQ(config.numberSplitLen, c.split) << c.name;
    }
    // What the segmenter reads, written as it reads it, is said nothing of: keys, variables,
    // comments, signed numbers, a value with more "=".
    Write("good.conf",
          "# a comment\n// another\n$dir = /data\nDATA_DIR = $dir\nENABLE_DFA_RECOGNIZER = true\n"
          "ENABLE_CRF = false\nENABLE_NAME_RECOGNIZER = false\nNUMBER_SPLIT_LEN = -3\n"
          "DFA_RULE_FILE = $data_dir/a=b.dfa\nPOS_HMM_FILE = p\nCRF_MODEL_DICT = c\n"
          "PUNC_TIME_ALNUM_DICT = t\n$split = 12\n");
    WsConfig good;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(good.init("good.conf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(good.numberSplitLen, -3);
    // Each line names its own file, in the order the lines are read.
    Write("ed/main.conf", "DFA_RULES_FILE = a\n#include \"more.conf\"\nnumber_split_len = 3\n");
    Write("ed/more.conf", "\nNUMBER_SPLIT_LEN = $n\n$n = ten\nno setting\n");
    WsConfig both;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(both.init("ed/main.conf"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "resource file ed/main.conf line 1 sets \"DFA_RULES_FILE\", which the segmenter does not "
        "read (it reads DFA_RULE_FILE): the line does nothing\n"
        "resource file ed/more.conf line 2 sets NUMBER_SPLIT_LEN to \"ten\", which is not a "
        "whole number; it reads as 0\n"
        "resource file ed/more.conf line 4 holds no \"=\": \"no setting\" is no setting, and "
        "is not read\n"
        "resource file ed/main.conf line 3 sets \"number_split_len\", which the segmenter "
        "does not read (it reads NUMBER_SPLIT_LEN): the line does nothing\n");
}

// A key the segmenter does not read names the known key it resembles when at most two edits (a
// letter added, left out or changed; case aside) turn one into the other, and no other: three
// edits are another key, not a slip.
TEST_F(ConfigTest, AMisspeltKeyNamesTheKeyWithinTwoEdits) {
    const struct {
        const char* key;
        const char* reads;  // the key named, or null for none
    } cases[] = {
        {"POS_HMM_FILF", "POS_HMM_FILE"},    // one letter changed
        {"POS_HMM_FIXX", "POS_HMM_FILE"},    // two
        {"POS_HMM_FXXX", nullptr},           // three
        {"POS_HMMM_FILE", "POS_HMM_FILE"},   // one letter added
        {"POS__HMMM_FILE", "POS_HMM_FILE"},  // two
        {"POS___HMMM_FILE", nullptr},        // three
        {"PO_HM_FILE", "POS_HMM_FILE"},      // two letters left out
        {"P_HM_FILE", nullptr},              // three
        {"XPOS_HMM_FIL", "POS_HMM_FILE"},    // one added at the start, one left out at the end
        {"POS_HMM_FIEL", "POS_HMM_FILE"},    // two letters swapped: two changes
        {"PSO_HMM_FIEL", nullptr},           // two swaps: four
        {"pos_hmm_fixx", "POS_HMM_FILE"},    // in lower case, two changes
        {"Pos_Hmm_Fxxx", nullptr},           // in mixed case, three
        {"DATA_DIX", "DATA_DIR"},            // a short key
        {"DATA_", nullptr},                  // three left out of it
        {"ENABLE_CRX", "ENABLE_CRF"},
    };
    for (const auto& c : cases) {
        Write("near.conf", std::string(c.key) + " = x\n");
        WsConfig config;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.init("near.conf")) << c.key;
        testing::internal::GetCapturedStderr();
        const std::string reads =
            c.reads != nullptr ? std::string(" (it reads ") + c.reads + ")" : std::string();
        EXPECT_EQ(config.notes(),
                  std::vector<std::string>{"resource file near.conf line 1 sets \"" +
                                           std::string(c.key) +
                                           "\", which the segmenter does not read" + reads +
                                           ": the line does nothing"})
            << c.key;
    }
}

}  // namespace
}  // namespace ws
