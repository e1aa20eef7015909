// Files that Festival reads by seeking about in them, kept in memory. A compiled lexicon is read
// entry by entry at the places its binary search lands on: through a stream over its bytes, each
// seek and read is a copy instead of a system call, and the bytes are those that the checked open
// read (and one entry after them that keeps the search within the file), not whatever the name
// points to when Festival opens it later.
//
// The link wraps fopen (see CMakeLists.txt): opening a kept file's name for reading gives a stream
// over its bytes; every other open is the C library's.
#include <locale.h>
#include <stdio_ext.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/messages.h"
#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
FILE* __wrap_fopen(const char* path, const char* mode);
}

namespace festival_frontend {

namespace {

struct KeptFiles {
    std::mutex mutex;
    // Bytes given to a stream stay as long as the process: a stream may outlive a newer copy.
    std::unordered_map<std::string, std::shared_ptr<const std::string>> files;
    std::vector<std::shared_ptr<const std::string>> all;
    // Of each compiled lexicon kept: where each of its entry lines starts, in the file's order.
    std::unordered_map<std::string, std::shared_ptr<const std::vector<std::size_t>>> entry_lines;
    // Of each compiled lexicon kept: the tags its entries give, as a part-of-speech lexicon's do.
    std::unordered_map<std::string, std::shared_ptr<const std::unordered_set<std::string>>> tags;
    std::size_t opens = 0;
};

KeptFiles& Kept() {
    static auto* kept = new KeptFiles();
    return *kept;
}

bool ReadingMode(const char* mode) {
    return mode != nullptr && (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0);
}

}  // namespace

std::optional<std::string> ReadFestivalFile(const char* path, std::string* reason) {
    const std::string name = path == nullptr ? "" : path;
    std::string refusal;
    errno = 0;
    // Through the descriptor held since the start, whatever its name or permissions have become.
    std::optional<std::string> bytes = ReadHeldFirst(name, kMaxFestivalFileBytes, &refusal);
    if (!bytes) {
        *reason =
            !refusal.empty() ? refusal : ResourceRefusal(name, OpenFailureReason(name, errno));
        return std::nullopt;
    }
    if (bytes->empty()) {
        *reason = ResourceRefusal(name, "is empty");
        return std::nullopt;
    }
    return bytes;
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string WithoutByteOrderMarks(std::string bytes) {
    std::size_t kept = bytes.find(kByteOrderMark);
    if (kept == std::string::npos) return bytes;
    // Each pass starts at a mark and moves the bytes up to the next one down over the marks.
    for (std::size_t from = kept; from < bytes.size();) {
        from += kByteOrderMark.size();
        std::size_t next = bytes.find(kByteOrderMark, from);
        if (next == std::string::npos) next = bytes.size();
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + static_cast<std::ptrdiff_t>(next),
                  bytes.begin() + static_cast<std::ptrdiff_t>(kept));
        kept += next - from;
        from = next;
    }
    bytes.resize(kept);
    return bytes;
}

std::optional<std::string> ReadFestivalText(const char* path, std::string* reason) {
    std::optional<std::string> bytes = ReadFestivalFile(path, reason);
    if (!bytes) return std::nullopt;
    *bytes = WithoutByteOrderMarks(std::move(*bytes));
    if (bytes->empty()) {
        *reason = ResourceRefusal(path, "is empty");
        return std::nullopt;
    }
    return bytes;
}

bool EndsInsideExpression(std::string_view bytes) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == ';') {
            i = bytes.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        }
    }
    return in_string || depth > 0;
}

namespace {

// A compiled lexicon holds one entry a line, in the order of its words. Festival's lookup of a
// word is a binary search: it seeks into the file, skips to the next line and reads the entry
// there, and then the entries after it with the same word. An entry is read by Scheme's reader,
// which does not stop at the line's end: where one line does not hold exactly one entry that
// closes within it, a search that meets it reads other entries as part of it, or stops with an
// error, and words far from it are read wrong. So is a word that a search would not find because
// an entry before or after it is out of order. Such a file is refused whole, naming the first line
// found: the damage is not its entry's own.
//
// One whose last entry ends inside an expression was cut short: it is named so ("ends inside an
// expression"), before any other line, since the entries it lost would be read by the
// letter-to-sound rules without a word said. Every other damage stays inside its entry and costs
// only that entry's word (see lexicon_entries.cpp).
bool LastEntryCutShort(std::string_view bytes) {
    const std::size_t end = bytes.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) return false;
    const std::size_t line_end = bytes.rfind('\n', end);
    const std::size_t start = line_end == std::string_view::npos ? 0 : line_end + 1;
    return EndsInsideExpression(bytes.substr(start, end + 1 - start));
}

// Festival's marks of a compiled lexicon. After "MNCL" its entries start at once; after "MNCM" a
// list of features comes first, read by Scheme's reader, and the entries start after it.
constexpr std::string_view kCompiledMark = "MNCL";
constexpr std::string_view kCompiledWithFeatures = "MNCM";

// Scheme's reader: the longest name it reads (longer is an error), and the characters that end a
// name besides white space (a backslash is part of a name: it escapes only inside strings).
constexpr std::size_t kMaxSchemeName = 255;
constexpr std::string_view kNameEnds = "()'`,\";";
// No entry needs lists this deep; the reader's depth is bounded by the stack of whoever reads.
constexpr std::size_t kMaxEntryDepth = 100;

bool SchemeSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n';
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// What Scheme's reader makes of the bytes after a backslash in a string, from `at`: the byte, and
// how many bytes it takes. \n, \r, \t, \s, \d and \N are a line feed, a carriage return, a tab, a
// blank, the byte 4 and a NUL; \0 takes every digit after it as one more octal place, of which
// the byte keeps the low eight bits; any other byte is itself.
struct Escape {
    char byte;
    std::size_t length;
};

Escape ReadEscape(std::string_view text, std::size_t at) {
    switch (text[at]) {
        case 'n':
            return {'\n', 1};
        case 'r':
            return {'\r', 1};
        case 't':
            return {'\t', 1};
        case 's':
            return {' ', 1};
        case 'd':
            return {'\x04', 1};
        case 'N':
            return {'\0', 1};
        case '0': {
            uint32_t value = 0;
            std::size_t end = at + 1;
            for (; end < text.size() && Digit(text[end]); ++end) {
                value = value * 8 + static_cast<uint32_t>(text[end] - '0');
            }
            return {static_cast<char>(value & 0xff), end - at};
        }
        default:
            return {text[at], 1};
    }
}

// The string whose opening quote is at `at`, read as the reader reads it into `value` (when not
// null); the place of its closing quote, or nothing when `text` ends first.
std::optional<std::size_t> ReadString(std::string_view text, std::size_t at, std::string* value) {
    for (std::size_t i = at + 1; i < text.size();) {
        const char c = text[i];
        if (c == '"') return i;
        if (c != '\\') {
            if (value != nullptr) *value += c;
            ++i;
            continue;
        }
        if (i + 1 == text.size()) break;
        const Escape escape = ReadEscape(text, i + 1);
        if (value != nullptr) *value += escape.byte;
        i += 1 + escape.length;
    }
    return std::nullopt;
}

// The bytes that end a name: white space and kNameEnds.
constexpr std::array<bool, 256> kEndsName = [] {
    std::array<bool, 256> ends{};
    for (const char c : std::string_view(" \t\r\f\v\n()'`,\";")) {
        ends[static_cast<unsigned char>(c)] = true;
    }
    return ends;
}();

// Where the name that starts at `start` ends. The reader ends a name at a NUL, which starts the
// next name: ".\0x" is the dot of a pair and one item, ". \0\0x" a dot and two.
std::size_t NameEnd(std::string_view text, std::size_t start) {
    std::size_t i = start;
    if (i < text.size() && text[i] == '\0') ++i;
    while (i < text.size() && text[i] != '\0' && !kEndsName[static_cast<unsigned char>(text[i])]) {
        ++i;
    }
    return i;
}

// Whether the reader reads `name` as a number: a minus or not, digits with a point or not among
// them (a digit at least), then an "e", a sign or not and digits, or nothing.
bool NumberName(std::string_view name) {
    std::size_t i = name.empty() || name[0] != '-' ? 0 : 1;
    bool digits = false;
    for (; i < name.size() && Digit(name[i]); ++i) digits = true;
    if (i < name.size() && name[i] == '.') {
        for (++i; i < name.size() && Digit(name[i]); ++i) digits = true;
    }
    if (!digits) return false;
    if (i < name.size() && name[i] == 'e') {
        ++i;
        if (i < name.size() && (name[i] == '+' || name[i] == '-')) ++i;
        if (i == name.size() || !Digit(name[i])) return false;
        while (i < name.size() && Digit(name[i])) ++i;
    }
    return i == name.size();
}

// The value the reader gives a number name: C's strtod's (a number beyond a double's range is
// infinite, one too small for it 0), read in the C locale whatever the host's.
double NumberValue(std::string_view name) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string text(name);
    return c_locale == nullptr ? std::nan("") : strtod_l(text.c_str(), nullptr, c_locale);
}

// The word that a name at the head of an entry is to the search, which compares the text that
// the name stands for: the name up to a NUL, or for a number its printed form (eight significant
// digits, 0 for either zero). Nothing for nil, whose text the search cannot take, and for a
// number beyond a double's range.
std::optional<std::string> NameWord(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    if (name == "nil") return std::nullopt;
    if (!NumberName(name)) return std::string(name);
    const double value = NumberValue(name);
    if (!std::isfinite(value)) return std::nullopt;
    if (value == 0) return std::string("0");
    char printed[32];
    const auto written =
        std::to_chars(printed, printed + sizeof printed, value, std::chars_format::general, 8);
    return std::string(printed, written.ptr);
}

// The word of an entry as the search compares it: letters fold to lower case, bytes compare
// unsigned, the word ends at a NUL.
int CompareWords(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Whether `line` holds nothing that the reader reads: white space or a comment.
bool BlankLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && SchemeSpace(line[i])) ++i;
    return i == line.size() || line[i] == ';';
}

// A prefix mark and the list the reader makes of it and the one item after it: (quote X), and
// (+internal-backquote . X) and the like, whose X is the list's tail; the mark's length.
struct Prefix {
    std::string_view head;
    bool tail;
    std::size_t length;
};

Prefix PrefixAt(std::string_view text, std::size_t at) {
    if (text[at] == '\'') return {"quote", false, 1};
    if (text[at] == '`') return {"+internal-backquote", true, 1};
    if (at + 1 < text.size() && text[at + 1] == '@') return {"+internal-comma-atsign", true, 2};
    if (at + 1 < text.size() && text[at + 1] == '.') return {"+internal-comma-dot", true, 2};
    return {"+internal-comma", true, 1};
}

// A list that the reader has open in a line.
// One opened right after a dot is spliced: the reader reads it as the tail of the list before,
// whose items its items continue.
struct List {
    int items = 0;   // its items so far
    int before = 0;  // items of the list it continues, when spliced
    int dot = 0;     // 1: after a dot, 2: after the item that follows it
    // Made of a prefix mark and closed after the one item that follows it.
    bool made = false;
    // How many lists hold it, spliced ones not counted.
    std::size_t level = 0;
};

// Why a line that is not blank does not hold one entry that the search can pass; nothing when it
// does, with its word in `word`. Follows the reader: lists, strings with their escapes, names, a
// prefix mark (' ` , ,@ ,.) and the item after it, which the reader reads as a list, and a dot
// before the last item of a list, which the reader splices into the list when it is a list. The
// word is a string, or a name as Festival's own compiler writes one; an entry made by a prefix
// mark (a line that starts with one) has the mark's name for its word, as the reader reads it.
//
// The first item of each list in the entry's second item (a part-of-speech lexicon's tags) goes to
// `tags`, when not null, each tag once.
std::optional<std::string> LineProblem(std::string_view line, std::string* word,
                                       std::vector<List>* open_lists,
                                       std::vector<std::string>* tags) {
    const auto not_from_word = [] {
        return std::string("has an entry that does not start with its word");
    };
    const auto unreadable = [] {
        return std::string("has an entry that Scheme's reader stops in");
    };
    const auto too_deep = [] {
        return "has an entry nested deeper than " + std::to_string(kMaxEntryDepth) + " lists";
    };
    std::vector<List>& lists = *open_lists;
    lists.clear();
    // An item ends: one more of its list's; a list made of a prefix mark ends with it, as an item
    // of the list before.
    const auto item_ends = [&]() -> bool {
        for (;;) {
            List& list = lists.back();
            if (list.dot == 2) return false;
            if (list.dot == 1) list.dot = 2;
            ++list.items;
            if (!list.made || list.items < 2) return true;
            lists.pop_back();
            if (lists.empty()) return true;  // the entry was the made list
        }
    };
    // The entry has ended before `next`: only white space or a comment may follow it on its line.
    const auto rest = [&](std::size_t next) -> std::optional<std::string> {
        if (!BlankLine(line.substr(next))) return std::string("holds more than its entry");
        return std::nullopt;
    };
    // A list opens; after a dot, as the tail of the list before.
    const auto opens = [&](bool made) {
        const List& outer = lists.back();
        List list;
        list.made = made;
        const bool spliced = outer.dot == 1;
        list.before = spliced ? outer.before + outer.items : 0;
        list.level = spliced ? outer.level : outer.level + 1;
        lists.push_back(list);
    };
    // Whether the item that starts now is the first of a list in the entry's second item.
    const auto at_tag = [&] {
        if (tags == nullptr || lists.back().level != 2 ||
            lists.back().before + lists.back().items != 0) {
            return false;
        }
        for (auto list = lists.rbegin(); list != lists.rend(); ++list) {
            if (list->level == 0) return list->before + list->items == 1;
        }
        return false;
    };
    const auto add_tag = [tags](std::string_view tag) {
        if (std::find(tags->begin(), tags->end(), tag) == tags->end()) tags->emplace_back(tag);
    };
    word->clear();
    std::size_t i = 0;
    while (SchemeSpace(line[i])) ++i;
    lists.push_back(List{});
    if (line[i] == '\'' || line[i] == '`' || line[i] == ',') {
        const Prefix prefix = PrefixAt(line, i);
        *word = std::string(prefix.head);
        lists.back().made = true;
        lists.back().items = 1;
        if (prefix.tail) lists.back().dot = 1;
        i += prefix.length - 1;
    } else if (line[i] != '(') {
        return std::string("holds text that is not an entry");
    }
    for (++i; i < line.size(); ++i) {
        const char c = line[i];
        if (SchemeSpace(c)) continue;
        if (c == ';') break;
        const bool first_item = lists.size() == 1 && lists[0].items == 0;
        if (c == '(' || c == '\'' || c == '`' || c == ',') {
            if (first_item) return not_from_word();
            if (lists.size() == kMaxEntryDepth) return too_deep();
            if (c == '(') {
                opens(false);
                continue;
            }
            const Prefix prefix = PrefixAt(line, i);
            opens(true);
            if (at_tag()) add_tag(prefix.head);
            lists.back().items = 1;
            if (prefix.tail) lists.back().dot = 1;
            i += prefix.length - 1;
            continue;
        }
        if (c == ')') {
            if (first_item) return not_from_word();
            if (lists.back().made || lists.back().dot == 1) return unreadable();
            lists.pop_back();
            if (lists.empty()) return rest(i + 1);
            if (!item_ends()) return unreadable();
            if (lists.empty()) return rest(i + 1);
            continue;
        }
        if (c == '"') {
            std::string text;
            const bool tag = at_tag();
            const std::optional<std::size_t> close = ReadString(line, i,
                                                                first_item ? word
                                                                : tag      ? &text
                                                                           : nullptr);
            if (!close) break;  // the string runs on past the line
            i = *close;
            if (first_item) word->resize(std::min(word->size(), word->find('\0')));
            if (tag) add_tag(std::string_view(text).substr(0, text.find('\0')));
            if (!item_ends()) return unreadable();
            if (lists.empty()) return rest(i + 1);
            continue;
        }
        const std::size_t start = i;
        i = NameEnd(line, start);
        if (i - start > kMaxSchemeName) {
            return "has a name longer than " + std::to_string(kMaxSchemeName) + " bytes";
        }
        const std::string_view name = line.substr(start, i - start);
        // After a prefix mark a dot is a name like any other.
        const bool dot = name == "." && !lists.back().made;
        if (first_item) {
            std::optional<std::string> head = dot ? std::nullopt : NameWord(name);
            if (!head) return not_from_word();
            *word = std::move(*head);
        }
        if (!dot && at_tag()) {
            if (std::optional<std::string> tag = NameWord(name)) add_tag(*tag);
        }
        if (dot) {
            // The dot of a pair: after at least one item of its own list, before exactly one.
            if (lists.back().items == 0 || lists.back().dot != 0) return unreadable();
            lists.back().dot = 1;
        } else if (!item_ends()) {
            return unreadable();
        }
        if (lists.empty()) return rest(i);
        --i;
    }
    return std::string("has an entry whose brackets or quotes do not close within the line");
}

// One item as the reader reads it, for the features that follow "MNCM": a list, with the items
// before any dot and those of a list after it, a string or a name. An item after a prefix mark is
// a list of the mark's name and it.
struct Datum {
    enum class Kind { kList, kString, kName };
    Kind kind = Kind::kList;
    std::string text;
    std::vector<Datum> items;
};

// Skips white space and comments from `*at`.
void SkipBlank(std::string_view bytes, std::size_t* at) {
    while (*at < bytes.size()) {
        if (SchemeSpace(bytes[*at])) {
            ++*at;
        } else if (bytes[*at] == ';') {
            const std::size_t end = bytes.find('\n', *at);
            *at = end == std::string_view::npos ? bytes.size() : end;
        } else {
            return;
        }
    }
}

// Reads the item at `*at` (after white space and comments) and moves past it; nothing when the
// bytes end first or the reader would stop.
std::optional<Datum> ReadDatum(std::string_view bytes, std::size_t* at, std::size_t depth) {
    SkipBlank(bytes, at);
    if (*at == bytes.size() || bytes[*at] == ')' || depth == kMaxEntryDepth) return std::nullopt;
    const char c = bytes[*at];
    Datum datum;
    if (c == '"') {
        datum.kind = Datum::Kind::kString;
        const std::optional<std::size_t> close = ReadString(bytes, *at, &datum.text);
        if (!close) return std::nullopt;
        *at = *close + 1;
        return datum;
    }
    if (c == '\'' || c == '`' || c == ',') {
        const Prefix prefix = PrefixAt(bytes, *at);
        *at += prefix.length;
        std::optional<Datum> quoted = ReadDatum(bytes, at, depth + 1);
        if (!quoted) return std::nullopt;
        datum.items.push_back(Datum{Datum::Kind::kName, std::string(prefix.head), {}});
        if (prefix.tail && quoted->kind == Datum::Kind::kList) {
            for (Datum& item : quoted->items) datum.items.push_back(std::move(item));
        } else {
            datum.items.push_back(std::move(*quoted));
        }
        return datum;
    }
    if (c != '(') {
        const std::size_t end = NameEnd(bytes, *at);
        if (end - *at > kMaxSchemeName) return std::nullopt;
        datum.kind = Datum::Kind::kName;
        datum.text = std::string(bytes.substr(*at, end - *at));
        *at = end;
        return datum;
    }
    ++*at;
    int after_dot = -1;  // items after the dot of a pair; -1 before one
    for (;;) {
        SkipBlank(bytes, at);
        if (*at == bytes.size()) return std::nullopt;
        if (bytes[*at] == ')') {
            ++*at;
            return after_dot == -1 || after_dot == 1 ? std::optional<Datum>(std::move(datum))
                                                     : std::nullopt;
        }
        if (bytes[*at] == '.' && NameEnd(bytes, *at) == *at + 1) {
            if (datum.items.empty() || after_dot != -1) return std::nullopt;
            after_dot = 0;
            ++*at;
            continue;
        }
        std::optional<Datum> item = ReadDatum(bytes, at, depth + 1);
        if (!item || after_dot == 1) return std::nullopt;
        if (after_dot == 0) {
            after_dot = 1;
            // A list after the dot is the tail of this one.
            if (item->kind == Datum::Kind::kList) {
                for (Datum& tail : item->items) datum.items.push_back(std::move(tail));
            }
        } else {
            datum.items.push_back(std::move(*item));
        }
    }
}

// The text that Festival's lookup of a feature compares with its name: a string's or a name's,
// up to a NUL.
std::string DatumText(const Datum& datum) { return datum.text.substr(0, datum.text.find('\0')); }

// Why the features after "MNCM" at `*at` are not what Festival reads there: a list of features on
// one line, each a list that starts with its name, whose first "num_entries", if any, gives a
// number. Features left open would take the entries of the lines after for theirs, and a list
// that starts like an entry, with its word in quotes, is one lost: either way words would be
// read by the letter-to-sound rules without a line. Nothing when they are, with `*at` past them.
std::optional<std::string> FeaturesProblem(std::string_view bytes, std::size_t* at) {
    const std::string mark(kCompiledWithFeatures);
    SkipBlank(bytes, at);
    const std::size_t open = *at;
    const std::optional<Datum> features = ReadDatum(bytes, at, 0);
    if (!features || features->kind != Datum::Kind::kList) {
        return "does not follow its mark " + mark +
               " with a list of features, which Festival "
               "reads there";
    }
    if (bytes.substr(open, *at - open).find('\n') != std::string_view::npos) {
        return "has features after its mark " + mark +
               " that run past their line, where Festival "
               "would take the entries after for features";
    }
    bool counted = false;  // Festival reads the first num_entries only
    for (const Datum& feature : features->items) {
        if (feature.kind != Datum::Kind::kList || feature.items.empty() ||
            feature.items[0].kind != Datum::Kind::kName) {
            return "does not follow its mark " + mark +
                   " with a list of features, each a list "
                   "that starts with its name, which Festival reads there";
        }
        if (counted || DatumText(feature.items[0]) != "num_entries") continue;
        if (feature.items.size() < 2 || feature.items[1].kind != Datum::Kind::kName ||
            !NumberName(DatumText(feature.items[1]))) {
            return "has features after its mark " + mark + " whose num_entries is not a number";
        }
        counted = true;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// As CompiledLexiconProblem; when there is none, the start of each entry line goes to `starts`,
// the last word, as the search compares it, to `last_word`, and the tags that the entries give,
// as a part-of-speech lexicon's do, to `tags`.
std::optional<std::string> LexiconProblem(std::string_view bytes, std::vector<std::size_t>* starts,
                                          std::string* last_word, std::vector<std::string>* tags) {
    if (LastEntryCutShort(bytes)) return std::string(kEndsInsideExpression);
    // Festival's search starts right after the mark (or the features after it): what follows on
    // that line is read as an entry when a word sorts before every other, but never found.
    std::size_t first = kCompiledMark.size();
    const std::string_view mark = bytes.substr(0, kCompiledMark.size());
    if (mark == kCompiledWithFeatures) {
        if (std::optional<std::string> problem = FeaturesProblem(bytes, &first)) return problem;
    } else if (mark != kCompiledMark) {
        return "is not a compiled lexicon: it does not start with " + std::string(kCompiledMark) +
               " or " + std::string(kCompiledWithFeatures);
    }
    std::string word;
    std::vector<List> lists;
    std::string previous;
    std::size_t previous_line = 0;
    std::size_t number =
        static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + first, '\n'));
    for (std::size_t start = first; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        ++number;
        if (BlankLine(line)) continue;
        if (std::optional<std::string> problem = LineProblem(line, &word, &lists, tags)) {
            return "line " + std::to_string(number) + " " + *problem;
        }
        // Each search skips to the line after where it lands, and none lands before the start.
        if (line.data() == bytes.data() + first) {
            return "line " + std::to_string(number) + " has an entry on the line of its mark " +
                   std::string(mark) + (mark == kCompiledWithFeatures ? " and its features" : "") +
                   ", where Festival's search never finds it";
        }
        if (previous_line != 0 && CompareWords(word, previous) < 0) {
            return "line " + std::to_string(number) +
                   " has an entry out of order: its word sorts before the word on line " +
                   std::to_string(previous_line);
        }
        previous.swap(word);
        previous_line = number;
        if (starts != nullptr)
            starts->push_back(static_cast<std::size_t>(line.data() - bytes.data()));
    }
    if (last_word != nullptr) *last_word = std::move(previous);
    return std::nullopt;
}

// The word of a line that holds one entry, as the search compares it.
std::string EntryWord(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && SchemeSpace(line[i])) ++i;
    if (i == line.size()) return std::string();
    // An entry made by a prefix mark: the list of the mark's name and the item after it.
    if (line[i] != '(') return std::string(PrefixAt(line, i).head);
    ++i;
    while (i < line.size() && SchemeSpace(line[i])) ++i;
    if (i == line.size()) return std::string();
    if (line[i] == '"') {
        std::string word;
        ReadString(line, i, &word);
        return word.substr(0, word.find('\0'));
    }
    return NameWord(line.substr(i, NameEnd(line, i) - i)).value_or(std::string());
}

// An entry whose word sorts after every word of a file whose last word is `last`: as many bytes
// 0xFF as that word starts with, and one more (no UTF-8 text holds the byte).
std::string LastEntryAfter(const std::string& last) {
    const std::size_t run = std::min(last.find_first_not_of('\xff'), last.size());
    return "(\"" + std::string(run + 1, '\xff') + "\" nil nil)\n";
}

}  // namespace

std::optional<std::string> CompiledLexiconProblem(std::string_view bytes) {
    return LexiconProblem(bytes, nullptr, nullptr, nullptr);
}

LexiconLine ReadLexiconLine(std::string_view line) {
    LexiconLine read;
    if (BlankLine(line)) return read;
    std::vector<List> lists;
    read.problem = LineProblem(line, &read.word, &lists, &read.tags);
    read.entry = !read.problem;
    return read;
}

std::optional<std::vector<std::string_view>> KeptEntriesOf(const std::string& path,
                                                           std::string_view word) {
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const std::vector<std::size_t>> starts;
    {
        KeptFiles& files = Kept();
        const std::lock_guard<std::mutex> lock(files.mutex);
        const auto kept = files.files.find(path);
        const auto lines = files.entry_lines.find(path);
        if (kept == files.files.end() || lines == files.entry_lines.end()) return std::nullopt;
        bytes = kept->second;
        starts = lines->second;
    }
    // Kept for the process: the views stay valid.
    const std::string_view text = *bytes;
    const auto line_at = [&](std::size_t start) {
        const std::size_t end = text.find('\n', start);
        return text.substr(start,
                           end == std::string_view::npos ? text.size() - start : end - start);
    };
    auto first = std::lower_bound(starts->begin(), starts->end(), word,
                                  [&](std::size_t start, std::string_view w) {
                                      return CompareWords(EntryWord(line_at(start)), w) < 0;
                                  });
    std::vector<std::string_view> lines;
    for (; first != starts->end() && CompareWords(EntryWord(line_at(*first)), word) == 0; ++first) {
        lines.push_back(line_at(*first));
    }
    return lines;
}

bool KeepFileForFestival(const char* path, const char* reader, std::string* reason) {
    if (path == nullptr || *path == '\0') return false;
    std::string refusal;
    std::optional<std::string> bytes = ReadFestivalText(path, &refusal);
    auto starts = std::make_shared<std::vector<std::size_t>>();
    std::string last_word;
    std::vector<std::string> tags;
    if (bytes) {
        if (std::optional<std::string> problem =
                LexiconProblem(*bytes, starts.get(), &last_word, &tags)) {
            bytes.reset();
            refusal = ResourceRefusal(path, *problem);
        }
    }
    if (!bytes) {
        PrintErrLine(std::string(reader) + ": " + refusal);
        NoteFestivalFileProblem(refusal);
        if (reason != nullptr) *reason = refusal;
        return true;
    }
    // Festival's search for a word seeks to the middle of a range, skips to the next line and
    // reads the entry there; where that skip runs into the end of the file, it gives up, so that
    // the last entries may not be found, and whether they are depends on the length of every line
    // before them. One more entry, whose word sorts after every word of the file, ends what
    // Festival reads: the skip always finds an entry.
    if (!bytes->empty() && bytes->back() != '\n') *bytes += '\n';
    *bytes += LastEntryAfter(last_word);
    auto kept = std::make_shared<const std::string>(std::move(*bytes));
    KeptFiles& files = Kept();
    const std::lock_guard<std::mutex> lock(files.mutex);
    files.files[path] = kept;
    files.entry_lines[path] = std::move(starts);
    files.tags[path] =
        std::make_shared<const std::unordered_set<std::string>>(tags.begin(), tags.end());
    files.all.push_back(std::move(kept));
    return false;
}

std::shared_ptr<const std::unordered_set<std::string>> KeptTagsOf(const std::string& path) {
    KeptFiles& files = Kept();
    const std::lock_guard<std::mutex> lock(files.mutex);
    const auto found = files.tags.find(path);
    return found == files.tags.end() ? nullptr : found->second;
}

std::size_t KeptFileOpens() {
    KeptFiles& files = Kept();
    const std::lock_guard<std::mutex> lock(files.mutex);
    return files.opens;
}

}  // namespace festival_frontend

FILE* __wrap_fopen(const char* path, const char* mode) {
    if (path != nullptr && festival_frontend::ReadingMode(mode)) {
        auto& files = festival_frontend::Kept();
        std::shared_ptr<const std::string> bytes;
        {
            const std::lock_guard<std::mutex> lock(files.mutex);
            const auto found = files.files.find(path);
            if (found != files.files.end()) {
                bytes = found->second;
                ++files.opens;
            }
        }
        // Kept bytes are never empty (an empty file is refused); fmemopen takes no empty buffer.
        if (bytes && !bytes->empty()) {
            FILE* stream = fmemopen(const_cast<char*>(bytes->data()), bytes->size(), "r");
            // Festival reads it a character at a time, and only under the Festival lock: each
            // read need not take the stream's own lock.
            if (stream != nullptr) __fsetlocking(stream, FSETLOCKING_BYCALLER);
            return stream;
        }
    }
    return __real_fopen(path, mode);
}
