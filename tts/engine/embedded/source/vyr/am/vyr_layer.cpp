#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "tts/engine/embedded/source/vyr/am/vyr_log.h"

namespace kavu {

void vyrLayer::CreateRuntimeState(LayerRuntimeState* state) const {
    state->rings.clear();
    state->rings.push_back(std::make_unique<vyrFloatRuntimeMatrix>());
}

void vyrLayer::ReleaseRuntimeState(LayerRuntimeState* state) const {
    state->rings.clear();
    state->matrices.clear();
    state->control.clear();
}

void vyrLayer::forwardPropRange(const vyrRuntimeMatrixItf&, vyrFloatRuntimeMatrix&, size_t, size_t,
                                const vyrKernelSet&) const {
    VyrError("forwardPropRange", __FILE__, __LINE__, "not implemented yet for this type of layer");
}

void vyrLayer::GetWeights() const {
    VyrError("GetWeights", __FILE__, __LINE__, "not implemented yet for this type of layer");
}

void vyrLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    uint8_t flag = windowed ? 1 : 0;
    buffer->AppendBytes(&flag, 1);
}

void vyrLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    uint8_t flag = 0;
    buffer->ReadBytes(&flag, 1);
    windowed = flag != 0;
}

template <class W, class F>
const W& vyrLayerBase<W, F>::AsInput(const vyrRuntimeMatrixItf& input) {
    const W* typed = dynamic_cast<const W*>(&input);
    if (typed == nullptr) {
        VyrError("forwardProp", __FILE__, __LINE__, "unsupported matrix type");
    }
    return *typed;
}

template class vyrLayerBase<vyrFloatRuntimeMatrix>;
template class vyrLayerBase<vyrFloat16RuntimeMatrix>;
template class vyrLayerBase<vyrFloat8RuntimeMatrix>;

// ---- FILE* form ----

void RequireFile(std::FILE* file, const char* function, const char* source, int line) {
    if (file == nullptr) VyrError(function, source, line, "NULL Pointer\n");
}

namespace {

// Bytes from the position to the end of a regular file, or -1 when that cannot be known.
long long FileBytesLeft(std::FILE* file) {
    struct stat info;
    long position = std::ftell(file);
    if (position < 0 || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size) - position;
}

// The element count of a stored rows x cols: the standard bad-array-length error for a negative
// product (or dimension), a runtime error when the elements are not in the file.
size_t StoredElements(std::FILE* file, int32_t rows, int32_t cols, size_t element_size) {
    int64_t product = static_cast<int64_t>(rows) * cols;
    if (rows < 0 || cols < 0 || static_cast<int32_t>(product) < 0 || product > INT32_MAX) {
        throw std::bad_array_new_length();
    }
    long long left = FileBytesLeft(file);
    if (left >= 0 &&
        static_cast<long long>(product) * static_cast<long long>(element_size) > left) {
        VyrError("ReadMatrixFromFile", __FILE__, __LINE__, "matrix of ", rows, " x ", cols,
                 " runs past the end of the file");
    }
    return static_cast<size_t>(product);
}

template <class M, class T>
void ReadMatrixFromFile(std::FILE* file, M& m) {
    int32_t rows = ReadFileInt32(file, "matrix rows");
    int32_t cols = ReadFileInt32(file, "matrix columns");
    size_t count = StoredElements(file, rows, cols, sizeof(T));
    std::vector<T> block(count);
    ReadFileBytes(file, block.data(), count * sizeof(T), "matrix values");
    if (m.rows_ != static_cast<size_t>(rows) || m.cols_ != static_cast<size_t>(cols)) {
        m.Resize(rows, cols);
    }
    for (size_t c = 0; c < m.cols_; ++c) {
        std::memcpy(m.Col(c), block.data() + c * m.rows_, m.rows_ * sizeof(T));
    }
}

template <class M, class T>
void WriteMatrixToFile(const M& m, std::FILE* file) {
    WriteFileInt32(file, static_cast<int32_t>(m.rows_));
    WriteFileInt32(file, static_cast<int32_t>(m.cols_));
    std::vector<T> block(m.rows_ * m.cols_);
    for (size_t c = 0; c < m.cols_; ++c) {
        std::memcpy(block.data() + c * m.rows_, m.Col(c), m.rows_ * sizeof(T));
    }
    WriteFileBytes(file, block.data(), block.size() * sizeof(T), "matrix values");
}

}  // namespace

void ReadFileBytes(std::FILE* file, void* out, size_t size, const char* what) {
    if (size > 0 && std::fread(out, 1, size, file) != size) {
        VyrError("ReadLayer", __FILE__, __LINE__, "short read of ", what);
    }
}

void WriteFileBytes(std::FILE* file, const void* data, size_t size, const char* what) {
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        VyrError("WriteLayer", __FILE__, __LINE__, "short write of ", what);
    }
}

int32_t ReadFileInt32(std::FILE* file, const char* what) {
    int32_t value;
    ReadFileBytes(file, &value, sizeof value, what);
    return value;
}

float ReadFileFloat(std::FILE* file, const char* what) {
    float value;
    ReadFileBytes(file, &value, sizeof value, what);
    return value;
}

void WriteFileInt32(std::FILE* file, int32_t value) {
    WriteFileBytes(file, &value, sizeof value, "int32");
}

void WriteFileFloat(std::FILE* file, float value) {
    WriteFileBytes(file, &value, sizeof value, "float");
}

void WriteLayerHead(std::FILE* file, FileLayerCode code) {
    WriteFileBytes(file, "Layer", 5, "layer tag");
    WriteFileInt32(file, code);
}

void ReadMatrixFromFileFloat(std::FILE* file, vyrFloatRuntimeMatrix& m) {
    RequireFile(file, __func__, __FILE__, __LINE__);
    ReadMatrixFromFile<vyrFloatRuntimeMatrix, float>(file, m);
}

void ReadMatrixFromFileFloat16(std::FILE* file, vyrFloat16RuntimeMatrix& m) {
    RequireFile(file, __func__, __FILE__, __LINE__);
    ReadMatrixFromFile<vyrFloat16RuntimeMatrix, int16_t>(file, m);
}

void WriteMatrixToFileFloat(const vyrFloatRuntimeMatrix& m, std::FILE* file) {
    RequireFile(file, __func__, __FILE__, __LINE__);
    WriteMatrixToFile<vyrFloatRuntimeMatrix, float>(m, file);
}

void WriteMatrixToFileFloat16(const vyrFloat16RuntimeMatrix& m, std::FILE* file) {
    RequireFile(file, __func__, __FILE__, __LINE__);
    WriteMatrixToFile<vyrFloat16RuntimeMatrix, int16_t>(m, file);
}

}  // namespace kavu
