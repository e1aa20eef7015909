/*
 * Keeps a model's bytes, the net read from them and the sessions built on it in one Content, and
 * passes calls on to the sessions. Both ways of creating an interpreter end in
 * createFromBufferInternal, which checks the bytes before the net is used. A new session goes
 * through runtimes, schedule, cache loading, resizing and cache writing, in that order. The mutex
 * guards the session list and the tensor map; setSessionMode and setCacheFile do not take it, so
 * they belong before the interpreter is shared between threads. An empty buffer marks a released
 * model.
 */
#include "tarn/core/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "tarn/core/file_loader.h"
#include "tarn/core/messages.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

struct Interpreter::Content {
    AutoStorage buffer;
    // Points into buffer and is not reset when the buffer is released, so test buffer.empty()
    // before following it.
    const Net* net = nullptr;
    std::vector<std::unique_ptr<Session>> sessions;
    // Filled by the session getters as they hand out tensors, and used by resizeTensor to find the
    // session to mark. It owns neither side, so a session's entries must go when the session does.
    std::map<const Tensor*, const Session*> tensorMap;
    SessionMode callbackMode = MODE_CALLBACKS;
    SessionMode inputMode = MODE_INPUT_OWNED;
    AutoStorage cacheBuffer;
    // Count of leading model bytes that serve as the key at the front of a cache file; the
    // backend's data starts right behind them.
    std::size_t cacheOffset = 0;
    std::string cacheFile;
    std::mutex lock;
};

namespace {

const char* forwardTypeName(TarnForwardType type) {
    static const char* const kNames[] = {"CPU", "METAL", "OPENCL", "OPENGLES", "VULKAN"};
    // A type outside 0 to 4 gives an empty name rather than a read past the table.
    return type >= 0 && type <= 4 ? kNames[type] : "";
}

bool isStaticNet(const Net* net) { return net->usage() == NetUsage_InferenceStatic; }

// Writes the key and then the cache data, the layout setCacheFile expects. Errors only print a
// line: the session works without the file, so nothing is reported to the caller.
void writeCacheFile(const std::string& path, const uint8_t* key, std::size_t keySize,
                    std::pair<const void*, std::size_t> cache) {
    TARN_PRINT("Write cache to %s, size = %lu\n", path.c_str(),
               static_cast<unsigned long>(cache.second));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        TARN_PRINT("Open %s error\n", path.c_str());
        return;
    }
    if (std::fwrite(key, 1, keySize, file) != keySize) {
        TARN_PRINT("Write %s error\n", path.c_str());
    } else {
        const auto* bytes = static_cast<const uint8_t*>(cache.first);
        // Data goes out in pieces of at most 4096 bytes: 10000 bytes make pieces of 4096, 4096 and
        // 1808. The first short write ends the loop, and the file is still closed below.
        for (std::size_t offset = 0; offset < cache.second; offset += FileLoader::kBlockSize) {
            const std::size_t piece = std::min(FileLoader::kBlockSize, cache.second - offset);
            if (std::fwrite(bytes + offset, 1, piece, file) != piece) {
                TARN_PRINT("Write %s error\n", path.c_str());
                break;
            }
        }
    }
    std::fclose(file);
}

}  // namespace

Interpreter::Interpreter(Content* content) : mNet(content) {}

Interpreter* Interpreter::createFromFile(const char* path) {
    if (path == nullptr) {
        TARN_PRINT("NULL file for create interpreter\n");
        return nullptr;
    }
    auto content = std::make_unique<Content>();
    {
        FileLoader loader(path);
        if (!loader.valid()) {
            TARN_PRINT("Create interpreter failed, open %s error\n", path);
            return nullptr;
        }
        if (!loader.read()) {
            TARN_PRINT("Read file error\n");
            return nullptr;
        }
        if (loader.size() == 0) {
            TARN_PRINT("Create interpreter failed, %s is empty\n", path);
            return nullptr;
        }
        if (!loader.merge(content->buffer)) return nullptr;
    }
    return createFromBufferInternal(content.release());
}

Interpreter* Interpreter::createFromBuffer(const void* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        TARN_PRINT("Buffer is null for create interpreter\n");
        return nullptr;
    }
    auto content = std::make_unique<Content>();
    if (!content->buffer.reset(size)) {
        TARN_PRINT("Memory not enought!\n");
        return nullptr;
    }
    // The interpreter works on its own copy, so the caller may free or change the buffer after
    // this call.
    std::memcpy(content->buffer.get(), buffer, size);
    return createFromBufferInternal(content.release());
}

// Takes ownership of raw, which is deleted on each failure path. On success it passes to the new
// interpreter.
Interpreter* Interpreter::createFromBufferInternal(Content* raw) {
    if (raw == nullptr) {
        TARN_PRINT("Buffer is null for create interpreter\n");
        return nullptr;
    }
    std::unique_ptr<Content> content(raw);
    // Verification has to come before GetNet, because the net is read in place and its offsets are
    // followed without further checks.
    if (!verifyNetBuffer(content->buffer.get(), content->buffer.size())) {
        TARN_PRINT("Invalidate buffer to create interpreter\n");
        return nullptr;
    }
    content->net = GetNet(content->buffer.get());
    if (content->net->oplists() == nullptr) {
        TARN_PRINT("Model has no oplist\n");
        return nullptr;
    }
    // Checks each op once here, so a null op or one without outputs is refused at load time. The
    // position in the message counts from 0.
    int position = 0;
    for (const Op* op : *content->net->oplists()) {
        if (op == nullptr || op->outputIndexes() == nullptr) {
            TARN_PRINT("Invalid Model, the %d op is empty\n", position);
            return nullptr;
        }
        ++position;
    }
    return new Interpreter(content.release());
}

Interpreter::~Interpreter() {
    {
        // The guard sits in its own scope because the mutex is part of Content and must be
        // unlocked before the delete. Sessions go first, while the model buffer still exists.
        std::lock_guard<std::mutex> guard(mNet->lock);
        mNet->sessions.clear();
        mNet->tensorMap.clear();
    }
    delete mNet;
}

void Interpreter::setSessionMode(SessionMode mode) {
    // The two settings share one enum but are stored apart, so choosing an input mode leaves the
    // callback mode as it was.
    if (mode == MODE_INPUT_OWNED || mode == MODE_INPUT_EXTERNAL) {
        mNet->inputMode = mode;
    } else {
        mNet->callbackMode = mode;
    }
}

void Interpreter::setCacheFile(const char* path, std::size_t keySize) {
    if (path == nullptr || mNet->buffer.empty()) {
        TARN_PRINT("Empty cacheFile or the interpreter invalid\n");
        return;
    }
    // The path is kept even if loading fails below, so that a session created later can write the
    // file.
    mNet->cacheFile = path;
    const std::size_t modelSize = static_cast<std::size_t>(mNet->buffer.size());
    // The key cannot be longer than the model: with keySize 128 and a model of 100 bytes, the key
    // is 100 bytes.
    mNet->cacheOffset = std::min(keySize, modelSize);
    FileLoader loader(path);
    if (!loader.valid() || !loader.read() || loader.size() == 0) {
        TARN_PRINT("Load Cache file error.\n");
        return;
    }
    if (!loader.merge(mNet->cacheBuffer)) {
        TARN_PRINT("Alloc memory for Cache error.\n");
        return;
    }
    // The size test comes first so that memcmp does not read past a cache file shorter than the
    // key. A mismatch means the file was made for different leading model bytes, so its content is
    // dropped.
    if (static_cast<std::size_t>(mNet->cacheBuffer.size()) < mNet->cacheOffset ||
        std::memcmp(mNet->cacheBuffer.get(), mNet->buffer.get(), mNet->cacheOffset) != 0) {
        TARN_PRINT("Cache model file key does not match.\n");
        mNet->cacheBuffer.release();
    }
}

// Builds one runtime per backend kind. A kind that cannot be made is skipped with a message, so
// the map may come back empty, which createMultiPathSession refuses.
RuntimeSet Interpreter::createRuntime(const std::vector<ScheduleConfig>& configs) {
    RuntimeSet result;
    for (const ScheduleConfig& config : configs) {
        Backend::Info info;
        info.type = Schedule::getApprociateType(config);
        info.threadCount = config.threadCount;
        info.config = config.backendConfig;
        info.mode = 0;
        // The first config of a kind decides its thread count and backend config; later ones of
        // the same kind add nothing.
        if (result.first.count(info.type) != 0) continue;
        std::shared_ptr<Runtime> runtime(makeRuntime(info));
        if (runtime == nullptr) {
            TARN_PRINT("Can't create Runtime: %s\n", forwardTypeName(info.type));
            continue;
        }
        result.first[info.type] = std::move(runtime);
    }
    auto cpu = result.first.find(FORWARD_CPU);
    if (cpu != result.first.end()) {
        // The backup shares the CPU runtime if one was asked for. Otherwise a single-threaded one
        // is made that stays out of the map.
        result.second = cpu->second;
    } else {
        Backend::Info info;
        info.type = FORWARD_CPU;
        info.threadCount = 1;
        result.second.reset(makeRuntime(info));
    }
    return result;
}

Session* Interpreter::createMultiPathSession(const std::vector<ScheduleConfig>& configs) {
    // Runtimes are made before the mutex is taken; the overload called below locks it, and a
    // std::mutex must not be locked twice by one thread.
    RuntimeSet runtime = createRuntime(configs);
    if (runtime.first.empty()) {
        TARN_PRINT("Runtime not valid for create session\n");
        return nullptr;
    }
    return createMultiPathSession(configs, runtime);
}

Session* Interpreter::createMultiPathSession(const std::vector<ScheduleConfig>& configs,
                                             const RuntimeSet& runtime) {
    if (mNet->buffer.empty()) {
        TARN_PRINT("The model buffer has been released. Can't create session\n");
        return nullptr;
    }
    if (runtime.first.empty()) {
        TARN_PRINT("Runtime not valid for create session\n");
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(mNet->lock);
    Schedule::ScheduleInfo info = Schedule::schedule(mNet->net, configs);
    // Read now because info is moved into the session below.
    const bool shapesValid = info.shapesValid;
    // Copies only the shared pointers: sessions created with the same set use the same runtimes.
    RuntimeSet copy = runtime;
    auto session = std::make_unique<Session>(std::move(info), mNet->callbackMode, mNet->inputMode,
                                             std::move(copy));
    if (!session->valid()) {
        TARN_PRINT("Invalide Session!!\n");
        return nullptr;
    }
    bool cacheAccepted = false;
    if (!mNet->cacheBuffer.empty()) {
        const std::size_t size = static_cast<std::size_t>(mNet->cacheBuffer.size());
        // The cache is offered before the resize, and without its key: the data starts at
        // cacheOffset.
        cacheAccepted = session->loadCache(mNet->cacheBuffer.get() + mNet->cacheOffset,
                                           size - mNet->cacheOffset);
    }
    // Memory can be planned now only if the shapes are known and the session owns its inputs. In
    // the other cases the resize is left to a later call.
    if (shapesValid && mNet->inputMode == MODE_INPUT_OWNED) {
        session->resize(isStaticNet(mNet->net));
    }
    // An accepted cache stays as it is on disk. If the file was missing, did not match or was
    // refused, the session's own cache is written, provided it has one.
    if (!mNet->cacheFile.empty() && !cacheAccepted) {
        auto cache = session->getCache();
        if (cache.first != nullptr && cache.second > 0) {
            writeCacheFile(mNet->cacheFile, mNet->buffer.get(), mNet->cacheOffset, cache);
        }
    }
    // Ends this session's use of cacheBuffer, which releaseModel may free while the session lives
    // on.
    session->loadCache(nullptr, 0);
    // The list owns the session through a pointer, so the address returned stays valid when the
    // vector grows, until releaseSession or the destructor.
    mNet->sessions.push_back(std::move(session));
    return mNet->sessions.back().get();
}

Session* Interpreter::createSession(const ScheduleConfig& config) {
    return createMultiPathSession({config});
}

Session* Interpreter::createSession(const ScheduleConfig& config, const RuntimeSet& runtime) {
    return createMultiPathSession({config}, runtime);
}

bool Interpreter::releaseSession(Session* session) {
    std::lock_guard<std::mutex> guard(mNet->lock);
    // Map entries go before the session, since resizeTensor would otherwise follow a pointer to a
    // deleted session. The argument is only compared until it is found, so an unknown pointer
    // gives false.
    for (auto it = mNet->tensorMap.begin(); it != mNet->tensorMap.end();) {
        it = it->second == session ? mNet->tensorMap.erase(it) : std::next(it);
    }
    for (auto it = mNet->sessions.begin(); it != mNet->sessions.end(); ++it) {
        if (it->get() == session) {
            mNet->sessions.erase(it);
            return true;
        }
    }
    return false;
}

void Interpreter::resizeSession(Session* session) {
    std::lock_guard<std::mutex> guard(mNet->lock);
    if (mNet->buffer.empty()) {
        TARN_PRINT("The model buffer has been released. Can't resize session\n");
        return;
    }
    session->resize(false);
}

ErrorCode Interpreter::runSession(Session* session) const { return session->run(); }

ErrorCode Interpreter::runSessionWithCallBackInfo(const Session* session,
                                                  const TensorCallBackWithInfo& before,
                                                  const TensorCallBackWithInfo& after,
                                                  bool sync) const {
    return session->runWithCallBack(before, after, sync);
}

ErrorCode Interpreter::runSessionWithCallBack(const Session* session, const TensorCallBack& before,
                                              const TensorCallBack& after, bool sync) const {
    // Adapts callbacks that take a name to the form that takes operator information. The wrappers
    // hold references to before and after, so they must not be used once those are gone.
    auto beforeWrap = [&before](const std::vector<Tensor*>& tensors, const OperatorInfo* info) {
        return before(tensors, info->name());
    };
    auto afterWrap = [&after](const std::vector<Tensor*>& tensors, const OperatorInfo* info) {
        return after(tensors, info->name());
    };
    return runSessionWithCallBackInfo(session, beforeWrap, afterWrap, sync);
}

Tensor* Interpreter::getSessionInput(const Session* session, const char* name) {
    if (session == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(mNet->lock);
    Tensor* tensor = session->getInput(name);
    // emplace keeps an existing entry, so asking for the same tensor again changes nothing.
    if (tensor != nullptr) mNet->tensorMap.emplace(tensor, session);
    return tensor;
}

Tensor* Interpreter::getSessionOutput(const Session* session, const char* name) {
    if (session == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(mNet->lock);
    Tensor* tensor = session->getOutput(name);
    if (tensor != nullptr) mNet->tensorMap.emplace(tensor, session);
    return tensor;
}

const std::map<std::string, Tensor*>& Interpreter::getSessionInputAll(
    const Session* session) const {
    std::lock_guard<std::mutex> guard(mNet->lock);
    for (const auto& entry : session->getInputAll()) mNet->tensorMap.emplace(entry.second, session);
    return session->getInputAll();
}

const std::map<std::string, Tensor*>& Interpreter::getSessionOutputAll(
    const Session* session) const {
    std::lock_guard<std::mutex> guard(mNet->lock);
    for (const auto& entry : session->getOutputAll()) {
        mNet->tensorMap.emplace(entry.second, session);
    }
    return session->getOutputAll();
}

// Changes only the extents recorded in the tensor and marks its session; memory is not touched
// here. resizeSession does the actual work, so several inputs can be changed before one resize.
void Interpreter::resizeTensor(Tensor* tensor, const std::vector<int>& dims) {
    std::lock_guard<std::mutex> guard(mNet->lock);
    // The dimension records live inside the tensor: more would write past them.
    if (dims.size() > static_cast<std::size_t>(kMaxTensorDimensions)) {
        TARN_PRINT("Can't resize tensor to %d dimensions, at most %d\n",
                   static_cast<int>(dims.size()), kMaxTensorDimensions);
        return;
    }
    // Ranks are compared first, and lengths only when they agree. An unchanged shape returns
    // before the session is marked, which saves a needless resize.
    bool same = tensor->dimensions() == static_cast<int>(dims.size());
    for (std::size_t i = 0; same && i < dims.size(); ++i) {
        same = tensor->length(static_cast<int>(i)) == dims[i];
    }
    if (same) return;
    tensor->buffer().dimensions = static_cast<int>(dims.size());
    for (std::size_t i = 0; i < dims.size(); ++i) {
        tensor->setLength(static_cast<int>(i), dims[i]);
    }
    // Only tensors obtained through the session getters are found here; for another tensor just
    // the extents change.
    auto found = mNet->tensorMap.find(tensor);
    if (found != mNet->tensorMap.end()) {
        const_cast<Session*>(found->second)->setNeedResize();
    }
}

// Orders the four extents by the tensor's layout: batch 1, channel 3, height 224, width 200
// becomes {1, 3, 224, 200}, or {1, 224, 200, 3} for TENSORFLOW. The mutex is left to the overload
// called.
void Interpreter::resizeTensor(Tensor* tensor, int batch, int channel, int height, int width) {
    if (tensor->getDimensionType() != Tensor::TENSORFLOW) {
        resizeTensor(tensor, {batch, channel, height, width});
    } else {
        resizeTensor(tensor, {batch, height, width, channel});
    }
}

const Backend* Interpreter::getBackend(const Session* session, const Tensor* tensor) const {
    return session->getBackEnd(tensor);
}

ErrorCode Interpreter::updateSessionToModel(Session* session) {
    std::lock_guard<std::mutex> guard(mNet->lock);
    if (mNet->buffer.empty()) {
        TARN_PRINT("Can't updateSessionToModel because you called releaseModel before\n");
        return ERROR_MODEL_RELEASED;
    }
    // The session gets a writable view of the interpreter's own copy of the model, so
    // getModelBuffer shows the result afterwards.
    return session->updateToModel(const_cast<Net*>(GetNet(mNet->buffer.get())));
}

bool Interpreter::getSessionInfo(const Session* session, SessionInfoCode code, void* out) {
    if (session == nullptr || out == nullptr) return false;
    std::lock_guard<std::mutex> guard(mNet->lock);
    return session->getInfo(code, out);
}

void Interpreter::releaseModel() {
    std::lock_guard<std::mutex> guard(mNet->lock);
    // A model marked for static inference keeps its buffer, so sessions can still be created and
    // resized for it. The cache bytes are freed in either case.
    if (!mNet->buffer.empty() && !isStaticNet(mNet->net)) mNet->buffer.release();
    mNet->cacheBuffer.release();
}

const char* Interpreter::bizCode() const {
    // The net lives in the buffer: nothing to read once the model was released.
    if (mNet->buffer.empty() || mNet->net->bizCode() == nullptr) return nullptr;
    return mNet->net->bizCode()->c_str();
}

// The pointer is borrowed: it is valid until releaseModel frees the buffer or the interpreter is
// deleted.
std::pair<const void*, std::size_t> Interpreter::getModelBuffer() const {
    if (mNet->buffer.empty()) return {nullptr, 0};
    return {mNet->buffer.get(), static_cast<std::size_t>(mNet->buffer.size())};
}

}  // namespace Tarn
