/*
 * Parses an n-gram held in memory, in text or binary form, and hands its counts one by one to the
 * caller's sink, or returns the reason it cannot. ReadNgramFile picks the form by the leading
 * mark, then takes the order, the state words and the predicted words from the first three lines;
 * the size check needs all three before a count is read. Lines walks the bytes, and its offset
 * tells the binary reader where the counts start. Each WordList turns words into the indices that
 * the text reader passes on, while the binary reader derives them from position alone. Problems
 * travel up as optional strings, so a returned value means failure.
 */
#include "externals/festival_frontend/ngram_file.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "externals/festival_frontend/festival_modules.h"

namespace festival_frontend {

namespace {

// The space at the end belongs to each mark: "Ngram_23" does not pass for the text form, and the
// order starts right after the mark.
constexpr std::string_view kTextMark = "Ngram_2 ";
constexpr std::string_view kBigEndianMark = "NgramBin_2 ";
constexpr std::string_view kLittleEndianMark = "argNmBin_2 ";

// Each state's distribution costs about this many counts besides its own.
constexpr uint64_t kStateShare = 16;

constexpr int kMaxNgramOrder = 32;

// Counting '\r' as space lets lines that end in CR LF split like those that end in LF alone.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        if (IsSpace(line[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < line.size() && !IsSpace(line[end])) ++end;
        pieces.push_back(line.substr(at, end - at));
        at = end;
    }
    return pieces;
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

// The file's lines, each without its line end.
class Lines {
  public:
    explicit Lines(std::string_view bytes) : bytes_(bytes) {}

    // The next line, or nothing when the bytes end before a line end.
    std::optional<std::string_view> Next() {
        const std::size_t end = bytes_.find('\n', at_);
        // An unfinished last line leaves the position and the number as they were, so Number() + 1
        // names that line in a message.
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = bytes_.substr(at_, end - at_);
        at_ = end + 1;
        ++number_;
        return line;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t Offset() const { return at_; }
    int Number() const { return number_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    int number_ = 0;
};

// A list of words, each with its index.
class WordList {
  public:
    // Why `line` cannot be the list called `what`, or nothing.
    std::optional<std::string> Read(std::string_view line, const char* what,
                                    std::vector<std::string>* words) {
        if (line.find('\0') != std::string_view::npos) {
            return std::string("has a NUL byte in its ") + what;
        }
        for (std::string_view word : Split(line)) {
            // The index is the word's position in `words`, so `words` has to start empty; emplace
            // refuses a word already present, which is how a duplicate shows.
            if (!index_.emplace(word, static_cast<int>(words->size())).second) {
                return "lists " + Quoted(word) + " twice in its " + what;
            }
            words->emplace_back(word);
        }
        if (words->empty()) return std::string("lists no ") + what;
        return std::nullopt;
    }
    int Find(std::string_view word) const {
        const auto found = index_.find(word);
        return found == index_.end() ? -1 : found->second;
    }

  private:
    // The keys are views into the bytes given to Read, so the list must not outlive them.
    std::unordered_map<std::string_view, int> index_;
};

// The dense n-gram's counts (without the states' shares), or nothing when it declares more than
// kMaxNgramCounts with them.
std::optional<uint64_t> DenseCounts(const NgramFile& file) {
    const uint64_t words = file.words.size();
    uint64_t states = 1;
    uint64_t with_shares = file.predicted.size() + kStateShare;
    // With order 3, 40 words and 30 predicted words, with_shares goes 46, 1840, 73600 and states
    // reaches 1600, which gives 48000 counts. A single word multiplies by 1, so the loop is
    // skipped rather than run for as long as a huge order says.
    for (int i = 1; i < file.order && words > 1; ++i) {
        // Dividing the limit, instead of multiplying first, keeps the products from overflowing.
        if (with_shares > kMaxNgramCounts / words) return std::nullopt;
        states *= words;
        with_shares *= words;
    }
    if (with_shares > kMaxNgramCounts) return std::nullopt;
    return states * file.predicted.size();
}

std::optional<std::string> ReadTextCounts(Lines* lines, NgramFile* file, const WordList& words,
                                          const WordList& predicted, const NgramCountSink& add) {
    const int order = file->order;
    // One vector serves every line, so a sink that wants to keep an n-gram has to copy it.
    std::vector<int> ngram(order);
    double total = 0;
    while (!lines->AtEnd()) {
        const std::optional<std::string_view> line = lines->Next();
        if (!line) return "ends inside line " + std::to_string(lines->Number() + 1);
        const std::vector<std::string_view> pieces = Split(*line);
        if (pieces.empty()) continue;
        const auto at = [&] { return "line " + std::to_string(lines->Number()); };
        // For order 3 a line such as "a b c : 5" has five pieces, with the colon at index 3 and
        // the count at index 4.
        if (pieces.size() != static_cast<std::size_t>(order) + 2 || pieces[order] != ":") {
            return at() + " is not an n-gram of order " + std::to_string(order) +
                   ", a colon and a count";
        }
        for (int i = 0; i < order; ++i) {
            const bool last = i == order - 1;
            ngram[i] = (last ? predicted : words).Find(pieces[i]);
            if (ngram[i] < 0) {
                return at() + " has " + Quoted(pieces[i]) + ", which is not among its " +
                       (last ? "predicted words" : "words");
            }
        }
        const std::string_view text = pieces[order + 1];
        double count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        // from_chars accepts "inf" and "nan", hence the test for a finite value; the test of `end`
        // refuses trailing characters, as in "5x".
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(count) ||
            count < 0) {
            return at() + " has the count " + Quoted(text) + ", not a number of 0 or more";
        }
        // The Speech Tools count each line as a sample.
        if (file->samples == INT_MAX) return "has more than " + std::to_string(INT_MAX) + " counts";
        ++file->samples;
        total += count;
        if (add) add(ngram, count);
    }
    if (total == 0) return std::string("holds an n-gram without counts");
    return std::nullopt;
}

double ReadDouble(const char* bytes, bool big_endian) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        // Shifting the most significant byte in first gives the same bits whatever the byte order
        // of the machine.
        bits = bits << 8 | static_cast<unsigned char>(bytes[big_endian ? i : 7 - i]);
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Steps `ngram` to the next count of the dense n-gram: the predicted word fastest, then the
// state's words from the last.
void NextCell(std::vector<int>* ngram, const NgramFile& file) {
    // With 2 words, 3 predicted words and order 3, {0, 1, 2} carries twice and becomes {1, 0, 0}.
    // After the last cell all indices wrap to 0.
    for (std::size_t i = ngram->size(); i-- > 0;) {
        const std::size_t size = i + 1 == ngram->size() ? file.predicted.size() : file.words.size();
        if (static_cast<std::size_t>(++(*ngram)[i]) < size) return;
        (*ngram)[i] = 0;
    }
}

std::optional<std::string> ReadBinaryCounts(std::string_view bytes, std::size_t start,
                                            bool big_endian, uint64_t expected, NgramFile* file,
                                            const NgramCountSink& add) {
    std::vector<int> ngram(file->order);
    const std::string all = "its " + std::to_string(expected) + " counts";
    uint64_t filled = 0;
    double total = 0;
    double last = -1;  // no count yet, or a repeat last
    std::size_t at = start;
    // `at` never passes the end, so the unsigned difference cannot wrap; one to seven bytes may be
    // left over for the check after the loop.
    for (; bytes.size() - at >= 8; at += 8) {
        const double value = ReadDouble(bytes.data() + at, big_endian);
        const auto where = [at] { return " at byte " + std::to_string(at); };
        if (!std::isfinite(value)) return "has a count that is not a number" + where();
        uint64_t copies = 1;
        if (value < 0) {
            // -N: N in a row, the count before it being the first.
            if (last < 0 || value != std::floor(value) || value > -2) {
                return "has a bad repeat" + where();
            }
            // Compared as doubles before the cast below, because a huge N would not fit the
            // integer type.
            if (-value - 1 > static_cast<double>(expected - filled)) {
                return "holds more than " + all + where();
            }
            copies = static_cast<uint64_t>(-value) - 1;
        } else if (filled == expected) {
            return "holds more than " + all + where();
        }
        const double count = value < 0 ? last : value;
        last = value < 0 ? -1 : value;
        for (uint64_t i = 0; i < copies; ++i, ++filled) {
            total += count;
            if (add) add(ngram, count);
            NextCell(&ngram, *file);
        }
    }
    if (filled < expected) return "ends after " + std::to_string(filled) + " of " + all;
    if (at != bytes.size()) return "has bytes after " + all;
    if (total == 0) return std::string("holds an n-gram without counts");
    // The Speech Tools count the whole part of the counts' sum as the samples.
    if (total >= 2147483648.0) return "counts more than " + std::to_string(INT_MAX) + " samples";
    file->samples = static_cast<int>(total);
    return std::nullopt;
}

// Reads the next line as the list called `what`: why it cannot be one, or nothing.
std::optional<std::string> ReadWords(Lines* lines, const char* what, WordList* list,
                                     std::vector<std::string>* words) {
    const std::optional<std::string_view> line = lines->Next();
    if (!line) return std::string("ends inside its ") + what;
    return list->Read(*line, what, words);
}

}  // namespace

std::optional<std::string> ReadNgramFile(std::string_view bytes, NgramFile* file,
                                         const NgramCountSink& add) {
    // The text form as editors save and join it: byte-order marks are nothing in it, as in every
    // text file of Festival's. The binary form's counts are bytes, never text.
    if (bytes.find("\xEF\xBB\xBF") != std::string_view::npos &&
        bytes.substr(0, kBigEndianMark.size()) != kBigEndianMark &&
        bytes.substr(0, kLittleEndianMark.size()) != kLittleEndianMark) {
        const std::string text = WithoutByteOrderMarks(std::string(bytes));
        // The copy may go when this returns: `file` holds strings of its own, and the word lists
        // are local to the inner call.
        if (text.substr(0, kTextMark.size()) == kTextMark) return ReadNgramFile(text, file, add);
    }
    *file = NgramFile();
    std::string_view mark;
    for (const std::string_view form : {kTextMark, kBigEndianMark, kLittleEndianMark}) {
        if (bytes.substr(0, form.size()) == form) mark = form;
    }
    if (mark.empty()) return std::string("is not an n-gram in Festival's text or binary form");
    Lines lines(bytes);
    const std::optional<std::string_view> header = lines.Next();
    // The mark contains no line end, so a header that was found is at least as long as the mark.
    std::string_view order = header ? header->substr(mark.size()) : std::string_view();
    while (!order.empty() && IsSpace(order.back())) order.remove_suffix(1);
    const auto [end, error] =
        std::from_chars(order.data(), order.data() + order.size(), file->order);
    // from_chars skips no leading space and reports overflow as an error, so a second space after
    // the mark or an order too large for an int ends here.
    if (order.empty() || error != std::errc() || end != order.data() + order.size() ||
        file->order < 1) {
        return std::string("gives no n-gram order of 1 or more in its first line");
    }
    WordList words;
    WordList predicted;
    if (auto problem = ReadWords(&lines, "words", &words, &file->words)) return problem;
    if (auto problem = ReadWords(&lines, "predicted words", &predicted, &file->predicted)) {
        return problem;
    }
    const std::optional<uint64_t> counts = DenseCounts(*file);
    if (!counts) {
        return "declares an n-gram of order " + std::to_string(file->order) + " over " +
               std::to_string(file->words.size()) + " words, more than " +
               std::to_string(kMaxNgramCounts) + " counts";
    }
    // The Speech Tools find a state by recursing over its words.
    if (file->order > kMaxNgramOrder) {
        return "declares an n-gram of order " + std::to_string(file->order) + ", more than " +
               std::to_string(kMaxNgramOrder);
    }
    if (mark == kTextMark) return ReadTextCounts(&lines, file, words, predicted, add);
    // After the two word lists the offset is the byte just past the line end of the predicted
    // words, where the first double begins.
    return ReadBinaryCounts(bytes, lines.Offset(), mark == kBigEndianMark, *counts, file, add);
}

}  // namespace festival_frontend
