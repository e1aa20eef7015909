/*
 * Turns a graph of expressions into a flat list of modules that run one after another over a
 * shared table of variables. Building walks the graph from the outputs back to the inputs, numbers
 * the expression outputs as slots of that table, and makes entries that name the slots they read
 * and write. A forward call fills the input slots, runs the entries in stored order and then reads
 * the output slots. An entry must therefore come after those that produce its inputs, which the
 * post-order walk provides.
 */
#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "tarn/express/module.h"
#include "tarn/express/single_expr_module.h"

namespace Tarn {
namespace Express {

Module* Module::extract(const std::vector<VARP>& inputs, const std::vector<VARP>& outputs, bool) {
    return new PipelineModule(inputs, outputs);
}

PipelineModule::PipelineModule(const std::vector<VARP>& inputs, const std::vector<VARP>& outputs,
                               const Transform& transform) {
    setType("_pipeline_module__");
    std::set<const Expr*> inputExprs;
    for (const VARP& input : inputs) inputExprs.insert(input->expr().first.get());

    // Post-order from the outputs, stopping at the inputs.
    std::vector<EXPRP> order;
    std::set<const Expr*> visited;
    for (const VARP& output : outputs) {
        Expr::visit(
            output->expr().first,
            [&](EXPRP expr) {
                // An expression with several consumers is reached several times; stopping here
                // keeps its subgraph from being walked again.
                if (visited.count(expr.get()) != 0) return false;
                if (inputExprs.count(expr.get()) != 0) {
                    visited.insert(expr.get());
                    order.push_back(expr);
                    return false;
                }
                return true;
            },
            [&](EXPRP expr) {
                // The insert fails for an expression already recorded, inputs included, so none
                // gets two runs of slots.
                if (visited.insert(expr.get()).second) order.push_back(expr);
                return true;
            });
    }

    std::unordered_map<const Expr*, int> base;
    for (const EXPRP& expr : order) {
        // Slots are handed out in consecutive runs: output sizes 2, 1 and 3 give the bases 0, 2
        // and 3 and a table of 6 slots.
        base[expr.get()] = mStackSize;
        mStackSize += expr->outputSize();
    }
    // An input that no output depends on gets slots of its own rather than sharing another's.
    for (const VARP& input : inputs) {
        const EXPRP& expr = input->expr().first;
        if (base.emplace(expr.get(), mStackSize).second) mStackSize += expr->outputSize();
    }
    // The map's operator[] would give base 0 to an unknown expression, so slotOf may be asked only
    // about expressions numbered above.
    auto slotOf = [&base](const VARP& v) { return base[v->expr().first.get()] + v->expr().second; };
    for (const VARP& input : inputs) mInputSlots.push_back(slotOf(input));

    for (const EXPRP& expr : order) {
        if (inputExprs.count(expr.get()) != 0) continue;
        std::pair<std::vector<int>, std::shared_ptr<Module>> made;
        if (transform) made = transform(expr);
        const bool extracted = made.second != nullptr;
        if (!extracted) {
            auto single = std::make_shared<SingleExprModule>(expr);
            made = {single->inputIndexes(), single};
        }
        Entry entry;
        entry.module = made.second;
        const auto& exprInputs = expr->inputs();
        // An extracted module without a position list takes all inputs in order. Otherwise the
        // positions choose, so {2, 0} reads the third input and then the first. An empty list from
        // a SingleExprModule means that it takes no inputs, hence the test on extracted.
        if (extracted && made.first.empty()) {
            for (const VARP& v : exprInputs) entry.inputSlots.push_back(slotOf(v));
        } else {
            for (int p : made.first) entry.inputSlots.push_back(slotOf(exprInputs[p]));
        }
        for (int j = 0; j < expr->outputSize(); ++j) {
            entry.outputSlots.push_back(base[expr.get()] + j);
        }
        registerModel({entry.module});
        mEntries.push_back(std::move(entry));
    }
    for (const VARP& output : outputs) mOutputSlots.push_back(slotOf(output));
}

std::vector<VARP> PipelineModule::onForward(const std::vector<VARP>& inputs) {
    std::vector<VARP> stack(mStackSize);
    // Surplus inputs are ignored, and the slots of missing ones stay null.
    for (size_t i = 0; i < mInputSlots.size() && i < inputs.size(); ++i) {
        stack[mInputSlots[i]] = inputs[i];
    }
    for (const Entry& entry : mEntries) {
        std::vector<VARP> moduleInputs;
        moduleInputs.reserve(entry.inputSlots.size());
        for (int slot : entry.inputSlots) moduleInputs.push_back(stack[slot]);
        std::vector<VARP> results = entry.module->onForward(moduleInputs);
        for (size_t k = 0; k < results.size() && k < entry.outputSlots.size(); ++k) {
            stack[entry.outputSlots[k]] = results[k];
        }
    }
    std::vector<VARP> outputs;
    outputs.reserve(mOutputSlots.size());
    for (int slot : mOutputSlots) outputs.push_back(stack[slot]);
    return outputs;
}

// Counts how many entry inputs read each given slot. An entry that reads a slot twice counts
// twice, and the pipeline's own outputs do not count: entries reading {0, 1} and {1} give {2, 0}
// for the slots {1, 5}.
std::vector<int> PipelineModule::countOutputReference(const std::vector<int>& slots) const {
    std::vector<int> counts(slots.size(), 0);
    for (const Entry& entry : mEntries) {
        for (int slot : entry.inputSlots) {
            for (size_t j = 0; j < slots.size(); ++j) counts[j] += slots[j] == slot;
        }
    }
    return counts;
}

// Nothing is checked here: slots must lie below stackSize and entries must already be in running
// order.
PipelineModule* PipelineModule::assemble(std::vector<Entry> entries, std::vector<int> inputSlots,
                                         std::vector<int> outputSlots, int stackSize) {
    auto* pipeline = new PipelineModule;
    pipeline->mEntries = std::move(entries);
    pipeline->mInputSlots = std::move(inputSlots);
    pipeline->mOutputSlots = std::move(outputSlots);
    pipeline->mStackSize = stackSize;
    return pipeline;
}

Module* PipelineModule::clone(CloneContext* context) const {
    std::unique_ptr<PipelineModule> copy(new PipelineModule);
    for (const Entry& entry : mEntries) {
        std::shared_ptr<Module> module(entry.module->clone(context));
        // One entry that cannot be cloned fails the whole clone, and the unique_ptr frees the part
        // built so far.
        if (module == nullptr) return nullptr;
        copy->mEntries.push_back({module, entry.inputSlots, entry.outputSlots});
        copy->registerModel({module});
    }
    copy->mInputSlots = mInputSlots;
    copy->mOutputSlots = mOutputSlots;
    copy->mStackSize = mStackSize;
    return cloneBaseTo(context, copy.release());
}

}  // namespace Express
}  // namespace Tarn
