// The word segmenter's objects that a language record owns: the core dictionary, the factory and
// the tokenizer that the factory hands out.
//
// The segmenter itself is not part of this build. Until it is, these declarations stand for its
// interface, and its start-up fails the way a dictionary that cannot be opened fails: `init`
// answers false, so a language that needs a segmenter does not load.
#pragma once

#include <memory>
#include <string>

namespace ws {

class CoreDict {
  public:
    virtual ~CoreDict() = default;

    // Opens and maps the dictionary file; false when it cannot.
    bool init(const std::string& path) { return false; }
};

class VexTokenizer {
  public:
    virtual ~VexTokenizer() = default;
};

// Owns the tokenizer it hands out.
class VexTokenizerFactory {
  public:
    virtual ~VexTokenizerFactory() = default;

    // Loads the configuration and makes the tokenizer on `dict`; false when either fails.
    bool Init(const std::string& config_path, CoreDict* dict) { return false; }
    // The factory's tokenizer once Init has succeeded, else null; the name is not used.
    VexTokenizer* GetVexTokenizer(const std::string& name) { return tokenizer_.get(); }

  private:
    std::unique_ptr<VexTokenizer> tokenizer_;
};

}  // namespace ws
