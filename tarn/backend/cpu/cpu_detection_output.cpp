/*
 * Turns packed location, confidence and prior inputs into at most mKeepCount detection rows.
 * onResize checks that the inputs hold enough values and plans the scratch memory; onExecute
 * relies on both, so it may run only after onResize succeeded for the same shapes. It unpacks the
 * inputs into the scratch tensors, decodes one box per prior, then filters and suppresses class by
 * class into one shared list. That list is cut to the best scores across classes and written to
 * the output.
 */
#include "tarn/backend/cpu/cpu_detection_output.h"

#include <algorithm>
#include <cmath>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_plane_dims.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Box p moved by the offsets d (dx, dy, dw, dh) under the variances v.
void decodeBox(const float* p, const float* v, const float* d, float* out) {
    // Centre offsets scale with the prior's size and size offsets are exponents, so all-zero
    // offsets return p itself. With p = (0, 0, 2, 2), v[0] = 0.1 and d = (1, 0, 0, 0), cx is 1 +
    // 0.1 x 2 = 1.2 and the box becomes (0.2, 0, 2.2, 2).
    const float pw = p[2] - p[0];
    const float ph = p[3] - p[1];
    const float cx = (p[0] + p[2]) * 0.5f + (v[0] * d[0]) * pw;
    const float cy = (p[1] + p[3]) * 0.5f + (v[1] * d[1]) * ph;
    const float hw = std::exp(v[2] * d[2]) * 0.5f;
    const float hh = std::exp(v[3] * d[3]) * 0.5f;
    out[0] = cx - pw * hw;
    out[1] = cy - ph * hh;
    out[2] = cx + pw * hw;
    out[3] = cy + ph * hh;
}

// Strictly greater, as the standard sorts require; entries with equal scores end up in no fixed
// order.
bool descending(const DetectionEntry& a, const DetectionEntry& b) { return a.score > b.score; }

float overlap(const DetectionEntry& k, const DetectionEntry& s) {
    // Disjoint boxes must leave here, because two negative extents would multiply to a positive
    // area.
    if (k.xmin > s.xmax || s.xmin > k.xmax || k.ymin > s.ymax || s.ymin > k.ymax) return 0.0f;
    return (std::min(k.xmax, s.xmax) - std::max(k.xmin, s.xmin)) *
           (std::min(k.ymax, s.ymax) - std::max(k.ymin, s.ymin));
}

float area(const DetectionEntry& e) { return (e.xmax - e.xmin) * (e.ymax - e.ymin); }

// Keeps the best entries of one class greedily, at most `keep` of them (keep > 0).
void suppress(std::vector<DetectionEntry>& entries, float threshold, int keep,
              std::vector<DetectionEntry>& out) {
    // Best score first, so an entry need only be compared with those already kept.
    std::sort(entries.begin(), entries.end(), descending);
    // `out` already holds the rows of earlier classes; starting at `first` keeps them from
    // suppressing this class.
    const std::size_t first = out.size();
    for (const DetectionEntry& k : entries) {
        bool dropped = false;
        for (std::size_t s = first; s < out.size() && !dropped; ++s) {
            const float inter = overlap(k, out[s]);
            // Intersection over union: two boxes of area 4 sharing 2 give 2 / (4 + 4 - 2) = 0.33.
            // A ratio equal to the threshold keeps the entry, and so does the NaN from two boxes
            // of zero area.
            dropped = inter / (area(k) + area(out[s]) - inter) > threshold;
        }
        if (dropped) continue;
        out.push_back(k);
        // The test follows the push, which is why `keep` must be at least 1.
        if (static_cast<int>(out.size() - first) >= keep) break;
    }
}

// Makes a float tensor in plain NCHW order without memory of its own; onResize gives it a shape
// and a buffer. The caller owns it.
Tensor* scratch() {
    auto* t = new Tensor(4, Tensor::CAFFE);
    t->buffer().type = halide_type_of<float>();
    t->describe()->layout = TARN_DATA_FORMAT_NCHW;
    return t;
}

}  // namespace

CPUDetectionOutput::CPUDetectionOutput(Backend* backend, int numClasses, float nmsIouThreshold,
                                       int keepCount, float scoreThreshold,
                                       float objectnessThreshold)
    : Execution(backend),
      mLocation(scratch()),
      mConfidence(scratch()),
      mPriorBox(scratch()),
      mArmLocation(scratch()),
      mArmConfidence(scratch()),
      mNumClasses(numClasses),
      mNmsIouThreshold(nmsIouThreshold),
      // A negative count would never stop the per-class loop: it means no rows.
      mKeepCount(std::max(keepCount, 0)),
      mScoreThreshold(scoreThreshold),
      mObjectnessThreshold(objectnessThreshold) {}

CPUDetectionOutput::~CPUDetectionOutput() = default;

ErrorCode CPUDetectionOutput::onResize(const std::vector<Tensor*>& inputs,
                                       const std::vector<Tensor*>& outputs) {
    const PlaneDims location = planeDimsOf(inputs[0]);
    const PlaneDims prior = planeDimsOf(inputs[2]);
    // Both sides count four coordinates per prior, so 2 priors mean 8 location channels and a
    // prior height of 8.
    if (location.channel != prior.height) {
        TARN_PRINT("Error for CPUDetection output, location and pribox not match\n");
        return ERROR_UNSUPPORTED;
    }
    // Every value the decoding and the class loop read must be there in the first image.
    const int64_t priors = prior.height / 4;
    const bool armed = inputs.size() >= 5;
    // The prior input holds `height` coordinates and then four variances per prior: 2 priors need
    // 8 + 8 = 16 values. Confidence matters only from two classes on, as class 0 is skipped. An
    // output row takes 24 floats, six values with four floats each.
    if (location.imageValues() < 4 * priors || prior.imageValues() < prior.height + 4 * priors ||
        (mNumClasses >= 2 && planeDimsOf(inputs[1]).imageValues() < priors * mNumClasses) ||
        (armed && (planeDimsOf(inputs[3]).imageValues() < 2 * priors ||
                   planeDimsOf(inputs[4]).imageValues() < 4 * priors)) ||
        outputs[0]->dimensions() < 3 || outputs[0]->elementSize() < int64_t{mKeepCount} * 24) {
        return kSizeMismatch;
    }
    for (std::size_t i = 0; i < (armed ? 5u : 3u); ++i) {
        // Unpacking reads the packed form of the first image, which can be larger than its plain
        // values because channels come in groups of four.
        if (!holdsImages(inputs[i], 1, planeDimsOf(inputs[i]).packedImageValues())) {
            return kSizeMismatch;
        }
    }
    // Gives a scratch tensor the shape of its input in linear order and acquires its memory; false
    // means that the acquisition failed.
    auto plan = [&](Tensor* scratchTensor, const Tensor* input) {
        TensorUtils::copyShape(input, scratchTensor);
        TensorUtils::setLinearLayout(scratchTensor);
        // An empty input is read not at all and needs no memory.
        scratchTensor->buffer().host = nullptr;
        return scratchTensor->size() == 0 ||
               backend()->onAcquireBuffer(scratchTensor, Backend::DYNAMIC);
    };
    if (!plan(mLocation.get(), inputs[0]) || !plan(mConfidence.get(), inputs[1]) ||
        !plan(mPriorBox.get(), inputs[2])) {
        return ERROR_NO_MEMORY;
    }
    // Only tensors that really acquired memory are given back; an empty input left the host
    // pointer null.
    auto release = [&](Tensor* scratchTensor) {
        if (scratchTensor->buffer().host != nullptr) {
            backend()->onReleaseBuffer(scratchTensor, Backend::DYNAMIC);
        }
    };
    // The refinement buffers are acquired while the first three are still held, so that all five
    // are separate: onExecute fills every one before it decodes.
    if (armed) {
        if (!plan(mArmConfidence.get(), inputs[3]) || !plan(mArmLocation.get(), inputs[4])) {
            return ERROR_NO_MEMORY;
        }
        release(mArmConfidence.get());
        release(mArmLocation.get());
    }
    release(mLocation.get());
    release(mConfidence.get());
    release(mPriorBox.get());
    return ERROR_NONE;
}

ErrorCode CPUDetectionOutput::onExecute(const std::vector<Tensor*>& inputs,
                                        const std::vector<Tensor*>& outputs) {
    const bool armed = inputs.size() >= 5;
    auto unpack = [](Tensor* destination, const Tensor* input) {
        const PlaneDims d = planeDimsOf(input);
        // Without a first image there is nothing to read, and the scratch tensor may have no
        // memory.
        if (d.batch < 1) return;
        TarnUnpackC4(destination->host<float>(), input->host<float>(), d.plane(), d.channel);
    };
    unpack(mLocation.get(), inputs[0]);
    unpack(mConfidence.get(), inputs[1]);
    unpack(mPriorBox.get(), inputs[2]);
    if (armed) {
        unpack(mArmConfidence.get(), inputs[3]);
        unpack(mArmLocation.get(), inputs[4]);
    }

    const int height = planeDimsOf(inputs[2]).height;
    const int priors = height / 4;
    const float* location = mLocation->host<float>();
    const float* confidence = mConfidence->host<float>();
    const float* boxes = mPriorBox->host<float>();
    // The variances follow the `height` box coordinates, four per prior in the same order.
    const float* variances = boxes + height;
    std::vector<float> decoded(std::size_t(priors) * 4);
    for (int i = 0; i < priors; ++i) {
        float* out = decoded.data() + 4 * i;
        if (armed) {
            // The refinement offsets move the prior first; the result then serves as the prior for
            // the main offsets, under the same variances.
            decodeBox(boxes + 4 * i, variances + 4 * i, mArmLocation->host<float>() + 4 * i, out);
            const float refined[4] = {out[0], out[1], out[2], out[3]};
            decodeBox(refined, variances + 4 * i, location + 4 * i, out);
        } else {
            decodeBox(boxes + 4 * i, variances + 4 * i, location + 4 * i, out);
        }
    }

    std::vector<DetectionEntry> all;
    if (mKeepCount > 0) {
        std::vector<DetectionEntry> entries;
        // Class 0 is the background and gets no rows.
        for (int c = 1; c < mNumClasses; ++c) {
            entries.clear();
            for (int j = 0; j < priors; ++j) {
                // Scores lie prior by prior: with 3 classes, class 2 of prior 4 is at 4 x 3 + 2 =
                // 14.
                float s = confidence[std::size_t(j) * mNumClasses + c];
                // The second of the prior's two refinement scores gates all its classes; a prior
                // below the threshold competes with score 0.
                if (armed && mArmConfidence->host<float>()[2 * j + 1] < mObjectnessThreshold) {
                    s = 0.0f;
                }
                // A NaN score fails this comparison, so it never reaches the sorts, whose ordering
                // it would break.
                if (s > mScoreThreshold) {
                    const float* b = decoded.data() + 4 * j;
                    entries.push_back({b[0], b[1], b[2], b[3], c, s});
                }
            }
            suppress(entries, mNmsIouThreshold, mKeepCount, all);
        }
    }

    // The limit held per class so far; here it holds for all classes together. With a limit of
    // 100, three classes can leave 300 entries, of which the best 100 are written.
    const int found = std::min<int>(mKeepCount, static_cast<int>(all.size()));
    std::partial_sort(all.begin(), all.begin() + found, all.end(), descending);
    Tensor* output = outputs[0];
    // The row count is known only now, so the output's length changes during execution; onResize
    // made sure there is room for mKeepCount rows.
    output->setLength(2, found);
    float* out = output->host<float>();
    for (int r = 0; r < found; ++r) {
        const DetectionEntry& e = all[r];
        const float row[6] = {float(e.label), e.score, e.xmin, e.ymin, e.xmax, e.ymax};
        // Each value goes into the first float of a group of four, and the other three are not
        // written. Value 2 of row 1 lands at (6 + 2) x 4 = 32.
        for (int v = 0; v < 6; ++v) out[(r * 6 + v) * 4] = row[v];
    }
    return ERROR_NONE;
}

namespace {

class CPUDetectionOutputCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const DetectionOutputParam* p = op->param_as_DetectionOutputParam();
        // Three inputs are the minimum; the refined form is chosen later, by onResize and
        // onExecute, when there are five.
        if (p == nullptr || inputs.size() < 3 || outputs.empty()) {
            TARN_PRINT("DetectionOutput needs its parameters and three inputs\n");
            return nullptr;
        }
        return new CPUDetectionOutput(backend, p->classCount(), p->nmsThreshold(), p->keepTopK(),
                                      p->confidenceThreshold(), p->objectnessScore());
    }
};

}  // namespace

bool registerCPUDetectionOutputCreator() {
    // Static, because addCreator receives its address and the object must outlive this call.
    static const CPUDetectionOutputCreator creator;
    return CPUBackend::addCreator(OpType_DetectionOutput, &creator);
}

}  // namespace Tarn
