#include "markup/break_insertion.h"

#include <new>
#include <string>

#include "common/char_classes.h"
#include "markup/pass_text.h"
#include "module/records/record_status.h"

namespace {

constexpr char16_t kFullWidthComma = 0xFF0C;

// A comma inside a number would part it into two amounts (500000 read as 5000 and 00), and one
// inside a word two words ("sooooo" read as "sooo oo", ㅋㅋㅋㅋㅋ as two laughs): a run of one
// digit or letter is never cut. Ideographs and kana are each a syllable of their own, so a long
// run of one of them (哈哈哈哈哈, ははははは) is still cut into threes; the long-vowel mark ー
// lengthens the word it stands in and is kept whole with it.
bool KeptWhole(char16_t unit) {
    if ((unit >= 0x3400 && unit <= 0x4DBF) || (unit >= 0x4E00 && unit <= 0x9FFF) ||
        (unit >= 0xF900 && unit <= 0xFAFF)) {
        return false;
    }
    if ((unit >= 0x3041 && unit <= 0x30FF && unit != 0x30FC) ||
        (unit >= 0xFF66 && unit <= 0xFF9D && unit != 0xFF70)) {
        return false;
    }
    return ClassOfCharacter(unit) == CharClass::kWord;
}

// Hands `emit` each unit of `units` with a full-width comma after every fourth of a run of equal
// units that goes on; digits and letters are never cut.
template <class Emit>
void ForEachBrokenUnit(const std::u16string& units, Emit emit) {
    const std::size_t length = units.size();
    if (length == 0) return;
    emit(units[0]);
    int run = 1;  // equal units so far, since the last comma
    for (std::size_t i = 1; i + 1 < length; ++i) {
        run = units[i] == units[i - 1] ? run + 1 : 1;
        if (run >= 4 && units[i + 1] == units[i] && !KeptWhole(units[i])) {
            emit(kFullWidthComma);
            run = 1;
        }
        emit(units[i]);
    }
    if (length > 1) emit(units[length - 1]);
}

// The units with the commas, in a buffer of just their size.
void InsertBreaks(const std::u16string& units, std::u16string* out) {
    out->clear();
    std::size_t count = 0;
    ForEachBrokenUnit(units, [&count](char16_t) { ++count; });
    out->reserve(count);
    ForEachBrokenUnit(units, [out](char16_t unit) { out->push_back(unit); });
}

}  // namespace

int32_t DoBreakInsertion(const std::vector<TextSegment*>& segments, int32_t* status) {
    try {
        // Each buffer goes as soon as the next is made: a long text is held in as few forms at
        // once as can be.
        for (TextSegment* segment : segments) {
            if (!IsPassText(segment)) continue;
            std::string text;
            {
                std::u16string broken;
                {
                    std::u16string units;
                    if (const int32_t failed = TextToUnits(segment->Text, &units); failed != 0) {
                        return ReportStatus(status, failed);
                    }
                    InsertBreaks(units, &broken);
                }
                if (const int32_t failed = UnitsToText(broken, &text); failed != 0) {
                    return ReportStatus(status, failed);
                }
            }
            text.shrink_to_fit();
            segment->Text.swap(text);
        }
    } catch (const std::bad_alloc&) {
        return ReportStatus(status, 2);
    }
    return ReportStatus(status, 0);
}
