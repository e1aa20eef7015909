// The lowerings that emit commands or compute while lowering: reductions over random axis sets,
// Select on broadcast inputs, the activations in closed form, and Shape, Rank, Size and
// PriorBox; through the naive runners and through the CPU executions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tarn/core/runtime_registry.h"
#include "tests/tarn/lowering_harness.h"

namespace {

using Tarn::Tensor;
using tarn_test::Counting;
using tarn_test::CpuBackend;
using tarn_test::LowerAndRun;
using tarn_test::Lowered;
using tarn_test::TensorPtr;
using tarn_test::Vector;

// gtest builds a new fixture for each test, so every test starts the generator from the same seed.
// An extra draw in one test shifts the later draws of that test and leaves the other tests' inputs
// as they were.
class GeometryComputeTest : public testing::Test {
  protected:
    void SetUp() override { Tarn::ensureEngineRegistered(); }

    // Both runs must give `expected`, the naive one within `tolerance` and the CPU one within
    // `cpuTolerance` (its exponentials are approximations); returns the naive one.
    Lowered Check(const Tarn::OpT& op, const std::vector<Tensor*>& inputs,
                  const std::vector<double>& expected, double tolerance, double cpuTolerance = -1) {
        // A null backend selects the naive runners; the same op and inputs go through the CPU
        // backend below.
        Lowered naive = LowerAndRun(op, inputs, 1, nullptr);
        EXPECT_TRUE(naive.ok) << naive.printed;
        if (naive.ok) tarn_test::ExpectClose(naive.values[0], expected, tolerance);
        Lowered real = LowerAndRun(op, inputs, 1, cpu.get());
        if (real.ok && !real.values.empty()) {
            SCOPED_TRACE("cpu");
            // A negative cpuTolerance stands for "not given" and falls back to tolerance. An
            // explicit 0 is kept as zero.
            tarn_test::ExpectClose(real.values[0], expected,
                                   cpuTolerance < 0 ? tolerance : cpuTolerance);
        }
        return naive;
    }

    // Uniform enough for tests, in 0 to n - 1; n must be positive, since zero would divide by
    // zero. Each call advances rng, so the order of calls decides the inputs drawn.
    int Below(int n) { return static_cast<int>(rng() % n); }

    CpuBackend cpu;
    // The fixed seed makes a failing trial come back on the next run. The raw mt19937 sequence is
    // set by the standard, but uniform_real_distribution may turn it into different floats on
    // another standard library.
    std::mt19937 rng{68};
};

// The axes go in as given, negative ones included. keep changes the output's shape but not the
// order of its values, so one expected list serves both settings.
Tarn::OpT Reduction(Tarn::ReductionType kind, const std::vector<int>& axes, bool keep) {
    Tarn::ReductionParamT param;
    param.operation = kind;
    param.axes = axes;
    param.keepDims = keep;
    return tarn_test::MakeOp(Tarn::OpType_Reduction, param);
}

// The reduction of a row-major tensor over a set of axes, in double.
std::vector<double> NaiveReduce(const std::vector<int>& shape, const std::vector<float>& values,
                                const std::vector<bool>& reduced, Tarn::ReductionType kind) {
    // Reduced axes stay in the shape with extent 1. Row-major order is the same with or without
    // such axes, so the result also fits an output that has dropped them.
    std::vector<int> kept;
    for (size_t i = 0; i < shape.size(); ++i) kept.push_back(reduced[i] ? 1 : shape[i]);
    const int outCount = tarn_test::Product(kept);
    // Maximum starts from minus infinity so that the first value replaces it even when all inputs
    // are negative; a start of 0 would win over them. Sum and Mean both accumulate from 0.
    std::vector<double> acc(outCount, kind == Tarn::ReductionType_Maximum ? -INFINITY : 0.0);
    std::vector<int> n(outCount, 0);
    for (int i = 0; i < tarn_test::Product(shape); ++i) {
        std::vector<int> c = tarn_test::Coordinates(shape, i);
        // Zeroing the reduced coordinates sends all elements of one group to one output slot. With
        // shape {2, 3} and axis 1 reduced, element 4 is at (1, 1), becomes (1, 0), and lands in
        // slot 1 of the kept shape {2, 1}.
        for (size_t j = 0; j < c.size(); ++j)
            if (reduced[j]) c[j] = 0;
        const int o = tarn_test::Flat(kept, c);
        acc[o] = kind == Tarn::ReductionType_Maximum ? std::max(acc[o], double{values[i]})
                                                     : acc[o] + values[i];
        // Counts the inputs per slot, which is the divisor for Mean. With extents of at least 1
        // every slot receives at least one value.
        ++n[o];
    }
    if (kind == Tarn::ReductionType_Mean)
        for (int o = 0; o < outCount; ++o) acc[o] /= n[o];
    return acc;
}

TEST_F(GeometryComputeTest, ReductionsOverRandomAxisSetsChainOneCommandPerRun) {
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    const Tarn::ReductionType kinds[] = {Tarn::ReductionType_Sum, Tarn::ReductionType_Mean,
                                         Tarn::ReductionType_Maximum};
    for (int trial = 0; trial < 40; ++trial) {
        // Rank 1 to 5 with extents 1 to 4, so there are no empty tensors and at most 4^5 = 1024
        // elements. Extent 1 is drawn on purpose often enough to reach the runs that need no
        // command.
        std::vector<int> shape(1 + Below(5));
        for (int& d : shape) d = 1 + Below(4);
        std::vector<int> axes;
        std::vector<bool> reduced(shape.size(), false);
        for (size_t i = 0; i < shape.size(); ++i) {
            if (Below(2) == 0) continue;
            reduced[i] = true;
            // Half of the axes are written from the end: axis 1 of a rank 4 shape becomes 1 - 4 =
            // -3. The flags in reduced use the plain index, so both spellings must reduce the same
            // axis.
            axes.push_back(Below(2) == 0 ? static_cast<int>(i)
                                         : static_cast<int>(i) - static_cast<int>(shape.size()));
        }
        // If no axis was drawn, axis 0 is taken, and both the flag and the list are set so that
        // the op and the naive result stay in step.
        if (axes.empty()) {
            reduced[0] = true;
            axes.push_back(0);
        }
        const Tarn::ReductionType kind = kinds[trial % 3];
        SCOPED_TRACE(testing::PrintToString(shape) + " axes " + testing::PrintToString(axes));
        TensorPtr input = Counting(shape);
        for (int i = 0; i < tarn_test::ElementCount(input.get()); ++i) {
            input->host<float>()[i] = value(rng);
        }
        // The expected values are computed from the floats stored in the tensor, so both sides
        // start from identical inputs and differ only by the arithmetic.
        const std::vector<double> expected =
            NaiveReduce(shape, tarn_test::Contents<float>(input.get()), reduced, kind);
        Lowered lowered =
            Check(Reduction(kind, axes, Below(2) == 0), {input.get()}, expected, 1e-5);
        // One command per run of adjacent reduced axes (extent-1 runs need none).
        size_t runs = 0;
        for (size_t i = 0; i < shape.size(); ++i) {
            // Goes on only at the first axis of a run; an axis whose left neighbour is also
            // reduced was already covered by the inner loop.
            if (!reduced[i] || (i > 0 && reduced[i - 1])) continue;
            int product = 1;
            for (size_t j = i; j < shape.size() && reduced[j]; ++j) product *= shape[j];
            // Adds 1 unless the whole run has extent 1. For shape {2, 3, 1, 4, 3} with axes 0, 2
            // and 4 reduced, the products are 2, 1 and 3, so runs ends at 2.
            runs += product != 1;
        }
        // When all runs have extent 1, runs is 0 but one command is still expected: shape {1, 3}
        // reduced over axis 0 gives max(0, 1) = 1.
        EXPECT_EQ(lowered.commandTypes.size(), std::max<size_t>(runs, 1));
        for (int type : lowered.commandTypes) EXPECT_EQ(type, Tarn::OpType_Reduction);
    }
}

// Axes 1 and 3 are kept apart by axis 2, so they form two runs of extents 3 and 5 and need two
// chained commands. The zero tolerance also holds for the CPU run, because no separate one is
// passed.
TEST_F(GeometryComputeTest, ReductionOfTwoSeparatedAxesIsASumOfSums) {
    TensorPtr input = Counting({2, 3, 4, 5});
    Lowered lowered = Check(Reduction(Tarn::ReductionType_Sum, {1, 3}, false), {input.get()},
                            NaiveReduce({2, 3, 4, 5}, tarn_test::Contents<float>(input.get()),
                                        {false, true, false, true}, Tarn::ReductionType_Sum),
                            0.0);
    EXPECT_EQ(lowered.commandTypes.size(), 2u);
    // Pins how many tensors the lowering holds for the two-step chain, so a change in its
    // temporaries shows up here.
    EXPECT_EQ(lowered.heldTensors, 4u);
}

TEST_F(GeometryComputeTest, SelectBroadcastsItsInputsAndKeepsTheConditionType) {
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<int> out(1 + Below(4));
        for (int& d : out) d = 1 + Below(3);
        auto operand = [&]() {
            // Drops up to rank - 1 leading axes and then shrinks some of the rest to 1. From out =
            // {2, 3, 2}, a draw of 1 leaves {3, 2}, which may become {1, 2}. The last axis always
            // remains, and the result broadcasts to out.
            std::vector<int> shape(out.begin() + Below(static_cast<int>(out.size())), out.end());
            for (int& d : shape)
                if (Below(2) == 0) d = 1;
            return shape;
        };
        // The condition is either a single element, in about a quarter of the trials, or already
        // of the output's shape. Partly broadcast conditions are not drawn here.
        const std::vector<int> cs = Below(4) == 0 ? std::vector<int>{1} : out;
        const std::vector<int> xs = operand(), ys = Below(2) == 0 ? out : operand();
        SCOPED_TRACE(testing::PrintToString(cs) + testing::PrintToString(xs) +
                     testing::PrintToString(ys));
        std::vector<int> conditions(tarn_test::Product(cs));
        for (int& c : conditions) c = Below(2);
        TensorPtr c = tarn_test::IntsOf(cs, conditions);
        TensorPtr x = Counting(xs, 1), y = Counting(ys, 100);
        const std::vector<float> xv = tarn_test::Contents<float>(x.get());
        const std::vector<float> yv = tarn_test::Contents<float>(y.get());
        std::vector<double> expected;
        for (int i = 0; i < tarn_test::Product(out); ++i) {
            // BroadcastIndex turns the flat position i in out into the operand's own flat
            // position, so each of the three operands is looked up with its own shape.
            const bool pick = conditions[tarn_test::BroadcastIndex(cs, out, i)] != 0;
            expected.push_back(pick ? xv[tarn_test::BroadcastIndex(xs, out, i)]
                                    : yv[tarn_test::BroadcastIndex(ys, out, i)]);
        }
        // Shape inference broadcasts the three shapes; force the output's shape to `out`.
        const std::vector<std::vector<int>> shapes = {out};
        // The cast gives both list elements the type Backend*; a bare nullptr beside a pointer
        // would leave the list without one deducible type. The null entry is the naive run.
        for (Tarn::Backend* backend : {static_cast<Tarn::Backend*>(nullptr), cpu.get()}) {
            Lowered lowered =
                LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_Select), {c.get(), x.get(), y.get()},
                            1, backend, &shapes, x.get());
            ASSERT_TRUE(lowered.ok) << lowered.printed;
            // Compared exactly: Select picks values without arithmetic, and a float widens to
            // double without loss.
            EXPECT_EQ(lowered.values[0], expected);
            // Broadcasting must not add commands of its own; a single Select is expected whatever
            // shapes were drawn.
            EXPECT_EQ(lowered.commandTypes, (std::vector<int>{Tarn::OpType_Select}));
        }
    }
}

// Calls the computer directly instead of LowerAndRun, because the check needs the command buffer
// and the identity of the tensors inside it.
TEST_F(GeometryComputeTest, SelectConditionTemporaryIsInt32) {
    TensorPtr c = tarn_test::IntsOf({1}, {1});
    TensorPtr x = Counting({2, 3}), y = Counting({2, 3}, 10);
    TensorPtr out(Tensor::createDevice({2, 3}, halide_type_of<float>(), Tensor::CAFFE));
    tarn_test::PackedOp op(tarn_test::MakeBareOp(Tarn::OpType_Select));
    Tarn::GeometryComputer::Context context(nullptr, true);
    Tarn::CommandBuffer buffer;
    ASSERT_TRUE(Tarn::GeometryComputer::search(Tarn::OpType_Select)
                    ->compute(op.get(), {c.get(), x.get(), y.get()}, {out.get()}, context, buffer));
    // Only the one-element condition differs from the output's shape {2, 3}, so it alone needs a
    // temporary. x already fits and must be passed on as the very same tensor, which the last
    // check compares by pointer.
    ASSERT_EQ(buffer.heldTensors.size(), 1u);
    // The temporary must take its type from the condition; the float type of the output would be
    // wrong for it.
    EXPECT_EQ(buffer.heldTensors[0]->getType(), halide_type_of<int32_t>());
    EXPECT_EQ(buffer.commands[0].inputs[0], buffer.heldTensors[0].get());
    EXPECT_EQ(buffer.commands[0].inputs[1], x.get());
}

// ELU and Threshold share this parameter type: the value is ELU's factor on the negative side and
// Threshold's limit.
Tarn::OpT FloatValueOp(Tarn::OpType type, float value) {
    Tarn::FloatValueParamT param;
    param.value = value;
    return tarn_test::MakeOp(type, param);
}

Tarn::OpT Selu(float scale, float alpha) {
    Tarn::SeluParamT param;
    param.scale = scale;
    param.alpha = alpha;
    return tarn_test::MakeOp(Tarn::OpType_Selu, param);
}

TEST_F(GeometryComputeTest, ActivationsMatchTheirClosedForms) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fixed points cover both sides of 0 and of the threshold, and both limits themselves. 0.5
    // is exact in binary, so it tests that the threshold comparison is strict.
    std::vector<float> xs = {-3.0f, -1.0f, -0.25f, 0.0f, 0.4f, 0.5f, 0.6f, 2.0f, 9.0f, nan};
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    // 10 fixed values, 23 random ones and the closing NaN make 34, which leaves a remainder of 2
    // for groups of 4, 8 or 16. Keep a remainder when changing the count, or the last NaN no
    // longer falls in a tail.
    for (int i = 0; i < 23; ++i) xs.push_back(value(rng));
    xs.push_back(nan);  // also in the tail that the vector kernels leave to plain code
    TensorPtr x = tarn_test::FloatsOf({static_cast<int>(xs.size())}, xs);
    // formula is a plain function pointer, so the lambdas cannot capture, and the parameters have
    // to be repeated as constants inside them. commands lists the expected command types in order.
    struct Case {
        const char* name;
        Tarn::OpT op;
        double (*formula)(double);
        std::vector<int> commands;
    };
    // A NaN fails v > 0 and takes the other branch. In the ELU and SELU formulas it passes through
    // the exponential and stays NaN, even when multiplied by 0; in the threshold formula it gives
    // 0.
    const std::vector<Case> cases = {
        {"tanh",
         tarn_test::MakeBareOp(Tarn::OpType_TanH),
         [](double v) { return std::tanh(v); },
         {Tarn::OpType_UnaryOp}},
        {"sigmoid",
         tarn_test::MakeBareOp(Tarn::OpType_Sigmoid),
         [](double v) { return 1.0 / (1.0 + std::exp(-v)); },
         {Tarn::OpType_UnaryOp}},
        {"elu",
         FloatValueOp(Tarn::OpType_ELU, 1.0f),
         [](double v) { return v > 0 ? v : std::exp(v) - 1.0; },
         {Tarn::OpType_UnaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp,
          Tarn::OpType_Select}},
        {"elu without alpha is relu",
         FloatValueOp(Tarn::OpType_ELU, 0.0f),
         [](double v) { return v > 0 ? v : 0.0 * (std::exp(v) - 1.0); },
         {Tarn::OpType_UnaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp,
          Tarn::OpType_Select}},
        {"selu",
         Selu(1.0507f, 1.6733f),
         [](double v) {
             // Scale times alpha is multiplied in float and widened afterwards, so the expected
             // value carries the rounding of a float product.
             return v > 0 ? double{1.0507f} * v : double{1.0507f * 1.6733f} * (std::exp(v) - 1.0);
         },
         {Tarn::OpType_UnaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp,
          Tarn::OpType_BinaryOp, Tarn::OpType_Select}},
        {"selu without scale",
         Selu(0.0f, 1.0f),
         [](double v) { return std::isnan(v) ? v : 0.0; },
         {Tarn::OpType_UnaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp,
          Tarn::OpType_BinaryOp, Tarn::OpType_Select}},
        {"threshold",
         FloatValueOp(Tarn::OpType_Threshold, 0.5f),
         [](double v) { return v > 0.5 ? 1.0 : 0.0; },
         {Tarn::OpType_BinaryOp, Tarn::OpType_Select}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> expected;
        for (float v : xs) expected.push_back(c.formula(v));
        Lowered lowered = Check(c.op, {x.get()}, expected, 2e-6, 5e-4);
        // Check returns the naive run, so the command list verified here is the one lowered
        // without a backend.
        EXPECT_EQ(lowered.commandTypes, c.commands);
    }
}

TEST_F(GeometryComputeTest, ActivationsWithoutTheirParameterAreRefused) {
    TensorPtr x = Counting({3});
    for (Tarn::OpType type : {Tarn::OpType_ELU, Tarn::OpType_Selu, Tarn::OpType_Threshold}) {
        Lowered lowered = LowerAndRun(tarn_test::MakeBareOp(type), {x.get()}, 1, nullptr);
        EXPECT_FALSE(lowered.ok);
        // A search by rfind from position 0 can match only at the very start, so this tests the
        // prefix and leaves the op-specific rest of the message open.
        EXPECT_EQ(lowered.printed.rfind("Can't lower ", 0), 0u) << lowered.printed;
    }
    // A constant that the context cannot allocate is refused too.
    tarn_test::PackedOp op(FloatValueOp(Tarn::OpType_Threshold, 0.5f));
    TensorPtr out(Tensor::createDevice({3}, halide_type_of<float>(), Tensor::CAFFE));
    // With no backend the context has nowhere to take the memory of the threshold constant from,
    // although the op itself has its parameter.
    Tarn::GeometryComputer::Context context(nullptr, true);
    Tarn::CommandBuffer buffer;
    // compute is called directly here, so the output has to be captured by hand; elsewhere
    // LowerAndRun returns it in printed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Tarn::GeometryComputer::search(Tarn::OpType_Threshold)
                     ->compute(op.get(), {x.get()}, {out.get()}, context, buffer));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't lower Threshold: no memory for a constant\n");
}

TEST_F(GeometryComputeTest, ShapeRankAndSizeAreConstantsWrittenWhileLowering) {
    TensorPtr x = Counting({2, 3, 4});
    const std::vector<std::pair<Tarn::OpType, std::vector<double>>> cases = {
        {Tarn::OpType_Shape, {2, 3, 4}},
        {Tarn::OpType_Rank, {3}},
        {Tarn::OpType_Size, {24}},
    };
    for (const auto& [type, expected] : cases) {
        Lowered lowered = LowerAndRun(tarn_test::MakeBareOp(type), {x.get()}, 1, nullptr);
        ASSERT_TRUE(lowered.ok) << lowered.printed;
        // No command may be emitted: the values are already in the output when lowering ends, so
        // there is nothing left to execute.
        EXPECT_TRUE(lowered.commandTypes.empty());
        EXPECT_EQ(lowered.values[0], expected);
    }
    // An NC4HW4 input whose shape is asked in NHWC order.
    TensorPtr packed(Tensor::createDevice({1, 3, 5, 7}, halide_type_of<float>(), Tensor::CAFFE));
    // The extents stay in N, C, H, W order and only the layout tag changes. Shape looks at extents
    // and tags, so the tensor's contents are not filled.
    packed->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    Tarn::OpT shape = tarn_test::MakeBareOp(Tarn::OpType_Shape);
    shape.defaultFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    Lowered nhwc = LowerAndRun(shape, {packed.get()}, 1, nullptr);
    ASSERT_TRUE(nhwc.ok) << nhwc.printed;
    // N = 1, C = 3, H = 5, W = 7 reordered to N, H, W, C gives 1, 5, 7, 3.
    EXPECT_EQ(nhwc.values[0], (std::vector<double>{1, 5, 7, 3}));
}

// The context and the output tensor live through all three passes while the command buffer is new
// each time, as in repeated resizes of one op.
TEST_F(GeometryComputeTest, ShapeLoweredAgainReusesItsConstantMemory) {
    TensorPtr x = Counting({2, 3, 4});
    TensorPtr out(Tensor::createDevice({3}, halide_type_of<int32_t>(), Tensor::CAFFE));
    tarn_test::PackedOp op(tarn_test::MakeBareOp(Tarn::OpType_Shape));
    Tarn::GeometryComputer::Context context(cpu.backend, true);
    std::vector<const void*> memory;
    for (int pass = 0; pass < 3; ++pass) {
        Tarn::CommandBuffer buffer;
        ASSERT_TRUE(Tarn::GeometryComputer::search(Tarn::OpType_Shape)
                        ->compute(op.get(), {x.get()}, {out.get()}, context, buffer));
        memory.push_back(out->host<void>());
    }
    // Each resize gives the last pass's memory back before taking memory again.
    EXPECT_EQ(memory[1], memory[0]);
    EXPECT_EQ(memory[2], memory[0]);
    EXPECT_EQ(tarn_test::Values(out.get()), (std::vector<double>{2, 3, 4}));
    // No further lowering will hand back the memory of the last pass, so the test releases it
    // itself while the backend still exists.
    cpu.backend->onReleaseBuffer(out.get(), Tarn::Backend::STATIC);
}

// The four default variances all differ, so a swapped or repeated position shows in the output.
Tarn::OpT PriorBox(std::vector<float> minSizes, std::vector<float> maxSizes,
                   std::vector<float> ratios, bool flip, bool clip,
                   std::vector<float> variances = {0.1f, 0.2f, 0.3f, 0.4f}) {
    Tarn::PriorBoxParamT param;
    param.minSizes = std::move(minSizes);
    param.maxSizes = std::move(maxSizes);
    param.aspectRatios = std::move(ratios);
    param.variances = std::move(variances);
    param.flip = flip;
    param.clip = clip;
    return tarn_test::MakeOp(Tarn::OpType_PriorBox, param);
}

// Plane c of the packed (1, 2, P, 1) output: channel c of pixel p lies at p * 4 + c.
std::vector<double> Plane(const Lowered& lowered, int c) {
    const Tensor* output = lowered.outputs[0].get();
    std::vector<double> plane;
    for (int p = 0; p < output->length(2); ++p) plane.push_back(output->host<float>()[p * 4 + c]);
    return plane;
}

// One box per cell gives 2 * 2 cells * 4 coordinates = 16 values per plane. Plane 0 holds the
// boxes and plane 1 the variances.
TEST_F(GeometryComputeTest, PriorBoxOfTheExample) {
    // A 2 x 2 feature map, a 4 x 4 image, one min size 2: steps of 2.
    TensorPtr feature(Tensor::createDevice({1, 1, 2, 2}, halide_type_of<float>(), Tensor::CAFFE));
    TensorPtr image(Tensor::createDevice({1, 3, 4, 4}, halide_type_of<float>(), Tensor::CAFFE));
    for (bool clip : {false, true}) {
        Lowered lowered = LowerAndRun(PriorBox({2.0f}, {}, {}, false, clip),
                                      {feature.get(), image.get()}, 1, nullptr);
        ASSERT_TRUE(lowered.ok) << lowered.printed;
        EXPECT_EQ(lowered.shapes[0], (std::vector<int>{1, 2, 16, 1}));
        // Plane 0 in the packed layout: lanes 0 and 1 of each group of four.
        const std::vector<double> boxes = Plane(lowered, 0);
        // The first eight values are the boxes of the first two cells in the top row; x advances
        // before y.
        const std::vector<double> first(boxes.begin(), boxes.begin() + 8);
        if (clip) {
            // Clipping raises the negative corners to 0 and leaves the other coordinates, which
            // already lie between 0 and 1, alone.
            EXPECT_EQ(first, (std::vector<double>{0, 0, 0.25, 0.25, 0.25, 0, 0.75, 0.25}));
        } else {
            // The box of size 2 reaches 1 to each side of its centre. Centre (0, 0) divided by the
            // image size 4 gives -0.25 to 0.25; the next centre is x = 2, giving (2 - 1) / 4 =
            // 0.25 and (2 + 1) / 4 = 0.75. Quarters are exact in binary, so plain equality works.
            EXPECT_EQ(first,
                      (std::vector<double>{-0.25, -0.25, 0.25, 0.25, 0.25, -0.25, 0.75, 0.25}));
        }
        const std::vector<double> variances = Plane(lowered, 1);
        for (int i = 0; i < 16; ++i) {
            // The four variances repeat for every box. The comparison allows a few units in the
            // last place, because 0.1f times 3 need not round to the same float as 0.3f.
            EXPECT_FLOAT_EQ(variances[i], 0.1f * static_cast<float>(i % 4 + 1)) << i;
        }
    }
    // Ratio 2 with flip: three boxes per min size, four with a max size.
    Lowered three = LowerAndRun(PriorBox({2.0f}, {}, {2.0f}, true, false),
                                {feature.get(), image.get()}, 1, nullptr);
    // The square box, ratio 2 and its flipped 1/2 make three boxes: 3 * 4 cells * 4 coordinates =
    // 48.
    EXPECT_EQ(three.shapes[0], (std::vector<int>{1, 2, 48, 1}));
    // Ratio 2 is listed twice but must count once: square, max box, 2 and 1/2 make four boxes, so
    // 4 * 4 * 4 = 64. Counting the repeat with its flip would give six boxes and 96.
    Lowered four = LowerAndRun(PriorBox({2.0f}, {3.0f}, {2.0f, 2.0f}, true, false),
                               {feature.get(), image.get()}, 1, nullptr);
    ASSERT_TRUE(four.ok) << four.printed;
    EXPECT_EQ(four.shapes[0], (std::vector<int>{1, 2, 64, 1}));
    const std::vector<double> boxes = Plane(four, 0);
    // The max box of cell (0, 0): side sqrt(2 * 3) around the centre (0, 0).
    const double half = std::sqrt(6.0f) * 0.5f / 4.0f;
    // The max box follows directly after the min box of the same cell, so it fills indices 4 to 7,
    // with the left edge at 4 and the right edge at 6. Its half side is about 2.449 / 2 / 4 =
    // 0.306.
    EXPECT_NEAR(boxes[4], -half, 1e-6);
    EXPECT_NEAR(boxes[6], half, 1e-6);
}

TEST_F(GeometryComputeTest, PriorBoxRefusesAnInconsistentParameter) {
    TensorPtr feature(Tensor::createDevice({1, 1, 2, 2}, halide_type_of<float>(), Tensor::CAFFE));
    TensorPtr image(Tensor::createDevice({1, 3, 4, 4}, halide_type_of<float>(), Tensor::CAFFE));
    struct Case {
        Tarn::OpT op;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {PriorBox({2.0f}, {}, {}, false, false, {0.1f, 0.2f}),
         "Can't lower PriorBox: fewer than four variances\n"},
        {PriorBox({2.0f, 3.0f}, {4.0f}, {}, false, false),
         "Can't lower PriorBox: max sizes do not pair with the min sizes\n"},
    };
    for (const Case& c : cases) {
        // The output shape is handed in, so the refusal must come from the lowering's own
        // parameter checks and its message.
        const std::vector<std::vector<int>> shapes = {{1, 2, 16, 1}};
        Lowered lowered = LowerAndRun(c.op, {feature.get(), image.get()}, 1, nullptr, &shapes);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed, c.printed);
    }
    // An output too small for the boxes (shapes not from inference) is refused, not overrun.
    const std::vector<std::vector<int>> small = {{1, 2, 8, 1}};
    // The parameters are valid here, but the boxes need 16 values per plane and the given shape
    // has room for 8.
    Lowered lowered = LowerAndRun(PriorBox({2.0f}, {}, {}, false, false),
                                  {feature.get(), image.get()}, 1, nullptr, &small);
    EXPECT_FALSE(lowered.ok);
    EXPECT_EQ(lowered.printed, "Can't lower PriorBox: output shape disagrees with the boxes\n");
}

}  // namespace
