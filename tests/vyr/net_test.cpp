// Network loading (token and packed frames, the float16 conversion, break models) against the
// networks that tools/vyrnet.py writes, and the evaluator on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_file.h"
#include "tests/support/test_paths.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/activation_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"

namespace {

using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloatRuntimeMatrix;
using kavu::vyrLayerList;

std::string NetBytes(const std::string& name) {
    std::string bytes = FileBytes(kelpie_test::BinaryDir() + "/tests/vyr/nets/" + name + ".net");
    // A function that returns a value can't use ASSERT, so a missing network is recorded here and
    // the caller goes on with an empty string.
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The message of a runtime error without its function, file and line.
std::string MessageOf(const std::runtime_error& error) {
    std::string text = error.what();
    // Finds the third space: the function, file and line come before it, and the message behind it
    // may have spaces of its own.
    size_t cut = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

struct Loaded {
    std::unique_ptr<vyrLayerList> list;
    // Starts at -1, so a status of 0 must have been set by the loader.
    int32_t error = -1;
    std::string message;  // of the runtime error, when one was raised
};

// Runs the loader on a temporary file holding the bytes. There are three outcomes: a list with
// status 0, an empty list with another status, or a runtime error that leaves the list null and
// fills the message.
Loaded Load(const std::string& bytes) {
    Loaded loaded;
    FilePtr file = FileWith(bytes);
    // googletest allows one stderr capture at a time, so Load must not be called while a test
    // holds a capture of its own.
    testing::internal::CaptureStderr();
    try {
        loaded.list.reset(loadNetStream(file.get(), &loaded.error));
    } catch (const std::runtime_error& error) {
        // Only runtime errors are expected; an exception of another type leaves this function and
        // fails the test.
        loaded.message = MessageOf(error);
    }
    testing::internal::GetCapturedStderr();
    return loaded;
}

// "type:weight type" of every layer, then "w" for windowed ones.
std::string Describe(const vyrLayerList& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!out.empty()) out += " ";
        out +=
            std::to_string(list[i].GetLayerType()) + ":" + std::to_string(list[i].GetWeightType());
        if (list[i].windowed) out += "w";
    }
    return out;
}

struct NetCase {
    const char* name;
    const char* layers;   // Describe() of the loaded list, or
    const char* message;  // the runtime error's text
};

class NetFixture : public testing::TestWithParam<NetCase> {};

TEST_P(NetFixture, LoadsOrFailsWithItsMessage) {
    const NetCase& c = GetParam();
    Loaded loaded = Load(NetBytes(c.name));
    // An empty layer text marks a network that must fail. The message and status are asserted
    // first on the other path, since the list is null after an error and Describe would
    // dereference it.
    if (*c.layers != '\0') {
        ASSERT_EQ(loaded.message, "");
        ASSERT_EQ(loaded.error, 0);
        EXPECT_EQ(Describe(*loaded.list), c.layers);
    } else {
        EXPECT_EQ(loaded.message, c.message);
        EXPECT_EQ(loaded.list, nullptr);
    }
}

// Weight type 0 is float and 1 is float16, so "1:1w 17:0 1:1" is a windowed float16 layer of type
// 1, a type 17 layer and another of type 1. Fewer entries than components mean a merge:
// affine_relu_affine gives two layers. The case name becomes the test name, so it must be unique
// and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Nets, NetFixture,
    testing::Values(
        NetCase{"break_model", "2:1 12:1", ""}, NetCase{"affine_relu_affine", "3:1 1:1", ""},
        NetCase{"linear_block", "12:1w", ""}, NetCase{"quant_float", "1:1 4:1", ""},
        NetCase{"quant_float16", "3:1w", ""}, NetCase{"linear_relu", "1:1w 17:0 1:1", ""},
        NetCase{"final_softmax", "", "unsupported layer type"},
        NetCase{"no_layers", "", "no layers read"},
        NetCase{"sigmoid_first", "", "Sigmoid must follow an affine layer"},
        NetCase{"block_softmax_first", "", "BlockSoftmax must follow an affine layer"},
        NetCase{"last_is_sigmoid", "", "last layer not illegal: Sigmoid"},
        NetCase{"penultimate_not_linear", "", "penultimate layer is not linear:Softmax"},
        NetCase{"unknown_component", "", "Unknown token Convolutional2D"},
        NetCase{"blstm_break_model", "8:1 12:1", ""}, NetCase{"lstm_streams", "8:1 1:1", ""},
        NetCase{"projected_blstm", "9:1 1:1", ""}, NetCase{"fsmn", "19:1 1:1", ""},
        NetCase{"deep_fsmn", "20:1 1:1", ""},
        NetCase{"blstm_bad_shape", "",
                "forward recurrent weights is 4 x 12, the layer needs 3 x 12"},
        NetCase{"fsmn_bad_taps", "", "left filter is 4 x 2, the layer needs 4 x 3"},
        NetCase{"lm_recurrent_input", "", "unsupported layer type"},
        NetCase{"conv_pool", "13:0 14:0 15:0 16:0 1:1", ""},
        NetCase{"conv_zero_step", "",
                "impossible patches: patch_dim_ 4 patch_step_ 0 patch_stride_ 6"},
        NetCase{"multi_conv", "", "unsupported layer type"},
        NetCase{"one_character_marker", "", "component marker too short: <"},
        NetCase{"blocks_do_not_tile", "", "sum of each block dim is not equal to output dim"},
        NetCase{"compressed_matrix", "", "Only uncompressed matrix supported"},
        NetCase{"matrix_rows_without_columns", "", "read matrix error"},
        NetCase{"not_binary", "", "only support kaldi binary format"},
        NetCase{"quant_float8", "", "unsupported layer type"},
        NetCase{"quant_unknown_type", "", "unknown layer type 12 or matrix type 1"},
        NetCase{"quant_later_type", "", "unknown layer type 22 or matrix type 0"},
        NetCase{"quant_refused_pair", "", "layer type11matrix type1unsupported yet"},
        NetCase{"quant_count_too_large", "", "layer count 1000 does not fit the buffer"},
        NetCase{"quant_negative_count", "", "layer count -1 does not fit the buffer"},
        NetCase{"quant_size_beyond_payload", "",
                "packed net of 5000 bytes does not fit the payload"}),
    [](const testing::TestParamInfo<NetCase>& info) { return std::string(info.param.name); });

TEST(NetStream, OuterLengthFailuresAreStatus16AndNoStreamIsStatus1) {
    int32_t error = -1;
    EXPECT_EQ(loadNetStream(nullptr, &error), nullptr);
    EXPECT_EQ(error, 1);
    const std::string net = NetBytes("break_model");
    std::string negative = net;
    // The first four bytes are the payload length, lowest byte first, so 0x80 in the fourth sets
    // the sign bit and makes the length negative.
    negative[3] = '\x80';
    std::string beyond = net.substr(0, net.size() - 1);
    // The last stream ends inside the length field itself. Its size is passed explicitly because
    // the string holds a zero byte.
    for (const std::string& bytes : {negative, beyond, std::string("\x01\x00", 2)}) {
        Loaded loaded = Load(bytes);
        EXPECT_EQ(loaded.error, 16);
        // Unlike a runtime error, these failures return a list, which is empty but still has to be
        // freed by the caller.
        ASSERT_NE(loaded.list, nullptr);
        EXPECT_TRUE(loaded.list->empty());
    }
}

TEST(NetStream, LeavesTheFileBehindThePayload) {
    const std::string net = NetBytes("affine_relu_affine");
    FilePtr file = FileWith(net + "tail");
    int32_t error = -1;
    std::unique_ptr<vyrLayerList> list(loadNetStream(file.get(), &error));
    EXPECT_EQ(error, 0);
    // The loader may consume only the length field and the payload, because callers read on from
    // there: ReadBreakModel finds its parameters right behind the network.
    EXPECT_EQ(std::ftell(file.get()), static_cast<long>(net.size()));
}

TEST(NetStream, AffineReluMergesAndConvertsWithHeadroom16) {
    Loaded loaded = Load(NetBytes("affine_relu_affine"));
    ASSERT_EQ(loaded.error, 0);
    // The cast to a reference throws if the layer has another class, so it also checks that the
    // affine part and the ReLU became one float16 layer.
    const auto& relu =
        dynamic_cast<const kavu::vyrReLULayer<vyrFloat16RuntimeMatrix>&>((*loaded.list)[0]);
    EXPECT_FALSE(relu.windowed);
    EXPECT_EQ(relu.GetInputDim(), 4u);
    EXPECT_EQ(relu.GetOutputDim(), 3u);
    // range = 16 x the largest magnitude, so the largest code is about 32767.5 / 16.
    int largest = 0;
    // Inputs are rows and outputs are columns: each column holds the 4 weights of one output unit.
    for (size_t c = 0; c < 3; ++c)
        for (size_t r = 0; r < 4; ++r)
            largest = std::max(largest, std::abs(int(relu.linearity_.At(r, c))));
    // The largest weight is a sixteenth of the range: 32767.5 / 16 = 2047.97, which rounds to
    // 2048.
    EXPECT_EQ(largest, 2048);
    EXPECT_EQ(relu.linearity_.scale_, relu.linearity_.range_ / 32767.5f);
}

TEST(NetStream, ReadBreakModelKeepsOnlyModelsWithPositiveParameters) {
    const std::string net = NetBytes("break_model");
    // Builds the 8 bytes that follow each network: the feature dimension, then the feature flag.
    auto params = [](int32_t dim, int32_t flag) {
        std::string out(8, '\0');
        std::memcpy(&out[0], &dim, 4);
        std::memcpy(&out[4], &flag, 4);
        return out;
    };
    std::vector<NetBreakModel> models;
    // Three records in a row, of which only the first has both parameters above zero. The others
    // must be read past and dropped without an error status.
    FilePtr file = FileWith(net + params(10, 3) + net + params(0, 3) + net + params(10, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadBreakModel(models, file.get(), kAddressBreakModel), 0);
    EXPECT_EQ(ReadBreakModel(models, file.get(), kAddressBreakModel), 0);
    EXPECT_EQ(ReadBreakModel(models, file.get(), kAddressBreakModel), 0);
    // Dropped records are consumed in full as well, or the next call would start in the middle of
    // a network.
    EXPECT_EQ(std::ftell(file.get()), static_cast<long>(3 * (net.size() + 8)));
    // A network that does not load: status 16 after the runtime's line.
    FilePtr bad = FileWith(NetBytes("no_layers") + params(1, 1));
    // Here the runtime error doesn't reach the caller: it becomes the status, and its line goes to
    // stderr.
    EXPECT_EQ(ReadBreakModel(models, bad.get(), kProsodicBreakModel), 16);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no layers read"), std::string::npos);
    // One model from four calls: neither the dropped records nor the failed one may leave an entry
    // behind.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].feature_dim, 10);
    EXPECT_EQ(models[0].flag_feature, 3);
    EXPECT_EQ(models[0].kind, kAddressBreakModel);
}

// Every cut of a valid stream (the length field telling the truth about the cut payload, and the
// length field promising more than the file holds) fails cleanly.
TEST(NetStream, EveryCutFailsCleanly) {
    for (const char* name : {"break_model", "affine_relu_affine", "linear_block", "quant_float",
                             "quant_float16", "blstm_break_model", "lstm_streams",
                             "projected_blstm", "fsmn", "deep_fsmn", "conv_pool"}) {
        const std::string net = NetBytes(name);
        const std::string payload = net.substr(4);
        for (size_t keep = 0; keep < payload.size(); ++keep) {
            // Rewrites the length to match the cut, so the outer length check passes and the
            // parsers inside meet the end of the data themselves.
            int32_t length = static_cast<int32_t>(keep);
            std::string honest(4, '\0');
            std::memcpy(&honest[0], &length, 4);
            Loaded loaded = Load(honest + payload.substr(0, keep));
            // The frame end may survive a cut only in the ignored tail after it.
            if (loaded.error == 0 && loaded.message.empty()) {
                // Success is accepted only when a single byte is missing; a shorter payload must
                // give an error or a message.
                EXPECT_GE(keep, payload.size() - 1) << name << " cut at " << keep;
            }
            // Keeps the true length but shortens the file, so the loader has to stop at the outer
            // check, with status 16, before it parses anything.
            Loaded short_file = Load(net.substr(0, 4 + keep));
            EXPECT_EQ(short_file.error, 16) << name << " cut at " << keep;
        }
    }
}

// Each byte of the packed and token frames set to extreme values, one at a time: counts, ids,
// sizes and dimensions are all among them. Loading fails cleanly or succeeds; it never crashes.
TEST(NetStream, CorruptedFieldsFailCleanly) {
    for (const char* name : {"quant_float", "quant_float16", "break_model"}) {
        const std::string net = NetBytes(name);
        // Starts behind the length field, so the outer check always passes and each changed byte
        // reaches the parsers.
        for (size_t i = 4; i < net.size(); ++i) {
            // In the top byte of a 32-bit count of 2, 0xFF and 0x80 make it negative and 0x7F
            // makes it 2130706434. In lower bytes they give wrong but more likely values, and 0x00
            // can clear a count or a dimension.
            for (char value : {'\xFF', '\x7F', '\x80', '\x00'}) {
                std::string bytes = net;
                bytes[i] = value;
                Loaded loaded = Load(bytes);
                // With the length field intact there is no status failure left: loading either
                // raises a runtime error or succeeds with 0.
                if (loaded.message.empty()) {
                    EXPECT_EQ(loaded.error, 0);
                }
            }
        }
    }
}

TEST(Deserialize, EveryCutOfThePackedNetIsRefused) {
    const std::string net = NetBytes("quant_float");
    // The packed net follows "<QuantNnet> ", the header int32 and its own byte count.
    const size_t start = net.find("<QuantNnet> ") + 12 + 5 + 4;
    const size_t end = net.find("</QuantNnet>");
    const std::vector<uint8_t> packed(net.begin() + start, net.begin() + end);
    {
        vyrLayerList list;
        kavu::QuantNetBuffer whole(packed);
        kavu::Deserialize(&list, &whole);
        // Deserialize alone leaves the weights as float. The same network through the full loader
        // reads "1:1 4:1", since the conversion comes after this step.
        EXPECT_EQ(Describe(list), "1:0 4:0");
    }
    for (size_t keep = 0; keep < packed.size(); ++keep) {
        // A new list for every cut, because a refused net may already have added layers.
        vyrLayerList list;
        kavu::QuantNetBuffer cut(std::vector<uint8_t>(packed.begin(), packed.begin() + keep));
        testing::internal::CaptureStderr();
        EXPECT_THROW(kavu::Deserialize(&list, &cut), std::runtime_error) << keep;
        testing::internal::GetCapturedStderr();
    }
}

TEST(PackedLayerTable, EveryClassMatchesItsTypeIdAndWeightType) {
    std::vector<int32_t> ids;
    for (const kavu::PackedLayerClass& row : kavu::PackedLayerTable()) {
        ids.push_back(row.type_id);
        for (int32_t matrix_type = 0; matrix_type < 3; ++matrix_type) {
            // A null maker marks a pair of layer and matrix type that the packed form doesn't
            // support.
            if (row.make[matrix_type] == nullptr) continue;
            // The maker hands over ownership, so the layer is freed at the end of each round.
            std::unique_ptr<kavu::vyrLayer> layer = row.make[matrix_type]();
            EXPECT_EQ(layer->GetLayerType(), row.type_id);
            // The convolutional instances all take float input, whatever their filters.
            const int32_t weight_type = row.type_id == kavu::kConvolutionalLayer ? 0 : matrix_type;
            EXPECT_EQ(layer->GetWeightType(), weight_type) << row.type_id;
        }
    }
    // Every type the packed form can carry; 5, 6, 12 and 21 and above are unknown to it.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19,
                                         20}));
}

// ---- evaluation ----

vyrFloatRuntimeMatrix Features(size_t rows, size_t cols, uint32_t seed) {
    // The fixed seed makes runs repeatable. Another standard library may draw other floats from
    // it, which is harmless as long as both sides of a comparison use the same features.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    vyrFloatRuntimeMatrix m(rows, cols);
    for (size_t c = 0; c < cols; ++c)
        for (size_t r = 0; r < rows; ++r) m.At(r, c) = dist(rng);
    return m;
}

// The float layers of a token-form network, before the float16 conversion.
std::unique_ptr<vyrLayerList> FloatLayers(const std::string& net) {
    // Skips the 4-byte length, the 2-byte Kaldi binary marker and the opening token, so the stream
    // starts at the first component.
    std::istringstream is(net.substr(4 + 2 + std::strlen("<Nnet> ")));
    auto list = std::make_unique<vyrLayerList>();
    kavu::loadNetLayers(list.get(), is, false);
    return list;
}

// The break-model network in double: sigmoid(W1^T x + b1), then W2^T h + b2, softmax per block.
std::vector<double> DoubleBreakModel(const vyrLayerList& floats, const float* x) {
    using Linear = kavu::VyrLinearLayer<vyrFloatRuntimeMatrix>;
    const auto& first = dynamic_cast<const Linear&>(floats[0]);
    const auto& second =
        dynamic_cast<const kavu::vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix>&>(floats[1]);
    std::vector<double> h(first.GetOutputDim());
    for (size_t n = 0; n < h.size(); ++n) {
        // Column n holds the weights of unit n, so summing over k walks down one column, which is
        // the transposed product.
        double sum = first.bias_.At(n, 0);
        for (size_t k = 0; k < first.GetInputDim(); ++k)
            sum += double(first.linearity_.At(k, n)) * x[k];
        h[n] = 1.0 / (1.0 + std::exp(-sum));
    }
    std::vector<double> out(second.GetOutputDim());
    for (size_t n = 0; n < out.size(); ++n) {
        double sum = second.bias_.At(n, 0);
        for (size_t k = 0; k < h.size(); ++k) sum += double(second.linearity_.At(k, n)) * h[k];
        out[n] = sum;
    }
    for (size_t b = 0; b < second.block_dims_.size(); ++b) {
        // Each block is normalised on its own. The break model has two blocks of two units, at
        // offsets 0 and 2, so its four outputs sum to 2.
        const size_t first_row = second.block_offsets_[b], rows = second.block_dims_[b];
        double total = 0;
        // The total must be complete before the first output is overwritten, so the two loops
        // can't be joined.
        for (size_t r = 0; r < rows; ++r) total += std::exp(out[first_row + r]);
        for (size_t r = 0; r < rows; ++r) out[first_row + r] = std::exp(out[first_row + r]) / total;
    }
    return out;
}

TEST(Evaluator, BreakModelMatchesThePlainKernelsAndTheDoubleNetwork) {
    const std::string bytes = NetBytes("break_model");
    Loaded loaded = Load(bytes);
    ASSERT_EQ(loaded.error, 0);
    std::unique_ptr<vyrLayerList> floats = FloatLayers(bytes);
    const size_t frames = 13;
    vyrFloatRuntimeMatrix features = Features(10, frames, 5);
    // Both evaluators run the same layers and differ only in their kernels. They are given a plain
    // pointer, so the loaded list has to outlive them.
    kavu::vyrNet vector_net(loaded.list.get());
    kavu::vyrNet scalar_net(loaded.list.get(), kavu::ScalarKernels());
    vector_net.input_.CopyFrom(features);
    scalar_net.input_.CopyFrom(features);
    for (int32_t frame = 0; frame < static_cast<int32_t>(frames); ++frame) {
        const float* v = vector_net.logLikelihood(frame);
        const float* s = scalar_net.logLikelihood(frame);
        // Compared byte by byte: the default kernels must give exactly the scalar results, not
        // merely close ones. Tolerances are kept for the comparison with the double network.
        EXPECT_EQ(std::memcmp(v, s, 4 * sizeof(float)), 0) << frame;
        EXPECT_NEAR(v[0] + v[1], 1.0, 1e-6);
        EXPECT_NEAR(v[2] + v[3], 1.0, 1e-6);
        // Weights and inputs are coded with headroom 16: a step of 16 max / 32767.5 each, which
        // over 10 and 16 terms stays well below 1e-2 in each probability.
        std::vector<double> expected = DoubleBreakModel(*floats, features.Col(frame));
        for (size_t r = 0; r < 4; ++r) EXPECT_NEAR(v[r], expected[r], 1e-2) << frame << " " << r;
    }
    // The network is not windowed: one run over all frames serves every frame.
    EXPECT_EQ(vector_net.outputs_.back().cols_, frames);
}

TEST(Evaluator, WindowedLayersRunOneWindowAtATime) {
    Loaded loaded = Load(NetBytes("linear_block"));
    ASSERT_EQ(loaded.error, 0);
    const size_t frames = 20;
    vyrFloatRuntimeMatrix features = Features(5, frames, 6);
    kavu::vyrNet net(loaded.list.get());
    net.input_.CopyFrom(features);
    const kavu::vyrLayer& layer = (*loaded.list)[0];
    for (int32_t frame = 0; frame < static_cast<int32_t>(frames); ++frame) {
        const float* got = net.logLikelihood(frame);
        // Windows hold 8 frames: frame 13 falls into the one that starts at 13 / 8 * 8 = 8.
        const int32_t start = frame / 8 * 8;
        EXPECT_EQ(net.window_start_, start);
        // The window's frames, coded on their own, through the layer directly.
        kavu::vyrFloatRuntimeMatrixView window(features);
        // The last window is short: from frame 16 only 20 - 16 = 4 frames are left.
        window.ColView(start, std::min<size_t>(8, frames - start));
        vyrFloat16RuntimeMatrix coded;
        // A headroom of 4 means 2^4 = 16. The scale comes from the largest magnitude within this
        // window, so coding all 20 frames together would give other codes and break the exact
        // comparison.
        coded.QuantizeFrom(window, 4);
        vyrFloatRuntimeMatrix out;
        // A new state for every run, so nothing carries over from the window before.
        kavu::LayerRuntimeState state;
        layer.CreateRuntimeState(&state);
        layer.forwardProp(coded, out, &state);
        // Columns count from the start of the window: frame 13 is column 5.
        EXPECT_EQ(std::memcmp(got, out.Col(frame - start), 4 * sizeof(float)), 0) << frame;
        EXPECT_NEAR(got[1] + got[2] + got[3], 1.0, 1e-6);
        // The softmax of a single unit divides a value by itself, so this is exactly 1 and needs
        // no tolerance.
        EXPECT_EQ(got[0], 1.0f);  // a block of one unit
    }
}

// A first layer that runs over all frames at once codes them with their largest magnitude; given
// that magnitude, it gives the same columns for the frames handed over a part at a time.
TEST(Evaluator, InputGivenInPartsWithTheWholeMagnitudeGivesTheWholeOutput) {
    Loaded loaded = Load(NetBytes("linear_block"));
    ASSERT_EQ(loaded.error, 0);
    (*loaded.list)[0].windowed = false;  // as the break networks of the language data come
    // The later frames are larger, so that a part coded with its own magnitude would differ.
    const size_t rows = 5, frames = 40, first_part = 16;
    vyrFloatRuntimeMatrix features = Features(rows, frames, 9);
    float magnitude = 0.0f;
    for (size_t c = 0; c < frames; ++c) {
        // A value is scaled before it enters the maximum; the other way round, the magnitude would
        // miss the factor of 3 in the later frames.
        for (size_t r = 0; r < rows; ++r) {
            if (c >= first_part) features.At(r, c) *= 3.0f;
            magnitude = std::max(magnitude, std::fabs(features.At(r, c)));
        }
    }
    kavu::vyrNet whole(loaded.list.get());
    whole.input_.CopyFrom(features);
    std::vector<float> expected;
    for (int32_t frame = 0; frame < static_cast<int32_t>(frames); ++frame) {
        const float* v = whole.logLikelihood(frame);
        // Copies the four outputs of each frame, so frame f starts at 4 * f and stays available
        // whatever the evaluator does next.
        expected.insert(expected.end(), v, v + 4);
    }
    kavu::vyrNet parts(loaded.list.get());
    // Fixes the magnitude used for coding, so both parts get the scale of the whole input. The
    // first part alone would otherwise take a smaller one and its codes would differ.
    parts.input_magnitude_ = magnitude;
    for (const auto& [start, count] : {std::pair<size_t, size_t>{0, first_part},
                                       {first_part, frames - first_part}}) {
        kavu::vyrFloatRuntimeMatrixView part(features);
        part.ColView(start, count);
        parts.input_.Resize(rows, count);
        // Copied column by column and only for the rows in use, so the source and the target
        // needn't agree on padding.
        for (size_t c = 0; c < count; ++c) std::copy_n(part.Col(c), rows, parts.input_.Col(c));
        // Marks the outputs as stale. Both parts count their frames from 0, so without this the
        // second part would be answered from the outputs of the first.
        parts.window_start_ = -1;
        for (size_t k = 0; k < count; ++k) {
            // The frame number is local to the part: k = 3 of the second part is frame 16 + 3 =
            // 19, whose expected values start at 76.
            const float* v = parts.logLikelihood(static_cast<int32_t>(k));
            EXPECT_EQ(std::memcmp(v, &expected[4 * (start + k)], 4 * sizeof(float)), 0)
                << start + k;
        }
    }
}

TEST(Evaluator, RefusesFramesItsOutputDoesNotHold) {
    Loaded loaded = Load(NetBytes("break_model"));
    kavu::vyrNet net(loaded.list.get());
    net.input_.CopyFrom(Features(10, 3, 7));
    testing::internal::CaptureStderr();
    net.logLikelihood(0);
    try {
        // Three frames are numbered 0 to 2, so 3 is the first one past the end. The call before it
        // has already filled the output, so the refusal concerns the frame number alone.
        net.logLikelihood(3);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(MessageOf(error), "frame 3 is not in the output");
    }
    vyrLayerList empty;
    kavu::vyrNet none(&empty);
    // Without a layer there is no output to point to, so even frame 0 must raise an error.
    EXPECT_THROW(none.logLikelihood(0), std::runtime_error);
    testing::internal::GetCapturedStderr();
}

}  // namespace
