/*
 * Decodes box encodings against their anchors and writes the boxes that survive one suppression
 * shared by all classes. onResize only sizes the buffer for decoded boxes; the shapes are checked
 * in onExecute, before any data is read. From there the boxes are decoded, the best classes of
 * each box are ranked, and the top score of each box goes to NonMaxSuppressionSingleClass. The box
 * indices it selects lead back to the decoded boxes and the ranked classes, from which the outputs
 * are filled.
 */
#include "tarn/backend/cpu/cpu_detection_post_process.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_nms.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Prints the failed condition and passes the result on, so the caller can collect several checks
// before it gives up.
bool check(bool condition, const char* text, const char* message) {
    if (!condition) TARN_PRINT("Check failed: %s ==> \"%s\"\n", text, message);
    return condition;
}

}  // namespace

CPUDetectionPostProcess::CPUDetectionPostProcess(Backend* backend,
                                                 DetectionPostProcessSettings settings)
    : Execution(backend), mSettings(std::move(settings)) {
    // Construction only warns; onExecute is what returns the error for this setting.
    if (mSettings.regularNmsFlag) TARN_PRINT("TODO, use regular NMS to process decoded boxes!\n");
}

ErrorCode CPUDetectionPostProcess::onResize(const std::vector<Tensor*>& inputs,
                                            const std::vector<Tensor*>& outputs) {
    const Tensor* encodings = inputs[0];
    // The rank is not verified until onExecute, so an encoding with fewer than two dimensions
    // counts as having no boxes here.
    const int numBoxes = encodings->dimensions() >= 2 ? encodings->length(1) : 0;
    mDecodedBoxes.reset(Tensor::createDevice({numBoxes, 4}, halide_type_of<float>()));
    if (mDecodedBoxes == nullptr) return ERROR_NO_MEMORY;
    // Without boxes the tensor stays without memory, and onExecute must not ask for its host
    // pointer.
    if (numBoxes <= 0) return ERROR_NONE;
    if (!backend()->onAcquireBuffer(mDecodedBoxes.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    // Released at once although onExecute still writes to it: the buffer is planned for this op's
    // own run, and its contents must not be expected to last beyond it.
    backend()->onReleaseBuffer(mDecodedBoxes.get(), Backend::DYNAMIC);
    return ERROR_NONE;
}

ErrorCode CPUDetectionPostProcess::onExecute(const std::vector<Tensor*>& inputs,
                                             const std::vector<Tensor*>& outputs) {
    const Tensor* encodings = inputs[0];
    const Tensor* classScores = inputs[1];
    const Tensor* anchors = inputs[2];
    if (encodings->dimensions() != 3 || classScores->dimensions() != 3 ||
        anchors->dimensions() != 2) {
        return kSizeMismatch;
    }
    const int numBoxes = encodings->length(1);
    const int boxCoordNum = encodings->length(2);
    const int numAnchors = anchors->length(0);
    const int anchorsCoordNum = anchors->length(1);
    // Every failed check is reported before the run stops.
    bool fits = check(numBoxes == numAnchors, "numBoxes == numAnchors",
                      "the number of input boxes should be equal to the number of anchors!");
    // The call stands to the left of && so that an earlier failure cannot short-circuit it and
    // hide its message.
    fits = check(boxCoordNum >= 4, "boxCoordNum >= 4", "input box encoding ERROR!") && fits;
    fits = check(anchorsCoordNum == 4, "anchorsCoordNum == 4", "input anchors ERROR!") && fits;
    if (!fits) return kSizeMismatch;

    const int C = classScores->length(2);
    const int classes = mSettings.foregroundClasses;
    // A box cannot have more ranked classes than there are classes; this also keeps order.begin()
    // + k within range below.
    const int k = std::min(mSettings.classesPerBox, classes);
    // Each selected box yields k entries: a limit of 10 with k = 3 needs room for 30 entries and
    // 120 box coordinates. The 64-bit product cannot overflow, and negative settings count as 0.
    const int64_t entries = int64_t{std::max(mSettings.detectionLimit, 0)} * std::max(k, 0);
    // The scores of every box, the real classes among them, and room for every entry written.
    if (encodings->length(0) < 1 || classScores->length(0) < 1 ||
        classScores->length(1) < numBoxes || C < classes ||
        outputs[0]->elementSize() < 4 * entries || outputs[1]->elementSize() < entries ||
        outputs[2]->elementSize() < entries || outputs[3]->elementSize() < 1) {
        return kSizeMismatch;
    }

    const std::vector<float>& scales = mSettings.boxCodingScales;
    const float invY = 1.0f / scales[0], invX = 1.0f / scales[1];
    const float invH = 1.0f / scales[2], invW = 1.0f / scales[3];
    const float* e = encodings->host<float>();
    const float* a = anchors->host<float>();
    float* decoded = numBoxes > 0 ? mDecodedBoxes->host<float>() : nullptr;
    for (int i = 0; i < numBoxes; ++i) {
        // The step is boxCoordNum, which may exceed four; further values of a box are skipped.
        const float* t = e + std::size_t(i) * boxCoordNum;
        const float* anchor = a + 4 * std::size_t(i);
        const float ya = anchor[0], xa = anchor[1], ha = anchor[2], wa = anchor[3];
        // Anchors are (y, x, h, w) around their centre. For anchor (0.5, 0.5, 0.2, 0.4), t = (1,
        // 0, 0, 0) and a y scale of 10, yc is 0.2 x 0.1 + 0.5 = 0.52, and the box becomes (0.42,
        // 0.3, 0.62, 0.7).
        const float yc = (ha * t[0]) * invY + ya;
        const float xc = (wa * t[1]) * invX + xa;
        const float hh = std::exp(t[2] * invH) * 0.5f;
        const float hw = std::exp(t[3] * invW) * 0.5f;
        float* box = decoded + 4 * std::size_t(i);
        box[0] = yc - ha * hh;
        box[1] = xc - wa * hw;
        box[2] = yc + ha * hh;
        box[3] = xc + wa * hw;
    }
    // The run ends here with the boxes decoded but none of the four outputs written.
    if (mSettings.regularNmsFlag) return ERROR_UNSUPPORTED;

    float* count = outputs[3]->host<float>();
    // Set before the early return, so that a run without boxes or classes reports zero detections.
    count[0] = 0.0f;
    if (k <= 0 || numBoxes <= 0) return ERROR_NONE;

    // Score columns before the real classes are skipped: 91 columns with 90 classes give an offset
    // of 1. Labels are counted after that offset, so the first real class is 0.
    const int labelOffset = C - classes;
    const float* scores = classScores->host<float>();
    std::vector<int32_t> ranked(std::size_t(numBoxes) * k);
    std::vector<float> best(numBoxes);
    std::vector<int32_t> order(classes);
    for (int i = 0; i < numBoxes; ++i) {
        const float* row = scores + std::size_t(i) * C + labelOffset;
        std::iota(order.begin(), order.end(), 0);
        // Only the first k places are needed in order; the indices are sorted rather than the
        // scores, which stay in the input.
        std::partial_sort(order.begin(), order.begin() + k, order.end(),
                          [row](int32_t x, int32_t y) { return row[x] > row[y]; });
        std::copy(order.begin(), order.begin() + k, ranked.begin() + std::size_t(i) * k);
        // k is at least 1 here, so the first ranked class holds the highest score of the box.
        best[i] = row[order[0]];
    }
    std::vector<int32_t> selected;
    // Boxes compete by their best score whatever its class, so overlapping boxes of different
    // classes can suppress each other. The room checked above assumes at most detectionLimit
    // indices in `selected`.
    NonMaxSuppressionSingleClass(mDecodedBoxes.get(), best.data(), mSettings.detectionLimit,
                                 selected, mSettings.boxIouThreshold, mSettings.boxScoreThreshold);

    float* boxesOut = outputs[0]->host<float>();
    float* classesOut = outputs[1]->host<float>();
    float* scoresOut = outputs[2]->host<float>();
    int n = 0;
    for (int32_t box : selected) {
        const float* row = scores + std::size_t(box) * C + labelOffset;
        // A selected box fills k consecutive entries with the same coordinates: with k = 2, the
        // first box takes entries 0 and 1. Only its best score took part in the selection; the
        // scores of its other classes are written as they are.
        for (int j = 0; j < k; ++j, ++n) {
            const int32_t cls = ranked[std::size_t(box) * k + j];
            std::copy(decoded + 4 * std::size_t(box), decoded + 4 * std::size_t(box) + 4,
                      boxesOut + 4 * std::size_t(n));
            classesOut[n] = float(cls);
            scoresOut[n] = row[cls];
        }
    }
    // Counts entries, not boxes: 3 boxes with k = 2 give 6, stored as a float like the other
    // outputs.
    count[0] = float(n);
    return ERROR_NONE;
}

namespace {

class CPUDetectionPostProcessCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const DetectionPostProcessParam* p = op->param_as_DetectionPostProcessParam();
        if (p == nullptr || inputs.size() < 3 || outputs.size() < 4) {
            TARN_PRINT("DetectionPostProcess needs its parameters, 3 inputs and 4 outputs\n");
            return nullptr;
        }
        // The decoding divides by all four scales of the box coding.
        if (p->centerSizeEncoding() == nullptr || p->centerSizeEncoding()->size() < 4) {
            TARN_PRINT("DetectionPostProcess needs four box coding scales\n");
            return nullptr;
        }
        DetectionPostProcessSettings s;
        s.detectionLimit = p->maxDetections();
        s.classesPerBox = p->maxClassesPerDetection();
        s.boxScoreThreshold = p->nmsScoreThreshold();
        s.boxIouThreshold = p->iouThreshold();
        s.foregroundClasses = p->numClasses();
        s.regularNmsFlag = p->boolA();
        // The scales are copied into the settings, so the decoding does not depend on the
        // parameter's own array.
        s.boxCodingScales.assign(p->centerSizeEncoding()->begin(), p->centerSizeEncoding()->end());
        return new CPUDetectionPostProcess(backend, std::move(s));
    }
};

}  // namespace

bool registerCPUDetectionPostProcessCreator() {
    // Static, since its address is handed to addCreator and must stay valid after the return.
    static const CPUDetectionPostProcessCreator creator;
    return CPUBackend::addCreator(OpType_DetectionPostProcess, &creator);
}

}  // namespace Tarn
