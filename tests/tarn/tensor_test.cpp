// Tensors: construction, sizes and layouts, element types, copies through a backend, printing.
#include "tarn/core/tensor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor_utils.h"
#include "tests/tarn/fake_backend.h"

namespace {

using Tarn::Tensor;
using Tarn::TensorUtils;

// Builds the pointer text that the print tests splice into their expected output. What %p produces
// depends on the C library, and the address changes between runs, so the text has to be formed at
// run time.
std::string Address(const Tensor* tensor) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(tensor));
    return text;
}

TEST(TensorTest, ByteSizes) {
    struct Case {
        const char* name;
        std::vector<int> shape;
        halide_type_t type;
        Tensor::DimensionType order;
        int bytes;
    };
    // Sizes are worked out as extents times bytes per element. In the first NC4HW4 case the 3
    // channels become 4, so 1 * 4 * 2 * 2 * 4 gives 64 bytes. In the uint8 case the 5 becomes 8,
    // giving 72. 65536 * 65536 * 4 is 2^34 and does not fit an int, while 536870911 * 4 is
    // 2147483644, three below INT32_MAX.
    const std::vector<Case> cases = {
        {"no dimensions: one element", {}, halide_type_of<float>(), Tensor::CAFFE, 4},
        {"NCHW float", {1, 3, 2, 2}, halide_type_of<float>(), Tensor::CAFFE, 48},
        {"NC4HW4 rounds dimension 1 only",
         {1, 3, 2, 2},
         halide_type_of<float>(),
         Tensor::CAFFE_C4,
         64},
        {"NC4HW4 leaves other dimensions",
         {3, 5, 3},
         halide_type_of<uint8_t>(),
         Tensor::CAFFE_C4,
         3 * 8 * 3},
        {"NHWC int16", {2, 3, 5}, halide_type_of<int16_t>(), Tensor::TENSORFLOW, 60},
        {"a zero extent", {2, 0, 3}, halide_type_of<float>(), Tensor::CAFFE, 0},
        {"beyond INT32_MAX is refused", {65536, 65536}, halide_type_of<float>(), Tensor::CAFFE, -1},
        {"exactly at the limit",
         {1, 536870911},
         halide_type_of<float>(),
         Tensor::CAFFE,
         2147483644},
        {"six dimensions", {1, 2, 1, 2, 1, 2}, halide_type_of<int8_t>(), Tensor::CAFFE, 8},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Tensor> tensor(Tensor::createDevice(c.shape, c.type, c.order));
        // A size that does not fit still yields a tensor; the refusal shows up as size() returning
        // -1, not as a null pointer.
        ASSERT_NE(tensor, nullptr) << c.name;
        EXPECT_EQ(tensor->size(), c.bytes) << c.name;
        // The element count includes channel padding, so {1, 3, 2, 2} in NC4HW4 has 64 / 4 = 16
        // elements, not 12. A refused size counts as 0 elements.
        EXPECT_EQ(tensor->elementSize(), c.bytes < 0 ? 0 : c.bytes / c.type.bytes()) << c.name;
        // shape() reports the extents as given, without the NC4HW4 rounding, and keeps them even
        // when the byte size is refused.
        EXPECT_EQ(tensor->shape(), c.shape) << c.name;
    }
}

TEST(TensorTest, CreateGivesAlignedHostMemoryAndPadsToFourDimensions) {
    // With a null data pointer the tensor allocates its own host memory, hence MEMORY_HOST below.
    std::unique_ptr<Tensor> tensor(Tensor::create<float>({1, 3}, nullptr, Tensor::CAFFE));
    ASSERT_NE(tensor, nullptr);
    EXPECT_EQ(tensor->dimensions(), 2);
    EXPECT_EQ(tensor->length(0), 1);
    EXPECT_EQ(tensor->length(1), 3);
    // The entries past dimensions() hold extent 1, so code that reads four extents gets the right
    // product for a two-dimensional tensor.
    EXPECT_EQ(tensor->buffer().dim[2].extent, 1);
    EXPECT_EQ(tensor->buffer().dim[3].extent, 1);
    // Strides count elements, not bytes: one step along dimension 0 skips the 3 floats of a row.
    EXPECT_EQ(tensor->stride(0), 3);
    EXPECT_EQ(tensor->stride(1), 1);
    EXPECT_EQ(tensor->size(), 12);
    EXPECT_EQ(tensor->describe()->memoryType, Tensor::InsideDescribe::MEMORY_HOST);
    ASSERT_NE(tensor->host<float>(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tensor->host<float>()) % 64, 0u);

    float outside[3] = {1, 2, 3};
    // Given a data pointer, the tensor works directly on the caller's array and makes no copy. The
    // array is declared first, so it outlives the tensor, and the memory type differs from that of
    // a tensor which allocated its own.
    std::unique_ptr<Tensor> over(Tensor::create<float>({3}, outside));
    EXPECT_EQ(over->host<float>(), outside);
    EXPECT_EQ(over->describe()->memoryType, Tensor::InsideDescribe::MEMORY_BACKEND);
}

TEST(TensorTest, MoreThanSixDimensionsAreRefused) {
    // Extents of 1 keep the element count at one, so only the number of dimensions can cause the
    // refusal.
    const std::vector<int> seven(7, 1);
    EXPECT_EQ(Tensor::createDevice(seven, halide_type_of<float>()), nullptr);
    EXPECT_EQ(Tensor::create(seven, halide_type_of<float>()), nullptr);
    testing::internal::CaptureStdout();
    // A constructor cannot return null as the factories do, so it prints a message and leaves a
    // tensor of 0 dimensions. The capture has to begin before the object is constructed.
    Tensor tensor(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tensor of 7 dimensions: at most 6 are supported\n");
    EXPECT_EQ(tensor.dimensions(), 0);
    Tarn::Tensor empty(6);
    EXPECT_EQ(empty.dimensions(), 6);
    // A refused setShape returns false and must leave the previous six dimensions in place.
    EXPECT_FALSE(TensorUtils::setShape(&empty, seven));
    EXPECT_EQ(empty.dimensions(), 6);
}

TEST(TensorTest, ChannelLastCopyPermutesFourDimensions) {
    std::unique_ptr<Tensor> nchw(Tensor::create<float>({1, 3, 4, 5}, nullptr, Tensor::CAFFE));
    // The channel extent moves from index 1 to the end, turning {1, 3, 4, 5} into {1, 4, 5, 3}.
    // Passing false skips the allocation, which is why host is null below.
    Tensor nhwc(nchw.get(), Tensor::TENSORFLOW, false);
    EXPECT_EQ(nhwc.shape(), (std::vector<int>{1, 4, 5, 3}));
    EXPECT_EQ(nhwc.describe()->layout, Tarn::TARN_DATA_FORMAT_NHWC);
    const std::vector<int> strides = {nhwc.stride(0), nhwc.stride(1), nhwc.stride(2),
                                      nhwc.stride(3)};
    // Built from the innermost dimension outwards: 1, then 3 channels, then 5 * 3 = 15, then 4 *
    // 15 = 60.
    EXPECT_EQ(strides, (std::vector<int>{60, 15, 3, 1}));
    EXPECT_EQ(nhwc.buffer().host, nullptr);

    // The opposite conversion puts the last extent back at index 1, and passing true gives the
    // copy host memory of its own.
    Tensor back(&nhwc, Tensor::CAFFE, true);
    EXPECT_EQ(back.shape(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(back.describe()->memoryType, Tensor::InsideDescribe::MEMORY_HOST);

    // Three dimensions or fewer are not permuted.
    std::unique_ptr<Tensor> small(Tensor::create<float>({2, 3, 4}, nullptr, Tensor::CAFFE));
    Tensor same(small.get(), Tensor::TENSORFLOW, false);
    EXPECT_EQ(same.shape(), (std::vector<int>{2, 3, 4}));
}

TEST(TensorTest, QuantisedTensorsCopyAsFloatWhenTheirTypeMatches) {
    // The tensor holds int8 in both rounds. Where the quantisation type is also int8 the copy
    // becomes float; where it is int32 the types disagree and the copy keeps int8.
    for (auto [quantType, copied] : {std::pair{Tarn::DataType_Int8, halide_type_of<float>()},
                                     std::pair{Tarn::DataType_Int32, halide_type_of<int8_t>()}}) {
        std::unique_ptr<Tensor> quantised(Tensor::create<int8_t>({2, 2}));
        quantised->describe()->quantInfo = std::make_shared<Tarn::TensorQuantParams>();
        quantised->describe()->quantInfo->type = quantType;
        Tensor copy(quantised.get(), Tensor::CAFFE, true);
        EXPECT_EQ(copy.getType(), copied) << quantType;
    }
}

TEST(TensorTest, SetTypeFollowsTheDataTypeTable) {
    struct Case {
        // A plain int, so that values outside the table, such as -1 and 19, can be tried as well.
        int dataType;
        halide_type_t expected;  // float32 stays for the unsupported ones
        bool supported;
    };
    const std::vector<Case> cases = {
        {1, halide_type_of<float>(), true},     {2, halide_type_of<float>(), true},
        {3, halide_type_of<int32_t>(), true},   {9, halide_type_of<int32_t>(), true},
        {10, halide_type_of<int32_t>(), true},  {13, halide_type_of<int32_t>(), true},
        {4, halide_type_of<uint8_t>(), true},   {12, halide_type_of<uint8_t>(), true},
        {5, halide_type_of<int16_t>(), true},   {15, halide_type_of<int16_t>(), true},
        {6, halide_type_of<int8_t>(), true},    {11, halide_type_of<int8_t>(), true},
        {7, {halide_type_handle, 64}, true},    {14, {halide_type_float, 16}, true},
        {16, halide_type_of<uint16_t>(), true}, {17, halide_type_of<uint16_t>(), true},
        {0, halide_type_of<float>(), false},    {8, halide_type_of<float>(), false},
        {18, halide_type_of<float>(), false},   {19, halide_type_of<float>(), false},
        {-1, halide_type_of<float>(), false},
    };
    for (const Case& c : cases) {
        // A fresh tensor for each case starts as float32, so a rejected data type can be seen to
        // leave the element type alone and no case inherits the type set by the one before.
        Tensor tensor(1);
        testing::internal::CaptureStdout();
        tensor.setType(c.dataType);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(tensor.getType(), c.expected) << c.dataType;
        EXPECT_EQ(printed, c.supported ? "" : "Unsupported data type!\n") << c.dataType;
        // Data type 7 is the one that maps to a 64-bit handle, and it alone is expected to set the
        // handle data type to 1.
        EXPECT_EQ(tensor.getHandleDataType(), c.dataType == 7 ? 1 : 0);
    }
}

TEST(TensorTest, StringTensorsFreeTheirElements) {
    std::unique_ptr<Tensor> strings(Tensor::create({3}, {halide_type_handle, 64}));
    // Marks the handles as strings, which is what lets clearHandleData and the destructor know
    // that the elements are to be freed.
    strings->setType(Tarn::DataType_String);
    char** elements = strings->host<char*>();
    // Elements come from malloc because the tensor takes ownership and releases them itself. All
    // three slots are set before the clear, and the null one checks that an empty slot is
    // tolerated.
    elements[0] = static_cast<char*>(std::malloc(8));
    elements[1] = nullptr;
    elements[2] = static_cast<char*>(std::malloc(16));
    TensorUtils::clearHandleData(strings.get());
    // Freed slots are reset to null, so the destructor does not free the same pointers a second
    // time.
    EXPECT_EQ(elements[0], nullptr);
    EXPECT_EQ(elements[2], nullptr);
    elements[1] = static_cast<char*>(std::malloc(4));
    // The destructor frees the one left; the sanitiser build reports a leak otherwise.
}

TEST(TensorTest, CopiesGoThroughTheBackend) {
    tarn_test::FakeBackend backend;
    // This vector plays the part of device memory: its address is stored in the tensor's device
    // field further down, so the vector has to stay alive and must not be reallocated while the
    // tensor is in use.
    std::vector<float> device = {1, 2, 3, 4};
    std::unique_ptr<Tensor> deviceTensor(
        Tensor::createDevice({2, 2}, halide_type_of<float>(), Tensor::CAFFE));
    std::unique_ptr<Tensor> host(Tensor::create<float>({2, 2}, nullptr, Tensor::CAFFE));
    // No backend is attached yet, so there is nothing to carry out the copy and both directions
    // return false.
    EXPECT_FALSE(deviceTensor->copyToHostTensor(host.get()));
    EXPECT_FALSE(deviceTensor->copyFromHostTensor(host.get()));

    deviceTensor->buffer().device = reinterpret_cast<uint64_t>(device.data());
    deviceTensor->describe()->backend = &backend;
    EXPECT_TRUE(deviceTensor->copyToHostTensor(host.get()));
    EXPECT_EQ(std::vector<float>(host->host<float>(), host->host<float>() + 4), device);
    // Changing one value on the host makes the next copy visible: device[0] turns from 1 to 9 only
    // if data really travels from host to device.
    host->host<float>()[0] = 9;
    EXPECT_TRUE(deviceTensor->copyFromHostTensor(host.get()));
    EXPECT_EQ(device[0], 9);

    // Passing true asks for the contents as well as the shape, so this call makes a copy through
    // the backend too.
    std::unique_ptr<Tensor> fresh(Tensor::createHostTensorFromDevice(deviceTensor.get(), true));
    EXPECT_EQ(fresh->shape(), (std::vector<int>{2, 2}));
    EXPECT_EQ(fresh->host<float>()[0], 9);
    // One copy to the host, one from it and one for the fresh tensor. The two calls made before a
    // backend was attached do not count.
    EXPECT_EQ(backend.copies, 3);

    // A copy the backend refuses is no copy: both directions say so, and no host tensor is made
    // from a device tensor that could not be copied.
    backend.refusal = Tarn::ERROR_UNSUPPORTED;
    // A value that differs from the device's 9, so a refused copy that still moved data would be
    // noticed.
    host->host<float>()[0] = 5;
    EXPECT_FALSE(deviceTensor->copyToHostTensor(host.get()));
    EXPECT_FALSE(deviceTensor->copyFromHostTensor(host.get()));
    EXPECT_EQ(device[0], 9);
    EXPECT_EQ(Tensor::createHostTensorFromDevice(deviceTensor.get(), true), nullptr);
    // Passing false asks for the shape alone, so the backend's refusal does not matter and a
    // tensor is still returned.
    std::unique_ptr<Tensor> shaped(Tensor::createHostTensorFromDevice(deviceTensor.get(), false));
    ASSERT_NE(shaped, nullptr);
    EXPECT_EQ(shaped->shape(), (std::vector<int>{2, 2}));
}

// Runs print() between starting and ending gtest's stdout capture. Captures cannot be nested, so
// this must not be called while another stdout capture is open.
std::string Printed(const Tensor& tensor) {
    testing::internal::CaptureStdout();
    tensor.print();
    return testing::internal::GetCapturedStdout();
}

TEST(TensorTest, PrintsShapeAndElementsByLayout) {
    std::unique_ptr<Tensor> nchw(Tensor::create<float>({1, 2, 2, 2}, nullptr, Tensor::CAFFE));
    std::iota(nchw->host<float>(), nchw->host<float>() + 8, 0.0f);
    // Channel-first data prints one plane per channel, a line for each row and a separator after
    // each plane: channel 0 holds 0 to 3, channel 1 holds 4 to 7.
    EXPECT_EQ(Printed(*nchw), "====== Tensor " + Address(nchw.get()) +
                                  " ======\nDimension: 1, 2, 2, 2, \nData: batch 0:\n"
                                  "0.000000, 1.000000, \n2.000000, 3.000000, \n--------------\n"
                                  "4.000000, 5.000000, \n6.000000, 7.000000, \n--------------\n");

    std::unique_ptr<Tensor> nhwc(Tensor::create<int32_t>({1, 2, 1, 3}, nullptr));
    std::iota(nhwc->host<int32_t>(), nhwc->host<int32_t>() + 6, 0);
    // Without an explicit order the tensor is channel-last, so a line holds the 3 channels of one
    // pixel and a separator follows each of the 2 rows.
    EXPECT_EQ(Printed(*nhwc), "====== Tensor " + Address(nhwc.get()) +
                                  " ======\nDimension: 1, 2, 1, 3, \nData: batch 0:\n"
                                  "0, 1, 2, \n--------------\n3, 4, 5, \n--------------\n");

    // Five channels packed by four: channel c of (h, w) at c % 4 + 4 * (w + width * (h + height *
    // (c / 4))).
    std::unique_ptr<Tensor> packed(
        Tensor::create<uint8_t>({1, 5, 1, 2}, nullptr, Tensor::CAFFE_C4));
    // The 5 channels are stored as 8, so 8 * 1 * 2 gives 16 bytes, of which 10 are real elements.
    ASSERT_EQ(packed->size(), 16);
    std::iota(packed->host<uint8_t>(), packed->host<uint8_t>() + 16, 0);
    // Channel 0 is read at bytes 0 and 4. Channel 4 starts the second pack, at 4 * (w + 2 * 1), so
    // it prints 8 and 12. The padding bytes 9 to 11 and 13 to 15 must not appear.
    EXPECT_EQ(Printed(*packed), "====== Tensor " + Address(packed.get()) +
                                    " ======\nDimension: 1, 5, 1, 2, \nData: batch 0:\n"
                                    "0, 4, \n--------------\n1, 5, \n--------------\n"
                                    "2, 6, \n--------------\n3, 7, \n--------------\n"
                                    "8, 12, \n--------------\n");

    std::unique_ptr<Tensor> flat(Tensor::create<int8_t>({3}, nullptr));
    flat->host<int8_t>()[0] = -1;
    flat->host<int8_t>()[1] = 0;
    flat->host<int8_t>()[2] = 7;
    // A one-dimensional tensor prints as one flat line with no batch heading, and int8 values
    // print as numbers rather than characters.
    EXPECT_EQ(Printed(*flat), "====== Tensor " + Address(flat.get()) +
                                  " ======\nDimension: 3, \nData: -1, 0, 7, \n");

    // The shape still prints for a type the printer cannot format. Only the elements are replaced
    // by the message, so this tensor's uninitialised contents do not matter.
    std::unique_ptr<Tensor> half(Tensor::create({2}, halide_type_t(halide_type_float, 16)));
    EXPECT_EQ(Printed(*half), "====== Tensor " + Address(half.get()) +
                                  " ======\nDimension: 2, \nData: \nunsupported data type\n");
    // setType accepts uint16, but print() does not format it.
    std::unique_ptr<Tensor> wide(Tensor::create<uint16_t>({2}));
    EXPECT_EQ(Printed(*wide), "====== Tensor " + Address(wide.get()) +
                                  " ======\nDimension: 2, \nData: \nunsupported data type\n");
}

TEST(TensorTest, PrintOfADeviceTensorReadsATemporaryHostCopy) {
    tarn_test::FakeBackend backend;
    std::vector<float> device = {0.5f, -2.0f};
    std::unique_ptr<Tensor> tensor(Tensor::createDevice({2}, halide_type_of<float>()));
    // The tensor has no host memory of its own; the address of the vector stands for its device
    // memory, so print() can reach the values only through the backend.
    tensor->buffer().device = reinterpret_cast<uint64_t>(device.data());
    tensor->describe()->backend = &backend;
    EXPECT_EQ(Printed(*tensor), "====== Tensor " + Address(tensor.get()) +
                                    " ======\nDimension: 2, \nData: 0.500000, -2.000000, \n");
    // Exactly one copy is made for the whole print, not one for each element.
    EXPECT_EQ(backend.copies, 1);
}

TEST(TensorTest, PrintShape) {
    // A tensor of 0 dimensions has no extents to list, so a fixed word is printed in their place.
    Tensor scalar(0);
    testing::internal::CaptureStdout();
    scalar.printShape();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t**Tensor shape**: \t*Scalar*\n");
    std::unique_ptr<Tensor> matrix(Tensor::createDevice({2, 3}, halide_type_of<float>()));
    testing::internal::CaptureStdout();
    matrix->printShape();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t**Tensor shape**: 2, 3, \n");
}

// The interfaces' defaults: what a backend, execution or runtime that overrides nothing answers.
class MinimalExecution : public Tarn::Execution {
  public:
    using Tarn::Execution::Execution;
    // The one member overridden here; the answers checked below for onResize and onClone are
    // therefore the base class's own.
    Tarn::ErrorCode onExecute(const std::vector<Tensor*>&, const std::vector<Tensor*>&) override {
        return Tarn::ERROR_NONE;
    }
};

class MinimalRuntime : public Tarn::Runtime {
  public:
    // The two overrides in this class exist so that it can be instantiated; the queries tested
    // below are left to the base class.
    Tarn::Backend* onCreate(const Tarn::BackendConfig*) const override { return nullptr; }
    void onGarbageCollect(int) override {}
};

TEST(BackendInterfaceTest, DefaultsOfExecutionsAndRuntimes) {
    tarn_test::FakeBackend backend;
    MinimalExecution execution(&backend);
    EXPECT_TRUE(execution.valid());
    EXPECT_EQ(execution.backend(), &backend);
    EXPECT_EQ(execution.onResize({}, {}), Tarn::ERROR_NONE);
    Tarn::Execution* clone = nullptr;
    // The default declines to clone and leaves the output pointer untouched, so a caller that
    // initialised it to null still sees null.
    EXPECT_FALSE(execution.onClone(&backend, nullptr, &clone));
    EXPECT_EQ(clone, nullptr);
    // A null output pointer is a valid way to ask whether cloning is possible, so an
    // implementation must check it before writing.
    EXPECT_FALSE(execution.onClone(&backend, nullptr, nullptr)) << "a question needs no place";

    MinimalRuntime runtime;
    EXPECT_EQ(runtime.onGetCompilerType(), 0);
    EXPECT_EQ(runtime.onGetMemoryInMB(), 0.0f);
    EXPECT_FALSE(runtime.onSetCache("x", 1));
    EXPECT_EQ(runtime.onGetCache(), (std::pair<const void*, std::size_t>{nullptr, 0}));

    EXPECT_EQ(backend.type(), FORWARD_CPU);
    // The two types differ on purpose: the answer has to be the last argument, float, and not
    // int8.
    EXPECT_EQ(backend.chooseRunType(nullptr, halide_type_of<int8_t>(), halide_type_of<float>()),
              halide_type_of<float>());
    EXPECT_FALSE(backend.onMeasure({}, {}, nullptr).supported);
    // A default-constructed Info must be usable as it is, so its fields need initial values: four
    // threads and no configuration.
    Tarn::Backend::Info info;
    EXPECT_EQ(info.threadCount, 4);
    EXPECT_EQ(info.config, nullptr);
}

}  // namespace
