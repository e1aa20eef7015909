// The fixed vocabularies that the whole front end shares. Positions carry meaning: an element
// name's position selects its handler, an action name's position is the action code and an
// emotion name's position is the emotion category minus one.
#pragma once

#include <cstddef>
#include <string_view>

namespace CommonConstants {

// An immutable, ordered table of strings; lookups are exact and case-sensitive unless they say
// otherwise.
class StringTable {
  public:
    template <std::size_t N>
    constexpr explicit StringTable(const std::string_view (&entries)[N])
        : entries_(entries), size_(N) {}

    constexpr std::size_t size() const { return size_; }
    constexpr std::string_view operator[](std::size_t position) const { return entries_[position]; }
    constexpr const std::string_view* begin() const { return entries_; }
    constexpr const std::string_view* end() const { return entries_ + size_; }

    // Position of the entry equal to `value`, or kNotFound.
    constexpr int Find(std::string_view value) const {
        for (std::size_t i = 0; i < size_; ++i) {
            if (entries_[i] == value) return static_cast<int>(i);
        }
        return kNotFound;
    }

    // Position of the entry equal to `value` when ASCII letters of either case are taken as one
    // (names that writers spell in capitals: "CARDINAL", "Digits"), or kNotFound.
    constexpr int FindIgnoringAsciiCase(std::string_view value) const {
        for (std::size_t i = 0; i < size_; ++i) {
            if (EqualIgnoringAsciiCase(entries_[i], value)) return static_cast<int>(i);
        }
        return kNotFound;
    }

    static constexpr int kNotFound = -1;

  private:
    static constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
    static constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
        }
        return true;
    }

    const std::string_view* entries_;
    std::size_t size_;
};

extern const StringTable SampleRates;
extern const StringTable AudioFormats;
extern const StringTable SsmlTagNames;
extern const StringTable VoiceEffects;
extern const StringTable SayAsClasses;
extern const StringTable ActionNames;
extern const StringTable EmotionNames;
extern const StringTable LanguageTokens;

// Action codes of a mark-up state: the positions in ActionNames.
enum ActionCode : int {
    kActionSpeak = 0,
    kActionSilence = 1,
    kActionPronounce = 2,
    kActionPlayAudio = 3,
    kActionStartSentence = 4,
    kActionStartParagraph = 5,
    kActionParseUnknownTag = 6,
};

}  // namespace CommonConstants
