// The layout converter: every pair of NCHW, NHWC and NC4HW4 for elements of 1, 2, 4 and 8 bytes
// against the layouts' index formulas, round trips, and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarn/backend/cpu/cpu_tensor_converter.h"
#include "tarn/core/tensor.h"

namespace {

using Tarn::TARN_DATA_FORMAT;
using Tarn::Tensor;

// Sizes are named by meaning, not by position, so MakeTensor and IndexOf can each put them in the
// order a layout needs. IndexOf uses height and width only as their product, the plane.
struct Shape {
    int batch, channel, height, width;
};

// Where element (b, c, p) of a (batch, channel, plane) tensor lies in each layout.
std::size_t IndexOf(TARN_DATA_FORMAT layout, const Shape& s, int b, int c, int p) {
    const int plane = s.height * s.width;
    switch (layout) {
        case Tarn::TARN_DATA_FORMAT_NHWC:
            return (std::size_t(b) * plane + p) * s.channel + c;
        case Tarn::TARN_DATA_FORMAT_NC4HW4: {
            // Channels are stored in blocks of four, so a batch takes up the channel count rounded
            // up to a multiple of four. With 6 channels that is 8, and b 1, c 5, p 2 in a plane of
            // 15 lies at 1 * 8 * 15 + (1 * 15 + 2) * 4 + 1 = 189.
            const int padded = (s.channel + 3) / 4 * 4;
            return std::size_t(b) * padded * plane + (std::size_t(c / 4) * plane + p) * 4 + c % 4;
        }
        default:
            return (std::size_t(b) * s.channel + c) * plane + p;
    }
}

// The dimensions must be listed in the order that goes with the dimension type: channel last for
// TENSORFLOW, channel second for the other two, which differ only in the type passed.
std::unique_ptr<Tensor> MakeTensor(TARN_DATA_FORMAT layout, const Shape& s, halide_type_t type) {
    if (layout == Tarn::TARN_DATA_FORMAT_NHWC) {
        return std::unique_ptr<Tensor>(Tensor::create({s.batch, s.height, s.width, s.channel}, type,
                                                      nullptr, Tensor::TENSORFLOW));
    }
    return std::unique_ptr<Tensor>(
        Tensor::create({s.batch, s.channel, s.height, s.width}, type, nullptr,
                       layout == Tarn::TARN_DATA_FORMAT_NC4HW4 ? Tensor::CAFFE_C4 : Tensor::CAFFE));
}

// Runs 4 element types, 5 shapes and 9 layout pairs, 180 conversions in all, each followed by the
// conversion back.
TEST(TensorConverterTest, EveryLayoutPairMovesWholeElementsOfEveryWidth) {
    const TARN_DATA_FORMAT layouts[] = {Tarn::TARN_DATA_FORMAT_NCHW, Tarn::TARN_DATA_FORMAT_NHWC,
                                        Tarn::TARN_DATA_FORMAT_NC4HW4};
    const halide_type_t types[] = {halide_type_of<int8_t>(), halide_type_of<int16_t>(),
                                   halide_type_of<float>(), halide_type_of<int64_t>()};
    // Channel counts 4 and 8 fill their blocks of four, while 6, 1 and 9 leave 2, 3 and 3 padding
    // channels in the last one. The second shape has a plane of a single element.
    const Shape shapes[] = {{2, 6, 3, 5}, {1, 4, 1, 1}, {3, 1, 2, 2}, {1, 9, 1, 7}, {2, 8, 4, 4}};
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(17);
    for (const halide_type_t type : types) {
        const int bytes = type.bytes();
        for (const Shape& s : shapes) {
            const int plane = s.height * s.width;
            for (TARN_DATA_FORMAT from : layouts) {
                for (TARN_DATA_FORMAT to : layouts) {
                    SCOPED_TRACE(::testing::Message()
                                 << bytes << " bytes, " << s.batch << "x" << s.channel << "x"
                                 << plane << ", " << from << " -> " << to);
                    auto source = MakeTensor(from, s, type);
                    auto destination = MakeTensor(to, s, type);
                    auto back = MakeTensor(from, s, type);
                    // size() counts bytes here, so this also fills the padding of an NC4HW4 source
                    // with random values, which must not turn up among the converted elements.
                    for (int i = 0; i < source->size(); ++i) source->host<uint8_t>()[i] = rng();
                    // A nonzero fill shows up padding that the converter fails to clear, since
                    // zero is expected there.
                    std::memset(destination->host<uint8_t>(), 0xA5, destination->size());
                    ASSERT_EQ(Tarn::CPUTensorConverter::convert(source.get(), destination.get()),
                              Tarn::ERROR_NONE);
                    // Everything not written by an element is padding, which reads zero unless
                    // the layouts are equal (then the bytes are copied whole).
                    std::vector<uint8_t> expected(destination->size(), from == to ? 0xA5 : 0);
                    if (from == to) {
                        std::memcpy(expected.data(), source->host<uint8_t>(), source->size());
                    } else {
                        for (int b = 0; b < s.batch; ++b) {
                            for (int c = 0; c < s.channel; ++c) {
                                for (int p = 0; p < plane; ++p) {
                                    std::memcpy(
                                        &expected[IndexOf(to, s, b, c, p) * bytes],
                                        source->host<uint8_t>() + IndexOf(from, s, b, c, p) * bytes,
                                        bytes);
                                }
                            }
                        }
                    }
                    // Compares the whole buffer, padding included.
                    EXPECT_EQ(
                        std::memcmp(destination->host<uint8_t>(), expected.data(), expected.size()),
                        0);
                    // And back: every element returns to where it was.
                    ASSERT_EQ(Tarn::CPUTensorConverter::convert(destination.get(), back.get()),
                              Tarn::ERROR_NONE);
                    // Compares element by element, not the whole buffer: an NC4HW4 source has
                    // random padding, which is lost on the way through another layout.
                    for (int b = 0; b < s.batch; ++b) {
                        for (int c = 0; c < s.channel; ++c) {
                            for (int p = 0; p < plane; ++p) {
                                const std::size_t at = IndexOf(from, s, b, c, p) * bytes;
                                ASSERT_EQ(std::memcmp(back->host<uint8_t>() + at,
                                                      source->host<uint8_t>() + at, bytes),
                                          0);
                            }
                        }
                    }
                }
            }
        }
    }
}

// The two tensors differ in dimension type, yet the five values must keep their order.
TEST(TensorConverterTest, OneDimensionIsCopiedWhateverTheLayoutsSay) {
    int32_t in[5] = {1, 2, 3, 4, 5};
    int32_t out[5] = {};
    std::unique_ptr<Tensor> source(Tensor::create<int32_t>({5}, in, Tensor::CAFFE_C4));
    // The tensor works on the caller's array, so the result can be read straight from out.
    std::unique_ptr<Tensor> destination(Tensor::create<int32_t>({5}, out, Tensor::TENSORFLOW));
    EXPECT_EQ(Tarn::CPUTensorConverter::convert(source.get(), destination.get()), Tarn::ERROR_NONE);
    EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
}

// The tuple holds channel, plane and batch in that order: {3, 7} is batch 3 with 7 channels, and
// with no height or width the plane is 1.
TEST(TensorConverterTest, TwoDimensionChannelLastHasPlaneOne) {
    std::unique_ptr<Tensor> tensor(Tensor::create<float>({3, 7}, nullptr, Tensor::TENSORFLOW));
    EXPECT_EQ(
        Tarn::CPUTensorConverter::channelPlaneBatch(tensor.get(), Tarn::TARN_DATA_FORMAT_NHWC),
        std::make_tuple(7, 1, 3));
}

TEST(TensorConverterTest, UnsupportedAndUnknownLayoutsAreRefusedWithTheirMessages) {
    struct Case {
        TARN_DATA_FORMAT from, to;
        Tarn::ErrorCode code;
        std::string message;
    };
    const Case cases[] = {
        {Tarn::TARN_DATA_FORMAT_NHWC4, Tarn::TARN_DATA_FORMAT_NCHW, Tarn::ERROR_UNSUPPORTED,
         "Error in CPUTensorConver\n"},
        {Tarn::TARN_DATA_FORMAT_NCHW, Tarn::TARN_DATA_FORMAT_UNKNOWN, Tarn::ERROR_BAD_FORMAT,
         "unknown data format!\nsrc: NCHW, dst: UNKNOWN\n"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Tensor> source(Tensor::create<float>({1, 2, 2, 2}));
        std::unique_ptr<Tensor> destination(Tensor::create<float>({1, 2, 2, 2}));
        // Both tensors are created in the ordinary way and only then relabelled, so the layout
        // field alone brings about the refusal.
        source->describe()->layout = c.from;
        destination->describe()->layout = c.to;
        std::memset(destination->host<uint8_t>(), 0x33, destination->size());
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Tarn::CPUTensorConverter::convert(source.get(), destination.get()), c.code);
        // The text must match exactly, line ends included. Reading it also ends the capture, so
        // the next case can start its own.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
        for (int i = 0; i < destination->size(); ++i) {
            ASSERT_EQ(destination->host<uint8_t>()[i], 0x33) << "the destination is untouched";
        }
    }
}

}  // namespace
