// The two forms in which Festival's n-gram files hold a dense n-gram, read and checked here so
// that the Speech Tools' own loader, which trusts them, never sees the bytes.
//
// Text: "Ngram_2 ORDER", the words of the states and the predicted words (a line each), then one
// line "WORD ... WORD : COUNT" per count, ORDER words long, the last one predicted; read as editors
// save it, without byte-order marks.
// Binary: "NgramBin_2 ORDER" whose first four bytes are the number 1315402337 in the byte order
// of the counts ("Ngra" big-endian, "argN" little-endian), the same two lines, then every count
// of the dense n-gram as an 8-byte double, state by state (the first word of a state varying
// slowest) and predicted word by word; a negative number -N makes the count before it N in a row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace festival_frontend {

struct NgramFile {
    int order = 0;
    std::vector<std::string> words;
    std::vector<std::string> predicted;
    // What the Speech Tools count as the n-gram's samples: one per line of the text form, the
    // whole part of the counts' sum in the binary form.
    int samples = 0;
};

// Called with each count in the order the Speech Tools' loader adds it: the n-gram as indices
// (the first ORDER - 1 into `words`, the last into `predicted`) and its count.
using NgramCountSink = std::function<void(const std::vector<int>& ngram, double count)>;

// The most counts, with a share for each state, that an n-gram may declare: the dense n-gram has
// room for every count its header implies. Festival's own n-grams hold under a fifth of this.
constexpr uint64_t kMaxNgramCounts = uint64_t{1} << 21;

// Reads the n-gram in `bytes` into `file`, giving each count to `add` when it is not null;
// nothing when the bytes hold a whole n-gram in one of the two forms that counts something and
// fits kMaxNgramCounts. Otherwise why not, as the words that follow "resource file PATH ", and
// `add` may have been given some counts: check the bytes without a sink first.
std::optional<std::string> ReadNgramFile(std::string_view bytes, NgramFile* file,
                                         const NgramCountSink& add);

}  // namespace festival_frontend
