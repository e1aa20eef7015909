// A small line-oriented reader of the TOML subset that "tiktoken.toml" uses, and the encoding
// configurations built from its table "encodings". The rules are this reader's own: only
// whole-line comments, no escapes, no multi-line values, and arrays and inline tables are split
// at every "," without regard to nesting or quotes. Every failure throws Error.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tokenizer/error.h"

namespace zq::tokenizer {

struct TomlValue;
using TomlTable = std::map<std::string, TomlValue>;  // keys in byte order
using TomlArray = std::vector<TomlValue>;

struct TomlValue {
    // The alternatives in tag order.
    enum Tag { kEmpty, kTable, kArray, kString, kBoolean, kDouble, kSigned, kUnsigned };
    using Storage = std::variant<std::monostate, TomlTable, TomlArray, std::string, bool, double,
                                 int64_t, uint64_t>;

    Tag tag() const { return static_cast<Tag>(value.index()); }

    Storage value;
};

// Text utilities of the reader. `trim` drops the bytes that isspace() classifies as white space
// in the "C" locale. `split` gives nothing for an empty text and otherwise every piece between
// delimiters, empty ones included; the views point into `text`.
std::string_view trim(std::string_view text);
std::vector<std::string_view> split(std::string_view text, std::string_view delimiter);

// Key and value text of a "key = value" line: both trimmed, the key stripped of one pair of
// enclosing quotes. The views point into `line`.
std::pair<std::string_view, std::string_view> parse_kv(std::string_view line);

class TomlParser {
  public:
    // Reads lines up to the end of the stream, as editors save them (common/string_helpers.h:
    // TextLines), and returns the root table. An Error of a line carries the line's number; a
    // text without a line (empty, or blank lines only) is refused as a whole (Error::OfFile).
    TomlTable parse(std::istream& in) const;
    // Parses one value text (trimmed first).
    TomlValue parse_value(std::string_view text) const;

  private:
    TomlValue parse_value(std::string_view text, int depth) const;
};

struct EncodingConf {
    std::string ranks;  // the "ranks" value, empty when absent
    std::unordered_map<std::string, uint64_t> special_tokens;
    std::string pattern;  // without the enclosing group that the encoder adds
};

// The largest configuration or rank file read.
inline constexpr uint64_t kMaxTokenizerFileBytes = uint64_t{64} << 20;

// The bytes of a tokenizer file; throws Error for one that cannot be opened or read, is not a
// regular file or is larger than kMaxTokenizerFileBytes, its message the line that refuses the
// file (common/resource_file.h: "resource file PATH is missing", ...).
std::string read_tokenizer_file(const std::string& path);

// The line that refuses the tokenizer file at `path` for a fault that its reader found: "resource
// file PATH has bad content at line N: REASON", without " at line N" when the line is not known,
// or "resource file PATH PHRASE" for a fault of the whole file (Error::OfFile: "is empty", ...).
std::string TokenizerFileRefusal(const std::string& path, const Error& error);

// Reads the configuration file and returns its encodings by name; every Error it throws has the
// line that refuses the file as its message.
std::unordered_map<std::string, EncodingConf> load_encoding_confs(const std::string& path);
// The same from the configuration's text; an Error of a line's text carries the line's number.
std::unordered_map<std::string, EncodingConf> load_encoding_confs(std::istream& in);

}  // namespace zq::tokenizer
