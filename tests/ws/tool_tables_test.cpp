// The builders of tools/ read their readable tables as editors save them: a table with a
// byte-order mark, CR or CRLF line ends, no last line end or blank lines gives the same file as
// the plain one; one in UTF-16 or with a NUL byte is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
        const char* command;
        fs::path table;
    };
    const Source sources[] = {
        {"ws_dict", kSources / "dict/core.table"},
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
         "failed: ws_dict: TABLE:3: bad frequency\n"},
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

}  // namespace
