#include "tarn/backend/cpu/thread_pool.h"

#include <sched.h>

#include <algorithm>

namespace Tarn {
namespace {

ThreadPool* gInstance = nullptr;
// Guards making, finding and destroying the pool.
std::mutex gInstanceMutex;

void RunInline(const std::function<void(int)>& function, int count) {
    for (int part = 0; part < count; ++part) function(part);
}

}  // namespace

int ThreadPool::init(int number) {
    if (number < 2) {
        return 1;
    }
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (gInstance != nullptr) {
        return std::min(number, gInstance->mNumber);
    }
    gInstance = new ThreadPool(number);
    return number;
}

void ThreadPool::destroy() {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

ThreadPool::ThreadPool(int number) : mNumber(number) {
    for (WorkSlot& slot : mSlots) {
        slot.flags.reset(new CompletionFlag[number]);
    }
    for (int threadIndex = 1; threadIndex < number; ++threadIndex) {
        mWorkers.emplace_back([this, threadIndex] { workerLoop(threadIndex); });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mCondition.notify_all();
    for (std::thread& worker : mWorkers) worker.join();
}

void ThreadPool::workerLoop(int threadIndex) {
    while (!mStop) {
        // The stop flag ends the spinning too: a pool destroyed while some runtime still holds
        // it active must not keep its workers (and the joining thread) here for ever.
        while (mActiveCount > 0 && !mStop) {
            for (WorkSlot& slot : mSlots) {
                CompletionFlag& flag = slot.flags[threadIndex];
                if (flag.pending.load()) {
                    slot.task(threadIndex);
                    flag.pending.store(false);
                }
            }
            sched_yield();
        }
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return mStop || mActiveCount > 0; });
    }
}

int ThreadPool::acquireWorkIndex() {
    std::lock_guard<std::mutex> instanceLock(gInstanceMutex);
    if (gInstance == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(gInstance->mMutex);
    for (int index = 0; index < 2; ++index) {
        if (gInstance->mFreeSlots[index]) {
            gInstance->mFreeSlots[index] = false;
            return index;
        }
    }
    return -1;
}

void ThreadPool::releaseWorkIndex(int index) {
    std::lock_guard<std::mutex> instanceLock(gInstanceMutex);
    if (gInstance == nullptr || index < 0 || index >= 2) {
        return;
    }
    std::lock_guard<std::mutex> lock(gInstance->mMutex);
    gInstance->mFreeSlots[index] = true;
}

void ThreadPool::active() {
    ThreadPool* pool = gInstance;
    if (pool == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pool->mMutex);
        ++pool->mActiveCount;
    }
    pool->mCondition.notify_all();
}

void ThreadPool::deactive() {
    ThreadPool* pool = gInstance;
    if (pool == nullptr) {
        return;
    }
    --pool->mActiveCount;
}

void ThreadPool::enqueue(TASK&& task, int index) {
    // An empty function would throw on whichever thread ran a part, ending the process when that
    // is a worker: there is no work, so nothing runs.
    if (!task.first) {
        return;
    }
    ThreadPool* pool = gInstance;
    if (index >= 0 && index < 2 && task.second > 1 && pool != nullptr) {
        pool->enqueueInternal(std::move(task), index);
        return;
    }
    RunInline(task.first, task.second);
}

void ThreadPool::enqueueInternal(TASK&& task, int index) {
    if (mActiveCount == 0) {
        RunInline(task.first, task.second);
        return;
    }
    WorkSlot& slot = mSlots[index];
    const int number = mNumber;
    if (task.second > number) {
        // Fold: thread t runs parts t, t + n, t + 2n, ... The caller's task lives until every
        // part has run, since this call waits for them.
        const std::function<void(int)>& function = task.first;
        const int count = task.second;
        slot.task = [&function, number, count](int threadIndex) {
            for (int part = threadIndex; part < count; part += number) function(part);
        };
        slot.count = number;
    } else {
        slot.task = std::move(task.first);
        slot.count = task.second;
    }
    const int parts = slot.count;
    for (int threadIndex = 1; threadIndex < parts; ++threadIndex) {
        slot.flags[threadIndex].pending.store(true);
    }
    slot.task(0);
    for (;;) {
        bool done = true;
        for (int threadIndex = 1; threadIndex < parts; ++threadIndex) {
            if (slot.flags[threadIndex].pending.load()) {
                done = false;
                break;
            }
        }
        if (done) break;
        sched_yield();
    }
    // Drop what the task holds now rather than at the next task.
    slot.task = nullptr;
}

}  // namespace Tarn
