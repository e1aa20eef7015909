// The executor: the runtimes on which the expression layer computes, shape inference of single
// expressions, and the building and running of compute caches under one lock. ExecutorScope makes
// an executor current on the calling thread; without a scope the process-wide global executor is.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/interpreter.h"
#include "tarn/express/expr.h"
#include "tarn/geometry/geometry_computer.h"

namespace Tarn {
struct Op;
class Tensor;

namespace Express {

// One op of a compute cache.
struct ExecutorUnit {
    std::vector<Tensor*> inputs;
    std::vector<Tensor*> outputs;
    const Op* op = nullptr;
    std::weak_ptr<Expr::Inside> inside;
    std::vector<std::shared_ptr<Tensor>> ownedOutputs;
};

// The executable form of a group of op expressions: units in dependency order, lowered into
// commands with one execution each on backends of its own. Lowered and resized only when
// shapes changed, run only when contents changed.
class ComputeCache {
  public:
    ComputeCache(std::shared_ptr<Backend> backend, std::shared_ptr<Backend> backupBackend);
    ~ComputeCache();
    ComputeCache(const ComputeCache&) = delete;
    ComputeCache& operator=(const ComputeCache&) = delete;

    // 0, or 11 (a placeholder's shape is dirty), 10 (a negative extent), 2 (no execution or a
    // failed lowering), 1 (no memory), or an execution's code. A failure leaves the cache
    // shape-dirty, so that it is never run half resized.
    int resize();
    int compute();
    void* mapOutput(int offset, Tensor* destination);
    void setShapeDirty() { mShapeDirty = true; }
    void setContentDirty() { mContentDirty = true; }

    bool shapeDirty() const { return mShapeDirty; }
    bool contentDirty() const { return mContentDirty; }
    const std::vector<std::shared_ptr<ExecutorUnit>>& units() const { return mUnits; }
    const std::vector<Tensor*>& outputs() const { return mOutputs; }
    const std::vector<std::shared_ptr<Execution>>& executions() const { return mExecutions; }
    const std::vector<Command>& commands() const { return mCmdBuffer.commands; }
    const std::set<std::shared_ptr<ComputeCache>>& inputCaches() const { return mInputCaches; }

  private:
    friend class Executor;
    int resizeInternal();

    std::set<std::shared_ptr<ComputeCache>> mInputCaches;
    std::vector<Tensor*> mOutputs;
    std::vector<std::shared_ptr<ExecutorUnit>> mUnits;
    std::shared_ptr<Backend> mBackend;
    std::shared_ptr<Backend> mBackupBackend;
    std::set<std::shared_ptr<Expr::Inside>> mInputs;
    bool mContentDirty = true;
    bool mShapeDirty = true;
    GeometryComputer::Context mContext;
    CommandBuffer mCmdBuffer;
    std::vector<std::shared_ptr<Execution>> mExecutions;
    std::map<const Op*, std::shared_ptr<Execution>> mCacheExes;
};

class Executor {
  public:
    using Requirement = ExprRequirement;
    using Unit = ExecutorUnit;
    using ComputeCache = ::Tarn::Express::ComputeCache;
    enum GCFlag { FULL = 0, PART = 1 };

    Executor(std::shared_ptr<Runtime> runtime, TarnForwardType type);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // A type without a runtime creator prints a line and gives a CPU executor. The configuration
    // is not handed to the runtime.
    static std::shared_ptr<Executor> newExecutor(TarnForwardType type, const BackendConfig& config,
                                                 int numberThread);
    static std::shared_ptr<Executor> getGlobalExecutor();

    void setGlobalExecutorConfig(TarnForwardType type, const BackendConfig& config,
                                 int numberThread);
    // 0 collects fully, anything else partly.
    void gc(GCFlag flag = FULL);
    // The runtimes of the current executor (not necessarily this one).
    RuntimeSet getRuntime();

    int computeInfo(Expr* expr);
    Requirement getRequirement(Expr* expr) const;

    void makeCache(const std::vector<std::shared_ptr<Expr>>& exprs, bool forceCPU = false);
    int runCache(std::shared_ptr<ComputeCache> cache);
    static Tensor* getOutput(ComputeCache* cache, int offset);
    static void* mapOutput(ComputeCache* cache, int offset, Tensor* destination);
    static void setShapeDirty(ComputeCache* cache);
    static void setContentDirty(ComputeCache* cache);

    // Profiling hooks: accepted and ignored.
    void addOpCostTime(int op, float costTime) {}
    void addOpCostTime(const std::string& type, float costTime) {}
    void addOpFlops(const std::string& type, float flops) {}
    void resetProfile() {}
    void dumpProfile() {}

    TarnForwardType forwardType() const { return mFwdType; }
    const std::shared_ptr<Runtime>& runtime() const { return mRuntime; }
    const std::shared_ptr<Runtime>& backupRuntime() const { return mBackupRuntime; }

  private:
    void visit(const std::shared_ptr<Expr>& expr,
               std::set<std::shared_ptr<ComputeCache>>& inputCaches,
               std::set<std::shared_ptr<Expr::Inside>>& placeholders);

    std::shared_ptr<Runtime> mRuntime;
    TarnForwardType mFwdType;
    std::shared_ptr<Runtime> mBackupRuntime;
    std::mutex mMutex;
};

class ExecutorScope {
  public:
    explicit ExecutorScope(const std::shared_ptr<Executor>& current);
    ExecutorScope(const std::string& scopeName, const std::shared_ptr<Executor>& current);
    virtual ~ExecutorScope();
    ExecutorScope(const ExecutorScope&) = delete;
    ExecutorScope& operator=(const ExecutorScope&) = delete;

    static const std::shared_ptr<Executor> Current();
    // The names of the calling thread's entries, oldest first.
    static std::vector<std::string> CurrentNames();
};

}  // namespace Express
}  // namespace Tarn
