// The networks of the language data: loading one vyr net stream (token form "<Nnet>" or packed
// form "<QuantNnet>") into a layer list with float16 weights, and the break models (a network and
// its two parameters) that a language record keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

// A loaded network: its layers in evaluation order, owned.
class vyrLayerList {
  public:
    virtual ~vyrLayerList() = default;

    size_t size() const { return layers.size(); }
    bool empty() const { return layers.empty(); }
    vyrLayer& operator[](size_t i) const { return *layers[i]; }

    std::vector<std::unique_ptr<vyrLayer>> layers;
};

// Reads the components of a "<Nnet>" frame (its opening token consumed) up to "</Nnet>". The
// flag chooses the class of a final "Softmax": log-softmax when true, softmax when false.
void loadNetLayers(vyrLayerList* list, std::istream& is, bool use_log_softmax);

// Reads a "<QuantNnet>" frame whose opening token has been consumed.
void loadQuantNetLayers(vyrLayerList* list, std::istream& is);

// Reads the packed net of `buffer` into `list`. Counts, types and bodies are checked against the
// bytes present.
void Deserialize(vyrLayerList* list, QuantNetBuffer* buffer);

// A list in which every float layer is replaced by its float16 form; float16 layers are kept as
// they are, float8 layers refused. The old list is destroyed.
std::unique_ptr<vyrLayerList> quantizeFloat16(std::unique_ptr<vyrLayerList> list);

// One row of the packed form's layer table: the classes made for a type id by matrix type
// (null: that pair is refused).
struct PackedLayerClass {
    int32_t type_id;
    std::unique_ptr<vyrLayer> (*make[3])();
};
const std::vector<PackedLayerClass>& PackedLayerTable();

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
// Returns the network, owned by the caller. `error`: 0 loaded, 1 no stream, 16 the payload is not
// in the file or no memory could be had for it. Any other failure is the runtime's error (a line
// on standard error and a std::runtime_error).
kavu::vyrLayerList* loadNetStream(std::FILE* stream, int32_t* error);

// loadNetStream for the language-data reader: the runtime's errors (after their line on standard
// error) and allocation failures become status 16 and nothing is returned.
int32_t LoadNetStreamStatus(std::FILE* stream, std::unique_ptr<kavu::vyrLayerList>& net);

// Reads a break model (a network stream, then int32 feature_dim and int32 flag_feature) and appends
// it to `models` when both parameters are at least 1; a model with a smaller parameter is dropped.
// Returns 0 when the stream stands after the model, whether or not it was kept, else the status of
// the failed read (16 for a network that does not load).
int32_t ReadBreakModel(std::vector<NetBreakModel>& models, std::FILE* stream, int32_t kind);
