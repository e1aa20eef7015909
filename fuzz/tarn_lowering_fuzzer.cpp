// A Tarn model buffer from outside, resized as a session resizes it: scheduled, its constants
// made, shapes inferred and every op lowered into commands and raster regions. Lowering must
// refuse what it cannot lower; no region may read or write outside its tensors, which is checked
// here for every region the pass leaves. Besides libFuzzer's own mutations, the target makes nets
// of the ops whose lowering works out offsets, and rewrites a net's integer parameters, with
// strides, dilations, pads and extents near the limits of int32 (tarn_lowering_models.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "fuzz/tarn_lowering_models.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/schedule.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/schema/model.h"

// libFuzzer's mutation, absent from the replay program, which never mutates.
extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t* data, size_t size,
                                                         size_t maxSize);

namespace {

int64_t ElementCount(const Tarn::Tensor* tensor) {
    int64_t n = 1;
    for (int i = 0; i < tensor->dimensions(); ++i) n *= std::max(tensor->length(i), 0);
    return n;
}

// The lowest and highest element one view touches over a region's sizes.
void Span(const Tarn::Tensor::InsideDescribe::RegionView& view, const int32_t* size, int64_t* low,
          int64_t* high) {
    *low = *high = view.offset;
    for (int a = 0; a < 3; ++a) {
        const int64_t reach = int64_t{view.stride[a]} * (size[a] - 1);
        if (reach < 0) *low += reach;
        if (reach > 0) *high += reach;
    }
}

void CheckRegions(Tarn::Tensor* tensor, std::set<Tarn::Tensor*>& seen) {
    if (!seen.insert(tensor).second) return;
    const auto* describe = tensor->describe();
    if (describe->memoryType != Tarn::Tensor::InsideDescribe::MEMORY_VIRTUAL) return;
    for (const auto& region : describe->regions) {
        if (region.size[0] <= 0 || region.size[1] <= 0 || region.size[2] <= 0) continue;
        if (region.sourceTensor == nullptr) std::abort();
        int64_t low = 0, high = 0;
        Span(region.srcView, region.size, &low, &high);
        if (low < 0 || high >= ElementCount(region.sourceTensor)) std::abort();
        Span(region.dstView, region.size, &low, &high);
        if (low < 0 || high >= ElementCount(tensor)) std::abort();
        CheckRegions(region.sourceTensor, seen);
    }
}

// Constants and inputs of up to a million elements: larger ones only cost memory here.
bool ModestSizes(const Tarn::Net* net) {
    if (net->oplists() == nullptr) return true;
    for (const Tarn::Op* op : *net->oplists()) {
        const flatbuffers::Vector<int32_t>* dims = nullptr;
        if (const Tarn::Blob* blob = op->param_as_Blob()) dims = blob->dims();
        if (const Tarn::InputParam* input = op->param_as_InputParam()) dims = input->dims();
        if (dims == nullptr) continue;
        int64_t n = 1;
        for (int32_t d : *dims) {
            n *= std::max(d, 1);
            if (n > (1 << 20)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Models are read from aligned storage: copy, so that replayed inputs are aligned as well.
    std::vector<uint64_t> aligned(size / 8 + 1);
    if (size != 0) std::memcpy(aligned.data(), data, size);
    if (!Tarn::verifyNetBuffer(aligned.data(), size)) return 0;
    if (!ModestSizes(Tarn::GetNet(aligned.data()))) return 0;
    Tarn::ensureEngineRegistered();
    // The backend outlives the tensors that hold its memory.
    Tarn::Backend::Info backendInfo;
    backendInfo.threadCount = 1;
    Tarn::CPURuntime runtime(backendInfo);
    std::shared_ptr<Tarn::Backend> backend(runtime.onCreate());
    Tarn::Schedule::ScheduleInfo info =
        Tarn::Schedule::schedule(Tarn::GetNet(aligned.data()), {Tarn::ScheduleConfig()});
    if (!info.shapesValid || info.pipelines.empty()) return 0;
    std::vector<Tarn::Schedule::PipelineInfo>& pipeline = info.pipelines[0].second;
    std::vector<Tarn::Tensor*> constants, folded;
    if (Tarn::GeometryComputerUtils::buildConstantTensors(pipeline, backend, true, constants,
                                                          folded) != 0) {
        return 0;
    }
    // Lowered, not folded: the executions that folding would run have targets of their own.
    for (Tarn::Schedule::PipelineInfo& entry : pipeline) {
        if (entry.op->type() != Tarn::OpType_Const) entry.type = 0;
    }
    Tarn::GeometryComputer::Context context(backend, true);
    Tarn::CommandBuffer buffer;
    if (Tarn::GeometryComputerUtils::shapeComputeAndGeometryTransform(pipeline, buffer, context,
                                                                      backend, true) != 0) {
        return 0;
    }
    std::set<Tarn::Tensor*> seen;
    for (const Tarn::Command& command : buffer.commands) {
        for (Tarn::Tensor* tensor : command.inputs) CheckRegions(tensor, seen);
        for (Tarn::Tensor* tensor : command.outputs) CheckRegions(tensor, seen);
    }
    for (const auto& held : buffer.heldTensors) CheckRegions(held.get(), seen);
    return 0;
}

// Two mutations in ten make a new net of one op, three rewrite a parameter of the net near a
// limit, and the rest (or any whose net does not fit) are libFuzzer's own.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    tarn_lowering::Draw draw(seed);
    const int choice = draw.below(10);
    std::vector<uint8_t> made;
    if (choice < 2) {
        made = tarn_lowering::GenerateNet(draw);
    } else if (choice < 5) {
        made = tarn_lowering::RewriteNet(draw, data, size);
    }
    if (!made.empty() && made.size() <= maxSize) {
        std::memcpy(data, made.data(), made.size());
        return made.size();
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
