// The module kind that runs a whole model buffer on one session: it schedules the net once,
// binds the session's inputs and outputs to the module's names, points the inputs at the callers'
// memory (or copies into them when shapes are fixed), resizes only when a shape changed, runs,
// and wraps the outputs as variables. Clones share the plan and build their own session.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/express/module.h"

namespace Tarn {
class Session;
class Tensor;
class Backend;
class Execution;
struct Op;

namespace Express {

class StaticModule : public Module {
  public:
    struct Plan {
        std::vector<std::string> inputNames;
        std::vector<std::string> outputNames;
        bool fixedShapes = false;
        int outputCount = 0;
        std::vector<int> outputFromSession;
        std::vector<std::pair<int, int>> outputFromInput;
        std::set<int> outputsToCopy;
        std::set<int> shapeContentInputs;
        std::shared_ptr<BufferStorage> net;
        bool copyOutput = false;
        ScheduleConfig config;
        // Positions of the ops whose weights live only in prepared executions.
        std::vector<int> preparedOps;
    };

    // The buffer must hold a verified net with an op list; it is copied.
    StaticModule(const uint8_t* buffer, std::size_t length, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& outputs, const Module::Config& config,
                 bool copyOutput);
    ~StaticModule() override;

    // One output per output name, or an empty list when the session cannot be resized or run.
    std::vector<VARP> onForward(const std::vector<VARP>& inputs) override;
    void setOutputsToCopy(std::set<int> outputs) { mPlan->outputsToCopy = std::move(outputs); }

    const std::shared_ptr<Session>& session() const { return mSession; }
    // False when the module has outputs to compute but no session to compute them.
    bool runnable() const { return mSession != nullptr || mPlan->outputFromSession.empty(); }
    const Plan& plan() const { return *mPlan; }

  protected:
    Module* clone(CloneContext* context) const override;

  private:
    explicit StaticModule(std::shared_ptr<Plan> plan);
    using ExecutionMap = std::map<const Op*, std::shared_ptr<Execution>>;
    // Schedules the plan's net and builds the session on the runtimes with the given executions;
    // false, with no session, when that fails.
    bool makeSession(const RuntimeSet& runtimes, const ExecutionMap& executions);
    void bindTensors();
    // The net with the weights of prepared convolutions stripped; fills `prepared` by op index.
    std::shared_ptr<BufferStorage> prepareWeights(
        const uint8_t* buffer, std::map<int, std::shared_ptr<Execution>>& prepared);

    std::shared_ptr<Session> mSession;
    std::vector<Tensor*> mInputTensors;
    std::vector<Tensor*> mOutputTensors;
    std::shared_ptr<Backend> mPreparedBackend;
    std::shared_ptr<Plan> mPlan;
};

}  // namespace Express
}  // namespace Tarn
