/*
 * Builds, sizes, copies and prints tensors. The constructors settle layout, extents and element
 * type, and size() derives the byte count from those three; allocation and element counts rely on
 * it. The factories check the number of dimensions first and then go through the constructors.
 * Copies between host and device are handed to the tensor's backend, so they need one to be set.
 * The memory type in the describe record decides whether the destructor frees the host memory.
 */
#include "tarn/core/tensor.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "tarn/core/backend.h"
#include "tarn/core/memory.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {
namespace {

// CAFFE_C4 takes the default branch. The way back loses it: getDimensionType() reports CAFFE for
// that layout, whose extents are in NCHW order.
TARN_DATA_FORMAT LayoutOf(Tensor::DimensionType type) {
    switch (type) {
        case Tensor::TENSORFLOW:
            return TARN_DATA_FORMAT_NHWC;
        case Tensor::CAFFE:
            return TARN_DATA_FORMAT_NCHW;
        default:
            return TARN_DATA_FORMAT_NC4HW4;
    }
}

// The factories ask this before constructing. For too many dimensions the constructor falls back
// to 0, and the setLength calls that follow would write past the 6 dimension records.
bool ShapeFits(const std::vector<int>& shape) {
    return shape.size() <= static_cast<std::size_t>(kMaxTensorDimensions);
}

}  // namespace

// Extents start at 0, so size() is 0 until they are set. A tensor of 0 dimensions is a scalar
// instead: one float, 4 bytes.
Tensor::Tensor(int dimSize, DimensionType type) : mDescribe(new InsideDescribe) {
    if (dimSize < 0 || dimSize > kMaxTensorDimensions) {
        TARN_PRINT("Tensor of %d dimensions: at most 6 are supported\n", dimSize);
        dimSize = 0;
    }
    mDescribe->layout = LayoutOf(type);
    mBuffer.type = halide_type_of<float>();
    mBuffer.dimensions = dimSize;
    mBuffer.dim = mDescribe->dims;
}

// Takes over shape and element type, but not the contents, the quantisation record or handleFree.
Tensor::Tensor(const Tensor* source, DimensionType type, bool allocMemory)
    : mDescribe(new InsideDescribe) {
    mDescribe->layout = TARN_DATA_FORMAT_NC4HW4;
    mBuffer.dim = mDescribe->dims;
    mBuffer.type = source->mBuffer.type;
    mBuffer.dimensions = source->mBuffer.dimensions;
    const auto& quant = source->mDescribe->quantInfo;
    if (quant != nullptr && TensorUtils::DataTypeToHalideType(quant->type) == mBuffer.type) {
        // A quantised tensor is copied as float.
        mBuffer.type = halide_type_of<float>();
    }
    const int dims = mBuffer.dimensions;
    for (int i = 0; i < dims; ++i) {
        mBuffer.dim[i].extent = source->mBuffer.dim[i].extent;
    }
    mDescribe->layout = LayoutOf(type);
    // getDimensionType() answers only TENSORFLOW or CAFFE, so CAFFE_C4 has to become CAFFE before
    // the comparison; otherwise an NCHW source would count as different and be reordered.
    if (type == CAFFE_C4) {
        type = CAFFE;
    }
    // Tensors of up to 3 dimensions keep the order of their extents even when the layout differs.
    if (type != source->getDimensionType() && dims > 3) {
        // NCHW to NHWC moves the channel last; NHWC to NCHW moves it second.
        int order[kMaxTensorDimensions];
        order[0] = 0;
        if (source->getDimensionType() == CAFFE) {
            // With 4 dimensions the order is 0, 2, 3, 1, so 1x3x224x200 becomes 1x224x200x3. The
            // other branch gives 0, 3, 1, 2 and undoes it.
            for (int i = 1; i < dims - 1; ++i) order[i] = i + 1;
            order[dims - 1] = 1;
        } else {
            order[1] = dims - 1;
            for (int i = 2; i < dims; ++i) order[i] = i - 1;
        }
        // Reads the source's extents, since permuting this tensor's own in place would overwrite
        // values still needed.
        for (int i = 0; i < dims; ++i) {
            mBuffer.dim[i].extent = source->mBuffer.dim[order[i]].extent;
        }
    }
    TensorUtils::setLinearLayout(this);
    // Code that reads four dimensions sees 1 for the missing ones.
    for (int i = dims; i < 4; ++i) {
        // The dimension count is unchanged, so shape() and size() ignore these.
        mBuffer.dim[i].extent = 1;
    }
    if (allocMemory) {
        const int bytes = size();
        // An empty tensor (0) or a refused size (-1) gets no memory: host stays null and the
        // memory type stays MEMORY_BACKEND.
        if (bytes > 0) {
            mDescribe->memoryType = InsideDescribe::MEMORY_HOST;
            mBuffer.host = static_cast<uint8_t*>(TarnMemoryAllocAlign(bytes, kMemoryAlignment));
        }
    }
}

// Handle elements go before the array that holds their pointers. The describe record goes last,
// because elementSize() reads the layout from it and the memory type is kept there.
Tensor::~Tensor() {
    if (mBuffer.type.code == halide_type_handle && mBuffer.host != nullptr &&
        mDescribe->handleFree != nullptr) {
        void** elements = reinterpret_cast<void**>(mBuffer.host);
        const int count = elementSize();
        for (int i = 0; i < count; ++i) {
            if (elements[i] != nullptr) {
                mDescribe->handleFree(elements[i]);
            }
        }
    }
    // Memory from a backend or from the caller of create() has another memory type and is left
    // alone.
    if (mDescribe->memoryType == InsideDescribe::MEMORY_HOST && mBuffer.host != nullptr) {
        TarnMemoryFreeAlign(mBuffer.host);
    }
    mDescribe->quantInfo.reset();
    mDescribe->tensorArrayInfo.reset();
    delete mDescribe;
}

Tensor* Tensor::createDevice(const std::vector<int>& shape, halide_type_t type,
                             DimensionType dimType) {
    if (!ShapeFits(shape)) {
        return nullptr;
    }
    auto* tensor = new Tensor(static_cast<int>(shape.size()), dimType);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        tensor->setLength(static_cast<int>(i), shape[i]);
    }
    tensor->mBuffer.type = type;
    TensorUtils::setLinearLayout(tensor);
    return tensor;
}

Tensor* Tensor::create(const std::vector<int>& shape, halide_type_t type, void* data,
                       DimensionType dimType) {
    if (!ShapeFits(shape)) {
        return nullptr;
    }
    Tensor shaped(static_cast<int>(shape.size()), dimType);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        shaped.setLength(static_cast<int>(i), shape[i]);
    }
    shaped.mBuffer.type = type;
    // The stack tensor already has the order dimType, so nothing is reordered here. The new tensor
    // gets dimension records of its own and does not depend on it afterwards.
    auto* tensor = new Tensor(&shaped, dimType, data == nullptr);
    if (data != nullptr) {
        // The memory type stays MEMORY_BACKEND, so the destructor does not free the caller's data.
        // That data must hold size() bytes, including the channel padding for CAFFE_C4.
        tensor->mBuffer.host = static_cast<uint8_t*>(data);
    }
    return tensor;
}

Tensor* Tensor::createHostTensorFromDevice(const Tensor* deviceTensor, bool copyData) {
    Tensor* host = create(deviceTensor->shape(), deviceTensor->getType(), nullptr,
                          TensorUtils::getDimType(deviceTensor));
    if (host != nullptr && copyData && !deviceTensor->copyToHostTensor(host)) {
        // A host tensor of whatever the memory held is no copy of the device tensor.
        delete host;
        return nullptr;
    }
    return host;
}

bool Tensor::copyFromHostTensor(const Tensor* hostTensor) {
    if (mDescribe->backend == nullptr) {
        return false;
    }
    return mDescribe->backend->onCopyBuffer(hostTensor, this) == ERROR_NONE;
}

bool Tensor::copyToHostTensor(Tensor* hostTensor) const {
    if (mDescribe->backend == nullptr) {
        return false;
    }
    return mDescribe->backend->onCopyBuffer(this, hostTensor) == ERROR_NONE;
}

Tensor::DimensionType Tensor::getDimensionType() const {
    return mDescribe->layout == TARN_DATA_FORMAT_NHWC ? TENSORFLOW : CAFFE;
}

int Tensor::getHandleDataType() const { return mBuffer.type.code == halide_type_handle ? 1 : 0; }

// Changes the type but no memory: a buffer that is already allocated keeps its size, so the type
// has to be set first.
void Tensor::setType(int type) {
    if (type == DataType_String) {
        mBuffer.type = halide_type_t(halide_type_handle, 64);
        // The destructor passes each non-null element to this function, so strings must come from
        // malloc or a relative such as strdup.
        mDescribe->handleFree = std::free;
    } else if (!TensorUtils::lookupHalideType(type, &mBuffer.type)) {
        TARN_PRINT("Unsupported data type!\n");
    }
}

std::vector<int> Tensor::shape() const {
    std::vector<int> extents(mBuffer.dimensions);
    for (int i = 0; i < mBuffer.dimensions; ++i) {
        extents[i] = mBuffer.dim[i].extent;
    }
    return extents;
}

// For 1x3x224x224 floats in NC4HW4 the product grows as 4, 4, 16, 3584, 802816 bytes; in NCHW the
// total is 602112. A scalar has no factors and gives the element width.
int Tensor::size() const {
    int64_t bytes = mBuffer.type.bytes();
    const bool packed = mDescribe->layout == TARN_DATA_FORMAT_NC4HW4;
    for (int i = 0; i < mBuffer.dimensions; ++i) {
        int64_t extent = mBuffer.dim[i].extent;
        if (i == 1 && packed) {
            extent = (extent + 3) / 4 * 4;
        }
        bytes *= extent;
        // Extents are 32-bit, so checking after every factor keeps the product in range.
        if (bytes > INT32_MAX || bytes < -int64_t{INT32_MAX}) {
            return -1;
        }
    }
    return static_cast<int>(bytes);
}

// Padding counts as well: 1x3x2x2 in NC4HW4 gives 16 and not 12.
int Tensor::elementSize() const {
    const int bytes = size();
    return bytes < 0 ? 0 : bytes / mBuffer.type.bytes();
}

void Tensor::printShape() const {
    std::string text = "\t**Tensor shape**: ";
    if (mBuffer.dimensions == 0) {
        text += "\t*Scalar*";
    }
    for (int i = 0; i < mBuffer.dimensions; ++i) {
        text += std::to_string(mBuffer.dim[i].extent) + ", ";
    }
    text += "\n";
    TARN_PRINT("%s", text.c_str());
}

namespace {

// Appends one element with the format the printer uses for its type.
template <typename T>
void AppendValue(std::string& text, T value) {
    // The longest text is a float near -FLT_MAX: a sign, 39 digits, a point, 6 decimals and the
    // separator make 49 characters, which fits.
    char digits[64];
    if constexpr (std::is_same_v<T, float>) {
        std::snprintf(digits, sizeof digits, "%f, ", value);
    } else {
        std::snprintf(digits, sizeof digits, "%d, ", static_cast<int>(value));
    }
    text += digits;
}

// T must be the tensor's element type and the host pointer must not be null; print() checks both
// before calling.
template <typename T>
void AppendData(std::string& text, const Tensor* tensor) {
    const T* data = tensor->host<T>();
    // Anything but 4 dimensions is printed flat in memory order, with the padding of an NC4HW4
    // tensor included. The 4-dimensional paths below leave padding out.
    if (tensor->dimensions() != 4) {
        const int count = tensor->elementSize();
        for (int i = 0; i < count; ++i) {
            AppendValue(text, data[i]);
        }
        text += "\n";
        return;
    }
    const int batch = tensor->length(0);
    const auto layout = tensor->describe()->layout;
    if (tensor->getDimensionType() == Tensor::TENSORFLOW) {
        const int height = tensor->length(1), width = tensor->length(2);
        const int channel = tensor->length(3);
        for (int b = 0; b < batch; ++b) {
            const T* start = data + static_cast<int64_t>(b) * height * width * channel;
            text += "batch " + std::to_string(b) + ":\n";
            for (int h = 0; h < height; ++h) {
                for (int w = 0; w < width; ++w) {
                    for (int c = 0; c < channel; ++c) {
                        AppendValue(text, start[(h * width + w) * channel + c]);
                    }
                    text += "\n";
                }
                text += "--------------\n";
            }
        }
        return;
    }
    const int channel = tensor->length(1), height = tensor->length(2);
    const int width = tensor->length(3);
    const T* start = data;
    for (int b = 0; b < batch; ++b) {
        text += "batch " + std::to_string(b) + ":\n";
        for (int c = 0; c < channel; ++c) {
            for (int h = 0; h < height; ++h) {
                for (int w = 0; w < width; ++w) {
                    if (layout == TARN_DATA_FORMAT_NC4HW4) {
                        // Channels lie in blocks of 4. With width 2 and height 2, channel 5 at row
                        // 0, column 1 is element 1 + 4 * (1 + 2 * (0 + 2 * 1)) = 21: block 1
                        // starts at 16 and its second pixel at 20.
                        AppendValue(text,
                                    start[(c % 4) + 4 * (w + width * (h + height * (c / 4)))]);
                    } else {
                        AppendValue(text, start[(c * height + h) * width + w]);
                    }
                }
                text += "\n";
            }
            text += "--------------\n";
        }
        if (layout == TARN_DATA_FORMAT_NC4HW4) {
            // Padding counts in the step between batches: 5 channels of 2x2 take 2 blocks, 32
            // elements, against 20 in planar order.
            start += static_cast<int64_t>((channel + 3) / 4) * height * width * 4;
        } else {
            start += static_cast<int64_t>(channel) * height * width;
        }
    }
}

}  // namespace

void Tensor::print() const {
    char address[64];
    std::snprintf(address, sizeof address,
                  "====== Tensor %p ======", static_cast<const void*>(this));
    std::string text = address;
    text += "\nDimension: ";
    for (int i = 0; i < mBuffer.dimensions; ++i) {
        text += std::to_string(mBuffer.dim[i].extent) + ", ";
    }
    // A device tensor prints through a temporary host copy.
    std::unique_ptr<Tensor> hostCopy;
    const Tensor* printed = this;
    // Host memory is preferred when both exist. The copy is null when the tensor has no backend or
    // the copy fails, which the null test below catches.
    if (mBuffer.host == nullptr && mBuffer.device != 0) {
        hostCopy.reset(createHostTensorFromDevice(this, true));
        printed = hostCopy.get();
    }
    text += "\nData: ";
    const halide_type_t type = mBuffer.type;
    if (printed == nullptr || printed->buffer().host == nullptr) {
        // Nothing to read: the shape alone.
    } else if (type == halide_type_of<int8_t>()) {
        AppendData<int8_t>(text, printed);
    } else if (type == halide_type_of<int16_t>()) {
        AppendData<int16_t>(text, printed);
    } else if (type == halide_type_of<int32_t>()) {
        AppendData<int32_t>(text, printed);
    } else if (type == halide_type_of<uint8_t>()) {
        AppendData<uint8_t>(text, printed);
    } else if (type == halide_type_of<float>()) {
        AppendData<float>(text, printed);
    } else {
        text += "\nunsupported data type";
    }
    // Whatever comes next starts a line of its own.
    if (text.back() != '\n') text += "\n";
    TARN_PRINT("%s", text.c_str());
}

}  // namespace Tarn
