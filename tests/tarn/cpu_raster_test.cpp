// The Raster op over hand-made region lists: each plan (packed blits, whole conversion, region
// copies) against a naive three-loop copy into a zeroed plain output, on 1 and 4 threads.
#include "tarn/backend/cpu/cpu_raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tests/tarn/lowering_harness.h"
#include "tests/tarn/region_fixtures.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::CPURaster;
using Tarn::TARN_DATA_FORMAT;
using Tarn::Tensor;
using Plan = CPURaster::Plan;
using Tarn::TensorUtils;
using tarn_test::MakeRegion;
using tarn_test::NchwToPacked;
using tarn_test::Product;

constexpr TARN_DATA_FORMAT NCHW = Tarn::TARN_DATA_FORMAT_NCHW;
constexpr TARN_DATA_FORMAT NHWC = Tarn::TARN_DATA_FORMAT_NHWC;
constexpr TARN_DATA_FORMAT NC4HW4 = Tarn::TARN_DATA_FORMAT_NC4HW4;

struct TensorSpec {
    std::vector<int> shape;  // in the tensor's own dimension order
    TARN_DATA_FORMAT layout;
};

// Describes a copy of three nested loops, outermost first. Offsets and strides count elements, not
// bytes, and for a packed tensor they number the elements in plain NCHW order, not by their place
// in storage.
struct RegionSpec {
    int source;  // index into the case's sources
    int srcOffset;
    std::vector<int> srcStride;
    int dstOffset;
    std::vector<int> dstStride;
    std::vector<int> size;
    // When this is not empty, its pairs replace srcOffset and dstOffset, and the whole region is
    // copied once per pair.
    std::vector<int32_t> offsets = {};  // N source offsets, then N destination offsets
};

struct RasterCase {
    std::string name;
    halide_type_t type;
    std::vector<TensorSpec> sources;
    TensorSpec output;
    std::vector<RegionSpec> regions;
    // The plan that resize must choose. Checking it along with the bytes catches a case that still
    // copies correctly but by another route.
    Plan plan;
};

std::unique_ptr<Tensor> MakeTensor(const TensorSpec& spec, halide_type_t type) {
    const Tensor::DimensionType dimType = spec.layout == NC4HW4 ? Tensor::CAFFE_C4
                                          : spec.layout == NHWC ? Tensor::TENSORFLOW
                                                                : Tensor::CAFFE;
    return std::unique_ptr<Tensor>(Tensor::create(spec.shape, type, nullptr, dimType));
}

// The test parameter is the backend's thread count.
class RasterTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = GetParam();
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend.reset(static_cast<Tarn::CPUBackend*>(mRuntime->onCreate()));
    }
    void TearDown() override {
        // The backend is released before the runtime that created it.
        mBackend.reset();
        mRuntime.reset();
    }

    // Runs the case and compares the output's bytes with the naive copy.
    void Check(const RasterCase& c) {
        SCOPED_TRACE(c.name);
        const int bytes = c.type.bytes();
        std::mt19937 rng(1234);
        std::vector<std::unique_ptr<Tensor>> sources;
        std::vector<std::vector<uint8_t>> plainSources;
        for (const TensorSpec& spec : c.sources) {
            auto tensor = MakeTensor(spec, c.type);
            const int count = Product(spec.shape);
            std::vector<uint8_t> plain(std::size_t(count) * bytes);
            // The bytes are arbitrary, so a float element may be a NaN, which never equals itself.
            // Copies and comparisons in this check therefore work on raw bytes.
            for (uint8_t& b : plain) b = rng();
            // Clears the unused lanes of a packed source, which the loop below does not write.
            std::memset(tensor->host<uint8_t>(), 0, tensor->size());
            for (int i = 0; i < count; ++i) {
                // Converts a plain index to its place in storage. For a packed {1, 5, 3, 1}
                // source, plain element 1 is channel 0 of row 1 and lands at 4, while element 3 is
                // channel 1 of row 0 and lands at 1.
                const std::size_t at = spec.layout == NC4HW4 ? NchwToPacked(spec.shape, i) : i;
                std::memcpy(tensor->host<uint8_t>() + at * bytes, &plain[std::size_t(i) * bytes],
                            bytes);
            }
            sources.push_back(std::move(tensor));
            plainSources.push_back(std::move(plain));
        }
        auto output = MakeTensor(c.output, c.type);
        std::memset(output->host<uint8_t>(), 0xA5, output->size());
        std::unique_ptr<Tensor> input(Tensor::createDevice(c.output.shape, c.type, Tensor::CAFFE));
        // The raster's input has no data of its own. It only carries the region list, and the
        // elements come from each region's source tensor.
        input->describe()->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        // Regions keep raw pointers to these tensors, so the vector must live until the last
        // execution. Its growth moves only the owning pointers, not the tensors.
        std::vector<std::unique_ptr<Tensor>> offsetTensors;
        for (const RegionSpec& r : c.regions) {
            Tensor::InsideDescribe::Region region;
            region.sourceTensor = sources[r.source].get();
            region.srcView.offset = r.srcOffset;
            region.dstView.offset = r.dstOffset;
            for (int k = 0; k < 3; ++k) {
                region.srcView.stride[k] = r.srcStride[k];
                region.dstView.stride[k] = r.dstStride[k];
                region.size[k] = r.size[k];
            }
            if (!r.offsets.empty()) {
                const int n = static_cast<int>(r.offsets.size() / 2);
                // Row 0 holds the N source offsets and row 1 the N destination offsets, so the
                // flat list can be copied in as it is.
                offsetTensors.emplace_back(Tensor::create<int32_t>({2, n}));
                std::memcpy(offsetTensors.back()->host<int32_t>(), r.offsets.data(),
                            r.offsets.size() * sizeof(int32_t));
                region.auxTensor = offsetTensors.back().get();
            }
            input->describe()->regions.push_back(region);
        }

        // The naive copy, into a zeroed plain (NCHW-ordered when packed) output.
        const int outputCount = Product(c.output.shape);
        // Starting from zero sets the rule that elements no region writes must come out as 0.
        std::vector<uint8_t> plainOutput(std::size_t(outputCount) * bytes, 0);
        for (const RegionSpec& r : c.regions) {
            std::vector<std::pair<int, int>> bases = {{r.srcOffset, r.dstOffset}};
            if (!r.offsets.empty()) {
                bases.clear();
                const std::size_t n = r.offsets.size() / 2;
                // Pair i joins entries i and n + i. The list {0, 10, 10, 0} gives source 0 to
                // destination 10, then source 10 to destination 0.
                for (std::size_t i = 0; i < n; ++i)
                    bases.push_back({r.offsets[i], r.offsets[n + i]});
            }
            // Regions and pairs are applied in list order, so where destinations overlap the later
            // write decides the expected value.
            for (const auto& [srcBase, dstBase] : bases) {
                for (int z = 0; z < r.size[0]; ++z) {
                    for (int y = 0; y < r.size[1]; ++y) {
                        for (int x = 0; x < r.size[2]; ++x) {
                            // In the 6 x 9 transposition, y = 2 and x = 3 read element 2 * 9 + 3 =
                            // 21 and write element 2 + 3 * 6 = 20.
                            const int from = srcBase + z * r.srcStride[0] + y * r.srcStride[1] +
                                             x * r.srcStride[2];
                            const int to = dstBase + z * r.dstStride[0] + y * r.dstStride[1] +
                                           x * r.dstStride[2];
                            std::memcpy(&plainOutput[std::size_t(to) * bytes],
                                        &plainSources[r.source][std::size_t(from) * bytes], bytes);
                        }
                    }
                }
            }
        }
        // Sized by the output's storage, so the unused lanes of a packed output are compared too
        // and must be 0.
        std::vector<uint8_t> expected(output->size(), 0);
        for (int i = 0; i < outputCount; ++i) {
            const std::size_t at = c.output.layout == NC4HW4 ? NchwToPacked(c.output.shape, i) : i;
            std::memcpy(&expected[at * bytes], &plainOutput[std::size_t(i) * bytes], bytes);
        }

        tarn_test::PackedOp op(tarn_test::MakeBareOp(Tarn::OpType_Raster));
        std::unique_ptr<Tarn::Execution> execution(
            mBackend->onCreate({input.get()}, {output.get()}, op.get()));
        ASSERT_NE(execution, nullptr);
        // A second resize over the same regions plans and copies the same way.
        for (int pass = 0; pass < 2; ++pass) {
            // A nonzero fill before each pass exposes bytes the raster fails to write or clear,
            // and keeps the second pass from succeeding on the first one's results.
            std::memset(output->host<uint8_t>(), 0xA5, output->size());
            ASSERT_EQ(execution->onResize({input.get()}, {output.get()}), Tarn::ERROR_NONE);
            // The plan is chosen during resize, so it can be read before execution. A wrong plan
            // is reported, but the bytes are still checked.
            EXPECT_EQ(static_cast<CPURaster*>(execution.get())->plan(), c.plan);
            mBackend->onExecuteBegin();
            const Tarn::ErrorCode code = execution->onExecute({input.get()}, {output.get()});
            // Ends the execution before the code is asserted, because a failed ASSERT returns from
            // the function and would skip this call.
            mBackend->onExecuteEnd();
            ASSERT_EQ(code, Tarn::ERROR_NONE);
            EXPECT_EQ(std::vector<uint8_t>(output->host<uint8_t>(),
                                           output->host<uint8_t>() + output->size()),
                      expected)
                << "pass " << pass;
        }
    }

    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::CPUBackend> mBackend;
};

// One type for each element width of 4, 1, 2 and 8 bytes.
const halide_type_t kFloat = halide_type_of<float>();
const halide_type_t kInt8 = halide_type_of<int8_t>();
const halide_type_t kInt16 = halide_type_of<int16_t>();
const halide_type_t kInt64 = halide_type_of<int64_t>();

std::vector<RasterCase> Cases() {
    std::vector<RasterCase> cases;
    // A 6 x 9 matrix into 9 x 6: the 32-bit transposition for 4-byte elements, strided copies
    // for the others.
    for (halide_type_t type : {kFloat, kInt8, kInt16, kInt64}) {
        // The outer stride of 54 has no effect because the outer size is 1. Stride 9 walks the
        // source rows while stride 6 walks the destination rows.
        cases.push_back({"transpose " + std::to_string(type.bytes()),
                         type,
                         {{{1, 1, 6, 9}, NCHW}},
                         {{1, 1, 9, 6}, NCHW},
                         {{0, 0, {54, 9, 1}, 0, {54, 1, 6}, {1, 6, 9}}},
                         Plan::General});
    }
    // The outer axis keeps its stride of 35 on both sides, and each block of 5 x 7 becomes 7 x 5.
    // Element z * 35 + y * 7 + x goes to z * 35 + y + x * 5.
    cases.push_back({"transpose of three axes",
                     kFloat,
                     {{{2, 5, 7, 1}, NCHW}},
                     {{2, 7, 5, 1}, NCHW},
                     {{0, 0, {35, 7, 1}, 0, {35, 1, 5}, {2, 5, 7}}},
                     Plan::General});
    // Offset 17 is row 2, column 1 of the 8-wide source. Each of the 4 rows then takes 5 elements
    // and skips 3.
    cases.push_back({"slice with offsets",
                     kFloat,
                     {{{1, 1, 8, 8}, NCHW}},
                     {{1, 1, 4, 5}, NCHW},
                     {{0, 17, {0, 8, 1}, 0, {0, 5, 1}, {1, 4, 5}}},
                     Plan::General});
    // Height and width are merged into runs of 4. The second source starts at element 12, after
    // the three channels of the first, and the output stride of 16 spans all four channels.
    cases.push_back({"concat of two sources",
                     kInt16,
                     {{{2, 3, 2, 2}, NCHW}, {{2, 1, 2, 2}, NCHW}},
                     {{2, 4, 2, 2}, NCHW},
                     {{0, 0, {12, 4, 1}, 0, {16, 4, 1}, {2, 3, 4}},
                      {1, 0, {4, 4, 1}, 12, {16, 4, 1}, {2, 1, 4}}},
                     Plan::General});
    // A source stride of 0 on the middle axis reads the same five elements for each of the three
    // output rows.
    cases.push_back({"broadcast by stride 0",
                     kFloat,
                     {{{1, 1, 1, 5}, NCHW}},
                     {{1, 3, 1, 5}, NCHW},
                     {{0, 0, {0, 0, 1}, 0, {0, 5, 1}, {1, 3, 5}}},
                     Plan::General});
    // Offset 17 is the last of the 18 elements and both strides walk backwards. For y = 1 and x =
    // 2 it reads 17 - 6 - 2 = 9 and writes 8.
    cases.push_back({"reverse by negative strides",
                     kInt8,
                     {{{1, 1, 3, 6}, NCHW}},
                     {{1, 1, 3, 6}, NCHW},
                     {{0, 17, {0, -6, -1}, 0, {0, 6, 1}, {1, 3, 6}}},
                     Plan::General});
    // Only elements 4, 5, 13 and 14 are written, so the other 14 of the 18 must be 0.
    cases.push_back({"uncovered elements are zero",
                     kFloat,
                     {{{1, 2, 3, 3}, NCHW}},
                     {{1, 2, 3, 3}, NCHW},
                     {{0, 4, {0, 9, 1}, 4, {0, 9, 1}, {1, 2, 2}}},
                     Plan::General});
    // The pairs swap the top left and bottom right 2 x 2 blocks: elements 0, 1, 4, 5 go to 10, 11,
    // 14, 15 and back. The other two blocks stay 0.
    cases.push_back({"offset tensor applies the region per pair",
                     kFloat,
                     {{{1, 1, 4, 4}, NCHW}},
                     {{1, 1, 4, 4}, NCHW},
                     {{0, 0, {0, 4, 1}, 0, {0, 4, 1}, {1, 2, 2}, {0, 10, 10, 0}}},
                     Plan::General});
    // Packed outputs whose regions move whole channel quads: copied in packed units.
    cases.push_back(
        {"packed blit swaps channel quads",
         kFloat,
         {{{1, 8, 3, 3}, NC4HW4}},
         {{1, 8, 3, 3}, NC4HW4},
         {{0, 36, {9, 3, 1}, 0, {9, 3, 1}, {4, 3, 3}}, {0, 0, {9, 3, 1}, 36, {9, 3, 1}, {4, 3, 3}}},
         Plan::Packed});
    // Copies channels 0 to 3 of both batches. The batch stride of 32 skips channels 4 to 7, so
    // elements 16 to 31 and 48 to 63 must be cleared.
    cases.push_back({"packed blit of half the output zero-fills",
                     kInt8,
                     {{{2, 8, 2, 2}, NC4HW4}},
                     {{2, 8, 2, 2}, NC4HW4},
                     {{0, 0, {32, 4, 1}, 0, {32, 4, 1}, {2, 4, 4}}},
                     Plan::Packed});
    // With no region nothing is copied, yet the output must still be cleared.
    cases.push_back({"packed output without regions is zero",
                     kFloat,
                     {},
                     {{1, 4, 1, 2}, NC4HW4},
                     {},
                     Plan::Packed});
    // One region that is exactly a layout conversion.
    cases.push_back({"NCHW to packed as one conversion",
                     kFloat,
                     {{{2, 6, 2, 3}, NCHW}},
                     {{2, 6, 2, 3}, NC4HW4},
                     {{0, 0, {1, 1, 1}, 0, {1, 1, 1}, {1, 1, 72}}},
                     Plan::WholeConvert});
    // The strides 15, 3 and 1 are those of a dense {1, 5, 3} block, so this is the identity
    // written with three axes instead of a single run.
    cases.push_back({"packed to NCHW as one conversion",
                     kInt16,
                     {{{1, 5, 3, 1}, NC4HW4}},
                     {{1, 5, 3, 1}, NCHW},
                     {{0, 0, {15, 3, 1}, 0, {15, 3, 1}, {1, 5, 3}}},
                     Plan::WholeConvert});
    // Channels have stride 4 in the source and 1 in the output, pixels 1 and 3. Channel 2 of pixel
    // 1 goes from 9 to 5.
    cases.push_back({"NCHW to NHWC as one transposition",
                     kFloat,
                     {{{2, 3, 2, 2}, NCHW}},
                     {{2, 2, 2, 3}, NHWC},
                     {{0, 0, {12, 4, 1}, 0, {12, 1, 3}, {2, 3, 4}}},
                     Plan::WholeConvert});
    // The source strides are in NCHW numbering although the storage is packed, so the region reads
    // like the transposition above with 6 channels.
    cases.push_back({"packed to NHWC order as one transposition",
                     kInt8,
                     {{{1, 6, 2, 2}, NC4HW4}},
                     {{1, 2, 2, 6}, NHWC},
                     {{0, 0, {24, 4, 1}, 0, {24, 1, 6}, {1, 6, 4}}},
                     Plan::WholeConvert});
    // Copies that look like conversions but are not: planned as region copies.
    cases.push_back({"identity between NCHW and NHWC is a plain copy",
                     kFloat,
                     {{{1, 3, 2, 2}, NCHW}},
                     {{1, 2, 2, 3}, NHWC},
                     {{0, 0, {12, 12, 1}, 0, {12, 12, 1}, {1, 1, 12}}},
                     Plan::General});
    // With a single channel, a conversion from NCHW to NHWC would keep the element order. This
    // region transposes the 2 x 3 image instead and sends element 1 to 2.
    cases.push_back({"swapping H and W is not a channel transposition",
                     kFloat,
                     {{{1, 1, 2, 3}, NCHW}},
                     {{1, 3, 2, 1}, NHWC},
                     {{0, 0, {6, 1, 3}, 0, {6, 2, 1}, {1, 3, 2}}},
                     Plan::General});
    // Packed sources: read in place through fusion (batch 1, channels a multiple of 4), else
    // through a plain copy; a second region of a fused source reads the plain copy.
    cases.push_back({"packed source of 8 channels is read in place",
                     kFloat,
                     {{{1, 8, 2, 3}, NC4HW4}},
                     {{1, 1, 4, 6}, NCHW},
                     {{0, 0, {0, 6, 1}, 0, {0, 6, 1}, {1, 4, 6}}},
                     Plan::General});
    // Six channels do not fill whole quads and there are two batches. Either one rules out reading
    // the source in place.
    cases.push_back({"packed source of 6 channels goes through a plain copy",
                     kFloat,
                     {{{2, 6, 2, 2}, NC4HW4}},
                     {{2, 1, 6, 4}, NCHW},
                     {{0, 0, {24, 1, 6}, 0, {24, 4, 1}, {2, 6, 4}}},
                     Plan::General});
    // Both regions read elements 0 to 15. The first copies them as they are, the second writes
    // their 4 x 4 transposition from element 16 on.
    cases.push_back(
        {"two regions of one packed source",
         kFloat,
         {{{1, 8, 2, 2}, NC4HW4}},
         {{1, 2, 4, 4}, NCHW},
         {{0, 0, {0, 4, 1}, 0, {0, 4, 1}, {1, 4, 4}}, {0, 0, {0, 1, 4}, 16, {0, 4, 1}, {1, 4, 4}}},
         Plan::General});
    // Element y * 6 + x goes to y + x * 5, so neighbours in the source land in different output
    // channels and no whole quad can be moved.
    cases.push_back({"packed output of a transposition goes through a plain output",
                     kFloat,
                     {{{1, 5, 1, 6}, NCHW}},
                     {{1, 6, 1, 5}, NC4HW4},
                     {{0, 0, {30, 6, 1}, 0, {30, 1, 5}, {1, 5, 6}}},
                     Plan::General});
    return cases;
}

TEST_P(RasterTest, EveryPlanEqualsTheNaiveCopy) {
    // A fatal assertion returns only from Check, so the remaining cases still run after one fails.
    for (const RasterCase& c : Cases()) {
        Check(c);
    }
}

// Region fusion through the real raster: two chained copies (origin to a real intermediate,
// intermediate to the output) against the one fused copy. The first copy writes with holes, which
// the raster leaves zero; a second copy reading a hole must keep reading zero, so fusion has to
// refuse there, while reads of written elements still fuse.
class RasterFusionTest : public RasterTest {
  protected:
    using Region = Tensor::InsideDescribe::Region;

    // The raster of `regions` into `output`.
    void Run(const std::vector<Region>& regions, Tensor* output) {
        std::unique_ptr<Tensor> input(
            Tensor::createDevice(output->shape(), output->getType(), Tensor::CAFFE));
        input->describe()->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        input->describe()->regions = regions;
        tarn_test::PackedOp op(tarn_test::MakeBareOp(Tarn::OpType_Raster));
        std::unique_ptr<Tarn::Execution> execution(
            mBackend->onCreate({input.get()}, {output}, op.get()));
        ASSERT_NE(execution, nullptr);
        // The fill makes holes differ from 0 unless the raster clears them, which the chained
        // copies below rely on.
        std::memset(output->host<uint8_t>(), 0xA5, output->size());
        ASSERT_EQ(execution->onResize({input.get()}, {output}), Tarn::ERROR_NONE);
        mBackend->onExecuteBegin();
        const Tarn::ErrorCode code = execution->onExecute({input.get()}, {output});
        mBackend->onExecuteEnd();
        ASSERT_EQ(code, Tarn::ERROR_NONE);
    }
};

TEST_P(RasterFusionTest, FusedCopyReadsWhatTheChainReads) {
    struct Case {
        const char* name;
        int intermediate;  // elements of the intermediate tensor
        Region s;          // origin to intermediate
        Region d;          // intermediate to output
        bool fuses;
    };
    // Blocks of 3 padded to 4 (a hole at 3), and every third element (holes at 1, 2, 4, ...).
    const Region padded = MakeRegion({2, 1, 3}, 0, {4, 3, 1}, 0, {4, 3, 1});
    // Writes elements 0 to 2 and 4 to 6 like the padded region, but takes them from origin
    // elements 0, 2, 4 and 1, 3, 5.
    const Region padTransposed = MakeRegion({2, 1, 3}, 0, {1, 3, 2}, 0, {4, 3, 1});
    // Reads origin elements 2, 5, 8 and 11 and writes 0, 3, 6 and 9.
    const Region strided = MakeRegion({1, 1, 4}, 2, {0, 4, 3}, 0, {0, 4, 3});
    // The flag depends on which intermediate elements the second copy reads. With the padded
    // write, reading 1 to 6 crosses the hole at 3 and must be refused, while 1, 2, 5 and 6 were
    // all written and may fuse. With the strided write, reading 3 and 9 should fuse into a read of
    // origin elements 5 and 11.
    const std::vector<Case> cases = {
        {"translation, read crosses a hole", 8, padded,
         MakeRegion({1, 1, 6}, 1, {0, 6, 1}, 0, {0, 6, 1}), false},
        {"translation, read is only the hole", 8, padded,
         MakeRegion({1, 1, 1}, 3, {0, 1, 1}, 0, {0, 1, 1}), false},
        {"strided write, read the first four", 12, strided,
         MakeRegion({1, 1, 4}, 0, {0, 4, 1}, 0, {0, 4, 1}), false},
        {"transposition with a hole, read whole", 8, padTransposed,
         MakeRegion({1, 1, 6}, 0, {0, 6, 1}, 0, {0, 6, 1}), false},
        // Reads of written elements only still fuse.
        {"translation, read written columns", 8, padded,
         MakeRegion({2, 1, 2}, 1, {4, 2, 1}, 0, {2, 2, 1}), true},
        {"strided write, read written elements", 12, strided,
         MakeRegion({1, 1, 2}, 3, {0, 2, 6}, 0, {0, 2, 1}), true},
        {"transposition with a hole, read in its own walk", 8, padTransposed,
         MakeRegion({2, 1, 3}, 0, {4, 3, 1}, 0, {3, 3, 1}), true},
        {"dense transposition, read whole", 6, MakeRegion({1, 2, 3}, 0, {0, 1, 2}, 0, {0, 3, 1}),
         MakeRegion({1, 1, 6}, 0, {0, 6, 1}, 0, {0, 6, 1}), true},
    };
    std::unique_ptr<Tensor> origin(Tensor::create<float>({16}));
    // Values start at 1, so a real origin element can never be mistaken for the 0 of a hole.
    for (int i = 0; i < 16; ++i) origin->host<float>()[i] = 1.0f + float(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Tensor> middle(Tensor::create<float>({c.intermediate}));
        // Room past the second copy's writes: a wrong fusion may write there.
        const int outCount = c.d.size[0] * c.d.size[1] * c.d.size[2] + 4;
        std::unique_ptr<Tensor> chained(Tensor::create<float>({outCount}));
        std::unique_ptr<Tensor> direct(Tensor::create<float>({outCount}));
        Region s = c.s;
        s.sourceTensor = origin.get();
        Region d = c.d;
        d.sourceTensor = middle.get();
        // The intermediate must be filled first, since the second raster reads it.
        Run({s}, middle.get());
        Run({d}, chained.get());
        // fuseRegion changes its second argument, so it works on a copy.
        Region fused = d;
        const bool didFuse = TensorUtils::fuseRegion(s, fused);
        EXPECT_EQ(didFuse, c.fuses);
        // After a refusal there is no fused copy to compare. If a case fuses against expectation,
        // the run goes on and also shows whether the values differ.
        if (!didFuse) continue;
        // The fused region must read the origin directly, or the single copy would still depend on
        // the intermediate.
        ASSERT_EQ(fused.sourceTensor, origin.get());
        Run({fused}, direct.get());
        // Includes the 4 spare elements at the end, which are 0 in the chained result, so a fused
        // copy that writes too far shows up here.
        EXPECT_EQ(std::vector<float>(direct->host<float>(), direct->host<float>() + outCount),
                  std::vector<float>(chained->host<float>(), chained->host<float>() + outCount));
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RasterTest, ::testing::Values(1, 4));
// The derived fixture inherits the thread parameter and needs its own instantiation. One thread is
// enough to compare the fused copy with the chain.
INSTANTIATE_TEST_SUITE_P(Threads, RasterFusionTest, ::testing::Values(1));

}  // namespace
