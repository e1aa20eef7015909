// The tokenizer's configuration ("tiktoken.toml"), then a tokenizer built from each encoding it
// gives, with the ranks of the build's resource directory, encoding and decoding a sample. A
// refusal that names a line names one that the text has; a text without a line (empty, blank
// lines and byte-order marks only) is refused as a whole file. Bytes that are no text (a NUL,
// UTF-16, a byte-order mark inside a line) are refused, and the plain form of a text (no
// byte-order mark at a line start, line feeds, no blank line) gives the same encodings or is
// refused too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/saved_text.h"
#include "tokenizer/error.h"
#include "tokenizer/tiktoken.h"
#include "tokenizer/toml_config.h"

namespace {

constexpr char kSample[] = "<|en|>the thin rings, 你好 привет 12345 <|zh|>\r\n  ";

const zq::tokenizer::Ranks* ranks = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream in(kelpie_fuzz::ProgramDir() + "/resources/tokenizer/multilingual.tiktoken",
                     std::ios::binary);
    ranks = new zq::tokenizer::Ranks(zq::tokenizer::load_ranks(in));
    return 0;
}

// The encodings of a text, each with its settings, in name order, or "refused" for the
// documented refusal, whose line is one that the text has.
std::string Encodings(const std::string& text) {
    std::istringstream in(text);
    try {
        const auto confs = zq::tokenizer::load_encoding_confs(in);
        std::map<std::string, std::string> sorted;
        for (const auto& [name, conf] : confs) {
            const std::map<std::string, uint64_t> specials(conf.special_tokens.begin(),
                                                           conf.special_tokens.end());
            std::string settings = conf.ranks + '\0' + conf.pattern;
            for (const auto& [token, id] : specials) {
                settings += '\0' + token + '\0' + std::to_string(id);
            }
            sorted[name] = settings;
        }
        std::string out;
        for (const auto& [name, settings] : sorted) out += name + '\1' + settings + '\1';
        return out;
    } catch (const zq::tokenizer::Error& error) {
        if (error.line() > kelpie_fuzz::LineCount(text)) std::abort();
        if (error.of_file() != kelpie_fuzz::PlainText(text).empty()) std::abort();
        return "refused";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string encodings = Encodings(text);
    if (kelpie_fuzz::IsNoText(text) || kelpie_fuzz::PlainText(text).empty()) {
        if (encodings != "refused") std::abort();
        return 0;
    }
    if (const std::string plain = kelpie_fuzz::PlainText(text);
        plain != text && kelpie_fuzz::HasPlainForm(text) && Encodings(plain) != encodings) {
        std::abort();
    }
    if (encodings == "refused") return 0;
    std::istringstream in(text);
    try {
        for (const auto& [name, conf] : zq::tokenizer::load_encoding_confs(in)) {
            const zq::tokenizer::Tiktoken tokenizer(*ranks, conf.special_tokens, conf.pattern);
            zq::tokenizer::BytePairScratch scratch;
            std::vector<uint64_t> ids;
            tokenizer.encode(kSample, ids, scratch);
            tokenizer.decode(ids);
        }
    } catch (const zq::tokenizer::Error&) {
        // Building a core refuses what the configuration's reader took (an empty pattern, ...).
    }
    return 0;
}
