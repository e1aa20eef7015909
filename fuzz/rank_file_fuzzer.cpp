// A tokenizer rank file (".tiktoken"), then what the tokenizer builds from the ranks (its rank
// table and decoder) and the merge loop over sample pieces. A refusal names a line of the text. The
// piece pattern, which does not come from this file, is left out: compiling it for every input
// would cost most of the time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_helpers.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    Ranks ranks;
    try {
        ranks = load_ranks(in);
    } catch (const Error& error) {
        // The documented refusal, which names a line of the text.
        TextLines lines(text);
        size_t count = 0;
        for (std::string_view line; lines.Next(line);) ++count;
        if (error.line() == 0 || error.line() > count) std::abort();
        return 0;
    }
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
