/*
 * Turns a net and a list of configs into tensors, one op list with backend settings per config,
 * and name maps of the input and output tensors. The net is validated first, and the later passes
 * index into it without further checks. One tensor list is created for the net and shared by all
 * pipelines, which hold raw pointers into it, and the result takes ownership at the end. Tensor
 * usage is derived from the ops of all configs together, then adjusted by the names to keep, and
 * only then are the maps filled.
 */
#include "tarn/core/schedule.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "tarn/core/messages.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

using TensorList = std::vector<std::shared_ptr<Tensor>>;
using IndexVector = flatbuffers::Vector<int32_t>;

// An absent list passes, since an op may have no inputs or no outputs. Later passes therefore test
// for null but not for range.
bool IndexesInRange(const IndexVector* indexes, int count) {
    if (indexes == nullptr) {
        return true;
    }
    for (int32_t index : *indexes) {
        if (index < 0 || index >= count) return false;
    }
    return true;
}

// Three strides are required because CreateStaticTensors reads entries 0 to 2 of each view without
// looking at the size.
bool ViewUsable(const View* view) {
    return view != nullptr && view->stride() != nullptr && view->stride()->size() >= 3;
}

bool RegionUsable(const Region* region, int count) {
    return region != nullptr && ViewUsable(region->src()) && ViewUsable(region->dst()) &&
           region->size() != nullptr && region->size()->size() >= 3 && region->origin() >= 0 &&
           region->origin() < count;
}

bool IsStatic(const Net* net) { return net->usage() == NetUsage_InferenceStatic; }

// Everything scheduling reads by index or position is checked here first, so that the passes
// below can trust the model.
bool NetFitForSchedule(const Net* net) {
    if (net->oplists() == nullptr || net->tensorName() == nullptr) {
        return false;
    }
    const int count = static_cast<int>(net->tensorName()->size());
    const bool isStatic = IsStatic(net);
    if (const auto* describes = net->tensorDescribes()) {
        for (const TensorDescribe* describe : *describes) {
            if (describe == nullptr || describe->index() < 0 || describe->index() >= count) {
                return false;
            }
            // Blobs and regions are read only when static tensors are created and marked, so for
            // other nets their content does not matter and is not a reason to reject the model.
            if (!isStatic) continue;
            if (describe->blob() != nullptr && describe->blob()->dims() != nullptr &&
                describe->blob()->dims()->size() > kMaxTensorDimensions) {
                return false;
            }
            if (describe->regions() != nullptr) {
                for (const Region* region : *describe->regions()) {
                    if (!RegionUsable(region, count)) return false;
                }
            }
        }
    }
    for (const Op* op : *net->oplists()) {
        if (op == nullptr || !IndexesInRange(op->inputIndexes(), count) ||
            !IndexesInRange(op->outputIndexes(), count)) {
            return false;
        }
        // Creating the tensors reads output 0 of Const and Input ops directly, so an empty output
        // list has to be refused here.
        const bool needsOutput = op->type() == OpType_Const || op->type() == OpType_Input;
        if (needsOutput && (op->outputIndexes() == nullptr || op->outputIndexes()->size() == 0)) {
            return false;
        }
        if (op->type() == OpType_Input) {
            const InputParam* param = op->param_as_InputParam();
            if (param != nullptr && param->dims() != nullptr &&
                param->dims()->size() > kMaxTensorDimensions) {
                return false;
            }
        }
    }
    // Each tensor is written by one op at most, and no op reads what a later op writes: shape
    // inference and lowering go through the ops once, in order, and views made early must keep
    // their shapes.
    std::vector<int> writer(count, -1);
    // writer[t] holds the position of the op that writes tensor t, or -1 when none does. An index
    // listed twice, even within one op's outputs, is refused because its slot is already taken.
    int position = 0;
    for (const Op* op : *net->oplists()) {
        if (op->outputIndexes() != nullptr) {
            for (int32_t index : *op->outputIndexes()) {
                if (writer[index] != -1) return false;
                writer[index] = position;
            }
        }
        ++position;
    }
    position = 0;
    for (const Op* op : *net->oplists()) {
        if (op->inputIndexes() != nullptr) {
            for (int32_t index : *op->inputIndexes()) {
                // If the op at position 1 reads tensor 5 and the op at position 2 writes it,
                // writer[5] is 2, which is greater than 1, and the net is refused. A tensor that
                // no op writes has -1 and passes.
                if (writer[index] > position) return false;
            }
        }
        ++position;
    }
    return true;
}

// The describe of each tensor index, or null.
std::vector<const TensorDescribe*> IndexDescribes(const Net* net, int count) {
    // When two describes name the same index, the later one in the list takes the slot. Indexes
    // were range-checked by NetFitForSchedule, so the write needs no test.
    std::vector<const TensorDescribe*> slots(count, nullptr);
    if (const auto* describes = net->tensorDescribes()) {
        for (const TensorDescribe* describe : *describes) slots[describe->index()] = describe;
    }
    return slots;
}

void CreateStaticTensors(const Net* net, TensorList& tensors) {
    const int count = static_cast<int>(tensors.size());
    const std::vector<const TensorDescribe*> describes = IndexDescribes(net, count);
    for (int i = 0; i < count; ++i) {
        const Blob* blob = describes[i] != nullptr ? describes[i]->blob() : nullptr;
        if (blob != nullptr && blob->dims() != nullptr) {
            tensors[i] =
                std::make_shared<Tensor>(static_cast<int>(blob->dims()->size()), Tensor::CAFFE);
            for (int k = 0; k < static_cast<int>(blob->dims()->size()); ++k) {
                tensors[i]->setLength(k, blob->dims()->Get(k));
            }
        } else {
            // Without blob dims the tensor still has to exist, because ops and regions refer to it
            // by index. It gets one dimension whose length is not set here.
            tensors[i] = std::make_shared<Tensor>(1, Tensor::CAFFE);
        }
        tensors[i]->setType(blob != nullptr ? blob->dataType() : DataType_Float32);
    }
    // A second pass is needed because a region may originate from a tensor with a higher index.
    // All tensor objects must exist, and no slot may be replaced any more, before their raw
    // pointers are stored in regions.
    for (int i = 0; i < count; ++i) {
        const TensorDescribe* describe = describes[i];
        Tensor::InsideDescribe* inside = tensors[i]->describe();
        const Blob* blob = describe != nullptr ? describe->blob() : nullptr;
        inside->layout = static_cast<TARN_DATA_FORMAT>(blob != nullptr ? blob->dataFormat()
                                                                       : TARN_DATA_FORMAT_NCHW);
        if (describe == nullptr || describe->regions() == nullptr) continue;
        // A tensor described by regions is a set of views onto other tensors, so it is marked
        // virtual and its content is defined by the copied offsets, strides and sizes.
        inside->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        inside->regions.reserve(describe->regions()->size());
        for (const Region* region : *describe->regions()) {
            Tensor::InsideDescribe::Region target;
            target.srcView.offset = region->src()->offset();
            target.dstView.offset = region->dst()->offset();
            for (int k = 0; k < 3; ++k) {
                target.srcView.stride[k] = region->src()->stride()->Get(k);
                target.dstView.stride[k] = region->dst()->stride()->Get(k);
                target.size[k] = region->size()->Get(k);
            }
            target.sourceTensor = tensors[region->origin()].get();
            inside->regions.push_back(target);
        }
    }
    // This runs before MarkTensorUsage, which tests for CONSTANT so that a constant whose Const op
    // was not selected is not turned into an input.
    for (const Op* op : *net->oplists()) {
        if (op->type() == OpType_Const) {
            tensors[op->outputIndexes()->Get(0)]->describe()->usage =
                Tensor::InsideDescribe::CONSTANT;
        }
    }
}

// False when an Input op declares a negative extent other than a leading -1.
bool CreateNetTensors(const Net* net, TensorList& tensors) {
    const int count = static_cast<int>(tensors.size());
    const std::vector<const TensorDescribe*> describes = IndexDescribes(net, count);
    for (int i = 0; i < count; ++i) {
        // Each tensor starts with four dimensions and the float type. Only the outputs of Input
        // ops get their declared shape below.
        tensors[i] = std::make_shared<Tensor>(4, Tensor::CAFFE);
        tensors[i]->setType(DataType_Float32);
        const TensorQuantInfo* quant =
            describes[i] != nullptr ? describes[i]->quantInfo() : nullptr;
        if (quant != nullptr) {
            auto params = std::make_shared<TensorQuantParams>();
            params->scale = quant->scale();
            params->zero = quant->zero();
            params->min = quant->min();
            params->max = quant->max();
            params->type = DataType_Int8;
            tensors[i]->describe()->quantInfo = std::move(params);
        }
    }
    bool valid = true;
    for (const Op* op : *net->oplists()) {
        if (op->type() != OpType_Input) continue;
        Tensor* tensor = tensors[op->outputIndexes()->Get(0)].get();
        const InputParam* param = op->param_as_InputParam();
        const IndexVector* dims = param != nullptr ? param->dims() : nullptr;
        const int dimensionCount = dims != nullptr ? static_cast<int>(dims->size()) : 0;
        for (int k = 0; k < dimensionCount; ++k) {
            const int extent = dims->Get(k);
            // A leading -1 stands for an open batch and becomes 1, so dims of -1, 3, 224, 224 give
            // 1, 3, 224, 224. A -1 at a later position falls through and makes the result invalid.
            if (extent == -1 && k == 0) {
                tensor->setLength(k, 1);
                continue;
            }
            // A bad extent does not stop the loop. The remaining inputs are still set up, and the
            // caller learns of it through shapesValid.
            if (extent < 0) valid = false;
            tensor->setLength(k, extent);
        }
        // The tensor was made with four dimensions, so the count is replaced by the declared one:
        // dims of -1, 10 leave 2, and an Input op without dims leaves 0.
        tensor->buffer().dimensions = dimensionCount;
        tensor->setType(param != nullptr ? param->dataType() : DataType_Float32);
        tensor->describe()->layout = static_cast<TARN_DATA_FORMAT>(
            param != nullptr ? param->dataFormat() : TARN_DATA_FORMAT_NC4HW4);
    }
    return valid;
}

// Input and output usages from which ops produce and read each tensor.
void MarkTensorUsage(const Net* net, const std::vector<const Op*>& ops, const TensorList& tensors,
                     bool isStatic) {
    // For ops where the first reads tensor 0 and writes 1, and the second reads 1 and writes 2,
    // consumed is {0, 1} and produced is {1, 2}. Tensor 0 becomes an input, 2 an output, and 1
    // keeps its usage.
    std::set<int> produced;
    std::set<int> consumed;
    // Regions move data without any op. The described tensor therefore counts as produced and each
    // origin as consumed; otherwise a view read by an op would look like a net input, and a tensor
    // read only through a view like an output.
    if (isStatic && net->tensorDescribes() != nullptr) {
        for (const TensorDescribe* describe : *net->tensorDescribes()) {
            if (describe->regions() == nullptr || describe->regions()->size() == 0) continue;
            produced.insert(describe->index());
            for (const Region* region : *describe->regions()) consumed.insert(region->origin());
        }
    }
    for (const Op* op : ops) {
        if (op->outputIndexes() != nullptr) {
            produced.insert(op->outputIndexes()->begin(), op->outputIndexes()->end());
        }
        if (op->inputIndexes() != nullptr) {
            consumed.insert(op->inputIndexes()->begin(), op->inputIndexes()->end());
        }
    }
    for (int index : consumed) {
        if (produced.count(index) != 0) continue;
        auto* describe = tensors[index]->describe();
        if (describe->usage != Tensor::InsideDescribe::CONSTANT) {
            describe->usage = Tensor::InsideDescribe::INPUT;
        }
    }
    for (int index : produced) {
        if (consumed.count(index) == 0) {
            tensors[index]->describe()->usage = Tensor::InsideDescribe::OUTPUT;
        }
    }
}

std::string TensorNameAt(const Net* net, int index) { return net->tensorName()->Get(index)->str(); }

// The ops of one request in net order, Input ops included.
std::vector<const Op*> SelectOps(const Net* net, const ScheduleConfig::Route& route) {
    const auto& oplists = *net->oplists();
    std::vector<const Op*> selected;
    // With no route, the whole net is taken. Input ops are left out here, whereas a route may
    // select them and schedule() drops them.
    if (route.inputs.empty() && route.outputs.empty()) {
        for (const Op* op : oplists) {
            if (op->type() != OpType_Input) selected.push_back(op);
        }
        return selected;
    }
    // A needed tensor pulls in the op that writes it. A route input does not, which is where the
    // backward walk stops.
    enum : uint8_t { kUnset = 0, kNeeded = 1, kRouteInput = 2 };
    const int tensorCount = static_cast<int>(net->tensorName()->size());
    std::vector<uint8_t> tensorMask(tensorCount, kUnset);
    std::vector<uint8_t> opMask(oplists.size(), 0);
    const std::unordered_set<std::string> inputs(route.inputs.begin(), route.inputs.end());
    const std::unordered_set<std::string> outputs(route.outputs.begin(), route.outputs.end());
    auto markNeeded = [&tensorMask](const IndexVector* indexes) {
        if (indexes == nullptr) return;
        for (int32_t index : *indexes) {
            // A route input keeps its mark even when a selected op reads it; losing it would drag
            // the ops before the route into the selection.
            if (tensorMask[index] != kRouteInput) tensorMask[index] = kNeeded;
        }
    };
    if (route.mode == ScheduleConfig::ROUTE_BY_TENSOR) {
        for (int i = 0; i < tensorCount; ++i) {
            const std::string name = TensorNameAt(net, i);
            if (outputs.count(name) != 0) tensorMask[i] = kNeeded;
            // This comes after the output test so that a tensor named as both ends up as a route
            // input.
            if (inputs.count(name) != 0) tensorMask[i] = kRouteInput;
        }
    } else {
        for (std::size_t i = 0; i < oplists.size(); ++i) {
            const Op* op = oplists[i];
            if (op->name() == nullptr) continue;
            const std::string name = op->name()->str();
            if (outputs.count(name) != 0) {
                opMask[i] = 1;
                markNeeded(op->outputIndexes());
                // The walk skips ops that are already selected, so the inputs of a named output op
                // must be marked here or its producers would be missed.
                markNeeded(op->inputIndexes());
            }
            if (inputs.count(name) != 0) {
                // A named input op is itself part of the route, but its own inputs are not marked,
                // so it alone does not pull in the ops before it.
                opMask[i] = 1;
                if (op->outputIndexes() != nullptr) {
                    for (int32_t index : *op->outputIndexes()) tensorMask[index] = kRouteInput;
                }
            }
        }
    }
    // Walk backwards from the needed tensors until the route inputs.
    bool changed = true;
    // Ops are scanned forwards while need spreads backwards, so several passes may be required.
    // For a chain A, B, C with C's output needed, the passes add C, then B, then A, and a fourth
    // finds nothing and ends the loop. Each pass but the last selects at least one op, so the loop
    // terminates.
    while (changed) {
        changed = false;
        for (std::size_t i = 0; i < oplists.size(); ++i) {
            if (opMask[i] != 0) continue;
            const Op* op = oplists[i];
            if (op->outputIndexes() != nullptr) {
                for (int32_t index : *op->outputIndexes()) {
                    if (tensorMask[index] == kNeeded) {
                        opMask[i] = 1;
                        changed = true;
                        break;
                    }
                }
            }
            if (opMask[i] != 0) markNeeded(op->inputIndexes());
        }
    }
    // Collecting by position restores net order, whatever order the walk found the ops in.
    // Producers thus stay ahead of their readers.
    for (std::size_t i = 0; i < oplists.size(); ++i) {
        if (opMask[i] != 0) selected.push_back(oplists[i]);
    }
    return selected;
}

std::vector<Tensor*> TensorsOf(const IndexVector* indexes, const TensorList& tensors) {
    std::vector<Tensor*> result;
    if (indexes == nullptr) return result;
    result.reserve(indexes->size());
    for (int32_t index : *indexes) result.push_back(tensors[index].get());
    return result;
}

}  // namespace

TarnForwardType Schedule::getApprociateType(const ScheduleConfig& config) {
    TarnForwardType type = config.forwardType;
    if (type == FORWARD_AUTO) {
        // Kinds are tried in ascending order and the first with a usable creator wins. If none has
        // one, the type stays FORWARD_AUTO and goes through the lookup below like any other.
        for (int candidate = 1; candidate <= 11; ++candidate) {
            if (TarnGetExtraRuntimeCreator(static_cast<TarnForwardType>(candidate)) != nullptr) {
                type = static_cast<TarnForwardType>(candidate);
                break;
            }
        }
    }
    if (TarnGetExtraRuntimeCreator(type) != nullptr) {
        return type;
    }
    TARN_PRINT("Can't Find type=%d backend, use %d instead\n", type, config.fallbackType);
    // The fallback kind is returned without a lookup of its own, so a caller must still be ready
    // for it to have no creator.
    return config.fallbackType;
}

Schedule::ScheduleInfo Schedule::schedule(const Net* net,
                                          const std::vector<ScheduleConfig>& configs) {
    ScheduleInfo result;
    // A refused net returns before any tensor or pipeline is made, so the result holds neither.
    if (net == nullptr || !NetFitForSchedule(net)) {
        TARN_PRINT("Error net for schedule\n");
        return result;
    }
    const int count = static_cast<int>(net->tensorName()->size());
    const bool isStatic = IsStatic(net);
    TensorList tensors(count);
    if (isStatic) {
        CreateStaticTensors(net, tensors);
        result.shapesValid = true;
    } else {
        result.shapesValid = CreateNetTensors(net, tensors);
    }

    std::vector<const Op*> scheduledOps;
    for (const ScheduleConfig& config : configs) {
        std::vector<PipelineInfo> infos;
        for (const Op* op : SelectOps(net, config.route)) {
            // Input ops do no work in a pipeline, as their tensors were shaped at creation.
            // Keeping them out of scheduledOps also leaves their tensors without a producer, which
            // is how MarkTensorUsage recognises inputs.
            if (op->type() == OpType_Input) continue;
            PipelineInfo info;
            info.op = op;
            info.outputs = TensorsOf(op->outputIndexes(), tensors);
            info.inputs = TensorsOf(op->inputIndexes(), tensors);
            infos.push_back(std::move(info));
            scheduledOps.push_back(op);
        }
        Backend::Info backendInfo;
        backendInfo.type = getApprociateType(config);
        backendInfo.threadCount = config.threadCount;
        backendInfo.config = config.backendConfig;
        backendInfo.mode = 0;
        result.pipelines.emplace_back(backendInfo, std::move(infos));
    }
    // This waits until every config has added its ops. A tensor written in one pipeline and read
    // in another is then intermediate, not an output of the first and an input of the second.
    MarkTensorUsage(net, scheduledOps, tensors, isStatic);

    // A name that occurs twice finds its later tensor here.
    std::unordered_map<std::string, int> tensorIndexes;
    for (int i = 0; i < count; ++i) tensorIndexes[TensorNameAt(net, i)] = i;
    auto keep = [&](const std::string& name, bool reportUnknown) {
        auto found = tensorIndexes.find(name);
        if (found == tensorIndexes.end()) {
            if (reportUnknown) TARN_PRINT("Bad outputname: %s\n", name.c_str());
            return;
        }
        Tensor* tensor = tensors[found->second].get();
        // An intermediate tensor is promoted to an output and reaches the map in the loop below.
        // One that already has a role, such as an input or a constant, keeps that usage and is
        // only listed among the outputs as well.
        if (tensor->describe()->usage == Tensor::InsideDescribe::NORMAL) {
            tensor->describe()->usage = Tensor::InsideDescribe::OUTPUT;
        } else {
            result.outputs.emplace(name, tensor);
        }
    };
    for (const ScheduleConfig& config : configs) {
        for (const std::string& name : config.keepTensors) keep(name, true);
    }
    if (net->outputName() != nullptr) {
        for (const flatbuffers::String* name : *net->outputName()) {
            if (name != nullptr) keep(name->str(), false);
        }
    }
    // The maps keep the first tensor of a name that occurs twice.
    for (int i = 0; i < count; ++i) {
        const int usage = tensors[i]->describe()->usage;
        if (usage == Tensor::InsideDescribe::INPUT) {
            result.inputs.emplace(TensorNameAt(net, i), tensors[i].get());
        } else if (usage == Tensor::InsideDescribe::OUTPUT) {
            result.outputs.emplace(TensorNameAt(net, i), tensors[i].get());
        }
    }
    result.tensors.reserve(count);
    // Ownership moves to the result last, since this empties the local list that the steps above
    // read. The tensor objects stay where they are, so the raw pointers in pipelines, regions and
    // maps remain valid as long as the result's tensors live.
    for (auto& tensor : tensors) result.tensors.emplace_back(0, std::move(tensor));
    return result;
}

}  // namespace Tarn
