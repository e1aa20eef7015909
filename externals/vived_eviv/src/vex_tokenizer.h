// The word segmenter's objects that a language record owns: the core dictionary, the factory and
// the tokenizer that the factory hands out.
//
// The segmentation itself is not part of this build. Until it is, the factory and the tokenizer
// stand for their interface, and the factory's start-up fails: a language that needs a segmenter
// loads its dictionary and then stops ("init factory wrong").
#pragma once

#include <memory>
#include <string>

#include "externals/vived_eviv/src/core_dict.h"

namespace ws {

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
