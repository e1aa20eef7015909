#include "tokenizer/tokenizer.h"

#include <sys/stat.h>

#include <sstream>
#include <utility>

#include "common/messages.h"
#include "common/resource_directory.h"
#include "common/resource_file.h"
#include "tokenizer/error.h"
#include "tokenizer/tiktoken.h"
#include "tokenizer/toml_config.h"

namespace {

void Report(const char* what, const zq::tokenizer::Error& error) {
    PrintErrLine(std::string(what) + error.what());
}

}  // namespace

std::optional<TiktokenCache::Key> TiktokenCache::KeyOf(const std::string& ranks_path,
                                                       const std::string& config_path,
                                                       const std::string& name) {
    const auto stamp = [](const std::string& path) -> std::optional<FileStamp> {
        struct stat info {};
        if (StatResourcePath(path, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return FileStamp{static_cast<uint64_t>(info.st_size),
                         int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
    };
    const std::optional<FileStamp> ranks = stamp(ranks_path);
    const std::optional<FileStamp> config = stamp(config_path);
    if (!ranks || !config) return std::nullopt;
    return Key{ranks_path, config_path, name, *ranks, *config};
}

std::shared_ptr<const zq::tokenizer::Tiktoken> TiktokenCache::Find(const Key& key) const {
    for (const Entry& entry : entries_) {
        if (entry.key.ranks_path == key.ranks_path && entry.key.config_path == key.config_path &&
            entry.key.name == key.name && entry.key.ranks == key.ranks &&
            entry.key.config == key.config) {
            return entry.core;
        }
    }
    return nullptr;
}

void TiktokenCache::Store(const Key& key, std::shared_ptr<const zq::tokenizer::Tiktoken> core) {
    for (Entry& entry : entries_) {
        if (entry.key.ranks_path == key.ranks_path && entry.key.config_path == key.config_path &&
            entry.key.name == key.name) {
            entry = Entry{key, std::move(core)};
            return;
        }
    }
    entries_.push_back(Entry{key, std::move(core)});
}

TikTokenTokenizer::TikTokenTokenizer(std::string ranks_path, std::string config_path,
                                     std::string name, TiktokenCache* cache)
    : ranks_path_(std::move(ranks_path)),
      config_path_(std::move(config_path)),
      name_(std::move(name)),
      cache_(cache) {}

TikTokenTokenizer::~TikTokenTokenizer() = default;

// Every Error thrown here has as its message the line that refuses one of the two files.
std::unique_ptr<zq::tokenizer::Tiktoken> TikTokenTokenizer::BuildCore() const {
    using zq::tokenizer::Error;
    using zq::tokenizer::TokenizerFileRefusal;
    auto confs = zq::tokenizer::load_encoding_confs(config_path_);
    const auto conf = confs.find(name_);
    if (conf == confs.end()) {
        throw Error(ResourceRefusal(config_path_, "has no encoding \"" + name_ + "\""));
    }
    // The rank file follows from the resource directory, never from the configuration.
    conf->second.ranks = ranks_path_;

    std::istringstream in(zq::tokenizer::read_tokenizer_file(ranks_path_));
    zq::tokenizer::Ranks encoder;
    try {
        encoder = zq::tokenizer::load_ranks(in);
    } catch (const Error& error) {
        throw Error(TokenizerFileRefusal(ranks_path_, error));
    }
    // The ranks were checked as they were read, and a file within the size limit cannot overflow
    // the rank table: what the core refuses is the configuration's.
    try {
        return std::make_unique<zq::tokenizer::Tiktoken>(encoder, conf->second.special_tokens,
                                                         conf->second.pattern);
    } catch (const Error& error) {
        throw Error(TokenizerFileRefusal(config_path_, error));
    }
}

bool TikTokenTokenizer::load() {
    if (core_) return true;
    // Examined before reading, so that a file changed meanwhile is read again next time.
    const std::optional<TiktokenCache::Key> key =
        cache_ != nullptr ? TiktokenCache::KeyOf(ranks_path_, config_path_, name_) : std::nullopt;
    if (key) core_ = cache_->Find(*key);
    if (core_) return true;
    try {
        core_ = BuildCore();
        if (key) cache_->Store(*key, core_);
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
