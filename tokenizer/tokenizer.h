// The byte-pair-encoding tokenizer of the voice-generation pass. A FrontendTask owns one
// TikTokenTokenizer through the Tokenizer interface and deletes it through the base.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tokenizer/byte_pair.h"

namespace zq::tokenizer {
class Tiktoken;
}
class ResourceDirectory;
struct stat;

class Tokenizer {
  public:
    virtual ~Tokenizer() = default;

    // True when the tokenizer is usable; a loaded tokenizer answers at once.
    virtual bool load() = 0;
    // Replaces `text` by the bytes of `ids`; does nothing before a successful load.
    virtual void decode(const std::vector<uint64_t>& ids, std::string& text) = 0;
    // Replaces `ids` by the token ids of the UTF-8 `text`; does nothing before a successful load.
    virtual void encode(const std::string& text, std::vector<uint64_t>& ids) = 0;
    virtual int constant_query() const = 0;
    virtual std::string get_name() const = 0;
    // Takes effect at the next load that reads files.
    virtual void set_name(const std::string& name) = 0;
};

// Compiled encoders kept for the life of their owner. Compiling the split pattern is most of the
// cost of a load, and servers select a language per request: a load whose two files have the
// same paths, identities (device and inode), sizes and modification times as an earlier
// successful one, for the same name, shares that load's encoder, which is never changed once
// built. Safe to use from several threads.
class TiktokenCache {
  public:
    struct FileStamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        int64_t modified_ns = 0;
        bool operator==(const FileStamp& other) const {
            return device == other.device && inode == other.inode && size == other.size &&
                   modified_ns == other.modified_ns;
        }
    };
    struct Key {
        std::string ranks_path;
        std::string config_path;
        std::string name;
        FileStamp ranks;
        FileStamp config;
    };

    TiktokenCache() = default;
    TiktokenCache(const TiktokenCache&) = delete;
    TiktokenCache& operator=(const TiktokenCache&) = delete;

    static FileStamp StampOf(const struct stat& info);
    // The key of the files as they are now; nothing when either cannot be examined.
    static std::optional<Key> KeyOf(const std::string& ranks_path, const std::string& config_path,
                                    const std::string& name);
    std::shared_ptr<const zq::tokenizer::Tiktoken> Find(const Key& key) const;
    // Replaces what was kept for the same paths and name, and lets go of what no tokenizer uses
    // any longer.
    void Store(const Key& key, std::shared_ptr<const zq::tokenizer::Tiktoken> core);

  private:
    struct Entry {
        Key key;
        std::shared_ptr<const zq::tokenizer::Tiktoken> core;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The cache of the process: the engines of a process share the encoders of the files they share.
TiktokenCache& SharedTiktokenCache();

class TikTokenTokenizer : public Tokenizer {
  public:
    // Nothing is read before load(). The encoding `name` picks the entry of the configuration's
    // table "encodings"; its ranks come from `ranks_path`, whatever the entry's "ranks" says.
    // With a `cache` (not owned, outliving the tokenizer), a load reuses the encoder it keeps.
    TikTokenTokenizer(std::string ranks_path, std::string config_path, std::string name,
                      TiktokenCache* cache = nullptr);
    // The same for the files at `ranks` and `config` below `directory` (not owned, outliving the
    // tokenizer), read through it (ResourceDirectory::ReadFile): the files of the directory it
    // holds, whatever stands at its name; the cache is keyed by the files themselves, so that
    // tokenizers of several directories of one build share an encoder.
    TikTokenTokenizer(const ResourceDirectory& directory, std::string ranks, std::string config,
                      std::string name, TiktokenCache* cache);
    ~TikTokenTokenizer() override;

    // Failures print "failed to do test: " and the line that refuses the file at fault
    // ("resource file PATH REASON") on standard error and leave the tokenizer unloaded; a later
    // call reads both files again.
    bool load() override;
    void decode(const std::vector<uint64_t>& ids, std::string& text) override;
    void encode(const std::string& text, std::vector<uint64_t>& ids) override;
    int constant_query() const override { return 1; }
    std::string get_name() const override { return name_; }
    void set_name(const std::string& name) override { name_ = name; }

  private:
    std::unique_ptr<zq::tokenizer::Tiktoken> BuildCore() const;
    // The cache's key of the two files as they are now; nothing when either cannot be examined.
    std::optional<TiktokenCache::Key> Key() const;
    // The whole of the file `name` (a path, or a name below the directory); throws the Error
    // whose message refuses it.
    std::string ReadFile(const std::string& name) const;
    // The path that names the file `name` in messages.
    std::string PathOf(const std::string& name) const;

    const ResourceDirectory* directory_ = nullptr;  // not owned; null for paths
    std::string ranks_path_;
    std::string config_path_;
    std::string name_;
    TiktokenCache* cache_;
    std::shared_ptr<const zq::tokenizer::Tiktoken> core_;  // null until a load succeeds
    zq::tokenizer::BytePairScratch scratch_;               // reused by every encode call
};
