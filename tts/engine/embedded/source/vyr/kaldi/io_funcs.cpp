/*
 * Decodes int32 and float values, and vectors of int32, from an input stream. Each binary value
 * starts with a size byte that is checked before the payload is read; vectors can also come as
 * bracketed text. The helpers at the top signal trouble through the stream's fail state or a
 * return of -1, and the public readers turn that into a KaldiError call. All state lives in the
 * caller's stream, so values must be read in the order they were stored.
 */
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_log.h"

namespace kavu {
namespace {

constexpr int kEof = std::char_traits<char>::eof();

// Reaching the end is not a failure by itself: a peek that finds no more data sets only eofbit,
// which is not tested here.
bool Failed(const std::istream& is) { return is.fail() || is.bad(); }

// tellg gives -1 once the stream has failed, so messages built after a failed read show position
// -1.
std::streamoff Position(std::istream& is) { return static_cast<std::streamoff>(is.tellg()); }

// Bytes between the read position and the end of the stream, or -1 when the stream cannot tell.
std::streamoff BytesRemaining(std::istream& is) {
    std::streamoff here = Position(is);
    if (here < 0) return -1;
    is.seekg(0, std::ios::end);
    std::streamoff end = Position(is);
    is.seekg(here, std::ios::beg);
    if (end < 0 || Failed(is)) {
        // The fail state has to be cleared first, because seekg does nothing on a failed stream
        // and the read position would not be restored.
        is.clear();
        is.seekg(here, std::ios::beg);
        return -1;
    }
    return end - here;
}

// ASCII whitespace, whatever locale the host has set.
bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Stops at end of stream too, since peek then returns the eof value, which is not a space.
void SkipWhitespace(std::istream& is) {
    while (IsSpace(is.peek())) is.get();
}

// Reads a decimal int32 (optional sign, digits) up to the next character that cannot belong to
// it, without the locale. Sets the stream's fail state when there is no valid number.
int32_t ExtractInt32(std::istream& is) {
    std::string digits;
    if (int c = is.peek(); c == '+' || c == '-') digits.push_back(static_cast<char>(is.get()));
    while (true) {
        // Peeking leaves the terminator unread, so "12]" yields 12 and the caller still finds the
        // "]".
        int c = is.peek();
        if (c < '0' || c > '9') break;
        digits.push_back(static_cast<char>(is.get()));
    }
    const char* first = digits.data();
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    if (!digits.empty() && digits[0] == '+') ++first;
    int32_t value = 0;
    auto [end, error] = std::from_chars(first, digits.data() + digits.size(), value);
    // Catches a lone sign, no digits at all, and values out of range such as 2147483648.
    if (error != std::errc() || end != digits.data() + digits.size() || first == end) {
        is.setstate(std::ios::failbit);
        return 0;
    }
    return value;
}

}  // namespace

void ReadBasicType(std::istream& is, int32_t* out) {
    int c = is.get();
    // Must come before the narrowing below, where a real byte 0xFF also becomes -1 and would look
    // like end of stream.
    if (c == kEof) {
        KaldiError("ReadBasicType", __FILE__, __LINE__,
                   "ReadBasicType: encountered end of stream.");
    }
    if (static_cast<signed char>(c) != 4) {
        KaldiError("ReadBasicType", __FILE__, __LINE__,
                   "ReadBasicType: did not get expected integer type, ",
                   static_cast<int>(static_cast<signed char>(c)), " vs. ", 4,
                   ".  You can change this code to successfully", " read it later, if needed.");
    }
    char bytes[4];
    is.read(bytes, sizeof bytes);
    if (Failed(is)) {
        std::streamoff position = Position(is);
        KaldiError("ReadBasicType", __FILE__, __LINE__,
                   "Read failure in ReadBasicType, file position is ", position, ", next char is ",
                   is.peek());
    }
    // Copied only after the read succeeded, so a failure leaves *out untouched. The bytes are
    // taken in host order.
    std::memcpy(out, bytes, sizeof bytes);
}

void ReadBasicType(std::istream& is, float* out) {
    // Peeking picks the format without consuming the size byte, so for an unexpected one the
    // reported position is that of the byte itself.
    int c = is.peek();
    if (c == 4) {
        is.get();
        char bytes[4];
        is.read(bytes, sizeof bytes);
        if (Failed(is)) {
            KaldiError("ReadBasicType<float>", __FILE__, __LINE__,
                       "ReadBasicType: failed to read, at file position ", Position(is));
        }
        std::memcpy(out, bytes, sizeof bytes);
        return;
    }
    if (c == 8) {
        is.get();
        char bytes[8];
        is.read(bytes, sizeof bytes);
        if (Failed(is)) {
            KaldiError("ReadBasicType<double>", __FILE__, __LINE__,
                       "ReadBasicType: failed to read, at file position ", Position(is));
        }
        double value;
        std::memcpy(&value, bytes, sizeof bytes);
        *out = static_cast<float>(value);
        return;
    }
    std::streamoff position = Position(is);
    KaldiError("ReadBasicType<float>", __FILE__, __LINE__, "ReadBasicType: expected float, saw ", c,
               ", at file position ", position);
}

namespace {

[[noreturn]] void VectorReadFailure(std::istream& is, int line) {
    KaldiError("ReadIntegerVector", __FILE__, line,
               "ReadIntegerVector: read failure at file position ", Position(is));
}

}  // namespace

void ReadIntegerVector(std::istream& is, bool binary, std::vector<int32_t>* out) {
    if (binary) {
        int c = is.peek();
        if (c != 4) {
            std::streamoff position = Position(is);
            KaldiError("ReadIntegerVector", __FILE__, __LINE__,
                       "ReadIntegerVector: expected to see type of size ", 4, ", saw instead ", c,
                       ", at file position ", position);
        }
        is.get();
        int32_t count = 0;
        is.read(reinterpret_cast<char*>(&count), sizeof count);
        // A negative count must be rejected here, before the cast to size_t turns it into a huge
        // length.
        if (Failed(is) || count < 0) VectorReadFailure(is, __LINE__);
        // The count is checked against the bytes present before anything is allocated; a stream
        // that cannot tell its length is read in bounded pieces instead.
        std::streamoff remaining = BytesRemaining(is);
        size_t bytes = static_cast<size_t>(count) * sizeof(int32_t);
        // A count of 3 needs 12 bytes; with 11 remaining the read is refused before the vector is
        // resized.
        if (remaining >= 0 && static_cast<std::streamoff>(bytes) > remaining) {
            // Leaves the stream as a short read would, at its end and failed.
            is.seekg(0, std::ios::end);
            is.setstate(std::ios::failbit);
            VectorReadFailure(is, __LINE__);
        }
        if (remaining >= 0) {
            out->resize(static_cast<size_t>(count));
            if (count > 0) is.read(reinterpret_cast<char*>(out->data()), bytes);
        } else {
            // Counted in elements, so memory grows by steps as data really arrives: a count of
            // 100000 is read as 65536 and then 34464.
            constexpr size_t kPiece = 1 << 16;
            std::vector<int32_t> values;
            size_t left = static_cast<size_t>(count);
            while (left > 0 && !Failed(is)) {
                size_t n = std::min(left, kPiece);
                size_t old = values.size();
                values.resize(old + n);
                is.read(reinterpret_cast<char*>(values.data() + old), n * sizeof(int32_t));
                left -= n;
            }
            // On a short read *out keeps its old contents, and the check at the end of the
            // function reports the failure.
            if (!Failed(is)) *out = std::move(values);
        }
    } else {
        SkipWhitespace(is);
        int c = is.peek();
        if (c != '[') {
            std::streamoff position = Position(is);
            KaldiError("ReadIntegerVector", __FILE__, __LINE__,
                       "ReadIntegerVector: expected to see [, saw ", c, ", at file position ",
                       position);
        }
        is.get();
        SkipWhitespace(is);
        std::vector<int32_t> values;
        // "[]" gives an empty vector. If the text ends before "]", the loop still terminates,
        // because ExtractInt32 finds no digits and sets the fail state.
        while (is.peek() != ']') {
            int32_t value = ExtractInt32(is);
            SkipWhitespace(is);
            // Checked before the push so that the 0 returned for an invalid number is not stored.
            if (Failed(is)) VectorReadFailure(is, __LINE__);
            values.push_back(value);
        }
        is.get();
        *out = std::move(values);
    }
    // Reports short binary reads from both branches above.
    if (Failed(is)) VectorReadFailure(is, __LINE__);
}

}  // namespace kavu
