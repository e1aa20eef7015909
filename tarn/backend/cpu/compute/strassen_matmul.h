// The planner and runner of one float matrix product C = A x B (+ bias, clamped) on the CPU
// backend. At resize time it splits the product level by level by the Strassen-Winograd scheme
// while the estimated saving outweighs the extra additions, takes its scratch from the backend's
// dynamic memory, and records the computation as an ordered list of units; at execution it only
// runs the units.
//
// Operands are 3-dimensional float tensors: A [l / 4][e][4], B [h / 4][l][4], C [h / 4][e][4];
// only the extents and the stride of dimension 0 are read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tarn/core/error_code.h"

namespace Tarn {

class CPUBackend;
class Tensor;

class StrassenMatMul {
  public:
    StrassenMatMul(CPUBackend* backend, bool multiThread, int32_t maxDepth);
    virtual ~StrassenMatMul();
    StrassenMatMul(const StrassenMatMul&) = delete;
    StrassenMatMul& operator=(const StrassenMatMul&) = delete;

    // inputs {A, B} or {A, B, bias}; outputs {C}. postParameters empty or {alpha, beta, minimum,
    // maximum}. Appends to the units planned so far: call onReset first to plan afresh.
    // With `fixedB`, B already holds the values every run will see, so the differences of its
    // quarters that the top split level needs are formed now, once, in static memory that the
    // planner keeps until onReset, rather than on every run.
    ErrorCode onEncode(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                       const std::vector<float>& postParameters, bool fixedB = false);
    void onExecute();
    void onReset();

    // A view of a packed matrix: extents of its three dimensions and the stride of the first.
    struct Matrix {
        float* data = nullptr;
        int32_t d0 = 0;
        int32_t d1 = 0;
        int32_t d2 = 0;
        int32_t stride0 = 0;
    };

    // Whether one level of (e x l) times (l x h) splits, by the planner's own cost estimate
    // (exposed for tests of the decision).
    static bool shouldSplit(int32_t e, int32_t l, int32_t h, float penalty);
    std::size_t unitCount() const { return mUnits.size(); }

  private:
    using Unit = std::pair<std::function<void(int)>, int>;

    ErrorCode planLevel(const Matrix& A, const Matrix& B, const Matrix& C, const float* bias,
                        int depth, const std::vector<float>& postParameters, bool fixedB);
    ErrorCode planDirect(const Matrix& A, const Matrix& B, const Matrix& C, const float* bias,
                         const std::vector<float>& postParameters);
    int threadCount() const;

    std::vector<Unit> mUnits;
    // The precomputed differences of a fixed B, in the backend's static memory.
    std::vector<std::unique_ptr<Tensor>> mFixedB;
    int32_t mMaxDepth;
    bool mMultiThread;
    CPUBackend* mBackend;
};

}  // namespace Tarn
