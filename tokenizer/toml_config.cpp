/*
 * Turns the text of a tokenizer configuration into encoding records in two stages. TomlParser
 * walks the lines, letting a bracketed line choose the table that later key lines write into, and
 * yields a tree of tagged values. ReadEncoding then checks the shape of each entry under
 * "encodings" and copies it into an EncodingConf. An Error thrown inside a line gets its line
 * number in parse, and the overload that takes a path turns it into a message naming the file. The
 * values own their strings, so the result does not point into the text that was read.
 */
#include "tokenizer/toml_config.h"

#include <cerrno>
#include <charconv>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/resource_file.h"
#include "common/string_helpers.h"
#include "tokenizer/error.h"

namespace zq::tokenizer {

namespace {

// Arrays and inline tables deeper than this are refused: each level would cost a stack frame, and
// a line of brackets must not exhaust the stack.
constexpr int kMaxNesting = 64;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The size test keeps the two marks from sharing characters: a lone quote has size 1, less than 1
// + 1, so it encloses nothing. It also keeps the subtraction for the closing mark from wrapping.
bool Encloses(std::string_view text, std::string_view open, std::string_view close) {
    return text.size() >= open.size() + close.size() && text.substr(0, open.size()) == open &&
           text.substr(text.size() - close.size()) == close;
}

// Needs text of at least 2 * margin characters, or the unsigned subtraction wraps; callers test
// Encloses with marks of that length first.
std::string_view Inner(std::string_view text, size_t margin) {
    return text.substr(margin, text.size() - 2 * margin);
}

// The numbers take the longest leading number and ignore the rest, like the C conversions, but
// without the locale.
template <class T>
bool ParsePrefix(std::string_view text, T& out) {
    // Only the error code is looked at, not where the number ended, so "12abc" gives 12. A number
    // out of range for T fails.
    return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

// std::from_chars takes no leading plus, so one is dropped here. The second sign is tested because
// "+-1.5" would otherwise pass as -1.5.
bool ParseDoublePrefix(std::string_view text, double& out) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
    }
    return std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general)
               .ec == std::errc();
}

// Walks a dotted section name from the root, creating missing tables.
TomlTable& OpenSection(TomlTable& root, std::string_view line) {
    const std::string_view name = trim(Inner(line, 1));
    if (name.empty()) throw Error("invalid line: " + std::string(line));
    TomlTable* table = &root;
    for (std::string_view component : split(name, ".")) {
        // A new component starts as kEmpty and becomes a table on the next line. One that is
        // already a table is entered again with its entries kept, so "[a.b]" after "[a]" adds to
        // a; one that holds another kind of value is refused.
        TomlValue& value = (*table)[std::string(component)];
        if (value.tag() == TomlValue::kEmpty) value.value = TomlTable();
        table = std::get_if<TomlTable>(&value.value);
        if (table == nullptr) throw Error("invalid");
    }
    return *table;
}

const TomlValue* Find(const TomlTable& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

// "ranks" may be absent, while "pattern" and "special_tokens" must be present.
EncodingConf ReadEncoding(const TomlValue& entry) {
    EncodingConf conf;
    const TomlTable* table = std::get_if<TomlTable>(&entry.value);
    if (table != nullptr) {
        if (const TomlValue* ranks = Find(*table, "ranks")) {
            const std::string* path = std::get_if<std::string>(&ranks->value);
            if (path == nullptr) throw Error("type mismatch");
            conf.ranks = *path;
        }
    }
    if (table == nullptr) throw Error("not an object");

    const TomlValue* pattern = Find(*table, "pattern");
    if (pattern == nullptr) throw Error("key not exist:pattern");
    const std::string* pattern_text = std::get_if<std::string>(&pattern->value);
    if (pattern_text == nullptr) throw Error("type mismatch");
    conf.pattern = *pattern_text;

    const TomlValue* special = Find(*table, "special_tokens");
    if (special == nullptr) throw Error("key not exist:special_tokens");
    const TomlTable* tokens = std::get_if<TomlTable>(&special->value);
    if (tokens == nullptr) throw Error("type mismatch");
    // parse_value gives plain digits as unsigned and digits after a minus as signed, so both are
    // accepted; an id written 1.0 is a double and is refused.
    for (const auto& [text, id] : *tokens) {
        // A negative id keeps its 64 bits: -1 is the largest id.
        if (const int64_t* signed_id = std::get_if<int64_t>(&id.value)) {
            conf.special_tokens.emplace(text, static_cast<uint64_t>(*signed_id));
        } else if (const uint64_t* unsigned_id = std::get_if<uint64_t>(&id.value)) {
            conf.special_tokens.emplace(text, *unsigned_id);
        } else {
            throw Error("type mismatch");
        }
    }
    return conf;
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view delimiter) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    // An empty delimiter is found at `begin` each time without moving it, so the loop below would
    // not end; the text is cut into single bytes instead.
    if (delimiter.empty()) {
        for (size_t i = 0; i < text.size(); ++i) pieces.push_back(text.substr(i, 1));
        return pieces;
    }
    size_t begin = 0;
    for (size_t at = text.find(delimiter); at != std::string_view::npos;
         at = text.find(delimiter, begin)) {
        pieces.push_back(text.substr(begin, at - begin));
        begin = at + delimiter.size();
    }
    // The rest after the last delimiter is a piece even when empty: "a," gives "a" and "".
    pieces.push_back(text.substr(begin));
    return pieces;
}

std::pair<std::string_view, std::string_view> parse_kv(std::string_view line) {
    // The first "=" splits the line, so a value may hold more of them: a = 'x=y' gives the key a
    // and the value text 'x=y'.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) throw Error("not a kv pair: " + std::string(line));
    std::string_view key = trim(line.substr(0, equals));
    if (Encloses(key, "'", "'") || Encloses(key, "\"", "\"")) key = trim(Inner(key, 1));
    return {key, trim(line.substr(equals + 1))};
}

TomlTable TomlParser::parse(std::istream& in) const {
    TomlTable root;
    // Keys before the first section go into the root. The pointer stays good while the tree grows,
    // because std::map does not move its nodes and a key line replaces only entries inside the
    // current table.
    TomlTable* current = &root;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TextLines lines(text);
    if (!lines.Fault().empty()) throw Error(lines.Fault(), lines.FaultLine());
    for (std::string_view raw; lines.Next(raw);) {
        const size_t number = lines.Number();
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        try {
            // A line such as a = [1] begins with its key, so it is not taken for a section.
            if (Encloses(line, "[", "]")) {
                current = &OpenSection(root, line);
                continue;
            }
            const auto [key, text] = parse_kv(line);
            // Parsed before the table is touched, so a bad value leaves no empty entry. A key
            // repeated in a section replaces the earlier value, unlike in an inline table.
            TomlValue value = parse_value(text);
            (*current)[std::string(key)] = std::move(value);
        } catch (const Error& error) {
            throw Error(error.what(), number);
        }
    }
    // Such a file is what an interrupted copy leaves: no setting of it can be meant.
    if (std::string why = lines.EmptyReason(); !why.empty()) throw Error::OfFile(std::move(why));
    return root;
}

TomlValue TomlParser::parse_value(std::string_view text) const { return parse_value(text, 0); }

TomlValue TomlParser::parse_value(std::string_view text, int depth) const {
    text = trim(text);
    // Pieces of a list come here too: "[1,]" is refused for its empty second piece, while "[]" has
    // no pieces and gives an empty array.
    if (text.empty()) throw Error("invalid line");
    // Tested before the single quotes, which would also match and leave two quotes at each end of
    // the string.
    if (text.size() > 5 && Encloses(text, "'''", "'''")) {
        return TomlValue{std::string(Inner(text, 3))};
    }
    // A lone bracket or quote opens and closes nothing.
    if (text.size() > 1) {
        const bool array = Encloses(text, "[", "]");
        const bool table = Encloses(text, "{", "}");
        // The outermost value has depth 0, so 64 nested levels pass and the 65th, at depth 64, is
        // refused.
        if ((array || table) && depth >= kMaxNesting) throw Error("value nested too deeply");
        if (array) {
            TomlArray elements;
            // "[[1],[2]]" is cut into two whole arrays, but "[[1,2]]" into "[1" and "2]", which
            // then fail as integers.
            for (std::string_view piece : split(Inner(text, 1), ",")) {
                elements.push_back(parse_value(piece, depth + 1));
            }
            return TomlValue{std::move(elements)};
        }
        if (table) {
            TomlTable entries;
            for (std::string_view piece : split(Inner(text, 1), ",")) {
                const auto [key, value_text] = parse_kv(piece);
                TomlValue value = parse_value(value_text, depth + 1);
                entries.emplace(std::string(key), std::move(value));  // the first one stays
            }
            return TomlValue{std::move(entries)};
        }
        if (Encloses(text, "'", "'") || Encloses(text, "\"", "\"")) {
            return TomlValue{std::string(Inner(text, 1))};
        }
    }
    if (text == "true") return TomlValue{true};
    if (text == "false") return TomlValue{false};
    // A point decides for a double: 1.5e3 becomes 1500.0, whereas 7 goes on to be unsigned and -7
    // signed.
    if (text.find('.') != std::string_view::npos) {
        double number = 0;
        if (!ParseDoublePrefix(text, number)) throw Error("not a valid double");
        return TomlValue{number};
    }
    if (text.front() == '-') {
        int64_t number = 0;
        if (!ParsePrefix(text, number)) throw Error("not a valid signed integer");
        return TomlValue{number};
    }
    // The text may be empty after this; std::from_chars then reports an error, so a lone "+" is
    // refused.
    if (text.front() == '+') text.remove_prefix(1);
    uint64_t number = 0;
    if (!ParsePrefix(text, number)) throw Error("not a valid integer");
    return TomlValue{number};
}

std::string read_tokenizer_file(const std::string& path) {
    std::string refusal;
    std::optional<std::string> bytes = ReadResourceFile(path, kMaxTokenizerFileBytes, &refusal);
    if (!bytes) {
        // Copied at once, before the calls that build the message can change errno.
        const int error = errno;
        throw Error(refusal.empty() ? ResourceRefusal(path, OpenFailureReason(path, error))
                                    : refusal);
    }
    return std::move(*bytes);
}

std::string TokenizerFileRefusal(const std::string& path, const Error& error) {
    if (error.of_file()) return ResourceRefusal(path, error.what());
    const std::string where =
        error.line() == 0 ? std::string() : " at line " + std::to_string(error.line());
    return ResourceRefusal(path, "has bad content" + where + ": " + error.what());
}

std::unordered_map<std::string, EncodingConf> load_encoding_confs(const std::string& path) {
    // Stays outside the try block: an Error from the read already names the file, and wrapping it
    // would name the file twice.
    std::istringstream in(read_tokenizer_file(path));
    try {
        return load_encoding_confs(in);
    } catch (const Error& error) {
        throw Error(TokenizerFileRefusal(path, error));
    }
}

std::unordered_map<std::string, EncodingConf> load_encoding_confs(std::istream& in) {
    const TomlTable root = TomlParser().parse(in);

    const TomlValue* encodings = Find(root, "encodings");
    if (encodings == nullptr) throw Error("key not exist:encodings");
    const TomlTable* entries = std::get_if<TomlTable>(&encodings->value);
    if (entries == nullptr) throw Error("not an object");

    std::unordered_map<std::string, EncodingConf> confs;
    // Table keys are unique, so emplace drops no entry. One bad entry throws, and the caller gets
    // no partial result.
    for (const auto& [name, entry] : *entries) confs.emplace(name, ReadEncoding(entry));
    return confs;
}

}  // namespace zq::tokenizer
