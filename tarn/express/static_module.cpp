/*
 * Runs a whole serialized net through one session and presents it as a module. Construction copies
 * the net into a plan, sorts the outputs into those that merely repeat an input and those the
 * session must compute, then builds the session and looks up its tensors. A forward call hands the
 * inputs to the session, resizes it where needed, runs it and wraps the results as variables. The
 * plan is shared between a module and its clones, while each has its own session and tensor
 * pointers. In makeSession and bindTensors the order is fixed, because the second reads the
 * session made by the first.
 */
#include "tarn/express/static_module.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tarn/core/memory.h"
#include "tarn/core/messages.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/express/executor.h"
#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"

namespace Tarn {
namespace Express {
namespace {

using Describe = Tensor::InsideDescribe;

// The op types whose weights prepareWeights may load ahead of time and then remove from the net.
bool isPreparedType(int type) {
    return type == OpType_Convolution || type == OpType_ConvolutionDepthwise ||
           type == OpType_ConvInt8 || type == OpType_DepthwiseConvInt8;
}

// Copies the bytes, so the caller may release its buffer afterwards. The result is null when the
// memory cannot be had.
std::shared_ptr<BufferStorage> storageFrom(const uint8_t* bytes, std::size_t size) {
    auto storage = std::make_shared<BufferStorage>();
    storage->memory = new (std::nothrow) uint8_t[size];
    if (storage->memory == nullptr) return nullptr;
    storage->capacity = size;
    std::memcpy(storage->memory, bytes, size);
    return storage;
}

}  // namespace

// Used by clone: takes over the shared plan and leaves the session and tensors empty until
// makeSession and bindTensors have run.
StaticModule::StaticModule(std::shared_ptr<Plan> plan) : mPlan(std::move(plan)) {}

StaticModule::StaticModule(const uint8_t* buffer, std::size_t length,
                           const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs, const Module::Config& config,
                           bool copyOutput)
    : mPlan(std::make_shared<Plan>()) {
    setType("StaticModule");
    Plan& plan = *mPlan;
    plan.inputNames = inputs;
    plan.outputNames = outputs;
    plan.copyOutput = copyOutput;
    std::map<int, std::shared_ptr<Execution>> prepared;
    // With prepared weights the stored net lacks the weights that were moved into the executions
    // in prepared. Otherwise it is a plain copy and prepared stays empty.
    plan.net =
        config.prepareWeights ? prepareWeights(buffer, prepared) : storageFrom(buffer, length);
    if (plan.net == nullptr) {
        TARN_PRINT("Allock Error in StaticModule's net\n");
        return;
    }
    plan.fixedShapes = !config.mutableShapes;
    plan.outputCount = static_cast<int>(outputs.size());
    // Pairs each output with the first input of the same name. For inputs a, b and outputs b, c,
    // outputFromInput gets (0, 1) and outputFromSession gets 1.
    for (int i = 0; i < plan.outputCount; ++i) {
        int from = -1;
        for (int j = 0; j < static_cast<int>(inputs.size()) && from < 0; ++j) {
            if (inputs[j] == outputs[i]) from = j;
        }
        if (from >= 0) {
            plan.outputFromInput.emplace_back(i, from);
        } else {
            plan.outputFromSession.push_back(i);
        }
    }
    // If all outputs repeat inputs, there is nothing to run and no session is made.
    if (plan.outputFromSession.empty()) return;

    RuntimeSet runtimes;
    // Without a backend choice the module uses the current executor's runtimes; with one it
    // creates its own.
    if (config.backendInfo == nullptr) {
        runtimes = ExecutorScope::Current()->getRuntime();
    } else {
        ScheduleConfig choice;
        choice.forwardType = config.backendInfo->type;
        choice.threadCount = 4;
        choice.backendConfig = config.backendInfo->user;
        runtimes = Interpreter::createRuntime({choice});
    }
    if (runtimes.first.empty()) {
        TARN_PRINT("No runtime for the static module\n");
        return;
    }
    plan.config.keepTensors = outputs;
    plan.config.forwardType = runtimes.first.begin()->first;
    plan.config.threadCount = 1;
    plan.config.route.inputs = inputs;
    plan.config.route.outputs = outputs;
    plan.config.route.mode = ScheduleConfig::ROUTE_BY_TENSOR;

    const Net* net = GetNet(plan.net->buffer());
    ExecutionMap executions;
    // Prepared executions are listed by op position, which is the same in the repacked net because
    // ops are neither added nor removed. The map needs the op's address inside plan.net, since the
    // session is scheduled from that buffer.
    for (const auto& entry : prepared) {
        plan.preparedOps.push_back(entry.first);
        executions[net->oplists()->Get(entry.first)] = entry.second;
    }
    // On failure mSession stays null, and onForward then returns an empty list.
    if (!makeSession(runtimes, executions)) return;
    bindTensors();
}

// The session goes first, since it may hold clones of prepared executions and refers to ops inside
// the plan's net. The backend that made those executions follows, and the plan goes last. Backend
// and plan are shared with clones, so this gives up only this module's hold on them.
StaticModule::~StaticModule() {
    mSession.reset();
    mPreparedBackend.reset();
    mPlan.reset();
}

// Creates executions for suitable convolutions while the weights are still in the source buffer,
// then repacks the net without those weights, so that they are not held twice. The executions are
// returned by op position; ops that cannot be prepared keep their weights in the net.
std::shared_ptr<BufferStorage> StaticModule::prepareWeights(
    const uint8_t* buffer, std::map<int, std::shared_ptr<Execution>>& prepared) {
    RuntimeSet runtimes = ExecutorScope::Current()->getRuntime();
    const Net* source = GetNet(buffer);
    NetT net;
    source->UnPackTo(&net);
    // Without a runtime nothing can be prepared: the net is kept as it is.
    if (!runtimes.first.empty()) {
        // Several runtimes are reported but not refused; the first one is used.
        if (runtimes.first.size() != 1) {
            TARN_PRINT("Check failed: %s ==> %s\n", "rt.first.size() == 1",
                       "\"The number of formal backends should be 1.\"");
        }
        mPreparedBackend.reset(runtimes.first.begin()->second->onCreate());
    }
    const bool quantised = !net.tensorDescribes.empty();
    // Indexed by tensor, with null for tensors that have no quantisation data. The pointers refer
    // into net, which must stay alive while they are used.
    std::vector<const TensorQuantInfoT*> quantInfos(net.tensorName.size(), nullptr);
    if (quantised) {
        for (const auto& describe : net.tensorDescribes) {
            if (describe != nullptr && describe->index >= 0 &&
                describe->index < static_cast<int>(quantInfos.size())) {
                quantInfos[describe->index] = describe->quantInfo.get();
            }
        }
    }
    auto quantFor = [&](int index) -> std::shared_ptr<TensorQuantParams> {
        if (index < 0 || index >= static_cast<int>(quantInfos.size()) || !quantInfos[index]) {
            return nullptr;
        }
        auto params = std::make_shared<TensorQuantParams>();
        params->scale = quantInfos[index]->scale;
        params->zero = quantInfos[index]->zero;
        params->min = quantInfos[index]->min;
        params->max = quantInfos[index]->max;
        params->type = DataType_Int8;
        return params;
    };
    // Without a backend the count is 0, so the loop is skipped and the net is repacked with all
    // its weights.
    const int count = mPreparedBackend == nullptr ? 0 : static_cast<int>(net.oplists.size());
    for (int i = 0; i < count; ++i) {
        OpT& op = *net.oplists[i];
        const Op* packed = source->oplists()->Get(i);
        // A convolution with further inputs is left alone, weights included.
        if (op.inputIndexes.size() != 1 || !isPreparedType(op.type)) continue;
        std::shared_ptr<Execution> execution;
        if (!quantised) {
            execution.reset(mPreparedBackend->onCreate({}, {}, packed));
        } else if (!op.outputIndexes.empty()) {
            // These one-element tensors only carry the quantisation of the real input and output
            // to onCreate; their shape and contents say nothing about the net. If either side has
            // no quantisation data, the op is not prepared.
            std::unique_ptr<Tensor> in(Tensor::create<float>({1}, nullptr, Tensor::TENSORFLOW));
            std::unique_ptr<Tensor> out(Tensor::create<float>({1}, nullptr, Tensor::TENSORFLOW));
            TensorUtils::getDescribe(in.get())->quantInfo = quantFor(op.inputIndexes[0]);
            TensorUtils::getDescribe(out.get())->quantInfo = quantFor(op.outputIndexes[0]);
            const Convolution2DT* conv = op.param.AsConvolution2D();
            if (TensorUtils::getDescribe(in.get())->quantInfo != nullptr &&
                TensorUtils::getDescribe(out.get())->quantInfo != nullptr && conv != nullptr &&
                conv->quantizedWeights != nullptr) {
                execution.reset(mPreparedBackend->onCreate({in.get()}, {out.get()}, packed));
            }
        }
        // Called without a target, onClone serves as a test of whether this execution can be
        // cloned at all. Sessions receive clones, so one that fails the test must leave its
        // weights in the net.
        if (execution == nullptr || !execution->onClone(nullptr, packed, nullptr)) continue;
        prepared[i] = execution;
        if (Convolution2DT* conv = op.param.AsConvolution2D()) {
            // Clearing has to wait until the execution is stored, since from here on it holds the
            // only copy the module keeps. The execution was created from the source buffer and not
            // from this unpacked record, so clearing does not touch what it was given.
            conv->weight.clear();
            conv->bias.clear();
            if (conv->quantizedWeights != nullptr) {
                conv->quantizedWeights->buffer.clear();
                conv->quantizedWeights->channelScales.clear();
            }
            if (conv->int8Weights != nullptr) {
                conv->int8Weights->weight.clear();
                conv->int8Weights->bias.clear();
            }
        }
    }
    flatbuffers::FlatBufferBuilder builder(1024);
    builder.Finish(Net::Pack(builder, &net));
    return storageFrom(builder.GetBufferPointer(), builder.GetSize());
}

// Builds a session from the plan's net, for a new module as well as for a clone. The session is
// stored in mSession only after the checks have passed, so a false return leaves the member unset.
bool StaticModule::makeSession(const RuntimeSet& runtimes, const ExecutionMap& executions) {
    Plan& plan = *mPlan;
    const Net* net = GetNet(plan.net->buffer());
    Schedule::ScheduleInfo info = Schedule::schedule(net, {plan.config});
    // Read now because info is moved into the session below.
    const bool shapesValid = info.shapesValid;
    if (info.pipelines.empty()) {
        TARN_PRINT("Can't schedule the static module's net\n");
        return false;
    }
    // Collects the input tensors whose contents, and not just their shape, are needed to work out
    // the shapes of other tensors, such as a target shape passed as data. For these a new value
    // can mean new shapes.
    std::set<const Tensor*> shapeContent;
    for (const auto& entry : info.inputs) {
        for (const auto& pipelineInfo : info.pipelines[0].second) {
            const int inputCount = static_cast<int>(pipelineInfo.inputs.size());
            for (int index : SizeComputer::needInputContent(pipelineInfo.op, inputCount)) {
                if (index >= 0 && index < inputCount &&
                    pipelineInfo.inputs[index] == entry.second) {
                    shapeContent.insert(entry.second);
                }
            }
        }
    }
    // With changing shapes only the module's inputs give the session's inputs memory: an input
    // of the net that none of them names would run on nothing.
    if (!plan.fixedShapes) {
        for (const auto& entry : info.inputs) {
            if (std::find(plan.inputNames.begin(), plan.inputNames.end(), entry.first) ==
                plan.inputNames.end()) {
                TARN_PRINT("Invalid net, its input %s is not among the module's inputs\n",
                           entry.first.c_str());
                return false;
            }
        }
    }
    RuntimeSet copy = runtimes;
    auto session = std::make_shared<Session>(
        std::move(info), Interpreter::MODE_NO_CALLBACKS,
        plan.fixedShapes ? Interpreter::MODE_INPUT_OWNED : Interpreter::MODE_INPUT_EXTERNAL,
        std::move(copy));
    if (!session->valid()) {
        TARN_PRINT("Can't create the static module's session\n");
        return false;
    }
    // A constant the model does not describe whole would fail every run: the model is refused
    // here, once, rather than at each forward. Building the constants said which and why.
    for (const auto& pipeline : session->pipelines()) {
        if (!pipeline->constantsBuilt()) return false;
    }
    session->cloneExecution(executions, 0);
    // An op whose weights live only in a prepared execution must get its clone, or it would run
    // without weights.
    const auto& cached = session->getExecution(0);
    // The positions come from the shared plan, so this check holds for clones too, whose
    // executions come from another module's session.
    for (int position : plan.preparedOps) {
        if (cached.count(net->oplists()->Get(position)) == 0) {
            TARN_PRINT("Can't clone the prepared execution of op %d\n", position);
            return false;
        }
    }
    // When the shapes are already known, the session is set up now and not at the first forward
    // call. That call resizes again and checks the result.
    if (plan.fixedShapes && shapesValid) session->resize(false);
    mSession = std::move(session);
    // Stored as positions in inputNames and not as tensors, because the plan is shared and each
    // session has its own tensors. Clones find the set filled and keep it.
    if (plan.shapeContentInputs.empty()) {
        for (size_t i = 0; i < plan.inputNames.size(); ++i) {
            auto found = mSession->getInputAll().find(plan.inputNames[i]);
            if (found != mSession->getInputAll().end() && shapeContent.count(found->second)) {
                plan.shapeContentInputs.insert(static_cast<int>(i));
            }
        }
    }
    return true;
}

// Needs a session, so it may be called only after makeSession has returned true.
void StaticModule::bindTensors() {
    const Plan& plan = *mPlan;
    mInputTensors.assign(plan.inputNames.size(), nullptr);
    // An input that no op reads is no input of the session. It is looked up without the
    // session's message, which every clone would otherwise print once per sentence.
    const auto& sessionInputs = mSession->getInputAll();
    for (size_t i = 0; i < plan.inputNames.size(); ++i) {
        auto found = sessionInputs.find(plan.inputNames[i]);
        mInputTensors[i] = found == sessionInputs.end() ? nullptr : found->second;
    }
    // Follows the order of outputFromSession and not that of the output names: if that list is {1,
    // 3}, entry 0 here belongs to output 1.
    mOutputTensors.assign(plan.outputFromSession.size(), nullptr);
    for (size_t k = 0; k < plan.outputFromSession.size(); ++k) {
        mOutputTensors[k] =
            mSession->getOutput(plan.outputNames[plan.outputFromSession[k]].c_str());
    }
}

// Outputs that repeat an input are passed through, the others come from the session. An empty list
// signals failure; a single null entry means that this output had no tensor or its input was not
// given.
std::vector<VARP> StaticModule::onForward(const std::vector<VARP>& inputs) {
    const Plan& plan = *mPlan;
    std::vector<VARP> outputs(plan.outputCount);
    for (const auto& pass : plan.outputFromInput) {
        if (pass.second < static_cast<int>(inputs.size()))
            outputs[pass.first] = inputs[pass.second];
    }
    if (plan.outputFromSession.empty()) return outputs;
    // Surplus inputs are accepted, but there must be at least one per input name, since the loops
    // below index by it.
    if (mSession == nullptr || inputs.size() < mInputTensors.size()) return {};
    // The inputs may still be unevaluated expressions; their tensors are read below, so they have
    // to be computed first.
    if (!Variable::compute(inputs, false)) return {};
    std::vector<Tensor*> sources(mInputTensors.size(), nullptr);
    for (size_t i = 0; i < mInputTensors.size(); ++i) {
        Tensor* target = mInputTensors[i];
        if (target == nullptr || inputs[i] == nullptr) continue;
        auto producer = inputs[i]->expr();
        const auto& inside = *producer.first->inside();
        // A result held in an executor cache is found at the expression's offset in that cache
        // plus the output index: offset 4 and output 1 give entry 5. Otherwise the expression
        // keeps its own tensors.
        Tensor* source =
            inside.cache != nullptr
                ? Executor::getOutput(inside.cache.get(), inside.cacheOffset + producer.second)
                : inside.outputTensors[producer.second];
        sources[i] = source;
        auto* targetDescribe = TensorUtils::getDescribe(target);
        const auto* sourceDescribe = TensorUtils::getDescribe(source);
        // Layout and type are taken over even when the shape is unchanged, so that the session
        // reads the data the way its source describes it.
        targetDescribe->layout = sourceDescribe->layout;
        targetDescribe->tensorArrayInfo = sourceDescribe->tensorArrayInfo;
        target->buffer().type = source->getType();
        if (target->shape() != source->shape()) {
            target->buffer().dimensions = source->dimensions();
            for (int d = 0; d < source->dimensions(); ++d) target->setLength(d, source->length(d));
            // Only a change of shape asks for a resize here, so repeated calls with equal shapes
            // avoid that work.
            mSession->setNeedResize();
        }
    }
    if (!plan.fixedShapes) {
        for (size_t i = 0; i < mInputTensors.size(); ++i) {
            Tensor* target = mInputTensors[i];
            if (target == nullptr || inputs[i] == nullptr) continue;
            const void* data = inputs[i]->readInternal(false);
            // The session reads the variable's memory directly, without a copy. A new address
            // means that its memory plan has to be renewed, while an unchanged one needs nothing.
            if (data != target->buffer().host) {
                target->buffer().host = static_cast<uint8_t*>(const_cast<void*>(data));
                mSession->setNeedMalloc();
                if (plan.shapeContentInputs.count(static_cast<int>(i))) mSession->setNeedResize();
            }
        }
    }
    if (!plan.fixedShapes) {
        // Nothing else provides memory for these inputs in this mode, so one without an address
        // stops the call before the session can read from it.
        for (const auto& entry : mSession->getInputAll()) {
            if (entry.second->buffer().host == nullptr) return {};
        }
    }
    // Outputs of a failed resize or run would have undefined contents: none are given.
    if (mSession->resize(false) != ERROR_NONE) return {};
    if (plan.fixedShapes) {
        // The copy has to follow the resize, which may set up the memory of the session's inputs
        // anew.
        for (size_t i = 0; i < mInputTensors.size(); ++i) {
            Tensor* target = mInputTensors[i];
            if (target == nullptr || sources[i] == nullptr) continue;
            Backend* backend = TensorUtils::getDescribe(target)->backend;
            // An input left as it was would run the net on stale values.
            if (backend != nullptr && backend->onCopyBuffer(sources[i], target) != ERROR_NONE) {
                return {};
            }
        }
    }
    if (mSession->run() != ERROR_NONE) return {};
    for (size_t k = 0; k < plan.outputFromSession.size(); ++k) {
        Tensor* tensor = mOutputTensors[k];
        const int index = plan.outputFromSession[k];
        if (tensor == nullptr) continue;
        const auto& quant = TensorUtils::getDescribe(tensor)->quantInfo;
        // True when the tensor still holds values in its quantised type; such an output is copied
        // below and not handed out as it is.
        const bool quantisedValues =
            quant != nullptr && tensor->getType() == TensorUtils::DataTypeToHalideType(quant->type);
        const int bytes = tensor->getType().bytes();
        const int size = tensor->size();
        // A type of 0 bytes or an empty tensor gives 0 elements, which also avoids dividing by
        // zero. Four-byte values with a size of 24 give 6.
        const int elements = bytes > 0 && size > 0 ? size / bytes : 0;
        EXPRP expr;
        // A copy makes the result independent of the session. Empty outputs are not copied, as
        // there are no contents to move.
        if (elements > 0 &&
            (plan.outputsToCopy.count(index) != 0 || plan.copyOutput || quantisedValues)) {
            auto* copy = new Tensor(tensor, tensor->getDimensionType(), false);
            TensorUtils::getDescribe(copy)->memoryType = Describe::MEMORY_HOST;
            copy->buffer().host =
                static_cast<uint8_t*>(TarnMemoryAllocAlign(copy->size(), kMemoryAlignment));
            if (copy->buffer().host == nullptr) {
                delete copy;
                return {};
            }
            // A tensor that belongs to a backend is copied through it; one without a backend is
            // copied directly by the CPU routine.
            const bool copied = TensorUtils::getDescribe(tensor)->backend != nullptr
                                    ? tensor->copyToHostTensor(copy)
                                    : TarnCPUCopyBuffer(tensor, copy);
            if (!copied) {
                delete copy;
                return {};
            }
            TensorUtils::getDescribe(copy)->layout = TensorUtils::getDescribe(tensor)->layout;
            TensorUtils::getDescribe(copy)->tensorArrayInfo =
                TensorUtils::getDescribe(tensor)->tensorArrayInfo;
            // The flag differs from the one below because this tensor was allocated here and is
            // not deleted here, so the expression has to take it over.
            expr = Expr::create(copy, true);
        } else {
            // The variable refers to the session's own tensor, which a later forward call can
            // write again. Callers that keep results across calls need copyOutput.
            expr = Expr::create(tensor, false);
        }
        outputs[index] = Variable::create(expr, 0);
    }
    return outputs;
}

// The clone shares the plan, and with it the net, but gets its own session on the current
// executor's runtimes, which may differ from those this module was built with.
Module* StaticModule::clone(CloneContext* context) const {
    auto* module = new StaticModule(mPlan);
    if (mPlan->outputFromSession.empty()) return cloneBaseTo(context, module);
    RuntimeSet runtimes = ExecutorScope::Current()->getRuntime();
    ExecutionMap executions;
    // The executions are keyed by op addresses inside the shared net, so they also match the ops
    // of the clone's session.
    if (mSession != nullptr) executions = mSession->getExecution(0);
    // A clone whose session cannot be built (or would run without prepared weights) is no clone.
    if (mSession == nullptr || !module->makeSession(runtimes, executions)) {
        delete module;
        return nullptr;
    }
    // The clone's executions may stem from this backend, so the clone keeps it alive even if the
    // source module is destroyed first.
    module->mPreparedBackend = mPreparedBackend;
    module->bindTensors();
    return cloneBaseTo(context, module);
}

}  // namespace Express
}  // namespace Tarn
