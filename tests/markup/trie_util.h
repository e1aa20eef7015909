// Compact-trie images for the tests: the fixture writer's images with their readable key lists,
// and small blocks encoded here, independently of the writer and the reader.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/text_convert.h"
#include "markup/compact_trie.h"
#include "tests/support/temp_file.h"
#include "tests/support/test_paths.h"

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An image written by tests/fixtures/compact_trie.py from tests/fixtures/trie/images.txt.
inline std::string TrieImage(const std::string& name) {
    return ReadBytes(kelpie_test::BinaryDir() + "/tests/markup/tries/" + name + ".trie");
}

inline CompactTrie LoadTrie(const std::string& image) {
    CompactTrie trie;
    int32_t status = -1;
    trie.Read(FileWith(image).get(), &status);
    EXPECT_EQ(status, 0);
    return trie;
}

// The keys of a key list beside the writer, with their values: a tab and a number, or else the
// key's ordinal.
inline std::vector<std::pair<std::string, int32_t>> TrieKeys(const std::string& list) {
    std::istringstream in(
        ReadBytes(kelpie_test::SourceDir() + "/tests/fixtures/trie/" + list));
    std::vector<std::pair<std::string, int32_t>> keys;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        int32_t value = static_cast<int32_t>(keys.size());
        if (tab != std::string::npos) {
            std::from_chars(line.data() + tab + 1, line.data() + line.size(), value);
            line.resize(tab);
        }
        keys.emplace_back(line, value);
    }
    return keys;
}

// The units of a UTF-8 key at a unit width: bytes, UTF-16 units or code points.
inline std::vector<uint32_t> KeyUnits(const std::string& key, int width) {
    std::vector<uint32_t> units;
    if (width == 1) {
        for (unsigned char byte : key) units.push_back(byte);
        return units;
    }
    std::u16string utf16;
    Utf8ToUtf16(key, utf16);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (width == 4 && unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size()) {
            units.push_back(0x10000 + ((uint32_t{unit} - 0xD800) << 10) + (utf16[++i] - 0xDC00));
        } else {
            units.push_back(unit);
        }
    }
    return units;
}

// Find with the key laid out as the trie's width asks.
inline int32_t FindUnits(const CompactTrie& trie, const std::vector<uint32_t>& units,
                         int32_t* status) {
    std::vector<unsigned char> bytes;
    for (uint32_t unit : units) {
        for (int k = 0; k < trie.UnitWidth(); ++k) bytes.push_back((unit >> (8 * k)) & 0xFF);
    }
    const unsigned char none = 0;
    return trie.Find(bytes.empty() ? &none : bytes.data(), static_cast<int32_t>(units.size()),
                     status);
}

inline std::string Int32Bytes(int32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF);
    }
    return out;
}

inline std::string Int24Bytes(int32_t value) { return Int32Bytes(value).substr(0, 3); }

// A block with the given header and cells ({base, check} per index).
inline std::string TrieBlock(bool wide, int32_t width, int32_t base_index,
                             const std::vector<CompactTrie::Cell>& cells) {
    std::string out(1, wide ? '\x01' : '\x00');
    out +=
        Int32Bytes(width) + Int32Bytes(base_index) + Int32Bytes(static_cast<int32_t>(cells.size()));
    for (const CompactTrie::Cell& cell : cells) {
        out += wide ? Int32Bytes(cell.Base) + Int32Bytes(cell.Check)
                    : Int24Bytes(cell.Base) + Int24Bytes(cell.Check);
    }
    return out;
}

// Cells of a trie that holds the given keys, each placed as a chain of fresh states above every
// position used so far (no sharing of cells between keys but of common prefixes). Base index 0.
inline std::vector<CompactTrie::Cell> ChainCells(
    const std::vector<std::pair<std::vector<uint32_t>, int32_t>>& keys) {
    std::map<uint32_t, CompactTrie::Cell> used;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges;  // (state, unit) -> state
    uint32_t highest = CompactTrie::kRootState;
    for (const auto& [units, value] : keys) {
        uint32_t state = CompactTrie::kRootState;
        for (uint32_t unit : units) {
            const auto edge = edges.find({state, unit});
            if (edge != edges.end()) {
                state = edge->second;
                continue;
            }
            const uint32_t position = state + unit + 1;
            EXPECT_EQ(used.count(position), 0u) << "hand-made trie: position taken";
            const uint32_t next = std::max(highest, position) + 1 + 0x10000;
            used[position] =
                CompactTrie::Cell{static_cast<int32_t>(next), static_cast<int32_t>(state)};
            edges[{state, unit}] = next;
            highest = next;
            state = next;
        }
        used[state] = CompactTrie::Cell{~value, 0};
    }
    std::vector<CompactTrie::Cell> cells(highest + 1);
    for (const auto& [position, cell] : used) cells[position] = cell;
    return cells;
}
