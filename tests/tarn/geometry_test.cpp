// Geometry lowering: the registry and context, the command and region builders, Transpose,
// broadcast regions and BinaryOp lowered and then run through the region applier and the naive
// command runners, against plain references.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tests/tarn/fake_backend.h"
#include "tests/tarn/geometry_helpers.h"
#include "tests/tarn/lowering_harness.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using Tarn::CommandBuffer;
using Tarn::GeometryComputer;
using Tarn::GeometryComputerUtils;
using Tarn::Tensor;
using TensorPtr = std::unique_ptr<Tensor>;
using Region = Tensor::InsideDescribe::Region;
using tarn_test::Counting;
using tarn_test::IntsOf;

constexpr int kVirtual = Tensor::InsideDescribe::MEMORY_VIRTUAL;

// Sets a shape without giving host memory. Lowering can then make the tensor virtual, or a runner
// can supply its memory.
TensorPtr Empty(const std::vector<int>& shape) {
    return TensorPtr(Tensor::createDevice(shape, halide_type_of<float>(), Tensor::CAFFE));
}

using tarn_test::CpuBackend;

class GeometryTest : public testing::Test {
  protected:
    // Runs before each test, so the geometry computers that the tests search for are registered
    // whichever test runs first.
    void SetUp() override { Tarn::ensureEngineRegistered(); }
    // The context has no backend and permits virtual outputs. It is new for each test but shared
    // by the cases a test loops over, as is the buffer.
    GeometryComputer::Context context{nullptr, true};
    CommandBuffer buffer;
};

// The values of a row-major tensor permuted by `perm`.
std::vector<float> NaiveTranspose(const std::vector<int>& shape, const std::vector<int>& perm,
                                  const std::vector<float>& values) {
    std::vector<int> outShape;
    // Output axis a takes the extent of input axis perm[a].
    for (int p : perm) outShape.push_back(shape[p]);
    const std::vector<int> inStrides = tarn_test::DenseStrides(shape);
    const std::vector<int> outStrides = tarn_test::DenseStrides(outShape);
    std::vector<float> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        int source = 0;
        for (size_t a = 0; a < perm.size(); ++a) {
            // Takes coordinate a of the output index and steps that far along input axis perm[a].
            // For shape (2, 3, 4) and perm (2, 0, 1), output element 11 has the coordinates (1, 1,
            // 2), so it reads 1 * 1 + 1 * 12 + 2 * 4 = 21.
            source += static_cast<int>(i) / outStrides[a] % outShape[a] * inStrides[perm[a]];
        }
        out[i] = values[source];
    }
    return out;
}

struct TransposeCase {
    std::vector<int> shape;
    std::vector<int> perm;
    // How many regions the lowering should need. A region loops over three axes, so the count
    // tells whether axes beyond those were split up as expected.
    size_t regions;
};

TEST_F(GeometryTest, TransposeMatchesANaivePermutation) {
    CpuBackend cpu;
    // Extents of 1 cost no region, so (2, 1, 3, 1, 2) still fits in one. Four real axes with an
    // outermost output extent of 5 take 5 regions, and the reversed (2, 3, 2, 2, 3) has outer
    // output extents 3 and 2 and takes 6. An empty tensor takes none.
    const std::vector<TransposeCase> cases = {
        {{2, 3, 4}, {0, 1, 2}, 1},
        {{2, 3, 4}, {2, 0, 1}, 1},
        {{2, 3, 4, 5}, {3, 1, 0, 2}, 5},
        {{1, 3, 1, 4}, {3, 2, 0, 1}, 1},
        {{2, 1, 3, 1, 2}, {4, 2, 1, 3, 0}, 1},
        {{2, 3, 2, 2, 3}, {4, 3, 2, 1, 0}, 6},
        {{1, 1}, {1, 0}, 1},
        {{0, 3, 2, 4}, {0, 3, 1, 2}, 0},
    };
    for (const TransposeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.perm));
        TensorPtr input = Counting(c.shape);
        TensorPtr perm(Tensor::create<int32_t>({static_cast<int>(c.perm.size())}, nullptr));
        std::copy(c.perm.begin(), c.perm.end(), perm->host<int32_t>());
        TensorPtr output = Empty(std::vector<int>(c.shape.size(), 0));
        // The output shape is set by hand because compute is called here directly, with no shape
        // inference before it.
        for (size_t i = 0; i < c.perm.size(); ++i) output->setLength(i, c.shape[c.perm[i]]);
        tarn_test::PackedOp op(tarn_test::MakeBareOp(Tarn::OpType_Transpose));
        ASSERT_TRUE(
            GeometryComputer::search(Tarn::OpType_Transpose)
                ->compute(op.get(), {input.get(), perm.get()}, {output.get()}, context, buffer));
        // A transpose is described by regions alone. The buffer is shared by the cases, so this
        // also shows that the Permute lowering of the case before added no command.
        EXPECT_TRUE(buffer.commands.empty());
        EXPECT_EQ(output->describe()->memoryType, kVirtual);
        EXPECT_EQ(output->describe()->regions.size(), c.regions);
        EXPECT_EQ(tarn_test::Contents<float>(output.get()),
                  NaiveTranspose(c.shape, c.perm, tarn_test::Contents<float>(input.get())));

        // Permute with the same permutation describes the same regions.
        Tarn::PermuteParamT param;
        param.dims = c.perm;
        tarn_test::PackedOp permute(tarn_test::MakeOp(Tarn::OpType_Permute, param));
        TensorPtr second = Empty(output->shape());
        ASSERT_TRUE(GeometryComputer::search(Tarn::OpType_Permute)
                        ->compute(permute.get(), {input.get()}, {second.get()}, context, buffer));
        EXPECT_EQ(tarn_test::Contents<float>(second.get()),
                  tarn_test::Contents<float>(output.get()));

        // The same through a Raster command on the CPU backend.
        const std::vector<float> expected = tarn_test::Contents<float>(output.get());
        CommandBuffer raster;
        // This call makes the virtual output real and emits the Raster that fills it. The expected
        // values are taken beforehand, because afterwards Contents reads host memory instead of
        // the regions.
        context.getRasterCacheCreateRecurrse(output.get(), raster);
        // Being declared after the output, the runner is destroyed before it and can still release
        // the output's memory.
        tarn_test::BackendRunner runner(cpu.get());
        ASSERT_TRUE(runner.run(raster));
        EXPECT_EQ(tarn_test::Contents<float>(output.get()), expected);
    }
}

TEST_F(GeometryTest, TransposeRegionOfTheWorkedExample) {
    TensorPtr input = Counting({2, 3, 4});
    TensorPtr output = Empty({4, 2, 3});
    Tarn::PermuteParamT param;
    param.dims = {2, 0, 1};
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_Permute, param));
    ASSERT_TRUE(GeometryComputer::search(Tarn::OpType_Permute)
                    ->compute(op.get(), {input.get()}, {output.get()}, context, buffer));
    ASSERT_EQ(output->describe()->regions.size(), 1u);
    // The region follows the output's axes. Its destination strides are those of (4, 2, 3), and
    // its source strides are the input's (12, 4, 1) picked in the order (2, 0, 1), which gives (1,
    // 12, 4).
    const Region& r = output->describe()->regions[0];
    EXPECT_EQ(std::vector<int>(r.size, r.size + 3), (std::vector<int>{4, 2, 3}));
    EXPECT_EQ(std::vector<int>(r.srcView.stride, r.srcView.stride + 3),
              (std::vector<int>{1, 12, 4}));
    EXPECT_EQ(std::vector<int>(r.dstView.stride, r.dstView.stride + 3),
              (std::vector<int>{6, 3, 1}));
    EXPECT_EQ(r.srcView.offset, 0);
    EXPECT_EQ(r.sourceTensor, input.get());
}

TEST_F(GeometryTest, TransposeRefusesWhatIsNotAPermutation) {
    // In order: a repeated axis, an axis past the last, a negative axis, and a list shorter than
    // the tensor's rank. Each must make compute return false rather than describe regions that
    // read wrong elements.
    const std::vector<std::vector<int>> bad = {{0, 0, 1}, {0, 1, 3}, {-1, 0, 1}, {0, 1}};
    for (const auto& perm : bad) {
        SCOPED_TRACE(testing::PrintToString(perm));
        TensorPtr input = Counting({2, 3, 4});
        TensorPtr output = Empty({2, 3, 4});
        Tarn::PermuteParamT param;
        param.dims = perm;
        tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_Permute, param));
        EXPECT_FALSE(GeometryComputer::search(Tarn::OpType_Permute)
                         ->compute(op.get(), {input.get()}, {output.get()}, context, buffer));
    }
}

TEST_F(GeometryTest, BroadcastRegionsOfTheFiveDimensionalExample) {
    TensorPtr input = Counting({2, 1, 3, 1, 5});
    TensorPtr output = Empty({2, 4, 3, 6, 5});
    Tarn::makeBroadcastRegions(input.get(), output.get());
    const auto& regions = output->describe()->regions;
    // The last three output axes (3, 6, 5) make up one region, and the outer two, 2 and 4, are
    // spelled out as 2 * 4 = 8 regions.
    ASSERT_EQ(regions.size(), 8u);
    for (int r = 0; r < 8; ++r) {
        // Region r stands for outer coordinates r / 4 and r % 4. The second is a repeated axis, so
        // it moves the destination but not the source: region 5 reads from 15 and writes from 360
        // + 90 = 450.
        EXPECT_EQ(regions[r].srcView.offset, 15 * (r / 4));
        EXPECT_EQ(regions[r].dstView.offset, 360 * (r / 4) + 90 * (r % 4));
        EXPECT_EQ(std::vector<int>(regions[r].size, regions[r].size + 3),
                  (std::vector<int>{3, 6, 5}));
        // The stride of 0 reads the same source element for all 6 steps of the repeated middle
        // axis.
        EXPECT_EQ(std::vector<int>(regions[r].srcView.stride, regions[r].srcView.stride + 3),
                  (std::vector<int>{5, 0, 1}));
        EXPECT_EQ(std::vector<int>(regions[r].dstView.stride, regions[r].dstView.stride + 3),
                  (std::vector<int>{30, 5, 1}));
    }
}

TEST_F(GeometryTest, BroadcastRegionsMatchANaiveBroadcast) {
    // The cases cover repeated axes inside and outside a region, inputs with fewer dimensions than
    // the output, a single element, and (6) into (2, 3), where the counts agree though the shapes
    // do not broadcast.
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
        {{2, 1, 3, 1, 5}, {2, 4, 3, 6, 5}},
        {{3, 1}, {2, 3, 4}},
        {{1}, {2, 3}},
        {{4}, {3, 2, 4}},
        {{1, 1, 1, 2}, {3, 2, 2, 2}},
        {{6}, {2, 3}},
        {{2, 1, 2, 1, 2, 1}, {2, 2, 2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        TensorPtr input = Counting(c.first);
        TensorPtr output = Empty(c.second);
        Tarn::makeBroadcastRegions(input.get(), output.get());
        EXPECT_EQ(output->describe()->memoryType, kVirtual);
        // This operand is all zeros, so adding it leaves the broadcast input unchanged and
        // NaiveBinary serves as a plain broadcast.
        const std::vector<float> ones(tarn_test::ElementCount(output.get()), 0.0f);
        std::vector<float> expected = tarn_test::NaiveBinary(
            Tarn::BinaryOpKind_Add, c.first, tarn_test::Contents<float>(input.get()), c.second,
            ones, c.second);
        // Equal element counts are copied in order whatever the shapes. For (6) into (2, 3) the
        // naive broadcast would read elements 0, 1, 2 twice, so its result is replaced here.
        if (tarn_test::ElementCount(input.get()) == tarn_test::ElementCount(output.get())) {
            expected = tarn_test::Contents<float>(input.get());  // a plain copy
        }
        EXPECT_EQ(tarn_test::Contents<float>(output.get()), expected);
    }
}

TEST_F(GeometryTest, ConvertLayoutBetweenChannelFirstAndLast) {
    TensorPtr input = Counting({1, 3, 2, 2});
    TensorPtr output = Empty({1, 2, 2, 3});
    // The layout has to be set before the conversion, since it is what marks the output as
    // channel-last; the extents alone do not tell.
    output->describe()->layout = Tarn::TARN_DATA_FORMAT_NHWC;
    ASSERT_TRUE(Tarn::convertLayout(input.get(), output.get(), buffer));
    ASSERT_EQ(output->describe()->regions.size(), 1u);
    // Height and width are neighbours in both layouts, so they run as one axis of 4. Along it the
    // source steps by 1 and the destination by 3, while along the channels the source steps by 4
    // and the destination by 1.
    const Region& r = output->describe()->regions[0];
    EXPECT_EQ(std::vector<int>(r.size, r.size + 3), (std::vector<int>{1, 4, 3}));
    EXPECT_EQ(std::vector<int>(r.srcView.stride, r.srcView.stride + 3),
              (std::vector<int>{12, 1, 4}));
    EXPECT_EQ(std::vector<int>(r.dstView.stride, r.dstView.stride + 3),
              (std::vector<int>{12, 3, 1}));
    EXPECT_EQ(tarn_test::Contents<float>(output.get()),
              NaiveTranspose({1, 3, 4}, {0, 2, 1}, tarn_test::Contents<float>(input.get())));
}

// Lowers one BinaryOp over `a` and `b` and runs the command list naively.
struct LoweredBinary {
    // Callers may use its shape but not its contents: the memory belonged to the runner inside
    // LowerBinary, and the results are copied into values.
    TensorPtr output;
    CommandBuffer buffer;
    size_t temporaries = 0;
    std::vector<float> values;
};

// Takes one op through the stages in their required order: shape inference, lowering into a raw
// command list, makeRaster to turn virtual operands into Raster commands, and then a run. Without
// a backend the naive runner is used, otherwise the backend's executions.
LoweredBinary LowerBinary(int code, Tensor* a, Tensor* b, GeometryComputer::Context& context,
                          Tarn::Backend* backend = nullptr) {
    Tarn::BinaryOpParamT param;
    param.opType = static_cast<Tarn::BinaryOpKind>(code);
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_BinaryOp, param));
    LoweredBinary lowered;
    lowered.output = Empty({1});
    std::vector<Tensor*> inputs = {a, b}, outputs = {lowered.output.get()};
    // Replaces the placeholder shape (1) with the broadcast shape, which the lowering needs to
    // decide what operands have to be repeated.
    EXPECT_TRUE(Tarn::SizeComputer::computeOutputSize(op.get(), inputs, outputs));
    CommandBuffer raw;
    EXPECT_TRUE(GeometryComputer::search(Tarn::OpType_BinaryOp)
                    ->compute(op.get(), inputs, outputs, context, raw));
    // Counted on the raw list, before makeRaster, so that the number reflects the lowering alone.
    lowered.temporaries = raw.heldTensors.size();
    GeometryComputerUtils::makeRaster(raw, lowered.buffer, context);
    // The command's op points into the packed op, which this function drops: run it here.
    if (backend != nullptr) {
        tarn_test::BackendRunner runner(backend);
        EXPECT_TRUE(runner.run(lowered.buffer));
        // The values are read while the runner still exists, because its destructor releases the
        // output's memory.
        lowered.values = tarn_test::Contents<float>(lowered.output.get());
        return lowered;
    }
    tarn_test::NaiveRunner runner;
    runner.run(lowered.buffer);
    // Read through the runner that owns the output's memory, and copied out before it is
    // destroyed.
    lowered.values = runner.read(lowered.output.get());
    return lowered;
}

TEST_F(GeometryTest, BinaryOpOverRandomShapesMatchesANaiveBroadcast) {
    CpuBackend cpu;
    // A fixed seed gives the same shapes on every run, so a failing trial can be repeated from its
    // trace.
    std::mt19937 rng(45);
    for (int trial = 0; trial < 60; ++trial) {
        const int dims = 1 + rng() % 5;
        std::vector<int> out(dims), xs(dims), ys(dims);
        for (int i = 0; i < dims; ++i) {
            out[i] = 1 + rng() % 4;
            // Both operands may get an extent of 1 where out[i] is larger. The true output extent
            // is then 1, so out only guides the choice of shapes, and the check below takes the
            // output shape from the lowered tensor.
            xs[i] = rng() % 3 == 0 ? 1 : out[i];
            ys[i] = rng() % 3 == 0 ? 1 : out[i];
        }
        // Sometimes an operand has fewer dimensions.
        if (rng() % 4 == 0) ys.erase(ys.begin(), ys.begin() + rng() % dims);
        SCOPED_TRACE(testing::PrintToString(xs) + " " + testing::PrintToString(ys));
        TensorPtr x = Counting(xs, 1), y = Counting(ys, 100);
        // Subtract gives a different result when the operands are swapped, which Multiply alone
        // would not reveal.
        const int code = trial % 2 == 0 ? Tarn::BinaryOpKind_Subtract : Tarn::BinaryOpKind_Multiply;
        // Through the naive runners, then through the CPU executions.
        for (Tarn::Backend* backend : {static_cast<Tarn::Backend*>(nullptr), cpu.get()}) {
            LoweredBinary lowered = LowerBinary(code, x.get(), y.get(), context, backend);
            EXPECT_EQ(lowered.values,
                      tarn_test::NaiveBinary(code, xs, tarn_test::Contents<float>(x.get()), ys,
                                             tarn_test::Contents<float>(y.get()),
                                             tarn_test::ShapeOf(lowered.output.get())));
        }
    }
}

TEST_F(GeometryTest, BinaryOpTemporariesFollowTheOperands) {
    struct Case {
        std::vector<int> a, b;
        size_t temporaries;
    };
    // An operand that already has the output shape is used directly, one that must be repeated
    // gets a temporary, and in (2, 1) with (1, 3) both do. A single-element operand needs none, as
    // the command itself can repeat it.
    const std::vector<Case> cases = {
        {{2, 3}, {2, 3}, 0},
        {{2, 3}, {3}, 1},
        {{2, 1}, {1, 3}, 2},
        {{1}, {2, 3}, 0},
    };
    for (const Case& c : cases) {
        TensorPtr a = Counting(c.a), b = Counting(c.b);
        LoweredBinary lowered = LowerBinary(Tarn::BinaryOpKind_Add, a.get(), b.get(), context);
        EXPECT_EQ(lowered.temporaries, c.temporaries);
    }
}

TEST_F(GeometryTest, BinaryOpScalarShortcutNeedsTheOtherLayoutToMatch) {
    TensorPtr scalar = Counting({1});
    TensorPtr packed = Counting({1, 4, 2, 2});
    // The output keeps its own layout, so the packed operand no longer matches it and cannot be
    // handed to the command as it stands.
    packed->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    TensorPtr output = Empty({1, 4, 2, 2});
    tarn_test::PackedOp op(tarn_test::MakeBareOp(Tarn::OpType_BinaryOp));
    CommandBuffer raw;
    ASSERT_TRUE(
        GeometryComputer::search(Tarn::OpType_BinaryOp)
            ->compute(op.get(), {scalar.get(), packed.get()}, {output.get()}, context, raw));
    ASSERT_EQ(raw.commands.size(), 1u);
    // The operand has been replaced by a temporary in the output's channel-first layout.
    EXPECT_NE(raw.commands[0].inputs[1], packed.get());
    EXPECT_EQ(raw.commands[0].inputs[1]->describe()->layout, Tarn::TARN_DATA_FORMAT_NCHW);

    CommandBuffer same;
    // With the layouts equal, the same call passes both tensors straight through and holds no
    // temporary.
    packed->describe()->layout = Tarn::TARN_DATA_FORMAT_NCHW;
    ASSERT_TRUE(
        GeometryComputer::search(Tarn::OpType_BinaryOp)
            ->compute(op.get(), {scalar.get(), packed.get()}, {output.get()}, context, same));
    EXPECT_EQ(same.commands[0].inputs, (std::vector<Tensor*>{scalar.get(), packed.get()}));
    EXPECT_TRUE(same.heldTensors.empty());
}

TEST_F(GeometryTest, RasterOfAChainFusesIntoOneCommandAndASharedSourceIsCopiedOnce) {
    TensorPtr real = Counting({4, 6});
    TensorPtr first = Empty({6, 4}), second = Empty({24}), third = Empty({3, 8});
    // A transpose, then two single-region reshapes.
    Tarn::PermuteParamT param;
    param.dims = {1, 0};
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_Permute, param));
    ASSERT_TRUE(GeometryComputer::search(Tarn::OpType_Permute)
                    ->compute(op.get(), {real.get()}, {first.get()}, context, buffer));
    // The numbers are the source offset, the element count and the destination offset, so this
    // views all 24 elements in order under another shape.
    GeometryComputerUtils::makeLinearRef(second.get(), first.get(), 0, 24, 0);
    GeometryComputerUtils::makeLinearRef(third.get(), second.get(), 0, 24, 0);
    // Taken while the chain is still virtual, when Contents follows it from third through second
    // and first to real.
    const std::vector<float> expected = tarn_test::Contents<float>(third.get());

    CommandBuffer out;
    context.getRasterCacheCreateRecurrse(third.get(), out);
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_EQ(out.commands[0].op->type(), Tarn::OpType_Raster);
    EXPECT_EQ(out.commands[0].outputs[0], third.get());
    // The Raster's input is a tensor made to carry the fused region, which reads real directly and
    // skips both tensors in between.
    const Tensor* held = out.commands[0].inputs[0];
    ASSERT_EQ(held->describe()->regions.size(), 1u);
    EXPECT_EQ(held->describe()->regions[0].sourceTensor, real.get());
    EXPECT_NE(third->describe()->memoryType, kVirtual);
    tarn_test::NaiveRunner runner;
    runner.run(out);
    EXPECT_EQ(runner.read(third.get()), expected);

    // Twice is once.
    context.getRasterCacheCreateRecurrse(third.get(), out);
    // By now third is real, so asking for it again finds nothing left to emit.
    EXPECT_EQ(out.commands.size(), 1u);

    // A two-region source is not fused: it gets its own command, once for both readers.
    TensorPtr halves = Empty({2, 6});
    // Described by hand as two separate pieces of real, elements 0 to 5 and 18 to 23, which one
    // linear region could not express.
    halves->describe()->memoryType = kVirtual;
    halves->describe()->regions = {GeometryComputerUtils::makeLinearRegion(real.get(), 0, 6, 0),
                                   GeometryComputerUtils::makeLinearRegion(real.get(), 18, 6, 6)};
    TensorPtr left = Empty({6}), right = Empty({6});
    GeometryComputerUtils::makeLinearRef(left.get(), halves.get(), 0, 6, 0);
    GeometryComputerUtils::makeLinearRef(right.get(), halves.get(), 6, 6, 0);
    CommandBuffer shared;
    context.getRasterCacheCreateRecurrse(left.get(), shared);
    context.getRasterCacheCreateRecurrse(right.get(), shared);
    // One command fills halves and one each fills left and right. The second request finds halves
    // already real and does not copy it again.
    ASSERT_EQ(shared.commands.size(), 3u);
    EXPECT_EQ(shared.commands[0].outputs[0], halves.get());
    tarn_test::NaiveRunner sharedRunner;
    sharedRunner.run(shared);
    // The right view starts at element 6 of halves, which is element 18 of real. Counting starts
    // at 1, so the values begin at 19.
    EXPECT_EQ(sharedRunner.read(right.get()), (std::vector<float>{19, 20, 21, 22, 23, 24}));
}

TEST_F(GeometryTest, BoxRefOfTheWorkedExample) {
    TensorPtr origin = Counting({2, 3, 4});
    TensorPtr dst = Empty({1, 3, 2});
    // The leftover regions show that makeBoxRef replaces what the tensor described before instead
    // of adding to it.
    dst->describe()->regions.resize(3);
    // The lists are the origin's shape, the box's start and the box's size. The start (1, 0, 2)
    // lies at 12 + 0 + 2 = 14, and the 3 rows then follow 4 elements apart, giving 14, 15, 18, 19,
    // 22, 23, each holding its index plus one.
    GeometryComputerUtils::makeBoxRef(dst.get(), origin.get(), {2, 3, 4}, {1, 0, 2}, {1, 3, 2});
    ASSERT_EQ(dst->describe()->regions.size(), 1u);
    const Region& r = dst->describe()->regions[0];
    EXPECT_EQ(r.srcView.offset, 14);
    EXPECT_EQ(std::vector<int>(r.srcView.stride, r.srcView.stride + 3),
              (std::vector<int>{12, 4, 1}));
    EXPECT_EQ(r.dstView.offset, 0);
    EXPECT_EQ(std::vector<int>(r.dstView.stride, r.dstView.stride + 3),
              (std::vector<int>{6, 2, 1}));
    EXPECT_EQ(std::vector<int>(r.size, r.size + 3), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(tarn_test::Contents<float>(dst.get()), (std::vector<float>{15, 16, 19, 20, 23, 24}));
}

TEST_F(GeometryTest, BuiltCommandsOwnTheirOps) {
    TensorPtr a = Counting({2, 3}), b = Counting({3, 2}), c = Empty({2, 2}), bias = Counting({2});
    // This command is inspected and not run, so its tensors need not have shapes that fit an
    // addition.
    Tarn::Command binary = GeometryComputerUtils::buildBinaryCommand(0, a.get(), a.get(), c.get());
    ASSERT_NE(binary.op->param_as_BinaryOpParam(), nullptr);
    EXPECT_EQ(binary.op->param_as_BinaryOpParam()->opType(), Tarn::BinaryOpKind_Add);

    Tarn::Command matmul = GeometryComputerUtils::buildMatMulCommand(a.get(), b.get(), c.get(),
                                                                     bias.get(), false, false);
    EXPECT_EQ(matmul.inputs, (std::vector<Tensor*>{a.get(), b.get(), bias.get()}));
    EXPECT_EQ(matmul.outputs, (std::vector<Tensor*>{c.get()}));
    // Copying a command also copies the bytes its op lives in, so the op pointer has to be moved
    // into the copy's own buffer. Otherwise the copy would dangle once the original is gone.
    Tarn::Command copy = matmul;
    EXPECT_NE(copy.op, matmul.op);
    EXPECT_EQ(copy.op->type(), Tarn::OpType_MatMul);
    // Together the two bounds prove that the copied op lies inside the copy's bytes.
    EXPECT_GE(reinterpret_cast<const uint8_t*>(copy.op), copy.opBuffer.data());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(copy.op),
              copy.opBuffer.data() + copy.opBuffer.size());

    CommandBuffer list;
    list.commands.push_back(matmul);
    tarn_test::NaiveRunner runner;
    runner.run(list);
    // (1 2 3; 4 5 6) (1 2; 3 4; 5 6) = (22 28; 49 64), plus the bias (1, 2).
    EXPECT_EQ(runner.read(c.get()), (std::vector<float>{23, 30, 50, 66}));

    Tarn::Command reduction = GeometryComputerUtils::buildReductionCommand(0, a.get(), c.get());
    const auto* param = reduction.op->param_as_ReductionParam();
    ASSERT_NE(param, nullptr);
    // Dimensions are kept and the reduction runs over axis 1, as no axis is passed to the builder.
    EXPECT_TRUE(param->keepDims());
    ASSERT_EQ(param->axes()->size(), 1u);
    EXPECT_EQ(param->axes()->Get(0), 1);
}

TEST_F(GeometryTest, MatMulCommandsRunNaivelyAsTheyRunOnTheCpu) {
    CpuBackend cpu;
    std::mt19937 rng(39);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    auto random = [&](const std::vector<int>& shape) {
        TensorPtr tensor = Counting(shape);
        // The contents from Counting are overwritten, so it only serves to make a tensor with host
        // memory.
        for (int i = 0; i < tarn_test::ElementCount(tensor.get()); ++i) {
            tensor->host<float>()[i] = value(rng);
        }
        return tensor;
    };
    // The three extents differ, so an index that mixes up rows, columns or the inner extent gives
    // wrong values or leaves the matrix.
    const int m = 5, k = 7, n = 6;
    for (bool transposeA : {false, true}) {
        for (bool transposeB : {false, true}) {
            for (bool withBias : {false, true}) {
                TensorPtr a = random(transposeA ? std::vector<int>{k, m} : std::vector<int>{m, k});
                TensorPtr b = random(transposeB ? std::vector<int>{n, k} : std::vector<int>{k, n});
                TensorPtr bias = random({n});
                // Each run has its own output, so the backend cannot appear right by leaving the
                // naive result in place.
                TensorPtr naiveOut = Empty({m, n}), cpuOut = Empty({m, n});
                Tensor* biasOrNull = withBias ? bias.get() : nullptr;
                CommandBuffer naiveList, cpuList;
                naiveList.commands.push_back(GeometryComputerUtils::buildMatMulCommand(
                    a.get(), b.get(), naiveOut.get(), biasOrNull, transposeA, transposeB));
                cpuList.commands.push_back(GeometryComputerUtils::buildMatMulCommand(
                    a.get(), b.get(), cpuOut.get(), biasOrNull, transposeA, transposeB));
                tarn_test::NaiveRunner naive;
                naive.run(naiveList);
                const std::vector<float> expected = naive.read(naiveOut.get());
                tarn_test::BackendRunner runner(cpu.get());
                ASSERT_TRUE(runner.run(cpuList));
                const std::vector<float> actual = tarn_test::Contents<float>(cpuOut.get());
                // The sizes are settled first, as a fatal check, because the loop below indexes
                // both vectors by the same count.
                ASSERT_EQ(actual.size(), expected.size());
                for (size_t i = 0; i < actual.size(); ++i) {
                    // A tolerance is needed because the naive sums are kept in double and rounded
                    // to float at the end, while an execution may round along the way.
                    EXPECT_NEAR(actual[i], expected[i], 1e-5f)
                        << transposeA << transposeB << withBias;
                }
            }
        }
    }
}

TEST_F(GeometryTest, OpsWithoutAComputerPassThroughAndVirtualOutputsAreRecorded) {
    TensorPtr input = Counting({2, 3}), output = Empty({2, 3});
    tarn_test::PackedOp softmax(tarn_test::MakeBareOp(Tarn::OpType_Softmax));
    ASSERT_TRUE(GeometryComputer::search(Tarn::OpType_Softmax)
                    ->compute(softmax.get(), {input.get()}, {output.get()}, context, buffer));
    ASSERT_EQ(buffer.commands.size(), 1u);
    // The command holds the caller's op itself and not a copy, so the op must outlive the command
    // list.
    EXPECT_EQ(buffer.commands[0].op, softmax.get());
    EXPECT_TRUE(context.pendingOutputs.empty());

    Tarn::PermuteParamT param;
    param.dims = {1, 0};
    tarn_test::PackedOp permute(tarn_test::MakeOp(Tarn::OpType_Permute, param));
    for (bool permitVirtual : {true, false}) {
        for (int usage : {Tensor::InsideDescribe::NORMAL, Tensor::InsideDescribe::OUTPUT}) {
            // A new context per combination keeps outputs recorded by an earlier one out of the
            // count.
            GeometryComputer::Context local(nullptr, permitVirtual);
            TensorPtr out = Empty({3, 2});
            out->describe()->usage = usage;
            GeometryComputer::search(Tarn::OpType_Permute)
                ->compute(permute.get(), {input.get()}, {out.get()}, local, buffer);
            // An output is recorded for later rasterizing when virtual tensors are not permitted
            // or when it is a net output. Of the four combinations only a normal tensor with
            // virtual ones permitted goes unrecorded.
            const bool recorded = !permitVirtual || usage == Tensor::InsideDescribe::OUTPUT;
            EXPECT_EQ(local.pendingOutputs.size(), recorded ? 1u : 0u);
        }
    }
}

}  // namespace

namespace {

// A backup backend that gives host memory but makes no execution.
class HostBackend : public Tarn::Backend {
  public:
    HostBackend() : Tarn::Backend(FORWARD_CPU) {}
    // Returning null makes this backend fit for constants and geometry, while an op that has to be
    // executed fails.
    Tarn::Execution* onCreate(const std::vector<Tensor*>&, const std::vector<Tensor*>&,
                              const Tarn::Op*) override {
        return nullptr;
    }
    bool onAcquireBuffer(Tensor* tensor, StorageType) override {
        // The map keeps each tensor's bytes in place while others are added, so host pointers stay
        // valid. The extra byte below keeps the pointer non-null for a tensor of size 0.
        auto& memory = mMemory[tensor];
        // Not zeros: what a pool hands out holds whatever it held before.
        memory.assign(tensor->size() + 1, 0xAB);
        tensor->buffer().host = memory.data();
        return true;
    }
    bool onReleaseBuffer(Tensor* tensor, StorageType) override {
        mMemory.erase(tensor);
        tensor->buffer().host = nullptr;
        return true;
    }
    bool onClearBuffer() override { return true; }
    // Copies nothing, so says so.
    Tarn::ErrorCode onCopyBuffer(const Tensor*, const Tensor*) const override {
        return Tarn::ERROR_UNSUPPORTED;
    }

  private:
    std::map<Tensor*, std::vector<uint8_t>> mMemory;
};

// Ops and tensors of a small pipeline, owned together.
struct Pipeline {
    // The infos point at these ops, so each is held through its own pointer and stays put as the
    // list grows. Being declared first, they are destroyed last, after tensors that may read their
    // bytes.
    std::vector<std::unique_ptr<tarn_test::PackedOp>> ops;
    std::vector<TensorPtr> tensors;
    std::vector<Tarn::Schedule::PipelineInfo> infos;

    // Takes ownership and returns a raw pointer, which stays valid because growing the vector
    // moves the owners and not the tensors.
    Tensor* add(TensorPtr tensor) {
        tensors.push_back(std::move(tensor));
        return tensors.back().get();
    }
    // The shape (1) is a placeholder that shape inference replaces.
    Tensor* output() { return add(Empty({1})); }
    // Appends in execution order, so an op has to be added after the ones whose outputs it reads.
    void op(const Tarn::OpT& op, std::vector<Tensor*> inputs, std::vector<Tensor*> outputs) {
        ops.push_back(std::make_unique<tarn_test::PackedOp>(op));
        Tarn::Schedule::PipelineInfo info;
        info.op = ops.back()->get();
        info.inputs = std::move(inputs);
        info.outputs = std::move(outputs);
        infos.push_back(std::move(info));
    }
    // The outcome is left in the type of each info and the usage of each tensor, which is where
    // tests look for it, so the two collected lists are dropped.
    int markConstants() {
        std::vector<Tensor*> constants, mids;
        return GeometryComputerUtils::buildConstantTensors(infos, nullptr, true, constants, mids);
    }
};

Tarn::OpT BinaryOp(int code, const char* name) {
    Tarn::BinaryOpParamT param;
    param.opType = static_cast<Tarn::BinaryOpKind>(code);
    return tarn_test::MakeOp(Tarn::OpType_BinaryOp, param, name);
}

Tarn::OpT Permute(std::vector<int> dims, const char* name) {
    Tarn::PermuteParamT param;
    param.dims = std::move(dims);
    return tarn_test::MakeOp(Tarn::OpType_Permute, param, name);
}

// Sets no target dimensions, so the target is taken from the op's second input.
Tarn::OpT ReshapeOp(const char* name) {
    return tarn_test::MakeOp(Tarn::OpType_Reshape, Tarn::ReshapeParamT(), name);
}

constexpr int kConstant = Tensor::InsideDescribe::CONSTANT;

TEST_F(GeometryTest, ShapeGatherConcatChainIsConstantAndAReadTargetReachesTheNetInput) {
    Pipeline p;
    Tensor* x = p.add(Empty({2, 3, 4}));
    Tensor* index = p.add(IntsOf({1}, {0}));
    Tensor* tail = p.add(IntsOf({1}, {12}));
    index->describe()->usage = kConstant;
    tail->describe()->usage = kConstant;
    // Shape gives (2, 3, 4), gathering index 0 gives 2, and joining the tail gives the target (2,
    // 12), which holds the same 24 elements as x.
    Tensor *shape = p.output(), *gathered = p.output(), *target = p.output(), *y = p.output();
    p.op(tarn_test::MakeBareOp(Tarn::OpType_Shape), {x}, {shape});
    p.op(tarn_test::MakeBareOp(Tarn::OpType_GatherV2), {shape, index}, {gathered});
    p.op(tarn_test::MakeBareOp(Tarn::OpType_Concat), {gathered, tail}, {target});
    p.op(ReshapeOp("reshape"), {x, target}, {y});
    EXPECT_EQ(p.markConstants(), 0);
    // Type 1 marks an op to be computed ahead as a constant, and 0 an ordinary one. Shape depends
    // on the extents of x and not on its contents, so the chain is constant although x is not.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.infos[i].type, 1) << i;
    EXPECT_EQ(p.infos[3].type, 0);
    EXPECT_NE(x->describe()->usage, kConstant);

    // A target computed from the contents of a net input makes the input constant too.
    Pipeline q;
    Tensor* data = q.add(Empty({2, 6}));
    Tensor* dims = q.add(IntsOf({2}, {3, 4}));
    Tensor* one = q.add(IntsOf({1}, {1}));
    // Only this operand is marked by hand. The mark on dims has to come from walking back from the
    // reshape's target through the addition.
    one->describe()->usage = kConstant;
    Tensor *sum = q.output(), *reshaped = q.output();
    q.op(BinaryOp(Tarn::BinaryOpKind_Add, "add"), {dims, one}, {sum});
    q.op(ReshapeOp("reshape"), {data, sum}, {reshaped});
    EXPECT_EQ(q.markConstants(), 0);
    EXPECT_EQ(q.infos[0].type, 1);
    EXPECT_EQ(dims->describe()->usage, kConstant);
    EXPECT_EQ(q.infos[1].type, 0);

    // Folding adds on the CPU before the reshape's shape is inferred: the target is (4, 5), so
    // the data tensor is given 20 elements.
    CpuBackend cpu;
    // The context and the pass take shared ownership of the backend, so the wrapped pointer is
    // copied rather than borrowed.
    std::shared_ptr<Tarn::Backend> backup = cpu.backend;
    data->setLength(0, 4);
    data->setLength(1, 5);
    CommandBuffer out;
    GeometryComputer::Context pipelineContext(backup, true);
    ASSERT_EQ(GeometryComputerUtils::shapeComputeAndGeometryTransform(q.infos, out, pipelineContext,
                                                                      backup, true),
              0);
    EXPECT_EQ(reshaped->shape(), (std::vector<int>{4, 5}));
    // The reshape itself is a view of the data: no command, one region reading it.
    EXPECT_TRUE(out.commands.empty());
    ASSERT_EQ(reshaped->describe()->regions.size(), 1u);
    EXPECT_EQ(reshaped->describe()->regions[0].sourceTensor, data);
    // Folding gave sum its memory from this backend. It is returned here because q was declared
    // before cpu and its tensors are destroyed after the backend.
    backup->onReleaseBuffer(sum, Tarn::Backend::STATIC);
}

TEST_F(GeometryTest, PassBuildsOneCommandPerOpWithoutGeometryAndRastersWithIt) {
    for (bool geometry : {false, true}) {
        Pipeline p;
        Tensor* a = p.add(Counting({2, 3}));
        Tensor* b = p.add(Counting({3}));
        Tensor *t = p.output(), *s = p.output(), *u = p.output();
        // No op reads u, so its usage is what makes the pass turn it into real memory.
        u->describe()->usage = Tensor::InsideDescribe::OUTPUT;
        p.op(Permute({1, 0}, "permute"), {a}, {t});
        p.op(tarn_test::MakeBareOp(Tarn::OpType_Softmax, "softmax"), {t}, {s});
        p.op(Permute({1, 0}, "last"), {a}, {u});
        p.op(BinaryOp(Tarn::BinaryOpKind_Add, "add"), {a, b}, {p.output()});
        CommandBuffer out;
        GeometryComputer::Context pipelineContext(nullptr, true);
        ASSERT_EQ(GeometryComputerUtils::shapeComputeAndGeometryTransform(
                      p.infos, out, pipelineContext, nullptr, geometry),
                  0);
        std::vector<int> types;
        for (const auto& command : out.commands) types.push_back(command.op->type());
        // With geometry off, every op becomes one command of its own type, in pipeline order, and
        // nothing is turned into regions.
        if (!geometry) {
            EXPECT_EQ(types, (std::vector<int>{Tarn::OpType_Permute, Tarn::OpType_Softmax,
                                               Tarn::OpType_Permute, Tarn::OpType_BinaryOp}));
            continue;
        }
        // The transposed input of Softmax is made real just before it, the broadcast operand of
        // the addition just before that, and the unread net output last.
        EXPECT_EQ(types,
                  (std::vector<int>{Tarn::OpType_Raster, Tarn::OpType_Softmax, Tarn::OpType_Raster,
                                    Tarn::OpType_BinaryOp, Tarn::OpType_Raster}));
        EXPECT_EQ(out.commands[0].outputs[0], t);
        EXPECT_EQ(out.commands.back().outputs[0], u);
    }
}

TEST_F(GeometryTest, PassFailuresPrintTheOpAndGiveTheirCodes) {
    auto backup = std::make_shared<HostBackend>();
    struct Outcome {
        int code;
        std::string printed;
    };
    // Marks the constants first, since the pass folds by those marks, then runs the pass with
    // standard output captured so that the code and the message can be checked together.
    auto run = [&](Pipeline& p) {
        p.markConstants();
        CommandBuffer out;
        GeometryComputer::Context pipelineContext(backup, true);
        testing::internal::CaptureStdout();
        const int code = GeometryComputerUtils::shapeComputeAndGeometryTransform(
            p.infos, out, pipelineContext, backup, true);
        return Outcome{code, testing::internal::GetCapturedStdout()};
    };

    Pipeline shapeFails;
    Tensor* a = shapeFails.add(Counting({2, 3}));
    // Extents 3 and 4 cannot be broadcast together, so shape inference fails at the third op,
    // after the first two have passed.
    Tensor* b = shapeFails.add(Counting({4}));
    Tensor* first = shapeFails.output();
    shapeFails.op(Permute({1, 0}, "first"), {a}, {first});
    shapeFails.op(Permute({1, 0}, "second"), {first}, {shapeFails.output()});
    shapeFails.op(BinaryOp(Tarn::BinaryOpKind_Add, "third"), {a, b}, {shapeFails.output()});
    Outcome outcome = run(shapeFails);
    EXPECT_EQ(outcome.code, 3);
    // The message is searched for rather than compared whole, so other printed text does not
    // matter here.
    EXPECT_NE(outcome.printed.find("Compute Shape Error for third\n"), std::string::npos);
    // The shapes inferred before the failure remain on their tensors.
    EXPECT_EQ(first->shape(), (std::vector<int>{3, 2}));

    Pipeline geometryFails;
    Tensor* c = geometryFails.add(Counting({2, 2}));
    // A constant input makes the op a candidate for folding, so the repeated axis is refused while
    // folding and is reported with that message.
    c->describe()->usage = kConstant;
    geometryFails.op(Permute({0, 0}, "repeated"), {c}, {geometryFails.output()});
    outcome = run(geometryFails);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.printed, "Const Folder Error in geometry for repeated\n");

    Pipeline noExecution;
    Tensor* d = noExecution.add(Counting({2, 2}));
    d->describe()->usage = kConstant;
    // Softmax passes through geometry unchanged and then needs an execution, which HostBackend
    // does not make. This gives a different code from the geometry failure above.
    noExecution.op(tarn_test::MakeBareOp(Tarn::OpType_Softmax, "soft"), {d},
                   {noExecution.output()});
    outcome = run(noExecution);
    EXPECT_EQ(outcome.code, 4);
    EXPECT_EQ(outcome.printed, "Const Folder Error for soft\n");

    // A constant without memory is reported to the caller, and nothing after it is marked.
    Pipeline noMemory;
    Tensor* e = noMemory.add(Counting({2}));
    Tensor* constant = noMemory.output();
    // The extent is set by hand to agree with the blob below, so the one thing left to fail is the
    // memory.
    constant->setLength(0, 2);
    Tarn::BlobT blob;
    blob.dims = {2};
    blob.float32s = {1, 2};
    noMemory.op(tarn_test::MakeOp(Tarn::OpType_Const, blob, "const"), {}, {constant});
    noMemory.op(BinaryOp(Tarn::BinaryOpKind_Add, "add"), {constant, e}, {noMemory.output()});
    std::vector<Tensor*> constants, mids;
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        GeometryComputerUtils::buildConstantTensors(
            noMemory.infos, std::make_shared<tarn_test::FakeBackend>(), false, constants, mids),
        1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error for alloc const in pipeline\n");
    EXPECT_TRUE(constants.empty());
    // The addition keeps type 0 because marking stopped at the constant in front of it.
    EXPECT_EQ(noMemory.infos[1].type, 0);
}

TEST_F(GeometryTest, RegionsThatReadThemselvesFailThePass) {
    // A view written into its own input, and two views that read each other's output.
    for (int variant = 0; variant < 2; ++variant) {
        Pipeline p;
        // Without memory: lowering makes them virtual, which owns nothing.
        Tensor* x = p.add(Empty({2, 3}));
        Tensor* y = p.add(Empty({2, 3}));
        // As a net output x has to be made real, so its regions are followed, and that is where
        // the cycle shows.
        x->describe()->usage = Tensor::InsideDescribe::OUTPUT;
        Tarn::SqueezeParamT squeeze;
        if (variant == 0) {
            p.op(tarn_test::MakeOp(Tarn::OpType_Squeeze, squeeze, "self"), {x}, {x});
        } else {
            p.op(tarn_test::MakeOp(Tarn::OpType_Squeeze, squeeze, "first"), {y}, {x});
            p.op(tarn_test::MakeOp(Tarn::OpType_Squeeze, squeeze, "second"), {x}, {y});
        }
        CommandBuffer out;
        GeometryComputer::Context pipelineContext(nullptr, true);
        testing::internal::CaptureStdout();
        EXPECT_EQ(GeometryComputerUtils::shapeComputeAndGeometryTransform(
                      p.infos, out, pipelineContext, nullptr, true),
                  2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cyclic regions in geometry\n");
        // The flag outlives the pass, so a context has to be cleared before it is used again.
        EXPECT_TRUE(pipelineContext.cyclic());
        pipelineContext.clear();
        EXPECT_FALSE(pipelineContext.cyclic());
    }
}

TEST_F(GeometryTest, AConstPointsIntoTheModelOnlyWhenItsDataFillsIt) {
    auto backup = std::make_shared<HostBackend>();
    struct Case {
        Tarn::DataType type;
        std::vector<int> dims;
        std::vector<int> int32s;
        const char* printed;  // empty when the tensor reads the model's bytes
    };
    // An Int64 blob is refused even when it holds four values. The extents 2^13 x 2^13 give
    // exactly 67108864 elements, which the size limit still lets through, so the missing data is
    // what fails. With 2^16 x 2^16 the size itself is over the limit and a second message follows.
    const std::vector<Case> cases = {
        {Tarn::DataType_Int32, {4}, {1, 2, 3, 4}, ""},
        {Tarn::DataType_Int32, {4}, {1, 2}, "Invalid Const data for const\n"},
        {Tarn::DataType_Int64, {4}, {}, "Invalid Const data for const\n"},
        // A declared shape its bytes do not fill takes no memory, however large.
        {Tarn::DataType_Int32, {1 << 13, 1 << 13}, {1, 2}, "Invalid Const data for const\n"},
        {Tarn::DataType_Int32,
         {1 << 16, 1 << 16},
         {1, 2},
         "Can't compute size for const: more than 67108864 elements\n"
         "Invalid Const shape for const\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        Pipeline p;
        Tensor* constant = p.output();
        Tarn::BlobT blob;
        blob.dims = c.dims;
        blob.dataType = c.type;
        blob.int32s = c.int32s;
        if (c.type == Tarn::DataType_Int64) blob.int64s = {1, 2, 3, 4};
        p.op(tarn_test::MakeOp(Tarn::OpType_Const, blob, "const"), {}, {constant});
        std::vector<Tensor*> constants, mids;
        testing::internal::CaptureStdout();
        const int code =
            GeometryComputerUtils::buildConstantTensors(p.infos, backup, true, constants, mids);
        const std::string printed = testing::internal::GetCapturedStdout();
        const bool held = std::string(c.printed).empty();
        EXPECT_EQ(code, held ? 0 : 2);
        EXPECT_EQ(printed, c.printed);
        if (!held) {
            // A refused constant is left without a host pointer, so nothing was acquired for it.
            EXPECT_EQ(constant->host<void>(), nullptr);
            continue;
        }
        const Tarn::Blob* stored = p.infos[0].op->param_as_Blob();
        // The pointers are equal, so the values are read in place and not copied. The packed op
        // must then live as long as the tensor.
        EXPECT_EQ(constant->host<void>(), stored->int32s()->data());
    }
}

TEST_F(GeometryTest, FirstRegistrationStaysAndConstantsAreFiledPerOp) {
    // The registry is shared by the whole process. If the registration below replaced this
    // computer, later tests that lower Transpose would be refused.
    const GeometryComputer* transpose = GeometryComputer::search(Tarn::OpType_Transpose);
    class Refuser : public GeometryComputer {
        bool onCompute(const Tarn::Op*, const std::vector<Tensor*>&, const std::vector<Tensor*>&,
                       Context&, CommandBuffer&) const override {
            return false;
        }
    };
    GeometryComputer::registerGeometryComputer(std::make_shared<Refuser>(),
                                               {Tarn::OpType_Transpose});
    EXPECT_EQ(GeometryComputer::search(Tarn::OpType_Transpose), transpose);

    tarn_test::PackedOp op(tarn_test::MakeBareOp(Tarn::OpType_Convolution));
    {
        // This backend gives no memory. A failed allocConst must return null and file nothing
        // under the op, and a failed allocTensor must leave the tensor's usage as it was.
        GeometryComputer::Context refusing(std::make_shared<tarn_test::FakeBackend>(), true);
        EXPECT_EQ(refusing.allocConst(op.get(), {2, 3}, halide_type_of<float>()), nullptr);
        EXPECT_TRUE(refusing.searchConst(op.get()).empty());
        TensorPtr plain = Empty({2});
        EXPECT_FALSE(refusing.allocTensor(plain.get()));
        EXPECT_NE(plain->describe()->usage, kConstant);
    }
    auto host = std::make_shared<HostBackend>();
    GeometryComputer::Context giving(host, true);
    // Two constants of different shape and type are filed under the same op, and searchConst
    // returns them in the order they were allocated.
    auto first = giving.allocConst(op.get(), {2, 3}, halide_type_of<float>());
    auto second = giving.allocConst(op.get(), {4}, halide_type_of<int32_t>());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->describe()->usage, kConstant);
    EXPECT_EQ(first->describe()->backend, host.get());
    EXPECT_NE(first->host<float>(), nullptr);
    EXPECT_EQ(giving.searchConst(op.get()), (std::vector<std::shared_ptr<Tensor>>{first, second}));
    giving.clear();
    // Clearing the context drops its state from a pass but keeps the constants filed under their
    // op, so a later pass can find them again.
    EXPECT_EQ(giving.searchConst(op.get()).size(), 2u);
}

}  // namespace
