// Building tries in memory: growing the cells, choosing bases, moving children on collisions and
// inserting keys. Building trusts its own cells; only loading checks what it reads.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/messages.h"
#include "externals/vived_eviv/src/trie.h"

namespace ws {

namespace {

// Enlarges an array and zeroes the added bytes, so new cells read as free. A block the trie does
// not own must not go to realloc, so it is copied into a fresh one. newBytes must not be below
// oldBytes. On failure it throws before the caller has changed its pointer, so the old block stays
// valid.
void* GrowArray(void* data, bool owned, size_t oldBytes, size_t newBytes) {
    void* grown = owned ? std::realloc(data, newBytes) : std::malloc(newBytes);
    if (grown == nullptr) throw std::bad_alloc();
    if (!owned && oldBytes > 0) std::memcpy(grown, data, oldBytes);
    std::memset(static_cast<char*>(grown) + oldBytes, 0, newBytes - oldBytes);
    return grown;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DoubleArrayTrie

void DoubleArrayTrie::init() {
    clear();
    extend();
}

// Cells are 8 bytes, a base and a check. The child of a state for a label lies at base(state) +
// label + 1, and its check holds the state's index. Growth may move the array, so code here keeps
// cell indexes, not pointers, across calls that can extend.
void DoubleArrayTrie::extend() {
    const int32_t oldCount = cellCount_;
    cells_ = static_cast<char*>(
        GrowArray(cells_, ownsCells_, 8 * size_t(oldCount), 8 * size_t(oldCount + kGrowth)));
    ownsCells_ = true;
    cellCount_ = oldCount + kGrowth;
    // With a base of 1, the child of cell 1 for label 0 lies at cell 2. Bases that have children
    // are at least 1, so cells 0 and 1 are never taken as children.
    if (oldCount == 0) setBase(1, 1);
}

// Must run before the first write to borrowed cells. An empty trie needs no copy, because its
// first extend() allocates a block of its own.
void DoubleArrayTrie::OwnCells() {
    if (ownsCells_ || cellCount_ == 0) return;
    char* owned = static_cast<char*>(std::malloc(8 * size_t(cellCount_)));
    if (owned == nullptr) throw std::bad_alloc();
    std::memcpy(owned, cells_, 8 * size_t(cellCount_));
    cells_ = owned;
    ownsCells_ = true;
}

// Claiming a plain cell needs no more than setting its check; DADLTrie overrides this to unlink
// the cell from its free list.
void DoubleArrayTrie::getState(int32_t) {}

void DoubleArrayTrie::freeState(int32_t cell) {
    setBase(cell, 0);
    setCheck(cell, 0);
}

// First-fit search from 2 for a base whose cells are free for the whole group. The labels may be
// unsorted, but lowest and highest must bound them, as the array grows until b + highest + 1 is a
// valid index. Labels 97 and 99 with b = 2 need cells 100 and 102.
int32_t DoubleArrayTrie::getNewBase(const int32_t* labels, int count, int32_t lowest,
                                    int32_t highest) {
    for (int32_t b = 2;; ++b) {
        while (b >= cellCount_ - highest - 1) extend();
        bool free = check(b + lowest + 1) <= 0;
        for (int i = 0; free && i < count; ++i) free = check(b + labels[i] + 1) <= 0;
        if (free) return b;
    }
}

// Writes the labels in increasing order, so the first and last entries bound the group. The
// caller's array must hold kEndLabel + 2 entries. A base of zero or less means no children: it is
// a placeholder, a stored value or a separator.
int DoubleArrayTrie::Children(int32_t state, int32_t* labels) const {
    int count = 0;
    const int32_t b = base(state);
    if (b <= 0) return 0;
    for (int32_t label = 0; label <= kEndLabel + 1; ++label) {
        const int64_t t = int64_t(b) + label + 1;
        if (t < cellCount_ && check(int32_t(t)) == state) labels[count++] = label;
    }
    return count;
}

// Moves the listed children to newBase, whose cells must already be free. The base of the state
// changes last because each old position is computed from it. With count 0 it just sets the base.
void DoubleArrayTrie::relocate(int32_t state, int32_t newBase, const int32_t* labels, int count) {
    for (int i = 0; i < count; ++i) {
        const int32_t from = base(state) + labels[i] + 1;
        const int32_t to = newBase + labels[i] + 1;
        // Claim the cell before writing it: in a DADLTrie its base and check are still free-list
        // links, which getState() must read.
        getState(to);
        setCheck(to, state);
        setBase(to, base(from));
        if (callback_ != nullptr) callback_(callbackData_, from, to);
        // The grandchildren stay where they are, but their check holds the child's old index and
        // must follow it.
        const int32_t fromBase = base(from);
        if (fromBase > 0) {
            for (int32_t label = 0; label <= kEndLabel + 1; ++label) {
                const int64_t grandchild = int64_t(fromBase) + label + 1;
                if (grandchild < cellCount_ && check(int32_t(grandchild)) == from) {
                    setCheck(int32_t(grandchild), to);
                }
            }
        }
        freeState(from);
    }
    setBase(state, newBase);
}

// Returns the cell where the child belongs but does not claim it; setState() does that. A base of
// zero or less is overwritten, so a caller that needs a value kept there must save it first. The
// state itself keeps its index; only its children or another state's children move.
int32_t DoubleArrayTrie::getNewState(int32_t state, int32_t label) {
    if (base(state) <= 0) {
        const int32_t b = getNewBase(&label, 1, label, label);
        relocate(state, b, nullptr, 0);
        return b + label + 1;
    }
    int32_t t = base(state) + label + 1;
    while (t >= cellCount_) extend();
    if (check(t) <= 0) return t;

    int32_t mine[kEndLabel + 2];
    const int count = Children(state, mine);
    const int32_t owner = check(t);
    // If the owner is the parent of this state, moving the owner's children would move this state
    // too and leave its index stale, so in that case its own children move.
    if (owner != check(state) && base(owner) > 0) {
        int32_t theirs[kEndLabel + 2];
        const int theirCount = Children(owner, theirs);
        // The group with fewer children moves; on a tie the other state's.
        if (theirCount > 0 && count >= theirCount) {
            relocate(owner, getNewBase(theirs, theirCount, theirs[0], theirs[theirCount - 1]),
                     theirs, theirCount);
            return t;
        }
    }
    // The new label may come out of order here, which getNewBase() allows since it gets the bounds
    // separately. One entry more than a full set of children leaves room for it.
    int32_t withNew[kEndLabel + 3];
    std::copy(mine, mine + count, withNew);
    withNew[count] = label;
    const int32_t lowest = count > 0 ? std::min(mine[0], label) : label;
    const int32_t highest = count > 0 ? std::max(mine[count - 1], label) : label;
    relocate(state, getNewBase(withNew, count + 1, lowest, highest), mine, count);
    return base(state) + label + 1;
}

// Recomputes the cell from the current base, since getNewState() may have changed it. A baseValue
// of 0 writes nothing, as a newly claimed cell already has base 0.
void DoubleArrayTrie::setState(int32_t state, int32_t label, int32_t baseValue) {
    const int32_t t = base(state) + label + 1;
    getState(t);
    setCheck(t, state);
    if (baseValue != 0) setBase(t, baseValue);
}

int32_t DoubleArrayTrie::addNewChar(int32_t state, int32_t label, int32_t baseValue) {
    OwnCells();
    if (base(state) > 0 && child(state, label) != 0) {
        PrintOutLine("addNewChar: the state already has this child");
        listAllEntries();
    }
    const int32_t t = getNewState(state, label);
    setState(state, label, baseValue);
    return t;
}

// Follows the bytes already stored, then adds the rest one state at a time, and returns the last
// state. An empty key gives the root.
int32_t DoubleArrayTrie::addPartial(const char* key, int n) {
    OwnCells();
    if (root_ >= cellCount_) extend();
    int32_t state = root_;
    int i = 0;
    while (i < n && base(state) > 0) {
        int64_t t = int64_t(base(state)) + static_cast<unsigned char>(key[i]) + 1;
        if (t >= cellCount_) extend();
        if (t >= cellCount_ || check(int32_t(t)) != state) break;
        state = int32_t(t);
        ++i;
    }
    // The placeholder base -1 means no children yet, so getNewState() chooses a base when one is
    // needed. It is also above -2, so DoubleTrie does not mistake it for a separator.
    for (; i < n; ++i) state = addNewChar(state, static_cast<unsigned char>(key[i]), -1);
    return state;
}

// Stores the bytes last to first, so that keys with the same ending share states: "abc" runs
// through c, b, a.
int32_t DoubleArrayTrie::addPartialRev(const char* key, int n) {
    std::string reversed(key, key + std::max(n, 0));
    std::reverse(reversed.begin(), reversed.end());
    return addPartial(reversed.data(), n);
}

// The value sits in the base of an extra child under kEndLabel. Adding a key again replaces its
// value in place; the return value is the index of that end cell.
int32_t DoubleArrayTrie::add(const char* key, int n, int32_t value) {
    OwnCells();
    const int32_t state = addPartial(key, n);
    const int64_t end = int64_t(base(state)) + kEndLabel + 1;
    if (end > 0 && end < cellCount_ && check(int32_t(end)) == state) {
        setBase(int32_t(end), value);
        return int32_t(end);
    }
    return addNewChar(state, kEndLabel, value);
}

// ---------------------------------------------------------------------------------------------
// DADLTrie: free cells form a list sorted by index, headed by cell 0 (check: minus the first,
// base: minus the last); a free cell's base is minus the previous one, its check minus the next.

void DADLTrie::init() {
    clear();
    extend();
}

// The bits must go with the cells: SyncFreeBits() compares sizes only, so old bits of the same
// size would pass as current.
void DADLTrie::clear() {
    DoubleArrayTrie::clear();
    freeBits_.clear();
    freeWords_.clear();
    freeFrom_ = 0;
}

// Appends the new cells to the end of the free list, which keeps it sorted by index. The bits are
// synced first because the resize below makes their size match the new cell count, after which a
// later sync would do nothing.
void DADLTrie::extend() {
    SyncFreeBits();
    const int32_t oldCount = cellCount_;
    DoubleArrayTrie::extend();
    const size_t oldWords = freeBits_.size();
    // Bits past the last cell are kept set, so cells added within a partly used word are already
    // marked free.
    freeBits_.resize((size_t(cellCount_) + 63) / 64, ~uint64_t(0));
    freeWords_.resize((freeBits_.size() + 63) / 64, 0);
    for (size_t word = oldWords; word < freeBits_.size(); ++word) MarkWord(word);
    if (oldCount == 0) {
        SetFreeBit(0, false);
        SetFreeBit(1, false);
    }
    const int32_t first = oldCount == 0 ? 2 : oldCount;
    const int32_t last = cellCount_ - 1;
    if (oldCount == 0) {
        setBase(1, 1);
        setCheck(1, 0);
    }
    const int32_t previousLast = oldCount == 0 ? 0 : -base(0);
    for (int32_t cell = first; cell <= last; ++cell) {
        setBase(cell, cell == first ? -previousLast : -(cell - 1));
        setCheck(cell, cell == last ? 0 : -(cell + 1));
    }
    if (previousLast == 0) {
        setCheck(0, -first);
    } else {
        setCheck(previousLast, -first);
    }
    setBase(0, -last);
}

// The cell must be on the free list, because its base and check are read as links. With 5, 7 and 9
// free, taking 7 leaves check(5) = -9 and base(9) = -5.
void DADLTrie::getState(int32_t cell) {
    SetFreeBit(cell, false);
    const int32_t prev = -base(cell);
    const int32_t next = -check(cell);
    setCheck(prev, -next);  // cell 0 heads the list, so prev 0 updates the first link
    if (next == 0) {
        setBase(0, -prev);
    } else {
        setBase(next, -prev);
    }
    setBase(cell, 0);
    setCheck(cell, 0);
}

// Puts the cell back at its sorted place. The neighbour above supplies the one below: freeing 7
// between 5 and 9 finds next = 9 and prev = -base(9) = 5. With none above, the head's last link
// supplies it.
void DADLTrie::freeState(int32_t cell) {
    SyncFreeBits();
    SetFreeBit(cell, true);
    const int32_t next = NextFreeAbove(cell);
    const int32_t prev = next == 0 ? -base(0) : -base(next);
    setBase(cell, -prev);
    setCheck(cell, -next);
    setCheck(prev, -cell);
    setBase(next, -cell);  // next 0 updates the head's last link
}

// Keeps the bit, its word's summary and the search start in step. freeFrom_ is a lower bound:
// freeing a cell may lower it, while taking one leaves it for getNewBase() to raise.
void DADLTrie::SetFreeBit(int32_t cell, bool free) {
    const size_t word = size_t(cell) >> 6;
    if (word >= freeBits_.size()) return;
    const uint64_t bit = uint64_t(1) << (cell & 63);
    freeBits_[word] = free ? freeBits_[word] | bit : freeBits_[word] & ~bit;
    MarkWord(word);
    if (free) freeFrom_ = std::min(freeFrom_, word);
}

void DADLTrie::MarkWord(size_t word) {
    const uint64_t bit = uint64_t(1) << (word & 63);
    uint64_t& summary = freeWords_[word >> 6];
    summary = freeBits_[word] != 0 ? summary | bit : summary & ~bit;
}

// Finds the first word from the given one on that has a free bit, using one summary bit per word.
// A result of freeBits_.size() or more means there is none.
size_t DADLTrie::NextFreeWord(size_t word) const {
    if (word >= freeBits_.size()) return word;
    size_t at = word >> 6;
    uint64_t marks = freeWords_[at] & (~uint64_t(0) << (word & 63));
    while (marks == 0) {
        if (++at >= freeWords_.size()) return freeBits_.size();
        marks = freeWords_[at];
    }
    return at * 64 + __builtin_ctzll(marks);
}

// Returns 0 when no higher cell is free, which is unambiguous because cell 0 is the list head.
int32_t DADLTrie::NextFreeAbove(int32_t cell) {
    if (plainSearch_) {
        // Used cells above the root all have a positive check.
        int32_t next = cell + 1;
        while (next < cellCount_ && check(next) > 0) ++next;
        return next < cellCount_ ? next : 0;
    }
    const int64_t from = int64_t(cell) + 1;
    if (from >= cellCount_) return 0;
    size_t word = size_t(from) >> 6;
    // Masks off the bits up to the given cell. For cell 130 the search starts at 131, which is bit
    // 3 of word 2, so bits 0 to 2 are dropped.
    uint64_t bits = freeBits_[word] & (~uint64_t(0) << (from & 63));
    if (bits == 0) {
        word = NextFreeWord(word + 1);
        if (word >= freeBits_.size()) return 0;
        bits = freeBits_[word];
    }
    const int64_t next = int64_t(word) * 64 + __builtin_ctzll(bits);
    // The bits past the last cell are set: those cells are not free yet.
    return next < cellCount_ ? int32_t(next) : 0;
}

// A trie loaded from an image, or copied, has no bits yet: take them from its cells.
void DADLTrie::SyncFreeBits() {
    const size_t words = (size_t(cellCount_) + 63) / 64;
    if (freeBits_.size() == words) return;
    // Summaries start full and SetFreeBit() corrects them word by word. Cells 0 and 1 are excluded
    // below because their checks are not positive although they are in use.
    freeBits_.assign(words, ~uint64_t(0));
    freeWords_.assign((words + 63) / 64, ~uint64_t(0));
    freeFrom_ = 0;
    for (int32_t cell = 0; cell < cellCount_; ++cell)
        SetFreeBit(cell, cell >= 2 && check(cell) <= 0);
}

int32_t DADLTrie::getNewBase(const int32_t* labels, int count, int32_t lowest, int32_t highest) {
    // The first free cell f above lowest + 1, in increasing order as the free list holds them,
    // whose group of cells f + (label - lowest) is free throughout.
    SyncFreeBits();
    // The base returned is f - lowest - 1, so this start keeps it at 1 or more: with lowest 97, f
    // = 99 gives base 1.
    int64_t f = int64_t(lowest) + 2;
    if (plainSearch_) {
        for (;; ++f) {
            // Cells past the end count as free, so the search must finish; the array is then grown
            // to hold the whole group.
            bool free = f >= cellCount_ || check(int32_t(f)) <= 0;
            for (int i = 0; free && i < count; ++i) {
                const int64_t cell = f + labels[i] - lowest;
                free = cell >= cellCount_ || check(int32_t(cell)) <= 0;
            }
            if (free) break;
        }
        while (f >= cellCount_ - (highest - lowest)) extend();
        return int32_t(f - lowest - 1);
    }
    // The group's cell for `lowest` is a free cell, so none lies in the words that hold none.
    if (freeFrom_ < freeBits_.size() && freeBits_[freeFrom_] == 0) {
        freeFrom_ = NextFreeWord(freeFrom_);
    }
    f = std::max<int64_t>(f, int64_t(freeFrom_) * 64);
    // Windows of 64 candidates aligned on the words, the first one without those below f; each
    // other label's cells are the bits of one word or two, at its distance from the lowest.
    const uint64_t* bits = freeBits_.data();
    const size_t size = freeBits_.size();
    auto word = [bits, size](size_t at) { return at < size ? bits[at] : ~uint64_t(0); };
    size_t skip[kEndLabel + 3];
    int shift[kEndLabel + 3];
    int others = 0;
    for (int i = 0; i < count; ++i) {
        if (labels[i] == lowest) continue;
        // A label 70 above the lowest gives skip 1 and shift 6: candidate bit i needs bit i + 6 of
        // the next word, or a low bit of the word after it.
        skip[others] = size_t(labels[i] - lowest) >> 6;
        shift[others++] = (labels[i] - lowest) & 63;
    }
    size_t at = size_t(f) >> 6;
    uint64_t candidates = word(at) & (~uint64_t(0) << (f & 63));
    for (;;) {
        for (int i = 0; candidates != 0 && i < others; ++i) {
            const size_t first = at + skip[i];
            // Shift 0 is handled apart because shifting a 64-bit word by 64 is undefined.
            candidates &= shift[i] == 0
                              ? word(first)
                              : (word(first) >> shift[i]) | (word(first + 1) << (64 - shift[i]));
        }
        if (candidates != 0) break;
        // Words past the end read as all free, so the loop finishes there at the latest. The bits
        // pointer must not be used after the loop, because extend() may reallocate freeBits_.
        at = NextFreeWord(at + 1);
        candidates = word(at);
    }
    f = int64_t(at) * 64 + __builtin_ctzll(candidates);
    while (f >= cellCount_ - (highest - lowest)) extend();
    return int32_t(f - lowest - 1);
}

// ---------------------------------------------------------------------------------------------
// DoubleTrie

void DoubleTrie::init() {
    left_.init();
    right_.init();
    ReleaseTail();
    rightRefs_.clear();
    right_.setRelocationCallback(&DoubleTrie::onRightStateMoved, this);
    errorText_[0] = '\0';
}

// Takes the first free tail entry and returns its negated index for use as a left-trie base. Entry
// 0 heads the free list, with negated links to the first and last. Numbering starts at 2 because
// base -1 is the placeholder. The caller must still fill in the entry.
int32_t DoubleTrie::getNewSepState() {
    if (tailCount_ == 0 || Tail(0).rightState == 0) {
        const int32_t oldCount = tailCount_;
        tail_ = static_cast<char*>(
            GrowArray(tail_, ownsTail_, 8 * size_t(oldCount), 8 * size_t(oldCount + kTailGrowth)));
        ownsTail_ = true;
        tailCount_ = oldCount + kTailGrowth;
        const int32_t first = oldCount == 0 ? 2 : oldCount;
        const int32_t last = tailCount_ - 1;
        for (int32_t k = first; k <= last; ++k) {
            SetTail(k, TailEntry{k == last ? 0 : -(k + 1), k == first ? 0 : -(k - 1)});
        }
        SetTail(0, TailEntry{-first, -last});
    }
    const int32_t k = -Tail(0).rightState;
    const int32_t next = -Tail(k).rightState;
    TailEntry head = Tail(0);
    head.rightState = -next;
    SetTail(0, head);
    if (next != 0) SetTail(next, TailEntry{Tail(next).rightState, 0});
    return -k;
}

// Reads the right state before reusing the entry, since the links overwrite both of its fields.
// The entry goes to the front of the free list; a separator is already a negated index, so it
// serves as the link itself.
void DoubleTrie::unlinkState(int32_t separator) {
    const int32_t k = -separator;
    auto refs = rightRefs_.find(Tail(k).rightState);
    if (refs != rightRefs_.end()) {
        refs->second.erase(separator);
        if (refs->second.empty()) rightRefs_.erase(refs);
    }
    const int32_t first = -Tail(0).rightState;
    SetTail(k, TailEntry{-first, 0});
    if (first != 0) {
        SetTail(first, TailEntry{Tail(first).rightState, separator});
    } else {
        SetTail(0, TailEntry{Tail(0).rightState, separator});
    }
    SetTail(0, TailEntry{separator, Tail(0).value});
}

// Called from relocate() on the right trie. Tail entries hold right-state indexes, so those that
// named the old cell must name the new one; rightRefs_ finds them without scanning the tail.
void DoubleTrie::onRightStateMoved(void* self, int32_t from, int32_t to) {
    auto* trie = static_cast<DoubleTrie*>(self);
    auto refs = trie->rightRefs_.find(from);
    if (refs == trie->rightRefs_.end()) return;
    for (const auto& [separator, unused] : refs->second) {
        trie->SetTail(-separator, TailEntry{to, trie->Tail(-separator).value});
    }
    auto moved = std::move(refs->second);
    trie->rightRefs_.erase(refs);
    trie->rightRefs_[to] = std::move(moved);
}

// Makes a loaded trie writable: copies the tail and cells it borrows and rebuilds rightRefs_ from
// the left trie.
void DoubleTrie::PrepareLoadedForBuilding() {
    if (tailCount_ > 0) {
        char* owned = static_cast<char*>(std::malloc(8 * size_t(tailCount_)));
        if (owned == nullptr) throw std::bad_alloc();
        std::memcpy(owned, tail_, 8 * size_t(tailCount_));
        tail_ = owned;
    }
    ownsTail_ = true;
    if (!left_.isState(left_.root_)) left_.init();
    if (!right_.isState(right_.root_)) right_.init();
    left_.OwnCells();
    right_.OwnCells();
    rightRefs_.clear();
    for (int32_t cell = 1; cell < left_.cellCount_; ++cell) {
        const int32_t cellBase = left_.base(cell);
        TailEntry entry;
        // End cells are left out because their base is a value, which may be negative and look
        // like a separator.
        if (left_.check(cell) > 0 && cellBase <= -2 &&
            left_.parentLabel(cell) != DoubleArrayTrie::kEndLabel && TailAt(cellBase, &entry)) {
            rightRefs_[entry.rightState][cellBase] = 1;
        }
    }
    right_.setRelocationCallback(&DoubleTrie::onRightStateMoved, this);
}

// Keeps a key's distinguishing prefix in the left trie and the rest, reversed, in the right one; a
// tail entry joins them and holds the value. "banana" alone gives left "b" and right "anana".
// Adding "bandit" extends the left part to "ban", which branches into "a" with rest "na" and "d"
// with rest "it".
int32_t DoubleTrie::add(const char* key, int n, int32_t value) {
    if (!ownsTail_) PrepareLoadedForBuilding();
    DADLTrie& L = left_;
    DADLTrie& R = right_;
    int consumed = 0;
    const int32_t s = L.matchLongest(key, n, &consumed);
    const int32_t P = L.base(s);
    const int c = consumed;
    if (P <= -2) {
        const int32_t k = -P;
        const int32_t r0 = Tail(k).rightState;
        int m = 0;
        const int32_t r = R.matchReverse(key + c, n - c, r0, &m);
        // The rest matches all the way to the right root, so the key is already stored and just
        // its value changes.
        if (r == R.root_ && m == n - c) {
            SetTail(k, TailEntry{r0, value});
        } else {
            // The stored key and the new one share c + m bytes: those move into the left trie.
            const int32_t y = L.addPartial(key, c + m);
            // The first byte in which the stored key differs, or the end label when that key has
            // nothing left after the shared part.
            const int32_t label = r == R.root_ ? DoubleArrayTrie::kEndLabel : R.parentLabel(r);
            if (r == R.root_ || label == DoubleArrayTrie::kEndLabel) {
                L.addNewChar(y, DoubleArrayTrie::kEndLabel, Tail(k).value);
                // Must follow the read of the value above, as unlinking overwrites the tail entry.
                unlinkState(P);
            } else {
                const int32_t p = R.check(r);
                L.addNewChar(y, label, P);
                auto refs = rightRefs_.find(r0);
                if (refs != rightRefs_.end()) {
                    refs->second.erase(P);
                    if (refs->second.empty()) rightRefs_.erase(refs);
                }
                // The separator now stands one byte past the shared part, so its entry names the
                // parent state p and its reference moves from r0 to p.
                rightRefs_[p][P] = 1;
                SetTail(k, TailEntry{p, Tail(k).value});
            }
            // Free the right-trie states that only the stored key used.
            int32_t childLabels[DoubleArrayTrie::kEndLabel + 2];
            // Runs after the references were updated, so r0 no longer counts as used by this key.
            // The walk goes towards the root for at most m states and stops at one that another
            // separator names or whose parent has other children.
            if (R.Children(r0, childLabels) == 0 && m >= 1 && r0 != R.root_) {
                int32_t q = r0;
                for (int step = 0; step < m; ++step) {
                    if (rightRefs_.count(q) != 0) break;
                    const int32_t p = R.check(q);
                    if (R.base(p) <= 0) break;
                    int32_t siblings[DoubleArrayTrie::kEndLabel + 2];
                    const int siblingCount = R.Children(p, siblings);
                    if (siblingCount != 1) break;
                    static_cast<DoubleArrayTrie&>(R).freeState(q);  // virtual: the DADL list
                    if (p == R.root_) break;
                    q = p;
                }
            }
            // y is still valid: adding children to a state may move other cells but not the state
            // itself.
            if (c + m < n) {
                const int32_t z = getNewSepState();
                L.addNewChar(y, static_cast<unsigned char>(key[c + m]), z);
                const int32_t q = R.addPartialRev(key + c + m + 1, n - c - m - 1);
                rightRefs_[q][z] = 1;
                SetTail(-z, TailEntry{q, value});
            } else {
                L.addNewChar(y, DoubleArrayTrie::kEndLabel, value);
            }
        }
    } else if (c == n) {
        // The whole key was matched in the left trie, so its value belongs in an end cell there,
        // replaced if present.
        const int64_t end = int64_t(P) + DoubleArrayTrie::kEndLabel + 1;
        if (end > 0 && end < L.cellCount_ && L.check(int32_t(end)) == s) {
            L.setBase(int32_t(end), value);
        } else {
            L.addNewChar(s, DoubleArrayTrie::kEndLabel, value);
        }
    } else {
        const int32_t z = getNewSepState();
        L.addNewChar(s, static_cast<unsigned char>(key[c]), z);
        const int32_t q = R.addPartialRev(key + c + 1, n - c - 1);
        // Registered after addPartialRev(), which may move right states; from here on a move of q
        // updates the tail entry through the callback.
        rightRefs_[q][z] = 1;
        SetTail(-z, TailEntry{q, value});
    }
    ownsTail_ = true;
    return value;
}

}  // namespace ws
