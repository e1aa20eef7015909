/*
 * Turns one length-prefixed network stream into a list of layers coded with float16 weights.
 * loadNetStream pulls the whole payload into memory, checks the Kaldi binary mark and hands the
 * text to the token reader or the packed reader, whichever opening token it meets. Both fill the
 * same vyrLayerList in evaluation order, and quantizeFloat16 then consumes that list and builds
 * the one returned. The packed path and the copying of weightless layers share one table from type
 * id and matrix type to a factory. LoadNetStreamStatus turns exceptions into a status, and
 * ReadBreakModel builds on it to append a network with its two parameters.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net.h"

#include <algorithm>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/stored_read.h"
#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/activation_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/blstm_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/conv_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/elementwise_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

namespace {

using FloatLinear = VyrLinearLayer<vyrFloatRuntimeMatrix>;

// Gives each layer class a plain function with one common signature, so that the packed table can
// hold pointers to them.
template <class Layer>
std::unique_ptr<vyrLayer> Make() {
    return std::make_unique<Layer>();
}

// The last layer as a float affine layer, for a component that takes over its matrices.
FloatLinear& LastAffine(vyrLayerList* list, const std::string& name) {
    // An empty list and a last layer of another class both end as null here, so one test covers
    // both. The cast also accepts classes derived from FloatLinear, such as the float sigmoid
    // layer; a caller that needs a plain affine layer has to compare GetLayerType itself, as
    // loadNetLayers does for Softmax.
    FloatLinear* last =
        list->empty() ? nullptr : dynamic_cast<FloatLinear*>(list->layers.back().get());
    if (last == nullptr) {
        VyrError("loadNetLayers", __FILE__, __LINE__, name, " must follow an affine layer");
    }
    return *last;
}

// Replaces the last layer by `layer`, which takes over its affine part.
template <class Layer>
Layer& ReplaceLast(vyrLayerList* list, const std::string& name) {
    auto layer = std::make_unique<Layer>();
    // The affine part must be taken while the old layer is still in the list, because the
    // assignment to back() below destroys it. If LastAffine raises its error, the list is
    // unchanged.
    layer->TakeAffine(LastAffine(list, name));
    // The reference stays valid after the move: ownership passes to the list, but the layer object
    // itself does not change place.
    Layer& made = *layer;
    list->layers.back() = std::move(layer);
    return made;
}

}  // namespace

// Activation components that carry no matrices of their own are folded into the affine layer
// before them through ReplaceLast, so the list can be shorter than the sequence of components.
// AffineTransform, Sigmoid, AffineTransform, Softmax gives two layers, a sigmoid one and a softmax
// one.
void loadNetLayers(vyrLayerList* list, std::istream& is, bool use_log_softmax) {
    std::string previous;
    std::string name;
    while (true) {
        std::string marker;
        ReadToken(is, marker);
        // Leaving before `name` is assigned keeps the name of the last component in it, which the
        // checks after the loop depend on.
        if (marker == "</Nnet>") break;
        if (marker.size() < 2) {
            VyrError(__func__, __FILE__, __LINE__, "component marker too short: ", marker);
        }
        previous = name;
        // Strips the first and last character, so "<Sigmoid>" (9 characters) gives the 7
        // characters "Sigmoid". The size test above keeps size() - 2 from wrapping around.
        name = marker.substr(1, marker.size() - 2);
        // The two dimensions stand before the component's own data in the stream, output first,
        // and have to be read for every component even where the branch below does not use them.
        int32_t output_dim = 0, input_dim = 0;
        ReadBasicType(is, &output_dim);
        ReadBasicType(is, &input_dim);
        if (name == "AffineTransform") {
            auto layer = std::make_unique<FloatLinear>();
            layer->ReadKaldiLayerNnet1(is);
            list->layers.push_back(std::move(layer));
        } else if (name == "LinearTransform") {
            auto layer = std::make_unique<FloatLinear>();
            layer->ReadKaldiNoBiasLayerNnet1(is);
            list->layers.push_back(std::move(layer));
        } else if (name == "Softmax") {
            // Made after the frame, when it is the last component.
        } else if (name == "BlockSoftmax") {
            // ReadData compares the sum of the blocks with the output dimension, so it can only
            // run after ReplaceLast has given the new layer its affine part.
            ReplaceLast<vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix>>(list, name).ReadData(is, true);
        } else if (name == "RectifiedLinear" && previous == "AffineTransform") {
            // Only a rectifier directly after an AffineTransform is merged. After any other
            // component, LinearTransform included, the next branch makes a separate layer, which
            // has no matrices to take dimensions from and so gets them from the component header.
            ReplaceLast<vyrReLULayer<vyrFloatRuntimeMatrix>>(list, name).windowed = false;
        } else if (name == "RectifiedLinear") {
            auto layer = std::make_unique<vyrPureReLULayer>();
            layer->input_dim_ = input_dim;
            layer->output_dim_ = output_dim;
            list->layers.push_back(std::move(layer));
        } else if (name == "Rescale" || name == "AddShift") {
            std::unique_ptr<vyrRescaleLayer> layer;
            if (name == "Rescale") {
                layer = std::make_unique<vyrRescaleLayer>();
            } else {
                layer = std::make_unique<vyrAddShiftLayer>();
            }
            layer->ReadKaldiLayerNnet1(is);
            layer->windowed = false;
            list->layers.push_back(std::move(layer));
        } else if (name == "ConvolutionalComponent") {
            auto layer = std::make_unique<vyrConvolutionalLayer<vyrFloatRuntimeMatrix>>();
            layer->ReadKaldiLayerNnet1(is);
            // The dimensions come from the component header and not from the layer's own data, so
            // they are set before CheckPatches runs.
            layer->input_dim_ = input_dim;
            layer->output_dim_ = output_dim;
            layer->CheckPatches();
            list->layers.push_back(std::move(layer));
        } else if (name == "MaxPoolingComponent") {
            auto layer = std::make_unique<vyrMaxpoolingLayer>();
            layer->ReadKaldiLayerNnet1(is);
            layer->input_dim_ = input_dim;
            layer->output_dim_ = output_dim;
            layer->CheckPools();
            list->layers.push_back(std::move(layer));
        } else if (name == "MultiConvolution1d") {
            auto layer = std::make_unique<vyrMultiConvolutional1DLayer>();
            layer->ReadKaldiLayerNnet1(is);
            layer->windowed = false;
            list->layers.push_back(std::move(layer));
        } else if (name == "Sigmoid") {
            ReplaceLast<vyrSigmoidLayer<vyrFloatRuntimeMatrix>>(list, name);
        } else if (name == "BLstmStreams" || name == "CscBLstmStreams" ||
                   name == "LcCscBLstmStreams" || name == "LcCscBLstmStreamsFA" ||
                   name == "LstmStreams") {
            auto layer = std::make_unique<vyrBLSTMLayer<vyrFloatRuntimeMatrix>>();
            // Has to be set before the read, since ReadKaldiLayerNnet1 uses it to decide whether
            // backward matrices follow in the stream. forward_chunk_only_ plays no part in parsing
            // and can wait until after it.
            layer->bidirectional_ = name != "LstmStreams";
            layer->ReadKaldiLayerNnet1(is);
            layer->forward_chunk_only_ = name == "LcCscBLstmStreamsFA";
            list->layers.push_back(std::move(layer));
        } else if (name == "ProjectedBLstmStreams" || name == "CscBLstmProjectedStreams" ||
                   name == "LcCscBLstmProjectedStreams") {
            auto layer = std::make_unique<vyrProjectedBLSTMLayer<vyrFloatRuntimeMatrix>>();
            layer->ReadKaldiLayerNnet1(is);
            list->layers.push_back(std::move(layer));
        } else if (name == "Fsmn" || name == "UniFsmn") {
            auto layer = std::make_unique<vyrCFSMNLayer<vyrFloatRuntimeMatrix>>();
            layer->ReadKaldiLayerNnet1(is);
            // CheckShapes comes last because dim_ is taken from the component header, after the
            // layer has read its own data.
            layer->dim_ = output_dim;
            layer->windowed = false;
            layer->CheckShapes();
            list->layers.push_back(std::move(layer));
        } else if (name == "DeepFsmn" || name == "UniDeepFsmn") {
            auto layer = std::make_unique<vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix>>();
            layer->ReadKaldiLayerNnet1(is);
            layer->dim_ = output_dim;
            layer->windowed = false;
            layer->CheckShapes();
            list->layers.push_back(std::move(layer));
        } else if (name == "LmRecurrentInput") {
            auto layer = std::make_unique<VyrLmRecurrentInputLayer>();
            layer->ReadKaldiLayerNnet1(is);
            list->layers.push_back(std::move(layer));
        } else if (name == "LmAffineExpOutput") {
            auto layer = std::make_unique<VyrLmAffineExpOutputLayer>();
            layer->ReadKaldiLayerNnet1(is);
            list->layers.push_back(std::move(layer));
        } else {
            VyrError(__func__, __FILE__, __LINE__, "Unknown token ", name);
        }
    }
    if (list->empty()) VyrError(__func__, __FILE__, __LINE__, "no layers read");
    // Stricter than the cast in LastAffine, which would also let a sigmoid or rectified linear
    // layer through. Replacing one of those by a softmax would silently drop its nonlinearity.
    if (name == "Softmax" && list->layers.back()->GetLayerType() != kLinearLayer) {
        VyrError(__func__, __FILE__, __LINE__, "penultimate layer is not linear:", name);
    }
    // A network may end only in one of these four components; one that ends in Fsmn or Sigmoid,
    // for example, is refused.
    if (name != "Softmax" && name != "BlockSoftmax" && name != "LmAffineExpOutput" &&
        name != "AffineTransform") {
        VyrError(__func__, __FILE__, __LINE__, "last layer not illegal: ", name);
    }
    // The replacement waits until here because the class of the layer depends on the caller's
    // flag, and only the final component is treated this way.
    if (name == "Softmax") {
        if (use_log_softmax) {
            ReplaceLast<vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix>>(list, name);
        } else {
            ReplaceLast<VyrSoftmaxLayer>(list, name);
        }
    }
}

// Expects the stream just after the opening token: a basic-type integer, a raw 4-byte size, that
// many packed bytes, then the closing token. The first integer is read only to move past it.
void loadQuantNetLayers(vyrLayerList* list, std::istream& is) {
    int32_t header = 0;
    ReadBasicType(is, &header);
    int32_t size = 0;
    is.read(reinterpret_cast<char*>(&size), sizeof size);
    // The packed net must lie inside the payload before anything is sized by it.
    std::streamoff here = is.tellg();
    // Measures the bytes left by seeking to the end and back. A failed tellg gives -1, which the
    // test on `here` catches, and a size equal to the bytes left is accepted.
    is.seekg(0, std::ios::end);
    std::streamoff end = is.tellg();
    is.seekg(here);
    if (!is || size < 0 || here < 0 || end - here < size) {
        VyrError(__func__, __FILE__, __LINE__, "packed net of ", size,
                 " bytes does not fit the payload");
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(1024);
    // The buffer grows by at most 10 MiB (10,485,760 bytes) a step. A size of 25,000,000 is read
    // as two full pieces and one of 4,028,480; a size of 0 skips the loop and leaves Deserialize
    // to reject the empty buffer.
    constexpr int32_t kPiece = 10 * 1024 * 1024;
    for (int32_t done = 0; done < size;) {
        const int32_t n = std::min(kPiece, size - done);
        bytes.resize(done + n);
        is.read(reinterpret_cast<char*>(bytes.data() + done), n);
        done += n;
    }
    if (!list->empty()) {
        // A lone normalization layer may already stand in the list and is discarded in favour of
        // the packed layers. Any other content is an error, so a second net is not silently loaded
        // over a first.
        if (list->size() == 1 && list->layers[0]->GetLayerType() == kNormalizationLayer) {
            list->layers.clear();
        } else {
            VyrError(__func__, __FILE__, __LINE__,
                     "Net already have layers, Load Quant NetNnet1 may cause errors! ",
                     "Seems like something wrong!\n");
        }
    }
    QuantNetBuffer buffer(std::move(bytes));
    Deserialize(list, &buffer);
    // The stream stands exactly `size` bytes after the size field, so a wrong size normally shows
    // up here as a missing closing token.
    ExpectToken(is, "</QuantNnet>");
}

const std::vector<PackedLayerClass>& PackedLayerTable() {
    using F = vyrFloatRuntimeMatrix;
    using H = vyrFloat16RuntimeMatrix;
    using E = vyrFloat8RuntimeMatrix;
    // Columns are indexed by the packed matrix type: 0 float, 1 float16, 2 float8. A null entry
    // makes Deserialize refuse the pair. The table is built on the first call and shared
    // afterwards. CopyOf uses the float column, so a layer type it handles must keep a row with
    // that entry filled.
    static const std::vector<PackedLayerClass> table = {
        {kNormalizationLayer, {Make<vyrNormalizationLayer>, nullptr, nullptr}},
        {kLinearLayer, {Make<VyrLinearLayer<F>>, Make<VyrLinearLayer<H>>, Make<VyrLinearLayer<E>>}},
        {kSigmoidLayer,
         {Make<vyrSigmoidLayer<F>>, Make<vyrSigmoidLayer<H>>, Make<vyrSigmoidLayer<E>>}},
        {kReLULayer, {Make<vyrReLULayer<F>>, Make<vyrReLULayer<H>>, Make<vyrReLULayer<E>>}},
        {kLogSoftmaxLayer,
         {Make<vyrLogSoftmaxLayer<F>>, Make<vyrLogSoftmaxLayer<H>>, Make<vyrLogSoftmaxLayer<E>>}},
        {kEmbeddingLayer, {Make<vyrEmbeddingLayer>, nullptr, nullptr}},
        {kBLSTMLayer, {Make<vyrBLSTMLayer<F>>, Make<vyrBLSTMLayer<H>>, Make<vyrBLSTMLayer<E>>}},
        {kProjectedBLSTMLayer,
         {Make<vyrProjectedBLSTMLayer<F>>, Make<vyrProjectedBLSTMLayer<H>>,
          Make<vyrProjectedBLSTMLayer<E>>}},
        {kLSTMLayer, {Make<vyrLSTMLayer>, nullptr, nullptr}},
        {kSoftmaxLayer, {Make<VyrSoftmaxLayer>, nullptr, nullptr}},
        {kConvolutionalLayer,
         {Make<vyrConvolutionalLayer<F>>, Make<vyrConvolutionalLayer<H>>,
          Make<vyrConvolutionalLayer<E>>}},
        {kMaxpoolingLayer, {Make<vyrMaxpoolingLayer>, nullptr, nullptr}},
        {kRescaleLayer, {Make<vyrRescaleLayer>, nullptr, nullptr}},
        {kAddShiftLayer, {Make<vyrAddShiftLayer>, nullptr, nullptr}},
        {kPureReLULayer, {Make<vyrPureReLULayer>, nullptr, nullptr}},
        {kMultiConvolutional1DLayer, {Make<vyrMultiConvolutional1DLayer>, nullptr, nullptr}},
        {kCFSMNLayer, {Make<vyrCFSMNLayer<F>>, Make<vyrCFSMNLayer<H>>, Make<vyrCFSMNLayer<E>>}},
        {kDeepCFSMNLayer,
         {Make<vyrDeepCFSMNLayer<F>>, Make<vyrDeepCFSMNLayer<H>>, Make<vyrDeepCFSMNLayer<E>>}},
    };
    return table;
}

void Deserialize(vyrLayerList* list, QuantNetBuffer* buffer) {
    list->layers.clear();
    const int32_t count = buffer->ReadInt32();
    // Every layer takes at least its two ids and the windowed byte.
    if (count < 0 || static_cast<uint64_t>(count) * 9 > buffer->remaining()) {
        VyrError(__func__, __FILE__, __LINE__, "layer count ", count, " does not fit the buffer");
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type_id = buffer->ReadInt32();
        const int32_t matrix_type = buffer->ReadInt32();
        const auto& table = PackedLayerTable();
        auto row = std::find_if(table.begin(), table.end(),
                                [&](const PackedLayerClass& c) { return c.type_id == type_id; });
        // The range test on matrix_type must come before it indexes the three-entry array in the
        // row.
        if (row == table.end() || matrix_type < 0 || matrix_type > 2) {
            VyrError(__func__, __FILE__, __LINE__, "unknown layer type ", type_id,
                     " or matrix type ", matrix_type);
        }
        if (row->make[matrix_type] == nullptr) {
            VyrError(__func__, __FILE__, __LINE__, "layer type", type_id, "matrix type",
                     matrix_type, "unsupported yet");
        }
        std::unique_ptr<vyrLayer> layer = row->make[matrix_type]();
        // The two ids are already consumed, so the layer reads only its body, the same form that
        // CopyOf passes through a buffer without ids. The layer joins the list only once its body
        // has been read; if that throws, the unique_ptr frees it.
        layer->DeserializeFromBuffer(buffer);
        list->layers.push_back(std::move(layer));
    }
}

namespace {

// The float16 form of one float layer of the linear family, weights coded with headroom 2^e.
template <template <class> class Layer>
std::unique_ptr<vyrLayer> Float16Affine(const vyrLayer& layer, int e) {
    auto made = std::make_unique<Layer<vyrFloat16RuntimeMatrix>>();
    // The reference cast throws std::bad_cast if the layer's class does not match the type id that
    // selected this call. LoadNetStreamStatus reports that as status 16 like other exceptions.
    made->QuantizeAffine(dynamic_cast<const Layer<vyrFloatRuntimeMatrix>&>(layer), e);
    return made;
}

// The float16 form of a float layer whose class converts its own weights.
template <template <class> class Layer>
std::unique_ptr<vyrLayer> Float16Of(const vyrLayer& layer) {
    auto made = std::make_unique<Layer<vyrFloat16RuntimeMatrix>>();
    made->QuantizeFrom(dynamic_cast<const Layer<vyrFloatRuntimeMatrix>&>(layer));
    return made;
}

// A copy of a float layer through its buffer form.
std::unique_ptr<vyrLayer> CopyOf(const vyrLayer& layer) {
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    const auto& table = PackedLayerTable();
    auto row = std::find_if(table.begin(), table.end(), [&](const PackedLayerClass& c) {
        return c.type_id == layer.GetLayerType();
    });
    // The row is used without a test against table.end(), so callers must pass only types that
    // have a float entry in PackedLayerTable. The five types routed here by quantizeFloat16 do.
    std::unique_ptr<vyrLayer> copy = row->make[kFloatWeights]();
    copy->DeserializeFromBuffer(&buffer);
    // Carried over by hand, separately from what passes through the buffer.
    copy->needed_history_ = layer.needed_history_;
    return copy;
}

// Takes the caller's line number so that the message points at the place of refusal and not at
// this helper. Being noreturn, it also lets the switch in quantizeFloat16 end a branch without
// setting `made`.
[[noreturn]] void UnsupportedForFloat16(int line) {
    VyrError("quantizeFloat16", __FILE__, line, "unsupported layer type");
}

}  // namespace

// Builds a second list in the same order. Kept layers are moved out, which leaves null entries in
// the old list; converted ones stay there until the old list is destroyed on return. An exception
// destroys both lists, so no half-converted net reaches the caller.
std::unique_ptr<vyrLayerList> quantizeFloat16(std::unique_ptr<vyrLayerList> list) {
    auto converted = std::make_unique<vyrLayerList>();
    for (std::unique_ptr<vyrLayer>& layer : list->layers) {
        if (layer->GetWeightType() == kFloat16Weights) {
            converted->layers.push_back(std::move(layer));  // already coded
            continue;
        }
        if (layer->GetWeightType() != kFloatWeights) UnsupportedForFloat16(__LINE__);
        std::unique_ptr<vyrLayer> made;
        switch (layer->GetLayerType()) {
            case kLinearLayer:
                // The exponent differs by class: 4 gives a headroom of 16 for the linear, sigmoid
                // and rectified linear layers, 2 gives 4 for log-softmax, and 0 gives 1 for block
                // softmax.
                made = Float16Affine<VyrLinearLayer>(*layer, 4);
                break;
            case kSigmoidLayer:
                made = Float16Affine<vyrSigmoidLayer>(*layer, 4);
                break;
            case kReLULayer:
                made = Float16Affine<vyrReLULayer>(*layer, 4);
                break;
            case kLogSoftmaxLayer: {
                const auto& from =
                    dynamic_cast<const vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix>&>(*layer);
                auto log_softmax = std::make_unique<vyrLogSoftmaxLayer<vyrFloat16RuntimeMatrix>>();
                log_softmax->QuantizeAffine(from, 2);
                // QuantizeAffine covers only the affine part, so the prior and the two flags that
                // go with it are copied one by one. A field added to this layer needs a line here
                // too.
                log_softmax->log_prior_.CopyFrom(from.log_prior_);
                log_softmax->use_real_prob_ = from.use_real_prob_;
                log_softmax->use_prior_ = from.use_prior_;
                made = std::move(log_softmax);
                break;
            }
            case kBlockSoftmaxLayer: {
                const auto& from =
                    dynamic_cast<const vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix>&>(*layer);
                auto block = std::make_unique<vyrBlockSoftmaxLayer<vyrFloat16RuntimeMatrix>>();
                block->QuantizeAffine(from, 0);
                block->TakeBlocks(from);
                made = std::move(block);
                break;
            }
            case kConvolutionalLayer:
                // All three instances report float weights: the class tells them apart.
                if (dynamic_cast<const vyrConvolutionalLayer<vyrFloatRuntimeMatrix>*>(
                        layer.get())) {
                    made = Float16Of<vyrConvolutionalLayer>(*layer);
                } else if (dynamic_cast<const vyrConvolutionalLayer<vyrFloat16RuntimeMatrix>*>(
                               layer.get())) {
                    // This instance already has float16 weights, but its reported type let it pass
                    // the early test at the top of the loop, so it is moved over unchanged here.
                    made = std::move(layer);
                } else {
                    UnsupportedForFloat16(__LINE__);
                }
                break;
            case kNormalizationLayer:
            case kMaxpoolingLayer:
            case kRescaleLayer:
            case kAddShiftLayer:
            case kPureReLULayer:
                // These types have no float16 column in the packed table, so they are duplicated
                // as they are.
                made = CopyOf(*layer);
                break;
            case kBLSTMLayer:
                made = Float16Of<vyrBLSTMLayer>(*layer);
                break;
            case kProjectedBLSTMLayer:
                made = Float16Of<vyrProjectedBLSTMLayer>(*layer);
                break;
            case kCFSMNLayer:
                made = Float16Of<vyrCFSMNLayer>(*layer);
                break;
            case kDeepCFSMNLayer:
                made = Float16Of<vyrDeepCFSMNLayer>(*layer);
                break;
            default:
                UnsupportedForFloat16(__LINE__);
        }
        converted->layers.push_back(std::move(made));
    }
    return converted;
}

}  // namespace kavu

// A null stream returns null, while a payload that cannot be had returns an empty list with status
// 16, so callers must judge by `error` and not by the pointer. When an exception leaves the
// function, `error` has not been written.
kavu::vyrLayerList* loadNetStream(std::FILE* stream, int32_t* error) {
    using namespace kavu;
    if (stream == nullptr) {
        *error = 1;
        return nullptr;
    }
    auto list = std::make_unique<vyrLayerList>();
    int32_t length = 0;
    // Measured before the length field is read, which is why 4 is taken off in the test below:
    // with 104 bytes left, a length up to 100 is accepted. A negative value switches the
    // comparison off, and the short-read test on fread then has to catch a truncated file.
    const int64_t left = StoredBytesLeft(stream);
    // A length that is negative or runs past the file parses nothing.
    if (ReadInt32LE(stream, &length) != 0 || length < 0 || (left >= 0 && length > left - 4)) {
        *error = 16;
        return list.release();
    }
    std::string payload;
    try {
        // The addition is done in size_t, so the largest int32 length does not overflow. The extra
        // byte holds the terminator.
        payload.resize(static_cast<size_t>(length) + 1);
    } catch (const std::bad_alloc&) {
        *error = 16;
        return list.release();
    }
    // The whole payload is taken from the file before parsing, so the stream stands after the
    // network however far the parser gets. ReadBreakModel needs that to find its two parameters.
    if (length > 0 &&
        std::fread(payload.data(), 1, length, stream) != static_cast<size_t>(length)) {
        *error = 16;
        return list.release();
    }
    payload[length] = '\0';
    std::istringstream is(std::move(payload));
    // Kaldi marks binary data with a zero byte followed by 'B'. With a length of 0 the terminator
    // passes this first test, and the second meets the end of the stream and raises the error.
    if (is.peek() != 0) VyrError(__func__, __FILE__, __LINE__, "only support kaldi binary format");
    is.get();
    if (is.peek() != 'B')
        VyrError(__func__, __FILE__, __LINE__, "only support kaldi binary format");
    is.get();
    // Tokens before the opening one are skipped, and anything in the payload after the frame is
    // not looked at.
    while (true) {
        std::string token;
        ReadToken(is, token);
        if (token == "<Nnet>") {
            loadNetLayers(list.get(), is, false);
            break;
        }
        if (token == "<QuantNnet>") {
            loadQuantNetLayers(list.get(), is);
            break;
        }
    }
    std::unique_ptr<vyrLayerList> converted = quantizeFloat16(std::move(list));
    *error = 0;
    return converted.release();
}

// `net` holds a network only when the result is 0. On failure it is emptied, including whatever it
// held before the call.
int32_t LoadNetStreamStatus(std::FILE* stream, std::unique_ptr<kavu::vyrLayerList>& net) {
    int32_t status = 0;
    try {
        net.reset(loadNetStream(stream, &status));
    } catch (const std::bad_alloc&) {
        status = 16;
    } catch (const std::exception&) {
        status = 16;  // the runtime has written its line on standard error
    }
    // Drops the empty list that comes back with status 16, and also an earlier network that is
    // still in `net` because the exception came before reset ran.
    if (status != 0) net.reset();
    return status;
}

int32_t ReadBreakModel(std::vector<NetBreakModel>& models, std::FILE* stream, int32_t kind) {
    std::unique_ptr<kavu::vyrLayerList> layers;
    if (int32_t status = LoadNetStreamStatus(stream, layers); status != 0) return status;
    // Both parameters are read even when the first is rejected, so the stream stays aligned.
    int32_t feature_dim = 0;
    int32_t flag_feature = 0;
    // A failed read returns with `models` untouched, and the network just loaded is freed with the
    // local pointer.
    if (int32_t status = ReadInt32LE(stream, &feature_dim); status != 0) return status;
    if (int32_t status = ReadInt32LE(stream, &flag_feature); status != 0) return status;
    if (feature_dim >= 1 && flag_feature >= 1) {
        // The initialisers follow the field order of NetBreakModel, flag_feature before
        // feature_dim, which is the reverse of their order in the stream. Both are int32, so a
        // swap would compile without complaint.
        models.push_back({std::move(layers), flag_feature, feature_dim, kind});
    }
    return 0;
}
