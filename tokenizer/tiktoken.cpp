#include "tokenizer/tiktoken.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "common/string_helpers.h"

namespace zq::tokenizer {

namespace {

constexpr uint8_t kNotBase64 = 255;

constexpr std::array<uint8_t, 256> MakeBase64Values() {
    std::array<uint8_t, 256> values{};
    for (auto& value : values) value = kNotBase64;
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = i;
    return values;
}

constexpr std::array<uint8_t, 256> kBase64Values = MakeBase64Values();

uint32_t Base64Value(char c) {
    const uint8_t value = kBase64Values[static_cast<uint8_t>(c)];
    if (value == kNotBase64) throw Error("invalid char");
    return value;
}

// Decodes four characters into 24 bits, most significant first.
uint32_t Base64Group(const char* group, int used) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 6 | (i < used ? Base64Value(group[i]) : 0);
    return bits;
}

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The rank is read like the C library's unsigned conversion, without its locale: leading white
// space, an optional sign ("-" negates modulo 2^64), the longest run of digits; the rest (a
// carriage return, say) is ignored.
bool ParseRank(std::string_view text, uint64_t& rank) {
    while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
        return false;
    }
    rank = negative ? 0 - value : value;
    return true;
}

// Bytes of the UTF-8 character that begins at `text` (1 for a stray byte).
size_t CharLength(std::string_view text) {
    size_t length = 1;
    while (length < text.size() && length < 4 &&
           (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

std::unique_ptr<re2::RE2> Compile(const std::string& pattern, const char* what) {
    // Errors are reported through Error, not RE2's own log.
    re2::RE2::Options options;
    options.set_log_errors(false);
    auto compiled = std::make_unique<re2::RE2>(pattern, options);
    if (!compiled->ok()) throw Error(std::string(what) + compiled->error());
    return compiled;
}

// Longest first, so that a token never hides a longer one that begins with it; then by bytes, so
// that the pattern does not depend on hash order. The empty token would match everywhere: it
// stays in the tables but is never searched for.
std::string SpecialTokenAlternation(const Ranks& special_tokens) {
    std::vector<const std::string*> tokens;
    for (const auto& entry : special_tokens) {
        if (!entry.first.empty()) tokens.push_back(&entry.first);
    }
    std::sort(tokens.begin(), tokens.end(), [](const std::string* a, const std::string* b) {
        return a->size() != b->size() ? a->size() > b->size() : *a < *b;
    });
    std::string alternation;
    for (const std::string* token : tokens) {
        if (!alternation.empty()) alternation += '|';
        alternation += re2::RE2::QuoteMeta(*token);
    }
    return alternation;
}

re2::StringPiece Piece(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }

}  // namespace

std::string base64_decode(std::string_view text) {
    const size_t n = text.size();
    if (n == 0) throw Error("empty input");
    if (n % 4 != 0) {
        if (text == "=") return std::string();
        throw Error("input length must be multiple of 4");
    }
    std::string bytes;
    bytes.reserve(n / 4 * 3);
    const size_t last = n - 4;
    for (size_t at = 0; at < last; at += 4) {
        const uint32_t bits = Base64Group(text.data() + at, 4);
        bytes += static_cast<char>(bits >> 16);
        bytes += static_cast<char>(bits >> 8);
        bytes += static_cast<char>(bits);
    }
    // Only the last group may end in padding; the bits that padding leaves over are not checked.
    const char* group = text.data() + last;
    const int used = group[3] != '=' ? 4 : group[2] != '=' ? 3 : 2;
    const uint32_t bits = Base64Group(group, used);
    bytes += static_cast<char>(bits >> 16);
    if (used >= 3) bytes += static_cast<char>(bits >> 8);
    if (used == 4) bytes += static_cast<char>(bits);
    return bytes;
}

Ranks load_ranks(std::istream& in) {
    Ranks encoder;
    // A rank given twice would make the decoder ambiguous; found here, its line can be named.
    std::unordered_set<uint64_t> ranks;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TextLines lines(text);
    if (!lines.Fault().empty()) throw Error(lines.Fault(), lines.FaultLine());
    for (std::string_view line; lines.Next(line);) {
        const size_t number = lines.Number();
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            throw Error("invalid encoder line: " + std::string(line), number);
        }
        std::string token;
        try {
            token = base64_decode(line.substr(0, space));
        } catch (const Error& error) {
            throw Error(error.what(), number);
        }
        uint64_t rank = 0;
        if (!ParseRank(line.substr(space + 1), rank)) {
            throw Error("invalid encoder rank: " + std::string(line), number);
        }
        if (!encoder.emplace(std::move(token), rank).second) {
            throw Error("duplicate item: " + std::string(line), number);
        }
        if (!ranks.insert(rank).second) {
            throw Error("duplicate rank: " + std::string(line), number);
        }
    }
    // Without ranks every piece would encode as id 0: an interrupted copy must not pass for a
    // rank file.
    if (std::string why = lines.EmptyReason(); !why.empty()) throw Error::OfFile(std::move(why));
    return encoder;
}

Tiktoken::Tiktoken(const Ranks& encoder, const Ranks& special_tokens, const std::string& pattern)
    : encoder_(encoder),
      special_encoder_(special_tokens),
      decoder_(build_decoder(encoder)),
      special_decoder_(build_decoder(special_tokens)) {
    if (pattern.empty()) throw Error("no pattern is specified");
    piece_pattern_ = Compile("(" + pattern + ")", "invalid pattern: ");
    const std::string alternation = SpecialTokenAlternation(special_tokens);
    if (!alternation.empty()) {
        special_pattern_ = Compile("(" + alternation + ")", "invalid special tokens: ");
    }
}

Tiktoken::~Tiktoken() = default;

void Tiktoken::encode(std::string_view text, std::vector<uint64_t>& ids,
                      BytePairScratch& scratch) const {
    size_t done = 0;
    if (special_pattern_) {
        // Every alternative is a non-empty literal, so each match moves on.
        re2::StringPiece match;
        while (done < text.size() && special_pattern_->Match(Piece(text), done, text.size(),
                                                             re2::RE2::UNANCHORED, &match, 1)) {
            const size_t start = match.data() - text.data();
            _encode_segment(text.substr(done, start - done), ids, scratch);
            const auto special = special_encoder_.find(std::string(match.data(), match.size()));
            if (special != special_encoder_.end()) ids.push_back(special->second);
            done = start + match.size();
        }
    }
    _encode_segment(text.substr(done), ids, scratch);
}

void Tiktoken::_encode_segment(std::string_view segment, std::vector<uint64_t>& ids,
                               BytePairScratch& scratch) const {
    // The rest of the segment is searched as a text of its own, so anchors and word boundaries
    // see its start as the start of text.
    re2::StringPiece rest = Piece(segment);
    re2::StringPiece piece;
    while (!rest.empty()) {
        // Pieces usually follow each other without a gap: an anchored match is the leftmost one
        // when there is one, and costs a single forward scan.
        if (!piece_pattern_->Match(rest, 0, rest.size(), re2::RE2::ANCHOR_START, &piece, 1) &&
            !piece_pattern_->Match(rest, 0, rest.size(), re2::RE2::UNANCHORED, &piece, 1)) {
            return;
        }
        const size_t skipped = piece.data() - rest.data();
        if (piece.empty()) {
            // An empty match covers nothing and gives no id; step over one character so that
            // the search moves on.
            const std::string_view after(rest.data() + skipped, rest.size() - skipped);
            if (after.empty()) return;
            rest.remove_prefix(skipped + CharLength(after));
            continue;
        }
        rest.remove_prefix(skipped + piece.size());

        const std::string_view bytes(piece.data(), piece.size());
        uint64_t rank = 0;
        if (encoder_.find(bytes, rank)) {
            ids.push_back(rank);
        } else if (bytes.size() > 1) {
            _byte_pair_encode(bytes, encoder_, scratch, ids);
        }
        // A single byte without a rank gives nothing.
    }
}

void Tiktoken::_byte_pair_encode(std::string_view piece, const RankTable& encoder,
                                 BytePairScratch& scratch, std::vector<uint64_t>& ids) {
    byte_pair_merge(piece, encoder, scratch, ids);
}

std::string Tiktoken::decode(const std::vector<uint64_t>& ids) const {
    std::string text;
    text.reserve(2 * ids.size());
    for (const uint64_t id : ids) {
        if (const auto token = decoder_.find(id); token != decoder_.end()) {
            text += token->second;
        } else if (const auto special = special_decoder_.find(id);
                   special != special_decoder_.end()) {
            text += special->second;
        } else {
            throw Error("unknown token: " + std::to_string(id));
        }
    }
    return text;
}

}  // namespace zq::tokenizer
