/*
 * Turns a rank file and a configuration into a shared, immutable encoder, and runs encoding and
 * decoding through it. load() stamps both files, asks the cache for an encoder with that key, and
 * otherwise builds one and stores it. Until a load succeeds core_ is null, and encode() and
 * decode() return without touching their output. Errors thrown on the way are caught in these
 * three methods and printed, so callers see only load()'s result or an unchanged output.
 */
#include "tokenizer/tokenizer.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <tuple>
#include <unordered_map>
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

TiktokenCache::FileStamp TiktokenCache::StampOf(const struct stat& info) {
    // The time becomes one count of nanoseconds: 5 s and 7 ns give 5000000007. Widening the
    // seconds first keeps the product in 64 bits.
    return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<uint64_t>(info.st_size),
                     int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<TiktokenCache::Key> TiktokenCache::KeyOf(const std::string& ranks_path,
                                                       const std::string& config_path,
                                                       const std::string& name) {
    const auto stamp = [](const std::string& path) -> std::optional<FileStamp> {
        struct stat info {};
        // A path that is not a regular file gives no key; load() then goes past the cache and
        // tries to read the files.
        if (StatResourcePath(path, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return StampOf(info);
    };
    const std::optional<FileStamp> ranks = stamp(ranks_path);
    const std::optional<FileStamp> config = stamp(config_path);
    if (!ranks || !config) return std::nullopt;
    return Key{ranks_path, config_path, name, *ranks, *config};
}

std::shared_ptr<const zq::tokenizer::Tiktoken> TiktokenCache::Find(const Key& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Names and stamps must all match, so a changed file misses. The pointer is copied under the
    // lock, and the caller's copy keeps the encoder alive if its entry is dropped later.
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
    // Other owners get an entry's pointer through Find(), which needs this lock, so a count of 1
    // seen below cannot rise before the entry is erased.
    std::lock_guard<std::mutex> lock(mutex_);
    // What only the cache holds would be found again only for files that have not changed since:
    // a cache that outlives many builds keeps none of theirs.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& entry) { return entry.core.use_count() == 1; }),
                   entries_.end());
    // Stamps are left out of this comparison on purpose: an entry for older contents of the same
    // files is replaced, not kept beside the new one. Tokenizers still using the old encoder hold
    // their own pointer.
    for (Entry& entry : entries_) {
        if (entry.key.ranks_path == key.ranks_path && entry.key.config_path == key.config_path &&
            entry.key.name == key.name) {
            entry = Entry{key, std::move(core)};
            return;
        }
    }
    entries_.push_back(Entry{key, std::move(core)});
}

TiktokenCache& SharedTiktokenCache() {
    // Never deleted, so the cache stays valid for tokenizers destroyed during program exit.
    static auto* cache = new TiktokenCache();
    return *cache;
}

TikTokenTokenizer::TikTokenTokenizer(std::string ranks_path, std::string config_path,
                                     std::string name, TiktokenCache* cache)
    : ranks_path_(std::move(ranks_path)),
      config_path_(std::move(config_path)),
      name_(std::move(name)),
      cache_(cache) {}

TikTokenTokenizer::TikTokenTokenizer(const ResourceDirectory& directory, std::string ranks,
                                     std::string config, std::string name, TiktokenCache* cache)
    : directory_(&directory),
      ranks_path_(std::move(ranks)),
      config_path_(std::move(config)),
      name_(std::move(name)),
      cache_(cache) {}

TikTokenTokenizer::~TikTokenTokenizer() = default;

std::string TikTokenTokenizer::PathOf(const std::string& name) const {
    return directory_ != nullptr ? directory_->Path(name) : name;
}

std::string TikTokenTokenizer::ReadFile(const std::string& name) const {
    if (directory_ == nullptr) return zq::tokenizer::read_tokenizer_file(name);
    std::string refusal;
    std::optional<std::string> bytes =
        directory_->ReadFile(name, zq::tokenizer::kMaxTokenizerFileBytes, &refusal);
    if (!bytes) throw zq::tokenizer::Error(refusal);
    return std::move(*bytes);
}

std::optional<TiktokenCache::Key> TikTokenTokenizer::Key() const {
    if (directory_ == nullptr) return TiktokenCache::KeyOf(ranks_path_, config_path_, name_);
    // The files themselves are the key: the same build in two directories, or named through two
    // descriptors, is one.
    TiktokenCache::Key key{{}, {}, name_, {}, {}};
    // The tuples hold references, so assigning to stamp and identity fills in the key itself.
    for (const auto& [name, stamp, identity] :
         {std::tie(ranks_path_, key.ranks, key.ranks_path),
          std::tie(config_path_, key.config, key.config_path)}) {
        struct stat info {};
        if (directory_->StatFile(name, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        stamp = TiktokenCache::StampOf(info);
        // Device 5 and inode 42 give "5:42". The stamp holds both numbers too, but Store()
        // compares only paths and name: with the paths left empty, different builds would replace
        // each other's entries.
        identity = std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
    }
    return key;
}

// Every Error thrown here has as its message the line that refuses one of the two files.
std::unique_ptr<zq::tokenizer::Tiktoken> TikTokenTokenizer::BuildCore() const {
    using zq::tokenizer::Error;
    using zq::tokenizer::TokenizerFileRefusal;
    const std::string config_path = PathOf(config_path_);
    const std::string ranks_path = PathOf(ranks_path_);
    std::unordered_map<std::string, zq::tokenizer::EncodingConf> confs;
    {
        // Read outside the try block: an Error from ReadFile() already names the file, and
        // wrapping it would name it twice.
        std::istringstream in(ReadFile(config_path_));
        try {
            confs = zq::tokenizer::load_encoding_confs(in);
        } catch (const Error& error) {
            throw Error(TokenizerFileRefusal(config_path, error));
        }
    }
    const auto conf = confs.find(name_);
    if (conf == confs.end()) {
        throw Error(ResourceRefusal(config_path, "has no encoding \"" + name_ + "\""));
    }
    // The rank file follows from the resource directory, never from the configuration.
    conf->second.ranks = ranks_path;

    std::istringstream in(ReadFile(ranks_path_));
    zq::tokenizer::Ranks encoder;
    try {
        encoder = zq::tokenizer::load_ranks(in);
    } catch (const Error& error) {
        throw Error(TokenizerFileRefusal(ranks_path, error));
    }
    // The ranks were checked as they were read, and a file within the size limit cannot overflow
    // the rank table: what the core refuses is the configuration's.
    try {
        // The core copies what it needs, so the ranks and the configuration entry may end with
        // this function.
        return std::make_unique<zq::tokenizer::Tiktoken>(encoder, conf->second.special_tokens,
                                                         conf->second.pattern);
    } catch (const Error& error) {
        throw Error(TokenizerFileRefusal(config_path, error));
    }
}

bool TikTokenTokenizer::load() {
    // A loaded core_ is never reset, so later changes to the files do not reach this tokenizer.
    if (core_) return true;
    // Examined before reading, so that a file changed meanwhile is read again next time.
    const std::optional<TiktokenCache::Key> key = cache_ != nullptr ? Key() : std::nullopt;
    if (key) core_ = cache_->Find(*key);
    if (core_) return true;
    try {
        core_ = BuildCore();
        // Reached only after a successful build, so failures are not cached. The lock is not held
        // while building: two threads may both miss and build, the later Store() wins, and each
        // keeps a working encoder.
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
        // Collected apart, so that an Error leaves the caller's ids as they were. The shared core
        // is constant, but scratch_ belongs to this tokenizer: threads that encode at the same
        // time need one tokenizer each.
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
        // The assignment happens only once every id is decoded; an unknown id throws first and
        // leaves the old text in place.
        text = core_->decode(ids);
    } catch (const zq::tokenizer::Error& error) {
        Report("failed to do decode: ", error);
    }
}
