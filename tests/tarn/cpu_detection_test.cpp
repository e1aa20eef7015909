// Non-maximum suppression and the detection executions built on boxes: detection output,
// detection post-processing, region proposals and region-of-interest pooling. Expected rows come
// from hand-worked fixtures or from plain brute-force references in this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_proposal.h"
#include "tests/tarn/cpu_op_runner.h"

namespace {

using tarn_test::CpuEngine;
using tarn_test::Floats;
using tarn_test::Ints;
using tarn_test::Packed;
using tarn_test::RunCpuOp;
using tarn_test::TensorPtr;
using tarn_test::Values;
using Box = std::vector<float>;
using tarn_test::kSizeMismatch;

// Corners may come in either order, since `lo` and `hi` sort each coordinate pair first. Boxes (0,
// 0, 2, 2) and (1, 0, 3, 2) share an area of 2 out of 4 + 4 - 2 = 6, which gives 1/3.
double Iou(const Box& a, const Box& b) {
    auto lo = [](const Box& x, int i) { return std::min<double>(x[i], x[i + 2]); };
    auto hi = [](const Box& x, int i) { return std::max<double>(x[i], x[i + 2]); };
    const double areaA = (hi(a, 0) - lo(a, 0)) * (hi(a, 1) - lo(a, 1));
    const double areaB = (hi(b, 0) - lo(b, 0)) * (hi(b, 1) - lo(b, 1));
    // Returning early for an empty box also keeps the final division from becoming 0/0.
    if (areaA <= 0 || areaB <= 0) return 0.0;
    // Clamped at zero because two boxes apart in both directions would otherwise multiply two
    // negative lengths into a positive overlap.
    const double w = std::max(0.0, std::min(hi(a, 0), hi(b, 0)) - std::max(lo(a, 0), lo(b, 0)));
    const double h = std::max(0.0, std::min(hi(a, 1), hi(b, 1)) - std::max(lo(a, 1), lo(b, 1)));
    return w * h / (areaA + areaB - w * h);
}

// ---- NonMaxSuppressionV2 ----

// The output as shape inference sizes it: min(maximum, N) indices, marked beforehand.
std::vector<int32_t> RunNms(const std::vector<Box>& boxes, const std::vector<float>& scores,
                            int maximum, float threshold) {
    CpuEngine engine;
    const int n = static_cast<int>(boxes.size());
    std::vector<float> flat;
    for (const Box& b : boxes) flat.insert(flat.end(), b.begin(), b.end());
    auto boxTensor = Floats({n, 4}, flat);
    auto scoreTensor = Floats({n}, scores);
    auto most = Ints({1}, {maximum});
    auto iou = Floats({1}, {threshold});
    // A negative maximum is raised to zero so that the tensor shape stays valid.
    auto out = Ints({std::max(std::min(maximum, n), 0)});
    const auto run =
        RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_NonMaxSuppressionV2),
                 {boxTensor.get(), scoreTensor.get(), most.get(), iou.get()}, {out.get()});
    EXPECT_EQ(run.code, Tarn::ERROR_NONE);
    return Values<int32_t>(out.get());
}

// Boxes 5 wide placed 10 apart never overlap, so suppression removes nothing and the result shows
// the selection order alone.
std::vector<Box> ApartBoxes(int n) {
    std::vector<Box> boxes;
    for (int i = 0; i < n; ++i) boxes.push_back({10.0f * i, 0, 10.0f * i + 5, 5});
    return boxes;
}

// Equal scores are not expected in index order. The lists match a binary heap that prefers its
// right child on a tie: for four boxes it pops 0, then 2, then 1 and 3. Replacing the selection by
// a stable sort would give 0, 1, 2, 3 and fail here.
TEST(NonMaxSuppression, EqualScoresLeaveInTheQueuesOrder) {
    const std::vector<std::vector<int32_t>> orders = {
        {0, 2, 1, 3}, {0, 2, 4, 1, 3}, {0, 2, 6, 5, 7, 4, 1, 3}};
    for (const auto& expected : orders) {
        const int n = static_cast<int>(expected.size());
        EXPECT_EQ(RunNms(ApartBoxes(n), std::vector<float>(n, 0.5f), n, 0.5f), expected) << n;
    }
}

// Greedy suppression by a full sort of distinct scores.
std::vector<int32_t> NmsReference(const std::vector<Box>& boxes, const std::vector<float>& scores,
                                  int maximum, float threshold) {
    std::vector<int32_t> order(boxes.size());
    std::iota(order.begin(), order.end(), 0);
    // std::sort does not keep the order of equal elements, so this reference is defined only for
    // distinct scores.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
    std::vector<int32_t> kept;
    for (int32_t c : order) {
        // Tested before each candidate is taken, so a maximum of 0 keeps nothing.
        if (static_cast<int>(kept.size()) >= maximum) break;
        bool suppressed = false;
        for (int32_t s : kept) {
            const double iou = Iou(boxes[c], boxes[s]);
            // The comparison is strict, so an overlap equal to the threshold survives. The second
            // condition matters for negative thresholds: without it, boxes that do not overlap at
            // all would suppress each other.
            suppressed = suppressed || (iou > threshold && iou != 0.0);
        }
        if (!suppressed) kept.push_back(c);
    }
    return kept;
}

TEST(NonMaxSuppression, MatchesGreedyReferenceOnRandomBoxes) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> corner(0.0f, 40.0f), side(1.0f, 15.0f);
    // The counts fall on both sides of 8 and include 16 and 33, so full groups of eight and
    // leftovers are both exercised.
    for (int n : {1, 7, 8, 9, 16, 33}) {
        std::vector<Box> boxes;
        std::vector<float> scores(n);
        for (int i = 0; i < n; ++i) {
            const float x = corner(gen), y = corner(gen);
            // Half of the boxes come with their corners swapped.
            if (i % 2 == 0) {
                boxes.push_back({x, y, x + side(gen), y + side(gen)});
            } else {
                boxes.push_back({x + side(gen), y + side(gen), x, y});
            }
            // 101 is prime, so i * 37 modulo 101 does not repeat for i below 101. The scores are
            // therefore distinct, as NmsReference requires.
            scores[i] = 0.01f * float((i * 37) % 101);
        }
        for (float threshold : {0.0f, 0.3f, 0.7f}) {
            // For one box n / 2 is 0, which covers an empty output; n + 3 asks for more boxes than
            // there are.
            for (int maximum : {n / 2, n, n + 3}) {
                auto expected = NmsReference(boxes, scores, maximum, threshold);
                // The reference returns only the kept indices, while the op's output has a fixed
                // size. The places left over are expected to hold -1.
                expected.resize(std::min(maximum, n), -1);
                EXPECT_EQ(RunNms(boxes, scores, maximum, threshold), expected)
                    << n << " " << threshold << " " << maximum;
            }
        }
    }
}

TEST(NonMaxSuppression, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<float> scores;
        int maximum;
        float threshold;
        std::vector<int32_t> expected;
    };
    // Neither a NaN score nor the lowest finite float may become a candidate, so in the last case
    // only box 2 is reported.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Box a = {0, 0, 4, 4}, far = {10, 10, 12, 12};
    // Suppressed places are expected as -1. In the identical pair box 1 has the higher score, so
    // it is reported first and removes box 0 at threshold 0.5. At threshold 1 the overlap of
    // exactly 1 is not above the limit and both stay. The two negative-threshold cases differ only
    // in the overlap: touching boxes share no area and both remain, while a real overlap still
    // suppresses.
    const std::vector<Case> cases = {
        {"no boxes", {}, {}, 3, 0.5f, {}},
        {"maximum 0", {a, far}, {0.9f, 0.8f}, 0, 0.5f, {}},
        {"identical boxes", {a, a}, {0.4f, 0.9f}, 2, 0.5f, {1, -1}},
        {"identical boxes at threshold 1", {a, a}, {0.4f, 0.9f}, 2, 1.0f, {1, 0}},
        {"zero-area box", {a, {1, 1, 1, 3}}, {0.9f, 0.8f}, 2, 0.0f, {0, 1}},
        {"touching boxes under a negative threshold",
         {a, {4, 0, 8, 4}},
         {0.9f, 0.8f},
         2,
         -1.0f,
         {0, 1}},
        {"overlap under a negative threshold", {a, {3, 3, 8, 8}}, {0.9f, 0.8f}, 2, -1.0f, {0, -1}},
        {"NaN and lowest scores",
         {a, far, {20, 20, 22, 22}},
         {nan, -FLT_MAX, 0.1f},
         3,
         0.5f,
         {2, -1, -1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunNms(c.boxes, c.scores, c.maximum, c.threshold), c.expected) << c.name;
    }
}

TEST(NonMaxSuppression, RefusesInputsThatDoNotHoldTheBoxes) {
    CpuEngine engine;
    auto boxes = Floats({3, 4}, std::vector<float>(12, 1.0f));
    // Two scores for three boxes: every other input is well formed, so this difference alone must
    // cause the refusal.
    auto scores = Floats({2}, {0.5f, 0.6f});
    auto most = Ints({1}, {3});
    auto iou = Floats({1}, {0.5f});
    auto out = Ints({3});
    const auto op = tarn_test::MakeBareOp(Tarn::OpType_NonMaxSuppressionV2);
    EXPECT_EQ(
        RunCpuOp(engine, op, {boxes.get(), scores.get(), most.get(), iou.get()}, {out.get()}).code,
        kSizeMismatch);
    // Without the threshold tensor the op is turned down when it is created, which gives a
    // different code from the size check at run time.
    EXPECT_EQ(RunCpuOp(engine, op, {boxes.get(), scores.get(), most.get()}, {out.get()}).code,
              Tarn::ERROR_NO_EXECUTION);
}

// ---- DetectionOutput ----

struct DetectionFixture {
    int priors = 3;
    int classes = 3;
    // Corners as (x1, y1, x2, y2). Priors 0 and 1 overlap by exactly a third, which lets the tests
    // place the suppression threshold on either side of it.
    std::vector<Box> priorBoxes = {{0, 0, 2, 2}, {1, 0, 3, 2}, {5, 5, 6, 6}};
    // Variances of 1 leave the offsets unscaled, so the decoded boxes can be worked out by hand.
    std::vector<Box> variances = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    // Four offsets for each prior, centre x and y first, then the logarithms of the size changes.
    // Only prior 2 has a nonzero one.
    std::vector<float> location = {0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0};
    // One row of `classes` scores for each prior, with the background first: prior 0 has 0.9 for
    // class 1 and 0.2 for class 2.
    std::vector<float> confidence = {0.1f, 0.9f, 0.2f, 0.1f, 0.8f, 0.05f, 0.0f, 0.3f, 0.7f};
};

Tarn::OpT DetectionOutputOp(int classes, float nms, int keep, float score, float objectness) {
    Tarn::DetectionOutputParamT p;
    p.classCount = classes;
    p.nmsThreshold = nms;
    p.keepTopK = keep;
    p.confidenceThreshold = score;
    p.objectnessScore = objectness;
    return tarn_test::MakeOp(Tarn::OpType_DetectionOutput, p);
}

// All boxes come first and then all variances, because the tensor has two channels of 4 * priors
// values. Interleaving them would put variances where boxes are read.
std::vector<float> PriorTensorValues(const std::vector<Box>& boxes, const std::vector<Box>& vars) {
    std::vector<float> v;
    for (const Box& b : boxes) v.insert(v.end(), b.begin(), b.end());
    for (const Box& b : vars) v.insert(v.end(), b.begin(), b.end());
    return v;
}

// `rows` stays empty when the run fails, so a test that compares only rows says nothing about the
// status; check `code` as well where that matters.
struct DetectionRun {
    Tarn::ErrorCode code;
    std::string printed;
    std::vector<std::vector<float>> rows;
};

DetectionRun RunDetectionOutput(const Tarn::OpT& op, std::vector<Tarn::Tensor*> inputs, int keep) {
    CpuEngine engine;
    auto out = Packed({1, 1, std::max(keep, 0), 6});
    const auto run = RunCpuOp(engine, op, inputs, {out.get()});
    DetectionRun result{run.code, run.printed, {}};
    if (run.code != Tarn::ERROR_NONE) return result;
    const float* data = out->host<float>();
    // The row count is read from the tensor after the run, not taken from `keep`. The fixture with
    // keep 10 expects only five rows.
    for (int r = 0; r < out->length(2); ++r) {
        std::vector<float> row;
        // In the packed layout each position takes four floats and the single channel is the first
        // of them. Value 2 of row 1 is therefore at (1 * 6 + 2) * 4 = 32.
        for (int v = 0; v < 6; ++v) row.push_back(data[(r * 6 + v) * 4]);
        result.rows.push_back(row);
    }
    return result;
}

TEST(DetectionOutput, WorkedFixture) {
    const DetectionFixture f;
    // The sizes follow from the fixture: 3 priors with 4 offsets give 12 values, and 3 priors with
    // 3 classes give 9.
    auto location = Packed({1, 12, 1, 1}, f.location);
    auto confidence = Packed({1, 9, 1, 1}, f.confidence);
    auto priors = Packed({1, 2, 12, 1}, PriorTensorValues(f.priorBoxes, f.variances));
    const std::vector<Tarn::Tensor*> inputs = {location.get(), confidence.get(), priors.get()};
    // Prior 2 moves by half its width: (5.5, 5, 6.5, 6). Class 1 keeps priors 0 and 2 (prior 1
    // overlaps prior 0 by a third), class 2 keeps priors 2 and 0 (prior 1's 0.05 is below 0.1).
    const Box p0 = {0, 0, 2, 2}, p2 = {5.5f, 5, 6.5f, 6};
    auto row = [](float label, float score, const Box& b) {
        return std::vector<float>{label, score, b[0], b[1], b[2], b[3]};
    };
    struct Case {
        const char* name;
        float nms;
        int keep;
        std::vector<std::vector<float>> rows;
    };
    // Rows of all classes are ranked together by score, and `keep` cuts the joint list. At
    // threshold 0.3 the fourth candidate, class 2 on prior 0 with 0.2, falls away. At 0.4 the
    // overlap of a third is allowed, so prior 1 returns for class 1 and all five rows fit into 10.
    const std::vector<Case> cases = {
        {"best three", 0.3f, 3, {row(1, 0.9f, p0), row(2, 0.7f, p2), row(1, 0.3f, p2)}},
        {"looser threshold keeps prior 1",
         0.4f,
         10,
         {row(1, 0.9f, p0), row(1, 0.8f, {1, 0, 3, 2}), row(2, 0.7f, p2), row(1, 0.3f, p2),
          row(2, 0.2f, p0)}},
        {"keep 0", 0.3f, 0, {}},
        {"negative keep", 0.3f, -2, {}},
    };
    for (const Case& c : cases) {
        const auto run =
            RunDetectionOutput(DetectionOutputOp(3, c.nms, c.keep, 0.1f, 0.01f), inputs, c.keep);
        ASSERT_EQ(run.code, Tarn::ERROR_NONE) << c.name;
        EXPECT_EQ(run.rows, c.rows) << c.name;
    }
    // Class 0 is the background: with one class there is nothing to report.
    for (int classes : {0, 1}) {
        EXPECT_TRUE(RunDetectionOutput(DetectionOutputOp(classes, 0.3f, 3, 0.1f, 0.01f), inputs, 3)
                        .rows.empty());
    }
    // A score equal to the threshold is no candidate.
    EXPECT_EQ(RunDetectionOutput(DetectionOutputOp(3, 0.3f, 3, 0.7f, 0.01f), inputs, 3).rows,
              (std::vector<std::vector<float>>{row(1, 0.9f, p0)}));
}

// Decodes p by d under v, in double.
Box DecodeReference(const Box& p, const Box& v, const float* d) {
    // The offsets move the centre by a fraction of the prior's size and scale the size
    // exponentially. Prior (5, 5, 6, 6) with a first offset of 0.5 and variance 1 has its centre x
    // moved from 5.5 to 6 and keeps its width of 1, giving x from 5.5 to 6.5.
    const double pw = p[2] - p[0], ph = p[3] - p[1];
    const double cx = (p[0] + p[2]) * 0.5 + v[0] * d[0] * pw;
    const double cy = (p[1] + p[3]) * 0.5 + v[1] * d[1] * ph;
    // Half of each size factor, since the corners lie half a width or height from the centre. A
    // zero offset gives 0.5.
    const double hw = std::exp(double(v[2]) * d[2]) * 0.5, hh = std::exp(double(v[3]) * d[3]) * 0.5;
    return {float(cx - pw * hw), float(cy - ph * hh), float(cx + pw * hw), float(cy + ph * hh)};
}

TEST(DetectionOutput, RefinedPriorsMatchReference) {
    // Five inputs: the priors are moved by the refinement offsets first, then by the location
    // offsets; prior 1's objectness is below the threshold, so it scores 0 everywhere.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> offset(-0.3f, 0.3f);
    // The priors lie far apart, and offsets of at most 0.3 with these variances barely move them.
    // Suppression therefore plays no part in this test.
    const std::vector<Box> priors = {{0, 0, 4, 4}, {10, 10, 14, 14}, {20, 0, 24, 4}};
    const std::vector<Box> vars = {
        {0.1f, 0.1f, 0.2f, 0.2f}, {0.1f, 0.1f, 0.2f, 0.2f}, {0.1f, 0.1f, 0.2f, 0.2f}};
    std::vector<float> loc(12), armLoc(12);
    for (float& v : loc) v = offset(gen);
    for (float& v : armLoc) v = offset(gen);
    // Two scores for each prior, background and class 1. Prior 1 has the best class score, 0.9, so
    // its absence from the result shows that the objectness filter worked.
    const std::vector<float> conf = {0.1f, 0.6f, 0.1f, 0.9f, 0.2f, 0.5f};
    // The second value of each pair is the objectness. For prior 1 it is 0.005, below the 0.01
    // passed to the op.
    const std::vector<float> armConf = {0.5f, 0.5f, 0.9f, 0.005f, 0.5f, 0.5f};
    auto location = Packed({1, 12, 1, 1}, loc);
    auto confidence = Packed({1, 6, 1, 1}, conf);
    auto priorTensor = Packed({1, 2, 12, 1}, PriorTensorValues(priors, vars));
    auto armConfidence = Packed({1, 6, 1, 1}, armConf);
    auto armLocation = Packed({1, 12, 1, 1}, armLoc);
    // With a score threshold of 0 the prior whose score was set to 0 still drops out, because a
    // score must be strictly above the threshold.
    const auto run = RunDetectionOutput(DetectionOutputOp(2, 0.5f, 5, 0.0f, 0.01f),
                                        {location.get(), confidence.get(), priorTensor.get(),
                                         armConfidence.get(), armLocation.get()},
                                        5);
    ASSERT_EQ(run.code, Tarn::ERROR_NONE);
    // The loop below indexes two rows, so a wrong count has to stop the test here.
    ASSERT_EQ(run.rows.size(), 2u);
    const int expectedPriors[2] = {0, 2};
    const float expectedScores[2] = {0.6f, 0.5f};
    for (int r = 0; r < 2; ++r) {
        const int i = expectedPriors[r];
        // The order matters: the refinement offsets produce a new prior, and the location offsets
        // are then relative to that box's centre and size. Both steps use the same variances.
        const Box refined = DecodeReference(priors[i], vars[i], armLoc.data() + 4 * i);
        const Box box = DecodeReference(refined, vars[i], loc.data() + 4 * i);
        EXPECT_EQ(run.rows[r][0], 1.0f);
        EXPECT_EQ(run.rows[r][1], expectedScores[r]);
        // The reference computes in double, so coordinates are compared with a tolerance, while
        // label and score are copied values and must match exactly.
        for (int v = 0; v < 4; ++v) EXPECT_NEAR(run.rows[r][2 + v], box[v], 1e-5) << r << v;
    }
}

TEST(DetectionOutput, ReadsOnlyTheFirstImage) {
    const DetectionFixture f;
    std::vector<float> twoLocations = f.location, twoConfidences = f.confidence;
    twoLocations.insert(twoLocations.end(), 12, 0.25f);
    // 0.95 is higher than any score of the first image, so reading the second image would change
    // the rows.
    twoConfidences.insert(twoConfidences.end(), 9, 0.95f);
    auto location = Packed({2, 12, 1, 1}, twoLocations);
    auto confidence = Packed({2, 9, 1, 1}, twoConfidences);
    auto priors = Packed({1, 2, 12, 1}, PriorTensorValues(f.priorBoxes, f.variances));
    auto single = Packed({1, 12, 1, 1}, f.location);
    auto singleConfidence = Packed({1, 9, 1, 1}, f.confidence);
    const auto op = DetectionOutputOp(3, 0.3f, 4, 0.1f, 0.01f);
    EXPECT_EQ(RunDetectionOutput(op, {location.get(), confidence.get(), priors.get()}, 4).rows,
              RunDetectionOutput(op, {single.get(), singleConfidence.get(), priors.get()}, 4).rows);
}

TEST(DetectionOutput, RefusesInputsThatDoNotMatchThePriors) {
    const DetectionFixture f;
    auto priors = Packed({1, 2, 12, 1}, PriorTensorValues(f.priorBoxes, f.variances));
    auto location = Packed({1, 12, 1, 1}, f.location);
    // Eight offsets cover two priors, while the prior tensor holds three.
    auto shortLocation = Packed({1, 8, 1, 1}, std::vector<float>(8, 0.0f));
    auto confidence = Packed({1, 9, 1, 1}, f.confidence);
    auto shortConfidence = Packed({1, 6, 1, 1}, std::vector<float>(6, 0.5f));
    auto shortArm = Packed({1, 4, 1, 1}, std::vector<float>(4, 0.5f));
    const auto op = DetectionOutputOp(3, 0.3f, 3, 0.1f, 0.01f);
    // A wrong location size has its own error code and a printed message, unlike the two checks
    // below, which report a size mismatch.
    auto mismatch =
        RunDetectionOutput(op, {shortLocation.get(), confidence.get(), priors.get()}, 3);
    EXPECT_EQ(mismatch.code, Tarn::ERROR_UNSUPPORTED);
    EXPECT_EQ(mismatch.printed, "Error for CPUDetection output, location and pribox not match\n");
    EXPECT_EQ(RunDetectionOutput(op, {location.get(), shortConfidence.get(), priors.get()}, 3).code,
              kSizeMismatch);
    EXPECT_EQ(
        RunDetectionOutput(
            op, {location.get(), confidence.get(), priors.get(), shortArm.get(), location.get()}, 3)
            .code,
        kSizeMismatch);
    // An op without parameters is refused at creation, before its inputs are looked at.
    Tarn::OpT bare = tarn_test::MakeBareOp(Tarn::OpType_DetectionOutput);
    EXPECT_EQ(RunDetectionOutput(bare, {location.get(), confidence.get(), priors.get()}, 3).code,
              Tarn::ERROR_NO_EXECUTION);
}

// ---- DetectionPostProcess ----

Tarn::OpT PostProcessOp(int limit, int perBox, float score, float iou, int classes,
                        std::vector<float> scales = {10, 10, 5, 5}, bool regular = false) {
    Tarn::DetectionPostProcessParamT p;
    p.maxDetections = limit;
    p.maxClassesPerDetection = perBox;
    p.nmsScoreThreshold = score;
    p.iouThreshold = iou;
    p.numClasses = classes;
    // `boolA` asks for suppression class by class, which the op refuses at run time.
    p.boolA = regular;
    // The divisors for the encoded centre y, centre x, height and width, in that order. A list
    // shorter than four makes creation fail.
    p.centerSizeEncoding = std::move(scales);
    return tarn_test::MakeOp(Tarn::OpType_DetectionPostProcess, p);
}

struct PostProcessFixture {
    // Anchors (yc, xc, h, w); boxes 0 and 2 share an anchor and nearly their box.
    std::vector<float> anchors = {5, 5, 4, 4, 20, 20, 4, 4, 5, 5, 4, 4};
    // Boxes 0 and 2 differ only by 0.1 in the two centre terms, which moves the box by 0.04 after
    // scaling. That leaves them overlapping almost completely.
    std::vector<float> encodings = {0.5f, -0.5f, 1.0f, -1.0f, 0, 0, 0, 0, 0.6f, -0.4f, 1.0f, -1.0f};
    // Background first, then classes 0 and 1.
    std::vector<float> scores = {0.0f, 0.9f, 0.1f, 0.0f, 0.2f, 0.8f, 0.0f, 0.6f, 0.3f};

    // Uses the default scales of 10 and 5, so it holds only for ops built with them. For box 0 the
    // centre is y = 4 * 0.5 / 10 + 5 = 5.2 and x = 4.8. The half height is 4 * exp(0.2) / 2, about
    // 2.443, so y runs from about 2.757 to 7.643. Corners are returned as (y1, x1, y2, x2).
    Box decoded(int i) const {
        const float* t = encodings.data() + 4 * i;
        const float* a = anchors.data() + 4 * i;
        const double yc = a[2] * t[0] / 10.0 + a[0], xc = a[3] * t[1] / 10.0 + a[1];
        const double hh = std::exp(t[2] / 5.0) * 0.5, hw = std::exp(t[3] / 5.0) * 0.5;
        return {float(yc - a[2] * hh), float(xc - a[3] * hw), float(yc + a[2] * hh),
                float(xc + a[3] * hw)};
    }
};

struct PostProcessRun {
    tarn_test::OpRun run;
    std::vector<float> boxes, classes, scores, count;
};

PostProcessRun RunPostProcess(const Tarn::OpT& op, const PostProcessFixture& f, int rows,
                              int boxCount = 3, int classCount = 3) {
    CpuEngine engine;
    auto encodings = Floats({1, boxCount, 4}, f.encodings);
    auto scores = Floats({1, boxCount, classCount}, f.scores);
    // The anchor count is fixed at three and does not follow `boxCount`. Passing another box count
    // is how a test provokes the mismatch.
    auto anchors = Floats({3, 4}, f.anchors);
    // The outputs are created without values. Later checks rely on untouched elements being
    // different from 0.
    auto boxes = Floats({1, rows, 4});
    auto classes = Floats({1, rows});
    auto scoreOut = Floats({1, rows});
    auto count = Floats({1});
    PostProcessRun r;
    r.run = RunCpuOp(engine, op, {encodings.get(), scores.get(), anchors.get()},
                     {boxes.get(), classes.get(), scoreOut.get(), count.get()});
    // The outputs are read back even after a failed run, so that tests can confirm a refusal left
    // them alone.
    r.boxes = Values<float>(boxes.get());
    r.classes = Values<float>(classes.get());
    r.scores = Values<float>(scoreOut.get());
    r.count = Values<float>(count.get());
    return r;
}

// Compares only as many boxes as are expected. Rows behind them are ignored, since the op does not
// define them.
void ExpectBoxesNear(const std::vector<float>& got, const std::vector<Box>& expected) {
    for (std::size_t n = 0; n < expected.size(); ++n) {
        for (int v = 0; v < 4; ++v) EXPECT_NEAR(got[4 * n + v], expected[n][v], 1e-5) << n << v;
    }
}

TEST(DetectionPostProcess, OneClassPerBox) {
    // Best classes: box 0 class 0 (0.9), box 1 class 1 (0.8), box 2 class 0 (0.6); box 2 lies
    // almost on box 0 and is suppressed.
    const PostProcessFixture f;
    const auto r = RunPostProcess(PostProcessOp(3, 1, 0.0f, 0.5f, 2), f, 3);
    ASSERT_EQ(r.run.code, Tarn::ERROR_NONE);
    // The number of detections is itself a float tensor with one element, and it tells how many
    // rows of the other outputs count.
    EXPECT_EQ(r.count, std::vector<float>{2.0f});
    ExpectBoxesNear(r.boxes, {f.decoded(0), f.decoded(1)});
    // Only the first two entries are compared, because the third row lies beyond the reported
    // count.
    EXPECT_EQ(std::vector<float>(r.classes.begin(), r.classes.begin() + 2),
              (std::vector<float>{0, 1}));
    EXPECT_EQ(std::vector<float>(r.scores.begin(), r.scores.begin() + 2),
              (std::vector<float>{0.9f, 0.8f}));
}

TEST(DetectionPostProcess, SeveralClassesPerBoxAreDenseInSelectionOrder) {
    const PostProcessFixture f;
    // Two classes per box, and more asked for than there are.
    for (int perBox : {2, 5}) {
        // The outputs have room for `perBox` rows for each of the two boxes, but only two classes
        // exist. With perBox 5 ten rows are available and four are used.
        const auto r = RunPostProcess(PostProcessOp(2, perBox, 0.0f, 0.5f, 2), f, 2 * perBox);
        ASSERT_EQ(r.run.code, Tarn::ERROR_NONE);
        EXPECT_EQ(r.count, std::vector<float>{4.0f});
        // A box is repeated once for each of its classes. The second box begins at row 2 even when
        // perBox is 5, so the rows leave no gaps.
        ExpectBoxesNear(r.boxes, {f.decoded(0), f.decoded(0), f.decoded(1), f.decoded(1)});
        // Within a box the classes go by falling score: box 0 gives class 0 (0.9) and then class 1
        // (0.1), box 1 gives class 1 (0.8) and then class 0 (0.2).
        EXPECT_EQ(std::vector<float>(r.classes.begin(), r.classes.begin() + 4),
                  (std::vector<float>{0, 1, 1, 0}));
        EXPECT_EQ(std::vector<float>(r.scores.begin(), r.scores.begin() + 4),
                  (std::vector<float>{0.9f, 0.1f, 0.8f, 0.2f}));
    }
}

TEST(DetectionPostProcess, EdgeCases) {
    // Not const, because the tie case below replaces the scores.
    PostProcessFixture f;
    // Nothing above the threshold: the count is 0 and the rest is left alone.
    auto none = RunPostProcess(PostProcessOp(3, 1, 0.95f, 0.5f, 2), f, 3);
    ASSERT_EQ(none.run.code, Tarn::ERROR_NONE);
    EXPECT_EQ(none.count, std::vector<float>{0.0f});
    for (float v : none.classes) EXPECT_NE(v, 0.0f);
    // Equal best scores report the lower class; a background column is never read.
    f.scores = {5.0f, 0.5f, 0.5f, 5.0f, 0.1f, 0.7f, 5.0f, 0.2f, 0.2f};
    // The 5.0 in the background column would win everywhere if it were read. Box 1 leads with 0.7
    // for class 1; box 0 follows with its tie at 0.5 resolved to class 0 and suppresses box 2.
    auto tie = RunPostProcess(PostProcessOp(3, 1, 0.0f, 0.5f, 2), f, 3);
    ASSERT_EQ(tie.run.code, Tarn::ERROR_NONE);
    EXPECT_EQ(tie.count, std::vector<float>{2.0f});
    EXPECT_EQ(std::vector<float>(tie.classes.begin(), tie.classes.begin() + 2),
              (std::vector<float>{1, 0}));
}

TEST(DetectionPostProcess, RefusesWhatItCannotDecode) {
    const PostProcessFixture f;
    // Two boxes against the three fixed anchors.
    const auto anchorsMismatch = RunPostProcess(PostProcessOp(3, 1, 0.0f, 0.5f, 2), f, 3, 2);
    EXPECT_EQ(anchorsMismatch.run.code, kSizeMismatch);
    EXPECT_EQ(anchorsMismatch.run.printed,
              "Check failed: numBoxes == numAnchors ==> \"the number of input boxes should be "
              "equal to the number of anchors!\"\n");
    // Fewer score columns than real classes.
    EXPECT_EQ(RunPostProcess(PostProcessOp(3, 1, 0.0f, 0.5f, 4), f, 3).run.code, kSizeMismatch);
    // Three scales only: no execution.
    EXPECT_EQ(RunPostProcess(PostProcessOp(3, 1, 0.0f, 0.5f, 2, {10, 10, 5}), f, 3).run.code,
              Tarn::ERROR_NO_EXECUTION);
    // The per-class path is announced at creation and refused at run time.
    const auto regular =
        RunPostProcess(PostProcessOp(3, 1, 0.0f, 0.5f, 2, {10, 10, 5, 5}, true), f, 3);
    EXPECT_EQ(regular.run.code, Tarn::ERROR_UNSUPPORTED);
    EXPECT_EQ(regular.run.printed, "TODO, use regular NMS to process decoded boxes!\n");
    // The refusal must come before anything is written, so the count may not have become 0.
    for (float v : regular.count) EXPECT_NE(v, 0.0f);
}

// Three faults are put into one call: 3 boxes against 2 anchors, 3 box coordinates instead of at
// least 4, and 5 anchor coordinates instead of 4. The checks do not stop at the first failure, so
// all three messages are expected, in this order, before the run is refused.
TEST(DetectionPostProcess, ReportsEveryFailedInputCheck) {
    CpuEngine engine;
    auto encodings = Floats({1, 3, 3}, std::vector<float>(9, 0.0f));
    auto scores = Floats({1, 3, 3}, std::vector<float>(9, 0.5f));
    auto anchors = Floats({2, 5}, std::vector<float>(10, 1.0f));
    auto boxes = Floats({1, 3, 4}), classes = Floats({1, 3}), scoreOut = Floats({1, 3});
    auto count = Floats({1});
    const auto run = RunCpuOp(engine, PostProcessOp(3, 1, 0.0f, 0.5f, 2),
                              {encodings.get(), scores.get(), anchors.get()},
                              {boxes.get(), classes.get(), scoreOut.get(), count.get()});
    EXPECT_EQ(run.code, kSizeMismatch);
    EXPECT_EQ(run.printed,
              "Check failed: numBoxes == numAnchors ==> \"the number of input boxes should be "
              "equal to the number of anchors!\"\n"
              "Check failed: boxCoordNum >= 4 ==> \"input box encoding ERROR!\"\n"
              "Check failed: anchorsCoordNum == 4 ==> \"input anchors ERROR!\"\n");
}

// ---- Proposal ----

Tarn::OpT ProposalOp(int stride, int base, int pre, int post, float iou, int minSize,
                     std::vector<float> ratios, std::vector<float> scales) {
    Tarn::ProposalParamT p;
    p.featStride = stride;
    p.baseSize = base;
    p.preNmsTopN = pre;
    p.afterNmsTopN = post;
    p.nmsThreshold = iou;
    p.minSize = minSize;
    // Ratios and scales are separate owned blobs. An op that lacks them is refused at creation, so
    // both are set even when a list is empty.
    p.ratios = std::make_unique<Tarn::BlobT>();
    p.ratios->float32s = std::move(ratios);
    p.scales = std::make_unique<Tarn::BlobT>();
    p.scales->float32s = std::move(scales);
    return tarn_test::MakeOp(Tarn::OpType_Proposal, p);
}

TEST(Proposal, AnchorsAreRoundedAndCentred) {
    const auto anchors = Tarn::CPUProposal::makeAnchors(16, {0.5f, 1, 2}, {8, 16, 32});
    // 3 ratios times 3 scales times 4 coordinates.
    ASSERT_EQ(anchors.size(), 36u);
    const std::vector<float> ratios = {0.5f, 1, 2}, scales = {8, 16, 32};
    for (int r = 0; r < 3; ++r) {
        // The width is rounded first and the height follows from the rounded width. For ratio 0.5
        // the width is round(22.63) = 23 and the height round(11.5) = 12; deriving the height from
        // 22.63 would give 11.
        const double ws = std::round(16.0 / std::sqrt(double(ratios[r])));
        const double hs = std::round(ws * ratios[r]);
        for (int s = 0; s < 3; ++s) {
            // Scales vary fastest: the anchor for ratio r and scale s is number r * 3 + s.
            const float* a = anchors.data() + 4 * (r * 3 + s);
            // Every anchor is centred on 8, half the base size. For ratio 0.5 and scale 8 the left
            // edge is 8 - 8 * 23 / 2 = -84.
            EXPECT_EQ(a[0], 8 - scales[s] * ws / 2) << r << s;
            EXPECT_EQ(a[1], 8 - scales[s] * hs / 2) << r << s;
            EXPECT_EQ(a[2], 8 + scales[s] * ws / 2) << r << s;
            EXPECT_EQ(a[3], 8 + scales[s] * hs / 2) << r << s;
        }
    }
    // Entries 12 to 15 belong to anchor 3, which has ratio 1 and scale 8: a square of side 128
    // around 8.
    EXPECT_EQ(std::vector<float>(anchors.begin() + 12, anchors.begin() + 16),
              (std::vector<float>{-56, -56, 72, 72}));
    EXPECT_TRUE(Tarn::CPUProposal::makeAnchors(16, {}, {8}).empty());
}

struct ProposalRows {
    tarn_test::OpRun run;
    std::vector<std::vector<float>> regions;
    std::vector<float> scores;
};

ProposalRows RunProposal(const Tarn::OpT& op, const std::vector<int>& map, int anchors,
                         const std::vector<float>& objectness, const std::vector<float>& offsets,
                         const std::vector<float>& info, int rows) {
    CpuEngine engine;
    const int h = map[0], w = map[1];
    // The score tensor has two channels for each anchor: first the background scores of all
    // anchors, here zero, then their objectness.
    std::vector<float> scoreValues(std::size_t(anchors) * h * w, 0.0f);
    scoreValues.insert(scoreValues.end(), objectness.begin(), objectness.end());
    auto scores = Packed({1, 2 * anchors, h, w}, scoreValues);
    // Offsets arrive as (anchor, y, x, dx dy dw dh): pack them as 4 channels per anchor.
    std::vector<float> planar(std::size_t(anchors) * 4 * h * w);
    // Turns four consecutive offsets at each position into one plane for each offset. With one
    // anchor on a 2 x 2 map, offset 1 of position 3 is read from index 3 * 4 + 1 = 13 and stored
    // at 1 * 4 + 3 = 7.
    for (int k = 0; k < anchors; ++k)
        for (int p = 0; p < h * w; ++p)
            for (int l = 0; l < 4; ++l)
                planar[(std::size_t(k) * 4 + l) * h * w + p] = offsets[(k * h * w + p) * 4 + l];
    auto deltas = Packed({1, 4 * anchors, h, w}, planar);
    auto imageInfo = Floats({3}, info);
    auto regions = Packed({rows, 5, 1, 1});
    auto regionScores = Packed({rows, 1, 1, 1});
    ProposalRows r;
    r.run = RunCpuOp(engine, op, {scores.get(), deltas.get(), imageInfo.get()},
                     {regions.get(), regionScores.get()});
    for (int n = 0; n < rows; ++n) {
        // The rows are stride(0) floats apart, not 5, because the packed layout pads five channels
        // to a multiple of four. With a 1 x 1 map the five channels of a row are adjacent, so they
        // can be copied in one piece.
        const float* row = regions->host<float>() + n * regions->stride(0);
        r.regions.push_back(std::vector<float>(row, row + 5));
        r.scores.push_back(regionScores->host<float>()[n * regionScores->stride(0)]);
    }
    return r;
}

TEST(Proposal, WorkedFixture) {
    // One 16 x 16 anchor over a 2 x 2 map with stride 16 and no offsets: four boxes that only
    // touch each other, so none suppresses another.
    const std::vector<float> objectness = {0.3f, 0.9f, 0.1f, 0.6f};
    const std::vector<float> offsets(16, 0.0f);
    // Image height, image width and the scale applied to the minimum size.
    const std::vector<float> info = {64, 64, 1};
    // A limit of 0 before suppression means no limit, since all four boxes come back.
    const auto all = RunProposal(ProposalOp(16, 16, 0, 4, 0.0f, 0, {1}, {1}), {2, 2}, 1, objectness,
                                 offsets, info, 4);
    ASSERT_EQ(all.run.code, Tarn::ERROR_NONE);
    // Each row is the batch index followed by x1, y1, x2, y2, ordered by score. The best score,
    // 0.9, is at map position (x 1, y 0), and with a stride of 16 its box is (16, 0, 32, 16).
    EXPECT_EQ(all.regions,
              (std::vector<std::vector<float>>{
                  {0, 16, 0, 32, 16}, {0, 16, 16, 32, 32}, {0, 0, 0, 16, 16}, {0, 0, 16, 16, 32}}));
    EXPECT_EQ(all.scores, (std::vector<float>{0.9f, 0.6f, 0.3f, 0.1f}));

    // Two kept before suppression; then three rows of which one stays zero.
    const auto pre = RunProposal(ProposalOp(16, 16, 2, 3, 0.0f, 0, {1}, {1}), {2, 2}, 1, objectness,
                                 offsets, info, 3);
    EXPECT_EQ(pre.scores, (std::vector<float>{0.9f, 0.6f, 0.0f}));
    EXPECT_EQ(pre.regions[2], std::vector<float>(5, 0.0f));

    // No rows asked for: both outputs are all zeros.
    const auto none = RunProposal(ProposalOp(16, 16, 0, 0, 0.0f, 0, {1}, {1}), {2, 2}, 1,
                                  objectness, offsets, info, 1);
    // The op was asked for no rows, yet the output tensor has one, and that row has to be cleared.
    EXPECT_EQ(none.scores, std::vector<float>{0.0f});

    // The image is 24 wide: boxes at x 16 are clipped to (16, 23), 8 wide; a minimum size of
    // 10 (scaled by 1) drops them.
    const auto clipped = RunProposal(ProposalOp(16, 16, 0, 4, 0.0f, 10, {1}, {1}), {2, 2}, 1,
                                     objectness, offsets, {64, 24, 1}, 4);
    EXPECT_EQ(clipped.scores, (std::vector<float>{0.3f, 0.1f, 0.0f, 0.0f}));
}

// Proposals as the execution defines them, in double, with a full sort of distinct scores.
std::vector<std::vector<float>> ProposalReference(const std::vector<float>& anchors, int h, int w,
                                                  int stride, const std::vector<float>& objectness,
                                                  const std::vector<float>& offsets,
                                                  const std::vector<float>& info, float iou,
                                                  int post) {
    struct P {
        double x1, y1, x2, y2, score;
    };
    std::vector<P> all;
    const int count = static_cast<int>(anchors.size() / 4);
    for (int k = 0; k < count; ++k) {
        // Minimum size and the limit before suppression are left out here, so this reference only
        // fits ops built with 0 for both.
        const float* a = anchors.data() + 4 * k;
        const double aw = a[2] - a[0], ah = a[3] - a[1];
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float* d = offsets.data() + ((k * h + y) * w + x) * 4;
                // The upper limit is applied first and zero last, so the result never falls below
                // 0.
                auto clip = [](double v, double most) { return std::max(std::min(v, most), 0.0); };
                // The anchor's left edge is shifted to the map position, and the added half width
                // gives the centre. The offset then moves that centre by a fraction of the width.
                const double cx = a[0] + x * stride + (0.5 + d[0]) * aw;
                const double cy = a[1] + y * stride + (0.5 + d[1]) * ah;
                const double ew = std::exp(double(d[2])), eh = std::exp(double(d[3]));
                // Coordinates are clipped to the last pixel: for an image 50 wide, x goes up to
                // 49. `info` holds the height first, so x uses entry 1 and y uses entry 0.
                all.push_back(
                    {clip(cx - 0.5 * aw * ew, info[1] - 1), clip(cy - 0.5 * ah * eh, info[0] - 1),
                     clip(cx + 0.5 * aw * ew, info[1] - 1), clip(cy + 0.5 * ah * eh, info[0] - 1),
                     objectness[(k * h + y) * w + x]});
            }
        }
    }
    std::sort(all.begin(), all.end(), [](const P& a, const P& b) { return a.score > b.score; });
    std::vector<std::vector<float>> kept;
    for (const P& p : all) {
        if (static_cast<int>(kept.size()) >= post) break;
        bool dropped = false;
        for (const auto& k : kept) {
            // Converted to float before the overlap is computed, so that the candidate has the
            // same precision as the rows already kept.
            const Box a = {float(p.x1), float(p.y1), float(p.x2), float(p.y2)};
            dropped = dropped || Iou(a, {k[1], k[2], k[3], k[4]}) > iou;
        }
        if (!dropped) kept.push_back({0, float(p.x1), float(p.y1), float(p.x2), float(p.y2)});
    }
    return kept;
}

TEST(Proposal, MatchesReferenceWithOffsets) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> delta(-0.4f, 0.4f);
    const int h = 3, w = 4, anchorCount = 2, post = 6;
    std::vector<float> offsets(std::size_t(anchorCount) * h * w * 4);
    for (float& d : offsets) d = delta(gen);
    std::vector<float> objectness(std::size_t(anchorCount) * h * w);
    // 97 is prime, so the 24 values of i * 29 modulo 97 are all different and the sorted order is
    // unambiguous.
    for (std::size_t i = 0; i < objectness.size(); ++i) objectness[i] = 0.01f * ((i * 29) % 97);
    const std::vector<float> info = {40, 50, 1};
    // The anchors come from the op's own function, so this test covers decoding, clipping and
    // suppression. The anchor values are checked separately above.
    const auto anchors = Tarn::CPUProposal::makeAnchors(8, {0.5f, 2.0f}, {1});
    const auto got = RunProposal(ProposalOp(8, 8, 0, post, 0.3f, 0, {0.5f, 2.0f}, {1}), {h, w},
                                 anchorCount, objectness, offsets, info, post);
    ASSERT_EQ(got.run.code, Tarn::ERROR_NONE);
    const auto expected =
        ProposalReference(anchors, h, w, 8, objectness, offsets, info, 0.3f, post);
    // The reference has to fill every requested row. With fewer, the loop below would index past
    // its end.
    ASSERT_EQ(expected.size(), std::size_t(post));
    for (int n = 0; n < post; ++n) {
        for (int v = 0; v < 5; ++v) EXPECT_NEAR(got.regions[n][v], expected[n][v], 1e-4) << n;
    }
}

TEST(Proposal, RefusesOffsetsThatDoNotCoverTheAnchors) {
    CpuEngine engine;
    auto scores = Packed({1, 2, 2, 2}, std::vector<float>(8, 0.5f));
    // Two channels are given where one anchor needs four offsets at each position.
    auto deltas = Packed({1, 2, 2, 2}, std::vector<float>(8, 0.0f));
    auto info = Floats({3}, {64, 64, 1});
    auto regions = Packed({4, 5, 1, 1});
    EXPECT_EQ(RunCpuOp(engine, ProposalOp(16, 16, 0, 4, 0.0f, 0, {1}, {1}),
                       {scores.get(), deltas.get(), info.get()}, {regions.get()})
                  .code,
              kSizeMismatch);
    // Ratios and scales stay null here, so the op cannot be created.
    Tarn::ProposalParamT noBlobs;
    EXPECT_EQ(RunCpuOp(engine, tarn_test::MakeOp(Tarn::OpType_Proposal, noBlobs),
                       {scores.get(), deltas.get(), info.get()}, {regions.get()})
                  .code,
              Tarn::ERROR_NO_EXECUTION);
}

// ---- ROIPooling ----

Tarn::OpT RoiOp(int gridW, int gridH, float scale) {
    Tarn::ROIPoolingParamT p;
    p.pooledWidth = gridW;
    p.pooledHeight = gridH;
    p.spatialScale = scale;
    return tarn_test::MakeOp(Tarn::OpType_ROIPooling, p);
}

// NCHW pooling of plain values, bins from products rather than running sums.
std::vector<float> RoiReference(const std::vector<float>& feature, int batch, int c, int ih, int iw,
                                const std::vector<Box>& regions, int gw, int gh, float scale) {
    std::vector<float> out;
    for (const Box& r : regions) {
        // The conversion truncates toward zero, so any index above -1 and below 0 also selects
        // image 0. The test in `inside` accepts exactly the same range.
        const int b = static_cast<int>(r[0]);
        const bool inside = r[0] > -1 && r[0] < batch;
        // std::round sends halves away from zero, so a corner at 2.5 becomes 3.
        const int xs = int(std::round(r[1] * scale)), ys = int(std::round(r[2] * scale));
        const int xe = int(std::round(r[3] * scale)), ye = int(std::round(r[4] * scale));
        // Both end corners belong to the region, hence the + 1: corners 0 and 7 span 8 positions,
        // and two bins take 4 each. The minimum of 1 covers corners given in reverse.
        const double binW = double(std::max(xe - xs + 1, 1)) / gw;
        const double binH = double(std::max(ye - ys + 1, 1)) / gh;
        for (int ch = 0; ch < c; ++ch) {
            for (int ph = 0; ph < gh; ++ph) {
                for (int pw = 0; pw < gw; ++pw) {
                    // The start is rounded down and the end up, so neighbouring bins may share
                    // positions and none is empty before clipping. A region one position wide
                    // split into 3 bins gives each bin the range [0, 1), so all three read the
                    // same value.
                    const int h0 = std::clamp(ys + int(std::floor(ph * binH)), 0, ih);
                    const int h1 = std::clamp(ys + int(std::ceil((ph + 1) * binH)), 0, ih);
                    const int w0 = std::clamp(xs + int(std::floor(pw * binW)), 0, iw);
                    const int w1 = std::clamp(xs + int(std::ceil((pw + 1) * binW)), 0, iw);
                    // A bin that lies wholly outside the map, or whose image index is invalid,
                    // yields 0.
                    float best = 0.0f;
                    if (inside && h1 > h0 && w1 > w0) {
                        // The search starts from the lowest finite float instead of 0, because the
                        // feature values may all be negative.
                        best = -FLT_MAX;
                        for (int y = h0; y < h1; ++y)
                            for (int x = w0; x < w1; ++x)
                                best = std::max(best, feature[((b * c + ch) * ih + y) * iw + x]);
                    }
                    out.push_back(best);
                }
            }
        }
    }
    return out;
}

TEST(ROIPooling, MatchesReference) {
    // Five channels do not fill a whole number of packed groups of four, so the padded last group
    // is exercised too.
    const int batch = 2, c = 5, ih = 6, iw = 8;
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    std::vector<float> feature(std::size_t(batch) * c * ih * iw);
    for (float& v : feature) v = value(gen);
    struct Case {
        const char* name;
        int gw, gh;
        float scale;
        std::vector<Box> regions;
    };
    // With scale 0 all corners become 0, which leaves a region of one position at the origin of
    // image 1.
    const std::vector<Case> cases = {
        {"whole map", 2, 3, 1.0f, {{0, 0, 0, 7, 5}, {1, 0, 0, 7, 5}}},
        {"regions of both images", 4, 2, 0.5f, {{1, 2, 2, 13, 9}, {0, 4, 0, 8, 10}}},
        {"one position", 3, 3, 1.0f, {{0, 3, 2, 3, 2}}},
        {"half steps round away from zero", 2, 2, 1.0f, {{0, 2.5f, 1.5f, 6.5f, 4.5f}}},
        {"partly outside", 4, 2, 1.0f, {{1, -3, -2, 4, 3}, {0, 5, 4, 12, 9}}},
        {"wholly outside", 2, 2, 1.0f, {{0, 20, 20, 30, 30}, {0, -30, -30, -20, -20}}},
        {"scale 0 reads position (0, 0)", 2, 2, 0.0f, {{1, 4, 4, 7, 5}}},
        {"batch index outside the batch", 2, 2, 1.0f, {{2, 0, 0, 3, 3}, {-1, 0, 0, 3, 3}}},
    };
    // One engine serves all cases, so a case must not depend on anything an earlier one left
    // behind.
    CpuEngine engine;
    for (const Case& k : cases) {
        const int r = static_cast<int>(k.regions.size());
        std::vector<float> regionValues;
        for (const Box& b : k.regions) regionValues.insert(regionValues.end(), b.begin(), b.end());
        auto input = Packed({batch, c, ih, iw}, feature);
        auto regions = Packed({r, 5, 1, 1}, regionValues);
        auto out = Packed({r, c, k.gh, k.gw});
        const auto run =
            RunCpuOp(engine, RoiOp(k.gw, k.gh, k.scale), {input.get(), regions.get()}, {out.get()});
        ASSERT_EQ(run.code, Tarn::ERROR_NONE) << k.name;
        // Exact equality is right here: pooling picks one of the input values and never computes a
        // new one.
        EXPECT_EQ(tarn_test::Unpacked(out.get()),
                  RoiReference(feature, batch, c, ih, iw, k.regions, k.gw, k.gh, k.scale))
            << k.name;
    }
}

TEST(ROIPooling, RefusesAnOutputOfAnotherShape) {
    CpuEngine engine;
    auto input = Packed({1, 4, 4, 4}, std::vector<float>(64, 1.0f));
    auto regions = Packed({1, 5, 1, 1}, {0, 0, 0, 3, 3});
    // The op pools to 2 x 2 while this output is 3 x 3; batch and channels agree.
    auto out = Packed({1, 4, 3, 3});
    EXPECT_EQ(RunCpuOp(engine, RoiOp(2, 2, 1.0f), {input.get(), regions.get()}, {out.get()}).code,
              kSizeMismatch);
    EXPECT_EQ(RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_ROIPooling),
                       {input.get(), regions.get()}, {out.get()})
                  .code,
              Tarn::ERROR_NO_EXECUTION);
}

}  // namespace
