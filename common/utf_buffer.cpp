#include "common/utf_buffer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/latin_letters.h"
#include "common/utf8_codec.h"

namespace {

void SetStatus(int32_t* status, int32_t value) {
    if (status) *status = value;
}

// Byte count that a lead byte announces, five- and six-byte forms included so that they fail on
// their form rather than on their length.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    return 6;
}

// Type of a unit for the script split: 1 Latin letter (ASCII, or one with marks, which a word
// such as "Émile" may begin with), 0 unified ideograph, -1 none.
int UnitScript(char16_t unit) {
    if ((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')) return kScriptRunLatin;
    if (unit >= 0x4E00 && unit <= 0x9FFF) return kScriptRunHan;
    if (unit >= 0xC0 && !LatinLetterBase(unit).empty()) return kScriptRunLatin;
    return -1;
}

}  // namespace

void Utf8ToUtf16Buffer(const char* text, char16_t* buffer, int capacity, int32_t* status) {
    if (text == nullptr || buffer == nullptr) return SetStatus(status, 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int written = 0;
    for (std::size_t i = 0;;) {
        const unsigned char lead = bytes[i];
        const int length = SequenceLength(lead);
        char32_t cp = lead;
        if (length > 1) {
            // A zero byte inside the sequence means it runs past the end of the text.
            for (int k = 1; k < length; ++k) {
                if (bytes[i + k] == 0) return SetStatus(status, 16);
            }
            if (lead < 0xC2 || lead > 0xF4 || !Utf8SecondByteAllowed(lead, bytes[i + 1])) {
                return SetStatus(status, 16);
            }
            cp = lead & (0x7F >> length);
            for (int k = 1; k < length; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80) return SetStatus(status, 16);
                cp = (cp << 6) | (bytes[i + k] & 0x3F);
            }
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return SetStatus(status, 16);
        }
        if (cp < 0x10000) {
            if (written + 1 > capacity) return SetStatus(status, 16);
            buffer[written++] = static_cast<char16_t>(cp);
        } else {
            if (written + 2 > capacity) return SetStatus(status, 16);
            buffer[written++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            buffer[written++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        if (lead == 0) return SetStatus(status, 0);
        i += length;
    }
}

void Utf16ToUtf8Buffer(const char16_t* text, char* buffer, int size, int32_t* status) {
    if (text == nullptr || buffer == nullptr) return SetStatus(status, 1);
    int written = 0;
    for (std::size_t i = 0;; ++i) {
        const char16_t unit = text[i];
        char32_t cp = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return SetStatus(status, 16);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const char16_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return SetStatus(status, 16);
            cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        const int length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (written + length > size) return SetStatus(status, 16);
        EncodeUtf8(cp, buffer + written);
        written += length;
        if (cp == 0) return SetStatus(status, 0);
    }
}

int Utf16Length(const char16_t* text) {
    if (text == nullptr) return -1;
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

int Utf16CharToUtf8(const char16_t* unit, char* out) {
    if (unit == nullptr) return -1;
    return EncodeUtf8(*unit, out);  // a lone surrogate unit takes three bytes like any other
}

void FreeScriptRuns(ScriptRun* runs, int count) {
    if (runs == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i) std::free(runs[i].utf16);  // the block holds both texts
    std::free(runs);
}

ScriptRun* SplitScriptRuns(const char* text, int* count, int32_t* status) {
    int32_t local_status = 0;
    if (status == nullptr) status = &local_status;
    *status = 0;
    if (text == nullptr || count == nullptr) {
        *status = 1;
        return nullptr;
    }
    const std::size_t n = std::strlen(text);
    // A UTF-8 text never has more UTF-16 units than bytes.
    std::vector<char16_t> work(n + 1, 0);
    Utf8ToUtf16Buffer(text, work.data(), static_cast<int>(work.size()), status);
    if (*status != 0) return nullptr;
    const int units = Utf16Length(work.data());

    // Units and UTF-8 bytes of each run: a run takes every unit up to the next letter of the
    // other script. A surrogate unit stands for half of a four-byte character.
    struct RunSize {
        int units = 0;
        int bytes = 0;
    };
    std::vector<RunSize> sizes(1);
    int previous = -1;
    for (int i = 0; i < units; ++i) {
        const char16_t unit = work[i];
        const int type = UnitScript(unit);
        if (type >= 0) {
            if (previous >= 0 && type != previous) sizes.emplace_back();
            previous = type;
        }
        ++sizes.back().units;
        sizes.back().bytes += unit < 0x80                 ? 1
                              : unit < 0x800              ? 2
                              : (unit & 0xF800) == 0xD800 ? 2
                                                          : 3;
    }
    const int runs_count = static_cast<int>(sizes.size());
    *count = runs_count;

    auto* runs = static_cast<ScriptRun*>(std::calloc(runs_count, sizeof(ScriptRun)));
    if (runs == nullptr) {
        *status = 2;
        return nullptr;
    }
    // One block per run, sized to the run: its UTF-16 text, then its UTF-8 text.
    for (int r = 0; r < runs_count; ++r) {
        const std::size_t utf16_bytes = (sizes[r].units + std::size_t{1}) * sizeof(char16_t);
        void* block = std::calloc(utf16_bytes + sizes[r].bytes + 1, 1);
        if (block == nullptr) {
            FreeScriptRuns(runs, r);
            *status = 2;
            return nullptr;
        }
        runs[r].utf16 = static_cast<char16_t*>(block);
        runs[r].utf8 = static_cast<char*>(block) + utf16_bytes;
    }

    int run = 0;
    int filled = 0;  // units in the current run
    previous = -1;
    for (int i = 0; i < units; ++i) {
        const int type = UnitScript(work[i]);
        if (type >= 0) {
            if (previous >= 0 && type != previous) {
                ++run;
                filled = 0;
            }
            if (previous != type) runs[run].type = type;
            previous = type;
        }
        runs[run].utf16[filled++] = work[i];
    }
    for (int r = 0; r < runs_count; ++r) {
        Utf16ToUtf8Buffer(runs[r].utf16, runs[r].utf8, sizes[r].bytes + 1, status);
        if (*status != 0) {
            FreeScriptRuns(runs, runs_count);
            return nullptr;
        }
    }
    return runs;
}
