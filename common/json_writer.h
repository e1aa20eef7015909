// The one JSON form of every result: no blanks, object members in byte order of their keys,
// strings in raw UTF-8 with only the quotation mark, the backslash and control characters
// escaped (upper-case hex for \u00XX), and one line feed at the end.
#pragma once

#include <json/value.h>

#include <string>

std::string WriteJson(const Json::Value& value);

// Appends `value` in the same form to `out`, without the line feed: a long result can be
// written a piece at a time.
void AppendJson(std::string& out, const Json::Value& value);
