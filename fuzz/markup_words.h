// The property that the mark-up targets check: a word between tags is never lost without a line
// that says why. The words are the runs of ASCII letters of the text that a request holds outside
// mark-up, found here with a scan of its own rather than the reader's, and each must appear in
// what the request was read into. What the reader leaves out by design is stated once, in
// WordsToKeep.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace kelpie_fuzz {

// Standard error as it was before libFuzzer or a CapturedOutput put something else there.
inline int report_fd = 2;

// Keeps standard error as it is now for the sanitizers' reports and for a lost word's, so that
// they are seen while a CapturedOutput holds descriptor 2 and after libFuzzer has closed it
// (-close_fd_mask). Call once, before any capture.
inline void KeepSanitizerReportsVisible() {
    const int fd = dup(2);
    if (fd < 0) return;
    report_fd = fd;
    if (__sanitizer_set_report_fd != nullptr) {
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    }
}

// What the process writes on one file descriptor (1 or 2) from construction to Finish, kept in
// memory instead.
class CapturedOutput {
  public:
    explicit CapturedOutput(int fd) : fd_(fd) {
        std::fflush(nullptr);
        saved_ = dup(fd_);
        file_ = memfd_create("kelpie_fuzz_capture", 0);
        if (saved_ < 0 || file_ < 0 || dup2(file_, fd_) < 0) {
            std::perror("kelpie_fuzz::CapturedOutput");
            std::abort();
        }
    }
    ~CapturedOutput() {
        Restore();
        if (file_ >= 0) close(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Puts the descriptor back and returns what was written on it.
    std::string Finish() {
        Restore();
        std::string written;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(file_, buffer, sizeof buffer, at);
            if (got <= 0) break;
            written.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        return written;
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_ = -1;
    int file_ = -1;
};

namespace markup_words {

inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool StartsName(char c) {
    return IsLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x7F;
}

inline bool InName(char c) {
    return StartsName(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// The runs of letters of `text`, leaving out those of references ("&amp;", "&#x41;"): what a
// reference stands for is not a word of the request as written.
inline void AddWords(std::string_view text, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            ++i;
            while (i < text.size() &&
                   (IsLetter(text[i]) || text[i] == '#' || (text[i] >= '0' && text[i] <= '9'))) {
                ++i;
            }
        } else if (IsLetter(text[i])) {
            const std::size_t start = i;
            while (i < text.size() && IsLetter(text[i])) ++i;
            words.emplace_back(text.substr(start, i - start));
        } else {
            ++i;
        }
    }
}

// The offset after the blanks that may stand between an attribute's '=' and its quote.
inline std::size_t SkipValueBlanks(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (IsBlank(c) || c == '\v' || c == '\f') {
            ++at;
        } else if (text.substr(at, 3) == "\xEF\xBB\xBF" || text.substr(at, 3) == "\xEF\xBF\xBE" ||
                   text.substr(at, 3) == "\xEF\xBF\xBF") {
            at += 3;
        } else {
            break;
        }
    }
    return at;
}

// The offset of the '>' that closes the tag or declaration whose '<' is at `at`: quoted values
// open after an '=' only, a declaration's square brackets enclose its subset; a value or subset
// that never closes gives the first '>'. npos when no '>' follows.
inline std::size_t TagClose(std::string_view text, std::size_t at, bool declaration) {
    int brackets = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            const std::size_t value = SkipValueBlanks(text, i + 1);
            if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t end = text.find(text[value], value + 1);
                if (end == std::string_view::npos) return text.find('>', at);
                i = end;
            }
        } else if (declaration && c == '[') {
            ++brackets;
        } else if (declaration && c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            return i;
        }
    }
    return text.find('>', at);
}

// Whether a start tag gives an attribute "text" (audio's spoken replacement of its content).
inline bool GivesTextAttribute(std::string_view tag) {
    for (std::size_t at = tag.find("text"); at != std::string_view::npos;
         at = tag.find("text", at + 1)) {
        if (at == 0 || InName(tag[at - 1])) continue;
        std::size_t after = at + 4;
        while (after < tag.size() && IsBlank(tag[after])) ++after;
        if (after < tag.size() && tag[after] == '=') return true;
    }
    return false;
}

// Elements whose content the reader leaves out when it reads the document: information about
// it (desc, lexicon, meta, metadata) and content that an attribute replaces (sub by its alias,
// audio by its "text").
inline bool LeavesContentOut(std::string_view name, std::string_view tag) {
    return name == "desc" || name == "lexicon" || name == "meta" || name == "metadata" ||
           name == "sub" || (name == "audio" && GivesTextAttribute(tag));
}

}  // namespace markup_words

// The engine's first step on a request: each "<vhml" up to the next '>' is removed.
inline std::string WithoutVhmlStartTags(std::string_view text) {
    std::string out;
    std::size_t offset = 0;
    for (std::size_t tag = text.find("<vhml"); tag != std::string_view::npos;
         tag = text.find("<vhml", offset)) {
        const std::size_t close = text.find('>', tag);
        if (close == std::string_view::npos) break;
        out.append(text.substr(offset, tag - offset));
        offset = close + 1;
    }
    out.append(text.substr(offset));
    return out;
}

// The words that reading `request` (as the mark-up stage gets it) must keep. A request is a
// document when, after a byte-order mark and blanks (space, tab, CR, LF), it opens with '<' and
// an ASCII letter, '_', '/', '!' or '?'; any other request is plain text, all of whose words are
// kept. Of a document, the words of its text and CDATA are kept, outside comments, processing
// instructions (to "?>"), declarations and tags; mark-up that the document ends inside hides the
// rest. When the reader `refused` the document, it reads all of that text; when it read it, the
// content of the elements of LeavesContentOut is left out.
inline std::vector<std::string> WordsToKeep(std::string_view request, bool refused) {
    using namespace markup_words;
    std::vector<std::string> words;
    std::string_view text = request;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    const bool document =
        start + 1 < text.size() && text[start] == '<' &&
        (IsLetter(text[start + 1]) || text[start + 1] == '_' || text[start + 1] == '/' ||
         text[start + 1] == '!' || text[start + 1] == '?');
    if (!document) {
        AddWords(request, words);
        return words;
    }
    struct Open {
        std::string name;
        bool leaves_out;
    };
    std::vector<Open> open;
    int left_out = 0;  // open elements whose content is left out
    std::size_t i = 0;
    const auto past = [&](std::size_t found, std::size_t length) {
        return found == std::string_view::npos ? text.size() : found + length;
    };
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            i = past(text.find("-->", i + 4), 3);
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            const std::size_t close = text.find("]]>", i + 9);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            if (refused || left_out == 0) AddWords(text.substr(i + 9, end - i - 9), words);
            i = past(close, 3);
        } else if (rest.substr(0, 2) == "<?") {
            i = past(text.find("?>", i + 2), 2);
        } else if (rest.substr(0, 2) == "<!") {
            i = past(TagClose(text, i, true), 1);
        } else if (rest.substr(0, 2) == "</" ||
                   (rest.size() > 1 && rest[0] == '<' && StartsName(rest[1]))) {
            const bool end_tag = rest[1] == '/';
            const std::size_t close = TagClose(text, i, false);
            const std::size_t name_start = i + (end_tag ? 2 : 1);
            std::size_t name_end = name_start;
            while (name_end < text.size() && InName(text[name_end])) ++name_end;
            const std::string name(text.substr(name_start, name_end - name_start));
            if (close == std::string_view::npos) break;  // the rest is inside the tag
            const std::string_view tag = text.substr(i, close + 1 - i);
            if (!refused && end_tag) {
                if (!open.empty() && open.back().name == name) {
                    left_out -= open.back().leaves_out ? 1 : 0;
                    open.pop_back();
                }
            } else if (!refused && text[close - 1] != '/') {
                const bool leaves_out = LeavesContentOut(name, tag);
                open.push_back({name, leaves_out});
                left_out += leaves_out ? 1 : 0;
            }
            i = close + 1;
        } else {
            // Text up to the next '<' that may open mark-up (a '<' that opens none is text).
            std::size_t end = text.find('<', i + 1);
            if (end == std::string_view::npos) end = text.size();
            if (refused || left_out == 0) AddWords(text.substr(i, end - i), words);
            i = end;
        }
    }
    return words;
}

// Aborts, naming the word, when a word that reading `request` must keep is missing from
// `output`. `errors` is what the reading wrote on standard error: a refused document says so
// there and is then read whole as its text.
inline void CheckWordsKept(std::string_view request, std::string_view output,
                           std::string_view errors) {
    const bool refused = errors.find("SSML document refused: ") != std::string_view::npos;
    // The passes may cut a word: a long run of one letter into threes (a comma U+FF0C, read as
    // a blank), and a long sentence inside it (a line break and a full stop). Words are looked
    // for in the output's letters alone.
    std::string letters;
    for (const char c : output) {
        if (markup_words::IsLetter(c)) letters += c;
    }
    for (const std::string& word : WordsToKeep(request, refused)) {
        if (letters.find(word) == std::string::npos) {
            const std::string line =
                "word \"" + word + "\" lost without a line on standard error\n";
            if (write(report_fd, line.data(), line.size()) < 0) std::perror("write");
            std::abort();
        }
    }
}

}  // namespace kelpie_fuzz
