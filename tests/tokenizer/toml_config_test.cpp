/*
 * Checks a reader for TOML-like settings at three depths: one value's text, a whole file's text,
 * and the encoding definitions built from a file on disk. Parse results and refusals are both
 * turned into one line of text, so a table row is just an input and the string it must give. Dump
 * writes a parsed value with a prefix for its type, and Outcome wraps the parse call and turns an
 * Error into text. The encoding tests go through a real file under the test directory, since that
 * loader takes a path. Rows share no parser, so their order does not matter.
 */
#include "tokenizer/toml_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/support/saved_text.h"
#include "tokenizer/error.h"

namespace {

using zq::tokenizer::TomlParser;
using zq::tokenizer::TomlTable;
using zq::tokenizer::TomlValue;

// Declared ahead because the two overloads call each other: a table dumps its members through this
// one, and a value that holds a table goes back to the table overload.
std::string Dump(const TomlValue& value);

// Members come out in the table's own iteration order; nothing is sorted here. Rows such as
// {'<|zh|>' = 7, "<|en|>" = -1} expect <|en|> first, so the expected strings count on a table that
// iterates by key.
std::string Dump(const TomlTable& table) {
    std::string text = "{";
    for (const auto& [key, value] : table) {
        // A length above 1 means a member already follows the opening brace. This holds even for
        // an empty key, because the equals sign is written regardless: "= 1" in a file dumps as
        // {=u:1}.
        if (text.size() > 1) text += ",";
        text += key + "=" + Dump(value);
    }
    return text + "}";
}

// One line per value: the tag shows as a prefix, strings are not escaped.
std::string Dump(const TomlValue& value) {
    // Each case reads the alternative its tag promises. If tag and stored alternative disagree,
    // std::get throws std::bad_variant_access, which Outcome does not catch, so the test fails
    // instead of showing a plausible dump. There is no default case: a tag outside the list
    // reaches the "?" at the end, which no row expects.
    switch (value.tag()) {
        case TomlValue::kEmpty:
            return "<empty>";
        case TomlValue::kTable:
            return Dump(std::get<TomlTable>(value.value));
        case TomlValue::kArray: {
            std::string text = "[";
            for (const TomlValue& element : std::get<zq::tokenizer::TomlArray>(value.value)) {
                // The same test as for tables works because a dumped element has at least one
                // character; an empty string, for instance, gives s"".
                if (text.size() > 1) text += ",";
                text += Dump(element);
            }
            return text + "]";
        }
        case TomlValue::kString:
            // The s prefix and the quotes keep a string apart from other types, so 'true' and true
            // differ in the dump. Quotes inside the text are left as they are: '''x'y''' gives
            // s"x'y".
            return "s\"" + std::get<std::string>(value.value) + "\"";
        case TomlValue::kBoolean:
            return std::get<bool>(value.value) ? "true" : "false";
        case TomlValue::kDouble: {
            std::ostringstream text;
            // A new stream takes the global locale, which could write a decimal comma or group
            // digits. The classic locale keeps 1.5 as d:1.5. Default stream precision is six
            // significant digits, enough for the rows here: 2.5e3 prints as d:2500.
            text.imbue(std::locale::classic());
            text << "d:" << std::get<double>(value.value);
            return text.str();
        }
        // Signed and unsigned integers carry different prefixes, so a row also pins down which
        // type was chosen. A leading minus gives the signed one, even for zero: -0 dumps as i:0,
        // while 42 and +42 dump as u:42.
        case TomlValue::kSigned:
            return "i:" + std::to_string(std::get<int64_t>(value.value));
        case TomlValue::kUnsigned:
            return "u:" + std::to_string(std::get<uint64_t>(value.value));
    }
    return "?";
}

// The dump of what `parse` gives, or "error: ", the line of the fault when it is known ("file"
// for a fault of the whole file), and the message.
template <class Parse>
std::string Outcome(Parse parse) {
    // Parsing and dumping both run inside the try block, so a refusal becomes text that a row can
    // compare. Exceptions of other types pass through and fail the test.
    try {
        return Dump(parse());
    } catch (const zq::tokenizer::Error& error) {
        // Asked before the line number, because a fault of the whole file belongs to no line and
        // is shown with the word "file" in its place.
        if (error.of_file()) return std::string("error: file ") + error.what();
        const std::string line =
            error.line() == 0 ? "" : "line " + std::to_string(error.line()) + ": ";
        return "error: " + line + error.what();
    }
}

using tokenizer_test::Case;

TEST(TomlValue, ParsesEveryAlternativeOrReportsWhy) {
    // Sixty levels must parse and seventy must be refused, so the limit lies somewhere between;
    // the rows do not fix its exact value. Changing the limit within that range needs no change
    // here.
    const std::string deep(60, '[');
    const std::string too_deep(70, '[');
    // The integer bounds are tested on both sides: 18446744073709551615 is 2^64 - 1 and fits, one
    // more is refused; -9223372036854775808 is -2^63 and fits, one less is refused. Commas split
    // before nesting is looked at, so [[1, 2]] falls into "[1" and " 2]", and the first is read as
    // a bad number. Five quotes are too few for a triple-quoted string, which needs six, so one
    // quote is taken from each end and three remain as text.
    const std::vector<Case> cases = {
        {"", "error: invalid line"},
        {"  \t ", "error: invalid line"},
        // strings: verbatim, no escapes
        {"'abc'", "s\"abc\""},
        {"  'padded'  ", "s\"padded\""},
        {"\"a\\nb\"", "s\"a\\nb\""},
        {"'a\\tb'", "s\"a\\tb\""},
        {"''", "s\"\""},
        {"'''x'y'''", "s\"x'y\""},
        {"''''''", "s\"\""},
        {"'''''", "s\"'''\""},
        {"'[a-z]+|\\s+'", "s\"[a-z]+|\\s+\""},
        {"'", "error: not a valid integer"},
        {"\"", "error: not a valid integer"},
        {"'abc", "error: not a valid integer"},
        // comments after a value are part of it
        {"'x' # note", "error: not a valid integer"},
        {"'x.y' # note", "error: not a valid double"},
        {"7 # note", "u:7"},
        // booleans
        {"true", "true"},
        {"false", "false"},
        {"True", "error: not a valid integer"},
        // numbers: the longest leading number counts
        {"42", "u:42"},
        {"+42", "u:42"},
        {"-42", "i:-42"},
        {"-0", "i:0"},
        {"42abc", "u:42"},
        {"1e5", "u:1"},
        {"0x1F", "u:0"},
        {"18446744073709551615", "u:18446744073709551615"},
        {"18446744073709551616", "error: not a valid integer"},
        {"-9223372036854775808", "i:-9223372036854775808"},
        {"-9223372036854775809", "error: not a valid signed integer"},
        {"-", "error: not a valid signed integer"},
        {"--1", "error: not a valid signed integer"},
        {"+", "error: not a valid integer"},
        {"+-1", "error: not a valid integer"},
        {"inf", "error: not a valid integer"},
        {"nan", "error: not a valid integer"},
        {"abc", "error: not a valid integer"},
        {"1.5", "d:1.5"},
        {"-1.5", "d:-1.5"},
        {"+1.5", "d:1.5"},
        {".5", "d:0.5"},
        {"2.5e3", "d:2500"},
        {"1.2.3", "d:1.2"},
        {".", "error: not a valid double"},
        {"+-1.5", "error: not a valid double"},
        {"1e999.0", "error: not a valid double"},
        // arrays: split at every comma
        {"[]", "[]"},
        {"[1, 2, 'x']", "[u:1,u:2,s\"x\"]"},
        {"[ 1 ]", "[u:1]"},
        {"[1,]", "error: invalid line"},
        {"[1,,2]", "error: invalid line"},
        {"[ ]", "error: invalid line"},
        {"[[1]]", "[[u:1]]"},
        {"[[1, 2]]", "error: not a valid integer"},
        {"['a,b']", "error: not a valid integer"},
        {"[", "error: not a valid integer"},
        // inline tables: the first of a repeated key stays
        {"{}", "{}"},
        {"{a = 1, b = 'x'}", "{a=u:1,b=s\"x\"}"},
        {"{a = 1, a = 2}", "{a=u:1}"},
        {"{'<|zh|>' = 7, \"<|en|>\" = -1}", "{<|en|>=i:-1,<|zh|>=u:7}"},
        {"{a.b = 1}", "{a.b=u:1}"},
        {"{a = {b = 1}}", "{a={b=u:1}}"},
        {"{a = 1,}", "error: not a kv pair: "},
        {"{ }", "error: not a kv pair:  "},
        {"{a}", "error: not a kv pair: a"},
        {"{a = }", "error: invalid line"},
        // nesting has a limit, so that a line of brackets cannot exhaust the stack
        {deep + "1" + std::string(60, ']'), std::string(60, '[') + "u:1" + std::string(60, ']')},
        {too_deep + "1" + std::string(70, ']'), "error: value nested too deeply"},
    };
    for (const Case& c : cases) {
        // A new parser for each row keeps one row's state out of the next. The lambda may capture
        // the row by reference because Outcome calls it before returning.
        EXPECT_EQ(Outcome([&] { return TomlParser().parse_value(c.input); }), c.expected)
            << "value text: " << c.input;
    }
}

// Repeated keys behave differently here than in an inline table: in a file the later line wins, so
// "a = 1" then "a = 2" gives 2, while {a = 1, a = 2} keeps 1. A section opened again adds to what
// it held. Header names are cut at each dot, with empty names allowed, so [a..b] has a table with
// an empty key in the middle; a dot in a plain key such as a.b stays part of the key.
TEST(TomlFile, ReadsSectionsKeysAndCommentsByLine) {
    const std::vector<Case> cases = {
        {"a = 1\nb = 'x'\n", "{a=u:1,b=s\"x\"}"},
        {"a = 1\r\nb = 'x'\r\n", "{a=u:1,b=s\"x\"}"},
        {"a = 1\nb = 'x'", "{a=u:1,b=s\"x\"}"},
        // Lines as editors save them: a byte-order mark first, CR, LF and CRLF in any mix.
        {"\xEF\xBB\xBF[x]\na = 1", "{x={a=u:1}}"},
        {"\xEF\xBB\xBF# heading\na = 1", "{a=u:1}"},
        {"\xEF\xBB\xBFz = 1", "{z=u:1}"},
        // Marks at the start of later lines too, as joined files leave them.
        {"a = 1\n\xEF\xBB\xBFz = 2", "{a=u:1,z=u:2}"},
        {"[x]\r\n\xEF\xBB\xBF\xEF\xBB\xBF[y]\r\n\xEF\xBB\xBF# note\r\n\xEF\xBB\xBF\r\nb = 1\r\n\xEF\xBB\xBF",
         "{x={},y={b=u:1}}"},
        {"[x]\ra = 1\r", "{x={a=u:1}}"},
        {"[x]\r\na = 1\rb = 2\r\n", "{x={a=u:1,b=u:2}}"},
        {"\xEF\xBB\xBF[x]\ra = 1\nb = 'y'\r\n[z]\rc = 2", "{x={a=u:1,b=s\"y\"},z={c=u:2}}"},
        {"# heading\n   # indented\n\n\t\na = 1", "{a=u:1}"},
        {"a = 1\na = 2", "{a=u:2}"},
        {"a = b = c", "error: line 1: not a valid integer"},
        {"a = 'b = c'", "{a=s\"b = c\"}"},
        {"a.b = 1", "{a.b=u:1}"},
        {"'a b' = 1\n\"c\" = 2\n' d ' = 3", "{a b=u:1,c=u:2,d=u:3}"},
        {"= 1", "{=u:1}"},
        {"a =", "error: line 1: invalid line"},
        {"just text", "error: line 1: not a kv pair: just text"},
        {"  [x]  \n a = 1", "{x={a=u:1}}"},
        {"[a.b]\nc = 1", "{a={b={c=u:1}}}"},
        {"[a..b]", "{a={={b={}}}}"},
        {"[ a . b ]", "{a ={ b={}}}"},
        {"[x]\na = 1\n[y]\nb = 2\n[x]\nc = 3", "{x={a=u:1,c=u:3},y={b=u:2}}"},
        {"[x]\na = 1\n[x.y]\nb = 2", "{x={a=u:1,y={b=u:2}}}"},
        {"a = 1\n[a.b]", "error: line 2: invalid"},
        {"a = 1\n[a]", "error: line 2: invalid"},
        {"[]", "error: line 1: invalid line: []"},
        {"[  ]\n", "error: line 1: invalid line: [  ]"},
        {"[[x]]\na = 1", "{[x]={a=u:1}}"},
        {"[x] = 1", "{[x]=u:1}"},
        {"[", "error: line 1: not a kv pair: ["},
        // Lines are counted as editors end them; blank and comment lines count too.
        {"# c\n\n[x]\r\na = 1\rb =\n", "error: line 5: invalid line"},
        {"\xEF\xBB\xBF"
         "a = 1\r\n\r\njunk",
         "error: line 3: not a kv pair: junk"},
        {"a = 1\r\r\nb = ]", "error: line 3: not a valid integer"},
        {"a = 1\nb = 2", "{a=u:1,b=u:2}"},
        // Blank lines anywhere, as editors add them.
        {"\n\n[x]\n\na = 1\n \t\n\n", "{x={a=u:1}}"},
        {"\xEF\xBB\xBF\r\n \r\n[x]\r\n\r\na = 1\r\n\t\r\n", "{x={a=u:1}}"},
        {"\r\r[x]\r \ra = 1\r\r", "{x={a=u:1}}"},
        // A file without a line cannot hold a setting; a file of comments is read.
        {"", "error: file is empty"},
        {"\r\n \r\n", "error: file holds nothing but blank lines"},
        {"\xEF\xBB\xBF", "error: file holds nothing but blank lines"},
        {"\xEF\xBB\xBF\n\xEF\xBB\xBF\t\n", "error: file holds nothing but blank lines"},
        {"# only a comment\n", "{}"},
        // Bytes that are no text.
        {std::string("[x]\na = 1") + '\0' + "\n", "error: line 2: a NUL byte, which no text holds"},
        {"[x]\na = 'p\xEF\xBB\xBFq'\n",
         "error: line 2: a byte-order mark inside the line, after its first 6 bytes"},
        {"[x]\xEF\xBB\xBF\na = 1\n",
         "error: line 1: a byte-order mark inside the line, after its first 3 bytes"},
    };
    // Shared by both loops below. The stream is built inside the lambda, so each text is read from
    // its start with clean stream flags.
    const auto parsed = [](const std::string& text) {
        return Outcome([&] {
            std::istringstream in(text);
            return TomlParser().parse(in);
        });
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << "file text: " << c.input;
    for (const saved_text::Utf16Form& form : saved_text::kUtf16Forms) {
        EXPECT_EQ(parsed(saved_text::Utf16("[x]\na = 1\n", form.big_endian, form.byte_order_mark)),
                  "error: line 1: " + saved_text::Utf16Reason(form))
            << form.name;
    }
}

TEST(TomlText, SplitKeepsEveryPiece) {
    using zq::tokenizer::split;
    // Angle brackets around each piece make empty pieces visible: no pieces at all gives "", while
    // one empty piece would give "<>".
    const auto pieces = [](std::string_view text, std::string_view delimiter) {
        std::string joined;
        for (std::string_view piece : split(text, delimiter))
            joined += "<" + std::string(piece) + ">";
        return joined;
    };
    // Empty text gives no piece, not one empty piece. Callers that need at least one must handle
    // this themselves.
    EXPECT_EQ(pieces("", ","), "");
    EXPECT_EQ(pieces("a", ","), "<a>");
    EXPECT_EQ(pieces("a,b", ","), "<a><b>");
    // Four commas give five pieces, including the empty ones at both ends and between the doubled
    // commas.
    EXPECT_EQ(pieces(",a,,b,", ","), "<><a><><b><>");
    // A delimiter matches as a whole, so the single colon at the end stays in the last piece.
    EXPECT_EQ(pieces("a::b:", "::"), "<a><b:>");
    // An empty delimiter cuts the text into single characters.
    EXPECT_EQ(pieces("abc", ""), "<a><b><c>");
    // Whitespace inside the text survives; only the two ends are stripped.
    EXPECT_EQ(std::string(zq::tokenizer::trim(" \t\r\n\v\fa b\r\n")), "a b");
}

// A summary of every encoding, in name order.
std::string ConfigLoadOutcome(const std::string& text) {
    // Rows reuse one path, so each row's text has to be written before the loader is called.
    const std::filesystem::path path = tokenizer_test::TestDir() / "tiktoken.toml";
    tokenizer_test::WriteFile(path, text);
    try {
        const auto confs = zq::tokenizer::load_encoding_confs(path.string());
        // The names are sorted here, so the summary does not depend on the order in which the
        // loader's container yields them.
        std::vector<std::string> names;
        for (const auto& entry : confs) names.push_back(entry.first);
        std::sort(names.begin(), names.end());
        std::string summary;
        for (const std::string& name : names) {
            const auto& conf = confs.at(name);
            std::vector<std::string> tokens;
            for (const auto& [token, id] : conf.special_tokens) {
                // The id prints as an unsigned 64-bit number, which is why a token given as -1 is
                // expected as 18446744073709551615, that is 2^64 - 1.
                tokens.push_back(token + "=" + std::to_string(id));
            }
            // Sorting the finished "token=id" strings gives a fixed order whatever the
            // container's: <|en|>=8 comes before <|zh|>=7.
            std::sort(tokens.begin(), tokens.end());
            summary += name + ": pattern=" + conf.pattern + " ranks=" + conf.ranks + " special=";
            for (const std::string& token : tokens) summary += token + ";";
            summary += "\n";
        }
        return summary;
    } catch (const zq::tokenizer::Error& error) {
        // Every refusal names the file; the rest of it is what the rows show.
        const std::string named = "resource file " + path.string() + " ";
        const std::string message = error.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. A message that lacks the file name is returned whole under a wording no row
        // expects, so the row fails and shows it.
        if (message.rfind(named, 0) != 0) return "error not naming the file: " + message;
        return "error: " + message.substr(named.size());
    }
}

TEST(EncodingConfs, ChecksEveryEncodingAgainstTheSchema) {
    // A valid start that still lacks special_tokens, which lets a row add them inline, as a
    // section, or not at all. The doubled backslash is C++ escaping; the file holds \w+, and the
    // parser keeps it verbatim.
    const std::string head = "[encodings.multilingual]\npattern = '\\w+'\n";
    const std::vector<Case> cases = {
        {head + "special_tokens = {}\n", "multilingual: pattern=\\w+ ranks= special=\n"},
        {head + "special_tokens = {'<|zh|>' = 7, '<|en|>' = 8}\nranks = 'other.tiktoken'\n",
         "multilingual: pattern=\\w+ ranks=other.tiktoken special=<|en|>=8;<|zh|>=7;\n"},
        {head + "special_tokens = {'<|end|>' = -1}\n",
         "multilingual: pattern=\\w+ ranks= special=<|end|>=18446744073709551615;\n"},
        {head + "[encodings.multilingual.special_tokens]\n'<|zh|>' = 3\n\"<|en|>\" = 4\n",
         "multilingual: pattern=\\w+ ranks= special=<|en|>=4;<|zh|>=3;\n"},
        {head + "special_tokens = {}\ntype = 'bpe'\nversion = 2\n",
         "multilingual: pattern=\\w+ ranks= special=\n"},
        {head + "special_tokens = {}\n[encodings.second]\npattern = '.'\nspecial_tokens = {}\n",
         "multilingual: pattern=\\w+ ranks= special=\nsecond: pattern=. ranks= special=\n"},
        {"\r\n[encodings.m]\r\npattern = 'x'\r\nspecial_tokens = {}\r\n",
         "m: pattern=x ranks= special=\n"},
        {"\xEF\xBB\xBF[encodings.m]\rpattern = 'x'\rspecial_tokens = {'<a>' = 1}\r",
         "m: pattern=x ranks= special=<a>=1;\n"},
        {"[encodings]\n", ""},
        {"\xEF\xBB\xBF[encodings.m]\r\npattern = 'x'\r\n\r\nspecial_tokens = {a}\r\n",
         "error: has bad content at line 4: not a kv pair: a"},
        {"", "error: is empty"},
        {"\xEF\xBB\xBF\r\n", "error: holds nothing but blank lines"},
        {"# no encodings yet\n", "error: has bad content: key not exist:encodings"},
        {"\xEF\xBB\xBF[encodings.m]\npattern = 'x'\n\xEF\xBB\xBFspecial_tokens = {}\n",
         "m: pattern=x ranks= special=\n"},
        {"[encodings.m]\npattern = 'x'\xEF\xBB\xBF\nspecial_tokens = {}\n",
         "error: has bad content at line 2: a byte-order mark inside the line, after its first 13 "
         "bytes"},
        {"[other]\npattern = 'x'\n", "error: has bad content: key not exist:encodings"},
        {"encodings = 5\n", "error: has bad content: not an object"},
        {"[encodings]\nmultilingual = 5\n", "error: has bad content: not an object"},
        {"[encodings.m]\nspecial_tokens = {}\n", "error: has bad content: key not exist:pattern"},
        {"[encodings.m]\npattern = 5\nspecial_tokens = {}\n",
         "error: has bad content: type mismatch"},
        {head, "error: has bad content: key not exist:special_tokens"},
        {head + "special_tokens = 'x'\n", "error: has bad content: type mismatch"},
        {head + "special_tokens = {a = 'x'}\n", "error: has bad content: type mismatch"},
        {head + "special_tokens = {a = 1.5}\n", "error: has bad content: type mismatch"},
        {head + "special_tokens = {a = true}\n", "error: has bad content: type mismatch"},
        {head + "special_tokens = {}\nranks = 5\n", "error: has bad content: type mismatch"},
        // every entry counts, not only the one a tokenizer asks for
        {head + "special_tokens = {}\n[encodings.broken]\nspecial_tokens = {}\n",
         "error: has bad content: key not exist:pattern"},
        {head + "special_tokens = {a = 1}\n[encodings.m.x]\ny = 1\n[encodings.m]\nz = ]\n",
         "error: has bad content at line 7: not a valid integer"},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfigLoadOutcome(c.input), c.expected) << c.input;
}

TEST(EncodingConfs, MissingFileIsNamed) {
    // No file is written at this path, so the load has to fail on the missing file.
    const std::string path = (tokenizer_test::TestDir() / "absent.toml").string();
    try {
        zq::tokenizer::load_encoding_confs(path);
        // Without this, a call that returned normally would skip the catch block and the test
        // would pass with nothing checked.
        FAIL() << "no error";
    } catch (const zq::tokenizer::Error& error) {
        EXPECT_EQ(std::string(error.what()), "resource file " + path + " is missing");
    }
}

}  // namespace
