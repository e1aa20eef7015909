// Double-array tries over bytes, mapping keys to int32 values (0 means absent).
//
// A state is a cell index; the child of state s for label l (a key byte, or 257 for the end of a
// key) is the cell base[s] + l + 1 when that cell's check is s. The end cell's base is the value.
// `DoubleTrie` splits each key between a left trie of prefixes and a right trie of reversed
// suffixes joined by a tail table, so that equal suffixes are stored once.
//
// Images are read in place (from memory or a mapping, which must outlive the trie) or copied
// from a stream. Every index taken from an image is checked against it before use: a damaged image
// fails to load or finds nothing, and never makes a lookup read outside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ws {

class Gifstream;

struct TailEntry {
    int32_t rightState;
    int32_t value;
};

class TrieBase {
  public:
    struct MatchInfo {
        int32_t lastByte;  // index, in the searched bytes, of the key's last byte
        int32_t value;
    };

    virtual ~TrieBase() = default;
    virtual void init() = 0;
    virtual void clear() = 0;
    virtual bool load(const char* path);
    virtual bool load(Gifstream& in) = 0;
    // Returns the address just past the image, or null.
    virtual const char* load(const char* image, size_t length) = 0;
    virtual bool write(const char* path);
    virtual bool write(FILE* file) = 0;
    virtual std::string dictVersion(Gifstream& in) = 0;
    virtual const char* toolsVersion() const = 0;
    virtual const char* get_err() const = 0;

    // Where and why the last failed load refused its image: `at` is the byte, counted from the
    // start of the image or of the stream's file, where the refused part begins; `what` a clause
    // such as "the left trie needs 800 bytes for its 100 cells, only 24 are left".
    struct LoadFailure {
        size_t at = 0;
        std::string what;
    };
    const LoadFailure& loadFailure() const { return failure_; }

  protected:
    void Refuse(size_t at, std::string what) { failure_ = {at, std::move(what)}; }

    LoadFailure failure_;
};

class DoubleArrayTrie : public TrieBase {
  public:
    static constexpr int32_t kEndLabel = 257;
    static constexpr int32_t kHeaderSize = 40;
    static constexpr int32_t kGrowth = 4096;
    static constexpr int kMaxListedKey = 1032;

    using RelocationCallback = void (*)(void* data, int32_t oldState, int32_t newState);
    // Receives each listed key with its value.
    using EntryVisitor = std::function<void(const std::string& key, int32_t value)>;

    DoubleArrayTrie() = default;
    DoubleArrayTrie(const DoubleArrayTrie&) = delete;
    DoubleArrayTrie& operator=(const DoubleArrayTrie&) = delete;
    ~DoubleArrayTrie() override;

    void init() override;
    void clear() override;
    using TrieBase::load;
    bool load(Gifstream& in) override;
    const char* load(const char* image, size_t length) override;
    using TrieBase::write;
    bool write(FILE* file) override;
    std::string dictVersion(Gifstream& in) override;
    const char* toolsVersion() const override;
    const char* get_err() const override { return errorText_; }

    // Lookups.
    virtual int32_t match(const char* key, int n) const;
    virtual int matchAll(const char* text, int n, MatchInfo* out, int max) const;
    // The deepest state along the key; `consumed` bytes stepped (untouched when the trie is empty).
    int32_t matchLongest(const char* key, int n, int* consumed) const;
    // Climbs from `state` while the bytes match the labels met; `matched` bytes matched.
    int32_t matchReverse(const char* bytes, int n, int32_t state, int* matched) const;
    // `tokenUnits` holds each token's length in UTF-16 units; a phrase key joins its tokens with
    // U+FF0C. Writes the value of every phrase that ends at a token end.
    int matchAll(const char* text, int n, const int* tokenUnits, int tokenCount, int32_t* out,
                 int max) const;
    // `wordUnits[p]` is the length in units of the word starting at unit p.
    int32_t matchLongestPhrase(const char* text, int n, const int* wordUnits, int* phraseBytes,
                               int* phraseWords) const;

    // Building.
    virtual int32_t add(const char* key, int n, int32_t value);
    int32_t addPartial(const char* key, int n);
    int32_t addPartialRev(const char* key, int n);
    int32_t addNewChar(int32_t state, int32_t label, int32_t baseValue);
    void setRelocationCallback(RelocationCallback callback, void* data) {
        callback_ = callback;
        callbackData_ = data;
    }

    // Diagnostics.
    virtual const char* stats();
    virtual void listAllEntries() const;
    virtual void listAllEntriesUtf8() const;
    virtual bool isConsistent() const;
    void listAll(const EntryVisitor& visitor) const;
    void printLink(int32_t state) const;
    void printTrie(int32_t state) const;
    void initKeyStr();
    void appendKeyStr(const char* key, int n);
    void cleanKeyStr();

    virtual bool checkMagic() const;
    virtual void setMagic();

    int32_t root() const { return root_; }
    int32_t cellCount() const { return cellCount_; }
    // `state` must be a cell of the trie.
    int32_t base(int32_t state) const { return Cell(state, 0); }
    int32_t check(int32_t state) const { return Cell(state, 4); }
    // Whether `state` is a cell of the trie (cell 0 is never a state).
    bool isState(int64_t state) const { return state > 0 && state < cellCount_; }
    // The child of `state` for `label`, or 0.
    int32_t child(int32_t state, int32_t label) const {
        const int64_t t = int64_t(base(state)) + label + 1;
        return isState(t) && check(int32_t(t)) == state ? int32_t(t) : 0;
    }
    // The value of the key ending at `state`, or 0.
    int32_t endValue(int32_t state) const {
        const int32_t end = child(state, kEndLabel);
        return end == 0 ? 0 : base(end);
    }
    // The label of the step from `state` to its parent, or -1 when it is no child.
    int32_t parentLabel(int32_t state) const;

  protected:
    // Cells may lie unaligned inside an image: read them bytewise.
    int32_t Cell(int32_t state, size_t field) const {
        int32_t value;
        std::memcpy(&value, cells_ + 8 * size_t(state) + field, sizeof value);
        return value;
    }
    virtual const char* ClassMagic() const;
    virtual int32_t getNewBase(const int32_t* labels, int count, int32_t lowest, int32_t highest);
    virtual void extend();
    virtual void getState(int32_t cell);
    virtual void freeState(int32_t cell);
    int32_t getNewState(int32_t state, int32_t label);
    void relocate(int32_t state, int32_t newBase, const int32_t* labels, int count);
    void setState(int32_t state, int32_t label, int32_t baseValue);
    int Children(int32_t state, int32_t* labels) const;
    void setBase(int32_t cell, int32_t value);
    void setCheck(int32_t cell, int32_t value);
    void ResetEmpty();
    void SetError(const char* text);
    void ListFrom(int32_t state, std::string& key, const EntryVisitor& visitor) const;
    // Building writes cells: loaded ones are copied into an owned array first.
    void OwnCells();

    // The trie's name in a load failure: a DoubleTrie names its two halves.
    const char* name_ = "the trie";
    char* cells_ = nullptr;  // cellCount_ cells of {base, check}, little-endian int32
    bool ownsCells_ = false;
    int32_t root_ = 1;
    int32_t cellCount_ = 0;
    char magic_[32] = {};
    std::string statsText_;
    std::string keyLog_;
    std::vector<int32_t> keyLengths_;
    char errorText_[512] = {};
    RelocationCallback callback_ = nullptr;
    void* callbackData_ = nullptr;

    friend class DoubleTrie;
};

// A double-array trie whose free cells form a sorted doubly linked list headed by cell 0, so that
// building finds free cells without scanning.
class DADLTrie : public DoubleArrayTrie {
  public:
    void init() override;
    void clear() override;
    // Checks the free list, printing what is wrong; true when it is consistent.
    bool check_list();
    // For tests: find free cells by walking the cells one by one, as the bit searches must find
    // them too (the same cells, so the same image).
    void setPlainSearch(bool plain) { plainSearch_ = plain; }

  protected:
    const char* ClassMagic() const override;
    int32_t getNewBase(const int32_t* labels, int count, int32_t lowest, int32_t highest) override;
    void extend() override;
    void getState(int32_t cell) override;
    void freeState(int32_t cell) override;

  private:
    // The free list again as one bit per cell, so that the first fit for a group of labels and
    // the free cell after a freed one are found 64 cells at a time. Cells past the end count as
    // free: building extends to reach them.
    void SetFreeBit(int32_t cell, bool free);
    void SyncFreeBits();
    // The first free cell above `cell`, or 0 when every cell above it is in use.
    int32_t NextFreeAbove(int32_t cell);
    // Keeps the bit of freeBits_'s word `word` in freeWords_.
    void MarkWord(size_t word);
    // The first word of freeBits_ from `word` on that holds a free cell, or its size.
    size_t NextFreeWord(size_t word) const;

    std::vector<uint64_t> freeBits_;
    // One bit for each word of freeBits_ that holds a free cell, so that the search passes over
    // the full words of a dense trie 64 at a time.
    std::vector<uint64_t> freeWords_;
    // Every word of freeBits_ below this one is 0: a dense trie's first fit starts past them
    // instead of testing its full cells again for each new group.
    size_t freeFrom_ = 0;
    bool plainSearch_ = false;
};

class DoubleTrie : public TrieBase {
  public:
    static constexpr int32_t kHeaderSize = 36;
    static constexpr int32_t kTailGrowth = 1024;

    DoubleTrie();
    DoubleTrie(const DoubleTrie&) = delete;
    DoubleTrie& operator=(const DoubleTrie&) = delete;
    ~DoubleTrie() override;

    void init() override;
    void clear() override;
    using TrieBase::load;
    bool load(Gifstream& in) override;
    const char* load(const char* image, size_t length) override;
    using TrieBase::write;
    bool write(FILE* file) override;
    std::string dictVersion(Gifstream& in) override;
    const char* toolsVersion() const override;
    const char* get_err() const override { return errorText_; }

    int32_t match(const char* key, int n) const;
    int32_t matchLongest(const char* text, int n, int* lastByte) const;
    int matchAll(const char* text, int n, MatchInfo* out, int max) const;
    int32_t add(const char* key, int n, int32_t value);

    const char* stats() { return nullptr; }
    void listAllEntries() const;
    void listAllEntriesUtf8() const;
    bool isConsistent() const { return true; }
    void listAll(const DoubleArrayTrie::EntryVisitor& visitor) const;
    bool checkMagic() const;
    void setMagic();

    const DADLTrie& left() const { return left_; }
    const DADLTrie& right() const { return right_; }
    // For tests: both halves find their free cells cell by cell (DADLTrie::setPlainSearch).
    void setPlainSearch(bool plain) {
        left_.setPlainSearch(plain);
        right_.setPlainSearch(plain);
    }
    int32_t tailCount() const { return tailCount_; }
    // Tail entry `index`, which must lie below tailCount().
    TailEntry Tail(int32_t index) const;

  private:
    // The tail entry of a separator base when it lies in the table.
    bool TailAt(int32_t separatorBase, TailEntry* entry) const;
    void SetTail(int32_t index, TailEntry entry);
    // Whether the suffix after a separator matches, and how many bytes it matched.
    int32_t ClimbSuffix(const TailEntry& entry, const char* bytes, int n, int* matched) const;
    template <typename OnMatch>
    void Walk(const char* text, int n, OnMatch onMatch) const;
    int32_t getNewSepState();
    void unlinkState(int32_t separator);
    static void onRightStateMoved(void* self, int32_t from, int32_t to);
    void SetError(const char* text);
    void ReleaseTail();
    // Before adding to a loaded trie: own the tail and rebuild the right-state references.
    void PrepareLoadedForBuilding();

    char magic_[32] = {};
    int32_t tailCount_ = 0;
    DADLTrie left_;
    DADLTrie right_;
    char* tail_ = nullptr;  // tailCount_ entries of {rightState, value}, little-endian int32
    bool ownsTail_ = false;
    char errorText_[512] = {};
    std::map<int32_t, std::map<int32_t, int>> rightRefs_;
};

}  // namespace ws
