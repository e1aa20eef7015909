#include "externals/vived_eviv/src/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "common/messages.h"
#include "common/resource_file.h"
#include "common/string_helpers.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/gfile.h"

namespace ws {

namespace {

constexpr int kMaxIncludeDepth = 16;
constexpr const char* kWhite = " \t\a";

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(kWhite);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

// An included file's path: a relative name is found in the folder of the file that includes it
// (the working directory for a file named without a folder), an absolute one as it is.
std::string IncludedPath(const std::string& including, const std::string& name) {
    const size_t slash = including.rfind('/');
    if (name.empty() || name[0] == '/' || slash == std::string::npos) return name;
    return including.substr(0, slash + 1) + name;
}

// The file's identity, so that a cycle is caught whatever names lead to it.
std::string FileIdentity(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return path;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// strtol in base 10, kept to 32 bits and widened again with its sign.
long ParseLong(const std::string& text) {
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(parsed)));
}

// Decimal text as the C library reads it in the "C" locale, whatever the host has set.
double ParseDouble(const std::string& text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

std::string FormatLong(long value) { return std::to_string(value); }

std::string FormatDouble(double value) {
    char text[512];
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const locale_t previous = uselocale(c_locale);
    std::snprintf(text, sizeof text, "%f", value);
    uselocale(previous);
    return text;
}

}  // namespace

bool Config::init(const char* path) {
    if (path == nullptr) return false;
    path_ = path;
    std::map<std::string, int> open;
    try {
        return LoadFile(path, 0, open);
    } catch (const std::exception&) {
        return false;
    }
}

bool Config::LoadFile(const std::string& path, int depth, std::map<std::string, int>& open) {
    if (depth >= kMaxIncludeDepth) {
        PrintErrLine(ResourceRefusal(path, "is included too deep: at most " +
                                               std::to_string(kMaxIncludeDepth) +
                                               " files may nest"));
        return false;
    }
    const std::string identity = FileIdentity(path);
    if (open.count(identity) != 0) {
        PrintErrLine(ResourceRefusal(path, "includes itself, directly or through other files"));
        return false;
    }
    const std::optional<std::string> bytes = ReadSegmenterFile(path.c_str(), kMaxConfigBytes);
    if (!bytes) return false;
    TextLines lines(*bytes);
    if (!lines.Fault().empty()) {
        PrintErrLine(ResourceRefusal(path, lines.FaultReason()));
        return false;
    }
    open[identity] = 1;
    for (std::string_view line; lines.Next(line);) {
        if (!ReadLine(path, lines.Number(), std::string(line), depth, open)) return false;
    }
    open.erase(identity);
    // A configuration without a line names no file, so nothing could start from it; an empty
    // included file only adds nothing.
    if (std::string why = lines.EmptyReason(); depth == 0 && !why.empty()) {
        PrintErrLine(ResourceRefusal(path, why));
        return false;
    }
    return true;
}

bool Config::ReadLine(const std::string& path, size_t number, const std::string& line, int depth,
                      std::map<std::string, int>& open) {
    std::string stripped;
    stripSpace(line, stripped);
    if (stripped.empty()) return true;
    const Place place{path, number, ++lines_read_};
    if (startwith("#include", stripped)) {
        const std::string rest = stripped.substr(8);
        const size_t open_quote = rest.find('"');
        const size_t close_quote =
            open_quote == std::string::npos ? std::string::npos : rest.find('"', open_quote + 1);
        // Without both quotes the name is the rest of the line, less the blanks that set it off.
        const std::string name = close_quote == std::string::npos
                                     ? Trim(rest)
                                     : rest.substr(open_quote + 1, close_quote - open_quote - 1);
        if (name.empty()) {
            PrintErrLine(ResourceRefusal(path, "has an #include line that names no file"));
            return false;
        }
        return LoadFile(IncludedPath(path, name), depth + 1, open);
    }
    const bool comment = line[0] == '#' || line.compare(0, 2, "//") == 0;
    const size_t equals = line.find('=');
    const std::string key = equals == std::string::npos ? "" : Trim(line.substr(0, equals));
    if (key.empty()) {
        if (!comment) unread_.emplace_back(place, Trim(line));
        return true;
    }
    if (comment) return true;
    setString(key, Trim(line.substr(equals + 1)));
    if (key[0] != '$') places_[key] = place;
    return true;
}

bool Config::has(const std::string& key) const { return entries_.count(key) != 0; }

bool Config::Lookup(const std::string& key, std::string& value) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    value = found->second;
    // In byte order of the names, each on the text the earlier ones left. A value that holds its
    // own name is expanded once: the search goes on after the inserted text.
    for (const auto& [name, replacement] : variables_) {
        // From its second character on, a name inside its own value would expand without end.
        const bool recursive = replacement.find(name, 1) != std::string::npos;
        size_t at = value.find(name);
        while (at != std::string::npos) {
            value.replace(at, name.size(), replacement);
            at = value.find(name, at + (recursive ? replacement.size() : 1));
        }
    }
    return true;
}

std::string Config::getString(const std::string& key, const std::string& fallback) const {
    std::string value;
    return Lookup(key, value) ? value : fallback;
}

bool Config::getBool(const std::string& key, bool fallback) const {
    std::string value;
    return Lookup(key, value) ? value == "true" : fallback;
}

long Config::getLong(const std::string& key, long fallback) const {
    std::string value;
    return ParseLong(Lookup(key, value) ? value : FormatLong(fallback));
}

double Config::getDouble(const std::string& key, double fallback) const {
    std::string value;
    return ParseDouble(Lookup(key, value) ? value : FormatDouble(fallback));
}

bool Config::setString(const std::string& key, const std::string& value) {
    if (key.empty()) return false;
    (key[0] == '$' ? variables_ : entries_)[key] = value;
    return true;
}

bool Config::setBool(const std::string& key, bool value) {
    return setString(key, value ? "true" : "false");
}

bool Config::setLong(const std::string& key, long value) {
    return setString(key, FormatLong(value));
}

bool Config::setDouble(const std::string& key, double value) {
    return setString(key, FormatDouble(value));
}

const Config::Place* Config::placeOf(const std::string& key) const {
    const auto found = places_.find(key);
    return found != places_.end() ? &found->second : nullptr;
}

const std::string& Config::fileOf(const std::string& key) const {
    const Place* place = placeOf(key);
    return place != nullptr ? place->file : path_;
}

size_t Config::lineOf(const std::string& key) const {
    const Place* place = placeOf(key);
    return place != nullptr ? place->line : 0;
}

namespace {

// The keys of a segmenter's configuration that some part of the segmenter reads.
constexpr const char* kKnownKeys[] = {"DATA_DIR",
                                      "ENABLE_DFA_RECOGNIZER",
                                      "ENABLE_CRF",
                                      "ENABLE_NAME_RECOGNIZER",
                                      "NUMBER_SPLIT_LEN",
                                      "DFA_RULE_FILE",
                                      "POS_HMM_FILE",
                                      "CRF_MODEL_DICT",
                                      "PUNC_TIME_ALNUM_DICT"};

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

// Edits (a letter added, left out or changed) that turn one text into the other.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known key that `key` may stand for (in other case, or a letter or two apart), or none.
const char* LikelyKey(const std::string& key) {
    const std::string upper = Upper(key);
    for (const char* known : kKnownKeys) {
        if (upper == known || EditDistance(upper, known) <= 2) return known;
    }
    return nullptr;
}

// Whether a value reads as the number it writes: an optional sign and decimal digits, within the
// 32 bits that are kept.
bool IsWholeNumber(const std::string& value) {
    const size_t digits = value.find_first_not_of("+-") == 1 ? 1 : 0;
    if (value.size() == digits || value.size() > 12) return false;
    for (size_t i = digits; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
    }
    const long long parsed = std::strtoll(value.c_str(), nullptr, 10);
    return parsed >= INT32_MIN && parsed <= INT32_MAX;
}

}  // namespace

bool WsConfig::init(const char* path) {
    notes_.clear();
    if (!Config::init(path)) return false;
    // What the files hold that the segmenter would not read as meant, in the order of its lines.
    std::vector<std::pair<size_t, std::string>> notes;
    const auto at = [](const Place& place) {
        return ResourceRefusal(place.file, "line " + std::to_string(place.line));
    };
    for (const auto& [place, text] : unread()) {
        const bool keyless = text.find('=') != std::string::npos;
        notes.emplace_back(place.order, at(place) +
                                            (keyless ? " sets no key: \"" : " holds no \"=\": \"") +
                                            text + "\" is no setting, and is not read");
    }
    for (const auto& entry : entries()) {
        const std::string& key = entry.first;
        bool known = false;
        for (const char* name : kKnownKeys) known = known || key == name;
        if (known) continue;
        const Place* place = placeOf(key);
        if (place == nullptr) continue;
        const char* likely = LikelyKey(key);
        notes.emplace_back(
            place->order,
            at(*place) + " sets \"" + key + "\", which the segmenter does not read" +
                (likely != nullptr ? std::string(" (it reads ") + likely + ")" : std::string()) +
                ": the line does nothing");
    }
    std::string split;
    if (Lookup("NUMBER_SPLIT_LEN", split) && !IsWholeNumber(split)) {
        const Place* place = placeOf("NUMBER_SPLIT_LEN");
        notes.emplace_back(place->order, at(*place) + " sets NUMBER_SPLIT_LEN to \"" + split +
                                             "\", which is not a whole number; it reads as " +
                                             std::to_string(getLong("NUMBER_SPLIT_LEN", 0)));
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& note : notes) notes_.push_back(std::move(note.second));
    // Only "true" switches a component on; any other value, a trailing comment included, leaves it
    // off, which a line says, since the file's author meant something by it.
    const auto switch_on = [&](const char* key) {
        std::string value;
        if (!Lookup(key, value)) return false;
        if (value != "true" && value != "false") {
            const std::string why = std::string("sets ") + key + " to \"" + value +
                                    "\", which is not true or false; the setting is off";
            notes_.push_back(ResourceRefusal(fileOf(key), why));
        }
        return value == "true";
    };
    enableDfaRecognizer = switch_on("ENABLE_DFA_RECOGNIZER");
    enableCrf = switch_on("ENABLE_CRF");
    enableNameRecognizer = switch_on("ENABLE_NAME_RECOGNIZER");
    numberSplitLen = getLong("NUMBER_SPLIT_LEN", 0);
    dfaWeight = 1.0;
    for (const std::string& note : notes_) PrintErrLine(note);
    return true;
}

}  // namespace ws
