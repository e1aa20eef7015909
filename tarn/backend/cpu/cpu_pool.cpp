/*
 * Runs max and average pooling over 4-channel planes, for float and int8 data. onResize settles
 * the kernel, strides and pads, checks the buffer sizes and stores all of it in a task closure;
 * onExecute only hands that closure to the thread pool. The closure holds the host pointers seen
 * at resize, so the tensors passed to onExecute are not consulted and a change of buffer or shape
 * needs another onResize. The creator picks the element type from the first input.
 */
#include "tarn/backend/cpu/cpu_pool.h"

#include "tarn/backend/cpu/compute/pool_kernels.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

struct PlaneGeometry {
    int batch, channel, height, width;
};

// Reads dimension 3, so the tensor must have rank 4, which onResize checks first. A TensorFlow
// shape 1, 224, 112, 3 gives channel 3, height 224 and width 112.
PlaneGeometry GeometryOf(const Tensor* t) {
    if (t->getDimensionType() == Tensor::TENSORFLOW) {
        return {t->length(0), t->length(3), t->length(1), t->length(2)};
    }
    return {t->length(0), t->length(1), t->length(2), t->length(3)};
}

// Half the padding that the output size needs, rounded down; the odd rest lies past the end.
int SamePad(int out, int stride, int kernel, int in) {
    // With kernel 3, stride 2 and output 3, an input of 5 needs 2 * 2 + 3 - 5 = 2 and gets 1 in
    // front; an input of 6 needs 1 and gets 0. A negative need means the windows already fit, and
    // counts as no padding.
    const int64_t needed = (int64_t{out} - 1) * stride + kernel - in;
    return needed > 0 ? static_cast<int>(needed / 2) : 0;
}

}  // namespace

template <typename T>
ErrorCode CPUPooling<T>::onResize(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    if (input->dimensions() != 4 || output->dimensions() != 4) return ERROR_SHAPE;
    const PlaneGeometry in = GeometryOf(input), out = GeometryOf(output);
    const PoolParam* p = mParameter;
    int kernelX = p->kernelX(), kernelY = p->kernelY();
    int strideX = p->strideX(), strideY = p->strideY();
    int padX = p->padX(), padY = p->padY();
    // Global pooling makes one window of the whole plane and ignores the stored sizes. Same
    // padding below still yields 0 for an output extent of 1, as the kernel then equals the input.
    if (p->isGlobal()) {
        kernelX = strideX = in.width;
        kernelY = strideY = in.height;
        padX = padY = 0;
    }
    const int storedPadType = p->padType();
    if (storedPadType == PoolPadType_Same) {
        padX = SamePad(out.width, strideX, kernelX, in.width);
        padY = SamePad(out.height, strideY, kernelY, in.height);
    } else if (storedPadType == PoolPadType_Valid) {
        padX = padY = 0;
    }
    // A list of explicit pads makes the divisor rule exclude the padding; its values are not
    // read, and the pads stay as stored.
    int padMode = storedPadType;
    if (padMode == PoolPadType_Explicit && p->pads() != nullptr) padMode = PoolPadType_Valid;
    const int countMode = p->countType();

    // Both sides are walked as whole 4-channel planes: refuse buffers that do not hold them.
    const int64_t quads = (int64_t{in.channel} + 3) / 4;
    // Planes are numbered across the batch: with 6 channels each image has 2, so plane 3 is the
    // second block of image 1. This relies on images lying back to back.
    const int64_t planeCount = int64_t{in.batch} * quads;
    const int64_t inStride = 4 * int64_t{in.width} * in.height;
    const int64_t outStride = 4 * int64_t{out.width} * out.height;
    const int64_t element = sizeof(T);
    if (input->size() < 0 || output->size() < 0 ||
        planeCount * inStride * element > input->size() ||
        planeCount * outStride * element > output->size()) {
        return ERROR_SHAPE;
    }
    mThreadCount = static_cast<CPUBackend*>(backend())->runtime()->threadCount();
    const T* source = input->host<T>();
    T* destination = output->host<T>();
    const int threads = mThreadCount;
    const bool average = p->type() == PoolType_AvePool;
    // The sizes are those checked above, not re-read at run time.
    const PlaneGeometry i = in, o = out;
    // Captures by value, because these locals are gone when onExecute runs the task. Task t takes
    // every threads-th plane: of 10 planes on 4 threads, task 0 does 0, 4 and 8, and task 3 does 3
    // and 7. With fewer planes than threads the surplus tasks do nothing.
    mTask = [=](int t) {
        for (int64_t plane = t; plane < planeCount; plane += threads) {
            const T* src = source + plane * inStride;
            T* dst = destination + plane * outStride;
            if (average) {
                poolPlaneAverage(src, i.width, i.height, dst, o.width, o.height, kernelX, kernelY,
                                 strideX, strideY, padX, padY, padMode, countMode);
            } else {
                poolPlaneMax(src, i.width, i.height, dst, o.width, o.height, kernelX, kernelY,
                             strideX, strideY, padX, padY);
            }
        }
    };
    return ERROR_NONE;
}

template <typename T>
ErrorCode CPUPooling<T>::onExecute(const std::vector<Tensor*>&, const std::vector<Tensor*>&) {
    // Before any resize has built a task, this returns without touching the output.
    if (!mTask) return ERROR_NONE;
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    ThreadPool::enqueue({[this](int t) { mTask(t); }, mThreadCount}, runtime->workIndex());
    return ERROR_NONE;
}

// The member templates are defined in this source, so the element types the creator uses are
// instantiated here; another type would need its own line.
template class CPUPooling<float>;
template class CPUPooling<int8_t>;

namespace {

class CPUPoolingCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const PoolParam* parameter = op->param_as_PoolParam();
        if (parameter == nullptr || inputs.empty() || outputs.empty()) return nullptr;
        const halide_type_t type = inputs[0]->getType();
        // Only scalar signed 8-bit input takes the int8 version; every other type is pooled as
        // float.
        if (type.code == halide_type_int && type.bits == 8 && type.lanes == 1) {
            return new CPUPooling<int8_t>(backend, parameter);
        }
        return new CPUPooling<float>(backend, parameter);
    }
};

}  // namespace

void registerCPUPoolingCreator() {
    static CPUPoolingCreator creator;
    CPUBackend::addCreator(OpType_Pooling, &creator);
}

}  // namespace Tarn
