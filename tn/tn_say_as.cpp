// The normalisation step of the general pass: each spoken segment goes through the rules of its
// say-as class, when the class has a handler and the language's rules a section for it, and
// through the general rules.
#include <string_view>

#include "common/constants.h"
#include "tn/tn.h"

namespace {

// A say-as class and the section of its own rules. Every language reads its text through that
// section, when its rules have one, and then through the general rules, as its plain text.
struct SayAsHandler {
    std::string_view say_as;
    TnSection section;
};

constexpr SayAsHandler kSayAsHandlers[] = {
    {"telephone", TnSection::kTelephone},
    {"address", TnSection::kAddress},
    {"cardinal", TnSection::kCardinal},
    {"digits", TnSection::kDigits},
    {"nick", TnSection::kNick},
    {"id", TnSection::kCharTable},
    {"punctuation", TnSection::kCharTable},
    {"characters", TnSection::kCharTable},
    {"date", TnSection::kDate},
    {"time", TnSection::kTime},
    {"currency", TnSection::kCurrency},
    {"measure", TnSection::kMeasure},
};

const SayAsHandler* FindHandler(std::string_view say_as) {
    for (const SayAsHandler& handler : kSayAsHandlers) {
        if (handler.say_as == say_as) return &handler;
    }
    return nullptr;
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
            const std::string own =
                Rewrite(segment->Text, Rules(handler->section), changes, nullptr);
            text = Rewrite(own, general, changes, nullptr);
        } else {
            text = Rewrite(segment->Text, general, changes, skipped);
        }
        segment->Text = std::move(text);
        segment->TnChanges = std::move(changes);
    }
}
