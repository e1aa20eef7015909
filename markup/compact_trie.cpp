/*
 * Reads a double-array trie from a binary stream and looks keys up in it one unit at a time. A
 * state is itself a cell position: the cell at that position may carry the value of the key that
 * ends there, and the cells after it, offset by the unit, lead on to further states. Read replaces
 * the whole array; Move and ValueAt then reach it through CellAt, and Find chains them over a
 * complete key.
 */
#include "markup/compact_trie.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/stored_read.h"
#include "module/records/record_status.h"

namespace {

// Cells are read in chunks, so a count larger than the data stops at the end of the data.
constexpr std::size_t kChunkCells = 1 << 16;

int32_t LittleEndian32(const unsigned char* b) {
    const uint32_t bits =
        uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A 24-bit two's-complement field, widened by copying bit 23 into the top byte.
int32_t LittleEndian24(const unsigned char* b) {
    uint32_t bits = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16;
    // Bytes F8 FF FF give 0xFFFFF8, which widens to -8; ValueAt reads such a Base as the value 7.
    if (bits & 0x800000u) bits |= 0xFF000000u;
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

int32_t CompactTrie::Read(std::FILE* file, int32_t* status) {
    // The old cells go first, so after a failed read the trie is empty and no key matches.
    cells_.clear();
    cells_.shrink_to_fit();
    if (file == nullptr) return ReportStatus(status, 1);

    unsigned char flag = 0;
    int32_t width = 0;
    int32_t base_index = 0;
    int32_t count = 0;
    if (std::fread(&flag, 1, 1, file) != 1 || ReadInt32LE(file, &width) != 0 ||
        ReadInt32LE(file, &base_index) != 0 || ReadInt32LE(file, &count) != 0) {
        return ReportStatus(status, 16);
    }
    if ((width != 1 && width != 2 && width != 4) || count < 0) return ReportStatus(status, 16);

    const bool wide = flag != 0;
    const std::size_t cell_bytes = wide ? 8 : 6;
    const std::size_t field_bytes = cell_bytes / 2;
    // Cells gather in a local vector and reach the members only once all have been read, so a
    // truncated stream leaves no partial trie.
    std::vector<Cell> cells;
    std::vector<unsigned char> chunk;
    try {
        for (std::size_t done = 0; done < static_cast<std::size_t>(count);) {
            const std::size_t take = std::min(kChunkCells, static_cast<std::size_t>(count) - done);
            chunk.resize(take * cell_bytes);
            if (std::fread(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
                return ReportStatus(status, 16);
            }
            for (std::size_t i = 0; i < take; ++i) {
                const unsigned char* at = chunk.data() + i * cell_bytes;
                Cell cell;
                cell.Base = wide ? LittleEndian32(at) : LittleEndian24(at);
                cell.Check =
                    wide ? LittleEndian32(at + field_bytes) : LittleEndian24(at + field_bytes);
                cells.push_back(cell);
            }
            done += take;
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as 16, like malformed data, since a huge count may be
        // the cause.
        return ReportStatus(status, 16);
    }

    unit_width_ = width;
    base_index_ = base_index;
    wide_ = wide;
    cells_ = std::move(cells);
    return ReportStatus(status, 0);
}

const CompactTrie::Cell* CompactTrie::CellAt(uint32_t position) const {
    // A position below the base index wraps to a large number, so the one comparison with the size
    // covers both ends: with base 100, position 99 becomes 0xFFFFFFFF.
    const uint32_t index = position - static_cast<uint32_t>(base_index_);
    return index < cells_.size() ? &cells_[index] : nullptr;
}

bool CompactTrie::Move(uint32_t state, uint32_t unit, uint32_t* next) const {
    // The 1 keeps unit 0 off the state's own cell, which holds its value: state 5 with unit 97
    // looks at position 103, whose Check must be 5.
    const uint32_t position = state + unit + 1;
    if (position < static_cast<uint32_t>(base_index_)) return false;
    const Cell* cell = CellAt(position);
    if (cell == nullptr || cell->Check != static_cast<int32_t>(state)) return false;
    *next = static_cast<uint32_t>(cell->Base);
    return true;
}

int32_t CompactTrie::ValueAt(uint32_t state) const {
    const Cell* cell = CellAt(state);
    // Values are stored complemented so that 0 can be told from none: Base -1 means value 0, while
    // a Base of 0 or more means no value.
    return cell != nullptr && cell->Base < 0 ? ~cell->Base : -1;
}

// The count is in units, not bytes. An absent key gives -1 with status 0; only a null key sets
// status 1.
int32_t CompactTrie::Find(const void* key, int32_t unit_count, int32_t* status) const {
    if (key == nullptr) {
        ReportStatus(status, 1);
        return -1;
    }
    ReportStatus(status, 0);
    const auto* bytes = static_cast<const unsigned char*>(key);
    uint32_t state = kRootState;
    for (int32_t i = 0; i < unit_count; ++i) {
        uint32_t unit = 0;
        switch (unit_width_) {
            case 1:
                unit = bytes[i];
                break;
            case 2: {
                uint16_t u16;
                std::memcpy(&u16, bytes + 2 * std::size_t(i), sizeof u16);
                unit = u16;
                break;
            }
            case 4:
                std::memcpy(&unit, bytes + 4 * std::size_t(i), sizeof unit);
                break;
            default:
                return -1;
        }
        if (!Move(state, unit, &state)) return -1;
    }
    // The end cell is never that of the base index itself.
    if (state <= static_cast<uint32_t>(base_index_)) return -1;
    return ValueAt(state);
}
