// Run-time matrices: storage, views, the frame ring, the float16 conversion and the buffer form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/vyr/vyr_test_util.h"
#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

namespace {

using namespace vyr_test;

using kavu::QuantNetBuffer;
using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloat16RuntimeMatrixView;
using kavu::vyrFloat8RuntimeMatrix;
using kavu::vyrFloat8RuntimeMatrixView;
using kavu::vyrFloatRuntimeMatrix;
using kavu::vyrFloatRuntimeMatrixView;
using kavu::vyrRuntimeColumnMatrix;
using kavu::vyrShortRuntimeMatrix;
using kavu::vyrUnsignedCharRuntimeMatrix;

// One expected layout. The stride counts elements and the capacity counts bytes, so float 9x3 pads
// 9 rows to 16 and needs 16 * 3 * 4 = 192 bytes.
struct ShapeCase {
    const char* type;
    size_t rows, cols, stride, capacity;
};

// Starts from an empty matrix and resizes once, so the capacity is that of the first allocation,
// not of an earlier larger shape. The start of the data must be 32-byte aligned and every element
// must read as zero.
template <class M>
void CheckShape(const ShapeCase& c) {
    M m;
    m.Resize(c.rows, c.cols);
    EXPECT_EQ(m.rows_, c.rows) << c.type;
    EXPECT_EQ(m.cols_, c.cols) << c.type;
    EXPECT_EQ(m.stride_, c.stride) << c.type << " " << c.rows << "x" << c.cols;
    EXPECT_EQ(m.capacity_, c.capacity) << c.type << " " << c.rows << "x" << c.cols;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data_) % 32, 0u);
    for (size_t col = 0; col < m.cols_; ++col) {
        for (size_t r = 0; r < m.rows_; ++r) EXPECT_EQ(m.At(r, col), 0);
    }
}

TEST(MatrixStorage, StrideAndCapacityFollowTheElementType) {
    // A single row is the special case: its stride is 1, so the elements lie side by side, yet the
    // capacity still counts 32 bytes per column. Float 1x5 therefore has 5 * 32 = 160 bytes, not
    // 20. From two rows on, the stride is the row count rounded up to 32 bytes' worth of elements:
    // 8 floats, 16 shorts or 32 bytes.
    const ShapeCase cases[] = {
        {"float", 9, 3, 16, 192}, {"float", 1, 5, 1, 160},   {"float", 8, 2, 8, 64},
        {"float", 2, 1, 8, 32},   {"short", 17, 2, 32, 128}, {"short", 16, 1, 16, 32},
        {"short", 1, 3, 1, 96},   {"uchar", 33, 1, 64, 64},  {"uchar", 32, 2, 32, 64},
        {"uchar", 1, 2, 1, 64},
    };
    // The type name selects the matrix class, and a name outside these three would check nothing.
    for (const ShapeCase& c : cases) {
        std::string type = c.type;
        if (type == "float") CheckShape<vyrFloatRuntimeMatrix>(c);
        if (type == "short") CheckShape<vyrShortRuntimeMatrix>(c);
        if (type == "uchar") CheckShape<vyrUnsignedCharRuntimeMatrix>(c);
    }
}

TEST(MatrixStorage, ZeroShapesKeepTheStorage) {
    // One zero dimension is enough to clear both, so 0x5 and 5x0 end as 0x0. The 4x4 storage of 4
    // columns * 8 floats * 4 bytes = 128 bytes stays allocated for later use.
    for (auto [rows, cols] : {std::pair<size_t, size_t>{0, 5}, {5, 0}, {0, 0}}) {
        vyrFloatRuntimeMatrix m(4, 4);
        float* data = m.data_;
        m.Resize(rows, cols);
        EXPECT_EQ(m.rows_, 0u);
        EXPECT_EQ(m.cols_, 0u);
        EXPECT_EQ(m.stride_, 0u);
        EXPECT_EQ(m.data_, data);
        EXPECT_EQ(m.capacity_, 128u);
    }
}

TEST(MatrixStorage, GrowthKeepsOldBytesAtTheirOffsetsAndZeroesNewOnes) {
    vyrFloatRuntimeMatrix m(3, 2);  // stride 8, 64 bytes
    // Fills the padding too: 16 floats are the whole 64 bytes, though only 3 rows in each of the 2
    // columns are in use.
    for (int i = 0; i < 16; ++i) m.data_[i] = static_cast<float>(i + 1);
    m.Resize(9, 2);  // stride 16, 128 bytes: columns are not moved
    ASSERT_EQ(m.capacity_, 128u);
    // The bytes keep their offsets, not their row and column. Offset 8 was row 0 of column 1 under
    // stride 8 and is row 8 of column 0 under stride 16, so a caller can't rely on its elements
    // after growth.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.data_[i], i + 1);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(m.data_[i], 0.0f);
    // Fewer elements: same storage, nothing zeroed.
    float* data = m.data_;
    // A 2x1 shape needs only 32 bytes, but the capacity never shrinks here, and even offset 15,
    // outside the new shape, keeps its value.
    m.Resize(2, 1);
    EXPECT_EQ(m.data_, data);
    EXPECT_EQ(m.capacity_, 128u);
    EXPECT_EQ(m.data_[0], 1.0f);
    EXPECT_EQ(m.data_[15], 16.0f);
}

TEST(MatrixStorage, OverflowingSizesThrowBadAllocAndKeepTheShape) {
    vyrFloatRuntimeMatrix m(2, 3);
    float* data = m.data_;
    // Each pair overflows at a different step, with a 64-bit size_t. SIZE_MAX rows wrap when
    // rounded up to a multiple of 8. SIZE_MAX / 8 rounds up to 2^61, and times 4 columns and 4
    // bytes that is 2^65. In the last pair the product of rows and columns is already too large.
    for (auto [rows, cols] : {std::pair<size_t, size_t>{SIZE_MAX, 2},
                              {SIZE_MAX / 8, 4},
                              {SIZE_MAX / 16, SIZE_MAX / 16}}) {
        EXPECT_THROW(m.Resize(rows, cols), std::bad_alloc);
        // A refused Resize must leave the old shape and pointer usable, so no field may keep a new
        // value once the size turns out not to fit.
        EXPECT_EQ(m.rows_, 2u);
        EXPECT_EQ(m.cols_, 3u);
        EXPECT_EQ(m.stride_, 8u);
        EXPECT_EQ(m.data_, data);
    }
}

TEST(MatrixCopies, CopyFromSetZeroSetBiasAndCopyBlock) {
    vyrFloatRuntimeMatrix a(3, 2);
    // The value names its place: column 1, row 2 holds 12. A mix-up of rows and columns shows at
    // once in the checks below.
    for (size_t c = 0; c < 2; ++c)
        for (size_t r = 0; r < 3; ++r) a.At(r, c) = static_cast<float>(10 * c + r);
    // The copy has storage of its own, so a later change to one matrix can't reach the other.
    vyrFloatRuntimeMatrix b(a);
    EXPECT_NE(b.data_, a.data_);
    EXPECT_EQ(b.At(2, 1), 12.0f);
    vyrFloatRuntimeMatrix c;
    c.CopyFrom(a);
    EXPECT_EQ(c.rows_, 3u);
    EXPECT_EQ(c.At(1, 1), 11.0f);
    c.SetZero();
    EXPECT_EQ(c.At(1, 1), 0.0f);
    vyrFloatRuntimeMatrix bias(3, 1);
    bias.At(0, 0) = 1;
    bias.At(1, 0) = 2;
    bias.At(2, 0) = 3;
    // The bias is one column with a value per row, and it is written into every column: row 2
    // reads 3 in column 0 and in column 1.
    c.SetBias(bias);
    EXPECT_EQ(c.At(2, 0), 3.0f);
    EXPECT_EQ(c.At(2, 1), 3.0f);
    vyrFloatRuntimeMatrix d(5, 4);
    kavu::CopyBlock(d, a, 1, 2, 3, 2, 2);  // rows 1-2 of both columns to rows 3-4 of columns 2-3
    EXPECT_EQ(d.At(3, 2), 1.0f);
    EXPECT_EQ(d.At(4, 2), 2.0f);
    EXPECT_EQ(d.At(3, 3), 11.0f);
    EXPECT_EQ(d.At(4, 3), 12.0f);
    // Row 2 lies just above the target block and must still hold the zero from construction.
    EXPECT_EQ(d.At(2, 2), 0.0f);
}

TEST(MatrixViews, NarrowWithoutCopyingAndCheckBounds) {
    vyrFloatRuntimeMatrix m(10, 4);
    for (size_t c = 0; c < 4; ++c)
        for (size_t r = 0; r < 10; ++r) m.At(r, c) = static_cast<float>(100 * c + r);
    {
        // Narrowing changes the view itself, so each block starts again from a view of the whole
        // matrix. Indices then count from the narrowed corner: after ColView(2), At(3, 0) is
        // m.At(3, 2) = 203.
        vyrFloatRuntimeMatrixView v(m);
        v.ColView(2);
        EXPECT_EQ(v.cols_, 1u);
        EXPECT_EQ(v.At(3, 0), 203.0f);
        // A view reports no capacity because the storage belongs to the matrix, which has to
        // outlive it.
        EXPECT_EQ(v.capacity_, 0u);
    }
    {
        vyrFloatRuntimeMatrixView v(m);
        v.ColView(1, 3);
        EXPECT_EQ(v.At(0, 2), 300.0f);
        vyrFloatRuntimeMatrixView empty(m);
        empty.ColView(4, 0);  // start + n = cols is allowed, also with n = 0
        EXPECT_EQ(empty.cols_, 0u);
    }
    {
        vyrFloatRuntimeMatrixView v(m);
        // Takes a start and a count: rows 4 to 9, the last six. Row 0 of the view is row 4 of the
        // matrix, hence 304 in column 3.
        v.RowView(4, 6);
        EXPECT_EQ(v.rows_, 6u);
        EXPECT_EQ(v.cols_, 4u);
        EXPECT_EQ(v.At(0, 3), 304.0f);
    }
    {
        vyrFloatRuntimeMatrixView v(m);
        // Column first, then the start row and the row count: column 3, rows 8 and 9, so At(1, 0)
        // is 309.
        v.ColRowView(3, 8, 2);
        EXPECT_EQ(v.At(1, 0), 309.0f);
    }
    struct Row {
        std::function<void(vyrFloatRuntimeMatrixView&)> narrow;
        const char* message;
    };
    // The SIZE_MAX row guards the form of the bounds check: SIZE_MAX + 2 wraps to 1, so a plain
    // test of start + n against 4 columns would let it through.
    const Row rows[] = {
        {[](auto& v) { v.ColView(4); }, "requested column out of range"},
        {[](auto& v) { v.ColView(3, 2); }, "requested column out of range"},
        {[](auto& v) { v.ColView(SIZE_MAX, 2); }, "requested column out of range"},
        {[](auto& v) { v.RowView(9, 2); }, "requested row out of range"},
        {[](auto& v) { v.ColRowView(4, 0, 1); }, "requested column out of range"},
        {[](auto& v) { v.ColRowView(0, 5, 6); }, "requested row out of range"},
    };
    for (const Row& row : rows) {
        vyrFloatRuntimeMatrixView v(m);
        // The check has to come before the first change to the view, since a caller may go on
        // using the view after the error.
        EXPECT_EQ(ErrorOf([&] { row.narrow(v); }), row.message);
        EXPECT_EQ(v.data_, m.data_);  // nothing changed
        EXPECT_EQ(v.cols_, 4u);
    }
    vyrFloatRuntimeMatrixView v(m);
    EXPECT_EQ(ErrorOf([&] { v.Resize(20, 20); }), "a view cannot be resized");
}

TEST(MatrixViews, CodeViewsMoveTheColumnSums) {
    vyrFloat8RuntimeMatrix q;
    q.Resize(3, 4);
    q.ReserveColSums(4);
    for (uint32_t c = 0; c < 4; ++c) q.col_sums_[c] = 10 + c;
    q.scale_ = 0.5f;
    vyrFloat8RuntimeMatrixView v(q);
    v.ColView(1, 2);
    // The sums belong to columns, so their pointer must advance with the data: entry 0 is now that
    // of column 1, 10 + 1 = 11. The scale holds for the whole matrix and stays.
    EXPECT_EQ(v.col_sums_[0], 11u);
    EXPECT_EQ(v.scale_, 0.5f);
    vyrFloat8RuntimeMatrixView one(q);
    one.ColView(3);
    EXPECT_EQ(one.col_sums_[0], 13u);
    EXPECT_EQ(ErrorOf([&] { vyrFloat8RuntimeMatrixView(q).ColView(4); }),
              "requested column out of range");

    vyrFloat16RuntimeMatrix h;
    h.Resize(2, 3);
    h.At(1, 2) = 7;
    h.scale_ = 2.0f;
    vyrFloat16RuntimeMatrixView hv(h);
    hv.ColView(2);
    EXPECT_EQ(hv.At(1, 0), 7);
    EXPECT_EQ(hv.scale_, 2.0f);
    EXPECT_EQ(ErrorOf([&] { vyrFloat16RuntimeMatrixView(h).ColView(2, 2); }),
              "requested column out of range");
}

// ---- the frame ring ----

// Pushes frames holding one value each (rows 2: value and value + 0.5).
void PushFrames(vyrFloatRuntimeMatrix& ring, std::initializer_list<float> values) {
    for (float v : values) {
        float frame[2] = {v, v + 0.5f};
        // ASSERT_TRUE leaves only this helper, not the calling test, which goes on with fewer
        // frames in the ring.
        ASSERT_TRUE(ring.PushColumn(frame, 2));
    }
}

std::vector<float> FramesFromHead(const vyrFloatRuntimeMatrix& ring) {
    std::vector<float> out;
    // Reads columns in ring order, wrapping at the end: head 2 with 4 frames in 4 columns visits
    // 2, 3, 0, 1. With no frames the loop doesn't run, so the modulo is never taken with zero
    // columns.
    for (size_t i = 0; i < ring.count_; ++i) {
        const float* frame = ring.Col((ring.head_ + i) % ring.cols_);
        EXPECT_EQ(frame[1], frame[0] + 0.5f);
        out.push_back(frame[0]);
    }
    return out;
}

// Drops the oldest frame, as the evaluator does.
void DropOldest(vyrFloatRuntimeMatrix& ring) {
    // Only the position moves; the frame's values stay in their column until a push overwrites
    // them. The ring must hold at least one frame, or the count would go below zero.
    ring.head_ = (ring.head_ + 1) % ring.cols_;
    --ring.count_;
}

TEST(FrameRing, PushFillsAndRefuses) {
    vyrFloatRuntimeMatrix ring;
    float frame[2] = {1, 2};
    EXPECT_FALSE(ring.PushColumn(frame, 0));  // no columns
    ring.Reserve(2, 3);
    EXPECT_FALSE(ring.PushColumn(frame, 1));  // wrong length
    EXPECT_EQ(ring.count_, 0u);
    PushFrames(ring, {1, 2, 3});
    // After three pushes into three columns the tail has wrapped round to the head. Head and tail
    // are equal for an empty ring as well, so only the count tells full from empty.
    EXPECT_EQ(ring.head_, 0u);
    EXPECT_EQ(ring.tail_, 0u);
    EXPECT_FALSE(ring.PushColumn(frame, 2));  // full
    EXPECT_EQ(FramesFromHead(ring), (std::vector<float>{1, 2, 3}));
}

TEST(FrameRing, ReserveWithoutFramesIsAPlainResize) {
    vyrFloatRuntimeMatrix m(2, 3);
    float* data = m.data_;
    m.Reserve(2, 3);
    EXPECT_EQ(m.data_, data);
    // With no frames to keep, even the row count may change, which is an error once the ring holds
    // a frame.
    m.Reserve(3, 5);
    EXPECT_EQ(m.rows_, 3u);
    EXPECT_EQ(m.cols_, 5u);
}

struct RingCase {
    const char* name;
    size_t cols;           // ring size before growth
    size_t pushes, drops;  // how it was filled: pushes, then drops, then refills to `count`
    std::vector<float> refill;
    size_t ask;  // columns asked of Reserve
    // The result may have more columns than were asked for, because the wrapped frames move as one
    // block behind the old last column and must fit there.
    size_t cols_after, head_after, tail_after;
};

TEST(FrameRing, ReserveKeepsTheFramesInOrder) {
    const RingCase cases[] = {
        // full ring of 4 with head = tail = 2, grown to 6: columns 0, 1 move to 4, 5
        {"full_wrapped", 4, 4, 2, {5, 6}, 6, 6, 2, 0},
        // head 0, tail 3, count 3 grown to 6: nothing moves
        {"not_wrapped", 4, 3, 0, {}, 6, 6, 0, 3},
        // full with head = tail = 3 asked for 5: grow = max(1, 3) = 3
        {"full_asks_one_more", 4, 4, 3, {5, 6, 7}, 5, 7, 3, 0},
        // asking for no more columns changes nothing
        {"no_growth", 4, 4, 2, {5, 6}, 4, 4, 2, 2},
    };
    for (const RingCase& c : cases) {
        vyrFloatRuntimeMatrix ring;
        ring.Reserve(2, c.cols);
        std::vector<float> values;
        for (size_t i = 0; i < c.pushes; ++i) values.push_back(static_cast<float>(i + 1));
        for (float v : values) PushFrames(ring, {v});
        for (size_t i = 0; i < c.drops; ++i) DropOldest(ring);
        for (float v : c.refill) PushFrames(ring, {v});
        // Taken before the growth as the order to keep. For full_wrapped the columns hold 5, 6, 3,
        // 4 with head 2, which reads as 3, 4, 5, 6.
        std::vector<float> before = FramesFromHead(ring);
        ring.Reserve(2, c.ask);
        EXPECT_EQ(ring.cols_, c.cols_after) << c.name;
        EXPECT_EQ(ring.head_, c.head_after) << c.name;
        EXPECT_EQ(ring.tail_, c.tail_after) << c.name;
        EXPECT_EQ(FramesFromHead(ring), before) << c.name;
        // The ring goes on filling in order.
        if (ring.count_ < ring.cols_) {
            // The push writes at the tail, so a wrong tail would overwrite a kept frame or leave a
            // gap. In full_wrapped it goes to column 0, free since its frame moved to column 4.
            // The no_growth ring is still full and skips this.
            PushFrames(ring, {99});
            before.push_back(99);
            EXPECT_EQ(FramesFromHead(ring), before) << c.name;
        }
    }
}

TEST(FrameRing, ReserveWithOtherRowsIsAnError) {
    vyrFloatRuntimeMatrix ring;
    ring.Reserve(2, 2);
    PushFrames(ring, {1});
    // Held frames have two values each and can't be laid out again with three rows, so the call is
    // refused, not truncated.
    EXPECT_EQ(ErrorOf([&] { ring.Reserve(3, 4); }), "#rows are mismatch, 3 vs. 2");
}

// ---- float16 conversion ----

TEST(Float16Conversion, HeadroomScaleAndCodes) {
    vyrFloatRuntimeMatrix src(2, 1);
    src.At(0, 0) = 1.0f;
    src.At(1, 0) = -0.5f;
    vyrFloat16RuntimeMatrix q;
    // The headroom is a power of two: the range is the largest magnitude times 2^3, 1 * 8 = 8.
    // Then 1 / (8 / 32767.5) = 4095.94 rounds to 4096, and -0.5 gives -2048.
    q.QuantizeFrom(src, 3);
    EXPECT_EQ(q.range_, 8.0f);
    EXPECT_EQ(q.scale_, 8.0f / 32767.5f);
    EXPECT_EQ(q.At(0, 0), 4096);
    EXPECT_EQ(q.At(1, 0), -2048);
    EXPECT_EQ(q.levels_, 32767);
}

TEST(Float16Conversion, AllZeroGivesZeroScaleAndReadsBackZero) {
    vyrFloatRuntimeMatrix src(5, 3);
    vyrFloat16RuntimeMatrix q;
    q.QuantizeFrom(src, 0);
    // A zero range has no finite inverse to scale with, so the scale is zero too and any code
    // reads back as zero.
    EXPECT_EQ(q.range_, 0.0f);
    EXPECT_EQ(q.scale_, 0.0f);
    for (size_t c = 0; c < 3; ++c)
        for (size_t r = 0; r < 5; ++r) EXPECT_EQ(static_cast<float>(q.At(r, c)) * q.scale_, 0.0f);
}

TEST(Float16Conversion, GroupsRoundToEvenAndTheTailAwayFromZero) {
    // inverse 1: the products are the inputs. n = 6: elements 0-3 in a group, 4-5 in the tail.
    const float in[6] = {2.5f, -2.5f, 3.5f, 40000.0f, 2.5f, -2.5f};
    int16_t out[6];
    // The same input rounds differently by position: 2.5 gives 2 in the group of four but 3 in the
    // tail.
    kavu::QuantizeRowFloat16(out, in, 6, 32767, 1.0f);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out[3], 32767);  // clamped
    EXPECT_EQ(out[4], 3);
    EXPECT_EQ(out[5], -3);
    // Three elements don't fill a group, so all go through the tail. The lower limit is one
    // further from zero than the upper one, and NaN becomes 0.
    const float extremes[3] = {-40000.0f, 40000.0f, NAN};
    kavu::QuantizeRowFloat16(out, extremes, 3, 32767, 1.0f);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], 0);
}

// ---- buffer form ----

TEST(BufferForm, AppendsLittleEndianValues) {
    QuantNetBuffer buffer;
    // Four different bytes make the order visible. The negative 64-bit value shows that all eight
    // bytes are written, with the sign carried to the top.
    int32_t a = 0x01020304;
    int64_t b = -2;
    buffer.AppendInt32(&a);
    buffer.AppendInt64(&b);
    const std::vector<uint8_t> expected = {4,    3,    2,    1,    0xFE, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(buffer.bytes(), expected);
}

// Gives element (r, c) the value 7 * c + r + 1. The largest one needed, for 33x2, is 7 + 32 + 1 =
// 40, which fits an 8-bit code. Adding 0 in the decltype turns the reference that At returns into
// a plain value type for the cast.
template <class M>
void FillCodes(M& m, size_t rows, size_t cols) {
    m.Resize(rows, cols);
    for (size_t c = 0; c < cols; ++c)
        for (size_t r = 0; r < rows; ++r)
            m.At(r, c) = static_cast<decltype(m.At(0, 0) + 0)>(7 * c + r + 1);
}

TEST(BufferForm, FloatColumnsRoundTripWithoutPadding) {
    vyrFloatRuntimeMatrix m;
    FillCodes(m, 3, 2);
    QuantNetBuffer buffer;
    m.SerializeToBuffer(buffer);
    // Two 4-byte dimensions and then 6 floats. The 5 padding floats of each stride-8 column are
    // left out, and the reader builds the padding again.
    ASSERT_EQ(buffer.bytes().size(), 8u + 6 * 4);
    vyrFloatRuntimeMatrix back;
    back.DeserializeFromBuffer(buffer);
    EXPECT_EQ(buffer.remaining(), 0u);
    EXPECT_EQ(back.rows_, 3u);
    EXPECT_EQ(back.stride_, 8u);
    EXPECT_EQ(back.At(2, 1), 10.0f);
}

TEST(BufferForm, Float16KeepsCodesRangeAndScale) {
    vyrFloat16RuntimeMatrix m;
    FillCodes(m, 17, 2);
    m.range_ = 3.0f;
    m.scale_ = 0.25f;
    QuantNetBuffer buffer;
    m.SerializeToBuffer(buffer);
    // The 34 codes of two bytes are followed by the range and the scale, four bytes each.
    ASSERT_EQ(buffer.bytes().size(), 8u + 34 * 2 + 8);
    vyrFloat16RuntimeMatrix back;
    back.DeserializeFromBuffer(buffer);
    EXPECT_EQ(back.stride_, 32u);
    EXPECT_EQ(back.range_, 3.0f);
    EXPECT_EQ(back.scale_, 0.25f);
    for (size_t c = 0; c < 2; ++c)
        for (size_t r = 0; r < 17; ++r) EXPECT_EQ(back.At(r, c), m.At(r, c));
}

TEST(BufferForm, Float8CarriesOnlyCodes) {
    vyrFloat8RuntimeMatrix m;
    FillCodes(m, 5, 3);
    QuantNetBuffer buffer;
    m.SerializeToBuffer(buffer);
    ASSERT_EQ(buffer.bytes().size(), 8u + 15);
    vyrFloat8RuntimeMatrix back;
    // Set before reading, to show that the reader leaves these fields alone: the form doesn't hold
    // them, so they must come from elsewhere.
    back.max_ = 9.0f;
    back.min_ = -1.0f;
    back.scale_ = 0.5f;
    back.DeserializeFromBuffer(buffer);
    EXPECT_EQ(back.max_, 9.0f);
    EXPECT_EQ(back.min_, -1.0f);
    EXPECT_EQ(back.scale_, 0.5f);
    EXPECT_EQ(back.col_sums_, nullptr);
    EXPECT_EQ(back.At(4, 2), 19);
    // The sums don't travel either and stay null until asked for. Column 2 holds 7 * 2 + 1 = 15 up
    // to 19.
    back.ComputeColSums();
    EXPECT_EQ(back.col_sums_[2], 15u + 16 + 17 + 18 + 19);
}

TEST(BufferForm, ContiguousFormIsOneBlock) {
    kavu::vyrRuntimeMatrixBase<short> m;
    QuantNetBuffer in;
    uint32_t rows = 2, cols = 3;
    in.AppendInt32(&rows);
    in.AppendInt32(&cols);
    const int16_t values[6] = {1, 2, 3, 4, 5, 6};
    in.AppendBytes(values, sizeof values);
    m.DeserializeFromBuffer(in);
    // No padding and no rounding here: 6 shorts are exactly 12 bytes, and the last value sits at
    // offset 5.
    EXPECT_EQ(m.capacity_, 12u);
    EXPECT_EQ(m.data_[5], 6);
    QuantNetBuffer out;
    m.SerializeToBuffer(out);
    // Reading only moves a position; the bytes of the input buffer are still there to compare
    // with.
    EXPECT_EQ(out.bytes(), in.bytes());
}

TEST(BufferForm, ZeroShapesConsumeOnlyTheirDimensions) {
    QuantNetBuffer buffer;
    uint32_t rows = 0, cols = 7;
    buffer.AppendInt32(&rows);
    buffer.AppendInt32(&cols);
    vyrFloat8RuntimeMatrix m;
    // The 7 columns are dropped because there are no rows, and no codes are expected after the 8
    // bytes of dimensions.
    m.DeserializeFromBuffer(buffer);
    EXPECT_EQ(m.rows_, 0u);
    EXPECT_EQ(m.cols_, 0u);
    EXPECT_EQ(m.stride_, 0u);
    EXPECT_EQ(buffer.remaining(), 0u);
}

// Every form, cut at every length, is refused with the short-buffer error; none reads past the
// end (the cut copy holds exactly the bytes kept, so AddressSanitizer sees any overrun).
TEST(BufferForm, EveryCutIsRefused) {
    std::vector<std::pair<const char*, std::function<void(QuantNetBuffer&)>>> forms;
    vyrFloatRuntimeMatrix f;
    FillCodes(f, 9, 2);
    vyrFloat16RuntimeMatrix h;
    FillCodes(h, 3, 3);
    vyrFloat8RuntimeMatrix e;
    FillCodes(e, 33, 2);
    struct Form {
        const char* name;
        std::vector<uint8_t> bytes;
        std::function<void(QuantNetBuffer&)> read;
    };
    std::vector<Form> all;
    auto bytes_of = [](const kavu::vyrRuntimeMatrixItf& m) {
        QuantNetBuffer b;
        m.SerializeToBuffer(b);
        return b.bytes();
    };
    all.push_back({"float", bytes_of(f),
                   [](QuantNetBuffer& b) { vyrFloatRuntimeMatrix().DeserializeFromBuffer(b); }});
    all.push_back({"float16", bytes_of(h),
                   [](QuantNetBuffer& b) { vyrFloat16RuntimeMatrix().DeserializeFromBuffer(b); }});
    all.push_back({"float8", bytes_of(e),
                   [](QuantNetBuffer& b) { vyrFloat8RuntimeMatrix().DeserializeFromBuffer(b); }});
    // The contiguous reader can take the bytes of a padded matrix because neither form writes
    // padding.
    all.push_back({"contiguous", bytes_of(f), [](QuantNetBuffer& b) {
                       kavu::vyrRuntimeMatrixBase<float>().DeserializeFromBuffer(b);
                   }});
    for (const Form& form : all) {
        {
            // The uncut bytes must load first; otherwise the refusals below would say nothing
            // about the cut.
            QuantNetBuffer whole(form.bytes);
            EXPECT_EQ(ErrorOf([&] { form.read(whole); }), "") << form.name;
        }
        for (size_t keep = 0; keep < form.bytes.size(); ++keep) {
            QuantNetBuffer cut(std::vector<uint8_t>(form.bytes.begin(), form.bytes.begin() + keep));
            std::string message = ErrorOf([&] { form.read(cut); });
            // rfind with position 0 matches only at the start, so this asks for the prefix and
            // leaves the rest of the message open.
            EXPECT_EQ(message.rfind("buffer too short: ", 0), 0u)
                << form.name << " cut at " << keep;
        }
    }
}

TEST(BufferForm, HugeDimensionsAreRefusedBeforeAllocating) {
    for (auto [rows, cols] :
         {std::pair<uint32_t, uint32_t>{0xFFFFFFFF, 0xFFFFFFFF}, {1u << 20, 1u << 12}}) {
        // Both shapes defeat careless arithmetic: 2^20 * 2^12 is 2^32 elements, which is 0 in 32
        // bits, and the first pair overflows 64 bits once multiplied by 4 bytes. Only four bytes
        // follow, so the size must be compared with what remains before any storage is taken.
        QuantNetBuffer buffer;
        buffer.AppendInt32(&rows);
        buffer.AppendInt32(&cols);
        buffer.AppendBytes("abcd", 4);
        vyrFloatRuntimeMatrix m;
        EXPECT_EQ(ErrorOf([&] { m.DeserializeFromBuffer(buffer); }).rfind("buffer too short: ", 0),
                  0u);
        EXPECT_EQ(m.data_, nullptr);
    }
}

TEST(MaxLloyd, TablesHaveTheirLevels) {
    kavu::MaxLloydQuantizer<float> q(8);
    EXPECT_EQ(q.num_levels_, 256u);
    EXPECT_FALSE(q.trained_);
    // 8 bits give 256 levels, with one threshold more than codes. Writing the last entry of each
    // table lets AddressSanitizer notice a table that is too short.
    q.thresholds_[256] = 1.0f;
    q.codebook_[255] = 1.0f;
    EXPECT_NE(ErrorOf([] { kavu::MaxLloydQuantizer<float> bad(40); }), "");
}

}  // namespace
