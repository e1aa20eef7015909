// The tagger's text side: English sentences cut into words after the Penn Treebank conventions
// (punctuation split off, directional quotes, clitics and fused words split), and words as tokens
// that remember where they lie in the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One word of a sentence.
struct Token {
    std::string word;
    std::string tag;           // the reference tag; empty from `tokenize`
    std::string predictedTag;  // written by the decoding drivers
    int32_t begin = 0;         // byte offset of the word's first byte in the text
    int32_t end = 0;           // just past it (one byte past a double quote read as a quote token)
};

// Replaces every `pattern`, left to right; the search resumes after each inserted replacement.
void substituteAll(std::string& text, const std::string& pattern, const std::string& replacement);

// The same, except that an occurrence right after the byte `c` stays, and the search resumes one
// byte after its start.
void substituteUnlessAfter(std::string& text, const std::string& pattern,
                           const std::string& replacement, char c);

// Treebank tokenisation of `text` into `words`. An empty text leaves `words` as it was; any other
// empties it first.
void tokenize(const std::string& text, std::vector<std::string>& words);

// Appends one token per word of `text` to `tokens`: treebank words, or with `useTreebank` false
// the text split at white space. Throws when a word cannot be found in the text.
void tokenize(const std::string& text, std::vector<Token>& tokens, bool useTreebank = true);
