/*
 * Splits English text into words by padding punctuation and clitics with spaces in a private copy
 * and then cutting at white space. The rewrites run in a fixed order, since later patterns count
 * on the spaces and quote marks that earlier ones leave. The overload that returns tokens finds
 * each word again in the untouched text to give its byte range, and can also cut at white space
 * alone.
 */
#include "postagger/tokenize.h"

#include <cstring>

#include "postagger/shared_helpers.h"
#include "postagger/tagger_error.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Matches are taken from left to right without overlap, and inserted text is not searched again,
// so a replacement may contain its own pattern. In the guarded form a refused match gives up one
// byte and the search resumes at the next.
void Substitute(std::string& text, const std::string& pattern, const std::string& replacement,
                bool guarded, char c) {
    if (pattern.empty()) return;
    size_t found = text.find(pattern);
    if (found == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t from = 0;
    for (; found != std::string::npos; found = text.find(pattern, from)) {
        out.append(text, from, found - from);
        // The byte before the match in the text as rewritten so far.
        if (guarded && !out.empty() && out.back() == c) {
            out += text[found];
            from = found + 1;
            continue;
        }
        out += replacement;
        from = found + pattern.size();
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

void SplitAtSpace(const std::string& text, std::vector<std::string>& words) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsAsciiSpace(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsAsciiSpace(text[i])) ++i;
        if (i > start) words.emplace_back(text, start, i - start);
    }
}

}  // namespace

void substituteAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    Substitute(text, pattern, replacement, false, 0);
}

void substituteUnlessAfter(std::string& text, const std::string& pattern,
                           const std::string& replacement, char c) {
    Substitute(text, pattern, replacement, true, c);
}

// Empty text returns early and leaves `words` as it was passed in.
void tokenize(const std::string& text, std::vector<std::string>& words) {
    if (text.empty()) return;
    words.clear();
    std::string s = text;

    // Opening double quotes become two backquotes.
    substituteAll(s, "``", " `` ");
    if (s[0] == '"') s.replace(0, 1, "`` ");
    if (s.size() > 2 && s[0] == '`' && s[1] != '`') s.replace(0, 1, "` ");
    // Double quotes after a space or an opening bracket are turned into opening quotes here, so
    // those still left further down can be treated as closing ones.
    substituteAll(s, " \"", "  `` ");
    substituteAll(s, "(\"", "( `` ");
    substituteAll(s, "[\"", "[ `` ");
    substituteAll(s, "{\"", "{ `` ");
    substituteAll(s, "<\"", "< `` ");
    substituteAll(s, "...", " ... ");

    // Commas, except between digits.
    std::string commas;
    commas.reserve(s.size() + 16);
    for (size_t i = 0; i < s.size(); ++i) {
        // In "1,000, and" the first comma stands between digits and stays, while the second is
        // padded.
        if (s[i] == ',' && !(i > 0 && i + 1 < s.size() && IsDigit(s[i - 1]) && IsDigit(s[i + 1]))) {
            commas += " , ";
        } else {
            commas += s[i];
        }
    }
    s.swap(commas);
    for (const char* c : {";", ":", "@", "#", "$", "%", "&"}) {
        substituteAll(s, c, std::string(" ") + c + " ");
    }

    // The final period, behind trailing spaces and closing quotes or brackets.
    size_t i = s.size() - 1;
    while (i > 0 && s[i] == ' ') --i;
    while (i > 0 && std::strchr("\"')>[]}", s[i]) != nullptr) --i;
    // Just the last period of the text is split off: "Mr. Smith left.)" becomes "Mr. Smith left
    // .)". A period preceded by another is left alone, which keeps an ellipsis whole.
    if (s[i] == '.' && (i == 0 || s[i - 1] != '.')) s.insert(i, " ");

    // Brackets are padded after the search for the final period, because spaces between closing
    // brackets would stop its backward walk too early.
    for (const char* c : {"?", "!", "[", "]", "(", ")", "{", "}", "<", ">"}) {
        substituteAll(s, c, std::string(" ") + c + " ");
    }
    substituteAll(s, "--", " -- ");
    // The outer spaces let patterns that begin or end with a space match the first and last word.
    s = " " + s + " ";

    // Closing quotes, then clitics.
    substituteAll(s, "''", " '' ");
    substituteAll(s, "\"", " '' ");
    // The guard keeps a closing pair of single quotes together: its second quote is followed by a
    // space but preceded by a quote.
    substituteUnlessAfter(s, "' ", " ' ", '\'');
    // Each pattern ends in a space and so matches at the end of a word. The order counts: in
    // "shouldn't've" the 've must be split off first, which gives the n't the space it needs, for
    // "should n't 've".
    static const char* const kClitics[][2] = {
        {"'s ", " 's "},   {"'S ", " 'S "},   {"'m ", " 'm "},   {"'M ", " 'M "},
        {"'d ", " 'd "},   {"'D ", " 'D "},   {"'ll ", " 'll "}, {"'re ", " 're "},
        {"'ve ", " 've "}, {"n't ", " n't "}, {"'LL ", " 'LL "}, {"'RE ", " 'RE "},
        {"'VE ", " 'VE "}, {"N'T ", " N'T "},
    };
    for (const auto& [pattern, replacement] : kClitics) substituteAll(s, pattern, replacement);
    static const char* const kFused[][2] = {
        {" Cannot ", " Can not "}, {" cannot ", " can not "}, {" D'ye ", " D' ye "},
        {" d'ye ", " d' ye "},     {" Gimme ", " Gim me "},   {" gimme ", " gim me "},
        {" Gonna ", " Gon na "},   {" gonna ", " gon na "},   {" Gotta ", " Got ta "},
        {" gotta ", " got ta "},   {" Lemme ", " Lem me "},   {" lemme ", " lem me "},
        {" More'n ", " More 'n "}, {" more'n ", " more 'n "}, {"'Tis ", " 'T is "},
        {"'tis ", " 't is "},      {"'Twas ", " 'T was "},    {"'twas ", " 't was "},
        {" Wanna ", " Wan na "},   {" wanna ", " wan na "},
    };
    for (const auto& [pattern, replacement] : kFused) substituteAll(s, pattern, replacement);

    SplitAtSpace(s, words);
}

// Appends to `tokens` without clearing it. Ranges are byte offsets with the end exclusive, and
// each search starts where the last word ended, so repeated words get successive places. For the
// text say "hi" the ranges are 0-3, 4-5, 5-7 and 7-8.
void tokenize(const std::string& text, std::vector<Token>& tokens, bool useTreebank) {
    std::vector<std::string> words;
    if (useTreebank) {
        tokenize(text, words);
    } else {
        SplitAtSpace(text, words);
    }
    size_t offset = 0;
    for (const std::string& word : words) {
        size_t pos = text.find(word, offset);
        size_t len = word.size();
        // A quote token may stand for a double-quote byte of the text.
        if (word == "''" || word == "``") {
            const size_t quote = text.find('"', offset);
            // The earlier of a literal quote pair and a double-quote byte wins, since the text may
            // contain both.
            if (quote != std::string::npos && (pos == std::string::npos || quote < pos)) {
                pos = quote;
                len = 1;
            }
        }
        if (pos == std::string::npos) {
            // Fail throws, and the tokens of the words before this one have already been appended.
            postagger::Fail("internal error: tokenization failed.\ninput = " + text + "\n");
        }
        Token token;
        token.word = word;
        token.begin = static_cast<int32_t>(pos);
        token.end = static_cast<int32_t>(pos + len);
        tokens.push_back(std::move(token));
        offset = pos + len;
    }
}
