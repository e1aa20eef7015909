// What the LSTM-family layers share: the recurrent product with the per-frame vector coded for
// the weight type, one peephole cell step, the cell clip and the token-form items.
#pragma once

#include <istream>
#include <memory>
#include <type_traits>

#include "tts/engine/embedded/source/vyr/am/vyr_kernels.h"
#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu::lstm {

// gates += w^T h. Quantised weights take h coded per call: float16 with range 8 x its largest
// magnitude, float8 with its own scale and zero point.
void AddRecurrent(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
                  const vyrFloatRuntimeMatrix& w, const vyrFloatRuntimeMatrix& h);
void AddRecurrent(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
                  const vyrFloat16RuntimeMatrix& w, const vyrFloatRuntimeMatrix& h);
void AddRecurrent(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
                  const vyrFloat8RuntimeMatrix& w, const vyrFloatRuntimeMatrix& h);

// One cell step on a gate column of 4C rows (blocks: cell input, input, forget, output gate)
// with peepholes (C x 3). With a previous cell, the input and forget gates see it through their
// peepholes and cell = clip(c_prev f + g i); without (`c_prev` null), cell = clip(g i). Leaves
// tanh(cell) in `cell_tanh` and the output gate, which sees the new cell, in block 3.
void CellStep(const vyrKernelSet& k, vyrFloatRuntimeMatrix& gates,
              const vyrFloatRuntimeMatrix& peepholes, const vyrFloatRuntimeMatrix* c_prev,
              vyrFloatRuntimeMatrix& cell, vyrFloatRuntimeMatrix& cell_tanh, size_t c);

// Every element held in [-50, 50]: first max(x, -50), then min(x, 50).
void ClipCell(vyrFloatRuntimeMatrix& cell);

// The rows first .. first + count - 1 of column `col` of m.
inline vyrFloatRuntimeMatrixView Rows(const vyrFloatRuntimeMatrix& m, size_t col, size_t first,
                                      size_t count) {
    vyrFloatRuntimeMatrixView view(m);
    view.ColRowView(col, first, count);
    return view;
}

// Token-form items: "FM" R K and R rows of K floats into a K x R matrix (rows become columns),
// and "FV" N and N floats, into column `column` of a matrix of `columns` columns (old columns
// keep their place). Both check the bytes left before sizing anything.
void ReadTokenMatrix(std::istream& is, vyrFloatRuntimeMatrix& m, const char* function,
                     const char* read_error, int32_t* stored_rows = nullptr);
void ReadTokenVector(std::istream& is, vyrFloatRuntimeMatrix& m, size_t column, size_t columns,
                     const char* function, const char* read_error);

// A shape check after reading: the error names the member and both shapes.
void RequireShape(const vyrFloatRuntimeMatrix& m, size_t rows, size_t cols, const char* what);
template <class M>
void RequireShape(const M& m, size_t rows, size_t cols, const char* what);

// ---- shared by the stored forms and states of the LSTM-family layers ----

// The weight matrix of a float layer in this layer's storage, coded with headroom 2^e.
inline void CodeWeights(vyrFloat16RuntimeMatrix& to, const vyrFloatRuntimeMatrix& from, int e) {
    to.QuantizeFrom(from, e);
}
inline void CodeWeights(vyrFloatRuntimeMatrix& to, const vyrFloatRuntimeMatrix& from, int) {
    to.CopyFrom(from);
}
inline void CodeWeights(vyrFloat8RuntimeMatrix& to, const vyrFloatRuntimeMatrix& from, int) {
    QuantizeFrom(to, from);
}

template <class W>
inline void ReadWeights(QuantNetBuffer* buffer, W& m) {
    m.DeserializeFromBuffer(*buffer);
    // Packed float8 weights carry only codes; the product needs their column sums.
    if constexpr (std::is_same_v<W, vyrFloat8RuntimeMatrix>) m.ComputeColSums();
}

inline void AppendFlag(QuantNetBuffer* buffer, bool flag) {
    uint8_t byte = flag ? 1 : 0;
    buffer->AppendBytes(&byte, 1);
}

inline bool ReadFlag(QuantNetBuffer* buffer) {
    uint8_t byte = 0;
    buffer->ReadBytes(&byte, 1);
    return byte != 0;
}

inline void AppendInt64(QuantNetBuffer* buffer, int64_t value) { buffer->AppendInt64(&value); }

inline int64_t ReadInt64(QuantNetBuffer* buffer) {
    int64_t value = 0;
    buffer->ReadBytes(&value, sizeof value);
    return value;
}

// The state's matrices in entries 0 .. count - 1, empty, and the output ring.
inline void MakeState(LayerRuntimeState* state, size_t count) {
    state->matrices.clear();
    for (size_t i = 0; i < count; ++i) {
        state->matrices.push_back(std::make_unique<vyrFloatRuntimeMatrix>());
    }
    state->rings.clear();
    state->rings.push_back(std::make_unique<vyrFloatRuntimeMatrix>());
}

inline void CopyState(const LayerRuntimeState* from, LayerRuntimeState* to, size_t count) {
    for (size_t i = 0; i < count && i < from->matrices.size() && i < to->matrices.size(); ++i) {
        to->matrices[i]->CopyFrom(*from->matrices[i]);
    }
}

inline void Shape(vyrFloatRuntimeMatrix& m, size_t rows, size_t cols) {
    if (m.rows_ != rows || m.cols_ != cols) m.Resize(rows, cols);
}

// A state made for this layer: at least `count` matrices and the output ring.
void RequireState(const LayerRuntimeState* state, size_t count);

}  // namespace kavu::lstm
