// The image ops whose executions work on NC4HW4 tensors see input 0 and output 0 packed, with
// conversions around them when the model's tensors are laid out otherwise; Resize and Interp
// become an Interp op whose scales and offsets are computed here from the shapes.
#include <memory>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// The zeros are meaningful defaults: settingsFor leaves them in place for modes without an offset
// and for the cases where it assigns no scale.
struct InterpSettings {
    float heightScale = 0.0f, widthScale = 0.0f;
    float heightOffset = 0.0f, widthOffset = 0.0f;
};

// Converts before dividing, so 5 over 2 gives 2.5 rather than 2. Callers pass the input extent
// first, making the result input pixels per output pixel.
float ratio(int numerator, int denominator) {
    return static_cast<float>(numerator) / static_cast<float>(denominator);
}

// (H - 1) / (h - 1), 0 for an output extent of 1.
float alignedRatio(int in, int out) { return out == 1 ? 0.0f : ratio(in - 1, out - 1); }

// H and W are input extents, h and w output extents. param is dereferenced when the mode is not
// set, so it must not be null.
InterpSettings settingsFor(int mode, const InterpParam* param, int H, int W, int h, int w) {
    InterpSettings s;
    if (mode == CoordinateTransformationMode_NotSet) {
        // Older flags decide only when no mode is given. Half-pixel centres win over aligned
        // corners, except with resize type 1, where that flag is passed over and the choice falls
        // to alignCorners or asymmetric.
        if (param->halfPixelCenters() && param->resizeType() != 1) {
            mode = CoordinateTransformationMode_HalfPixels;
        } else if (param->alignCorners()) {
            mode = CoordinateTransformationMode_AlignCorners;
        } else {
            mode = CoordinateTransformationMode_Asymmetric;
        }
    }
    switch (mode) {
        case CoordinateTransformationMode_AlignCorners:
            s.heightScale = alignedRatio(H, h);
            s.widthScale = alignedRatio(W, w);
            break;
        case CoordinateTransformationMode_HalfPixels:
            s.heightScale = ratio(H, h);
            s.widthScale = ratio(W, w);
            // This is the constant term of (x + 0.5) * s - 0.5. Going from 4 to 8 pixels gives s =
            // 0.5 and an offset of -0.25.
            s.heightOffset = (s.heightScale - 1.0f) * 0.5f;
            s.widthOffset = (s.widthScale - 1.0f) * 0.5f;
            break;
        case CoordinateTransformationMode_PytorchHalfPixels:
            // As half pixels, except that an output extent of 1 keeps scale and offset at 0. Going
            // from 4 to 1 gives 0 and 0 here, where HalfPixels would give 4 and 1.5.
            if (h > 1) {
                s.heightScale = ratio(H, h);
                s.heightOffset = (s.heightScale - 1.0f) * 0.5f;
            }
            if (w > 1) {
                s.widthScale = ratio(W, w);
                s.widthOffset = (s.widthScale - 1.0f) * 0.5f;
            }
            break;
        case CoordinateTransformationMode_Asymmetric:
            s.heightScale = ratio(H, h);
            s.widthScale = ratio(W, w);
            break;
        case CoordinateTransformationMode_TensorflowHalfPixels:
            s.heightScale = ratio(H, h);
            s.widthScale = ratio(W, w);
            // The constant term of (x + 0.5) * s, with no half pixel taken off again: 4 to 8 gives
            // 0.25 where HalfPixels gives -0.25.
            s.heightOffset = s.heightScale * 0.5f;
            s.widthOffset = s.widthScale * 0.5f;
            break;
        default:
            // Unknown modes interpolate with zero scales rather than with unset values.
            break;
    }
    return s;
}

Command interpCommand(const Op* op, const InterpSettings& s, int resizeType,
                      const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs) {
    flatbuffers::FlatBufferBuilder builder(1024);
    flatbuffers::Offset<flatbuffers::String> name;
    // FlatBuffers does not allow a string or table to be created while another table is open. So
    // the name comes first, then the parameter table is finished, and only then is the op table
    // started.
    if (op->name() != nullptr) name = builder.CreateString(op->name()->str());
    InterpParamBuilder param(builder);
    param.add_widthScale(s.widthScale);
    param.add_heightScale(s.heightScale);
    param.add_resizeType(resizeType);
    param.add_widthOffset(s.widthOffset);
    param.add_heightOffset(s.heightOffset);
    const auto paramOffset = param.Finish();
    OpBuilder opBuilder(builder);
    opBuilder.add_type(OpType_Interp);
    opBuilder.add_param_type(OpParameter_InterpParam);
    opBuilder.add_param(paramOffset.Union());
    if (op->name() != nullptr) opBuilder.add_name(name);
    builder.Finish(opBuilder.Finish());
    return GeometryComputerUtils::packCommand(builder, inputs, outputs);
}

class GeometryNC4HW4Wrapper : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& opInputs,
                   const std::vector<Tensor*>& opOutputs, Context&,
                   CommandBuffer& buffer) const override {
        if (opInputs.empty() || opOutputs.empty())
            return Lowering::refuse(op, "no input or output");
        std::vector<Tensor*> inputs = opInputs, outputs = opOutputs;
        // Kept because outputs[0] may be replaced by a temporary below, while the caller's tensor
        // still has to receive the result.
        Tensor* finalOutput = opOutputs[0];
        Tensor* opOutput = finalOutput;
        // The layout of input 0 decides for both ends: if it is not packed, output 0 goes through
        // a packed temporary too. Any further inputs and outputs are passed on unchanged.
        if (TensorUtils::getDescribe(inputs[0])->layout != TARN_DATA_FORMAT_NC4HW4) {
            Tensor* packedInput = Lowering::packedTemporary(inputs[0], buffer);
            convertLayout(inputs[0], packedInput, buffer);
            inputs[0] = packedInput;
            opOutput = Lowering::packedTemporary(finalOutput, buffer);
            outputs[0] = opOutput;
        }
        const Tensor* in = opInputs[0];
        const int H = Lowering::imageHeight(in), W = Lowering::imageWidth(in);
        const int h = Lowering::imageHeight(finalOutput), w = Lowering::imageWidth(finalOutput);
        if (op->type() == OpType_Resize) {
            InterpSettings s;
            // Resize gets the same plain ratios as the asymmetric mode, with offsets left at 0.
            s.heightScale = ratio(H, h);
            s.widthScale = ratio(W, w);
            buffer.commands.push_back(interpCommand(op, s, 2, inputs, outputs));
        } else if (op->type() == OpType_Interp) {
            const InterpParam* param = op->param_as_InterpParam();
            if (param == nullptr) return Lowering::refuse(op, "no InterpParam");
            // The mapping needs crop boxes that the op does not carry: there are no scales to
            // lower to, and an Interp of zero scales would fill the output from one pixel.
            if (param->coordMode() == CoordinateTransformationMode_TensorflowCropAndResize) {
                TARN_PRINT(
                    "Don't support CoordinateTransformationMode_TensorflowCropAndResize "
                    "currently\n");
                return false;
            }
            const InterpSettings s = settingsFor(param->coordMode(), param, H, W, h, w);
            buffer.commands.push_back(interpCommand(op, s, param->resizeType(), inputs, outputs));
        } else {
            // Other op types keep their original op and only have their tensors swapped. The
            // command stores the op pointer, so the op has to outlive it.
            Command command;
            command.op = op;
            command.inputs = inputs;
            command.outputs = outputs;
            buffer.commands.push_back(std::move(command));
        }
        // The pointers differ only if a packed temporary was put in. The conversion back must be
        // pushed after the op's own command, which fills that temporary.
        if (opOutput != finalOutput) convertLayout(opOutput, finalOutput, buffer);
        return true;
    }
};

}  // namespace

void registerGeometryNC4HW4Wrapper() {
    // One wrapper instance serves all the listed types. Only Interp and Resize are rebuilt in
    // onCompute; a type added here takes the pass-through branch unless it gets a case of its own.
    GeometryComputer::registerGeometryComputer(
        std::make_shared<GeometryNC4HW4Wrapper>(),
        {OpType_ConvInt8, OpType_DepthwiseConvInt8, OpType_ConvolutionDepthwise,
         OpType_DeconvolutionDepthwise, OpType_Pooling, OpType_Interp, OpType_Resize,
         OpType_Int8ToFloat, OpType_FloatToInt8});
}

}  // namespace Tarn
