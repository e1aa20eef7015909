// Writes the segmenter's dictionary files.
//
//   ws_dict [--version TEXT] TABLE OUT       a core dictionary from a readable word table
//   ws_dict [--version TEXT] --user LIST OUT a user lexicon from a plain word list
//
// A word table is UTF-8 text, one word a line, tab-separated:
//   word  frequency  pinyin-text  [part-of-speech-text  [types]]
// The pinyin text is "key;pinyin" items joined by "|" (or "NULL"), the part-of-speech text
// "tag=probability" items joined by "|" (it may be empty); the stored text is "pinyin::pos".
// Types, optional, are new-word type names joined by "|": LET, NUM, LET_NUM, NR, NR_CHN, NR_ENG,
// NR_JPN. Empty lines and lines starting with "#" are skipped. Keys are the words' UTF-16 units
// as written. Tables and lists are read as editors save them: byte-order marks at the start of a
// line are skipped, and lines may end with LF, CR or CRLF.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/string_helpers.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/new_word_type.h"
#include "tools/table_text.h"

namespace {

int Fail(const std::string& message) {
    PrintErrLine("ws_dict: " + message);
    return 1;
}

bool ParseFloat(const std::string& text, float& value) {
    const char* last = text.data() + text.size();
    const auto [end, status] = std::from_chars(text.data(), last, value);
    return status == std::errc() && end == last && !text.empty();
}

bool ParseTypes(const std::string& text, uint32_t& bits) {
    static const std::map<std::string, uint32_t> kNames = {
        {"LET", ws::kNewWordLet},        {"NUM", ws::kNewWordNum},
        {"LET_NUM", ws::kNewWordLetNum}, {"NR", ws::kNewWordNr},
        {"NR_CHN", ws::kNewWordNrChn},   {"NR_ENG", ws::kNewWordNrEng},
        {"NR_JPN", ws::kNewWordNrJpn},
    };
    std::vector<std::string> names;
    ws::Utility::splitLine(text, "|", names);
    bits = 0;
    for (const auto& name : names) {
        const auto found = kNames.find(name);
        if (found == kNames.end()) return false;
        bits |= found->second;
    }
    return true;
}

int BuildCore(const std::string& tablePath, ws::DATDict& dict) {
    std::string error;
    const std::optional<std::string> table = ReadTableText(tablePath, error);
    if (!table) return Fail(error);
    const ws::ValueParser parser;
    double totalFreq = 0;
    int32_t words = 0;
    TextLines lines(*table);
    if (!lines.Fault().empty()) return Fail(ResourceRefusal(tablePath, lines.FaultReason()));
    std::string_view view;
    while (lines.Next(view)) {
        const size_t number = lines.Number();
        const std::string line(view);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = tablePath + ":" + std::to_string(number) + ": ";
        std::vector<std::string> fields;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 3 || fields.size() > 5) {
            return Fail(where + "expected word, frequency, pinyin [, part of speech [, types]]");
        }
        fields.resize(std::max<size_t>(fields.size(), 4));
        ws::CoreDictWord word;
        if (!ParseFloat(fields[1], word.freq)) return Fail(where + "bad frequency");
        // The record's text is split at every colon, so the pinyin may hold none.
        if (fields[2].empty() || fields[2].find(':') != std::string::npos) {
            return Fail(where + "the pinyin text is empty or holds ':'");
        }
        if (fields.size() == 5 && !ParseTypes(fields[4], word.typeBits)) {
            return Fail(where + "unknown type name");
        }
        const std::string text = fields[2] + (fields[3].empty() ? "" : "::" + fields[3]);
        if (!ws::EncodeConverter::isUTF8(fields[0]) || fields[0].empty()) {
            return Fail(where + "the word is not UTF-8 within the Basic Multilingual Plane");
        }
        word.text = text.data();
        word.textLength = uint16_t(std::min<size_t>(text.size(), UINT16_MAX));
        std::vector<char> record(10 + text.size());
        uint32_t size = 0;
        if (text.size() > UINT16_MAX ||
            parser.serialize(word, record.data(), uint32_t(record.size()), &size) != 0) {
            return Fail(where + "the record is too long");
        }
        const std::u16string units = ws::EncodeConverter::utf8ToUtf16(fields[0]);
        const int id = dict.add(reinterpret_cast<const uint16_t*>(units.data()),
                                uint32_t(units.size()), record.data(), size);
        if (id == -11) return Fail(where + "the word is listed twice");
        if (id <= 0) return Fail(where + "the word was not added");
        totalFreq += word.freq;
        ++words;
    }
    dict.setTotalFreq(totalFreq);
    dict.setTotalWordCount(words);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string version = "lorvane ws_dict 1.0";
    bool user = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--user") == 0) {
            user = true;
        } else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = argv[++i];
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2 || version.empty() || version.size() >= 32) {
        PrintErrLine("usage: ws_dict [--version TEXT] [--user] INPUT OUT");
        return 2;
    }
    ws::DATDict dict;
    if (user) {
        // The builder has said why, naming the list.
        if (!ws::UserDictBuilder().buildUserDict(dict, paths[0], ws::ValueParser())) {
            return Fail("no user lexicon made from " + paths[0]);
        }
    } else if (const int status = BuildCore(paths[0], dict); status != 0) {
        return status;
    }
    dict.setVersion(version.c_str());
    if (dict.writeDict(paths[1].c_str()) != 0) return Fail("cannot write " + paths[1]);
    return 0;
}
