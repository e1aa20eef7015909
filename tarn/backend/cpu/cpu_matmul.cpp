/*
 * Multiplies float matrices, singly or over broadcast batches. The single product chooses its
 * method at resize from the output shape and records it as closures: preparation steps, an
 * optional encoded product, then finishing steps, which execution runs in that order on the
 * current operand addresses. Scratch memory is planned at resize and released there too, so the
 * closures keep only its addresses. One batched form copies each batch into temporaries and
 * threads inside the product; the other gives each thread a single-threaded product and points its
 * views into the operands. Empty operands plan nothing and yield a zero-filled result.
 */
#include "tarn/backend/cpu/cpu_matmul.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/compute/packed_matmul.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

bool IsEmpty(const Tensor* t) { return t->elementSize() == 0; }

// An empty sum is zero, with or without a bias input: true when C was so filled.
bool ZeroFillWhenEmpty(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs) {
    // With A of 3x0 and B of 0x4 the result is still 3x4, and its twelve values are set to zero
    // here.
    if (!IsEmpty(inputs[0]) && !IsEmpty(inputs[1])) return false;
    const int count = outputs[0]->elementSize();
    if (count > 0) std::memset(outputs[0]->host<void>(), 0, std::size_t(count) * sizeof(float));
    return true;
}

// At least 1 is returned, since the result serves as a divisor and as a loop step in the plans.
int ThreadCount(const Backend* backend, bool multiThread) {
    const auto* cpu = static_cast<const CPUBackend*>(backend);
    return multiThread ? std::max(1, cpu->runtime()->threadCount()) : 1;
}

int WorkIndex(const Backend* backend) {
    return static_cast<const CPUBackend*>(backend)->runtime()->workIndex();
}

// Eight running sums are folded in a fixed order, then the tail is added one value at a time. For
// n = 19 the vector loop covers 16 products and the tail 3.
float Dot(const float* a, const float* b, std::size_t n) {
    __m256 sum = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k), sum);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    float total = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) +
                  ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    for (; k < n; ++k) total += a[k] * b[k];
    return total;
}

// A constant whose memory the engine holds (a weight of the net, or a value folded at this resize)
// keeps its contents until the next resize, so it can be packed there once. The express layer's
// data expressions hold host memory of their own and may be rewritten between runs without a
// resize: those are packed per run like any other operand.
bool FixedUntilResize(const Tensor* t) {
    using Describe = Tensor::InsideDescribe;
    const auto* describe = TensorUtils::getDescribe(t);
    return describe->usage == Describe::CONSTANT &&
           describe->memoryType == Describe::MEMORY_BACKEND && t->host<void>() != nullptr;
}

// A device tensor given dynamic memory of the backend; released (but kept planned) on scope exit.
struct Acquired {
    Backend* backend;
    std::unique_ptr<Tensor> tensor;
    bool held;
    Acquired(Backend* owner, const std::vector<int>& shape)
        : backend(owner), tensor(Tensor::createDevice(shape, halide_type_of<float>())) {
        // The flag has to be checked before data() is used: a failed acquisition leaves the tensor
        // without memory, and the destructor then skips the release.
        held = tensor && backend->onAcquireBuffer(tensor.get(), Backend::DYNAMIC);
    }
    ~Acquired() {
        if (held) backend->onReleaseBuffer(tensor.get(), Backend::DYNAMIC);
    }
    float* data() const { return tensor->host<float>(); }
};

}  // namespace

CPUMatMul::CPUMatMul(Backend* backend, bool transposeA, bool transposeB, bool supportMultiThread)
    : Execution(backend),
      mTransposeA(transposeA),
      mTransposeB(transposeB),
      mSupportMultiThread(supportMultiThread),
      mComputer(std::make_shared<StrassenMatMul>(static_cast<CPUBackend*>(backend),
                                                 supportMultiThread, 5)) {}

CPUMatMul::~CPUMatMul() {
    release(mTiledB);
    release(mWideB);
}

// Drops a packing together with its key, so that the key cannot match a later B while the slot is
// empty. A slot that was never filled is left as it is.
void CPUMatMul::release(PackedConstant& packed) {
    if (packed.tensor != nullptr && packed.tensor->host<void>() != nullptr) {
        backend()->onReleaseBuffer(packed.tensor.get(), Backend::STATIC);
    }
    packed.tensor.reset();
    packed.key = PackedKey();
}

ErrorCode CPUMatMul::onResize(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    // Whatever comes next, a plan of an earlier resize must not run on these shapes.
    mComputer->onReset();
    mPreFunctions.clear();
    mPostFunctions.clear();
    const Tensor* A = inputs[0];
    const Tensor* B = inputs[1];
    // Execution fills C with zeros before looking at any plan, so none is needed here, and
    // packings of an earlier B are given back.
    if (IsEmpty(A) || IsEmpty(B)) {
        release(mTiledB);
        release(mWideB);
        return ERROR_NONE;
    }
    const Tensor* C = outputs[0];
    // The product is e rows by h columns summed over a depth of l. All three come from C and A, so
    // B's own shape is not read and it may carry leading dimensions of 1.
    const int e = C->length(0);
    const int h = C->length(1);
    const int l = mTransposeA ? A->length(0) : A->length(1);
    const int threads = ThreadCount(backend(), mSupportMultiThread);
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    const Tensor* biasTensor = inputs.size() > 2 ? inputs[2] : nullptr;
    // This address is captured by the closures below that read the bias, so the bias has to stay
    // where it is until the next resize. A and B are instead passed in afresh on each run.
    const float* biasData = biasTensor ? biasTensor->host<float>() : nullptr;

    const bool fixed = FixedUntilResize(B);
    // A net's own constant packed at an earlier resize is still what this one would pack, so its
    // packings stay while it is the same B, whichever path this plan takes.
    const bool fixedForLife = fixed && TensorUtils::getDescribe(B)->fixedContent;
    // A packing depends on B's data, both extents and the transposition, so a change in any of
    // them makes a kept one useless. The tensor's address alone would not show that its memory had
    // moved.
    const PackedKey key{B, B->host<void>(), h, l, mTransposeB};
    for (PackedConstant* packed : {&mTiledB, &mWideB}) {
        // Both slots are checked, not just the one this plan will use, as a packing left by the
        // other path could otherwise outlive its B. A B that is fixed only until the next resize
        // is dropped even when the key matches, since its contents may have changed at the same
        // address.
        if (!fixedForLife || !(packed->key == key)) release(*packed);
    }
    if (h == 1) {
        const float bias = biasData != nullptr && !IsEmpty(biasTensor) ? biasData[0] : 0.0f;
        // With one output column B is a plain vector of l values whether or not it is transposed,
        // so it is read as it lies and nothing is packed.
        if (mTransposeA) {
            mPostFunctions.emplace_back(
                [=](int t, const float* a, const float* b, float* c) {
                    // A is stored here as l rows of e, so four neighbouring output rows lie side
                    // by side and are summed together. Threads take every threads-th group: for e
                    // = 10 and 2 threads there are two groups, one for each thread, and thread 0
                    // also does rows 8 and 9.
                    const int groups = e / 4;
                    for (int g = t; g < groups; g += threads) {
                        __m128 sum = _mm_setzero_ps();
                        for (int k = 0; k < l; ++k) {
                            sum = _mm_fmadd_ps(_mm_set1_ps(b[k]),
                                               _mm_loadu_ps(a + std::size_t(k) * e + 4 * g), sum);
                        }
                        _mm_storeu_ps(c + 4 * g, _mm_add_ps(sum, _mm_set1_ps(bias)));
                    }
                    // The rows left over belong to thread 0 alone, otherwise several threads would
                    // write the same outputs.
                    if (t != 0) return;
                    for (int i = 4 * groups; i < e; ++i) {
                        float sum = 0.0f;
                        for (int k = 0; k < l; ++k) {
                            sum = std::fma(b[k], a[std::size_t(k) * e + i], sum);
                        }
                        c[i] = sum + bias;
                    }
                },
                threads);
        } else {
            mPostFunctions.emplace_back(
                [=](int t, const float* a, const float* b, float* c) {
                    // Each row of A is contiguous here, so an output is one dot product. Rows are
                    // dealt out in turn: with 3 threads, thread 1 takes rows 1, 4, 7 and so on.
                    for (int i = t; i < e; i += threads) {
                        c[i] = bias + Dot(a + std::size_t(i) * l, b, std::size_t(l));
                    }
                },
                threads);
        }
        return ERROR_NONE;
    }
    // Every output column reads its bias value: a shorter bias is refused rather than read past.
    if (biasTensor != nullptr && biasTensor->elementSize() < h) return ERROR_SHAPE;
    // With one output row A is a vector of l values in either orientation, so only B's
    // transposition is passed on. B is read unpacked on each run.
    if (e == 1) {
        MatMulRowParam param;
        param.l = l;
        param.h = h;
        param.numberThread = threads;
        param.bTranspose = mTransposeB;
        mPostFunctions.emplace_back(
            [=](int t, const float* a, const float* b, float* c) {
                TarnMatMulRowKernel(a, b, c, biasData, param, t);
            },
            threads);
        return ERROR_NONE;
    }

    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    const int p = table->pack;
    // Fewer rows than a tile take the few-rows product, which reads B in its own layout.
    const bool fewRows = e < eP;
    // Both layouts round the columns up to whole panels. For h = 40 the few-rows form has 3 panels
    // of 16, the last with 8 real columns. The tiled form also rounds the depth up to a multiple
    // of lP.
    const std::vector<int> packedShape =
        fewRows ? std::vector<int>{(h + 15) / 16, l, 16}
                : std::vector<int>{(h + hP - 1) / hP, (l + lP - 1) / lP * lP, hP};
    auto pack = fewRows ? TarnPackMatMulBWide : table->packMatMulB;
    PackedConstant& slot = fewRows ? mWideB : mTiledB;
    // Declared out here so that a per-run packing of B stays acquired until this method returns.
    // Released sooner, its memory could be handed to the buffers planned below while the product
    // still needs it.
    std::unique_ptr<Acquired> bt;
    Tensor* packedB = nullptr;
    if (fixed) {
        // A filled slot has survived the key check above, so its contents are used without packing
        // again.
        if (slot.tensor == nullptr) {
            slot.tensor.reset(Tensor::createDevice(packedShape, halide_type_of<float>()));
            if (slot.tensor == nullptr ||
                !backend()->onAcquireBuffer(slot.tensor.get(), Backend::STATIC)) {
                // The slot must be left empty on failure, or the next resize would take it for a
                // finished packing.
                slot.tensor.reset();
                return ERROR_NO_MEMORY;
            }
            pack(slot.tensor->host<float>(), B->host<float>(), std::size_t(h), std::size_t(l),
                 mTransposeB);
            // The key is stored only once the data is in place, so a matching key means a usable
            // packing.
            slot.key = key;
        }
        packedB = slot.tensor.get();
    } else {
        bt = std::make_unique<Acquired>(backend(), packedShape);
        if (!bt->held) return ERROR_NO_MEMORY;
        float* btData = bt->data();
        const bool transposeB = mTransposeB;
        // B may change from run to run, so only the destination is fixed now and the packing
        // itself is repeated at each execution, before the product.
        mPreFunctions.emplace_back(
            [=](int, const float*, const float* b) {
                pack(btData, b, std::size_t(h), std::size_t(l), transposeB);
            },
            1);
        packedB = bt->tensor.get();
    }
    if (fewRows) {
        // This path needs no copy of A and no buffer for C, so it leaves before those are
        // acquired.
        planFewRows(packedB->host<float>(), e, l, h, threads, biasData);
        return ERROR_NONE;
    }
    // Packed forms of A and C, with the depth and the columns split into blocks of p. For p = 8, l
    // = 20 and e = 50, A takes {3, 50, 8}. Both stay held while the product is encoded below, so
    // that its own scratch is planned apart from them.
    Acquired at(backend(), {(l + p - 1) / p, e, p});
    if (!at.held) return ERROR_NO_MEMORY;
    Acquired ct(backend(), {(h + p - 1) / p, e, p});
    if (!ct.held) return ERROR_NO_MEMORY;
    float* atData = at.data();
    // The depth plays the part of the channels. A transposed A already stores each depth index as
    // a row of e values, like planar channels, while an untransposed one stores the l values of a
    // row together, like NHWC.
    auto packA = mTransposeA ? table->packC4 : table->packC4FromNHWC;
    mPreFunctions.emplace_back(
        [=](int, const float* a, const float*) {
            packA(atData, a, std::size_t(e), std::size_t(l));
        },
        1);

    std::vector<Tensor*> plannerInputs = {at.tensor.get(), packedB};
    std::vector<float> post;
    std::unique_ptr<Acquired> paddedBias;
    if (biasTensor != nullptr) {
        const int n = biasTensor->elementSize();
        // The bias is handed over in whole blocks of p. With p = 8, a bias of 16 values is used
        // where it lies, while one of 10 is copied into 16 places with six zeros behind it. The
        // copy is made on each run, so new bias values at the same address are picked up.
        if (n % p == 0) {
            plannerInputs.push_back(const_cast<Tensor*>(biasTensor));
        } else {
            const int padded = (n + p - 1) / p * p;
            paddedBias = std::make_unique<Acquired>(backend(), std::vector<int>{padded});
            if (!paddedBias->held) return ERROR_NO_MEMORY;
            float* destination = paddedBias->data();
            mPreFunctions.emplace_back(
                [=](int, const float*, const float*) {
                    std::memset(destination, 0, std::size_t(padded) * sizeof(float));
                    std::memcpy(destination, biasData, std::size_t(n) * sizeof(float));
                },
                1);
            plannerInputs.push_back(paddedBias->tensor.get());
        }
        post = {1.0f, 1.0f, -FLT_MAX, FLT_MAX};
    }
    // The scratch buffers must still be acquired at this call, as the plan made here is laid out
    // around them. The last argument tells whether B was packed once at resize or is packed anew
    // by a preparation step.
    const ErrorCode code = mComputer->onEncode(plannerInputs, {ct.tensor.get()}, post, fixed);
    if (code != ERROR_NONE) return code;
    paddedBias.reset();
    float* ctData = ct.data();
    auto unpack = table->unpackC4ToNHWC;
    // The product leaves its result in blocks of p columns, so C is written only by this last
    // step.
    mPostFunctions.emplace_back(
        [=](int, const float*, const float*, float* c) {
            unpack(c, ctData, std::size_t(e), std::size_t(h));
        },
        1);
    return ERROR_NONE;
}

// Fewer rows than a packed tile: each run multiplies A's rows as they lie by the packed B straight
// into C, without packing A, padding the tile or unpacking C. The sums are those of the packed
// tile, so the results do not change.
void CPUMatMul::planFewRows(const float* packedB, int e, int l, int h, int threads,
                            const float* biasData) {
    // Steps through A between neighbouring rows and between neighbouring depth indices. An
    // untransposed A steps l and 1; a transposed one, stored as l rows of e, steps 1 and e.
    const std::size_t aRow = mTransposeA ? 1 : std::size_t(l);
    const std::size_t aDepth = mTransposeA ? std::size_t(e) : 1;
    const std::size_t groups = std::size_t(h + 15) / 16;
    // Panels are shared out in contiguous ranges, rounded up. For h = 100 and 4 threads there are
    // 7 panels and a share of 2, giving 0-1, 2-3, 4-5 and 6.
    const std::size_t share = (groups + std::size_t(threads) - 1) / std::size_t(threads);
    mPostFunctions.emplace_back(
        [=](int t, const float* a, const float*, float* c) {
            const std::size_t first = std::size_t(t) * share;
            const std::size_t end = std::min(groups, first + share);
            // Rounding up can leave late threads without work: with 2 panels and 4 threads,
            // threads 2 and 3 return here.
            if (first >= end) return;
            TarnFewRowsMatMul(c, std::size_t(h), a, aRow, aDepth, packedB, std::size_t(e),
                              std::size_t(l), std::size_t(h), first, end, biasData, -FLT_MAX,
                              FLT_MAX);
        },
        threads);
}

ErrorCode CPUMatMul::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    // This has to come first, because resize made no plan for empty operands.
    if (ZeroFillWhenEmpty(inputs, outputs)) return ERROR_NONE;
    const Tensor* A = inputs[0];
    const Tensor* B = inputs[1];
    Tensor* C = outputs[0];
    const float* a = A->host<float>();
    const float* b = B->host<float>();
    float* c = C->host<float>();
    const int workIndex = WorkIndex(backend());
    for (const auto& [task, parts] : mPreFunctions) {
        // The task's address is captured because a structured binding cannot be captured by name
        // in C++17. The lambda also refers to locals of this call, so the loop relies on enqueue
        // returning only after its parts have run; the product must likewise find the packing
        // finished.
        ThreadPool::enqueue({[&, fn = &task](int t) { (*fn)(t, a, b); }, parts}, workIndex);
    }
    // The one-column, one-row and few-rows plans leave this product reset, and their whole work
    // lies in the finishing steps.
    mComputer->onExecute();
    for (const auto& [task, parts] : mPostFunctions) {
        ThreadPool::enqueue({[&, fn = &task](int t) { (*fn)(t, a, b, c); }, parts}, workIndex);
    }
    return ERROR_NONE;
}

// For each batch of C, finds which matrix of A and of B it uses, counted in whole matrices.
// Dimensions are aligned from the right, and an operand's missing or unit dimension is broadcast.
// With C batches {2, 3}, A {2, 1} and B {3}, batch 4 has indices 1 and 1, so it uses matrix 1 of A
// and matrix 1 of B.
void MatMulBatches::compute(const Tensor* A, const Tensor* B, const Tensor* C) {
    const int n = C->dimensions();
    const int batchDims = std::max(0, n - 2);
    int count = 1;
    for (int i = 0; i < batchDims; ++i) count *= C->length(i);
    aIndex.assign(std::size_t(std::max(count, 0)), 0);
    bIndex.assign(aIndex.size(), 0);
    for (int q = 0; q < count; ++q) {
        int rest = q;
        int strideA = 1, strideB = 1;
        // Walk C's batch dimensions from the last, reading each operand's own extent there.
        for (int i = batchDims - 1; i >= 0; --i) {
            const int extent = C->length(i);
            const int index = rest % extent;
            rest /= extent;
            const int da = i - (n - A->dimensions());
            const int db = i - (n - B->dimensions());
            const int extentA = da >= 0 ? A->length(da) : 1;
            const int extentB = db >= 0 ? B->length(db) : 1;
            // A unit extent adds nothing to the index and leaves the stride alone, which is what
            // repeats the same matrix along that dimension.
            if (extentA > 1) {
                aIndex[q] += index * strideA;
                strideA *= extentA;
            }
            if (extentB > 1) {
                bIndex[q] += index * strideB;
                strideB *= extentB;
            }
        }
    }
}

CPUMultiDimMatMul::CPUMultiDimMatMul(Backend* backend, bool transposeA, bool transposeB)
    : Execution(backend),
      mMatMul(std::make_shared<CPUMatMul>(backend, transposeA, transposeB, true)) {}

ErrorCode CPUMultiDimMatMul::onResize(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    // Shape of one matrix of a batch; a tensor of one dimension is taken as a single row.
    auto lastTwo = [](const Tensor* t) {
        const int n = t->dimensions();
        return std::shared_ptr<Tensor>(Tensor::createDevice(
            {n >= 2 ? t->length(n - 2) : 1, t->length(n - 1)}, halide_type_of<float>()));
    };
    mTempA = lastTwo(inputs[0]);
    mTempB = lastTwo(inputs[1]);
    mTempC = lastTwo(outputs[0]);
    // A constant B of a single batch serves every batch where it lies, so that the inner product
    // packs it once instead of the batches copying it on every run.
    mSharedB = FixedUntilResize(inputs[1]) && inputs[1]->elementSize() == mTempB->elementSize();
    // A shared B is passed as the caller's own tensor, so the inner product sees the same address
    // at each resize and can keep its packing. The temporary for B then only supplies the matrix
    // size.
    mTempInputs = {mTempA.get(), mSharedB ? inputs[1] : mTempB.get()};
    // The bias applies to every row of every batch.
    if (inputs.size() > 2) mTempInputs.push_back(inputs[2]);
    mTempOutputs = {mTempC.get()};
    mBatches.compute(inputs[0], inputs[1], outputs[0]);
    Backend* owner = backend();
    bool held[3] = {false, false, false};
    Tensor* temps[3] = {mTempA.get(), mTempB.get(), mTempC.get()};
    ErrorCode code = ERROR_NONE;
    for (int i = 0; i < 3 && code == ERROR_NONE; ++i) {
        if (temps[i] == mTempB.get() && mSharedB) continue;
        held[i] = owner->onAcquireBuffer(temps[i], Backend::DYNAMIC);
        if (!held[i]) code = ERROR_NO_MEMORY;
    }
    // The temporaries are held during the inner resize so that its scratch is not planned over
    // them. They are released afterwards on failure as well, and only those that were really
    // acquired.
    if (code == ERROR_NONE) code = mMatMul->onResize(mTempInputs, mTempOutputs);
    for (int i = 0; i < 3; ++i) {
        if (held[i]) owner->onReleaseBuffer(temps[i], Backend::DYNAMIC);
    }
    return code;
}

ErrorCode CPUMultiDimMatMul::onExecute(const std::vector<Tensor*>& inputs,
                                       const std::vector<Tensor*>& outputs) {
    const std::size_t aSize = std::size_t(mTempA->elementSize());
    const std::size_t bSize = std::size_t(mTempB->elementSize());
    const std::size_t cSize = std::size_t(mTempC->elementSize());
    const float* a = inputs[0]->host<float>();
    const float* b = inputs[1]->host<float>();
    float* c = outputs[0]->host<float>();
    // Batches run one after another through the same temporaries, since the threads are used
    // within each product. Each result has to be copied out before the next batch overwrites it.
    for (std::size_t q = 0; q < mBatches.aIndex.size(); ++q) {
        if (aSize > 0) {
            std::memcpy(mTempA->host<float>(), a + mBatches.aIndex[q] * aSize,
                        aSize * sizeof(float));
        }
        if (bSize > 0 && !mSharedB) {
            std::memcpy(mTempB->host<float>(), b + mBatches.bIndex[q] * bSize,
                        bSize * sizeof(float));
        }
        mMatMul->onExecute(mTempInputs, mTempOutputs);
        if (cSize > 0) std::memcpy(c + q * cSize, mTempC->host<float>(), cSize * sizeof(float));
    }
    return ERROR_NONE;
}

CPUBatchMatMul::CPUBatchMatMul(Backend* backend, bool transposeA, bool transposeB)
    : Execution(backend) {
    const int threads = static_cast<CPUBackend*>(backend)->runtime()->threadCount();
    for (int i = 0; i < threads; ++i) {
        Unit unit;
        // Built without multithreading, because the batches themselves are spread over the
        // threads. Each unit has its own execution and views, as those are changed while it runs.
        unit.execution = std::make_shared<CPUMatMul>(backend, transposeA, transposeB, false);
        for (auto* view : {&unit.a, &unit.b, &unit.c}) {
            view->reset(new Tensor(4, Tensor::CAFFE));
            (*view)->buffer().dimensions = 2;
        }
        unit.inputs = {unit.a.get(), unit.b.get()};
        unit.outputs = {unit.c.get()};
        // Moving the unit keeps its raw input and output pointers good, because the views they
        // point to live on the heap and only their ownership moves.
        mUnits.push_back(std::move(unit));
    }
}

ErrorCode CPUBatchMatMul::onResize(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    const Tensor* A = inputs[0];
    const Tensor* B = inputs[1];
    const Tensor* C = outputs[0];
    if (IsEmpty(A) || IsEmpty(B)) return ERROR_NONE;
    mBatches.compute(A, B, C);
    mBatch = int(mBatches.aIndex.size());
    // Units beyond the number of batches get no work, so they are not resized.
    const int active = std::min(mBatch, int(mUnits.size()));
    BufferAllocator* allocator = static_cast<CPUBackend*>(backend())->dynamicAllocator();
    // Units run at the same time, so scratch released by one must not be planned into another.
    // Each unit's resize is therefore a group of its own, and the barrier is closed on the failure
    // path as well.
    allocator->barrierBegin();
    for (int i = 0; i < active; ++i) {
        Unit& unit = mUnits[std::size_t(i)];
        allocator->beginGroup();
        auto shape = [](Tensor* view, const Tensor* of) {
            const int n = of->dimensions();
            view->setLength(0, n >= 2 ? of->length(n - 2) : 1);
            view->setLength(1, of->length(n - 1));
            TensorUtils::setLinearLayout(view);
        };
        // Views get only their shapes here; their data addresses are set for each batch at
        // execution. All active units share one shape, since batches differ only in where their
        // matrices lie.
        shape(unit.a.get(), A);
        shape(unit.b.get(), B);
        shape(unit.c.get(), C);
        const ErrorCode code = unit.execution->onResize(unit.inputs, unit.outputs);
        allocator->endGroup();
        if (code != ERROR_NONE) {
            allocator->barrierEnd();
            return code;
        }
    }
    allocator->barrierEnd();
    return ERROR_NONE;
}

ErrorCode CPUBatchMatMul::onExecute(const std::vector<Tensor*>& inputs,
                                    const std::vector<Tensor*>& outputs) {
    if (ZeroFillWhenEmpty(inputs, outputs)) return ERROR_NONE;
    const Tensor* A = inputs[0];
    const Tensor* B = inputs[1];
    Tensor* C = outputs[0];
    const int parts = std::min(mBatch, int(mUnits.size()));
    // Unit 0 speaks for the rest, as it takes part whenever there is at least one batch. The sizes
    // are in elements and turn a matrix index into an offset.
    const std::size_t aSize = std::size_t(mUnits[0].a->elementSize());
    const std::size_t bSize = std::size_t(mUnits[0].b->elementSize());
    const std::size_t cSize = std::size_t(mUnits[0].c->elementSize());
    float* a = A->host<float>();
    float* b = B->host<float>();
    float* c = C->host<float>();
    ThreadPool::enqueue(
        {[&](int t) {
             Unit& unit = mUnits[std::size_t(t)];
             // Batches are dealt out in turn: for 10 batches and 4 parts, part 0 takes 0, 4 and 8,
             // and part 3 takes 3 and 7. Each batch writes its own slice of C, so the parts do not
             // overlap.
             for (int q = t; q < mBatch; q += parts) {
                 unit.a->buffer().host = reinterpret_cast<uint8_t*>(a + mBatches.aIndex[q] * aSize);
                 unit.b->buffer().host = reinterpret_cast<uint8_t*>(b + mBatches.bIndex[q] * bSize);
                 unit.c->buffer().host = reinterpret_cast<uint8_t*>(c + q * cSize);
                 unit.execution->onExecute(unit.inputs, unit.outputs);
             }
         },
         parts},
        WorkIndex(backend()));
    return ERROR_NONE;
}

namespace {

class CPUMatMulCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const MatMulParam* param = op->param_as_MatMulParam();
        if (param == nullptr || inputs.size() < 2 || outputs.empty()) {
            TARN_PRINT("CpuMatMul: no MatMul parameter or operands\n");
            return nullptr;
        }
        // An output of at most two dimensions has no batches, so it goes straight to the single
        // product and avoids copying through temporaries.
        if (outputs[0]->dimensions() < 3) {
            return new CPUMatMul(backend, param->transposeA(), param->transposeB(), true);
        }
        return new CPUMultiDimMatMul(backend, param->transposeA(), param->transposeB());
    }
};

class CPUBatchMatMulCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const BatchMatMulParam* param = op->param_as_BatchMatMulParam();
        if (param == nullptr || inputs.size() < 2 || outputs.empty()) {
            TARN_PRINT("CpuBatchMatMul: no BatchMatMul parameter or operands\n");
            return nullptr;
        }
        return new CPUBatchMatMul(backend, param->transposeA(), param->transposeB());
    }
};

}  // namespace

bool registerCPUMatMulCreator() {
    // Static, so the creator still exists after this function returns, when the backend uses the
    // address registered here.
    static const CPUMatMulCreator creator;
    return CPUBackend::addCreator(OpType_MatMul, &creator);
}

bool registerCPUBatchMatMulCreator() {
    static const CPUBatchMatMulCreator creator;
    return CPUBackend::addCreator(OpType_BatchMatMul, &creator);
}

}  // namespace Tarn
