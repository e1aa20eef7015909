// The normalisation step of the general pass: each spoken segment goes through the rules of its
// say-as class, when the class has a handler for the TN's language, and through the general rules.
#include <string_view>

#include "common/constants.h"
#include "tn/tn.h"

namespace {

using CommonConstants::StringTable;

constexpr std::string_view kAllLanguageNames[] = {
    "Chinese",     "ChEnMix",    "PinYin",    "PinYinFp",         "PinYinVG",
    "PinYinVGML",  "Cantonese",  "English",   "EnglishCharPhone", "EnglishVG",
    "EnglishVGML", "British",    "EngbCnMix", "Indonesian",       "Malay",
    "Filipino",    "Vietnamese", "Thai",      "Korean",           "Russian",
    "Spanish",     "Italian",    "French",    "German",           "Arabic",
    "Portuguese",  "EnusCnMix",
};
constexpr std::string_view kChineseEnglishLanguageNames[] = {
    "Chinese",     "ChEnMix",   "PinYin",    "PinYinFp",         "PinYinVG",
    "PinYinVGML",  "Cantonese", "English",   "EnglishCharPhone", "EnglishVG",
    "EnglishVGML", "British",   "EngbCnMix", "EnusCnMix",
};
constexpr std::string_view kChineseLanguageNames[] = {
    "Chinese", "ChEnMix", "PinYin", "PinYinFp", "PinYinVG", "PinYinVGML", "Cantonese",
};
constexpr StringTable kAllLanguages(kAllLanguageNames);
constexpr StringTable kChineseEnglishLanguages(kChineseEnglishLanguageNames);
constexpr StringTable kChineseLanguages(kChineseLanguageNames);

// A say-as class, the section of its own rules and the languages for which they run.
struct SayAsHandler {
    std::string_view say_as;
    TnSection section;
    const StringTable* languages;
};

constexpr SayAsHandler kSayAsHandlers[] = {
    {"telephone", TnSection::kTelephone, &kAllLanguages},
    {"address", TnSection::kAddress, &kChineseLanguages},
    {"cardinal", TnSection::kCardinal, &kAllLanguages},
    {"digits", TnSection::kDigits, &kAllLanguages},
    {"nick", TnSection::kNick, &kChineseLanguages},
    {"id", TnSection::kCharTable, &kAllLanguages},
    {"punctuation", TnSection::kCharTable, &kAllLanguages},
    {"characters", TnSection::kCharTable, &kAllLanguages},
    {"date", TnSection::kDate, &kChineseEnglishLanguages},
    {"time", TnSection::kTime, &kChineseEnglishLanguages},
    {"currency", TnSection::kCurrency, &kChineseEnglishLanguages},
    {"measure", TnSection::kMeasure, &kAllLanguages},
};

const SayAsHandler* FindHandler(std::string_view say_as) {
    for (const SayAsHandler& handler : kSayAsHandlers) {
        if (handler.say_as == say_as) return &handler;
    }
    return nullptr;
}

bool Serves(const SayAsHandler& handler, std::string_view language) {
    return handler.languages->Find(language) != StringTable::kNotFound;
}

}  // namespace

void TN::DoTn(const std::vector<TextSegment*>& segments, int32_t* status) const {
    Normalize(segments, nullptr);
    if (status != nullptr) *status = 0;
}

void TN::DoTnExcept(const std::vector<TextSegment*>& segments, int32_t* status,
                    const std::set<std::string>& skipped) const {
    Normalize(segments, &skipped);
    if (status != nullptr) *status = 0;
}

void TN::Normalize(const std::vector<TextSegment*>& segments,
                   const std::set<std::string>* skipped) const {
    const std::vector<TnRule>& general = Rules(TnSection::kGeneral);
    for (TextSegment* segment : segments) {
        if (segment == nullptr || segment->Text.empty()) continue;
        const int32_t action = segment->State.Action;
        if (action != CommonConstants::kActionSpeak &&
            action != CommonConstants::kActionPronounce) {
            continue;
        }

        std::vector<TnChange> changes;
        std::string text;
        if (const SayAsHandler* handler = FindHandler(segment->State.SayAs.InterpretAs)) {
            // A class handler leaves every action in, and its records of the general run refer to
            // the text that its own section made.
            if (Serves(*handler, language_name_)) {
                const std::string own =
                    Rewrite(segment->Text, Rules(handler->section), changes, nullptr);
                text = Rewrite(own, general, changes, nullptr);
            } else {
                text = std::move(segment->Text);
            }
        } else {
            text = Rewrite(segment->Text, general, changes, skipped);
        }
        segment->Text = std::move(text);
        segment->TnChanges = std::move(changes);
    }
}
