// The word segmenter's objects that a language record owns: the core dictionary, the factory and
// the tokenizer that the factory hands out.
#pragma once

namespace ws {

class CoreDict {
  public:
    virtual ~CoreDict() = default;
};

class VexTokenizer {
  public:
    virtual ~VexTokenizer() = default;
};

// Owns the tokenizer it hands out.
class VexTokenizerFactory {
  public:
    virtual ~VexTokenizerFactory() = default;
};

}  // namespace ws
