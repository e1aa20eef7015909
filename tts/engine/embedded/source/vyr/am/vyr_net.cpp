#include "tts/engine/embedded/source/vyr/am/vyr_net.h"

#include "common/messages.h"
#include "common/stored_read.h"

kavu::vyrLayerList* loadNetStream(std::FILE* stream, int32_t* error) {
    if (stream == nullptr) {
        *error = 1;
        return nullptr;
    }
    PrintErrLine("vyr networks are not supported yet");
    *error = 16;
    return nullptr;
}

int32_t ReadBreakModel(std::vector<NetBreakModel>& models, std::FILE* stream, int32_t kind) {
    int32_t error = 0;
    std::unique_ptr<kavu::vyrLayerList> layers(loadNetStream(stream, &error));
    if (error != 0) return error;
    // Both parameters are read even when the first is rejected, so the stream stays aligned.
    int32_t feature_dim = 0;
    int32_t flag_feature = 0;
    if (int32_t status = ReadInt32LE(stream, &feature_dim); status != 0) return status;
    if (int32_t status = ReadInt32LE(stream, &flag_feature); status != 0) return status;
    if (feature_dim >= 1 && flag_feature >= 1) {
        models.push_back({std::move(layers), flag_feature, feature_dim, kind});
    }
    return 0;
}
