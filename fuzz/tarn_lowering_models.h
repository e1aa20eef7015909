// The model generator of the tarn_lowering target: small nets of one op whose lowering does index
// arithmetic (windows, pooling gradients, slices, pads, blocks), and rewrites of a net's integer
// parameters, both drawing strides, dilations, pads, offsets and extents from values near the
// limits of int32 arithmetic. libFuzzer's own mutations rarely reach those values through the
// model format, and the seed nets hold none of the window ops that take weights as inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tarn/schema/model.h"

namespace tarn_lowering {

// Values whose sums and products with a few others land near 2^31: powers of two around its
// square root and near the top of the range, INT32_MAX divided by small numbers, their
// neighbours and negatives.
constexpr int32_t kNearLimits[] = {
    1 << 15,           (1 << 15) + 1,    46340,         46341,         (1 << 16) - 1,
    1 << 16,           (1 << 16) + 1,    1 << 20,       1 << 24,       (1 << 30) - 1,
    1 << 30,           (1 << 30) + 1,    INT32_MAX,     INT32_MAX - 1, INT32_MAX / 2,
    INT32_MAX / 2 + 1, INT32_MAX / 3,    INT32_MAX / 4, INT32_MAX / 7, INT32_MAX / 1024,
    3 << 29,           -(1 << 15),       -(1 << 16),    -(1 << 30),    INT32_MIN,
    INT32_MIN + 1,     -(INT32_MAX / 2),
};

// Every random choice of the generator comes from one of these and goes through below(), so a seed
// fixes the whole net. Adding, dropping or reordering a draw changes what every later draw yields
// for the same seed.
class Draw {
  public:
    explicit Draw(unsigned seed) : mRng(seed) {}

    // The remainder gives 0 to n - 1, so n must be positive: 0 would divide by zero. Callers with
    // a list check that it is not empty first.
    int below(int n) { return static_cast<int>(mRng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    int32_t nearLimit() { return kNearLimits[below(sizeof(kNearLimits) / sizeof(kNearLimits[0]))]; }
    // A parameter: small most of the time, else near a limit.
    int32_t param(int smallest, int largest) {
        // Both ends are included: param(1, 3) gives 1 + below(3), so 1, 2 or 3, in 55 draws of
        // 100. The other 45 ignore the range and may be negative, even where smallest is 0 or 1.
        return chance(55) ? smallest + below(largest - smallest + 1) : nearLimit();
    }
    // Extents of a tensor, at most one of them large: mostly within the 2^20 elements the target
    // feeds the engine.
    std::vector<int> extents(int rank) {
        // The rank must be at least 1, as below(rank) picks the dimension to enlarge.
        std::vector<int> dims(rank);
        for (int& d : dims) d = 1 + below(4);
        if (chance(40)) {
            const int large[] = {1 << 10, 1 << 12, (1 << 15) + 1, 1 << 16};
            // With rank 3 the product is at most 65536 * 4 * 4 = 2^20, just what the target still
            // accepts. A batch or channel count that a caller puts in front can take it past that,
            // and the target then skips the net.
            dims[below(rank)] = large[below(4)];
        }
        return dims;
    }

  private:
    // The standard fixes the numbers this engine gives for a seed, so a seed draws the same net
    // with any standard library.
    std::minstd_rand mRng;
};

// Builds a net over numbered tensors.
class NetMaker {
  public:
    // Adds an Input op and returns the index of its tensor, for a later op to take as input. Ops
    // are listed in the order of the calls, so a tensor's maker stands before its users.
    int input(const std::vector<int>& dims) {
        Tarn::InputParamT param;
        param.dims = dims;
        param.dataFormat = Tarn::TARN_DATA_FORMAT_NCHW;
        const int t = tensor();
        auto op = make(Tarn::OpType_Input, {}, {t});
        op->param.Set(std::move(param));
        mNet.oplists.push_back(std::move(op));
        return t;
    }
    // Adds a constant list for the ops that read settings from an input tensor: {1, 5, 5, 2}
    // becomes an int32 tensor of the single dimension 4. Returns its tensor index.
    int ints(const std::vector<int>& values) {
        Tarn::BlobT blob;
        blob.dims = {static_cast<int>(values.size())};
        blob.dataType = Tarn::DataType_Int32;
        blob.int32s = values;
        const int t = tensor();
        auto op = make(Tarn::OpType_Const, {}, {t});
        op->param.Set(std::move(blob));
        mNet.oplists.push_back(std::move(op));
        return t;
    }
    // Set() takes the union's tag from the static type of the parameter, so Param must be one of
    // the schema's parameter tables. The inputs are numbered before the outputs made here, which
    // leaves the last output as the newest tensor, the one finish() names as the net's output.
    template <typename Param>
    void op(Tarn::OpType type, std::vector<int> inputs, int outputs, Param param) {
        std::vector<int> made;
        for (int i = 0; i < outputs; ++i) made.push_back(tensor());
        auto op = make(type, std::move(inputs), made);
        op->param.Set(std::move(param));
        mNet.oplists.push_back(std::move(op));
    }
    // For ops that take all their settings from input tensors: the parameter union stays empty,
    // and there is one output.
    void bare(Tarn::OpType type, std::vector<int> inputs) {
        mNet.oplists.push_back(make(type, std::move(inputs), {tensor()}));
    }
    // Call it once, after the last op: it needs at least one tensor, and whichever was made last
    // becomes the output.
    std::vector<uint8_t> finish() {
        mNet.tensorNumber = static_cast<int>(mNet.tensorName.size());
        mNet.outputName = {mNet.tensorName.back()};
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(Tarn::Net::Pack(builder, &mNet));
        // The bytes are copied out, as the builder frees its buffer on return.
        return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
    }

  private:
    // A tensor's index is its place in the name list: the third call adds "t2" and returns 2.
    // Names must therefore only ever be appended.
    int tensor() {
        mNet.tensorName.push_back("t" + std::to_string(mNet.tensorName.size()));
        return static_cast<int>(mNet.tensorName.size()) - 1;
    }
    // Only builds the op; the caller sets its parameter and appends it to the net.
    std::unique_ptr<Tarn::OpT> make(Tarn::OpType type, std::vector<int> inputs,
                                    std::vector<int> outputs) {
        auto op = std::make_unique<Tarn::OpT>();
        op->type = type;
        op->name = Tarn::EnumNameOpType(type);
        op->inputIndexes = std::move(inputs);
        op->outputIndexes = std::move(outputs);
        op->defaultFormat = Tarn::TARN_DATA_FORMAT_NCHW;
        return op;
    }

    Tarn::NetT mNet;
};

// Kernels go near a limit in one draw of ten, against 45 in 100 for strides and dilations, so most
// nets keep a window that small weights can fill.
inline std::unique_ptr<Tarn::Convolution2DCommonT> WindowSettings(Draw& d, int kernelLargest) {
    auto common = std::make_unique<Tarn::Convolution2DCommonT>();
    common->kernelX = d.chance(90) ? 1 + d.below(kernelLargest) : d.nearLimit();
    common->kernelY = d.chance(90) ? 1 + d.below(kernelLargest) : d.nearLimit();
    common->strideX = d.param(1, 3);
    common->strideY = d.param(1, 3);
    common->dilateX = d.param(1, 3);
    common->dilateY = d.param(1, 3);
    common->padMode = static_cast<Tarn::PadMode>(d.below(3));
    // The four pads are given in explicit mode alone; in the other modes the list stays empty.
    if (common->padMode == Tarn::PadMode_Explicit) {
        for (int i = 0; i < 4; ++i) common->pads.push_back(d.param(0, 2));
    }
    return common;
}

// The braces evaluate from left to right, which keeps the draws in a fixed order; as arguments of
// a plain function call they would have none. All three values are small in about 17 triples of
// 100 (0.55 cubed).
inline std::vector<int> Triple(Draw& d, int smallest, int largest) {
    return {d.param(smallest, largest), d.param(smallest, largest), d.param(smallest, largest)};
}

// One net of one op of the kinds whose lowering works out offsets from its parameters.
inline std::vector<uint8_t> GenerateNet(Draw& d) {
    NetMaker net;
    // Kinds 0 to 11 have cases of their own and the default takes 12. A new kind needs both a case
    // and a larger bound here.
    const int kind = d.below(13);
    switch (kind) {
        case 0:    // Convolution with its weights as an input
        case 1: {  // Deconvolution likewise
            const bool deconvolution = kind == 1;
            Tarn::Convolution2DT conv;
            conv.common = WindowSettings(d, 3);
            const int ic = 1 + d.below(3), oc = 1 + d.below(3);
            // The weights stay at most 4 by 4 whatever the kernel setting says: 3 stays 3, 46341
            // becomes 4 and INT32_MIN becomes 1. With a kernel near a limit, the weights' shape
            // and the setting thus disagree on purpose of the test.
            const int kh = std::max(1, std::min(conv.common->kernelY, 4));
            const int kw = std::max(1, std::min(conv.common->kernelX, 4));
            conv.common->outputCount = deconvolution || d.chance(50) ? oc : 0;
            std::vector<int> dims = d.extents(2);
            const int x = net.input({1 + d.below(2), ic, dims[0], dims[1]});
            // The two channel counts change places: a convolution's weights have the output count
            // first, a deconvolution's the input count.
            const int w = net.input(deconvolution ? std::vector<int>{ic, oc, kh, kw}
                                                  : std::vector<int>{oc, ic, kh, kw});
            std::vector<int> inputs = {x, w};
            if (d.chance(30)) inputs.push_back(net.input({oc}));
            // The output shape goes last, so it is the third input or, after the optional one of
            // oc elements, the fourth. It puts the channels at the end, unlike x, which has them
            // second.
            if (deconvolution && d.chance(30)) {
                conv.common->hasOutputShape = true;
                inputs.push_back(net.ints({1, d.param(1, 8), d.param(1, 8), oc}));
            }
            net.op(deconvolution ? Tarn::OpType_Deconvolution : Tarn::OpType_Convolution, inputs, 1,
                   std::move(conv));
            break;
        }
        case 2: {  // Dilation2D, its kernel in the parameter
            Tarn::Convolution2DT conv;
            conv.common = WindowSettings(d, 3);
            const int c = 1 + d.below(3);
            conv.common->outputCount = c;
            // The product needs 64 bits: two kernels of 65536 give 2^32. A kernel near a limit
            // makes it negative or far above 16, so weights are filled in for small kernels only,
            // at most 3 * 9 = 27 of them.
            const int64_t taps = int64_t{conv.common->kernelX} * conv.common->kernelY;
            if (taps > 0 && taps <= 16) conv.weight.assign(c * taps, 0.5f);
            std::vector<int> dims = d.extents(2);
            net.op(Tarn::OpType_Dilation2D, {net.input({1, c, dims[0], dims[1]})}, 1,
                   std::move(conv));
            break;
        }
        case 3: {  // The filter gradient, depthwise or general
            Tarn::Convolution2DT conv;
            conv.common = WindowSettings(d, 3);
            const int c = 1 + d.below(3);
            const bool depthwise = d.chance(50);
            conv.common->group = depthwise ? c : 1;
            std::vector<int> dims = d.extents(2);
            const int x = net.input({1, c, dims[0], dims[1]});
            // The extents of dy are drawn apart from those of x and the window, so the sizes often
            // do not fit each other.
            std::vector<int> out = d.extents(2);
            const int dy = net.input({1, depthwise ? c : 1 + d.below(3), out[0], out[1]});
            net.op(Tarn::OpType_Conv2DBackPropFilter, {x, dy}, 1, std::move(conv));
            break;
        }
        case 4: {  // The pooling gradient
            Tarn::PoolParamT pool;
            pool.kernelX = d.param(1, 3);
            pool.kernelY = d.param(1, 3);
            pool.strideX = d.param(1, 3);
            pool.strideY = d.param(1, 3);
            pool.padType = static_cast<Tarn::PoolPadType>(1 + d.below(2));
            pool.type = static_cast<Tarn::PoolType>(d.below(2));
            pool.isGlobal = d.chance(10);
            std::vector<int> in = d.extents(2), out = d.extents(2);
            const int c = 1 + d.below(3);
            const int x = net.input({1, c, in[0], in[1]});
            // y and dy share one shape, while that of x is drawn separately.
            const int y = net.input({1, c, out[0], out[1]});
            const int dy = net.input({1, c, out[0], out[1]});
            net.op(Tarn::OpType_PoolGrad, {x, y, dy}, 1, std::move(pool));
            break;
        }
        case 5: {  // Pooling3D
            Tarn::Pooling3DParamT pool;
            pool.strides = Triple(d, 1, 2);
            pool.kernels = Triple(d, 1, 2);
            pool.pads = Triple(d, 0, 1);
            pool.type = static_cast<Tarn::PoolType>(d.below(2));
            pool.padType = static_cast<Tarn::PoolPadType>(d.below(3));
            std::vector<int> dims = d.extents(3);
            net.op(Tarn::OpType_Pooling3D,
                   {net.input({1, 1 + d.below(2), dims[0], dims[1], dims[2]})}, 1, std::move(pool));
            break;
        }
        case 6: {  // Convolution3D, a 1 x 1 x 1 kernel in the parameter
            Tarn::Convolution3DParamT conv;
            conv.common = std::make_unique<Tarn::Convolution3DCommonT>();
            conv.common->dilates = Triple(d, 1, 2);
            conv.common->strides = Triple(d, 1, 2);
            // One input channel, one output channel and a kernel of one element need exactly one
            // weight and one bias, so these fit whatever strides, dilations and pads are drawn.
            conv.common->kernels = {1, 1, 1};
            conv.common->pads = Triple(d, 0, 1);
            conv.common->outputCount = 1;
            conv.weight = {0.5f};
            conv.bias = {0.25f};
            std::vector<int> dims = d.extents(3);
            net.op(Tarn::OpType_Convolution3D, {net.input({1, 1, dims[0], dims[1], dims[2]})}, 1,
                   std::move(conv));
            break;
        }
        case 7: {  // StridedSlice
            std::vector<int> dims = d.extents(3);
            const int x = net.input(dims);
            const int begin = net.ints(Triple(d, -2, 2));
            const int end = net.ints(Triple(d, -2, 4));
            // A step may be zero or negative: a small one is -2 + below(5), so one in five of
            // those is 0.
            const int step = net.ints(Triple(d, -2, 2));
            Tarn::StridedSliceParamT param;
            // Three bits, one for each dimension, in any combination.
            param.beginMask = d.below(8);
            param.endMask = d.below(8);
            net.op(Tarn::OpType_StridedSlice, {x, begin, end, step}, 1, std::move(param));
            break;
        }
        case 8: {  // SliceTf
            std::vector<int> dims = d.extents(3);
            const int x = net.input(dims);
            // Inside the braces the first list is made before the second, so the tensor numbers
            // follow the order of the inputs.
            net.bare(Tarn::OpType_SliceTf,
                     {x, net.ints(Triple(d, 0, 2)), net.ints(Triple(d, -1, 3))});
            break;
        }
        case 9: {  // Padding
            std::vector<int> dims = d.extents(3);
            const int x = net.input(dims);
            std::vector<int> pads;
            // Two pads for each of the three dimensions. All six are small in only about 3 nets of
            // 100 (0.55 to the sixth power).
            for (int i = 0; i < 6; ++i) pads.push_back(d.param(0, 2));
            Tarn::PaddingParamT param;
            param.mode = static_cast<Tarn::PaddingMode>(d.below(3));
            net.op(Tarn::OpType_Padding, {x, net.ints(pads)}, 1, std::move(param));
            break;
        }
        case 10: {  // SpaceToBatchND and BatchToSpaceND
            std::vector<int> dims = d.extents(2);
            // A batch of up to 4 lets BatchToSpaceND succeed at times: 2 by 2 blocks need a batch
            // divisible by 4.
            const int x = net.input({1 + d.below(4), 1 + d.below(2), dims[0], dims[1]});
            const int block = net.ints({d.param(1, 3), d.param(1, 3)});
            const int pads = net.ints({d.param(0, 2), d.param(0, 2), d.param(0, 2), d.param(0, 2)});
            net.bare(d.chance(50) ? Tarn::OpType_SpaceToBatchND : Tarn::OpType_BatchToSpaceND,
                     {x, block, pads});
            break;
        }
        case 11: {  // DepthToSpace and SpaceToDepth
            std::vector<int> dims = d.extents(2);
            // Four channels in at least half of the nets, since DepthToSpace with a block of 2
            // needs a multiple of 2 * 2.
            const int c = d.chance(50) ? 4 : 1 + d.below(16);
            const int x = net.input({1, c, dims[0], dims[1]});
            Tarn::BlockSizeParamT param;
            param.blockSize = d.param(1, 3);
            param.mode = static_cast<Tarn::BlockOrder>(d.below(2));
            net.op(d.chance(50) ? Tarn::OpType_DepthToSpace : Tarn::OpType_SpaceToDepth, {x}, 1,
                   std::move(param));
            break;
        }
        default: {  // Crop, its offsets in the parameter
            std::vector<int> dims = d.extents(2);
            const int x = net.input({1, 2, dims[0], dims[1]});
            const int like = net.input({1, 2, 1 + d.below(2), 1 + d.below(2)});
            Tarn::CropParamT param;
            param.axis = 2;
            // One offset for each dimension from axis 2 on, which in these tensors of rank 4 makes
            // two.
            param.offset = {d.param(0, 2), d.param(0, 2)};
            net.op(Tarn::OpType_Crop, {x, like}, 1, std::move(param));
            break;
        }
    }
    return net.finish();
}

// One integer of a vector, drawn near a limit.
inline void RewriteOne(Draw& d, std::vector<int>& values) {
    // An empty list is left alone, as below(0) would divide by zero.
    if (!values.empty()) values[d.below(static_cast<int>(values.size()))] = d.nearLimit();
}

// Rewrites one integer parameter of one op of the net with a value near a limit: a window's
// setting, a pooling's, a constant's value or an input's extent. False when the op drawn has
// none of them.
inline bool RewriteParameter(Draw& d, Tarn::NetT& net) {
    if (net.oplists.empty()) return false;
    // One op is drawn and no other tried: if it has nothing to rewrite the result is false,
    // RewriteNet returns nothing and the mutator falls back on libFuzzer's own mutation.
    Tarn::OpT& op = *net.oplists[d.below(static_cast<int>(net.oplists.size()))];
    const int32_t v = d.nearLimit();
    // Each As call gives null unless the union holds that very table, so the branches go by
    // parameter, not by op type: convolutions, deconvolutions, Dilation2D and the filter gradient
    // all come through here.
    if (auto* conv = op.param.AsConvolution2D()) {
        if (conv->common == nullptr) return false;
        Tarn::Convolution2DCommonT& c = *conv->common;
        int* fields[] = {&c.padX,    &c.padY,    &c.kernelX, &c.kernelY, &c.strideX,
                         &c.strideY, &c.dilateX, &c.dilateY, &c.group,   &c.outputCount};
        // 0 to 9 index the fields above and 10 stands for the pads list, so the bound must grow
        // with the array.
        const int field = d.below(11);
        if (field == 10) {
            // A net without explicit pads gets {0, 0, 0, 0} first, so that there is an entry to
            // rewrite. The pad mode stays as it was.
            if (c.pads.size() < 4) c.pads.resize(4, 0);
            RewriteOne(d, c.pads);
        } else {
            *fields[field] = v;
        }
        return true;
    }
    if (auto* pool = op.param.AsPoolParam()) {
        int* fields[] = {&pool->padX,    &pool->padY,    &pool->kernelX,
                         &pool->kernelY, &pool->strideX, &pool->strideY};
        *fields[d.below(6)] = v;
        return true;
    }
    if (auto* pool = op.param.AsPooling3DParam()) {
        std::vector<int>* vectors[] = {&pool->strides, &pool->kernels, &pool->pads};
        RewriteOne(d, *vectors[d.below(3)]);
        return true;
    }
    if (auto* conv = op.param.AsConvolution3DParam()) {
        if (conv->common == nullptr) return false;
        // The kernels are not among these lists, so weights held in the parameter fit them as
        // before.
        std::vector<int>* vectors[] = {&conv->common->dilates, &conv->common->strides,
                                       &conv->common->pads};
        RewriteOne(d, *vectors[d.below(3)]);
        return true;
    }
    // This also reaches the begins, ends, steps, pads and blocks that GenerateNet passes as
    // constants, since each is an op of its own. Constants without int32 values are given up.
    if (auto* blob = op.param.AsBlob()) {
        if (blob->int32s.empty()) return false;
        RewriteOne(d, blob->int32s);
        return true;
    }
    if (auto* input = op.param.AsInputParam()) {
        // An extent near 2^16 keeps the input within what the target feeds the engine.
        if (input->dims.empty()) return false;
        // For an input of 1 x 3 x 8 x 8, 2^15 in place of an 8 gives 786432 elements, which the
        // target accepts; 2^16 gives 1572864, above its 2^20, and the net is skipped.
        input->dims[d.below(static_cast<int>(input->dims.size()))] =
            d.chance(50) ? 1 << 15 : 1 << 16;
        return true;
    }
    if (auto* block = op.param.AsBlockSizeParam()) {
        block->blockSize = v;
        return true;
    }
    if (auto* crop = op.param.AsCropParam()) {
        RewriteOne(d, crop->offset);
        return true;
    }
    // GenerateNet makes no op with this parameter or the next one, so these branches serve nets
    // that came from elsewhere.
    if (auto* lrn = op.param.AsLRNParam()) {
        lrn->localSize = v;
        return true;
    }
    if (auto* slice = op.param.AsSliceParam()) {
        RewriteOne(d, slice->slicePoints);
        return true;
    }
    return false;
}

// The net of `data` with one parameter rewritten, or nothing when it is no net or has none.
inline std::vector<uint8_t> RewriteNet(Draw& d, const uint8_t* data, size_t size) {
    // Whole 8-byte words give the alignment that reading the model needs. The extra word keeps
    // room for a remainder (20 bytes take 3 words) and keeps the pointer valid for size 0.
    std::vector<uint64_t> aligned(size / 8 + 1);
    if (size != 0) std::memcpy(aligned.data(), data, size);
    // This must come before GetNet and UnPack, which follow the buffer's offsets without checking
    // them.
    if (!Tarn::verifyNetBuffer(aligned.data(), size)) return {};
    // UnPack copies everything into objects that the caller owns, so the net can be changed
    // without touching the buffer.
    std::unique_ptr<Tarn::NetT> net(Tarn::GetNet(aligned.data())->UnPack());
    if (!RewriteParameter(d, *net)) return {};
    flatbuffers::FlatBufferBuilder builder;
    // The net is packed anew, so its size may differ from that of the input and even exceed it;
    // the mutator compares it with maxSize before copying.
    builder.Finish(Tarn::Net::Pack(builder, net.get()));
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

}  // namespace tarn_lowering
