/*
 * A thread-local pointer names the innermost check; each object saves the previous one and
 * restores it when destroyed, so they must end in reverse order.
 */
#include "common/interrupt.h"

namespace {

thread_local InterruptCheck* g_current = nullptr;

}  // namespace

InterruptCheck::InterruptCheck(Check check) : check_(check), outer_(g_current) { g_current = this; }

InterruptCheck::~InterruptCheck() { g_current = outer_; }

bool Interrupted() {
    InterruptCheck* current = g_current;
    if (current == nullptr || current->check_ == nullptr) return false;
    if (!current->stopped_ && current->check_()) current->stopped_ = true;
    return current->stopped_;
}
