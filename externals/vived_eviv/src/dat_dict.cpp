/*
 * Looks up, extends, loads and saves a dictionary whose trie turns a key into the byte offset of
 * its record in one value area. A lookup runs key to trie to offset, and the offset is
 * bounds-checked against `dataLen_` before a record is handed out. Adding a word appends its
 * record at `dataLen_` and stores that offset in the trie, so the two must change together.
 * Loading points the value area into the given image, while growth moves it to a heap block, and
 * `ownsData_` says which of them is to be freed. `ValueParser` keeps no state and converts word
 * records between packed bytes and `CoreDictWord`.
 */
#include "externals/vived_eviv/src/dat_dict.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/byte_read.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/new_word_type.h"

namespace ws {

namespace {

constexpr int kWordHeader = 10;  // freq, recordLength, typeByte and the three counts

// An empty block counts as written and its pointer is never looked at, so it may be null.
bool WriteBlock(FILE* file, const void* data, size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Converts a UTF-8 word into `units` (one per input byte at most); the number written.
int ToUnits(const char* word, uint32_t bytes, std::vector<uint16_t>& units) {
    // One unit per byte is enough: UTF-8 sequences of 1, 2 and 3 bytes give one unit, those of 4
    // bytes give two. The vector keeps this size afterwards, so callers must use the returned
    // count and not `units.size()`.
    units.resize(bytes);
    return EncodeConverter::utf8ToUtf16(word, int(std::min<uint32_t>(bytes, INT32_MAX)),
                                        units.data(), int(units.size()));
}

}  // namespace

// The trie is initialised on the first add: a dictionary that is only loaded never needs the
// cells of an empty one.
DATDict::DATDict() = default;

DATDict::~DATDict() { clearData(); }

// Byte 0 is never given to a record, so the first id is 1 and a trie value of 0 can mean "not
// found".
void DATDict::ResetCounts() {
    dataMax_ = 0;
    dataLen_ = 1;
}

int DATDict::loadDict(const char* path) {
    // Set before anything can fail, so adds are refused from here on even when the load does not
    // succeed.
    readOnly_ = true;
    if (mapping_.GetPtr() != nullptr) {
        // Mapping again gives back the earlier mapping: nothing may point into it any more.
        clearData();
        ResetCounts();
        trie_.clear();
    }
    const auto* image = static_cast<const char*>(mapping_.MapFile(path, kMaxDictionaryBytes));
    if (image == nullptr) return -1;
    const int result = loadDict(image, static_cast<uint32_t>(mapping_.Length()));
    // Only refused content is reported here; a file that could not be mapped has already returned
    // -1 above.
    if (result != 0) RefuseContent(path, failure_.at, failure_.what);
    return result;
}

// The value area is used in place, so the image must outlive its use by this dictionary. The
// counts go into the members before they are checked, which is why both count failures call
// `ResetCounts` before returning.
int DATDict::loadDict(const char* image, uint32_t length) {
    if (image == nullptr || length < uint32_t(kHeaderSize)) {
        failure_ = {0, "the header needs " + std::to_string(kHeaderSize) + " bytes, " +
                           std::to_string(image == nullptr ? 0 : length) + " remain"};
        return -1;
    }
    // `setVersion` measures the text with strlen, which would run on into the counts if no NUL
    // ended it within the 32 bytes. Without that NUL the earlier version text stays.
    if (std::memchr(image, '\0', 32) != nullptr) setVersion(image);
    dataMax_ = ReadAt<uint32_t>(image + 32);
    dataLen_ = ReadAt<int32_t>(image + 36);
    maxKeyLen_ = ReadAt<uint32_t>(image + 40);
    totalWordCount_ = ReadAt<int32_t>(image + 44);
    totalFreq_ = ReadAt<double>(image + 48);
    // The records in use must lie inside the value area, and the area inside the image.
    if (int32_t(dataMax_) < 0 || dataMax_ > length - kHeaderSize) {
        // `at` is the byte offset of the offending field in the file: 32 for the area size, 36 for
        // the bytes in use.
        failure_ = {32, "the value area of " + std::to_string(int32_t(dataMax_)) +
                            " bytes does not fit in the file of " + std::to_string(length) +
                            " bytes"};
        ResetCounts();
        return -1;
    }
    // An empty dictionary has an area of 0 bytes and still states 1 in use, hence the lower bound
    // of 1 on the limit. An area of 1024 bytes allows 1 to 1024.
    if (dataLen_ < 1 || uint32_t(dataLen_) > std::max<uint32_t>(dataMax_, 1)) {
        failure_ = {36, "the value area has " + std::to_string(dataLen_) +
                            " bytes in use, not 1 to " +
                            std::to_string(std::max<uint32_t>(dataMax_, 1))};
        ResetCounts();
        return -1;
    }
    // With an area of 0 bytes `dataLen_` is 1, so no offset passes the bounds checks and the
    // pointer need not be set.
    if (dataMax_ != 0) {
        if (ownsData_) std::free(valueArea_);
        valueArea_ = const_cast<char*>(image) + kHeaderSize;  // read in place, never written
        ownsData_ = false;
    }
    const char* trieImage = image + kHeaderSize + dataMax_;
    if (trie_.load(trieImage, length - kHeaderSize - dataMax_) == nullptr) {
        // Keep the reason, and leave a trie that finds nothing.
        const std::string reason = trie_.get_err();
        // The trie counts its failure position from its own start, so the header and the value
        // area are added to get a file position. With an area of 1024 bytes, trie byte 8 is file
        // byte 56 + 1024 + 8 = 1088.
        failure_ = trie_.loadFailure();
        failure_.at += kHeaderSize + uint64_t(dataMax_);
        trie_.clear();
        trieError_ = reason;
        return -4;
    }
    trieError_.clear();
    loaded_ = true;
    return 0;
}

int DATDict::writeDict(const char* path) {
    FILE* file = path == nullptr ? nullptr : std::fopen(path, "wb");
    if (file == nullptr) return -1;
    int result = writeDict(file);
    // Closing can still flush buffered bytes, so its failure counts as a failed write, but an
    // earlier error code is kept.
    if (std::fclose(file) != 0 && result == 0) result = -7;
    return result;
}

// Needs a version, set by `setVersion` or taken from a loaded image, before anything is written.
// The stream is left open for the caller.
int DATDict::writeDict(FILE* file) {
    if (version_[0] == '\0') return -3;
    // These 24 bytes follow the 32 of the version, so index 0 here is file offset 32 and the
    // float64 at index 16 lands on 48.
    char numbers[24];
    WriteAt(numbers, dataMax_);
    WriteAt(numbers + 4, dataLen_);
    WriteAt(numbers + 8, maxKeyLen_);
    WriteAt(numbers + 12, totalWordCount_);
    WriteAt(numbers + 16, totalFreq_);
    if (!WriteBlock(file, version_, 32) || !WriteBlock(file, numbers, sizeof numbers)) return -7;
    if (dataMax_ > 0) {
        // A dictionary without an area of its own writes zeros, so the file stays well formed.
        std::vector<char> zeros;
        const char* area = valueArea_;
        if (area == nullptr) {
            zeros.assign(dataMax_, '\0');
            area = zeros.data();
        }
        if (!WriteBlock(file, area, dataMax_)) return -7;
    }
    // A dictionary without words has not made its trie yet; the reader refuses a trie without
    // cells, so the empty one is written.
    if (trie_.left().cellCount() == 0) trie_.init();
    // Buffered writes fail late: a failed flush is a failed write too.
    return trie_.write(file) && std::fflush(file) == 0 && !std::ferror(file) ? 0 : -7;
}

// Negative results cast to unsigned become huge and fail the upper bound: -100 turns into
// 4294967196 and gives null.
const char* DATDict::operator[](uint32_t offset) const {
    if (valueArea_ == nullptr || offset == 0 || offset >= uint32_t(dataLen_)) return nullptr;
    return valueArea_ + offset;
}

// The length comes from strlen, so this suits only keys without zero bytes. The UTF-16LE key of
// "A" is 41 00 and would be cut to one byte; use `match` with a length for such keys.
const char* DATDict::operator[](const char* key) const {
    return key == nullptr ? nullptr : match(key, uint32_t(std::strlen(key)));
}

const char* DATDict::match(const char* key, uint32_t keyBytes) const {
    const int32_t value = trie_.match(key, int(std::min<uint32_t>(keyBytes, INT32_MAX)));
    return (*this)[uint32_t(value)];
}

// The trie works in bytes and reports the index of the last matched byte: a two-unit key ends at
// byte 3, and (3 + 1) / 2 gives 2 units. Units are clamped before doubling so that the byte count
// fits an int. The returned value is not checked against `dataLen_` here, so fetch its record
// through a checked accessor.
int32_t DATDict::matchLongest(const uint16_t* text, uint32_t units, int* matchedUnits) const {
    int lastByte = 0;
    const int32_t value =
        trie_.matchLongest(reinterpret_cast<const char*>(text),
                           int(std::min<uint32_t>(units, INT32_MAX / 2) * 2), &lastByte);
    *matchedUnits = value == 0 ? 0 : (lastByte + 1) / 2;
    return value;
}

// Unlike `matchLongest`, this takes its length in bytes: a text of 5 units is passed as 10.
int DATDict::matchAll(const char* bytes, uint32_t count, TrieBase::MatchInfo* out,
                      uint32_t max) const {
    return trie_.matchAll(bytes, int(std::min<uint32_t>(count, INT32_MAX)), out,
                          int(std::min<uint32_t>(max, INT32_MAX)));
}

int DATDict::getWordId(const char* word, uint32_t bytes) const {
    // Short words convert on the stack; lookups allocate only for words over 256 bytes.
    uint16_t local[256];
    std::vector<uint16_t> heap;
    uint16_t* units = local;
    if (bytes > 256) {
        heap.resize(bytes);
        units = heap.data();
    }
    const int count =
        EncodeConverter::utf8ToUtf16(word, int(std::min<uint32_t>(bytes, INT32_MAX)), units,
                                     int(std::min<uint32_t>(bytes, INT32_MAX)));
    if (count < 1) return -10;
    return getWordId(units, uint32_t(count));
}

int DATDict::getWordId(const uint16_t* word, uint32_t units) const {
    const int32_t value = trie_.match(reinterpret_cast<const char*>(word),
                                      int(std::min<uint32_t>(units, INT32_MAX / 2) * 2));
    // A trie value outside the bytes in use is reported as absent. A valid id only says where the
    // record starts; whether the whole record fits is checked by `wordRecord` or `getValue`.
    return value > 0 && value < dataLen_ ? value : -100;
}

// Reads the layout written by the weighted `_add`: float32 weight, int32 length, then the value.
// Sums are made in 64 bits so a damaged length cannot overflow. For id 1 and length 5, `dataLen_`
// must be at least 1 + 8 + 5 = 14. A refused id leaves both outputs untouched.
int DATDict::getValue(int id, const char** value, float* weight) const {
    const char* record = (*this)[uint32_t(id)];
    if (id <= 0 || record == nullptr || int64_t(id) + 8 > dataLen_) return 0;
    const int32_t length = ReadAt<int32_t>(record + 4);
    if (length < 0 || int64_t(id) + 8 + length > dataLen_) return 0;
    *weight = ReadAt<float>(record);
    // A record without value bytes still delivers its weight, though the result is 0 as for a
    // refused id.
    if (length == 0) {
        *value = nullptr;
        return 0;
    }
    *value = record + 8;
    return length;
}

// The larger of the stated length and the size implied by the counts must fit, because `parse`
// walks the lists by their counts without consulting the stated length. Counts 2, 1 and 3 need 10
// + 6 * 3 + 2 * 3 = 34 bytes, even if the record states fewer.
const char* DATDict::wordRecord(int64_t offset) const {
    if (valueArea_ == nullptr || offset <= 0 || offset + kWordHeader > dataLen_) return nullptr;
    const char* record = valueArea_ + offset;
    const int64_t lists = kWordHeader + 6 * (uint8_t(record[7]) + uint8_t(record[8])) +
                          2 * int64_t(uint8_t(record[9]));
    const int64_t length = std::max<int64_t>(ReadAt<uint16_t>(record + 4), lists);
    return offset + length <= dataLen_ ? record : nullptr;
}

int DATDict::add(const char* word, uint32_t bytes, const float* weight, const char* value,
                 uint32_t valueBytes) {
    std::vector<uint16_t> units;
    const int count = ToUnits(word, bytes, units);
    if (count > kMaxWordUnits) return -9;
    if (count < 1) return -10;
    return add(units.data(), uint32_t(count), weight, value, valueBytes);
}

int DATDict::add(const uint16_t* word, uint32_t units, const float* weight, const char* value,
                 uint32_t valueBytes) {
    if (readOnly_ || (value == nullptr && valueBytes != 0)) return 0;
    const float one = 1.0f;
    return _add(reinterpret_cast<const char*>(word), units * 2, weight == nullptr ? &one : weight,
                value, valueBytes);
}

// Stores the value bytes as they are, without weight and length in front. This suits word records,
// which carry their own header; `getValue` would misread them.
int DATDict::add(const uint16_t* word, uint32_t units, const char* value, uint32_t valueBytes) {
    if (readOnly_ || (value == nullptr && valueBytes != 0)) return 0;
    return _add(reinterpret_cast<const char*>(word), units * 2, value, valueBytes);
}

int DATDict::_add(const char* key, uint32_t keyBytes, const float* weight, const char* value,
                  uint32_t valueBytes) {
    char header[8];
    WriteAt(header, weight == nullptr ? 1.0f : *weight);
    WriteAt(header + 4, int32_t(valueBytes));
    return AppendRecord(key, keyBytes, header, sizeof header, value, valueBytes);
}

int DATDict::_add(const char* key, uint32_t keyBytes, const char* value, uint32_t valueBytes) {
    return AppendRecord(key, keyBytes, nullptr, 0, value, valueBytes);
}

// The new id is the old `dataLen_`, the offset where the record begins. Refusals come before any
// change, so a refused key leaves trie and area as they were.
int DATDict::AppendRecord(const char* key, uint32_t keyBytes, const char* header,
                          uint32_t headerBytes, const char* value, uint32_t valueBytes) {
    if (readOnly_) return 0;
    const int n = int(std::min<uint32_t>(keyBytes, INT32_MAX));
    if (trie_.match(key, n) != 0) return -11;
    const uint64_t size = uint64_t(headerBytes) + valueBytes;
    // Staying `kGrowth` below INT32_MAX leaves room for the rounding up below, so both the ids and
    // the area size fit an int32.
    if (uint64_t(dataLen_) + size >= uint64_t(INT32_MAX) - kGrowth) return 0;
    const int32_t id = dataLen_;
    if (trie_.left().cellCount() == 0) trie_.init();
    trie_.add(key, n, id);
    // Grows in steps of 1024 until the area is strictly larger than the bytes in use. With 1 byte
    // in use and a record of 20, an area of 0 becomes 1024; with 1000 in use and a record of 24,
    // an area of 1024 becomes 2048.
    uint32_t grown = dataMax_;
    while (uint64_t(dataLen_) + size >= grown) grown += kGrowth;
    if (grown != dataMax_) {
        // New bytes are zeroed, so the same words always give the same file.
        char* area =
            static_cast<char*>(ownsData_ ? std::realloc(valueArea_, grown) : std::malloc(grown));
        // A failed realloc keeps the old block, and `valueArea_` is replaced only after this
        // check, so it still points at valid memory when this throws.
        if (area == nullptr) throw std::bad_alloc();
        // An area inside an image cannot be reallocated, so its bytes are copied to the new block.
        if (!ownsData_ && valueArea_ != nullptr) std::memcpy(area, valueArea_, dataMax_);
        std::memset(area + dataMax_, 0, grown - dataMax_);
        // `clearData` drops the area but keeps the counts, so `dataMax_` can be above 0 with no
        // bytes to copy; that range is zeroed instead.
        if (!ownsData_ && valueArea_ == nullptr) std::memset(area, 0, dataMax_);
        valueArea_ = area;
        ownsData_ = true;
        dataMax_ = grown;
    }
    if (headerBytes > 0) std::memcpy(valueArea_ + dataLen_, header, headerBytes);
    if (valueBytes > 0) std::memcpy(valueArea_ + dataLen_ + headerBytes, value, valueBytes);
    dataLen_ += int32_t(size);
    // Counted in bytes, so a word of three units gives 6.
    maxKeyLen_ = std::max(maxKeyLen_, keyBytes);
    return id;
}

const char* DATDict::toolsVersion() const { return trie_.toolsVersion(); }

// Reads just the version text of a file, without loading it. It replaces this dictionary's own
// version, which `writeDict` would then store, and the returned pointer stays valid only as long
// as this object.
const char* DATDict::dictVersion(const char* path) {
    try {
        Gifstream in;
        if (path == nullptr || in.OpenCFileStream(path, kMaxDictionaryBytes) == nullptr)
            return nullptr;
        const long size = in.GetCFileSize();
        const long at = in.TellgCFile();
        if (size < 0 || at < 0 || size - at < 24) return nullptr;
        // Clears all 33 bytes while at most 32 are read, so the text ends in a NUL even when the
        // field is full.
        std::memset(version_, 0, sizeof version_);
        in.FRead(version_, 1, 32);
        return version_;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The saved reason wins because a failed load clears the trie afterwards; the next successful load
// empties it again.
const char* DATDict::getTrieErr() const {
    return trieError_.empty() ? trie_.get_err() : trieError_.c_str();
}

void DATDict::listAllEntries() const { trie_.listAllEntriesUtf8(); }

void DATDict::listAllEntries(const EntryVisitor& visitor) const { trie_.listAll(visitor); }

// Counts and trie stay. Records become unreachable because the accessors return null without an
// area, though `getWordId` can still find ids.
void DATDict::clearData() {
    if (ownsData_) std::free(valueArea_);
    valueArea_ = nullptr;
    ownsData_ = false;
    loaded_ = false;
}

// Takes at most 31 characters; a null or longer text leaves the earlier version in place. Zeroing
// first keeps remains of a longer old text out of the 32 bytes that are written.
void DATDict::setVersion(const char* text) {
    if (text == nullptr || std::strlen(text) >= 32) return;
    std::memset(version_, 0, sizeof version_);
    std::memcpy(version_, text, std::strlen(text));
}

// ---------------------------------------------------------------------------------------------
// ValueParser

namespace {

// typeByte bits 0-1: the character class; bit 2: NR; bits 4-5: extra bits; bits 6-7: the name
// origin.
constexpr uint32_t kClassBits[4] = {0, kNewWordLet, kNewWordNum, kNewWordLetNum};
constexpr uint32_t kOriginBits[4] = {0, kNewWordNrChn, kNewWordNrEng, kNewWordNrJpn};

// Leaves out the name origin, which only `parse` adds; `getFreqProp` therefore never reports it.
uint32_t ClassTypeBits(uint8_t typeByte) {
    return kClassBits[typeByte & 3] | ((typeByte & 4) != 0 ? kNewWordNr : 0);
}

// Inverse of the two tables above. Num with NR, extra bits 2 and origin Jpn packs to 2 + 4 + 0x20
// + 0xC0 = 0xE6. Let and Num given together come back as LetNum, and only the low two extra bits
// survive.
uint8_t PackTypeByte(uint32_t typeBits, int32_t extraBits) {
    uint8_t packed = 0;
    if (typeBits & (kNewWordLet | kNewWordLetNum)) packed |= 1;
    if (typeBits & (kNewWordNum | kNewWordLetNum)) packed |= 2;
    if (typeBits & kNewWordNr) packed |= 4;
    packed |= uint8_t((extraBits & 3) << 4);
    if (typeBits & (kNewWordNrChn | kNewWordNrJpn)) packed |= 0x40;
    if (typeBits & (kNewWordNrEng | kNewWordNrJpn)) packed |= 0x80;
    return packed;
}

int TextStart(const char* record) {
    return kWordHeader + 6 * (uint8_t(record[7]) + uint8_t(record[8])) + 2 * uint8_t(record[9]);
}

}  // namespace

int ValueParser::getFreqProp(const char* record, float* freq, uint32_t* typeBits) const {
    if (record == nullptr) return -1;
    *freq = ReadAt<float>(record);
    *typeBits = ClassTypeBits(uint8_t(record[6]));
    return 0;
}

// Does no bounds checks, so the record should come from `wordRecord`. The word's pointers lead
// into the record and are valid only as long as its memory; empty lists get null pointers.
int ValueParser::parse(int id, const char* record, CoreDictWord* word) const {
    if (record == nullptr) return -1;
    const auto typeByte = uint8_t(record[6]);
    word->wordId = id;
    word->freq = ReadAt<float>(record);
    word->recordLength = ReadAt<uint16_t>(record + 4);
    word->typeBits = ClassTypeBits(typeByte) | kOriginBits[typeByte >> 6];
    word->extraBits = (typeByte >> 4) & 3;
    word->pairCount1 = uint8_t(record[7]);
    word->pairCount2 = uint8_t(record[8]);
    word->idCount = uint8_t(record[9]);
    const char* at = record + kWordHeader;
    word->pairs1 = word->pairCount1 > 0 ? reinterpret_cast<const SemanticTag*>(at) : nullptr;
    at += 6 * word->pairCount1;
    word->pairs2 = word->pairCount2 > 0 ? reinterpret_cast<const SemanticTag*>(at) : nullptr;
    at += 6 * word->pairCount2;
    word->idList = word->idCount > 0 ? at : nullptr;
    const int textStart = TextStart(record);
    // The text is whatever the stated length leaves after the lists: a length of 40 with lists
    // ending at 34 gives 6 bytes, and a length of 34 gives none.
    if (textStart < word->recordLength) {
        word->text = record + textStart;
        word->textLength = uint16_t(word->recordLength - textStart);
    } else {
        word->text = nullptr;
        word->textLength = 0;
    }
    return 0;
}

// The length is computed from the counts and the text, and `word.recordLength` is ignored. Counts
// 1, 1 and 2 with 7 text bytes give 10 + 12 + 4 + 7 = 33. When it does not fit, neither the buffer
// nor `written` is touched.
int ValueParser::serialize(const CoreDictWord& word, char* buffer, uint32_t capacity,
                           uint32_t* written) const {
    const uint32_t size =
        kWordHeader + 6 * (word.pairCount1 + word.pairCount2) + 2 * word.idCount + word.textLength;
    // The record states its length in 16 bits.
    if (size > capacity || size > UINT16_MAX) return -1;
    WriteAt(buffer, word.freq);
    WriteAt(buffer + 4, uint16_t(size));
    buffer[6] = char(PackTypeByte(word.typeBits, word.extraBits));
    buffer[7] = char(word.pairCount1);
    buffer[8] = char(word.pairCount2);
    buffer[9] = char(word.idCount);
    char* at = buffer + kWordHeader;
    // Empty parts may have null pointers, which memcpy must not be given. The four calls below
    // must keep the order in which `parse` walks the record.
    auto copy = [&at](const void* data, size_t bytes) {
        if (bytes > 0) std::memcpy(at, data, bytes);
        at += bytes;
    };
    copy(word.pairs1, 6 * size_t(word.pairCount1));
    copy(word.pairs2, 6 * size_t(word.pairCount2));
    copy(word.idList, 2 * size_t(word.idCount));
    copy(word.text, word.textLength);
    *written = size;
    return 0;
}

bool ValueParser::recordTexts(const char* record, std::string_view* pinyin,
                              std::string_view* posProp) {
    *pinyin = *posProp = std::string_view();
    if (record == nullptr) return false;
    const int textStart = TextStart(record);
    const int recordLength = ReadAt<uint16_t>(record + 4);
    if (textStart >= recordLength) return false;
    const char* text = record + textStart;
    // The text ends at the first NUL or at the end of the record, whichever comes first.
    const size_t length = strnlen(text, size_t(recordLength - textStart));
    // The pieces between runs of colons: one or two.
    std::string_view pieces[2];
    size_t count = 0;
    // Leading colons are skipped and a run counts as one separator: "hao::a" gives "hao" and "a",
    // but "::a" gives "a" as the pinyin and no second text. A third piece, as in "a:b:c", returns
    // false with both views still empty.
    for (size_t at = 0; at < length;) {
        if (text[at] == ':') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < length && text[end] != ':') ++end;
        if (count == 2) return false;
        pieces[count++] = std::string_view(text + at, end - at);
        at = end;
    }
    if (count == 0) return false;
    *pinyin = pieces[0];
    *posProp = pieces[1];
    return true;
}

bool ValueParser::getAllpinyin(int /*id*/, const char* record, std::string& pinyin,
                               std::string& posProp) const {
    std::string_view pinyinText;
    std::string_view posText;
    const bool found = recordTexts(record, &pinyinText, &posText);
    // A null record leaves the caller's strings alone, while a record without usable text empties
    // both.
    if (record != nullptr) {
        pinyin.assign(pinyinText);
        posProp.assign(posText);
    }
    return found;
}

}  // namespace ws
