// The executable form of the ops that a session scheduled onto one backend: encoding turns them
// into commands (shapes, constant folding, geometry lowering), allocation makes one execution per
// command and gives tensors memory so that dead tensors' memory is reused, and a run executes the
// commands in order, optionally between two user callbacks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/geometry/geometry_computer.h"

namespace Tarn {

// What a run callback learns about one command.
class OperatorInfo {
  public:
    struct Info;
    OperatorInfo();
    virtual ~OperatorInfo();
    OperatorInfo(const OperatorInfo&) = delete;
    OperatorInfo& operator=(const OperatorInfo&) = delete;

    const std::string& name() const;
    const std::string& type() const;
    float flops() const;

  protected:
    Info* mContent;
};

class Pipeline {
  public:
    class CommandInfo : public OperatorInfo {
      public:
        void fill(const Command& command, int index);
    };
    using ExecutionCache = std::map<const Op*, std::shared_ptr<Execution>>;

    // `backup` is a CPU backend, the same object as `backend` when that is one.
    Pipeline(std::vector<Schedule::PipelineInfo>&& infos, std::shared_ptr<Backend> backend,
             std::shared_ptr<Backend> backup, bool allocInput, bool geometry);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    ErrorCode encode(bool isStatic, bool withInfos);
    ErrorCode allocMemory();
    ErrorCode execute();
    ErrorCode executeCallBack(const TensorCallBackWithInfo& before,
                              const TensorCallBackWithInfo& after);
    // Clones of the given executions (those that can be cloned) become this pipeline's cached
    // executions for their ops.
    void cloneExecution(const ExecutionCache& cache);
    const ExecutionCache& getCache() const { return mOriginExecution; }

    const std::vector<Command>& commands() const { return mBuffer.commands; }
    // False when a constant could not be built: no encode of this pipeline can succeed.
    bool constantsBuilt() const { return mConstantCode == 0; }
    const std::vector<std::shared_ptr<Execution>>& executions() const { return mExecutions; }

  private:
    bool placeTensor(Tensor* tensor, Backend* backend);
    void propagateQuantInfo();

    std::shared_ptr<Backend> mBackend;
    std::shared_ptr<Backend> mBackupBackend;
    std::vector<std::shared_ptr<Execution>> mExecutions;
    std::vector<std::unique_ptr<CommandInfo>> mCommandInfos;
    CommandBuffer mBuffer;
    std::vector<Schedule::PipelineInfo> mInfos;
    std::vector<Tensor*> mMidConstTensors;
    std::vector<Tensor*> mConstTensors;
    bool mAllocInput;
    bool mConstantsPlaced = false;
    ExecutionCache mOriginExecution;
    GeometryComputer::Context mContext;
    bool mUseGeometry;
    // Non-zero when a constant got no memory at construction: every encode then fails with it.
    int mConstantCode = 0;
};

}  // namespace Tarn
