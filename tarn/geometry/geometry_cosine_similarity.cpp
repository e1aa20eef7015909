// CosineSimilarity along one axis: products, sums over the axis and a square root under which a
// small constant keeps zero vectors at 0 instead of dividing by zero.
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Float bits 0x322BCC77.
constexpr float kEpsilon = 1e-8f;

// Both tensors are viewed as outer by channels by inner, with the compared axis in the middle. The
// command chain then computes s12 / sqrt(s11 * s22 + epsilon), where each s is a sum over that
// axis. Commands are appended in the order in which their inputs become available, so the calls at
// the end can't be reordered freely.
class GeometryCosineSimilarity : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        if (inputs.size() < 3 || outputs.empty()) {
            return Lowering::refuse(op, "needs two tensors, an axis and an output");
        }
        Tensor* x1 = inputs[0];
        Tensor* x2 = inputs[1];
        std::vector<int> axisValue;
        // The axis is needed as a number while the commands are being built, because the shapes of
        // all intermediate tensors depend on it.
        if (!Lowering::readInts(inputs[2], 1, &axisValue)) {
            return Lowering::refuse(op, "no axis value");
        }
        const int dims = x1->dimensions();
        int axis = axisValue[0];
        // A negative axis counts from the end: with 4 dimensions -1 becomes 3, while -5 becomes -1
        // and is refused by the next test.
        if (axis < 0) axis += dims;
        if (axis < 0 || axis >= dims) return Lowering::refuse(op, "axis out of range");
        const int64_t count = Lowering::logicalCount(x1);
        // Equal element counts are what is asked of the pair. The second tensor is then read
        // through the extents of the first.
        if (count < 0 || Lowering::logicalCount(x2) != count) {
            return Lowering::refuse(op, "the two tensors differ in size");
        }
        // For a {2, 3, 4, 5} tensor and axis 1 this gives outer = 2, channels = 3 and inner = 4 *
        // 5 = 20.
        int outer = 1, inner = 1;
        for (int i = 0; i < axis; ++i) outer *= x1->length(i);
        for (int i = axis + 1; i < dims; ++i) inner *= x1->length(i);
        const int channels = x1->length(axis);
        // The result has one value per outer and inner position. The final region writes that many
        // elements, so a smaller output, or one with a negative count, is turned away.
        if (Lowering::logicalCount(outputs[0]) < int64_t{outer} * inner) {
            return Lowering::refuse(op, "output smaller than the result");
        }

        std::shared_ptr<Tensor> epsilon;
        // The constant is made once per op and found again on later calls. It is the first and
        // sole entry this op allocates.
        const auto& made = context.searchConst(op);
        if (!made.empty()) {
            epsilon = made[0];
        } else {
            epsilon = context.allocConst(op, {1}, halide_type_of<float>(), Tensor::TENSORFLOW);
            if (epsilon == nullptr) return Lowering::refuse(op, "no memory for a constant");
            epsilon->host<float>()[0] = kEpsilon;
        }

        const std::vector<int> full = {outer, channels, inner};
        const std::vector<int> reduced = {outer, 1, inner};
        auto make = [&](const std::vector<int>& shape) {
            return Lowering::heldFloat(shape, TARN_DATA_FORMAT_NCHW, buffer);
        };
        // Gives a source of whatever rank the three-dimensional shape the commands need. Source
        // and target share the dense strides, so element order stays as it is.
        auto view = [&](Tensor* source) {
            Tensor* tensor = make(full);
            const Tensor::InsideDescribe::RegionView dense = {0, {channels * inner, inner, 1}};
            Lowering::setRegions(
                tensor, {Lowering::makeRegion(source, outer, channels, inner, dense, dense)});
            return tensor;
        };
        // Appends one elementwise command and returns its output, which lets the calls below be
        // chained. The caller passes the output shape because the operands may be smaller, as
        // epsilon is.
        auto binary = [&](int kind, Tensor* a, Tensor* b, const std::vector<int>& shape) {
            Tensor* out = make(shape);
            buffer.commands.push_back(GeometryComputerUtils::buildBinaryCommand(kind, a, b, out));
            return out;
        };
        // Collapses the middle axis to extent 1, so the shape goes from full to reduced.
        auto sum = [&](Tensor* in) {
            Tensor* out = make(reduced);
            buffer.commands.push_back(
                GeometryComputerUtils::buildReductionCommand(ReductionType_Sum, in, out));
            return out;
        };
        Tensor* a = view(x1);
        Tensor* b = view(x2);
        // The squares are products of a view with itself, so the same tensor serves as both
        // operands.
        Tensor* p11 = binary(BinaryOpKind_Multiply, a, a, full);
        Tensor* p12 = binary(BinaryOpKind_Multiply, a, b, full);
        Tensor* p22 = binary(BinaryOpKind_Multiply, b, b, full);
        Tensor* s11 = sum(p11);
        Tensor* s12 = sum(p12);
        Tensor* s22 = sum(p22);
        Tensor* norms = binary(BinaryOpKind_Multiply, s11, s22, reduced);
        // The constant is added under the root, not to the quotient's denominator afterwards. For
        // two zero vectors the root is sqrt(1e-8) = 1e-4 and the quotient 0 / 1e-4 = 0. For (3, 4)
        // against itself it is 25 / sqrt(625 + 1e-8), which is 1 to float precision.
        Tensor* shifted = binary(BinaryOpKind_Add, norms, epsilon.get(), reduced);
        Tensor* root = make(reduced);
        buffer.commands.push_back(
            GeometryComputerUtils::buildUnaryCommand(UnaryOpKind_Sqrt, shifted, root));
        Tensor* quotient = binary(BinaryOpKind_Divide, s12, root, reduced);

        // The leading region axis has extent 1, so its stride has no effect. The copy is flat, and
        // it makes no difference whether the output keeps the reduced axis as an extent of 1 or
        // drops it.
        const Tensor::InsideDescribe::RegionView dense = {0, {outer * inner, inner, 1}};
        Lowering::setRegions(outputs[0],
                             {Lowering::makeRegion(quotient, 1, outer, inner, dense, dense)});
        return true;
    }
};

}  // namespace

void registerGeometryCosineSimilarity() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryCosineSimilarity>(),
                                               {OpType_CosineSimilarity});
}

}  // namespace Tarn
