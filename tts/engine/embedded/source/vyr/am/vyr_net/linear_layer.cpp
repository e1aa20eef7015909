/*
 * Computes bias plus weighted input for each frame and moves the layer's weights between memory
 * and its stored forms. The token readers fill a float layer, from which TakeAffine and
 * QuantizeAffine pass the affine part on to another layer. The forward path checks the shapes,
 * copies output frames that the state's ring already holds, and computes the remaining columns by
 * writing the bias and adding the product. The buffer and FILE* bodies are kept apart from the
 * virtual methods so that derived layers can put their own data around them; each reader must
 * follow the field order of its writer.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net/linear_layer.h"

#include <cstring>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

namespace {

// The Kaldi matrix "FM" r c and r rows of c floats: row i becomes column i of a c x r matrix.
void ReadKaldiMatrix(std::istream& is, vyrFloatRuntimeMatrix& m, const char* function,
                     int check_line, int token_line, int read_line) {
    if (is.peek() != 'F')
        VyrError(function, __FILE__, check_line, "Only uncompressed matrix supported");
    std::string token;
    ReadToken(is, token);
    if (token != "FM")
        VyrError(function, __FILE__, token_line, ": Expected token ", "FM", ", got ", token);
    // The counts come from the stream, so they are checked before they size anything.
    int32_t rows = 0, cols = 0;
    ReadBasicType(is, &rows);
    ReadBasicType(is, &cols);
    // A matrix with rows has columns: the byte check below cannot bound rows of no bytes.
    if (rows < 0 || cols < 0 || (rows == 0) != (cols == 0)) {
        VyrError(function, __FILE__, read_line, "read matrix error");
    }
    // The values must be in the stream before storage is made for them.
    std::streamoff here = is.tellg();
    // Measuring the remaining bytes needs a seekable stream; where tellg gives -1, the check below
    // reports a read error.
    is.seekg(0, std::ios::end);
    std::streamoff end = is.tellg();
    is.seekg(here);
    // The product is formed in 64 bits, where two non-negative int32 counts times 4 cannot
    // overflow. A 3 x 4 matrix needs 48 bytes after the header.
    if (here < 0 || end < 0 ||
        static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * 4 >
            static_cast<uint64_t>(end - here)) {
        VyrError(function, __FILE__, read_line, "read matrix error");
    }
    if (m.rows_ != static_cast<size_t>(cols) || m.cols_ != static_cast<size_t>(rows)) {
        m.Resize(cols, rows);
    }
    // Each stored row is read as raw host-order floats straight into one column, so no separate
    // transpose is needed.
    for (int32_t i = 0; i < rows; ++i) {
        is.read(reinterpret_cast<char*>(m.Col(i)), static_cast<std::streamsize>(cols) * 4);
        if (!is) VyrError(function, __FILE__, read_line, "read matrix error");
    }
}

// The Kaldi vector "FV" n and n floats into an n x 1 matrix.
void ReadKaldiVector(std::istream& is, vyrFloatRuntimeMatrix& v, const char* function,
                     int check_line, int token_line, int read_line) {
    if (is.peek() != 'F')
        VyrError(function, __FILE__, check_line, "Only uncompressed vector supported");
    std::string token;
    ReadToken(is, token);
    if (token != "FV")
        VyrError(function, __FILE__, token_line, ": Expected token ", "FV", ", got ", token);
    int32_t n = 0;
    ReadBasicType(is, &n);
    std::streamoff here = is.tellg();
    is.seekg(0, std::ios::end);
    std::streamoff end = is.tellg();
    is.seekg(here);
    if (n < 0 || here < 0 || end < 0 ||
        static_cast<uint64_t>(n) * 4 > static_cast<uint64_t>(end - here)) {
        VyrError(function, __FILE__, read_line, "read bias error");
    }
    // An empty vector still gets its n x 1 shape, but no column pointer is taken for it.
    v.Resize(n, 1);
    if (n > 0) is.read(reinterpret_cast<char*>(v.Col(0)), static_cast<std::streamsize>(n) * 4);
    if (!is) VyrError(function, __FILE__, read_line, "read bias error");
}

}  // namespace

// Reads settings, weights and bias in that order; for quantised weights the body is empty and the
// stream is not touched. If a setting comes first, it must be the two learning-rate coefficients
// in this order. Later tokens may come in any order, and one that is not listed is dropped without
// a value. The call also clears `windowed`, so a caller that needs the old value must save it.
template <class W>
void VyrLinearLayer<W>::ReadKaldiLayerNnet1(std::istream& is) {
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        float ignored = 0;
        if (is.peek() == '<') {
            ExpectToken(is, "<LearnRateCoef>");
            ReadBasicType(is, &ignored);
            ExpectToken(is, "<BiasLearnRateCoef>");
            ReadBasicType(is, &ignored);
        }
        while (is.peek() == '<') {
            std::string token;
            ReadToken(is, token);
            if (token == "<MaxNorm>" || token == "<clip_gradient>") ReadBasicType(is, &ignored);
        }
        ReadKaldiMatrix(is, linearity_, "ReadKaldiLayerNnet1", __LINE__, __LINE__, __LINE__);
        ReadKaldiVector(is, bias_, "ReadKaldiLayerNnet1", __LINE__, __LINE__, __LINE__);
        this->windowed = false;
    }
}

// Here the learning-rate coefficients are optional and may stand in any order among the settings.
// `windowed` keeps its value, unlike in ReadKaldiLayerNnet1.
template <class W>
void VyrLinearLayer<W>::ReadKaldiNoBiasLayerNnet1(std::istream& is) {
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        float ignored = 0;
        while (is.peek() == '<') {
            std::string token;
            ReadToken(is, token);
            if (token == "<LearnRateCoef>" || token == "<BiasLearnRateCoef>" ||
                token == "<MaxNorm>" || token == "<clip_gradient>") {
                ReadBasicType(is, &ignored);
            }
        }
        ReadKaldiMatrix(is, linearity_, "ReadKaldiNoBiasLayerNnet1", __LINE__, __LINE__, __LINE__);
        // The zero bias lets this layer share the forward path, where CheckInput wants a bias row
        // for each output. Its length is known only once the weights are read.
        bias_.Resize(linearity_.cols_, 1);
        bias_.SetZero();
    }
}

// The weights are copied only between float layers; with a quantised W this layer's weights stay
// as they were, while the bias and the other two fields are still taken over.
template <class W>
void VyrLinearLayer<W>::TakeAffine(const VyrLinearLayer<vyrFloatRuntimeMatrix>& from) {
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        linearity_.CopyFrom(from.linearity_);
    }
    this->windowed = from.windowed;
    this->needed_history_ = from.needed_history_;
    bias_.CopyFrom(from.bias_);
}

// The bias stays in float for each weight type, because the product is accumulated into a float
// output that starts from it.
template <class W>
void VyrLinearLayer<W>::QuantizeAffine(const VyrLinearLayer<vyrFloatRuntimeMatrix>& from, int e) {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        linearity_.QuantizeFrom(from.linearity_, e);
    }
    this->windowed = from.windowed;
    bias_.CopyFrom(from.bias_);
}

template <class W>
void VyrLinearLayer<W>::CheckInput(const W& input) const {
    // An input without columns passes whatever its row count, since there is no frame to multiply.
    if (input.cols_ > 0 && input.rows_ != linearity_.rows_) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", linearity_.rows_);
    }
    if (bias_.rows_ < linearity_.cols_ || bias_.cols_ < 1) {
        VyrError("forwardProp", __FILE__, __LINE__, "bias has ", bias_.rows_,
                 " rows, the layer gives ", linearity_.cols_);
    }
}

template <class W>
void VyrLinearLayer<W>::Affine(const W& input, vyrFloatRuntimeMatrix& output,
                               const vyrKernelSet& k) const {
    CheckInput(input);
    const size_t d = GetOutputDim();
    if (output.rows_ != d || output.cols_ != input.cols_) output.Resize(d, input.cols_);
    // The bias must go in first: AddProduct adds to what the output already holds.
    output.SetBias(bias_);
    AddProduct(k, output, linearity_, input);
}

// Relies on the first n input frames being the ones whose outputs are the newest n in the ring;
// only the frames after them are multiplied. Without a state, or with no ring in it, n stays 0 and
// each column is computed.
template <class W>
size_t VyrLinearLayer<W>::AffineWithReuse(const W& input, vyrFloatRuntimeMatrix& output,
                                          LayerRuntimeState* state) const {
    CheckInput(input);
    const size_t d = GetOutputDim();
    const size_t t = input.cols_;
    if (output.rows_ != d || output.cols_ != t) output.Resize(d, t);
    // Frames the previous window already produced are taken from the ring, oldest first.
    size_t n = 0;
    if (state != nullptr && !state->rings.empty()) {
        const vyrFloatRuntimeMatrix& ring = *state->rings.front();
        // A ring whose frames have another height cannot supply outputs, so it is passed over.
        if (ring.rows_ == d) n = std::min(t, ring.count_);
        for (size_t j = 0; j < n; ++j) {
            // Picks the newest n frames: with head_ 2, count_ 3, cols_ 4 and n 2, ring columns 3
            // and 0 are copied.
            const size_t column = (ring.head_ + ring.count_ - n + j) % ring.cols_;
            std::memcpy(output.Col(j), ring.Col(column), d * sizeof(float));
        }
    }
    if (n == t) return n;
    // Both views start at column n, so input and output frames stay paired; with t 10 and n 7 only
    // columns 7 to 9 are computed, and the reused ones are not overwritten.
    vyrFloatRuntimeMatrixView out_view(output);
    out_view.ColView(n, t - n);
    View in_view(input);
    in_view.ColView(n, t - n);
    out_view.SetBias(bias_);
    AddProduct(state != nullptr ? *state->kernels : VectorKernels(), out_view, linearity_, in_view);
    return n;
}

template <class W>
void VyrLinearLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                                LayerRuntimeState* state) const {
    AffineWithReuse(input, output, state);
}

// ---- buffer form ----

template <class W>
void VyrLinearLayer<W>::WriteAffineBuffer(QuantNetBuffer* buffer) const {
    // The qualified call runs the base version. A plain virtual call would come back through
    // SerializeToBuffer to this method and never end.
    vyrLayer::SerializeToBuffer(buffer);
    linearity_.SerializeToBuffer(*buffer);
    bias_.SerializeToBuffer(*buffer);
}

template <class W>
void VyrLinearLayer<W>::ReadAffineBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    linearity_.DeserializeFromBuffer(*buffer);
    if constexpr (std::is_same_v<W, vyrFloat8RuntimeMatrix>) {
        // The packed form carries only the codes: the column sums that the float8 product
        // needs are computed from them, the scale stays 1 and the zero point 0.
        linearity_.ComputeColSums();
    }
    bias_.DeserializeFromBuffer(*buffer);
}

template <class W>
void VyrLinearLayer<W>::SerializeToBuffer(QuantNetBuffer* buffer) const {
    WriteAffineBuffer(buffer);
}

template <class W>
void VyrLinearLayer<W>::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    ReadAffineBuffer(buffer);
}

// ---- FILE* form ----

template <class W>
void VyrLinearLayer<W>::WriteFloat16Record(std::FILE* file, FileLayerCode code) const {
    // Range and scale go before the codes, and the bias follows as plain floats. The caller
    // supplies the code for the head, so one record layout serves several layer kinds.
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        WriteLayerHead(file, code);
        WriteFileInt32(file, this->windowed ? 1 : 0);
        WriteFileFloat(file, linearity_.range_);
        WriteFileFloat(file, linearity_.scale_);
        WriteMatrixToFileFloat16(linearity_, file);
        WriteMatrixToFileFloat(bias_, file);
    }
}

// Starts at the `windowed` field: the head that WriteFloat16Record puts first must already have
// been consumed. Only a stored 1 sets the flag.
template <class W>
void VyrLinearLayer<W>::ReadFloat16Body(std::FILE* file) {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        this->windowed = ReadFileInt32(file, "windowed") == 1;
        linearity_.range_ = ReadFileFloat(file, "range");
        linearity_.scale_ = ReadFileFloat(file, "scale");
        ReadMatrixFromFileFloat16(file, linearity_);
        ReadMatrixFromFileFloat(file, bias_);
    }
}

template <class W>
void VyrLinearLayer<W>::WriteLayer(std::FILE* file) const {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "WriteLayer", __FILE__, __LINE__);
        WriteFloat16Record(file, kFileLinear);
    } else {
        VyrError("WriteLayer", __FILE__, __LINE__, "unsupport type\n");
    }
}

template <class W>
void VyrLinearLayer<W>::ReadLayer(std::FILE* file) {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        ReadFloat16Body(file);
    } else if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        // The end-marked float form: weights, bias, "TFLayerEnd".
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        // This form holds no `windowed` field, so the flag keeps its present value.
        ReadMatrixFromFileFloat(file, linearity_);
        ReadMatrixFromFileFloat(file, bias_);
        // The marker is exactly ten characters without a terminating zero, hence memcmp on the
        // whole array; a short read fails as well.
        char end[10];
        if (std::fread(end, 1, sizeof end, file) != sizeof end ||
            std::memcmp(end, "TFLayerEnd", sizeof end) != 0) {
            VyrError("ReadLayer", __FILE__, __LINE__, "Unmatched Token\n");
        }
    } else {
        VyrError("ReadLayer", __FILE__, __LINE__, "unsupport type\n");
    }
}

// The member templates are defined in this source file, so only the weight types instantiated here
// can be linked from elsewhere.
template class VyrLinearLayer<vyrFloatRuntimeMatrix>;
template class VyrLinearLayer<vyrFloat16RuntimeMatrix>;
template class VyrLinearLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
