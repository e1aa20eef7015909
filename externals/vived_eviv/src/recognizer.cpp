/*
 * Finds typed tokens in a chunk's UTF-16 text, through an automaton or as runs of number
 * characters, and works out how a match divides into smaller pieces. Each init registers a buffer
 * with the segmentation prototype and keeps its index; doRecognize uses that index on the context
 * it is given and does nothing while it is unset or out of range. Automaton matches are stored as
 * found, except that dates and times go through a splitter first. The cutting rests on one table
 * of bit sets holding character classes and token types side by side, so a type is tested directly
 * against a character's entry.
 */
#include "externals/vived_eviv/src/recognizer.h"

#include <algorithm>
#include <cstring>

#include "externals/vived_eviv/src/config.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/new_word_type.h"

namespace ws {

void getNewWordTypeString(uint32_t mask, std::vector<std::string>& names) {
    static const std::pair<uint32_t, const char*> kOrder[] = {
        {kNewWordNr, "NR"},
        {kNewWordNrChn, "NR_CHN"},
        {kNewWordNrEng, "NR_ENG"},
        {kNewWordNrJpn, "NR_JPN"},
        {kNewWordNt, "NT"},
        {kNewWordNum, "NUM"},
        {kNewWordOrd, "ORD"},
        {kNewWordLet, "LET"},
        {kNewWordLetNum, "LET_NUM"},
        {kNewWordChNum, "CH_NUM"},
        {kNewWordDate, "DATE"},
        {kNewWordTime, "TIME"},
        {kNewWordTel, "TEL"},
        {kNewWordEmail, "EMAIL"},
        {kNewWordUrl, "URL"},
        {kNewWordIp, "IP"},
        {kNewWordHiragana, "HIRAGANA"},
        {kNewWordKatakana, "KATAKANA"},
    };
    // Names are appended to what the vector already holds, and a mask that meets no row adds
    // nothing.
    for (const auto& [bit, name] : kOrder) {
        if (mask & bit) names.emplace_back(name);
    }
}

// ---------------------------------------------------------------------------------------------
// MultiTypeHandler

namespace {

// Bits are ORed in, so a character may appear in several rows and the order of the calls does not
// matter. The table is indexed by UTF-16 unit, so the strings should hold only characters that
// take a single unit.
void SetAll(std::vector<uint32_t>& table, const char* utf8, uint32_t bits) {
    const std::u16string units = EncodeConverter::utf8ToUtf16(utf8);
    for (char16_t unit : units) table[unit] |= bits;
}

// A match record of one entry: the whole match as one unit of its type.
void FillSingleEntry(regnode& record, uint32_t type, int start, int length) {
    record.type = int32_t(type);
    record.start = start;
    record.length = length;
    record.count = 1;
    record.types[0] = int32_t(type);
    record.lengths[0] = length;
}

bool IsDigitUnit(uint16_t unit) {
    return (unit >= '0' && unit <= '9') || (unit >= 0xFF10 && unit <= 0xFF19);
}

}  // namespace

// With 65536 entries every 16-bit unit is a valid index, which is why the lookups elsewhere need
// no range check.
MultiTypeHandler::MultiTypeHandler() : charTypes_(65536, 0) {
    std::vector<uint32_t>& t = charTypes_;
    for (uint16_t u = 'a'; u <= 'z'; ++u) t[u] |= kLetter;
    for (uint16_t u = 'A'; u <= 'Z'; ++u) t[u] |= kLetter;
    for (uint16_t u = 0xFF41; u <= 0xFF5A; ++u) t[u] |= kLetter;
    for (uint16_t u = 0xFF21; u <= 0xFF3A; ++u) t[u] |= kLetter;
    for (uint16_t u = '0'; u <= '9'; ++u) t[u] |= kDigit;
    for (uint16_t u = 0xFF10; u <= 0xFF19; ++u) t[u] |= kDigit;
    // The types in which these marks separate parts. Rows below add more types to it: '-' also
    // counts for dates, times and telephone numbers.
    const uint32_t separators =
        kNewWordNum | kNewWordLet | kNewWordLetNum | kNewWordEmail | kNewWordUrl | kNewWordIp;
    SetAll(t, "·", kNewWordDate | kNewWordTime);
    SetAll(t, "世代份刻号小年度日时時月秒紀纪钟間", kUnitChar | kNewWordDate | kNewWordTime);
    SetAll(t, "()（）", kNewWordTel);
    // The TEL letters are letters too: only their type bits differ from the rows above.
    SetAll(t, "ＥＴＸｅｔｘ", kLetter | kNewWordTel);
    SetAll(t, "转", kUnitChar | kNewWordTel);
    SetAll(t, "ETXetx", kLetter | kUnitChar | kNewWordTel);
    SetAll(t, "の万之亿億兆千百第零", kNewWordChNum | kNewWordOrd);
    SetAll(t, "ゼロ番目", kUnitChar | kNewWordChNum | kNewWordOrd);
    SetAll(t, "十", kNewWordDate | kNewWordChNum | kNewWordTime | kNewWordOrd);
    SetAll(t, "分点", kUnitChar | kNewWordDate | kNewWordChNum | kNewWordTime | kNewWordOrd);
    SetAll(t, "#%&'+=?@_‰﹒％", separators);
    SetAll(t, ":：", separators | kNewWordDate | kNewWordTime);
    SetAll(t, "-－", separators | kNewWordDate | kNewWordTime | kNewWordTel);
    SetAll(t, "．", separators | kNewWordChNum | kNewWordOrd);
    SetAll(t, "./／", separators | kNewWordChNum | kNewWordOrd | kNewWordDate | kNewWordTime);
}

// Only the number split length comes from the configuration; the other switches are simply turned
// on. Until this has run, wholeTime_ and wholeDate_ are false and getSubSemanticUnit yields
// nothing.
bool MultiTypeHandler::init(const WsConfig& config) {
    cutTel_ = cutTimeLetter_ = cutLetNum_ = cutDateLetter_ = true;
    wholeTime_ = wholeDate_ = true;
    cutOrdinalPrefix_ = keepNumbers_ = true;
    numberSplitLength_ = config.numberSplitLen;
    return true;
}

// Returns 1 to keep a match and -1 to refuse it. The end-of-text test must come first, because
// text[matchLength] is the unit after the match and does not exist when the match fills the text.
int MultiTypeHandler::process(unsigned int type, int matchLength, int textLength,
                              const uint16_t* text) {
    if (matchLength == textLength) return 1;
    if (type != kNewWordTel) return 1;
    return IsDigitUnit(text[matchLength]) ? -1 : 1;
}

// Returns the number of records written, 0 or 1. The type is compared for equality, so a date or
// time type carrying further bits yields 0 and doRecognize then stores nothing for it.
int MultiTypeHandler::getSubSemanticUnit(unsigned int type, const uint16_t*, int start, int length,
                                         regnode* records, int capacity) const {
    const bool whole = (type == kNewWordTime && wholeTime_) || (type == kNewWordDate && wholeDate_);
    if (!whole || capacity < 1) return 0;
    FillSingleEntry(records[0], type, start, length);
    return 1;
}

// Emits a run as one piece with flag 0, or breaks a digit run longer than the split length into
// pieces flagged 1. With a split length of 3, seven digits give 3, 3, 1, the short last piece
// flagged too, while three digits stay whole. A split length of 0 or less turns the breaking off.
void MultiTypeHandler::AddDigitRun(int run, bool isDigits, std::vector<uint8_t>& pieces,
                                   std::vector<uint8_t>& flags) const {
    if (run <= 0) return;
    if (isDigits && numberSplitLength_ > 0 && run > numberSplitLength_) {
        for (; run > 0; run -= int(std::min<int64_t>(run, numberSplitLength_))) {
            pieces.push_back(uint8_t(std::min<int64_t>(run, numberSplitLength_)));
            flags.push_back(0x1);
        }
        return;
    }
    pieces.push_back(uint8_t(run));
    flags.push_back(0);
}

// Cuts around each unit marked for the type and wherever letters meet digits. If '-' is the only
// marked unit, "ab-12" gives 2, 1, 2, and "ab12" gives 2, 2. Returns false, with both vectors
// empty, when the match stays whole.
bool MultiTypeHandler::LetterDigitCuts(unsigned int type, const uint16_t* text, int length,
                                       std::vector<uint8_t>& pieces,
                                       std::vector<uint8_t>& flags) const {
    int pending = 0;
    int pendingKind = 0;  // 0 other, 1 letters, 2 digits
    bool cut = false;
    for (int i = 0; i < length; ++i) {
        const uint32_t bits = charTypes_[text[i]];
        if (bits & type) {
            AddDigitRun(pending, pendingKind == 2, pieces, flags);
            pieces.push_back(1);
            flags.push_back(0);
            pending = 0;
            pendingKind = 0;
            cut = true;
            continue;
        }
        const int kind = (bits & kDigit) ? 2 : (bits & kLetter) ? 1 : 0;
        if (pending > 0 && pendingKind != 0 && kind != 0 && kind != pendingKind) {
            AddDigitRun(pending, pendingKind == 2, pieces, flags);
            pending = 0;
            cut = true;
        }
        // A unit that is neither letter nor digit joins the pending run without changing its kind,
        // so a letter, such a unit and then a digit still cut before the digit.
        if (pending == 0 || kind != 0) pendingKind = kind;
        ++pending;
    }
    if (!cut) {
        pieces.clear();
        flags.clear();
        // A number with no cut inside is still broken up when it is longer than the split length.
        if (type == kNewWordNum && numberSplitLength_ > 0 && numberSplitLength_ < length) {
            AddDigitRun(length, true, pieces, flags);
            return true;
        }
        return false;
    }
    AddDigitRun(pending, pendingKind == 2, pieces, flags);
    return true;
}

// Cuts around the units marked for the type, flagging the digits before them with 2. As a date,
// "2024年5月" gives pieces 4, 1, 1, 1 with flags 2, 0, 2, 0. Returns false when no marked unit
// occurs.
bool MultiTypeHandler::SeparatorCuts(unsigned int type, const uint16_t* text, int length,
                                     std::vector<uint8_t>& pieces,
                                     std::vector<uint8_t>& flags) const {
    int last = 0;
    bool cut = false;
    for (int i = 0; i < length; ++i) {
        const uint32_t bits = charTypes_[text[i]];
        if (!(bits & type)) continue;
        if (i > last) {
            // Only the unit just before the separator decides: after a digit the whole stretch
            // since the last cut is one piece, otherwise each of its units becomes its own.
            if (charTypes_[text[i - 1]] & kDigit) {
                pieces.push_back(uint8_t(std::min(i - last, 255)));
                flags.push_back(0x2);
            } else {
                for (int k = last; k < i; ++k) {
                    pieces.push_back(1);
                    flags.push_back(0);
                }
            }
        }
        int run = 1;
        // Adjacent unit characters form one piece, so "3小时" as a time gives 1, 2. The characters
        // that follow need only kUnitChar, not the bit of the type.
        if ((bits & kUnitChar) && i + 1 < length && (charTypes_[text[i + 1]] & kUnitChar)) {
            while (i + run < length && (charTypes_[text[i + run]] & kUnitChar)) ++run;
        }
        pieces.push_back(uint8_t(std::min(run, 255)));
        flags.push_back(0);
        // The loop's own increment supplies the last step, so the next unit read is the one at
        // `last`.
        i += run - 1;
        last = i + 1;
        cut = true;
    }
    if (!cut) {
        pieces.clear();
        flags.clear();
        return false;
    }
    // What follows the last separator is one piece with flag 0, even if it is digits: "10:30" as a
    // time gives 2, 1, 2 with flags 2, 0, 0.
    if (last < length) {
        pieces.push_back(uint8_t(std::min(length - last, 255)));
        flags.push_back(0);
    }
    return true;
}

// Picks the way of cutting by type and writes the pieces into the record. A match left whole also
// returns 0, so callers tell the two apart by subGramHead, which is then 0.
int MultiTypeHandler::getSubGram(unsigned int type, const uint16_t* text, regnode* record,
                                 int length) const {
    if (charTypes_.empty()) return -1;
    record->subGramHead = 0;
    std::vector<uint8_t> pieces;
    std::vector<uint8_t> flags;
    bool made = false;
    const bool letterDigit = (type & (kNewWordEmail | kNewWordUrl | kNewWordLet | kNewWordIp)) ||
                             (type == kNewWordLetNum && cutLetNum_) ||
                             (type == kNewWordNum && !keepNumbers_);
    // After init this branch takes plain numbers, which therefore stay whole; the split length
    // matters here only to digit runs inside the other types that LetterDigitCuts handles.
    if (type == kNewWordNum && keepNumbers_) {
        made = false;
    } else if (letterDigit) {
        made = LetterDigitCuts(type, text, length, pieces, flags);
    } else if ((type == kNewWordChNum || type == kNewWordOrd) && cutOrdinalPrefix_) {
        if (length > 0 && text[0] == 0x7B2C) {  // 第
            // The prefix is split from the rest: four units give 1, 3. A rest of more than 127
            // units is written as 0.
            pieces = {1, uint8_t(length >= 128 ? (length == 128 ? 127 : 0) : length - 1)};
            flags = {0, 0};
            made = true;
        }
    } else if (type == kNewWordTime || type == kNewWordDate || type == kNewWordChNum ||
               type == kNewWordOrd || (type == kNewWordTel && cutTel_) ||
               ((type & 0x1000) && (type & 1) && cutTimeLetter_) ||
               ((type & 0x100) && (type & 1) && cutDateLetter_)) {
        made = SeparatorCuts(type, text, length, pieces, flags);
    }
    if (!made || pieces.empty()) return 0;
    // At most 127 pieces are kept, which leaves index 127 for the 0 that ends the list of lengths.
    const size_t count = std::min<size_t>(pieces.size(), 127);
    // The high bit says that pieces exist and the low seven hold the match length, or 0 from 128
    // units up: a match of 7 gives 0x87.
    record->subGramHead = uint8_t(0x80 + (length < 128 ? length : 0));
    std::memcpy(record->subGramLengths, pieces.data(), count);
    record->subGramLengths[count] = 0;
    // Flags sit one place further on than lengths: piece k has its length at k and its flag at k +
    // 1.
    for (size_t k = 0; k < count; ++k) record->subGramFlags[k + 1] = flags[k];
    return 0;
}

// ---------------------------------------------------------------------------------------------
// DFA recogniser

int DFARecognizer::init(const char* path, float weight, TextSegmentation* prototype,
                        const WsConfig& config) {
    if (path == nullptr || *path == '\0' || prototype == nullptr) return -1;
    builder_ = std::make_unique<CNFABuilder>();
    std::set<int> scratch;
    if (builder_->Init(path, scratch) != 0) return -1;
    // The index is given out by the prototype but used on a context's newWordBuffers, so contexts
    // need to have the buffers registered here.
    bufferIndex_ = prototype->addNewWordBuffer(kRecognizerBufferKey, weight);
    splitter_ = std::make_unique<MultiTypeHandler>();
    if (!splitter_->init(config)) return -1;
    auto handler = std::make_unique<MultiTypeHandler>();
    // The builder is given a raw pointer, while postHandlers_ owns the object. Moving the
    // unique_ptr leaves the object where it is, so the pointer stays valid.
    builder_->addHandler(handler.get());
    postHandlers_.push_back(std::move(handler));
    return 0;
}

int DFARecognizer::clear() {
    // The builder goes first, since it was given raw pointers to handlers that postHandlers_ owns.
    // With it gone, doRecognize returns at once.
    builder_.reset();
    splitter_.reset();
    postHandlers_.clear();
    return 0;
}

// Scans from left to right, moving one unit on where nothing matches and past the match where
// something does, so a stored match is not searched again from its inside.
int DFARecognizer::doRecognize(TokenizeContext* context) {
    if (builder_ == nullptr || context == nullptr || bufferIndex_ < 0 ||
        size_t(bufferIndex_) >= context->newWordBuffers.size()) {
        return 0;
    }
    NewWordBuffer& buffer = context->newWordBuffers[size_t(bufferIndex_)];
    const uint16_t* text = context->matchText;
    const int total = int(context->length);
    regnode record;
    for (int pos = 0; pos < total;) {
        int matched = 0;
        if (builder_->SearchForDFA(text + pos, record, matched, total - pos) != 1) {
            ++pos;
            continue;
        }
        const uint32_t type = uint32_t(record.type);
        // The search runs on text + pos, so the record's start is relative and is made absolute
        // here.
        const int start = pos + record.start;
        const int length = record.length;
        // Bit 0 in the type exempts a date or time from splitting; it is then stored as it was
        // found.
        const bool split =
            ((type & kNewWordTime) && !(type & 1)) || ((type & kNewWordDate) && !(type & 1));
        if (!split) {
            buffer.Store(uint32_t(start), uint8_t(length), record);
            // Stepping at least one unit keeps the loop from standing still on an empty match.
            pos += std::max(length, 1);
            continue;
        }
        regnode units[3];
        const int filled = splitter_->getSubSemanticUnit(type, text, start, length, units, 3);
        int end = 0;
        for (int k = 0; k < filled; ++k) {
            // Units that start outside the chunk or are empty are dropped, and do not move `end`.
            if (units[k].start < 0 || units[k].start >= total || units[k].length <= 0) continue;
            buffer.Store(uint32_t(units[k].start), uint8_t(units[k].length), units[k]);
            end = std::max(end, units[k].start + units[k].length);
        }
        // Always forward: a match that stores no unit is passed over whole.
        pos = std::max(end, start + std::max(length, 1));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Number recogniser

int NumRecognizer::init(TextSegmentation* prototype) {
    bufferIndex_ = prototype->addNewWordBuffer(kRecognizerBufferKey, 1.0f);
    numberChars_.clear();
    // Only lower-case ASCII letters are listed, so an upper-case letter ends a run.
    const std::u16string units = EncodeConverter::utf8ToUtf16(
        "0123456789abcdefghijklmnopqrstuvwxyz%-./:@\\_—…‰"
        "〇一二三四五六七八九十百千万亿零");
    numberChars_.insert(units.begin(), units.end());
    return 0;
}

// Stores runs of two or more number characters as CH_NUM. In "3天12" the lone 3 is not stored, 天 is
// skipped, and 12 is stored at position 2 with length 2.
int NumRecognizer::doRecognize(TokenizeContext* context) {
    if (context == nullptr || bufferIndex_ < 0 ||
        size_t(bufferIndex_) >= context->newWordBuffers.size()) {
        return 0;
    }
    NewWordBuffer& buffer = context->newWordBuffers[size_t(bufferIndex_)];
    const uint16_t* text = context->matchText;
    const int total = int(context->length);
    for (int pos = 0; pos < total;) {
        int run = 0;
        // The cap of kMaxRun keeps the length within the byte passed to Store, and the bound on
        // `total` is tested before the text is read.
        while (run < kMaxRun && pos + run < total && numberChars_.count(text[pos + run]) != 0) {
            ++run;
        }
        if (run >= 2) {
            regnode record;
            FillSingleEntry(record, kNewWordChNum, pos, run);
            buffer.Store(uint32_t(pos), uint8_t(run), record);
        }
        // The unit that ended the run is passed over too.
        pos += run + 1;
    }
    return 0;
}

}  // namespace ws
