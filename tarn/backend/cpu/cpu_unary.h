// The UnaryOp execution: one element-wise function, chosen by number, over input 0. Float32
// tensors have 32 functions, int32 tensors Abs, Neg, Square and Sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

enum UnaryKind : int32_t {
    UnaryAbs = 0,
    UnaryNeg = 1,
    UnaryFloor = 2,
    UnaryCeil = 3,
    UnarySquare = 4,
    UnarySqrt = 5,
    UnaryRsqrt = 6,
    UnaryExp = 7,
    UnaryLog = 8,
    UnarySin = 9,
    UnaryCos = 10,
    UnaryTan = 11,
    UnaryAsin = 12,
    UnaryAcos = 13,
    UnaryAtan = 14,
    UnaryReciprocal = 15,
    UnaryLog1p = 16,
    UnarySoftplus = 17,
    UnaryAcosh = 18,
    UnarySinh = 19,
    UnaryAsinh = 20,
    UnaryAtanh = 21,
    UnarySign = 22,
    UnaryRound = 23,
    UnaryCosh = 24,
    UnaryErf = 25,
    UnaryErfc = 26,
    UnaryErfinv = 27,
    UnaryExpm1 = 28,
    UnarySigmoid = 29,
    UnaryTanh = 30,
    UnaryHardSwish = 31,
};

class CPUUnaryOp : public Execution {
  public:
    CPUUnaryOp(Backend* backend, int32_t operation) : Execution(backend), mOperation(operation) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // Function `operation` over `count` floats; `lowPrecision` picks the faster sigmoid.
    static void applyFloat(int32_t operation, float* dst, const float* src, std::size_t count,
                           bool lowPrecision);
    // Abs, Neg, Square or Sign over `count` int32 values; false for any other operation.
    static bool applyInt32(int32_t operation, int32_t* dst, const int32_t* src, std::size_t count);

  private:
    int32_t mOperation;
};

bool registerCPUUnaryOpCreator();

}  // namespace Tarn
