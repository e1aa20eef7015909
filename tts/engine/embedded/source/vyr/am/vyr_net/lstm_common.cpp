/*
 * Provides the shared steps of LSTM layers: adding the recurrent product to the gate inputs,
 * advancing the cell by one step, checking state and shapes, and reading weights from the token
 * form. A step needs AddRecurrent before CellStep, because CellStep turns the gate sums into
 * activations in place. The token readers compare the announced size with the bytes left in the
 * stream before they make storage.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"

#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu::lstm {

void AddRecurrent(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
                  const vyrFloatRuntimeMatrix& w, const vyrFloatRuntimeMatrix& h) {
    k.AddMatMul(gates, w, h);
}

// The product needs both factors as codes, so h is quantised afresh on each call while the gates
// stay in float.
void AddRecurrent(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
                  const vyrFloat16RuntimeMatrix& w, const vyrFloatRuntimeMatrix& h) {
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(h, 3);
    k.AddMatMulFloat16(gates, w, coded);
}

void AddRecurrent(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
                  const vyrFloat8RuntimeMatrix& w, const vyrFloatRuntimeMatrix& h) {
    vyrFloat8RuntimeMatrix coded;
    k.QuantizeFrom(coded, h);
    k.AddMatMulFloat8(gates, w, coded);
}

// `count` is a minimum: further matrices are accepted, and at least one ring must exist.
void RequireState(const LayerRuntimeState* state, size_t count) {
    if (state == nullptr || state->matrices.size() < count || state->rings.empty()) {
        VyrError("forwardProp", __FILE__, __LINE__, "run-time state of the layer is missing");
    }
}

// Limits each value to -50 to 50 in place. A NaN fails both comparisons and stays NaN.
void ClipCell(vyrFloatRuntimeMatrix& cell) {
    for (size_t col = 0; col < cell.cols_; ++col) {
        float* x = cell.Col(col);
        for (size_t r = 0; r < cell.rows_; ++r) {
            x[r] = x[r] < -50.0f ? -50.0f : x[r];
            x[r] = x[r] > 50.0f ? 50.0f : x[r];
        }
    }
}

// `gates` holds four blocks of c rows: with c 2, g is rows 0 to 1, i 2 to 3, f 4 to 5 and o 6 to
// 7. The peephole columns belong to i, f and o in that order. A null c_prev means there is no
// previous cell, so the terms that use it drop out. On return o and cell_tanh are ready, but their
// product is not formed here.
void CellStep(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
              const vyrFloatRuntimeMatrix& peepholes, const vyrFloatRuntimeMatrix* c_prev,
              vyrFloatRuntimeMatrix& cell, vyrFloatRuntimeMatrix& cell_tanh, size_t c) {
    vyrFloatRuntimeMatrixView g = Rows(gates, 0, 0, c);
    vyrFloatRuntimeMatrixView i = Rows(gates, 0, c, c);
    vyrFloatRuntimeMatrixView f = Rows(gates, 0, 2 * c, c);
    vyrFloatRuntimeMatrixView o = Rows(gates, 0, 3 * c, c);
    vyrFloatRuntimeMatrixView p_i = Rows(peepholes, 0, 0, c);
    vyrFloatRuntimeMatrixView p_f = Rows(peepholes, 1, 0, c);
    vyrFloatRuntimeMatrixView p_o = Rows(peepholes, 2, 0, c);
    if (c_prev != nullptr) k.AddMulElements(i, p_i, *c_prev);
    k.ApplySigmoid(i);
    if (c_prev != nullptr) k.AddMulElements(f, p_f, *c_prev);
    k.ApplySigmoid(f);
    k.ApplyTanh(g);
    if (c_prev != nullptr) {
        k.MulElements(cell, *c_prev, f);
        k.AddMulElements(cell, g, i);
    } else {
        k.MulElements(cell, g, i);
    }
    ClipCell(cell);
    // The tanh goes into a copy, because the output gate's peephole below needs the cell itself.
    cell_tanh.CopyFrom(cell);
    k.ApplyTanh(cell_tanh);
    // Unlike i and f, the output gate looks at the new cell, so this must wait until the cell is
    // computed and clipped.
    k.AddMulElements(o, p_o, cell);
    k.ApplySigmoid(o);
}

namespace {

// The bytes between the stream's position and its end.
std::streamoff BytesLeft(std::istream& is) {
    std::streamoff here = is.tellg();
    is.seekg(0, std::ios::end);
    std::streamoff end = is.tellg();
    is.seekg(here);
    // An unknown position counts as no bytes left, so the callers reject anything but an empty
    // matrix or vector.
    return here < 0 || end < 0 ? 0 : end - here;
}

}  // namespace

void ReadTokenMatrix(std::istream& is, vyrFloatRuntimeMatrix& m, const char* function,
                     const char* read_error, int32_t* stored_rows) {
    if (is.peek() != 'F')
        VyrError(function, __FILE__, __LINE__, "Only uncompressed matrix supported");
    std::string token;
    ReadToken(is, token);
    if (token != "FM")
        VyrError(function, __FILE__, __LINE__, ": Expected token ", "FM", ", got ", token);
    int32_t rows = 0, cols = 0;
    ReadBasicType(is, &rows);
    ReadBasicType(is, &cols);
    // A matrix with rows has columns: the byte check cannot bound rows of no bytes.
    if (rows < 0 || cols < 0 || (rows == 0) != (cols == 0) ||
        static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * 4 >
            static_cast<uint64_t>(BytesLeft(is))) {
        VyrError(function, __FILE__, __LINE__, read_error);
    }
    // Hands out the row count as stored, which becomes the column count of m.
    if (stored_rows != nullptr) *stored_rows = rows;
    if (m.rows_ != static_cast<size_t>(cols) || m.cols_ != static_cast<size_t>(rows)) {
        m.Resize(cols, rows);
    }
    for (int32_t r = 0; r < rows; ++r) {
        is.read(reinterpret_cast<char*>(m.Col(r)), static_cast<std::streamsize>(cols) * 4);
        if (!is) VyrError(function, __FILE__, __LINE__, read_error);
    }
}

// Fills one column of an n x `columns` matrix. Column 0 must be read first, since it sets the
// length that later columns have to match.
void ReadTokenVector(std::istream& is, vyrFloatRuntimeMatrix& m, size_t column, size_t columns,
                     const char* function, const char* read_error) {
    if (is.peek() != 'F')
        VyrError(function, __FILE__, __LINE__, "Only uncompressed vector supported");
    std::string token;
    ReadToken(is, token);
    if (token != "FV")
        VyrError(function, __FILE__, __LINE__, ": Expected token ", "FV", ", got ", token);
    int32_t n = 0;
    ReadBasicType(is, &n);
    if (n < 0 || static_cast<uint64_t>(n) * 4 > static_cast<uint64_t>(BytesLeft(is))) {
        VyrError(function, __FILE__, __LINE__, read_error);
    }
    if (column > 0 && m.rows_ != static_cast<size_t>(n)) {
        VyrError(function, __FILE__, __LINE__, read_error);  // peephole columns of one length
    }
    // With the same `columns` in each call the shape already fits after column 0, so no Resize
    // touches the columns read before.
    if (m.rows_ != static_cast<size_t>(n) || m.cols_ != columns) m.Resize(n, columns);
    if (n > 0) is.read(reinterpret_cast<char*>(m.Col(column)), static_cast<std::streamsize>(n) * 4);
    if (!is) VyrError(function, __FILE__, __LINE__, read_error);
}

void RequireShape(const vyrFloatRuntimeMatrix& m, size_t rows, size_t cols, const char* what) {
    // The explicit template argument selects the template below; a plain call would pick this
    // overload again and recurse.
    RequireShape<vyrFloatRuntimeMatrix>(m, rows, cols, what);
}

template <class M>
void RequireShape(const M& m, size_t rows, size_t cols, const char* what) {
    if (m.rows_ != rows || m.cols_ != cols) {
        VyrError("RequireShape", __FILE__, __LINE__, what, " is ", m.rows_, " x ", m.cols_,
                 ", the layer needs ", rows, " x ", cols);
    }
}

// Float needs no line here, as the overload above already uses that instance.
template void RequireShape(const vyrFloat16RuntimeMatrix&, size_t, size_t, const char*);
template void RequireShape(const vyrFloat8RuntimeMatrix&, size_t, size_t, const char*);

}  // namespace kavu::lstm
