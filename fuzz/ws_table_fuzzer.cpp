// The readable word table of the segmenter's core dictionary (tools/ws_dict, tools/word_table.h),
// its text after a first byte whose low bit asks for the names of traditional words. A refusal
// names a line the text has; bytes that are no text are refused; the plain form of a table (no
// byte-order mark, line feeds, no blank line) is taken exactly when the table is, into the same
// dictionary bytes. Every entry of a table taken is one the lookups and analysers can use: each
// reading one syllable (lower-case letters and a tone digit 0 to 6) a character between single
// blanks, each item of the pinyin and part-of-speech texts read by the lookups, each tag one of
// the segmenter's and each probability a number.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/seg_result.h"
#include "fuzz/saved_text.h"
#include "tools/word_table.h"

namespace {

constexpr const char* kPath = "TABLE";

std::vector<std::string> Split(std::string_view text, char at) {
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        const size_t end = text.find(at, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// The pieces of `text` between `at`, runs of it counting as one, as the lookups cut their texts.
std::vector<std::string> Pieces(std::string_view text, char at) {
    std::vector<std::string> pieces;
    for (const std::string& piece : Split(text, at)) {
        if (!piece.empty()) pieces.push_back(piece);
    }
    return pieces;
}

bool IsSyllable(const std::string& syllable) {
    if (syllable.size() < 2 || syllable.back() < '0' || syllable.back() > '6') return false;
    for (size_t i = 0; i + 1 < syllable.size(); ++i) {
        if (syllable[i] < 'a' || syllable[i] > 'z') return false;
    }
    return true;
}

// Whether a stored entry is one every reader can use.
bool Usable(const std::string& word, std::string_view pinyin, std::string_view pos) {
    const size_t units = ws::EncodeConverter::utf8ToUtf16(word).size();
    if (word.find(' ') != std::string::npos) return false;
    if (pinyin != "NULL") {
        const std::vector<std::string> items = Pieces(pinyin, '|');
        if (items.empty()) return false;
        for (const std::string& item : items) {
            const std::vector<std::string> parts = Pieces(item, ';');
            if (parts.size() != 2) return false;
            // The analysers cut a reading at each single blank.
            const std::vector<std::string> syllables = Split(parts[1], ' ');
            if (syllables.size() != units) return false;
            for (const std::string& syllable : syllables) {
                if (!IsSyllable(syllable)) return false;
            }
        }
    }
    if (!pos.empty() && pos != "NULL") {
        const ws::PosTrans names;
        for (const std::string& item : Pieces(pos, '|')) {
            const std::vector<std::string> parts = Pieces(item, '=');
            if (parts.size() != 2 || names.getPosId(parts[0]) == 0) return false;
            char* end = nullptr;
            std::strtod(parts[1].c_str(), &end);
            if (end != parts[1].c_str() + parts[1].size()) return false;
        }
    }
    return true;
}

// The dictionary's bytes, or "refused: " and why.
std::string Read(std::string_view table, bool simplified, ws::DATDict& dict) {
    WordTableOptions options;
    options.simplified = simplified;
    WordTableReader reader(dict, options);
    const std::string error = reader.Add(kPath, table);
    if (!error.empty()) return "refused: " + error;
    reader.Finish();
    dict.setVersion("fuzz");
    char* image = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&image, &length);
    if (out == nullptr) std::abort();
    dict.writeDict(out);
    std::fclose(out);
    const std::unique_ptr<char, decltype(&std::free)> owned(image, &std::free);
    return std::string(image, length);
}

size_t LineCount(std::string_view text) {
    size_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++lines;
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool simplified = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    ws::DATDict dict;
    const std::string read = Read(text, simplified, dict);
    const bool refused = read.rfind("refused: ", 0) == 0;
    if (kelpie_fuzz::IsNoText(text)) {
        if (!refused) std::abort();
        return 0;
    }
    if (refused) {
        // "TABLE:LINE: ..." names a line the table has.
        const std::string prefix = std::string("refused: ") + kPath + ":";
        if (read.rfind(prefix, 0) != 0) std::abort();
        const size_t line = std::strtoul(read.c_str() + prefix.size(), nullptr, 10);
        if (line < 1 || line > LineCount(text)) std::abort();
    }
    const std::string plain = kelpie_fuzz::PlainText(text);
    if (kelpie_fuzz::HasPlainForm(text)) {
        ws::DATDict plain_dict;
        const std::string plain_read = Read(plain, simplified, plain_dict);
        if ((plain_read.rfind("refused: ", 0) == 0) != refused) std::abort();
        if (!refused && plain_read != read) std::abort();
    }
    if (refused) return 0;
    const ws::ValueParser parser;
    for (const std::string& line : Split(plain, '\n')) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line, '\t');
        const int id = dict.getWordId(fields[0].data(), static_cast<uint32_t>(fields[0].size()));
        std::string_view pinyin;
        std::string_view pos;
        if (id <= 0 || !ws::ValueParser::recordTexts(dict.wordRecord(id), &pinyin, &pos)) {
            std::abort();  // a word the table gave is in the dictionary
        }
        if (!Usable(fields[0], pinyin, pos)) std::abort();
    }
    return 0;
}
