// Language type ids and their aliases, the language names of the ids, and the position, tone
// and break tags that the symbol sequence writes for each phone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Alias to language type id, in byte-wise key order (FirstAliasOfLangType relies on it).
extern const std::map<std::string, int32_t, std::less<>> LanguageAliasMap;

// Lower-cases `alias` in place (ASCII letters only) and returns its language type id, or -1.
int32_t ParseLangType(std::string& alias);

// The smallest alias of `type_id` in byte order, or nothing when no alias names it.
std::optional<std::string> FirstAliasOfLangType(int32_t type_id);

// The language name of a type id as the language data and the text normaliser use it
// ("PinYin", "English", ...); empty for ids outside 0..31.
std::string_view LanguageNameOfType(int32_t type_id);

constexpr int kLanguageTypeCount = 32;

// Where a member stands in a group of consecutive members: -1 none, 0 alone, 1 first,
// 2 inner, 3 last.
enum PositionCodeValue : int {
    kPositionNone = -1,
    kPositionAlone = 0,
    kPositionFirst = 1,
    kPositionInner = 2,
    kPositionLast = 3,
};

constexpr std::array<std::string_view, 4> SyllablePositionTags = {"s_both", "s_begin", "s_middle",
                                                                  "s_end"};
constexpr std::array<std::string_view, 4> WordPositionTags = {"word_both", "word_begin",
                                                              "word_middle", "word_end"};

// The tone field of a phone: "tone0" to "tone6", "tone_none" for any other tone.
constexpr std::array<std::string_view, 7> ToneTags = {"tone0", "tone1", "tone2", "tone3",
                                                      "tone4", "tone5", "tone6"};
constexpr std::string_view ToneTag(int32_t tone) {
    if (tone < 0 || tone >= static_cast<int32_t>(ToneTags.size())) return "tone_none";
    return ToneTags[static_cast<std::size_t>(tone)];
}

// The name of a break level "#0" to "#4"; empty for a level that has none.
constexpr std::array<std::string_view, 5> BreakTags = {"#0", "#1", "#2", "#3", "#4"};
constexpr std::string_view BreakTag(int32_t level) {
    if (level < 0 || level >= static_cast<int32_t>(BreakTags.size())) return {};
    return BreakTags[static_cast<std::size_t>(level)];
}

// Position of member `j` in the group of `count` members starting at `first`.
int PositionCode(int j, int first, int count);

// Syllable- and word-position tags of one phone: phone `phone` of `phone_count` in syllable
// `syllable` of `syllable_count` in its word. "s_none" and "word_none" stand for no position.
struct PhonePositionTags {
    std::string_view syllable;
    std::string_view word;
};
PhonePositionTags ChoosePhonePositionTags(int phone, int phone_count, int syllable,
                                          int syllable_count);
