// The resources that the language records need from outside the language-data file: a word
// segmenter for each Chinese or mixed Chinese-English record, Festival for the English analysers
// and a MeCab model for the Japanese record.
#include <mecab.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/interrupt.h"
#include "common/messages.h"
#include "common/resource_directory.h"
#include "externals/festival_frontend/festival_frontend.h"
#include "module/language/language_data.h"
#include "module/language/mecab_dictionary.h"

namespace {

constexpr int32_t kJapaneseType = 8;
constexpr int kFestivalHeapSize = 2000000;

// The segmenter directory below the resource directory of a record's type, or empty for a type
// without one.
std::string_view WordSegmenterDir(int32_t type_id) {
    switch (type_id) {
        case 2:
        case 5:
        case 7:
        case 24:
        case 26:
        case 28:
        case 31:
            return "ws";
        case 4:
        case 10:
            return "ws_chhk";
        case 6:
            return "ws_zhsc";
        case 9:
            return "ws_chsh";
        case 14:
            return "ws_hk";
        default:
            return {};
    }
}

// Gives the record its own dictionary, factory and tokenizer from `directory`. What was made
// before a failure stays in the record, which releases it.
int32_t InitWordSegmenter(LanguageRecord& record, const std::string& directory) {
    record.SegDict = std::make_unique<ws::CoreDict>();
    if (!record.SegDict->init(directory + "/lorvane.dict")) {
        PrintErrLine("init dict wrong");
        return 2;
    }
    record.SegFactory = std::make_unique<ws::VexTokenizerFactory>();
    if (!record.SegFactory->Init((directory + "/VexTokenizer_example.conf").c_str(),
                                 record.SegDict.get())) {
        PrintErrLine("init factory wrong");
        return 2;
    }
    record.Segmenter = record.SegFactory->GetVexTokenizer("MARLOW_CHN");
    if (record.Segmenter == nullptr) {
        PrintErrLine("tokenizer wrong");
        return 2;
    }
    return 0;
}

// MeCab trusts its dictionary files, so the folder is checked first; a folder that cannot be
// opened or is refused gets no model, as one that MeCab cannot load.
MeCab::Model* CreateMecabModel(const std::string& dictionary_dir) {
    std::string refusal;
    MeCab::Model* model = CreateCheckedMecabModel(dictionary_dir, &refusal);
    if (model == nullptr && !refusal.empty()) PrintErrLine(refusal);
    return model;
}

}  // namespace

int32_t StartRecordResources(LanguageData& data, const ResourceDirectory& directory) {
    // Every file is opened through the directory held: what is renamed, exchanged or deleted at
    // its name meanwhile is not read.
    for (LanguageRecord& record : data.Records) {
        const std::string_view segmenter_dir = WordSegmenterDir(record.TypeId);
        if (segmenter_dir.empty()) continue;
        if (int32_t status = InitWordSegmenter(record, directory.Path(segmenter_dir));
            status != 0) {
            return status;
        }
        if (Interrupted()) return kLoadInterrupted;
    }
    for (LanguageRecord& record : data.Records) {
        if (record.TypeId != kJapaneseType) continue;
        record.MecabModel.reset(CreateMecabModel(directory.Path("jprsc")));
        if (record.MecabModel == nullptr) return 2;
        if (Interrupted()) return kLoadInterrupted;
    }
    return 0;
}

int32_t StartFestival(const ResourceDirectory& directory) {
    // Festival starts once per process, from the first directory that gets here, whether or not
    // a record is English (the Chinese roads read Latin words through it); later loads leave it.
    // It comes last: a start that fails before it leaves Festival to a later one.
    std::string refusal;
    festival_frontend::festival_start_once(1, kFestivalHeapSize,
                                           directory.Path("festival/").c_str(),
                                           directory.Shown("festival").c_str(), &refusal);
    if (!refusal.empty()) {
        PrintErrLine(refusal);
        return 2;
    }
    return Interrupted() ? kLoadInterrupted : 0;
}

int32_t StartLanguageResources(LanguageData& data, const ResourceDirectory& directory) {
    if (int32_t status = StartRecordResources(data, directory); status != 0) return status;
    return StartFestival(directory);
}
