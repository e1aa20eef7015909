/*
 * Reads the text tokens that stand between binary data in a model stream, and reports a missing or
 * different token as an error.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"

#include "tts/engine/embedded/source/vyr/am/vyr_log.h"

namespace kavu {

void ExpectToken(std::istream& is, const char* token) {
    // Taken before reading, since tellg gives no position once the stream has failed.
    std::streamoff start = is.tellg();
    std::string read;
    is >> read;
    // Takes one character only, as the next byte may be binary data that looks like a blank. A
    // token that ends the stream fails here.
    is.get();
    if (is.fail()) {
        VyrError(__func__, __FILE__, __LINE__, "Failed to read token [started at file position ",
                 start, "], expected ", token);
    }
    if (read != token) {
        VyrError(__func__, __FILE__, __LINE__, "Expected token \"", token, "\", got instead \"",
                 read, "\".");
    }
}

void ReadToken(std::istream& is, std::string& out) {
    is >> out;
    if (is.fail()) {
        VyrError(__func__, __FILE__, __LINE__, "ReadToken, failed to read token at file position ",
                 static_cast<std::streamoff>(is.tellg()));
    }
    int next = is.peek();
    // The range from tab to carriage return covers the other ASCII whitespace; end of stream is
    // refused too.
    bool space = next == ' ' || (next >= '\t' && next <= '\r');
    if (!space) {
        std::streamoff position = is.tellg();
        VyrError(__func__, __FILE__, __LINE__,
                 "ReadToken, expected space after token, saw instead ", static_cast<char>(next),
                 ", at file position ", position);
    }
    is.get();
}

}  // namespace kavu
