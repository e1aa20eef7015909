#include "analyzer/nn/word_embedding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <locale>
#include <new>
#include <sstream>
#include <utility>

#include "analyzer/nn/float_vector.h"
#include "common/messages.h"
#include "common/stored_read.h"
#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

namespace {

constexpr int32_t kNoFile = 1;
constexpr int32_t kNoMemory = 2;
constexpr int32_t kBadData = 16;
constexpr int32_t kTextFailed = 0x8000;

int32_t& ErrorSlot(int32_t* error, int32_t& ignored) { return error != nullptr ? *error : ignored; }

// Reads `count` elements of `T` into `out`, after checking that the file holds them: a count the
// bytes left cannot hold, or a short read, is bad data and leaves `out` as it was.
template <typename T>
int32_t ReadArray(std::FILE* file, int64_t count, std::vector<T>& out) {
    const int64_t left = StoredBytesLeft(file);
    if (count < 0 || left < 0 || count > left / static_cast<int64_t>(sizeof(T))) return kBadData;
    std::vector<T> values(static_cast<size_t>(count));
    if (std::fread(values.data(), sizeof(T), values.size(), file) != values.size()) {
        return kBadData;
    }
    out = std::move(values);
    return 0;
}

// Word i gets row i; a word met again keeps its first row.
EmbeddingRows RowsOf(const std::vector<std::string>& words) {
    EmbeddingRows rows;
    for (size_t i = 0; i < words.size(); ++i) rows.emplace(words[i], static_cast<int32_t>(i));
    return rows;
}

// A decimal count or dimension of the text header; text that is no number reads as 0.
int32_t HeaderNumber(const std::string& text) {
    int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::vector<std::string> WordsInRowOrder(const EmbeddingRows& rows) {
    std::vector<std::pair<int32_t, const std::string*>> pairs;
    pairs.reserve(rows.size());
    for (const auto& [word, row] : rows) pairs.emplace_back(row, &word);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> words;
    words.reserve(pairs.size());
    for (const auto& pair : pairs) words.push_back(*pair.second);
    return words;
}

// ---- float table ----

void WordEmbedding::Load(std::FILE* file, int32_t* error) {
    int32_t ignored = 0;
    int32_t& status = ErrorSlot(error, ignored);
    if (file == nullptr || dimension_ <= 0) {
        status = kNoFile;
        return;
    }
    try {
        // A vocabulary that did not read leaves the values' place unknown: nothing more is read.
        std::vector<std::string> words;
        if ((status = ReadStringList(words, file)) != 0) return;
        int32_t reserved = 0;
        if (ReadInt32LE(file, &reserved) != 0) {
            status = kBadData;
            return;
        }
        std::vector<float> values;
        status = ReadArray(file, static_cast<int64_t>(words.size()) * dimension_, values);
        if (status != 0) return;
        values_ = std::move(values);
        rows_ = RowsOf(words);
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
}

void WordEmbedding::Lookup(std::string_view key, std::vector<float>& out) const {
    out.clear();
    const auto found = rows_.find(key);
    if (found == rows_.end()) return;
    const size_t start = static_cast<size_t>(found->second) * dimension_;
    out.assign(values_.begin() + start, values_.begin() + start + dimension_);
}

void WordEmbedding::LoadText(const char* path, int32_t* error) {
    int32_t ignored = 0;
    int32_t& status = ErrorSlot(error, ignored);
    std::ifstream in(path != nullptr ? path : "");
    std::string line;
    std::vector<std::string> head;
    if (!in || !std::getline(in, line) || (SplitByBlank(line, true, head), head.size() < 2)) {
        status = kTextFailed;
        return;
    }
    try {
        const int32_t count = HeaderNumber(head[0]);
        dimension_ = HeaderNumber(head[1]);
        int32_t next_row = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line.back() == '\0') continue;
            // A line is a word, a blank and exactly D values; any other line is refused, so that
            // every row stays D values wide.
            const size_t blank = line.find(' ');
            std::vector<float> values;
            if (blank != std::string::npos) {
                ParseFloatVector(std::string_view(line).substr(blank + 1), true, values);
            }
            if (blank == std::string::npos || values.size() != static_cast<size_t>(dimension_)) {
                continue;
            }
            rows_.emplace(line.substr(0, blank), next_row);
            values_.insert(values_.end(), values.begin(), values.end());
            ++next_row;
        }
        // A refused line shows in the count: the count decides the result.
        status = static_cast<int64_t>(rows_.size()) == int64_t{count} + 1 ? 0 : kBadData;
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
}

// ---- coded tables ----

template <typename Code>
void WordEmbeddingQuant<Code>::Load(std::FILE* file, int32_t* error) {
    int32_t ignored = 0;
    int32_t& status = ErrorSlot(error, ignored);
    if (file == nullptr) {
        status = kNoFile;
        return;
    }
    try {
        std::vector<std::string> words;
        if ((status = ReadStringList(words, file)) != 0) return;
        std::vector<float> codebook;
        if ((status = ReadArray(file, kLevels, codebook)) != 0) return;
        std::vector<Code> codes;
        if (dimension_ > 0 && !words.empty()) {
            status = ReadArray(file, static_cast<int64_t>(words.size()) * dimension_, codes);
            if (status != 0) return;
            rows_ = RowsOf(words);
        }
        codebook_ = std::move(codebook);
        codes_ = std::move(codes);
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
}

template <typename Code>
void WordEmbeddingQuant<Code>::Lookup(std::string_view key, std::vector<float>& out) const {
    out.clear();
    const auto found = rows_.find(key);
    if (found == rows_.end()) return;
    const Code* codes = codes_.data() + static_cast<size_t>(found->second) * dimension_;
    out.resize(dimension_);
    for (int32_t k = 0; k < dimension_; ++k) out[k] = codebook_[codes[k]];
}

template <typename Code>
void WordEmbeddingQuant<Code>::LoadText(const char* path, int32_t* error) {
    int32_t ignored = 0;
    int32_t& status = ErrorSlot(error, ignored);
    try {
        // The float load's own status is not kept: whatever it read is coded.
        WordEmbedding text_table(dimension_);
        text_table.LoadText(path, nullptr);
        const std::vector<std::string> words = WordsInRowOrder(text_table.rows());
        std::vector<std::vector<float>> vectors(words.size());
        std::vector<float> all;
        for (size_t i = 0; i < words.size(); ++i) {
            text_table.Lookup(words[i], vectors[i]);
            all.insert(all.end(), vectors[i].begin(), vectors[i].end());
        }
        if (!words.empty() && all.empty()) {
            status = kBadData;
            return;
        }
        kavu::MaxLloydQuantizer<float> quantizer(8 * sizeof(Code));
        if (!quantizer.Train(all)) PrintOutLine("warning: no convergence");
        codebook_.assign(quantizer.codebook_, quantizer.codebook_ + kLevels);

        // A value's code is the largest k < N with t[1] .. t[k] all <= x: the count of leading
        // thresholds from t[1] that a running maximum keeps at or below x.
        const float* t = quantizer.thresholds_;
        std::vector<float> running(kLevels - 1);
        float highest = t[1];
        for (uint32_t j = 1; j < kLevels; ++j) running[j - 1] = highest = std::max(highest, t[j]);
        for (size_t i = 0; i < words.size(); ++i) {
            dimension_ = static_cast<int32_t>(vectors[i].size());
            rows_.emplace(words[i], static_cast<int32_t>(i));
            for (const float x : vectors[i]) {
                const size_t k =
                    std::isnan(x)
                        ? 0
                        : std::upper_bound(running.begin(), running.end(), x) - running.begin();
                codes_.push_back(static_cast<Code>(k));
            }
        }
        status = 0;
    } catch (const std::bad_alloc&) {
        status = kNoMemory;
    }
}

template <typename Code>
void WordEmbeddingQuant<Code>::SaveText(const char* path, int32_t* error) const {
    int32_t ignored = 0;
    int32_t& status = ErrorSlot(error, ignored);
    std::ofstream out(path != nullptr ? path : "", std::ios::out | std::ios::trunc);
    if (!out) {
        status = kTextFailed;
        return;
    }
    out.imbue(std::locale::classic());
    out << rows_.size() + 1 << ' ' << dimension_ << '\n';
    std::vector<float> values;
    for (const std::string& word : WordsInRowOrder(rows_)) {
        Lookup(word, values);
        out << word;
        for (const float value : values) out << ' ' << value;
        out << '\n' << std::flush;
    }
    status = 0;
}

template class WordEmbeddingQuant<unsigned char>;
template class WordEmbeddingQuant<unsigned short>;
