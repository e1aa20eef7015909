// A tokenizer rank file (".tiktoken"), then what the tokenizer builds from the ranks (its rank
// table and decoder) and the merge loop over sample pieces. A refusal names a line of the text, or
// the whole file when the text has no line (empty, blank lines and byte-order marks only), which
// is always refused: every piece would encode as id 0. Bytes that are no text (a NUL, UTF-16, a
// byte-order mark inside a line) are refused, and the plain form of a text (no byte-order mark at
// a line start, line feeds, no blank line) gives the same ranks or is refused too. The piece
// pattern, which does not come from this file, is left out: compiling it for every input would
// cost most of the time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/saved_text.h"
#include "tokenizer/byte_pair.h"
#include "tokenizer/error.h"
#include "tokenizer/rank_table.h"
#include "tokenizer/tiktoken.h"

namespace {

using namespace zq::tokenizer;

// Pieces of two bytes or more, as the fixture's pattern cuts them (words with their leading
// space, digits, line ends), and one long enough for the heap strategy of the merge loop.
constexpr std::string_view kPieces[] = {
    "the",  " thin", " rings",   ",,",        " 你好",
    " при", "вет",   "123",      "45",        " <|zh|>",
    "\r\n", "  ",    "\xff\xfe", "a\xc3\xa9", " internationalisation-ready ones"};

// The ranks of a text, or false for the documented refusal, which names a line of the text or,
// for a text without a line, the whole file.
bool Load(const std::string& text, Ranks& ranks) {
    std::istringstream in(text);
    try {
        ranks = load_ranks(in);
        return true;
    } catch (const Error& error) {
        if (error.of_file()) {
            if (!kelpie_fuzz::PlainText(text).empty()) std::abort();
        } else if (error.line() == 0 || error.line() > kelpie_fuzz::LineCount(text)) {
            std::abort();
        }
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Ranks ranks;
    const bool loaded = Load(text, ranks);
    if (kelpie_fuzz::IsNoText(text) || kelpie_fuzz::PlainText(text).empty()) {
        if (loaded) std::abort();
        return 0;
    }
    if (const std::string plain = kelpie_fuzz::PlainText(text);
        plain != text && kelpie_fuzz::HasPlainForm(text)) {
        Ranks plain_ranks;
        if (Load(plain, plain_ranks) != loaded || plain_ranks != ranks) std::abort();
    }
    if (!loaded) return 0;
    try {
        // The reader refuses a rank given twice, so the decoder always builds.
        const auto decoder = build_decoder(ranks);
        const RankTable table(ranks);
        BytePairScratch scratch;
        std::vector<uint64_t> ids;
        std::string decoded;
        for (const std::string_view piece : kPieces) {
            ids.clear();
            uint64_t rank = 0;
            if (table.find(piece, rank)) {
                ids.push_back(rank);
            } else {
                Tiktoken::_byte_pair_encode(piece, table, scratch, ids);
            }
            for (const uint64_t id : ids) {
                if (const auto token = decoder.find(id); token != decoder.end()) {
                    decoded += token->second;
                }
            }
        }
    } catch (const Error&) {
        std::abort();
    }
    return 0;
}
