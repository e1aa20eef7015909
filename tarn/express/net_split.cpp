/*
 * Turns a serialised net into runnable modules. createSubGraphs checks each named sub-graph,
 * rebuilds it as a net of its own and gives it to loadNet, filling a map in which If and While ops
 * find their bodies; the map must therefore be filled before a net that uses it is loaded. loadNet
 * either wraps the bytes in one static module or cuts the op list into units, builds a module per
 * unit and joins them through numbered slots that carry tensors from one to the next. Tensor
 * indexes are followed unchecked while splitting, so a net has to pass netFitForLoading first.
 */
#include "tarn/express/net_split.h"

#include <memory>
#include <set>

#include "tarn/core/messages.h"
#include "tarn/express/static_module.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace Express {
namespace {

// A stretch of ops that becomes one module. `ops` holds positions in the net's op list; `inputs`
// and `outputs` hold tensor indexes, whose order is also the order of the module's arguments and
// results.
struct Unit {
    std::vector<int> ops;
    std::vector<int> inputs;
    std::vector<int> outputs;
    // A mark of 3 is a tensor both read and written inside the unit, hidden from other units until
    // one asks for it.
    std::vector<uint8_t> marks;  // 1 read, 2 written, for units of several ops
};

bool splits(int type) { return type == OpType_While || type == OpType_If || type == OpType_Where; }

// Works in two passes. The first groups ops in list order: A, B, If, C gives {A, B}, {If}, {C}.
// The second finds what each unit takes and gives, and may add outputs to earlier units when a
// later one needs a tensor they had kept internal.
std::vector<Unit> splitIntoUnits(const Net* net, const std::set<int>& inputTensors,
                                 const std::set<int>& outputTensors) {
    const auto& ops = *net->oplists();
    const int tensorCount = static_cast<int>(net->tensorName()->size());
    std::vector<Unit> units;
    Unit current;
    for (flatbuffers::uoffset_t i = 0; i < ops.size(); ++i) {
        const int type = ops.Get(i)->type();
        // Input ops belong to no unit: their tensors come from the caller, and repack makes new
        // Input ops for whatever a unit reads.
        if (type == OpType_Input) continue;
        if (splits(type)) {
            if (!current.ops.empty()) units.push_back(std::move(current));
            // The run was moved from, so it is reset to a known empty state before it collects ops
            // again.
            current = Unit();
            units.push_back(Unit{{static_cast<int>(i)}, {}, {}, {}});
        } else {
            current.ops.push_back(static_cast<int>(i));
        }
    }
    if (!current.ops.empty()) units.push_back(std::move(current));

    for (size_t u = 0; u < units.size(); ++u) {
        Unit& unit = units[u];
        // A lone op shows all its tensors in its own order, so it needs no marks. This holds for a
        // run of one ordinary op as well as for control flow.
        if (unit.ops.size() == 1) {
            const Op* op = ops.Get(unit.ops[0]);
            if (op->inputIndexes())
                unit.inputs.assign(op->inputIndexes()->begin(), op->inputIndexes()->end());
            if (op->outputIndexes())
                unit.outputs.assign(op->outputIndexes()->begin(), op->outputIndexes()->end());
        } else {
            // If A reads 0 and writes 1, and B reads 1 and writes 2, the marks are 1, 3, 2: the
            // unit takes tensor 0, gives tensor 2 and keeps tensor 1 internal.
            unit.marks.assign(tensorCount, 0);
            for (int index : unit.ops) {
                const Op* op = ops.Get(index);
                if (op->inputIndexes())
                    for (int t : *op->inputIndexes()) unit.marks[t] |= 1;
                if (op->outputIndexes())
                    for (int t : *op->outputIndexes()) unit.marks[t] |= 2;
            }
            for (int t = 0; t < tensorCount; ++t) {
                if (unit.marks[t] == 1) unit.inputs.push_back(t);
                if (unit.marks[t] == 2) unit.outputs.push_back(t);
                // An internal tensor still has to leave the unit when the caller asked for it.
                if (unit.marks[t] == 3 && outputTensors.count(t) != 0) unit.outputs.push_back(t);
            }
        }
        for (int t : unit.inputs) {
            if (inputTensors.count(t) != 0) continue;
            bool provided = false;
            // Only units before this one can provide the tensor, since units keep the op order.
            for (size_t e = 0; e < u && !provided; ++e) {
                for (int o : units[e].outputs) provided |= o == t;
            }
            for (size_t e = 0; e < u && !provided; ++e) {
                Unit& earlier = units[e];
                // Units without marks already list all their outputs, so the loop above has
                // searched them in full.
                if (earlier.marks.empty() || (earlier.marks[t] & 2) == 0) continue;
                // Exposes the internal tensor. Lowering the mark to 2 records that it is now a
                // plain output; the next unit that reads it finds it in `outputs`, so it is not
                // added twice.
                if (earlier.marks[t] == 3) {
                    earlier.outputs.push_back(t);
                    earlier.marks[t] = 2;
                }
                provided = true;
            }
            // This only reports. The tensor stays in the unit's inputs and loading goes on.
            if (!provided) {
                TARN_PRINT("%d tensor [ %s ] is input but not found\n", t,
                           net->tensorName()->Get(t)->c_str());
            }
        }
    }
    for (Unit& unit : units) unit.marks.clear();
    return units;
}

// Keeps the order of `tensors` and copies the strings, so the names do not depend on the net's
// buffer.
std::vector<std::string> namesOf(const Net* net, const std::vector<int>& tensors) {
    std::vector<std::string> names;
    for (int t : tensors) names.push_back(net->tensorName()->Get(t)->str());
    return names;
}

// The unit's ops as a net of their own, with an Input op for each of its inputs.
std::unique_ptr<StaticModule> repack(const Net* net, const Unit& unit,
                                     const Module::Config& options, bool nested) {
    NetT packed;
    // The full name list is kept, not just the names in use, so tensor 7 of the whole net is still
    // tensor 7 here and the ops can be copied without renumbering.
    for (const flatbuffers::String* name : *net->tensorName())
        packed.tensorName.push_back(name->str());
    if (const auto* describes = net->tensorDescribes()) {
        for (const TensorDescribe* describe : *describes) {
            packed.tensorDescribes.emplace_back(describe->UnPack());
        }
    }
    // The Input ops go in ahead of the unit's ops, so each input is declared before an op reads
    // it.
    for (int t : unit.inputs) {
        auto input = std::make_unique<OpT>();
        input->type = OpType_Input;
        InputParamT param;
        param.dims = {0, 0, -1, -1};
        param.dataType = DataType_Float32;
        param.dataFormat = TARN_DATA_FORMAT_NC4HW4;
        input->param.Set(std::move(param));
        input->outputIndexes = {t};
        packed.oplists.push_back(std::move(input));
    }
    for (int index : unit.ops) packed.oplists.emplace_back(net->oplists()->Get(index)->UnPack());
    flatbuffers::FlatBufferBuilder builder(1024);
    builder.Finish(Net::Pack(builder, &packed));
    // The builder owns these bytes and frees them on return, so the module must not go on using
    // the pointer after construction.
    auto module = std::make_unique<StaticModule>(builder.GetBufferPointer(), builder.GetSize(),
                                                 namesOf(net, unit.inputs),
                                                 namesOf(net, unit.outputs), options, nested);
    if (!module->runnable()) return nullptr;
    return module;
}

// A missing list counts as empty and passes. Valid indexes run from 0 to count - 1.
bool inRange(const flatbuffers::Vector<int32_t>* indexes, int count) {
    if (indexes == nullptr) return true;
    for (int32_t index : *indexes) {
        if (index < 0 || index >= count) return false;
    }
    return true;
}

}  // namespace

// On failure the map keeps the sub-graphs added before the bad one.
bool createSubGraphs(const Net* net, const Module::Config& options,
                     std::map<std::string, SubGraph>& subGraphs) {
    if (net->subgraphs() == nullptr) return true;
    int position = 0;
    for (const NetSubGraph* graph : *net->subgraphs()) {
        const auto* tensors = graph->tensors();
        const int count = tensors == nullptr ? 0 : static_cast<int>(tensors->size());
        // The order of the tests matters: `nodes` must be known to exist before its size is read.
        bool fit = graph->name() != nullptr && graph->inputs() != nullptr &&
                   graph->outputs() != nullptr && tensors != nullptr && graph->nodes() != nullptr &&
                   graph->nodes()->size() > 0 && inRange(graph->inputs(), count) &&
                   inRange(graph->outputs(), count);
        // Having `fit` in the condition stops at the first bad op and also keeps a null `nodes`
        // from being read.
        for (flatbuffers::uoffset_t i = 0; fit && i < graph->nodes()->size(); ++i) {
            const Op* op = graph->nodes()->Get(i);
            fit = inRange(op->inputIndexes(), count) && inRange(op->outputIndexes(), count);
        }
        if (const auto* describes = fit ? graph->tensorDescribes() : nullptr) {
            for (const TensorDescribe* describe : *describes) {
                fit &= describe->index() >= 0 && describe->index() < count;
            }
        }
        if (!fit) {
            TARN_PRINT(
                "Invalid net, sub-graph %d lacks a name, index lists or ops, or refers to "
                "a tensor outside its list\n",
                position);
            return false;
        }
        SubGraph entry;
        for (int index : *graph->inputs()) entry.inputs.push_back(tensors->Get(index)->str());
        for (int index : *graph->outputs()) entry.outputs.push_back(tensors->Get(index)->str());
        NetT unpacked;
        std::unique_ptr<NetSubGraphT> sub(graph->UnPack());
        // The unpacked lists are moved, not copied, into a net whose indexes keep their meaning
        // because the sub-graph's own tensor list goes along.
        unpacked.oplists = std::move(sub->nodes);
        unpacked.tensorName = std::move(sub->tensors);
        unpacked.tensorDescribes = std::move(sub->tensorDescribes);
        flatbuffers::FlatBufferBuilder builder(1024);
        builder.Finish(Net::Pack(builder, &unpacked));
        if (!netFitForLoading(GetNet(builder.GetBufferPointer()), entry.outputs)) return false;
        // The map does not hold this graph yet, so its If and While ops are given only the
        // sub-graphs listed before it.
        std::shared_ptr<Module> module(loadNet(entry.inputs, entry.outputs,
                                               builder.GetBufferPointer(), builder.GetSize(),
                                               options, subGraphs, true));
        if (module == nullptr) return false;
        module->setName(graph->name()->str());
        entry.m = std::move(module);
        // A map emplace keeps the entry already there, so a repeated name does not replace the
        // first sub-graph.
        subGraphs.emplace(graph->name()->str(), std::move(entry));
        ++position;
    }
    return true;
}

// The caller owns the returned module. Results follow the order of `outputs`, and arguments that
// of `inputs`, not the tensor order in the net.
Module* loadNet(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                const uint8_t* bytes, std::size_t length, const Module::Config& options,
                const std::map<std::string, SubGraph>& subGraphs, bool nested) {
    const Net* net = GetNet(bytes);
    // The option sends a net without control flow through the pipeline path too.
    bool split = options.forceSplit;
    for (const Op* op : *net->oplists()) split |= splits(op->type());
    if (!split) {
        auto module =
            std::make_unique<StaticModule>(bytes, length, inputs, outputs, options, false);
        // The constructor said why when it could not build a session.
        return module->runnable() ? module.release() : nullptr;
    }
    std::set<int> inputTensors, outputTensors;
    std::map<std::string, int> inputNames, outputNames;
    const auto& names = *net->tensorName();
    for (flatbuffers::uoffset_t t = 0; t < names.size(); ++t) {
        const std::string name = names.Get(t)->str();
        for (const std::string& wanted : inputs) {
            if (wanted != name) continue;
            inputTensors.insert(static_cast<int>(t));
            inputNames.emplace(name, static_cast<int>(t));
        }
        for (const std::string& wanted : outputs) {
            if (wanted != name) continue;
            outputTensors.insert(static_cast<int>(t));
            outputNames.emplace(name, static_cast<int>(t));
        }
    }
    std::vector<int> requestedInputs, requestedOutputs;
    for (const std::string& name : inputs) requestedInputs.push_back(inputNames[name]);
    // Relies on each output name being borne by a tensor, as netFitForLoading checks; the lookup
    // would otherwise yield 0.
    for (const std::string& name : outputs) requestedOutputs.push_back(outputNames[name]);

    std::vector<Unit> units = splitIntoUnits(net, inputTensors, outputTensors);
    std::vector<PipelineModule::Entry> entries;
    std::map<int, int> slots;
    // Gives a tensor the next free slot at first sight and the same one afterwards: tensors 7, 3,
    // 7 get slots 0, 1, 0.
    auto slotOf = [&slots](int t) {
        return slots.emplace(t, static_cast<int>(slots.size())).first->second;
    };
    for (int t : requestedInputs) slotOf(t);
    // Slots are handed out for all units first, so the plain lookups below find an existing entry
    // and do not insert one.
    for (const Unit& unit : units) {
        for (int t : unit.inputs) slotOf(t);
        for (int t : unit.outputs) slotOf(t);
    }
    for (const Unit& unit : units) {
        const Op* op = net->oplists()->Get(unit.ops[0]);
        std::shared_ptr<Module> module;
        if (unit.ops.size() == 1 && op->type() == OpType_If) {
            module.reset(IfModule::create(op, subGraphs));
        } else if (unit.ops.size() == 1 && op->type() == OpType_While) {
            module.reset(WhileModule::create(op, subGraphs));
        } else {
            module = repack(net, unit, options, nested);
        }
        if (module == nullptr) return nullptr;
        PipelineModule::Entry entry;
        entry.module = std::move(module);
        for (int t : unit.inputs) entry.inputSlots.push_back(slots[t]);
        for (int t : unit.outputs) entry.outputSlots.push_back(slots[t]);
        entries.push_back(std::move(entry));
    }
    std::vector<int> inputSlots, outputSlots;
    for (int t : requestedInputs) inputSlots.push_back(slots[t]);
    // Uses slotOf because a requested output may be one that no unit lists; it then gets a slot of
    // its own, counted in the total passed below.
    for (int t : requestedOutputs) outputSlots.push_back(slotOf(t));
    return PipelineModule::assemble(std::move(entries), std::move(inputSlots),
                                    std::move(outputSlots), static_cast<int>(slots.size()));
}

}  // namespace Express
}  // namespace Tarn
