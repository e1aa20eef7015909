#include "tokenizer/tokenizer.h"

#include <fstream>
#include <utility>

#include "common/messages.h"
#include "tokenizer/error.h"
#include "tokenizer/tiktoken.h"
#include "tokenizer/toml_config.h"

namespace {

void Report(const char* what, const zq::tokenizer::Error& error) {
    PrintErrLine(std::string(what) + error.what());
}

}  // namespace

TikTokenTokenizer::TikTokenTokenizer(std::string ranks_path, std::string config_path,
                                     std::string name)
    : ranks_path_(std::move(ranks_path)),
      config_path_(std::move(config_path)),
      name_(std::move(name)) {}

TikTokenTokenizer::~TikTokenTokenizer() = default;

std::unique_ptr<zq::tokenizer::Tiktoken> TikTokenTokenizer::BuildCore() const {
    using zq::tokenizer::Error;
    auto confs = zq::tokenizer::load_encoding_confs(config_path_);
    const auto conf = confs.find(name_);
    if (conf == confs.end()) throw Error("unknown name: " + name_);
    // The rank file follows from the resource directory, never from the configuration.
    conf->second.ranks = ranks_path_;

    std::ifstream in(conf->second.ranks, std::ios::binary);
    if (!in) throw Error("failed to open encoder file: " + conf->second.ranks);
    const zq::tokenizer::Ranks encoder = zq::tokenizer::load_ranks(in);
    return std::make_unique<zq::tokenizer::Tiktoken>(encoder, conf->second.special_tokens,
                                                     conf->second.pattern);
}

bool TikTokenTokenizer::load() {
    if (core_) return true;
    try {
        core_ = BuildCore();
        return true;
    } catch (const zq::tokenizer::Error& error) {
        Report("failed to do test: ", error);
        return false;
    }
}

void TikTokenTokenizer::encode(const std::string& text, std::vector<uint64_t>& ids) {
    if (!core_) return;
    try {
        std::vector<uint64_t> result;
        core_->encode(text, result, scratch_);
        ids = std::move(result);
    } catch (const zq::tokenizer::Error& error) {
        Report("failed to do encode: ", error);
    }
}

void TikTokenTokenizer::decode(const std::vector<uint64_t>& ids, std::string& text) {
    if (!core_) return;
    try {
        text = core_->decode(ids);
    } catch (const zq::tokenizer::Error& error) {
        Report("failed to do decode: ", error);
    }
}
