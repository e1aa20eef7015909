// The process-wide thread pool: sizes, work slots, every part exactly once, folding onto the
// pool's threads, and the inline paths. Each test starts and ends without a pool, and keeps its
// pools small: active workers spin.
#include "tarn/backend/cpu/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Tarn::ThreadPool;

// Drives the process-wide pool through its static calls: size it, take a work slot, activate,
// enqueue, then deactivate and release. The pool is shared by the whole process, so the fixture
// destroys it before and after a test; otherwise a size or a held slot would leak into the next
// one. PartLog and small lambdas record what ran and on which thread. The tests read these records
// as soon as enqueue returns, so they depend on enqueue blocking until the task's parts are done.
class ThreadPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { ThreadPool::destroy(); }
    void TearDown() override { ThreadPool::destroy(); }
};

// What one task did: how often each part ran and on which thread.
struct PartLog {
    // Atomics can be neither copied nor moved, so the vector gets its final size here and can't
    // grow later. The loop sets the counters because before C++20 a default-constructed atomic
    // holds no defined value.
    explicit PartLog(int count) : runs(count), threads(count) {
        for (auto& run : runs) run = 0;
    }
    // The task captures this, so the log must outlive the enqueue call. The thread ids need no
    // lock: a part writes its own element and no other.
    ThreadPool::TASK task() {
        return {[this](int part) {
                    ++runs[part];
                    threads[part] = std::this_thread::get_id();
                },
                static_cast<int>(runs.size())};
    }
    std::vector<std::atomic<int>> runs;
    std::vector<std::thread::id> threads;
};

TEST_F(ThreadPoolTest, FewerThanTwoThreadsMakeNoPool) {
    EXPECT_EQ(ThreadPool::init(1), 1);
    EXPECT_EQ(ThreadPool::init(0), 1);
    EXPECT_EQ(ThreadPool::init(-3), 1);
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), -1);
}

TEST_F(ThreadPoolTest, ThePoolKeepsTheSizeOfItsFirstUse) {
    EXPECT_EQ(ThreadPool::init(4), 4);
    EXPECT_EQ(ThreadPool::init(8), 4);
    // A smaller request is answered with its own size while the pool stays at 4: init returns the
    // lesser of the two once a pool exists.
    EXPECT_EQ(ThreadPool::init(2), 2);
    ThreadPool::destroy();
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), -1);
    EXPECT_EQ(ThreadPool::init(3), 3);
}

TEST_F(ThreadPoolTest, TwoWorkSlotsAreHandedOutInOrder) {
    ThreadPool::init(2);
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), 0);
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), 1);
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), -1);
    // Neither -1 nor 5 names a slot, so both releases are ignored and the next acquire still finds
    // the two slots taken.
    ThreadPool::releaseWorkIndex(-1);
    ThreadPool::releaseWorkIndex(5);
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), -1);
    ThreadPool::releaseWorkIndex(0);
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), 0);
}

TEST_F(ThreadPoolTest, EveryPartRunsExactlyOnceOnEveryPoolSize) {
    for (int threads : {1, 2, 4}) {
        ThreadPool::destroy();
        ASSERT_EQ(ThreadPool::init(threads), threads);
        const int index = ThreadPool::acquireWorkIndex();
        // One thread means no pool and so no slot. The index of -1 is passed on to enqueue, which
        // then runs the parts inline.
        EXPECT_EQ(index, threads > 1 ? 0 : -1);
        ThreadPool::active();
        for (int count : {1, 3, 10}) {
            PartLog log(count);
            ThreadPool::enqueue(log.task(), index);
            for (int part = 0; part < count; ++part) {
                EXPECT_EQ(log.runs[part], 1)
                    << threads << " threads, part " << part << "/" << count;
            }
            EXPECT_EQ(log.threads[0], std::this_thread::get_id());
        }
        ThreadPool::deactive();
        ThreadPool::releaseWorkIndex(index);
    }
}

TEST_F(ThreadPoolTest, PartsBeyondTheThreadCountFoldOntoTheThreads) {
    ThreadPool::init(4);
    const int index = ThreadPool::acquireWorkIndex();
    ThreadPool::active();
    PartLog ten(10);
    ThreadPool::enqueue(ten.task(), index);
    PartLog three(3);
    ThreadPool::enqueue(three.task(), index);
    ThreadPool::deactive();

    // Thread t runs parts t, t + 4, t + 8; the caller is thread 0.
    for (int part = 4; part < 10; ++part) EXPECT_EQ(ten.threads[part], ten.threads[part - 4]);
    for (int t = 0; t < 4; ++t) {
        for (int u = t + 1; u < 4; ++u) EXPECT_NE(ten.threads[t], ten.threads[u]);
    }
    EXPECT_EQ(ten.threads[0], std::this_thread::get_id());
    EXPECT_NE(three.threads[1], three.threads[0]);
    EXPECT_NE(three.threads[2], three.threads[1]);
    EXPECT_EQ(three.threads[0], std::this_thread::get_id());
}

TEST_F(ThreadPoolTest, IdleOrSlotlessTasksRunInOrderOnTheCaller) {
    ThreadPool::init(4);
    const int index = ThreadPool::acquireWorkIndex();
    struct Case {
        bool active;
        int index;
        int count;
    };
    // Three reasons to stay on the caller: the pool is idle, the task has no slot, or it has a
    // single part. The unlocked push_back into order depends on this.
    for (const Case& c : {Case{false, index, 6}, Case{true, -1, 6}, Case{true, index, 1}}) {
        if (c.active) ThreadPool::active();
        std::vector<int> order;
        ThreadPool::enqueue({[&order](int part) { order.push_back(part); }, c.count}, c.index);
        if (c.active) ThreadPool::deactive();
        std::vector<int> expected;
        for (int part = 0; part < c.count; ++part) expected.push_back(part);
        EXPECT_EQ(order, expected) << "active " << c.active << ", index " << c.index;
    }
}

TEST_F(ThreadPoolTest, AnEmptyTaskRunsNothingAndEndsNoThread) {
    ThreadPool::init(2);
    const int index = ThreadPool::acquireWorkIndex();
    ThreadPool::active();
    // Calling an empty std::function throws, and an exception escaping a worker thread would end
    // the process, so the pool must skip such a task, with a slot or without.
    ThreadPool::enqueue({std::function<void(int)>(), 4}, index);
    ThreadPool::enqueue({std::function<void(int)>(), 4}, -1);
    // The pool still works afterwards.
    PartLog log(2);
    ThreadPool::enqueue(log.task(), index);
    ThreadPool::deactive();
    EXPECT_EQ(log.runs[0] + log.runs[1], 2);
}

TEST_F(ThreadPoolTest, DestroyingAPoolThatIsStillActiveReturns) {
    ThreadPool::init(3);
    ThreadPool::active();
    PartLog log(3);
    // The slot is acquired inside the call and its number not kept; on a fresh pool it is 0, which
    // the later release names.
    ThreadPool::enqueue(log.task(), ThreadPool::acquireWorkIndex());
    ThreadPool::destroy();
    // The user's matching calls find no pool and do nothing.
    ThreadPool::deactive();
    ThreadPool::releaseWorkIndex(0);
    EXPECT_EQ(ThreadPool::acquireWorkIndex(), -1);
}

TEST_F(ThreadPoolTest, TwoSlotsRunTasksAtTheSameTime) {
    ThreadPool::init(2);
    const int first = ThreadPool::acquireWorkIndex();
    const int second = ThreadPool::acquireWorkIndex();
    ThreadPool::active();
    std::atomic<int> total{0};
    auto user = [&total](int index) {
        for (int round = 0; round < 200; ++round) {
            // Four parts on two threads fold to two each, so both users keep the same workers busy
            // from different slots. A lost or repeated part would change the total of 1600.
            ThreadPool::enqueue({[&total](int) { ++total; }, 4}, index);
        }
    };
    std::thread a(user, first);
    std::thread b(user, second);
    a.join();
    b.join();
    ThreadPool::deactive();
    EXPECT_EQ(total, 2 * 200 * 4);
}

}  // namespace
