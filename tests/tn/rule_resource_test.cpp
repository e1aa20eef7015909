/*
 * Checks how a counted series of stored INI lines becomes a dictionary, and how such dictionaries
 * are copied, merged and queried. The loader tests build bytes in memory, pass them through Load
 * and compare the flattened dictionary, the status and the text on standard error. Status and
 * dictionary are separate results: a grammar error can give a null dictionary with status 0, and a
 * failed read can give status 16 with the lines read so far. Keys are stored in lower case as
 * "section:key", and a section line is itself a key without value, on which the section lookups
 * depend.
 */
#include "tn/rule_resource.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "block_util.h"

namespace {

// Every slot in order: "key=value", or "key" for a key stored without value.
std::vector<std::string> DumpDictionary(const dictionary* d) {
    std::vector<std::string> out;
    // The bound is the number of slots, not of entries, so unused slots with a null key turn up
    // and are skipped.
    for (ssize_t j = 0; j < d->size; ++j) {
        if (d->key[j] == nullptr) continue;
        // A null value and an empty one must stay distinct: "[map]" dumps as "map", while "c ="
        // dumps as ":c=".
        out.push_back(std::string(d->key[j]) + (d->val[j] ? "=" + std::string(d->val[j]) : ""));
    }
    return out;
}

struct Loaded {
    DictionaryPtr dict;
    int32_t status;
    std::string errors;  // standard error
};

Loaded Load(const std::string& bytes) {
    FilePtr file = FileWith(bytes);
    // The status starts at -1, which no test expects, so a loader that forgot to set it would be
    // noticed.
    Loaded result{nullptr, -1, {}};
    // The capture surrounds just the load and must be ended before the next one starts, since
    // GoogleTest allows one capture of standard error at a time.
    testing::internal::CaptureStderr();
    result.dict = LoadTnRuleFile(file.get(), &result.status);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

TEST(LoadTnRuleFileTest, LineGrammar) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> dump;
        std::string errors;
    };
    // A key before the first section line gets an empty section name, hence the leading colon. A
    // backslash at the end joins the next line: "ab\", "" and "  cd" give "ab  cd", as an empty
    // line does not end the continuation, though a line holding one space does. A stored key is
    // overwritten in place, so "A = 3" changes the first slot and the order stays a, b.
    const Case cases[] = {
        {"semicolon and hash stay in a value", {"pattern = a;b # c"}, {":pattern=a;b # c"}, ""},
        {"quoted value, tail ignored", {"key = \"a b\" tail"}, {":key=a b"}, ""},
        {"quoted value is stripped", {"k = ' spaced '"}, {":k=spaced"}, ""},
        {"unclosed quote runs to the end", {"k = \"open"}, {":k=open"}, ""},
        {"empty values", {"a = ''", "b = \"\"", "c =", "d="}, {":a=", ":b=", ":c=", ":d="}, ""},
        {"section and key lower-cased, value not", {"[Map]", "Key = V"}, {"map", "map:key=V"}, ""},
        {"section name stripped", {"[ Sec One ]", "K=v"}, {"sec one", "sec one:k=v"}, ""},
        {"continuation over an empty line keeps inner spaces",
         {"x = ab\\", "", "  cd"},
         {":x=ab  cd"},
         ""},
        {"continuation over several lines", {"x = a\\", "b\\", "c"}, {":x=abc"}, ""},
        {"white-space line ends a continuation",
         {"x = ab \\", " ", "y = 2"},
         {":x=ab", ":y=2"},
         ""},
        {"continuation pending at the end is dropped", {"x = 1", "y = a\\"}, {":x=1"}, ""},
        {"white space and comments change nothing", {"   ", "\t", "# c", "; c", ""}, {}, ""},
        {"error forgiven by a later line", {"no equals", "a = 1"}, {":a=1"}, "-> no equals\n"},
        {"a stored key keeps its slot", {"a = 1", "b = 2", "A = 3"}, {":a=3", ":b=2"}, ""},
        {"a section is stored once", {"[a]", "[b]", "[A]", "k = v"}, {"a", "b", "a:k=v"}, ""},
        {"only the first = separates", {"k == v"}, {":k== v"}, ""},
        {"carriage return is white space", {"k = v\r"}, {":k=v"}, ""},
        // U+3000 (E3 80 80) and U+00A0 (C2 A0) are no ASCII white space.
        {"bytes above 0x7F are never white space",
         {"k = \xE4\xB8\xAD\xE3\x80\x80", "n = \xC2\xA0"},
         {":k=\xE4\xB8\xAD\xE3\x80\x80", ":n=\xC2\xA0"},
         ""},
    };
    for (const Case& c : cases) {
        const Loaded got = Load(IniPart(c.lines));
        EXPECT_EQ(got.status, 0) << c.name;
        ASSERT_NE(got.dict, nullptr) << c.name;
        EXPECT_EQ(DumpDictionary(got.dict.get()), c.dump) << c.name;
        EXPECT_EQ(got.errors, c.errors) << c.name;
    }
}

// Here the faulty line comes last, so no later good line clears the error. The result is a null
// dictionary with status 0, because the bytes themselves were read without failure.
TEST(LoadTnRuleFileTest, UnforgivenErrorRejectsTheIniPart) {
    const std::vector<std::string> cases[] = {
        {"a = 1", "no equals"},
        {"[s]", "= value without key"},
        {"k = v", "[unclosed"},
    };
    for (const auto& lines : cases) {
        const Loaded got = Load(IniPart(lines));
        EXPECT_EQ(got.dict, nullptr) << lines.back();
        EXPECT_EQ(got.status, 0) << lines.back();
        EXPECT_EQ(got.errors, "-> " + lines.back() + "\n");
    }
}

TEST(LoadTnRuleFileTest, ReadFailureKeepsWhatWasRead) {
    // The third line is cut short: reading stops with the read's status.
    const std::string whole = IniPart({"[a]", "k = v", "lost = line"});
    // Dropping three bytes leaves the last string incomplete, while the two lines before it are
    // whole and stay in the dictionary.
    const Loaded cut = Load(whole.substr(0, whole.size() - 3));
    EXPECT_EQ(cut.status, 16);
    ASSERT_NE(cut.dict, nullptr);
    EXPECT_EQ(DumpDictionary(cut.dict.get()), (std::vector<std::string>{"a", "a:k=v"}));

    // The explicit length keeps the zero byte in the string. Two bytes are too few for the
    // four-byte count.
    const Loaded no_count = Load(std::string("\x01\x00", 2));
    EXPECT_EQ(no_count.status, 16);

    // An odd count is bad data even with bytes behind it.
    const Loaded odd = Load(Int32Bytes(1) + std::string("\x03a\0b\0", 5));
    EXPECT_EQ(odd.status, 16);
}

TEST(LoadTnRuleFileTest, CountsOfNoneAndNoFile) {
    // With a count of zero or less the line that follows is not read, and the result is an empty
    // dictionary rather than a null one.
    for (int32_t count : {0, -1, INT32_MIN}) {
        const Loaded got = Load(Int32Bytes(count) + StoredString("a = 1"));
        EXPECT_EQ(got.status, 0) << count;
        ASSERT_NE(got.dict, nullptr);
        EXPECT_TRUE(DumpDictionary(got.dict.get()).empty()) << count;
    }
    // A count far beyond the data fails at the end of the data.
    EXPECT_EQ(Load(Int32Bytes(INT32_MAX) + StoredString("a = 1")).status, 16);

    int32_t status = -1;
    EXPECT_EQ(LoadTnRuleFile(nullptr, &status), nullptr);
    // Status 1 tells a missing file from a rejected INI part, which also gives null but with
    // status 0.
    EXPECT_EQ(status, 1);
}

TEST(DictionaryOperationsTest, DeepCopyAndCombine) {
    DictionaryPtr first(dictionary_new(0));
    DictionaryPtr second(dictionary_new(0));
    dictionary_set(first.get(), "a", nullptr);
    dictionary_set(first.get(), "a:x", "1");
    dictionary_set(first.get(), "a:y", "f");
    dictionary_set(second.get(), "a:x", "2");
    dictionary_set(second.get(), "b:z", "3");

    DictionaryPtr copy = dictionary_deep_copy(first.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DumpDictionary(copy.get()), DumpDictionary(first.get()));
    // The original is changed after the copy was made; a shared value string would show "changed"
    // in the copy too.
    dictionary_set(first.get(), "a:y", "changed");
    EXPECT_STREQ(dictionary_get(copy.get(), "a:y", nullptr), "f") << "the copy shares nothing";

    // On a key found in both, the second dictionary wins: "a:x" becomes 2. Entries of the first
    // keep their order and new ones follow.
    DictionaryPtr combined = dictionary_combine(copy.get(), second.get());
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(DumpDictionary(combined.get()),
              (std::vector<std::string>{"a", "a:x=2", "a:y=f", "b:z=3"}));
    // The slot counts are added without regard to the shared key "a:x".
    EXPECT_EQ(combined->size, copy->size + second->size);

    DictionaryPtr only_second = dictionary_combine(nullptr, second.get());
    ASSERT_NE(only_second, nullptr);
    EXPECT_EQ(DumpDictionary(only_second.get()), DumpDictionary(second.get()));
    // With one side null the result is still a new dictionary, so two owners never hold the same
    // pointer.
    EXPECT_NE(only_second.get(), second.get());
    EXPECT_EQ(dictionary_combine(nullptr, nullptr), nullptr);
    EXPECT_EQ(dictionary_deep_copy(nullptr), nullptr);
}

TEST(DictionaryLookupsTest, SectionEntriesNeedTheSectionKey) {
    // Under "[other]" the key "map:x" is stored as "other:map:x", and "[mapping]" gives
    // "mapping:k", so neither belongs to "map". The second "[map]" adds to the first.
    const Loaded got = Load(IniPart(
        {"[map]", "Unit =", "[other]", "map:x = 1", "[mapping]", "k = 2", "[map]", "second = s"}));
    ASSERT_NE(got.dict, nullptr);
    std::vector<std::string> keys;
    for (const DictionaryEntry& e : SectionEntries(got.dict.get(), "map")) keys.push_back(e.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"map:unit", "map:second"}));
    EXPECT_TRUE(SectionEntries(got.dict.get(), "set").empty());

    // A key "set:..." without the section line "[set]" names no set.
    const Loaded headless = Load(IniPart({"[x]", "k = 1"}));
    dictionary_set(headless.dict.get(), "set:k", "1");
    EXPECT_TRUE(SectionEntries(headless.dict.get(), "set").empty());

    EXPECT_STREQ(LookupLowered(got.dict.get(), "MAP:Unit", "absent"), "");
    EXPECT_STREQ(LookupLowered(got.dict.get(), "map:none", "absent"), "absent");
    // The default is returned for an absent key or a null dictionary. A section key is present
    // without a value, so the caller gets null and has to allow for it.
    EXPECT_EQ(LookupLowered(got.dict.get(), "map", "absent"), nullptr);
    EXPECT_STREQ(LookupLowered(nullptr, "map", "absent"), "absent");
}

// The prefix sets the base: "010" is octal 8, and "09" stops at the 9, which is no octal digit,
// and gives 0. Text after the number is ignored, and text without a number gives 0, the same as a
// written zero. Values out of range are held at the nearest limit, so "99999999999" gives
// INT32_MAX instead of wrapping.
TEST(ParseCIntegerTest, CNotationWithoutLocale) {
    const std::pair<const char*, int32_t> cases[] = {
        {"12", 12},
        {"0x1F", 31},
        {"0X1f", 31},
        {"010", 8},
        {"09", 0},
        {"0x", 0},
        {"-3", -3},
        {"+5", 5},
        {" \t7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-0x10", -16},
        {"2147483647", INT32_MAX},
        {"99999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseCInteger(text), value) << text;
}

}  // namespace
