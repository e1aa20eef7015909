#include "module/frontend_task.h"

#include <utility>

#include "analyzer/analyzer_factory.h"
#include "common/lang_alias.h"
#include "common/messages.h"
#include "common/resource_directory.h"
#include "module/engine.h"

namespace {

// The source type of the English normaliser that a Mandarin pinyin type keeps beside its own,
// or -1 for a type that keeps none.
int32_t AuxiliarySourceType(int32_t type_id) {
    switch (type_id) {
        case 0:
        case 2:
        case 5:
        case 24:
            return 1;
        case 26:
            return 27;
        case 28:
            return 29;
        default:
            return -1;
    }
}

// ParseLangType lower-cases its argument: it is always given a copy.
int32_t LangTypeOf(const std::string& text) {
    std::string copy = text;
    return ParseLangType(copy);
}

}  // namespace

FrontendTask::FrontendTask(TtsFrontendEngine* engine)
    : engine(engine), make_analyzer(&CreateLocaleTextAnalyzer) {}

FrontendTask::~FrontendTask() { ClearLanguage(); }

void FrontendTask::ClearLanguage() {
    tokenizer.reset();
    tn.reset();
    aux_tn.reset();
    analyzer.reset();
    text_processor.reset();
    lang_type.clear();
    language_set = false;
    lang_type_id = -1;
    record_index = -1;
    aux_record_index = -1;
    tokenizer_name.clear();
}

std::string FrontendTask::TokenizerName() const {
    const std::string& config_name = engine->tokenizer_config_name();
    return config_name.empty() ? kDefaultTokenizerName : config_name;
}

const LanguageRecord* FrontendTask::Record() const {
    const LanguageData* data = engine->language_data();
    if (data == nullptr || record_index < 0 ||
        static_cast<std::size_t>(record_index) >= data->Records.size()) {
        return nullptr;
    }
    return &data->Records[record_index];
}

int32_t FrontendTask::FindRecord(int32_t type_id) const {
    const LanguageData* data = engine->language_data();
    if (data == nullptr) return -1;
    for (std::size_t i = 0; i < data->Records.size(); ++i) {
        if (data->Records[i].TypeId == type_id) return static_cast<int32_t>(i);
    }
    return -1;
}

bool FrontendTask::SelectLanguage(const char* type_text) {
    const std::string requested = type_text;
    const int32_t type_id = LangTypeOf(requested);
    // Any alias of the installed language is the same type, whatever its case; a tokenizer name
    // set since the language was installed takes the whole selection, so that a name answers
    // alike whichever language was selected before.
    if (type_id != -1 && analyzer && tn && !lang_type.empty() && LangTypeOf(lang_type) == type_id &&
        tokenizer_name == TokenizerName()) {
        PrintOutLine("same lang type, no need to reset");
        return true;
    }
    // Half a language would pass the test above at the next selection, which would then keep the
    // missing part missing: a selection that fails leaves none.
    if (InstallLanguage(requested, type_id)) return true;
    ClearLanguage();
    return false;
}

bool FrontendTask::InstallLanguage(const std::string& requested, int32_t type_id) {
    // Nothing of the language installed before is kept but the normalisers built from its
    // rules, which no call changes; the auxiliary one only for the types that use it.
    ClearLanguage();
    if (type_id == -1) {
        PrintOutLine("no support lang type " + requested);
        return false;
    }
    const int32_t index = FindRecord(type_id);
    if (index < 0) return false;
    const LanguageRecord& record = engine->language_data()->Records[index];

    text_processor = std::make_unique<TextProcessor>();
    std::unique_ptr<ILocaleTextAnalyzer> new_analyzer = make_analyzer(type_id);
    int32_t status = 0;
    new_analyzer->Init(&record, &status);
    if (status != 0) {
        PrintOutLine("init text analyzer failed");
        return false;
    }
    status = 0;
    std::shared_ptr<const TN> new_tn = NormalizerOf(index, &status);
    if (new_tn == nullptr) {
        PrintOutLine("TN construct from rules failed");
        return false;
    }

    lang_type_id = type_id;
    record_index = index;
    lang_type = requested;
    analyzer = std::move(new_analyzer);
    tn = std::move(new_tn);

    analyzer->SetErhua(erhua);
    analyzer->SetPinyinMix(pinyin_mix);
    analyzer->SetTextNormalizer(tn.get());
    language_set = true;
    analyzer->EnablePhrasing(true);

    return BuildAuxiliaryNormalizer(type_id) && LoadTokenizer();
}

bool FrontendTask::BuildAuxiliaryNormalizer(int32_t type_id) {
    const int32_t source_type = AuxiliarySourceType(type_id);
    if (source_type < 0) return true;
    const int32_t source = FindRecord(source_type);
    if (source < 0) return true;
    int32_t status = 0;
    aux_tn = NormalizerOf(source, &status);
    if (aux_tn == nullptr) {
        // Without all its rules it would read the English of a Mandarin text with some missing.
        PrintOutLine("auxiliary TN construct from rules failed");
        return false;
    }
    aux_record_index = source;
    return true;
}

std::shared_ptr<const TN> FrontendTask::NormalizerOf(int32_t index, int32_t* status) {
    const LanguageData* data = engine->language_data();
    built_normalizers_.resize(data->Records.size());
    std::shared_ptr<const TN>& built = built_normalizers_[index];
    if (built != nullptr) return built;
    auto tn = std::make_shared<TN>();
    tn->BuildFromRules(data->Records[index].TnRules.get(), status);
    if (*status != 0) return nullptr;
    built = std::move(tn);
    return built;
}

std::unique_ptr<Tokenizer> FrontendTask::MakeTokenizer(const ResourceDirectory& directory,
                                                       const std::string& encoding) {
    return std::make_unique<TikTokenTokenizer>(directory, "tokenizer/" + encoding + ".tiktoken",
                                               "tokenizer/tiktoken.toml", encoding,
                                               &SharedTiktokenCache());
}

bool FrontendTask::CheckTokenizer(const ResourceDirectory& directory) {
    return MakeTokenizer(directory, kDefaultTokenizerName)->load();
}

bool FrontendTask::LoadTokenizer() {
    // From the directory that `initialize` read, held since (module/engine.h).
    if (engine->directory() == nullptr) {
        PrintOutLine("load tokenizer failed");
        return false;
    }
    const std::string encoding = TokenizerName();
    // The name picks a file in the tokenizer directory and nothing outside it: any other name
    // leaves the tokenizer unloaded, like a missing file.
    const bool plain_name = encoding.find('/') == std::string::npos;
    if (!plain_name) PrintErrLine("tokenizer config name is not a file name: " + encoding);
    if (plain_name) tokenizer = MakeTokenizer(*engine->directory(), encoding);
    if (!plain_name || !tokenizer->load()) {
        tokenizer.reset();
        PrintOutLine("load tokenizer failed");
        return false;
    }
    tokenizer_name = encoding;
    return true;
}
