/*
 * Turns groups of expressions into runnable caches on a main backend with a CPU backup, and keeps
 * the stack that decides which executor a thread uses. makeCache plans one unit per op expression
 * and moves the units into a ComputeCache, which ties itself to the caches it reads from. Running
 * a cache first resizes it if its shapes are dirty, which lowers units to commands, picks
 * executions and plans memory, and then executes the commands if its contents are dirty. Shapes
 * come from the expressions' own tensors, so computeInfo has to have filled them before a resize.
 * The two dirty flags carry state between calls, and building and running share the executor's
 * mutex.
 */
#include "tarn/express/executor.h"

#include <cstdlib>

#include "tarn/core/messages.h"
#include "tarn/core/op_common_utils.h"
#include "tarn/core/op_type.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/core/wrap_execution.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"

namespace Tarn {
namespace Express {
namespace {

using Describe = Tensor::InsideDescribe;

// Gives the caller ownership of a new runtime, or null when no CPU creator is registered.
Runtime* makeCPURuntime(int threads, const BackendConfig* config = nullptr) {
    const RuntimeCreator* creator = TarnGetExtraRuntimeCreator(FORWARD_CPU);
    if (creator == nullptr) return nullptr;
    Backend::Info info;
    info.type = FORWARD_CPU;
    info.threadCount = threads;
    info.config = config;
    return creator->onCreate(info);
}

// The creator of the kind, or the CPU's after the message when the kind has none.
const RuntimeCreator* creatorOrCPU(TarnForwardType& type) {
    const RuntimeCreator* creator = TarnGetExtraRuntimeCreator(type);
    if (creator == nullptr) {
        TARN_PRINT("Error to find creator of %d, set CPU default\n", static_cast<int>(type));
        // The type is rewritten through the reference so that the caller's runtime info and stored
        // forward type match the creator really used. The CPU lookup can itself yield null, so
        // callers still test the result.
        type = FORWARD_CPU;
        creator = TarnGetExtraRuntimeCreator(FORWARD_CPU);
    }
    return creator;
}

// Cache outputs are marked OUTPUT in makeCache and so fail this test. That keeps them out of the
// use counting, and their memory is not handed back during a resize.
bool plainIntermediate(const Tensor* tensor) {
    const auto* describe = TensorUtils::getDescribe(tensor);
    return describe->memoryType == Describe::MEMORY_BACKEND && describe->usage == Describe::NORMAL;
}

// The tensors whose use counts a read of `input` touches: the input itself, else the sources of
// its regions.
template <typename Visit>
void forCounted(Tensor* input, Visit visit) {
    if (plainIntermediate(input)) {
        visit(input);
        return;
    }
    // A source that feeds two regions is visited twice. Counting up and counting down both go
    // through here, so the two visits add 2 and later take 2 away.
    for (auto& region : TensorUtils::getDescribe(input)->regions) {
        if (region.sourceTensor != nullptr && plainIntermediate(region.sourceTensor)) {
            visit(region.sourceTensor);
        }
    }
}

// Depth and entries move together: each scope adds one to both and its destructor takes one from
// both.
struct ScopeStack {
    std::mutex lock;
    int depth = 0;
    std::vector<std::pair<std::string, std::shared_ptr<Executor>>> entries;
};

// Each thread gets its own stack, so a scope opened on one thread does not change the current
// executor of another, and a new thread starts with no entries.
ScopeStack& threadStack() {
    thread_local ScopeStack stack;
    return stack;
}

}  // namespace

// ---- executor ----

Executor::Executor(std::shared_ptr<Runtime> runtime, TarnForwardType type)
    : mRuntime(std::move(runtime)), mFwdType(type), mBackupRuntime(makeCPURuntime(1)) {}

// Releases the main runtime before the backup. Left to member destruction the order would be the
// reverse, since the backup is declared later.
Executor::~Executor() {
    mRuntime.reset();
    mBackupRuntime.reset();
}

// Returns null when not even a CPU creator exists or when the creator yields no runtime. The
// executor records the type left by creatorOrCPU, which is FORWARD_CPU after a fallback.
std::shared_ptr<Executor> Executor::newExecutor(TarnForwardType type, const BackendConfig&,
                                                int numberThread) {
    const RuntimeCreator* creator = creatorOrCPU(type);
    if (creator == nullptr) return nullptr;
    Backend::Info info;
    info.type = type;
    info.threadCount = numberThread;
    std::shared_ptr<Runtime> runtime(creator->onCreate(info));
    if (runtime == nullptr) return nullptr;
    return std::make_shared<Executor>(std::move(runtime), type);
}

namespace {
// The process's reference to the global executor, released at exit.
std::shared_ptr<Executor>* gGlobalExecutor = nullptr;
}  // namespace

// The first call builds a single-threaded CPU executor, and call_once makes concurrent first
// callers wait for it. Callers receive a shared copy, so an executor they hold outlives the
// release at exit.
std::shared_ptr<Executor> Executor::getGlobalExecutor() {
    static std::once_flag once;
    std::call_once(once, [] {
        gGlobalExecutor = new std::shared_ptr<Executor>(
            std::make_shared<Executor>(std::shared_ptr<Runtime>(makeCPURuntime(1)), FORWARD_CPU));
        // The once flag stays set after this handler has run, so later calls during exit get null
        // rather than a new executor.
        std::atexit([] {
            delete gGlobalExecutor;
            gGlobalExecutor = nullptr;
        });
    });
    return gGlobalExecutor != nullptr ? *gGlobalExecutor : nullptr;
}

// Replaces runtime and type together, and only once the new runtime exists; on failure the
// previous pair stays in force. Caches built earlier keep the backends they were given, so the
// change shows in caches made afterwards. The backup runtime is left as it was.
void Executor::setGlobalExecutorConfig(TarnForwardType type, const BackendConfig& config,
                                       int numberThread) {
    std::lock_guard<std::mutex> guard(mMutex);
    const RuntimeCreator* creator = creatorOrCPU(type);
    if (creator == nullptr) return;
    Backend::Info info;
    info.type = type;
    info.threadCount = numberThread;
    info.config = &config;
    std::shared_ptr<Runtime> runtime(creator->onCreate(info));
    if (runtime == nullptr) return;
    mRuntime = std::move(runtime);
    mFwdType = type;
}

void Executor::gc(GCFlag flag) {
    const int level = flag == FULL ? 100 : 0;
    if (mBackupRuntime != nullptr) mBackupRuntime->onGarbageCollect(level);
    if (mRuntime != nullptr) mRuntime->onGarbageCollect(level);
}

// The first member maps the forward type to the main runtime, and the second holds the CPU backup.
RuntimeSet Executor::getRuntime() {
    auto current = ExecutorScope::Current();
    RuntimeSet result;
    result.first[current->mFwdType] = current->mRuntime;
    result.second = current->mBackupRuntime;
    return result;
}

// Infers output shapes from the tensors of the producing expressions, so those must have been
// inferred first. The results land in the expression's own output tensors and are mirrored into
// outputInfos. No op is executed here.
int Executor::computeInfo(Expr* expr) {
    const Op* op = expr->get();
    if (typeOf(op) == OpType_Extra) return ERROR_UNSUPPORTED;
    std::vector<Tensor*> inputs;
    for (const VARP& input : expr->inputs()) {
        auto source = input->expr();
        inputs.push_back(source.first->inside()->outputTensors[source.second]);
    }
    auto& inside = *expr->inside();
    if (!SizeComputer::computeOutputSize(op, inputs, inside.outputTensors)) return ERROR_SHAPE;
    for (int i = 0; i < expr->outputSize(); ++i) {
        TensorUtils::setLinearLayout(inside.outputTensors[i]);
        tensorToInfo(&inside.outputInfos[i], inside.outputTensors[i]);
    }
    return ERROR_NONE;
}

// Separates inputs whose data the op reads when it runs from inputs whose values the shape
// inference needs. makeCache later follows just the content edges, so an input without that flag
// does not pull its producer into the cache.
Executor::Requirement Executor::getRequirement(Expr* expr) const {
    const int count = static_cast<int>(expr->inputs().size());
    Requirement requirement;
    requirement.contentNeeded.assign(count, false);
    requirement.shapeNeeded.assign(count, false);
    const Op* op = expr->get();
    const int type = typeOf(op);
    // Nothing is known here about how an extra op reads its inputs, so all of them count as
    // content and none as shape.
    if (type == OpType_Extra) {
        requirement.contentNeeded.assign(count, true);
        return requirement;
    }
    for (int k = 0; k < count; ++k)
        requirement.contentNeeded[k] = OpCommonUtils::opNeedContent(type, k);
    // Indices beyond the actual input count are dropped: with two inputs, index 1 sets the second
    // flag and index 3 is ignored.
    for (int index : SizeComputer::needInputContent(op, count)) {
        if (index >= 0 && index < count) requirement.shapeNeeded[index] = true;
    }
    return requirement;
}

// Walks depth first along content inputs and leaves a planned unit on each op expression it
// reaches. Producers come first because wiring an input needs the producer's unit outputs. The
// walk stops at producers that already have a unit, so shared ones are planned once, and at cached
// ones, whose cache becomes an input cache.
void Executor::visit(const EXPRP& expr, std::set<std::shared_ptr<ComputeCache>>& inputCaches,
                     std::set<std::shared_ptr<Expr::Inside>>& placeholders) {
    const auto& inputs = expr->inputs();
    const auto& needed = expr->inside()->requirement.contentNeeded;
    auto contentNeeded = [&needed](size_t k) { return k < needed.size() && needed[k]; };
    for (size_t k = 0; k < inputs.size(); ++k) {
        if (!contentNeeded(k)) continue;
        const EXPRP& producer = inputs[k]->expr().first;
        if (producer->inside()->unit != nullptr) continue;
        if (producer->inside()->cache != nullptr) {
            inputCaches.insert(producer->inside()->cache);
        } else {
            visit(producer, inputCaches, placeholders);
        }
    }
    // Expressions without an op are leaves and get no unit; their tensors are read directly by the
    // consumers.
    if (expr->get() == nullptr || expr->inside()->unit != nullptr) return;
    auto unit = std::make_shared<Unit>();
    unit->op = expr->get();
    // Held weakly, so a cache does not keep its expressions alive; resizeInternal checks whether
    // the expression still exists.
    unit->inside = expr->inside();
    for (size_t i = 0; i < expr->inside()->outputTensors.size(); ++i) {
        // The unit computes into tensors of its own, apart from the expression's shape tensors.
        // The four dimensions are provisional, since resizeInternal copies the real shape over
        // them.
        unit->ownedOutputs.push_back(std::make_shared<Tensor>(4, Tensor::CAFFE));
        unit->outputs.push_back(unit->ownedOutputs.back().get());
    }
    unit->inputs.resize(inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        const auto source = inputs[k]->expr();
        const auto& producer = *source.first;
        const int j = source.second;
        // The default is the producer's own tensor, which suits leaves and inputs read for their
        // shape alone. The branches below redirect content inputs to the tensor that will hold the
        // computed data.
        unit->inputs[k] = producer.inside()->outputTensors[j];
        if (!contentNeeded(k)) continue;
        if (producer.get() != nullptr && producer.inside()->unit != nullptr) {
            unit->inputs[k] = producer.inside()->unit->outputs[j];
        } else if (producer.get() != nullptr && producer.inside()->cache != nullptr) {
            // The offset locates the producer's block within the shared output list: output 1 of a
            // producer with cacheOffset 2 is mOutputs[3].
            inputCaches.insert(producer.inside()->cache);
            unit->inputs[k] =
                producer.inside()->cache->mOutputs[producer.inside()->cacheOffset + j];
        } else if (producer.get() == nullptr && producer.inputType() == VARP::INPUT) {
            // Placeholders are remembered so that resize and compute can refuse to go on while
            // their shape or content is still dirty.
            placeholders.insert(producer.inside());
        }
    }
    expr->inside()->unit = std::move(unit);
}

// Plans units, lists the outputs of the requested expressions, then moves the units into the cache
// in dependency order. Each expression's requirement must be set beforehand, because both walks
// follow its content flags. Requested expressions that already have a cache or have no op are not
// packed.
void Executor::makeCache(const std::vector<EXPRP>& exprs, bool forceCPU) {
    std::lock_guard<std::mutex> guard(mMutex);
    std::set<std::shared_ptr<ComputeCache>> inputCaches;
    std::set<std::shared_ptr<Expr::Inside>> placeholders;
    for (const EXPRP& expr : exprs) visit(expr, inputCaches, placeholders);

    std::vector<EXPRP> packed;
    for (const EXPRP& expr : exprs) {
        if (expr->get() != nullptr && expr->inside()->cache == nullptr) packed.push_back(expr);
    }
    if (packed.empty()) return;
    std::shared_ptr<Backend> backend, backup;
    if (forceCPU) {
        backend.reset(mBackupRuntime->onCreate());
        // Both handles then refer to one backend object, so the paired calls in resize and compute
        // reach it twice.
        backup = backend;
    } else {
        backend.reset(mRuntime->onCreate());
        backup.reset(mBackupRuntime->onCreate());
    }
    auto cache = std::make_shared<ComputeCache>(backend, backup);
    cache->mInputCaches = std::move(inputCaches);
    cache->mInputs = std::move(placeholders);
    for (const EXPRP& expr : packed) {
        // Offsets are running totals of outputs: if the first expression has two outputs and the
        // second has one, they get offsets 0 and 2.
        expr->inside()->cacheOffset = static_cast<int>(cache->mOutputs.size());
        if (expr->inside()->unit == nullptr) continue;
        for (Tensor* output : expr->inside()->unit->outputs) {
            // The mark excludes these tensors from use counting, so their buffers are still intact
            // when results are read after the run.
            TensorUtils::getDescribe(output)->usage = Describe::OUTPUT;
            cache->mOutputs.push_back(output);
        }
    }
    // Post-order walk: producers are pushed before the consumer, which gives mUnits an order that
    // can be executed front to back. Moving the unit out empties the slot, so an expression
    // reached by two paths is added once.
    std::function<void(const EXPRP&)> collect = [&](const EXPRP& expr) {
        const auto& needed = expr->inside()->requirement.contentNeeded;
        const auto& inputs = expr->inputs();
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (k >= needed.size() || !needed[k]) continue;
            const EXPRP& producer = inputs[k]->expr().first;
            if (producer->inside()->unit != nullptr && producer->inside()->cache == nullptr) {
                collect(producer);
            }
        }
        if (expr->inside()->unit != nullptr) {
            cache->mUnits.push_back(std::move(expr->inside()->unit));
            expr->inside()->unit = nullptr;
        }
    };
    for (const EXPRP& expr : packed) collect(expr);
    // Assigned only after all units are collected. The walk skips producers that have a cache, so
    // with a consumer listed before its producer, an earlier assignment would place the producer's
    // unit after the consumer's.
    for (const EXPRP& expr : packed) expr->inside()->cache = cache;
}

// Input caches are computed by direct recursion inside compute, under this same lock. Routing them
// through runCache would lock a non-recursive mutex twice.
int Executor::runCache(std::shared_ptr<ComputeCache> cache) {
    std::lock_guard<std::mutex> guard(mMutex);
    return cache->compute();
}

// The offset is the expression's cacheOffset plus the output index. The tensor remains owned by
// the cache's units.
Tensor* Executor::getOutput(ComputeCache* cache, int offset) { return cache->mOutputs[offset]; }

void* Executor::mapOutput(ComputeCache* cache, int offset, Tensor* destination) {
    return cache->mapOutput(offset, destination);
}

void Executor::setShapeDirty(ComputeCache* cache) { cache->setShapeDirty(); }

void Executor::setContentDirty(ComputeCache* cache) { cache->setContentDirty(); }

// ---- compute cache ----

ComputeCache::ComputeCache(std::shared_ptr<Backend> backend, std::shared_ptr<Backend> backupBackend)
    : mBackend(std::move(backend)),
      mBackupBackend(std::move(backupBackend)),
      mContext(mBackupBackend, true) {}

// The units own tensors that can point at the backends, and they are declared before the backends,
// so default destruction would free them afterwards. Clearing everything here lets it go while
// both backends still exist.
ComputeCache::~ComputeCache() {
    mUnits.clear();
    mCacheExes.clear();
    mExecutions.clear();
    mCmdBuffer.heldTensors.clear();
    mCmdBuffer.commands.clear();
}

int ComputeCache::resize() {
    if (!mShapeDirty) return 0;
    for (const auto& inside : mInputs) {
        if (inside->infoDirty) return 11;
    }
    // Input caches go first, because this cache reads the shapes of their output tensors and the
    // backend that owns each one.
    for (const auto& input : mInputCaches) {
        const int code = input->resize();
        if (code != 0) return code;
    }
    // Cleared before the work rather than after, since resizeInternal raises the flag again when
    // it has to skip a unit.
    mShapeDirty = false;
    const int code = resizeInternal();
    // A cache that failed half way has missing executions: resize again before any run.
    if (code != 0) mShapeDirty = true;
    return code;
}

// Rebuilds everything from the units: copies shapes, lowers to commands, then for each command
// chooses an execution, acquires output buffers and releases inputs that have had their last read.
// Buffers from the previous resize are dropped at the start, so earlier results do not survive.
int ComputeCache::resizeInternal() {
    mCmdBuffer.commands.clear();
    mCmdBuffer.heldTensors.clear();
    mBackend->onClearBuffer();
    mBackupBackend->onClearBuffer();
    mExecutions.clear();
    mContext.clear();
    CommandBuffer lowered;
    for (const auto& unit : mUnits) {
        auto inside = unit->inside.lock();
        // A unit whose expression is gone or has no valid shape contributes no commands, and the
        // cache stays shape-dirty so that the next compute resizes again.
        if (inside == nullptr || inside->infoDirty) {
            mShapeDirty = true;
            continue;
        }
        bool empty = false;
        for (size_t j = 0; j < unit->outputs.size(); ++j) {
            Tensor* output = unit->outputs[j];
            const Tensor* shape = inside->outputTensors[j];
            TensorUtils::copyShape(shape, output, true);
            TensorUtils::adjustTensorForCompability(output);
            output->buffer().type = shape->getType();
            auto* describe = TensorUtils::getDescribe(output);
            // Forgetting the previous owner makes the acquisition loop below request a fresh
            // buffer; tensors that still have a backend are passed over there.
            if (describe->memoryType == Describe::MEMORY_BACKEND) describe->backend = nullptr;
            describe->regions.clear();
            for (int d = 0; d < output->dimensions(); ++d) {
                // A zero extent ends the scan of that tensor, so extents of 0 and -1 count as
                // empty while -1 and 0 return 10. Units with an empty output produce no commands.
                if (output->length(d) == 0) {
                    empty = true;
                    break;
                }
                if (output->length(d) < 0) return 10;
            }
        }
        if (empty) continue;
        if (!GeometryComputer::search(typeOf(unit->op))
                 ->compute(unit->op, unit->inputs, unit->outputs, mContext, lowered)) {
            return 2;
        }
    }
    GeometryComputerUtils::makeRaster(lowered, mCmdBuffer, mContext);

    auto& commands = mCmdBuffer.commands;
    // All counts are zeroed in a pass of their own, because a tensor may feed several commands and
    // a reset during counting would lose earlier reads.
    for (auto& command : commands) {
        for (Tensor* input : command.inputs) {
            forCounted(input, [](Tensor* t) { TensorUtils::getDescribe(t)->useCount = 0; });
        }
    }
    for (auto& command : commands) {
        const int type = typeOf(command.op);
        for (size_t k = 0; k < command.inputs.size(); ++k) {
            // Inputs read only for their shape are not counted, so they do not prolong the life of
            // a buffer. The release loop below applies the same test, which keeps the counts
            // balanced.
            if (!OpCommonUtils::opNeedContent(type, static_cast<int>(k))) continue;
            forCounted(command.inputs[k],
                       [](Tensor* t) { TensorUtils::getDescribe(t)->useCount += 1; });
        }
    }
    mBackend->onResizeBegin();
    mExecutions.resize(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        Command& command = commands[i];
        const int type = typeOf(command.op);
        bool reused = false;
        // An execution kept from an earlier resize is looked up by op pointer. Commands that carry
        // their own op buffer are excluded, as that op lives no longer than the command.
        if (command.opBuffer.empty() && !mCacheExes.empty()) {
            auto found = mCacheExes.find(command.op);
            if (found != mCacheExes.end()) {
                mExecutions[i] = found->second;
                reused = true;
            }
        }
        if (!reused) {
            std::shared_ptr<Execution> execution(
                mBackend->onCreate(command.inputs, command.outputs, command.op));
            // The backup is asked only when the main backend cannot create the op, so a single
            // cache may mix executions of both.
            if (execution == nullptr) {
                execution.reset(
                    mBackupBackend->onCreate(command.inputs, command.outputs, command.op));
            }
            if (execution == nullptr) return 2;
            const TarnForwardType kind = execution->backend()->type();
            bool wrap = false;
            // A tensor without an owning backend counts as CPU memory, so a CPU execution reads it
            // directly while any other kind needs the wrapper.
            auto differs = [kind](const Tensor* t) {
                const Backend* owner = TensorUtils::getDescribe(t)->backend;
                return (owner == nullptr ? FORWARD_CPU : owner->type()) != kind;
            };
            for (size_t k = 0; k < command.inputs.size() && !wrap; ++k) {
                if (!OpCommonUtils::opNeedContent(type, static_cast<int>(k))) continue;
                Tensor* input = command.inputs[k];
                const auto* describe = TensorUtils::getDescribe(input);
                // A virtual tensor has no memory of its own, so what matters is where the sources
                // of its regions live.
                if (describe->memoryType == Describe::MEMORY_VIRTUAL) {
                    for (const auto& region : describe->regions)
                        wrap |= differs(region.sourceTensor);
                } else {
                    wrap = differs(input);
                }
            }
            if (wrap) {
                execution = std::make_shared<WrapExecution>(mBackupBackend.get(), execution, false);
            }
            mExecutions[i] = std::move(execution);
            // Single-input convolutions outlive this resize and are found again by op next time,
            // wrapper included. The others are created anew on each resize.
            if (type == OpType_Convolution && command.inputs.size() == 1) {
                mCacheExes.emplace(command.op, mExecutions[i]);
            }
        }
        Backend* owner = mExecutions[i]->backend();
        for (Tensor* output : command.outputs) {
            auto* describe = TensorUtils::getDescribe(output);
            // An output that already has an owner keeps its buffer and is not acquired a second
            // time.
            if (describe->backend != nullptr) continue;
            TensorUtils::setLinearLayout(output);
            if (!owner->onAcquireBuffer(output, Backend::DYNAMIC)) return 1;
            describe->backend = owner;
        }
        const int code = mExecutions[i]->onResize(command.inputs, command.outputs);
        if (code != 0) return code;
        // Inputs are released after this command's outputs were acquired, so an output cannot be
        // given the memory of an input still being read. A tensor read by commands 0 and 2 starts
        // at 2, drops to 1 after command 0 and reaches 0 after command 2, from where command 3 may
        // reuse its memory.
        for (size_t k = 0; k < command.inputs.size(); ++k) {
            if (!OpCommonUtils::opNeedContent(type, static_cast<int>(k))) continue;
            forCounted(command.inputs[k], [](Tensor* t) {
                auto* describe = TensorUtils::getDescribe(t);
                describe->useCount -= 1;
                if (describe->useCount == 0 && describe->backend != nullptr) {
                    describe->backend->onReleaseBuffer(t, Backend::DYNAMIC);
                }
            });
        }
    }
    mBackend->onResizeEnd();
    // The buffers were assigned afresh, so the contents must be recomputed even if no input value
    // changed.
    mContentDirty = true;
    return 0;
}

// Brings shapes up to date, then runs the commands in order. With clean contents it returns at
// once without asking its input caches, so a change upstream takes effect here only if this cache
// was marked dirty too.
int ComputeCache::compute() {
    if (mShapeDirty) {
        const int code = resize();
        if (code != 0) return code;
    }
    if (!mContentDirty) return 0;
    for (const auto& inside : mInputs) {
        if (inside->contentDirty) return 11;
    }
    // The commands read the output tensors of these caches directly, so their data must be ready
    // before the first command runs.
    for (const auto& input : mInputCaches) {
        const int code = input->compute();
        if (code != 0) return code;
    }
    mBackend->onExecuteBegin();
    mBackupBackend->onExecuteBegin();
    auto& commands = mCmdBuffer.commands;
    for (size_t i = 0; i < commands.size(); ++i) {
        const int code = mExecutions[i]->onExecute(commands[i].inputs, commands[i].outputs);
        if (code != 0) {
            // Begin and end stay paired on both backends when a command fails. The content flag
            // stays set, so the next call runs the commands again.
            mBackend->onExecuteEnd();
            mBackupBackend->onExecuteEnd();
            return code;
        }
    }
    mBackend->onExecuteEnd();
    mBackupBackend->onExecuteEnd();
    // Reached only when all commands succeeded, so a clean flag means the outputs hold complete
    // results.
    mContentDirty = false;
    return 0;
}

// Device memory is copied into the destination, while host memory is lent by pointer. A lent
// pointer depends on the cache's buffers and should not be used after the cache is resized or
// destroyed.
void* ComputeCache::mapOutput(int offset, Tensor* destination) {
    Tensor* source = mOutputs[offset];
    if (source->deviceId() != 0) {
        // Only a destination that can own host memory takes a copy.
        if (!allocHostMemory(destination) || !source->copyToHostTensor(destination)) return nullptr;
        return destination->buffer().host;
    }
    // Host memory the destination owns is freed before its pointer is overwritten. The memory type
    // is then set to backend, so the borrowed pointer is not taken for memory of its own.
    releaseHostMemory(destination);
    TensorUtils::getDescribe(destination)->memoryType = Describe::MEMORY_BACKEND;
    destination->buffer().host = source->buffer().host;
    return destination->buffer().host;
}

// ---- scopes ----

ExecutorScope::ExecutorScope(const std::shared_ptr<Executor>& current)
    : ExecutorScope("scope", current) {}

ExecutorScope::ExecutorScope(const std::string& scopeName,
                             const std::shared_ptr<Executor>& current) {
    ScopeStack& stack = threadStack();
    std::lock_guard<std::mutex> guard(stack.lock);
    // The depth before the push becomes the suffix, so two nested scopes with the default name are
    // called scope/0 and scope/1.
    std::string name = scopeName + "/" + std::to_string(stack.depth);
    stack.depth += 1;
    stack.entries.emplace_back(std::move(name), current);
}

// Removes the newest entry of the thread it runs on, whichever scope added it. Scopes must
// therefore be destroyed on the thread that created them and in reverse order of creation.
ExecutorScope::~ExecutorScope() {
    ScopeStack& stack = threadStack();
    std::lock_guard<std::mutex> guard(stack.lock);
    stack.depth -= 1;
    stack.entries.resize(stack.depth > 0 ? stack.depth : 0);
}

const std::shared_ptr<Executor> ExecutorScope::Current() {
    ScopeStack& stack = threadStack();
    std::shared_ptr<Executor> current;
    {
        std::lock_guard<std::mutex> guard(stack.lock);
        if (!stack.entries.empty()) current = stack.entries.back().second;
    }
    // A scope opened with a null executor leads to the global executor, not to the enclosing
    // scope's. During process exit the result can be null.
    return current != nullptr ? current : Executor::getGlobalExecutor();
}

std::vector<std::string> ExecutorScope::CurrentNames() {
    ScopeStack& stack = threadStack();
    std::lock_guard<std::mutex> guard(stack.lock);
    std::vector<std::string> names;
    for (const auto& entry : stack.entries) names.push_back(entry.first);
    return names;
}

}  // namespace Express
}  // namespace Tarn
