#include "module/general_pass.h"

#include <json/value.h>

#include <exception>
#include <string_view>

#include "common/constants.h"
#include "common/json_writer.h"
#include "common/messages.h"
#include "markup/ssml_reader.h"
#include "markup/ssml_values.h"

namespace {

constexpr std::string_view kVhmlOpening = "<vhml";
constexpr std::string_view kIdeographicFullStop = "\xE3\x80\x82";  // U+3002

// Strict UTF-8 in which a zero byte is an ordinary character: a zero can never sit inside a
// multi-byte sequence, so each piece between zeros must be well-formed on its own.
bool IsStrictUtf8(std::string_view text) {
    for (std::size_t start = 0;;) {
        const std::size_t zero = text.find('\0', start);
        if (!IsWellFormedText(text.substr(start, zero - start))) return false;
        if (zero == std::string_view::npos) return true;
        start = zero + 1;
    }
}

// The last character of well-formed, non-empty UTF-8.
char32_t LastCodePoint(std::string_view text) {
    std::size_t lead = text.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const auto first = static_cast<unsigned char>(text[lead]);
    const std::size_t length = text.size() - lead;
    if (length == 1) return first;
    char32_t cp = first & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[lead + k]) & 0x3F);
    }
    return cp;
}

bool EndsClauseWithoutMark(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x4E00 && c <= 0x9FFF);
}

}  // namespace

std::string RemoveVhmlStartTags(const std::string& text) {
    std::size_t tag = text.find(kVhmlOpening);
    if (tag == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (tag != std::string::npos) {
        const std::size_t close = text.find('>', tag);
        if (close == std::string::npos) break;
        out.append(text, offset, tag - offset);
        offset = close + 1;
        tag = text.find(kVhmlOpening, offset);
    }
    out.append(text, offset, std::string::npos);
    return out;
}

bool ReadRequestText(TextProcessor& processor, const std::string& text) {
    try {
        // A refused document is read as plain text; why it was refused is of no use here.
        ParseRequestText(processor, text);
        return true;
    } catch (const std::exception&) {
        PrintOutLine("text invalid");
        return false;
    }
}

bool TakesSentenceFinalStop(int32_t type_id) {
    switch (type_id) {
        case 0:
        case 2:
        case 4:   // Cantonese
        case 5:   // Mandarin
        case 6:   // Sichuanese
        case 8:   // Japanese
        case 24:  // the Mandarin variants
        case 26:
        case 28:
            return true;
        default:
            return false;
    }
}

int32_t AppendSentenceFinalStop(const std::vector<TextSegment*>& segments, int32_t* status) {
    int32_t result = 0;
    TextSegment* last = segments.empty() ? nullptr : segments.back();
    if (last != nullptr && last->State.Action == CommonConstants::kActionSpeak &&
        !last->Text.empty()) {
        if (!IsStrictUtf8(last->Text)) {
            result = 16;
        } else if (EndsClauseWithoutMark(LastCodePoint(last->Text))) {
            last->Text += kIdeographicFullStop;
        }
    }
    if (status != nullptr) *status = result;
    return result;
}

std::string TnChangesJson(const std::vector<TextSegment*>& segments) {
    Json::Value changes(Json::nullValue);
    for (const TextSegment* segment : segments) {
        if (segment == nullptr) continue;
        for (const TnChange& change : segment->TnChanges) {
            Json::Value item(Json::objectValue);
            item["new_word"] = change.NewText;
            item["origin_word"] = change.OriginText;
            changes.append(std::move(item));
        }
    }
    Json::Value root(Json::objectValue);
    root["tn"] = std::move(changes);
    return WriteJson(root);
}
