#include "markup/comma_insertion.h"

#include <new>
#include <string>

#include "common/utf_buffer.h"
#include "markup/pass_text.h"
#include "module/records/record_status.h"

namespace {

bool IsHan(char16_t unit) { return unit >= 0x4E00 && unit <= 0x9FFF; }

// Moves over the key units of one character; false at the first unit without a transition.
bool MoveOverChar(const CompactTrie& trie, char16_t unit, uint32_t* state) {
    if (trie.UnitWidth() == 2) return trie.Move(*state, unit, state);
    // Width 1: the character's UTF-8 bytes, each unit encoded on its own, so a character above
    // U+FFFF never matches.
    char bytes[3];
    const int count = Utf16CharToUtf8(&unit, bytes);
    for (int k = 0; k < count; ++k) {
        if (!trie.Move(*state, static_cast<unsigned char>(bytes[k]), state)) return false;
    }
    return true;
}

// The end of the key that starts at `start`, or `start` when there is none: the longest complete
// key met before a mismatch; a walk that reaches the end of the text counts only when the whole
// rest is a key.
std::size_t KeyEnd(const CompactTrie& trie, const std::u16string& text, std::size_t start) {
    uint32_t state = CompactTrie::kRootState;
    std::size_t longest = start;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (!MoveOverChar(trie, text[i], &state)) return longest;
        if (trie.ValueAt(state) >= 0) longest = i + 1;
    }
    return longest == text.size() ? longest : start;
}

void InsertCommas(const CompactTrie& trie, std::u16string* text) {
    std::size_t start = 0;
    while (start + 1 < text->size()) {
        const std::size_t end = KeyEnd(trie, *text, start);
        if (end == start) {
            ++start;
            continue;
        }
        // The comma never goes between the halves of a surrogate pair.
        if (end + 2 <= text->size() && !IsHan((*text)[end]) && !IsLowSurrogate((*text)[end])) {
            text->insert(end, 1, u',');
        }
        start = end;
    }
}

}  // namespace

int32_t DoCommaInsertion(const CompactTrie* trie, const std::vector<TextSegment*>& segments,
                         int32_t* status) {
    if (trie == nullptr) return ReportStatus(status, 0);
    try {
        std::u16string units;
        std::string text;
        for (TextSegment* segment : segments) {
            if (!IsPassText(segment)) continue;
            if (const int32_t failed = TextToUnits(segment->Text, &units); failed != 0) {
                return ReportStatus(status, failed);
            }
            // A text of one character is never walked, so a bad width shows only from two on.
            if (units.size() > 1 && trie->UnitWidth() != 1 && trie->UnitWidth() != 2) {
                return ReportStatus(status, 1);
            }
            InsertCommas(*trie, &units);
            if (const int32_t failed = UnitsToText(units, &text); failed != 0) {
                return ReportStatus(status, failed);
            }
            segment->Text = text;
        }
    } catch (const std::bad_alloc&) {
        return ReportStatus(status, 2);
    }
    return ReportStatus(status, 0);
}
