/*
 * Adds the words of tab-separated tables to a dictionary, stopping at the first line that breaks a
 * rule and returning a message with its path and number. Add checks a line's fields, packs them
 * into a record and gives it to dict_; it may run for several tables, with the totals and the list
 * of traditional words building up across calls. Finish belongs after the last Add, since it
 * stores those totals and looks up simplified forms among all the words added. An empty string
 * from ReadingMisfit, CheckEntry or Add means that no fault was found.
 */
#include "tools/word_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "common/hanzi_norm.h"
#include "common/resource_file.h"
#include "common/string_helpers.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/new_word_type.h"
#include "externals/vived_eviv/src/seg_result.h"

namespace {

// The whole text must be the number, so "0.5x" fails. std::from_chars also accepts "inf" and
// "nan"; ParseCount rules them out by its digit test and CheckEntry by std::isfinite.
bool ParseFloat(std::string_view text, float& value) {
    const char* last = text.data() + text.size();
    const auto [end, status] = std::from_chars(text.data(), last, value);
    return status == std::errc() && end == last && !text.empty();
}

// A word's count as a table writes it: decimal digits, a point and more digits if need be, its
// whole part within 64 bits. A sign, an exponent, "inf" or "nan" is no count.
bool ParseCount(std::string_view text, float& value) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view run) {
        return std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // all_of is true for an empty run, so empty parts are tested on their own: "12.5" passes,
    // while ".5" and "12." do not.
    if (whole.empty() || !digits(whole) || !digits(part) ||
        (point != std::string_view::npos && part.empty())) {
        return false;
    }
    // Serves only to test the range: 18446744073709551616 overflows it and is refused, though a
    // float could hold a number of that size.
    uint64_t bound = 0;
    const auto [end, status] = std::from_chars(whole.data(), whole.data() + whole.size(), bound);
    return status == std::errc() && end == whole.data() + whole.size() && ParseFloat(text, value);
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
    // The names are joined as flags, so "LET|NUM" sets the bits of both. At an unknown name `bits`
    // keeps what was gathered so far, and the caller must not use it.
    bits = 0;
    for (const auto& name : names) {
        const auto found = kNames.find(name);
        if (found == kNames.end()) return false;
        bits |= found->second;
    }
    return true;
}

// A blank inside or around a word: the segmenter cuts the text there, so the entry never matches.
bool HoldsBlank(std::string_view word) {
    // The ASCII space, the no-break space and the ideographic space, as UTF-8 bytes. In valid
    // UTF-8 a byte search cannot match in the middle of a character.
    for (std::string_view blank : {" ", "\xC2\xA0", "\xE3\x80\x80"}) {
        if (word.find(blank) != std::string_view::npos) return true;
    }
    return false;
}

// A syllable as the analysers read one: its letters name it in the language's syllable map,
// its last character is its tone.
bool IsSyllable(std::string_view syllable) {
    // At least one letter and the tone: "a1" passes, "1" does not. The size test comes first
    // because back() needs a non-empty text.
    if (syllable.size() < 2 || syllable.back() < '0' || syllable.back() > '6') return false;
    return std::all_of(syllable.begin(), syllable.end() - 1,
                       [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string ReadingMisfit(std::string_view reading, size_t units) {
    // The pieces between blanks, as the analysers cut a reading into syllables.
    const std::vector<std::string> syllables = SplitString(std::string(reading), " ");
    // Form is judged before number, so a malformed piece is named rather than miscounted. An empty
    // piece fails too, and reading its syllable[0] is allowed, since std::string gives the
    // terminating NUL there.
    for (const std::string& syllable : syllables) {
        if (!IsSyllable(syllable)) {
            return "holds " + Quoted(syllable) +
                   ", which is no syllable: lower-case ASCII letters " + "and a tone digit 0 to 6" +
                   (syllable[0] == ' ' ? " (the analysers cut a reading at each blank)" : "");
        }
    }
    // "ni3 hao3" has two syllables and fits a word of two units. Units equal characters because
    // Add refuses words outside the Basic Multilingual Plane before it converts them.
    if (syllables.size() != units) {
        return "has " + std::to_string(syllables.size()) + " syllable" +
               (syllables.size() == 1 ? "" : "s") + " for the word's " + std::to_string(units) +
               " character" + (units == 1 ? "" : "s") + ": one syllable a character";
    }
    return std::string();
}

WordTableReader::WordTableReader(ws::DATDict& dict, const WordTableOptions& options)
    : dict_(dict), options_(options) {}

// Reads fields[0], fields[2] and fields[3] without testing the size, so Add pads the line to four
// fields first. `units` is the word's length in UTF-16 units.
std::string WordTableReader::CheckEntry(const std::vector<std::string>& fields,
                                        size_t units) const {
    const std::string& word = fields[0];
    if (HoldsBlank(word)) {
        return "the word " + Quoted(word) +
               " holds a blank: the segmenter cuts text at blanks, so it would never match";
    }
    const std::string& pinyin = fields[2];
    // The literal "NULL" is exempt from the checks of readings.
    if (pinyin != "NULL") {
        std::set<std::string> keys;
        std::string fault;
        const size_t items =
            ws::ForEachTextItem(pinyin, ';', [&](std::string_view key, std::string_view reading) {
                // The callback has no way to end the walk, so later items are passed over and the
                // first fault is the one reported.
                if (!fault.empty()) return;
                if (!keys.insert(std::string(key)).second) {
                    fault = "the pinyin key " + Quoted(key) +
                            " is given twice: the lookups read its last reading only";
                } else if (std::string why = ReadingMisfit(reading, units); !why.empty()) {
                    fault = "the reading " + Quoted(reading) + " of " + Quoted(word) + " " + why;
                }
            });
        if (!fault.empty()) return fault;
        // A repeated key has already returned above, so keys.size() is the number of items handed
        // to the callback; a smaller number than `items` means that some were not pairs. Zero
        // items is refused as well, as the text then gives no reading.
        if (keys.size() != items || items == 0) {
            return "the pinyin text " + Quoted(pinyin) +
                   " holds an item that is not \"key;reading\", which the lookups skip";
        }
    }
    const std::string& pos = fields[3];
    if (!pos.empty() && pos != "NULL") {
        static const ws::PosTrans names;  // the segmenter's tag names, built once
        std::string fault;
        size_t pairs = 0;
        const size_t items =
            ws::ForEachTextItem(pos, '=', [&](std::string_view tag, std::string_view value) {
                ++pairs;
                if (!fault.empty()) return;
                float probability = 0;
                // With a model its own tags decide; without one, a position id of 0 marks an
                // unknown name. The value must also be finite, because ParseFloat lets "inf" and
                // "nan" through.
                if (options_.model != nullptr ? !options_.model->hasTag(tag)
                                              : names.getPosId(std::string(tag)) == 0) {
                    fault = "the part of speech " + Quoted(tag) + " is no tag of " +
                            (options_.model != nullptr ? "the tagger's model"
                                                       : "the segmenter (a, b, c, ..., n, nr, "
                                                         "ns, nt, nz, ..., z)") +
                            ", so the word would be tagged as though it had none";
                } else if (!ParseFloat(value, probability) || !std::isfinite(probability)) {
                    fault = "the probability " + Quoted(value) + " of " + Quoted(tag) +
                            " is not a number";
                }
            });
        if (!fault.empty()) return fault;
        // Repeated tags are not refused here, so a plain counter of the callback's calls is
        // enough.
        if (pairs != items) {
            return "the part-of-speech text " + Quoted(pos) +
                   " holds an item that is not \"tag=probability\", which the tagger skips";
        }
    }
    return std::string();
}

std::string WordTableReader::Add(const std::string& path, std::string_view text,
                                 const std::function<void(size_t, size_t)>& progress) {
    const ws::ValueParser parser;
    TextLines lines(text);
    if (!lines.Fault().empty()) return ResourceRefusal(path, lines.FaultReason());
    size_t total = 0;
    // A second TextLines does the counting, so the main one keeps its place; without a callback
    // this extra pass is saved. It counts the lines that the main loop reports, those not starting
    // with "#".
    if (progress) {
        TextLines count(text);
        for (std::string_view line; count.Next(line);) total += line[0] != '#';
    }
    size_t done = 0;
    std::string_view view;
    while (lines.Next(view)) {
        const size_t number = lines.Number();
        const std::string line(view);
        if (line[0] == '#') continue;
        // Called before the line is handled, so the numbers run from 0 to total - 1, and the call
        // after the loop reports total of total. A refused line returns without that last call.
        if (progress) progress(done++, total);
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::vector<std::string> fields;
        // Empty fields are kept: two tabs in a row give an empty field between them. At the last
        // field `tab` is npos, and the oversized length makes substr take the rest of the line.
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 3 || fields.size() > 5) {
            return where + "expected word, frequency, pinyin [, part of speech [, types]]";
        }
        // A line of three fields gets an empty part of speech, so fields[3] can be read below.
        // Lines of four or five keep their size, and the test for five still tells whether types
        // were given.
        fields.resize(std::max<size_t>(fields.size(), 4));
        ws::CoreDictWord word;
        if (!ParseCount(fields[1], word.freq)) {
            return where + "bad frequency " + Quoted(fields[1]) +
                   ": a count is decimal digits (a point and more if need be), at most "
                   "18446744073709551615";
        }
        // The record's text is split at every colon, so the pinyin may hold none.
        if (fields[2].empty() || fields[2].find(':') != std::string::npos) {
            return where + "the pinyin text is empty or holds ':'";
        }
        if (fields.size() == 5 && !ParseTypes(fields[4], word.typeBits)) {
            return where + "unknown type name";
        }
        // Must come before the conversion to UTF-16 and before CheckEntry, which both rely on a
        // valid word.
        if (!ws::EncodeConverter::isUTF8(fields[0]) || fields[0].empty()) {
            return where + "the word is not UTF-8 within the Basic Multilingual Plane";
        }
        const std::u16string units = ws::EncodeConverter::utf8ToUtf16(fields[0]);
        // Without this option an entry has to pass only the tests of form above, and its readings
        // and tags go in as written.
        if (options_.check) {
            if (std::string fault = CheckEntry(fields, units.size()); !fault.empty()) {
                return where + fault;
            }
        }
        // The part of speech follows two colons: the pinyin "k;ni3" with "n=1" becomes
        // "k;ni3::n=1", and without a part of speech the text is the pinyin alone.
        const std::string record_text = fields[2] + (fields[3].empty() ? "" : "::" + fields[3]);
        // Points into record_text, which must therefore stay alive and unchanged until serialize
        // has run.
        word.text = record_text.data();
        // Held at the largest 16-bit value, since a plain cast would turn a length of 65536 into
        // 0. A text cut short this way is refused below by its real size.
        word.textLength = uint16_t(std::min<size_t>(record_text.size(), UINT16_MAX));
        std::vector<char> record(10 + record_text.size());
        uint32_t size = 0;
        // The size is tested first, so a record with a shortened length is never serialized.
        if (record_text.size() > UINT16_MAX ||
            parser.serialize(word, record.data(), uint32_t(record.size()), &size) != 0) {
            return where + "the record is too long";
        }
        // The dictionary takes the key's length in UTF-16 units, not bytes, and `size` as
        // serialize set it rather than the length of the buffer.
        const int id = dict_.add(reinterpret_cast<const uint16_t*>(units.data()),
                                 uint32_t(units.size()), record.data(), size);
        // Tested before the general failure, which would catch -11 too but say less. The word may
        // have come from an earlier table, as all of them share dict_.
        if (id == -11) return where + "the word is listed twice";
        if (id <= 0) return where + "the word was not added";
        if (options_.simplified) {
            std::string simple;
            // Only noted here: the simplified form may still come in a later line or table, so
            // Finish does the lookup.
            if (RewriteHanzi(fields[0], kSimplifiedHanzi, simple)) {
                traditional_.push_back({path, number, fields[0], simple});
            }
        }
        // Reached only once the word is in the dictionary, so a refused line does not count in the
        // totals.
        total_freq_ += word.freq;
        ++words_;
    }
    if (progress) progress(done, total);
    return std::string();
}

std::vector<std::string> WordTableReader::Finish() {
    dict_.setTotalFreq(total_freq_);
    dict_.setTotalWordCount(words_);
    std::vector<std::string> said;
    constexpr size_t kNamed = 3;
    // The inner loop does the stepping. It takes one run of entries with the same path, which are
    // adjacent because Add appends them table by table, and it moves at least one step each time,
    // so the outer loop ends.
    for (size_t at = 0; at < traditional_.size();) {
        const std::string& path = traditional_[at].path;
        std::string named;
        size_t count = 0;
        for (; at < traditional_.size() && traditional_[at].path == path; ++at) {
            const Traditional& word = traditional_[at];
            // Every word of every table is in the dictionary by now.
            if (dict_.getWordId(word.simplified.data(), uint32_t(word.simplified.size())) > 0) {
                continue;
            }
            // Each missing word is counted but only the first three are named: five of them give
            // three names and "; and 2 more".
            if (count++ >= kNamed) continue;
            named += (named.empty() ? "" : "; ") + std::string("line ") +
                     std::to_string(word.line) + " " + Quoted(word.word) + " (looked up as " +
                     Quoted(word.simplified) + ")";
        }
        // A table whose simplified forms were all found gets no line.
        if (count == 0) continue;
        std::string line = path + ": " + std::to_string(count) + (count == 1 ? " word" : " words") +
                           " in traditional characters whose simplified form no table holds, "
                           "which the analysers that simplify the text before they look words "
                           "up never find (fast_word_seg, reading the text as written, does): " +
                           named;
        if (count > kNamed) line += "; and " + std::to_string(count - kNamed) + " more";
        said.push_back(line);
    }
    return said;
}
