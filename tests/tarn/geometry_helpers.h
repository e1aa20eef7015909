// Reference machinery for lowering tests: a region applier that reads what a virtual tensor
// stands for, and naive runners of the commands that lowerings emit, so that a lowered command
// list can be checked against a plain computation of the op.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"
#include "tarn/geometry/geometry_computer.h"
#include "tarn/schema/model.h"

namespace tarn_test {

// The product starts at 1, so a tensor of no dimensions counts one element, and one zero extent
// brings the count to 0. It is built in 64 bits but returned as int, so test tensors must stay
// within the range of int.
inline int ElementCount(const Tarn::Tensor* tensor) {
    int64_t n = 1;
    for (int i = 0; i < tensor->dimensions(); ++i) n *= tensor->length(i);
    return static_cast<int>(n);
}

// The contents of a tensor in row-major order: a real tensor's host memory, or a virtual
// tensor's regions applied over a zero-filled array (sources that are virtual are applied
// first). Reads and writes outside either tensor throw, so a bad region fails the test.
template <typename T>
std::vector<T> Contents(const Tarn::Tensor* tensor) {
    const int count = ElementCount(tensor);
    const auto* describe = tensor->describe();
    // An empty tensor returns before its memory is looked at, so it needs neither a host pointer
    // nor regions.
    if (count == 0) return {};
    if (describe->memoryType != Tarn::Tensor::InsideDescribe::MEMORY_VIRTUAL) {
        const T* host = tensor->host<T>();
        if (host == nullptr) throw std::runtime_error("tensor has no host memory");
        return std::vector<T>(host, host + count);
    }
    // Elements that no region writes stay zero, and where two regions overlap the later one in the
    // list wins.
    std::vector<T> out(count, T(0));
    for (const auto& region : describe->regions) {
        // The recursion follows a chain of virtual tensors down to real memory and builds the
        // source anew for each region. It ends only if the regions form no cycle.
        const std::vector<T> source = Contents<T>(region.sourceTensor);
        for (int z = 0; z < region.size[0]; ++z) {
            for (int y = 0; y < region.size[1]; ++y) {
                for (int x = 0; x < region.size[2]; ++x) {
                    // For a region of offset 14, source strides (12, 4, 1) and destination strides
                    // (6, 2, 1), the step z = 0, y = 2, x = 1 reads element 14 + 8 + 1 = 23 and
                    // writes element 4 + 1 = 5.
                    const int64_t s = int64_t{region.srcView.offset} +
                                      z * region.srcView.stride[0] + y * region.srcView.stride[1] +
                                      x * region.srcView.stride[2];
                    const int64_t d = int64_t{region.dstView.offset} +
                                      z * region.dstView.stride[0] + y * region.dstView.stride[1] +
                                      x * region.dstView.stride[2];
                    // The check is made per element and at both ends, so it also holds for zero or
                    // negative strides, where the region's last step need not have the largest
                    // index.
                    if (s < 0 || s >= static_cast<int64_t>(source.size()) || d < 0 || d >= count) {
                        throw std::runtime_error("region reads or writes out of range");
                    }
                    out[d] = source[s];
                }
            }
        }
    }
    return out;
}

// The contents of a float32, int32, int8 or uint8 tensor, widened to double.
inline std::vector<double> Values(const Tarn::Tensor* tensor) {
    // A double represents the values of these four types exactly, so one comparison type serves
    // them without rounding. The type must match exactly, since Contents reinterprets the host
    // bytes as that type.
    const halide_type_t type = tensor->getType();
    auto widen = [](const auto& values) {
        return std::vector<double>(values.begin(), values.end());
    };
    if (type.code == halide_type_float && type.bits == 32) return widen(Contents<float>(tensor));
    if (type.code == halide_type_int && type.bits == 32) return widen(Contents<int32_t>(tensor));
    if (type.code == halide_type_int && type.bits == 8) return widen(Contents<int8_t>(tensor));
    if (type.code == halide_type_uint && type.bits == 8) return widen(Contents<uint8_t>(tensor));
    throw std::runtime_error("no reader for this element type");
}

// Row-major strides of a shape.
inline std::vector<int> DenseStrides(const std::vector<int>& shape) {
    // The last stride stays 1 and each earlier one is the product of the extents after it: (2, 3,
    // 4) gives (12, 4, 1). With fewer than two dimensions the loop does not run.
    std::vector<int> strides(shape.size(), 1);
    for (int i = static_cast<int>(shape.size()) - 2; i >= 0; --i) {
        strides[i] = strides[i + 1] * shape[i + 1];
    }
    return strides;
}

// Element `index` of the output of shape `out`, read from an operand of shape `in` aligned to the
// last dimension and repeated where its extent is 1.
inline int BroadcastIndex(const std::vector<int>& in, const std::vector<int>& out, int index) {
    const std::vector<int> outStrides = DenseStrides(out), inStrides = DenseStrides(in);
    int result = 0;
    // The shift lines up the last dimensions. With in = (3, 1), out = (2, 3, 4) and index 17, the
    // output coordinates are (1, 1, 1) and the shift is 1: the first has no counterpart, the
    // second adds 1 * 1, the third meets an extent of 1, and the result is 1.
    const int shift = static_cast<int>(out.size() - in.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const int coordinate = index / outStrides[i] % out[i];
        const int j = static_cast<int>(i) - shift;
        // Skipping an extent of 1 is what repeats the operand along that dimension. Any other
        // extent has to equal the output's, or the index can leave the operand.
        if (j >= 0 && in[j] != 1) result += coordinate * inStrides[j];
    }
    return result;
}

// The float formulas of the codes that tests use; comparisons give 1 or 0.
inline float NaiveBinaryValue(int code, float x, float y) {
    switch (code) {
        case Tarn::BinaryOpKind_Add:
            return x + y;
        case Tarn::BinaryOpKind_Subtract:
            return x - y;
        case Tarn::BinaryOpKind_Multiply:
            return x * y;
        case Tarn::BinaryOpKind_Divide:
            return x / y;
        case Tarn::BinaryOpKind_Pow:
            return std::pow(x, y);
        case Tarn::BinaryOpKind_Minimum:
            // When one operand is NaN, fmin and fmax return the other one, which a plain
            // comparison would not do in both orders.
            return std::fmin(x, y);
        case Tarn::BinaryOpKind_Maximum:
            return std::fmax(x, y);
        case Tarn::BinaryOpKind_SquaredDifference:
            return (x - y) * (x - y);
        case Tarn::BinaryOpKind_Greater:
            return x > y ? 1.0f : 0.0f;
        case Tarn::BinaryOpKind_GreaterEqual:
            return x >= y ? 1.0f : 0.0f;
        case Tarn::BinaryOpKind_Less:
            return x < y ? 1.0f : 0.0f;
        case Tarn::BinaryOpKind_LessEqual:
            return x <= y ? 1.0f : 0.0f;
        case Tarn::BinaryOpKind_Equal:
            return x == y ? 1.0f : 0.0f;
        case Tarn::BinaryOpKind_NotEqual:
            return x != y ? 1.0f : 0.0f;
        // An unlisted code throws, so a test cannot pass by comparing against a made-up result.
        default:
            throw std::runtime_error("no naive formula for code " + std::to_string(code));
    }
}

// Walks the output by flat index and maps that index back to each operand separately, so either
// side, or both, may be broadcast. An output shape with a zero extent gives an empty result, and
// the strides are then not divided by.
inline std::vector<float> NaiveBinary(int code, const std::vector<int>& xShape,
                                      const std::vector<float>& x, const std::vector<int>& yShape,
                                      const std::vector<float>& y,
                                      const std::vector<int>& outShape) {
    int count = 1;
    for (int d : outShape) count *= d;
    std::vector<float> out(count);
    for (int i = 0; i < count; ++i) {
        out[i] = NaiveBinaryValue(code, x[BroadcastIndex(xShape, outShape, i)],
                                  y[BroadcastIndex(yShape, outShape, i)]);
    }
    return out;
}

// C (m x n) = op(A) op(B) (+ bias of n), op transposing when asked; the inner sum in double.
inline std::vector<float> NaiveMatMul(const std::vector<float>& a, const std::vector<float>& b,
                                      const std::vector<float>* bias, int m, int k, int n,
                                      bool transposeA, bool transposeB) {
    std::vector<float> c(static_cast<size_t>(m) * n);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            // The bias has one entry per column and starts the sum, so the same n values are added
            // to every row of the result.
            double sum = bias != nullptr ? (*bias)[j] : 0.0;
            for (int p = 0; p < k; ++p) {
                // A transposed operand is stored with its extents swapped: A is then k x m, so its
                // element (p, i) lies at p * m + i, and likewise B is n x k with (j, p) at j * k +
                // p.
                const float av = transposeA ? a[p * m + i] : a[i * k + p];
                const float bv = transposeB ? b[j * k + p] : b[p * n + j];
                // The product of two floats fits a double exactly, so rounding comes from the
                // additions and from the final narrowing to float.
                sum += double{av} * bv;
            }
            c[i * n + j] = static_cast<float>(sum);
        }
    }
    return c;
}

inline std::vector<int> ShapeOf(const Tarn::Tensor* tensor) {
    std::vector<int> shape;
    for (int i = 0; i < tensor->dimensions(); ++i) shape.push_back(tensor->length(i));
    return shape;
}

// A UnaryOp code of those that lowerings emit, in double.
inline double NaiveUnaryValue(int code, double x) {
    switch (code) {
        case Tarn::UnaryOpKind_Square:
            return x * x;
        case Tarn::UnaryOpKind_Sqrt:
            return std::sqrt(x);
        case Tarn::UnaryOpKind_Rsqrt:
            return 1.0 / std::sqrt(x);
        case Tarn::UnaryOpKind_Exp:
            return std::exp(x);
        case Tarn::UnaryOpKind_Sigmoid:
            return 1.0 / (1.0 + std::exp(-x));
        case Tarn::UnaryOpKind_TanH:
            return std::tanh(x);
        default:
            throw std::runtime_error("no naive formula for unary code " + std::to_string(code));
    }
}

// A 4-dimensional channel-first Pooling by its definition: windows clipped to the input, the
// average divided by the clipped count unless the count takes the padding in.
inline std::vector<double> NaivePool(const Tarn::PoolParam* p, const Tarn::Tensor* in,
                                     const Tarn::Tensor* out) {
    // Batch and channel are folded into one count, because each height by width plane is pooled on
    // its own.
    const int planes = in->length(0) * in->length(1);
    const int ih = in->length(2), iw = in->length(3), oh = out->length(2), ow = out->length(3);
    int kx = p->kernelX(), ky = p->kernelY(), sx = p->strideX(), sy = p->strideY();
    int px = p->padX(), py = p->padY();
    // A global pool takes the whole plane as its window. Setting the stride to the same extents
    // and the padding to zero keeps the formulas below valid for its one window per plane.
    if (p->isGlobal()) {
        kx = sx = iw;
        ky = sy = ih;
        px = py = 0;
    }
    if (p->padType() == Tarn::PoolPadType_Same) {
        // Half of the missing extent goes in front, rounded down, so an odd element of padding
        // falls at the end. With iw = 4, ow = 2, sx = 2 and kx = 3, one element is missing and px
        // is 0: the second window starts at 2 and runs one past the input.
        px = std::max(0, ((ow - 1) * sx + kx - iw) / 2);
        py = std::max(0, ((oh - 1) * sy + ky - ih) / 2);
    } else if (p->padType() == Tarn::PoolPadType_Valid) {
        px = py = 0;
    }
    // Count type 1 takes the padding in whatever the pad type, and 0 leaves it to the pad type,
    // where Explicit includes it. Other values divide by the covered cells.
    const bool includePadding =
        p->countType() == 1 || (p->countType() == 0 && p->padType() == Tarn::PoolPadType_Explicit);
    const std::vector<double> x = Values(in);
    std::vector<double> y;
    for (int plane = 0; plane < planes; ++plane) {
        for (int oy = 0; oy < oh; ++oy) {
            for (int ox = 0; ox < ow; ++ox) {
                const int y0 = oy * sy - py, x0 = ox * sx - px;
                // Starting at minus infinity lets planes of negative values give their true
                // maximum. A maximum window that covers no input cell therefore yields minus
                // infinity.
                double best = -INFINITY, sum = 0.0;
                int covered = 0;
                for (int a = std::max(y0, 0); a < std::min(y0 + ky, ih); ++a) {
                    for (int b = std::max(x0, 0); b < std::min(x0 + kx, iw); ++b) {
                        const double v = x[(static_cast<size_t>(plane) * ih + a) * iw + b];
                        best = std::max(best, v);
                        sum += v;
                        ++covered;
                    }
                }
                // Counts the window's cells inside the padded input, not its full size. With iw =
                // 4, kx = 3, sx = 2 and px = 1, the window at ox = 2 starts at 3 and is cut at 5,
                // so it counts 2 cells across while covering 1.
                const int all =
                    (std::min(y0 + ky, ih + py) - y0) * (std::min(x0 + kx, iw + px) - x0);
                if (p->type() == Tarn::PoolType_MaxPool) {
                    y.push_back(best);
                } else {
                    const int divisor = includePadding ? all : covered;
                    y.push_back(divisor > 0 ? sum / divisor : 0.0);
                }
            }
        }
    }
    return y;
}

// Runs a command list with the naive references (Raster, BinaryOp, UnaryOp, Reduction of one
// axis, Select, MatMul, ReLU6, Pooling, Cast, Eltwise sum) on float32 and int32 tensors. Real
// tensors without host memory get zeroed memory of the runner's, so the list runs in the order
// lowering emitted it.
class NaiveRunner {
  public:
    // Commands run strictly in list order, since a later one may read what an earlier one stored.
    // The ops they point to must still be alive here.
    void run(const Tarn::CommandBuffer& buffer) {
        for (const Tarn::Command& command : buffer.commands) runOne(command);
    }

    // Memory is provided before reading, so a real tensor that no command has written reads as
    // zeros instead of throwing.
    std::vector<float> read(Tarn::Tensor* tensor) {
        provide(tensor);
        return Contents<float>(tensor);
    }

    std::vector<double> values(Tarn::Tensor* tensor) {
        provide(tensor);
        return Values(tensor);
    }

  private:
    // Points the tensor at memory held in mMemory. That memory lasts as long as the runner, so
    // results have to be read before the runner goes away. Virtual tensors are left alone because
    // their contents come from their regions.
    void provide(Tarn::Tensor* tensor) {
        if (tensor->host<void>() != nullptr ||
            tensor->describe()->memoryType == Tarn::Tensor::InsideDescribe::MEMORY_VIRTUAL) {
            return;
        }
        // Eight bytes per element is room for any element type.
        auto& memory = mMemory[tensor];
        // The extra element keeps data() non-null for an empty tensor, so the tensor counts as
        // provided next time and is not assigned again.
        memory.assign(static_cast<size_t>(ElementCount(tensor)) + 1, 0.0);
        tensor->buffer().host = reinterpret_cast<uint8_t*>(memory.data());
    }

    // Narrows the double results to the tensor's own element type. Conversion to an integer type
    // drops the fraction, and a value must fit the target, because an out-of-range conversion is
    // undefined in C++.
    static void store(Tarn::Tensor* tensor, const std::vector<double>& values) {
        const halide_type_t type = tensor->getType();
        for (size_t i = 0; i < values.size(); ++i) {
            if (type.code == halide_type_float) {
                tensor->host<float>()[i] = static_cast<float>(values[i]);
            } else if (type.bits == 32) {
                tensor->host<int32_t>()[i] = static_cast<int32_t>(values[i]);
            } else if (type.bits == 8 && type.code == halide_type_uint) {
                tensor->host<uint8_t>()[i] = static_cast<uint8_t>(values[i]);
            } else if (type.bits == 8 && type.code == halide_type_int) {
                tensor->host<int8_t>()[i] = static_cast<int8_t>(values[i]);
            } else {
                throw std::runtime_error("no writer for this element type");
            }
        }
    }

    // Computes the whole result in a separate vector and stores it at the end, so an output that
    // is also an input is read in full before it is overwritten. Every output gets memory, but
    // only the first is written.
    void runOne(const Tarn::Command& command) {
        for (Tarn::Tensor* output : command.outputs) provide(output);
        Tarn::Tensor* out = command.outputs.at(0);
        const int count = ElementCount(out);
        std::vector<double> result;
        switch (command.op->type()) {
            case Tarn::OpType_Raster:
                // The regions are applied by Values when the input is virtual, which leaves just a
                // copy to do. Cast below works the same way, with the type conversion happening in
                // store.
                result = Values(command.inputs.at(0));
                break;
            case Tarn::OpType_BinaryOp: {
                const auto* param = command.op->param_as_BinaryOpParam();
                // An op packed without parameters counts as code 0, which is Add.
                const int code = param == nullptr ? 0 : param->opType();
                const std::vector<double> x = Values(command.inputs.at(0));
                const std::vector<double> y = Values(command.inputs.at(1));
                const std::vector<int> xs = ShapeOf(command.inputs[0]);
                const std::vector<int> ys = ShapeOf(command.inputs[1]);
                const std::vector<int> os = ShapeOf(out);
                // An operand of the output's element count pairs element for element.
                auto at = [&](const std::vector<double>& v, const std::vector<int>& shape, int i) {
                    // The operands are narrowed to float before the formula, so integer arithmetic
                    // is exact while operands and results stay within 2^24 in magnitude.
                    return static_cast<float>(v.at(
                        static_cast<int>(v.size()) == count ? i : BroadcastIndex(shape, os, i)));
                };
                for (int i = 0; i < count; ++i) {
                    result.push_back(NaiveBinaryValue(code, at(x, xs, i), at(y, ys, i)));
                }
                break;
            }
            case Tarn::OpType_UnaryOp: {
                const int code = command.op->param_as_UnaryOpParam()->opType();
                for (double x : Values(command.inputs.at(0))) {
                    result.push_back(NaiveUnaryValue(code, x));
                }
                break;
            }
            case Tarn::OpType_Reduction: {
                const Tarn::Tensor* in = command.inputs.at(0);
                const auto* param = command.op->param_as_ReductionParam();
                // The first listed axis is used, or axis 1 when the list is missing or empty. It
                // has to be non-negative, as it indexes the extents directly.
                const int at = param->axes() != nullptr && param->axes()->size() > 0
                                   ? param->axes()->Get(0)
                                   : 1;
                // The input is viewed as outside x axis x inside. For (2, 3, 4) reduced over axis
                // 1 that is 2 x 3 x 4, and o = 1, a = 2, i = 3 reads element (1 * 3 + 2) * 4 + 3 =
                // 23.
                int outside = 1, inside = 1;
                for (int d = 0; d < at; ++d) outside *= in->length(d);
                for (int d = at + 1; d < in->dimensions(); ++d) inside *= in->length(d);
                const int axis = in->length(at);
                const int kind = param->operation();
                const std::vector<double> x = Values(in);
                for (int o = 0; o < outside; ++o) {
                    for (int i = 0; i < inside; ++i) {
                        // Maximum starts below any finite value. The other kinds accumulate a sum
                        // from zero, which Mean then divides by the axis extent.
                        double acc = kind == Tarn::ReductionType_Maximum ? -INFINITY : 0.0;
                        for (int a = 0; a < axis; ++a) {
                            const double v = x[(static_cast<size_t>(o) * axis + a) * inside + i];
                            acc = kind == Tarn::ReductionType_Maximum ? std::max(acc, v) : acc + v;
                        }
                        if (kind == Tarn::ReductionType_Mean) acc /= axis;
                        result.push_back(acc);
                    }
                }
                break;
            }
            case Tarn::OpType_Select: {
                const std::vector<double> c = Values(command.inputs.at(0));
                const std::vector<double> a = Values(command.inputs.at(1));
                const std::vector<double> b = Values(command.inputs.at(2));
                for (int i = 0; i < count; ++i) {
                    // The condition needs a value per output element, while either branch may be a
                    // single value used throughout. A shorter tensor makes at() throw.
                    result.push_back(c.at(i) != 0 ? a.at(a.size() == 1 ? 0 : i)
                                                  : b.at(b.size() == 1 ? 0 : i));
                }
                break;
            }
            case Tarn::OpType_ReLU6: {
                const auto* param = command.op->param_as_ReLU6Param();
                const double lower = param == nullptr ? 0.0 : param->minValue();
                const double upper = param == nullptr ? 6.0 : param->maxValue();
                for (double x : Values(command.inputs.at(0))) {
                    result.push_back(std::min(std::max(x, lower), upper));
                }
                break;
            }
            case Tarn::OpType_MatMul: {
                const auto* param = command.op->param_as_MatMulParam();
                const bool ta = param != nullptr && param->transposeA();
                const bool tb = param != nullptr && param->transposeB();
                Tarn::Tensor* a = command.inputs.at(0);
                Tarn::Tensor* b = command.inputs.at(1);
                // Rows and columns are read from the output and the inner extent from A, so the
                // operands must be plain two-dimensional matrices.
                const int m = out->length(0), n = out->length(1);
                const int k = ta ? a->length(0) : a->length(1);
                std::vector<float> bias;
                if (command.inputs.size() > 2) bias = Contents<float>(command.inputs[2]);
                const std::vector<float> c =
                    NaiveMatMul(Contents<float>(a), Contents<float>(b),
                                command.inputs.size() > 2 ? &bias : nullptr, m, k, n, ta, tb);
                result.assign(c.begin(), c.end());
                break;
            }
            case Tarn::OpType_Pooling:
                result = NaivePool(command.op->param_as_PoolParam(), command.inputs.at(0), out);
                break;
            case Tarn::OpType_Cast:
                result = Values(command.inputs.at(0));
                break;
            case Tarn::OpType_Eltwise: {
                // Inputs are added element by element without broadcasting; one shorter than the
                // output makes at() throw.
                result.assign(count, 0.0);
                for (Tarn::Tensor* input : command.inputs) {
                    const std::vector<double> x = Values(input);
                    for (int i = 0; i < count; ++i) result[i] += x.at(i);
                }
                break;
            }
            default:
                throw std::runtime_error("no naive runner for op type " +
                                         std::to_string(command.op->type()));
        }
        // This must come before store, which writes as many elements as the result has and would
        // run past the output's memory if there were too many.
        if (static_cast<int>(result.size()) != count) {
            throw std::runtime_error("naive result has the wrong element count");
        }
        store(out, result);
    }

    // A map does not move its entries when it grows, so host pointers given to earlier tensors
    // stay valid as more are added.
    std::map<Tarn::Tensor*, std::vector<double>> mMemory;
};

// Runs a command list with a backend's own executions, giving static memory to every real output
// that has none.
class BackendRunner {
  public:
    // The backend is borrowed and has to outlive the runner, whose destructor still calls it.
    explicit BackendRunner(Tarn::Backend* backend) : mBackend(backend) {}
    // Gives back the acquired memory and clears the host pointers. The tensors must therefore
    // outlive the runner, and their results must be read while it exists.
    ~BackendRunner() {
        for (Tarn::Tensor* tensor : mAcquired) {
            mBackend->onReleaseBuffer(tensor, Tarn::Backend::STATIC);
            tensor->buffer().host = nullptr;
        }
    }
    // A copy would release the same buffers a second time.
    BackendRunner(const BackendRunner&) = delete;
    BackendRunner& operator=(const BackendRunner&) = delete;

    // False when a command has no execution or one of its steps fails.
    bool run(const Tarn::CommandBuffer& buffer) {
        for (const Tarn::Command& command : buffer.commands) {
            for (Tarn::Tensor* output : command.outputs) {
                // Outputs that already have memory keep it, and empty ones need none. A tensor is
                // recorded after its acquisition succeeds, so the destructor releases nothing that
                // was refused.
                if (output->host<void>() != nullptr || ElementCount(output) == 0) continue;
                if (!mBackend->onAcquireBuffer(output, Tarn::Backend::STATIC)) return false;
                mAcquired.push_back(output);
            }
            std::unique_ptr<Tarn::Execution> execution(
                mBackend->onCreate(command.inputs, command.outputs, command.op));
            if (execution == nullptr) return false;
            if (execution->onResize(command.inputs, command.outputs) != Tarn::ERROR_NONE)
                return false;
            mBackend->onExecuteBegin();
            // The code is kept until onExecuteEnd has been called, so a failing execution still
            // leaves the begin and end calls paired.
            const Tarn::ErrorCode code = execution->onExecute(command.inputs, command.outputs);
            mBackend->onExecuteEnd();
            if (code != Tarn::ERROR_NONE) return false;
        }
        return true;
    }

  private:
    Tarn::Backend* mBackend;
    std::vector<Tarn::Tensor*> mAcquired;
};

}  // namespace tarn_test
