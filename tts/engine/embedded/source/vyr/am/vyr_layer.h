// The interface of every layer of a vyr network: the virtual slots that the loader and the
// evaluator call, the per-evaluator run-time state, the layer type ids and the FILE* form that
// the layers share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_kernels.h"
#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

namespace kavu {

// Layer type ids as stored in the packed form.
enum vyrLayerType : int32_t {
    kNormalizationLayer = 0,
    kLinearLayer = 1,
    kSigmoidLayer = 2,
    kReLULayer = 3,
    kLogSoftmaxLayer = 4,
    kEmbeddingLayer = 7,
    kBLSTMLayer = 8,
    kProjectedBLSTMLayer = 9,
    kLSTMLayer = 10,
    kSoftmaxLayer = 11,
    kBlockSoftmaxLayer = 12,
    kConvolutionalLayer = 13,
    kMaxpoolingLayer = 14,
    kRescaleLayer = 15,
    kAddShiftLayer = 16,
    kPureReLULayer = 17,
    kMultiConvolutional1DLayer = 18,
    kCFSMNLayer = 19,
    kDeepCFSMNLayer = 20,
    kLmRecurrentInputLayer = 21,
    kLmAffineExpOutputLayer = 22,
    kLayerNormLayer = 29,
    kFeedForwardTransformerLayer = 30,
    kPNCATransformerLayer = 31,
};

// Weight type ids: the storage of a layer's main weight matrix.
enum vyrWeightType : int32_t { kFloatWeights = 0, kFloat16Weights = 1, kFloat8Weights = 2 };

// Codes of the FILE* layer records (not the type ids).
enum FileLayerCode : int32_t {
    kFileLinear = 1,
    kFileReLU = 2,
    kFilePureReLU = 3,
    kFileCFSMN = 4,
    kFileDeepCFSMN = 5,
    kFileBLSTM = 6,
    kFileBlockSoftmax = 7,
    kFileLayerNorm = 14,
    kFileFeedForwardTransformer = 15,
    kFilePNCATransformer = 16,
};

// What one layer keeps between calls inside one evaluator. The layer fills it and the evaluator
// owns it; the last ring holds the layer's most recent output frames.
struct LayerRuntimeState {
    std::vector<std::unique_ptr<vyrFloatRuntimeMatrix>> rings;     // frame rings, output ring last
    std::vector<std::unique_ptr<vyrFloatRuntimeMatrix>> matrices;  // other per-call matrices
    std::vector<int64_t> control;                                  // integer settings
    const vyrKernelSet* kernels = &VectorKernels();                // the kernels to compute with

    vyrFloatRuntimeMatrix& OutputRing() { return *rings.back(); }
};

template <class W>
struct WeightTypeOf;
template <>
struct WeightTypeOf<vyrFloatRuntimeMatrix> {
    static constexpr int32_t value = kFloatWeights;
};
template <>
struct WeightTypeOf<vyrFloat16RuntimeMatrix> {
    static constexpr int32_t value = kFloat16Weights;
};
template <>
struct WeightTypeOf<vyrFloat8RuntimeMatrix> {
    static constexpr int32_t value = kFloat8Weights;
};

// The root of all layers. The loader and the evaluator hold layers through it; the input of
// forwardProp is a float, float16 or float8 matrix by the layer's weight type.
class vyrLayer {
  public:
    virtual ~vyrLayer() = default;

    virtual void WriteLayer(std::FILE* file) const = 0;
    virtual void ReadLayer(std::FILE* file) = 0;
    virtual void CreateRuntimeState(LayerRuntimeState* state) const;
    virtual void ReleaseRuntimeState(LayerRuntimeState* state) const;
    virtual void ResetState(LayerRuntimeState* state) const {}
    virtual void CopyRuntimeState(const LayerRuntimeState* src, LayerRuntimeState* dst) const {}
    virtual int GetLookAhead() const { return 0; }
    virtual void forwardProp(const vyrRuntimeMatrixItf& input, vyrFloatRuntimeMatrix& output,
                             LayerRuntimeState* state) const = 0;
    // Computes output units first .. first + count - 1 only.
    virtual void forwardPropRange(const vyrRuntimeMatrixItf& input, vyrFloatRuntimeMatrix& output,
                                  size_t first, size_t count, const vyrKernelSet& kernels) const;
    virtual void GetWeights() const;
    virtual size_t GetInputDim() const = 0;
    virtual size_t GetOutputDim() const = 0;
    virtual int32_t GetLayerType() const = 0;
    virtual int32_t GetWeightType() const = 0;
    // The buffer form begins with the windowed byte.
    virtual void SerializeToBuffer(QuantNetBuffer* buffer) const;
    virtual void DeserializeFromBuffer(QuantNetBuffer* buffer);
    // Takes the evaluator's two window settings; only the recurrent and memory layers keep them.
    virtual void SetWindowSettings(int64_t window_frames, int64_t window_shift) {}

    bool windowed = true;
    int64_t needed_history_ = 0;
};

template <class W, class F = vyrFloatRuntimeMatrix>
class vyrLayerBase : public vyrLayer {
  public:
    using InputMatrix = W;

    int32_t GetWeightType() const override { return WeightTypeOf<W>::value; }

    void forwardProp(const vyrRuntimeMatrixItf& input, vyrFloatRuntimeMatrix& output,
                     LayerRuntimeState* state) const final {
        Forward(AsInput(input), output, state);
    }

  protected:
    // The typed forward pass of the layer.
    virtual void Forward(const W& input, F& output, LayerRuntimeState* state) const = 0;

    // The input matrix of this weight type, or the evaluator's error for another type.
    static const W& AsInput(const vyrRuntimeMatrixItf& input);
};

extern template class vyrLayerBase<vyrFloatRuntimeMatrix>;
extern template class vyrLayerBase<vyrFloat16RuntimeMatrix>;
extern template class vyrLayerBase<vyrFloat8RuntimeMatrix>;

// The column view type of a weight matrix type.
template <class W>
struct ViewOf;
template <>
struct ViewOf<vyrFloatRuntimeMatrix> {
    using type = vyrFloatRuntimeMatrixView;
};
template <>
struct ViewOf<vyrFloat16RuntimeMatrix> {
    using type = vyrFloat16RuntimeMatrixView;
};
template <>
struct ViewOf<vyrFloat8RuntimeMatrix> {
    using type = vyrFloat8RuntimeMatrixView;
};

// out += w^T x with the product kernel of the weight type.
inline void AddProduct(const vyrKernelSet& k, vyrFloatRuntimeMatrix& out,
                       const vyrFloatRuntimeMatrix& w, const vyrFloatRuntimeMatrix& x) {
    k.AddMatMul(out, w, x);
}
inline void AddProduct(const vyrKernelSet& k, vyrFloatRuntimeMatrix& out,
                       const vyrFloat16RuntimeMatrix& w, const vyrFloat16RuntimeMatrix& x) {
    k.AddMatMulFloat16(out, w, x);
}
inline void AddProduct(const vyrKernelSet& k, vyrFloatRuntimeMatrix& out,
                       const vyrFloat8RuntimeMatrix& w, const vyrFloat8RuntimeMatrix& x) {
    k.AddMatMulFloat8(out, w, x);
}

// The FILE* form of a matrix: int32 rows, int32 columns, then the elements column after column
// without padding. Readers resize only when the shape differs; a negative or short count is an
// error.
void ReadMatrixFromFileFloat(std::FILE* file, vyrFloatRuntimeMatrix& m);
void ReadMatrixFromFileFloat16(std::FILE* file, vyrFloat16RuntimeMatrix& m);
void WriteMatrixToFileFloat(const vyrFloatRuntimeMatrix& m, std::FILE* file);
void WriteMatrixToFileFloat16(const vyrFloat16RuntimeMatrix& m, std::FILE* file);

// Raw values of the FILE* form; a short read or write is an error naming `what`.
void ReadFileBytes(std::FILE* file, void* out, size_t size, const char* what);
void WriteFileBytes(std::FILE* file, const void* data, size_t size, const char* what);
int32_t ReadFileInt32(std::FILE* file, const char* what);
float ReadFileFloat(std::FILE* file, const char* what);
void WriteFileInt32(std::FILE* file, int32_t value);
void WriteFileFloat(std::FILE* file, float value);
// The record head that WriteLayer writes: "Layer" and the code.
void WriteLayerHead(std::FILE* file, FileLayerCode code);

// Reports a null FILE*.
void RequireFile(std::FILE* file, const char* function, const char* source, int line);

}  // namespace kavu
