// LSTM and LSTMBlockCell as MatMul, BinaryOp and UnaryOp commands over regions. The LSTM's time
// loop is unrolled at lowering time: one MatMul projects every step's input at once, and each
// step adds the recurrent MatMul and a fixed chain of gate commands. States are kept as (H, B)
// matrices; the initial and final states cross into the tensors' (D, B, H) order by regions.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;
using Utils = GeometryComputerUtils;

// Describes a tensor by shape and type only. The caller must put the result in heldTensors if a
// command or region refers to it, because the shared pointer is otherwise the sole owner.
std::shared_ptr<Tensor> device(const std::vector<int>& shape,
                               halide_type_t type = halide_type_of<float>()) {
    return std::shared_ptr<Tensor>(Tensor::createDevice(shape, type, Tensor::TENSORFLOW));
}

// Like device(), but the buffer takes a share of the ownership. The raw pointer therefore stays
// good for as long as the buffer keeps heldTensors, which the commands built below rely on.
Tensor* held(const std::vector<int>& shape, CommandBuffer& buffer,
             halide_type_t type = halide_type_of<float>()) {
    std::shared_ptr<Tensor> tensor = device(shape, type);
    buffer.heldTensors.push_back(tensor);
    return tensor.get();
}

// A region is a triple loop: element (i, j, k) goes from srcOffset + i*srcStride[0] +
// j*srcStride[1] + k*srcStride[2] to the same sum over the dst values. Strides count elements, not
// bytes. An axis of size 1 has index 0 only, so its stride has no effect and callers put 0 or 1
// there.
Region makeRegion(Tensor* source, int srcOffset, std::array<int, 3> srcStride, int dstOffset,
                  std::array<int, 3> dstStride, std::array<int, 3> size) {
    Region region;
    region.sourceTensor = source;
    region.srcView = {srcOffset, {srcStride[0], srcStride[1], srcStride[2]}};
    region.dstView = {dstOffset, {dstStride[0], dstStride[1], dstStride[2]}};
    for (int i = 0; i < 3; ++i) region.size[i] = size[i];
    return region;
}

// What one direction of the unrolled LSTM reads and writes.
struct DirectionArgs {
    int H, T, B, I, D;
    CommandBuffer* buffer;
    Tensor* W;
    Tensor* R;
    Tensor* bias;
    Tensor* initialHidden;  // (D, B, H) or null
    Tensor* initialCell;
    // Y's regions are already sized to T * D. Direction d writes slots T*d to T*d + T - 1 and no
    // others, so the two directions never touch each other's slots.
    Tensor::InsideDescribe* yDescribe;
    // Points at the caller's vector, which has to outlive the call to buildDirection.
    const std::vector<Tensor*>* outputs;
};

// Gate blocks of 4H rows: input, output, forget, candidate.
enum Gate { kInput = 0, kOutput = 1, kForget = 2, kCandidate = 3 };

// Emits the commands for direction d. V holds the input rows in processing order as (T * B, I), so
// for d = 1 the caller has already reversed time, and step t means the t-th row group of V in both
// directions. The step commands share scratch tensors and depend on being executed in the order
// they are pushed.
void buildDirection(const DirectionArgs& args, Tensor* V, int d) {
    const int H = args.H, T = args.T, B = args.B, I = args.I, D = args.D;
    CommandBuffer& buffer = *args.buffer;
    auto& commands = buffer.commands;
    std::shared_ptr<Tensor> XW = device({T * B, 4 * H});
    std::shared_ptr<Tensor> XWt = device({4 * H, T * B});
    std::shared_ptr<Tensor> biasD = device({4 * H});
    std::shared_ptr<Tensor> Wd = device({4 * H, I});
    // W, R and bias store their directions one after another, so direction d begins d whole blocks
    // in. With H = 2 and I = 3 the second direction's weights start at element 4 * 2 * 3 = 24 and
    // its bias at element 8.
    Utils::makeLinearRef(biasD.get(), args.bias, 4 * H * d, 4 * H, 0);
    Utils::makeLinearRef(Wd.get(), args.W, 4 * H * I * d, 4 * H * I, 0);
    buffer.heldTensors.push_back(XWt);
    buffer.heldTensors.push_back(biasD);
    // XW = V * transpose(Wd) + bias, of shape (T * B, 4H). The bias goes in here once for every
    // step, which is why the recurrent MatMul in the loop gets none.
    commands.push_back(Utils::buildMatMulCommand(V, Wd.get(), XW.get(), biasD.get(), false, true));
    buffer.heldTensors.push_back(Wd);
    buffer.heldTensors.push_back(XW);
    // Transposes XW to (4H, T * B): element 4H*n + k moves to T*B*k + n. Gates then become row
    // ranges and steps become column ranges, matching the (H, B) layout of the states.
    Lowering::setRegions(
        XWt.get(), {makeRegion(XW.get(), 0, {1, 1, 4 * H}, 0, {1, T * B, 1}, {1, 4 * H, T * B})});

    Tensor* Rd = held({4 * H, H}, buffer);
    Utils::makeLinearRef(Rd, args.R, 4 * H * H * d, 4 * H * H, 0);
    // S1, S2 and S3 are scratch shared by all steps. Each value in them is consumed before a later
    // command overwrites it, so reordering the pushes below would change results.
    Tensor* S1 = held({H, B}, buffer);
    Tensor* S2 = held({H, B}, buffer);
    Tensor* S3 = held({H, B}, buffer);
    Tensor* h = held({H, B}, buffer);
    Tensor* c = held({H, B}, buffer);

    // Cuts the H rows of one gate and the B columns of one step out of XWt. With H = 2 and B = 2,
    // the forget gate of step 1 is the 2 x 2 box starting at row 4, column 2.
    const auto stepGate = [&](int gate, int t) {
        Tensor* x = held({H, B}, buffer);
        Utils::makeBoxRef(x, XWt.get(), {1, 4 * H, T * B}, {0, gate * H, t * B}, {1, H, B});
        return x;
    };
    // Y[tau][d][b][k] = state[k][b]; the backward direction writes step t to time T - 1 - t.
    const auto placeOutput = [&](Tensor* state, int t) {
        // With T = 3, D = 2 and d = 1, step 0 gets tau = 2 and its block starts at (2 * 2 + 1) * B
        // * H. The region only refers to the state tensor, so that tensor must keep its value
        // after the step. This is why each step writes a hidden state of its own.
        const int tau = d == 0 ? t : T - 1 - t;
        args.yDescribe->regions[T * d + t] =
            makeRegion(state, 0, {0, 1, B}, (tau * D + d) * B * H, {0, H, 1}, {1, B, H});
    };
    const auto unary = [&](int kind, Tensor* in, Tensor* out) {
        commands.push_back(Utils::buildUnaryCommand(kind, in, out));
    };
    const auto binary = [&](int kind, Tensor* a, Tensor* b, Tensor* out) {
        commands.push_back(Utils::buildBinaryCommand(kind, a, b, out));
    };

    // sequenceForm passes both initial states or neither, so testing the hidden one is enough for
    // the cell too.
    const bool initial = args.initialHidden != nullptr;
    int start = 0;
    if (!initial) {
        // From zero states the forget gate and the recurrent product drop out of step 0.
        Tensor* X0 = stepGate(kInput, 0);
        Tensor* X3 = stepGate(kCandidate, 0);
        Tensor* X1 = stepGate(kOutput, 0);
        unary(UnaryOpKind_Sigmoid, X0, S1);
        unary(UnaryOpKind_TanH, X3, S2);
        // The new cell is input gate times candidate, since forget gate times a zero cell adds
        // nothing. X0, X3 and X1 already contain the bias.
        binary(BinaryOpKind_Multiply, S1, S2, c);
        unary(UnaryOpKind_Sigmoid, X1, S2);
        // S1 and S2 are free again once c has been computed, so they now take tanh(c) and the
        // output gate, whose product is h.
        unary(UnaryOpKind_TanH, c, S1);
        binary(BinaryOpKind_Multiply, S1, S2, h);
        placeOutput(h, 0);
        // When T is 1 the loop below does not run, and h and c from this step are also the final
        // states.
        start = 1;
    } else {
        // (D, B, H) into (H, B): state[k][b] = initial[d][b][k].
        Lowering::setRegions(
            h, {makeRegion(args.initialHidden, B * H * d, {0, 1, H}, 0, {0, B, 1}, {1, H, B})});
        Lowering::setRegions(
            c, {makeRegion(args.initialCell, B * H * d, {0, 1, H}, 0, {0, B, 1}, {1, H, B})});
    }
    // True while c is still a region over the caller's initial cell. After a zero start c is a
    // tensor of our own, already written by step 0, and can be updated in place.
    bool cellIsInitialView = initial;
    for (int t = start; t < T; ++t) {
        // Recurrent contribution of all four gates for this step, (4H, H) * (H, B) = (4H, B). The
        // gates tensors are H-row slices of it at rows 0, H, 2H and 3H.
        std::shared_ptr<Tensor> G = device({4 * H, B});
        std::shared_ptr<Tensor> gates[4];
        for (int g = 0; g < 4; ++g) {
            gates[g] = device({H, B});
            Utils::makeBoxRef(gates[g].get(), G.get(), {1, 4 * H, B}, {0, g * H, 0}, {1, H, B});
        }
        std::shared_ptr<Tensor> SUM = device({H, B});
        // h is the previous step's hidden state here. It is replaced at the end of the loop body,
        // after the command for this step has captured the old pointer.
        commands.push_back(Utils::buildMatMulCommand(Rd, h, G.get(), nullptr, false, false));
        // A fresh tensor per step, unlike c and the scratch tensors, because Y's region for this
        // step reads it. Sharing one tensor would leave the last step's values in every region of
        // Y.
        std::shared_ptr<Tensor> ht = device({H, B});
        placeOutput(ht.get(), t);
        for (auto* tensor : {&G, &gates[0], &gates[3], &gates[2], &gates[1], &SUM}) {
            buffer.heldTensors.push_back(*tensor);
        }
        Tensor* X0 = stepGate(kInput, t);
        Tensor* X3 = stepGate(kCandidate, t);
        Tensor* X2 = stepGate(kForget, t);
        Tensor* X1 = stepGate(kOutput, t);
        buffer.heldTensors.push_back(ht);
        Tensor* sum = SUM.get();
        // From here sum is reused for each gate in turn: input projection plus recurrent part go
        // into it, and the activation moves the result to S1, S2 or S3 before the next gate
        // overwrites it. Afterwards S1 is the input gate, S2 the candidate and S3 the forget gate.
        binary(BinaryOpKind_Add, X0, gates[kInput].get(), sum);
        unary(UnaryOpKind_Sigmoid, sum, S1);
        binary(BinaryOpKind_Add, X3, gates[kCandidate].get(), sum);
        unary(UnaryOpKind_TanH, sum, S2);
        binary(BinaryOpKind_Add, X2, gates[kForget].get(), sum);
        unary(UnaryOpKind_Sigmoid, sum, S3);
        // sum becomes input gate times candidate. This has to precede the next command, which
        // overwrites S1 with forget gate times the old cell.
        binary(BinaryOpKind_Multiply, S1, S2, sum);
        binary(BinaryOpKind_Multiply, S3, c, S1);
        // The switch comes after the product that reads the old cell and before the Add that
        // writes the new one. It happens at most once per direction; later steps read and then
        // overwrite the same tensor.
        if (cellIsInitialView) {
            // The initial cell is a view of an input and is never written.
            c = held({H, B}, buffer);
            cellIsInitialView = false;
        }
        binary(BinaryOpKind_Add, S1, sum, c);
        // The output gate is evaluated last because sum and S2 are in use until the new cell has
        // been written. The hidden state is then tanh of the new cell times this gate.
        binary(BinaryOpKind_Add, X1, gates[kOutput].get(), sum);
        unary(UnaryOpKind_Sigmoid, sum, S2);
        unary(UnaryOpKind_TanH, c, S1);
        binary(BinaryOpKind_Multiply, S1, S2, ht.get());
        // The raw pointer stays valid past this iteration because ht was added to heldTensors
        // above.
        h = ht.get();
    }
    // (H, B) into (D, B, H): final[d][b][k] = state[k][b].
    const std::vector<Tensor*>& outputs = *args.outputs;
    // Each direction appends one region to the final states, at block d. This relies on
    // sequenceForm having cleared the region lists first. For d = 1 the final state is the one
    // reached after reading the sequence's first time step.
    if (outputs.size() >= 2) {
        TensorUtils::getDescribe(outputs[1])
            ->regions.push_back(makeRegion(h, 0, {0, 1, B}, B * H * d, {0, H, 1}, {1, B, H}));
    }
    if (outputs.size() >= 3) {
        TensorUtils::getDescribe(outputs[2])
            ->regions.push_back(makeRegion(c, 0, {0, 1, B}, B * H * d, {0, H, 1}, {1, B, H}));
    }
}

// Chooses between two input forms by count: more than two inputs means the weights arrive as
// tensors, while one or two means they are read from the op's own parameter. The second form
// rearranges its data and then runs through the first, so both share one unrolling.
class GeometryLSTM : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        if (inputs.size() > 2) return sequenceForm(op, inputs, outputs, buffer);
        return parameterForm(op, inputs, outputs, context, buffer);
    }

  private:
    // Expects X as (T, B, I), then weights, recurrent weights and bias, and optionally the initial
    // hidden and cell states as inputs 4 and 5. Y is (T, D, B, H). All the checks come before the
    // first change to an output, so a refusal here leaves the outputs as they were.
    static bool sequenceForm(const Op* op, const std::vector<Tensor*>& inputs,
                             const std::vector<Tensor*>& outputs, CommandBuffer& buffer) {
        if (inputs.size() < 4) return Lowering::refuse(op, "a sequence without its bias");
        if (inputs.size() == 5) return Lowering::refuse(op, "an initial hidden state alone");
        Tensor* X = inputs[0];
        Tensor* Y = outputs[0];
        if (X->dimensions() < 3 || Y->dimensions() < 4) {
            return Lowering::refuse(op, "sequence or output of too few dimensions");
        }
        const int T = X->length(0), B = X->length(1), I = X->length(2);
        const int H = Y->length(3), D = Y->length(1);
        if (D != 1 && D != 2) return Lowering::refuse(op, "direction count not 1 or 2");
        // Covers the element counts behind the int arithmetic below: the projected input, the
        // weights, the recurrent weights, the input and Y. A new region with a larger extent needs
        // its product added here.
        if (!Lowering::fitsInt32({T, B, 4, H, D}) || !Lowering::fitsInt32({4, H, I, D}) ||
            !Lowering::fitsInt32({4, H, H, D}) || !Lowering::fitsInt32({T, B, I}) ||
            !Lowering::fitsInt32({T, D, B, H})) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        // The counts are compared in 64 bits, and only the total is checked, so any shape with the
        // right number of elements passes. The linear references later read the data as one flat
        // run.
        if (Lowering::logicalCount(inputs[1]) != int64_t{D} * 4 * H * I ||
            Lowering::logicalCount(inputs[2]) != int64_t{D} * 4 * H * H ||
            Lowering::logicalCount(inputs[3]) != int64_t{D} * 4 * H) {
            return Lowering::refuse(op, "weights, recurrent weights or bias of the wrong size");
        }
        Tensor* initialHidden = inputs.size() > 5 ? inputs[4] : nullptr;
        Tensor* initialCell = inputs.size() > 5 ? inputs[5] : nullptr;
        if (initialHidden != nullptr &&
            (Lowering::logicalCount(initialHidden) != int64_t{D} * B * H ||
             Lowering::logicalCount(initialCell) != int64_t{D} * B * H)) {
            return Lowering::refuse(op, "initial states of the wrong size");
        }
        // An empty sequence has no step to take a final state from, and the zero-state path would
        // slice columns of step 0 that do not exist.
        if (T < 1) return Lowering::refuse(op, "empty sequence");
        // Final states are built by appending, so regions from an earlier lowering have to be
        // cleared. Y needs no clearing, since its list is resized and each of the T * D slots is
        // then assigned.
        for (size_t i = 1; i < outputs.size() && i < 3; ++i) {
            auto* describe = TensorUtils::getDescribe(outputs[i]);
            describe->regions.clear();
            describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        }
        auto* yDescribe = TensorUtils::getDescribe(Y);
        yDescribe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        yDescribe->regions.resize(static_cast<size_t>(T) * D);
        const DirectionArgs args{H,           T,         B,         I,         D,
                                 &buffer,     inputs[1], inputs[2], inputs[3], initialHidden,
                                 initialCell, yDescribe, &outputs};
        // X is already in (T, B, I) order, so the forward input is the same run of elements viewed
        // as T * B rows of I.
        Tensor* forward = held({T * B, I}, buffer);
        Utils::makeLinearRef(forward, X, 0, T * B * I, 0);
        buildDirection(args, forward, 0);
        if (D > 1) {
            Tensor* backward = held({T * B, I}, buffer);
            Lowering::setRegions(backward, {makeRegion(X, (T - 1) * B * I, {0, -B * I, 1}, 0,
                                                       {0, B * I, 1}, {1, T, B * I})});
            buildDirection(args, backward, 1);
        }
        return true;
    }

    // Takes batch-first data, with B, T and the width in dimensions 0, 1 and 3, and handles one
    // direction with zero initial states. It only ever supplies Y, so no final states are
    // produced.
    static bool parameterForm(const Op* op, const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs, Context& context,
                              CommandBuffer& buffer) {
        Tensor* X = inputs[0];
        Tensor* Y = outputs[0];
        if (X->dimensions() < 4 || Y->dimensions() < 4) {
            return Lowering::refuse(op, "input or output of too few dimensions");
        }
        const int B = X->length(0), T = X->length(1), I = X->length(3), H = Y->length(3);
        // H is widened before the addition so that I + H + 2 is itself computed in 64 bits.
        if (!Lowering::fitsInt32({4, H, I + int64_t{H} + 2}) || !Lowering::fitsInt32({T, B, I}) ||
            !Lowering::fitsInt32({T, B, 4, H})) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        std::shared_ptr<Tensor> weights, recurrent, bias;
        const std::vector<std::shared_ptr<Tensor>>& made = context.searchConst(op);
        if (made.size() >= 3) {
            weights = made[0];
            recurrent = made[1];
            bias = made[2];
            if (weights->length(1) != 4 * H || weights->length(2) != I) {
                return Lowering::refuse(op, "sizes differ from the first lowering");
            }
        } else {
            const LSTMParam* param = op->param_as_LSTMParam();
            if (param == nullptr) return Lowering::refuse(op, "no LSTMParam");
            if (!readParameter(op, param, H, I, context, &weights, &recurrent, &bias)) {
                return false;
            }
        }
        std::shared_ptr<Tensor> Xt = device({T, B, I});
        // Swaps batch and time: element (t, b, i) is read from (b*T + t)*I + i and written to (t*B
        // + b)*I + i. With T = 3, B = 2 and I = 4, step 1 of batch 1 moves from offset 16 to
        // offset 12.
        Lowering::setRegions(Xt.get(),
                             {makeRegion(X, 0, {I, T * I, 1}, 0, {B * I, I, 1}, {T, B, I})});
        std::shared_ptr<Tensor> Yt = device({T, 1, B, H});
        if (!sequenceForm(op, {Xt.get(), weights.get(), recurrent.get(), bias.get()}, {Yt.get()},
                          buffer)) {
            return false;
        }
        buffer.heldTensors.push_back(Xt);
        buffer.heldTensors.push_back(Yt);
        // The inverse swap for the result, from (t*B + b)*H + k in Yt to (b*T + t)*H + k in Y. Yt
        // itself is virtual, so Y is reached through two levels of regions and Yt must stay held.
        Lowering::setRegions(Y,
                             {makeRegion(Yt.get(), 0, {B * H, H, 1}, 0, {H, T * H, 1}, {T, B, H})});
        return true;
    }

    // Copies the weights into constants in the gate order of the unrolled cell.
    static bool readParameter(const Op* op, const LSTMParam* param, int H, int I, Context& context,
                              std::shared_ptr<Tensor>* weights, std::shared_ptr<Tensor>* recurrent,
                              std::shared_ptr<Tensor>* bias) {
        const Blob* input = param->weightI();
        if (input == nullptr || input->dims() == nullptr || input->dims()->size() == 0 ||
            input->float32s() == nullptr) {
            return Lowering::refuse(op, "no input weights");
        }
        const int64_t gates = 4 * int64_t{H};
        // A combined blob is recognised by its first dimension alone. With H = 2 and I = 3 that is
        // 8 * 7 = 56: elements 0 to 23 are input weights, 24 to 39 recurrent weights and 40 to 47
        // a bias, and the last 8 are not read.
        const bool combined =
            param->weightH() == nullptr && input->dims()->Get(0) == gates * (I + int64_t{H} + 2);
        const auto* inputData = input->float32s();
        const float* recurrentData = nullptr;
        if (combined) {
            if (inputData->size() < gates * (I + H)) return Lowering::refuse(op, "short weights");
            recurrentData = inputData->data() + gates * I;
        } else {
            const Blob* hidden = param->weightH();
            if (inputData->size() < gates * I || hidden == nullptr ||
                hidden->float32s() == nullptr || hidden->float32s()->size() < gates * H) {
                return Lowering::refuse(op, "short weights");
            }
            recurrentData = hidden->float32s()->data();
        }
        std::vector<float> biasValues(gates);
        const Blob* biasBlob = param->bias();
        // A separate bias blob takes precedence, even when the weights are combined.
        if (biasBlob != nullptr && biasBlob->float32s() != nullptr) {
            const auto* data = biasBlob->float32s();
            if (data->size() == gates) {
                std::copy(data->begin(), data->end(), biasValues.begin());
            } else if (data->size() == 2 * gates) {
                // Two sets of bias blocks can be merged because both would be added to the same
                // gate sum before its activation.
                for (int64_t k = 0; k < gates; ++k)
                    biasValues[k] = data->Get(k) + data->Get(gates + k);
            } else {
                return Lowering::refuse(op, "bias of other than 4 or 8 gate blocks");
            }
        } else {
            if (!combined || inputData->size() < gates * (I + H + 1)) {
                return Lowering::refuse(op, "no bias");
            }
            std::copy(inputData->data() + gates * (I + H), inputData->data() + gates * (I + H + 1),
                      biasValues.begin());
        }
        *weights =
            context.allocConst(op, {1, 4 * H, I}, halide_type_of<float>(), Tensor::TENSORFLOW);
        *recurrent =
            context.allocConst(op, {1, 4 * H, H}, halide_type_of<float>(), Tensor::TENSORFLOW);
        *bias = context.allocConst(op, {4 * H}, halide_type_of<float>(), Tensor::TENSORFLOW);
        if (*weights == nullptr || *recurrent == nullptr || *bias == nullptr) return false;
        // New gate block <- stored gate block.
        const int combinedOrder[4] = {0, 3, 1, 2};
        // Read as new block g comes from stored block order[g]. The combined layout therefore
        // stores input, forget, candidate, output, and the separate one input, forget, output,
        // candidate. These tables must agree with the Gate enum, since buildDirection slices by
        // it.
        const int separateOrder[4] = {0, 2, 1, 3};
        const int* order = combined ? combinedOrder : separateOrder;
        for (int g = 0; g < 4; ++g) {
            const int from = order[g];
            // Bias, input weights and recurrent weights have to be permuted alike; a gate is one
            // block of H rows in each of them.
            std::copy(biasValues.begin() + from * H, biasValues.begin() + (from + 1) * H,
                      (*bias)->host<float>() + g * H);
            std::copy(inputData->data() + int64_t{from} * H * I,
                      inputData->data() + int64_t{from + 1} * H * I,
                      (*weights)->host<float>() + int64_t{g} * H * I);
            std::copy(recurrentData + int64_t{from} * H * H,
                      recurrentData + int64_t{from + 1} * H * H,
                      (*recurrent)->host<float>() + int64_t{g} * H * H);
        }
        return true;
    }
};

// One step of a TensorFlow-style LSTM cell with optional peepholes and cell clipping.
class GeometryLSTMBlockCell : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        // Inputs are x, the previous cell, the previous hidden state, the weights, three peephole
        // vectors and the bias. Outputs 0 to 6 receive input gate, cell, forget gate, output gate,
        // candidate, tanh of the cell and hidden state. Several outputs are read back by later
        // commands, so they double as intermediates and the push order matters.
        const LSTMBlockCellParam* param = op->param_as_LSTMBlockCellParam();
        if (param == nullptr) return Lowering::refuse(op, "no LSTMBlockCellParam");
        if (inputs.size() < 8 || outputs.size() < 7) {
            return Lowering::refuse(op, "fewer than 8 inputs or 7 outputs");
        }
        const float cellClip = param->cellClip();
        const bool peephole = param->usePeephole();
        Tensor* x = inputs[0];
        Tensor* csPrev = inputs[1];
        Tensor* hPrev = inputs[2];
        if (x->dimensions() < 2 || hPrev->dimensions() < 2) {
            return Lowering::refuse(op, "input or state of too few dimensions");
        }
        const int B = x->length(0), I = x->length(1), H = hPrev->length(1);
        if (!Lowering::fitsInt32({B, I + int64_t{H}}) || !Lowering::fitsInt32({B, 4, H}) ||
            !Lowering::fitsInt32({I + int64_t{H}, 4, H})) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        // The peephole inputs are checked only when they are used; otherwise their sizes do not
        // matter.
        if (Lowering::logicalCount(inputs[3]) != (int64_t{I} + H) * 4 * H ||
            Lowering::logicalCount(inputs[7]) != 4 * int64_t{H} ||
            Lowering::logicalCount(csPrev) != int64_t{B} * H ||
            Lowering::logicalCount(hPrev) != int64_t{B} * H ||
            (peephole &&
             (Lowering::logicalCount(inputs[4]) != H || Lowering::logicalCount(inputs[5]) != H ||
              Lowering::logicalCount(inputs[6]) != H))) {
            return Lowering::refuse(op, "weights, bias, peepholes or states of the wrong size");
        }
        // Constants: forget bias, then |clip| and -|clip|; made once per op and context.
        std::vector<std::shared_ptr<Tensor>> constants = context.searchConst(op);
        // A clip of zero or less turns clipping off, and then only the forget bias is needed.
        const size_t wanted = cellClip > 0.0f ? 3 : 1;
        if (constants.size() < wanted) {
            const float values[3] = {param->forgetBias(), std::fabs(cellClip),
                                     -std::fabs(cellClip)};
            // Starts at the number already made, so constants found in the context are kept and
            // values[i] stays matched to its position.
            for (size_t i = constants.size(); i < wanted; ++i) {
                std::shared_ptr<Tensor> constant =
                    context.allocConst(op, {}, halide_type_of<float>(), Tensor::TENSORFLOW);
                if (constant == nullptr) return Lowering::refuse(op, "no memory for a constant");
                constant->host<float>()[0] = values[i];
                constants.push_back(constant);
            }
        }
        auto& commands = buffer.commands;
        const auto unary = [&](int kind, Tensor* in, Tensor* out) {
            commands.push_back(Utils::buildUnaryCommand(kind, in, out));
        };
        const auto binary = [&](int kind, Tensor* a, Tensor* b, Tensor* out) {
            commands.push_back(Utils::buildBinaryCommand(kind, a, b, out));
        };
        const auto temp = [&](halide_type_t type = halide_type_of<float>()) {
            return held({B, H}, buffer, type);
        };

        Tensor* xh = held({B, I + H}, buffer);
        // Joins x and hPrev along the columns. With I = 3 and H = 2 each row has 5 elements, x
        // filling 0 to 2 and the state 3 and 4, which is why the second region starts at offset I.
        Lowering::setRegions(xh, {makeRegion(x, 0, {I, 1, 1}, 0, {I + H, 1, 1}, {B, I, 1}),
                                  makeRegion(hPrev, 0, {H, 1, 1}, I, {I + H, 1, 1}, {B, H, 1})});
        Tensor* G = held({B, 4 * H}, buffer);
        // The weights are (I + H, 4H) and are used without a transpose, unlike in the sequence
        // LSTM, so gates are column ranges of G here.
        commands.push_back(Utils::buildMatMulCommand(xh, inputs[3], G, inputs[7], false, false));
        Tensor* gate[4];
        for (int k = 0; k < 4; ++k) {
            gate[k] = held({B, H}, buffer);
            // Takes columns k*H to k*H + H - 1 of each row. The blocks are input, candidate,
            // forget, output, which differs from the Gate enum above, so that enum must not be
            // used as an index here.
            Lowering::setRegions(gate[k],
                                 {makeRegion(G, k * H, {4 * H, 1, 1}, 0, {H, 1, 1}, {B, H, 1})});
        }
        Tensor* forget = temp();
        binary(BinaryOpKind_Add, gate[2], constants[0].get(), forget);
        if (peephole) {
            Tensor* p1 = temp();
            Tensor* p2 = temp();
            Tensor* p3 = temp();
            Tensor* p4 = temp();
            // Input and forget gates look at the previous cell. Each peephole vector has H values
            // and is broadcast over the B rows.
            binary(BinaryOpKind_Multiply, csPrev, inputs[4], p1);
            binary(BinaryOpKind_Multiply, csPrev, inputs[5], p2);
            binary(BinaryOpKind_Add, p1, gate[0], p3);
            binary(BinaryOpKind_Add, p2, forget, p4);
            unary(UnaryOpKind_Sigmoid, p3, outputs[0]);
            unary(UnaryOpKind_Sigmoid, p4, outputs[2]);
        } else {
            unary(UnaryOpKind_Sigmoid, gate[0], outputs[0]);
            unary(UnaryOpKind_Sigmoid, forget, outputs[2]);
        }
        unary(UnaryOpKind_TanH, gate[1], outputs[4]);
        // Without clipping the sum goes straight to the cell output; with it, the raw sum needs a
        // place of its own because the comparisons and the first Select read it.
        Tensor* cell = cellClip > 0.0f ? temp() : outputs[1];
        Tensor* a = temp();
        Tensor* e = temp();
        binary(BinaryOpKind_Multiply, outputs[4], outputs[0], a);
        binary(BinaryOpKind_Multiply, csPrev, outputs[2], e);
        binary(BinaryOpKind_Add, a, e, cell);
        if (cellClip > 0.0f) {
            Tensor* upper = constants[1].get();
            Tensor* lower = constants[2].get();
            Tensor* above = temp(halide_type_of<int32_t>());
            Tensor* below = temp(halide_type_of<int32_t>());
            // Both masks come from the unclipped cell. With a clip of 3, a value of 5 sets above
            // and becomes 3 in the first Select, while -4 passes the first unchanged and becomes
            // -3 in the second.
            binary(BinaryOpKind_Greater, cell, upper, above);
            binary(BinaryOpKind_Less, cell, lower, below);
            flatbuffers::FlatBufferBuilder builder(64);
            OpBuilder select(builder);
            select.add_type(OpType_Select);
            builder.Finish(select.Finish());
            Tensor* halfClipped = temp();
            commands.push_back(Utils::packCommand(builder, {above, upper, cell}, {halfClipped}));
            commands.push_back(
                Utils::packCommand(builder, {below, lower, halfClipped}, {outputs[1]}));
        }
        // The output gate looks at the new cell, after clipping, so this block has to follow the
        // commands that write outputs[1].
        if (peephole) {
            Tensor* q1 = temp();
            Tensor* q2 = temp();
            binary(BinaryOpKind_Multiply, outputs[1], inputs[6], q1);
            binary(BinaryOpKind_Add, q1, gate[3], q2);
            unary(UnaryOpKind_Sigmoid, q2, outputs[3]);
        } else {
            unary(UnaryOpKind_Sigmoid, gate[3], outputs[3]);
        }
        unary(UnaryOpKind_TanH, outputs[1], outputs[5]);
        binary(BinaryOpKind_Multiply, outputs[5], outputs[3], outputs[6]);
        return true;
    }
};

}  // namespace

void registerGeometryLSTM() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryLSTM>(), {OpType_LSTM});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryLSTMBlockCell>(),
                                               {OpType_LSTMBlockCell});
}

}  // namespace Tarn
