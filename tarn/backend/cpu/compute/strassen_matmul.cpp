/*
 * Plans a matrix product C = A x B as a list of work units, using the seven-product Winograd form
 * of Strassen's method where it pays and a packed tile product elsewhere. onEncode starts
 * planLevel, which either recurses over quarter matrices or hands over to planDirect; both append
 * to mUnits, and onExecute replays that list in order. The units share scratch buffers and use
 * quarters of C for intermediate products, so their order is part of the algorithm. They record
 * raw addresses: tensors must keep their memory between planning and execution, and onReset is
 * needed before planning again, since onEncode only appends.
 */
#include "tarn/backend/cpu/compute/strassen_matmul.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"

namespace Tarn {
namespace {

// One element-wise pass over `rows` rows: c = a op b, `width` C4 units a row.
struct RowPass {
    // Holds raw pointers and strides counted in floats. c may be the same matrix as a or b, as the
    // schedule does with X and Y, so the kernel has to allow in-place use.
    MatrixKernel kernel;
    float* c;
    const float* a;
    const float* b;
    std::size_t width;
    std::size_t cStride;
    std::size_t aStride;
    std::size_t bStride;
    std::size_t rows;

    void run(int t, int threads) const {
        // Part t takes rows t, t + threads, and so on, so parts never write the same row. The
        // kernel is called for one row at a time, hence zero strides and a height of 1.
        for (std::size_t r = std::size_t(t); r < rows; r += std::size_t(threads)) {
            kernel(c + r * cStride, a + r * aStride, b + r * bStride, width, 0, 0, 0, 1);
        }
    }
};

// Scratch tensor given dynamic memory of the backend for the span of one planning step.
struct Scratch {
    CPUBackend* backend;
    std::unique_ptr<Tensor> tensor;
    // True only while the memory is acquired, so an early release() followed by the destructor
    // gives it back once. It also stays false when acquisition fails or was not asked for, which
    // callers must check before using data().
    bool held = false;

    Scratch(CPUBackend* owner, const std::vector<int>& shape, halide_type_t type,
            bool acquire = true)
        : backend(owner), tensor(Tensor::createDevice(shape, type)) {
        held = acquire && tensor && backend->onAcquireBuffer(tensor.get(), Backend::DYNAMIC);
    }
    // Released memory stays with the allocator, so the addresses recorded in units remain valid
    // for this plan; later steps of the same pass may share it.
    void release() {
        if (held) backend->onReleaseBuffer(tensor.get(), Backend::DYNAMIC);
        held = false;
    }
    ~Scratch() { release(); }
    float* data() const { return tensor->host<float>(); }
};

StrassenMatMul::Matrix View(float* data, int32_t d0, int32_t d1, int32_t d2, int32_t stride0) {
    return {data, d0, d1, d2, stride0};
}

// Estimated floats of work saved by one split level against the extra element-wise work it
// costs; 64-bit so that large matrices do not overflow.
bool SavingPays(int32_t e, int32_t aL, int32_t hC, int32_t eP, int32_t hP, int32_t pack,
                float penalty) {
    // Counts mirror planLevel's quarter sizes. aL and hC are in units of pack, while the products
    // below are in floats.
    const int64_t eSub = int64_t(e / eP / 2) * eP;
    const int64_t hSubB = int64_t(hC / (hP / pack) / 2) * (hP / pack);
    const int64_t lSubB = aL / 2;
    const int64_t lSub = lSubB * pack;
    const int64_t hSub = hSubB * pack;
    const int64_t hSubP = hSub / hP;
    // Four sweeps over an A-shaped quarter and four over a B-shaped one form X and Y; seven are
    // charged for combining C-shaped quarters.
    const float extraCost =
        4.0f * (float(lSub * eSub) + float(lSub * hP * hSubP)) + 7.0f * float(pack * hSubB * eSub);
    // The gain is estimated as the number of tiles along e times the floats a tile touches in a B
    // quarter, a C strip and an A strip. A larger penalty makes splitting rarer.
    const int64_t saveCost =
        int64_t(e / eP) * (hSubP * lSub * hP + pack * eP * hSubB + eP * lSubB * pack);
    return float(saveCost) - extraCost * penalty > 0.0f;
}

}  // namespace

// With maxDepth 0, planLevel goes straight to planDirect.
StrassenMatMul::StrassenMatMul(CPUBackend* backend, bool multiThread, int32_t maxDepth)
    : mMaxDepth(maxDepth), mMultiThread(multiThread), mBackend(backend) {}

StrassenMatMul::~StrassenMatMul() { onReset(); }

void StrassenMatMul::onReset() {
    // The units go first because they hold addresses inside the fixed B tensors released next. The
    // destructor also comes through here, so the backend must outlive this object.
    mUnits.clear();
    for (auto& tensor : mFixedB) mBackend->onReleaseBuffer(tensor.get(), Backend::STATIC);
    mFixedB.clear();
}

int StrassenMatMul::threadCount() const {
    // The value is read while planning and fixed into each unit, both as its number of parts and
    // as its row step. A later change of the runtime's thread count has no effect until the
    // product is planned again.
    return mMultiThread ? std::max(1, mBackend->runtime()->threadCount()) : 1;
}

bool StrassenMatMul::shouldSplit(int32_t e, int32_t l, int32_t h, float penalty) {
    int32_t eP, lP, hP;
    TarnMatMulTileSizes(&eP, &lP, &hP);
    const int32_t pack = 4;
    // l and h are in floats here, and SavingPays expects units of pack, hence the divisions in the
    // call. l must split into two halves that are each a multiple of both lP and pack.
    if ((e / eP) / 2 == 0 || (h / pack) / 2 == 0 || l % (2 * std::max(lP, pack)) != 0) {
        return false;
    }
    return SavingPays(e, l / pack, h / pack, eP, hP, pack, penalty);
}

ErrorCode StrassenMatMul::onEncode(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs,
                                   const std::vector<float>& postParameters, bool fixedB) {
    auto matrix = [](Tensor* t) {
        return View(t->host<float>(), t->length(0), t->length(1), t->length(2), t->stride(0));
    };
    const Matrix A = matrix(inputs[0]);
    const Matrix B = matrix(inputs[1]);
    const Matrix C = matrix(outputs[0]);
    const float* bias = nullptr;
    // A third input that is the output tensor itself is not taken as a bias.
    if (inputs.size() > 2 && inputs[2] != outputs[0]) bias = inputs[2]->host<float>();
    return planLevel(A, B, C, bias, 0, postParameters, fixedB);
}

void StrassenMatMul::onExecute() {
    const int workIndex = mBackend->runtime()->workIndex();
    for (const Unit& unit : mUnits) {
        // The lambda refers to the unit in mUnits, which must stay unchanged while its parts run.
        // A unit reads what earlier ones wrote, so the loop relies on the parts of one being
        // finished before the next starts.
        ThreadPool::enqueue({[&unit](int t) { unit.first(t); }, unit.second}, workIndex);
    }
}

ErrorCode StrassenMatMul::planLevel(const Matrix& A, const Matrix& B, const Matrix& C,
                                    const float* bias, int depth,
                                    const std::vector<float>& postParameters, bool fixedB) {
    const KernelTable* table = mBackend->functions();
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    const int32_t pack = table->pack;
    const int32_t e = A.d1;
    const int32_t aL = A.d0;
    const int32_t hC = C.d0;
    const int32_t lB = B.d1;
    // Each half is rounded down to whole tiles. With e = 100 and eP = 12 there are 8 tiles, so
    // eSub is 48 and 4 rows remain; with hC = 25 and hP = pack = 4, hSubB is 12 and 1 unit
    // remains. The remainders are handled at the end.
    const int32_t eSub = (e / eP) / 2 * eP;
    const int32_t hSubB = (hC / (hP / pack)) / 2 * (hP / pack);
    if (depth >= mMaxDepth || eSub == 0 || hSubB == 0 || lB % (2 * std::max(lP, pack)) != 0 ||
        !SavingPays(e, aL, hC, eP, hP, pack, table->strassenPenalty)) {
        return planDirect(A, B, C, bias, postParameters);
    }
    const int32_t lSubB = aL / 2;
    const int32_t lSub = lSubB * pack;
    const int32_t hSub = hSubB * pack;
    const int32_t hSubP = hSub / hP;
    const int threads = threadCount();

    // With a fixed B, the four B-shaped operands that the schedule below forms in Y on every run
    // are formed here once, each in static memory of its own. Only the top level does so: deeper
    // levels would multiply the memory by 7/4 a level for ever smaller savings.
    const bool formB = fixedB && depth == 0;
    // X serves first as an A-shaped operand and later as a C-shaped product, so it is sized for
    // the larger of the two.
    Scratch x(mBackend, {std::max(lSubB, hSubB), eSub, pack}, halide_type_of<float>());
    // With formB this tensor gets no memory: Y is then only named in views and passes that are
    // never run.
    Scratch y(mBackend, {hSubP, lSub, hP}, halide_type_of<float>(), !formB);
    if (!x.held || (!formB && !y.held)) {
        y.release();
        x.release();
        return ERROR_NO_MEMORY;
    }
    float* X = x.data();
    float* Y = y.data();
    const int32_t xStride = eSub * pack;
    const int32_t yStride = lSub * hP;
    const Matrix XA = View(X, lSubB, eSub, pack, xStride);
    const Matrix XC = View(X, hSubB, eSub, pack, xStride);
    const Matrix YB = View(Y, hSubP, lSub, hP, yStride);

    // In A, r picks the half along e and c the half along the depth; in B, r is the depth and c
    // the output columns; in C, r is e and c the columns. With that, Crk = Ar1 B1k + Ar2 B2k. The
    // views keep the parent's stride, so no data is copied.
    auto quadA = [&](int r, int c) {
        return View(A.data + c * lSubB * A.stride0 + r * pack * eSub, lSubB, eSub, pack, A.stride0);
    };
    auto quadB = [&](int r, int c) {
        return View(B.data + c * hSubP * B.stride0 + r * lSub * hP, hSubP, lSub, hP, B.stride0);
    };
    auto quadC = [&](int r, int c) {
        return View(C.data + c * hSubB * C.stride0 + r * pack * eSub, hSubB, eSub, pack, C.stride0);
    };
    const Matrix A11 = quadA(0, 0), A12 = quadA(0, 1), A21 = quadA(1, 0), A22 = quadA(1, 1);
    const Matrix B11 = quadB(0, 0), B12 = quadB(0, 1), B21 = quadB(1, 0), B22 = quadB(1, 1);
    const Matrix C11 = quadC(0, 0), C12 = quadC(0, 1), C21 = quadC(1, 0), C22 = quadC(1, 1);

    const std::size_t bUnits = std::size_t(lSub) * hP / pack;
    // A-shaped work runs over lSubB rows of eSub units, B-shaped over hSubP rows of bUnits,
    // C-shaped over hSubB rows of eSub units.
    auto pass = [](MatrixKernel k, const Matrix& c, const Matrix& a, const Matrix& b,
                   std::size_t width, int32_t rows) {
        return RowPass{k,
                       c.data,
                       a.data,
                       b.data,
                       width,
                       std::size_t(c.stride0),
                       std::size_t(a.stride0),
                       std::size_t(b.stride0),
                       std::size_t(rows)};
    };
    auto passA = [&](MatrixKernel k, const Matrix& c, const Matrix& a, const Matrix& b) {
        return pass(k, c, a, b, std::size_t(eSub), lSubB);
    };
    auto passB = [&](MatrixKernel k, const Matrix& c, const Matrix& a, const Matrix& b) {
        return pass(k, c, a, b, bUnits, hSubP);
    };
    auto passC = [&](MatrixKernel k, const Matrix& c, const Matrix& a, const Matrix& b) {
        return pass(k, c, a, b, std::size_t(eSub), hSubB);
    };
    auto unit = [&](std::vector<RowPass> passes) {
        // The passes are captured by value because the vector is gone by execution time. All
        // passes of a unit run without a barrier between them, so none may read rows that another
        // one writes.
        mUnits.emplace_back(
            [passes, threads](int t) {
                for (const RowPass& pass : passes) pass.run(t, threads);
            },
            threads);
    };
    const std::vector<float> none;
    MatrixKernel add = table->matrixAdd;
    MatrixKernel sub = table->matrixSub;

    ErrorCode code = ERROR_NONE;
    auto product = [&](const Matrix& a, const Matrix& b, const Matrix& c) {
        // Inner products get no bias and no post parameters: they are partial terms, and clamping
        // one would spoil the sums built from it. After a failure, code stays set and later
        // products are skipped.
        if (code == ERROR_NONE) code = planLevel(a, b, c, nullptr, depth + 1, none, false);
        return code == ERROR_NONE;
    };
    // The B operands of products 2, 4, 6 and 11: Y as each unit before it leaves it, or the
    // same values formed now.
    Matrix yOperand[4] = {YB, YB, YB, YB};
    if (formB) {
        for (Matrix& operand : yOperand) {
            std::unique_ptr<Tensor> tensor(
                Tensor::createDevice({hSubP, lSub, hP}, halide_type_of<float>()));
            if (tensor == nullptr || !mBackend->onAcquireBuffer(tensor.get(), Backend::STATIC)) {
                y.release();
                x.release();
                return ERROR_NO_MEMORY;
            }
            operand = View(tensor->host<float>(), hSubP, lSub, hP, yStride);
            // Ownership moves to mFixedB, which keeps the memory until onReset, even if a later
            // allocation in this loop fails.
            mFixedB.push_back(std::move(tensor));
        }
        // Runs at once on the planning thread, so B must already hold its values. The order
        // matters: operand 2 reads operand 1, and operand 3 reads operand 2.
        passB(sub, yOperand[0], B22, B12).run(0, 1);
        passB(sub, yOperand[1], B12, B11).run(0, 1);
        passB(sub, yOperand[2], B22, yOperand[1]).run(0, 1);
        passB(sub, yOperand[3], yOperand[2], B21).run(0, 1);
    }
    auto withB = [&](RowPass a, RowPass b) {
        return formB ? std::vector<RowPass>{a} : std::vector<RowPass>{a, b};
    };
    // X = A11 - A21 and Y = B22 - B12; their product is parked in C21. The next steps reuse X and
    // Y in place, so X becomes A21 + A22, then that minus A11, then A12 minus the result, while
    // C22, C12 and C11 collect the products.
    unit(withB(passA(sub, XA, A11, A21), passB(sub, YB, B22, B12)));
    if (product(XA, yOperand[0], C21)) {
        unit(withB(passA(add, XA, A21, A22), passB(sub, YB, B12, B11)));
    }
    if (product(XA, yOperand[1], C22)) {
        unit(withB(passA(sub, XA, XA, A11), passB(sub, YB, B22, YB)));
    }
    if (product(XA, yOperand[2], C12)) unit({passA(sub, XA, A12, XA)});
    // The second product overwrites X, which is possible only because its last use as an A operand
    // is the product just before. From here on X holds A11 x B11.
    if (product(XA, B22, C11) && product(A11, B11, XC)) {
        auto merge = table->strassenMergeC;
        const RowPass yPass = passB(sub, YB, YB, B21);
        const std::size_t cStride = std::size_t(C.stride0);
        float* c11 = C11.data;
        float* c12 = C12.data;
        float* c21 = C21.data;
        float* c22 = C22.data;
        const std::size_t rows = std::size_t(hSubB);
        const std::size_t width = std::size_t(eSub);
        const std::size_t xRow = std::size_t(xStride);
        mUnits.emplace_back(
            [=](int t) {
                for (std::size_t r = std::size_t(t); r < rows; r += std::size_t(threads)) {
                    const std::size_t o = r * cStride;
                    // Folds the four parked products and X together row by row. X has to survive
                    // this, since the last unit adds it to C11, whereas C11 is free afterwards and
                    // is overwritten by the next product.
                    merge(c11 + o, c12 + o, c21 + o, c22 + o, X + r * xRow, 0, width, 1);
                }
                // Can share the unit with the merge because it touches only Y and B21. It turns Y
                // into the operand of the next product, unless that was formed in advance.
                if (!formB) yPass.run(t, threads);
            },
            threads);
    }
    // C11 is only a carrier here: A22 x Y is subtracted from C21, then C11 is refilled with A12 x
    // B21 and X is added, giving A11 B11 + A12 B21.
    if (product(A22, yOperand[3], C11)) unit({passC(sub, C21, C21, C11)});
    if (product(A12, B21, C11)) unit({passC(add, C11, C11, XC)});
    if (code == ERROR_NONE && !postParameters.empty() && bias != nullptr) {
        auto clamp = table->addScaledBiasClamp;
        const std::vector<float> post = postParameters;
        // Covers the merged part of C, both halves in each direction. Doing it only now means that
        // bias and clamp see finished sums. Each row of C holds pack output columns, so row r
        // reads its bias from r * pack.
        const std::size_t width = 2 * std::size_t(eSub);
        const std::size_t rows = 2 * std::size_t(hSubB);
        const std::size_t cStride = std::size_t(C.stride0);
        float* c = C.data;
        if (threads > 1) {
            mUnits.emplace_back(
                [=](int t) {
                    for (std::size_t r = std::size_t(t); r < rows; r += std::size_t(threads)) {
                        clamp(c + r * cStride, c + r * cStride, bias + r * pack, width, 0, 0, 1,
                              post.data());
                    }
                },
                threads);
        } else {
            mUnits.emplace_back(
                [=](int) { clamp(c, c, bias, width, cStride, cStride, rows, post.data()); }, 1);
        }
    }
    // The remaining output columns, for the first 2 * eSub rows of e only. The strip after it
    // takes the remaining rows over all columns, so the corner is computed once. Both apply bias
    // and post parameters themselves, as they do not pass through the merge.
    const int32_t hRem = hC - 2 * hSubB;
    if (code == ERROR_NONE && hRem > 0) {
        const Matrix a = View(A.data, aL, 2 * eSub, pack, A.stride0);
        const Matrix b = View(B.data + 2 * hSubP * B.stride0, B.d0 - 2 * hSubP, lB, hP, B.stride0);
        const Matrix c = View(C.data + 2 * hSubB * C.stride0, hRem, 2 * eSub, pack, C.stride0);
        code = planDirect(a, b, c, bias ? bias + 2 * hSubB * pack : nullptr, postParameters);
    }
    const int32_t eRem = e - 2 * eSub;
    if (code == ERROR_NONE && eRem > 0) {
        const Matrix a = View(A.data + 2 * eSub * pack, aL, eRem, pack, A.stride0);
        const Matrix c = View(C.data + 2 * eSub * pack, hC, eRem, pack, C.stride0);
        code = planDirect(a, B, c, bias, postParameters);
    }
    // Held until here so that nested plans cannot be given the same memory while X and Y are still
    // in use.
    y.release();
    x.release();
    return code;
}

ErrorCode StrassenMatMul::planDirect(const Matrix& A, const Matrix& B, const Matrix& C,
                                     const float* bias, const std::vector<float>& postParameters) {
    const KernelTable* table = mBackend->functions();
    int32_t eP, lP, hP;
    table->matmulTileSizes(&eP, &lP, &hP);
    const int32_t pack = table->pack;
    const int32_t bytes = table->bytes;
    const int32_t e = A.d1;
    const int32_t l = B.d1;
    // B may be padded to whole blocks of hP columns, so the smaller extent is taken and nothing is
    // written past C.
    const int32_t h = std::min(B.d0 * hP, C.d0 * pack);
    const int threads = threadCount();
    // Packing pads the depth to a multiple of lP: l = 10 with lP = 4 takes 3 groups, or 12 entries
    // for each of the eP rows.
    const int32_t tileBytes = std::max(eP * bytes, (l + lP - 1) / lP * eP * lP * bytes);
    // A part packs up to kPanelTiles of its tiles at once and runs them over one stretch of B's
    // column blocks after another, so that a stretch is read from cache by every tile of the
    // panel instead of all of B streaming past each tile in turn. Each output is still one
    // kernel sum over the whole depth, so the order changes no result.
    constexpr int32_t kPanelTiles = 8;
    constexpr int32_t kStretchBytes = 256 * 1024;
    const int32_t tileCount = e / eP;
    const int32_t remainder = e % eP;
    const int32_t ownTiles = (tileCount + threads - 1) / threads + (remainder > 0 ? 1 : 0);
    const int32_t panelTiles = std::max(1, std::min(kPanelTiles, ownTiles));
    const int32_t blockBytes = std::max(1, B.stride0 * bytes);
    // For l = 1024, hP = 4, 4-byte floats and no gaps, a block of B is 16 KiB, so a stretch has 16
    // blocks or 64 columns. A block larger than the limit still gives a stretch of one.
    const int32_t stretchBlocks = std::max(1, kStretchBytes / blockBytes);
    Scratch tiles(mBackend, {threads, panelTiles * tileBytes}, halide_type_of<uint8_t>());
    if (!tiles.held) return ERROR_NO_MEMORY;
    uint8_t* tileBase = tiles.tensor->host<uint8_t>();
    // Released while still planning: the packed tiles matter only inside this unit, so units
    // recorded later may use the same memory.
    tiles.release();

    // Bytes to skip from the end of one B block to the next. A quarter with l = 64 inside a B of
    // depth 128 and hP = 4 has 512 floats of stride and 256 of data, so 1024 bytes are skipped at
    // 4 bytes each.
    const std::size_t bExtra = std::size_t(B.stride0 - l * B.d2) * bytes;
    const float* useBias = bias == C.data ? nullptr : bias;
    // Copied, like the matrix below, because both arguments are references that may be gone when
    // the unit runs.
    const std::vector<float> post = postParameters;
    auto packA = table->packMatMulA;
    auto full = table->packedMatMul;
    auto remain = table->packedMatMulRemain;
    const Matrix a = A;
    float* c = C.data;
    const float* b = B.data;
    const std::size_t cStride = std::size_t(C.stride0);
    const std::size_t bStride = std::size_t(B.stride0);
    const int32_t blocks = (h + 3) / 4;
    mUnits.emplace_back(
        [=](int t) {
            // Each part packs into a slice of its own, so parts share no writable scratch.
            uint8_t* slice = tileBase + std::size_t(t) * panelTiles * tileBytes;
            const float* postData = post.empty() ? nullptr : post.data();
            const int32_t info[4] = {1, a.stride0 / pack, eP, 1};
            // This part's tiles: t, t + threads, ... and the last, partial one on the last part.
            const int32_t fullOwn = t < tileCount ? (tileCount - t + threads - 1) / threads : 0;
            const int32_t ownCount = fullOwn + (t == threads - 1 && remainder > 0 ? 1 : 0);
            auto own = [=](int32_t k) { return k < fullOwn ? t + k * threads : tileCount; };
            for (int32_t first = 0; first < ownCount; first += panelTiles) {
                const int32_t count = std::min(ownCount - first, panelTiles);
                for (int32_t k = 0; k < count; ++k) {
                    const int32_t x = own(first + k);
                    float* source = a.data + std::size_t(x) * eP * pack;
                    // The partial tile packs only the remaining rows, so nothing beyond the end of
                    // A is read.
                    const int32_t el[4] = {x < tileCount ? eP : remainder, l, 0, 0};
                    packA(reinterpret_cast<float*>(slice + k * tileBytes), &source, info, el);
                }
                for (int32_t y0 = 0; y0 < blocks; y0 += stretchBlocks) {
                    // The last stretch may be narrower, and h need not be a multiple of 4 for this
                    // to hold.
                    const int32_t width = std::min(h - 4 * y0, 4 * stretchBlocks);
                    const std::size_t parameter[6] = {std::size_t(e % eP) * bytes,
                                                      std::size_t(l),
                                                      std::size_t(width),
                                                      cStride * bytes,
                                                      0,
                                                      bExtra};
                    // y0 counts blocks of 4 columns and steps one stride of B and one of C alike,
                    // which requires a block of B and a row of C to be equally wide.
                    const float* stretchB = b + std::size_t(y0) * bStride;
                    const float* stretchBias = useBias ? useBias + 4 * std::size_t(y0) : nullptr;
                    for (int32_t k = 0; k < count; ++k) {
                        const int32_t x = own(first + k);
                        const auto* tile = reinterpret_cast<const float*>(slice + k * tileBytes);
                        // The stretch selects the rows of C and the tile the position along e, so
                        // no two tiles write the same output.
                        float* target = c + std::size_t(y0) * cStride + std::size_t(x) * eP * pack;
                        if (x < tileCount) {
                            full(target, tile, stretchB, parameter, postData, stretchBias);
                        } else {
                            remain(target, tile, stretchB, std::size_t(remainder), parameter,
                                   postData, stretchBias);
                        }
                    }
                }
            }
        },
        threads);
    return ERROR_NONE;
}

}  // namespace Tarn
