/*
 * Splits text into words in three layers: a factory loads the configuration once and builds the
 * tokenizer, the tokenizer cuts the text into chunks, and each chunk is segmented, tagged and
 * turned into linked tokens. The stages of a chunk share one TokenizeContext: recognizers fill its
 * word buffers, segmentation writes word lengths into its nodes, the tagger runs on them and
 * _addTokens() reads the result. Words come from greedy longest matching or, with the CRF enabled,
 * from a lattice. Init() must succeed before Segment(), and the core dictionary must be set before
 * Init().
 */
#include "externals/vived_eviv/src/vex_tokenizer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/vived_eviv/src/encode_converter.h"

namespace ws {

namespace {

// A chunk ends after each of these.
constexpr char kHardDelimiters[] = "\",\n\xE3\x80\x82";
// Where an over-long chunk may be cut.
constexpr char kSoftDelimiters[] =
    "\xE3\x80\x80`~!#$^&*()+={}|[]\\:;\"<>?/ \t\a\n"
    "\xC2\xB7\xEF\xBF\xA5\xE2\x80\xA6\xE2\x80\x94\xEF\xBC\x88\xEF\xBC\x89"
    "\xE3\x80\x8A\xE3\x80\x8B\xEF\xBC\x8C\xE3\x80\x82";

// Holds a mutex for the length of a scope, so early returns and exceptions release it too. Copying
// is disabled because two holders would unlock the same mutex twice.
class Locked {
  public:
    explicit Locked(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~Locked() { pthread_mutex_unlock(mutex_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    pthread_mutex_t* mutex_;
};

// The file that a key of the configuration names. Without one nothing names the file that is
// needed, so the configuration is named instead.
std::string ConfiguredFile(const WsConfig& config, const char* key) {
    std::string path = config.getString(key, "");
    // Reporting does not stop the caller: the empty path is still returned, and the init that
    // receives it decides the outcome. A configuration without a path of its own gets no message.
    if (path.empty() && !config.path().empty()) {
        PrintErrLine(ResourceRefusal(
            config.path(), (config.has(key) ? "names no file in its line of " : "has no line of ") +
                               std::string(key)));
    }
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Chunker

bool Chunker::init() {
    delimiters = kHardDelimiters;
    return _doInit(delimiters, kSoftDelimiters);
}

// Builds two lookup tables indexed by UTF-16 unit, so a delimiter should be a single unit: a
// surrogate pair would mark each half by itself. Returns false if either list converts to nothing.
bool Chunker::_doInit(const std::string& hard, const std::string& soft) {
    std::fill(hardDelimiter.begin(), hardDelimiter.end(), 0);
    std::fill(softDelimiter.begin(), softDelimiter.end(), 0);
    uint16_t units[256];
    const int hardUnits = EncodeConverter::utf8ToUtf16(hard.data(), int(hard.size()), units, 256);
    if (hardUnits <= 0) return false;
    for (int i = 0; i < hardUnits; ++i) hardDelimiter[units[i]] = 1;
    const int softUnits = EncodeConverter::utf8ToUtf16(soft.data(), int(soft.size()), units, 256);
    if (softUnits <= 0) return false;
    for (int i = 0; i < softUnits; ++i) softDelimiter[units[i]] = 1;
    return true;
}

// Chunks point into the caller's text, which must outlive them. start + length equals next
// throughout the loop. The size is tested just before another unit is taken, so a chunk may reach
// size + 1 units when it ends with the text or at a hard delimiter there.
int Chunker::getChunks(const uint16_t* text, uint32_t n, std::vector<CHUNK_T>& chunks) const {
    chunks.clear();
    chunks.reserve(n / 10 + 1);
    if (n == 0) return 0;
    const uint32_t size = std::max<uint32_t>(chunkSize, 1);
    // The chunk [start, start + length) grows one unit at a time; its first unit is never a cut.
    uint32_t start = 0;
    uint32_t length = 1;
    uint32_t next = 1;
    while (next < n) {
        if (length > size) {
            uint32_t cut = size;
            // Looks backwards for the last soft delimiter and cuts after it. With size 8 and one
            // at offset 5 the chunk has 6 units; with none it has 8.
            for (uint32_t offset = size - 1; offset >= 1; --offset) {
                if (softDelimiter[text[start + offset]]) {
                    cut = offset + 1;
                    break;
                }
            }
            // A forced cut never parts a surrogate pair: the chunk takes its low half too.
            if (SplitsPair(text + start, int(cut), int(length))) ++cut;
            // The units after the cut are scanned again as part of the next chunk, so none are
            // lost.
            chunks.push_back({text + start, int32_t(cut)});
            start += cut;
            length = 1;
            next = start + 1;
            continue;
        }
        ++length;
        if (hardDelimiter[text[next]]) {
            chunks.push_back({text + start, int32_t(length)});
            start = next + 1;
            length = 1;
            next = start + 1;
            continue;
        }
        ++next;
    }
    // Nothing is left over when the text ends with a hard delimiter.
    if (start < n) chunks.push_back({text + start, int32_t(n - start)});
    return int(chunks.size());
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

VexTokenizerImp::VexTokenizerImp() = default;

// Users go before what they point to: the recognizers before mContext, whose address they got in
// Init(), and mFeatureScore before the model it was given.
VexTokenizerImp::~VexTokenizerImp() {
    mChunker.reset();
    mPersonRecognizer.reset();
    mDfaRecognizer.reset();
    mNumRecognizer.reset();
    mContext.reset();
    mPosTagger.reset();
    mFeatureScore.reset();
    mCrfModel.reset();
    mDecoder.reset();
}

// Builds the parts in order of dependence and stops at the first failure, leaving those already
// built to the destructor. The configuration is kept by pointer and must outlive the tokenizer.
// mContext comes first because the recognizers receive it.
bool VexTokenizerImp::Init(WsConfig* config) {
    if (config == nullptr) return false;
    mConfig = config;
    mKeepOriginal = true;
    mContext.reset(new (std::nothrow) TokenizeContext());
    if (mContext == nullptr || !mContext->init(config)) return false;
    mChunker.reset(new (std::nothrow) Chunker(kChunkUnits));
    if (mChunker == nullptr || !mChunker->init()) return false;

    if (config->enableDfaRecognizer) {
        mDfaRecognizer.reset(new (std::nothrow) DFARecognizer());
        const std::string path = ConfiguredFile(*config, "DFA_RULE_FILE");
        if (mDfaRecognizer == nullptr ||
            mDfaRecognizer->init(path.c_str(), float(std::log(config->dfaWeight)), mContext.get(),
                                 *config) != 0) {
            PrintOutLine("init DFA fail!");
            return false;
        }
        // mRecognizers holds plain pointers owned by the members, and its order is the order in
        // which they run on each chunk.
        mRecognizers.push_back(mDfaRecognizer.get());
    } else {
        // Stands in for the DFA recognizer when that is switched off, so exactly one of the two is
        // registered.
        mNumRecognizer.reset(new (std::nothrow) NumRecognizer());
        if (mNumRecognizer == nullptr || mNumRecognizer->init(mContext.get()) != 0) {
            PrintOutLine("init DFA_num fail!");
            return false;
        }
        mRecognizers.push_back(mNumRecognizer.get());
    }
    if (config->enableNameRecognizer) {
        mPersonRecognizer.reset(new (std::nothrow) PersonRecognizer(mCoreDict));
        if (mPersonRecognizer == nullptr) {
            PrintOutLine("new PersonRecognizer fail!");
            return false;
        }
        if (!mPersonRecognizer->init(*config, mContext->getPropIdx(16), mContext->getPropIdx(8))) {
            PrintOutLine("init person recognizer fail!");
            return false;
        }
        mRecognizers.push_back(mPersonRecognizer.get());
    }
    mPosTagger = std::make_unique<PosTagger>();
    if (mPosTagger->init(mCoreDict, ConfiguredFile(*config, "POS_HMM_FILE").c_str()) < 0) {
        PrintOutLine("init poser fail");
        return false;
    }
    if (config->enableCrf) {
        mCrfModel.reset(new (std::nothrow) vex_crf::CrfModel());
        if (mCrfModel == nullptr) {
            PrintOutLine("init alloc mpmodel err");
            return false;
        }
        if (mCrfModel->LoadModel(ConfiguredFile(*config, "CRF_MODEL_DICT").c_str()) < 0) {
            PrintOutLine("init  mpmodel err");
            return false;
        }
        // Must come before tagIds() is read below, since that is where the tag names are looked
        // up.
        if (mCrfModel->LoadTagIdFile("b:0;e:1;i:2;s:3") < 0) {
            PrintOutLine("init  mpmodel tag err");
            return false;
        }
        mFeatureScore.reset(new (std::nothrow) CrfWordSegmentFeatureScore());
        if (mFeatureScore == nullptr) {
            PrintOutLine("init alloc mpscore err");
            return false;
        }
        if (mFeatureScore->Init(ConfiguredFile(*config, "PUNC_TIME_ALNUM_DICT").c_str(),
                                mCrfModel.get()) < 0) {
            PrintOutLine("init mpscore err");
            return false;
        }
        mCrfModel->SetScorer(mFeatureScore.get());
        const auto& ids = mCrfModel->tagIds();
        // A name without an id maps to 0.
        const auto id = [&ids](const char* name) -> int16_t {
            const auto found = ids.find(name);
            return found == ids.end() ? 0 : int16_t(found->second);
        };
        mTagS = id("s");
        mTagB = id("b");
        mTagI = id("i");
        mTagE = id("e");
        const int tags = mCrfModel->tagCount();
        for (const int16_t tag : {mTagS, mTagB, mTagI, mTagE}) {
            // A tag the model has no row for could not be scored.
            if (tag < 0 || tag >= tags) return false;
        }
        mDecoder.reset(new (std::nothrow) vex_crf::LatticeViterbiDecoder());
        if (mDecoder == nullptr) {
            PrintOutLine("init mpdecoder err");
            return false;
        }
        // One class per UTF-16 unit: 1 for a to z, 2 for 0 to 9 and 0 for the rest, including
        // upper-case letters.
        mCharClass.assign(65536, 0);
        for (int c = 'a'; c <= 'z'; ++c) mCharClass[size_t(c)] = 1;
        for (int c = '0'; c <= '9'; ++c) mCharClass[size_t(c)] = 2;
        // Set last, so Segment() takes the lattice path only when the model, the scorer and the
        // decoder are all in place.
        mUseCrf = true;
    }
    return true;
}

// Gives null when memory runs out, which Segment() rejects with -2. The result belongs to the
// caller until ReleaseSegResult(), which accepts null.
SegResult* VexTokenizerImp::CreateSegResult() { return new (std::nothrow) SegResultImp(); }

void VexTokenizerImp::ReleaseSegResult(SegResult* result) { delete result; }

// Returns 0 on success, -2 for a null text or result, -3 for an encoding out of range and -100 for
// other failures. Empty text succeeds with a reset result. After a failure part-way, the result
// may already hold tokens of earlier chunks.
int VexTokenizerImp::Segment(const char* text, uint32_t length, EnumEncodingSupported encoding,
                             uint32_t flags, void* context, SegResult* result) {
    if (result == nullptr || text == nullptr) return -2;
    if (encoding < kEncodingUtf16 || encoding > kEncodingUtf8Other) return -3;
    // Segment() relies on the internals of SegResultImp, so another kind of SegResult is refused.
    auto* imp = dynamic_cast<SegResultImp*>(result);
    if (imp == nullptr) return -100;
    if (length == 0) return imp->reset() ? 0 : -100;
    try {
        if (imp->init(text, length, encoding, flags, mContext.get(), mKeepOriginal, mConfig) != 0)
            return -100;
        std::vector<CHUNK_T> chunks;
        if (mChunker->getChunks(imp->units(), imp->unitCount(), chunks) <= 0) return -100;
        TokenizeContext* state = imp->context();
        uint32_t offset = 0;
        for (const CHUNK_T& chunk : chunks) {
            if (!state->init(chunk.text, imp->normalised() + offset, uint32_t(chunk.length)))
                return -100;
            for (Recognizer* recognizer : mRecognizers) recognizer->doRecognize(state);
            if (!mUseCrf) {
                if (!doSegment(chunk.text, uint32_t(chunk.length), context, imp)) return -100;
            } else if (!latticeSegment(state, context)) {
                PrintOutLine("lattice crf run failed");
                return -100;
            }
            // Tagging has to come before _addTokens(), which copies the tags from the nodes into
            // the tokens.
            if (mPosTagger->tag_pos(imp) < 0) return -100;
            if (_addTokens(imp) < 0) return -100;
            imp->chunkFlag = true;
            // Moves the start in the normalised text on to the next chunk.
            offset += state->segmentedLength;
        }
        return 0;
    } catch (const std::exception&) {
        return -100;
    }
}

// Takes the longest word at each position, from the recognizers or from the dictionaries, and goes
// on after it. The length is stored at the word's first node and 0 at the others. The context
// argument is the caller's user dictionary and must be a DATDict or null.
bool VexTokenizerImp::doSegment(const uint16_t* text, uint32_t n, const void* context,
                                SegResultImp* result) {
    TokenizeContext& state = *result->context();
    const auto* user = static_cast<const DATDict*>(context);
    std::vector<WordNode>& nodes = state.segmentResult.nodes;
    for (uint32_t p = 0; p < n;) {
        int recognised = 1;
        for (const NewWordBuffer& buffer : state.newWordBuffers) {
            if (buffer.hasWords && buffer.capacity > p)
                recognised = std::max<int>(recognised, buffer.positions[p].length);
        }
        int found = 0;
        // Without a usable match the position falls back to one unit, so the loop always moves on.
        if (mCoreDict->matchLongest(text + p, int(n - p), &found, user) <= 0 ||
            found > kMaxWordUnits) {
            found = 1;
        }
        // A recognizer's word may outrun the text: found 2, recognised 4 and 3 units left gives 3.
        uint32_t length = uint32_t(std::min(std::max(found, recognised), int(n - p)));
        // No word ends between the halves of a pair: an unknown character beyond U+FFFF is a word
        // of two units, and a longer word takes the low half too (or, at the longest, leaves it).
        if (SplitsPair(text, int(p + length), int(n))) {
            if (length < kMaxWordUnits) {
                ++length;
            } else {
                --length;
            }
        }
        nodes[p].length = uint8_t(length);
        for (uint32_t q = p + 1; q < p + length; ++q) nodes[q].length = 0;
        p += length;
    }
    return true;
}

// Appends one token per word of the current chunk. The byte and unit offsets live in the result
// and run on from chunk to chunk, and prev starts at the last token already there, so the links
// cross chunk borders.
int VexTokenizerImp::_addTokens(SegResultImp* result) {
    SegToken* prev = result->GetLastToken(1);
    TokenizeContext& state = *result->context();
    const uint32_t n = state.length;
    if (n == 0) return 0;
    const std::vector<WordNode>& nodes = state.segmentResult.nodes;
    for (uint32_t p = 0;;) {
        // A length of 0 would never advance p, so it counts as 1.
        const uint32_t length = std::max<uint32_t>(nodes[p].length, 1);
        SegToken* token = result->NewToken();
        if (token == nullptr) return -1;
        // The token points into the result's own bytes, so it is valid only as long as they are.
        // Its length is in bytes and its count in units: 3 units of UTF-16 make 6 bytes.
        token->text = result->bytes() + result->byteOffset;
        token->length = result->encoding() == kEncodingUtf16
                            ? uint16_t(2 * length)
                            : uint16_t(result->encoder()->utf16ToEncodeLength(
                                  result->tokenSource() + result->unitOffset, int(length)));
        // Each token's bytes are counted from its units; they never reach past the text's.
        if (result->byteOffset + token->length > result->byteLength()) return -1;
        token->count = length;
        token->offset = result->unitOffset;
        token->prev = prev;
        if (prev != nullptr) prev->next = token;
        token->property = nodes[p].property;
        token->posTag = nodes[p].posTag;
        if (!result->AddSemPtr(token)) return -1;
        token->tokenType |= kTokenBasic;
        if (!result->AddRetPtr(token)) return -1;
        result->byteOffset += token->length;
        result->unitOffset += length;
        p += length;
        if (p >= n) return 0;
        prev = token;
    }
}

// ---------------------------------------------------------------------------------------------
// Factory

pthread_mutex_t VexTokenizerFactoryImpl::mParserLock = PTHREAD_MUTEX_INITIALIZER;

// A constructor cannot return an error, so the outcome is recorded: Init() refuses to run without
// the mutex and the destructor skips destroying it.
VexTokenizerFactoryImpl::VexTokenizerFactoryImpl() {
    mInitLockReady = pthread_mutex_init(&mInitLock, nullptr) == 0;
}

VexTokenizerFactoryImpl::~VexTokenizerFactoryImpl() {
    mTokenizer.reset();
    if (mInitLockReady) pthread_mutex_destroy(&mInitLock);
}

// Runs once: after it has completed, later calls return true and ignore their arguments. A failed
// configuration load leaves mInitialized false, so it can be tried again. The tokenizer receives
// the address of mConfig, a member that lives as long as the factory.
bool VexTokenizerFactoryImpl::Init(const char* path, CoreDict* dict) {
    if (!mInitLockReady) return false;
    Locked lock(&mInitLock);
    if (mInitialized) return true;
    if (path == nullptr || !LoadConfig(path)) return false;
    mTokenizer.reset(new (std::nothrow) VexTokenizerImp());
    if (mTokenizer == nullptr) return false;
    // Must precede the tokenizer's Init(), which hands the dictionary to the name recognizer and
    // the tagger.
    mTokenizer->setCoreDict(dict);
    if (!mTokenizer->Init(&mConfig)) mTokenizer.reset();
    mInitialized = true;
    return true;
}

// mParserLock is static, so loading is serialised across all factories. Code that takes both locks
// must keep the order used here, mInitLock first and then this one.
bool VexTokenizerFactoryImpl::LoadConfig(const char* path) {
    Locked lock(&mParserLock);
    mConfigLoaded = false;
    try {
        Config plain;
        if (!plain.init(path)) return false;
        // The folder that holds the file, whatever the names of the folders above it.
        const std::string full(path);
        const size_t slash = full.rfind('/');
        // "/etc/ws/a.conf" gives "/etc/ws" and a bare "a.conf" gives "."; a file directly under
        // the root gives an empty folder and is refused.
        const std::string directory = slash == std::string::npos ? "." : full.substr(0, slash);
        if (directory.empty()) return false;
        WsConfig loaded;
        if (!loaded.init(path)) return false;
        const std::string dataDir = plain.getString("DATA_DIR", "");
        // DATA_DIR in the file wins over the file's own folder.
        loaded.setString("$data_dir", dataDir.empty() ? directory : dataDir);
        // Assigned after every step has succeeded, so a failed load leaves the earlier
        // configuration untouched.
        mConfig = loaded;
        mConfigLoaded = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// impl_ is null if the allocation fails, so code that uses it has to test it first.
VexTokenizerFactory::VexTokenizerFactory() : impl_(new (std::nothrow) VexTokenizerFactoryImpl()) {}

VexTokenizerFactory::~VexTokenizerFactory() = default;

}  // namespace ws
