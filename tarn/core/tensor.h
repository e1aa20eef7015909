// The engine's one data container: a public buffer header (device handle, host pointer, element
// type, dimensions) and a private describe record with what only the engine needs (layout, where
// the memory comes from, use counts, raster regions, quantisation and tensor-array attributes).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/core/halide_type.h"
#include "tarn/schema/tarn_enums_generated.h"

namespace Tarn {

class Backend;

// The most dimensions a tensor has: its dimension records live inside its describe record.
constexpr int kMaxTensorDimensions = 6;
// The most elements shape inference gives one tensor: a shape a model declares or derives must not
// demand gigabytes before anything runs, and the models this engine serves stay far below it.
constexpr int64_t kMaxTensorElements = int64_t{1} << 26;

// One dimension: min is always 0 and flags unused; stride in elements.
struct TensorDimension {
    int32_t min = 0;
    int32_t extent = 0;
    int32_t stride = 0;
    uint32_t flags = 0;
};

// Quantisation of a tensor's values, shared by casts and quantised executions.
struct TensorQuantParams {
    float scale = 0.0f;
    float zero = 0.0f;
    float min = -128.0f;
    float max = 127.0f;
    DataType type = DataType_Int8;
};

// What the size rules of the tensor-array ops know about an array.
struct TensorArrayInfo {
    bool dynamicLength = false;
    bool sameShape = false;
    int32_t arrayLength = 0;
    // One shape per element, or a single shape shared by all.
    std::vector<std::vector<int>> elementShapes;
};

class Tensor {
  public:
    // The order in which a constructor lays out dimensions.
    enum DimensionType {
        TENSORFLOW = 0,  // NHWC
        CAFFE = 1,       // NCHW
        CAFFE_C4 = 2,    // NC4HW4
    };

    struct InsideDescribe {
        enum MemoryType : int32_t {
            MEMORY_BACKEND = 0,  // acquired from a backend, or none yet
            MEMORY_HOST = 1,     // owned by the tensor
            MEMORY_VIRTUAL = 2,  // contents defined by the regions
            MEMORY_OUTSIDE = 3,  // owned outside the engine, never freed by it
        };
        enum Usage : int32_t {
            NORMAL = 0,
            INPUT = 1,
            OUTPUT = 2,
            CONSTANT = 3,
            TRAINABLE = 4,
        };

        // Offsets and strides in elements, one stride per copy axis, outermost first.
        struct RegionView {
            int32_t offset = 0;
            int32_t stride[3] = {1, 1, 1};
        };
        // One raster copy: element (i, j, k) is read at srcView.offset + i*srcView.stride[0] +
        // j*srcView.stride[1] + k*srcView.stride[2] of sourceTensor and written at the same
        // expression over dstView.
        struct Region {
            RegionView srcView;
            RegionView dstView;
            int32_t size[3] = {1, 1, 1};
            Tensor* sourceTensor = nullptr;  // not owned
            Tensor* auxTensor = nullptr;     // not owned; a region with one never fuses
        };

        TARN_DATA_FORMAT layout = TARN_DATA_FORMAT_NCHW;
        // Frees one element of a handle tensor; set by setType for strings.
        void (*handleFree)(void*) = nullptr;
        // Offset of the memory inside the pool chunk that the backend gave it.
        int32_t chunkOffset = 0;
        int32_t memoryType = MEMORY_BACKEND;
        Backend* backend = nullptr;  // not owned
        // Pending readers, counted down by the pipeline.
        int32_t useCount = 0;
        int32_t usage = NORMAL;
        // A net's own constant: its contents never change while the tensor lives, so what an
        // execution derives from them may outlive a resize.
        bool fixedContent = false;
        std::vector<Region> regions;
        TensorDimension dims[kMaxTensorDimensions];
        std::shared_ptr<TensorArrayInfo> tensorArrayInfo;
        std::shared_ptr<TensorQuantParams> quantInfo;
    };

    // The public header of the buffer.
    struct Buffer {
        uint64_t device = 0;
        const void* deviceInterface = nullptr;
        uint8_t* host = nullptr;
        uint64_t flags = 0;
        halide_type_t type;
        int32_t dimensions = 0;
        TensorDimension* dim = nullptr;  // points into the describe record
        void* reserved = nullptr;
    };

    // An empty tensor of `dimSize` dimensions (all extents 0). More than 6 dimensions, or fewer
    // than 0, print a line and give a tensor of 0 dimensions.
    explicit Tensor(int dimSize = 4, DimensionType type = CAFFE);
    // A tensor with the shape and type of `source` in the order `type`; with `allocMemory` it
    // owns 64-byte-aligned host memory of its size.
    Tensor(const Tensor* source, DimensionType type, bool allocMemory = true);
    ~Tensor();
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;

    // Factories return a tensor the caller owns, or null for a shape of more than 6 dimensions.
    // No host memory: a backend acquires it.
    static Tensor* createDevice(const std::vector<int>& shape, halide_type_t type,
                                DimensionType dimType = TENSORFLOW);
    // Host memory of its own when `data` is null; otherwise over `data`, which the caller keeps.
    static Tensor* create(const std::vector<int>& shape, halide_type_t type, void* data = nullptr,
                          DimensionType dimType = TENSORFLOW);
    template <typename T>
    static Tensor* create(const std::vector<int>& shape, void* data = nullptr,
                          DimensionType dimType = TENSORFLOW) {
        return create(shape, halide_type_of<T>(), data, dimType);
    }
    // A host tensor of the device tensor's shape and type, owned by the caller; with `copyData`,
    // null when the copy fails.
    static Tensor* createHostTensorFromDevice(const Tensor* deviceTensor, bool copyData = true);

    // False when this tensor has no backend or its backend's copy fails.
    bool copyFromHostTensor(const Tensor* hostTensor);
    bool copyToHostTensor(Tensor* hostTensor) const;

    const Buffer& buffer() const { return mBuffer; }
    Buffer& buffer() { return mBuffer; }
    InsideDescribe* describe() const { return mDescribe; }

    // TENSORFLOW when the layout is NHWC, else CAFFE.
    DimensionType getDimensionType() const;
    // 1 (strings) for handle elements, else 0.
    int getHandleDataType() const;
    // Sets the element type from a model DataType value; an unsupported one prints
    // "Unsupported data type!" and changes nothing.
    void setType(int type);
    halide_type_t getType() const { return mBuffer.type; }

    template <typename T>
    T* host() const {
        return reinterpret_cast<T*>(mBuffer.host);
    }
    uint64_t deviceId() const { return mBuffer.device; }

    int dimensions() const { return mBuffer.dimensions; }
    std::vector<int> shape() const;
    int length(int index) const { return mBuffer.dim[index].extent; }
    void setLength(int index, int extent) { mBuffer.dim[index].extent = extent; }
    int stride(int index) const { return mBuffer.dim[index].stride; }
    void setStride(int index, int stride) { mBuffer.dim[index].stride = stride; }

    // Byte size: element width times the extents, dimension 1 of an NC4HW4 tensor rounded up to
    // a multiple of 4. -1 when that exceeds INT32_MAX, so that no buffer is sized from it.
    int size() const;
    // size() in elements; 0 when the size is refused.
    int elementSize() const;

    void printShape() const;
    void print() const;

  private:
    Buffer mBuffer;
    InsideDescribe* mDescribe;
};

}  // namespace Tarn
