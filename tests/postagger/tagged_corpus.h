// The hand-tagged corpus of tests/fixtures/postagger/tagged_corpus.txt as token sentences.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "postagger/tokenize.h"
#include "tests/support/test_paths.h"

namespace postagger_test {

// Reads the fixture from the source tree on each call, one sentence per line with word/tag items
// between spaces, skipping blank lines and lines that start with #. The tag goes into the
// reference field, and predictedTag is left for the decoders.
inline std::vector<std::vector<Token>> TaggedCorpus() {
    std::ifstream in(kelpie_test::SourceDir() + "/tests/fixtures/postagger/tagged_corpus.txt");
    std::vector<std::vector<Token>> sentences;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<Token> sentence;
        for (std::string item; words >> item;) {
            // The last slash separates the tag, so a word may contain slashes: 1/2/CD gives 1/2
            // and CD.
            const size_t slash = item.rfind('/');
            Token token;
            token.word = item.substr(0, slash);
            token.tag = item.substr(slash + 1);
            sentence.push_back(token);
        }
        sentences.push_back(sentence);
    }
    return sentences;
}

}  // namespace postagger_test
