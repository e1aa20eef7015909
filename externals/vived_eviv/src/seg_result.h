// The result of one segmentation call: the call's text in its working forms, a pool of tokens
// chained in text order, two lists of token pointers and the part-of-speech tag names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/seg_state.h"

namespace ws {

class WsConfig;

constexpr uint32_t kTokenPhrase = 0x40000;
constexpr uint32_t kTokenSemantic = 0x10000;
// This mask and the next two share bit 0x20000 and differ in the low bits. Test them with (type &
// mask) == mask; a nonzero test would take one for another.
constexpr uint32_t kTokenBasic = 0x20001;
constexpr uint32_t kTokenBasicSub = 0x20004;
constexpr uint32_t kTokenExtend = 0x20002;
constexpr uint32_t kTokenHeadword = 0x100;
constexpr uint32_t kTokenModifier = 0x200;

// SegResultImp::init rejects other values with -2 and converts both UTF-8 values with the same
// encoder.
enum EnumEncodingSupported : int { kEncodingUtf16 = 1, kEncodingUtf8 = 2, kEncodingUtf8Other = 3 };

// A piece of text with its place and tags. A default token borrows everything it points to; a
// copied one owns its three buffers but has no links or sub-tokens.
class SegToken {
  public:
    SegToken() = default;
    // Copies own their text, tags and user value; the links stay empty.
    SegToken(const SegToken& other);
    SegToken& operator=(const SegToken& other);
    virtual ~SegToken();

    // Not terminated; read exactly length bytes.
    const char* text = nullptr;
    uint16_t length = 0;  // bytes of `text`, in the input's encoding
    uint32_t offset = 0;  // UTF-16 units from the start of the call's text
    uint32_t count = 0;   // UTF-16 units
    uint32_t tokenType = 0;
    SegToken* prev = nullptr;
    SegToken* next = nullptr;
    // First of subTokenCount tokens lying side by side, never freed by this token; extendTokens
    // works the same way.
    SegToken* subTokens = nullptr;
    uint8_t subTokenCount = 0;
    SegToken* extendTokens = nullptr;
    uint8_t extendTokenCount = 0;
    // An id for PosTrans; 0 is the default and is printed as "g" by SegResultImp.
    uint8_t posTag = 0;
    uint32_t property = 0;
    SemanticTag* semanticTags = nullptr;
    uint8_t semanticTagCount = 0;
    const char* usrValue = nullptr;
    uint16_t usrValueLength = 0;
    // 1 when the buffers belong to someone else, 0 when the destructor must free them. Setting it
    // to 0 on a token with borrowed pointers would free foreign memory.
    uint8_t borrowed = 1;

  private:
    void CopyFrom(const SegToken& other);
    void ReleaseOwned();
};

// The 43 part-of-speech tags, ids 1 to 43.
class PosTrans {
  public:
    PosTrans();
    int getPosId(const std::string& name) const;
    // "g" for an id outside the table.
    const std::string& getPosName(int id) const;

  private:
    std::map<std::string, int> ids_;
    std::map<int, std::string> names_;
};

// Tokens in blocks of 128 that stay at fixed addresses and are reused from call to call.
class TokenBufferList {
  public:
    static constexpr int kBlock = 128;
    // Must succeed before tokens are requested; tokens handed out earlier are overwritten as their
    // blocks are reused.
    bool init();
    SegToken* getNextEmptyToken();
    SegToken* first();
    SegToken* last();
    size_t entryCount() const { return entries_.size(); }
    // Frees the blocks, so every token pointer handed out before becomes invalid.
    void Release() {
        entries_.clear();
        current_ = 0;
    }

  private:
    struct Entry {
        std::unique_ptr<SegToken[]> tokens;
        // Tokens handed out from this block. In blocks after current_ it is left from an earlier
        // call and tells how many to reset.
        int used = 0;
    };
    std::vector<Entry> entries_;
    size_t current_ = 0;
};

class SegResultImp;

class SegResult {
  public:
    class Iterator {
      public:
        Iterator(const SegResultImp* result, int kind);
        SegToken& operator*() const { return *current_; }
        SegToken* operator->() const { return current_; }
        Iterator& operator++();
        Iterator& operator--();
        // Compares the token, not the cursor, so a position before the first entry also equals
        // End. That lets a backward walk stop on the same test as a forward one.
        bool operator==(const Iterator& other) const {
            return result_ == other.result_ && kind_ == other.kind_ && current_ == other.current_;
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

      private:
        void SetCursor(size_t cursor);
        const SegResultImp* result_;
        int kind_;
        SegToken* current_;
        // Points at the result's own list, so the result must outlive the iterator, and entries
        // added during a walk are visited too.
        const std::vector<SegToken*>* list_ = nullptr;
        int state_ = 2;  // 0 before the first, 1 past the last, 2 empty, 3 on an entry
        // Meaningful only in state 3.
        size_t cursor_ = 0;
    };

    virtual ~SegResult() = default;
    virtual SegToken* GetFirstToken(int kind) = 0;
    virtual SegToken* GetLastToken(int kind) = 0;
    Iterator Begin(int kind) const;
    Iterator End(int kind) const;
    virtual bool ToString(int kind, int format, std::string& output) = 0;
    virtual const char* GetPosTagName(uint8_t id) = 0;
    virtual int GetPosTagId(const char*) { return 0; }
    // SegResultImp does not override this, so its printed semantic tags read "NULL" unless a
    // derived class supplies names.
    virtual const char* GetSemanticTagName(int16_t) { return nullptr; }
    virtual int GetSemanticTagId(const char*) { return 0; }
};

class SegResultImp : public SegResult {
  public:
    // Shared by all results and returned for positions off the list, so it must not be written to.
    static SegToken undefinedToken;

    SegResultImp() = default;
    ~SegResultImp() override { Clear(); }

    SegToken* GetFirstToken(int kind) override;
    SegToken* GetLastToken(int kind) override;
    bool ToString(int kind, int format, std::string& output) override;
    // The pointer stays valid as long as this result, because the name table is filled once and
    // then left alone.
    const char* GetPosTagName(uint8_t id) override { return posTrans_.getPosName(id).c_str(); }

    // 0, -1 (no text), -2 (encoding), -3 (memory), -4 (conversion); failures after -1 clear.
    int init(const char* text, uint32_t length, int encoding, uint32_t options,
             const TextSegmentation* prototype, bool keepOriginal, const WsConfig* config);
    bool reset();
    void Clear();
    bool AddSemPtr(SegToken* token);
    bool AddRetPtr(SegToken* token);
    // Only takes a token from the pool; the caller links it and adds it to the lists. Null means
    // no memory, or no successful init yet.
    SegToken* NewToken() { return pool_.getNextEmptyToken(); }
    void tokenToLine(const SegToken* token, std::string& output);
    void tokenToStr(const SegToken* token, int format, std::string& output, bool flag);

    TokenizeContext* context() { return context_.get(); }
    // Any kind other than 1 selects retPtrs_, so an unknown kind is not reported.
    const std::vector<SegToken*>& list(int kind) const { return kind == 1 ? semPtrs_ : retPtrs_; }
    const PosTrans& posTrans() const { return posTrans_; }
    int encoding() const { return encoding_; }
    UTF16Encoder* encoder() { return encoder_; }
    const uint16_t* units() const { return converted_.data(); }
    const uint16_t* normalised() const { return normalised_.data(); }
    const char* bytes() const { return bytes_.data(); }
    // The units the tokens' byte lengths are measured on.
    const uint16_t* tokenSource() const { return tokenSource_; }
    uint32_t unitCount() const { return unitCount_; }
    uint32_t byteLength() const { return byteLength_; }
    uint32_t capacity() const { return capacity_; }
    size_t poolEntries() const { return pool_.entryCount(); }
    bool chunkFlag = false;
    uint32_t unitOffset = 0;
    uint32_t byteOffset = 0;

  private:
    bool AddPtr(std::vector<SegToken*>& list, SegToken* token);

    int encoding_ = 0;
    uint32_t options_ = 0;
    // Null for UTF-16 input, which needs no conversion; otherwise it points at utf8Encoder_ in
    // this object.
    UTF16Encoder* encoder_ = nullptr;
    UTF8ToUTF16Encoder utf8Encoder_;
    std::vector<uint16_t> converted_;
    std::vector<uint16_t> normalised_;
    std::vector<char> bytes_;
    // Points into converted_ or normalised_, so it is set again by each init after those arrays
    // may have moved.
    const uint16_t* tokenSource_ = nullptr;
    uint32_t unitCount_ = 0;
    uint32_t byteLength_ = 0;
    // Elements available in converted_ and normalised_; bytes_ has one more.
    uint32_t capacity_ = 0;
    std::vector<SegToken*> semPtrs_;
    std::vector<SegToken*> retPtrs_;
    // Kept between calls to save rebuilding its working set; dropped by Clear.
    std::unique_ptr<TokenizeContext> context_;
    TokenBufferList pool_;
    PosTrans posTrans_;

    friend class SegResult::Iterator;
};

}  // namespace ws
