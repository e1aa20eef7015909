/*
 * Loads, saves, searches and lists byte-keyed tries held as flat arrays of 8-byte cells. A lookup
 * starts at the root and takes one child step per key byte; the value is the base of the cell
 * reached by the end label. DoubleTrie follows its left trie until a base of -2 or lower gives a
 * tail index, then climbs the right trie from the state stored there towards the root. The loaders
 * check size, magic and count in that order before taking cells, and record a refusal that the
 * path overload reports. Cells are either borrowed from the caller's image or owned, and the
 * ownership flags decide what is freed.
 */
#include "externals/vived_eviv/src/trie.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "common/messages.h"
#include "externals/vived_eviv/src/byte_read.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/gfile.h"

namespace ws {

namespace {

constexpr const char kDoubleArrayMagic[] = "DATRIE V1.0.0";
constexpr const char kDADLMagic[] = "DADLTrie V1.0.0";
constexpr const char kDoubleTrieMagic[] = "DoubleTrie V1.0.0";
constexpr const char kDoubleTrieName[] = "the double trie";
constexpr const char kTooSmall[] = "File size too small";
constexpr const char kBadMagic[] = "Magic check failed";

// The stored magic matches when it holds the text and its NUL; later bytes are not compared.
bool MagicMatches(const char (&stored)[32], const char* expected) {
    // Comparing the NUL as well rejects a longer stored text: for "DATRIE V1.0.0" 14 bytes are
    // compared, so a stored "DATRIE V1.0.01" differs at the last one.
    return std::memcmp(stored, expected, std::strlen(expected) + 1) == 0;
}

void SetMagicText(char (&stored)[32], const char* text) {
    // Zeroing first supplies the NUL that MagicMatches compares and keeps stray memory out of
    // written images. The text must be shorter than the 32-byte field.
    std::memset(stored, 0, sizeof stored);
    std::memcpy(stored, text, std::strlen(text));
}

// strnlen stops at 32, so a field without a NUL yields its 32 bytes and nothing beyond them.
std::string MagicString(const char* stored) { return std::string(stored, strnlen(stored, 32)); }

// Writes the whole block, going on after short writes; false on an error.
bool WriteAll(FILE* file, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const size_t written = std::fwrite(bytes, 1, size, file);
        // A count of 0 with bytes still to write means an error; without this exit the loop would
        // not end.
        if (written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

// Reads the whole block, going on after short reads; false when a read returns nothing.
bool ReadAll(Gifstream& in, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const size_t read = in.FRead(bytes, 1, size);
        if (read == 0) return false;
        bytes += read;
        size -= read;
    }
    return true;
}

// An unknown size or position, or a position past the end, counts as 0 bytes left, so the callers'
// header checks refuse the stream. At byte 60 of a 100-byte file the result is 40.
long Remaining(Gifstream& in) {
    const long size = in.GetCFileSize();
    const long at = in.TellgCFile();
    return size < 0 || at < 0 || at > size ? 0 : size - at;
}

// The clauses of a load failure, naming the part that failed.
std::string TrieHeaderShortfall(const char* name, uint64_t needed, uint64_t left) {
    return std::string(name) + "'s header needs " + std::to_string(needed) + " bytes, " +
           std::to_string(left) + " remain";
}

// Cells and tail entries both take 8 bytes, so one helper serves both: 100 cells are reported as
// 800 bytes. `count` must not be negative, as it is converted to unsigned; callers send a negative
// one to TrieBadCount.
std::string TrieItemsShortfall(const char* name, int64_t count, const char* items, uint64_t left) {
    return std::string(name) + "'s " + std::to_string(count) + " " + items + " need " +
           std::to_string(8 * uint64_t(count)) + " bytes, " + std::to_string(left) + " remain";
}

std::string TrieWithoutMagic(const char* name, const char* magic) {
    return std::string(name) + " lacks its magic text \"" + magic + "\"";
}

std::string TrieBadCount(const char* name, const char* count, int64_t value) {
    return std::string(name) + " has a " + count + " of " + std::to_string(value);
}

// The error text is cut to its 512-byte field.
void SetErrorText(char (&error)[512], const std::string& text) {
    // `error` is a reference to the array, so sizeof gives 512 and at most 511 bytes are copied,
    // which leaves room for the NUL.
    const size_t length = std::min(text.size(), sizeof error - 1);
    std::memcpy(error, text.data(), length);
    error[length] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TrieBase

bool TrieBase::load(const char* path) {
    Gifstream in;
    if (path == nullptr || in.OpenCFileStream(path, kMaxDictionaryBytes) == nullptr) {
        PrintErr(std::string("Can not open and read from file: ") + (path ? path : "") + "\n");
        std::perror("LoadFromFile: ");
        return false;
    }
    // Cleared so that the reason for an earlier refusal is not reported for this file.
    failure_ = {};
    bool loaded = false;
    // The stream overload of the actual class does the reading. An exception that escapes it
    // becomes an ordinary refusal, so callers see false and a recorded reason.
    try {
        loaded = load(in);
    } catch (const std::exception&) {
        Refuse(0, "the trie could not be read");
    }
    if (!loaded) RefuseContent(path, failure_.at, failure_.what);
    return loaded;
}

bool TrieBase::write(const char* path) {
    FILE* file = path == nullptr ? nullptr : std::fopen(path, "wb");
    if (file == nullptr) {
        PrintErr(std::string("Can not open and write to file: ") + (path ? path : "") + "\n");
        std::perror("WriteToFile: ");
        return false;
    }
    bool ok = write(file);
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, because buffered bytes may fail only when they are flushed here.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// DoubleArrayTrie: cells, lookups

DoubleArrayTrie::~DoubleArrayTrie() { clear(); }

// Base lies at byte 0 of a cell and check at byte 4: cell 3 has them at 24 and 28. Nothing here
// checks the range or the ownership, so the caller must own the cells and pass a cell below
// cellCount_.
void DoubleArrayTrie::setBase(int32_t cell, int32_t value) {
    WriteAt<int32_t>(cells_ + 8 * size_t(cell), value);
}

void DoubleArrayTrie::setCheck(int32_t cell, int32_t value) {
    WriteAt<int32_t>(cells_ + 8 * size_t(cell) + 4, value);
}

// Undoes the step that child() takes. With a parent base of 10, state 108 gives 108 - 10 - 1 = 97,
// the label 'a'. The end cell of a key gives 257, so callers that want a byte must test for it.
int32_t DoubleArrayTrie::parentLabel(int32_t state) const {
    if (!isState(state)) return -1;
    const int32_t parent = check(state);
    if (!isState(parent)) return -1;
    // Computed in 64 bits because a base read from an image may be any int32, and the difference
    // could overflow 32 bits.
    const int64_t label = int64_t(state) - base(parent) - 1;
    return label >= 0 && label <= kEndLabel ? int32_t(label) : -1;
}

int32_t DoubleArrayTrie::match(const char* key, int n) const {
    if (!isState(root_)) return 0;
    int32_t state = root_;
    for (int i = 0; i < n; ++i) {
        // The cast keeps labels in 0 to 255; where char is signed, the byte 0xFF would otherwise
        // become label -1.
        state = child(state, static_cast<unsigned char>(key[i]));
        if (state == 0) return 0;
    }
    return endValue(state);
}

// Reports the keys that are prefixes of the text, shortest first. With the keys "a" and "abc", the
// text "abcd" gives lastByte 0 and then 2, and the walk stops at 'd'.
int DoubleArrayTrie::matchAll(const char* text, int n, MatchInfo* out, int max) const {
    if (!isState(root_) || n <= 0 || max <= 0) return 0;
    int found = 0;
    int32_t state = root_;
    for (int i = 0; i < n && found < max; ++i) {
        state = child(state, static_cast<unsigned char>(text[i]));
        if (state == 0) break;
        const int32_t end = child(state, kEndLabel);
        if (end != 0) out[found++] = MatchInfo{i, base(end)};
    }
    return found;
}

int32_t DoubleArrayTrie::matchLongest(const char* key, int n, int* consumed) const {
    if (!isState(root_)) return 0;
    int32_t state = root_;
    int i = 0;
    for (; i < n; ++i) {
        // The child is held apart from `state`, so that a failed step leaves `state` at the
        // deepest cell reached; that is the root when no byte matched.
        const int32_t next = child(state, static_cast<unsigned char>(key[i]));
        if (next == 0) break;
        state = next;
    }
    *consumed = i;
    return state;
}

// The right trie stores suffixes reversed, so climbing from the deepest state towards the root
// meets the bytes of a suffix in reading order. Each byte must be the label between the state and
// its parent, or the climb stops there. The byte count bounds the loop even if the parents form a
// cycle.
int32_t DoubleArrayTrie::matchReverse(const char* bytes, int n, int32_t state, int* matched) const {
    int i = 0;
    while (i < n && state != root_ && isState(state)) {
        const int32_t parent = check(state);
        if (!isState(parent) ||
            int64_t(base(parent)) + static_cast<unsigned char>(bytes[i]) + 1 != state) {
            break;
        }
        state = parent;
        ++i;
    }
    *matched = i;
    return state;
}

namespace {
// U+FF0C, the full-width comma between the tokens of a phrase key, in little-endian order.
constexpr unsigned char kPhraseSeparator[2] = {0x0C, 0xFF};
}  // namespace

// The text holds the tokens back to back without separators; the separator is stepped only in the
// trie. With token lengths of 2 and 1 units, bytes 0 to 3 are matched and their value is taken,
// then the separator is stepped, then bytes 4 and 5. `out` receives values only, not positions.
int DoubleArrayTrie::matchAll(const char* text, int n, const int* tokenUnits, int tokenCount,
                              int32_t* out, int max) const {
    if (!isState(root_) || n <= 0 || max <= 0) return 0;
    int found = 0;
    int32_t state = root_;
    int at = 0;
    for (int token = 0; token < tokenCount && at < n && found < max; ++token) {
        if (tokenUnits[token] <= 0) break;
        // A UTF-16 unit is two bytes. The sum is made in 64 bits and cut to `n`, so an overlong
        // token length can neither overflow nor lead past the text.
        const int end = std::min<int64_t>(n, at + 2 * int64_t(tokenUnits[token]));
        for (; at < end; ++at) {
            state = child(state, static_cast<unsigned char>(text[at]));
            if (state == 0) return found;
        }
        const int32_t value = endValue(state);
        if (value != 0) out[found++] = value;
        for (unsigned char separator : kPhraseSeparator) {
            // Phrases that go on have the separator below this state. When it is missing no longer
            // phrase can follow, and the values found so far stand.
            state = child(state, separator);
            if (state == 0) return found;
        }
    }
    return found;
}

// Unlike the token overload of matchAll, this steps no separator between words. With wordUnits[0]
// = 2 and wordUnits[2] = 1, the first word is bytes 0 to 3 and the second is bytes 4 and 5; if a
// key ends there, phraseBytes is 6 and phraseWords 2.
int32_t DoubleArrayTrie::matchLongestPhrase(const char* text, int n, const int* wordUnits,
                                            int* phraseBytes, int* phraseWords) const {
    int32_t result = 0;
    *phraseBytes = 0;
    *phraseWords = 0;
    if (!isState(root_)) return 0;
    int32_t state = root_;
    int words = 0;
    for (int at = 0; at < n;) {
        const int units = wordUnits[at / 2];
        // A length of 0 would leave `at` where it is and the loop would not end.
        if (units <= 0) break;
        const int end = std::min<int64_t>(n, at + 2 * int64_t(units));
        for (; at < end; ++at) {
            state = child(state, static_cast<unsigned char>(text[at]));
            if (state == 0) return result;
        }
        ++words;
        const int32_t value = endValue(state);
        // A word end without a value does not stop the walk, since a longer phrase may still end
        // further on. The outputs keep the last hit, which is the longest.
        if (value != 0) {
            result = value;
            *phraseBytes = at;
            *phraseWords = words;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// DoubleArrayTrie: life, images

void DoubleArrayTrie::clear() {
    // Borrowed cells belong to the caller's image and must not be freed. The relocation callback
    // is dropped below as well, so it has to be set again before building relies on it.
    if (ownsCells_) std::free(cells_);
    cells_ = nullptr;
    ownsCells_ = false;
    root_ = 1;
    cellCount_ = 0;
    statsText_.clear();
    cleanKeyStr();
    callback_ = nullptr;
    callbackData_ = nullptr;
}

// Leaves the cell block and its ownership flag alone. With a count of 0 isState refuses every
// index, so lookups find nothing, and an owned block is still freed by the next successful load or
// by clear().
void DoubleArrayTrie::ResetEmpty() {
    root_ = 1;
    cellCount_ = 0;
}

void DoubleArrayTrie::SetError(const char* text) { SetErrorText(errorText_, text); }

// Virtual, so the loaders, setMagic and checkMagic shared with derived classes use the text of the
// actual class. An image written by a DADLTrie is therefore refused by a plain DoubleArrayTrie,
// and the reverse.
const char* DoubleArrayTrie::ClassMagic() const { return kDoubleArrayMagic; }
const char* DoubleArrayTrie::toolsVersion() const { return ClassMagic(); }
bool DoubleArrayTrie::checkMagic() const { return MagicMatches(magic_, ClassMagic()); }
void DoubleArrayTrie::setMagic() { SetMagicText(magic_, ClassMagic()); }

// The 40-byte header holds the root at byte 0, the cell count at 4 and the magic at 8; the cells
// follow and are used where they lie. The returned address past the last cell is where DoubleTrie
// goes on to the right trie.
const char* DoubleArrayTrie::load(const char* image, size_t length) {
    if (image == nullptr || length < size_t(kHeaderSize)) {
        SetError(kTooSmall);
        Refuse(0, TrieHeaderShortfall(name_, kHeaderSize, image == nullptr ? 0 : length));
        return nullptr;
    }
    // The root is taken as stored, without a range check here; the lookups test it with isState
    // before stepping from it.
    root_ = ReadAt<int32_t>(image);
    const int32_t count = ReadAt<int32_t>(image + 4);
    std::memcpy(magic_, image + 8, sizeof magic_);
    if (!checkMagic()) {
        SetError(kBadMagic);
        Refuse(0, TrieWithoutMagic(name_, ClassMagic()));
        // root_ already comes from the refused header and no longer belongs to the cells held, so
        // the trie is emptied rather than left with a mixed state.
        ResetEmpty();
        return nullptr;
    }
    // The sign is tested first because a negative count would turn into a huge unsigned number.
    // The length is at least 40 by now, so the subtraction cannot wrap; 100 cells fit an image of
    // exactly 840 bytes.
    if (count < 0 || 8 * uint64_t(count) > length - kHeaderSize) {
        SetError(kTooSmall);
        Refuse(0, count < 0 ? TrieBadCount(name_, "cell count", count)
                            : TrieItemsShortfall(name_, count, "cells", length - kHeaderSize));
        ResetEmpty();
        return nullptr;
    }
    if (count == 0) {
        Refuse(0, std::string(name_) + " has no cells");
        ResetEmpty();
        return nullptr;
    }
    if (ownsCells_) std::free(cells_);
    // Loaded cells are only read; building copies them first.
    cells_ = const_cast<char*>(image) + kHeaderSize;
    ownsCells_ = false;
    cellCount_ = count;
    return image + kHeaderSize + 8 * size_t(count);
}

bool DoubleArrayTrie::load(Gifstream& in) {
    // Taken before anything is read, so that a refusal names the byte where this trie begins in
    // the file. An unknown position counts as 0.
    const size_t start = size_t(std::max(in.TellgCFile(), 0L));
    try {
        char header[kHeaderSize];
        if (Remaining(in) < kHeaderSize) {
            SetError(kTooSmall);
            Refuse(start, TrieHeaderShortfall(name_, kHeaderSize, uint64_t(Remaining(in))));
            return false;
        }
        if (!ReadAll(in, header, sizeof header)) {
            Refuse(start, std::string(name_) + " could not be read");
            return false;
        }
        root_ = ReadAt<int32_t>(header);
        const int32_t count = ReadAt<int32_t>(header + 4);
        std::memcpy(magic_, header + 8, sizeof magic_);
        if (!checkMagic()) {
            SetError(kBadMagic);
            Refuse(start, TrieWithoutMagic(name_, ClassMagic()));
            ResetEmpty();
            return false;
        }
        // The count is held against the bytes left before anything is allocated, so a damaged one
        // cannot ask for more memory than the rest of the file would fill.
        if (count < 0 || 8 * int64_t(count) > Remaining(in)) {
            SetError(kTooSmall);
            Refuse(start, count < 0
                              ? TrieBadCount(name_, "cell count", count)
                              : TrieItemsShortfall(name_, count, "cells", uint64_t(Remaining(in))));
            ResetEmpty();
            return false;
        }
        if (ownsCells_) std::free(cells_);
        // The trie is made empty before the new block is requested. If the allocation or the read
        // fails, nothing still points at the freed cells.
        cells_ = nullptr;
        ownsCells_ = false;
        cellCount_ = 0;
        if (count == 0) return true;  // an empty trie, unlike in memory
        auto* cells = static_cast<char*>(std::malloc(8 * size_t(count)));
        // Caught below, where running out of memory becomes a refusal like a failed read.
        if (cells == nullptr) throw std::bad_alloc();
        if (!ReadAll(in, cells, 8 * size_t(count))) {
            std::free(cells);
            Refuse(start, std::string(name_) + " could not be read");
            ResetEmpty();
            return false;
        }
        // Only a completely read block is handed to the trie; until here the local pointer is
        // responsible for it.
        cells_ = cells;
        ownsCells_ = true;
        cellCount_ = count;
        return true;
    } catch (const std::exception& error) {
        PrintErr(std::string("externals/vived_eviv/src/Trie:709:") + error.what() + "\n");
        Refuse(start, std::string(name_) + " could not be read");
        return false;
    }
}

bool DoubleArrayTrie::write(FILE* file) {
    setMagic();
    char header[kHeaderSize];
    WriteAt<int32_t>(header, root_);
    WriteAt<int32_t>(header + 4, cellCount_);
    std::memcpy(header + 8, magic_, sizeof magic_);
    // Stops at the first failed write. A trie without cells is written as its header alone, which
    // the stream loader accepts and the in-memory loader refuses.
    return WriteAll(file, header, sizeof header) &&
           (cellCount_ == 0 || WriteAll(file, cells_, 8 * size_t(cellCount_)));
}

std::string DoubleArrayTrie::dictVersion(Gifstream& in) {
    // Only the magic is taken: the header's counts must not replace those of the cells held.
    char header[kHeaderSize];
    if (Remaining(in) < kHeaderSize || !ReadAll(in, header, sizeof header)) {
        // The error text is returned in place of a version. The magic itself is not compared on
        // this path, so the caller gets whatever text the field holds.
        SetError(kTooSmall);
        return errorText_;
    }
    return MagicString(header + 8);
}

// ---------------------------------------------------------------------------------------------
// DoubleArrayTrie: diagnostics

const char* DoubleArrayTrie::stats() {
    int states = 0;
    // A positive check names a parent and so marks a used cell; end cells are counted too. In a
    // DADLTrie free cells hold a negated link or 0 there.
    for (int32_t i = 0; i < cellCount_; ++i) states += check(i) > 0;
    const int32_t rootBase = isState(root_) ? base(root_) : 0;
    statsText_ = "Trie Stats:\nTrie DA Length: " + std::to_string(cellCount_) + "\nbase(" +
                 std::to_string(root_) + ") = " + std::to_string(rootBase) +
                 "\nNumber of States: " + std::to_string(states) + "\n";
    // The pointer leads into statsText_ and stays valid only until the next stats() or clear(), or
    // the end of the trie.
    return statsText_.c_str();
}

// Visits a state's own key before the longer ones and takes the labels upwards, so keys come out
// in byte order. `key` is one buffer shared by the whole recursion: each push must be undone
// before the next label.
void DoubleArrayTrie::ListFrom(int32_t state, std::string& key, const EntryVisitor& visitor) const {
    const int32_t end = child(state, kEndLabel);
    if (end != 0) visitor(key, base(end));
    // Deeper keys than the listing buffer holds are not listed; this also ends the walk on a
    // damaged image whose states form a cycle.
    if (key.size() >= size_t(kMaxListedKey)) return;
    for (int32_t label = 0; label < 256; ++label) {
        const int32_t next = child(state, label);
        // A cell that is its own parent would otherwise be entered again and again until the key
        // limit is reached.
        if (next == 0 || next == state) continue;
        key.push_back(static_cast<char>(label));
        ListFrom(next, key, visitor);
        key.pop_back();
    }
}

void DoubleArrayTrie::listAll(const EntryVisitor& visitor) const {
    if (!isState(root_)) return;
    std::string key;
    ListFrom(root_, key, visitor);
}

namespace {

void PrintUtf16Key(const std::string& key) {
    if (key.size() % 2 != 0) PrintOutLine("Something fishy here");
    std::vector<uint16_t> units(key.size() / 2);
    // Copied rather than cast, because the string's bytes need not be aligned for uint16_t. The
    // last byte of an odd-sized key is left out.
    std::memcpy(units.data(), key.data(), units.size() * 2);
    char text[1024];
    const int written =
        EncodeConverter::utf16ToUtf8(units.data(), int(units.size()), text, int(sizeof text));
    PrintOutLine(written == 0 ? std::string("Something is completely wrong")
                              : std::string(text, written));
}

}  // namespace

void DoubleArrayTrie::listAllEntries() const {
    listAll([](const std::string& key, int32_t) { PrintOutLine(key); });
}

void DoubleArrayTrie::listAllEntriesUtf8() const {
    listAll([](const std::string& key, int32_t) { PrintUtf16Key(key); });
}

void DoubleArrayTrie::initKeyStr() {
    keyLog_.clear();
    keyLengths_.clear();
}

// Keys are kept back to back with their lengths apart, so they may contain NUL bytes. Empty keys
// are not logged.
void DoubleArrayTrie::appendKeyStr(const char* key, int n) {
    if (n <= 0) return;
    keyLog_.append(key, size_t(n));
    keyLengths_.push_back(n);
}

void DoubleArrayTrie::cleanKeyStr() {
    // Swapping with a temporary gives the memory back, while the clear() in initKeyStr usually
    // keeps it for reuse.
    std::string().swap(keyLog_);
    std::vector<int32_t>().swap(keyLengths_);
}

// Looks up each logged key again, with `at` moving through the log by the stored lengths. An empty
// log counts as consistent.
bool DoubleArrayTrie::isConsistent() const {
    size_t at = 0;
    for (int32_t length : keyLengths_) {
        if (match(keyLog_.data() + at, length) == 0) return false;
        at += size_t(length);
    }
    return true;
}

void DoubleArrayTrie::printLink(int32_t state) const {
    std::string steps;
    // The climb runs from the state up to the root, so each step is put in front of the earlier
    // ones. A child 'a' at cell 108 of root 1 prints as "[1]a[108]". The guard ends the climb if
    // the parents form a cycle.
    for (int guard = 0; state != root_ && guard < kMaxListedKey; ++guard) {
        const int32_t label = parentLabel(state);
        if (label < 0) break;
        steps.insert(0,
                     std::string(1, static_cast<char>(label)) + "[" + std::to_string(state) + "]");
        state = check(state);
    }
    PrintOutLine("[" + std::to_string(root_) + "]" + steps);
}

void DoubleArrayTrie::printTrie(int32_t state) const {
    if (!isState(state)) return;
    std::vector<std::pair<int32_t, int>> pending{{state, 0}};
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        bool leaf = true;
        // Labels are pushed from high to low so that the stack gives them back in ascending order.
        // At the depth limit the loop does not run, so the state is printed as a leaf; this also
        // ends the walk on a cycle.
        for (int32_t label = 255; label >= 0 && depth < kMaxListedKey; --label) {
            const int32_t next = child(at, label);
            if (next == 0 || next == at) continue;
            leaf = false;
            pending.emplace_back(next, depth + 1);
        }
        if (leaf) printLink(at);
    }
}

// ---------------------------------------------------------------------------------------------
// DADLTrie

const char* DADLTrie::ClassMagic() const { return kDADLMagic; }

// A free cell holds the negated previous free cell in base and the negated next one in check; cell
// 0 closes the ring. With 5 and 9 free, check(0) is -5, check(5) is -9 and check(9) is 0, while
// base(9) is -5, base(5) is 0 and base(0) is -9. The method tests both links of each free cell,
// then follows the list and compares the counts.
bool DADLTrie::check_list() {
    // Shared by all tries and kept between calls, so that a later matching count can announce the
    // recovery.
    static bool lostBefore = false;
    bool consistent = true;
    int scanned = 0;
    const int32_t last = cellCount_ > 0 ? -base(0) : 0;
    for (int32_t i = 2; i < cellCount_; ++i) {
        if (check(i) > 0) continue;
        ++scanned;
        const int32_t prev = -base(i);
        const int32_t next = -check(i);
        const bool prevOk =
            prev >= 0 && prev < cellCount_ && -(prev == 0 ? check(0) : check(prev)) == i;
        const bool nextOk =
            next >= 0 && next < cellCount_ && -(next == 0 ? base(0) : base(next)) == i;
        if (!prevOk || !nextOk) {
            PrintOutLine("Attention!!!");
            consistent = false;
        }
        // Only the last free cell may have no successor. This prints a hint and does not change
        // the result; the comparison of the counts below does that.
        if (check(i) == 0 && i != last) {
            PrintOut("Potential lose of cell# " + std::to_string(i) + "\n");
        }
    }
    int followed = 0;
    int32_t previous = 0;
    for (int32_t f = cellCount_ > 0 ? -check(0) : 0; f > 0 && f < cellCount_; f = -check(f)) {
        // The list must ascend. The same test ends the walk when links lead back, which would
        // otherwise go on for ever.
        if (f <= previous) {
            consistent = false;
            break;
        }
        previous = f;
        ++followed;
    }
    if (scanned != followed) {
        consistent = false;
        PrintOut("Lost cells: " + std::to_string(scanned - followed) + "\n");
        for (int32_t i = 0; i < cellCount_; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%6d | %6d | %6d\n", i, base(i), check(i));
            PrintOut(line);
        }
        lostBefore = true;
    } else if (lostBefore) {
        PrintOutLine("We got them back!!");
        lostBefore = false;
    }
    return consistent;
}

// ---------------------------------------------------------------------------------------------
// DoubleTrie: lookups

DoubleTrie::DoubleTrie() {
    left_.name_ = "the left trie";
    right_.name_ = "the right trie";
}

DoubleTrie::~DoubleTrie() { clear(); }

TailEntry DoubleTrie::Tail(int32_t index) const {
    return TailEntry{ReadAt<int32_t>(tail_ + 8 * size_t(index)),
                     ReadAt<int32_t>(tail_ + 8 * size_t(index) + 4)};
}

// The table must be owned and hold `index`, as nothing is checked here; a tail taken from an image
// lies in the caller's bytes.
void DoubleTrie::SetTail(int32_t index, TailEntry entry) {
    WriteAt<int32_t>(tail_ + 8 * size_t(index), entry.rightState);
    WriteAt<int32_t>(tail_ + 8 * size_t(index) + 4, entry.value);
}

bool DoubleTrie::TailAt(int32_t separatorBase, TailEntry* entry) const {
    // A separator base of -7 means tail entry 7; entries 0 and 1 are refused. Negating in 64 bits
    // matters because the lowest int32 has no positive counterpart in 32 bits.
    const int64_t index = -int64_t(separatorBase);
    if (index < 2 || index >= tailCount_) return false;
    *entry = Tail(int32_t(index));
    return true;
}

int32_t DoubleTrie::ClimbSuffix(const TailEntry& entry, const char* bytes, int n,
                                int* matched) const {
    *matched = 0;
    // With no bytes left the stored state itself is returned, so an empty rest matches only when
    // that state is the right root.
    return n > 0 ? right_.matchReverse(bytes, n, entry.rightState, matched) : entry.rightState;
}

int32_t DoubleTrie::match(const char* key, int n) const {
    if (!left_.isState(left_.root_)) return 0;
    int consumed = 0;
    const int32_t state = left_.matchLongest(key, n, &consumed);
    const int32_t stateBase = left_.base(state);
    // A base of -2 or lower marks a separator, where the rest of the key lies in the right trie.
    // If "ab" ends at base -7, the key "abcd" climbs from the right state of entry 7 with the
    // bytes "cd".
    if (stateBase <= -2) {
        TailEntry entry;
        if (!TailAt(stateBase, &entry)) return 0;
        int matched = 0;
        const int32_t reached = ClimbSuffix(entry, key + consumed, n - consumed, &matched);
        // Both tests are needed. Reaching the root with bytes left over means the stored suffix is
        // shorter than the rest; using up the bytes below the root means the key is only the
        // beginning of a stored one.
        return reached == right_.root_ && matched == n - consumed ? entry.value : 0;
    }
    return consumed == n ? left_.endValue(state) : 0;
}

// Calls onMatch(lastByte, value) for every key that is a prefix of the text, shortest first,
// until it returns false.
template <typename OnMatch>
void DoubleTrie::Walk(const char* text, int n, OnMatch onMatch) const {
    if (!left_.isState(left_.root_) || n <= 0) return;
    int32_t state = left_.root_;
    for (int i = 0; i < n; ++i) {
        state = left_.child(state, static_cast<unsigned char>(text[i]));
        if (state == 0) return;
        const int32_t stateBase = left_.base(state);
        if (stateBase <= -2) {
            TailEntry entry;
            if (!TailAt(stateBase, &entry)) return;
            int matched = 0;
            const int32_t reached = ClimbSuffix(entry, text + i + 1, n - i - 1, &matched);
            // Text after the suffix is allowed here, unlike in match, so only reaching the root
            // counts. For the text "abcde" with the separator after "ab" and the suffix "cd", i is
            // 1, matched is 2 and the last byte is 3. One separator holds one key, so the walk
            // ends either way.
            if (reached == right_.root_) onMatch(i + matched, entry.value);
            return;
        }
        const int32_t end = left_.child(state, DoubleArrayTrie::kEndLabel);
        if (end != 0 && !onMatch(i, left_.base(end))) return;
    }
}

int32_t DoubleTrie::matchLongest(const char* text, int n, int* lastByte) const {
    int32_t result = 0;
    *lastByte = 0;
    // Walk reports shorter keys first, so overwriting leaves the longest. A one-byte match also
    // has lastByte 0, so the returned value, not the position, tells whether something was found.
    Walk(text, n, [&](int last, int32_t value) {
        result = value;
        *lastByte = last;
        return true;
    });
    return result;
}

int DoubleTrie::matchAll(const char* text, int n, MatchInfo* out, int max) const {
    int found = 0;
    if (max <= 0) return 0;
    Walk(text, n, [&](int last, int32_t value) {
        out[found++] = MatchInfo{last, value};
        // Stops the walk as soon as `out` is full, so each further call finds `found` below `max`
        // and writes within the array.
        return found < max;
    });
    return found;
}

// ---------------------------------------------------------------------------------------------
// DoubleTrie: life, images

void DoubleTrie::ReleaseTail() {
    if (ownsTail_) std::free(tail_);
    tail_ = nullptr;
    ownsTail_ = false;
    // The count falls together with the pointer, so TailAt refuses every index and the null table
    // is not read.
    tailCount_ = 0;
}

void DoubleTrie::clear() {
    left_.clear();
    right_.clear();
    ReleaseTail();
    rightRefs_.clear();
}

void DoubleTrie::SetError(const char* text) { SetErrorText(errorText_, text); }

const char* DoubleTrie::toolsVersion() const { return kDoubleTrieMagic; }
bool DoubleTrie::checkMagic() const { return MagicMatches(magic_, kDoubleTrieMagic); }
void DoubleTrie::setMagic() { SetMagicText(magic_, kDoubleTrieMagic); }

// The image holds the magic at byte 0, the tail count at 32, the tail entries from 36, and then
// the complete left and right images. Here the magic comes first, whereas a DoubleArrayTrie header
// begins with the root and the count.
const char* DoubleTrie::load(const char* image, size_t length) {
    if (image == nullptr || length < size_t(kHeaderSize)) {
        SetError(kTooSmall);
        Refuse(0, TrieHeaderShortfall(kDoubleTrieName, kHeaderSize, image == nullptr ? 0 : length));
        return nullptr;
    }
    std::memcpy(magic_, image, sizeof magic_);
    const int32_t count = ReadAt<int32_t>(image + 32);
    if (!checkMagic()) {
        SetError(kBadMagic);
        Refuse(0, TrieWithoutMagic(kDoubleTrieName, kDoubleTrieMagic));
        ReleaseTail();
        return nullptr;
    }
    if (count < 0 || 8 * uint64_t(count) > length - kHeaderSize) {
        SetError(kTooSmall);
        Refuse(0, count < 0 ? TrieBadCount(kDoubleTrieName, "tail count", count)
                            : TrieItemsShortfall(kDoubleTrieName, count, "tail entries",
                                                 length - kHeaderSize));
        ReleaseTail();
        return nullptr;
    }
    ReleaseTail();
    // ReleaseTail has just cleared ownsTail_, so this borrowed table will not be freed.
    if (count > 0) tail_ = const_cast<char*>(image) + kHeaderSize;
    tailCount_ = count;
    // With 10 tail entries the left image begins at 36 + 80 = 116. The count check above keeps
    // this address within the image, so the length passed on is not negative.
    const char* leftImage = image + kHeaderSize + 8 * size_t(count);
    const char* end = image + length;
    const char* rightImage = left_.load(leftImage, size_t(end - leftImage));
    if (rightImage == nullptr) {
        SetErrorText(errorText_, std::string("Left trie load failed: ") + left_.get_err());
        // The half counts its failure position from its own first byte, so the offset of that half
        // is added to make it count from the start of the whole image.
        Refuse(size_t(leftImage - image) + left_.loadFailure().at, left_.loadFailure().what);
        return nullptr;
    }
    const char* after = right_.load(rightImage, size_t(end - rightImage));
    if (after == nullptr) {
        SetErrorText(errorText_, std::string("Right trie load failed: ") + right_.get_err());
        Refuse(size_t(rightImage - image) + right_.loadFailure().at, right_.loadFailure().what);
        return nullptr;
    }
    return after;
}

bool DoubleTrie::load(Gifstream& in) {
    const size_t start = size_t(std::max(in.TellgCFile(), 0L));
    char header[kHeaderSize];
    if (Remaining(in) < kHeaderSize) {
        SetError(kTooSmall);
        Refuse(start, TrieHeaderShortfall(kDoubleTrieName, kHeaderSize, uint64_t(Remaining(in))));
        return false;
    }
    const std::string unread = std::string(kDoubleTrieName) + " could not be read";
    if (!ReadAll(in, header, sizeof header)) {
        Refuse(start, unread);
        return false;
    }
    std::memcpy(magic_, header, sizeof magic_);
    const int32_t count = ReadAt<int32_t>(header + 32);
    if (!checkMagic()) {
        SetError(kBadMagic);
        Refuse(start, TrieWithoutMagic(kDoubleTrieName, kDoubleTrieMagic));
        ReleaseTail();
        return false;
    }
    if (count < 0 || 8 * int64_t(count) > Remaining(in)) {
        SetError(kTooSmall);
        Refuse(start, count < 0 ? TrieBadCount(kDoubleTrieName, "tail count", count)
                                : TrieItemsShortfall(kDoubleTrieName, count, "tail entries",
                                                     uint64_t(Remaining(in))));
        ReleaseTail();
        return false;
    }
    ReleaseTail();
    if (count > 0) {
        auto* tail = static_cast<char*>(std::malloc(8 * size_t(count)));
        if (tail == nullptr) {
            Refuse(start, unread);
            return false;
        }
        if (!ReadAll(in, tail, 8 * size_t(count))) {
            std::free(tail);
            Refuse(start, unread);
            return false;
        }
        // Ownership passes to the trie only after the whole table has been read.
        tail_ = tail;
        ownsTail_ = true;
        tailCount_ = count;
    }
    // The stream position carries over from one part to the next, so the halves must be read in
    // the order in which write() puts them: tail, left, right.
    if (!left_.load(in)) {
        SetErrorText(errorText_, std::string("Left trie load failed: ") + left_.get_err());
        // Copied unchanged, since the stream loader already counts positions from the start of the
        // file.
        failure_ = left_.loadFailure();
        return false;
    }
    if (!right_.load(in)) {
        SetErrorText(errorText_, std::string("Rigth trie load failed: ") + right_.get_err());
        failure_ = right_.loadFailure();
        return false;
    }
    return true;
}

bool DoubleTrie::write(FILE* file) {
    setMagic();
    char header[kHeaderSize];
    std::memcpy(header, magic_, sizeof magic_);
    WriteAt<int32_t>(header + 32, tailCount_);
    // This order is the file format that both loaders depend on. The halves write their own
    // headers and magic texts.
    return WriteAll(file, header, sizeof header) &&
           (tailCount_ == 0 || WriteAll(file, tail_, 8 * size_t(tailCount_))) &&
           left_.write(file) && right_.write(file);
}

std::string DoubleTrie::dictVersion(Gifstream& in) {
    char header[kHeaderSize];
    if (Remaining(in) < kHeaderSize || !ReadAll(in, header, sizeof header)) {
        SetError(kTooSmall);
        return errorText_;
    }
    // In this header the magic starts at byte 0, not at byte 8 as in a DoubleArrayTrie.
    return MagicString(header);
}

void DoubleTrie::listAll(const DoubleArrayTrie::EntryVisitor& visitor) const {
    if (!left_.isState(left_.root_)) return;
    std::string key;
    // Depth first over the left trie; a separator continues with its suffix from the right trie.
    std::function<void(int32_t)> visit = [&](int32_t state) {
        const int32_t stateBase = left_.base(state);
        if (stateBase <= -2) {
            TailEntry entry;
            if (!TailAt(stateBase, &entry)) return;
            // The suffix goes into a copy because `key` is still the path of the surrounding
            // recursion. Climbing the right trie yields the suffix in reading order: the prefix
            // "ab" followed by 'c' and 'd' gives "abcd".
            std::string full = key;
            int32_t at = entry.rightState;
            for (int guard = 0; at != right_.root_ && guard < DoubleArrayTrie::kMaxListedKey;
                 ++guard) {
                const int32_t label = right_.parentLabel(at);
                // A label of 256 or 257 is no key byte and -1 means a broken link, so such an
                // entry is left out.
                if (label < 0 || label > 255) return;
                full.push_back(static_cast<char>(label));
                at = right_.check(at);
            }
            // The guard may have ended the climb early; only a suffix followed all the way to the
            // root is listed.
            if (at == right_.root_) visitor(full, entry.value);
            return;
        }
        const int32_t end = left_.child(state, DoubleArrayTrie::kEndLabel);
        if (end != 0) visitor(key, left_.base(end));
        if (key.size() >= size_t(DoubleArrayTrie::kMaxListedKey)) return;
        for (int32_t label = 0; label < 256; ++label) {
            const int32_t next = left_.child(state, label);
            if (next == 0 || next == state) continue;
            key.push_back(static_cast<char>(label));
            visit(next);
            key.pop_back();
        }
    };
    visit(left_.root_);
}

void DoubleTrie::listAllEntries() const {
    listAll([](const std::string& key, int32_t) { PrintOutLine(key); });
}

void DoubleTrie::listAllEntriesUtf8() const {
    listAll([](const std::string& key, int32_t) { PrintUtf16Key(key); });
}

}  // namespace ws
