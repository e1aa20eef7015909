// Tokens of the Kaldi binary convention: a run of non-whitespace characters and exactly one
// whitespace character after it ("<Nnet> ").
#pragma once

#include <istream>
#include <string>

namespace kavu {

// Reads one token and requires it to be `token`, byte for byte.
void ExpectToken(std::istream& is, const char* token);

// Reads one token into `out` and takes the whitespace character after it.
void ReadToken(std::istream& is, std::string& out);

}  // namespace kavu
