// The read-only double-array trie of the language data: keys of 1-, 2- or 4-byte units map to
// non-negative integers. Loaded once and only read afterwards.
//
// States are 32-bit positions; the cell of position p is cell p - BaseIndex. From state s a unit
// u leads to position s + u + 1, valid when that cell exists and its check is s; the cell's base
// is the next state. A key ends at s when the cell of position s holds a negative base, whose
// complement is the key's value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class CompactTrie {
  public:
    struct Cell {
        int32_t Base = 0;
        int32_t Check = 0;
    };

    static constexpr uint32_t kRootState = 1;

    // Fills the trie from the block at the file's current position: a flag byte (not 0: cells
    // of two int32, else of two 24-bit fields), the unit width (1, 2 or 4), the base index, the
    // cell count and the cells, little-endian. Status 0, 1 for a null file, 16 for a bad width, a
    // negative count or a block that ends early; on failure the trie holds no cells. Memory grows
    // only with the bytes actually read, so an oversized count fails without a large allocation.
    int32_t Read(std::FILE* file, int32_t* status);

    // Value of the key of `unit_count` units of UnitWidth() bytes each, or -1 when absent.
    // A null key gives status 1 and -1; otherwise the status is 0.
    int32_t Find(const void* key, int32_t unit_count, int32_t* status) const;

    // One transition from `state` by `unit` (taken as 32-bit, wrapping); false when there is none.
    bool Move(uint32_t state, uint32_t unit, uint32_t* next) const;
    // The value of the key that ends at `state`, or -1.
    int32_t ValueAt(uint32_t state) const;

    int32_t UnitWidth() const { return unit_width_; }
    int32_t BaseIndex() const { return base_index_; }
    int32_t CellCount() const { return static_cast<int32_t>(cells_.size()); }
    bool WideCells() const { return wide_; }
    const std::vector<Cell>& Cells() const { return cells_; }

  private:
    // The cell of `position`, or null when it lies outside the array.
    const Cell* CellAt(uint32_t position) const;

    int32_t unit_width_ = 0;
    int32_t base_index_ = 0;
    bool wide_ = false;
    std::vector<Cell> cells_;
};
