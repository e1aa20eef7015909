// Festival's error trap: runs work on whichever thread calls, with the collector's scan and the
// evaluator's depth check starting at the trap's frame, and catches Festival's errors, which then
// cost the call and never the host process.
#include <festival/festival.h>
#include <pthread.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

// The Scheme interpreter's collector scans the C stack from `stack_start_ptr` to its current
// depth for references to its cells; its evaluator fails with "the currently assigned stack limit
// has been exceeded" when the stack reaches below `stack_limit_ptr`. The interpreter sets both
// once, on the thread that starts it, `stack_size` bytes apart.
extern char* stack_start_ptr;
extern char* stack_limit_ptr;
extern long stack_size;

namespace festival_frontend {

std::pair<char*, std::size_t> ThreadStack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {nullptr, 0};
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? std::make_pair(static_cast<char*>(low), size) : std::make_pair(nullptr, 0);
}

namespace {

int g_trap_depth = 0;

// The lowest address that the calling thread's stack may reach with room to spare for the C
// frames between two of the evaluator's checks; null when the thread's stack is not known.
char* ThreadStackFloor() {
    constexpr std::uintptr_t kSpare = 64 << 10;
    const auto [low, size] = ThreadStack();
    return low != nullptr && size > kSpare ? low + kSpare : nullptr;
}

// The evaluator's stack limit for a call whose frame is at `top` on the calling thread: the
// interpreter's stack size below it, but not past the thread's own stack.
char* StackLimitBelow(char* top) {
    thread_local char* const floor = ThreadStackFloor();
    const auto top_address = reinterpret_cast<std::uintptr_t>(top);
    const auto size = static_cast<std::uintptr_t>(stack_size > 0 ? stack_size : 0);
    std::uintptr_t limit = top_address > size ? top_address - size : 0;
    const auto floor_address = reinterpret_cast<std::uintptr_t>(floor);
    if (floor != nullptr && floor_address < top_address && limit < floor_address) {
        limit = floor_address;
    }
    return reinterpret_cast<char*>(limit);
}

}  // namespace

bool InsideTrap() { return g_trap_depth > 0; }

bool RunTrapped(void (*work)(void*), void* context) {
    auto* trap = static_cast<jmp_buf*>(std::malloc(sizeof(jmp_buf)));
    if (trap == nullptr) return false;
    // The collector must see every frame that `work` opens, whatever depth Festival was started
    // from, and the evaluator's depth check must hold on whichever thread calls: both start at
    // this frame for the time of the call. The frame's own address, never a local's: the
    // sanitizer's stack-use-after-return checks keep locals in frames of their own elsewhere.
    char* const frame = static_cast<char*>(__builtin_frame_address(0));
    char* const outer_stack = stack_start_ptr;
    char* const outer_limit = stack_limit_ptr;
    jmp_buf* const outer = est_errjmp;
    const long outer_ok = errjmp_ok;
    stack_start_ptr = frame;
    stack_limit_ptr = StackLimitBelow(frame);
    est_errjmp = trap;
    errjmp_ok = 1;
    if (g_trap_depth++ == 0) Festival().StartReading();
    const std::size_t depth = FilesBeingRead().size();
    volatile bool completed = false;
    if (setjmp(*trap) == 0) {
        work(context);
        completed = true;
    }
    // A trap inside another lets its caller go on: the files that an error left noted were read
    // no further. The outermost keeps them for its caller to say where Festival stopped.
    if (!completed) {
        ForgetUnwoundPlaces(frame);
        Festival().NoteStopped();
    }
    if (--g_trap_depth > 0 && FilesBeingRead().size() > depth) FilesBeingRead().resize(depth);
    std::free(trap);
    est_errjmp = outer;
    errjmp_ok = outer_ok;
    stack_start_ptr = outer_stack;
    stack_limit_ptr = outer_limit;
    return completed;
}

}  // namespace festival_frontend
