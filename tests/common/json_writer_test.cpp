/*
 * Holds WriteJson to exact bytes for jsoncpp scalars, arrays and objects, then parses its output
 * again, since fixed bytes alone do not show that a reader gets the same value back.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <string>

namespace {

TEST(WriteJsonTest, ExactBytes) {
    Json::Value words(Json::arrayValue);
    Json::Value word;
    word["pos"] = "n";
    word["name"] = "中文";
    word["break_level"] = 4;
    words.append(word);
    Json::Value root;
    root["words"] = words;
    EXPECT_EQ(WriteJson(root),
              "{\"words\":[{\"break_level\":4,\"name\":\"中文\",\"pos\":\"n\"}]}\n");

    struct Case {
        Json::Value value;
        std::string json;
    };
    const Case cases[] = {
        {Json::Value(), "null\n"},
        {Json::Value(Json::objectValue), "{}\n"},
        {Json::Value(Json::arrayValue), "[]\n"},
        {Json::Value(true), "true\n"},
        {Json::Value(-7), "-7\n"},
        {Json::Value(Json::UInt64(18446744073709551615ULL)), "18446744073709551615\n"},
        {Json::Value("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"\n"},
        {Json::Value("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\"\n"},
        {Json::Value(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001F\x7f\"\n"},
        {Json::Value(std::string("a\0b", 3)), "\"a\\u0000b\"\n"},
        {Json::Value("\xF0\x9F\x98\x80 é"), "\"\xF0\x9F\x98\x80 é\"\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteJson(c.value), c.json);
}

TEST(WriteJsonTest, MembersInByteOrderOfTheirKeys) {
    // B is 0x42, _ is 0x5F, a is 0x61 and é starts with 0xC3, which gives the expected order
    // whatever the order of insertion.
    Json::Value object;
    object["b"] = 1;
    object["a"] = 2;
    object["_"] = 3;
    object["B"] = 4;
    object["ab"] = 5;
    object["\xC3\xA9"] = 6;
    EXPECT_EQ(WriteJson(object), "{\"B\":4,\"_\":3,\"a\":2,\"ab\":5,\"b\":1,\"\xC3\xA9\":6}\n");
}

TEST(WriteJsonTest, ReadsBackToTheSameValue) {
    Json::Value root;
    root["origin_word"] = "1\t2\x05";
    root["new_word"] = "一 二";
    root["tokens"].append(0);
    root["tokens"].append(100257);
    root["nested"]["x"] = Json::Value(Json::arrayValue);
    Json::Value parsed;
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(WriteJson(root), parsed));
    EXPECT_EQ(parsed, root);
}

}  // namespace
