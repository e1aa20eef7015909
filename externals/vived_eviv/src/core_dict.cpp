/*
 * Looks words up across up to three dictionaries (one passed in by the caller, the loaded user
 * lexicon and the master) and reads the pinyin and part-of-speech texts in their records. Lookups
 * that consult all three ask them in that order and stop at the first hit, so an earlier
 * dictionary hides the entry of a later one. An init call must come first, since it creates the
 * master and the value parser; before it, lookups return their empty result. UserDictBuilder, at
 * the end, fills a dictionary from a plain word list, which the two-path init uses as the user
 * lexicon.
 */
#include "externals/vived_eviv/src/core_dict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/messages.h"
#include "common/resource_file.h"
#include "common/string_helpers.h"
#include "common/utf8_codec.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/gfile.h"
#include "externals/vived_eviv/src/new_word_type.h"

namespace ws {

namespace {

// strtod as the C library reads in the "C" locale, whatever the host has set.
double ParseDecimal(const std::string& text) {
    // Created once and kept for the life of the process. In a locale with a decimal comma, plain
    // strtod would stop at the point and read "0.5" as 0, and the logarithm taken of it in
    // buildUserDict would be minus infinity.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// Calls each(text of a piece) for the pieces of `text` between runs of `delimiter`.
template <class Each>
void ForEachPiece(std::string_view text, char delimiter, Each&& each) {
    // Delimiters are skipped one by one, so a leading, trailing or doubled delimiter yields no
    // empty piece: "|a||b|" gives "a" and "b". The pieces are views into the text, not copies.
    for (size_t at = 0; at < text.size();) {
        if (text[at] == delimiter) {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(delimiter, at), text.size());
        each(text.substr(at, end - at));
        at = end;
    }
}

// Calls each(first, second) for the items of `text` between runs of `items` that are exactly two
// pieces between runs of `within`; the other items do not count.
template <class Each>
void ForEachPair(std::string_view text, char items, char within, Each&& each) {
    ForEachPiece(text, items, [&](std::string_view item) {
        std::string_view parts[2];
        size_t count = 0;
        ForEachPiece(item, within, [&](std::string_view part) {
            // Counting goes on past the two slots, so "a;b;c" ends at 3 and is dropped instead of
            // passing as the pair a, b.
            if (count < 2) parts[count] = part;
            ++count;
        });
        if (count == 2) each(parts[0], parts[1]);
    });
}

}  // namespace

// The result counts every non-empty item, also those that are no pair and never reach each. With
// ';' as the inner delimiter, "n;ma|x|v;mb" returns 3 but makes two calls, so a caller can tell
// that an item was passed over.
size_t ForEachTextItem(std::string_view text, char within,
                       const std::function<void(std::string_view, std::string_view)>& each) {
    size_t items = 0;
    ForEachPiece(text, '|', [&items](std::string_view) { ++items; });
    ForEachPair(text, '|', within, each);
    return items;
}

// The test for lookups that say so on standard output; the quiet ones read inited_ directly.
bool CoreDictImpl::NotInited() const {
    if (inited_) return false;
    PrintOutLine("dict is not inited");
    return true;
}

bool CoreDictImpl::init(const std::string& path) {
    valueParser_ = std::make_unique<ValueParser>();
    master_ = std::make_unique<DATDict>();
    inited_ = true;
    if (master_->loadDict(path.c_str()) != 0) {
        PrintOutLine("init dict failed");
        return false;
    }
    return true;
}

bool CoreDictImpl::init(const std::string& path, const std::string& wordListPath) {
    // The master goes first because this call also creates valueParser_, which the builder needs
    // to serialize its records.
    if (!init(path)) return false;
    userLexicon_ = std::make_unique<DATDict>();
    const bool built = UserDictBuilder().buildUserDict(*userLexicon_, wordListPath, *valueParser_);
    if (!built) PrintOutLine("init  user dict failed");
    return built;
}

bool CoreDictImpl::loadUserLexicon(const std::string& path) {
    // The previous lexicon is dropped before the new one is read, so a failed load leaves no user
    // lexicon at all, not the old one.
    userLexicon_ = std::make_unique<DATDict>();
    if (userLexicon_->loadDict(path.c_str()) != 0) {
        PrintOutLine("loadUserLexicon failed");
        userLexicon_.reset();
        return false;
    }
    return true;
}

bool CoreDictImpl::unloadUserLexicon() {
    userLexicon_.reset();
    return true;
}

int CoreDictImpl::getWordId(const char* word, int bytes, const DATDict* context) const {
    if (!inited_) return -1;
    return master_->getWordId(word, uint32_t(std::max(bytes, 0)));
}

int CoreDictImpl::getWordId(const uint16_t* word, int units, const DATDict* context) const {
    if (!inited_) return -1;
    // A negative length becomes 0; cast directly to unsigned it would turn into a huge count.
    const auto count = uint32_t(std::max(units, 0));
    if (context != nullptr) {
        const int id = context->getWordId(word, count);
        // In the first two dictionaries only a positive id is a hit. The master's answer is
        // returned as it comes, zero and negative ids included.
        if (id > 0) return id;
    }
    if (userLexicon_ != nullptr) {
        const int id = userLexicon_->getWordId(word, count);
        if (id > 0) return id;
    }
    return master_->getWordId(word, count);
}

// The longest match is sought within one dictionary, not across them: if the context matches 2
// units and the master would match 4, the 2 units win.
int32_t CoreDictImpl::matchLongest(const uint16_t* text, int units, int* matchedUnits,
                                   const DATDict* context) const {
    if (NotInited()) return 0;
    const auto count = uint32_t(std::max(units, 0));
    if (context != nullptr) {
        const int32_t value = context->matchLongest(text, count, matchedUnits);
        if (value > 0) return value;
    }
    if (userLexicon_ != nullptr) {
        const int32_t value = userLexicon_->matchLongest(text, count, matchedUnits);
        if (value > 0) return value;
    }
    return master_->matchLongest(text, count, matchedUnits);
}

int CoreDictImpl::matchAll(const char* bytes, int count, TrieBase::MatchInfo* out, int max,
                           const DATDict* context) const {
    if (!inited_) return 0;
    const auto n = uint32_t(std::max(count, 0));
    const auto capacity = uint32_t(std::max(max, 0));
    // Matches of different dictionaries are never merged: the first one that returns a non-zero
    // count fills out alone. The cast gives both list elements the same pointer type.
    for (const DATDict* dict : {context, static_cast<const DATDict*>(userLexicon_.get())}) {
        if (dict == nullptr) continue;
        const int found = dict->matchAll(bytes, n, out, capacity);
        if (found != 0) return found;
    }
    return master_->matchAll(bytes, n, out, capacity);
}

double CoreDictImpl::getTotalFreq(const DATDict* context) const {
    if (!inited_) return 0;
    double total = master_->getTotalFreq();
    if (context != nullptr) total += context->getTotalFreq();
    if (userLexicon_ != nullptr) total += userLexicon_->getTotalFreq();
    return total;
}

// The id is read against the master only. An id does not tell which dictionary it came from, so
// one that getWordId found in the context or the user lexicon must not be passed here.
bool CoreDictImpl::getValue(int id, CoreDictWord* word) const {
    if (!inited_) return false;
    const char* record = master_->wordRecord(id);
    return record != nullptr && valueParser_->parse(id, record, word) == 0;
}

const char* CoreDictImpl::FindRecord(const std::string& word, const DATDict* context) const {
    const auto bytes = uint32_t(word.size());
    const DATDict* selected = nullptr;
    int id = -100;
    if (context != nullptr) {
        id = context->getWordId(word.data(), bytes);
        if (id > 0) selected = context;
    }
    if (selected == nullptr && userLexicon_ != nullptr) {
        id = userLexicon_->getWordId(word.data(), bytes);
        if (id > 0) selected = userLexicon_.get();
    }
    if (selected == nullptr) {
        id = master_->getWordId(word.data(), bytes);
        // Unlike the two dictionaries before it, the master may answer with id 0 and still have
        // its record read; only a negative id means the word is nowhere.
        if (id < 0) return nullptr;
        selected = master_.get();
    }
    return selected->wordRecord(id);
}

bool CoreDictImpl::forEachPinyin(
    const std::string& word, const DATDict* context,
    const std::function<void(std::string_view, std::string_view)>& visit) const {
    if (NotInited()) return false;
    std::string_view pinyinText;
    std::string_view posText;
    if (!ValueParser::recordTexts(FindRecord(word, context), &pinyinText, &posText)) return false;
    if (pinyinText.empty() || pinyinText == "NULL") return false;
    // Items have the form tag;reading, as in "n;ma|v;mb". The result is true once there is text to
    // walk, even if no item is a pair and visit is never called.
    ForEachPair(pinyinText, '|', ';', visit);
    return true;
}

bool CoreDictImpl::getPinyin(const std::string& word, std::map<std::string, std::string>& pinyin,
                             const DATDict* context) const {
    const bool found =
        forEachPinyin(word, context, [&pinyin](std::string_view tag, std::string_view reading) {
            pinyin[std::string(tag)] = std::string(reading);
        });
    // The emptiness test covers a text without a single pair, for which forEachPinyin still
    // returns true. When a tag occurs twice, the later reading stays.
    return found && !pinyin.empty();
}

bool CoreDictImpl::getPinyin(const std::string& word, const std::string& key, std::string& pinyin,
                             const DATDict* context) const {
    // Only one-character entries can match: a tag selects the entry of its first letter. A
    // later item of that entry replaces an earlier one.
    const std::string_view wanted = std::string_view(key).substr(0, 1);
    std::optional<std::string_view> reading;
    forEachPinyin(word, context, [&](std::string_view tag, std::string_view text) {
        if (tag == wanted) reading = text;
    });
    if (!reading) return false;
    pinyin.assign(*reading);
    return true;
}

bool CoreDictImpl::getPinyinOfLowestTag(const std::string& word, std::string& pinyin,
                                        const DATDict* context) const {
    std::string_view lowest;
    std::optional<std::string_view> reading;
    forEachPinyin(word, context, [&](std::string_view tag, std::string_view text) {
        // With <= the later of two equal tags wins: "v;a|n;b|n;c" gives c. That is the first entry
        // of the map the first getPinyin would fill, found without building it. The test of
        // reading lets the first tag in, as no tag sorts at or below the empty start value.
        if (!reading || tag <= lowest) {
            lowest = tag;
            reading = text;
        }
    });
    if (!reading) return false;
    pinyin.assign(*reading);
    return true;
}

bool CoreDictImpl::getPosProp(const std::string& word, std::map<std::string, float>& props,
                              const DATDict* context) const {
    return forEachPosProp(word, context, [&props](std::string_view tag, float value) {
        props[std::string(tag)] = value;
    });
}

bool CoreDictImpl::forEachPosProp(const std::string& word, const DATDict* context,
                                  const std::function<void(std::string_view, float)>& visit) const {
    if (NotInited()) return false;
    std::string_view pinyinText;
    std::string_view posText;
    if (!ValueParser::recordTexts(FindRecord(word, context), &pinyinText, &posText)) return false;
    if (posText.empty() || posText == "NULL") return false;
    bool any = false;
    ForEachPair(posText, '|', '=', [&](std::string_view tag, std::string_view value) {
        // The copy supplies the terminating zero that strtod_l needs and a view lacks. A value
        // that does not start with a number reads as 0.
        visit(tag, float(ParseDecimal(std::string(value))));
        any = true;
    });
    // Unlike forEachPinyin, this is true only if at least one pair was visited.
    return any;
}

// ---------------------------------------------------------------------------------------------
// UserDictBuilder

namespace {

// Lines are taken in pieces of at most this many bytes, as a line buffer of 4096 would give them.
constexpr size_t kPieceBytes = 4095;
// Well above the 64 units an entry may have, so that a somewhat longer word still converts and is
// reported as too long.
constexpr int kMaxUnits = 512;
constexpr int16_t kUserWordTag = 7400;

// LET, NUM or LET_NUM when every unit is ASCII up to 126, else no class.
uint32_t CharacterClass(const uint16_t* units, int count) {
    bool letters = false;
    bool digits = false;
    for (int i = 0; i < count; ++i) {
        const uint16_t u = units[i];
        // One unit above 126 rules out a class for the whole word, while ASCII punctuation is
        // merely ignored: "mp3" and "mp-3" are both LET_NUM, and "--" has no class.
        if (u > 126) return 0;
        letters |= (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        digits |= u >= '0' && u <= '9';
    }
    if (letters) return digits ? kNewWordLetNum : kNewWordLet;
    return digits ? kNewWordNum : 0;
}

// The words of a list that no entry can hold, named on one line for the list: the first few
// with their lines and why, then how many more.
class LeftOutWords {
  public:
    void Add(size_t line, std::string_view word, const char* why) {
        // Words past the third are counted but not named, which gives Report its remainder: of 5
        // words left out, it names three and adds "and 2 more words".
        if (count_++ >= kNamed) return;
        const std::string shown = IsStrictUtf8(word) ? std::string(word) : EscapedBytes(word);
        if (!named_.empty()) named_ += "; ";
        named_ += "line " + std::to_string(line) + ": word \"" + shown + "\" " + why;
    }

    void Report(const std::string& path) const {
        if (count_ == 0) return;
        std::string why = named_;
        if (count_ > kNamed) {
            const size_t more = count_ - kNamed;
            why += "; and " + std::to_string(more) + (more == 1 ? " more word" : " more words") +
                   " that cannot be held";
        }
        PrintErrLine(ResourceRefusal(path, why + "; left out"));
    }

  private:
    static constexpr size_t kNamed = 3;
    size_t count_ = 0;
    std::string named_;
};

}  // namespace

bool UserDictBuilder::buildUserDict(DATDict& dict, const std::string& path,
                                    const ValueParser& parser) const {
    const std::optional<std::string> list = ReadSegmenterFile(path.c_str(), kMaxWordListBytes);
    if (!list) return false;
    const char* frequencyText = "0.5";
    const double frequency = float(ParseDecimal(frequencyText));
    // One tag serves all words of the list. Each entry only points to it, so it has to outlive the
    // add calls below.
    const SemanticTag tag(kUserWordTag, 0.5f);
    double total = 0;
    int32_t counted = 0;
    uint16_t units[kMaxUnits];
    char record[1024];
    LeftOutWords leftOut;
    size_t number = 0;  // of the line being read
    // Each piece of a line is one word.
    const auto add = [&](std::string_view piece) {
        std::string word(piece);
        const size_t first = word.find_first_not_of(" \t");
        if (first == std::string::npos) return;
        word = word.substr(first, word.find_last_not_of(" \t") - first + 1);
        // Counted before the presence test, so a repeated word still adds to the total.
        total += frequency;
        const int count =
            EncodeConverter::utf8ToUtf16(word.data(), int(word.size()), units, kMaxUnits);
        if (count < 1) return leftOut.Add(number, word, "cannot be converted to UTF-16");
        if (count > DATDict::kMaxWordUnits) {
            return leftOut.Add(number, word, "is longer than 64 UTF-16 units");
        }
        // Comes before the class and the presence test, so words that normalize to the same units
        // count as one entry.
        Utility::normalize(units, count);
        CoreDictWord entry;
        // The entry holds the natural logarithm, about -0.693 for 0.5, while the dictionary's
        // total sums the plain frequencies.
        entry.freq = float(std::log(frequency));
        entry.typeBits = CharacterClass(units, count);
        entry.pairCount2 = 1;
        entry.pairs2 = &tag;
        const auto* key = reinterpret_cast<const char*>(units);
        // match takes a length in bytes and add one in units, hence the doubling here. A word
        // already present keeps its first record.
        if (dict.match(key, uint32_t(count) * 2) != nullptr) return;
        uint32_t size = 0;
        if (parser.serialize(entry, record, sizeof record, &size) != 0 ||
            dict.add(units, uint32_t(count), record, size) < 0) {
            return leftOut.Add(number, word, "cannot be stored");
        }
        ++counted;
    };
    TextLines lines(*list);
    // Checked before the first word is added, so a refused list leaves the dictionary as it was.
    if (!lines.Fault().empty()) {
        PrintErrLine(ResourceRefusal(path, lines.FaultReason()));
        return false;
    }
    for (std::string_view line; lines.Next(line);) {
        number = lines.Number();
        // A line of 5000 bytes is taken as two words, of 4095 and 905 bytes. The test for at == 0
        // lets an empty line through once, and add drops it.
        for (size_t at = 0; at == 0 || at < line.size(); at += kPieceBytes) {
            add(line.substr(at, kPieceBytes));
        }
    }
    leftOut.Report(path);
    // Both totals are added to what the dictionary already holds. The list a, a, b raises the
    // frequency by 1.5 but the word count by 2; words left out also add their 0.5 without being
    // counted.
    dict.setTotalFreq(dict.getTotalFreq() + total);
    dict.setTotalWordCount(dict.getTotalWordCount() + counted);
    return true;
}

}  // namespace ws
