/*
 * Looks up language ids by alias and names by id, and turns positions into tags. ParseLangType and
 * FirstAliasOfLangType read the same map in opposite directions, while LanguageNameOfType indexes
 * its own table by id. ChoosePhonePositionTags runs PositionCode once for the phone in its
 * syllable and once for the syllable in its word, then combines the two codes.
 */
#include "common/lang_alias.h"

#include "common/text_convert.h"

// Keys must be lower case, since ParseLangType lowers its input before the lookup. Ids 0, 2, 7, 17
// and 31 have no alias.
const std::map<std::string, int32_t, std::less<>> LanguageAliasMap = {
    {"en-us", 1},
    {"en_us", 1},
    {"enus", 1},
    {"en-gb", 3},
    {"en_gb", 3},
    {"engb", 3},
    {"cantonese", 4},
    {"pinyin", 5},
    {"zh-cn", 5},
    {"zh_cn", 5},
    {"zhcn", 5},
    {"sichuan", 6},
    {"japanese", 8},
    {"jp", 8},
    {"shanghai", 9},
    {"wuushanghai", 9},
    {"cantonese_neural", 10},
    {"indonesian", 11},
    {"malay", 12},
    {"filipino", 13},
    {"hk", 14},
    {"hk_cantonese", 14},
    {"vietnamese", 15},
    {"thai", 16},
    {"korean", 18},
    {"kr", 18},
    {"ru", 19},
    {"russian", 19},
    {"es", 20},
    {"eses", 20},
    {"spanish", 20},
    {"it", 21},
    {"italian", 21},
    {"itit", 21},
    {"french", 22},
    {"frfr", 22},
    {"dede", 23},
    {"german", 23},
    {"pinyinfp", 24},
    {"arabic", 25},
    {"arsa", 25},
    {"pinyinvg", 26},
    {"englishvg", 27},
    {"enusvg", 27},
    {"pinyinvgml", 28},
    {"englishvgml", 29},
    {"enusvgml", 29},
    {"portuguese", 30},
    {"pt", 30},
    {"ptpt", 30},
};

// The caller's string stays lowered even when the result is -1.
int32_t ParseLangType(std::string& alias) {
    AsciiLowerInPlace(alias);
    auto it = LanguageAliasMap.find(alias);
    return it == LanguageAliasMap.end() ? -1 : it->second;
}

// Walks the map in key order and stops at the first match: id 5 gives "pinyin", which sorts before
// "zh-cn".
std::optional<std::string> FirstAliasOfLangType(int32_t type_id) {
    for (const auto& [alias, id] : LanguageAliasMap) {
        if (id == type_id) return alias;
    }
    return std::nullopt;
}

std::string_view LanguageNameOfType(int32_t type_id) {
    // The place in this list is the id, so a name must not be moved or inserted in the middle.
    static constexpr std::string_view kNames[kLanguageTypeCount] = {
        "Chinese",
        "English",
        "ChEnMix",
        "British",
        "Cantonese",
        "PinYin",
        "Sichuan",
        "EngbCnMix",
        "Japanese",
        "WuuShangHai",
        "CantoneseNeural",
        "Indonesian",
        "Malay",
        "Filipino",
        "HKCantoneseNeural",
        "Vietnamese",
        "Thai",
        "EnglishCharPhone",
        "Korean",
        "Russian",
        "Spanish",
        "Italian",
        "French",
        "German",
        "PinYinFp",
        "Arabic",
        "PinYinVG",
        "EnglishVG",
        "PinYinVGML",
        "EnglishVGML",
        "Portuguese",
        "EnusCnMix",
    };
    if (type_id < 0 || type_id >= kLanguageTypeCount) return {};
    return kNames[type_id];
}

int PositionCode(int j, int first, int count) {
    // A group of one answers before `j` is looked at, so `j` is not checked against `first` here.
    if (count == 1) return kPositionAlone;
    if (j == first) return kPositionFirst;
    if (j - first == count - 1) return kPositionLast;
    // With first 3 and count 4, 4 and 5 are inner, 6 was caught above as last, and 7 falls through
    // to none.
    if (j - first > 0 && j - first < count - 1) return kPositionInner;
    return kPositionNone;
}

PhonePositionTags ChoosePhonePositionTags(int phone, int phone_count, int syllable,
                                          int syllable_count) {
    const int phone_code = PositionCode(phone, 0, phone_count);
    const int syllable_code = PositionCode(syllable, 0, syllable_count);
    PhonePositionTags tags{"s_none", "word_none"};
    if (phone_code != kPositionNone) tags.syllable = SyllablePositionTags[phone_code];
    // A phone with a place in its syllable keeps that tag even when the syllable has none in the
    // word.
    if (syllable_code == kPositionNone || phone_code == kPositionNone) return tags;
    // A lone phone both opens and closes its syllable.
    const bool opens_syllable = phone_code == kPositionAlone || phone_code == kPositionFirst;
    const bool closes_syllable = phone_code == kPositionAlone || phone_code == kPositionLast;
    switch (syllable_code) {
        case kPositionAlone:
            // In a one-syllable word the place in the syllable is also the place in the word.
            tags.word = WordPositionTags[phone_code];
            break;
        case kPositionFirst:
            // Only the opening phone begins the word: three phones in the first of two syllables
            // give word_begin, word_middle, word_middle.
            tags.word = opens_syllable ? "word_begin" : "word_middle";
            break;
        case kPositionLast:
            tags.word = closes_syllable ? "word_end" : "word_middle";
            break;
        default:
            tags.word = "word_middle";
            break;
    }
    return tags;
}
