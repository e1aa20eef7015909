/*
 * Holds the network's matrices in memory, moves them to and from the packed byte buffer, codes
 * floats as int16 and fits a scalar quantiser. Resize underlies the copying, reading and coding of
 * column matrices, and it only ever enlarges a block. A view borrows its source's data_ and is
 * marked by capacity_ 0, which growth checks refuse and which its destructor backs up by dropping
 * the pointer. Reading consumes the buffer in the order in which writing appended to it, shape
 * first, and checks that the bytes exist before allocating for them.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/messages.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"

namespace kavu {

void ThrowBadAlloc() { throw std::bad_alloc(); }

namespace {

// a x b, or std::bad_alloc when the product does not fit a size_t.
size_t CheckedMul(size_t a, size_t b) {
    size_t product;
    if (__builtin_mul_overflow(a, b, &product)) ThrowBadAlloc();
    return product;
}

}  // namespace

// ---- QuantNetBuffer ----

void QuantNetBuffer::AppendInt32(const void* value) {
    // The four bytes go in as they lie in memory, so the caller may point at any 4-byte value; the
    // float16 matrix passes its float range_ and scale_ this way.
    scratch_.assign(4, 0);
    std::memcpy(scratch_.data(), value, 4);
    bytes_.insert(bytes_.end(), scratch_.begin(), scratch_.end());
}

void QuantNetBuffer::AppendInt64(const void* value) {
    scratch_.assign(8, 0);
    std::memcpy(scratch_.data(), value, 8);
    bytes_.insert(bytes_.end(), scratch_.begin(), scratch_.end());
}

void QuantNetBuffer::AppendBytes(const void* data, size_t size) {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
}

// A failure leaves position_ where it was, since ReadBytes moves it only after this check has
// passed.
void QuantNetBuffer::Require(size_t size) const {
    if (size > remaining()) {
        VyrError(__func__, __FILE__, __LINE__, "buffer too short: ", size,
                 " bytes needed at position ", position_, ", ", remaining(), " left");
    }
}

// The products are checked for overflow first: a wrapped product could come out small and pass the
// test for remaining bytes.
void QuantNetBuffer::RequireElements(size_t rows, size_t cols, size_t element_size) const {
    size_t count, bytes;
    if (__builtin_mul_overflow(rows, cols, &count) ||
        __builtin_mul_overflow(count, element_size, &bytes)) {
        VyrError(__func__, __FILE__, __LINE__, "buffer too short: ", rows, " x ", cols,
                 " elements needed at position ", position_, ", ", remaining(), " bytes left");
    }
    Require(bytes);
}

void QuantNetBuffer::ReadBytes(void* out, size_t size) {
    Require(size);
    // An empty buffer may have a null data(), and memcpy must not be given a null pointer even for
    // zero bytes.
    if (size > 0) std::memcpy(out, bytes_.data() + position_, size);
    position_ += size;
}

uint32_t QuantNetBuffer::ReadUint32() {
    uint32_t value;
    ReadBytes(&value, sizeof value);
    return value;
}

int32_t QuantNetBuffer::ReadInt32() {
    int32_t value;
    ReadBytes(&value, sizeof value);
    return value;
}

float QuantNetBuffer::ReadFloat() {
    float value;
    ReadBytes(&value, sizeof value);
    return value;
}

// ---- contiguous matrices ----

template <class T>
vyrRuntimeMatrixBase<T>::~vyrRuntimeMatrixBase() {
    // free() suits blocks from both realloc and posix_memalign. View destructors run before this
    // one and null data_, so borrowed storage is not released here.
    if (data_ != nullptr) std::free(data_);
}

namespace {

void AppendShape(QuantNetBuffer& buffer, size_t rows, size_t cols) {
    // Stored dimensions are 32-bit.
    uint32_t r = static_cast<uint32_t>(rows);
    uint32_t c = static_cast<uint32_t>(cols);
    buffer.AppendInt32(&r);
    buffer.AppendInt32(&c);
}

}  // namespace

template <class T>
void vyrRuntimeMatrixBase<T>::SerializeToBuffer(QuantNetBuffer& buffer) const {
    AppendShape(buffer, rows_, cols_);
    buffer.AppendBytes(data_, rows_ * cols_ * sizeof(T));
}

template <class T>
void vyrRuntimeMatrixBase<T>::DeserializeFromBuffer(QuantNetBuffer& buffer) {
    size_t rows = buffer.ReadUint32();
    size_t cols = buffer.ReadUint32();
    // An empty shape keeps data_ and capacity_, so a later read can use the block again.
    if (rows == 0 || cols == 0) {
        rows_ = cols_ = 0;
        return;
    }
    // Once this passes, the product below cannot overflow, and a huge stored shape is refused
    // before any memory is requested for it.
    buffer.RequireElements(rows, cols, sizeof(T));
    const size_t bytes = rows * cols * sizeof(T);
    if (capacity_ < bytes) {
        // Bytes at data_ with no capacity mean a view; realloc would act on a block that belongs
        // to its source.
        if (capacity_ == 0 && data_ != nullptr) {
            VyrError(__func__, __FILE__, __LINE__, "a view cannot be resized");
        }
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // alive, and data_ must go on owning it when the exception leaves.
        void* grown = std::realloc(data_, bytes);
        if (grown == nullptr) ThrowBadAlloc();
        std::memset(static_cast<uint8_t*>(grown) + capacity_, 0, bytes - capacity_);
        data_ = static_cast<T*>(grown);
        capacity_ = bytes;
    }
    rows_ = rows;
    cols_ = cols;
    buffer.ReadBytes(data_, bytes);
}

// ---- column matrices ----

template <class T>
void vyrRuntimeColumnMatrix<T>::Resize(size_t rows, size_t cols) {
    // Only the shape is cleared; the block stays for the next Resize.
    if (rows == 0 || cols == 0) {
        this->rows_ = this->cols_ = stride_ = 0;
        return;
    }
    // Rounding up adds kUnit - 1, which would wrap for row counts near SIZE_MAX.
    if (rows > SIZE_MAX - kUnit) ThrowBadAlloc();
    // With floats kUnit is 8, so 10 rows give a stride of 16; with bytes kUnit is 32 and the same
    // 10 rows give 32.
    size_t stride = (rows + kUnit - 1) / kUnit * kUnit;
    size_t need = CheckedMul(CheckedMul(stride, cols), sizeof(T));
    if (need > this->capacity_) {
        if (this->capacity_ == 0 && this->data_ != nullptr) {
            // A view: growing it would free its source's storage.
            VyrError(__func__, __FILE__, __LINE__, "a view cannot be resized");
        }
        void* block = nullptr;
        // realloc does not promise 32-byte alignment, so growth takes a fresh aligned block and
        // copies the old one over. Nothing in the matrix has changed yet if this throws.
        if (posix_memalign(&block, 32, need) != 0 || block == nullptr) ThrowBadAlloc();
        auto* bytes = static_cast<uint8_t*>(block);
        if (this->data_ != nullptr) {
            // The whole old capacity is copied, not just the present shape, as bytes beyond the
            // shape also keep their offsets. If the stride changes, elements therefore land at
            // other row and column positions.
            std::memcpy(bytes, this->data_, this->capacity_);
            std::free(this->data_);
        }
        std::memset(bytes + this->capacity_, 0, need - this->capacity_);
        this->data_ = static_cast<T*>(block);
        this->capacity_ = need;
    }
    this->rows_ = rows;
    this->cols_ = cols;
    // A single row is packed without gaps, so its elements can be walked as a plain array. The
    // block is still sized for the padded stride: 1 x 5 floats reserve 160 bytes and use the first
    // 20.
    stride_ = rows == 1 ? 1 : stride;
}

template <class T>
void vyrRuntimeColumnMatrix<T>::SerializeToBuffer(QuantNetBuffer& buffer) const {
    AppendShape(buffer, this->rows_, this->cols_);
    // Going column by column leaves the padding out, so the bytes match the contiguous form of the
    // base class.
    for (size_t c = 0; c < this->cols_; ++c) buffer.AppendBytes(Col(c), this->rows_ * sizeof(T));
}

template <class T>
void vyrRuntimeColumnMatrix<T>::ReadColumns(QuantNetBuffer& buffer) {
    size_t rows = buffer.ReadUint32();
    size_t cols = buffer.ReadUint32();
    if (rows != 0 && cols != 0) {
        // The bytes must be there before anything is allocated for them.
        buffer.RequireElements(rows, cols, sizeof(T));
    }
    Resize(rows, cols);
    for (size_t c = 0; c < this->cols_; ++c) buffer.ReadBytes(Col(c), this->rows_ * sizeof(T));
}

template <class T>
void vyrRuntimeColumnMatrix<T>::DeserializeFromBuffer(QuantNetBuffer& buffer) {
    ReadColumns(buffer);
}

// ---- float matrices ----

vyrFloatRuntimeMatrix::vyrFloatRuntimeMatrix(const vyrFloatRuntimeMatrix& other)
    : vyrRuntimeColumnMatrix<float>() {
    // Ring positions are not copied: the new matrix has count_ 0 and holds the columns in storage
    // order, wherever the source's oldest frame was.
    CopyFrom(other);
}

// Copies per column because the strides may differ when the source is a view. The destination
// cannot be a view unless src is empty: its capacity_ of 0 makes Resize fail even for an equal
// shape.
vyrFloatRuntimeMatrix& vyrFloatRuntimeMatrix::CopyFrom(const vyrFloatRuntimeMatrix& src) {
    if (&src == this) return *this;
    Resize(src.rows_, src.cols_);
    for (size_t c = 0; c < cols_; ++c) std::memcpy(Col(c), src.Col(c), rows_ * sizeof(float));
    return *this;
}

void vyrFloatRuntimeMatrix::SetZero() {
    for (size_t c = 0; c < cols_; ++c) std::memset(Col(c), 0, rows_ * sizeof(float));
}

// Reads rows_ floats from the start of src, so src must have at least that many rows.
void vyrFloatRuntimeMatrix::SetBias(const vyrFloatRuntimeMatrix& src) {
    for (size_t c = 0; c < cols_; ++c) std::memcpy(Col(c), src.data_, rows_ * sizeof(float));
}

void vyrFloatRuntimeMatrix::Reserve(size_t rows, size_t cols) {
    // Without frames there is no order to keep, so the matrix takes exactly the requested shape,
    // which may be smaller than before.
    if (count_ == 0) {
        if (rows != rows_ || cols != cols_) Resize(rows, cols);
        return;
    }
    if (rows != rows_) {
        VyrError(__func__, __FILE__, __LINE__, "#rows are mismatch, ", rows, " vs. ", rows_);
    }
    if (cols <= cols_) return;
    // The frames lie unbroken from head_ to tail_ - 1. The stride depends on the row count alone,
    // so they stay in their columns, and the new columns follow.
    if (tail_ > head_) {
        Resize(rows, cols);
        return;
    }
    // The frames wrap round the end (or fill the ring): the wrapped part moves behind the old end.
    size_t old = cols_;
    // The growth must be at least tail_ columns to hold the wrapped part. With 4 columns, head_ 3
    // and tail_ 2, a request for 5 gives 6: columns 0 and 1 move to 4 and 5, tail_ becomes (2 + 4)
    // % 6 = 0, and the order reads 3, 4, 5.
    size_t grow = std::max(cols - old, tail_);
    Resize(rows, old + grow);
    std::memmove(Col(old), Col(0), tail_ * stride_ * sizeof(float));
    tail_ = (tail_ + old) % cols_;
}

bool vyrFloatRuntimeMatrix::PushColumn(const float* frame, size_t n) {
    // A matrix without columns counts as full, which also keeps the modulo below from dividing by
    // zero.
    if (count_ == cols_ || n != rows_) return false;
    // An empty ring starts again at column 0; this also replaces the initial SIZE_MAX positions
    // before they are used as an index.
    if (count_ == 0) head_ = tail_ = 0;
    std::memcpy(Col(tail_), frame, n * sizeof(float));
    ++count_;
    tail_ = (tail_ + 1) % cols_;
    return true;
}

// Source columns are taken from column 0 on; to start elsewhere, pass a view. The two ranges must
// not overlap, as memcpy does the copying.
void CopyBlock(vyrFloatRuntimeMatrix& dst, const vyrFloatRuntimeMatrix& src, size_t srcRow,
               size_t dstCol, size_t dstRow, size_t numCols, size_t numRows) {
    for (size_t i = 0; i < numCols; ++i) {
        std::memcpy(dst.Col(dstCol + i) + dstRow, src.Col(i) + srcRow, numRows * sizeof(float));
    }
}

// ---- views ----

namespace {

// Capacity 0 beside a non-null data_ is the mark by which Resize and DeserializeFromBuffer
// recognise a view and refuse to grow it.
template <class View, class Source>
void CopyColumnFields(View& view, const Source& source) {
    view.rows_ = source.rows_;
    view.cols_ = source.cols_;
    view.data_ = source.data_;
    view.stride_ = source.stride_;
    view.capacity_ = 0;
}

[[noreturn]] void ColumnOutOfRange(const char* function, int line) {
    VyrError(function, __FILE__, line, "requested column out of range");
}

// Narrows a view to columns start .. start + n - 1 of its source; returns the column offset.
template <class View>
size_t NarrowColumns(View& view, size_t start, size_t n, const char* function, int line) {
    // The second test catches a sum that wraps: start SIZE_MAX with n 2 adds up to 1. Columns
    // count from the source, not from the present window, so a second call replaces the first. It
    // also sets data_ back to row 0; ColRowView sets both offsets together.
    if (start + n > view.source_->cols_ || start + n < start) ColumnOutOfRange(function, line);
    view.cols_ = n;
    view.data_ = view.source_->data_ + start * view.source_->stride_;
    return start;
}

}  // namespace

// Pointer, shape and stride are taken as they are now. If the source later grows into a new block,
// this window still points at the old one and must be made anew.
vyrFloatRuntimeMatrixView::vyrFloatRuntimeMatrixView(const vyrFloatRuntimeMatrix& source)
    : source_(&source) {
    CopyColumnFields(*this, source);
}

// The copy begins with the other view's window, but later narrowing is measured against the
// original source.
vyrFloatRuntimeMatrixView::vyrFloatRuntimeMatrixView(const vyrFloatRuntimeMatrixView& other)
    : vyrFloatRuntimeMatrix(), source_(other.source_) {
    CopyColumnFields(*this, other);
}

// The base destructor frees a non-null data_, and this block belongs to the source.
vyrFloatRuntimeMatrixView::~vyrFloatRuntimeMatrixView() { data_ = nullptr; }

vyrFloatRuntimeMatrixView& vyrFloatRuntimeMatrixView::ColView(size_t col) {
    NarrowColumns(*this, col, 1, __func__, __LINE__);
    return *this;
}

vyrFloatRuntimeMatrixView& vyrFloatRuntimeMatrixView::ColView(size_t start, size_t n) {
    NarrowColumns(*this, start, n, __func__, __LINE__);
    return *this;
}

vyrFloatRuntimeMatrixView& vyrFloatRuntimeMatrixView::RowView(size_t start, size_t n) {
    if (start + n > source_->rows_ || start + n < start) {
        VyrError(__func__, __FILE__, __LINE__, "requested row out of range");
    }
    rows_ = n;
    // Columns keep the source's stride, but they start on a 32-byte boundary only when start is a
    // multiple of kUnit, so code reading through views needs unaligned loads.
    data_ = source_->data_ + start;
    return *this;
}

vyrFloatRuntimeMatrixView& vyrFloatRuntimeMatrixView::ColRowView(size_t col, size_t rowStart,
                                                                 size_t n) {
    if (col + 1 > source_->cols_ || col + 1 < col) ColumnOutOfRange(__func__, __LINE__);
    if (rowStart + n > source_->rows_ || rowStart + n < rowStart) {
        VyrError(__func__, __FILE__, __LINE__, "requested row out of range");
    }
    rows_ = n;
    cols_ = 1;
    data_ = source_->data_ + col * source_->stride_ + rowStart;
    return *this;
}

// ---- float16 ----

void QuantizeRowFloat16(int16_t* out, const float* in, size_t n, int16_t levels, float inverse) {
    // With 32767 levels the limits are -32768 and 32767, the full int16 range.
    const float lo = -(static_cast<float>(levels) + 1.0f);
    const float hi = static_cast<float>(levels);
    const __m128 scale = _mm_set1_ps(inverse);
    const __m128 low = _mm_set1_ps(lo);
    const __m128 high = _mm_set1_ps(hi);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
        v = _mm_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // This must come before the clamp: _mm_max_ps returns its second operand when one is not a
        // number, which would turn such a value into the lowest code.
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // not-a-number codes as 0
        // Clamping precedes the conversion because _mm_cvtps_epi32 yields the most negative int
        // for anything out of range, so a large positive value would end as -32768.
        v = _mm_min_ps(_mm_max_ps(v, low), high);
        __m128i codes = _mm_packs_epi32(_mm_cvtps_epi32(v), _mm_setzero_si128());
        // Stores the low eight bytes, four codes, so nothing is written past the group.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), codes);
    }
    // The last n % 4 values round differently: 2.5 becomes 3 here but 2 in a group of four. A
    // value's code can thus depend on its row, so splitting a column by rows may change codes,
    // while splitting a matrix by columns does not.
    for (; i < n; ++i) {
        float v = std::roundf(in[i] * inverse);
        if (std::isnan(v)) v = 0.0f;
        v = v > lo ? v : lo;
        out[i] = v > hi ? levels : static_cast<int16_t>(v);
    }
}

void vyrFloat16RuntimeMatrix::QuantizeFrom(const vyrFloatRuntimeMatrix& src, int e) {
    range_ = 0.0f;
    // The largest magnitude; not-a-number is passed over.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 vm = _mm256_setzero_ps();
    float m = 0.0f;
    for (size_t c = 0; c < src.cols_; ++c) {
        const float* col = src.Col(c);
        size_t r = 0;
        for (; r + 8 <= src.rows_; r += 8) {
            // The operand order matters: with a not-a-number lane in the first operand the
            // instruction returns the second, here the maximum so far. std::max(m, x) below keeps
            // m in the same way.
            vm = _mm256_max_ps(_mm256_andnot_ps(sign, _mm256_loadu_ps(col + r)), vm);
        }
        for (; r < src.rows_; ++r) m = std::max(m, std::fabs(col[r]));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, vm);
    for (float lane : lanes) m = std::max(m, lane);
    QuantizeFrom(src, e, m);
}

// With magnitude 1 and e = 1, range_ is 2 and scale_ is 2 / 32767.5, so 1.0 becomes 16383.75 and
// is coded as 16384, leaving half the range as headroom. Values beyond range_ are clamped.
void vyrFloat16RuntimeMatrix::QuantizeFrom(const vyrFloatRuntimeMatrix& src, int e,
                                           float magnitude) {
    const float m = magnitude;
    range_ = std::ldexp(1.0f, e) * m;
    scale_ = range_ / (static_cast<float>(levels_) + 0.5f);
    if (rows_ != src.rows_ || cols_ != src.cols_) Resize(src.rows_, src.cols_);
    // For an all-zero source measured by the overload above, scale_ is 0 and this is infinite.
    // Zero times infinity is not a number, which the row coder turns into 0, so the matrix still
    // decodes to zeros.
    const float inverse = 1.0f / scale_;
    for (size_t c = 0; c < cols_; ++c) {
        QuantizeRowFloat16(Col(c), src.Col(c), rows_, levels_, inverse);
    }
}

void vyrFloat16RuntimeMatrix::SerializeToBuffer(QuantNetBuffer& buffer) const {
    vyrRuntimeColumnMatrix<short>::SerializeToBuffer(buffer);
    // range_ and scale_ follow the codes as raw float bits, and the reader takes them in this
    // order. levels_ is not written, so the reading matrix keeps its own.
    buffer.AppendInt32(&range_);
    buffer.AppendInt32(&scale_);
}

void vyrFloat16RuntimeMatrix::DeserializeFromBuffer(QuantNetBuffer& buffer) {
    ReadColumns(buffer);
    range_ = buffer.ReadFloat();
    scale_ = buffer.ReadFloat();
}

vyrFloat16RuntimeMatrixView::vyrFloat16RuntimeMatrixView(const vyrFloat16RuntimeMatrix& source)
    : source_(&source) {
    CopyColumnFields(*this, source);
    range_ = source.range_;
    scale_ = source.scale_;
    levels_ = source.levels_;
}

// Delegating sets source_, which must still be alive; the other view's window and scale then
// replace those of the full source.
vyrFloat16RuntimeMatrixView::vyrFloat16RuntimeMatrixView(const vyrFloat16RuntimeMatrixView& other)
    : vyrFloat16RuntimeMatrixView(*other.source_) {
    CopyColumnFields(*this, other);
    range_ = other.range_;
    scale_ = other.scale_;
    levels_ = other.levels_;
}

vyrFloat16RuntimeMatrixView::~vyrFloat16RuntimeMatrixView() { data_ = nullptr; }

vyrFloat16RuntimeMatrixView& vyrFloat16RuntimeMatrixView::ColView(size_t col) {
    NarrowColumns(*this, col, 1, __func__, __LINE__);
    return *this;
}

vyrFloat16RuntimeMatrixView& vyrFloat16RuntimeMatrixView::ColView(size_t start, size_t n) {
    NarrowColumns(*this, start, n, __func__, __LINE__);
    return *this;
}

// ---- float8 ----

vyrFloat8RuntimeMatrix::vyrFloat8RuntimeMatrix(vyrFloat8RuntimeMatrix&& other) noexcept
    : vyrUnsignedCharRuntimeMatrix(std::move(other)) {
    // Every field is exchanged, so the other matrix is left with this one's defaults and a null
    // sum table, and each table has one owner.
    std::swap(max_, other.max_);
    std::swap(min_, other.min_);
    std::swap(scale_, other.scale_);
    std::swap(levels_, other.levels_);
    std::swap(col_sums_, other.col_sums_);
    std::swap(col_sums_capacity_, other.col_sums_capacity_);
}

// This matrix's former storage passes to other and is released when other is destroyed or reuses
// it.
vyrFloat8RuntimeMatrix& vyrFloat8RuntimeMatrix::operator=(vyrFloat8RuntimeMatrix&& other) noexcept {
    vyrUnsignedCharRuntimeMatrix::operator=(std::move(other));
    std::swap(max_, other.max_);
    std::swap(min_, other.min_);
    std::swap(scale_, other.scale_);
    std::swap(levels_, other.levels_);
    std::swap(col_sums_, other.col_sums_);
    std::swap(col_sums_capacity_, other.col_sums_capacity_);
    return *this;
}

vyrFloat8RuntimeMatrix::~vyrFloat8RuntimeMatrix() { delete[] col_sums_; }

void vyrFloat8RuntimeMatrix::ReserveColSums(size_t cols) {
    if (cols <= col_sums_capacity_ && col_sums_ != nullptr) return;
    // The new table is allocated before the old one goes, so a failed allocation loses nothing.
    // Old sums are not carried over: the entries are zero until they are computed. Zero columns
    // still get one entry, which makes the pointer non-null.
    auto* sums = new uint32_t[std::max<size_t>(cols, 1)]();
    delete[] col_sums_;
    col_sums_ = sums;
    col_sums_capacity_ = std::max<size_t>(cols, 1);
}

void vyrFloat8RuntimeMatrix::ComputeColSums() {
    ReserveColSums(cols_);
    for (size_t c = 0; c < cols_; ++c) {
        // 32 bits hold the sum of up to 16,843,009 codes of 255.
        uint32_t sum = 0;
        const unsigned char* col = Col(c);
        for (size_t r = 0; r < rows_; ++r) sum += col[r];
        col_sums_[c] = sum;
    }
}

// Only the shape and codes are written. min_, max_, scale_, levels_ and the column sums are not,
// so whoever reads the matrix back has to set the scaling separately and call ComputeColSums.
void vyrFloat8RuntimeMatrix::SerializeToBuffer(QuantNetBuffer& buffer) const {
    vyrRuntimeColumnMatrix<unsigned char>::SerializeToBuffer(buffer);
}

void vyrFloat8RuntimeMatrix::DeserializeFromBuffer(QuantNetBuffer& buffer) { ReadColumns(buffer); }

vyrFloat8RuntimeMatrixView::vyrFloat8RuntimeMatrixView(const vyrFloat8RuntimeMatrix& source)
    : source_(&source) {
    CopyColumnFields(*this, source);
    max_ = source.max_;
    min_ = source.min_;
    scale_ = source.scale_;
    levels_ = source.levels_;
    col_sums_ = source.col_sums_;
}

vyrFloat8RuntimeMatrixView::vyrFloat8RuntimeMatrixView(const vyrFloat8RuntimeMatrixView& other)
    : vyrFloat8RuntimeMatrixView(*other.source_) {
    CopyColumnFields(*this, other);
    col_sums_ = other.col_sums_;
}

// Both pointers are borrowed: the parent destructor would delete the sums, and the base would free
// the codes.
vyrFloat8RuntimeMatrixView::~vyrFloat8RuntimeMatrixView() {
    data_ = nullptr;
    col_sums_ = nullptr;
}

vyrFloat8RuntimeMatrixView& vyrFloat8RuntimeMatrixView::ColView(size_t col) {
    return ColView(col, 1);
}

vyrFloat8RuntimeMatrixView& vyrFloat8RuntimeMatrixView::ColView(size_t start, size_t n) {
    NarrowColumns(*this, start, n, __func__, __LINE__);
    // The view's column sums are those of its own columns.
    if (source_->col_sums_ != nullptr) col_sums_ = source_->col_sums_ + start;
    return *this;
}

// ---- Max-Lloyd quantiser ----

template <class T>
MaxLloydQuantizer<T>::MaxLloydQuantizer(int32_t bits) : bits_(bits) {
    // Keeps the shift below defined and the tables at no more than 65,536 levels.
    if (bits < 1 || bits > 16) {
        VyrError(__func__, __FILE__, __LINE__, "quantiser bits out of range: ", bits);
    }
    num_levels_ = 1u << bits;
    // One more threshold than levels, as level i covers the values between thresholds i and i + 1.
    thresholds_ = new T[num_levels_ + 1]();
    codebook_ = new T[num_levels_]();
}

template <class T>
MaxLloydQuantizer<T>::~MaxLloydQuantizer() {
    delete[] thresholds_;
    delete[] codebook_;
}

template <class T>
bool MaxLloydQuantizer<T>::Train(const std::vector<T>& values) {
    if (values.empty()) return false;
    const uint32_t n = num_levels_;
    T* t = thresholds_;
    T* c = codebook_;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const T min = *low;
    const T max = *high;
    const T step = (max - min) / static_cast<T>(n);
    t[0] = min;
    for (uint32_t i = 1; i < n; ++i) t[i] = t[i - 1] + step;
    // Set directly, not by adding steps: rounding could leave the sum just below the largest
    // value, which would then lie beyond the last bin and be left out.
    t[n] = max;
    c[0] = std::fma(step, T(0.5), min);
    for (uint32_t i = 1; i < n; ++i) c[i] = c[i - 1] + step;

    // A value's bin is j - 1 for the first j >= 1 with x <= t[j]. Rounding can leave the
    // thresholds slightly out of order, so the search runs over their running maximum, whose
    // first entry >= x is at that same j.
    std::vector<T> running(n);
    std::vector<T> sums(n);
    std::vector<uint32_t> counts(n);
    bool converged = false;
    for (int round = 0; round < 10 && !converged; ++round) {
        PrintOut(std::to_string(round) + " ");
        T highest = t[1];
        for (uint32_t j = 1; j <= n; ++j) running[j - 1] = highest = std::max(highest, t[j]);
        std::fill(sums.begin(), sums.end(), T(0));
        std::fill(counts.begin(), counts.end(), 0u);
        for (const T x : values) {
            // A value equal to a threshold goes to the lower bin: with upper limits 2, 4, 6, 8,
            // the value 2 falls in bin 0 and 2.5 in bin 1.
            const size_t bin =
                std::lower_bound(running.begin(), running.end(), x) - running.begin();
            if (bin >= n) continue;  // NaN lies in no bin
            sums[bin] += x;
            ++counts[bin];
        }
        for (uint32_t j = 0; j < n; ++j) {
            // Each level becomes the mean of its bin. An empty bin has no mean, so its level is
            // set midway between its thresholds, added in double.
            c[j] = counts[j] != 0 ? sums[j] / static_cast<T>(counts[j])
                                  : static_cast<T>((static_cast<double>(t[j]) + t[j + 1]) * 0.5);
        }
        double change = 0;
        // Only inner thresholds move; the outer two stay at the smallest and largest value. For 0,
        // 1, 2, 10 with one bit, the inner threshold starts at 5, the levels become 1 and 10, and
        // it moves to 5.5; the next round moves nothing and training stops.
        for (uint32_t k = 1; k < n; ++k) {
            const T moved = (c[k - 1] + c[k]) * T(0.5);
            change += std::fabs(static_cast<double>(moved) - t[k]);
            t[k] = moved;
        }
        converged = change / n <= 1e-9;
    }
    PrintOut("\n");  // the round numbers share one line, which ends here
    // Set even when ten rounds pass without settling. A false result then still leaves fitted
    // tables, whereas an empty list leaves this flag as it was.
    trained_ = true;
    return converged;
}

// The member templates are defined in this source file, and the header declares these
// instantiations extern. A further element type needs a line in both places, or its users will not
// link.
template class vyrRuntimeMatrixBase<float>;
template class vyrRuntimeMatrixBase<short>;
template class vyrRuntimeMatrixBase<unsigned char>;
template class vyrRuntimeColumnMatrix<float>;
template class vyrRuntimeColumnMatrix<short>;
template class vyrRuntimeColumnMatrix<unsigned char>;
template class MaxLloydQuantizer<float>;

}  // namespace kavu
