// The process-wide pool of worker threads on which CPU executions run the parts of their work. A
// task is a function of the part index with a part count; the caller runs part 0 itself and the
// workers the others. The pool has two work slots, so two runtimes can have tasks in flight at
// once. While some user holds the pool active its workers spin (yielding the processor) so that a
// task starts without a wake-up; otherwise they sleep on a condition variable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Tarn {

class ThreadPool {
  public:
    // The work of every part index below the count.
    using TASK = std::pair<std::function<void(int)>, int>;

    // Makes the pool on the first call with 2 or more threads and returns how many threads the
    // caller may use: 1 below 2, never more than the size of the existing pool.
    static int init(int number);
    // Stops and joins the workers and forgets the pool; nothing in the engine calls it.
    static void destroy();

    // A free work slot (0 or 1), or -1 when both are taken or there is no pool.
    static int acquireWorkIndex();
    // Frees a slot; an index outside 0..1 or a missing pool is ignored.
    static void releaseWorkIndex(int index);

    // Every active() must be matched by one deactive(); the workers spin while any is pending.
    static void active();
    static void deactive();

    // Runs every part and returns when all are done. A negative index, a count of 1 or less or an
    // idle pool run the parts in order on the caller. An empty function runs nothing.
    static void enqueue(TASK&& task, int index);

    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

  private:
    // Each flag on its own cache line, so that a worker clearing its flag does not slow the
    // others' polling.
    struct alignas(64) CompletionFlag {
        std::atomic<bool> pending{false};
    };
    struct WorkSlot {
        std::function<void(int)> task;
        int count = 0;
        std::unique_ptr<CompletionFlag[]> flags;  // one per thread index; index 0 unused
    };

    explicit ThreadPool(int number);
    void enqueueInternal(TASK&& task, int index);
    void workerLoop(int threadIndex);

    std::vector<std::thread> mWorkers;
    bool mFreeSlots[2] = {true, true};
    std::atomic<bool> mStop{false};
    WorkSlot mSlots[2];
    std::condition_variable mCondition;
    std::mutex mMutex;
    int mNumber;
    std::atomic<int> mActiveCount{0};
};

}  // namespace Tarn
