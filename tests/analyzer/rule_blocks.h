// The rule-set blocks that tools/rule_sets.py makes from tests/fixtures/rules/*.rules.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "analyzer/rules/rule_set.h"
#include "common/file_ptr.h"
#include "tests/support/test_paths.h"

namespace kelpie_test {

inline std::string RuleBlockDir() { return BinaryDir() + "/tests/analyzer/rule_sets"; }

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The block made from tests/fixtures/rules/<name>.rules.
inline std::string RuleBlock(const std::string& name) {
    return ReadFileBytes(RuleBlockDir() + "/" + name + ".ruleset");
}

// Reads `bytes` from a real file, as the language-data reader hands a block over, with bytes
// before it that the reader must not touch.
inline bool ReadRuleSetFromBytes(const std::string& bytes, RuleSet* set) {
    FilePtr file(std::tmpfile());
    if (!file) return false;
    const std::string prefix = "PFX";
    std::fwrite(prefix.data(), 1, prefix.size(), file.get());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::fseek(file.get(), static_cast<long>(prefix.size()), SEEK_SET);
    return ReadRuleSet(set, file.get());
}

// The set of tests/fixtures/rules/<name>.rules, read as the language data reads it.
inline std::unique_ptr<RuleSet> LoadRuleSet(const std::string& name) {
    auto set = std::make_unique<RuleSet>();
    EXPECT_TRUE(ReadRuleSetFromBytes(RuleBlock(name), set.get())) << name;
    return set;
}

}  // namespace kelpie_test
