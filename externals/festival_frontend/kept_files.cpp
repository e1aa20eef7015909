// Files that Festival reads by seeking about in them, kept in memory. A compiled lexicon is read
// entry by entry at the places its binary search lands on: through a stream over its bytes, each
// seek and read is a copy instead of a system call, and the bytes are those that the checked open
// read (and one entry after them that keeps the search within the file), not whatever the name
// points to when Festival opens it later.
//
// The link wraps fopen (see CMakeLists.txt): opening a kept file's name for reading gives a stream
// over its bytes; every other open is the C library's.
#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/messages.h"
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
    if (std::optional<std::string> problem = FestivalFileProblem(path)) {
        *reason = std::move(*problem);
        return std::nullopt;
    }
    std::string refusal;
    std::optional<std::string> bytes = ReadResourceFile(path, kMaxFestivalFileBytes, &refusal);
    // Only a file changed since the check gets here.
    if (!bytes || bytes->empty()) {
        *reason = !refusal.empty()
                      ? refusal
                      : "resource file " + std::string(path) + " changed while it was read";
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

constexpr std::string_view kCompiledMark = "MNCL";
constexpr char kLastEntry[] = "(\"\xff\" nil nil)\n";

// Scheme's reader: the longest name it reads (longer is an error), and the characters that end a
// name besides white space (a backslash is part of a name: it escapes only inside strings).
constexpr std::size_t kMaxSchemeName = 255;
constexpr std::string_view kNameEnds = "()'`,\";";
// No entry needs lists this deep; the reader's depth is bounded by the stack of whoever reads.
constexpr std::size_t kMaxEntryDepth = 100;

bool SchemeSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n';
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

// Why a line that is not blank does not hold one entry that the search can pass; nothing when it
// does, with its word in `word`. Follows the reader: lists, strings, names, a quote mark (' ` ,)
// before the item it quotes, and a dot before the last item of a list.
struct List {
    int items = 0;
    int quotes = 0;  // quote marks before the list
    int dot = 0;     // 1: after a dot, 2: after the item that follows it
};

std::optional<std::string> LineProblem(std::string_view line, std::string* word,
                                       std::vector<List>* open_lists) {
    const auto not_from_word = [] {
        return std::string("has an entry that does not start with its word in quotes");
    };
    const auto unreadable = [] {
        return std::string("has an entry that Scheme's reader stops in");
    };
    std::vector<List>& lists = *open_lists;
    lists.clear();
    int quotes = 0;  // quote marks waiting for their item
    // An item ends: it is what the quote marks before it quote, and one of its list's items.
    const auto item_ends = [&]() -> bool {
        quotes = 0;
        List& list = lists.back();
        if (list.dot == 2) return false;
        if (list.dot == 1) list.dot = 2;
        ++list.items;
        return true;
    };
    word->clear();
    std::size_t i = 0;
    while (SchemeSpace(line[i])) ++i;
    if (line[i] != '(') return std::string("holds text that is not an entry");
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (SchemeSpace(c)) continue;
        if (c == ';') break;
        const bool first_item = lists.size() == 1 && lists[0].items == 0 && quotes == 0;
        if (c == '(') {
            if (first_item) return not_from_word();
            if (lists.size() == kMaxEntryDepth) {
                return "has an entry nested deeper than " + std::to_string(kMaxEntryDepth) +
                       " lists";
            }
            lists.push_back(List{0, quotes, 0});
            quotes = 0;
            continue;
        }
        if (c == ')') {
            if (first_item) return not_from_word();
            if (quotes != 0 || lists.back().dot == 1) return unreadable();
            const int list_quotes = lists.back().quotes;
            lists.pop_back();
            if (lists.empty()) {
                // Only white space or a comment may follow the entry on its line.
                if (!BlankLine(line.substr(i + 1))) return std::string("holds more than its entry");
                return std::nullopt;
            }
            quotes = list_quotes;
            if (!item_ends()) return unreadable();
            continue;
        }
        if (first_item && c != '"') return not_from_word();
        if (c == '\'' || c == '`' || c == ',') {
            ++quotes;
            continue;
        }
        if (c == '"') {
            bool escaped = false;
            for (++i; i < line.size() && (escaped || line[i] != '"'); ++i) {
                if (!escaped && line[i] == '\\') {
                    escaped = true;
                    continue;
                }
                if (first_item) {
                    const char e = line[i];
                    *word += !escaped ? e : e == 'n' ? '\n' : e == 't' ? '\t' : e;
                }
                escaped = false;
            }
            if (i == line.size()) break;  // the string runs on past the line
            if (first_item) word->resize(std::min(word->size(), word->find('\0')));
            if (!item_ends()) return unreadable();
            continue;
        }
        // The reader ends a name at a NUL, which starts the next name: ".\0x" is the dot of a pair
        // and one item, ". \0\0x" a dot and two.
        const std::size_t start = i;
        while (i < line.size() && !SchemeSpace(line[i]) &&
               kNameEnds.find(line[i]) == kNameEnds.npos && (line[i] != '\0' || i == start)) {
            ++i;
        }
        if (i - start > kMaxSchemeName) {
            return "has a name longer than " + std::to_string(kMaxSchemeName) + " bytes";
        }
        const std::string_view name = line.substr(start, i - start);
        if (name == ".") {
            // The dot of a pair: after at least one item, before exactly one.
            if (quotes != 0 || lists.back().items == 0 || lists.back().dot != 0)
                return unreadable();
            lists.back().dot = 1;
        } else if (!item_ends()) {
            return unreadable();
        }
        --i;
    }
    return std::string("has an entry whose brackets or quotes do not close within the line");
}

}  // namespace

namespace {

// As CompiledLexiconProblem; when there is none, the start of each entry line goes to `starts`.
std::optional<std::string> LexiconProblem(std::string_view bytes,
                                          std::vector<std::size_t>* starts) {
    if (LastEntryCutShort(bytes)) return std::string(kEndsInsideExpression);
    // Festival's mark of a compiled lexicon, whose entries start right after it: what follows on
    // its line is read as one.
    if (bytes.substr(0, kCompiledMark.size()) != kCompiledMark) {
        return "is not a compiled lexicon: it does not start with " + std::string(kCompiledMark);
    }
    std::string word;
    std::vector<List> lists;
    std::string previous;
    std::size_t previous_line = 0;
    std::size_t number = 0;
    for (std::size_t start = kCompiledMark.size(); start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        ++number;
        if (BlankLine(line)) continue;
        if (std::optional<std::string> problem = LineProblem(line, &word, &lists)) {
            return "line " + std::to_string(number) + " " + *problem;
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
    return std::nullopt;
}

// The word of a line that holds one entry, as the search compares it.
std::string EntryWord(std::string_view line) {
    std::string word;
    std::size_t i = line.find('"');
    if (i == std::string_view::npos) return word;
    bool escaped = false;
    for (++i; i < line.size() && (escaped || line[i] != '"'); ++i) {
        if (!escaped && line[i] == '\\') {
            escaped = true;
            continue;
        }
        const char c = line[i];
        word += !escaped ? c : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        escaped = false;
    }
    word.resize(std::min(word.size(), word.find('\0')));
    return word;
}

}  // namespace

std::optional<std::string> CompiledLexiconProblem(std::string_view bytes) {
    return LexiconProblem(bytes, nullptr);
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
    std::optional<std::string> bytes = ReadFestivalFile(path, &refusal);
    auto starts = std::make_shared<std::vector<std::size_t>>();
    if (bytes) {
        if (std::optional<std::string> problem = LexiconProblem(*bytes, starts.get())) {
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
    // before them. One more entry, whose word sorts after every word (no UTF-8 text holds the
    // byte 0xFF), ends what Festival reads: the skip always finds an entry.
    if (!bytes->empty() && bytes->back() != '\n') *bytes += '\n';
    *bytes += kLastEntry;
    auto kept = std::make_shared<const std::string>(std::move(*bytes));
    KeptFiles& files = Kept();
    const std::lock_guard<std::mutex> lock(files.mutex);
    files.files[path] = kept;
    files.entry_lines[path] = std::move(starts);
    files.all.push_back(std::move(kept));
    return false;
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
