// The per-language records of the loaded "languagedata_embedded.bin". The reader fills a record
// once, the resource start-up adds its word segmenter and Japanese dictionary, and afterwards the
// record is only read: by language selection, the analysers, the text passes and the break-model
// selection. A record owns everything it points to, except `Segmenter`, which its factory owns.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/nn/word_embedding.h"
#include "analyzer/rules/rule_set.h"
#include "common/stored_read.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "markup/compact_trie.h"
#include "module/records/word_item.h"
#include "postagger/crf_model.h"
#include "tn/tn.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net.h"

// Held by pointer only: the inference engine's module header is large, and most readers of a
// record never run a model.
namespace Tarn {
namespace Express {
class Module;
}  // namespace Express
}  // namespace Tarn

namespace MeCab {
class Model;
}

// Releases a MeCab model the way MeCab wants it released.
struct MecabModelDeleter {
    void operator()(MeCab::Model* model) const;
};

// Entries of six raw bytes.
struct SixByteTable {
    std::vector<std::array<uint8_t, 6>> Entries;
};

// Strings looked up through a trie whose values are positions in `Items`.
struct TrieStringTable {
    std::vector<std::string> Items;
    std::unique_ptr<CompactTrie> Index;

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
};

// The polyphone predictor's data: which characters are polyphonic, their readings and networks.
struct PolyphoneModel {
    std::unique_ptr<CompactTrie> CharTrie;                      // character -> polyphone id
    int32_t CharCount = 0;                                      // number of polyphonic characters
    std::vector<std::unique_ptr<kavu::vyrLayerList>> CharNets;  // one per character, kinds 2 and 4
    std::vector<std::string> Prons;                             // readings, by PronTrie value
    std::unique_ptr<CompactTrie> PronTrie;                      // character and class -> reading
};

// Parameters of the neural break predictor's post-processing; each stored one is above 0.
struct BreakPostProcess {
    int32_t MinWords = 0;
    float ScoreThreshold = 0;
    int32_t WordsPerBreak = 0;
    int32_t MinGap = 0;
    float StopThreshold = 0;
};

// One transformer break model: an inference-engine module and the three embeddings of its inputs.
struct TransfBreakModel {
    int32_t Id = 0;  // the ids that set_breakmodel_index accepts
    std::string Name;
    std::unique_ptr<WordEmbeddingItf> CharEmbedding;  // single characters
    std::unique_ptr<WordEmbeddingItf> PosEmbedding;   // part-of-speech tags
    std::unique_ptr<WordEmbeddingItf> TagEmbedding;   // the word-position tags "LW" and "LWB"
    std::shared_ptr<Tarn::Express::Module> Module;    // empty when the model did not load
};

// One language's data. A new record has TypeId -1 and everything else null, empty, 0 or false.
// Fields marked "kept" are held and released but read by nobody.
struct LanguageRecord {
    std::unique_ptr<LanguagePhoneSet> PhoneSet;
    // Language selection builds the task's normaliser from it; shared by the records of every
    // engine that read the same file.
    std::shared_ptr<const TN> TnRules;
    int32_t TypeId = -1;
    std::unique_ptr<ws::CoreDict> SegDict;
    std::unique_ptr<ws::VexTokenizerFactory> SegFactory;
    ws::VexTokenizer* Segmenter = nullptr;  // owned by SegFactory
    std::unique_ptr<ws::CoreDict> ExtraDict;
    std::map<std::string, std::string> Lexicon;     // word -> pronunciation
    std::map<std::string, std::string> TabMapB;     // kept
    std::map<std::string, std::string> ReplaceMap;  // text -> replacement
    int32_t HasMapPair = 0;                         // TabMapD and EnLexicon both non-empty
    std::map<std::string, std::string> TabMapD;     // kept
    std::map<std::string, std::string> EnLexicon;   // English word -> phones
    std::vector<std::string> PosTags;               // one-hot vocabulary of the neural features
    std::unique_ptr<WordEmbeddingItf> Embedding;
    std::vector<TransfBreakModel> TransfBreakModels;
    bool HasTransfBreakModels = false;
    int32_t AuxNetParam = 0;                       // kept
    std::vector<std::string> StringListD;          // kept
    std::map<std::string, std::string> TabMapF;    // kept
    std::map<std::string, std::string> TabMapG;    // kept
    std::vector<float> FloatVectorB;               // kept
    std::vector<float> FloatVectorA;               // kept
    std::unique_ptr<CompactTrie> CommaTrie;        // the comma-insertion model
    std::vector<std::string> StringListA;          // kept
    std::vector<std::string> StringListB;          // kept
    std::vector<std::string> StringListC;          // kept
    StoredText StringA;                            // kept
    StoredText StringB;                            // kept
    std::unique_ptr<::SixByteTable> SixByteTable;  // kept
    int32_t PolyFeatureDim = 0;                    // feature width of one context position
    int32_t PolyContext = 0;                       // context positions on each side
    std::vector<std::string> PolyClassCounts;      // per polyphonic character, its class count
    std::vector<std::string> ToneDataText;
    std::vector<int32_t> ToneData;
    std::unique_ptr<::PolyphoneModel> PolyphoneModel;
    std::unique_ptr<kavu::vyrLayerList> PolyNet;  // kinds 1 and 3
    int32_t PolyKind = 0;                         // 1 to 4 when the record has polyphone data
    std::vector<NetBreakModel> NetBreakModels;
    std::unique_ptr<kavu::vyrLayerList> AuxNet;  // kept
    std::unique_ptr<TrieStringTable> TrieDictA;  // kept
    std::unique_ptr<TrieStringTable> TrieDictB;  // Latin word -> pinyin reading
    std::unique_ptr<RuleSet> PolyRules;
    std::unique_ptr<RuleSet> BreakRules;
    std::unique_ptr<RuleSet> ToneRules;
    std::unique_ptr<RuleSet> ErhuaRules;
    std::unique_ptr<::BreakPostProcess> BreakPostProcess;
    std::unique_ptr<MeCab::Model, MecabModelDeleter> MecabModel;
    std::map<std::string, std::map<std::string, float>> CharPhoneAlign;
    std::unique_ptr<CRF_Model> PosTagger;

    LanguageRecord() = default;
    ~LanguageRecord() { Release(); }
    LanguageRecord(LanguageRecord&&) = default;
    LanguageRecord& operator=(LanguageRecord&&) = default;

    // Releases everything the record owns; the record is then as new, except TypeId and the flags
    // and numbers, which keep their values.
    void Release();
    // Releases PolyphoneModel and PolyNet, whatever part of them exists; CharCount becomes 0.
    void ReleasePolyphoneModel();
};

// The loaded language data: one record per language, in file order.
// What the builders stamp after the records: the format of the file and the version of the
// language data they wrote it from.
struct LanguageDataStamp {
    int32_t Format = 0;
    int32_t Version = 0;
};

struct LanguageData {
    int32_t Count = 0;
    std::vector<LanguageRecord> Records;
    // Nothing for a file written before the builders stamped it.
    std::optional<LanguageDataStamp> Stamp;

    // Releases the records from the last to the first; Count becomes 0.
    void Release();
};
