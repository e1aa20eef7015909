// The engine's front door for a whole model: it loads a model file or buffer into memory of its
// own, verifies it, makes runtimes and sessions for it, serialises its bookkeeping with one mutex,
// and optionally keeps a cache file in which a backend stores what it prepared for the model.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/error_code.h"

namespace Tarn {

class Session;
class Tensor;
class OperatorInfo;
struct ScheduleConfig;

// One runtime per backend kind, and the CPU runtime that makes the backup backends.
using RuntimeSet =
    std::pair<std::map<TarnForwardType, std::shared_ptr<Runtime>>, std::shared_ptr<Runtime>>;

using TensorCallBack = std::function<bool(const std::vector<Tensor*>&, const std::string& name)>;
using TensorCallBackWithInfo =
    std::function<bool(const std::vector<Tensor*>&, const OperatorInfo*)>;

class Interpreter {
  public:
    enum SessionMode : int32_t {
        // Pipelines keep per-command information for runs with callbacks.
        MODE_CALLBACKS = 0,
        MODE_NO_CALLBACKS = 1,
        // The session gives its inputs memory of its own.
        MODE_INPUT_OWNED = 2,
        // The user gives the inputs their memory.
        MODE_INPUT_EXTERNAL = 3,
    };
    enum SessionInfoCode : int32_t {
        // Memory held by the session's runtimes in MB, as a float.
        INFO_MEMORY = 0,
    };
    struct Content;

    // New interpreters owned by the caller, or null after a message.
    static Interpreter* createFromFile(const char* path);
    static Interpreter* createFromBuffer(const void* buffer, std::size_t size);
    static Interpreter* createFromBufferInternal(Content* content);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // 2 and 3 set the input mode, anything else the callback mode, for sessions made later.
    void setSessionMode(SessionMode mode);
    void setCacheFile(const char* path, std::size_t keySize = 128);

    static RuntimeSet createRuntime(const std::vector<ScheduleConfig>& configs);
    // Sessions are owned by the interpreter; null after a message.
    Session* createMultiPathSession(const std::vector<ScheduleConfig>& configs);
    Session* createMultiPathSession(const std::vector<ScheduleConfig>& configs,
                                    const RuntimeSet& runtime);
    Session* createSession(const ScheduleConfig& config);
    Session* createSession(const ScheduleConfig& config, const RuntimeSet& runtime);
    bool releaseSession(Session* session);
    void resizeSession(Session* session);
    ErrorCode runSession(Session* session) const;
    ErrorCode runSessionWithCallBack(const Session* session, const TensorCallBack& before,
                                     const TensorCallBack& after, bool sync = false) const;
    ErrorCode runSessionWithCallBackInfo(const Session* session,
                                         const TensorCallBackWithInfo& before,
                                         const TensorCallBackWithInfo& after,
                                         bool sync = false) const;

    Tensor* getSessionInput(const Session* session, const char* name);
    Tensor* getSessionOutput(const Session* session, const char* name);
    const std::map<std::string, Tensor*>& getSessionInputAll(const Session* session) const;
    const std::map<std::string, Tensor*>& getSessionOutputAll(const Session* session) const;
    // More than 6 extents print a line and change nothing.
    void resizeTensor(Tensor* tensor, const std::vector<int>& dims);
    void resizeTensor(Tensor* tensor, int batch, int channel, int height, int width);
    const Backend* getBackend(const Session* session, const Tensor* tensor) const;
    ErrorCode updateSessionToModel(Session* session);
    // False for a null session or out pointer and for codes not answered.
    bool getSessionInfo(const Session* session, SessionInfoCode code, void* out);
    void releaseModel();
    const char* bizCode() const;
    std::pair<const void*, std::size_t> getModelBuffer() const;

  private:
    explicit Interpreter(Content* content);
    Content* mNet;
};

}  // namespace Tarn
