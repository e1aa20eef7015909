// The word segmenter as its host sees it: a factory that loads a segmenter directory's
// configuration and builds one tokenizer, and the tokenizer, which cuts a text into chunks, finds
// the words of each chunk (by longest dictionary match, or by a CRF lattice), tags them and hands
// them out as tokens of a result.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/config.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/crf_feature_score.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "externals/vived_eviv/src/pos_tagger.h"
#include "externals/vived_eviv/src/recognizer.h"
#include "externals/vived_eviv/src/seg_result.h"
#include "externals/vived_eviv/src/seg_state.h"

namespace ws {

class VexTokenizer {
  public:
    virtual ~VexTokenizer() = default;
    virtual SegResult* CreateSegResult() = 0;
    virtual void ReleaseSegResult(SegResult* result) = 0;
    // 0, -2 (no text or result), -3 (encoding other than 1, 2, 3) or -100. `context` is the
    // caller's user dictionary (a DATDict), consulted before the core dictionary; null for none.
    virtual int Segment(const char* text, uint32_t length, EnumEncodingSupported encoding,
                        uint32_t flags, void* context, SegResult* result) = 0;
    virtual int Segment(const char* text, uint32_t length, EnumEncodingSupported encoding,
                        uint32_t flags, SegResult* result) = 0;
};

struct CHUNK_T {
    const uint16_t* text = nullptr;
    int32_t length = 0;
};

// Cuts a text after each hard delimiter, and an over-long stretch at its last soft delimiter.
class Chunker {
  public:
    explicit Chunker(uint32_t chunkSize) : chunkSize(chunkSize) {}
    bool init();
    int getChunks(const uint16_t* text, uint32_t n, std::vector<CHUNK_T>& chunks) const;
    void setChunkSize(uint32_t size) { chunkSize = size; }
    bool checkWord(uint16_t unit) const { return hardDelimiter[unit] != 0; }

    std::string delimiters;
    std::vector<uint8_t> hardDelimiter = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> softDelimiter = std::vector<uint8_t>(65536, 0);
    uint32_t chunkSize;

  private:
    bool _doInit(const std::string& hard, const std::string& soft);
};

class VexTokenizerImp : public VexTokenizer {
  public:
    // A word node's length is one byte: longer matches are never taken as one word.
    static constexpr int kMaxWordUnits = 255;
    static constexpr int kMaxMatches = 64;
    // The chunk size of the tokenizer's Chunker: chunks are segmented each on its own.
    static constexpr uint32_t kChunkUnits = 1024;

    VexTokenizerImp();
    ~VexTokenizerImp() override;
    VexTokenizerImp(const VexTokenizerImp&) = delete;
    VexTokenizerImp& operator=(const VexTokenizerImp&) = delete;

    void setCoreDict(CoreDict* dict) { mCoreDict = dict; }
    // Builds the components the configuration asks for; false (after its message) when one fails.
    bool Init(WsConfig* config);

    SegResult* CreateSegResult() override;
    void ReleaseSegResult(SegResult* result) override;
    int Segment(const char* text, uint32_t length, EnumEncodingSupported encoding, uint32_t flags,
                void* context, SegResult* result) override;
    int Segment(const char* text, uint32_t length, EnumEncodingSupported encoding, uint32_t flags,
                SegResult* result) override {
        return Segment(text, length, encoding, flags, nullptr, result);
    }

    // Longest dictionary match, or a longer recognised word, over the converted chunk text.
    bool doSegment(const uint16_t* text, uint32_t n, const void* context, SegResultImp* result);
    // The chunk's words by the CRF lattice over the normalised text.
    bool latticeSegment(TokenizeContext* state, const void* context);
    int _addTokens(SegResultImp* result);

    enum class PathMode { kForced, kRelax };
    int UpdatePath(vex_crf::Lattice& lattice, WordSegmentInput& input, int s, int e, float weight,
                   PathMode mode);
    void ComputePathWeightCrf(vex_crf::Lattice& lattice, WordSegmentInput& input, int s, int e,
                              double& toB, double& toS);

    bool usesCrf() const { return mUseCrf; }
    const Chunker* chunker() const { return mChunker.get(); }

  private:
    double Trans(int from, int to) const { return mCrfModel->GetTransitionProb(from, to); }
    void ScoreUpTo(vex_crf::Lattice& lattice, WordSegmentInput& input, int q);
    int PositionOf(const vex_crf::Lattice& lattice, const vex_crf::LatticeNode* node) const {
        return int((node - lattice.nodes.data()) / lattice.tagCount);
    }

    bool mKeepOriginal = true;
    CoreDict* mCoreDict = nullptr;
    std::unique_ptr<Chunker> mChunker;
    std::vector<Recognizer*> mRecognizers;
    std::unique_ptr<DFARecognizer> mDfaRecognizer;
    std::unique_ptr<NumRecognizer> mNumRecognizer;
    std::unique_ptr<PersonRecognizer> mPersonRecognizer;
    std::unique_ptr<TokenizeContext> mContext;
    WsConfig* mConfig = nullptr;
    std::unique_ptr<PosTagger> mPosTagger;
    bool mUseCrf = false;
    std::unique_ptr<vex_crf::CrfModel> mCrfModel;
    std::unique_ptr<vex_crf::LatticeViterbiDecoder> mDecoder;
    std::unique_ptr<CrfWordSegmentFeatureScore> mFeatureScore;
    int16_t mTagB = 0, mTagI = 0, mTagE = 0, mTagS = 0;
    std::vector<uint8_t> mCharClass;
};

class VexTokenizerFactoryImpl {
  public:
    VexTokenizerFactoryImpl();
    ~VexTokenizerFactoryImpl();
    VexTokenizerFactoryImpl(const VexTokenizerFactoryImpl&) = delete;
    VexTokenizerFactoryImpl& operator=(const VexTokenizerFactoryImpl&) = delete;

    bool Init(const char* path, CoreDict* dict);
    VexTokenizer* GetVexTokenizer(const char*) { return mInitialized ? mTokenizer.get() : nullptr; }
    // Reads the configuration; "$data_dir" is its DATA_DIR or else the folder that holds the file
    // (the working directory for a bare name). False when it cannot be read or lies in "/".
    bool LoadConfig(const char* path);
    const WsConfig& config() const { return mConfig; }

  private:
    WsConfig mConfig;
    bool mConfigLoaded = false;
    std::unique_ptr<VexTokenizerImp> mTokenizer;
    pthread_mutex_t mInitLock;
    bool mInitialized = false;
    bool mInitLockReady = false;
    static pthread_mutex_t mParserLock;
};

// Owns the tokenizer it hands out.
class VexTokenizerFactory {
  public:
    VexTokenizerFactory();
    virtual ~VexTokenizerFactory();
    VexTokenizerFactory(const VexTokenizerFactory&) = delete;
    VexTokenizerFactory& operator=(const VexTokenizerFactory&) = delete;

    // Loads the configuration and builds the tokenizer once. True also when the tokenizer failed
    // to build: GetVexTokenizer then gives null.
    bool Init(const char* path, CoreDict* dict) {
        return impl_ != nullptr && impl_->Init(path, dict);
    }
    // The factory's single tokenizer, whatever the name; null before Init.
    VexTokenizer* GetVexTokenizer(const char* name) {
        return impl_ == nullptr ? nullptr : impl_->GetVexTokenizer(name);
    }
    VexTokenizerFactoryImpl* impl() { return impl_.get(); }

  private:
    std::unique_ptr<VexTokenizerFactoryImpl> impl_;
};

}  // namespace ws
