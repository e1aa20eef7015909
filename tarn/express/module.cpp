/*
 * Keeps a tree of modules, copies them, and turns model bytes into runnable ones. Cloning walks
 * from a variable to its expression and on to that expression's inputs, with two maps in the
 * context that preserve sharing. Parameters are gathered depth first, and loading new values
 * relies on that same order. A model file is read into memory and then takes the path of a model
 * buffer: an aligned, verified copy, checks on indexes and constant data, the subgraphs, and
 * finally loadNet. Those checks have to come first, because later steps use the indexes without
 * being told which are valid.
 */
#include "tarn/express/module.h"

#include <cstring>

#include "tarn/core/file_loader.h"
#include "tarn/core/messages.h"
#include "tarn/express/net_buffer.h"
#include "tarn/express/net_split.h"
#include "tarn/express/static_module.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace Express {

// ---- cloning ----

VARP Module::CloneContext::getOrClone(VARP source) {
    // The maps are keyed by raw pointers and hold no reference to the source, so the source graph
    // must outlive the context.
    auto found = mVarMap.find(source.get());
    if (found != mVarMap.end()) return found->second;
    auto producer = source->expr();
    // The output index is carried over. Two outputs of one expression therefore end up on the same
    // copied expression, found through mExprMap.
    VARP copy = Variable::create(getOrClone(producer.first), producer.second);
    return mVarMap.emplace(source.get(), copy).first->second;
}

EXPRP Module::CloneContext::getOrClone(EXPRP source) {
    auto found = mExprMap.find(source.get());
    if (found != mExprMap.end()) return found->second;
    EXPRP copy;
    // With an op, the inputs are cloned first and the op's storage is passed on to the copy
    // instead of being duplicated. Without one, the expression is a leaf whose contents are handed
    // over below.
    if (source->get() != nullptr) {
        std::vector<VARP> inputs;
        for (const VARP& input : source->inputs()) inputs.push_back(getOrClone(input));
        copy = Expr::create(source->storage(), std::move(inputs), source->outputSize());
    } else {
        VARP variable = Variable::create(source, 0);
        // Taken by value because it is moved into the new expression, and the source must keep its
        // own info.
        Variable::Info info = *source->outputInfo(0);
        const void* data = variable->readInternal();
        const auto type = static_cast<VARP::InputType>(source->inputType());
        // Constants are shared with the source; inputs and trainables get contents of their own.
        copy = Expr::create(std::move(info), data, type,
                            type == VARP::CONSTANT ? Expr::REFERENCE : Expr::COPY);
    }
    if (copy == nullptr) return nullptr;
    copy->setName(source->name());
    // Recorded only after a successful copy; a later request for the same source then gets this
    // very expression.
    return mExprMap.emplace(source.get(), copy).first->second;
}

// Each call has a fresh context, so expressions are shared within one clone but not looked up
// across two.
Module* Module::clone(const Module* module, bool shareParams) {
    CloneContext context(shareParams);
    return module->clone(&context);
}

// Children are not copied here. The given module is returned so that an override can clone in a
// single statement.
Module* Module::cloneBaseTo(CloneContext* context, Module* module) const {
    for (const VARP& parameter : mParameters)
        module->mParameters.push_back(context->getOrClone(parameter));
    module->mIsTraining = mIsTraining;
    module->mName = mName;
    module->mType = mType;
    return module;
}

Module* EmptyModule::clone(CloneContext* context) const {
    return cloneBaseTo(context, new EmptyModule);
}

// ---- the base ----

VARP Module::forward(VARP input) {
    std::vector<VARP> outputs = onForward({input});
    return outputs.empty() ? nullptr : outputs[0];
}

void Module::setIsTraining(bool isTraining) {
    mIsTraining = isTraining;
    for (auto& child : mChildren) child->setIsTraining(isTraining);
}

void Module::registerModel(const std::vector<std::shared_ptr<Module>>& children) {
    // New children go in front, in their given order: registering A and B on a module that holds C
    // gives A, B, C. This also moves their parameters ahead of C's in parameters().
    mChildren.insert(mChildren.begin(), children.begin(), children.end());
}

// The returned index is the one setParameter() takes.
int Module::addParameter(VARP parameter) {
    mParameters.push_back(std::move(parameter));
    return static_cast<int>(mParameters.size()) - 1;
}

void Module::setParameter(VARP parameter, int index) {
    const int count = static_cast<int>(mParameters.size());
    if (index < 0 || index >= count) {
        TARN_PRINT("Module error: index out of range: %d - %d:\n", index, count);
        return;
    }
    mParameters[index] = std::move(parameter);
}

// A module's own parameters come before those of its children. loadParameters() pairs values by
// this position, so changing the order would mismatch saved parameter lists.
void Module::collectParameters(std::vector<VARP>& result) const {
    result.insert(result.end(), mParameters.begin(), mParameters.end());
    for (const auto& child : mChildren) child->collectParameters(result);
}

std::vector<VARP> Module::parameters() const {
    std::vector<VARP> result;
    collectParameters(result);
    return result;
}

bool Module::loadParameters(const std::vector<VARP>& values) {
    std::vector<VARP> current = parameters();
    if (values.empty() || values.size() != current.size()) {
        TARN_PRINT("Error parameters, empty or parameter size not match \n");
        return false;
    }
    for (size_t i = 0; i < current.size(); ++i) {
        // An empty slot still uses up its position in values, which keeps the later pairs aligned.
        if (current[i] == nullptr) continue;
        const Variable::Info* mine = current[i]->getInfo();
        const Variable::Info* theirs = values[i]->getInfo();
        // Rank and layout are compared here, element count and type just below.
        if (mine == nullptr || theirs == nullptr || mine->dims.size() != theirs->dims.size() ||
            mine->layout != theirs->layout) {
            TARN_PRINT("Error parameters %d, dim size or order not match \n", static_cast<int>(i));
            return false;
        }
        if (mine->elementCount != theirs->elementCount ||
            mine->elementType != theirs->elementType) {
            TARN_PRINT("Error parameters %d, size or type not match \n", static_cast<int>(i));
            return false;
        }
        // Acts on the variable in the graph, so the modules see the new value although current is
        // only a list of copied handles. Pairs are replaced one at a time: after a mismatch, the
        // earlier ones already have their new values.
        Variable::replace(current[i], values[i]);
    }
    return true;
}

void Module::clearCache() {
    // Children clear theirs before this module's own hook runs.
    for (auto& child : mChildren) child->clearCache();
    onClearCache();
}

Module* Module::createEmpty(const std::vector<VARP>& parameters) {
    Module* module = new EmptyModule;
    for (const VARP& parameter : parameters) module->addParameter(parameter);
    return module;
}

// ---- loading ----

Module* Module::load(const std::vector<std::string>& inputs,
                     const std::vector<std::string>& outputs, const uint8_t* buffer,
                     std::size_t length, const Config* config) {
    return PipelineModule::load(inputs, outputs, buffer, length, config);
}

Module* Module::load(const std::vector<std::string>& inputs,
                     const std::vector<std::string>& outputs, const char* fileName,
                     const Config* config) {
    FileLoader loader(fileName);
    if (!loader.valid()) {
        TARN_PRINT("Error for open %s\n", fileName == nullptr ? "(null)" : fileName);
        return nullptr;
    }
    AutoStorage storage;
    // A read error has printed its line; partial bytes are not a model.
    if (!loader.read() || !loader.merge(storage) || storage.empty()) return nullptr;
    return load(inputs, outputs, storage.get(), static_cast<std::size_t>(storage.size()), config);
}

namespace {

bool indexesInRange(const flatbuffers::Vector<int32_t>* indexes, int count) {
    // An op may have no inputs or no outputs, and an absent list has nothing to check.
    if (indexes == nullptr) return true;
    for (int32_t index : *indexes) {
        if (index < 0 || index >= count) return false;
    }
    return true;
}

// The number of values a Const blob's typed vector holds, or -1 when its type has none.
int64_t blobValueCount(const Blob* blob) {
    switch (blob->dataType()) {
        case DataType_Float32:
            return blob->float32s() ? blob->float32s()->size() : 0;
        case DataType_Int32:
            return blob->int32s() ? blob->int32s()->size() : 0;
        case DataType_UInt8:
        case DataType_UInt8B:
            return blob->uint8s() ? blob->uint8s()->size() : 0;
        case DataType_Int8:
            return blob->int8s() ? blob->int8s()->size() : 0;
        default:
            return -1;
    }
}

// Whether the blob holds a value for every element its dims describe.
bool blobFilled(const Blob* blob) {
    const int64_t values = blobValueCount(blob);
    // A type without a typed vector can't be counted here, so it is let through.
    if (values < 0) return true;
    // Starting at 1 makes a blob without dims a scalar that needs one value.
    int64_t count = 1;
    if (blob->dims() != nullptr) {
        for (int32_t extent : *blob->dims()) {
            if (extent <= 0) return true;
            count *= extent;
            // Leaving early also prevents overflow: before each multiplication count is at most
            // values, a 32-bit size, so its product with a 32-bit extent fits in 64 bits.
            if (count > values) return false;
        }
    }
    if (blob->dataFormat() == TARN_DATA_FORMAT_NC4HW4 && blob->dims() != nullptr &&
        blob->dims()->size() > 1) {
        const int64_t channels = blob->dims()->Get(1);
        // This layout stores channels in groups of four, so the padding needs values too. Dims 1,
        // 3, 2, 2 give 12 elements, and 12 / 3 * 4 = 16 values are required. The division is
        // exact, and channels can't be zero because the loop has returned for such extents.
        count = count / channels * ((channels + 3) / 4 * 4);
    }
    return count <= values;
}

// The checks a model from outside passes before any table of it is read by the loaders.
}  // namespace

// The caller must have made sure that the op list and the tensor names are present, since both are
// dereferenced without a test.
bool netFitForLoading(const Net* net, const std::vector<std::string>& outputs) {
    const int count = static_cast<int>(net->tensorName()->size());
    int position = 0;
    for (const Op* op : *net->oplists()) {
        if (op == nullptr || !indexesInRange(op->inputIndexes(), count) ||
            !indexesInRange(op->outputIndexes(), count)) {
            TARN_PRINT("Invalid net, op %d refers to a tensor outside the %d tensors\n", position,
                       count);
            return false;
        }
        if (op->type() == OpType_Const || op->type() == OpType_TrainableParam) {
            const Blob* blob = op->param_as_Blob();
            if (blob != nullptr && !blobFilled(blob)) {
                TARN_PRINT("Invalid net, op %d holds fewer values than its dims\n", position);
                return false;
            }
        }
        ++position;
    }
    if (const auto* describes = net->tensorDescribes()) {
        for (const TensorDescribe* describe : *describes) {
            if (describe->index() < 0 || describe->index() >= count) {
                TARN_PRINT("Invalid net, a tensor description refers to tensor %d of %d\n",
                           describe->index(), count);
                return false;
            }
        }
    }
    for (const std::string& name : outputs) {
        bool found = false;
        for (const flatbuffers::String* tensor : *net->tensorName()) {
            // A tensor without a name is skipped and does not make the net invalid.
            found |= tensor != nullptr && tensor->str() == name;
        }
        if (!found) {
            TARN_PRINT("Invalid net, no tensor is named %s\n", name.c_str());
            return false;
        }
    }
    return true;
}

Module* PipelineModule::load(const std::vector<std::string>& inputs,
                             const std::vector<std::string>& outputs, const uint8_t* buffer,
                             std::size_t length, const Module::Config* config) {
    // Models come from outside: verified as variables are, on an aligned copy.
    AutoStorage aligned;
    if (!copyVerifiedNet(buffer, length, aligned)) {
        TARN_PRINT("Invalidate buffer to create module\n");
        return nullptr;
    }
    const Net* net = GetNet(aligned.get());
    // Verification accepts absent optional fields, so presence is tested separately, and before
    // netFitForLoading reads both.
    if (net->oplists() == nullptr || net->tensorName() == nullptr) {
        TARN_PRINT("Invalid net, for null oplist or tensorName\n");
        return nullptr;
    }
    if (!netFitForLoading(net, outputs)) return nullptr;
    // Declared outside the conditional so that options can refer to it until the function returns.
    const Module::Config defaults;
    const Module::Config& options = config != nullptr ? *config : defaults;
    std::map<std::string, SubGraph> subGraphs;
    if (!createSubGraphs(net, options, subGraphs)) return nullptr;
    // The aligned copy is freed on return, so the finished module must not point into it.
    return loadNet(inputs, outputs, aligned.get(), length, options, subGraphs, false);
}

}  // namespace Express
}  // namespace Tarn
