// A scheduled net made executable: it owns the net's tensors, one pipeline per schedule entry with
// the backends that run it, and the runtimes that made them. Resize after input shapes change,
// then run any number of times. One thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/core/interpreter.h"
#include "tarn/core/pipeline.h"
#include "tarn/core/schedule.h"

namespace Tarn {

struct Net;

class Session {
  public:
    Session(Schedule::ScheduleInfo&& info, Interpreter::SessionMode callbackMode,
            Interpreter::SessionMode inputMode, RuntimeSet&& runtime);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ErrorCode resize(bool isStatic = false);
    ErrorCode run() const;
    ErrorCode runWithCallBack(const TensorCallBackWithInfo& before,
                              const TensorCallBackWithInfo& after, bool sync = false) const;

    // A null name gives the first entry in name order; an unknown one prints and gives null.
    Tensor* getInput(const char* name) const;
    Tensor* getOutput(const char* name) const;
    const std::map<std::string, Tensor*>& getInputAll() const { return mInputs; }
    const std::map<std::string, Tensor*>& getOutputAll() const { return mOutputs; }
    const Backend* getBackEnd(const Tensor* tensor) const;
    bool getInfo(Interpreter::SessionInfoCode code, void* out) const;

    bool loadCache(const void* buffer, std::size_t size);
    std::pair<const void*, std::size_t> getCache();

    // Pipeline indexes outside the session are ignored (an empty map for getExecution).
    void cloneExecution(const Pipeline::ExecutionCache& cache, int pipelineIndex);
    const Pipeline::ExecutionCache& getExecution(int pipelineIndex) const;

    // Writes the parameter tensors' current values back into the writable model buffer.
    ErrorCode updateToModel(Net* net) const;

    bool valid() const { return mValid; }
    // Set by whoever changes an input's extents; a run is refused while it is set.
    void setNeedResize(bool flag = true) { mNeedResize = flag; }
    bool getNeedResize() const { return mNeedResize; }
    // Set when memory must be allocated again at the next resize.
    void setNeedMalloc(bool flag = true) { mNeedMalloc = flag; }
    bool getNeedMalloc() const { return mNeedMalloc; }

    const std::vector<std::shared_ptr<Pipeline>>& pipelines() const { return mPipelines; }

  private:
    void _clearCache();

    RuntimeSet mRuntime;
    std::vector<std::shared_ptr<Pipeline>> mPipelines;
    std::vector<std::pair<int, std::shared_ptr<Tensor>>> mTensors;
    std::map<std::string, Tensor*> mInputs;
    std::map<std::string, Tensor*> mOutputs;
    bool mNeedResize = true;
    bool mValid = true;
    bool mNeedMalloc = true;
    Interpreter::SessionMode mCallBackMode;
};

}  // namespace Tarn
