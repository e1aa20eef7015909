// The networks of the language data: loading one network stream, and the break models (a network
// and its two parameters) that a language record keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace kavu {

// A loaded network: its layers in evaluation order.
class vyrLayerList {
  public:
    virtual ~vyrLayerList() = default;
};

}  // namespace kavu

// One neural break model of a language record.
struct NetBreakModel {
    std::unique_ptr<kavu::vyrLayerList> layers;
    int32_t flag_feature = 0;  // index of the feature tested for 1.0
    int32_t feature_dim = 0;   // rows of the per-word feature vectors
    int32_t kind = 0;          // 0 prosodic, 1 address
};

constexpr int32_t kProsodicBreakModel = 0;
constexpr int32_t kAddressBreakModel = 1;

// Reads the network stream at the stream's position (int32 length, then that many payload bytes).
// Returns the network, owned by the caller. `error`: 0 loaded, 1 no stream, 16 the network cannot
// be had; after a failure the stream position is unspecified.
kavu::vyrLayerList* loadNetStream(std::FILE* stream, int32_t* error);

// Reads a break model (a network stream, then int32 feature_dim and int32 flag_feature) and appends
// it to `models` when both parameters are at least 1; a model with a smaller parameter is dropped.
// Returns 0 when the stream stands after the model, whether or not it was kept, else the status of
// the failed read (the stream is then not where the next item starts).
int32_t ReadBreakModel(std::vector<NetBreakModel>& models, std::FILE* stream, int32_t kind);
