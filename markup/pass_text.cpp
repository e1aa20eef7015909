#include "markup/pass_text.h"

#include <cstdint>

#include "common/constants.h"
#include "common/utf_buffer.h"

bool IsPassText(const TextSegment* segment) {
    if (segment == nullptr || segment->Text.empty()) return false;
    const int32_t action = segment->State.Action;
    return action == CommonConstants::kActionSpeak || action == CommonConstants::kActionPronounce;
}

int32_t TextToUnits(const std::string& text, std::u16string* units) {
    // Every byte gives at most one unit (four bytes give a pair); one more for the terminator.
    if (text.size() >= static_cast<std::size_t>(INT32_MAX)) return 16;
    units->assign(text.size() + 1, u'\0');
    int32_t status = 0;
    Utf8ToUtf16Buffer(text.c_str(), units->data(), static_cast<int>(units->size()), &status);
    if (status != 0) return status;
    units->resize(static_cast<std::size_t>(Utf16Length(units->c_str())));
    return 0;
}

int32_t UnitsToText(const std::u16string& units, std::string* text) {
    // Three bytes a unit at most (a pair takes four for two); one more for the terminator. The
    // buffer takes what the units need, never less than the conversion writes.
    if (units.size() >= static_cast<std::size_t>(INT32_MAX / 3)) return 16;
    text->assign(static_cast<std::size_t>(Utf8Length(units.data(), static_cast<int32_t>(units.size()))) + 1,
                 '\0');
    int32_t status = 0;
    Utf16ToUtf8Buffer(units.c_str(), text->data(), static_cast<int>(text->size()), &status);
    if (status != 0) return status;
    text->resize(text->find('\0'));
    return 0;
}

int32_t Utf8Length(const char16_t* units, int32_t count) {
    int32_t bytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}
