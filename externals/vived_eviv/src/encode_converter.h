// The segmenter's text conversions. It works on UTF-16 units inside and UTF-8 bytes at its edges.
// The counted conversions take a character beyond U+FFFF as its surrogate pair (four bytes, two
// units) and every byte of an invalid sequence (an encoded surrogate among them) as unit 0, so the
// bytes of a run of units can be counted from the units alone; an unpaired surrogate unit is
// encoded on its own in three bytes. The uncounted
// and the lenient decoders, and the UTF-8 checks, stay within the Basic Multilingual Plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ws {

inline bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units of the character that starts at `p` of the `n` units of `text`: 2 for a surrogate
// pair, else 1.
inline int CharacterUnits(const uint16_t* text, int p, int n) {
    return p + 1 < n && IsHighSurrogate(text[p]) && IsLowSurrogate(text[p + 1]) ? 2 : 1;
}
// Whether a cut before unit `at` would part the two halves of a surrogate pair.
inline bool SplitsPair(const uint16_t* text, int at, int n) {
    return at > 0 && at < n && IsHighSurrogate(text[at - 1]) && IsLowSurrogate(text[at]);
}

class EncodeConverter {
  public:
    // Counted conversion of a text: invalid or cut-off bytes give unit 0 each. Returns the units
    // written, at most `capacity`; a pair that would not fit whole ends the conversion.
    static int utf8ToUtf16(const char* bytes, int count, uint16_t* units, int capacity);
    // One character of at most `count` bytes into `units` (room for two): its unit, or its pair
    // (`*written` 2). Returns the bytes consumed (at least 1).
    static int decodeCharacter(const char* bytes, int count, uint16_t* units, int* written);
    // One character without a count: a broken sequence gives U+25A1 and still consumes its
    // length; a byte that begins no sequence writes nothing and consumes 0.
    static int utf8ToUtf16(const char* bytes, uint16_t* unit);
    static std::u16string utf8ToUtf16(const std::string& bytes);

    // A character whose bytes would pass `capacity` is skipped and the next one tried.
    static int utf16ToUtf8(const uint16_t* units, int count, char* bytes, int capacity);
    static int utf16ToUtf8(uint16_t unit, char* bytes);
    static std::string utf16ToUtf8(const std::u16string& units);
    static int utf16ToUtf8Len(const uint16_t* units, int count);

    static bool isUTF8(const char* bytes, int count);
    static bool isUTF8(const std::string& bytes) {
        return isUTF8(bytes.data(), static_cast<int>(bytes.size()));
    }
    // Characters of the longest valid start of the text.
    static int getUTF8Len(const char* bytes, int count);
    static int getUTF8Len(const std::string& bytes) {
        return getUTF8Len(bytes.data(), static_cast<int>(bytes.size()));
    }
    static void swapEndian(uint16_t* units, int count);
    // The first character of a zero-terminated text (0 when none), its byte length in `count`.
    static uint16_t toUni(const char* text, int* count);
};

// A counted one-character decoder without range tests, within the Basic Multilingual Plane:
// overlong forms and encoded surrogates pass; a four-byte sequence gives unit 0 for each byte.
int MyUtf8ToUtf16(const char* bytes, int count, uint16_t* unit);
int MyUtf16ToUtf8(uint16_t unit, char* bytes);

// The encoder a segmentation result converts its input with.
class UTF16Encoder {
  public:
    virtual int encodeToUtf16(const char* bytes, int count, uint16_t* units, int capacity) = 0;
    virtual int utf16ToEncode(const uint16_t* units, int count, char* bytes, int capacity) = 0;
    virtual int encodeToUtf16Length(const char* bytes, int count) = 0;
    virtual int utf16ToEncodeLength(const uint16_t* units, int count) = 0;
    virtual int bytesPerCharacter() = 0;
    virtual ~UTF16Encoder() = default;
};

class UTF8ToUTF16Encoder : public UTF16Encoder {
  public:
    int encodeToUtf16(const char* bytes, int count, uint16_t* units, int capacity) override {
        return EncodeConverter::utf8ToUtf16(bytes, count, units, capacity);
    }
    int utf16ToEncode(const uint16_t* units, int count, char* bytes, int capacity) override {
        return EncodeConverter::utf16ToUtf8(units, count, bytes, capacity);
    }
    int encodeToUtf16Length(const char*, int) override { return 0; }
    int utf16ToEncodeLength(const uint16_t* units, int count) override {
        return EncodeConverter::utf16ToUtf8Len(units, count);
    }
    int bytesPerCharacter() override { return 3; }
};

class Utility {
  public:
    // Full-width ASCII forms to ASCII, the ideographic space to a blank, capitals to lower case.
    static void normalize(uint16_t* units, int count);
    // The fields between runs of delimiter characters; no field is empty.
    static void splitLine(const std::string& text, const std::string& delimiters,
                          std::vector<std::string>& fields);
};

// Blanks are space and tab. Returns the number of leading blanks removed.
int stripSpace(const std::string& text, std::string& out);
// Returns the index of the last non-blank byte, or -1.
int rstripSpace(const std::string& text, std::string& out);
// "^p": 0 when the text starts with p; "p$": where p ends the text; else the first occurrence.
int match(const std::string& pattern, const std::string& text);
bool startwith(const std::string& prefix, const std::string& text);
bool endwith(const std::string& suffix, const std::string& text);

}  // namespace ws
