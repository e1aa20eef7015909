// English punctuation for a captured run of marks. Only which kinds of mark occur counts: each
// kind is written once, in a fixed order, full-width and CJK marks as their ASCII counterparts.
#include <array>

#include "tn/action_bodies.h"

namespace tn_actions {
namespace {

// One ASCII output mark and the marks (UTF-8) that stand for it.
struct MarkGroup {
    char mark;
    std::array<std::string_view, 9> inputs;  // unused slots are empty
};

constexpr MarkGroup kCloseQuote = {'"', {"\"", "\u201D"}};
constexpr MarkGroup kOpenQuote = {'"', {"\"", "\u201C"}};
constexpr MarkGroup kCloseBracket = {
    ')', {")", "\uFF09", "\u3011", "\u300D", "\u300B", "]", "}", "\uFF3D", "\uFF5D"}};
constexpr MarkGroup kOpenBracket = {
    '(', {"(", "\uFF08", "\u3010", "\u300C", "\u300A", "[", "{", "\uFF3B", "\uFF5B"}};
constexpr MarkGroup kComma = {',', {",", "\uFF0C", "\u3001"}};
constexpr MarkGroup kCommaOrDash = {',', {",", "\u2014", "\uFF0C", "\u3001"}};
constexpr MarkGroup kSemicolon = {';', {";", "\uFF1B"}};
constexpr MarkGroup kColon = {':', {":", "\uFF1A"}};
constexpr MarkGroup kFullStop = {'.', {".", "\uFF0E", "\u3002", "\u2026"}};
constexpr MarkGroup kExclamation = {'!', {"!", "\uFF01"}};
constexpr MarkGroup kQuestion = {'?', {"?", "\uFF1F"}};

constexpr const MarkGroup* kEndGroups[] = {&kCloseQuote, &kCloseBracket, &kComma,       &kSemicolon,
                                           &kColon,      &kFullStop,     &kExclamation, &kQuestion};
constexpr const MarkGroup* kStartGroups[] = {&kOpenQuote, &kOpenBracket};
// The closing part of ClearupEnPunct: its own order, and a dash counts as a comma.
constexpr const MarkGroup* kClosingAfterQuotes[] = {
    &kCloseBracket, &kCommaOrDash, &kSemicolon, &kColon, &kExclamation, &kQuestion, &kFullStop};

bool Present(const MarkGroup& group, std::string_view text) {
    for (std::string_view input : group.inputs) {
        if (!input.empty() && text.find(input) != std::string_view::npos) return true;
    }
    return false;
}

template <std::size_t N>
void AppendPresent(const MarkGroup* const (&groups)[N], std::string_view text, std::string& out) {
    for (const MarkGroup* group : groups) {
        if (Present(*group, text)) out += group->mark;
    }
}

}  // namespace

std::string ClearupEndEnPunct(const TN&, std::string_view argument) {
    std::string out;
    AppendPresent(kEndGroups, argument, out);
    return out;
}

std::string ClearupStartEnPunct(const TN&, std::string_view argument) {
    std::string out;
    AppendPresent(kStartGroups, argument, out);
    return out;
}

// The closing marks, a space, the opening marks. An ASCII double quote closes when it stands
// before the first white space and opens when it stands after it.
std::string ClearupEnPunct(const TN&, std::string_view argument) {
    const std::size_t space = argument.find_first_of(" \t\n\r");
    if (space != std::string_view::npos && argument.size() == 1) return " ";

    std::string closing;
    std::string opening;
    const std::size_t first_quote = argument.find('"');
    const std::size_t last_quote = argument.rfind('"');
    if (space != std::string_view::npos) {
        if (first_quote != std::string_view::npos && first_quote < space) closing += '"';
        if (last_quote != std::string_view::npos && last_quote > space) opening += '"';
    } else if (first_quote != std::string_view::npos) {
        closing += '"';
    }
    if (closing.empty() && argument.find("\u201D") != std::string_view::npos) closing += '"';
    if (opening.empty() && argument.find("\u201C") != std::string_view::npos) opening += '"';
    AppendPresent(kClosingAfterQuotes, argument, closing);
    if (Present(kOpenBracket, argument)) opening += '(';
    return closing + ' ' + opening;
}

}  // namespace tn_actions
