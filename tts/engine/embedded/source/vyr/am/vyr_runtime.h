// The run-time matrices of the network runtime: column-major storage (one column is one frame, or
// one output unit's weights), 32-byte aligned columns, float32, float16 (int16 codes and a scale)
// and float8 (uint8 codes, a scale and a zero point); their views, the frame ring of a float
// matrix and the byte buffer of the packed network form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kavu {

[[noreturn]] void ThrowBadAlloc();

// The bytes of the packed network form. Writers append at the end; readers consume from the read
// position and report a buffer that ends too early as a runtime error.
class QuantNetBuffer {
  public:
    QuantNetBuffer() = default;
    explicit QuantNetBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    void AppendInt32(const void* value);
    void AppendInt64(const void* value);
    void AppendBytes(const void* data, size_t size);

    // Copies `size` bytes at the read position to `out` and moves past them.
    void ReadBytes(void* out, size_t size);
    uint32_t ReadUint32();
    int32_t ReadInt32();
    float ReadFloat();
    // Fails unless `size` bytes remain at the read position.
    void Require(size_t size) const;
    // Fails unless rows x cols elements of `element_size` bytes remain (also when that overflows).
    void RequireElements(size_t rows, size_t cols, size_t element_size) const;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }
    void Rewind() { position_ = 0; }

  private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> scratch_;
    size_t position_ = 0;
};

class vyrRuntimeMatrixItf {
  public:
    virtual ~vyrRuntimeMatrixItf() = default;
    virtual void SerializeToBuffer(QuantNetBuffer& buffer) const = 0;
    virtual void DeserializeFromBuffer(QuantNetBuffer& buffer) = 0;
};

// Owns `data_` (released with free()) unless it is a view; its buffer form is one contiguous block.
template <class T>
class vyrRuntimeMatrixBase : public vyrRuntimeMatrixItf {
  public:
    vyrRuntimeMatrixBase() = default;
    vyrRuntimeMatrixBase(const vyrRuntimeMatrixBase&) = delete;
    vyrRuntimeMatrixBase& operator=(const vyrRuntimeMatrixBase&) = delete;
    // Moves hand the storage over; the matrix moved from is left empty.
    vyrRuntimeMatrixBase(vyrRuntimeMatrixBase&& other) noexcept { Swap(other); }
    vyrRuntimeMatrixBase& operator=(vyrRuntimeMatrixBase&& other) noexcept {
        Swap(other);
        return *this;
    }
    ~vyrRuntimeMatrixBase() override;

    void SerializeToBuffer(QuantNetBuffer& buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer& buffer) override;

    size_t rows_ = 0;
    size_t cols_ = 0;
    T* data_ = nullptr;
    size_t capacity_ = 0;  // bytes at data_; 0 in a view

  private:
    void Swap(vyrRuntimeMatrixBase& other) noexcept {
        std::swap(rows_, other.rows_);
        std::swap(cols_, other.cols_);
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
    }
};

// Columns `stride_` elements apart, each starting on a 32-byte boundary when rows_ > 1.
template <class T>
class vyrRuntimeColumnMatrix : public vyrRuntimeMatrixBase<T> {
  public:
    // Elements a column stride is rounded up to: 32 bytes.
    static constexpr size_t kUnit = 32 / sizeof(T);

    vyrRuntimeColumnMatrix() = default;
    vyrRuntimeColumnMatrix(vyrRuntimeColumnMatrix&& other) noexcept
        : vyrRuntimeMatrixBase<T>(std::move(other)) {
        std::swap(stride_, other.stride_);
    }
    vyrRuntimeColumnMatrix& operator=(vyrRuntimeColumnMatrix&& other) noexcept {
        vyrRuntimeMatrixBase<T>::operator=(std::move(other));
        std::swap(stride_, other.stride_);
        return *this;
    }

    // Gives the matrix the shape rows x cols. Storage only grows; old bytes keep their byte
    // offsets and new bytes are zero. Throws std::bad_alloc (also for a size that overflows) and
    // leaves the shape as it was when it does.
    void Resize(size_t rows, size_t cols);

    T* Col(size_t col) { return this->data_ + col * stride_; }
    const T* Col(size_t col) const { return this->data_ + col * stride_; }
    T& At(size_t row, size_t col) { return this->data_[col * stride_ + row]; }
    const T& At(size_t row, size_t col) const { return this->data_[col * stride_ + row]; }

    void SerializeToBuffer(QuantNetBuffer& buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer& buffer) override;

    size_t stride_ = 0;

  protected:
    void ReadColumns(QuantNetBuffer& buffer);
};

class vyrFloatRuntimeMatrix : public vyrRuntimeColumnMatrix<float> {
  public:
    vyrFloatRuntimeMatrix() = default;
    vyrFloatRuntimeMatrix(size_t rows, size_t cols) { Resize(rows, cols); }
    // A deep copy: the new matrix gets its own storage.
    vyrFloatRuntimeMatrix(const vyrFloatRuntimeMatrix& other);
    vyrFloatRuntimeMatrix& operator=(const vyrFloatRuntimeMatrix&) = delete;
    vyrFloatRuntimeMatrix(vyrFloatRuntimeMatrix&&) = default;
    vyrFloatRuntimeMatrix& operator=(vyrFloatRuntimeMatrix&&) = default;

    vyrFloatRuntimeMatrix& CopyFrom(const vyrFloatRuntimeMatrix& src);
    void SetZero();
    // Copies src's first column into every column.
    void SetBias(const vyrFloatRuntimeMatrix& src);

    // Gives the matrix rows x cols. A ring in use keeps its frames in order and may get more
    // columns than asked for; it never shrinks.
    void Reserve(size_t rows, size_t cols);
    // Appends one frame to the ring; false (nothing stored) when the ring is full or n != rows_.
    bool PushColumn(const float* frame, size_t n);

    size_t head_ = SIZE_MAX;  // column of the oldest frame
    size_t tail_ = SIZE_MAX;  // column the next frame goes to
    size_t count_ = 0;        // frames held; 0 when not in use as a ring
};

// Copies numCols columns of numRows floats; the caller keeps every range inside both matrices.
void CopyBlock(vyrFloatRuntimeMatrix& dst, const vyrFloatRuntimeMatrix& src, size_t srcRow,
               size_t dstCol, size_t dstRow, size_t numCols, size_t numRows);

// A window on another float matrix's storage; it frees nothing and must not outlive its source.
class vyrFloatRuntimeMatrixView : public vyrFloatRuntimeMatrix {
  public:
    explicit vyrFloatRuntimeMatrixView(const vyrFloatRuntimeMatrix& source);
    // A copy shows the same storage as the view copied.
    vyrFloatRuntimeMatrixView(const vyrFloatRuntimeMatrixView& other);
    vyrFloatRuntimeMatrixView& operator=(const vyrFloatRuntimeMatrixView&) = delete;
    ~vyrFloatRuntimeMatrixView() override;

    vyrFloatRuntimeMatrixView& ColView(size_t col);
    vyrFloatRuntimeMatrixView& ColView(size_t start, size_t n);
    vyrFloatRuntimeMatrixView& RowView(size_t start, size_t n);
    vyrFloatRuntimeMatrixView& ColRowView(size_t col, size_t rowStart, size_t n);

    const vyrFloatRuntimeMatrix* source_;
};

class vyrShortRuntimeMatrix : public vyrRuntimeColumnMatrix<short> {};

// Element value: code x scale_.
class vyrFloat16RuntimeMatrix : public vyrShortRuntimeMatrix {
  public:
    // Codes src with headroom 2^e above its largest magnitude.
    void QuantizeFrom(const vyrFloatRuntimeMatrix& src, int e);
    // The same with `magnitude` in place of src's largest one: columns of a larger input, coded
    // a few at a time, get the codes they would get all at once.
    void QuantizeFrom(const vyrFloatRuntimeMatrix& src, int e, float magnitude);

    void SerializeToBuffer(QuantNetBuffer& buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer& buffer) override;

    float range_ = 0.0f;
    float scale_ = 1.0f;
    int16_t levels_ = 32767;
};

class vyrFloat16RuntimeMatrixView : public vyrFloat16RuntimeMatrix {
  public:
    explicit vyrFloat16RuntimeMatrixView(const vyrFloat16RuntimeMatrix& source);
    // A copy shows the same storage as the view copied.
    vyrFloat16RuntimeMatrixView(const vyrFloat16RuntimeMatrixView& other);
    vyrFloat16RuntimeMatrixView& operator=(const vyrFloat16RuntimeMatrixView&) = delete;
    ~vyrFloat16RuntimeMatrixView() override;

    vyrFloat16RuntimeMatrixView& ColView(size_t col);
    vyrFloat16RuntimeMatrixView& ColView(size_t start, size_t n);

    const vyrFloat16RuntimeMatrix* source_;
};

// The float16 row coder: groups of four round to nearest even, the rest half away from zero;
// codes are clamped to [-(levels + 1), levels]. Not-a-number codes as 0.
void QuantizeRowFloat16(int16_t* out, const float* in, size_t n, int16_t levels, float inverse);

class vyrUnsignedCharRuntimeMatrix : public vyrRuntimeColumnMatrix<unsigned char> {};

// Element value: code x scale_ + min_.
class vyrFloat8RuntimeMatrix : public vyrUnsignedCharRuntimeMatrix {
  public:
    vyrFloat8RuntimeMatrix() = default;
    vyrFloat8RuntimeMatrix(vyrFloat8RuntimeMatrix&& other) noexcept;
    vyrFloat8RuntimeMatrix& operator=(vyrFloat8RuntimeMatrix&& other) noexcept;
    ~vyrFloat8RuntimeMatrix() override;

    // Makes room for `cols` column sums (the table keeps its capacity across quantisations).
    void ReserveColSums(size_t cols);
    // Recomputes the column sums from the codes (for weights read from the packed form).
    void ComputeColSums();

    void SerializeToBuffer(QuantNetBuffer& buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer& buffer) override;

    float max_ = 0.0f;
    float min_ = 0.0f;  // the value of code 0
    float scale_ = 1.0f;
    uint8_t levels_ = 255;
    uint32_t* col_sums_ = nullptr;  // one sum of codes per column; owned unless a view

  protected:
    size_t col_sums_capacity_ = 0;
};

class vyrFloat8RuntimeMatrixView : public vyrFloat8RuntimeMatrix {
  public:
    explicit vyrFloat8RuntimeMatrixView(const vyrFloat8RuntimeMatrix& source);
    // A copy shows the same storage as the view copied.
    vyrFloat8RuntimeMatrixView(const vyrFloat8RuntimeMatrixView& other);
    vyrFloat8RuntimeMatrixView& operator=(const vyrFloat8RuntimeMatrixView&) = delete;
    ~vyrFloat8RuntimeMatrixView() override;

    vyrFloat8RuntimeMatrixView& ColView(size_t col);
    vyrFloat8RuntimeMatrixView& ColView(size_t start, size_t n);

    const vyrFloat8RuntimeMatrix* source_;
};

// A scalar Max-Lloyd quantiser's tables; the analysers construct, train and use it.
template <class T>
class MaxLloydQuantizer {
  public:
    explicit MaxLloydQuantizer(int32_t bits);
    MaxLloydQuantizer(const MaxLloydQuantizer&) = delete;
    MaxLloydQuantizer& operator=(const MaxLloydQuantizer&) = delete;
    virtual ~MaxLloydQuantizer();

    // Fits the levels to `values` in at most ten rounds of Lloyd's iteration (each round's number
    // and a blank go to standard output, on one line that a line feed ends); true when the
    // thresholds settled. An empty list gives
    // false and changes nothing.
    bool Train(const std::vector<T>& values);

    T* thresholds_ = nullptr;  // num_levels_ + 1 decision thresholds
    T* codebook_ = nullptr;    // num_levels_ reproduction values
    int32_t bits_ = 0;
    uint32_t num_levels_ = 0;
    bool trained_ = false;
};

extern template class vyrRuntimeMatrixBase<float>;
extern template class vyrRuntimeMatrixBase<short>;
extern template class vyrRuntimeMatrixBase<unsigned char>;
extern template class vyrRuntimeColumnMatrix<float>;
extern template class vyrRuntimeColumnMatrix<short>;
extern template class vyrRuntimeColumnMatrix<unsigned char>;
extern template class MaxLloydQuantizer<float>;

}  // namespace kavu
