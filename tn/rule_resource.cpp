/*
 * Reads stored ini lines into an iniparser dictionary and answers queries on it. Lines are joined
 * over trailing backslashes, classified, and put under lower-cased keys, with a section's name
 * stored as a key without value. The queries rest on that layout: a lookup lowers its key first,
 * and a section's entries are found by their "section:" prefix, provided the section's own key is
 * there too. A separate parser turns the text of a value into an int32.
 */
#include "tn/rule_resource.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "common/messages.h"
#include "common/stored_read.h"

namespace {

// White space as the C locale has it; bytes from 0x80 up never count.
bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view StripRight(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Strip(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
    return StripRight(s);
}

// Only the ASCII letters change, so the bytes of UTF-8 text pass through as they are and the
// locale plays no part.
std::string Lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

enum class LineKind { kEmpty, kComment, kSection, kValue, kError };

struct Line {
    LineKind kind = LineKind::kEmpty;
    std::string name;  // section name or key, lower-cased
    std::string value;
};

// Classifies one joined line the way the scanf forms "%[^=] = \"%[^\"]\"", "%[^=] = '%[^']'",
// "%[^=] = %[^\n]" and "%[^=] %[=]" would, in that order: the key is everything before the first
// "=", a quoted value runs to the next quote of its kind (or the end), and an unquoted value runs
// to the end of the line or an embedded line feed.
Line ClassifyLine(std::string_view joined) {
    const std::string_view line = Strip(joined);
    if (line.empty()) return {LineKind::kEmpty, {}, {}};
    if (line.front() == '#' || line.front() == ';') return {LineKind::kComment, {}, {}};
    if (line.front() == '[' && line.back() == ']') {
        // The first "]" ends the name even when more follow: in "[a]b]" it stands at 2, so one
        // character is taken and the section is "a".
        const std::string_view inner = line.substr(1, line.find(']') - 1);
        return {LineKind::kSection, Lowered(Strip(inner)), {}};
    }
    const std::size_t equals = line.find('=');
    // The line is already stripped, so an "=" at position 0 means that there is no key at all.
    if (equals == std::string_view::npos || equals == 0) return {LineKind::kError, {}, {}};

    Line result{LineKind::kValue, Lowered(Strip(line.substr(0, equals))), {}};
    std::size_t start = equals + 1;
    while (start < line.size() && IsAsciiSpace(line[start])) ++start;
    const std::string_view rest = line.substr(start);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        // Without a closing quote, find gives npos, and npos - 1 still exceeds the length of the
        // text, so substr takes all that is left.
        const std::string_view quoted = rest.substr(1, rest.find(rest.front(), 1) - 1);
        if (!quoted.empty()) {
            result.value = std::string(Strip(quoted));
            return result;
        }
    }
    // An empty rest is the form "key =", whose value is empty.
    const std::string_view unquoted = Strip(rest.substr(0, rest.find('\n')));
    // A pair of quotes alone gets here because its quoted part is empty; the value must then stay
    // empty instead of becoming the two quote characters.
    if (unquoted != "\"\"" && unquoted != "''") result.value = std::string(unquoted);
    return result;
}

void SetStatus(int32_t* status, int32_t value) {
    if (status != nullptr) *status = value;
}

}  // namespace

DictionaryPtr LoadTnRuleFile(std::FILE* file, int32_t* status) {
    SetStatus(status, file == nullptr ? 1 : 0);
    if (file == nullptr) return nullptr;
    DictionaryPtr dict(dictionary_new(0));
    if (dict == nullptr) {
        SetStatus(status, 2);
        return nullptr;
    }

    try {
        int32_t line_count = 0;
        int32_t read_status = ReadInt32LE(file, &line_count);
        std::string section;
        std::string pending;  // text of lines continued with a trailing backslash
        // Errors count up; a stored line resets the count, so a later line forgives an error.
        int errors = 0;
        for (int32_t i = 0; read_status == 0 && i < line_count; ++i) {
            StoredText stored(ReadVarString(file, &read_status));
            // read_status keeps the cause of the failure. The entries stored so far are still
            // returned below unless a syntax error stands, so a caller must look at the status and
            // not just at the pointer.
            if (stored == nullptr) break;
            if (stored.get()[0] == '\0') continue;  // an empty line leaves a continuation pending

            const std::string_view rest = StripRight(stored.get());
            if (!rest.empty() && rest.back() == '\\') {
                // Blanks before the backslash stay: "a = 1 \" followed by "2" makes "a = 1 2".
                pending.append(rest.substr(0, rest.size() - 1));
                continue;
            }
            pending.append(rest);
            const Line line = ClassifyLine(pending);
            switch (line.kind) {
                case LineKind::kEmpty:
                case LineKind::kComment:
                    break;
                case LineKind::kError:
                    PrintErr("-> " + pending + "\n");
                    ++errors;
                    break;
                case LineKind::kSection:
                    section = line.name;
                    // The section's own key gets a null value. SectionEntries gives nothing for a
                    // section that lacks this key.
                    errors = dictionary_set(dict.get(), section.c_str(), nullptr);
                    break;
                case LineKind::kValue:
                    // A value line before the first section line is stored under an empty section,
                    // as ":name".
                    errors = dictionary_set(dict.get(), (section + ":" + line.name).c_str(),
                                            line.value.c_str());
                    break;
            }
            pending.clear();
            // Syntax errors only count upwards from zero, so a negative number means that
            // dictionary_set failed.
            if (errors < 0) {
                PrintErr("iniparser: memory allocation failure\n");
                SetStatus(status, 2);
                return nullptr;
            }
        }
        SetStatus(status, read_status);
        // The status can be 0 here although null is returned: the lines were readable but ended in
        // a syntax error. TN::LoadFromFile turns that case into status 16.
        if (errors != 0) return nullptr;
        return dict;
    } catch (const std::bad_alloc&) {
        PrintErr("iniparser: out of mem\n");
        SetStatus(status, 2);
        return nullptr;
    }
}

DictionaryPtr dictionary_deep_copy(const dictionary* source) {
    if (source == nullptr) return nullptr;
    // `size` counts slots, used or not, so the copy has room for every entry from the start.
    // Unused slots have a null key and are skipped below.
    DictionaryPtr copy(dictionary_new(static_cast<std::size_t>(source->size)));
    if (copy == nullptr) return nullptr;
    for (ssize_t j = 0; j < source->size; ++j) {
        if (source->key[j] == nullptr) continue;
        if (dictionary_set(copy.get(), source->key[j], source->val[j]) != 0) return nullptr;
    }
    return copy;
}

DictionaryPtr dictionary_combine(const dictionary* first, const dictionary* second) {
    if (first == nullptr) return dictionary_deep_copy(second);
    if (second == nullptr) return dictionary_deep_copy(first);
    DictionaryPtr combined(dictionary_new(static_cast<std::size_t>(first->size + second->size)));
    if (combined == nullptr) return nullptr;
    for (const dictionary* part : {first, second}) {
        for (ssize_t j = 0; j < part->size; ++j) {
            if (part->key[j] == nullptr) continue;
            // A key found in both parts keeps the slot it got from `first`; the second store only
            // replaces its value.
            if (dictionary_set(combined.get(), part->key[j], part->val[j]) != 0) return nullptr;
        }
    }
    return combined;
}

const char* LookupLowered(const dictionary* d, std::string_view key, const char* fallback) {
    if (d == nullptr) return fallback;
    // The loader stores keys in lower case, so "zhnum:blowK" has to be looked up as "zhnum:blowk".
    return dictionary_get(d, Lowered(key).c_str(), fallback);
}

std::vector<DictionaryEntry> SectionEntries(const dictionary* d, std::string_view section) {
    std::vector<DictionaryEntry> entries;
    if (d == nullptr) return entries;
    // The section's own key may lie in a slot behind its entries, so they are collected first and
    // dropped at the end if that key did not turn up.
    bool stored = false;
    for (ssize_t j = 0; j < d->size; ++j) {
        const char* key = d->key[j];
        if (key == nullptr) continue;
        const std::string_view k(key);
        // `section` is compared as given, so it must be in lower case for a loaded dictionary. The
        // test for ":" keeps longer names out: for "date", the key "date:3" is taken and "dates:3"
        // is not.
        if (k == section) {
            stored = true;
        } else if (k.size() > section.size() && k.compare(0, section.size(), section) == 0 &&
                   k[section.size()] == ':') {
            entries.emplace_back(key, d->val[j]);
        }
    }
    if (!stored) entries.clear();
    return entries;
}

int32_t ParseCInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    auto digit_value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // Larger than every base used here, so a byte that is no digit ends the loop below.
        return 99;
    };
    int base = 10;
    if (i < text.size() && text[i] == '0') {
        // "010" gives 8, while "09" stops at the 9 and gives 0. The "0x" counts as a prefix only
        // before a hexadecimal digit: "0xg" stays octal, stops at the x and gives 0.
        base = 8;
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            digit_value(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    // One more than the largest int32, so that "-2147483648" keeps its full magnitude; the
    // positive side is cut to 2147483647 at the end. Capping after each digit keeps the product
    // far inside int64 however long the text is.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && digit_value(text[i]) < base; ++i) {
        magnitude = std::min(magnitude * base + digit_value(text[i]), kLimit);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}
