/*
 * Runs loops and branches whose parts are sub-graphs already loaded as modules. Building a module
 * looks up the op's alias names in the sub-graphs' input and output lists and keeps only
 * positions, so running it is a matter of moving handles between vectors by index. The loop keeps
 * one set of condition inputs and one of body inputs and rewrites them from the body's results
 * after each pass; the branch module fills the inputs of the chosen side alone. Positions that
 * nothing feeds hold empty handles.
 */
#include "tarn/express/control_flow_module.h"

#include <cstring>
#include <set>

#include "tarn/core/messages.h"
#include "tarn/express/ops.h"
#include "tarn/express/static_module.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace Express {
namespace {

// Returns the first match, so a repeated name resolves to its earliest position; -1 means the name
// is absent.
int positionOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::string text(const flatbuffers::String* s) { return s == nullptr ? "" : s->str(); }

// The sub-graph of that name, or null after the line that says which is missing.
const SubGraph* findSubGraph(const char* kind, const Op* op, const flatbuffers::String* name,
                             const std::map<std::string, SubGraph>& subGraphs) {
    auto found = subGraphs.find(text(name));
    // An entry whose module is null is treated like a missing one, so callers can use the module
    // without checking it.
    if (found == subGraphs.end() || found->second.m == nullptr) {
        TARN_PRINT("%s op %s names the sub-graph \"%s\", which the model does not have\n", kind,
                   text(op->name()).c_str(), text(name).c_str());
        return nullptr;
    }
    return &found->second;
}

// The op's parameter table and its two named sub-graphs, or false after the line that says
// what is missing.
template <typename Param>
bool findParts(const char* kind, const Op* op, const Param* param,
               const flatbuffers::String* (Param::*first)() const,
               const flatbuffers::String* (Param::*second)() const,
               const std::map<std::string, SubGraph>& subGraphs, const SubGraph*& a,
               const SubGraph*& b) {
    // Both callers pass a null param when the op is null, so past this check the op can be
    // dereferenced.
    if (param == nullptr) {
        TARN_PRINT("%s op %s has no %s parameter table\n", kind,
                   op == nullptr ? "" : text(op->name()).c_str(), kind);
        return false;
    }
    a = findSubGraph(kind, op, (param->*first)(), subGraphs);
    // The second lookup is skipped once the first has failed, which keeps the report to one line.
    // It also makes b null whenever a is, so testing b covers both.
    b = a == nullptr ? nullptr : findSubGraph(kind, op, (param->*second)(), subGraphs);
    return b != nullptr;
}

// Calls visit with the index of the list, not of the name: the lists {"x", "y"} and {"z"} give (0,
// x), (0, y), (1, z). A null or empty list is skipped but still uses up its index, so later
// indices keep matching the module's inputs.
template <typename Visit>
void forEachAlias(const flatbuffers::Vector<flatbuffers::Offset<StringList>>* aliases,
                  Visit visit) {
    if (aliases == nullptr) return;
    for (flatbuffers::uoffset_t i = 0; i < aliases->size(); ++i) {
        const StringList* list = aliases->Get(i);
        if (list == nullptr || list->data() == nullptr) continue;
        for (const flatbuffers::String* name : *list->data())
            visit(static_cast<int>(i), text(name));
    }
}

// Name k of an alias list, or the empty string.
std::string nameAt(const StringList* list, flatbuffers::uoffset_t k) {
    if (list == nullptr || list->data() == nullptr || list->data()->size() <= k) return "";
    return text(list->data()->Get(k));
}

}  // namespace

// Only element 0 counts, whatever the size. The contents are not read unless the shape information
// is there, and an element count below 1 is rejected before the pointer is dereferenced. A float
// NaN compares false and so ends a loop or picks the else branch.
bool conditionHolds(VARP condition) {
    const Variable::Info* info = condition == nullptr ? nullptr : condition->getInfo();
    const void* data = info == nullptr ? nullptr : condition->readInternal(false);
    if (data == nullptr || info->elementCount < 1) return false;
    const halide_type_t type = info->elementType;
    if (type == halide_type_of<int32_t>()) return *static_cast<const int32_t*>(data) > 0;
    if (type == halide_type_of<float>()) return *static_cast<const float*>(data) > 0.0f;
    if (type == halide_type_of<uint8_t>()) return *static_cast<const uint8_t*>(data) > 0;
    if (type == halide_type_of<int8_t>()) return *static_cast<const int8_t*>(data) > 0;
    return false;
}

WhileModule* WhileModule::create(const Op* op, const std::map<std::string, SubGraph>& subGraphs) {
    const WhileParam* param = op == nullptr ? nullptr : op->param_as_WhileParam();
    const SubGraph *cond = nullptr, *body = nullptr;
    if (!findParts("While", op, param, &WhileParam::condGraph, &WhileParam::bodyGraph, subGraphs,
                   cond, body)) {
        return nullptr;
    }
    std::unique_ptr<WhileModule> module(new WhileModule);
    module->setType("WhileModule");
    module->setName(text(op->name()));
    // The modules are shared with the caller's map rather than copied; clone is what makes
    // separate ones.
    module->mCond = cond->m;
    module->mBody = body->m;
    auto tables = std::make_shared<IndexTables>();
    tables->condInputCount = static_cast<int>(cond->inputs.size());
    tables->bodyInputCount = static_cast<int>(body->inputs.size());

    // One module input can feed several positions. If list 2 is {"x", "y"}, the body inputs are
    // {"y"} and the condition inputs are {"k", "x"}, this records (0, 2) for the body and (1, 2)
    // for the condition.
    forEachAlias(param->inputAliases(), [&](int i, const std::string& s) {
        const int p = positionOf(body->inputs, s);
        if (p >= 0) tables->bodyFromInput.emplace_back(p, i);
        const int q = positionOf(cond->inputs, s);
        if (q >= 0) tables->condFromInput.emplace_back(q, i);
    });

    // fedBack gathers the body outputs that return as inputs of a later pass. renamed maps the
    // body output position of an updated name to the position of the output that supplies its new
    // value.
    std::set<int> fedBack;
    std::map<int, int> renamed;
    if (const auto* updates = param->updateAliases()) {
        for (const StringList* update : *updates) {
            // An update reads as "the value named o becomes n for the next pass", so o is searched
            // among outputs and n among inputs.
            const std::string o = nameAt(update, 0), n = nameAt(update, 1);
            const int bi = positionOf(body->inputs, n), ci = positionOf(cond->inputs, n);
            const int bo = positionOf(body->outputs, o), co = positionOf(cond->outputs, o);
            const int bn = positionOf(body->outputs, n);
            if (co >= 0) {
                if (bi >= 0) tables->bodyFromCondOutput.emplace_back(bi, co);
                if (ci >= 0) tables->condFromCondOutput.emplace_back(ci, co);
            }
            if (bo >= 0) {
                fedBack.insert(bo);
                if (bi >= 0) tables->bodyFromBodyOutput.emplace_back(bi, bo);
                if (ci >= 0) tables->condFromBodyOutput.emplace_back(ci, bo);
                // Needed when the body also lists n as an output. With body outputs {"n", "o"} and
                // the update {"o", "n"}, renamed holds 0 -> 1, and a module output called n then
                // takes position 1. emplace keeps the first entry if n is updated twice.
                if (bn >= 0) renamed.emplace(bn, bo);
            }
        }
    }

    const auto* outputNames = param->outputAliases();
    tables->outputCount = outputNames == nullptr ? 0 : static_cast<int>(outputNames->size());
    for (int i = 0; i < tables->outputCount; ++i) {
        const std::string o = text(outputNames->Get(i));
        int bo = positionOf(body->outputs, o);
        if (bo >= 0 && renamed.count(bo) != 0) bo = renamed[bo];
        // A name can be both a body output and a body input. Both pairs are recorded then, and
        // onForward applies the input pair last, so that one decides the result.
        const int bi = positionOf(body->inputs, o);
        if (bo >= 0) tables->outputFromBodyOutput.emplace_back(i, bo);
        if (bi >= 0) tables->outputFromBodyInput.emplace_back(i, bi);
        bool found = false;
        forEachAlias(param->inputAliases(), [&](int k, const std::string& s) {
            // Only the first matching alias is recorded, so each output has at most one starting
            // value.
            if (!found && s == o) {
                tables->outputInitFromInput.emplace_back(i, k);
                found = true;
            }
        });
    }
    // The type name is what makes the static_cast valid; a body of another type has no such
    // setting.
    if (module->mBody->type() == "StaticModule") {
        static_cast<StaticModule*>(module->mBody.get())->setOutputsToCopy(fedBack);
    }
    module->mTables = std::move(tables);
    return module.release();
}

std::vector<VARP> WhileModule::onForward(const std::vector<VARP>& inputs) {
    const IndexTables& t = *mTables;
    auto input = [&inputs](int i) {
        // A call with fewer inputs than the model's alias lists leaves the rest as empty handles
        // instead of reading past the end.
        return i >= 0 && static_cast<size_t>(i) < inputs.size() ? inputs[i] : VARP();
    };
    std::vector<VARP> condInputs(t.condInputCount), bodyInputs(t.bodyInputCount);
    for (const auto& pair : t.condFromInput) condInputs[pair.first] = input(pair.second);
    for (const auto& pair : t.bodyFromInput) bodyInputs[pair.first] = input(pair.second);
    std::vector<VARP> outputs(t.outputCount);
    // These starting values are what the caller gets when the condition fails on the first test
    // and the body never runs.
    for (const auto& pair : t.outputInitFromInput) outputs[pair.first] = input(pair.second);
    auto at = [](const std::vector<VARP>& list, int i) {
        return static_cast<size_t>(i) < list.size() ? list[i] : VARP();
    };
    while (true) {
        std::vector<VARP> condResults = mCond->onForward(condInputs);
        VARP c = condResults.empty() ? nullptr : condResults[0];
        if (!conditionHolds(c)) break;
        std::vector<VARP> bodyOutputs = mBody->onForward(bodyInputs);
        // The results are computed together here, then each is replaced by a fresh input variable
        // holding the same bytes. The next pass therefore starts from plain values instead of from
        // expressions built on the previous pass.
        Variable::prepareCompute(bodyOutputs, false);
        for (VARP& v : bodyOutputs) {
            if (v == nullptr || v->expr().first == nullptr || v->expr().first->get() == nullptr) {
                continue;
            }
            // data points into the old variable, so v may be replaced only after the memcpy below.
            const void* data = v->readInternal(false);
            const Variable::Info* info = v->getInfo();
            if (info == nullptr) continue;
            VARP copy =
                _Input(info->dims, static_cast<Dimensionformat>(info->layout), info->elementType);
            if (copy == nullptr) continue;
            void* target = copy->writeInternal(true);
            if (data != nullptr && target != nullptr) {
                // Bits are rounded up to whole bytes: six floats take 6 * ((32 + 7) / 8) = 24
                // bytes.
                std::memcpy(
                    target, data,
                    static_cast<size_t>(info->elementCount) * ((info->elementType.bits + 7) / 8));
            }
            v = copy;
        }
        // All feedback reads bodyOutputs or c, never the input vectors being rewritten, so values
        // can swap places between passes without a temporary.
        for (const auto& pair : t.condFromBodyOutput) {
            condInputs[pair.first] = at(bodyOutputs, pair.second);
        }
        for (const auto& pair : t.bodyFromBodyOutput) {
            bodyInputs[pair.first] = at(bodyOutputs, pair.second);
        }
        for (const auto& pair : t.condFromCondOutput) condInputs[pair.first] = c;
        for (const auto& pair : t.bodyFromCondOutput) bodyInputs[pair.first] = c;
        for (const auto& pair : t.outputFromBodyOutput) {
            outputs[pair.first] = at(bodyOutputs, pair.second);
        }
        // Has to follow the body input updates: an output named after a loop variable then takes
        // the value the next pass would start with, and on exit that is the final one.
        for (const auto& pair : t.outputFromBodyInput) {
            outputs[pair.first] = bodyInputs[pair.second];
        }
    }
    return outputs;
}

// The tables are shared because nothing changes them after create, while both sub-modules are
// cloned. If either clone fails, the unique_ptr frees the partial copy.
Module* WhileModule::clone(CloneContext* context) const {
    std::unique_ptr<WhileModule> copy(new WhileModule);
    copy->mTables = mTables;
    copy->mCond.reset(mCond->clone(context));
    copy->mBody.reset(mBody->clone(context));
    if (copy->mCond == nullptr || copy->mBody == nullptr) return nullptr;
    return cloneBaseTo(context, copy.release());
}

IfModule* IfModule::create(const Op* op, const std::map<std::string, SubGraph>& subGraphs) {
    const IfParam* param = op == nullptr ? nullptr : op->param_as_IfParam();
    const SubGraph *thenGraph = nullptr, *elseGraph = nullptr;
    if (!findParts("If", op, param, &IfParam::thenGraph, &IfParam::elseGraph, subGraphs, thenGraph,
                   elseGraph)) {
        return nullptr;
    }
    std::unique_ptr<IfModule> module(new IfModule);
    module->setType("IfModule");
    module->setName(text(op->name()));
    module->mThen = thenGraph->m;
    module->mElse = elseGraph->m;
    module->mThenInputCount = static_cast<int>(thenGraph->inputs.size());
    module->mElseInputCount = static_cast<int>(elseGraph->inputs.size());
    // Indices count the module's own inputs, including input 0, which onForward reads as the
    // condition. A name that one branch lacks gives a pair for the other branch only.
    forEachAlias(param->inputAliases(), [&](int i, const std::string& s) {
        const int p = positionOf(thenGraph->inputs, s);
        if (p >= 0) module->mThenInputs.emplace_back(p, i);
        const int q = positionOf(elseGraph->inputs, s);
        if (q >= 0) module->mElseInputs.emplace_back(q, i);
    });
    if (const auto* outputs = param->outputAliases()) {
        for (const StringList* alias : *outputs) {
            // Both vectors grow on every alias, with -1 for an unknown name, so entry j is module
            // output j on either side. For the alias {"a", "b"} with then outputs {"c", "a"} and
            // else outputs {"b"}, the entries are 1 and 0.
            module->mThenOutputs.push_back(positionOf(thenGraph->outputs, nameAt(alias, 0)));
            module->mElseOutputs.push_back(positionOf(elseGraph->outputs, nameAt(alias, 1)));
        }
    }
    return module.release();
}

std::vector<VARP> IfModule::onForward(const std::vector<VARP>& inputs) {
    // The two position vectors have equal length, so the result has the same size whichever branch
    // runs.
    std::vector<VARP> outputs(mElseOutputs.size());
    const bool then = !inputs.empty() && conditionHolds(inputs[0]);
    const auto& pairs = then ? mThenInputs : mElseInputs;
    // Branch inputs that no pair reaches stay empty handles.
    std::vector<VARP> branchInputs(then ? mThenInputCount : mElseInputCount);
    for (const auto& pair : pairs) {
        if (static_cast<size_t>(pair.second) < inputs.size()) {
            branchInputs[pair.first] = inputs[pair.second];
        }
    }
    std::vector<VARP> results = (then ? mThen : mElse)->onForward(branchInputs);
    const auto& positions = then ? mThenOutputs : mElseOutputs;
    for (size_t j = 0; j < outputs.size(); ++j) {
        // An alias that names no output of this branch gives an empty handle.
        const int p = positions[j];
        if (p >= 0 && static_cast<size_t>(p) < results.size()) outputs[j] = results[p];
    }
    return outputs;
}

Module* IfModule::clone(CloneContext* context) const {
    std::unique_ptr<IfModule> copy(new IfModule);
    copy->mThenInputs = mThenInputs;
    copy->mElseInputs = mElseInputs;
    copy->mThenOutputs = mThenOutputs;
    copy->mElseOutputs = mElseOutputs;
    copy->mThenInputCount = mThenInputCount;
    copy->mElseInputCount = mElseInputCount;
    copy->mThen.reset(mThen->clone(context));
    copy->mElse.reset(mElse->clone(context));
    if (copy->mThen == nullptr || copy->mElse == nullptr) return nullptr;
    return cloneBaseTo(context, copy.release());
}

}  // namespace Express
}  // namespace Tarn
