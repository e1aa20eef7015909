// The "TransfBreakModelData" section: transformer break models for the inference engine, each with
// an id, a name and three float word embeddings.
//
// Current form (byte strings, int32 numbers): an int32 that is skipped, the four bytes "PWPP", a
// header (int32 H, H bytes) that is dropped, the model count M, M models (int32 id; int32 N, N
// bytes of name; int32 Z, Z bytes of model), then three passes of M embedding entries (characters,
// word-position tags, part-of-speech tags): int32 kind, and for kind 2 an int32 dimension and a
// float embedding table.
//
// Older form (anything without "PWPP" after the first int32): int32 Z (unsigned), Z bytes of model,
// then three flagged embeddings (int32 flag; for flag 1 a dimension and a table). It yields one
// model with id 0 and an empty name.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "module/language/language_data.h"
#include "module/language/stored_values.h"
#include "tarn/express/module.h"

namespace {

constexpr std::array<char, 4> kCurrentFormMagic = {'P', 'W', 'P', 'P'};
// Id, name length and model length.
constexpr int64_t kMinModelBytes = 12;

using EmbeddingSlot = std::unique_ptr<WordEmbeddingItf> TransfBreakModel::*;

// The embedding passes in stored order, with what each prints for an entry it cannot take.
struct EmbeddingPass {
    EmbeddingSlot slot;
    const char* wrong_kind_message;
};
constexpr std::array<EmbeddingPass, 3> kEmbeddingPasses = {{
    {&TransfBreakModel::CharEmbedding, "wtf word2emb temp_int not 2"},
    {&TransfBreakModel::TagEmbedding, "wtf wb2emb temp_int not 2"},
    {&TransfBreakModel::PosEmbedding, "wtf temp_int not 2"},
}};

std::shared_ptr<Tarn::Express::Module> LoadModule(const std::vector<uint8_t>& bytes) {
    static const std::vector<std::string> kInputs = {"tensor", "length"};
    static const std::vector<std::string> kOutputs = {"seqtagger/generator/dense/BiasAdd"};
    Tarn::Express::Module::Config config;
    config.forceSplit = false;
    config.mutableShapes = true;
    config.prepareWeights = true;
    config.backendInfo = nullptr;
    return std::shared_ptr<Tarn::Express::Module>(
        Tarn::Express::Module::load(kInputs, kOutputs, bytes.data(), bytes.size(), &config));
}

// An int32 dimension and a float table of that dimension, stored into `slot` before it loads.
int32_t ReadFloatEmbedding(std::FILE* file, std::unique_ptr<WordEmbeddingItf>& slot) {
    int32_t dimension = 0;
    if (ReadInt32LE(file, &dimension) != 0) return 16;
    slot = std::make_unique<WordEmbedding>(dimension);
    int32_t status = 0;
    slot->Load(file, &status);
    return status;
}

int32_t ReadCurrentForm(std::vector<TransfBreakModel>& models, std::FILE* file) {
    int32_t header_length = 0;
    if (ReadInt32LE(file, &header_length) != 0) return 16;
    if (!stored::CountFits(file, header_length, 1)) return 16;
    std::fseek(file, header_length, SEEK_CUR);

    int32_t count = 0;
    if (ReadInt32LE(file, &count) != 0) return 16;
    if (!stored::CountFits(file, count, kMinModelBytes)) return 16;
    const std::size_t first = models.size();
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < count; ++i) {
        TransfBreakModel& model = models.emplace_back();
        int32_t name_length = 0;
        if (ReadInt32LE(file, &model.Id) != 0 || ReadInt32LE(file, &name_length) != 0) return 16;
        if (stored::ReadSized(file, name_length, bytes) != 0) return 16;
        // The name ends at its first zero byte.
        model.Name.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
        int32_t model_length = 0;
        if (ReadInt32LE(file, &model_length) != 0) return 16;
        if (stored::ReadSized(file, model_length, bytes) != 0) return 16;
        model.Module = LoadModule(bytes);
    }

    for (const EmbeddingPass& pass : kEmbeddingPasses) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t kind = 0;
            if (ReadInt32LE(file, &kind) != 0) return 16;
            if (kind != 2) {
                // Only the kind was stored: the next entry follows at once.
                PrintOutLine(pass.wrong_kind_message);
                continue;
            }
            // A table that did not load leaves the file inside it.
            const int32_t status = ReadFloatEmbedding(file, models[first + i].*pass.slot);
            if (status != 0) return status;
        }
    }
    return 0;
}

int32_t ReadOlderForm(std::vector<TransfBreakModel>& models, std::FILE* file) {
    PrintOutLine("load leagacy transf breakmodel");
    int32_t stored_length = 0;
    if (ReadInt32LE(file, &stored_length) != 0) return 16;
    std::vector<uint8_t> bytes;
    if (stored::ReadSized(file, static_cast<uint32_t>(stored_length), bytes) != 0) return 16;
    TransfBreakModel& model = models.emplace_back();
    model.Module = LoadModule(bytes);
    for (const EmbeddingPass& pass : kEmbeddingPasses) {
        int32_t flag = 0;
        if (ReadInt32LE(file, &flag) != 0) return 16;
        if (flag != 1) continue;
        if (int32_t status = ReadFloatEmbedding(file, model.*pass.slot); status != 0) {
            return status;
        }
    }
    return 0;
}

}  // namespace

int32_t LoadTransfBreakModel(LanguageRecord& record, std::FILE* file, int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    if (file == nullptr) return *status = 1;
    const long start = std::ftell(file);
    int32_t skipped = 0;
    std::array<char, 4> magic{};
    if (ReadInt32LE(file, &skipped) != 0 || stored::ReadBytes(file, magic.data(), 4) != 0) {
        return *status = 16;
    }
    if (magic == kCurrentFormMagic) {
        return *status = ReadCurrentForm(record.TransfBreakModels, file);
    }
    stored::SeekTo(file, start);
    return *status = ReadOlderForm(record.TransfBreakModels, file);
}
