/*
 * Serialises a JSON tree by walking it depth first and appending to one output string. WriteValue
 * picks the form by value type and calls itself for array elements and object members, so stack
 * use grows with nesting. Strings and keys both go through WriteString. Only WriteJson adds the
 * line feed, after the outermost value, so nested values never carry one.
 */
#include "common/json_writer.h"

#include <json/writer.h>

namespace {

void WriteString(std::string& out, const char* begin, const char* end) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (const char* p = begin; p != end; ++p) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative, pass the test below
        // 0x20 and be escaped; unsigned keeps it raw.
        const auto c = static_cast<unsigned char>(*p);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void WriteValue(std::string& out, const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            out += "null";
            break;
        case Json::intValue:
            out += std::to_string(value.asLargestInt());
            break;
        case Json::uintValue:
            // Kept apart from the signed case because an unsigned value can exceed the largest
            // signed one.
            out += std::to_string(value.asLargestUInt());
            break;
        case Json::realValue:
            out += Json::valueToString(value.asDouble());
            break;
        case Json::booleanValue:
            out += value.asBool() ? "true" : "false";
            break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            value.getString(&begin, &end);
            WriteString(out, begin, end);
            break;
        }
        case Json::arrayValue: {
            out += '[';
            for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
                if (i > 0) out += ',';
                WriteValue(out, value[i]);
            }
            out += ']';
            break;
        }
        case Json::objectValue: {
            // Json::Value keeps its members ordered by the bytes of their keys.
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                const char* key_end = nullptr;
                // The end pointer serves keys as it does strings: a key may hold zero bytes too.
                const char* key = it.memberName(&key_end);
                WriteString(out, key, key_end);
                out += ':';
                WriteValue(out, *it);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string WriteJson(const Json::Value& value) {
    std::string out;
    WriteValue(out, value);
    out += '\n';
    return out;
}

void AppendJson(std::string& out, const Json::Value& value) { WriteValue(out, value); }
