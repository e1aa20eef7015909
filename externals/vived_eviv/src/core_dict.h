// The segmenter's dictionary object: the master dictionary ("lorvane.dict", mapped read-only), an
// optional user lexicon, and lookups that consult a caller's context dictionary first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "externals/vived_eviv/src/dat_dict.h"

namespace ws {

// The items of a record's pinyin text ("n;zhong1|v;zhong4": items between runs of '|', each a key
// and a reading between runs of ';') or part-of-speech text ("n=0.6|v=0.4": '|' and '='), as
// every lookup reads them: each(first, second) for an item of exactly two pieces between runs of
// `within`; the other items count for nothing. Returns how many items the text holds, counted
// or not, so that a writer can refuse a text with items that no lookup reads.
size_t ForEachTextItem(std::string_view text, char within,
                       const std::function<void(std::string_view, std::string_view)>& each);

class CoreDictImpl {
  public:
    virtual ~CoreDictImpl() = default;

    virtual bool getPinyin(const std::string& word, const std::string& key, std::string& pinyin,
                           const DATDict* context) const;
    virtual bool getPinyin(const std::string& word, std::map<std::string, std::string>& pinyin,
                           const DATDict* context) const;
    virtual bool getPosProp(const std::string& word, std::map<std::string, float>& props,
                            const DATDict* context) const;
    // The reading of the lowest tag of the pinyin map, as its first entry (a later item of that
    // tag replaces an earlier one); false, leaving `pinyin` alone, when the map would be empty.
    bool getPinyinOfLowestTag(const std::string& word, std::string& pinyin,
                              const DATDict* context) const;
    // The items of the word's pinyin text ("tag;reading|..."), each of exactly two pieces, in
    // the record's order; false when the word or a usable pinyin text is missing (then nothing
    // is visited), true otherwise, even when no item counts.
    bool forEachPinyin(const std::string& word, const DATDict* context,
                       const std::function<void(std::string_view, std::string_view)>& visit) const;
    // What getPosProp stores, handed to `visit` in the record's order (a tag that comes twice
    // comes twice; the later value is the one getPosProp keeps), without building the map.
    bool forEachPosProp(const std::string& word, const DATDict* context,
                        const std::function<void(std::string_view, float)>& visit) const;
    // Decodes the master dictionary's record at `id`.
    virtual bool getValue(int id, CoreDictWord* word) const;
    // The master dictionary's id only: -1 before init, -10, -100.
    virtual int getWordId(const char* word, int bytes, const DATDict* context) const;
    virtual int getWordId(const uint16_t* word, int units, const DATDict* context) const;
    virtual int32_t matchLongest(const uint16_t* text, int units, int* matchedUnits,
                                 const DATDict* context) const;
    virtual int matchAll(const char* bytes, int count, TrieBase::MatchInfo* out, int max,
                         const DATDict* context) const;
    virtual double getTotalFreq(const DATDict* context) const;
    virtual DATDict* getMasterDict() { return master_.get(); }

    bool init(const std::string& path);
    bool init(const std::string& path, const std::string& wordListPath);
    bool loadUserLexicon(const std::string& path);
    bool unloadUserLexicon();

  private:
    // The record of the word in the first dictionary that holds it, or null.
    const char* FindRecord(const std::string& word, const DATDict* context) const;
    bool NotInited() const;

    bool inited_ = false;
    std::unique_ptr<DATDict> master_;
    std::unique_ptr<DATDict> userLexicon_;
    std::unique_ptr<ValueParser> valueParser_;
};

class CoreDict {
  public:
    CoreDict() : impl_(std::make_unique<CoreDictImpl>()) {}
    virtual ~CoreDict() = default;

    virtual bool getPinyin(const std::string& word, const std::string& key, std::string& pinyin,
                           const DATDict* context = nullptr) const {
        return impl_->getPinyin(word, key, pinyin, context);
    }
    virtual bool getPinyin(const std::string& word, std::map<std::string, std::string>& pinyin,
                           const DATDict* context = nullptr) const {
        return impl_->getPinyin(word, pinyin, context);
    }
    virtual bool getPosProp(const std::string& word, std::map<std::string, float>& props,
                            const DATDict* context = nullptr) const {
        return impl_->getPosProp(word, props, context);
    }
    bool forEachPosProp(const std::string& word,
                        const std::function<void(std::string_view, float)>& visit) const {
        return impl_->forEachPosProp(word, nullptr, visit);
    }
    bool getPinyinOfLowestTag(const std::string& word, std::string& pinyin,
                              const DATDict* context = nullptr) const {
        return impl_->getPinyinOfLowestTag(word, pinyin, context);
    }
    virtual int getWordId(const char* word, int bytes, const DATDict* context = nullptr) const {
        return impl_->getWordId(word, bytes, context);
    }
    virtual int32_t matchLongest(const uint16_t* text, int units, int* matchedUnits,
                                 const DATDict* context = nullptr) const {
        return impl_->matchLongest(text, units, matchedUnits, context);
    }
    virtual CoreDictImpl* getCoreDict() { return impl_.get(); }
    virtual DATDict* getMasterDATDict() { return impl_->getMasterDict(); }

    // Maps the dictionary file; false (and "init dict failed" on standard output) when it
    // cannot be loaded.
    bool init(const std::string& path) { return impl_->init(path); }
    bool init(const std::string& path, const std::string& wordListPath) {
        return impl_->init(path, wordListPath);
    }
    bool loadUserLexicon(const std::string& path) { return impl_->loadUserLexicon(path); }
    bool unloadUserLexicon() { return impl_->unloadUserLexicon(); }

  private:
    std::unique_ptr<CoreDictImpl> impl_;
};

// Fills a user lexicon from a plain word list, one word a line, its lines read as editors save
// them (common/string_helpers.h: TextLines).
class UserDictBuilder {
  public:
    virtual ~UserDictBuilder() = default;
    // False only when the list cannot be opened or is no text (UTF-16, a NUL byte, a byte-order
    // mark inside a line), said on standard error with the list's name. Repeated words are taken once; words that no
    // entry can hold (over 64 UTF-16 units) are left out, and one line on standard error names
    // the list, the first few of them with their lines, and how many more.
    virtual bool buildUserDict(DATDict& dict, const std::string& path,
                               const ValueParser& parser) const;
};

}  // namespace ws
