// The builders of tools/ read their readable tables as editors save them: a table with a
// byte-order mark, CR or CRLF line ends, no last line end or blank lines gives the same file as
// the plain one; one in UTF-16 or with a NUL byte is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/saved_text.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(kelpie_test::SourceDir()) / "tests/fixtures/ws";
const fs::path kTools = fs::path(kelpie_test::BinaryDir()) / "tools";

// The bytes that `command` (a builder and its options) writes from `table`, or "failed: " and
// what it said on standard error, with TABLE for the table's path.
std::string Build(const ws_test::TempDir& temp, const std::string& command,
                  const std::string& table) {
    const std::string input = temp.Write("table", table);
    const fs::path output = temp.path() / "out";
    const fs::path said = temp.path() / "said";
    fs::remove(output);
    const std::string line =
        (kTools / command).string() + " " + input + " " + output.string() + " 2>" + said.string();
    if (std::system(line.c_str()) != 0) {
        std::string message = ws_test::ReadFile(said);
        for (size_t at = message.find(input); at != std::string::npos;
             at = message.find(input, at)) {
            message.replace(at, input.size(), "TABLE");
        }
        return "failed: " + message;
    }
    return ws_test::ReadFile(output);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(ToolTables, EverySavedFormOfATableBuildsTheSameFile) {
    ws_test::TempDir temp;
    struct Source {
        std::string command;
        fs::path table;
    };
    const Source sources[] = {
        {"ws_dict --unchecked", kSources / "dict/core.table"},
        {"ws_dict --tags " + (kSources / "dir_dict/pos.hmm").string(),
         kSources / "dir_dict/words.table"},
        {"ws_dict --user", kSources / "dict/user.list"},
        {"ws_trie build", kSources / "trie/words.keys"},
        {"ws_trie build --utf16", kSources / "trie/words.keys"},
        {"ws_trie build --dadl", kSources / "trie/small.keys"},
    };
    const struct {
        const char* name;
        std::string (*form)(const std::string& plain);
    } forms[] = {
        {"a byte-order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"CRLF", [](const std::string& t) { return Replaced(t, "\n", "\r\n"); }},
        {"CR", [](const std::string& t) { return Replaced(t, "\n", "\r"); }},
        {"no last line end", [](const std::string& t) { return t.substr(0, t.size() - 1); }},
        {"a byte-order mark and CRLF without the last",
         [](const std::string& t) {
             return "\xEF\xBB\xBF" + Replaced(t.substr(0, t.size() - 1), "\n", "\r\n");
         }},
        {"blank lines at the start, between and at the end",
         [](const std::string& t) { return "\n\n" + Replaced(t, "\n", "\n\n") + "\n"; }},
        {"lines of blanks and tabs, CRLF",
         [](const std::string& t) { return " \r\n" + Replaced(t, "\n", "\r\n\t \r\n") + "  "; }},
        {"a byte-order mark at the start of every line, two on blank lines",
         [](const std::string& t) {
             return "\xEF\xBB\xBF" + Replaced(t, "\n", "\n\xEF\xBB\xBF\xEF\xBB\xBF\n\xEF\xBB\xBF");
         }},
    };
    for (const Source& source : sources) {
        const std::string plain = ws_test::ReadFile(source.table);
        ASSERT_EQ(plain.back(), '\n') << source.table;
        const std::string expected = Build(temp, source.command, plain);
        ASSERT_EQ(expected.rfind("failed: ", 0), std::string::npos) << expected;
        for (const auto& form : forms) {
            EXPECT_TRUE(Build(temp, source.command, form.form(plain)) == expected)
                << source.command << " " << source.table << " with " << form.name;
        }
    }
}

// Lines are counted as editors end them, and a table that cannot be read is refused by name.
TEST(ToolTables, RefusalsNameTheTableAndTheLine) {
    ws_test::TempDir temp;
    const struct {
        const char* command;
        std::string table;
        std::string said;
    } cases[] = {
        {"ws_dict", "\xEF\xBB\xBF# words\r\n中\t1\tn;zhong1\r中\t2\tn;zhong1\r\n",
         "failed: ws_dict: TABLE:3: the word is listed twice\n"},
        {"ws_dict", "中\t1\tn;zhong1\r\n\r\n国\tx\tn;guo2\r\n",
         "failed: ws_dict: TABLE:3: bad frequency \"x\": a count is decimal digits (a point and "
         "more if need be), at most 18446744073709551615\n"},
        {"ws_trie build",
         "\xEF\xBB\xBF"
         "a\t5\r\nb\t0\r\n",
         "failed: ws_trie: TABLE:2: the value is not a non-zero 32-bit integer\n"},
        {"ws_trie build", "a\t5\r\n \r\n\t\r\nb\t0\r\n",
         "failed: ws_trie: TABLE:4: the value is not a non-zero 32-bit integer\n"},
        {"ws_dict", std::string("中\t1\tn;zhong1\n国\t2\tn;guo2") + '\0' + "\n",
         "failed: ws_dict: resource file TABLE has bad content at line 2: a NUL byte, which no "
         "text holds\n"},
        {"ws_trie build", "a\t5\r\nb\xEF\xBB\xBF\t6\r\n",
         "failed: ws_trie: resource file TABLE has bad content at line 2: a byte-order mark inside "
         "the line, after its first 1 byte\n"},
        {"ws_trie build", saved_text::Utf16("a\t5\nb\t6\n", false, true),
         "failed: ws_trie: resource file TABLE has bad content at line 1: UTF-16 text "
         "(little-endian, by its byte-order mark), not UTF-8\n"},
        {"ws_dict --user", saved_text::Utf16("中国\nabc\n", true, false),
         "failed: resource file TABLE has bad content at line 1: a NUL byte: the file looks like "
         "UTF-16 text (big-endian) without a byte-order mark, not UTF-8\n"
         "ws_dict: no user lexicon made from TABLE\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Build(temp, c.command, c.table), c.said) << c.table;

    // A folder in place of the table is refused, not read as an empty one.
    const std::string folder = (temp.path() / "folder").string();
    fs::create_directory(folder);
    for (const char* command : {"ws_dict", "ws_trie build"}) {
        const std::string name = std::string(command).substr(0, 7);
        const std::string line = (kTools / command).string() + " " + folder + " " +
                                 (temp.path() / "out").string() + " 2>" +
                                 (temp.path() / "said").string();
        EXPECT_NE(std::system(line.c_str()), 0) << command;
        EXPECT_EQ(ws_test::ReadFile(temp.path() / "said"),
                  name + ": resource file " + folder + " is not a regular file\n")
            << command;
    }
}

// What ws_dict says and whether it writes a dictionary, for the `tables` given in turn (each
// named TABLE1, TABLE2, ... in what it says) with the options: "wrote" or "failed", then
// standard error.
std::string BuildTables(const ws_test::TempDir& temp, const std::string& options,
                        const std::vector<std::string>& tables) {
    std::string line = (kTools / "ws_dict").string() + " " + options;
    std::vector<std::string> paths;
    for (size_t i = 0; i < tables.size(); ++i) {
        paths.push_back(temp.Write("table" + std::to_string(i + 1), tables[i]));
        line += " " + paths.back();
    }
    const fs::path output = temp.path() / "out";
    const fs::path said = temp.path() / "said";
    fs::remove(output);
    line += " " + output.string() + " 2>" + said.string();
    const int status = std::system(line.c_str());
    std::string message = ws_test::ReadFile(said);
    for (size_t i = paths.size(); i-- > 0;) {
        message = Replaced(message, paths[i], "TABLE" + std::to_string(i + 1));
    }
    const bool wrote = fs::exists(output);
    EXPECT_EQ(wrote, status == 0) << line;
    return (status == 0 ? "wrote: " : "failed: ") + message;
}

// A table is edited by hand: a line that no lookup could use is refused by its table and line,
// as a bad frequency is, rather than stored to do nothing (or, for a reading, to cost the
// sentence later).
TEST(ToolTables, EntriesThatNoLookupCanUseAreRefusedByTheirLine) {
    ws_test::TempDir temp;
    const std::string model = (kSources / "dir_dict/pos.hmm").string();  // n v ns nr zz
    const std::string head = "# words\n人民\t60\tn;ren2 min2\tn=1\n";
    const struct {
        const char* name;
        std::string options;
        std::string line;  // the table's third line
        std::string said;  // after "failed: ws_dict: TABLE1:3: ", or "wrote: ..."
    } cases[] = {
        {"a syllable too many", "", "北京大学\t30\tn;bei3 jing1 da4 xue2 xiao4\tns=1",
         "the reading \"bei3 jing1 da4 xue2 xiao4\" of \"北京大学\" has 5 syllables for the "
         "word's 4 characters: one syllable a character"},
        {"a syllable short in the second item", "", "行\t9\tv;xing2|n;\tv=1",
         "the pinyin text \"v;xing2|n;\" holds an item that is not \"key;reading\", which the "
         "lookups skip"},
        {"tone marks", "", "人口\t9\tn;rén kǒu\tn=1",
         "the reading \"rén kǒu\" of \"人口\" holds \"rén\", which is no syllable: lower-case "
         "ASCII letters and a tone digit 0 to 6"},
        {"a tone beyond 6", "", "人口\t9\tn;ren2 kou8\tn=1",
         "the reading \"ren2 kou8\" of \"人口\" holds \"kou8\", which is no syllable: "
         "lower-case ASCII letters and a tone digit 0 to 6"},
        {"no tone", "", "人口\t9\tn;ren kou\tn=1",
         "the reading \"ren kou\" of \"人口\" holds \"ren\", which is no syllable: lower-case "
         "ASCII letters and a tone digit 0 to 6"},
        // The analysers cut a reading at each blank: a second blank starts the next syllable.
        {"two blanks between syllables", "", "人口\t9\tn;ren2  kou3\tn=1",
         "the reading \"ren2  kou3\" of \"人口\" holds \" kou3\", which is no syllable: "
         "lower-case ASCII letters and a tone digit 0 to 6 (the analysers cut a reading at each "
         "blank)"},
        {"a reading without its key", "", "人口\t9\tren2 kou3\tn=1",
         "the pinyin text \"ren2 kou3\" holds an item that is not \"key;reading\", which the "
         "lookups skip"},
        {"a key given twice", "", "行\t9\tv;xing2|n;hang2|v;hang2\tv=1",
         "the pinyin key \"v\" is given twice: the lookups read its last reading only"},
        {"a tag the segmenter does not have", "", "人口\t9\tn;ren2 kou3\tnoun=1",
         "the part of speech \"noun\" is no tag of the segmenter (a, b, c, ..., n, nr, ns, nt, "
         "nz, ..., z), so the word would be tagged as though it had none"},
        {"a tag the model does not have", "--tags " + model, "人口\t9\tn;ren2 kou3\ta=1",
         "the part of speech \"a\" is no tag of the tagger's model, so the word would be "
         "tagged as though it had none"},
        {"a probability that is no number", "", "人口\t9\tn;ren2 kou3\tn=0.5|v=high",
         "the probability \"high\" of \"v\" is not a number"},
        {"a probability with more after it", "", "人口\t9\tn;ren2 kou3\tn=1e",
         "the probability \"1e\" of \"n\" is not a number"},
        {"a tag without its probability", "", "人口\t9\tn;ren2 kou3\tn",
         "the part-of-speech text \"n\" holds an item that is not \"tag=probability\", which the "
         "tagger skips"},
        {"a blank after the word", "", "人口 \t9\tn;ren2 kou3\tn=1",
         "the word \"人口 \" holds a blank: the segmenter cuts text at blanks, so it would never "
         "match"},
        {"an ideographic blank inside", "", "人\xE3\x80\x80口\t9\tn;ren2 kou3\tn=1",
         "the word \"人\xE3\x80\x80口\" holds a blank: the segmenter cuts text at blanks, so it "
         "would never match"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildTables(temp, c.options, {head + c.line + "\n"}),
                  "failed: ws_dict: TABLE1:3: " + c.said + "\n")
            << c.name;
    }
    // Lines the lookups use as written, the same tags of the model, and the same lines stored as
    // written for the readers' tests.
    const std::string good =
        "的\t500\tu;de5\tzz=1\n香港\t40\tn;hoeng1 gong2|v;hoeng1 gong6\tns=0.5|nr=0.5\n"
        "ab\t5\tNULL\tNULL\tLET\n空\t1\tNULL\n人口\t9\tn;ren2 kou3\t\n";
    EXPECT_EQ(BuildTables(temp, "--tags " + model, {head + good}), "wrote: ");
    EXPECT_EQ(BuildTables(temp, "", {head + good}),
              "failed: ws_dict: TABLE1:3: the part of speech \"zz\" is no tag of the segmenter (a, "
              "b, c, ..., n, nr, ns, nt, nz, ..., z), so the word would be tagged as though it had "
              "none\n");
    for (const auto& c : cases) {
        EXPECT_EQ(BuildTables(temp, "--unchecked", {head + c.line + "\n"}), "wrote: ") << c.name;
    }
}

// A count is decimal digits, with a point and more digits if need be, its whole part within 64
// bits: what a word list counts, never a sign, an exponent or a number of another kind.
TEST(ToolTables, CountsAreDecimalsWithin64Bits) {
    ws_test::TempDir temp;
    const struct {
        const char* count;
        bool read;
    } cases[] = {
        {"0", true},
        {"7", true},
        {"12.5", true},
        {"18446744073709551615", true},
        {"18446744073709551615.9", true},
        {"-5", false},
        {"+5", false},
        {"-0", false},
        {"18446744073709551616", false},
        {"99999999999999999999999", false},
        {"1e3", false},
        {"1E3", false},
        {"inf", false},
        {"nan", false},
        {"0x10", false},
        {"5.", false},
        {".5", false},
        {"1.2.3", false},
        {"5 ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string said =
            BuildTables(temp, "", {std::string("人口\t") + c.count + "\tn;ren2 kou3\tn=1\n"});
        EXPECT_EQ(said, c.read ? "wrote: "
                               : "failed: ws_dict: TABLE1:1: bad frequency \"" +
                                     std::string(c.count) +
                                     "\": a count is decimal digits (a point and more if need "
                                     "be), at most 18446744073709551615\n")
            << c.count;
    }
}

// What keeps a tool from its work is said on standard error, in one line each, with the cause:
// a file it cannot write, a model of tags that is missing; ws_dict's usage is two lines, and
// standard output stays empty.
TEST(ToolTables, ToolsSayWhyTheyCannotWork) {
    ws_test::TempDir temp;
    const std::string table = temp.Write("table", "人口\t9\tn;ren2 kou3\tn=1\n");
    const fs::path said = temp.path() / "said";
    const fs::path out = temp.path() / "out";
    const auto run = [&](const std::string& arguments, const char* tool = "ws_dict") {
        const std::string line = (kTools / tool).string() + " " + arguments + " >" +
                                 out.string() + " 2>" + said.string();
        const int status = std::system(line.c_str());
        return std::to_string(WEXITSTATUS(status)) + " [" + ws_test::ReadFile(out) + "] " +
               Replaced(Replaced(ws_test::ReadFile(said), table, "TABLE"), temp.path().string(),
                        "DIR");
    };
    EXPECT_EQ(run(table + " " + (temp.path() / "no/such/folder/lorvane.dict").string()),
              "1 [] ws_dict: cannot write DIR/no/such/folder/lorvane.dict: No such file or "
              "directory\n");
    fs::create_directory(temp.path() / "taken");
    fs::create_directory(temp.path() / "taken/lorvane.dict");
    EXPECT_EQ(run(table + " " + (temp.path() / "taken/lorvane.dict").string()),
              "1 [] ws_dict: cannot write DIR/taken/lorvane.dict: Is a directory\n");
    EXPECT_EQ(run("--tags " + (temp.path() / "pos.hmm").string() + " " + table + " " +
                  (temp.path() / "d").string()),
              "1 [] ws_dict: resource file DIR/pos.hmm is missing\n");
    temp.Write("empty.hmm", "");
    EXPECT_EQ(run("--tags " + (temp.path() / "empty.hmm").string() + " " + table + " " +
                  (temp.path() / "d").string()),
              "1 [] resource file DIR/empty.hmm is empty\nws_dict: no tags read from "
              "DIR/empty.hmm\n");
    const std::string keys = temp.Write("keys", "a\t1\n");
    const std::string rules = temp.Write("rules", "$a=a\n( $a:4 )\n");
    // The trie's and the automaton's writers say more of their own before the tool's last line.
    const auto last_line = [](const std::string& said) {
        const size_t end = said.rfind('\n', said.size() - 2);
        return said.substr(end == std::string::npos ? 0 : end + 1);
    };
    EXPECT_EQ(last_line(run("build " + keys + " " + (temp.path() / "no/such/image").string(),
                            "ws_trie")),
              "ws_trie: cannot write DIR/no/such/image: No such file or directory\n");
    EXPECT_EQ(last_line(run(rules + " " + (temp.path() / "no/such/rules.dfa").string(), "ws_dfa")),
              "] ws_dfa: cannot write DIR/no/such/rules.dfa: No such file or directory\n");
    EXPECT_EQ(run("--nonsense " + table),
              "2 [] usage: ws_dict [--version TEXT] [--tags MODEL] [--simplified] [--unchecked] "
              "TABLE... OUT\n       ws_dict [--version TEXT] --user LIST OUT\n");
}

// Tables are read one after another into one dictionary; each refusal names its own table.
TEST(ToolTables, SeveralTablesMakeOneDictionary) {
    ws_test::TempDir temp;
    const std::string first = "人民\t60\tn;ren2 min2\tn=1\n国人\t3\tn;guo2 ren2\tn=1\n";
    EXPECT_EQ(BuildTables(temp, "", {first, "\xEF\xBB\xBF人口\t9\tn;ren2 kou3\tn=1\r\n"}),
              "wrote: ");
    const std::string both = ws_test::ReadFile(temp.path() / "out");
    EXPECT_EQ(BuildTables(temp, "", {first + "人口\t9\tn;ren2 kou3\tn=1\n"}), "wrote: ");
    EXPECT_TRUE(ws_test::ReadFile(temp.path() / "out") == both);
    EXPECT_EQ(BuildTables(temp, "", {first, "# mine\n\n国人\t5\tn;guo2 ren2\tn=1\n"}),
              "failed: ws_dict: TABLE2:3: the word is listed twice\n");
    EXPECT_EQ(BuildTables(temp, "", {first, "人口\t9\tn;ren2\tn=1\n"}),
              "failed: ws_dict: TABLE2:1: the reading \"ren2\" of \"人口\" has 1 syllable for the "
              "word's 2 characters: one syllable a character\n");
}

// For the folders of analysers that simplify the text before they look words up, a word in
// traditional characters whose simplified form no table holds is never found by them: named, a
// line for each table, and still stored (fast_word_seg reads the text as written).
TEST(ToolTables, TraditionalWordsThatSimplifyingAnalysersNeverFindAreNamed) {
    ws_test::TempDir temp;
    const std::string mine =
        "# added by hand\n國語\t5\tn;guo2 yu3\tn=1\n體育\t5\tn;ti3 yu4\tn=1\n"
        "电视\t5\tn;dian4 shi4\tn=1\n電視\t5\tn;dian4 shi4\tn=1\n";
    EXPECT_EQ(BuildTables(temp, "--simplified", {mine}),
              "wrote: ws_dict: TABLE1: 2 words in traditional characters whose simplified form "
              "no table holds, which the analysers that simplify the text before they look words "
              "up never find (fast_word_seg, reading the text as written, does): line 2 \"國語\" "
              "(looked up as \"国语\"); line 3 \"體育\" (looked up as \"体育\")\n");
    // Its simplified form in a later table is enough; without --simplified nothing is said.
    EXPECT_EQ(
        BuildTables(temp, "--simplified", {mine, "国语\t5\tn;guo2 yu3\tn=1\n体育\t1\tNULL\n"}),
        "wrote: ");
    EXPECT_EQ(BuildTables(temp, "", {mine}), "wrote: ");
    std::string many;
    for (const char* word : {"國", "體", "語", "車", "馬"}) {
        many += std::string(word) + "\t1\tn;a1\tn=1\n";
    }
    EXPECT_EQ(BuildTables(temp, "--simplified", {many}),
              "wrote: ws_dict: TABLE1: 5 words in traditional characters whose simplified form "
              "no table holds, which the analysers that simplify the text before they look words "
              "up never find (fast_word_seg, reading the text as written, does): line 1 \"國\" "
              "(looked up as \"国\"); line 2 \"體\" (looked up as \"体\"); line 3 \"語\" (looked "
              "up as \"语\"); and 2 more\n");
}

// Each tool writes its file beside its place and renames it in: a process that holds the old
// file keeps it whole (an engine maps its dictionary, and a file rewritten in place would end
// it), and a tool that fails leaves the last file and nothing beside it.
TEST(ToolTables, EachToolReplacesItsFileWholeOrNotAtAll) {
    ws_test::TempDir temp;
    const struct {
        std::string command;
        std::string first;
        std::string second;
        std::string refused;
    } tools[] = {
        {"ws_dict", "人民\t60\tn;ren2 min2\tn=1\n",
         "人民\t60\tn;ren2 min2\tn=1\n人口\t9\tn;ren2 kou3\tn=1\n", "人口\tmany\tNULL\n"},
        {"ws_trie build", "a\t1\n", "a\t1\nb\t2\nc\t3\n", "a\t0\n"},
        {"ws_dfa", "$a=a\n( $a:4 )\n", "$a=a\n$b=b\n( $a:4 | $b:32 )\n", "$a=a\n( $a:4\n"},
    };
    for (const auto& tool : tools) {
        const fs::path out = temp.path() / "out";
        ASSERT_EQ(Build(temp, tool.command, tool.first).rfind("failed", 0), std::string::npos)
            << tool.command;
        const std::string before = ws_test::ReadFile(out);
        std::ifstream held(out, std::ios::binary);  // as an engine holds it
        const std::string line = (kTools / tool.command).string() + " " +
                                 temp.Write("table", tool.second) + " " + out.string() +
                                 " >/dev/null";
        ASSERT_EQ(std::system(line.c_str()), 0) << tool.command;
        const std::string after = ws_test::ReadFile(out);
        EXPECT_NE(after, before) << tool.command;
        std::string kept((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(kept == before) << tool.command;
        const std::string failing = (kTools / tool.command).string() + " " +
                                    temp.Write("table", tool.refused) + " " + out.string() +
                                    " >/dev/null 2>&1";
        EXPECT_NE(std::system(failing.c_str()), 0) << tool.command;
        EXPECT_TRUE(ws_test::ReadFile(out) == after) << tool.command;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"out", "said", "table"})) << tool.command;
    }
}

}  // namespace
