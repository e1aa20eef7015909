// Recognisers of typed tokens: they run over a chunk's normalised text before it is segmented
// and store what they find, position by position, in a new-word buffer of the state.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/nfa_builder.h"
#include "externals/vived_eviv/src/seg_state.h"

namespace ws {

class CoreDict;
class WsConfig;

// The key under which both storing recognisers register their buffer.
constexpr uint32_t kRecognizerBufferKey = 0x10000;

// Appends the names of the type bits set in `mask`, in the fixed order of the result dumps.
void getNewWordTypeString(uint32_t mask, std::vector<std::string>& names);

class Recognizer {
  public:
    virtual ~Recognizer() = default;
    virtual int doRecognize(TokenizeContext* context) = 0;
    virtual int getProperty(std::vector<unsigned int>& properties) = 0;
};

// Lets TEL matches stand only where no digit follows, and splits DATE and TIME matches into
// semantic units (whole ones, as this system sets it up).
class MultiTypeHandler : public DFAPostHandler {
  public:
    static constexpr uint32_t kLetter = 0x1;
    static constexpr uint32_t kDigit = 0x2;
    static constexpr uint32_t kUnitChar = 0x8;

    MultiTypeHandler();
    bool init(const WsConfig& config);
    int process(unsigned int type, int matchLength, int textLength, const uint16_t* text) override;
    int getSubSemanticUnit(unsigned int type, const uint16_t* text, int start, int length,
                           regnode* records, int capacity) const;
    // The sub-gram pieces of a match of `length` units at `text`; -1 without the table.
    int getSubGram(unsigned int type, const uint16_t* text, regnode* record, int length) const;
    static uint16_t ToUni(const char* text, int& count) { return CNFABuilder::ToUni(text, count); }
    uint32_t charType(uint16_t unit) const { return charTypes_[unit]; }

  private:
    bool SeparatorCuts(unsigned int type, const uint16_t* text, int length,
                       std::vector<uint8_t>& pieces, std::vector<uint8_t>& flags) const;
    bool LetterDigitCuts(unsigned int type, const uint16_t* text, int length,
                         std::vector<uint8_t>& pieces, std::vector<uint8_t>& flags) const;
    void AddDigitRun(int run, bool isDigits, std::vector<uint8_t>& pieces,
                     std::vector<uint8_t>& flags) const;

    std::vector<uint32_t> charTypes_;
    bool cutTel_ = true;
    bool cutTimeLetter_ = true;
    bool cutLetNum_ = true;
    bool cutDateLetter_ = true;
    bool wholeTime_ = false;
    bool wholeDate_ = false;
    int64_t numberSplitLength_ = 0;
    bool cutOrdinalPrefix_ = false;
    bool keepNumbers_ = false;
};

class DFARecognizer : public Recognizer {
  public:
    ~DFARecognizer() override { clear(); }
    // 0, or -1 for no path, a DFA file that does not load or a handler that does not start.
    int init(const char* path, float weight, TextSegmentation* prototype, const WsConfig& config);
    int doRecognize(TokenizeContext* context) override;
    int getProperty(std::vector<unsigned int>&) override { return 0; }
    int clear();

  private:
    std::unique_ptr<CNFABuilder> builder_;
    std::unique_ptr<MultiTypeHandler> splitter_;
    int bufferIndex_ = -1;
    std::vector<std::unique_ptr<DFAPostHandler>> postHandlers_;
};

class NumRecognizer : public Recognizer {
  public:
    static constexpr int kMaxRun = 64;
    ~NumRecognizer() override { clear(); }
    int init(TextSegmentation* prototype);
    int doRecognize(TokenizeContext* context) override;
    int getProperty(std::vector<unsigned int>&) override { return 0; }
    int clear() {
        numberChars_.clear();
        return 0;
    }

  private:
    int bufferIndex_ = -1;
    std::set<uint16_t> numberChars_;
};

// Recognises nothing; it reports the name properties it would fill.
class PersonRecognizer : public Recognizer {
  public:
    explicit PersonRecognizer(CoreDict* dict) : dict_(dict) {}
    int init(const WsConfig&, int, int) { return 1; }
    int doRecognize(TokenizeContext*) override { return 1; }
    int getProperty(std::vector<unsigned int>& properties) override {
        properties.push_back(16);
        properties.push_back(8);
        return 2;
    }

  private:
    CoreDict* dict_;
};

}  // namespace ws
