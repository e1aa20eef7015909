/*
 * Computes softmax along one axis in three passes: subtract each element from its row's maximum,
 * apply the negated exponential, divide by the row's sum. onResize resolves the axis and plans
 * scratch memory, and onExecute reduces any shape to outside x channel x inside for softmaxCore.
 * Packed input is first unpacked into the output, computed into a storage tensor, then packed
 * back. onResize has to run before onExecute, which relies on its layout flag and on scratch sized
 * for the same shape and thread count.
 */
#include "tarn/backend/cpu/cpu_softmax.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Needs at least one element, since src[0] is read unconditionally.
float RowMax(const float* src, int n) {
    const int blocked = n / 8 * 8;
    float m = src[0];
    if (blocked > 0) {
        // The first block seeds the maxima, so the loop starts at 8. Afterwards the 8 lanes are
        // folded to 4, then 2, then 1.
        __m256 v = _mm256_loadu_ps(src);
        for (int j = 8; j < blocked; j += 8) v = _mm256_max_ps(v, _mm256_loadu_ps(src + j));
        __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        s = _mm_max_ps(s, _mm_movehl_ps(s, s));
        s = _mm_max_ss(s, _mm_movehdup_ps(s));
        m = _mm_cvtss_f32(s);
    }
    for (int j = blocked; j < n; ++j) m = std::max(m, src[j]);
    return m;
}

// Adds up 8 lanes separately and folds them at the end, so rounding can differ slightly from a
// left-to-right sum. Below 8 elements the lanes stay zero and the tail loop does everything.
float RowSum(const float* src, int n) {
    const int blocked = n / 8 * 8;
    __m256 v = _mm256_setzero_ps();
    for (int j = 0; j < blocked; j += 8) v = _mm256_add_ps(v, _mm256_loadu_ps(src + j));
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    float sum = _mm_cvtss_f32(s);
    for (int j = blocked; j < n; ++j) sum += src[j];
    return sum;
}

// dst[j] = m - src[j], the negated shifted value the exponential kernel takes.
void NegShift(float* dst, const float* src, float m, int n) {
    // Results are 0 at the maximum and positive elsewhere, so the exponentials lie between 0 and 1
    // and cannot overflow. For {1, 3, 2} the shifted row is {2, 0, 1}, the exponentials are about
    // {0.135, 1, 0.368}, and dividing by their sum 1.503 gives {0.090, 0.665, 0.245}.
    const int blocked = n / 8 * 8;
    const __m256 mv = _mm256_set1_ps(m);
    for (int j = 0; j < blocked; j += 8) {
        _mm256_storeu_ps(dst + j, _mm256_sub_ps(mv, _mm256_loadu_ps(src + j)));
    }
    for (int j = blocked; j < n; ++j) dst[j] = m - src[j];
}

void Scale(float* data, float factor, int n) {
    const int blocked = n / 8 * 8;
    const __m256 fv = _mm256_set1_ps(factor);
    for (int j = 0; j < blocked; j += 8) {
        _mm256_storeu_ps(data + j, _mm256_mul_ps(_mm256_loadu_ps(data + j), fv));
    }
    for (int j = blocked; j < n; ++j) data[j] *= factor;
}

}  // namespace

CPUSoftmax::CPUSoftmax(Backend* backend, int axis) : Execution(backend), mAxis(axis) {}

CPUSoftmax::~CPUSoftmax() = default;

// Does one row in plain loops with the same three steps as softmaxCore. channel must be at least
// 1. The maximum is found before anything is written, so dst may be the same array as src.
void CPUSoftmax::softmaxRowScalar(float* dst, const float* src, int channel) {
    float m = src[0];
    for (int j = 1; j < channel; ++j) m = std::max(m, src[j]);
    for (int j = 0; j < channel; ++j) dst[j] = m - src[j];
    TarnScalar::TarnExpNeg(dst, dst, channel);
    float sum = 0.0f;
    for (int j = 0; j < channel; ++j) sum += dst[j];
    const float inverse = 1.0f / sum;
    for (int j = 0; j < channel; ++j) dst[j] *= inverse;
}

ErrorCode CPUSoftmax::onResize(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const int rank = input->dimensions();
    // A negative axis counts from the end: -1 with rank 4 means axis 3.
    const int axis = mAxis < 0 ? mAxis + rank : mAxis;
    if (axis < 0 || axis >= rank) return ERROR_UNSUPPORTED;
    mNeedUnpackC4 = input->describe()->layout == TARN_DATA_FORMAT_NC4HW4;
    auto* cpu = static_cast<CPUBackend*>(backend());
    bool held = true;
    if (mNeedUnpackC4) {
        int rest = 1;
        for (int i = 1; i < rank; ++i) rest *= input->length(i);
        // Holds the unpacked result, one row per batch with the remaining dimensions multiplied
        // together and no channel padding.
        mStorage.reset(
            Tensor::createDevice({input->length(0), rest}, input->getType(), Tensor::CAFFE));
        held = cpu->onAcquireBuffer(mStorage.get(), Backend::DYNAMIC);
        if (!held) return ERROR_NO_MEMORY;
    }
    int inside = 1;
    for (int i = axis + 1; i < rank; ++i) inside *= input->length(i);
    // The row buffers are needed only by the strided branch of softmaxCore, which runs when inside
    // is not 1; the two conditions have to stay in step.
    if (axis != rank - 1 && inside != 1) {
        // One row of inside floats for each thread: 100 columns and 4 threads take 400 floats.
        const int rows = inside * cpu->runtime()->threadCount();
        mMaxValue.reset(Tensor::createDevice({rows}, halide_type_of<float>(), Tensor::CAFFE));
        mSumValue.reset(Tensor::createDevice({rows}, halide_type_of<float>(), Tensor::CAFFE));
        const bool maxHeld = cpu->onAcquireBuffer(mMaxValue.get(), Backend::DYNAMIC);
        const bool sumHeld = maxHeld && cpu->onAcquireBuffer(mSumValue.get(), Backend::DYNAMIC);
        // Both buffers are acquired before either is released, because they must not share memory
        // with each other.
        if (maxHeld) cpu->onReleaseBuffer(mMaxValue.get(), Backend::DYNAMIC);
        if (sumHeld) cpu->onReleaseBuffer(mSumValue.get(), Backend::DYNAMIC);
        held = maxHeld && sumHeld;
    }
    // Held until now so that the maximum and sum buffers cannot be placed over the storage, which
    // is in use at the same time. It is also released when one of those two could not be had.
    if (mNeedUnpackC4) cpu->onReleaseBuffer(mStorage.get(), Backend::DYNAMIC);
    return held ? ERROR_NONE : ERROR_NO_MEMORY;
}

// Runs the passes as separate enqueues, because each needs the previous one finished for every
// row; the code relies on enqueue returning only when its tasks are done. source is only read, and
// the later passes work in place on destination.
void CPUSoftmax::softmaxCore(const float* source, float* destination, int inside, int outside,
                             int channel) {
    auto* cpu = static_cast<CPUBackend*>(backend());
    const int threads = cpu->runtime()->threadCount();
    const int workIndex = cpu->runtime()->workIndex();
    const int total = outside * channel * inside;
    if (total <= 0) return;

    // The exponential works element by element, so it is split into even stretches without regard
    // to row borders.
    const std::pair<int, int> split = cpu->splitForThreads(total);
    const int partSize = split.first, parts = split.second;
    auto exponential = [&](int t) {
        const int start = t * partSize;
        // The last part takes what remains: 1000 elements in 4 parts of 256 leave it 232. If
        // nothing remains, the check below skips it.
        const int n = t == parts - 1 ? total - start : partSize;
        if (n >= 1) TarnExpNeg(destination + start, destination + start, n);
    };

    // With inside of 1 each row lies contiguous in memory, so the row helpers apply directly and
    // no scratch is used.
    if (inside == 1) {
        ThreadPool::enqueue({[&](int t) {
                                 for (int o = t; o < outside; o += threads) {
                                     const std::size_t at = std::size_t(o) * channel;
                                     NegShift(destination + at, source + at,
                                              RowMax(source + at, channel), channel);
                                 }
                             },
                             threads},
                            workIndex);
        ThreadPool::enqueue({exponential, parts}, workIndex);
        // The sum is at least about 1 for finite input, since the maximum contributes exp(0) = 1,
        // so the reciprocal is not a division by zero.
        ThreadPool::enqueue({[&](int t) {
                                 for (int o = t; o < outside; o += threads) {
                                     float* row = destination + std::size_t(o) * channel;
                                     Scale(row, 1.0f / RowSum(row, channel), channel);
                                 }
                             },
                             threads},
                            workIndex);
        return;
    }

    float* maxRows = mMaxValue->host<float>();
    float* sumRows = mSumValue->host<float>();
    // Each outer index owns a block of channel slices, every slice inside floats long; element (c,
    // j) sits at c * inside + j.
    const std::size_t block = std::size_t(channel) * inside;
    ThreadPool::enqueue({[&](int t) {
                             // Every task writes only its own stretch of the shared buffer, so the
                             // tasks need no locking. The stretch is reused for each outer index
                             // the task handles.
                             float* row = maxRows + std::size_t(t) * inside;
                             for (int o = t; o < outside; o += threads) {
                                 const float* src = source + o * block;
                                 float* dst = destination + o * block;
                                 // Slice 0 seeds the maxima, which is why the loop starts at
                                 // channel 1. Going slice by slice keeps memory access sequential
                                 // although the softmax runs across slices.
                                 std::copy(src, src + inside, row);
                                 for (int c = 1; c < channel; ++c) {
                                     const float* slice = src + std::size_t(c) * inside;
                                     for (int j = 0; j < inside; ++j)
                                         row[j] = std::max(row[j], slice[j]);
                                 }
                                 for (int c = 0; c < channel; ++c) {
                                     const float* slice = src + std::size_t(c) * inside;
                                     float* out = dst + std::size_t(c) * inside;
                                     for (int j = 0; j < inside; ++j) out[j] = row[j] - slice[j];
                                 }
                             }
                         },
                         threads},
                        workIndex);
    ThreadPool::enqueue({exponential, parts}, workIndex);
    ThreadPool::enqueue(
        {[&](int t) {
             float* row = sumRows + std::size_t(t) * inside;
             const int blocked = inside / 8 * 8;
             for (int o = t; o < outside; o += threads) {
                 float* dst = destination + o * block;
                 // The row still holds the sums of the previous outer index, or old scratch
                 // contents, so it is cleared each time.
                 std::fill(row, row + inside, 0.0f);
                 for (int c = 0; c < channel; ++c) {
                     const float* slice = dst + std::size_t(c) * inside;
                     for (int j = 0; j < inside; ++j) row[j] += slice[j];
                 }
                 for (int c = 0; c < channel; ++c) {
                     float* slice = dst + std::size_t(c) * inside;
                     for (int j = 0; j < blocked; j += 8) {
                         // The reciprocal estimate with one Newton step: value x (2r - r r s).
                         const __m256 s = _mm256_loadu_ps(row + j);
                         // The estimate is good to about 12 bits and the Newton step roughly
                         // doubles that, which falls slightly short of an exact division.
                         const __m256 r = _mm256_rcp_ps(s);
                         const __m256 refined = _mm256_sub_ps(
                             _mm256_add_ps(r, r), _mm256_mul_ps(_mm256_mul_ps(r, r), s));
                         _mm256_storeu_ps(slice + j,
                                          _mm256_mul_ps(_mm256_loadu_ps(slice + j), refined));
                     }
                     // Columns past the last full 8 use true division: with inside of 10, columns
                     // 8 and 9 come this way and may differ from the others in the last bits.
                     for (int j = blocked; j < inside; ++j) slice[j] /= row[j];
                 }
             }
         },
         threads},
        workIndex);
}

ErrorCode CPUSoftmax::onExecute(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const int rank = input->dimensions();
    const int axis = mAxis < 0 ? mAxis + rank : mAxis;
    // Dimensions before the axis multiply into outside, those after it into inside. Shape {2, 3,
    // 4, 5} with axis 1 gives outside 2, channel 3 and inside 20.
    int outside = 1, inside = 1;
    for (int i = 0; i < axis; ++i) outside *= input->length(i);
    for (int i = axis + 1; i < rank; ++i) inside *= input->length(i);
    const int channel = input->length(axis);

    if (!mNeedUnpackC4) {
        softmaxCore(input->host<float>(), output->host<float>(), inside, outside, channel);
        return ERROR_NONE;
    }
    const int batches = input->length(0);
    const int channels = rank > 1 ? input->length(1) : 1;
    int area = 1;
    for (int i = 2; i < rank; ++i) area *= input->length(i);
    // Plain batches are never larger than packed ones, so the unpacked input fits in the output: 3
    // channels with an area of 20 take 60 floats plain and 80 packed.
    const std::size_t plainBatch = std::size_t(channels) * area;
    const std::size_t packedBatch = std::size_t((channels + 3) / 4 * 4) * area;
    const float* src = input->host<float>();
    float* dst = output->host<float>();
    float* storage = mStorage->host<float>();
    // The output serves as the scratch for the unpacked input.
    for (int i = 0; i < batches; ++i) {
        TarnUnpackC4(dst + i * plainBatch, src + i * packedBatch, area, channels);
    }
    // The roles are swapped here: the output is the source and the storage receives the result, so
    // that packing below can overwrite the output without destroying values it still has to read.
    softmaxCore(dst, storage, inside, outside, channel);
    for (int j = 0; j < batches; ++j) {
        TarnPackC4(dst + j * packedBatch, storage + j * plainBatch, area, channels);
    }
    return ERROR_NONE;
}

namespace {

class CPUSoftmaxCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const AxisParam* param = op->param_as_AxisParam();
        // The axis is checked against the rank only in onResize, since the shape may change
        // between resizes.
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            TARN_PRINT("CpuSoftmax: no Axis parameter or operands\n");
            return nullptr;
        }
        return new CPUSoftmax(backend, param->axis());
    }
};

}  // namespace

bool registerCPUSoftmaxCreator() {
    static const CPUSoftmaxCreator creator;
    return CPUBackend::addCreator(OpType_Softmax, &creator);
}

}  // namespace Tarn
